/*
 * Models one page of a report: it owns the page's objects in an ordered list and keeps the paper,
 * margins, background picture and script. Paper data goes through the shared printer object, which
 * is set to the wanted paper and then read back into the page's fields and PageInfo; the margin
 * queries work from those. Scripts and editors reach the fields by property name. Paper properties
 * written that way are merely stored until the CHANGEPAPER method passes them to ChangePaper.
 */
#include "report/model/rm_page.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/scoped_value.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_report.h"

using endo::report::ToText;
using endo::report::VariantToBool;
using endo::report::VariantToInt;

// Empty until some other code assigns it; calling an empty std::function throws
// std::bad_function_call, so test it before use.
std::function<void(TRMPage* Page, const QString& BandName)> TRMPage::PrintBandByName;

namespace {
constexpr int kMaxUniqueNameNumber = 10000;
}

// The object list is still empty here, so setting the default margins shifts nothing.
TRMPage::TRMPage(qint32 ASize, qint32 AWidth, qint32 AHeight, quint8 AOrientation, qint32 ABin) {
  ChangePaper(ASize, AWidth, AHeight, AOrientation, ABin);
  SetMargins(QMargins(kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin));
}

TRMPage::~TRMPage() {
  // Run-time bands refer to the objects: they go first.
  RunTimeBands.clear();
  // The global must not keep pointing at a destroyed page.
  if (RMCurrentPage == this) RMCurrentPage = nullptr;
}

// The page takes ownership; the returned pointer is borrowed and lasts until the object is deleted
// or the page goes. View must not be null, because the searches dereference the entries they pass.
TRMView* TRMPage::AddObject(std::unique_ptr<TRMView> View) {
  objects_.push_back(std::move(View));
  return objects_.back().get();
}

void TRMPage::Clear() { objects_.clear(); }

// An index out of range is ignored.
void TRMPage::Delete(int Index) {
  if (Index >= 0 && Index < ObjectCount()) objects_.erase(objects_.begin() + Index);
}

// To is the index the object has after the move. With A B C D, moving 0 to 2 first leaves B C D,
// then inserts A at 2, giving B C A D. An index out of range changes nothing.
void TRMPage::MoveObject(int From, int To) {
  const int count = ObjectCount();
  if (From < 0 || From >= count || To < 0 || To >= count || From == To) return;
  std::unique_ptr<TRMView> view = std::move(objects_[size_t(From)]);
  objects_.erase(objects_.begin() + From);
  objects_.insert(objects_.begin() + To, std::move(view));
}

// An index out of range is clamped instead of refused: -1 inserts at the front, and anything past
// the end appends.
TRMView* TRMPage::InsertObject(int Index, std::unique_ptr<TRMView> View) {
  const int at = std::clamp(Index, 0, ObjectCount());
  objects_.insert(objects_.begin() + at, std::move(View));
  return objects_[size_t(at)].get();
}

// Hands ownership to the caller without destroying the object, so it can be put back with
// InsertObject. Returns null for an index out of range.
std::unique_ptr<TRMView> TRMPage::TakeObject(int Index) {
  if (Index < 0 || Index >= ObjectCount()) return nullptr;
  std::unique_ptr<TRMView> view = std::move(objects_[size_t(Index)]);
  objects_.erase(objects_.begin() + Index);
  return view;
}

int TRMPage::IndexOfID(qint32 ID) const {
  for (int i = 0; i < ObjectCount(); ++i)
    if (objects_[size_t(i)]->ObjectID == ID) return i;
  return -1;
}

// Ignores case and returns the first match in list order, or null when there is none.
TRMView* TRMPage::FindObject(const QString& ObjectName) const {
  for (const auto& v : objects_)
    if (v->Name.compare(ObjectName, Qt::CaseInsensitive) == 0) return v.get();
  return nullptr;
}

// The parameters are taken by value, so a caller may pass the page's own fields although they are
// overwritten below. The shared printer stays set to this paper afterwards.
void TRMPage::ChangePaper(qint32 ASize, qint32 AWidth, qint32 AHeight, quint8 AOrientation, qint32 ABin) {
  TRMPrinter* printer = RMGetPrinter();
  try {
    printer->SetPrinterInfo(ASize, AWidth, AHeight, AOrientation, ABin, false);
    printer->FillPageMetrics(PageInfo);
  } catch (const Exception&) {
    // A paper the printer refuses falls back to a user-defined size in the
    // default bin.
    printer->SetPrinterInfo(kCustomPaperSize, AWidth, AHeight, AOrientation, kDefaultBin, false);
    // A second failure is not caught: it reaches the caller before Size, PaperWidth and the fields
    // after them are touched.
    printer->FillPageMetrics(PageInfo);
  }
  // Read back from the printer and not from ASize, since the fallback above may have replaced it
  // with the custom size.
  Size = printer->PaperSize;
  // A paper the printer measures in whole points (a driver's A4 is 209.9 mm
  // wide) keeps the size it was given: a template read and written again
  // stores what its author wrote.
  const bool same = printer->IsSamePaper(AWidth, AHeight);
  PaperWidth = same ? AWidth : printer->GetPaperWidth();
  PaperHeight = same ? AHeight : printer->GetPaperHeight();
  Orientation = printer->Orientation;
  // Both kDefaultBin and -1 ask for the default bin and are stored as kDefaultBin; for other
  // requests the printer's resulting bin is kept.
  Bin = (ABin == kDefaultBin || ABin == -1) ? kDefaultBin : printer->Bin;
}

// A margin of 0 means none was set, and the printer's own offset to its printable area is used.
qint32 TRMPage::TopMarginY() const { return Margins.top() != 0 ? Margins.top() : PageInfo.OffsetY; }

namespace {

// Margin lines of a damaged prepared page can lie anywhere: held to int32.
qint32 HeldToInt32(qint64 v) {
  // Callers compute in 64 bits first. A height of 1000 with a bottom margin of -2147483648 gives
  // 2147484648, which is held to 2147483647 instead of wrapping to a negative number.
  return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

}  // namespace

// Returns a position measured from the top of the page, not the width of the margin. With a page
// height of 1123 and a bottom margin of 38 the line lies at 1085; in document mode 1 a page footer
// of 40 lifts it to 1045.
qint32 TRMPage::BottomMarginY() const {
  const qint64 paperHeight = PageInfo.PageHeight;
  qint64 y =
      Margins.bottom() != 0 ? paperHeight - Margins.bottom() : qint64(PageInfo.OffsetY) + PageInfo.PrintableHeight;
  if (RMDocumentMode == 1) y -= PageFooterHeight;
  return HeldToInt32(y);
}

qint32 TRMPage::LeftMarginX() const { return Margins.left() != 0 ? Margins.left() : PageInfo.OffsetX; }

// Also a position, measured from the left edge of the page; a right margin of 0 falls back to the
// end of the printable width.
qint32 TRMPage::RightMarginX() const {
  const qint64 paperWidth = PageInfo.PageWidth;
  return HeldToInt32(Margins.right() != 0 ? paperWidth - Margins.right()
                                          : qint64(PageInfo.OffsetX) + PageInfo.PrintableWidth);
}

// Objects keep their distance from the top left margin corner: a left margin going from 38 to 50
// moves them 12 to the right. Right and bottom margins move nothing. The differences must be taken
// before Margins is overwritten.
void TRMPage::SetMargins(const QMargins& NewMargins) {
  const qint32 dx = NewMargins.left() - Margins.left();
  const qint32 dy = NewMargins.top() - Margins.top();
  if (dx != 0 || dy != 0) {
    for (const auto& v : objects_) {
      v->Left += dx;
      v->Top += dy;
    }
  }
  Margins = NewMargins;
}

// An empty picture removes the background but leaves the stored width and height as they were.
void TRMPage::SetBackPicture(const TRMPicture& Graphic) {
  BackGround = Graphic;
  if (Graphic.Empty()) return;
  int xDpi = 96, yDpi = 96;
  RMGetGraphicResolution(Graphic.Bytes(), xDpi, yDpi);
  // Scales the picture to its natural size at 96 dots per inch: 300 pixels at 150 dpi become 300 *
  // 96 / 150 = 192.
  BackGroundWidth = qint32(std::nearbyint(Graphic.Image().width() * 96.0 / xDpi));
  BackGroundHeight = qint32(std::nearbyint(Graphic.Image().height() * 96.0 / yDpi));
}

// Takes the first free name of Page1, Page2 and so on among the active report's pages, compared
// with regard to case. A page already in that report counts its own name as taken. Without an
// active report the result is Page1.
void TRMPage::CreateUniqueName() {
  for (int n = 1; n <= kMaxUniqueNameNumber; ++n) {
    const QString candidate = QStringLiteral("Page") + QString::number(n);
    bool taken = false;
    if (RMActiveReport) {
      TRMPages* pages = RMActiveReport->Pages();
      for (int i = 0; i < pages->GetCount() && !taken; ++i) taken = pages->GetPage(i)->Name == candidate;
    }
    if (!taken) {
      Name = candidate;
      return;
    }
  }
  // Reached when every number is taken; this name is not checked for uniqueness.
  Name = QStringLiteral("Page");
}

// Compilation errors are joined into one exception and thrown before any of the script runs.
void TRMPage::RunScript(const QStringList& Lines) {
  if (Lines.isEmpty()) return;
  QStringList code, errors;
  RMGlobalInterpreter()->CompileScript(Lines, code, errors);
  if (!errors.isEmpty()) throw EScriptError(errors.join(QLatin1Char('\n')).toStdString());
  // A page script runs with no current object, whatever object was being handled when it was
  // called.
  const endo::ScopedValue object(RMCurrentObject, nullptr);
  RMGlobalInterpreter()->RunScript(code);
}

// Turns an Exception from compiling or running into an error message, so the caller carries on;
// other exception types still pass through.
void TRMPage::RunScriptSafe() {
  try {
    RunScript(Script);
  } catch (const Exception& e) {
    RMBuildEvalErrorMessage(e);
  }
}

void TRMPage::EditScript() {
  if (RMScriptEditorHook) RMScriptEditorHook(this);
}

// Names are matched without regard to case and unknown ones are ignored. Margins are stored
// directly here, so unlike SetMargins this does not shift the objects.
void TRMPage::SetPropValue(const QString& PropName, const QVariant& Value) {
  const QString name = PropName.toUpper();
  const bool dialog = Type == ptDialog;
  if (name == QLatin1String("LEFT"))
    Left = qint32(VariantToInt(Value));
  else if (name == QLatin1String("TOP"))
    Top = qint32(VariantToInt(Value));
  else if (name == QLatin1String("WIDTH") || name == QLatin1String("HEIGHT")) {
    const qint32 v = qint32(VariantToInt(Value));
    const bool width = name == QLatin1String("WIDTH");
    if (dialog) {
      (width ? Width : Height) = v;
    } else {
      // Pixels back into tenths of a millimetre; "CHANGEPAPER" applies it.
      (width ? PaperWidth : PaperHeight) = qint32(std::nearbyint(RMConvertToUnits(1, v)));
    }
  } else if (name == QLatin1String("TYPE")) {
    Type = quint8(VariantToInt(Value));
    // Turning the page into a dialog drops its background picture.
    if (Type == ptDialog) BackGround.Clear();
  } else if (name == QLatin1String("BORDERSTYLE"))
    BorderStyle = quint8(VariantToInt(Value));
  else if (name == QLatin1String("CAPTION"))
    Caption = ToText(Value);
  else if (name == QLatin1String("NAME"))
    Name = ToText(Value);
  else if (name == QLatin1String("COLOR"))
    Color = qint32(VariantToInt(Value));
  else if (name == QLatin1String("POSITION"))
    Position = quint8(VariantToInt(Value));
  else if (name == QLatin1String("SIZE"))
    Size = qint32(VariantToInt(Value));
  else if (name == QLatin1String("LEFTMARGIN"))
    Margins.setLeft(qint32(VariantToInt(Value)));
  else if (name == QLatin1String("TOPMARGIN"))
    Margins.setTop(qint32(VariantToInt(Value)));
  else if (name == QLatin1String("RIGHTMARGIN"))
    Margins.setRight(qint32(VariantToInt(Value)));
  else if (name == QLatin1String("BOTTOMMARGIN"))
    Margins.setBottom(qint32(VariantToInt(Value)));
  else if (name == QLatin1String("ORIENTATION"))
    Orientation = quint8(VariantToInt(Value));
  else if (name == QLatin1String("PRINTTOPREVPAGE"))
    PrintToPrevPage = VariantToBool(Value);
  else if (name == QLatin1String("COLUMNS"))
    Columns = qint32(VariantToInt(Value));
  else if (name == QLatin1String("COLUMNGAP"))
    ColumnGap = qint32(VariantToInt(Value));
  else if (name == QLatin1String("VISIBLE"))
    Visible = VariantToBool(Value);
  else if (name == QLatin1String("BACKGROUNDLEFT"))
    BackGroundLeft = qint32(VariantToInt(Value));
  else if (name == QLatin1String("BACKGROUNDTOP"))
    BackGroundTop = qint32(VariantToInt(Value));
  else if (name == QLatin1String("AUTOHCENTER"))
    AutoHCenter = VariantToBool(Value);
}

// Unknown names give an invalid QVariant. Width and Height are in pixels for both page types,
// converted from the paper size on report pages.
QVariant TRMPage::GetPropValue(const QString& PropName) {
  const QString name = PropName.toUpper();
  const bool dialog = Type == ptDialog;
  // In this mode the margin properties answer with positions on the page. With a page width of 794
  // and a right margin of 38, RIGHTMARGIN reads 756 instead of 38, so a value read now must not be
  // written back as a margin.
  const bool generating = RMDocumentMode == 1;
  auto pixels = [](qint32 tenths) { return qint64(std::nearbyint(RMConvertFromUnits(1, tenths))); };
  if (name == QLatin1String("LEFT")) return qint64(Left);
  if (name == QLatin1String("TOP")) return qint64(Top);
  if (name == QLatin1String("WIDTH")) return dialog ? qint64(Width) : pixels(PaperWidth);
  if (name == QLatin1String("HEIGHT")) return dialog ? qint64(Height) : pixels(PaperHeight);
  if (name == QLatin1String("TYPE")) return qint64(Type);
  if (name == QLatin1String("BORDERSTYLE")) return qint64(BorderStyle);
  if (name == QLatin1String("CAPTION")) return Caption;
  if (name == QLatin1String("NAME")) return Name;
  if (name == QLatin1String("COLOR")) return qint64(Color);
  if (name == QLatin1String("POSITION")) return qint64(Position);
  if (name == QLatin1String("SIZE")) return qint64(Size);
  if (name == QLatin1String("LEFTMARGIN")) return qint64(generating ? LeftMarginX() : Margins.left());
  if (name == QLatin1String("TOPMARGIN")) return qint64(generating ? TopMarginY() : Margins.top());
  if (name == QLatin1String("RIGHTMARGIN")) return qint64(generating ? RightMarginX() : Margins.right());
  if (name == QLatin1String("BOTTOMMARGIN")) return qint64(generating ? BottomMarginY() : Margins.bottom());
  if (name == QLatin1String("ORIENTATION")) return qint64(Orientation);
  if (name == QLatin1String("PRINTTOPREVPAGE")) return PrintToPrevPage;
  if (name == QLatin1String("COLUMNS")) return qint64(Columns);
  if (name == QLatin1String("COLUMNGAP")) return qint64(ColumnGap);
  if (name == QLatin1String("VISIBLE")) return Visible;
  if (name == QLatin1String("BACKGROUNDLEFT")) return qint64(BackGroundLeft);
  if (name == QLatin1String("BACKGROUNDTOP")) return qint64(BackGroundTop);
  if (name == QLatin1String("AUTOHCENTER")) return AutoHCenter;
  return {};
}

// The method name must arrive in upper case, as it is compared exactly. Par2 and Par3 are unused,
// and the result is an invalid QVariant for every method.
QVariant TRMPage::DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                           const QVariant& Par3) {
  if (MethodName == QLatin1String("LOADFROMFILE")) {
    // Par1 is an expression whose value is the file name, not the name itself.
    const QString fileName = ToText(RMGlobalParser()->Evaluate(ToText(Par1)));
    // Stays empty when the name is empty or the file does not exist, which then clears the
    // background. A file that exists but cannot be opened throws and leaves the old background in
    // place.
    TRMPicture picture;
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
      QFile file(fileName);
      if (!file.open(QIODevice::ReadOnly)) throw EFOpenError("Cannot open file \"" + fileName.toStdString() + "\"");
      const QByteArray bytes = file.readAll();
      // The format is chosen from the leading bytes, not from the file extension; whatever is
      // neither JPEG nor icon is loaded as a bitmap.
      const bool jpeg = bytes.startsWith("\xFF\xD8");
      // The length is given explicitly because the signature starts with a zero byte; as a plain C
      // string it would be empty and match every file.
      const bool icon = bytes.startsWith(QByteArray("\x00\x00\x01\x00", 4));
      picture.LoadFromBytes(jpeg ? TRMPicture::pkJpeg : icon ? TRMPicture::pkIcon : TRMPicture::pkBitmap, bytes);
    }
    SetBackPicture(picture);
  } else if (MethodName == QLatin1String("CHANGEPAPER")) {
    ChangePaper(Size, PaperWidth, PaperHeight, Orientation, Bin);
  }
  return {};
}

// The list depends on Type, so it has to be registered again after the type changes; clearing
// first keeps entries from piling up.
void TRMPage::RegisterProps() {
  ClearProps();
  AddEnumProp(QStringLiteral("Type"), QStringLiteral("ptReport;ptDialog"), {}, {0, 1});
  AddProp(QStringLiteral("Visible"), rmpkBoolean);
  // The editor captures this page by pointer and must not be called after the page is destroyed.
  // It serves both OnActivate and OnBeforePrint, which edit the same script.
  const TRMPropEditor editScript = [this](TRMObject*) { EditScript(); };
  if (Type == ptDialog) {
    // Names and codes pair up by position: bsDialog stores 3 and bsSizeable stores 2.
    AddEnumProp(QStringLiteral("BorderStyle"), QStringLiteral("bsDialog;bsSizeable"), {}, {3, 2});
    AddProp(QStringLiteral("Caption"), rmpkText);
    AddProp(QStringLiteral("Color"), rmpkColor);
    for (const char* n : {"Left", "Top", "Width", "Height"}) AddProp(QString::fromLatin1(n), rmpkPageUnits);
    AddEnumProp(QStringLiteral("Position"), QStringLiteral("poDesigned;poScreenCenter"), {}, {0, 4});
    AddProp(QStringLiteral("OnActivate"), rmpkEditor, editScript);
    return;
  }
  // Filled together in one loop so that each paper name keeps the same position as its code.
  QStringList names;
  QVariantList codes;
  for (const TRMPaper& p : RMGetPrinter()->Papers()) {
    names.append(p.Name);
    codes.append(qint64(p.Code));
  }
  AddEnumProp(QStringLiteral("Size"), names.join(QLatin1Char(';')), {}, codes);
  for (const char* n : {"Width", "Height", "LeftMargin", "TopMargin", "RightMargin", "BottomMargin"})
    AddProp(QString::fromLatin1(n), rmpkPageUnits);
  AddEnumProp(QStringLiteral("Orientation"), QStringLiteral("poPortrait;poLandscape"), {}, {0, 1});
  AddProp(QStringLiteral("PrintToPrevPage"), rmpkBoolean);
  AddProp(QStringLiteral("Columns"), rmpkInteger);
  AddProp(QStringLiteral("ColumnGap"), rmpkPageUnits);
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor, editScript);
  AddProp(QStringLiteral("BackGround"), rmpkEditor, RMHookEditor(RMBackPictureEditorHook));
  AddProp(QStringLiteral("BackGroundLeft"), rmpkPageUnits);
  AddProp(QStringLiteral("BackGroundTop"), rmpkPageUnits);
  AddProp(QStringLiteral("AutoHCenter"), rmpkBoolean);
}
