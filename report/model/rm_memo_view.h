#pragma once
// TRMStretcheable, the views whose height follows their content, and
// TRMMemoView, the text object: its record, properties, expansion of
// bracketed expressions, highlight, printing into prepared pages with the
// split steps, the height queries of stretching bands, and the layout and
// drawing of its lines (wrapping, alignment, justification, vertical and
// right-to-left text, underlines, export).
//
// Layout is done in design pixels (96 per inch) on the engine's measuring
// bitmap, so line breaks never depend on the zoom or the printer; a line
// ending in the character #1 was produced by wrapping and is not wrapped
// again.
#include <QFont>
#include <QStringList>
#include <functional>

#include "report/model/rm_view.h"

class QFontMetricsF;

// The character that ends a line produced by wrapping.
constexpr char16_t kRMLineEndMark = 1;

class TRMStretcheable : public TRMView {
 public:
  // 0 ordinary; 1 CalcHeight ran the script and expansion of this pass;
  // 2 the next PrintToStream prints only the lines that fit (split).
  quint8 PrintPass = 0;
  qint32 SplitPrinted = 0;

  virtual int CalcHeight() = 0;
  virtual int MinLineHeight() = 0;
  virtual int SlackHeight() = 0;
  virtual int OverflowHeight() = 0;
};

// Flag bits of the memo in TRMView::Flags.
enum TRMMemoFlag : quint16 {
  flWordWrap = 0x0002,
  flWordBreak = 0x0004,
  flAutoWidth = 0x0008,
  flSuppress = 0x0020,
  flUnderlines = 0x0080,
  flRTLReading = 0x0200,
};

struct TRMHighlight {
  quint16 FontStyle = 2;  // font-style byte (bold)
  TColor FontColor = clBlack;
  TColor FillColor = clWhite;
};

// One line handed to the export hook: the object's text rectangle, the
// position, the frame bits of the line (8 top, 4 left, 2 bottom, 1 right)
// and the text without its line-end mark.
using TRMExportLineHook =
    std::function<void(const QRect& TextRect, int X, TRMView* View, int FrameBits, const QString& Text, int Y)>;
// Set by an export; without it lines go to the active report's ExportText.
extern TRMExportLineHook RMExportLine;
void RMExportLineText(const QRect& TextRect, int X, TRMView* View, int FrameBits, const QString& Text, int Y);

// The engine's shared list of wrapped lines and the height of the last
// wrapped text (without its last line spacing).
QStringList& RMWrappedLines();
extern int RMLastTextHeight;

class TRMMemoView : public TRMStretcheable {
 public:
  TRMMemoView();
  QString ClassName() const override { return QStringLiteral("TRMMemoView"); }

  QFont Font;
  qint32 FontSize = 10;  // points, as stored (the QFont keeps a usable size)
  TColor FontColor = clBlack;
  quint16 FontCharset = 134;
  QString LastText;
  bool PreWrapped = false;
  bool Measuring = false;
  qint32 LineStep = 0;
  qint32 LinesDone = 0;
  bool Exporting = false;
  qint32 Adjust = 0;
  TRMHighlight Highlight;
  QString HighlightCondition;
  qint32 LineSpacing = 2;
  qint32 CharSpacing = 0;

  bool WordWrap() const { return Flags & flWordWrap; }
  void SetWordWrap(bool On) { SetFlag(flWordWrap, On); }
  bool WordBreak() const { return Flags & flWordBreak; }
  void SetWordBreak(bool On) { SetFlag(flWordBreak, On); }
  bool AutoWidth() const { return Flags & flAutoWidth; }
  void SetAutoWidth(bool On) { SetFlag(flAutoWidth, On); }
  bool Suppress() const { return Flags & flSuppress; }
  void SetSuppress(bool On) { SetFlag(flSuppress, On); }
  bool HideZeros() const { return Flags & flHideZeros; }
  void SetHideZeros(bool On) { SetFlag(flHideZeros, On); }
  bool Underlines() const { return Flags & flUnderlines; }
  void SetUnderlines(bool On) { SetFlag(flUnderlines, On); }
  bool RTLReading() const { return Flags & flRTLReading; }
  // Any flag bit, under the restrictions (the context menu's check items).
  void SetFlagBit(quint16 Mask, bool On) { SetFlag(Mask, On); }
  // Bits 0-1 of Adjust (0 left, 1 right, 2 centre, 3 justify).
  void SetAlignment(int Value);
  int GetAlignment() const;
  // 0 top, 1 centre, 2 bottom (bits 3-4 of Adjust: 0, 8, 16).
  void SetLayout(int Value);
  int GetLayout() const;
  void SetVertical(bool Value);
  bool Vertical() const { return Adjust & 4; }
  // Points; also keeps the QFont usable for sizes of 0 and below.
  void SetFontSize(qint32 Points);

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                    const QVariant& Par3) override;
  void RegisterProps() override;
  void LoadFromBlobField(TField* Field) override;
  void Draw(QPainter* ACanvas) override;
  void PrintToStream(TStream& Stream) override;
  void ExportData() override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu* Menu) override;
  void ShowEditor() override;
  int CalcHeight() override;
  int MinLineHeight() override;
  int SlackHeight() override;
  int OverflowHeight() override;
  virtual void ExpandExpressions();

  // Layout steps, public for the band and the tests.
  // Wraps PrintedMemo into RMWrappedLines() on the measuring bitmap; sets
  // RMLastTextHeight and LineStep. Between BeginDraw and EndDraw.
  void WrapText();
  // Places and outputs the lines of PrintedMemo on Canvas (or counts them
  // in LinesDone while Measuring). Between BeginDraw and EndDraw.
  void DrawText();
  // Width AutoWidth gives the object (design pixels).
  int MeasureWidth();
  // The canvas font of this draw: the memo's font at the drawing scale.
  void PrepareFont();
  // The font at design resolution (pixel height round(size * 96 / 72)).
  QFont DesignFont() const;
  // round(size * 96 / 72), the pixel height of one line at design scale.
  int FontPixelHeight() const;
  // LineSpacing held to what a page can show (a damaged record may carry
  // any value).
  int Spacing() const;

  // The display-format dialog of the context menu's format command (on OK
  // true with the chosen values; replaceable in tests).
  static std::function<bool(quint32& Format, QString& FormatStr)> FormatDialog;

 protected:
  // Applies the highlight when its condition holds; the caller restores.
  void ApplyHighlight();
  // PrintedMemo := the expansion of Memo (bracketed expressions replaced).
  void ExpandLines();
  // Font and fill saved around a print or measurement.
  void DrawUnderlines();
  void RunScript(const QStringList& Script);
  // The canvas font as set by PrepareFont (pixel height on screen).
  QFont canvasFont_;
  // The second record-revision byte the record is written with.
  quint8 recordRevision2_ = 1;
};
