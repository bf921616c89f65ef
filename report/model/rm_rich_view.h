#pragma once
// TRMRichView, the add-in report object that prints formatted (RTF) text:
// its record (the RTF after an end position, so a reader resumes behind it
// whatever the RTF holds), "[...]" expressions replaced with the format of
// the text they replace, stretching with its band and splitting over pages
// by character position. All expansion and measuring happens on one shared
// work document; lines break as on the report printer.
#include <QTextDocument>
#include <memory>

#include "report/model/rm_memo_view.h"

class QPaintDevice;

class TRMRichView : public TRMStretcheable {
 public:
  TRMRichView();
  ~TRMRichView() override;
  QString ClassName() const override { return QStringLiteral("TRMRichView"); }

  // Characters of the expanded text printed on earlier pages.
  qint32 PrintedPos = 0;
  // The first character the last formatting pass could not place.
  qint32 EndPos = 0;
  // Where the next formatting pass starts.
  qint32 StartPos = 0;
  // While set, SaveToStream stores the work document instead of RichEdit.
  bool SaveWork = false;
  // The object's own text ("宋体" 11 points by default).
  std::unique_ptr<QTextDocument> RichEdit;

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  void RegisterProps() override;
  QString GetDesignCaption() override { return QStringLiteral("[Rich]"); }
  // Reads the field's bytes as RTF (plain text when they are none).
  void LoadFromBlobField(TField* Field) override;
  void Draw(QPainter* ACanvas) override;
  void PrintToStream(TStream& Stream) override;
  // A damaged record (an end position outside the stream, refused RTF)
  // raises EReadError naming the object; nothing is kept of it.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu* Menu) override;
  void ShowEditor() override;
  int CalcHeight() override;
  int MinLineHeight() override { return 8; }
  int SlackHeight() override { return 0; }
  int OverflowHeight() override;

  // The formatting pass from StartPos over the work document (measuring) or
  // RichEdit drawn on Canvas (Render); sets and returns EndPos. A split
  // (ForceProgress) places at least one line even when it does not fit.
  int FormatRange(bool Render, bool ForceProgress = false);
  // The least height in pixels that holds the work document from StartPos.
  int TextHeight();

  // The shared document all expansion and measuring happens on.
  static QTextDocument& WorkEditor();
  static void CopyRich(QTextDocument& Dest, const QTextDocument& Source);
  // Replaces each "[...]" by the active report's text for it, in the
  // character format of its "[" (emptied while blank rows print).
  static void ExpandRich(QTextDocument& Editor);
  // The device lines break for: the printer's open document, else a device
  // of the printer's resolution.
  static QPaintDevice* LayoutTarget();

  // Opens the editor on a document; true when the user accepted (set by the
  // editor form's unit; tests replace it).
  static std::function<bool(QTextDocument& Text)> RichEditor;

 private:
  // Width and height of the text area in design pixels.
  double TextAreaWidth() const;
  double TextAreaHeight() const;
  void BeforePrintStep();
  // The part of a split for this page: what follows PrintedPos up to the
  // first line that does not fit, as the work document; sets EndPos and
  // PrintedPos.
  void CutSplitPart();

  // The expanded text of a split, laid out once (by the height
  // calculation): its pages are cut from this layout by line positions
  // instead of laying out what remains of the text again for every page.
  struct SplitText;
  std::unique_ptr<SplitText> splitText_;
  // The split of the object's text, made anew when the text or its font
  // changed.
  SplitText& SplitState();
  // Expands the object's text with Values (or empties it) into a new work
  // document, which Split then cuts its pages from.
  void ExpandForSplit(SplitText& Split, bool Expand, bool Empty, QStringList Values);
};

// Registers the rich text object with the add-in registry (once).
void RMRegisterRichView();
