// TDorozUvView: construction, properties, Update, coordinates, zoom,
// scrolling, mouse and keyboard dispatch, and the view messages.
#include "image/view/dorozuv_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "image/core/ie_utils.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"

namespace {

// Zoom steps of the mouse below 100 %.
constexpr double kZoomSteps[] = {2, 5, 10, 25, 33, 50, 75, 100};
// Default resolution of a new view, dots per inch.
constexpr int kDefaultDPI = 300;
// System edge size of a sunken frame, pixels.
constexpr int kEdge = 2;
// Margin kept around an image with a drop shadow, pixels.
constexpr int kShadowMargin = 5;
// Scroll-bar units: the bars always run over 65536 units.
constexpr double kScrollUnits = 65536.0;
// Selection timer period: animation and the delayed filter, milliseconds.
constexpr int kSelectionTimerMs = 210;
// Update reruns itself at most this often after a scroll bar came or went.
constexpr int kMaxUpdateRounds = 3;

// Round halves to even, as the coordinate model is defined.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Takes 64 bits so that callers can add and multiply positions freely and have the result saturate
// here instead of wrapping.
int ClampInt(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }

// Qt hands out the type number once per process; event() compares against it to tell the view's
// own messages from Qt's.
const QEvent::Type kViewMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A view message on its way through Qt's event queue. It holds its sender weakly, so a queued
// message does not keep the sender alive; HandleViewMessage looks again on delivery.
class ViewMessageEvent : public QEvent {
 public:
  ViewMessageEvent(int Message, std::weak_ptr<TIEMessageSender> Sender)
      : QEvent(kViewMessageEvent), message(Message), sender(std::move(Sender)) {}
  int message;
  std::weak_ptr<TIEMessageSender> sender;
};

}  // namespace

// ---- construction

TDorozUvView::TDorozUvView(QWidget* Owner) : TIEView(Owner) {
  setFocusPolicy(Qt::StrongFocus);
  transition_ = std::make_unique<TIETransitionEffects>(this);
  // A new view holds a white 1 × 1 bitmap rather than none, so bitmap_ and layers_[0] can be used
  // without a null test. IsEmpty counts that size as empty.
  auto first = std::make_unique<TIEBitmap>();
  first->SetLocation(ieTBitmap);
  first->Allocate(1, 1, ie24RGB);
  first->Fill(0xFFFFFF);
  auto layer = std::make_unique<TIELayer>(std::move(first));
  layer->ShowFrame = false;
  layer->Locked = true;
  // Read before the layer is moved into layers_, which leaves the local pointer null.
  bitmap_ = layer->Bitmap();
  layers_.push_back(std::move(layer));
  drawDib_ = IEDrawDibOpen();
  hBar_ = new QScrollBar(Qt::Horizontal, this);
  vBar_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {hBar_, vBar_}) {
    bar->hide();
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setRange(0, 65535);
    bool vertical = bar == vBar_;
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar, vertical](int action) {
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
          ScrollBarMessage(vertical, sbLineDown, 0);
          break;
        case QAbstractSlider::SliderSingleStepSub:
          ScrollBarMessage(vertical, sbLineUp, 0);
          break;
        case QAbstractSlider::SliderPageStepAdd:
          ScrollBarMessage(vertical, sbPageDown, 0);
          break;
        case QAbstractSlider::SliderPageStepSub:
          ScrollBarMessage(vertical, sbPageUp, 0);
          break;
        case QAbstractSlider::SliderToMinimum:
          ScrollBarMessage(vertical, sbTop, 0);
          break;
        case QAbstractSlider::SliderToMaximum:
          ScrollBarMessage(vertical, sbBottom, 0);
          break;
        // A drag leaves by return, not break: writing the view's position back below would pull
        // the thumb out from under the mouse when TrackThumb is off.
        case QAbstractSlider::SliderMove:
          ScrollBarMessage(vertical, sbThumbTrack, bar->sliderPosition());
          return;
        default:
          return;
      }
      // Our own position wins over the one the bar computed.
      bar->setSliderPosition(static_cast<int>((vertical ? scrollY_ / scaleY_ : scrollX_ / scaleX_)));
    });
    // The release sends the final position, which scrolls the view even when TrackThumb made it
    // ignore the drag.
    connect(bar, &QScrollBar::sliderReleased, this,
            [this, bar, vertical] { ScrollBarMessage(vertical, sbThumbPosition, bar->sliderPosition()); });
  }
  ApplyShownCursor(cursor_);
  resize(105, 105);
  SetDPIXY(kDefaultDPI, kDefaultDPI);
  mask_ = std::make_unique<TIEMask>();
  mask_->Allocate(bitmap_->Width(), bitmap_->Height(), MaskBitDepth);
  selectionTimer_.setInterval(kSelectionTimerMs);
  connect(&selectionTimer_, &QTimer::timeout, this, &TDorozUvView::SelectionTimerTick);
  // Matches the mask just allocated, so the first UpdateRound sees no change of size and leaves
  // the mask alone.
  seenWidth_ = bitmap_->Width();
  seenHeight_ = bitmap_->Height();
  // Update returns at once while this is set, so nothing above can run it before the mask and the
  // seen sizes exist.
  constructing_ = false;
}

TDorozUvView::~TDorozUvView() {
  // The timer and the transition stop first, before the listeners are told and the drawing handle
  // is closed.
  selectionTimer_.stop();
  transition_->Stop();
  // Listeners (the I/O component among them) are told while the image exists.
  NotifyListenersDestroying();
  IEDrawDibClose(drawDib_);
}

// ---- image

QImage* TDorozUvView::GetTBitmap() {
  // Null unless both the view's flag and the bitmap's own location say ieTBitmap, so callers must
  // test the result.
  if (!legacyBitmap_ || bitmap_->Location() != ieTBitmap) return nullptr;
  return bitmap_->GetVclBitmap();
}

// Both sides must be at most 1: the 1 × 1 placeholder is empty, a 1 × 5 picture is not.
bool TDorozUvView::IsEmpty() { return bitmap_->Width() <= 1 && bitmap_->Height() <= 1; }

// Keeps the bitmap's size and pixel format and overwrites the pixels: ie24RGB gets the background
// colour, other formats get 0. It does not raise OnImageChange.
void TDorozUvView::ClearImage() {
  TRGB c = IEColorToRGB(Background());
  if (bitmap_->PixelFormat() == ie24RGB)
    bitmap_->Fill(IEPlainColor(c));
  else
    bitmap_->Fill(0);
  bitmap_->RemoveAlphaChannel();
  Update();
}

// Copies the picture, background and resolution of the other view; zoom and scroll position stay
// this view's own. A null source clears the image, and assigning a view to itself does nothing.
void TDorozUvView::Assign(TDorozUvView* Source) {
  if (Source == nullptr) {
    ClearImage();
    return;
  }
  if (Source == this) return;
  bitmap_->Assign(*Source->bitmap_);
  // The base class's setter, because this class's own would run Update and raise OnImageChange
  // halfway through; both happen once, at the end.
  TIEView::SetBackground(Source->Background());
  SetDPIXY(Source->DPIX(), Source->DPIY());
  Update();
  NotifyImageChanged();
}

void TDorozUvView::Assign(const QImage& Source) {
  bitmap_->Assign(Source);
  // ie1g and ie24RGB are kept as they come; every other format becomes ie24RGB before Update
  // measures the picture.
  if (bitmap_->PixelFormat() != ie1g && bitmap_->PixelFormat() != ie24RGB) bitmap_->ConvertPixelFormat(ie24RGB);
  Update();
  NotifyImageChanged();
}

// Made on first use, then kept. It takes the progress handler set so far, and SetOnProgress passes
// on later ones, so the two may be called in either order.
TDorozUvIO* TDorozUvView::GetIO() {
  if (io_ == nullptr) {
    io_ = new TDorozUvIO(this);
    io_->SetAttachedDorozUv(this);
    io_->OnProgress = onProgress_;
  }
  return io_;
}

// Follows the same pattern as GetIO: made once, attached to this view, and given the current
// progress handler.
TDorozUvProc* TDorozUvView::GetProc() {
  if (proc_ == nullptr) {
    proc_ = new TDorozUvProc(this);
    proc_->SetAttachedDorozUv(this);
    proc_->OnProgress = onProgress_;
  }
  return proc_;
}

// Wraps the callback to fit the bitmap listener list, dropping the view argument, so these
// listeners are told along with the others.
TIEProcView::TProcListenerHandle TDorozUvView::AddProcListener(std::function<void(bool Destroying)> Callback) {
  return AddBitmapListener(
      [Callback = std::move(Callback)](TIEIOAttachedView*, bool Destroying) { Callback(Destroying); });
}

// Update runs first, so that an OnImageChange handler sees scroll limits and view rectangles that
// already match the new picture.
void TDorozUvView::ProcImageChanged() {
  Update();
  NotifyImageChanged();
}

void TDorozUvView::SetOnProgress(TIEProgressEvent Value) {
  onProgress_ = std::move(Value);
  if (io_ != nullptr) io_->OnProgress = onProgress_;
  if (proc_ != nullptr) proc_->OnProgress = onProgress_;
}

// With Merge the pixels are first blended over the background colour, so the picture keeps its
// look without its alpha. That needs ie24RGB and an existing alpha channel; otherwise the channel
// is just dropped.
void TDorozUvView::RemoveAlphaChannel(bool Merge) {
  if (Merge && bitmap_->PixelFormat() == ie24RGB && bitmap_->HasAlphaChannel()) {
    TRGB bg = IEColorToRGB(Background());
    TIEBitmap* alpha = bitmap_->GetAlphaChannel();
    int w = bitmap_->Width(), h = bitmap_->Height();
    // With background 100, pixel 50 and alpha 128 the term is -50 × 128 / 256 = -25, giving 75;
    // alpha 0 gives the background itself. The result lies between the two inputs, so it fits a
    // byte.
    auto mix = [](int bgc, int c, int a) {
      // floor, not truncation: the difference may be negative.
      return static_cast<uint8_t>(bgc + static_cast<int>(std::floor((c - bgc) * a / 256.0)));
    };
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bitmap_->GetScanline(y);
      const uint8_t* arow = alpha->GetScanline(y);
      for (int x = 0; x < w; ++x) {
        int a = arow[x];
        // A scanline stores blue, green and red in that order, three bytes to a pixel.
        row[x * 3] = mix(bg.b, row[x * 3], a);
        row[x * 3 + 1] = mix(bg.g, row[x * 3 + 1], a);
        row[x * 3 + 2] = mix(bg.r, row[x * 3 + 2], a);
      }
    }
  }
  bitmap_->RemoveAlphaChannel();
  Update();
}

// ---- properties

void TDorozUvView::SetBackground(TColor Color) {
  TIEView::SetBackground(Color);
  Update();
  NotifyImageChanged();
}

void TDorozUvView::SetLegacyBitmap(bool Value) {
  if (Value == legacyBitmap_) return;
  bitmap_->SetLocation(Value ? ieTBitmap : ieFile);
  legacyBitmap_ = Value;
  NotifyBitmapListeners();
  Update();
}

void TDorozUvView::SetZoomFilter(TResampleFilter Value) {
  // Stored even if the filter is unchanged: a mouse press may have put rfNone into zoomFilter_,
  // and the release copies this value back. A filter set during a press therefore survives it.
  savedZoomFilter_ = Value;
  if (Value == zoomFilter_) return;
  zoomFilter_ = Value;
  Update();
}

void TDorozUvView::SetScrollBars(TScrollStyle Value) {
  scrollBars_ = Value;
  // A bar no longer allowed goes before Update, so that the first view size measured there already
  // has its room. A newly allowed bar is left to PlaceScrollBars, which knows whether it is
  // needed.
  if (Value != ssVertical && Value != ssBoth) vBar_->hide();
  if (Value != ssHorizontal && Value != ssBoth) hBar_->hide();
  Update();
}

void TDorozUvView::SetCenter(bool Value) {
  if (Value == center_) return;
  center_ = Value;
  Update();
}

void TDorozUvView::SetAutoFit(bool Value) {
  autoFit_ = Value;
  Update();
}

void TDorozUvView::SetAutoStretch(bool Value) {
  autoStretch_ = Value;
  Update();
}

void TDorozUvView::SetAutoShrink(bool Value) {
  autoShrink_ = Value;
  Update();
}

void TDorozUvView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  backgroundStyle_ = Value;
  update();
  Update();
}

void TDorozUvView::SetEnableAlphaChannel(bool Value) {
  enableAlphaChannel_ = Value;
  Update();
}

void TDorozUvView::SetDrawVersion(bool Value) {
  drawVersion_ = Value;
  Update();
}

// cursor_ is the cursor chosen for the view. Drags and the Shift key change just the shown one,
// through ApplyShownCursor, and come back to a stored one afterwards.
void TDorozUvView::SetCursor(TCursor Value) {
  cursor_ = Value;
  ApplyShownCursor(Value);
}

void TDorozUvView::ApplyShownCursor(TCursor Cursor) {
  shownCursor_ = Cursor;
  QWidget::setCursor(IECursor(Cursor));
}

// Resolves modes that cannot be combined: the first newly added mode in the chain below decides
// which others stay. With miSelect in force, a Value of miSelect and miScroll ends as miScroll
// alone, while miZoom may stay beside it.
void TDorozUvView::SetMouseInteract(TIEMouseInteract Value) {
  if (Value == mouseInteract_) return;
  // An open polygon is closed and applied while its own mode is still in force, before the new set
  // replaces it.
  if (polygonOpen_ && (mouseInteract_ & IEMI(miSelectPolygon))) CloseAndApplyPolygon(false);
  // True for a mode that is in Value but not in force yet; a mode merely kept does not count as
  // added.
  auto added = [&](TIEMouseInteractItem m) { return (Value & IEMI(m)) && !(mouseInteract_ & IEMI(m)); };
  const TIEMouseInteract layerModes = IEMI(miMoveLayers, miResizeLayers);
  TIEMouseInteract v = Value;
  if (added(miScroll))
    v &= IEMI(miZoom, miScroll);
  else if (added(miSelect))
    v &= IEMI(miZoom, miSelect);
  else if (added(miSelectPolygon))
    v = IEMI(miSelectPolygon);
  else if (added(miSelectCircle))
    v &= IEMI(miZoom, miSelectCircle);
  else if (added(miSelectLasso))
    v &= IEMI(miZoom, miSelectLasso);
  else if (added(miSelectZoom))
    v &= IEMI(miZoom, miSelectZoom);
  else if (added(miZoom))
    v &= TIEMouseInteract(~(IEMI(miSelectPolygon, miSelectMagicWand) | layerModes));
  else if (added(miSelectMagicWand))
    v = IEMI(miSelectMagicWand);
  else if (v & layerModes)
    v &= layerModes;
  mouseInteract_ = v;
}

// ---- paint lock

int TDorozUvView::DecPaintLock() {
  // The count never goes below zero. A call without a matching lock still finds it at zero and so
  // runs Update.
  if (paintLock_ > 0) --paintLock_;
  if (paintLock_ == 0) Update();
  return paintLock_;
}

// For callers such as SetZoom that have already run Update under the lock and would otherwise run
// it twice.
int TDorozUvView::DecPaintLockNoUpdate() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

void TDorozUvView::NotifyImageChanged() {
  if (OnImageChange) OnImageChange(this);
}

// Change is 0 after a scroll and 1 after a zoom, as the callers here pass it.
void TDorozUvView::DoViewChange(int Change) {
  if (OnViewChange) OnViewChange(this, Change);
}

// ---- geometry

QPoint TDorozUvView::ClientOrigin() const { return contentsRect().topLeft(); }

// The client width less a shown vertical bar. It asks isHidden, not isVisible: a bar shown inside
// a view that is not yet on screen counts as not visible, yet takes its room.
int TDorozUvView::GetViewWidth() {
  if (parentWidget() == nullptr && !isWindow()) return 50;
  return std::max(0, contentsRect().width() - (vBar_->isHidden() ? 0 : vBar_->sizeHint().width()));
}

int TDorozUvView::GetViewHeight() {
  if (parentWidget() == nullptr && !isWindow()) return 50;
  return std::max(0, contentsRect().height() - (hBar_->isHidden() ? 0 : hBar_->sizeHint().height()));
}

// ---- Update

void TDorozUvView::Update() {
  // Brings zoom, scroll position, bars and view rectangles into line with the image and the widget
  // size, then asks for a full repaint. Setters call it after changing their field.
  if (constructing_) return;
  // A scroll bar that appears or vanishes changes the client size: run
  // again, but never endlessly. A bar that would flip for ever stays.
  int rounds = 0;
  for (;;) {
    ++rounds;
    QSize before(GetViewWidth(), GetViewHeight());
    // In the last round PlaceScrollBars keeps a shown bar as a disabled one instead of hiding it.
    // This ends the cycle in which a bar's own width decides whether the bar is needed.
    placingBars_ = rounds == kMaxUpdateRounds;
    UpdateRound();
    placingBars_ = false;
    QSize after(GetViewWidth(), GetViewHeight());
    if (after == before || rounds == kMaxUpdateRounds) break;
  }
  lastUpdateRounds_ = rounds;
  // The round computes the extent before it places the bars, so extent and rectangles are computed
  // again for the client size that resulted.
  UpdateImageExtent();
  UpdateViewRects();
  backBufferDirty_ = true;
  nextPaintFull_ = true;
  update();
}

// One pass, in a fixed order: automatic zoom, mask and alpha sizes, extent, scroll position, bars.
// Each step uses the results of those before it, and the bars come last because they show the
// position after it was cut to its limits.
bool TDorozUvView::UpdateRound() {
  SyncLayers();
  if ((autoFit_ || autoStretch_ || autoShrink_) && ImageWidth() > 0 && ImageHeight() > 0) {
    ComputeAutoZoom();
    UpdateImageExtent();
    UpdateViewRects();
    // Raised in each round while an automatic zoom is on, even if the zoom came out the same.
    DoViewChange(1);
    filterDelay_ = outlineDelay_ = 0;
  }
  // The size the mask must cover: layer 0 alone or, with alignLayers_, the widest and the tallest
  // of all layers, which may be two different ones.
  int bw = layers_[0]->Bitmap()->Width(), bh = layers_[0]->Bitmap()->Height();
  if (alignLayers_)
    for (auto& l : layers_) {
      bw = std::max(bw, l->Bitmap()->Width());
      bh = std::max(bh, l->Bitmap()->Height());
    }
  if (bw != seenWidth_ || bh != seenHeight_) {
    seenWidth_ = bw;
    seenHeight_ = bh;
    // The mask is addressed by bitmap coordinates, so a mask of the old size would no longer match
    // the picture.
    ResetMaskForImage();
    if (bitmap_->HasAlphaChannel()) {
      TIEBitmap* a = bitmap_->GetAlphaChannel();
      if (a->Width() != bitmap_->Width() || a->Height() != bitmap_->Height()) {
        // An alpha channel of another size is started afresh and filled with 255, so its old
        // values are lost.
        a->Allocate(bitmap_->Width(), bitmap_->Height(), ie8g);
        a->Fill(255);
      }
    }
  }
  UpdateImageExtent();
  int maxX = 0, maxY = 0;
  ComputeScrollLimits(maxX, maxY);
  // A smaller image or zoom can leave the position past its limit; it is pulled back, and the
  // scroll event comes only if something moved.
  if (scrollX_ > maxX || scrollY_ > maxY) {
    scrollX_ = std::min(scrollX_, maxX);
    scrollY_ = std::min(scrollY_, maxY);
    DoViewChange(0);
  }
  PlaceScrollBars();
  return true;
}

// Picks the zoom for the automatic modes: AutoShrink acts on images larger than the view,
// AutoStretch on smaller ones, AutoFit on both; otherwise the zoom is 100. An image of 1 × 1 stays
// at 100 rather than being blown up.
void TDorozUvView::ComputeAutoZoom() {
  int W = ImageWidth(), H = ImageHeight();
  double z = 100;
  if (W > 1 || H > 1) {
    int mx, my;
    if (backgroundStyle_ == iebsCropped) {
      mx = my = kEdge;
    } else if (backgroundStyle_ == iebsCropShadow) {
      mx = my = kShadowMargin;
    } else {
      // Outside the cropped styles the margin is what frame and bars take, halved per side, so the
      // area below comes out as about the view size.
      mx = (width() - GetViewWidth()) / 2;
      my = (height() - GetViewHeight()) / 2;
    }
    int VW = width() - 2 * mx, VH = height() - 2 * my;
    if (W > 0 && H > 0 && VW > 0 && VH > 0) {
      // The side with the higher ratio decides. For 2000 × 1000 in 400 × 400 the ratios are 5 and
      // 2.5, so the width decides, the image is larger, and fit is min(40, 20) = 20. For 100 × 50
      // fit is 400, used just for stretching.
      bool larger = double(W) / VW > double(H) / VH ? VW < W : VH < H;
      double fit = std::min(VH / (H / 100.0), VW / (W / 100.0));
      if (larger)
        z = (autoShrink_ || autoFit_) ? fit : 100;
      else
        z = (autoStretch_ || autoFit_) ? fit : 100;
    }
  }
  if (z < 1) z = 1;
  // A zoom out of range leaves the previous one in force.
  if (!ZoomFits(z)) return;
  // The three fields are one value in three forms and must change together. They are set here
  // directly because SetZoom would call Update from inside Update.
  zoom_ = z;
  zoomD100_ = z / 100;
  zoomInv_ = 100 / z;
}

// Fits the image into the whole widget less its margins, ignoring scroll bars. A widget of 104 ×
// 104 with margin 2 and a 200 × 100 image gives min(100, 50) = 50. A tiny widget can give zero or
// less, which SetZoom refuses.
double TDorozUvView::GetFitZoom() {
  int mx = backgroundStyle_ == iebsCropShadow ? kShadowMargin : kEdge, my = mx;
  int W = ImageWidth(), H = ImageHeight();
  if (W <= 0 || H <= 0) return zoom_;
  return std::min((height() - 2 * my) / (H / 100.0), (width() - 2 * mx) / (W / 100.0));
}

void TDorozUvView::FitImage() {
  if (ImageWidth() <= 0 || ImageHeight() <= 0) return;
  // The bars go first because the fit zoom assumes their room is free.
  hBar_->hide();
  vBar_->hide();
  SetZoom(GetFitZoom());
}

void TDorozUvView::UpdateImageExtent() {
  int bw = ImageWidth(), bh = ImageHeight();
  // Halves round to even: 333 pixels at 50 % are 166.5 and become 166.
  zoomedWidth_ = ClampInt(std::llround(std::nearbyint(bw * zoomD100_)), 0, INT_MAX);
  zoomedHeight_ = ClampInt(std::llround(std::nearbyint(bh * zoomD100_)), 0, INT_MAX);
  int vw = GetViewWidth(), vh = GetViewHeight();
  // The extent is the part on screen, never more than the view. An extent of 166 centred in a view
  // of 400 starts at 117.
  extentX_ = std::min(zoomedWidth_, vw);
  extentY_ = std::min(zoomedHeight_, vh);
  imageAreaLeft_ = (center_ && extentX_ < vw) ? (vw - extentX_) / 2 : 0;
  imageAreaTop_ = (center_ && extentY_ < vh) ? (vh - extentY_) / 2 : 0;
}

// Works out, for each axis, which bitmap pixels are shown (src, count) and how many screen pixels
// they cover (dest). Needs the extents of UpdateImageExtent, so that must run first.
void TDorozUvView::UpdateViewRects() {
  int bw = ImageWidth(), bh = ImageHeight();
  auto one = [&](int scroll, int bsize, int zoomed, int extent, int& src, int& count, int& dest) {
    src = count = dest = 0;
    if (zoomed <= 0 || bsize <= 0) return;
    // Snaps the scroll position to the start of a whole bitmap pixel: at 300 % position 50 becomes
    // 16 × 3 = 48, so src is 16.
    double v = std::trunc(scroll * zoomInv_) * zoomD100_;
    src = std::clamp(RoundEven(v * bsize / zoomed), 0, bsize - 1);
    count = RoundEven(double(bsize) / zoomed * extent);
    if (src + count > bsize) count = bsize - src;
    if (zoom_ <= 100) {
      dest = extent;
    } else {
      dest = static_cast<int>(count * zoomD100_);
      // Rounding may leave a strip at the far edge uncovered. With 100 pixels at 300 % and an
      // extent of 100, 33 pixels cover 99, so a 34th is added and dest becomes 102, reaching
      // slightly past the extent.
      if (dest < extent && src + count < bsize) {
        ++count;
        dest = static_cast<int>(count * zoomD100_);
      }
    }
  };
  one(scrollX_, bw, zoomedWidth_, extentX_, srcX_, srcW_, destW_);
  one(scrollY_, bh, zoomedHeight_, extentY_, srcY_, srcH_, destH_);
}

// ---- coordinates

// Above 100 % each screen column shows the bitmap column Trunc(a × 100/Zoom)
// and a bitmap column maps back to the first screen column showing it; at
// 100 % or less each bitmap column lands on Trunc(b × Zoom/100) and a screen
// column maps back to the smallest bitmap column landing on it. Drawing uses
// the same mapping, so the mouse hits what is shown.
int TDorozUvView::ScreenToImage(int64_t A) const {
  if (zoom_ > 100) return ClampInt(static_cast<int64_t>(std::floor(A * zoomInv_)), INT_MIN, INT_MAX);
  // Smallest b with Trunc(b × Zoom/100) = A.
  auto lands = [this](int64_t b) { return static_cast<int64_t>(std::floor(b * zoomD100_)); };
  // A first estimate, which floating-point rounding can put beside the mark; the loops then settle
  // it. At 33 %, A = 1 gives ceil(3.03) = 4, and since 3 still lands on 0, the answer is 4. The
  // factor is at most 1, so no screen column is skipped and the loops end.
  int64_t b = static_cast<int64_t>(std::ceil(A * zoomInv_));
  while (lands(b) > A) --b;
  while (lands(b) < A) ++b;
  while (lands(b - 1) == A) --b;
  return ClampInt(b, INT_MIN, INT_MAX);
}

int TDorozUvView::ImageToScreen(int64_t B) const {
  if (zoom_ <= 100) return ClampInt(static_cast<int64_t>(std::floor(B * zoomD100_)), INT_MIN, INT_MAX);
  // First screen column s with Trunc(s × 100/Zoom) = B.
  auto shows = [this](int64_t s) { return static_cast<int64_t>(std::floor(s * zoomInv_)); };
  // The mirror of ScreenToImage. At 250 %, B = 1 starts at floor(2.5) = 2, which still shows
  // column 0, so s moves on to 3.
  int64_t s = static_cast<int64_t>(std::floor(B * zoomD100_));
  while (shows(s) > B) --s;
  while (shows(s) < B) ++s;
  while (shows(s - 1) == B) --s;
  return ClampInt(s, INT_MIN, INT_MAX);
}

// Counts from the left edge of the image area and from the first bitmap column shown: at 50 %,
// with the area at 117 and srcX_ 0, X = 120 is 3 columns in and gives column 6. The result is not
// clamped, so callers must test it against the bitmap.
int TDorozUvView::ClientToBitmapX(int X) { return ScreenToImage(int64_t(X) - imageAreaLeft_) + srcX_; }
int TDorozUvView::ClientToBitmapY(int Y) { return ScreenToImage(int64_t(Y) - imageAreaTop_) + srcY_; }
int TDorozUvView::BitmapToClientX(int X) { return ImageToScreen(int64_t(X) - srcX_) + imageAreaLeft_; }
int TDorozUvView::BitmapToClientY(int Y) { return ImageToScreen(int64_t(Y) - srcY_) + imageAreaTop_; }

// ---- zoom

bool TDorozUvView::ZoomFits(double NewZoom) {
  // Also keeps zero out of zoom_, by which other methods divide.
  if (!std::isfinite(NewZoom) || NewZoom <= 0) return false;
  // Zoomed sizes, scroll positions and the coordinate maps stay in 32 bits.
  double side = std::max(ImageWidth(), ImageHeight()) + 1.0;
  double view = std::max(width(), height()) + 1.0;
  double zoomed = side * NewZoom / 100 + view;
  // The same span counted in bitmap pixels. It grows as the zoom nears zero, so very small zooms
  // are refused as well as very large ones.
  double tables = zoomed * 100 / NewZoom;
  return zoomed < INT_MAX / 2 && tables < INT_MAX / 2;
}

// Called by zooming and scrolling. The filter delay is set just when a filter would be at work; a
// running timer is left alone, so a series of scrolls does not keep restarting its period.
void TDorozUvView::StartDelays() {
  if (DelayZoomFilter && zoomFilter_ != rfNone && zoom_ != 100) filterDelay_ = 4;
  outlineDelay_ = 2;
  if (!selectionTimer_.isActive()) selectionTimer_.start();
}

// Keeps the bitmap point at the middle of the view there. In a view 400 wide at 100 % and position
// 0 that point is 200; at 200 % the new position is 400 - 200 = 200. The caller must run Update
// afterwards.
void TDorozUvView::SetZoomKeepCentre(double NewZoom) {
  int maxX = 0, maxY = 0;
  ComputeScrollLimits(maxX, maxY);
  int cx = GetViewWidth() / 2, cy = GetViewHeight() / 2;
  int64_t bx = std::llround((double(scrollX_) + cx - imageAreaLeft_) * 100 / zoom_);
  int64_t by = std::llround((double(scrollY_) + cy - imageAreaTop_) * 100 / zoom_);
  // The Update that follows clamps against the new zoom's limits.
  scrollX_ = ClampInt(static_cast<int64_t>(bx * NewZoom / 100 - cx), 0, INT_MAX);
  scrollY_ = ClampInt(static_cast<int64_t>(by * NewZoom / 100 - cy), 0, INT_MAX);
  zoom_ = NewZoom;
  zoomD100_ = NewZoom / 100;
  zoomInv_ = 100 / NewZoom;
}

// A zoom out of range or equal to the current one is ignored without an event. The event otherwise
// comes last, when position, rectangles and bars already match the new zoom.
void TDorozUvView::SetZoom(double Value) {
  if (!ZoomFits(Value) || Value == zoom_) return;
  StartDelays();
  IncPaintLock();
  SetZoomKeepCentre(Value);
  Update();
  DecPaintLockNoUpdate();
  DoViewChange(1);
}

void TDorozUvView::ZoomAtPoint(int X, int Y, double NewZoom) {
  if (!ZoomFits(NewZoom)) return;
  IncPaintLock();
  // Read under the old zoom; after SetZoom the same client point would map to another pixel.
  int bx = ClientToBitmapX(X), by = ClientToBitmapY(Y);
  SetZoom(NewZoom);
  // Brings that pixel to the middle of the view, not back under the pointer: pixel 300 at 200 % in
  // a view 400 wide asks for position 600 - 200 = 400. ScrollTo cuts it to the limits.
  ScrollTo(static_cast<int>(std::clamp(bx * zoomD100_ - GetViewWidth() / 2, double(INT_MIN), double(INT_MAX))),
           static_cast<int>(std::clamp(by * zoomD100_ - GetViewHeight() / 2, double(INT_MIN), double(INT_MAX))));
  DecPaintLock();
}

// Steps of 100 from 100 % upwards, the table below that. From 40 % it goes in to 50 and out to 33;
// from 150 % in to 250 and out to 100, the largest table entry below it.
void TDorozUvView::MouseZoomStep(bool In, QPoint ClientPos) {
  double z;
  if (In) {
    if (zoom_ >= 100) {
      z = zoom_ + 100;
    } else {
      z = 100;
      for (double s : kZoomSteps)
        if (s > zoom_) {
          z = s;
          break;
        }
    }
    if (OnZoomIn) OnZoomIn(this, z);
  } else {
    if (zoom_ >= 200) {
      z = zoom_ - 100;
    } else {
      z = kZoomSteps[0];
      for (double s : kZoomSteps)
        if (s < zoom_) z = s;
    }
    if (OnZoomOut) OnZoomOut(this, z);
  }
  if (z != zoom_) ZoomAtPoint(ClientPos.x(), ClientPos.y(), z);
}

// ---- scrolling

void TDorozUvView::ComputeScrollLimits(int& MaxX, int& MaxY) {
  // The limits stay 0 for an axis that needs no scrolling, and for both when the image is empty or
  // fits.
  MaxX = MaxY = 0;
  double bw = ImageWidth(), bh = ImageHeight();
  int vw = GetViewWidth(), vh = GetViewHeight();
  int64_t zw = static_cast<int64_t>(bw * zoomD100_), zh = static_cast<int64_t>(bh * zoomD100_);
  // Once either side overflows by more than 10 pixels, both sides gain half a bitmap pixel, so
  // that the far edge can be reached: 1000 pixels at 400 % count as 4002.
  if (zw - vw > 10 || zh - vh > 10) {
    zw = static_cast<int64_t>((bw + 0.5) * zoomD100_);
    zh = static_cast<int64_t>((bh + 0.5) * zoomD100_);
  }
  if (zw <= 0 || zh <= 0) return;
  // Compares with the whole widget, bars included: if the image fits once the bars are gone,
  // nothing scrolls and PlaceScrollBars can hide them.
  if (width() >= zw && height() >= zh) return;
  int64_t mx = zw - vw, my = zh - vh;
  // An overflow of less than one bitmap pixel is not worth a bar: 3 pixels at 400 % are 0.75 of
  // one and count as 0.
  if (mx < 0 || static_cast<int64_t>(mx * zoomInv_) == 0) mx = 0;
  if (my < 0 || static_cast<int64_t>(my * zoomInv_) == 0) my = 0;
  MaxX = ClampInt(mx, 0, INT_MAX);
  MaxY = ClampInt(my, 0, INT_MAX);
}

void TDorozUvView::GetScrollLimits(int& MaxX, int& MaxY) { ComputeScrollLimits(MaxX, MaxY); }

void TDorozUvView::PlaceScrollBars() {
  if (parentWidget() == nullptr && !isWindow()) return;
  int maxX = 0, maxY = 0;
  ComputeScrollLimits(maxX, maxY);
  auto place = [&](QScrollBar* bar, bool allowed, int max, int view, int pos, double& scale) {
    if (!allowed) {
      bar->hide();
      return;
    }
    // The view is moving its own bar here, and no signal of that may come back as a scroll.
    QSignalBlocker block(bar);
    if (max < 1) {
      // placingBars_: the last round keeps a bar that would come and go.
      if (KeepDisabledScrollBars || (placingBars_ && !bar->isHidden())) {
        bar->show();
        bar->setEnabled(false);
      } else {
        bar->hide();
      }
      return;
    }
    // Screen pixels per bar unit. A view of 400 with a limit of 1600 gives 2000 / 65536, a page of
    // 13107 and a top value of 52429, which corresponds to the limit of 1600.
    scale = (view + double(max)) / kScrollUnits;
    int page = static_cast<int>(view / scale);
    bar->setEnabled(true);
    bar->setRange(0, std::max(0, static_cast<int>(kScrollUnits) - page));
    bar->setPageStep(page);
    bar->setSingleStep(std::max(1, static_cast<int>(zoomD100_ / scale)));
    bar->setValue(static_cast<int>(pos / scale));
    bar->show();
  };
  // Both limits were measured before either bar changed. If a bar takes or frees room here, Update
  // sees the new view size and runs another round.
  place(hBar_, scrollBars_ == ssHorizontal || scrollBars_ == ssBoth, maxX, GetViewWidth(), scrollX_, scaleX_);
  place(vBar_, scrollBars_ == ssVertical || scrollBars_ == ssBoth, maxY, GetViewHeight(), scrollY_, scaleY_);
  QRect cr = contentsRect();
  int vw = vBar_->sizeHint().width(), hh = hBar_->sizeHint().height();
  bool vShown = !vBar_->isHidden(), hShown = !hBar_->isHidden();
  // Each bar stops short of the other, leaving the corner free. The + 1 is there because QRect's
  // right and bottom are the last pixel inside.
  vBar_->setGeometry(cr.right() - vw + 1, cr.top(), vw, cr.height() - (hShown ? hh : 0));
  hBar_->setGeometry(cr.left(), cr.bottom() - hh + 1, cr.width() - (vShown ? vw : 0), hh);
}

// Uses the scales of the last PlaceScrollBars: a scroll changes neither view size nor limits, so
// the bars need just their values.
void TDorozUvView::SyncScrollBarPositions() {
  QSignalBlocker bh(hBar_), bv(vBar_);
  if (!hBar_->isHidden()) hBar_->setValue(static_cast<int>(scrollX_ / scaleX_));
  if (!vBar_->isHidden()) vBar_->setValue(static_cast<int>(scrollY_ / scaleY_));
}

// Moves to a position cut to the limits. It compares twice, the second time after the cut, so
// asking for 1700 when already at a limit of 1600 causes no repaint and no event.
void TDorozUvView::ScrollTo(int X, int Y) {
  if (X == scrollX_ && Y == scrollY_) return;
  int maxX = 0, maxY = 0;
  ComputeScrollLimits(maxX, maxY);
  X = std::clamp(X, 0, maxX);
  Y = std::clamp(Y, 0, maxY);
  if (X == scrollX_ && Y == scrollY_) return;
  scrollX_ = X;
  scrollY_ = Y;
  StartDelays();
  // Sizes and limits are unchanged by a scroll, so the source rectangles suffice and a full Update
  // is not needed.
  UpdateViewRects();
  backBufferDirty_ = true;
  nextPaintFull_ = true;
  update();
  DoViewChange(0);
  SyncScrollBarPositions();
}

// Turns an amount in bitmap pixels into screen pixels by the whole part of the zoom factor: 1 at
// 350 % is 3, and below 100 % it stays 1, so a step never shrinks to nothing.
int TDorozUvView::ScrollStep(bool Vertical, int Amount) {
  int64_t base = std::max<int64_t>(1, static_cast<int64_t>(zoomD100_));
  return ClampInt(base * Amount, INT_MIN / 2, INT_MAX / 2);
}

// Turns one scroll-bar action into a target position. An amount of -1 in the parameters means the
// default: one bitmap pixel for a line, the whole view for a page. The target may overshoot, as
// ScrollTo cuts it to the limits.
void TDorozUvView::ScrollBarMessage(bool Vertical, TIEScrollCode Code, int Pos) {
  const TIEScrollBarParams& p = Vertical ? VScrollBarParams : HScrollBarParams;
  int cur = Vertical ? scrollY_ : scrollX_;
  int view = Vertical ? GetViewHeight() : GetViewWidth();
  double scale = Vertical ? scaleY_ : scaleX_;
  int maxX = 0, maxY = 0;
  ComputeScrollLimits(maxX, maxY);
  int64_t next = cur;
  switch (Code) {
    case sbLineDown:
      next = cur + int64_t(ScrollStep(Vertical, p.LineAmount == -1 ? 1 : p.LineAmount));
      break;
    case sbLineUp:
      next = cur - int64_t(ScrollStep(Vertical, p.LineAmount == -1 ? 1 : p.LineAmount));
      break;
    case sbPageDown:
      next = cur + int64_t(p.PageAmount == -1 ? view : ScrollStep(Vertical, p.PageAmount));
      break;
    case sbPageUp:
      next = cur - int64_t(p.PageAmount == -1 ? view : ScrollStep(Vertical, p.PageAmount));
      break;
    case sbTop:
      next = 0;
      break;
    case sbBottom:
      next = Vertical ? maxY : maxX;
      break;
    case sbThumbTrack:
      if (!p.TrackThumb) return;
      next = static_cast<int64_t>((Pos & 0xFFFF) * scale);
      break;
    case sbThumbPosition:
      // Bar units back to screen pixels: with a scale of 2000 / 65536, position 32768 is 1000.
      next = static_cast<int64_t>((Pos & 0xFFFF) * scale);
      break;
    default:
      return;
  }
  int v = ClampInt(next, INT_MIN, INT_MAX);
  if (Vertical)
    ScrollTo(scrollX_, v);
  else
    ScrollTo(v, scrollY_);
}

// ---- mouse

QPoint TDorozUvView::ClampToImageArea(QPoint P) {
  // An empty extent counts as 1, since std::clamp needs an upper bound not below the lower one;
  // the point then falls on the area's corner.
  int x2 = imageAreaLeft_ + std::max(extentX_, 1) - 1, y2 = imageAreaTop_ + std::max(extentY_, 1) - 1;
  return QPoint(std::clamp(P.x(), imageAreaLeft_, x2), std::clamp(P.y(), imageAreaTop_, y2));
}

void TDorozUvView::AutoScroll(QPoint& P) {
  // One round per mouse event: scroll by the distance the pointer lies
  // outside the image area; the stored positions follow the image.
  int dx = 0, dy = 0;
  // The distance runs to the nearest pixel inside: with an area from 0 to 399, a pointer at 410
  // gives 11.
  if (P.x() < imageAreaLeft_)
    dx = P.x() - imageAreaLeft_;
  else if (P.x() >= imageAreaLeft_ + extentX_)
    dx = P.x() - (imageAreaLeft_ + extentX_ - 1);
  if (P.y() < imageAreaTop_)
    dy = P.y() - imageAreaTop_;
  else if (P.y() >= imageAreaTop_ + extentY_)
    dy = P.y() - (imageAreaTop_ + extentY_ - 1);
  if (dx == 0 && dy == 0) return;
  int ox = scrollX_, oy = scrollY_;
  {
    endo::ScopedValue autoScrolling(autoScrolling_, true);
    ScrollTo(scrollX_ + dx, scrollY_ + dy);
  }
  // The distance really scrolled, not the one asked for. At the end of the range it is 0 and the
  // stored points stay put; otherwise they shift so that they still mark the same image pixels.
  int sx = scrollX_ - ox, sy = scrollY_ - oy;
  QPoint d(sx, sy);
  pressPos_ -= d;
  lastPos_ -= d;
  prevPos_ -= d;
  rawPressPos_ -= d;
}

void TDorozUvView::mousePressEvent(QMouseEvent* event) {
  TIEView::mousePressEvent(event);
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  pressHandled_ = false;
  if (event->button() == Qt::RightButton && leftDown_) return;
  // Buttons other than the left one matter just for zooming by click.
  if (event->button() != Qt::LeftButton && !(mouseInteract_ & IEMI(miZoom))) return;
  pressHandled_ = true;
  // Saved before rfNone replaces it; the image is then drawn unfiltered until mouseReleaseEvent
  // puts the filter back. Drag scrolling keeps its filter.
  savedZoomFilter_ = zoomFilter_;
  if (DelayZoomFilter && !(mouseInteract_ & IEMI(miScroll))) zoomFilter_ = rfNone;
  savedSelectionBase_ = SelectionBase;
  SelectionBase = iesbClientArea;
  QPoint raw = WidgetToClient(event->position().toPoint());
  // The raw point is kept beside the clamped one, so the release can tell a press outside the
  // image: there the two differ.
  rawPressPos_ = raw;
  pressPos_ = lastPos_ = prevPos_ = ClampToImageArea(raw);
  moved_ = false;
  if (event->button() == Qt::LeftButton) {
    leftDown_ = true;
    if (mouseInteract_ & IEMI(miMoveLayers, miResizeLayers)) {
      LayerMousePress(raw);
    } else if (mouseInteract_ & IEMI(miScroll)) {
      int mx = 0, my = 0;
      ComputeScrollLimits(mx, my);
      // With nothing to scroll no drag begins, and the cursor does not change to the hand.
      if (mx > 0 || my > 0) {
        drag_ = Drag::Scroll;
        pressScrollX_ = scrollX_;
        pressScrollY_ = scrollY_;
        savedCursor_ = shownCursor_;
        ApplyShownCursor(crIEHand);
      }
    } else if (mouseInteract_ & (IEMI(miSelect, miSelectPolygon, miSelectCircle, miSelectLasso) |
                                 IEMI(miSelectZoom, miSelectMagicWand))) {
      SelectionMousePress(event, raw);
    }
  }
  SelectionBase = iesbClientArea;
}

void TDorozUvView::mouseMoveEvent(QMouseEvent* event) {
  TIEView::mouseMoveEvent(event);
  QPoint raw = WidgetToClient(event->position().toPoint());
  mousePos_ = raw;
  {
    endo::ScopedValue base(SelectionBase, iesbClientArea);
    if (leftDown_) {
      // Stays set even if the pointer returns to where it started, so a drag there and back is not
      // taken for a click.
      if (raw != rawPressPos_) moved_ = true;
      if (drag_ == Drag::Scroll) {
        // Measured from the press, not from the last event, so running past a limit and back loses
        // nothing: pressed at 300 with position 100, a pointer at 250 gives 150.
        ScrollTo(pressScrollX_ + rawPressPos_.x() - raw.x(), pressScrollY_ + rawPressPos_.y() - raw.y());
      } else if (drag_ == Drag::Layer || drag_ == Drag::LayerGrip) {
        LayerMouseMove(raw);
      } else {
        SelectionMouseMove(event, raw);
      }
    } else if (mouseInteract_ & IEMI(miMoveLayers, miResizeLayers)) {
      LayerHoverCursor(raw);
    } else {
      SelectionHover(raw, event->modifiers());
    }
  }
  if (hasSelection_ && OnMouseInSel) {
    int bx = ClientToBitmapX(raw.x()), by = ClientToBitmapY(raw.y());
    // The bounds are tested before the mask is read, because a pointer beside the image maps to
    // coordinates outside it.
    if (bx >= 0 && by >= 0 && bx < mask_->Width() && by < mask_->Height() && mask_->IsPixelSet(bx, by))
      OnMouseInSel(this);
  }
}

void TDorozUvView::mouseReleaseEvent(QMouseEvent* event) {
  TIEView::mouseReleaseEvent(event);
  // A release whose press was ignored must not restore saved values that no press stored.
  if (!pressHandled_) return;
  QPoint raw = WidgetToClient(event->position().toPoint());
  SelectionBase = iesbClientArea;
  bool left = event->button() == Qt::LeftButton;
  if (left) {
    leftDown_ = false;
    if (drag_ == Drag::Scroll) {
      ScrollTo(pressScrollX_ + rawPressPos_.x() - raw.x(), pressScrollY_ + rawPressPos_.y() - raw.y());
      ApplyShownCursor(savedCursor_);
      drag_ = Drag::None;
    } else if (drag_ == Drag::Layer || drag_ == Drag::LayerGrip) {
      LayerMouseRelease();
    } else if (mouseInteract_ & (IEMI(miSelect, miSelectPolygon, miSelectCircle, miSelectLasso) |
                                 IEMI(miSelectZoom, miSelectMagicWand))) {
      SelectionMouseRelease(event, raw);
    }
  }
  // A click (no movement) inside the shown image zooms.
  bool zoomClick =
      (mouseInteract_ & IEMI(miZoom)) && !moved_ && ClampToImageArea(raw) == pressPos_ && rawPressPos_ == pressPos_;
  // While one of these modes is on, the left click belongs to it, and zooming by click is left to
  // the right button, which zooms out.
  bool selecting = mouseInteract_ &
                   (IEMI(miSelect, miSelectCircle, miSelectLasso, miSelectZoom) | IEMI(miMoveLayers, miResizeLayers));
  if (zoomClick && (event->button() == Qt::RightButton || (left && !selecting))) MouseZoomStep(left, raw);
  // Put back before the Update below, so that the repaint uses the real filter again.
  zoomFilter_ = savedZoomFilter_;
  SelectionBase = savedSelectionBase_;
  pressHandled_ = false;
  if (DelayZoomFilter) Update();
}

void TDorozUvView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && polygonOpen_) {
    // The point added by the double click's own press is dropped.
    CloseAndApplyPolygon(AllowAdditiveSelection && (event->modifiers() & Qt::ShiftModifier));
    return;
  }
  TIEView::mouseDoubleClickEvent(event);
}

void TDorozUvView::wheelEvent(QWheelEvent* event) {
  const TIEMouseWheelParams& p = MouseWheelParams;
  if (p.WheelAction == 0 || autoFit_) return;
  int delta = event->angleDelta().y();
  if (delta == 0) delta = event->angleDelta().x();
  // The sign alone counts: -120 and -360 are both one step, with d = 1, which scrolls forward or
  // raises the zoom. ReverseWheel turns this round.
  int d = delta < 1 ? 1 : -1;
  if (p.ReverseWheel) d = -d;
  int64_t step64 = p.WheelStep;
  if (p.WheelAction == 1) {
    bool horizontal = event->modifiers() & Qt::ControlModifier;
    int view = horizontal ? GetViewWidth() : GetViewHeight();
    // Kind 1 takes WheelStep as a percentage of the view: 15 of 400 is 60 pixels. Otherwise it
    // counts bitmap pixels, scaled by the whole part of the zoom factor.
    int64_t step = p.WheelStepKind == 1 ? std::max<int64_t>(1, std::llround(double(view) * step64 / 100))
                                        : step64 * std::max<int64_t>(1, static_cast<int64_t>(zoomD100_));
    int64_t target = (horizontal ? scrollX_ : scrollY_) + d * step;
    int v = ClampInt(target, INT_MIN, INT_MAX);
    if (horizontal)
      ScrollTo(v, scrollY_);
    else
      ScrollTo(scrollX_, v);
  } else if (p.WheelAction == 2) {
    // Kind 0 adds WheelStep as percentage points; otherwise it is a share of the current zoom, at
    // least 1: step 8 at 200 % leads to 216. A result of zero or less is refused by ZoomFits.
    double z = p.WheelStepKind == 0 ? zoom_ + d * double(step64)
                                    : zoom_ + d * std::max(1.0, std::nearbyint(double(step64) * zoom_ / 100));
    if (z > zoom_ && OnZoomIn) OnZoomIn(this, z);
    if (z < zoom_ && OnZoomOut) OnZoomOut(this, z);
    if (p.WheelZoomAtPointer == 1) {
      QPoint c = WidgetToClient(event->position().toPoint());
      ZoomAtPoint(c.x(), c.y(), z);
    } else {
      SetZoom(z);
    }
  }
  event->accept();
}

void TDorozUvView::keyPressEvent(QKeyEvent* event) {
  // Shows the additive form of the cursor while Shift is held. cursor_ stays as it was, so that
  // keyReleaseEvent can return to it.
  if ((event->modifiers() & Qt::ShiftModifier) && AllowAdditiveSelection) {
    if (cursor_ == crIECross)
      ApplyShownCursor(crIECrossAdd);
    else if (cursor_ == crIECircle)
      ApplyShownCursor(crIECircleAdd);
  }
  // Qt numbers Home, End, the four arrows, PageUp and PageDown in one run, so a single range
  // covers them.
  if (event->key() >= Qt::Key_Home && event->key() <= Qt::Key_PageDown) {
    event->accept();  // the view claims the navigation keys
    return;
  }
  TIEView::keyPressEvent(event);
}

void TDorozUvView::keyReleaseEvent(QKeyEvent* event) {
  if (!(event->modifiers() & Qt::ShiftModifier)) ApplyShownCursor(cursor_);
  TIEView::keyReleaseEvent(event);
}

void TDorozUvView::focusInEvent(QFocusEvent* event) {
  TIEView::focusInEvent(event);
  update();
}

void TDorozUvView::focusOutEvent(QFocusEvent* event) {
  TIEView::focusOutEvent(event);
  update();
}

void TDorozUvView::resizeEvent(QResizeEvent* event) {
  TIEView::resizeEvent(event);
  Update();
}

// ---- messages

void TDorozUvView::PostViewMessage(TDorozUvView* View, int Message, std::weak_ptr<TIEMessageSender> Sender) {
  // Qt drops the events still queued for an object when it is destroyed.
  QCoreApplication::postEvent(View, new ViewMessageEvent(Message, std::move(Sender)));
}

// Both calls just post, so neither Update nor the handlers run inside this call. Qt delivers them
// in order, and OnImageChange therefore comes after the geometry has been brought up to date.
void TDorozUvView::PostJobUpdate() {
  PostViewMessage(this, IEM_UPDATE);
  // Dropped by Qt when the view is destroyed before it runs.
  QMetaObject::invokeMethod(
      this, [this] { NotifyImageChanged(); }, Qt::QueuedConnection);
}

void TDorozUvView::HandleViewMessage(int Message, const std::weak_ptr<TIEMessageSender>& Sender) {
  // An update needs no sender, so it is handled before the sender is looked up.
  if (Message == IEM_UPDATE) {
    Update();
    return;
  }
  // A message whose sender has gone or disconnected while it was queued is dropped. The shared
  // pointer held here keeps the sender alive until the handler returns.
  std::shared_ptr<TIEMessageSender> s = Sender.lock();
  if (!s || !s->Connected.load()) return;
  if (Message == IEM_NEWFRAME && OnDShowNewFrame)
    OnDShowNewFrame(this);
  else if (Message == IEM_EVENT && OnDShowEvent)
    OnDShowEvent(this);
}

// Takes out the view's own messages and reports them as handled; every other event goes on to the
// base class.
bool TDorozUvView::event(QEvent* event) {
  if (event->type() == kViewMessageEvent) {
    auto* m = static_cast<ViewMessageEvent*>(event);
    HandleViewMessage(m->message, m->sender);
    return true;
  }
  return TIEView::event(event);
}
