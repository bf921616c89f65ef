#include "image/view/dorozuv_mview.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <utility>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_library_lock.h"
#include "image/core/ie_resample.h"
#include "image/core/ie_soft_shadow.h"
#include "image/core/ie_utils.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview_loader.h"
#include "platform/base/scoped_value.h"

namespace {

constexpr TColor kBtnFace = static_cast<TColor>(0xFF00000Fu);  // system colour 15
constexpr TColor kHighlight = static_cast<TColor>(0xFF00000Du);
// Grey and blue of the placeholder's question mark (packed host colours).
constexpr QRgb kPlaceholderShade = qRgb(0x80, 0x80, 0x80);
constexpr QRgb kPlaceholderMark = qRgb(0, 0, 0xFF);
constexpr int kPlaceholderShift = 3;  // pixels right and down for the shade
constexpr int kMinSlideDelay = 10;    // milliseconds: a step never comes sooner
// Drawn thumbnails kept mapped: at least the image cache's default, at most
// what tiny cells on a large screen need (a mapping is a cell's pixels).
constexpr int kMinDrawnMappings = 10;
constexpr int kMaxDrawnMappings = 4096;
// A stored picture of up to this many cells' pixels is fitted in the paint
// that draws it; a larger one, read back from the image cache, after it (a
// picture of 1600 × 1200 is 192 cells of 100 × 100).
constexpr int64_t kFitInPaintCells = 16;

QColor ToQColor(TColor c) {
  TRGB rgb = IEColorToRGB(c);
  return QColor(rgb.r, rgb.g, rgb.b);
}

// The back buffer holds opaque 32-bit pixels, the format of the screen's
// backing store: it is copied to the screen as it is, without a conversion.
constexpr QImage::Format kBufferFormat = QImage::Format_RGB32;

// One row of N blue-green-red pixels to opaque 32-bit ones. The bytes of a
// 24-bit pixel are the low three bytes of its 32-bit form, so four pixels
// come from three 32-bit words.
void BgrRowToRgb32(const uint8_t* Src, QRgb* Dst, int N) {
  constexpr uint32_t kOpaque = 0xFF000000u;
  int x = 0;
  for (; x + 4 <= N; x += 4, Src += 12, Dst += 4) {
    uint32_t a, b, c;
    std::memcpy(&a, Src, 4);
    std::memcpy(&b, Src + 4, 4);
    std::memcpy(&c, Src + 8, 4);
    Dst[0] = kOpaque | (a & 0xFFFFFFu);
    Dst[1] = kOpaque | (a >> 24) | ((b & 0xFFFFu) << 8);
    Dst[2] = kOpaque | (b >> 16) | ((c & 0xFFu) << 16);
    Dst[3] = kOpaque | (c >> 8);
  }
  for (; x < N; ++x, Src += 3, ++Dst) *Dst = kOpaque | (uint32_t(Src[2]) << 16) | (uint32_t(Src[1]) << 8) | Src[0];
}

// Copies the 32-bit Face to (X, Y) of the 32-bit Buffer, within Clip.
void CopyFace(QImage& Buffer, const QRect& Clip, int X, int Y, const QImage& Face) {
  const QRect r = QRect(QPoint(X, Y), Face.size()).intersected(Clip).intersected(Buffer.rect());
  if (r.isEmpty()) return;
  uint8_t* const top = Buffer.bits();
  const qsizetype stride = Buffer.bytesPerLine();
  for (int y = r.top(); y <= r.bottom(); ++y)
    std::memcpy(reinterpret_cast<QRgb*>(top + y * stride) + r.left(),
                reinterpret_cast<const QRgb*>(Face.constScanLine(y - Y)) + (r.left() - X),
                static_cast<size_t>(r.width()) * sizeof(QRgb));
}

// Fills a rectangle of the 32-bit buffer with one colour, clipped. A paint
// fills every cell and draws its frames: plain stores, no painter set-up.
void FillArea(QImage& Buffer, const QRect& Area, const QColor& Colour) {
  const QRect r = Area.intersected(Buffer.rect());
  if (r.isEmpty()) return;
  const QRgb pixel = Colour.rgb() | 0xFF000000u;
  uint8_t* const top = Buffer.bits();
  const qsizetype stride = Buffer.bytesPerLine();
  for (int y = r.top(); y <= r.bottom(); ++y)
    std::fill_n(reinterpret_cast<QRgb*>(top + y * stride) + r.left(), r.width(), pixel);
}

// Fills the pixels of Area that no rectangle of Holes (each inside Area)
// covers, band by band between the holes' top and bottom edges: the cells
// of a paint fill themselves, and the background only shows around them.
void FillAround(QImage& Buffer, const QRect& Area, const std::vector<QRect>& Holes, const QColor& Colour) {
  std::vector<int> edges{Area.top(), Area.bottom() + 1};
  for (const QRect& r : Holes) {
    edges.push_back(r.top());
    edges.push_back(r.bottom() + 1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::pair<int, int>> spans;
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    const int top = edges[k], height = edges[k + 1] - top;
    spans.clear();
    for (const QRect& r : Holes)
      if (r.top() <= top && r.bottom() >= top + height - 1) spans.emplace_back(r.left(), r.right() + 1);
    std::sort(spans.begin(), spans.end());
    int x = Area.left();
    for (const auto& [from, to] : spans) {
      if (from > x) FillArea(Buffer, QRect(x, top, from - x, height), Colour);
      x = std::max(x, to);
    }
    if (x <= Area.right()) FillArea(Buffer, QRect(x, top, Area.right() + 1 - x, height), Colour);
  }
}

// The raster a paint of the view lands in, as an image of the client's size
// sharing its pixels, where the paint may write them itself: a raster of
// the buffer's format at one device pixel per pixel, reached by a whole-pixel
// translation, holding the whole client, with no clip on the painter and a
// paint region of one rectangle (no pixel inside it belongs to another
// widget). A null image elsewhere.
QImage DirectTarget(QPainter& P, const QRegion& Region, const QSize& Client) {
  QPaintEngine* engine = P.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster || Region.rectCount() != 1 || P.hasClipping())
    return QImage();
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return QImage();
  auto* image = static_cast<QImage*>(device);
  if (image->format() != kBufferFormat || image->devicePixelRatio() != 1.0) return QImage();
  const QTransform t = P.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return QImage();
  const int dx = qRound(t.dx()), dy = qRound(t.dy());
  if (dx != t.dx() || dy != t.dy() || !image->rect().contains(QRect(QPoint(dx, dy), Client))) return QImage();
  const qsizetype stride = image->bytesPerLine();
  return QImage(image->bits() + dy * stride + dx * qsizetype(sizeof(QRgb)), Client.width(), Client.height(), stride,
                kBufferFormat);
}

// A one-pixel line from A to B, which share a row or a column, within the
// painter's clip.
void StraightLine(QPainter& P, QPoint A, QPoint B, const QColor& Colour) {
  auto* buffer = dynamic_cast<QImage*>(P.device());
  if (buffer == nullptr || buffer->format() != kBufferFormat || (A.x() != B.x() && A.y() != B.y())) {
    P.setPen(Colour);
    P.drawLine(A, B);
    return;
  }
  const QRect clip = P.hasClipping() ? P.clipBoundingRect().toAlignedRect() : buffer->rect();
  FillArea(*buffer, QRect(A, B).normalized().intersected(clip), Colour);
}

// Fits W × H into MaxW × MaxH keeping the aspect ratio, at least 1 × 1.
QSize Fit(int W, int H, int MaxW, int MaxH) {
  if (W <= 0 || H <= 0) return QSize(std::max(1, MaxW), std::max(1, MaxH));
  double s = std::min(static_cast<double>(MaxW) / W, static_cast<double>(MaxH) / H);
  return QSize(std::max(1, static_cast<int>(W * s)), std::max(1, static_cast<int>(H * s)));
}

}  // namespace

TIEMText::TIEMText(TDorozUvMView* Owner, int Position)
    : TextFont(Owner->font()), TextBackground(Owner->Background()), owner_(Owner), position_(Position) {}

TDorozUvMView::TDorozUvMView(QWidget* Owner)
    : TIEView(Owner),
      ThumbnailsBackground(kBtnFace),
      ThumbnailsBorderColor(kBtnFace),
      imageCache_(std::make_unique<TIEVirtualDIBList>()),
      drawnCache_(std::make_unique<TIEVirtualDIBList>()),
      io_(std::make_unique<TDorozUvIO>()),
      hScroll_(new QScrollBar(Qt::Horizontal, this)),
      vScroll_(new QScrollBar(Qt::Vertical, this)) {
  setFocusPolicy(Qt::StrongFocus);
  transition_ = std::make_unique<TIETransitionEffects>(this);
  slideTimer_ = new QTimer(this);
  slideTimer_->setSingleShot(true);
  connect(slideTimer_, &QTimer::timeout, this, &TDorozUvMView::SlideShowStep);
  connect(hScroll_, &QScrollBar::valueChanged, this, [this](int v) { SetScrollX(v); });
  connect(vScroll_, &QScrollBar::valueChanged, this, [this](int v) { SetScrollY(v); });
  for (QScrollBar* bar : {hScroll_, vScroll_}) {
    const bool vertical = bar == vScroll_;
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, vertical](int action) { ScrollBarAction(vertical, action); });
    // A thumb dragged without tracking moves the images once, when let go.
    connect(bar, &QScrollBar::sliderPressed, this,
            [this, bar, vertical] { bar->setTracking((vertical ? VScrollBarParams : HScrollBarParams).TrackThumb); });
  }
  resize(180, 90);
}

TDorozUvMView::~TDorozUvMView() {
  destroying_ = true;
  slideTimer_->stop();
  transition_->Stop();
  NotifyListenersDestroying();
  // No job may outlive the records and the cache it writes into.
  CancelLoads();
  StopWorkers();
  ReleaseHandedOut(false);
  entries_.clear();
  imageCache_->Clear();  // its writer calls the view no more
}

// ---- properties

void TDorozUvMView::SetThumbWidth(int v) {
  IEScopedLibraryLock lock(IELibraryLock());
  thumbWidth_ = std::max(0, v);
  Update();
}
void TDorozUvMView::SetThumbHeight(int v) {
  IEScopedLibraryLock lock(IELibraryLock());
  thumbHeight_ = std::max(0, v);
  Update();
}
void TDorozUvMView::SetHorizBorder(int v) {
  horizBorder_ = std::max(0, v);
  Update();
}
void TDorozUvMView::SetVertBorder(int v) {
  vertBorder_ = std::max(0, v);
  Update();
}
void TDorozUvMView::SetBottomGap(int v) {
  bottomGap_ = std::max(0, v);
  Update();
}
void TDorozUvMView::SetUpperGap(int v) {
  upperGap_ = std::max(0, v);
  Update();
}
void TDorozUvMView::SetGridWidth(int v) {
  gridWidth_ = v;
  Update();
}
void TDorozUvMView::SetDisplayMode(TIEMDisplayMode v) {
  displayMode_ = v;
  Update();
}

int TDorozUvMView::DecPaintLock() {
  if (paintLock_ > 0) --paintLock_;
  if (paintLock_ == 0) Update();
  return paintLock_;
}

int TDorozUvMView::DecPaintLockNoUpdate() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

// ---- layout

int TDorozUvMView::ClientWidth() const { return width() - (!vScroll_->isHidden() ? vScroll_->width() : 0); }
int TDorozUvMView::ClientHeight() const { return height() - (!hScroll_->isHidden() ? hScroll_->height() : 0); }

int TDorozUvMView::ColumnsPerRow() const {
  if (gridWidth_ >= 0) return gridWidth_;
  const int cell = horizBorder_ + thumbWidth_;
  if (cell <= 0) return 1;  // cells of no width: one per row rather than a division by zero
  return std::max(1, (ClientWidth() - horizBorder_) / cell);
}

void TDorozUvMView::Layout() {
  const int cols = ColumnsPerRow();
  int c = 0, r = 0;
  int maxX = 0, maxY = 0;
  for (auto& e : entries_) {
    if (displayMode_ == mdSingle) {
      e->col = e->row = 0;
      e->x = e->y = 0;
    } else {
      e->col = c;
      e->row = r;
      e->x = c * (thumbWidth_ + horizBorder_) + horizBorder_;
      e->y = r * (thumbHeight_ + vertBorder_) + vertBorder_;
      ++c;
      if (cols > 0 && c >= cols) {
        c = 0;
        ++r;
      }
    }
    maxX = std::max(maxX, e->x);
    maxY = std::max(maxY, e->y);
  }
  areaWidth_ = entries_.empty() ? 0 : maxX + thumbWidth_ + horizBorder_;
  areaHeight_ = entries_.empty() ? 0 : maxY + thumbHeight_ + vertBorder_;
}

void TDorozUvMView::UpdateScrollBars() {
  // A few rounds: showing one bar narrows the client area, which may call for the other.
  for (int round = 0; round < 9; ++round) {
    const int cw = ClientWidth(), ch = ClientHeight();
    const int maxX = std::max(areaWidth_ - cw, 0), maxY = std::max(areaHeight_ - ch, 0);
    // A position beyond the new end comes back to it, and the change is told.
    const bool lowered = scrollX_ > maxX || scrollY_ > maxY;
    scrollX_ = std::min(scrollX_, maxX);
    scrollY_ = std::min(scrollY_, maxY);
    if (lowered && OnViewChange) OnViewChange(this, 0);
    const bool hv = !hScroll_->isHidden(), vv = !vScroll_->isHidden();
    hScroll_->setVisible(maxX > 0 && (scrollBars_ & ssHorizontal));
    vScroll_->setVisible(maxY > 0 && (scrollBars_ & ssVertical));
    QSignalBlocker bh(hScroll_), bv(vScroll_);
    hScroll_->setRange(0, maxX);
    hScroll_->setPageStep(std::max(1, cw));
    hScroll_->setSingleStep(std::max(1, thumbWidth_ + horizBorder_));
    hScroll_->setValue(scrollX_);
    vScroll_->setRange(0, maxY);
    vScroll_->setPageStep(std::max(1, ch));
    vScroll_->setSingleStep(std::max(1, thumbHeight_ + vertBorder_));
    vScroll_->setValue(scrollY_);
    const int sw = vScroll_->sizeHint().width(), sh = hScroll_->sizeHint().height();
    hScroll_->setGeometry(0, height() - sh, width() - (!vScroll_->isHidden() ? sw : 0), sh);
    vScroll_->setGeometry(width() - sw, 0, sw, height() - (!hScroll_->isHidden() ? sh : 0));
    if (hv == !hScroll_->isHidden() && vv == !vScroll_->isHidden()) break;
  }
}

void TDorozUvMView::Update() {
  IEScopedLibraryLock lock(IELibraryLock());
  if (paintLock_ > 0 || updating_ || destroying_) return;
  updating_ = true;
  for (auto& e : entries_) DropDrawn(*e);  // the cell size or the image may have changed
  Layout();
  readAheadStale_ = true;
  UpdateScrollBars();
  FitDrawnCacheToClient();
  SizeBackBuffer();
  updating_ = false;
  update();
}

// The back buffer follows the client size here rather than in the paint: a
// new buffer's pages are touched (filled) at once, which on a busy machine
// takes longer than a whole paint.
void TDorozUvMView::SizeBackBuffer() {
  const int cw = std::max(1, ClientWidth()), ch = std::max(1, ClientHeight());
  if (backBuffer_.width() == cw && backBuffer_.height() == ch) return;
  backBuffer_ = QImage(cw, ch, kBufferFormat);
  backBuffer_.fill(ToQColor(Background()));
}

// The drawn thumbnails of every cell in sight stay mapped: a paint takes
// each of them, and with fewer mappings than cells every paint unmapped and
// mapped them all again (nine tenths of a paint of 96 cells).
void TDorozUvMView::FitDrawnCacheToClient() {
  const int cellW = thumbWidth_ + horizBorder_, cellH = thumbHeight_ + vertBorder_;
  if (cellW <= 0 || cellH <= 0) return;
  const int64_t inSight = int64_t(ClientWidth() / cellW + 2) * (ClientHeight() / cellH + 2);
  drawnCache_->SetCacheCapacity(int(std::clamp<int64_t>(inSight, kMinDrawnMappings, kMaxDrawnMappings)));
}

// Called before the bar takes the position: the one set here is the one the
// view scrolls to (through valueChanged). Thumb moves keep the bar's own.
void TDorozUvMView::ScrollBarAction(bool Vertical, int Action) {
  const TIEScrollBarParams& params = Vertical ? VScrollBarParams : HScrollBarParams;
  QScrollBar* bar = Vertical ? vScroll_ : hScroll_;
  const int64_t cur = Vertical ? scrollY_ : scrollX_;
  const int64_t line = params.LineAmount != -1 ? params.LineAmount
                                               : (Vertical ? thumbHeight_ + vertBorder_ : thumbWidth_ + horizBorder_);
  const int64_t page = params.PageAmount != -1 ? params.PageAmount : (Vertical ? ClientHeight() : ClientWidth());
  int64_t next = cur;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd:
      next = cur + line;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      next = cur - line;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      next = cur + page;
      break;
    case QAbstractSlider::SliderPageStepSub:
      next = cur - page;
      break;
    case QAbstractSlider::SliderToMinimum:
      next = 0;
      break;
    case QAbstractSlider::SliderToMaximum:
      next = bar->maximum();
      break;
    default:
      return;
  }
  bar->setSliderPosition(static_cast<int>(std::clamp<int64_t>(next, 0, bar->maximum())));
}

void TDorozUvMView::SetScrollBars(TScrollStyle v) {
  scrollBars_ = v;
  Update();
}

void TDorozUvMView::resizeEvent(QResizeEvent*) { Update(); }

void TDorozUvMView::SetScrollX(int v) {
  v = std::clamp(v, 0, std::max(areaWidth_ - ClientWidth(), 0));
  if (v != scrollX_) {
    scrolledBack_ = v < scrollX_;
    readAheadStale_ = true;
  }
  scrollX_ = v;
  QSignalBlocker b(hScroll_);
  hScroll_->setValue(scrollX_);
  if (OnViewChange) OnViewChange(this, 0);
  update();
}

void TDorozUvMView::SetScrollY(int v) {
  v = std::clamp(v, 0, std::max(areaHeight_ - ClientHeight(), 0));
  if (v != scrollY_) {
    scrolledBack_ = v < scrollY_;
    readAheadStale_ = true;
  }
  scrollY_ = v;
  QSignalBlocker b(vScroll_);
  vScroll_->setValue(scrollY_);
  if (OnViewChange) OnViewChange(this, 0);
  update();
}

int TDorozUvMView::EntryAtPoint(int X, int Y) const {
  const int cellW = horizBorder_ + thumbWidth_, cellH = vertBorder_ + thumbHeight_;
  if (cellW <= 0 || cellH <= 0 || entries_.empty()) return -1;
  const int col = (X + scrollX_) / cellW, row = (Y + scrollY_) / cellH;
  const int64_t index = col + static_cast<int64_t>(row) * ColumnsPerRow();
  if (X + scrollX_ < 0 || Y + scrollY_ < 0 || index >= EntryCount()) return -1;
  const Entry& e = *entries_[static_cast<size_t>(index)];
  const int x = X + scrollX_, y = Y + scrollY_;
  if (x < e.x || x > e.x + thumbWidth_ || y < e.y || y > e.y + thumbHeight_) return -1;
  return static_cast<int>(index);
}

int TDorozUvMView::EntryVisibility(int Index) const {
  if (!ValidIndex(Index)) return 0;
  const Entry& e = *entries_[static_cast<size_t>(Index)];
  QRect cell(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_);
  QRect client(0, 0, ClientWidth(), ClientHeight());
  if (!client.intersects(cell)) return 0;
  return client.contains(cell) ? 2 : 1;
}

// ---- entries

void TDorozUvMView::InsertEntry(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  SetSlideShow(false);
  auto e = std::make_unique<Entry>();
  e->serial = nextSerial_++;
  e->background = Background();
  for (int i = 0; i < 3; ++i) e->text[static_cast<size_t>(i)] = std::make_unique<TIEMText>(this, i);
  Index = std::clamp(Index, 0, EntryCount());
  // Indexes at or after the insertion move up by one.
  for (int& s : selected_)
    if (s >= Index) ++s;
  if (current_ >= Index) ++current_;
  if (handedOutIndex_ >= Index) ++handedOutIndex_;
  entries_.insert(entries_.begin() + Index, std::move(e));
  NotifyBitmapListeners();
  Update();
}

bool TDorozUvMView::DeleteEntry(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  SetSlideShow(false);
  if (!ValidIndex(Index)) return false;
  const int was = current_;
  const bool wasLastSelected = was == Index && Index == EntryCount() - 1;
  ReleaseHandedOut(true);
  current_ = -1;
  selected_.clear();
  CancelJobsOf(entries_[static_cast<size_t>(Index)].get());
  DropImage(*entries_[static_cast<size_t>(Index)]);
  entries_.erase(entries_.begin() + Index);
  int again = -1;
  if (wasLastSelected)
    again = EntryCount() - 1;
  else if (was >= 0 && was != Index)
    again = was > Index ? was - 1 : was;
  if (again >= 0) {
    current_ = again;
    if (EnableMultiSelect) selected_.push_back(again);
  }
  NotifyBitmapListeners();
  Update();
  return true;
}

void TDorozUvMView::DropImage(Entry& E) {
  if (handedOut_ && handedOutIndex_ >= 0 && entries_[static_cast<size_t>(handedOutIndex_)].get() == &E)
    ReleaseHandedOut(false);
  if (entryBitmap_ && E.image && E.image->Acquired) {
    imageCache_->ReleaseBitmap(entryBitmap_, false);
    entryBitmap_ = nullptr;
  }
  if (E.image) imageCache_->DeleteImage(E.image);
  E.image = nullptr;
  DropUnstored(E);
  unfitted_.erase(std::remove(unfitted_.begin(), unfitted_.end(), &E), unfitted_.end());
  DropDrawn(E);
}

void TDorozUvMView::DropDrawn(Entry& E) {
  if (E.drawn) drawnCache_->DeleteImage(E.drawn);
  E.drawn = nullptr;
  if (!E.face.isNull()) {
    E.face = QImage();
    faces_.erase(std::find(faces_.begin(), faces_.end(), &E));
  }
}

// Made when the cell's drawn thumbnail is made (again from it when it went
// meanwhile), so that a paint copies rows without converting a pixel.
const QImage& TDorozUvMView::Face(Entry& E) {
  if (!E.face.isNull()) return E.face;
  const uint8_t* bits = drawnCache_->GetImageBits(E.drawn);
  if (bits == nullptr) return E.face;
  const int w = drawnCache_->GetImageWidth(E.drawn), h = drawnCache_->GetImageHeight(E.drawn);
  const int rowLen = IEBitmapRowLen(w, 24, 32);
  QImage face(w, h, kBufferFormat);
  for (int y = 0; y < h; ++y)
    BgrRowToRgb32(bits + static_cast<ptrdiff_t>(h - 1 - y) * rowLen, reinterpret_cast<QRgb*>(face.scanLine(y)), w);
  KeepFace(E, std::move(face));
  return E.face;
}

// The oldest faces go once more than twice the cells in sight have one.
void TDorozUvMView::KeepFace(Entry& E, QImage Face) {
  const size_t keep = 2 * static_cast<size_t>(drawnCache_->CacheCapacity());
  while (!faces_.empty() && faces_.size() >= keep) {
    faces_.front()->face = QImage();
    faces_.pop_front();
  }
  E.face = std::move(Face);
  faces_.push_back(&E);
}

bool TDorozUvMView::EntryDrawnCached(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  return ValidIndex(Index) && entries_[static_cast<size_t>(Index)]->drawn != nullptr;
}

void TDorozUvMView::SetEntryFileName(int Index, const std::string& FileName) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return;
  Entry& e = *entries_[static_cast<size_t>(Index)];
  CancelJobsOf(&e);
  e.fileName = FileName;
  e.loadFailed = false;
  DropImage(e);
  readAheadStale_ = true;
  update();
}

std::string TDorozUvMView::EntryFileName(int Index) const {
  return ValidIndex(Index) ? entries_[static_cast<size_t>(Index)]->fileName : std::string();
}

void TDorozUvMView::SetEntryID(int Index, int ID) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return;
  Entry& e = *entries_[static_cast<size_t>(Index)];
  CancelJobsOf(&e);
  e.id = ID;
  e.loadFailed = false;
  DropImage(e);
  readAheadStale_ = true;
  update();
}

int TDorozUvMView::EntryRow(int Index) const {
  return ValidIndex(Index) ? entries_[static_cast<size_t>(Index)]->row : 0;
}
int TDorozUvMView::EntryColumn(int Index) const {
  return ValidIndex(Index) ? entries_[static_cast<size_t>(Index)]->col : 0;
}
void TDorozUvMView::SetEntryDelay(int Index, int Delay) {
  if (ValidIndex(Index)) entries_[static_cast<size_t>(Index)]->delay = Delay;
}
int TDorozUvMView::EntryDelay(int Index) const {
  return ValidIndex(Index) ? entries_[static_cast<size_t>(Index)]->delay : 0;
}
void TDorozUvMView::SetEntryFullWidth(int Index, int Value) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (ValidIndex(Index)) StoreUnstored(*entries_[static_cast<size_t>(Index)]);
  if (ValidIndex(Index) && entries_[static_cast<size_t>(Index)]->image)
    imageCache_->SetOriginalWidth(entries_[static_cast<size_t>(Index)]->image, Value);
}
void TDorozUvMView::SetEntryFullHeight(int Index, int Value) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (ValidIndex(Index)) StoreUnstored(*entries_[static_cast<size_t>(Index)]);
  if (ValidIndex(Index) && entries_[static_cast<size_t>(Index)]->image)
    imageCache_->SetOriginalHeight(entries_[static_cast<size_t>(Index)]->image, Value);
}
int TDorozUvMView::EntryFullWidth(int Index) const {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return 0;
  const Entry& e = *entries_[static_cast<size_t>(Index)];
  return e.image ? e.image->OriginalWidth : e.unstored ? e.unstored->fullWidth : 0;
}
int TDorozUvMView::EntryFullHeight(int Index) const {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return 0;
  const Entry& e = *entries_[static_cast<size_t>(Index)];
  return e.image ? e.image->OriginalHeight : e.unstored ? e.unstored->fullHeight : 0;
}
TIEMText* TDorozUvMView::EntryText(int Index, int Position) {
  if (!ValidIndex(Index) || Position < 0 || Position > 2) return nullptr;
  return entries_[static_cast<size_t>(Index)]->text[static_cast<size_t>(Position)].get();
}
bool TDorozUvMView::EntryCached(int Index) const {
  IEScopedLibraryLock lock(IELibraryLock());
  return ValidIndex(Index) && entries_[static_cast<size_t>(Index)]->image != nullptr;
}

TDorozUvMView::ThumbRule TDorozUvMView::CurrentThumbRule() const {
  return ThumbRule{storeType_, thumbWidth_, thumbHeight_, EnlargeToCell, ThumbMakeFilter};
}

// Thumbnail rule: full size with ietNormal, or when the bitmap already fits
// and is not to be enlarged; otherwise fitted into the cell.
TIEBitmap* TDorozUvMView::MakeThumbnail(const ThumbRule& Rule, TIEBitmap& Bitmap, TIEBitmap& Thumb) {
  const int fullW = Bitmap.Width(), fullH = Bitmap.Height();
  const bool fits = fullW <= Rule.width && fullH <= Rule.height;
  if (Rule.storeType != ietThumb || (!Rule.enlarge && fits) || Rule.width <= 0 || Rule.height <= 0) return &Bitmap;
  QSize t = Fit(fullW, fullH, Rule.width, Rule.height);
  if (t.width() == fullW && t.height() == fullH) return &Bitmap;
  Thumb.Allocate(t.width(), t.height(), ie24RGB);
  IEResampleBitmap(Bitmap, Thumb, Rule.filter);
  return &Thumb;
}

void TDorozUvMView::StoreThumbnail(Entry& E, TIEBitmap& Bitmap) {
  const int fullW = Bitmap.Width(), fullH = Bitmap.Height();
  TIEBitmap thumb;
  TIEBitmap* store = MakeThumbnail(CurrentThumbRule(), Bitmap, thumb);
  IEScopedLibraryLock lock(IELibraryLock());
  E.image = imageCache_->AddBitmap(store);
  E.loadFailed = false;
  if (E.image) {
    E.image->OriginalWidth = fullW;
    E.image->OriginalHeight = fullH;
  }
}

void TDorozUvMView::StoreEntryBitmap(int Index, TIEBitmap& Bitmap) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index) || Bitmap.IsEmpty()) return;
  Entry& e = *entries_[static_cast<size_t>(Index)];
  const bool current = Index == handedOutIndex_;
  DropImage(e);
  StoreThumbnail(e, Bitmap);
  if (current) NotifyBitmapListeners();
  update();
}

void TDorozUvMView::StoreEntryBitmap(int Index, const QImage& Bitmap) {
  if (Bitmap.isNull()) return;
  TIEBitmap b;
  b.Assign(Bitmap);
  StoreEntryBitmap(Index, b);
}

bool TDorozUvMView::LoadEntry(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return false;
  Entry& e = *entries_[static_cast<size_t>(Index)];
  if (e.id >= 0 && OnImageIDRequest) {
    QImage img;
    OnImageIDRequest(this, e.id, img);
    if (!img.isNull()) StoreEntryBitmap(Index, img);
    return true;
  }
  if (e.id >= 0 && OnImageIDRequestEx) {
    TIEBitmap* b = nullptr;
    OnImageIDRequestEx(this, e.id, b);
    if (b) StoreEntryBitmap(Index, *b);
    return true;
  }
  if (e.fileName.empty()) return true;
  TIEBitmap b;
  io_->AttachIEBitmap(&b);
  io_->SetBackground(e.background);
  io_->OnProgress = OnIOProgress;
  if (storeType_ == ietThumb) {
    io_->Params().JPEGScale = 0;
    io_->Params().Width = thumbWidth_;
    io_->Params().Height = thumbHeight_;
  } else {
    io_->Params().JPEGScale = 1;
  }
  bool failed = false;
  try {
    io_->LoadFile(e.fileName);
    failed = io_->AbortFlag || b.IsEmpty();
  } catch (const Exception&) {
    failed = true;  // the placeholder shows that the file could not be read
  }
  io_->AttachIEBitmap(nullptr);
  if (failed) {
    ShowLoadFailure(b, Index);
    DropImage(e);
    StoreThumbnail(e, b);
    return false;
  }
  e.background = io_->Background();
  KeepLoadParams(e, io_->Params());
  const bool jpeg = io_->Params().FileType == 3;
  const int fullW = jpeg ? io_->Params().JPEGOriginalWidth : b.Width();
  const int fullH = jpeg ? io_->Params().JPEGOriginalHeight : b.Height();
  DropImage(e);
  StoreThumbnail(e, b);
  if (e.image) {
    e.image->OriginalWidth = fullW;
    e.image->OriginalHeight = fullH;
  }
  return true;
}

TIEBitmap* TDorozUvMView::GetEntryBitmap(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return nullptr;
  Entry& e = *entries_[static_cast<size_t>(Index)];
  StoreUnstored(e);
  if (!e.image) LoadEntry(Index);
  if (!e.image) return nullptr;
  if (entryBitmap_) imageCache_->ReleaseBitmap(entryBitmap_, false);
  entryBitmap_ = imageCache_->AcquireBitmap(e.image);
  return entryBitmap_;
}

void TDorozUvMView::ShowLoadFailure(TIEBitmap& Bitmap, int Index) {
  const int w = std::max(1, thumbWidth_), h = std::max(1, thumbHeight_);
  Bitmap.Allocate(w, h, ie24RGB);
  bool handled = false;
  if (OnWrongImage) OnWrongImage(this, &Bitmap, Index, handled);
  if (handled) return;
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPointSize(std::max(1, thumbHeight_));
    p.setFont(f);
    QRect r(0, 0, w, h);
    p.setPen(QColor(kPlaceholderShade));
    p.drawText(r.translated(kPlaceholderShift, kPlaceholderShift), Qt::AlignCenter, QStringLiteral("?"));
    p.setPen(QColor(kPlaceholderMark));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
  }
  Bitmap.Assign(img.convertToFormat(QImage::Format_BGR888));
  if (Bitmap.PixelFormat() != ie24RGB) Bitmap.ConvertPixelFormat(ie24RGB);
}

// ---- the selected image

void TDorozUvMView::ReleaseHandedOut(bool WriteBack) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!handedOut_) return;
  if (proc_ && !destroying_) {
    // The processing component lets go of the bitmap before it is freed.
    endo::ScopedValue releasing(releasingHandedOut_, true);
    proc_->ViewChanged(false);
  }
  imageCache_->ReleaseBitmap(handedOut_, WriteBack);
  handedOut_ = nullptr;
  handedOutIndex_ = -1;
}

TIEBitmap* TDorozUvMView::GetIEBitmap() {
  IEScopedLibraryLock lock(IELibraryLock());
  if (current_ < 0 || !ValidIndex(current_)) return nullptr;
  if (handedOut_ && handedOutIndex_ == current_) return handedOut_;
  ReleaseHandedOut(true);
  Entry& e = *entries_[static_cast<size_t>(current_)];
  StoreUnstored(e);
  if (!e.image) LoadEntry(current_);
  if (!e.image) return nullptr;
  handedOut_ = imageCache_->AcquireBitmap(e.image);
  handedOutIndex_ = current_;
  return handedOut_;
}

// ---- processing component

TDorozUvProc* TDorozUvMView::GetProc() {
  if (proc_ == nullptr) {
    proc_ = new TDorozUvProc(this);
    proc_->SetAttachedDorozUv(this);
    proc_->OnProgress = onProgress_;
  }
  return proc_;
}

void TDorozUvMView::SetOnProgress(TIEProgressEvent Value) {
  onProgress_ = std::move(Value);
  if (proc_) proc_->OnProgress = onProgress_;
  if (multiIO_) multiIO_->OnProgress = onProgress_;
}

TDorozUvMIO* TDorozUvMView::GetMultiIO() {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!multiIO_) {
    multiIO_ = std::make_unique<TDorozUvMIO>(this);
    multiIO_->OnProgress = onProgress_;
    keepLoadParams_ = true;
  }
  return multiIO_.get();
}

void TDorozUvMView::KeepLoadParams(Entry& E, const TIOParamsVals& Params) {
  if (!multiIO_) return;
  auto copy = std::make_shared<TIOParamsVals>(nullptr);
  copy->Assign(Params);
  E.params = std::move(copy);
}

const TIOParamsVals* TDorozUvMIO::Params(int Index) const {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!owner_->ValidIndex(Index)) return nullptr;
  return owner_->entries_[static_cast<size_t>(Index)]->params.get();
}

TIEProcView::TProcListenerHandle TDorozUvMView::AddProcListener(std::function<void(bool Destroying)> Callback) {
  return AddBitmapListener(
      [Callback = std::move(Callback)](TIEIOAttachedView*, bool Destroying) { Callback(Destroying); });
}

TIEBitmap* TDorozUvMView::ProcIEBitmap() {
  if (!releasingHandedOut_)
    if (TIEBitmap* b = GetIEBitmap()) return b;
  if (!nothingSelected_) nothingSelected_ = std::make_unique<TIEBitmap>();
  return nothingSelected_.get();
}

void TDorozUvMView::ProcImageChanged() {
  IEScopedLibraryLock lock(IELibraryLock());
  // The handed-out image changed: its cell is fitted again from it.
  if (handedOut_ && ValidIndex(handedOutIndex_)) DropDrawn(*entries_[static_cast<size_t>(handedOutIndex_)]);
  update();
  NotifyBitmapListeners();
}

// ---- selection

bool TDorozUvMView::EntryIsSelected(int Index) const {
  return Index >= 0 && (Index == current_ || std::find(selected_.begin(), selected_.end(), Index) != selected_.end());
}

void TDorozUvMView::FireImageSelect(int Index) {
  if (OnImageSelect) OnImageSelect(this, Index);
}

void TDorozUvMView::SetCurrentEntry(int Index) {
  if (!ValidIndex(Index) || playing_) return;
  const bool was = EntryIsSelected(Index);
  if (current_ != Index) ReleaseHandedOut(true);
  current_ = Index;
  if (EnableMultiSelect) {
    selected_.clear();
    selected_.push_back(Index);
  }
  if (!was) FireImageSelect(Index);
  NotifyBitmapListeners();
  update();
}

void TDorozUvMView::ClearSelection() {
  ReleaseHandedOut(true);
  current_ = -1;
  selected_.clear();
  update();
}

void TDorozUvMView::AddRange(int From, int To) {
  if (From < 0 || To < 0) return;
  int a = std::min(From, To), b = std::max(From, To);
  for (int i = a; i <= b; ++i) {
    bool inRange = true;
    if (MultiSelectionOptions & iemoRegion) {
      const Entry &ea = *entries_[static_cast<size_t>(From)], &eb = *entries_[static_cast<size_t>(To)];
      const Entry& e = *entries_[static_cast<size_t>(i)];
      inRange = e.row >= std::min(ea.row, eb.row) && e.row <= std::max(ea.row, eb.row) &&
                e.col >= std::min(ea.col, eb.col) && e.col <= std::max(ea.col, eb.col);
    }
    if (inRange && std::find(selected_.begin(), selected_.end(), i) == selected_.end()) selected_.push_back(i);
  }
}

void TDorozUvMView::SelectAt(int Index, Qt::KeyboardModifiers Mods) {
  const bool cumulative = (Mods & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
  if (!ValidIndex(Index)) return;
  bool extending = false;
  if (EnableMultiSelect && (Mods & Qt::ShiftModifier) && current_ >= 0 && Index != current_) {
    if (selected_.empty()) selected_.push_back(current_);
    AddRange(current_, Index);
    extending = true;
  }
  if (current_ != Index) ReleaseHandedOut(true);
  if (EnableMultiSelect) {
    auto it = std::find(selected_.begin(), selected_.end(), Index);
    if (!cumulative) {
      selected_.clear();
      selected_.push_back(Index);
      current_ = Index;
    } else if (it != selected_.end() && !extending) {
      // Ctrl on a selected image takes it out and leaves no current image.
      selected_.erase(it);
      ReleaseHandedOut(true);
      current_ = -1;
    } else {
      if (it == selected_.end()) selected_.push_back(Index);
      current_ = Index;
    }
  } else {
    current_ = Index;
  }
  NotifyBitmapListeners();
  if (VisibleSelection) update();
}

void TDorozUvMView::MoveCurrent(int Index, Qt::KeyboardModifiers Mods) {
  if (entries_.empty()) return;
  Index = std::clamp(Index, 0, EntryCount() - 1);
  SelectAt(Index, EnableMultiSelect ? Mods : Qt::KeyboardModifiers());
  ScrollToEntry(Index);
  FireImageSelect(Index);
}

void TDorozUvMView::ScrollToEntry(int Index) {
  if (!ValidIndex(Index)) return;
  const Entry& e = *entries_[static_cast<size_t>(Index)];
  const int cw = ClientWidth(), ch = ClientHeight();
  if (e.x - scrollX_ < 0)
    SetScrollX(e.x - horizBorder_);
  else if (e.x + thumbWidth_ - scrollX_ > cw)
    SetScrollX(e.x + thumbWidth_ + horizBorder_ - cw);
  if (e.y - scrollY_ < 0)
    SetScrollY(e.y - vertBorder_);
  else if (e.y + thumbHeight_ - scrollY_ > ch)
    SetScrollY(e.y + thumbHeight_ + vertBorder_ - ch);
}

// ---- input

void TDorozUvMView::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const QPoint p = event->position().toPoint();
  dragFrom_ = p;
  pressedIndex_ = EntryAtPoint(p.x(), p.y());
  rangeDrag_ = false;
  if ((MouseInteract & mmiSelect) && event->button() == Qt::LeftButton &&
      !(MultiSelectionOptions & iemoSelectOnMouseUp)) {
    SelectAt(pressedIndex_, event->modifiers());
    if (pressedIndex_ >= 0) FireImageSelect(pressedIndex_);
  }
}

void TDorozUvMView::mouseMoveEvent(QMouseEvent* event) {
  if ((MouseInteract & mmiScroll) && event->buttons() != Qt::NoButton) {
    // The images follow the mouse: the view scrolls by its movement.
    const QPoint p = event->position().toPoint();
    const QPoint moved = dragFrom_ - p;
    dragFrom_ = p;
    if (moved.x() != 0) SetScrollX(scrollX_ + moved.x());
    if (moved.y() != 0) SetScrollY(scrollY_ + moved.y());
    return;
  }
  if (!(event->buttons() & Qt::LeftButton) || !EnableMultiSelect || pressedIndex_ < 0) return;
  const QPoint p = event->position().toPoint();
  const int i = EntryAtPoint(p.x(), p.y());
  if (i < 0 || i == pressedIndex_) return;
  // Dragging extends the range from the pressed image to the one under the mouse.
  selected_.clear();
  AddRange(pressedIndex_, i);
  current_ = i;
  rangeDrag_ = true;
  update();
}

void TDorozUvMView::mouseReleaseEvent(QMouseEvent* event) {
  if ((MouseInteract & mmiSelect) && event->button() == Qt::LeftButton &&
      (MultiSelectionOptions & iemoSelectOnMouseUp) && !rangeDrag_) {
    const QPoint p = event->position().toPoint();
    const int i = EntryAtPoint(p.x(), p.y());
    SelectAt(i, event->modifiers());
    if (i >= 0) FireImageSelect(i);
  }
  pressedIndex_ = -1;
}

void TDorozUvMView::wheelEvent(QWheelEvent* event) {
  const int step = thumbHeight_ + vertBorder_;
  SetScrollY(scrollY_ + (event->angleDelta().y() < 0 ? step : -step));
}

void TDorozUvMView::keyPressEvent(QKeyEvent* event) {
  if (!(KeyInteract & mkiMoveSelected) || entries_.empty() || playing_) return TIEView::keyPressEvent(event);
  const int cols = ColumnsPerRow();
  const int cur = std::max(current_, 0);
  const int cellH = vertBorder_ + thumbHeight_;
  const int perPage = std::max(1, std::max(cols, 1) * (cellH > 0 ? (ClientHeight() - vertBorder_) / cellH : 1));
  const auto mods = event->modifiers();
  switch (event->key()) {
    case Qt::Key_Left:
      MoveCurrent(cur - 1, mods);
      break;
    case Qt::Key_Right:
      MoveCurrent(cur + 1, mods);
      break;
    case Qt::Key_Up:
      MoveCurrent(gridWidth_ != 0 ? std::max(cur - std::max(cols, 1), 0) : cur - 1, mods);
      break;
    case Qt::Key_Down:
      MoveCurrent(gridWidth_ != 0 ? std::min(cur + std::max(cols, 1), EntryCount() - 1) : cur + 1, mods);
      break;
    case Qt::Key_Home:
      MoveCurrent(0, mods);
      SetScrollX(0);
      SetScrollY(0);
      break;
    case Qt::Key_End:
      MoveCurrent(EntryCount() - 1, mods);
      break;
    case Qt::Key_PageUp:
      MoveCurrent(cur - perPage, mods);
      break;
    case Qt::Key_PageDown:
      MoveCurrent(cur + perPage, mods);
      break;
    default:
      TIEView::keyPressEvent(event);
      return;
  }
  Update();
}

// ---- painting

void TDorozUvMView::paintEvent(QPaintEvent* event) {
  if (paintLock_ > 0) return;
  SizeBackBuffer();
  // Only the damaged part is drawn and copied (a finished load damages its
  // cell alone); the screen keeps the rest.
  const QRect damage = event->rect().intersected(backBuffer_.rect());
  if (damage.isEmpty()) return;
  QPainter p(this);
  // Where the paint lands in a raster of the buffer's format (the window's
  // backing store, the image a render draws into), the cells are drawn
  // there; elsewhere into the back buffer, which is then copied.
  QImage direct = DirectTarget(p, event->region(), backBuffer_.size());
  {
    // The paint shares no lock with the loader that it would wait for: it
    // takes the finished thumbnails only if their list is free at once, and
    // its requests go to the loader after it.
    endo::ScopedValue painting(painting_, true);
    HandOverLoads(true, damage);
    DrawCells(direct.isNull() ? backBuffer_ : direct, damage);
  }
  if (direct.isNull()) p.drawImage(damage.topLeft(), backBuffer_, damage);
  SubmitRequests(true);
}

int TDorozUvMView::CellOverhang() const {
  // Border and selection rectangles lie outside the cell; the image's frame
  // one pixel outside the image, which lies inside the cell.
  return std::max({1, ThumbnailsBorderWidth, SelectionWidth});
}

// Every pixel of Damage is drawn again: the background, then each cell
// reaching into it, in order; pixels outside it may be left as they were.
void TDorozUvMView::DrawCells(QImage& Buffer, const QRect& Damage) {
  IEScopedLibraryLock lock(IELibraryLock());
  const QRect client(0, 0, Buffer.width(), Buffer.height());
  const int overhang = CellOverhang();
  const bool single = displayMode_ == mdSingle || playing_;
  const int first = single ? std::clamp(playing_ ? showing_ : current_, 0, std::max(0, EntryCount() - 1)) : 0;
  // The cells drawn: those in the client reaching into Damage (with what
  // lies around them), in single mode the one shown.
  auto drawn = [&](const QRect& cell) {
    return client.intersects(cell) && Damage.intersects(cell.adjusted(-overhang, -overhang, overhang, overhang));
  };
  auto beyond = [&](int i) { return single && i != (playing_ ? showing_ : std::max(current_, 0)); };
  if (BackgroundStyle == iebsSolid) {
    if (ThumbnailsBackgroundStyle == iebsSolid && Buffer.format() == kBufferFormat) {
      // Each cell drawn fills its own part of Damage.
      std::vector<QRect> cells;
      for (int i = first; i < EntryCount() && !beyond(i); ++i) {
        const Entry& e = *entries_[static_cast<size_t>(i)];
        const QRect cell(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_);
        if (drawn(cell) && cell.intersects(Damage)) cells.push_back(cell.intersected(Damage));
      }
      FillAround(Buffer, Damage, cells, ToQColor(Background()));
    } else {
      FillArea(Buffer, Damage, ToQColor(Background()));
    }
  }
  QPainter p(&Buffer);
  if (Damage != client) p.setClipRect(Damage);
  if (BackgroundStyle != iebsSolid)
    IEPaintBackgroundStyle(p, client, BackgroundStyle, ToQColor(Background()), BackgroundPainter);
  IEPaintWallPaper(p, client, WallPaper, WallPaperStyle);
  // Progress is reported when more than one cell is drawn: per cell, in
  // percent of the images, before it is known to be in sight.
  const bool progress = OnDrawProgress && !single && EntryCount() > 1;
  for (int i = first; i < EntryCount(); ++i) {
    Entry& e = *entries_[static_cast<size_t>(i)];
    QRect cell(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_);
    if (beyond(i)) break;
    if (progress) OnDrawProgress(this, static_cast<int>(int64_t(i) * 100 / EntryCount()), i);
    if (!drawn(cell)) continue;
    // With workers, no picture is decoded in a paint, the current one's
    // neither: a paint draws what is in.
    if (!HasPicture(e) && threadPoolSize_ > 0 && QueueEntry(i)) {
      DrawCell(p, Buffer, Damage, i, VisibleSelection && displayMode_ == mdGrid && EntryIsSelected(i));
      continue;  // drawn without its image until its job finishes
    }
    if (!HasPicture(e) && !LoadEntry(i) && RemoveCorrupted) {
      p.end();
      DeleteEntry(i);
      DrawCells(Buffer, Damage);  // the drawing starts over (the view is updated whole after it)
      return;
    }
    const bool selected = VisibleSelection && displayMode_ == mdGrid && EntryIsSelected(i);
    DrawCell(p, Buffer, Damage, i, selected);
  }
  if (progress) OnDrawProgress(this, 100, EntryCount() - 1);
}

QString TDorozUvMView::FitCaption(const QString& Text, const QFontMetrics& Metrics, int Width) const {
  QString t = Text;
  if (Metrics.horizontalAdvance(t) <= Width) return t;
  // Shortened from the left behind "..." until it fits.
  QString tail = t;
  while (tail.size() >= 2) {
    tail.remove(0, 1);
    QString candidate = QStringLiteral("...") + tail;
    if (Metrics.horizontalAdvance(candidate) <= Width) return candidate;
  }
  return QStringLiteral("...") + tail;
}

void TDorozUvMView::DrawCell(QPainter& P, QImage& Buffer, const QRect& Damage, int Index, bool Selected) {
  Entry& e = *entries_[static_cast<size_t>(Index)];
  const int left = e.x - scrollX_, top = e.y - scrollY_;
  const QRect cell(left, top, thumbWidth_, thumbHeight_);
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, Index, left, top, P);
  const QColor cellBack = Selected && SelectionStyle == iessACD
                              ? ToQColor(kHighlight)
                              : ToQColor(DrawImageBackground ? e.background : ThumbnailsBackground);
  if (ThumbnailsBackgroundStyle != iebsSolid)
    IEPaintBackgroundStyle(P, cell, ThumbnailsBackgroundStyle, cellBack, BackgroundPainter);
  else if (Buffer.format() == kBufferFormat)
    FillArea(Buffer, cell.intersected(Damage), cellBack);
  else
    P.fillRect(cell, cellBack);
  const int areaH = ImageAreaHeight(e);
  QRect imageRect;
  if (HasPicture(e) && thumbWidth_ > 0 && areaH > 0) {
    if (!e.drawn && e.unstored) {
      MakeDrawn(e, *e.unstored->preview, areaH);
    } else if (!e.drawn && FitAfterPaints(e)) {
      if (std::find(unfitted_.begin(), unfitted_.end(), &e) == unfitted_.end()) unfitted_.push_back(&e);
      ScheduleAfterPaints();  // drawn without its image until then
    } else if (!e.drawn) {
      MakeDrawnFromCache(e, areaH);
    }
    const QImage* face = nullptr;
    if (Buffer.format() == kBufferFormat && e.drawn && !e.drawn->HasAlpha)
      face = !e.face.isNull() || drawnCache_->GetImageBitCount(e.drawn) == 24 ? &Face(e) : nullptr;
    if (face != nullptr && !face->isNull()) {
      // Shown at its own size without alpha: the rows are copied from its
      // face, converted once.
      const int x = left + std::abs(thumbWidth_ - face->width()) / 2;
      const int y = top + upperGap_ + std::abs(areaH - face->height()) / 2;
      CopyFace(Buffer, Damage, x, y, *face);
      imageRect = QRect(QPoint(x, y), face->size());
    } else {
      DrawAcquiredThumbnail(P, Buffer, e, left, top, areaH, imageRect);
    }
  }
  DrawCaptionsAndFrames(P, Index, cell, imageRect, Selected);
}

bool TDorozUvMView::FitAfterPaints(const Entry& E) const {
  const int64_t cellBytes = int64_t(std::max(1, thumbWidth_)) * std::max(1, thumbHeight_) * 3;
  return threadPoolSize_ > 0 && E.image && E.image->BlockSize > kFitInPaintCells * cellBytes;
}

int TDorozUvMView::ImageAreaHeight(const Entry& E) const {
  const TIEMText* info = E.text[2].get();
  const int infoH = DrawCaptions && !info->Text.isEmpty() ? QFontMetrics(info->TextFont).height() : 0;
  return std::max(0, thumbHeight_ - bottomGap_ - upperGap_ - infoH);
}

// Fitted into the area (less the shadow's margin) once, then kept, with its
// face when it has no alpha.
void TDorozUvMView::MakeDrawn(Entry& E, TIEBitmap& Image, int AreaH) {
  const int margin = SoftShadow.Enabled
                         ? std::max(2 * std::max(std::abs(SoftShadow.OffsetX), std::abs(SoftShadow.OffsetY)) +
                                        static_cast<int>(SoftShadow.Intensity * 5),
                                    1)
                         : 0;
  const int iw = Image.Width(), ih = Image.Height();
  const int aw = std::max(1, thumbWidth_ - margin), ah = std::max(1, AreaH - margin);
  QSize fit = (EnlargeToCell || iw > aw || ih > ah) ? Fit(iw, ih, aw, ah) : QSize(iw, ih);
  TIEBitmap fitted;
  if (fit.width() == iw && fit.height() == ih) {
    fitted.Assign(Image);
  } else {
    fitted.Allocate(fit.width(), fit.height(), ie24RGB);
    IEResampleBitmap(Image, fitted, ThumbDrawFilter);
  }
  if (SoftShadow.Enabled)
    IEAddSoftShadow(fitted, SoftShadow.Intensity, SoftShadow.OffsetX, SoftShadow.OffsetY, true, 0);
  E.drawn = drawnCache_->AddBitmap(&fitted);
  if (E.drawn && !E.drawn->HasAlpha && fitted.PixelFormat() == ie24RGB) {
    QImage face(fitted.Width(), fitted.Height(), kBufferFormat);
    for (int y = 0; y < face.height(); ++y)
      BgrRowToRgb32(fitted.Scanline(y), reinterpret_cast<QRgb*>(face.scanLine(y)), face.width());
    KeepFace(E, std::move(face));
  }
}

void TDorozUvMView::MakeDrawnFromCache(Entry& E, int AreaH) {
  TIEBitmap* b = imageCache_->AcquireBitmap(E.image);
  MakeDrawn(E, *b, AreaH);
  imageCache_->ReleaseBitmap(b, false);
}

void TDorozUvMView::DrawAcquiredThumbnail(QPainter& P, QImage& Buffer, Entry& e, int left, int top, int areaH,
                                          QRect& imageRect) {
  {
    TIEBitmap* d = e.drawn ? drawnCache_->AcquireBitmap(e.drawn) : nullptr;
    QSize s = d ? QSize(d->Width(), d->Height()) : QSize();
    const int x = left + std::abs(thumbWidth_ - s.width()) / 2;
    const int y = top + upperGap_ + std::abs(areaH - s.height()) / 2;
    if (d) {
      // The renderer blends into 24-bit rows: the image's place is taken
      // out of the buffer, rendered on and put back.
      const QRect place(x, y, s.width(), s.height());
      QImage patch = Buffer.copy(place).convertToFormat(QImage::Format_BGR888);
      d->RenderToTBitmap(patch, 0, 0, s.width(), s.height(), 0, 0, s.width(), s.height(), EnableAlphaChannel, 255,
                         rfNone);
      const QPainter::CompositionMode mode = P.compositionMode();
      P.setCompositionMode(QPainter::CompositionMode_Source);
      P.drawImage(place.topLeft(), patch.convertToFormat(kBufferFormat));
      P.setCompositionMode(mode);
      drawnCache_->ReleaseBitmap(d, false);
    }
    imageRect = QRect(x, y, s.width(), s.height());
  }
}

void TDorozUvMView::DrawCaptionsAndFrames(QPainter& P, int Index, const QRect& cell, const QRect& imageRect,
                                          bool Selected) {
  Entry& e = *entries_[static_cast<size_t>(Index)];
  const int left = cell.left(), top = cell.top();
  int bandHeight = 0;  // the bottom band of caption 1, with its extra pixel
  if (DrawCaptions) {
    for (int pos = 0; pos < 3; ++pos) {
      TIEMText* t = e.text[static_cast<size_t>(pos)].get();
      if (t->Text.isEmpty()) continue;
      P.setFont(t->TextFont);
      QFontMetrics m(t->TextFont);
      const QString s = FitCaption(t->Text, m, thumbWidth_ - 2);
      const QColor back = Selected && SelectionStyle == iessACD ? ToQColor(kHighlight) : ToQColor(t->TextBackground);
      QRect r;
      if (pos == 0) {
        r = QRect(left, top, thumbWidth_, m.height());
      } else if (pos == 2) {
        r = QRect(left, top + thumbHeight_ - bottomGap_ - m.height(), thumbWidth_, m.height());
      } else {
        r = QRect(left, top + thumbHeight_ - m.height() - 1, thumbWidth_, m.height() + 1);
        bandHeight = r.height();
        P.fillRect(r, back);
      }
      P.setPen(Qt::black);
      P.drawText(r.adjusted(1, 0, -1, 0), Qt::AlignHCenter | Qt::AlignTop, s);
    }
  }
  if (Style == iemsACD && imageRect.isValid()) {
    const QColor light(Qt::white), dark(0x80, 0x80, 0x80);
    StraightLine(P, imageRect.topLeft() - QPoint(1, 1), imageRect.topRight() + QPoint(1, -1), light);
    StraightLine(P, imageRect.topLeft() - QPoint(1, 1), imageRect.bottomLeft() + QPoint(-1, 1), light);
    StraightLine(P, imageRect.bottomLeft() + QPoint(-1, 1), imageRect.bottomRight() + QPoint(1, 1), dark);
    StraightLine(P, imageRect.topRight() + QPoint(1, -1), imageRect.bottomRight() + QPoint(1, 1), dark);
  }
  if (Style == iemsACD && thumbWidth_ > 0 && thumbHeight_ > 0) {
    const bool info = DrawCaptions && !e.text[2]->Text.isEmpty();
    // Sunken around the cell above the band when a gap or the info line
    // leaves room beside the image; raised around the band.
    if ((bottomGap_ > 0 || upperGap_ > 0 || info) && thumbHeight_ > bandHeight) {
      const QRect above(left, top, thumbWidth_, thumbHeight_ - bandHeight);
      StraightLine(P, above.topLeft(), above.topRight(), Qt::black);
      StraightLine(P, above.topLeft(), above.bottomLeft(), Qt::black);
      StraightLine(P, above.bottomLeft(), above.bottomRight(), Qt::white);
      StraightLine(P, above.topRight(), above.bottomRight(), Qt::white);
    }
    if (bandHeight > 0) {
      const QRect band(left, top + thumbHeight_ - bandHeight, thumbWidth_, bandHeight);
      const QColor light(Qt::white), dark(0x80, 0x80, 0x80);
      StraightLine(P, band.topLeft(), band.topRight(), light);
      StraightLine(P, band.topLeft(), band.bottomLeft(), light);
      StraightLine(P, band.bottomLeft(), band.bottomRight(), dark);
      StraightLine(P, band.topRight(), band.bottomRight(), dark);
    }
  }
  if (OnImageDraw) OnImageDraw(this, Index, left, top, P);
  P.setBrush(Qt::NoBrush);
  for (int i = 1; i <= ThumbnailsBorderWidth; ++i) {
    P.setPen(ToQColor(ThumbnailsBorderColor));
    P.drawRect(cell.adjusted(-i, -i, i - 1, i - 1));
  }
  if (Selected && SelectionStyle == iessAround) {
    const int n = hasFocus() ? SelectionWidth : 1;
    P.setPen(ToQColor(SelectionColor));
    for (int i = 1; i <= n; ++i) P.drawRect(cell.adjusted(-i, -i, i - 1, i - 1));
  }
}

// ---- slide show

void TDorozUvMView::SetSlideShow(bool Play) {
  if (Play == playing_) return;
  if (Play) {
    if (entries_.empty()) return;
    savedDisplayMode_ = displayMode_;
    savedCurrent_ = current_;
    ClearSelection();
    playing_ = true;
    shown_ = 0;
    SlideShowStep();
    return;
  }
  slideTimer_->stop();
  playing_ = false;
  displayMode_ = savedDisplayMode_;
  Update();
  if (savedCurrent_ >= 0 && savedCurrent_ < EntryCount()) SetCurrentEntry(savedCurrent_);
}

// One step of the show (window timer 1): shows the image of the shown index,
// advances it and arms the timer with that image's delay.
void TDorozUvMView::SlideShowStep() {
  if (!playing_ || entries_.empty()) return;
  displayMode_ = mdSingle;
  showing_ = shown_;
  Update();
  repaint();
  const int delay = std::max(kMinSlideDelay, EntryDelay(shown_));
  ++shown_;
  if (shown_ >= EntryCount()) {
    shown_ = 0;
    NotifyBitmapListeners();
    if (!SlideShowLoop) {
      SetSlideShow(false);
      return;
    }
  }
  slideTimer_->start(delay);
}
