#pragma once
// TRMBandView, the band as an object of a template: its band type (kept in
// the low byte of the word after the frame lines), its flags, columns,
// record range and child band, its properties by band type, the designer's
// drawing with its title tab, its context menu and its record.
#include "report/model/rm_view.h"

// Flag bits of a band view in TRMView::Flags.
enum TRMBandFlag : quint16 {
  flBandStretched = 0x0001,
  flBandFormNewPage = 0x0002,
  flBandPrintIfSubsetEmpty = 0x0004,
  flBandBreaked = 0x0008,
  flBandOnFirstPage = 0x0010,
  flBandOnLastPage = 0x0020,
  flBandRepeatHeader = 0x0040,
  flBandPrintChildIfInvisible = 0x0080,
  flBandAutoAppendBlank = 0x0100,
  flBandPrintColFirst = 0x0400,
  flBandRepeatHeader1 = 0x0800,
  flBandPrintIfEmpty = 0x1000,
};

class TRMBandView : public TRMView {
 public:
  TRMBandView();
  QString ClassName() const override { return QStringLiteral("TRMBandView"); }

  qint32 Columns = 1;
  QString ChildBand;
  QString Master;
  qint32 ColumnWidth = 200;
  qint32 ColumnGap = 20;
  qint32 NewColumnAfter = 1;
  quint16 LinesPerPage = 0;
  quint8 RangeBegin = 2;  // rbDefault
  quint8 RangeEnd = 3;    // reDefault
  qint32 RangeEndCount = 0;

  quint8 GetBandType() const { return quint8(LineKind & 0xFF); }
  void SetBandType(quint8 Value) { LineKind = quint16(Value & 0x7F); }
  void SetColumns(qint32 Value) { Columns = std::min(Value, 99); }
  bool GetFlagBit(quint16 Mask) const { return Flags & Mask; }
  void SetFlagBit(quint16 Mask, bool On) { SetFlag(Mask, On); }

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                    const QVariant& Par3) override;
  void RegisterProps() override;
  // A band lists the properties of its type.
  QString PropListKey() const override { return ClassName() + QLatin1Char(':') + QString::number(GetBandType()); }
  void Draw(QPainter* ACanvas) override;
  // The record; a band type past the 23 types is damage (EReadError).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void AddPopupMenuItems(QMenu* Menu) override;
  QRegion GetClipRegion(bool Extended) override;
  // Width of the band's title tab: the caption's width + 8, at least 100.
  int TitleWidth() const;

  // The designer's band-title option: titles on tabs above the bands.
  static bool ShowBandTitles;

 private:
  QRect BandRect() const;

  // The designer's drawing lays a band across its page (left and width of
  // a horizontal band, top and height of a vertical one) on every paint.
  // The record keeps what the band held there before while the laid values
  // stand, so that a template drawn and saved unchanged stays the same file.
  struct AcrossPage {
    bool laid = false;
    bool cross = false;  // laid down the page: top and height
    qint32 heldStart = 0, heldLength = 0;
    qint32 laidStart = 0, laidLength = 0;
  };
  AcrossPage across_;
};
