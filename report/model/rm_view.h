#pragma once
// TRMObject, the base of every report object and of the page, with its list
// of named properties that the inspector shows and scripts read, write and
// call by name; TRMView, the base of every printable object: geometry, the
// flags word, four frame lines, fill, text lines, the two print scripts and
// the operations through which generation, preview, designer and the stream
// readers drive each object kind.
#include <QFont>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "platform/core/color.h"
#include "report/model/rm_globals.h"

class QMenu;
class QPainter;
class TDataSet;
class TField;
class TStream;

// Kind bits of a property (added together).
enum TRMPropKind : quint16 {
  rmpkText = 1,
  rmpkInteger = 2,
  rmpkFloat = 4,
  rmpkBoolean = 8,
  rmpkColor = 16,
  rmpkEnum = 32,
  rmpkEditor = 64,
  rmpkPageUnits = 128,
  rmpkSingleSelection = 256,
};

// Where an object aligns (BandAlign): against its page, its band or its
// neighbours. The inspector names every value but baTop, which only the
// alignment code knows.
enum TRMBandAlign : quint8 {
  baNone = 0,
  baLeft = 1,
  baRight = 2,
  baCenter = 3,
  baWidth = 4,
  baBottom = 5,
  baTop = 6,
  baClient = 7,
  baHeight = 8,
  baRest = 9,
};

struct TRMPropRec {
  QString Name;
  quint16 PropKind = 0;
  std::unique_ptr<QStringList> EnumNames;  // enumerations only
  QVariant EnumValues;                     // a list of the choices' values, or Null
  TRMPropEditor Editor;
};

class TRMObject {
 public:
  TRMObject() = default;
  virtual ~TRMObject() = default;
  TRMObject(const TRMObject&) = delete;
  TRMObject& operator=(const TRMObject&) = delete;

  // The stored class name ("TRMMemoView"), by which the factory, the
  // registries and the property list tell classes apart.
  virtual QString ClassName() const = 0;

  virtual void SetPropValue(const QString& Name, const QVariant& Value) {}
  virtual QVariant GetPropValue(const QString& Name) { return {}; }
  virtual QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                            const QVariant& Par3) {
    return {};
  }
  virtual void RegisterProps() {}
  // Objects with equal keys register the same property names with the same
  // kinds: the class name, and what else a class's list depends on.
  virtual QString PropListKey() const { return ClassName(); }

  void ClearProps();
  int AddProp(const QString& Name, quint16 PropKind, TRMPropEditor Editor = {});
  // Kind 32; the names come from NamesText split at ";". EnumValues is Null
  // when the first value is Null.
  int AddEnumProp(const QString& Name, const QString& NamesText, TRMPropEditor Editor, const QVariantList& Values);
  void DeleteProp(const QString& Name);
  TRMPropRec* FindPropRec(const QString& Name) const;
  int PropCount() const { return int(props_.size()); }
  const TRMPropRec& Prop(int Index) const { return *props_.at(size_t(Index)); }

  // "FONT.NAME", "FONT.SIZE" (points), "FONT.STYLE" (the style byte) and
  // "FONT.COLOR" of a text object's font; other names are ignored (Null).
  static void SetFontProp(QFont& Font, TColor& FontColor, const QString& PropName, const QVariant& Value);
  static QVariant GetFontProp(const QFont& Font, TColor FontColor, const QString& PropName);
  // The list methods of the string-list property ListName (upper case):
  // SETINDEXPROPERTY, GETINDEXPROPERTY and ListName + ".ADD", ".CLEAR",
  // ".DELETE", ".INDEXOF". Other names leave Result untouched.
  static void DoListMethod(QStringList& List, const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                           const QVariant& Par3, const QString& ListName, QVariant& Result);

 private:
  std::vector<std::unique_ptr<TRMPropRec>> props_;
};

// One side of an object's frame.
struct TRMFrameLine {
  bool Visible = false;
  quint8 Style = 0;  // pen style 0..6 in bits 0-3 and 5-7; $10 = double line
  TColor Color = clBlack;
  float Width = 1.0f;  // pixels
};

// Flag bits of TRMView::Flags.
enum TRMViewFlag : quint16 {
  flStretched = 0x0001,
  flTextOnly = 0x0010,
  flHideZeros = 0x0040,
  flLinked = 0x0100,
  flPrintFrame = 0x0400,
  flPrintVisible = 0x0800,
  flWantsPageNotifications = 0x8000,
};
// Restrictions bit under which the flag setters change nothing.
constexpr quint16 rmrtDontModify = 8;

class TRMView : public TRMObject {
 public:
  TRMView();
  ~TRMView() override;
  QString ClassName() const override { return QStringLiteral("TRMView"); }

  TRMBand* ParentBand = nullptr;
  qint32 SavedGapX = 0, SavedGapY = 0;
  qint32 SavedLeft = 0, SavedTop = 0, SavedWidth = 0, SavedHeight = 0;
  float SavedLineWidths[4] = {0, 0, 0, 0};
  QString BaseName;
  QPainter* Canvas = nullptr;
  QRect DrawRect;
  TDataSet* DataSet = nullptr;
  QString DataFieldName;
  bool PreparedMode = false;
  QString Name;
  quint8 TypeCode = 10;
  quint8 SubVersion1 = 0, SubVersion2 = 0;
  qint32 ObjectID = 0;
  bool Selected = false;
  // Made by generation for one run; RemoveTemporaryObjects frees it.
  bool Temporary = false;
  double ScaleX = 1.0, ScaleY = 1.0;
  qint32 OffsetX = 0, OffsetY = 0;
  bool IsPrinting = false;
  qint32 Left = 0, Top = 0, Width = 0, Height = 0;
  quint16 Flags = 0;
  TRMFrameLine LeftLine, TopLine, RightLine, BottomLine;
  quint16 LineKind = 0;
  qint32 GapX = 2, GapY = 2;
  TColor FillColor = clNone;
  quint8 BandAlign = 0;
  quint32 Format = 0;
  QString FormatStr;
  bool Visible = true;
  quint16 Restrictions = 0;
  QString Tag;
  QStringList Memo;
  QStringList BeforePrintScript;
  QStringList AfterPrintScript;
  QStringList PrintedMemo;
  QString LinkName;
  // Objects with DesignOnly set are removed from the pages before a
  // generation; SkipMark tells the design surface to skip the object in
  // its next paint (set by a region that moved it).
  bool DesignOnly = false;
  bool SkipMark = false;
  // Set when an expression was evaluated for the object, cleared when
  // HideZeros blanked a zero; tells an empty printed value from a hidden 0.
  bool ValueFlag = false;

  // Flag accessors; the setters do nothing under Restrictions bit 8.
  bool Stretched() const { return Flags & flStretched; }
  void SetStretched(bool On) { SetFlag(flStretched, On); }
  bool TextOnly() const { return Flags & flTextOnly; }
  void SetTextOnly(bool On) { SetFlag(flTextOnly, On); }
  bool PrintFrame() const { return Flags & flPrintFrame; }
  void SetPrintFrame(bool On) { SetFlag(flPrintFrame, On); }
  bool PrintVisible() const { return Flags & flPrintVisible; }
  void SetPrintVisible(bool On) { SetFlag(flPrintVisible, On); }
  bool WantsPageNotifications() const { return Flags & flWantsPageNotifications; }
  // The designer moves the object named by LinkName along (not for bands).
  bool HasLinkedObject() const { return TypeCode != 2 && (Flags & flLinked); }

  void SetPropValue(const QString& Name, const QVariant& Value) override;
  QVariant GetPropValue(const QString& Name) override;
  QVariant DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                    const QVariant& Par3) override;
  void RegisterProps() override;

  virtual QString GetDesignCaption() { return {}; }
  virtual void LoadFromBlobField(TField* Field) {}
  virtual void NotifyObjectPrinted(TRMView* Object) {}
  virtual void AfterLoad() {}
  virtual void AddSubNames(QStringList& List) {}
  virtual void PageDeactivated() {}
  virtual void NotifyPagePrepared() {}
  virtual bool IsPrintable() { return true; }
  virtual void Draw(QPainter* Canvas) = 0;
  // Writes the object into a prepared page (steps in the .cpp).
  virtual void PrintToStream(TStream& Stream);
  // Places the object in the band being printed (RMCurrentBand) by its
  // BandAlign: at the band's bottom or top, or as wide as a cross band.
  // True when it took the width of a cross band.
  bool PlaceInCurrentBand();
  virtual void ExportData();
  // The view record (rm_view_record.cpp). Reading changes nothing when the
  // record is damaged.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  virtual void Resized() {}
  // A separator and the checkable "伸展" item.
  virtual void AddPopupMenuItems(QMenu* Menu);
  virtual void SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight);
  virtual void ShowEditor() {}
  // Stores the canvas and makes the object the engine's current view; band
  // alignment is applied by the views that align.
  virtual void PrepareForCanvas(QPainter* ACanvas);

  // --- drawing (rm_view_draw.cpp) ---
  // BeginDraw scales the bounds, gaps and frame widths for one draw on
  // Canvas (design mode: scale 1, no offsets) and computes DrawRect, the
  // rectangle inside the frame lines; EndDraw restores the design values.
  void BeginDraw();
  void EndDraw();
  // Between BeginDraw and EndDraw.
  void DrawBackground();
  void DrawFrame();
  // The object and its frame (10 pixels larger when Extended).
  virtual QRegion GetClipRegion(bool Extended);
  // Pixels the top and bottom (left and right) frame lines take from the
  // text: half of each visible line, twice more for a double line.
  int FrameHeightAllowance(double BottomWidth, double TopWidth) const;
  int FrameWidthAllowance(double RightWidth, double LeftWidth) const;
  // Stores Canvas, makes the object the current one and positions it by
  // BandAlign against its page, band or neighbours.
  void ApplyBandAlign(QPainter* ACanvas);
  // The right and bottom edges of the scaled object (BeginDraw's rule).
  int ScaledRight() const;
  int ScaledBottom() const;
  // True for a line drawn double: style bit $10, and the property list's
  // "psDouble" (7), which is no pen style of its own.
  static bool IsDoubleLine(const TRMFrameLine& Line);

  // A copy of Source through its record (stream version 40 while copying).
  void Assign(TRMView& Source);
  // BaseName + the smallest n in 1..10000 that no object of the active
  // report is named; the name is kept when all are taken.
  void CreateUniqueName();
  // The last band of the designer's current page whose rectangle holds the
  // object's top-left point.
  TRMView* FindBandUnder();
  // Replaces every "[...]" in Text by the active report's text for it.
  static void ExpandTag(QString& Text);

 protected:
  void SetFlag(quint16 Mask, bool On);
  // Applies the old one-word frame description through SetPropValue.
  void ApplyLegacyFrame(quint16 FrameTyp, double FrameWidth, TColor FrameColor, quint16 FrameStyle);
};

// The decimal separator of the machine's locale, as the default Format
// word's low byte (2 decimals in bits 8-15).
quint32 RMDefaultFormat();
