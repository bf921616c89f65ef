// TDorozUvView layers: the stack, the current layer, alignment of sizes,
// picking, moving and resizing with the mouse.
#include <algorithm>
#include <string>

#include "image/core/ie_utils.h"
#include "image/view/dorozuv_view.h"

namespace {
// Half the side of a layer grip square, pixels.
constexpr int kLayerGripHalf = 4;
}  // namespace

TIELayer::TIELayer(std::unique_ptr<TIEBitmap> Shared) : bitmap_(std::move(Shared)) {}

TIELayer::TIELayer(TIEBitmap& Source) : bitmap_(std::make_unique<TIEBitmap>()) {
  bitmap_->SetLocation(Source.Location());  // legacy mode: a host bitmap of its own
  if (!Source.IsEmpty()) {
    bitmap_->Allocate(Source.Width(), Source.Height(), Source.PixelFormat());
    // A new layer starts cleared, never with leftover memory.
    bitmap_->Fill(0);
  }
}

TIELayer::~TIELayer() = default;

// The pointer stays owned by layers_ and dies when RemoveLayer erases the entry. A bad index
// throws here, while SelectLayer and RemoveLayer ignore it.
TIELayer* TDorozUvView::GetLayer(int Index) {
  if (Index < 0 || Index >= LayersCount())
    throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
  return layers_[size_t(Index)].get();
}

// The currently selected bitmap is the model for size and format; the new layer goes on top and
// becomes current.
int TDorozUvView::AddLayer() {
  layers_.push_back(std::make_unique<TIELayer>(*bitmap_));
  int index = LayersCount() - 1;
  SelectLayer(index);
  return index;
}

void TDorozUvView::RemoveLayer(int Index) {
  // The last remaining layer is kept, so there is still one to select below.
  if (LayersCount() < 2 || Index < 0 || Index >= LayersCount()) return;
  int current = layersCurrent_;
  layers_.erase(layers_.begin() + Index);
  // The current layer's bitmap is gone or has moved: point at a valid one
  // before selecting, so nothing reads the freed bitmap.
  int next = current;
  // With three layers and current 2, removing 2 gives min(2, 1) = 1; removing 0 also gives 1, the
  // same layer one place lower.
  if (Index == current)
    next = std::min(Index, LayersCount() - 1);
  else if (Index < current)
    next = current - 1;
  layersCurrent_ = -1;
  SelectLayer(next);
}

void TDorozUvView::SelectLayer(int Index) {
  if (Index < 0 || Index >= LayersCount()) return;
  layersCurrent_ = Index;
  // bitmap_ and layersCurrent_ change together, before the listeners run, so that these find the
  // new bitmap.
  bitmap_ = layers_[size_t(Index)]->Bitmap();
  NotifyBitmapListeners();
  Update();
}

void TDorozUvView::SetAlignLayers(bool Value) {
  alignLayers_ = Value;
  if (Value) SyncLayers();
}

void TDorozUvView::SyncLayers() {
  // Runs before the early return, so it also happens for a single layer or with alignment off.
  if (legacyBitmap_) bitmap_->SyncWithTBitmap();
  if (!alignLayers_ || layers_.size() < 2) return;
  // The maxima are taken separately: 100x50 and 60x80 both become 100x80, so no layer shrinks.
  int w = 0, h = 0;
  for (auto& l : layers_) {
    w = std::max(w, l->Bitmap()->Width());
    h = std::max(h, l->Bitmap()->Height());
  }
  TColor bg = IEPlainColor(IEColorToRGB(Background()));
  for (auto& l : layers_) {
    TIEBitmap* b = l->Bitmap();
    if (b->Width() != w || b->Height() != h) {
      // The new area shows the background and is transparent.
      b->GetAlphaChannel();
      b->Resize(w, h, b->PixelFormat() == ie24RGB ? double(bg) : 0.0, 0, 0, 0);
    }
    // Checked apart from the colour bitmap, which may already fit when its alpha channel does not.
    // DrawLayers draws no layer if the two differ in the current one.
    if (b->HasAlphaChannel()) {
      TIEBitmap* a = b->GetAlphaChannel();
      if (a->Width() != w || a->Height() != h) a->Resize(w, h, 0, 0, 0, 0);
    }
  }
}

int TDorozUvView::FindLayerAt(int X, int Y) {
  for (int i = LayersCount() - 1; i >= 0; --i) {
    TIELayer& l = *layers_[size_t(i)];
    QRect r = l.ClientRect;
    // DrawLayers does not set ClientRect for aligned layers, so the rectangle is worked out here.
    // QRect corners are inclusive, hence the minus 1.
    if (alignLayers_)
      r = QRect(QPoint(BitmapToClientX(l.Left), BitmapToClientY(l.Top)),
                QPoint(BitmapToClientX(l.Left + l.ShownWidth()) - 1, BitmapToClientY(l.Top + l.ShownHeight()) - 1));
    if (r.contains(X, Y)) return i;
  }
  return -1;
}

// Grips 1 to 4 are the corners clockwise from top left, 5 to 8 the left, right, top and bottom
// middles. ResizeLayerByGrip, ShowGripCursor and DrawLayerFrame rely on this numbering; 0 means no
// grip.
TIEGrip TDorozUvView::FindLayerGrip(int X, int Y) {
  if (layersCurrent_ < 0 || layersCurrent_ >= LayersCount()) return 0;
  QRect r = CurrentLayer()->ClientRect;
  if (r.isNull()) return 0;
  const QPoint centres[8] = {r.topLeft(),
                             r.topRight(),
                             r.bottomRight(),
                             r.bottomLeft(),
                             {r.left(), r.center().y()},
                             {r.right(), r.center().y()},
                             {r.center().x(), r.top()},
                             {r.center().x(), r.bottom()}};
  for (int g = 0; g < 8; ++g) {
    // A centre at 100 covers 96 to 103. Where squares overlap on a small layer, corners win
    // because they are tested first.
    QRect sq(centres[g].x() - kLayerGripHalf, centres[g].y() - kLayerGripHalf, 2 * kLayerGripHalf, 2 * kLayerGripHalf);
    if (sq.contains(X, Y)) return g + 1;
  }
  return 0;
}

void TDorozUvView::LayerMousePress(QPoint P) {
  layerGrip_ = 0;
  movingLayer_ = -1;
  // Grips are tried before layers because they lie on the edge, where a press would otherwise
  // start a move.
  if (mouseInteract_ & IEMI(miResizeLayers)) layerGrip_ = FindLayerGrip(P.x(), P.y());
  if (layerGrip_ != 0) {
    drag_ = Drag::LayerGrip;
    return;
  }
  int hit = FindLayerAt(P.x(), P.y());
  if (hit < 0) return;
  movingLayer_ = hit;
  drag_ = Drag::Layer;
  // Selecting first makes CurrentLayer() below the layer that was hit, so its own Locked flag
  // decides about the cursor.
  SelectLayer(hit);
  if (OnLayerNotify) OnLayerNotify(this, hit, 0);
  if (!CurrentLayer()->Locked) {
    savedCursor_ = shownCursor_;
    ApplyShownCursor(crIEMove);
  }
}

void TDorozUvView::LayerMouseMove(QPoint P) {
  TIELayer& l = *CurrentLayer();
  if (l.Locked) return;
  AutoScroll(P);
  // Both positions are converted before subtracting. Converting the screen difference instead
  // would lose moves smaller than one bitmap pixel at high zoom.
  int dx = ClientToBitmapX(P.x()) - ClientToBitmapX(lastPos_.x());
  int dy = ClientToBitmapY(P.y()) - ClientToBitmapY(lastPos_.y());
  prevPos_ = lastPos_;
  lastPos_ = P;
  if (drag_ == Drag::Layer) {
    l.Left += dx;
    l.Top += dy;
    Update();
    if (OnLayerNotify) OnLayerNotify(this, layersCurrent_, 3);
  } else {
    ResizeLayerByGrip(l, dx, dy, QPoint(ClientToBitmapX(P.x()), ClientToBitmapY(P.y())));
    Update();
    if (OnLayerNotify) OnLayerNotify(this, layersCurrent_, 4);
  }
}

void TDorozUvView::LayerMouseRelease() {
  if (drag_ == Drag::Layer) {
    // Mirrors the Locked test in LayerMousePress, which saved the cursor only for an unlocked
    // layer.
    if (!CurrentLayer()->Locked) ApplyShownCursor(savedCursor_);
    if (OnLayerNotify) OnLayerNotify(this, layersCurrent_, 1);
  } else if (drag_ == Drag::LayerGrip) {
    if (OnLayerNotify) OnLayerNotify(this, layersCurrent_, 2);
  }
  drag_ = Drag::None;
  movingLayer_ = -1;
  layerGrip_ = 0;
}

void TDorozUvView::ResizeLayerByGrip(TIELayer& L, int DX, int DY, QPoint B) {
  int w = L.ShownWidth(), h = L.ShownHeight();
  int left = ClientToBitmapX(L.ClientRect.left()), top = ClientToBitmapY(L.ClientRect.top());
  auto atLeast1 = [](int v) { return std::max(1, v); };
  switch (layerGrip_) {
    case 1:
      // Dragging a left or top edge keeps the opposite edge in place: width 50 with DX 10 gives
      // width 40 and Left + 10. With DX 60 the width stops at 1 and Left stays, so the layer is
      // not pushed along.
      L.Width = atLeast1(w - DX);
      L.Height = atLeast1(h - DY);
      if (L.Width > 1) L.Left += DX;
      if (L.Height > 1) L.Top += DY;
      break;
    case 2:
      L.Width = atLeast1(w + DX);
      L.Height = atLeast1(h - DY);
      if (L.Height > 1) L.Top += DY;
      break;
    case 3:
      // Grips 3 and 6 follow the mouse position instead of the step: left 20 and mouse 75 give
      // width 55.
      L.Width = atLeast1(B.x() - left);
      L.Height = atLeast1(B.y() - top);
      break;
    case 4:
      L.Width = atLeast1(w - DX);
      L.Height = atLeast1(h + DY);
      if (L.Width > 1) L.Left += DX;
      break;
    case 5:
      L.Width = atLeast1(w - DX);
      if (L.Width > 1) L.Left += DX;
      break;
    case 6:
      L.Width = atLeast1(B.x() - left);
      break;
    case 7:
      L.Height = atLeast1(h - DY);
      if (L.Height > 1) L.Top += DY;
      break;
    case 8:
      L.Height = atLeast1(h + DY);
      break;
    default:
      break;
  }
}

bool TDorozUvView::ShowGripCursor(TIEGrip Grip) {
  switch (Grip) {
    case 2:
    case 4:
      ApplyShownCursor(crIESizeNESW);
      return true;
    case 5:
    case 6:
      ApplyShownCursor(crIESizeWE);
      return true;
    case 7:
    case 8:
      ApplyShownCursor(crIESizeNS);
      return true;
    case 1:
    case 3:
      ApplyShownCursor(crIESizeNWSE);
      return true;
    default:
      return false;
  }
}

void TDorozUvView::LayerHoverCursor(QPoint P) {
  // ShowGripCursor comes last in the condition because it sets the cursor as a side effect; it
  // returns false for grip 0, and the layer under the mouse then decides.
  if ((mouseInteract_ & IEMI(miResizeLayers)) && !CurrentLayer()->Locked && ShowGripCursor(FindLayerGrip(P.x(), P.y())))
    return;
  int hit = FindLayerAt(P.x(), P.y());
  ApplyShownCursor(hit < 0 || layers_[size_t(hit)]->Locked ? cursor_ : crIEMove);
}
