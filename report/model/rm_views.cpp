/*
 * Implements the drawable objects of a report page (picture, sub-report, line, region, shape,
 * check box, hosted controls) and registers the page objects by class name. A drawing passes
 * through ApplyBandAlign, BeginDraw, the object's own painting and EndDraw, and paints on the
 * Canvas member, not on the argument. Record methods let the base read or write its part first and
 * then handle their own fields, so both directions must keep one order. Property methods likewise
 * call the base first and then match their own names in upper case. Regions also reach other
 * objects of their page through its object list, where position decides what belongs to them.
 */
#include "report/model/rm_views.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/core/font_substitution.h"
#include "platform/db/fields.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_rich_view.h"

using endo::report::ToText;
using endo::report::VariantToBool;
using endo::report::VariantToDouble;
using endo::report::VariantToInt;

namespace {

// Rounding of the drawing rules: to the nearest integer, halves to even.
// Values from a damaged record stay inside the int range (NaN reads as 0).
int Rnd(double x) {
  // The test comes before the clamp because clamping a NaN returns a NaN, and converting that to
  // int is undefined.
  if (std::isnan(x)) return 0;
  // The limit of 1e9 fits a 32-bit int, so the cast stays defined for huge input. In the default
  // rounding mode 2.5 gives 2 and 3.5 gives 4.
  return int(std::nearbyint(std::clamp(x, -1e9, 1e9)));
}

// The interface language picks the face: when string 47483 reads "1" captions use the Chinese face
// at 9 points, otherwise Arial at 8.
QFont CaptionFont() {
  const bool chinese = RMLocalizedString(47483) == QLatin1String("1");
  QFont f(chinese ? QStringLiteral("宋体") : QStringLiteral("Arial"));
  f.setPointSize(chinese ? 9 : 8);
  return f;
}

// A figure and a region draw without frame lines. The lines are hidden for
// the one drawing only: the object keeps the frame its record holds, so a
// template drawn in the designer is saved with the frame it was loaded with.
class FrameLinesHidden {
 public:
  explicit FrameLinesHidden(TRMView& View)
      : view_(View),
        saved_{View.LeftLine.Visible, View.TopLine.Visible, View.RightLine.Visible, View.BottomLine.Visible} {
    // The flags are already copied by the initialiser list when this body runs, so clearing them
    // here loses nothing.
    view_.LeftLine.Visible = view_.TopLine.Visible = view_.RightLine.Visible = view_.BottomLine.Visible = false;
  }
  // Running as a destructor, the restore also covers the early returns of the Draw methods, for
  // instance when there is no Canvas.
  ~FrameLinesHidden() {
    view_.LeftLine.Visible = saved_[0];
    view_.TopLine.Visible = saved_[1];
    view_.RightLine.Visible = saved_[2];
    view_.BottomLine.Visible = saved_[3];
  }
  FrameLinesHidden(const FrameLinesHidden&) = delete;
  FrameLinesHidden& operator=(const FrameLinesHidden&) = delete;

 private:
  // Held by reference, so the guard must not outlive its view.
  TRMView& view_;
  // Order is left, top, right, bottom; the constructor and the destructor must agree on it.
  const bool saved_[4];
};

// Puts named integers into the script constants that all reports share, stored as 64-bit values.
// The view constructors call it, so the same names are written again with each object built.
void SetConstants(std::initializer_list<std::pair<const char*, int>> constants) {
  TRMVariables* list = RMGetScriptConstants();
  for (const auto& [name, value] : constants) list->SetVariable(QString::fromLatin1(name), qint64(value));
}

// Applies a change to the selected objects of one class on the designer's current page. The cast
// skips selected objects of other classes, so a mixed selection is allowed. Without an active
// designer nothing happens.
template <class View, class Apply>
void ForSelected(Apply apply) {
  TRMReportDesigner* designer = RMActiveDesigner;
  if (!designer) return;
  // BeforeChange and AfterChange bracket the whole loop, so one menu click counts as one change
  // however many objects it touches. Both run even when no object matches.
  designer->BeforeChange();
  if (TRMPage* page = designer->CurrentPage())
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (auto* v = dynamic_cast<View*>(page->Object(i)); v && v->Selected) apply(v);
  designer->AfterChange();
}

// The first 10 bytes of a blob as a zero-terminated text.
bool HeadNamesGif(const QByteArray& bytes) {
  // left() makes a copy, so cutting it at the zero byte leaves the caller's blob alone. A "GIF"
  // that stands after a zero byte, or beyond the tenth byte, is not found.
  QByteArray head = bytes.left(10);
  const int zero = int(head.indexOf('\0'));
  if (zero >= 0) head.truncate(zero);
  return head.contains("GIF");
}

// Compares the full ten-byte head, so a JPEG that starts otherwise, as an Exif one does, is not
// recognised here and is decoded by BlobType instead. The size is tested first to keep the
// comparison inside a short blob.
bool IsJfif(const QByteArray& bytes) {
  static const char kHead[] = {'\xFF', '\xD8', '\xFF', '\xE0', '\x00', '\x10', 'J', 'F', 'I', 'F'};
  return bytes.size() >= 10 && std::equal(kHead, kHead + 10, bytes.constData());
}

}  // namespace

// --- picture -----------------------------------------------------------------------

TRMPictureView::TRMPictureView() {
  TypeCode = 1;
  BaseName = QStringLiteral("Picture");
  // New pictures fill their rectangle and keep their proportions; the flags are added to those the
  // base has set.
  Flags |= quint16(flStretched) | quint16(flPictKeepAspect);
  SetConstants({{"btBMP", 0}, {"btJPG", 1}, {"btICO", 2}, {"btWMF", 3}, {"btGIF", 4}});
}

void TRMPictureView::RegisterProps() {
  TRMView::RegisterProps();
  AddProp(QStringLiteral("Picture"), rmpkEditor, RMHookEditor(RMPictureEditorHook));
  for (const char* name : {"Stretched", "Center", "KeepAspect"}) AddProp(QString::fromLatin1(name), rmpkBoolean);
  AddProp(QStringLiteral("DataField"), rmpkText + rmpkEditor + rmpkSingleSelection,
          RMHookEditor(RMDataFieldEditorHook));
  // The names and the numbers pair up by position, so both lists must change together.
  AddEnumProp(QStringLiteral("BlobType"), QStringLiteral("btBMP;btJPG;btICO;btWMF;btGIF"), {}, {0, 1, 2, 3, 4});
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

void TRMPictureView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMView::SetPropValue(PropName, Value);
  // Upper case makes the property names case-insensitive, so the literals compared below must be
  // written in capitals.
  const QString name = PropName.toUpper();
  if (name == QLatin1String("CENTER"))
    SetCenter(VariantToBool(Value));
  else if (name == QLatin1String("KEEPASPECT"))
    SetKeepAspect(VariantToBool(Value));
  else if (name == QLatin1String("BLOBTYPE") && !(Restrictions & rmrtDontModify))
    BlobType = quint8(VariantToInt(Value));
}

QVariant TRMPictureView::GetPropValue(const QString& PropName) {
  QVariant result = TRMView::GetPropValue(PropName);
  // An answer from the base wins; the names below are tried only when the base returns null.
  if (!endo::report::IsNull(result)) return result;
  const QString name = PropName.toUpper();
  if (name == QLatin1String("CENTER")) return Center();
  if (name == QLatin1String("KEEPASPECT")) return KeepAspect();
  if (name == QLatin1String("BLOBTYPE")) return qint64(BlobType);
  return {};
}

// Adds the LOADFROMFILE method, whose name must arrive in capitals. The picture is cleared before
// the file is looked for, so an empty name, a missing file or one that cannot be opened leaves the
// object without a picture. BlobType stays as it was, and the return value is the base's.
QVariant TRMPictureView::DoMethod(const QString& MethodName, const QVariant& Par1, const QVariant& Par2,
                                  const QVariant& Par3) {
  QVariant result = TRMView::DoMethod(MethodName, Par1, Par2, Par3);
  if (MethodName == QLatin1String("LOADFROMFILE")) {
    // The argument is the text of an expression, and its value is the file name; this lets a
    // script pass a variable or a field.
    const QString file = ToText(RMGlobalParser()->Evaluate(ToText(Par1)));
    Picture.Clear();
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) {
        const QString ext = QFileInfo(file).suffix().toLower();
        // The extension alone chooses the decoder here, and any extension not listed below is
        // loaded as a bitmap.
        TRMPicture::Kind kind = TRMPicture::pkBitmap;
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
          kind = TRMPicture::pkJpeg;
        else if (ext == QLatin1String("ico"))
          kind = TRMPicture::pkIcon;
        else if (ext == QLatin1String("wmf") || ext == QLatin1String("emf"))
          kind = TRMPicture::pkMetafile;
        Picture.LoadFromBytes(kind, f.readAll());
      }
    }
  }
  return result;
}

// Chooses the decoder for raw database bytes. A JFIF head overrides BlobType, a GIF head stops the
// loading, and otherwise BlobType decides. The old picture is cleared first, so a blob without a
// usable kind shows as empty and not as the picture of the previous record.
void TRMPictureView::LoadFromBlobBytes(const QByteArray& Bytes) {
  Picture.Clear();
  TRMPicture::Kind kind = TRMPicture::pkNone;
  if (IsJfif(Bytes)) {
    kind = TRMPicture::pkJpeg;
    // The change outlasts this call: later blobs without a known head are then read as JPEG, and
    // SaveToStream writes the new value.
    BlobType = btJPG;
  } else if (HeadNamesGif(Bytes)) {
    // A blob with a GIF head stays undecoded whatever BlobType says.
    kind = TRMPicture::pkNone;
  } else {
    switch (BlobType) {
      case btBMP:
        kind = TRMPicture::pkBitmap;
        break;
      case btJPG:
        kind = TRMPicture::pkJpeg;
        break;
      case btICO:
        kind = TRMPicture::pkIcon;
        break;
      case btWMF:
        kind = TRMPicture::pkMetafile;
        break;
      // btGIF and values outside the enumeration end here and leave the picture empty.
      default:
        kind = TRMPicture::pkNone;
        break;
    }
  }
  if (kind != TRMPicture::pkNone) Picture.LoadFromBytes(kind, Bytes);
}

void TRMPictureView::LoadFromBlobField(TField* Field) {
  // RMEmptyValuesFlag is tested first, so while it is set the field is not read at all.
  if (RMEmptyValuesFlag || !Field || Field->IsNull()) {
    Picture.Clear();
    return;
  }
  const QVariant v = Field->Value();
  // A value that is not a byte array is turned into text and then into UTF-8, so bytes outside
  // ASCII may differ from those the field held.
  LoadFromBlobBytes(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : ToText(v).toUtf8());
}

void TRMPictureView::SaveToStream(TStream& Stream) {
  SubVersion2 = 0;
  TRMView::SaveToStream(Stream);
  // The picture follows the base part of the record, together with BlobType, which LoadFromStream
  // reads back through the same pair of arguments.
  RMWritePicture(Stream, Picture, &BlobType);
}

void TRMPictureView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  // Starts from the present value, so BlobType survives if the reader leaves the variable
  // untouched. Reading into locals also means that an exception in the picture part changes
  // neither field, though the base part is loaded by then.
  quint8 blob = BlobType;
  TRMPicture picture;
  RMReadPicture(Stream, picture, &blob);
  Picture = picture;
  BlobType = blob;
}

// Computes where the picture lands, in the same coordinates as Left and Top. A stretched picture
// fills the object or, with KeepAspect, the largest rectangle of its own proportions that fits. An
// unstretched one takes its own size times ScaleX and ScaleY and may be larger than the object, so
// Draw clips it.
QRect TRMPictureView::TargetRect() const {
  const QSize img = Picture.Size();
  // An empty image returns a null rectangle, which Draw takes as nothing to paint; this also keeps
  // the divisions below away from zero.
  if (img.isEmpty()) return {};
  if (Stretched()) {
    QRect r(Left, Top, Width, Height);
    if (KeepAspect()) {
      // The smaller factor wins. A 100 x 100 image in a 200 x 100 object has kx = 2 and ky = 1, so
      // the width becomes 100 * 1 = 100 and the height stays 100; Center then moves it right by
      // (200 - 100) / 2 = 50.
      const double kx = double(Width) / img.width(), ky = double(Height) / img.height();
      if (kx >= ky)
        r.setWidth(Rnd(img.width() * ky));
      else
        r.setHeight(Rnd(img.height() * kx));
      if (Center()) r.translate((Width - r.width()) / 2, (Height - r.height()) / 2);
    }
    return r;
  }
  QRect r(Left, Top, Rnd(img.width() * ScaleX), Rnd(img.height() * ScaleY));
  // The shift is negative for a picture larger than the object: a width of 300 in 200 moves it
  // left by 50, so the clip in Draw shows its middle.
  if (Center()) r.translate((Width - r.width()) / 2, (Height - r.height()) / 2);
  return r;
}

QImage TRMPictureView::PictureFor(const QRect& Target) const {
  // A window or a pixmap shows the picture at the size it takes on the
  // screen; a printer, a PDF and a picture file get it whole.
  const int device = Canvas->device() ? Canvas->device()->devType() : 0;
  // A canvas without a device has type 0 here and returns at this point, so the lines below can
  // use the device without a test.
  if (IsPrinting || (device != QInternal::Widget && device != QInternal::Pixmap)) return Picture.Image();
  const qreal ratio = Canvas->device()->devicePixelRatio();
  // The size is measured in device pixels, so zoom and screen density both count: a target 100
  // wide at zoom 1.5 on a screen of ratio 2 asks for 300. Rounding up avoids asking for an image
  // smaller than the area it covers.
  const QRectF pixels = Canvas->combinedTransform().mapRect(QRectF(Target));
  return Picture.ImageForScreen(QSize(qCeil(pixels.width() * ratio), qCeil(pixels.height() * ratio)));
}

void TRMPictureView::Draw(QPainter* ACanvas) {
  ApplyBandAlign(ACanvas);
  // Tested only after ApplyBandAlign, since that call is the one place where ACanvas is handed on;
  // the painting below uses Canvas.
  if (!Canvas) return;
  BeginDraw();
  DrawBackground();
  const QRect object(Left, Top, Width, Height);
  if (RMDocumentMode == 1 || !Picture.Empty()) {
    // A picture whose bytes do not decode (or a metafile) draws nothing.
    const QRect target = TargetRect();
    if (!target.isEmpty()) {
      Canvas->save();
      // Intersecting keeps any clip the canvas already has, so an object cannot paint outside the
      // area its caller allowed.
      Canvas->setClipRect(object, Qt::IntersectClip);
      RMDrawGraphic(Canvas, target, PictureFor(target), IsPrinting);
      Canvas->restore();
    }
  } else {
    Canvas->save();
    Canvas->setClipRect(object, Qt::IntersectClip);
    Canvas->setFont(CaptionFont());
    Canvas->setPen(Qt::black);
    const QFontMetricsF fm(Canvas->font(), Canvas->device());
    // drawText takes the baseline, so the font's ascent is added to put the top of the text 3
    // units below the object's top.
    Canvas->drawText(QPointF(Left + 20, Top + 3 + fm.ascent()), RMLocalizedString(47228));
    // The empty-picture sign: a small framed square.
    Canvas->drawRect(QRect(Left + 1, Top + 2, 14, 14));
    // The diagonal joins two corners of the square, whose outline runs from Left + 1 to Left + 15
    // and from Top + 2 to Top + 16.
    Canvas->drawLine(Left + 1, Top + 16, Left + 15, Top + 2);
    Canvas->restore();
  }
  DrawFrame();
  EndDraw();
}

void TRMPictureView::AddPopupMenuItems(QMenu* Menu) {
  TRMView::AddPopupMenuItems(Menu);
  QAction* center = Menu->addAction(RMLocalizedString(47197));
  center->setCheckable(true);
  center->setChecked(Center());
  // The handler captures no view: it finds the selected pictures when the item is chosen. With the
  // action as context object, the connection ends when the menu deletes the action.
  QObject::connect(center, &QAction::triggered, center, [](bool checked) {
    ForSelected<TRMPictureView>([checked](TRMPictureView* v) { v->SetCenter(checked); });
  });
  QAction* aspect = Menu->addAction(RMLocalizedString(47198));
  aspect->setCheckable(true);
  // TargetRect looks at KeepAspect only for a stretched picture, so the item is disabled and shown
  // unchecked otherwise.
  aspect->setEnabled(Stretched());
  aspect->setChecked(Stretched() && KeepAspect());
  QObject::connect(aspect, &QAction::triggered, aspect, [](bool checked) {
    ForSelected<TRMPictureView>([checked](TRMPictureView* v) { v->SetKeepAspect(checked); });
  });
}

void TRMPictureView::ShowEditor() {
  // The hook may be unset, and then a picture has no editor to open.
  if (RMPictureEditorHook) RMPictureEditorHook(this);
}

// --- sub-report ----------------------------------------------------------------------

TRMSubReportView::TRMSubReportView() {
  TypeCode = 3;
  BaseName = QStringLiteral("SubReport");
  Flags = 0;
}

void TRMSubReportView::Draw(QPainter* ACanvas) {
  ApplyBandAlign(ACanvas);
  if (!Canvas) return;
  BeginDraw();
  Canvas->save();
  Canvas->setPen(QPen(Qt::black, 1));
  Canvas->setBrush(Qt::white);
  Canvas->drawRect(QRect(Left, Top, Width, Height));
  Canvas->setBrush(Qt::NoBrush);
  Canvas->setFont(CaptionFont());
  // Set after the outline is drawn, because an outline of this rectangle also covers the pixels at
  // Left + Width and Top + Height, which the clip would cut off. The name is cut at the object's
  // edge.
  Canvas->setClipRect(QRect(Left, Top, Width, Height), Qt::IntersectClip);
  const QFontMetricsF fm(Canvas->font(), Canvas->device());
  Canvas->drawText(QPointF(Left + 2, Top + 2 + fm.ascent()), Name);
  Canvas->restore();
  EndDraw();
}

void TRMSubReportView::SaveToStream(TStream& Stream) {
  SubVersion2 = 0;
  TRMView::SaveToStream(Stream);
  // The sub-report's page is stored as a 32-bit number after the base part, and LoadFromStream
  // reads it at the same place.
  RMWriteInt32(Stream, SubPage);
}

void TRMSubReportView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  SubPage = RMReadInt32(Stream);
}

// --- line ----------------------------------------------------------------------------

TRMLineView::TRMLineView() {
  TypeCode = 4;
  BaseName = QStringLiteral("Line");
  // A new line starts out vertical: it is drawn as the left frame line of its rectangle. Draw
  // chooses the side again from the size.
  LeftLine.Visible = true;
  TopLine.Visible = RightLine.Visible = BottomLine.Visible = false;
  FillColor = clWhite;
}

void TRMLineView::RegisterProps() {
  TRMView::RegisterProps();
  AddProp(QStringLiteral("Stretched"), rmpkBoolean);
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

// Reduces the object to a single frame line along its longer side. A 100 x 3 object becomes 100 x
// 0 with the top line shown; equal sides count as vertical. The size and the flags are changed in
// the object itself, so the choice stays the same at the next drawing.
void TRMLineView::Draw(QPainter* ACanvas) {
  ApplyBandAlign(ACanvas);
  if (Height < Width) {
    Height = 0;
    LeftLine.Visible = false;
    TopLine.Visible = true;
  } else {
    Width = 0;
    LeftLine.Visible = true;
    TopLine.Visible = false;
  }
  RightLine.Visible = BottomLine.Visible = false;
  BeginDraw();
  DrawFrame();
  EndDraw();
}

// --- region --------------------------------------------------------------------------

TRMRegionView::TRMRegionView() {
  TypeCode = 8;
  LeftLine.Visible = TopLine.Visible = RightLine.Visible = BottomLine.Visible = false;
  // A region is a design aid: it starts invisible and design-only, and its Draw returns at once
  // outside document mode 0.
  Visible = false;
  DesignOnly = true;
}

void TRMRegionView::RegisterProps() {
  TRMView::RegisterProps();
  // Removes base properties after they have been registered, so the base call must come first.
  for (const char* name : {"BandAlign", "FillColor", "FrameWidth", "FrameTyp", "FrameStyle", "FrameColor",
                           "PrintFrameVisible", "PrintVisible"})
    DeleteProp(QString::fromLatin1(name));
}

// Tells whether a view lies entirely inside the region, shared edges included. With Left 10 and
// Width 100, a view from 10 to 110 is held, while one that ends at 111 is not.
bool TRMRegionView::Holds(const TRMView& View) const {
  return View.Left >= Left && View.Top >= Top && View.Left + View.Width <= Left + Width &&
         View.Top + View.Height <= Top + Height;
}

// Paints the hatched area and then draws the objects it holds again, so that the hatch does not
// cover them. The page comes from a search of the active report by the region's name, with the
// current page as fallback.
void TRMRegionView::Draw(QPainter* ACanvas) {
  if (RMDocumentMode != 0) return;
  // Declared before the alignment and the background so that neither works with visible frame
  // lines, and it lasts until the contents are drawn too.
  const FrameLinesHidden hidden(*this);
  ApplyBandAlign(ACanvas);
  if (!Canvas) return;
  BeginDraw();
  DrawBackground();
  Canvas->save();
  Canvas->fillRect(DrawRect, QBrush(RMHatchBitmap()));
  Canvas->setPen(QPen(endo::ColorToQColor(0xFF8080), 1));
  Canvas->setBrush(Qt::NoBrush);
  Canvas->drawRect(QRect(Left, Top, Width + 1, Height + 1));
  Canvas->restore();
  EndDraw();
  TRMPage* page = nullptr;
  if (RMActiveReport) {
    TRMPages* pages = RMActiveReport->Pages();
    for (int i = 0; i < pages->GetCount() && !page; ++i)
      if (pages->GetPage(i)->FindObject(Name)) page = pages->GetPage(i);
  }
  if (!page) page = RMCurrentPage;
  if (!page) return;
  int at = -1;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Name.compare(Name, Qt::CaseInsensitive) == 0) at = i;
  if (at < 0) return;
  QPainter* canvas = Canvas;
  // Only objects after the region in the list belong to it; earlier ones lie beneath and are left
  // covered. A region held by this one draws its own contents from its later place in the list, so
  // the nesting comes to an end.
  for (int i = at + 1; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!Holds(*v)) continue;
    v->Draw(canvas);
    // Clears the mark that MoveInnerObjects sets, so it lasts no longer than the redraw after a
    // move.
    v->SkipMark = false;
  }
}

namespace {

// The region's place in Page's list, found by name; the list's end when
// the page does not hold it.
int PlaceOf(const TRMPage& Page, const QString& Name) {
  int i = 0;
  while (i < Page.ObjectCount() && Page.Object(i)->Name.compare(Name, Qt::CaseInsensitive) != 0) ++i;
  return i;
}

}  // namespace

// Lists the held objects in page order. When the page does not contain the region, PlaceOf returns
// the object count, the loop starts past the end and the list is empty, as it is for a null page.
std::vector<TRMView*> TRMRegionView::InnerObjects(const TRMPage* Page) const {
  std::vector<TRMView*> inner;
  if (!Page) return inner;
  for (int i = PlaceOf(*Page, Name) + 1; i < Page->ObjectCount(); ++i)
    if (Holds(*Page->Object(i))) inner.push_back(Page->Object(i));
  return inner;
}

void TRMRegionView::MoveInnerObjects(TRMPage* Page, int DX, int DY,
                                     const std::unordered_set<const TRMView*>& MovingAlone) {
  if (!Page) return;
  const int at = PlaceOf(*Page, Name);
  // Clears the marks of everything up to and including the region itself. The second condition
  // matters when the region is not on the page, since at then equals the object count.
  for (int i = 0; i <= at && i < Page->ObjectCount(); ++i) Page->Object(i)->SkipMark = false;
  // The list is complete before the first object moves, so shifting one cannot change which others
  // count as held.
  for (TRMView* v : InnerObjects(Page)) {
    v->SkipMark = true;
    // Objects in MovingAlone are marked but not shifted, as their own move would otherwise be
    // added to the region's.
    if (MovingAlone.count(v)) continue;
    v->Left += DX;
    v->Top += DY;
  }
}

// --- shape ---------------------------------------------------------------------------

TRMShapeView::TRMShapeView() {
  TypeCode = 10;
  BaseName = QStringLiteral("Shape");
  // Figures 100 to 102 are the equal-sided forms of 0 to 2: Draw gives them the smaller side of
  // the object in both directions.
  SetConstants({{"skRectangle", 0},  {"skRoundRectangle", 1}, {"skEllipse", 2},    {"skTriangle", 3},
                {"skDiagonal1", 4},  {"skDiagonal2", 5},      {"skSquare", 100},   {"skRoundSquare", 101},
                {"skCircle", 102},   {"pmBlack", 0},          {"pmWhite", 1},      {"pmNop", 2},
                {"pmNot", 3},        {"pmCopy", 4},           {"pmNotCopy", 5},    {"pmMergePenNot", 6},
                {"pmMaskPenNot", 7}, {"pmMergeNotPen", 8},    {"pmMaskNotPen", 9}, {"pmNotMerge", 11},
                {"pmMask", 12},      {"pmNotMask", 13},       {"pmXor", 14},       {"pmNotXor", 15}});
}

void TRMShapeView::RegisterProps() {
  TRMView::RegisterProps();
  AddEnumProp(QStringLiteral("Shape"),
              QStringLiteral("skRectangle;skRoundRectangle;skEllipse;skTriangle;skDiagonal1;skDiagonal2;skSquare;"
                             "skRoundSquare;skCircle"),
              {}, {0, 1, 2, 3, 4, 5, 100, 101, 102});
  AddEnumProp(QStringLiteral("PenMode"),
              QStringLiteral("pmBlack;pmWhite;pmNop;pmNot;pmCopy;pmNotCopy;pmMergePenNot;pmMaskPenNot;pmMergeNotPen;"
                             "pmMaskNotPenpmMerge;pmNotMerge;pmMask;pmNotMask;pmXor;pmNotXor"),
              {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15});
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

void TRMShapeView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMView::SetPropValue(PropName, Value);
  const QString name = PropName.toUpper();
  if (name == QLatin1String("SHAPE"))
    ShapeType = quint8(VariantToInt(Value));
  else if (name == QLatin1String("PENMODE"))
    PenMode = quint8(VariantToInt(Value));
}

QVariant TRMShapeView::GetPropValue(const QString& PropName) {
  QVariant result = TRMView::GetPropValue(PropName);
  // An answer from the base wins, so the shape's own names are tried only after a null.
  if (!endo::report::IsNull(result)) return result;
  const QString name = PropName.toUpper();
  if (name == QLatin1String("SHAPE")) return qint64(ShapeType);
  if (name == QLatin1String("PENMODE")) return qint64(PenMode);
  return {};
}

void TRMShapeView::SaveToStream(TStream& Stream) {
  SubVersion2 = 0;
  TRMView::SaveToStream(Stream);
  // One byte for the figure, then one for the pen mode; LoadFromStream reads them in this order,
  // and swapping them on one side would exchange the two values.
  RMWriteByte(Stream, ShapeType);
  RMWriteByte(Stream, PenMode);
}

void TRMShapeView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  const quint8 shape = RMReadByte(Stream);
  PenMode = RMReadByte(Stream);
  ShapeType = shape;
}

void TRMShapeView::Draw(QPainter* ACanvas) {
  const FrameLinesHidden hidden(*this);
  ApplyBandAlign(ACanvas);
  PrintedMemo = Memo;
  if (!Canvas) return;
  BeginDraw();
  // The fill is taken away while the background is drawn and put back at once. Otherwise the whole
  // rectangle would be coloured, including the corners outside an ellipse or a triangle; the
  // figure gets the fill through the brush below.
  const TColor fill = FillColor;
  FillColor = clNone;
  DrawBackground();
  FillColor = fill;
  QPainter* p = Canvas;
  p->save();
  QPen pen(endo::ColorToQColor(TopLine.Color));
  // Qt draws a pen of width 0 as one device pixel at any zoom, so the lower limit still gives a
  // visible outline.
  pen.setWidth(std::max(0, Rnd(SavedLineWidths[1])));
  // Bit 0x10 is dropped before the table lookup, so 0x11 draws as style 1, a dashed line.
  // Remaining values of 7 and above fall back to a solid line.
  const quint8 style = TopLine.Style & ~0x10;
  static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                        Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
  pen.setStyle(style < 7 ? styles[style] : Qt::SolidLine);
  pen.setCapStyle(Qt::SquareCap);
  p->setPen(pen);
  p->setBrush(fill == clNone ? QBrush(Qt::NoBrush) : QBrush(endo::ColorToQColor(fill)));
  const int L = Left, T = Top, R = ScaledRight(), B = ScaledBottom();
  // Taken from the plain Width and Height, not from the scaled right and bottom edges. Equal-sided
  // figures start at the top left corner and are not centred in a longer object.
  const int M = std::min(Width, Height);
  // Figures span (L, T)-(R + 1, B + 1) with the right and bottom edges
  // outside, as rectangles of the templates' canvas do.
  switch (ShapeType) {
    case 0:
      // The width comes to R - L. With L = 10 and R = 110 it is 100, and the outline lies on 10
      // and on 110.
      p->drawRect(QRect(L, T, R + 1 - L - 1, B + 1 - T - 1));
      break;
    case 1:
      // The corner radius is an eighth of the smaller side, so an 80 x 40 object has corners of
      // radius 5.
      p->drawRoundedRect(QRect(L, T, R - L, B - T), M / 8.0, M / 8.0);
      break;
    case 2:
      p->drawEllipse(QRect(L, T, R - L, B - T));
      break;
    case 3: {
      // The base runs along the bottom edge and the tip sits at the middle of the top; for an odd
      // width the halving drops the fraction.
      const QPoint pts[3] = {QPoint(R, B), QPoint(L, B), QPoint(L + (R - L) / 2, T)};
      p->drawPolygon(pts, 3);
      break;
    }
    case 4:
      p->drawLine(L, B, R, T);
      break;
    case 5:
      p->drawLine(L, T, R, B);
      break;
    case 100:
      // One less than the side, because the outline adds a pixel: a smaller side of 40 gives a
      // rectangle of 39 whose thin outline spans 40.
      p->drawRect(QRect(L, T, M - 1, M - 1));
      break;
    case 101:
      p->drawRoundedRect(QRect(L, T, M - 1, M - 1), M / 8.0, M / 8.0);
      break;
    case 102:
      p->drawEllipse(QRect(L, T, M - 1, M - 1));
      break;
    default:
      break;  // unknown figures draw nothing
  }
  p->restore();
  EndDraw();
}

// --- check box -----------------------------------------------------------------------

TRMCheckBoxView::TRMCheckBoxView() {
  // The shape and the controls use the same number, so TypeCode alone does not tell these classes
  // apart.
  TypeCode = 10;
  BaseName = QStringLiteral("Check");
  SetConstants({{"csCross", 0}, {"csCheck", 1}});
}

void TRMCheckBoxView::RegisterProps() {
  TRMView::RegisterProps();
  AddEnumProp(QStringLiteral("CheckStyle"), QStringLiteral("csCross;csCheck"), {}, {0, 1});
  AddProp(QStringLiteral("CheckColor"), rmpkColor);
  AddProp(QStringLiteral("DataField"), rmpkText + rmpkEditor + rmpkSingleSelection,
          RMHookEditor(RMDataFieldEditorHook));
  AddProp(QStringLiteral("OnBeforePrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMScriptEditorHook));
  AddProp(QStringLiteral("OnAfterPrint"), rmpkEditor + rmpkSingleSelection, RMHookEditor(RMAfterPrintScriptEditorHook));
}

void TRMCheckBoxView::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMView::SetPropValue(PropName, Value);
  const QString name = PropName.toUpper();
  if (name == QLatin1String("CHECKSTYLE"))
    CheckStyle = quint8(VariantToInt(Value));
  else if (name == QLatin1String("CHECKCOLOR"))
    CheckColor = TColor(VariantToInt(Value));
}

QVariant TRMCheckBoxView::GetPropValue(const QString& PropName) {
  QVariant result = TRMView::GetPropValue(PropName);
  if (!endo::report::IsNull(result)) return result;
  const QString name = PropName.toUpper();
  if (name == QLatin1String("CHECKSTYLE")) return qint64(CheckStyle);
  if (name == QLatin1String("CHECKCOLOR")) return qint64(CheckColor);
  return {};
}

void TRMCheckBoxView::SaveToStream(TStream& Stream) {
  SubVersion2 = 0;
  TRMView::SaveToStream(Stream);
  RMWriteByte(Stream, CheckStyle);
  RMWriteColor(Stream, CheckColor);
}

void TRMCheckBoxView::LoadFromStream(TStream& Stream) {
  TRMView::LoadFromStream(Stream);
  const int v = RMStreamVersion;
  // Records before version 24 carry no style and colour, so nothing is read for them and the
  // present values stay.
  if (v >= 24) {
    const quint8 style = RMReadByte(Stream);
    const TColor color = RMReadColor(Stream);
    // Records of versions 27 and 28 hold one more byte here. It is read and dropped, since leaving
    // it would shift whatever is read next from the stream.
    if (v == 27 || v == 28) RMReadByte(Stream);
    CheckStyle = style;
    CheckColor = color;
  }
}

// Looks only at the first character: "1", "-1" and "False" count as checked, while "", "0" and
// "0.5" do not.
bool TRMCheckBoxView::IsCheckedText(const QString& Text) {
  return !Text.isEmpty() && !Text.startsWith(QLatin1Char('0'));
}

void TRMCheckBoxView::DrawMark(const QRect& Rect, bool Checked) {
  // Styles above 1 draw no mark, and a rectangle without height is refused before sizes are
  // derived from it.
  if (!Checked || !Canvas || CheckStyle > 1 || Rect.height() <= 0) return;
  // The marks of the symbol font, drawn as paths: a glyph as high as the
  // rectangle and 0.8 of that wide, centred horizontally.
  const double h = Rect.height();
  const double gw = std::floor(h * 0.8);
  // Example: in a rectangle 40 wide and 20 high the mark is floor(20 * 0.8) = 16 wide and starts
  // (40 - 16) / 2 = 12 from the left. In a narrow rectangle the offset is negative and the clip
  // cuts both sides.
  const double x = Rect.left() + std::floor((Rect.width() - gw) / 2);
  const double y = Rect.top();
  QPainterPath path;
  if (CheckStyle == 1) {
    path.moveTo(x + gw * 0.10, y + h * 0.55);
    path.lineTo(x + gw * 0.40, y + h * 0.82);
    path.lineTo(x + gw * 0.92, y + h * 0.18);
  } else {
    path.moveTo(x + gw * 0.15, y + h * 0.20);
    path.lineTo(x + gw * 0.85, y + h * 0.80);
    // A second moveTo starts a separate stroke, so the two arms of the cross are not joined along
    // the edge.
    path.moveTo(x + gw * 0.85, y + h * 0.20);
    path.lineTo(x + gw * 0.15, y + h * 0.80);
  }
  Canvas->save();
  Canvas->setClipRect(Rect, Qt::IntersectClip);
  Canvas->setRenderHint(QPainter::Antialiasing, true);
  // The pen grows with the mark, 2.4 wide at a height of 20, and never goes below 1, so small
  // boxes keep a visible mark.
  QPen pen(endo::ColorToQColor(CheckColor), std::max(1.0, h * 0.12));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  Canvas->setPen(pen);
  Canvas->setBrush(Qt::NoBrush);
  Canvas->drawPath(path);
  Canvas->restore();
}

void TRMCheckBoxView::Draw(QPainter* ACanvas) {
  ApplyBandAlign(ACanvas);
  PrintedMemo = Memo;
  if (!Canvas) return;
  BeginDraw();
  DrawBackground();
  // In document mode 0 the mark is shown whatever the memo holds, so the designer can see its
  // style and colour. In other modes the first memo line decides, and an empty memo means
  // unchecked.
  const bool checked = RMDocumentMode == 0 || (!PrintedMemo.isEmpty() && IsCheckedText(PrintedMemo.front()));
  DrawMark(DrawRect, checked);
  DrawFrame();
  EndDraw();
}

// Writes the check box as a prepared object. The order matters: the before-print steps run first,
// then visibility is tested, then the tag and the value are worked out, and the record is written
// last. Work is done on PrintedMemo, so the expression in Memo stays ready for the next record.
void TRMCheckBoxView::PrintToStream(TStream& Stream) {
  // No canvas is passed because only the placement is wanted here.
  ApplyBandAlign(nullptr);
  PrintedMemo = Memo;
  if (RMActiveReport) RMActiveReport->DoBeforePrint(PrintedMemo, this);
  if (!BeforePrintScript.isEmpty()) RMGlobalInterpreter()->RunScript(BeforePrintScript);
  // Tested after the script so that the script can hide the object for this record. A hidden
  // object writes nothing, and its after-print script does not run.
  if (!Visible) return;
  // ExpandTag rewrites Tag in place, so the unexpanded text is guarded until the method ends.
  const endo::ScopedValue tag(Tag);
  if (Tag.contains(QLatin1Char('['))) ExpandTag(Tag);
  if (!PrintedMemo.isEmpty()) {
    const double value = VariantToDouble(RMGlobalParser()->Evaluate(PrintedMemo.front()));
    // Truncated to its whole part; values beyond 64 bits keep their digits.
    PrintedMemo[0] = QString::number(std::trunc(value), 'f', 0);
    // A value such as -0.4 truncates to negative zero. Its text would begin with a minus sign, and
    // IsCheckedText would take it for checked.
    if (PrintedMemo[0] == QLatin1String("-0")) PrintedMemo[0] = QStringLiteral("0");
  }
  // Covers the write and the after-print script below, both of which run with PreparedMode set.
  const endo::ScopedValue prepared(PreparedMode, true);
  RMWriteViewWithType(Stream, *this);
  if (!AfterPrintScript.isEmpty()) RMGlobalInterpreter()->RunScript(AfterPrintScript);
}

void TRMCheckBoxView::ExportData() {
  TRMView::ExportData();
  // Export reads Memo and not PrintedMemo, and hands on "X" for a checked box or an empty text.
  const QString value = Memo.isEmpty() ? QString() : Memo.front();
  RMExportLineText(QRect(Left, Top, Width, Height), Left, this, 0,
                   IsCheckedText(value) ? QStringLiteral("X") : QString(), Top);
}

// --- controls --------------------------------------------------------------------------

TRMControl::TRMControl() {
  TypeCode = 10;
  FillColor = clBtnFace;
  LeftLine.Visible = TopLine.Visible = RightLine.Visible = BottomLine.Visible = false;
}

void TRMControl::RegisterProps() {
  // Clears the list in place of calling the base, so a control offers only the few properties
  // named here and no fill or frame settings.
  ClearProps();
  AddProp(QStringLiteral("Name"), rmpkText + rmpkSingleSelection);
  for (const char* name : {"Left", "Top", "Width", "Height"}) AddProp(QString::fromLatin1(name), rmpkPageUnits);
  AddProp(QStringLiteral("Visible"), rmpkBoolean);
  AddProp(QStringLiteral("Restrictions"), rmpkEditor, RMHookEditor(RMRestrictionsEditorHook));
}

void TRMControl::SetPropValue(const QString& PropName, const QVariant& Value) {
  TRMView::SetPropValue(PropName, Value);
  // The hosted widget follows the view's Visible property at once, if there is a widget.
  if (PropName.toUpper() == QLatin1String("VISIBLE") && Control) Control->setVisible(VariantToBool(Value));
}

void TRMControl::PlaceOnForm(QWidget* Form) {
  if (!Control) return;
  // Setting the parent moves a Qt widget to the form's origin, so the geometry has to follow it.
  // From then on the form deletes the widget along with itself.
  Control->setParent(Form);
  Control->setGeometry(Left, Top, Width, Height);
}

void TRMControl::PaintControl() {
  if (!Canvas || Width < 0 || Height < 0) return;
  // One pixel more each way covers the right and bottom edges, and a size of 0 still makes a valid
  // image. Negative sizes have returned above.
  QImage image(Width + 1, Height + 1, QImage::Format_RGB32);
  image.fill(endo::ColorToQColor(clBtnFace));
  if (Control) {
    // Drops the position PlaceOnForm gave the widget; the place on the page comes from drawing the
    // image at Left and Top. Without a widget only the face colour is shown.
    Control->move(0, 0);
    Control->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  Canvas->drawImage(QPoint(Left, Top), image);
}

void TRMControl::Draw(QPainter* ACanvas) {
  ApplyBandAlign(ACanvas);
  // The widget takes the object's size before PaintControl renders it, so a resized object is not
  // painted with the old layout.
  if (Control) Control->resize(Width, Height);
  BeginDraw();
  PaintControl();
  EndDraw();
}

TRMNonVisualControl::TRMNonVisualControl() { Width = Height = 28; }

void TRMNonVisualControl::RegisterProps() {
  ClearProps();
  AddProp(QStringLiteral("Name"), rmpkText + rmpkSingleSelection);
  AddProp(QStringLiteral("Restrictions"), rmpkEditor, RMHookEditor(RMRestrictionsEditorHook));
}

void TRMNonVisualControl::SetPropValue(const QString& PropName, const QVariant& Value) {
  // Goes through TRMControl, so the base value is set before the component's object name is
  // brought into line with it.
  TRMControl::SetPropValue(PropName, Value);
  if (PropName.toUpper() == QLatin1String("NAME") && Component) Component->setObjectName(ToText(Value));
}

void TRMNonVisualControl::PaintControl() {
  if (!Canvas) return;
  const QRect r = DrawRect;
  Canvas->save();
  // Light top and left edges with dark bottom and right ones make the box look raised.
  Canvas->setPen(endo::ColorToQColor(clBtnHighlight));
  Canvas->drawLine(r.topLeft(), r.topRight());
  Canvas->drawLine(r.topLeft(), r.bottomLeft());
  Canvas->setPen(endo::ColorToQColor(clBtnShadow));
  Canvas->drawLine(r.bottomLeft(), r.bottomRight());
  Canvas->drawLine(r.topRight(), r.bottomRight());
  // The component's 24 x 24 icon place.
  Canvas->setPen(Qt::black);
  // The outline of a 23 wide rectangle covers 24 pixels; with a margin of 2 on each side that
  // fills the fixed size of 28.
  Canvas->drawRect(QRect(r.left() + 2, r.top() + 2, 23, 23));
  Canvas->restore();
}

void TRMNonVisualControl::Draw(QPainter* ACanvas) {
  // Set again at each drawing and before the alignment, so a size changed elsewhere does not last.
  Width = Height = 28;
  ApplyBandAlign(ACanvas);
  BeginDraw();
  FillColor = clBtnFace;
  DrawBackground();
  PaintControl();
  EndDraw();
}

// --- registration ----------------------------------------------------------------------

void RMRegisterStandardViews() {
  // "宋体", "Arial" and the other families of templates map to installed ones.
  endo::InstallFontSubstitutions();
  // Each class is entered under its name with a factory that builds a fresh object and passes
  // ownership to the caller. The text is the key, so it must stay equal to the name used when
  // views are looked up.
  RMRegisterViewClass(QStringLiteral("TRMMemoView"), [] { return std::make_unique<TRMMemoView>(); });
  RMRegisterViewClass(QStringLiteral("TRMPictureView"), [] { return std::make_unique<TRMPictureView>(); });
  RMRegisterViewClass(QStringLiteral("TRMBandView"), [] { return std::make_unique<TRMBandView>(); });
  RMRegisterViewClass(QStringLiteral("TRMSubReportView"), [] { return std::make_unique<TRMSubReportView>(); });
  RMRegisterViewClass(QStringLiteral("TRMLineView"), [] { return std::make_unique<TRMLineView>(); });
  RMRegisterViewClass(QStringLiteral("TRMCalcMemoView"), [] { return std::make_unique<TRMCalcMemoView>(); });
  RMRegisterViewClass(QStringLiteral("TRMMoneyView"), [] { return std::make_unique<TRMMoneyView>(); });
  RMRegisterViewClass(QStringLiteral("TRMRegionView"), [] { return std::make_unique<TRMRegionView>(); });
  // The add-ins are registered once; an entry of the same name made by
  // someone else is given this program's class.
  struct AddIn {
    QString name, bitmap;
    // Number of the hint's localized string; the text is fetched when the entry is registered.
    int hint;
    TRMViewFactory create;
  };
  const AddIn addIns[] = {
      {QStringLiteral("TRMShapeView"), QStringLiteral("RM_ShapeObject"), 47226,
       [] { return std::make_unique<TRMShapeView>(); }},
      {QStringLiteral("TRMCheckBoxView"), QStringLiteral("RM_CHBOXOBJECT"), 47224,
       [] { return std::make_unique<TRMCheckBoxView>(); }},
  };
  // The existing entries are searched without regard to case, so a second run finds the add-ins
  // already there and adds no duplicates.
  for (const AddIn& a : addIns) {
    bool found = false;
    for (int i = 0; i < RMAddInObjectCount(); ++i) {
      TRMAddInObjectInfo* info = RMGetAddInObject(i);
      if (info->ClassRef.ClassName.compare(a.name, Qt::CaseInsensitive) == 0) {
        // Only the factory is replaced; the bitmap and hint of the existing entry stay.
        info->ClassRef.Create = a.create;
        found = true;
      }
    }
    if (!found) RMRegisterAddInObject({a.name, a.create}, a.bitmap, RMLocalizedString(a.hint));
  }
  RMRegisterRichView();
}
