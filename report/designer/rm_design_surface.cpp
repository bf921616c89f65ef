/*
 * Draws the page being designed into a backing image and turns mouse and drop events into changes
 * of its objects. Redraw requests mark parts of the image as stale, and the drawing follows when a
 * paint event or an overlay needs it. Handles, outlines and frames are drawn so that drawing them
 * again erases them, hence each must be erased before the selection, bounds or rectangle behind it
 * changes. A press starts a gesture chosen by CursorKind, moves apply it in steps, and the release
 * finishes it and repaints the old and new places.
 */
#include "report/designer/rm_design_surface.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/base/scoped_value.h"
#include "report/designer/rm_band_types_form.h"
#include "report/designer/rm_designer_form.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"
#include "report/model/rm_views.h"

namespace {

// Passed as LimitIndex to ask for all objects: PaintObjects takes the smaller of it and the last
// index.
constexpr int kNoLimit = 10000;

// The glyphs drawn over an object with scripts or highlighting, and where.
std::vector<std::pair<QPoint, QImage>> GlyphsOn(const TRMView* View) {
  std::vector<std::pair<QPoint, QImage>> glyphs;
  if (!View->BeforePrintScript.isEmpty() || !View->AfterPrintScript.isEmpty())
    glyphs.emplace_back(QPoint(View->Left + 1, View->Top + 1), RMControlGlyph(QStringLiteral("RM_SCRIPT")));
  if (auto* memo = dynamic_cast<const TRMMemoView*>(View); memo && !memo->HighlightCondition.isEmpty())
    glyphs.emplace_back(QPoint(View->Left + 1, View->Top + 10), RMControlGlyph(QStringLiteral("RM_HIGHLIGHT")));
  return glyphs;
}
// Type codes of views. Codes below 10 also serve as tool tags in InsertByTool, where tags from 10
// up select an add-in object by its number.
constexpr int kBandTypeCode = 2;
constexpr int kSubReportTypeCode = 3;
constexpr int kLineTypeCode = 4;
constexpr int kRegionTypeCode = 8;
constexpr int kAddInTypeCode = 10;
constexpr int kOverlayBandType = 13;
// Side of the square given to an object that was inserted without a drawn size, unless it is a
// memo or stands on a dialog page.
constexpr int kDefaultInsertSize = 36;
// Restrictions bits of an object.
constexpr quint16 kDontMove = rmrDontMove;
constexpr quint16 kDontSize = rmrDontSize;
// Coordinates are kept within this range so that no sum of two overflows.
constexpr qint64 kCoordLimit = 1000000000;

// Takes 64 bits so that callers can add before the result is cut. Left 900000000 with Width
// 300000000 gives a right edge of 1000000000, and two such limits still add up within an int.
int Clamp(qint64 V) { return int(std::clamp(V, -kCoordLimit, kCoordLimit)); }
int Right(const TRMView* V) { return Clamp(qint64(V->Left) + V->Width); }
int Bottom(const TRMView* V) { return Clamp(qint64(V->Top) + V->Height); }
bool IsBand(const TRMView* V) { return V->TypeCode == kBandTypeCode; }
bool IsCrossBandType(int Type) { return Type >= 18 && Type <= 20; }
// The cast is unchecked, so callers test IsBand first.
int BandType(const TRMView* V) { return static_cast<const TRMBandView*>(V)->GetBandType(); }
// The value is cut to the range before it becomes an integer, since converting a double that does
// not fit is undefined. Halves go to the even neighbour in the usual rounding mode: 2.5 gives 2
// and 3.5 gives 4.
int Nearest(double X) { return Clamp(qint64(std::nearbyint(std::clamp(X, -1e9, 1e9)))); }

// The English band names by type, the base of an inserted band's name.
const char* const kBandBaseNames[kBandTypeCount] = {"Report title",
                                                    "Report summary",
                                                    "Page header",
                                                    "Page footer",
                                                    "Master header",
                                                    "Master data",
                                                    "Master footer",
                                                    "Detail header",
                                                    "Detail data",
                                                    "Detail footer",
                                                    "Subdetail header",
                                                    "Subdetail data",
                                                    "Subdetail footer",
                                                    "Overlay",
                                                    "Column header",
                                                    "Column footer",
                                                    "Group header",
                                                    "Group footer",
                                                    "Cross header",
                                                    "Cross data",
                                                    "Cross footer",
                                                    "Child",
                                                    "None"};

QString BandBaseName(int Type) {
  QString name = QString::fromLatin1(kBandBaseNames[std::clamp(Type, 0, kBandTypeCount - 1)]);
  const int blank = name.indexOf(QLatin1Char(' '));
  if (blank >= 0) {
    name.remove(blank, 1);
    // After the removal the next word begins where the blank was: "Master data" becomes
    // "MasterData". A name without a blank, such as "Overlay", stays as it is.
    if (blank < name.size()) name[blank] = name[blank].toUpper();
  }
  return name;
}

// The pencil cursor of the line tool ("RM_PENCIL").
QCursor PencilCursor() {
  // Drawn once, on first use, and shared afterwards. The hot spot at 1, 14 is the tip of the
  // pencil, where the line starts.
  static const QCursor cursor = [] {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(1, 14, 12, 3);
    p.drawLine(3, 14, 14, 3);
    p.drawLine(12, 1, 14, 3);
    p.drawLine(1, 14, 3, 14);
    p.drawLine(1, 12, 1, 14);
    p.end();
    return QCursor(QPixmap::fromImage(img), 1, 14);
  }();
  return cursor;
}

}  // namespace

TRMDesignerPage::TRMDesignerPage(QWidget* Parent) : QWidget(Parent) {
  // paintEvent covers the whole exposed region itself, so Qt need not clear it beforehand, which
  // avoids flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a pressed button must arrive too: they choose the cursor and draw the outline of
  // the object to insert.
  setMouseTracking(true);
  setAcceptDrops(true);
  setAutoFillBackground(false);
}

TRMPage* TRMDesignerPage::Page() const { return FDesigner ? FDesigner->CurrentPage() : nullptr; }

bool TRMDesignerPage::IsReportPage() const {
  TRMPage* page = Page();
  return page && page->Type == ptReport;
}

// Never below 1, because the snapping code divides by it.
int TRMDesignerPage::GridStep() const { return FDesigner ? std::max(1, FDesigner->GridSize) : 4; }

// More than a query: the call puts the view's scale and offset back to design values and leaves
// them so.
QRegion TRMDesignerPage::ClipRegionOf(TRMView* View, bool Extended) {
  // The view's clip region reads the bounds its last draw saved; at design
  // scale they are the object's own bounds.
  View->ScaleX = View->ScaleY = 1.0;
  View->OffsetX = View->OffsetY = 0;
  View->SavedLeft = View->Left;
  View->SavedTop = View->Top;
  View->SavedWidth = View->Width;
  View->SavedHeight = View->Height;
  return View->GetClipRegion(Extended);
}

QRect TRMDesignerPage::AreaOf(TRMView* View) {
  // The extended region holds the handles; the glyphs may reach past a
  // small object.
  QRect area = ClipRegionOf(View, true).boundingRect();
  for (const auto& [at, glyph] : GlyphsOn(View)) area |= QRect(at, glyph.size());
  return area;
}

void TRMDesignerPage::SetCursorKind(TRMCursorKind Kind) {
  // More than a record of the shape: the mouse handlers read CursorKind to decide which gesture a
  // press, move or release belongs to.
  CursorKind = Kind;
  switch (Kind) {
    case crDefault:
      unsetCursor();
      break;
    case crCross:
      setCursor(Qt::CrossCursor);
      break;
    case crPencil:
      setCursor(PencilCursor());
      break;
    case crSizeNWSE:
      setCursor(Qt::SizeFDiagCursor);
      break;
    case crSizeNESW:
      setCursor(Qt::SizeBDiagCursor);
      break;
    case crSizeWE:
      setCursor(Qt::SizeHorCursor);
      break;
    case crSizeNS:
      setCursor(Qt::SizeVerCursor);
      break;
    case crHSplit:
      setCursor(Qt::SplitHCursor);
      break;
  }
}

// --- placing ------------------------------------------------------------------------------

void TRMDesignerPage::PlaceSurface() {
  TRMPage* page = Page();
  if (!page || !FDesigner) return;
  if (page->Type == ptDialog) return;  // the dialog form's layout fills it
  const int w = std::max(0, page->PageInfo.PageWidth);
  const qint64 paperH = std::max(0, page->PageInfo.PageHeight);
  // Tripled in 64 bits and cut afterwards, so a very tall paper cannot overflow.
  const int h = Clamp(FDesigner->UnlimitedHeight ? paperH * 3 : paperH);
  QScrollArea* box = FDesigner->ScrollBox1;
  const int clientW = box ? box->viewport()->width() : w + 20;
  int left;
  // A page too wide for the view starts at 10 whatever the setting, so its left edge can be
  // reached. With a view of 1000 and a page of 794, position 5 gives (1000 - 794) / 2 = 103 and
  // the last case gives 1000 - 794 - 11 = 195.
  if (clientW - 11 < w || FDesigner->PagePosition == 3)
    left = 10;
  else if (FDesigner->PagePosition == 5)
    left = (clientW - w) / 2;
  else
    left = clientW - w - 11;
  const int top = 10;
  setGeometry(left, top, w, h);
  // The content is sized from the page with 10 pixels beyond its right and bottom edges; the
  // scroll range follows from it.
  if (FDesigner->ScrollContent) FDesigner->ScrollContent->setFixedSize(left + w + 10, top + h + 10);
}

void TRMDesignerPage::resizeEvent(QResizeEvent*) {
  // The image already fits, so its contents and overlays stay valid.
  if (size() == image_.size()) return;
  if (width() <= 0 || height() <= 0) {
    image_ = QImage();
    return;
  }
  image_ = QImage(size(), QImage::Format_RGB32);
  image_.fill(Qt::white);
  // A fresh image holds no overlays. Flags left on would make the next toggle draw what it was
  // meant to erase.
  handlesShown_ = false;
  outlinesShown_ = false;
  RedrawAll();
}

void TRMDesignerPage::paintEvent(QPaintEvent* Event) {
  // Only the stale part about to be shown is drawn here. It must happen before the painter copies
  // from the image.
  FlushPendingRedrawIn(Event->region());
  QPainter p(this);
  if (image_.isNull()) {
    p.fillRect(Event->rect(), palette().window());
    return;
  }
  // Copied rectangle by rectangle, so that a region of scattered parts does not cost its whole
  // bounding box.
  for (const QRect& r : Event->region()) p.drawImage(r.topLeft(), image_, r);
}

// --- painting -----------------------------------------------------------------------------

void TRMDesignerPage::FillBackground(QPainter& P, const QRegion& R) {
  TRMPage* page = Page();
  const QColor fill = page && page->Type == ptDialog ? endo::ColorToQColor(page->Color) : QColor(Qt::white);
  // The clip set here is dropped again, so the caller sets its own after this call.
  P.save();
  P.setClipRegion(R);
  P.fillRect(R.boundingRect(), fill);
  P.restore();
  if (!FDesigner || !FDesigner->GridShow) return;
  const int grid = GridStep();
  if (grid != 18) {
    // The grid brush: an 8 x 8 tile with a dot at its corner, and at its
    // middles for grid 4.
    QImage& brushBitmap = FDesigner->GridBrushBitmap;
    brushBitmap.fill(fill);
    brushBitmap.setPixel(0, 0, qRgb(0, 0, 0));
    if (grid == 4) {
      brushBitmap.setPixel(4, 0, qRgb(0, 0, 0));
      brushBitmap.setPixel(0, 4, qRgb(0, 0, 0));
      brushBitmap.setPixel(4, 4, qRgb(0, 0, 0));
    }
  }
  // The dots the brush tiles from the image's corner (grid 18 has no
  // brush), set one by one where the region shows: a tiled fill of the page
  // costs about as much as the objects on it.
  const int spacing = grid == 4 || grid == 18 ? grid : 8;
  for (const QRect& part : R) {
    const QRect r = part.intersected(image_.rect());
    if (r.isEmpty()) continue;
    // Rounded up to the next multiple of the spacing, so the dots keep their places on the page
    // however the region is cut. With spacing 8 a left edge of 13 gives (13 + 7) / 8 * 8 = 16.
    const int x0 = (r.left() + spacing - 1) / spacing * spacing;
    const int y0 = (r.top() + spacing - 1) / spacing * spacing;
    for (int y = y0; y <= r.bottom(); y += spacing) {
      // The image is RGB32, so a scan line is an array of QRgb. These writes bypass the painter
      // and its clip; only the intersection in r keeps them inside the region and the image.
      QRgb* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
      for (int x = x0; x <= r.right(); x += spacing) line[x] = qRgb(0, 0, 0);
    }
  }
}

void TRMDesignerPage::DrawMarginsAndColumns(QPainter& P) {
  TRMPage* page = Page();
  if (!page || page->Type != ptReport) return;
  P.save();
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::SolidLine));
  const int l = page->LeftMarginX(), t = page->TopMarginY(), r = page->RightMarginX(), b = page->BottomMarginY();
  // A rectangle of the edges given, right and bottom exclusive.
  auto frame = [&P](int x1, int y1, int x2, int y2) {
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    // A one-pixel pen makes drawRect cover one pixel more than the size given, hence the minus 1:
    // edges 10 and 20 colour the columns 10 to 19.
    P.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
  };
  frame(l, t, r, b);
  if (page->Columns >= 2) {
    // The space between the margins less the gaps, shared equally. Margins at 0 and 700 with 2
    // columns and a gap of 20 give (700 - 20) / 2 = 340.
    const qint64 width =
        (qint64(r) - l - (qint64(page->Columns) - 1) * page->ColumnGap) / std::max<qint64>(1, page->Columns);
    // Painting writes to the page here: its column width is brought in line with the margins at
    // each draw.
    page->ColumnWidth = Clamp(width);
    P.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DotLine));
    qint64 x = l;
    for (int i = 0; i < page->Columns && x < kCoordLimit; ++i) {
      // The frame starts at -1, so its top edge falls outside the image and the column shows by
      // its sides.
      frame(Clamp(x), -1, Clamp(x + page->ColumnWidth + 1), Clamp(qint64(page->PageInfo.PageHeight) + 1));
      x += qint64(page->ColumnWidth) + page->ColumnGap;
    }
  }
  P.restore();
}

void TRMDesignerPage::DrawObject(QPainter& P, TRMView* View) {
  // Saved and restored around the view's own drawing, so that pen, clip or transform changes made
  // there do not reach the next object or the glyphs.
  P.save();
  P.setRenderHint(QPainter::Antialiasing, false);
  View->Draw(&P);
  P.restore();
  for (const auto& [at, glyph] : GlyphsOn(View)) P.drawImage(at, glyph);
}

void TRMDesignerPage::RedrawAll() {
  if (MousePressed) {
    // A gesture draws over the page at once; it must find it drawn.
    RepaintObjects(kNoLimit, nullptr);
    return;
  }
  // Nothing is drawn yet. Several requests before the next paint event thus cost a single drawing
  // of the page.
  redrawPending_ = true;
  stale_ = QRegion(image_.rect());
  pendingShowsHandles_ = true;
  update();
}

void TRMDesignerPage::RedrawArea(const QRegion& Area) {
  // A partial redraw counts on handles already standing in the rest of the image. When they are
  // hidden, the whole image is made stale, so that each part gets them as it is drawn.
  if (MousePressed || !handlesShown_) {
    RedrawAll();
    return;
  }
  const QRegion area = Area.intersected(image_.rect());
  if (area.isEmpty()) return;
  redrawPending_ = true;
  stale_ += area;
  pendingShowsHandles_ = true;
  update(area);
}

void TRMDesignerPage::FlushPendingRedraw() {
  if (!redrawPending_) return;
  // Without a page to draw (let go of for a preview run) or while painting
  // is suspended the redraw waits.
  if (!Page() || PaintSuspended || image_.isNull()) return;
  // Cleared before the drawing starts, because showing the handles at its end comes back to this
  // method and must find nothing pending.
  redrawPending_ = false;
  const QRegion stale = std::exchange(stale_, QRegion());
  // The redraw may come from a paint while another window (a preview run
  // from the designer) draws in its own document mode: it is left as found.
  const endo::ScopedValue mode(RMDocumentMode);
  // The whole image is passed as no region at all, which spares the region arithmetic.
  if (stale == QRegion(image_.rect()))
    PaintObjects(kNoLimit, nullptr, pendingShowsHandles_);
  else
    PaintObjects(kNoLimit, &stale, pendingShowsHandles_);
}

void TRMDesignerPage::FlushPendingRedrawIn(const QRegion& Shown) {
  if (!redrawPending_) return;
  // Only the part that is both stale and exposed is drawn now. Parts scrolled out of view stay
  // stale until they are shown or an overlay needs the whole image.
  const QRegion part = stale_.intersected(Shown);
  if (part == stale_) {
    FlushPendingRedraw();
    return;
  }
  if (part.isEmpty() || PaintSuspended || !Page() || image_.isNull()) return;
  // Handles to show after the redraw are drawn by each part as it is
  // drawn: every part of the image is drawn again before the redraw ends.
  if (pendingShowsHandles_) handlesShown_ = true;
  stale_ -= part;
  const endo::ScopedValue mode(RMDocumentMode);
  // No handles are asked for here, since that would draw them over the whole image. With
  // handlesShown_ set, PaintObjects draws them within the part's clip.
  PaintObjects(kNoLimit, &part, false);
}

const QImage& TRMDesignerPage::BackingImage() {
  // The caller gets the image after any pending redraw, unless that redraw has to wait for a page
  // or for suspended painting to resume.
  FlushPendingRedraw();
  return image_;
}

void TRMDesignerPage::RepaintObjects(int LimitIndex, const QRegion* Region) {
  // A repaint of every object over the whole surface does all a pending
  // redraw would do: the page is drawn once, not twice.
  const TRMPage* page = Page();
  // Whole means that the limit reaches the last object and that the region, if given, leaves no
  // pixel of the image out.
  const bool whole = page && LimitIndex >= page->ObjectCount() - 1 &&
                     (!Region || QRegion(image_.rect()).subtracted(*Region).isEmpty());
  if (redrawPending_ && whole) {
    redrawPending_ = false;
    stale_ = QRegion();
    PaintObjects(LimitIndex, Region, pendingShowsHandles_ || !MousePressed);
    return;
  }
  // A smaller repaint cannot stand in for the pending one, so that one goes first and this one is
  // drawn over it.
  FlushPendingRedraw();
  PaintObjects(LimitIndex, Region, !MousePressed);
}

void TRMDesignerPage::PaintObjects(int LimitIndex, const QRegion* Region, bool ShowHandlesAfter) {
  TRMPage* page = Page();
  if (!page || PaintSuspended || image_.isNull()) return;
  // Left at 0 on return. The flush methods wrap their calls in a ScopedValue for that reason; a
  // direct repaint does not restore it.
  RMDocumentMode = 0;
  const QRegion area = Region ? Region->intersected(image_.rect()) : QRegion(image_.rect());
  if (area.isEmpty()) return;
  // On a report page with a background picture the bands are left out of the main pass and drawn
  // after the other objects.
  const bool bandsLast = page->Type == ptReport && !page->BackGround.Empty();
  const bool full = FDesigner && FDesigner->FullMode;
  const int count = page->ObjectCount();
  // Objects skipped in this paint: bands under the bands-last rule (drawn at
  // the end), and in full mode linked objects and objects a region carries
  // (the region draws them; its mark is cleared).
  std::vector<char> skipped(size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    TRMView* v = page->Object(i);
    if (bandsLast && IsBand(v)) {
      skipped[size_t(i)] = 1;
    } else if (full && (v->HasLinkedObject() || v->SkipMark)) {
      v->SkipMark = false;
      skipped[size_t(i)] = 1;
    }
  }
  // Objects after the limit are not drawn but keep what lies under them.
  QRegion drawn = area;
  // The clip regions of objects above the limit are cut out of the area, so neither the background
  // nor a lower object touches their pixels.
  for (int i = std::max(0, LimitIndex + 1); i < count; ++i)
    if (!skipped[size_t(i)]) drawn -= ClipRegionOf(page->Object(i), false);
  {
    const endo::ScopedValue current(RMCurrentPage, page);
    QPainter p(&image_);
    // Bottom to top: the background, then each object over what lies under
    // it, so one clip serves the whole paint.
    FillBackground(p, drawn);
    // Set after the background, since FillBackground restores the painter to the state it was
    // given.
    p.setClipRegion(drawn);
    if (bandsLast) {
      const QImage& picture = page->BackGround.Image();
      // A negative width or height stands for the picture's own.
      const int w = page->BackGroundWidth >= 0 ? page->BackGroundWidth : picture.width();
      const int h = page->BackGroundHeight >= 0 ? page->BackGroundHeight : picture.height();
      RMDrawGraphic(&p, QRect(page->BackGroundLeft, page->BackGroundTop, w, h), picture, false);
    }
    const int last = std::min(LimitIndex, count - 1);
    for (int i = 0; i <= last; ++i) {
      if (skipped[size_t(i)]) continue;
      TRMView* v = page->Object(i);
      // A selected object is drawn even when its region misses the area; the clip still keeps its
      // pixels inside.
      if (v->Selected || ClipRegionOf(v, false).intersects(drawn)) DrawObject(p, v);
    }
    if (bandsLast) {
      // The clip widens to the full area again, because this pass draws all bands regardless of
      // the limit.
      p.setClipRegion(area);
      // Runs from the last index to the first, so where bands overlap the one with the lowest
      // index ends up on top.
      for (int i = count - 1; i >= 0; --i)
        if (IsBand(page->Object(i))) DrawObject(p, page->Object(i));
    }
    p.setClipRegion(area);
    // Drawn after the objects, so that none of them hides the margins and columns.
    DrawMarginsAndColumns(p);
    if (handlesShown_) DrawHandles(p);  // the repainted area lost them
  }
  // Stands outside the block above on purpose: showing the handles opens another painter on the
  // image, and an image takes only one at a time.
  if (ShowHandlesAfter && !handlesShown_) ShowHandles();
  update(area.boundingRect());
}

// --- overlays -------------------------------------------------------------------------------

void TRMDesignerPage::XorFrame(QPainter& P, int X1, int Y1, int X2, int Y2, QColor Color) {
  // The corners may come in either order. X2 and Y2 are exclusive, so a frame from 0 to 1 is one
  // pixel wide.
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  if (X2 - X1 < 1 || Y2 - Y1 < 1) return;
  P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // Every pixel of the frame once, so that a second draw erases it.
  if (X2 - X1 <= 2 || Y2 - Y1 <= 2) {
    // Too thin for four separate sides: two of them would meet on the same pixels and cancel out,
    // so the area is filled once.
    P.fillRect(QRect(X1, Y1, X2 - X1, Y2 - Y1), Color);
  } else {
    P.fillRect(QRect(X1, Y1, X2 - X1, 1), Color);
    P.fillRect(QRect(X1, Y2 - 1, X2 - X1, 1), Color);
    // The sides leave out the first and last row, which the two lines above already cover. A frame
    // of 10 by 6 has two rows of 10 pixels and sides of 4.
    P.fillRect(QRect(X1, Y1 + 1, 1, Y2 - Y1 - 2), Color);
    P.fillRect(QRect(X2 - 1, Y1 + 1, 1, Y2 - Y1 - 2), Color);
  }
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TRMDesignerPage::XorWorkRect(const TRMWorkRect& R) {
  // A redraw left pending would later wipe the frame out, and the next call, meant to erase it,
  // would draw it instead.
  FlushPendingRedraw();
  if (image_.isNull()) return;
  QPainter p(&image_);
  // The edges of a work rectangle are inclusive, hence the plus 1. A rectangle that is a single
  // point shows as one pixel.
  XorFrame(p, R.Left, R.Top, Clamp(qint64(R.Right) + 1), Clamp(qint64(R.Bottom) + 1), QColor(0xC0, 0xC0, 0xC0));
  p.end();
  update();
}

void TRMDesignerPage::DrawHandles(QPainter& P) {
  TRMPage* page = Page();
  if (!page) return;
  P.save();
  P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // A square of 5 by 5 pixels centred on the handle point.
  auto dot = [&P](int x, int y, QColor c) { P.fillRect(QRect(x - 2, y - 2, 5, 5), c); };
  const QColor white(Qt::white), teal(0x00, 0x80, 0x80);
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!v->Selected) continue;
    const int l = v->Left, t = v->Top, r = Right(v), b = Bottom(v);
    // With several objects selected, the teal dot marks the corner by which the whole selection is
    // scaled.
    const QColor br = i == CornerObjectIndex ? teal : white;
    if (v->Width != 0 && v->Height != 0) {
      dot(l, t, white);
      dot(r, t, white);
      dot(l, b, white);
      dot(r, b, br);
      // The handles on the middles of the sides appear for a single object only, as a larger
      // selection is resized by one corner.
      if (SelectionCount == 1) {
        const int mx = Clamp(qint64(l) + v->Width / 2), my = Clamp(qint64(t) + v->Height / 2);
        dot(mx, t, white);
        dot(mx, b, white);
        dot(l, my, white);
        dot(r, my, white);
      }
    } else {
      // An object without width or height, such as a straight line, has just two ends to hold.
      dot(l, t, white);
      dot(r, b, br);
    }
  }
  P.restore();
}

void TRMDesignerPage::DrawOutlines(QPainter& P) {
  TRMPage* page = Page();
  if (!page) return;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (v->Selected)
      XorFrame(P, v->Left, v->Top, Clamp(qint64(Right(v)) + 1), Clamp(qint64(Bottom(v)) + 1), QColor(0xC0, 0xC0, 0xC0));
  }
}

void TRMDesignerPage::DrawOverlay(int Kind) {
  TRMPage* page = Page();
  // Anything pending must be drawn first, as it would otherwise paint over the overlay later.
  FlushPendingRedraw();
  if (!page || image_.isNull()) return;
  QPainter p(&image_);
  if (Kind == 0) {
    const endo::ScopedValue current(RMCurrentPage, page);
    for (int i = 0; i < page->ObjectCount(); ++i) DrawObject(p, page->Object(i));
  } else if (Kind == 1) {
    DrawHandles(p);
    // Each draw inverts what is on the image, so the flag flips with it.
    handlesShown_ = !handlesShown_;
  } else {
    DrawOutlines(p);
    outlinesShown_ = !outlinesShown_;
  }
  p.end();
  update();
}

void TRMDesignerPage::ShowHandles() {
  if (!handlesShown_) DrawOverlay(1);
}

void TRMDesignerPage::HideHandles() {
  if (!handlesShown_) return;
  if (redrawPending_) {
    // The pending redraw draws the whole page: without the handles now, so
    // they need not be drawn away first (a part already drawn with them is
    // drawn again).
    handlesShown_ = false;
    pendingShowsHandles_ = false;
    stale_ = QRegion(image_.rect());
    return;
  }
  // Drawing the handles a second time erases them. Selection, bounds and corner object must still
  // be those they were drawn with, so this is called before a gesture changes any of them.
  DrawOverlay(1);
}

void TRMDesignerPage::ToggleOutlines() { DrawOverlay(2); }

void TRMDesignerPage::ToggleRubberLine() {
  FlushPendingRedraw();
  if (image_.isNull()) return;
  const TRMWorkRect& r = WorkRect;
  // A width that rounds to 0 still gives a line of one pixel.
  const int w = std::max(1, Nearest(NewLineWidth));
  QRect line;
  // The preview is a straight bar along the longer side of the drag, upright when both are equal.
  // From 10, 10 to 40, 15 it lies flat and covers 40 - 10 + 1 = 31 columns.
  if (std::abs(qint64(r.Bottom) - r.Top) >= std::abs(qint64(r.Right) - r.Left))
    line = QRect(r.Left - w / 2, std::min(r.Top, r.Bottom), w, std::abs(r.Bottom - r.Top) + 1);
  else
    line = QRect(std::min(r.Left, r.Right), r.Top - w / 2, std::abs(r.Right - r.Left) + 1, w);
  QPainter p(&image_);
  // Inverting the pixels makes the second call with the same WorkRect and line width restore them.
  // The pencil gesture therefore calls this before and after each change.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.fillRect(line, Qt::black);
  p.end();
  update();
}

void TRMDesignerPage::ToggleSplitterLine() {
  FlushPendingRedraw();
  if (image_.isNull()) return;
  QPainter p(&image_);
  // One pixel wide and inclusive at the bottom. As with the other overlays, the line is erased by
  // a second call before SplitterLine changes.
  XorFrame(p, SplitterLine.Left, SplitterLine.Top, SplitterLine.Left + 1, SplitterLine.Bottom + 1,
           QColor(0xC0, 0xC0, 0xC0));
  p.end();
  update();
}

// --- selection ------------------------------------------------------------------------------

void TRMDesignerPage::UnselectAll() {
  if (TRMPage* page = Page())
    for (int i = 0; i < page->ObjectCount(); ++i) page->Object(i)->Selected = false;
  // The anchor, the corner object and the selection rectangle are left alone; callers that need
  // them cleared do it themselves.
  SelectionCount = 0;
}

int TRMDesignerPage::IndexOfLastSelected() const {
  TRMPage* page = Page();
  if (!page) return -1;
  for (int i = page->ObjectCount() - 1; i >= 0; --i)
    if (page->Object(i)->Selected) return i;
  // With nothing selected the last object's index comes back, and -1 on an empty page. Callers
  // that want a selected object check SelectionCount first.
  return page->ObjectCount() - 1;
}

void TRMDesignerPage::ComputeSelectionRect() {
  SelectionOrigin = QPoint(10000, 10000);
  CornerObjectIndex = -1;
  SelectionRectValid = false;
  saved_.clear();
  TRMPage* page = Page();
  // A single object is resized by its own handles, so the rectangle stays invalid and
  // mouseMoveEvent takes the path for one object.
  if (!page || SelectionCount < 2) return;
  int minLeft = 10000, minTop = 10000;
  bool any = false;
  int cornerRight = 0, cornerBottom = 0;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!v->Selected) continue;
    // The bounds at this moment are the base for scaling: ResizeSelection works each step out from
    // them.
    saved_.push_back({v, QRect(v->Left, v->Top, v->Width, v->Height)});
    // The first selected object replaces the starting value, so objects lying beyond 10000 are
    // handled as well.
    if (!any || v->Left < minLeft) minLeft = any ? std::min(minLeft, v->Left) : v->Left;
    if (!any || v->Top < minTop) minTop = any ? std::min(minTop, v->Top) : v->Top;
    const int r = Right(v), b = Bottom(v);
    // The corner object is the one reaching furthest right, with the lower bottom edge deciding a
    // tie. If A ends at 200, 50 and B at 150, 300, then A is chosen.
    if (CornerObjectIndex < 0 || r > cornerRight || (r == cornerRight && b > cornerBottom)) {
      CornerObjectIndex = i;
      cornerRight = r;
      cornerBottom = b;
    }
    any = true;
  }
  SelectionOrigin = QPoint(minLeft, minTop);
  // Right and bottom are those of the corner object, not the outermost edges of the selection,
  // because its corner is the point being dragged.
  WorkRect = {minLeft, minTop, cornerRight, cornerBottom};
  SavedWorkRect = WorkRect;
  SelectionRectValid = true;
}

QRect TRMDesignerPage::SavedBoundsOf(const TRMView* View) const {
  for (const SavedBounds& s : saved_)
    if (s.View == View) return s.Bounds;
  // An object selected after the bounds were saved counts with its present ones.
  return QRect(View->Left, View->Top, View->Width, View->Height);
}

QRegion TRMDesignerPage::SelectedExtendedRegion() const {
  QRegion r;
  if (TRMPage* page = Page())
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (page->Object(i)->Selected) r += ClipRegionOf(page->Object(i), true);
  return r;
}

void TRMDesignerPage::CollectSelectionRegion() {
  // Taken before the first step, so that the release can repaint the place the objects left.
  SelectionRegion = SelectedExtendedRegion();
  DragStartPending = false;
}

void TRMDesignerPage::SortBands() {
  TRMPage* page = Page();
  if (!page) return;
  const int count = page->ObjectCount();
  // Bands first, keeping their order.
  int bandEnd = 0;
  // A band moves down the list to bandEnd, which is never above i, so the objects still to be
  // visited keep their indexes. Memo, band A, band B becomes band A, band B, memo.
  for (int i = 0; i < count; ++i)
    if (IsBand(page->Object(i))) page->MoveObject(i, bandEnd++);
  // The first overlay band to the very front.
  for (int i = 0; i < bandEnd; ++i)
    if (BandType(page->Object(i)) == kOverlayBandType) {
      page->MoveObject(i, 0);
      break;
    }
  // Cross bands to the end of the band group.
  int index = 0;
  // After a cross band is moved away the next object stands at the same index, so index stays. The
  // step count ends the loop once only cross bands rotate at the end of the group.
  for (int step = 0; step < count && index < count; ++step) {
    TRMView* v = page->Object(index);
    if (IsBand(v) && IsCrossBandType(BandType(v)) && index < bandEnd - 1)
      page->MoveObject(index, bandEnd - 1);
    else
      ++index;
  }
}

// Drops the state of a gesture without applying it.
void TRMDesignerPage::Reset() {
  MousePressed = false;
  RubberBand = false;
  GrabbedHandle = 0;
  SetCursorKind(crDefault);
}

// --- snapping -------------------------------------------------------------------------------

void TRMDesignerPage::FloorSnap(QPoint& Pt) const {
  if (!FDesigner || !FDesigner->GridAlign) return;
  const int g = GridStep();
  // Integer division cuts towards zero: with a grid of 4, 13 becomes 12 and -5 becomes -4.
  Pt = QPoint(Pt.x() / g * g, Pt.y() / g * g);
}

QPoint TRMDesignerPage::PencilStart(QPoint Pt) const {
  if (!FDesigner || !FDesigner->GridAlign) return Pt;
  const int g = GridStep();
  TRMPage* page = Page();
  // Only a corner closer than one grid step attracts the start, and each closer one narrows the
  // search, so the nearest wins.
  double best = g;
  QPoint corner;
  bool found = false;
  for (int i = 0; page && i < page->ObjectCount(); ++i) {
    const TRMView* v = page->Object(i);
    const QPoint corners[4] = {{v->Left, v->Top}, {Right(v), v->Top}, {v->Left, Bottom(v)}, {Right(v), Bottom(v)}};
    for (const QPoint& c : corners) {
      const double d = std::hypot(double(c.x()) - Pt.x(), double(c.y()) - Pt.y());
      if (d < best) {
        best = d;
        corner = c;
        found = true;
      }
    }
  }
  if (found) return corner;
  // With no corner near, the point goes to the nearest grid point. Halves go to the even multiple:
  // with a grid of 4, 14 becomes 16 and 10 becomes 8.
  return QPoint(Nearest(double(Pt.x()) / g) * g, Nearest(double(Pt.y()) / g) * g);
}

bool TRMDesignerPage::DragStep(int& DX, int& DY, Qt::KeyboardModifiers Modifiers) const {
  // Alt reverses the grid setting for as long as it is held: it frees the drag when alignment is
  // on and snaps it when alignment is off.
  const bool align = FDesigner && (FDesigner->GridAlign != bool(Modifiers & Qt::AltModifier));
  if (align) {
    const int g = GridStep();
    // Too small a move is refused, and callers then leave LastPoint where it is, so slow movement
    // adds up until it makes a step.
    if (std::abs(DX) < g && std::abs(DY) < g) return false;
    // Cuts the move to whole grid steps. With a grid of 4, a move of 7, 2 becomes 4, 0, and the
    // remaining 3 pixels count towards the next step because LastPoint advances by 4 only.
    DX -= DX % g;
    DY -= DY % g;
  }
  return DX != 0 || DY != 0;
}

QSize TRMDesignerPage::DefaultObjectSize() const {
  if (!FDesigner) return QSize();
  QSize size = FDesigner->DefaultObjectSize();
  // A band is inserted as wide as the page.
  if (FDesigner->PressedToolTag() == kBandTypeCode) size.setWidth(width());
  return size;
}

// --- mouse ----------------------------------------------------------------------------------

void TRMDesignerPage::UpdateToolAndCursor(const QPoint& Pt) {
  if (!FDesigner) return;
  TRMPage* page = Page();
  if (FDesigner->LineToolDown()) {
    SelectMode = true;
    SetCursorKind(crPencil);
    return;
  }
  if (FDesigner->SelectToolDown()) {
    SelectMode = true;
    SetCursorKind(crDefault);
    // With nothing selected the status follows the pointer as an empty rectangle.
    if (SelectionCount == 0) {
      WorkRect = {Pt.x(), Pt.y(), Pt.x(), Pt.y()};
      StatusShowsWorkRect = false;
      FDesigner->PBox1->update();
    }
  } else {
    SelectMode = false;
    QPoint p = Pt;
    const bool dialog = page && page->Type == ptDialog;
    // The first move with an insertion tool has no outline to erase yet. The cross cursor set
    // below tells later moves that one is on the image.
    if (CursorKind != crCross) {
      FloorSnap(p);
      const QSize s = DefaultObjectSize();
      WorkRect = {p.x(), p.y(), p.x() + s.width(), p.y() + s.height()};
      if (!dialog) XorWorkRect(WorkRect);
      SetCursorKind(crCross);
    } else {
      // Erased with the old rectangle before that is overwritten. Dialog pages have no such
      // outline, so the calls for them are left out in pairs.
      if (!dialog) XorWorkRect(WorkRect);
      FloorSnap(p);
      // Only the position follows the pointer; the size is carried over from the previous
      // rectangle.
      const int w = WorkRect.Width(), h = WorkRect.Height();
      WorkRect = {p.x(), p.y(), p.x() + w, p.y() + h};
      if (!dialog) XorWorkRect(WorkRect);
    }
    StatusShowsWorkRect = true;
    FDesigner->PBox1->update();
    return;
  }
  if (!page) return;
  // Accepts from 2 pixels before the handle point to 3 past it: a handle at 100 takes 98 to 103.
  auto near = [](int x, int y, int px, int py) { return x >= px - 2 && x <= px + 3 && y >= py - 2 && y <= py + 3; };
  const int x = Pt.x(), y = Pt.y();
  if (SelectionCount == 1) {
    TRMView* v = page->Object(IndexOfLastSelected());
    const int l = v->Left, t = v->Top, r = Right(v), b = Bottom(v);
    const int mx = Clamp(qint64(l) + v->Width / 2), my = Clamp(qint64(t) + v->Height / 2);
    TRMCursorKind kind = crDefault;
    // Corners are tested before the middles, so on a small object whose handles overlap the corner
    // wins.
    if (near(x, y, l, t) || near(x, y, r, b))
      kind = crSizeNWSE;
    else if (near(x, y, r, t) || near(x, y, l, b))
      kind = crSizeNESW;
    else if (v->Width != 0 && v->Height != 0 && (near(x, y, mx, t) || near(x, y, mx, b)))
      kind = crSizeNS;
    else if (v->Width != 0 && v->Height != 0 && (near(x, y, l, my) || near(x, y, r, my)))
      kind = crSizeWE;
    SetCursorKind(kind);
  } else if (SelectionCount >= 2) {
    TRMCursorKind kind = crDefault;
    // For several objects only the bottom right corner of the corner object scales. A shared
    // border found below takes precedence over it.
    if (CornerObjectIndex >= 0 && CornerObjectIndex < page->ObjectCount()) {
      TRMView* c = page->Object(CornerObjectIndex);
      if (near(x, y, Right(c), Bottom(c))) kind = crSizeNWSE;
    }
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* b = page->Object(i);
      // The pointer must lie on a selected object that is neither band nor line before its borders
      // are looked at.
      if (!b->Selected || IsBand(b) || b->TypeCode == kLineTypeCode) continue;
      if (!(b->Left <= x && x <= Right(b) && b->Top <= y && y <= Bottom(b))) continue;
      for (int k = 0; k < page->ObjectCount(); ++k) {
        TRMView* e = page->Object(k);
        if (k == i || !e->Selected || IsBand(e)) continue;
        // Two selected neighbours count as joined only when their edges are equal. With a border
        // at 200, the pointer takes it from 200 to 202 in the right object and, by the next test,
        // from 198 to 200 in the left one.
        if (Right(e) == b->Left && b->Left <= x && x <= b->Left + 2) {
          kind = crHSplit;
          SplitterBorder = b->Left;
          SplitterLeft = e;
          SplitterRight = b;
        } else if (Right(b) == e->Left && e->Left - 2 <= x && x <= e->Left) {
          kind = crHSplit;
          SplitterBorder = e->Left;
          SplitterLeft = b;
          SplitterRight = e;
        } else {
          continue;
        }
        // The line is as tall as the object under the pointer. Together with SplitterLeft,
        // SplitterRight and SplitterBorder it is what the drag and its release work with.
        SplitterLine = {SplitterBorder, b->Top, SplitterBorder, Bottom(b)};
      }
    }
    SetCursorKind(kind);
  } else {
    SetCursorKind(crDefault);
  }
}

void TRMDesignerPage::mousePressEvent(QMouseEvent* Event) {
  if (!FDesigner || !Page()) return;
  const Qt::MouseButton button = Event->button();
  const Qt::KeyboardModifiers mods = Event->modifiers();
  QPoint pt = Event->position().toPoint();
  CtrlAtMouseDown = mods & Qt::ControlModifier;
  // Swallows exactly one press; the flag is spent with it.
  if (SkipNextMouseDown) {
    SkipNextMouseDown = false;
    return;
  }
  // A right press breaks off a rubber band, so its frame is erased here before the flag that tells
  // of it is cleared.
  if (button == Qt::RightButton && RubberBand) XorWorkRect(WorkRect);
  RubberBand = false;
  // Must come before the selection is changed below: the handles can only be erased with the
  // selection they were drawn for.
  HideHandles();
  MousePressed = true;
  TRMPage* page = Page();
  const bool left = button == Qt::LeftButton;
  if (left && ((mods & Qt::ControlModifier) || CursorKind == crCross)) {
    if (CursorKind == crCross) {
      // The outline that followed the pointer is on the image and has to go before WorkRect
      // becomes the new rectangle.
      if (page->Type != ptDialog) XorWorkRect(WorkRect);
      FloorSnap(pt);
      // Keeps the outline's default size, which the release falls back on when the user clicks
      // without dragging.
      SavedWorkRect = WorkRect;
    }
    WorkRect = {pt.x(), pt.y(), pt.x(), pt.y()};
    UnselectAll();
    CornerObjectIndex = -1;
    SelectionRectValid = false;
    SelectionAnchor = nullptr;
    RubberBand = true;
    // Draws the first frame, a single pixel, so that each later move can begin by erasing.
    XorWorkRect(WorkRect);
    return;
  }
  if (left && CursorKind == crPencil) {
    pt = PencilStart(pt);
    WorkRect = {pt.x(), pt.y(), pt.x(), pt.y()};
    UnselectAll();
    SelectionAnchor = nullptr;
    LastPoint = pt;
    HasMoved = false;
    ToggleRubberLine();
    return;
  }
  if (CursorKind == crDefault) {
    int hit = -1;
    // Searched from the last index down, since later objects are drawn over earlier ones and the
    // topmost should be hit.
    for (int i = page->ObjectCount() - 1; i >= 0; --i)
      if (ClipRegionOf(page->Object(i), false).contains(pt)) {
        hit = i;
        break;
      }
    if (hit < 0) {
      UnselectAll();
      SelectionAnchor = nullptr;
      CornerObjectIndex = -1;
      SelectionRectValid = false;
      // Only a left press on empty ground starts a rubber band. A right press goes on to the popup
      // menu with nothing selected.
      if (left) {
        WorkRect = {pt.x(), pt.y(), pt.x(), pt.y()};
        RubberBand = true;
        XorWorkRect(WorkRect);
        FDesigner->LoadToolbarsFromSelection();
        return;
      }
    } else {
      TRMView* v = page->Object(hit);
      // Shift adds or removes the one object. A plain click on an object already selected changes
      // nothing, so that a whole selection can be dragged by any of its members.
      if (mods & Qt::ShiftModifier) {
        v->Selected = !v->Selected;
        SelectionCount += v->Selected ? 1 : -1;
      } else if (!v->Selected) {
        UnselectAll();
        v->Selected = true;
        SelectionCount = 1;
      }
      // The anchor is the object that was selected alone. It survives additions to the selection
      // and is dropped once it is unselected itself.
      if (SelectionCount == 1 && v->Selected)
        SelectionAnchor = v;
      else if (SelectionCount == 0 || (SelectionAnchor && !SelectionAnchor->Selected))
        SelectionAnchor = nullptr;
      ComputeSelectionRect();
    }
  }
  if (SelectionCount == 0) {
    CornerObjectIndex = -1;
    SelectionRectValid = false;
  }
  // LastPoint advances with each step of the drag, while dragStart_ stays and later tells which
  // handle was taken.
  LastPoint = pt;
  dragStart_ = pt;
  HasMoved = false;
  // The undo entry waits for a step that changes something, so a plain click leaves none behind.
  DragStartPending = true;
  dragUndoRecorded_ = false;
  dragRecorded_.clear();
  FirstMove = true;
  if (button == Qt::RightButton) {
    // A right press starts no drag, so the handles come back at once and the press is over before
    // the menu opens.
    ShowHandles();
    MousePressed = false;
    FDesigner->LoadToolbarsFromSelection();
    if (FDesigner->Popup1 && !FDesigner->Popup1->actions().isEmpty())
      FDesigner->Popup1->popup(Event->globalPosition().toPoint());
  } else if (left && FDesigner->Selection == 0) {
    // In this mode a drag moves outlines and the objects are repainted on release. They go up now
    // so that the first step has something to erase.
    ToggleOutlines();
  }
}

void TRMDesignerPage::mouseMoveEvent(QMouseEvent* Event) {
  if (!FDesigner || !Page()) return;
  const QPoint pt = Event->position().toPoint();
  const Qt::KeyboardModifiers mods = Event->modifiers();
  HasMoved = true;
  FieldDragActive = false;
  if (DragStartPending && MousePressed && !RubberBand) {
    // Recorded no later than the first step that changes anything: the
    // step snaps as the gesture's own step does (Alt turns snapping over).
    int dx = pt.x() - LastPoint.x(), dy = pt.y() - LastPoint.y();
    const bool snapped = FDesigner->GridAlign != bool(mods & Qt::AltModifier);
    // DragStep changes its arguments, so it works on copies here; the gesture computes its own
    // step further down.
    if (!snapped || DragStep(dx, dy, mods)) RecordDragUndo();
  }
  if (!MousePressed) {
    UpdateToolAndCursor(pt);
    return;
  }
  if (RubberBand) {
    // Erase, change, draw: the old frame must be inverted with the old corner before the new one
    // is stored.
    XorWorkRect(WorkRect);
    QPoint p = pt;
    if (CursorKind == crCross) FloorSnap(p);
    WorkRect.Right = p.x();
    WorkRect.Bottom = p.y();
    XorWorkRect(WorkRect);
    if (CursorKind == crCross) {
      StatusShowsWorkRect = true;
      FDesigner->PBox1->update();
    }
    return;
  }
  // The order of these tests matters. The splitter cursor would also pass the next test, which
  // scales the selection; a single object fails both because its selection rectangle is not valid.
  if (CursorKind == crHSplit && SelectMode && SelectionRectValid) {
    DragSplitter(pt, mods);
  } else if (SelectMode && SelectionRectValid && CursorKind != crDefault && CursorKind != crPencil) {
    ResizeSelection(pt, mods);
  } else if (SelectMode && SelectionCount >= 1 && CursorKind == crDefault) {
    MoveSelection(pt, mods);
  } else if (SelectMode && SelectionCount == 1 && CursorKind != crDefault && CursorKind != crPencil) {
    ResizeSingle(pt, mods);
  } else if (CursorKind == crPencil) {
    int dx = pt.x() - LastPoint.x(), dy = pt.y() - LastPoint.y();
    // LastPoint stays unchanged after a refused step, so the movement is not lost.
    if (!DragStep(dx, dy, mods)) return;
    ToggleRubberLine();
    WorkRect.Right += dx;
    WorkRect.Bottom += dy;
    ToggleRubberLine();
    LastPoint += QPoint(dx, dy);
  }
}

void TRMDesignerPage::RecordDragUndo() {
  CollectSelectionRegion();
  // A second call in the same drag, made when a band picks up its objects, replaces the first
  // entry instead of adding another.
  if (dragUndoRecorded_) FDesigner->DiscardNewestUndo();
  dragUndoRecorded_ = SelectionCount > 0 && FDesigner->RecordUndo(rmukModify);
  // Notes which objects the entry covers, so that RecordShifted can tell those that join later.
  dragRecorded_.clear();
  TRMPage* page = Page();
  for (int i = 0; page && i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) dragRecorded_.insert(page->Object(i));
}

std::vector<TRMDesignerPage::Shift> TRMDesignerPage::StepShifts(int DX, int DY) const {
  std::vector<Shift> shifts;
  TRMPage* page = Page();
  if (!page) return shifts;
  bool bandSelected = false;
  std::unordered_set<const TRMView*> taken;  // the objects that move by themselves
  for (int i = 0; i < page->ObjectCount(); ++i) {
    const TRMView* v = page->Object(i);
    if (!v->Selected) continue;
    // Noted before the restriction is looked at: even a selected band that may not move keeps the
    // other objects from going sideways.
    if (IsBand(v)) bandSelected = true;
    if (!(v->Restrictions & kDontMove)) taken.insert(v);
  }
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!taken.count(v)) continue;
    // A band moves sideways only when it is a cross band; other objects
    // only when no band moves with them.
    const int dx = IsBand(v) ? (IsCrossBandType(BandType(v)) ? DX : 0) : (bandSelected ? 0 : DX);
    shifts.push_back({v, dx, DY, nullptr});
    if (v->TypeCode == kRegionTypeCode) {
      auto* region = static_cast<TRMRegionView*>(v);
      for (TRMView* inner : region->InnerObjects(page))
        if (taken.insert(inner).second) shifts.push_back({inner, dx, DY, region});
    }
    TRMView* linked = v->HasLinkedObject() ? page->FindObject(v->LinkName) : nullptr;
    if (linked && taken.insert(linked).second) shifts.push_back({linked, IsBand(v) ? 0 : dx, DY, nullptr});
  }
  return shifts;
}

void TRMDesignerPage::RecordShifted(const std::vector<Shift>& Shifts) {
  // Collects objects that move with the step without being covered by the drag's undo entry. The
  // call comes before the step is applied, so they are recorded where they stood.
  std::vector<TRMView*> joining;
  for (const Shift& s : Shifts)
    if (dragRecorded_.insert(s.View).second) joining.push_back(s.View);
  if (!joining.empty() && FDesigner->RecordModifyOf(joining, dragUndoRecorded_)) dragUndoRecorded_ = true;
}

void TRMDesignerPage::DragSplitter(const QPoint& Pt, Qt::KeyboardModifiers Modifiers) {
  // The border moves sideways only. The objects stay as they are during the drag; the release
  // applies the distance between the line and SplitterBorder.
  int dx = Pt.x() - LastPoint.x(), dy = 0;
  if (!DragStep(dx, dy, Modifiers)) return;
  ToggleSplitterLine();
  SplitterLine.Left += dx;
  SplitterLine.Right += dx;
  ToggleSplitterLine();
  LastPoint.rx() += dx;
}

void TRMDesignerPage::UpdateAfterStep(const QRegion& Before) {
  // In this mode the objects themselves are redrawn at each step, over both their old and new
  // places. Otherwise the outlines, erased before the step, are drawn again at the new bounds.
  if (FDesigner->Selection == 1) {
    const QRegion r = Before.united(SelectedExtendedRegion());
    RepaintObjects(kNoLimit, &r);
  } else {
    ToggleOutlines();
  }
}

void TRMDesignerPage::ResizeSelection(const QPoint& Pt, Qt::KeyboardModifiers Modifiers) {
  int dx = Pt.x() - LastPoint.x(), dy = Pt.y() - LastPoint.y();
  if (!DragStep(dx, dy, Modifiers)) return;
  const QRegion before = FDesigner->Selection == 1 ? SelectedExtendedRegion() : QRegion();
  // Must precede any change of bounds, since the outlines are erased where the objects now stand.
  if (FDesigner->Selection == 0 && outlinesShown_) ToggleOutlines();
  // The rectangle may shrink to nothing but not turn over, so the scale factors never become
  // negative.
  if (qint64(WorkRect.Right) + dx >= WorkRect.Left && qint64(WorkRect.Bottom) + dy >= WorkRect.Top) {
    WorkRect.Right += dx;
    WorkRect.Bottom += dy;
  }
  const double savedW = SavedWorkRect.Width(), savedH = SavedWorkRect.Height();
  // A saved extent of 0 (lines on one line) leaves that axis as it is.
  const bool scaleX = savedW != 0, scaleY = savedH != 0;
  // The factors compare with the rectangle saved at the start, not with the previous step, so
  // rounding does not pile up over a long drag.
  const double kx = scaleX ? WorkRect.Width() / savedW : 1.0;
  const double ky = scaleY ? WorkRect.Height() / savedH : 1.0;
  TRMPage* page = Page();
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!v->Selected || (v->Restrictions & kDontSize)) continue;
    const QRect s = SavedBoundsOf(v);
    if (scaleX) {
      // With a factor of 1.5, an object 40 right of the origin and 60 wide gets a = 60 and b =
      // 150, so it stands 60 from the origin and is 90 wide.
      const double a = kx * (double(s.left()) - SelectionOrigin.x());
      const double b = a + kx * s.width();
      v->Left = Clamp(qint64(SelectionOrigin.x()) + Nearest(a));
      // The width is the difference of two rounded edges rather than a rounded width, which keeps
      // objects that touched each other touching.
      v->Width = Clamp(qint64(Nearest(b)) - Nearest(a));
    }
    if (scaleY) {
      const double a = ky * (double(s.top()) - SelectionOrigin.y());
      const double b = a + ky * s.height();
      v->Top = Clamp(qint64(SelectionOrigin.y()) + Nearest(a));
      v->Height = Clamp(qint64(Nearest(b)) - Nearest(a));
    }
  }
  LastPoint += QPoint(dx, dy);
  UpdateAfterStep(before);
  FDesigner->PBox1->update();
}

void TRMDesignerPage::MoveSelection(const QPoint& Pt, Qt::KeyboardModifiers Modifiers) {
  int dx = Pt.x() - LastPoint.x(), dy = Pt.y() - LastPoint.y();
  if (!DragStep(dx, dy, Modifiers)) return;
  TRMPage* page = Page();
  const QRegion before0 = FDesigner->Selection == 1 ? SelectedExtendedRegion() : QRegion();
  if (FDesigner->Selection == 0 && outlinesShown_) ToggleOutlines();
  // A band dragged alone takes the objects standing on it along; holding Alt at the first step
  // moves the band by itself. Later steps skip this, as the objects are selected by then.
  if (FirstMove && SelectionCount == 1 && !(Modifiers & Qt::AltModifier)) {
    TRMView* band = page->Object(IndexOfLastSelected());
    if (IsBand(band) && !(band->Restrictions & kDontMove)) {
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        if (IsBand(v) || v->Selected) continue;
        // Only an object lying wholly inside the band joins; one that crosses its edge stays.
        if (v->Left >= band->Left && Right(v) <= Right(band) && v->Top >= band->Top && Bottom(v) <= Bottom(band)) {
          v->Selected = true;
          ++SelectionCount;
        }
      }
      FDesigner->LoadToolbarsFromSelection();
      // The selection has grown, so its corner object and saved bounds are worked out again.
      ComputeSelectionRect();
      // The band's objects join the drag before anything moved: the drag's
      // entry, made for the band alone, is made again to hold them too.
      RecordDragUndo();
    }
  }
  FirstMove = false;
  // Covers the objects just picked up as well, so that the places they leave are repainted too.
  const QRegion before = FDesigner->Selection == 1 ? before0.united(SelectedExtendedRegion()) : QRegion();
  const std::vector<Shift> shifts = StepShifts(dx, dy);
  RecordShifted(shifts);
  // Each region carries its objects from where it stands before the step.
  for (const Shift& s : shifts) {
    if (s.View->TypeCode != kRegionTypeCode || !s.View->Selected) continue;
    // Gathers what moves without being carried by this region, so that the region can leave those
    // objects out.
    std::unordered_set<const TRMView*> movingAlone;
    for (const Shift& other : shifts)
      if (other.Carrier != s.View) movingAlone.insert(other.View);
    static_cast<TRMRegionView*>(s.View)->MoveInnerObjects(page, s.DX, s.DY, movingAlone);
  }
  for (const Shift& s : shifts) {
    // Objects with a carrier are left to MoveInnerObjects above; adding the shift here would move
    // them twice.
    if (s.Carrier) continue;
    s.View->Left = Clamp(qint64(s.View->Left) + s.DX);
    s.View->Top = Clamp(qint64(s.View->Top) + s.DY);
  }
  LastPoint += QPoint(dx, dy);
  UpdateAfterStep(before);
  FDesigner->PBox1->update();
}

void TRMDesignerPage::ResizeSingle(const QPoint& Pt, Qt::KeyboardModifiers Modifiers) {
  int dx = Pt.x() - LastPoint.x(), dy = Pt.y() - LastPoint.y();
  if (!DragStep(dx, dy, Modifiers)) return;
  TRMPage* page = Page();
  TRMView* v = page->Object(IndexOfLastSelected());
  const QRegion before = FDesigner->Selection == 1 ? SelectedExtendedRegion() : QRegion();
  if (FDesigner->Selection == 0 && outlinesShown_) ToggleOutlines();
  if (!(v->Restrictions & kDontSize)) {
    // Whether the drag began at a handle point of the object.
    auto at = [this](int px, int py) {
      // Wide enough for the range from 2 before to 3 past a handle that gave the pointer its
      // cursor.
      constexpr int kTolerance = 3;
      return std::abs(dragStart_.x() - px) <= kTolerance && std::abs(dragStart_.y() - py) <= kTolerance;
    };
    const int l = v->Left, t = v->Top, r = Right(v);
    const int mx = Clamp(qint64(l) + v->Width / 2), my = Clamp(qint64(t) + v->Height / 2);
    auto add = [](qint32& field, qint64 delta) { field = Clamp(qint64(field) + delta); };
    int used = 0;
    switch (CursorKind) {
      case crSizeNWSE:
        // A cursor names two opposite handles. The first step tells them apart by where the drag
        // began, and GrabbedHandle keeps the answer for later steps, when the handle has left that
        // point. The odd number is the top or left one of a pair, its even partner the opposite
        // one.
        if (GrabbedHandle == 2 || (GrabbedHandle != 1 && !at(l, t))) {
          add(v->Width, dx);
          add(v->Height, dy);
          used = 2;
        } else {
          // Moving the left edge changes Left and Width by opposite amounts, so the right edge
          // stays in place; the top edge works the same way.
          add(v->Left, dx);
          add(v->Width, -qint64(dx));
          add(v->Top, dy);
          add(v->Height, -qint64(dy));
          used = 1;
        }
        break;
      case crSizeNESW:
        // Here 3 is the top right handle and 4 the bottom left one.
        if (GrabbedHandle == 4 || (GrabbedHandle != 3 && !at(r, t))) {
          add(v->Left, dx);
          add(v->Width, -qint64(dx));
          add(v->Height, dy);
          used = 4;
        } else {
          add(v->Top, dy);
          add(v->Width, dx);
          add(v->Height, -qint64(dy));
          used = 3;
        }
        break;
      case crSizeWE:
        if (GrabbedHandle == 6 || (GrabbedHandle != 5 && !at(l, my))) {
          add(v->Width, dx);
          used = 6;
        } else {
          add(v->Left, dx);
          add(v->Width, -qint64(dx));
          used = 5;
        }
        break;
      case crSizeNS:
        if (GrabbedHandle == 8 || (GrabbedHandle != 7 && !at(mx, t))) {
          add(v->Height, dy);
          used = 8;
        } else {
          add(v->Top, dy);
          add(v->Height, -qint64(dy));
          used = 7;
        }
        break;
      default:
        break;
    }
    bool flipped = false;
    // An edge dragged past its opposite gives a negative size, which is turned over. Left 100 and
    // Width 10 with the right edge moved by -30 give Width -20, then Left 80 and Width 20.
    if (v->Width < 0) {
      v->Left = Clamp(qint64(v->Left) + v->Width);
      v->Width = -v->Width;
      flipped = true;
    }
    if (v->Height < 0) {
      v->Top = Clamp(qint64(v->Top) + v->Height);
      v->Height = -v->Height;
      flipped = true;
    }
    // After turning over, the pointer holds the opposite edge, so the handle changes to its
    // partner: 6 becomes 5 and 5 becomes 6. Without this the next step would move the wrong edge.
    if (used) GrabbedHandle = flipped ? (used % 2 ? used + 1 : used - 1) : used;
  }
  LastPoint += QPoint(dx, dy);
  UpdateAfterStep(before);
  FDesigner->PBox1->update();
}

void TRMDesignerPage::mouseReleaseEvent(QMouseEvent* Event) {
  if (!FDesigner || !Page() || Event->button() != Qt::LeftButton) return;
  if (!MousePressed) return;
  MousePressed = false;
  // Erased first, while the bounds are still those the outlines were drawn with.
  if (FDesigner->Selection == 0 && outlinesShown_) ToggleOutlines();
  TRMPage* page = Page();
  if (CursorKind == crCross) {
    SelectMode = true;
    if (page->Type == ptReport) {
      XorWorkRect(WorkRect);
      // A click without a drag leaves a point, so the outline shown before the press decides place
      // and size.
      if (WorkRect.IsPoint()) WorkRect = SavedWorkRect;
    }
    WorkRect = WorkRect.Normalized();
    RubberBand = false;
    InsertByTool(false);
    // The tool stays pressed for another insertion. Leaving the cross cursor makes the next move
    // take the branch that draws a new outline without erasing one.
    if (KeepTool) {
      SetCursorKind(crDefault);  // the next move draws the outline again
    } else {
      FDesigner->PressSelectTool();
      SetCursorKind(crDefault);
    }
  } else if (CursorKind == crPencil) {
    FinishPencil();
  } else if (RubberBand) {
    FinishRubberBand();
  } else if (CursorKind == crHSplit && SelectionRectValid) {
    ToggleSplitterLine();
    // The distance from the border where the drag began, positive to the right.
    const int d = SplitterLine.Left - SplitterBorder;
    // Both objects must allow resizing and keep a width above 0. The right one must also be free
    // to move, since its left edge shifts.
    if (HasMoved && SplitterLeft && SplitterRight && !(SplitterLeft->Restrictions & kDontSize) &&
        !(SplitterRight->Restrictions & (kDontSize | kDontMove)) && qint64(SplitterLeft->Width) + d > 0 &&
        qint64(SplitterRight->Width) - d > 0) {
      // The drag's entry holds both objects as they were before it.
      if (!dragUndoRecorded_) RecordDragUndo();
      // The outer edges stay where they are. Widths of 100 and 80 with d = 15 become 115 and 65,
      // and the right object starts 15 further right.
      SplitterLeft->Width += d;
      SplitterRight->Left += d;
      SplitterRight->Width -= d;
    }
    SplitterLine.Left = SplitterLine.Right = SplitterBorder = SplitterRight ? SplitterRight->Left : 0;
    ComputeSelectionRect();
    const QRegion r = SelectionRegion.isEmpty() ? SelectedExtendedRegion() : SelectionRegion;
    // The limit is the last selected object: those above it are not drawn again and keep their
    // pixels.
    RepaintObjects(IndexOfLastSelected(), &r);
  } else if (HasMoved && SelectionRectValid && CursorKind != crDefault) {
    const QRegion r = SelectionRegion.united(SelectedExtendedRegion());
    RepaintObjects(IndexOfLastSelected(), &r);
  } else {
    FinishMove();
  }
  HasMoved = false;
  GrabbedHandle = 0;
}

void TRMDesignerPage::FinishMove() {
  TRMPage* page = Page();
  // A press and release without movement was a plain click, so only the toolbars and handles
  // follow the new selection.
  if (!HasMoved) {
    FDesigner->LoadToolbarsFromSelection();
    ShowHandles();
    return;
  }
  if (SelectionCount == 0) {
    ShowHandles();
    return;
  }
  // The objects were drawn as outlines at their new places: the old and
  // the new places are repainted.
  const QRegion r = SelectionRegion.united(SelectedExtendedRegion());
  if (SelectionCount == 1) {
    TRMView* v = page->Object(IndexOfLastSelected());
    if (v->Width < 0) {
      v->Left += v->Width;
      v->Width = -v->Width;
    }
    if (v->Height < 0) {
      v->Top += v->Height;
      v->Height = -v->Height;
    }
    // A cursor other than the default means that the object was resized and not just moved.
    if (CursorKind != crDefault) v->Resized();
    // The linked object moved along without being selected, so the region of the selection does
    // not cover it and the whole page is redrawn.
    if (v->HasLinkedObject())
      RedrawAll();
    else
      RepaintObjects(kNoLimit, &r);
    FDesigner->LoadToolbarsFromSelection();
  } else {
    RepaintObjects(kNoLimit, &r);
    ComputeSelectionRect();
    FDesigner->RefreshInspectorAndStatus();
  }
  ShowHandles();
}

void TRMDesignerPage::FinishRubberBand() {
  TRMPage* page = Page();
  // Erased before the corners are put in order, with the rectangle exactly as it was drawn.
  XorWorkRect(WorkRect);
  RubberBand = false;
  const TRMWorkRect b = WorkRect.Normalized();
  WorkRect = b;
  SelectionCount = 0;
  auto touches = [&b](const TRMView* v) {
    // Sizes may be negative, so the edges are sorted before they are compared. Touching the frame
    // is enough; an object need not lie inside it.
    const int l = std::min(v->Left, Right(v)), r = std::max(v->Left, Right(v));
    const int t = std::min(v->Top, Bottom(v)), bt = std::max(v->Top, Bottom(v));
    return r >= b.Left && l <= b.Right && bt >= b.Top && t <= b.Bottom;
  };
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    // Bands are left out at first, because a frame drawn around objects nearly always touches the
    // band beneath them.
    v->Selected = !IsBand(v) && touches(v);
    if (v->Selected) ++SelectionCount;
  }
  // Nothing else was touched, so bands may now be selected as well.
  if (SelectionCount == 0)
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      v->Selected = touches(v);
      if (v->Selected) ++SelectionCount;
    }
  ComputeSelectionRect();
  FDesigner->LoadToolbarsFromSelection();
  ShowHandles();
}

void TRMDesignerPage::FinishPencil() {
  TRMPage* page = Page();
  if (WorkRect.IsPoint()) return;
  ToggleRubberLine();
  std::unique_ptr<TRMView> made = RMCreateViewByType(kLineTypeCode, QString());
  if (!made) return;
  // The page takes over ownership here, so only the returned pointer is used from now on.
  TRMView* line = page->AddObject(std::move(made));
  line->CreateUniqueName();
  int left = WorkRect.Left, top = WorkRect.Top;
  int w = WorkRect.Right - WorkRect.Left, h = WorkRect.Bottom - WorkRect.Top;
  if (w < 0) {
    w = -w;
    // A line drawn from right to left starts at its other end only when it runs more sideways than
    // up or down. From 100, 50 to 40, 50 gives Left 40 and Width 60.
    if (w > std::abs(h)) left = WorkRect.Right;
  }
  if (h < 0) {
    h = -h;
    if (h > std::abs(w)) top = WorkRect.Bottom;
  }
  line->Left = left;
  line->Top = top;
  line->Width = w;
  line->Height = h;
  UnselectAll();
  line->Selected = true;
  SelectionCount = 1;
  SelectionAnchor = nullptr;
  line->SetPropValue(QStringLiteral("FrameWidth"), NewLineWidth);
  line->SetPropValue(QStringLiteral("FrameColor"), qint64(NewObjectFrameColor));
  const QRegion r = ClipRegionOf(line, true);
  RepaintObjects(kNoLimit, &r);
  ShowHandles();
  FDesigner->LoadToolbarsFromSelection();
  // Recorded last, when the line has its final place, width and colour.
  FDesigner->RecordUndo(rmukAdd);
}

// --- insertion ------------------------------------------------------------------------------

TRMView* TRMDesignerPage::InsertByTool(bool FromFieldDrop) {
  TRMPage* page = Page();
  if (!page || !FDesigner) return nullptr;
  // The pressed tool decides what is made; a negative tag means that there is nothing to insert.
  const int tag = FDesigner->PressedToolTag();
  if (tag < 0) return nullptr;
  // The rectangle the user drew, taken before any dialog opens.
  const TRMWorkRect drawn = WorkRect;
  // While this is set, LeaveSurface does nothing, so a pointer leaving for a dialog opened below
  // does not shift the work rectangle.
  const endo::ScopedValue inserting(inserting_, true);
  TRMReport* report = FDesigner->Report();
  std::unique_ptr<TRMView> made;
  if (tag == kBandTypeCode) {
    bool subReportPage = false;
    // Looks for a sub-report view whose page is the current one, as such a page may not take
    // certain band types.
    for (int p = 0; report && p < report->Pages()->GetCount(); ++p) {
      TRMPage* pg = report->Pages()->GetPage(p);
      for (int i = 0; i < pg->ObjectCount(); ++i)
        if (pg->Object(i)->TypeCode == kSubReportTypeCode &&
            static_cast<TRMSubReportView*>(pg->Object(i))->SubPage == FDesigner->CurrentPageIndex)
          subReportPage = true;
    }
    const int type = TRMDesignerForm::ChooseBandType(FDesigner, subReportPage);
    // No type was chosen. Nothing has been added to the page yet, so there is nothing to take
    // back.
    if (type < 0) return nullptr;
    auto band = std::make_unique<TRMBandView>();
    band->SetBandType(quint8(type));
    band->BaseName = BandBaseName(type);
    made = std::move(band);
  } else if (tag == kSubReportTypeCode) {
    made = RMCreateViewByType(kSubReportTypeCode, QString());
    if (made && report) {
      // The count before the page is added is the index it will get: with 3 pages the sub-report
      // points to page 3.
      static_cast<TRMSubReportView*>(made.get())->SubPage = report->Pages()->GetCount();
      report->Pages()->Add();
    }
  } else if (tag < 10) {
    made = RMCreateViewByType(quint8(tag), QString());
  } else {
    // Tags from 10 up number the add-in objects from 0; an unknown number inserts nothing.
    const int n = tag - 10;
    if (n < 0 || n >= RMAddInObjectCount()) return nullptr;
    made = RMCreateViewByType(kAddInTypeCode, RMGetAddInObject(n)->ClassRef.ClassName);
  }
  if (!made) return nullptr;
  TRMView* v = page->AddObject(std::move(made));
  v->CreateUniqueName();
  TRMWorkRect r = drawn;
  // Put back, because events handled during a dialog may have changed it.
  WorkRect = drawn;
  // A rectangle without width or height cannot be used, so a default size is given from its
  // corner. On a report page, an object other than a memo placed at 50, 60 reaches to 86, 96.
  if (r.Width() == 0 || r.Height() == 0) {
    QSize s(kDefaultInsertSize, kDefaultInsertSize);
    if (page->Type == ptDialog)
      s = QSize(v->Width, v->Height);
    else if (dynamic_cast<TRMMemoView*>(v))
      s = DefaultObjectSize();
    r = {r.Left, r.Top, r.Left + s.width(), r.Top + s.height()};
  }
  UnselectAll();
  v->Left = r.Left;
  v->Top = r.Top;
  // A view that already has a size keeps it; only the place is then taken from the rectangle.
  if (v->Width == 0 && v->Height == 0) {
    v->Width = r.Width();
    v->Height = r.Height();
  }
  // A cross band about as wide as the page would leave no room for others beside it, so it starts
  // at 40.
  if (IsBand(v) && IsCrossBandType(BandType(v)) && v->Width > width() - 10) v->Width = 40;
  if (v->TypeCode != kAddInTypeCode) v->SetPropValue(QStringLiteral("FrameWidth"), NewObjectFrameWidth);
  v->SetPropValue(QStringLiteral("FrameColor"), qint64(NewObjectFrameColor));
  v->FillColor = NewObjectFillColor;
  v->Selected = true;
  if (auto* memo = dynamic_cast<TRMMemoView*>(v)) {
    memo->SetPropValue(QStringLiteral("FrameTyp"), int(NewObjectFrameSides));
    memo->SetPropValue(QStringLiteral("FONT.NAME"), NewMemoFontName);
    memo->SetPropValue(QStringLiteral("FONT.SIZE"), NewMemoFontSize);
    memo->SetPropValue(QStringLiteral("FONT.COLOR"), qint64(NewMemoFontColor));
    memo->SetPropValue(QStringLiteral("FONT.STYLE"), int(NewMemoFontStyle));
    memo->FontCharset = quint16(NewMemoCharset);
    memo->Adjust = NewMemoAlignment;  // the whole alignment byte: vertical text and layout too
  }
  SelectionCount = 1;
  SelectionAnchor = nullptr;
  if (IsBand(v)) {
    // Changes the indexes of the objects on the page, so the code after it goes on with the
    // pointer v.
    SortBands();
    const QRegion area = ClipRegionOf(v, true);
    RepaintObjects(kNoLimit, &area);
    // Drawn, a band spans the page: what it covers beyond the rectangle
    // the user drew is drawn too.
    if (const QRegion spanned = ClipRegionOf(v, true); spanned != area) RepaintObjects(kNoLimit, &spanned);
  } else {
    const QRegion area = ClipRegionOf(v, true);
    RepaintObjects(kNoLimit, &area);
  }
  ShowHandles();
  // A sub-report brought a new page with it, which needs its tab.
  if (tag == kSubReportTypeCode) FDesigner->RefreshPageTabs();
  FDesigner->LoadToolbarsFromSelection();
  FDesigner->RecordUndo(rmukAdd);
  // The editor comes last, when the object is complete and its undo entry exists. A field drop
  // skips it, as DropField supplies the text itself.
  if (FDesigner->EditAfterInsert && !FromFieldDrop && !dynamic_cast<TRMControl*>(v) && FDesigner->ShowObjectEditor)
    FDesigner->ShowObjectEditor(v);
  return v;
}

// --- double click, leave, drops ------------------------------------------------------------

void TRMDesignerPage::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (!FDesigner || !Page() || Event->button() != Qt::LeftButton) return;
  // The release that follows finds no gesture to finish and returns at once.
  MousePressed = false;
  TRMPage* page = Page();
  // The double click takes the place of the second click's button-down:
  // no press follows it, so nothing is left to swallow (a flag set here
  // would swallow the user's next click after the editor closes).
  if (SelectionCount == 1) {
    if (FDesigner->ShowObjectEditor) FDesigner->ShowObjectEditor(page->Object(IndexOfLastSelected()));
  } else if (SelectionCount == 0) {
    // With nothing selected the double click is meant for the page itself: its script on a dialog
    // page, the page setup otherwise.
    if (page->Type == ptDialog)
      page->EditScript();
    else if (FDesigner->PageSetupCommand)
      FDesigner->PageSetupCommand();
  }
}

void TRMDesignerPage::LeaveSurface() {
  if (!FDesigner || inserting_) return;
  const bool inserting = !FDesigner->SelectToolDown() && !FDesigner->LineToolDown();
  if ((inserting && !MousePressed && CursorKind == crCross) || FieldDragActive) {
    if (IsReportPage()) XorWorkRect(WorkRect);
    // The cursor stays a cross, so the next move will first erase at this rectangle. Moved far off
    // the image, that call touches no pixel, and the size is kept for the outline's return.
    WorkRect = {WorkRect.Left - 10000, WorkRect.Top - 10000, WorkRect.Right - 10000, WorkRect.Bottom - 10000};
    FieldDragActive = false;
  }
}

void TRMDesignerPage::leaveEvent(QEvent*) { LeaveSurface(); }

void TRMDesignerPage::DragOverAt(const QPoint& Pt) {
  QPoint p = Pt;
  // The first call of a drag has no outline to erase; it only sets the size. Leaving the surface
  // clears the flag, so a drag that comes back starts afresh.
  if (!FieldDragActive) {
    FieldDragActive = true;
    const QSize s = DefaultObjectSize();
    WorkRect = {p.x() - 4, p.y() - 4, p.x() - 4 + s.width(), p.y() - 4 + s.height()};
  } else {
    XorWorkRect(WorkRect);
  }
  FloorSnap(p);
  const int w = WorkRect.Width(), h = WorkRect.Height();
  // The outline begins 4 pixels up and left of the snapped point. DropField uses the same offset,
  // so the object lands where the outline stood.
  WorkRect = {p.x() - 4, p.y() - 4, p.x() - 4 + w, p.y() - 4 + h};
  XorWorkRect(WorkRect);
}

void TRMDesignerPage::dragEnterEvent(QDragEnterEvent* Event) {
  if (IsReportPage() && Event->mimeData()->hasFormat(QString::fromLatin1(kRMFieldMimeType))) {
    Event->acceptProposedAction();
    DragOverAt(Event->position().toPoint());
  } else {
    Event->ignore();
  }
}

void TRMDesignerPage::dragMoveEvent(QDragMoveEvent* Event) {
  if (IsReportPage() && Event->mimeData()->hasFormat(QString::fromLatin1(kRMFieldMimeType))) {
    Event->acceptProposedAction();
    DragOverAt(Event->position().toPoint());
  } else {
    Event->ignore();
  }
}

void TRMDesignerPage::dropEvent(QDropEvent* Event) {
  if (!IsReportPage() || !Event->mimeData()->hasFormat(QString::fromLatin1(kRMFieldMimeType))) return;
  const QString field = QString::fromUtf8(Event->mimeData()->data(QString::fromLatin1(kRMFieldMimeType)));
  Event->acceptProposedAction();
  DropField(Event->position().toPoint(), field);
}

void TRMDesignerPage::DropField(const QPoint& At, const QString& Field) {
  if (!FDesigner || !IsReportPage()) return;
  if (FieldDragActive) {
    // The outline must be gone before WorkRect is set for the insertion.
    XorWorkRect(WorkRect);
    FieldDragActive = false;
  }
  // A drop without a field inserts nothing (no memo "[]").
  if (Field.isEmpty()) return;
  QPoint p = At;
  FloorSnap(p);
  const QSize s = DefaultObjectSize();
  WorkRect = {p.x() - 4, p.y() - 4, p.x() - 4 + s.width(), p.y() - 4 + s.height()};
  HideHandles();
  // A drop borrows the path of the insertion tools: it presses a tool, sets the cross cursor and
  // calls InsertByTool. Afterwards the select tool and the default cursor are restored, even when
  // nothing was made.
  FDesigner->OB2->setChecked(true);
  SetCursorKind(crCross);
  TRMView* v = InsertByTool(true);
  FDesigner->PressSelectTool();
  SetCursorKind(crDefault);
  SelectMode = true;
  if (!v) return;
  // The field becomes an expression in brackets: Name gives "[Name]".
  v->Memo = QStringList{QLatin1Char('[') + Field + QLatin1Char(']')};
  // InsertByTool has already drawn the object without its text and shown the handles. They are
  // taken off before the object is painted again; the repaint then shows them once more.
  HideHandles();
  const QRegion area = ClipRegionOf(v, true);
  RepaintObjects(kNoLimit, &area);
  FDesigner->RefreshInspectorAndStatus();
}
