// TDorozUvView painting: the back buffer, the background styles, the layers
// with lens, frames and grips, the pixel grid and the version banner.
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "image/core/ie_parallel.h"
#include "image/core/ie_utils.h"
#include "image/view/background_painter.h"
#include "image/view/dorozuv_view.h"

namespace {

constexpr TColor kBtnFace = static_cast<TColor>(0xFF00000Fu);
constexpr TColor kBtnShadow = static_cast<TColor>(0xFF000010u);
constexpr TColor kBtnHighlight = static_cast<TColor>(0xFF000014u);
// Side of a layer grip square, pixels.
constexpr int kLayerGripSize = 8;
// Zoom from which the pixel grid may be drawn, percent.
constexpr double kPixelGridZoom = 400;
// Width of the drop shadow of iebsCropShadow, pixels.
constexpr int kShadowWidth = 5;
// Pixel height of the version banner's font.
constexpr int kBannerFontPx = 13;

QColor ToQColor(TColor c) {
  TRGB rgb = IEColorToRGB(c);
  return QColor(rgb.r, rgb.g, rgb.b);
}

// Inverts one pixel of a 24-bit buffer (the effect of an inverting pen).
inline void InvertPixel(QImage& img, int x, int y) {
  // Frames may reach past the target, so pixels outside it are skipped here instead of in the
  // callers.
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
  uint8_t* p = img.scanLine(y) + x * 3;
  // Inverting is its own undo: a pixel visited twice gets its old colour back.
  p[0] = uint8_t(~p[0]);
  p[1] = uint8_t(~p[1]);
  p[2] = uint8_t(~p[2]);
}

Qt::BrushStyle BrushOf(TBrushStyle s) {
  switch (s) {
    case bsClear:
      return Qt::NoBrush;
    case bsHorizontal:
      return Qt::HorPattern;
    case bsVertical:
      return Qt::VerPattern;
    case bsFDiagonal:
      return Qt::BDiagPattern;
    case bsBDiagonal:
      return Qt::FDiagPattern;
    case bsCross:
      return Qt::CrossPattern;
    case bsDiagCross:
      return Qt::DiagCrossPattern;
    default:
      return Qt::SolidPattern;
  }
}

// Blue, green, red bytes to 32-bit pixels of the same size.
void ConvertToScreen(const QImage& From, QImage& To) {
  const int w = From.width();
  // The rows go over the image library's worker threads, as its kernels do.
  const uchar* from = From.constBits();
  // bits() may detach a shared image, so it is called once here, before the rows are handed to the
  // workers.
  uchar* to = To.bits();
  // Rows are padded to four bytes, so the line length is not simply three times the width: 5
  // pixels take 16 bytes, not 15.
  const qsizetype fromLine = From.bytesPerLine(), toLine = To.bytesPerLine();
  IEParallelRows(From.height(), true, [=](int y) {
    const uint8_t* s = from + fromLine * y;
    auto* d = reinterpret_cast<uint32_t*>(to + toLine * y);
    // The bytes 10, 20, 30 (hex) become FF302010: opaque alpha on top, then red, green and blue.
    for (int x = 0; x < w; ++x, s += 3) d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
  });
}

}  // namespace

const char* TDorozUvView::VersionText() { return "Endo image library 1.0 (2026-12)"; }

void TDorozUvView::Paint() {
  // repaint() paints at once, where update() would only schedule it.
  if (isVisible()) repaint();
}

void TDorozUvView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The border comes before the size check, so a view too small for any client area still shows
  // it.
  PaintBorder(painter);
  QRect client(ClientOrigin(), QSize(GetViewWidth(), GetViewHeight()));
  if (client.width() <= 0 || client.height() <= 0) return;
  // While the paint lock is held, nothing is rebuilt, no selection is drawn and OnPaint is not
  // called; the last finished screen copy is shown instead.
  if (paintLock_ == 0) {
    // Exceptions must not leave a Qt event handler. After a failed build backBufferDirty_ stays
    // set, so the next paint tries again.
    try {
      if (backBuffer_.size() != client.size()) backBufferDirty_ = true;
      if (backBufferDirty_) RebuildBackBuffer();
    } catch (const std::exception& e) {
      // The screen keeps the last complete picture.
      qWarning("Image view: drawing failed: %s", e.what());
    }
    if (!backBuffer_.isNull()) {
      // This path takes the 24-bit back buffer itself; the other one takes the 32-bit copy that
      // RebuildBackBuffer made from it.
      if (ForceDrawDib) {
        IEDrawDibDraw(drawDib_, painter, client.left(), client.top(), backBuffer_.width(), backBuffer_.height(),
                      backBuffer_, 0, 0, backBuffer_.width(), backBuffer_.height(), 0);
      } else {
        painter.drawImage(client.topLeft(), screenCopy_);
      }
    }
    nextPaintFull_ = false;
    painter.save();
    // DrawSelection works in client coordinates, so the origin moves to the client corner, and the
    // clip keeps outlines and grips off the border.
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    try {
      DrawSelection(painter);
    } catch (const std::exception& e) {
      qWarning("Image view: drawing the selection failed: %s", e.what());
    }
    painter.restore();
    if (OnPaint) OnPaint(this);
  } else if (!screenCopy_.isNull()) {
    painter.drawImage(client.topLeft(), screenCopy_);
  }
  if (drawVersion_) DrawBanner(painter);
}

void TDorozUvView::RebuildBackBuffer() {
  QSize size(GetViewWidth(), GetViewHeight());
  // Built aside and swapped in only when complete.
  if (spare_.size() != size) spare_ = QImage(size, QImage::Format_BGR888);
  // Moving leaves spare_ empty. If drawing fails it stays so, and the next build allocates a new
  // image.
  QImage work = std::move(spare_);
  if (work.isNull()) throw EOutOfMemory("Not enough memory for the view's back buffer");
  // The new image has to be in backBuffer_ while drawing, since DrawLayers writes to that member
  // and RefreshMagnifier reads from it. The old picture waits in work.
  std::swap(work, backBuffer_);
  try {
    // The image is not cleared first and may hold an older picture, so DrawLayers has to cover the
    // whole of it, by the background or by a first layer that hides it.
    DrawLayers();
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
  } catch (...) {
    std::swap(work, backBuffer_);  // the previous picture comes back
    throw;
  }
  spare_ = std::move(work);  // the old picture's memory serves the next build
  // The screen takes 32-bit pixels: converted once per build, so a repaint
  // that finds the buffer clean is a plain copy.
  if (screenCopy_.size() != backBuffer_.size()) screenCopy_ = QImage(backBuffer_.size(), QImage::Format_RGB32);
  ConvertToScreen(backBuffer_, screenCopy_);
  ++backBufferBuilds_;
  // Cleared only after the conversion, when both images are complete; an exception earlier leaves
  // the buffer marked dirty.
  backBufferDirty_ = false;
}

void TDorozUvView::PrepareZoomTables() {
  // Screen column to bitmap column, the same mapping as ClientToBitmapX, so
  // that what is drawn and what the mouse hits agree.
  int bw = ImageWidth(), bh = ImageHeight();
  // Entry 0 belongs to the first column of the image area: with imageAreaLeft_ 12 it holds the
  // bitmap column under client column 12. The entries are clamped to the bitmap, or to 0 if it is
  // empty.
  colMap_.resize(size_t(std::max(0, destW_)));
  rowMap_.resize(size_t(std::max(0, destH_)));
  for (int x = 0; x < destW_; ++x)
    colMap_[size_t(x)] = std::clamp(ClientToBitmapX(imageAreaLeft_ + x), 0, std::max(0, bw - 1));
  for (int y = 0; y < destH_; ++y)
    rowMap_[size_t(y)] = std::clamp(ClientToBitmapY(imageAreaTop_ + y), 0, std::max(0, bh - 1));
}

// True means the background can be skipped. A needless false costs one extra fill, but a wrong
// true would leave pixels of an older picture showing. Alpha does not count against the layer when
// it is switched off or marked full.
bool TDorozUvView::BackgroundHidden(TIELayer& First) {
  bool covers = imageAreaLeft_ == 0 && imageAreaTop_ == 0 && destW_ >= GetViewWidth() && destH_ >= GetViewHeight();
  bool opaque = !enableAlphaChannel_ || !First.Bitmap()->HasAlphaChannel() || First.Bitmap()->GetAlphaChannel()->Full();
  return First.Left == 0 && First.Top == 0 && covers && First.Opacity == 255 && opaque;
}

void TDorozUvView::DrawLayers() {
  QImage& target = backBuffer_;
  // SyncLayers may resize bitmaps, so it runs before the extent, the view rectangles and the size
  // checks that follow.
  SyncLayers();
  UpdateImageExtent();
  UpdateViewRects();
  // The current layer decides for the whole stack: if its bitmap is empty or its alpha channel
  // differs in size, just the background is painted.
  bool drawable = bitmap_->Width() > 0 && bitmap_->Height() > 0;
  if (drawable && bitmap_->HasAlphaChannel()) {
    TIEBitmap* a = bitmap_->GetAlphaChannel();
    drawable = a->Width() == bitmap_->Width() && a->Height() == bitmap_->Height();
  }
  bool drawnAny = false;
  std::vector<uint8_t*> rows;
  for (size_t i = 0; drawable && i < layers_.size(); ++i) {
    TIELayer& layer = *layers_[i];
    TIEBitmap* lb = layer.Bitmap();
    // A bitmap of at most 1x1 counts as empty, while one of 1x50 is still drawn.
    if (!layer.Visible || (lb->Width() <= 1 && lb->Height() <= 1)) continue;
    if (destW_ <= 0 || destH_ <= 0) break;
    bool first = !drawnAny;
    // The background waits until the first layer that will be drawn is known, because that layer
    // may hide it.
    if (first && !BackgroundHidden(layer)) PaintBackground(target);
    drawnAny = true;
    // While filterDelay_ runs, layers are drawn unfiltered, which is quicker. SelectionTimerTick
    // counts it down and asks for a filtered picture at 0.
    TResampleFilter filter = filterDelay_ == 0 ? zoomFilter_ : rfNone;
    bool solidFirst = first && backgroundStyle_ == iebsSolid;
    // Aligned layers share one source and one destination rectangle. Left and Top play no part,
    // and the loop continues before ClientRect is set or a frame is drawn.
    if (alignLayers_) {
      PrepareZoomTables();
      lb->RenderToTBitmap(target, &rows, &colMap_, &rowMap_, nullptr, imageAreaLeft_, imageAreaTop_, destW_, destH_,
                          srcX_, srcY_, srcW_, srcH_, enableAlphaChannel_, solidFirst, layer.Opacity,
                          zoom_ != 100 ? filter : rfNone, false, layer.BlendMode);
      continue;
    }
    // The lens copies from the back buffer as drawn so far, so it shows the layers below it and
    // has to be refreshed at this point of the loop. The bottom layer has nothing beneath it to
    // magnify.
    if (i > 0 && layer.Magnifier && layer.MagnifyFactor >= 1) RefreshMagnifier(layer);
    int x1 = BitmapToClientX(layer.Left), y1 = BitmapToClientY(layer.Top);
    // The far edge is converted as a position, not as a scaled width, so that layers which touch
    // in the bitmap also touch on screen at any zoom.
    int x2 = BitmapToClientX(layer.Left + layer.ShownWidth()), y2 = BitmapToClientY(layer.Top + layer.ShownHeight());
    // Stored before clipping, so picking, grips and the frame use the full layer even when
    // ClipToImage cuts what is drawn.
    layer.ClientRect = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    int sx = 0, sy = 0, sw = lb->Width(), sh = lb->Height();
    int dx = x1, dy = y1, dw = x2 - x1, dh = y2 - y1;
    if (layer.ClipToImage && dw > 0 && dh > 0) {
      int ix1 = BitmapToClientX(0), iy1 = BitmapToClientY(0);
      int ix2 = BitmapToClientX(layers_[0]->Bitmap()->Width()), iy2 = BitmapToClientY(layers_[0]->Bitmap()->Height());
      // Cuts a destination span to lo..hi and shortens the source in proportion. With lo 0, hi 50,
      // d -20, dsize 80, s 0 and ssize 40, the first cut gives d 0, dsize 60, s 10, ssize 30, and
      // the second gives dsize 50, ssize 25. The caller must pass dsize above 0, as it is the
      // divisor.
      auto clip = [](int& d, int& dsize, int& s, int& ssize, int lo, int hi) {
        if (d < lo) {
          int cut = lo - d;
          int scut = static_cast<int>(int64_t(cut) * ssize / dsize);
          d = lo;
          dsize -= cut;
          s += scut;
          ssize -= scut;
        }
        // A layer wholly before lo has no size left after the first cut, so the division is
        // skipped. The size test before rendering then drops the layer.
        if (dsize > 0 && d + dsize > hi) {
          int cut = d + dsize - hi;
          ssize -= static_cast<int>(int64_t(cut) * ssize / dsize);
          dsize -= cut;
        }
      };
      clip(dx, dw, sx, sw, ix1, ix2);
      if (dw > 0) clip(dy, dh, sy, sh, iy1, iy2);
    }
    bool explicitSize = layer.Width > 0 || layer.Height > 0;
    // Filtering is used only where scaling may occur: with an explicit layer size or a zoom other
    // than 100.
    TResampleFilter lf = (filterDelay_ == 0 && (explicitSize || zoom_ != 100)) ? zoomFilter_ : rfNone;
    if (dw > 0 && dh > 0 && sw > 0 && sh > 0)
      lb->RenderToTBitmap(target, &rows, nullptr, nullptr, nullptr, dx, dy, dw, dh, sx, sy, sw, sh, enableAlphaChannel_,
                          solidFirst, layer.Opacity, lf, false, layer.BlendMode);
    // Drawn inside the loop, so higher layers cover the frames of lower ones.
    DrawLayerFrame(target, layer, int(i) == layersCurrent_);
  }
  if (!drawnAny) PaintBackground(target);
  // These selection effects go into the back buffer and change only when it is rebuilt, while
  // DrawSelection paints the outline afresh on top of it.
  if (polygon_.visible && hasSelection_ && drawable) {
    if (selectionOptions_ & IESO(iesoFilled))
      mask_->DrawInverted(target, imageAreaLeft_, imageAreaTop_, destW_, destH_, srcX_, srcY_, srcW_, srcH_);
    if (selectionOptions_ & IESO(iesoMarkOuter))
      mask_->ShadeUnselected(target, imageAreaLeft_, imageAreaTop_, srcX_, srcY_, srcW_, srcH_, destW_, destH_);
  }
  if (PixelGrid && zoom_ >= kPixelGridZoom && drawable) DrawPixelGrid(target);
}

void TDorozUvView::PaintBackground(QImage& Target) {
  QPainter p(&Target);
  QRect all = Target.rect();
  QColor bg = ToQColor(Background());
  QRect area(imageAreaLeft_, imageAreaTop_, extentX_, extentY_);
  switch (backgroundStyle_) {
    case iebsCropped:
      p.fillRect(all, ToQColor(kBtnFace));
      // The frame lies outside the image, two pixels away on each side, so it covers none of the
      // picture.
      if (area.width() >= 2 && area.height() >= 2)
        IEDraw3DFrame(p, area.left() - 2, area.top() - 2, area.right() + 2, area.bottom() + 2, kBtnShadow,
                      kBtnHighlight);
      break;
    case iebsCropShadow:
      p.fillRect(all, ToQColor(kBtnFace));
      if (area.width() > 1 && area.height() > 1) {
        // With the image's right edge at 99, the shadow takes columns 100 to 104 and starts five
        // pixels below the top, as if lit from the upper left.
        IEDrawVertShadow(p, area.right() + 1, area.top() + kShadowWidth, area.right() + kShadowWidth,
                         area.bottom() + kShadowWidth, 2);
        IEDrawHorizShadow(p, area.left() + kShadowWidth, area.bottom() + 1, area.right() + kShadowWidth,
                          area.bottom() + kShadowWidth, 2);
      }
      break;
    default:
      IEPaintBackgroundStyle(
          p, all, backgroundStyle_, bg,
          TIEBackgroundPainterSettings{CheckerCellSize, BrushOf(CheckerBrushStyle), ToQColor(GradientColor2)});
      break;
  }
}

void TDorozUvView::RefreshMagnifier(TIELayer& Layer) {
  TIEBitmap* b = Layer.Bitmap();
  // A layer without an explicit size keeps the size of its own bitmap.
  int W = Layer.Width > 0 ? Layer.Width : b->Width();
  int H = Layer.Height > 0 ? Layer.Height : b->Height();
  if (W <= 0 || H <= 0) return;
  // Reallocated only when size or format differ, so an unchanged lens reuses its memory. The loops
  // below write three bytes per pixel and need ie24RGB.
  if (b->Width() != W || b->Height() != H || b->PixelFormat() != ie24RGB) b->Allocate(W, H, ie24RGB);
  const QImage& src = backBuffer_;
  // The source is already zoomed, so the zoom is divided out. Width 100 and factor 2 read 50
  // buffer pixels at zoomD100_ 1, but 100 at zoomD100_ 2, where the lens itself is shown 200 wide.
  double f = Layer.MagnifyFactor / zoomD100_;
  int sw = static_cast<int>(W / f), sh = static_cast<int>(H / f);
  // The centre of the lens on screen; the source rectangle is laid around it, so the middle of the
  // lens shows what lies right beneath.
  int cx = BitmapToClientX(Layer.Left) + static_cast<int>(W * zoomD100_ / 2);
  int cy = BitmapToClientY(Layer.Top) + static_cast<int>(H * zoomD100_ / 2);
  int sl = cx - sw / 2, st = cy - sh / 2;
  TRGB bg = IEColorToRGB(Background());
  // Only the part of the source rectangle inside the back buffer is read.
  for (int y = 0; y < H; ++y) {
    uint8_t* d = b->GetScanline(y);
    // Nearest source row: with sh 50 and H 100, rows 0 and 1 both read the first one. The 64-bit
    // product cannot overflow.
    int sy = st + static_cast<int>(int64_t(y) * sh / H);
    const uint8_t* srow = (sy >= 0 && sy < src.height()) ? src.constScanLine(sy) : nullptr;
    for (int x = 0; x < W; ++x) {
      int sx = sl + static_cast<int>(int64_t(x) * sw / W);
      if (srow != nullptr && sx >= 0 && sx < src.width()) {
        d[x * 3] = srow[sx * 3];  // both are blue, green, red
        d[x * 3 + 1] = srow[sx * 3 + 1];
        d[x * 3 + 2] = srow[sx * 3 + 2];
      } else {
        // Lens pixels whose source falls outside the back buffer show the background colour.
        d[x * 3] = bg.b;
        d[x * 3 + 1] = bg.g;
        d[x * 3 + 2] = bg.r;
      }
    }
  }
  TIEBitmap* a = b->GetAlphaChannel();
  if (Layer.MagnifierShape == 0) {
    a->Fill(255);
  } else {
    a->Fill(0);
    // The ellipse leaves transparent corners, so the channel must not pass as fully opaque.
    a->SetFull(false);
    double rx = (W - 1) / 2.0, ry = (H - 1) / 2.0;
    for (int y = 0; y < H; ++y) {
      uint8_t* row = a->GetScanline(y);
      for (int x = 0; x < W; ++x) {
        // Coordinates are scaled to -1..1. At W and H 101 the corner gives 1 + 1 = 2 and stays
        // transparent, while the middle of the left edge gives 1 and is opaque. A side one pixel
        // long has radius 0 and counts as centred, which avoids a division by zero.
        double nx = rx > 0 ? (x - rx) / rx : 0, ny = ry > 0 ? (y - ry) / ry : 0;
        if (nx * nx + ny * ny <= 1.0) row[x] = 255;
      }
    }
  }
}

void TDorozUvView::DrawLayerFrame(QImage& Target, TIELayer& Layer, bool Current) {
  bool layerModes = mouseInteract_ & IEMI(miMoveLayers, miResizeLayers);
  // The current layer gets a frame only while the mouse can move or resize layers, the others only
  // with ShowAllLayerFrames.
  bool frame = Layer.ShowFrame && ((Current && layerModes) || (!Current && ShowAllLayerFrames));
  if (!frame) return;
  QRect r = Layer.ClientRect;
  // Dotted inverting frame: every other pixel along the edges.
  for (int x = r.left(); x <= r.right(); x += 2) {
    InvertPixel(Target, x, r.top());
    InvertPixel(Target, x, r.bottom());
  }
  // The corner rows were done above, so the columns start two pixels lower and stop before the
  // bottom; inverting a corner twice would wipe it out.
  for (int y = r.top() + 2; y < r.bottom(); y += 2) {
    InvertPixel(Target, r.left(), y);
    InvertPixel(Target, r.right(), y);
  }
  if (Current && (mouseInteract_ & IEMI(miResizeLayers)) && !Layer.Locked) {
    QPainter p(&Target);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // The positions follow the numbering of FindLayerGrip and have to stay in step with it, or the
    // mouse would catch another grip than the one shown.
    for (TIEGrip g = 1; g <= 8; ++g) {
      QPoint c;
      switch (g) {
        case 1:
          c = r.topLeft();
          break;
        case 2:
          c = r.topRight();
          break;
        case 3:
          c = r.bottomRight();
          break;
        case 4:
          c = r.bottomLeft();
          break;
        case 5:
          c = QPoint(r.left(), r.center().y());
          break;
        case 6:
          c = QPoint(r.right(), r.center().y());
          break;
        case 7:
          c = QPoint(r.center().x(), r.top());
          break;
        default:
          c = QPoint(r.center().x(), r.bottom());
          break;
      }
      // The outline adds a pixel to the given size, so 7 draws 8: a centre at 100 covers 96 to
      // 103, the same square FindLayerGrip tests.
      p.drawRect(c.x() - kLayerGripSize / 2, c.y() - kLayerGripSize / 2, kLayerGripSize - 1, kLayerGripSize - 1);
    }
  }
}

void TDorozUvView::DrawPixelGrid(QImage& Target) {
  // Lines are limited to the part of the image area inside the target, because the loops below
  // write to memory without further checks.
  int x1 = std::max(0, imageAreaLeft_), y1 = std::max(0, imageAreaTop_);
  int x2 = std::min(Target.width(), imageAreaLeft_ + destW_), y2 = std::min(Target.height(), imageAreaTop_ + destH_);
  if (x2 <= x1 || y2 <= y1) return;
  uint8_t* bits = Target.bits();
  const qsizetype stride = Target.bytesPerLine();
  auto invert = [](uint8_t* p) {
    p[0] = uint8_t(~p[0]);
    p[1] = uint8_t(~p[1]);
    p[2] = uint8_t(~p[2]);
  };
  // Runs one past the last source column to include its far edge; lines outside the limits are
  // skipped. At zoom 400 the lines are 4 pixels apart.
  for (int bx = srcX_; bx <= srcX_ + srcW_; ++bx) {
    int x = BitmapToClientX(bx);
    if (x < x1 || x >= x2) continue;
    for (int y = y1; y < y2; ++y) invert(bits + y * stride + x * 3);
  }
  for (int by = srcY_; by <= srcY_ + srcH_; ++by) {
    int y = BitmapToClientY(by);
    if (y < y1 || y >= y2) continue;
    uint8_t* row = bits + y * stride;
    // Where a row crosses a column the pixel is inverted a second time and shows the picture's own
    // colour.
    for (int x = x1; x < x2; ++x) invert(row + x * 3);
  }
}

void TDorozUvView::DrawBanner(QPainter& Painter) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(kBannerFontPx);
  Painter.setFont(font);
  QString text = QString::fromUtf8(VersionText());
  QRect box = Painter.fontMetrics().boundingRect(text).adjusted(-2, -1, 2, 1);
  QRect client(ClientOrigin(), QSize(GetViewWidth(), GetViewHeight()));
  // The text bounds only supply the size; the position is set here, at the bottom right of the
  // client area.
  box.moveBottomRight(client.bottomRight());
  Painter.fillRect(box, Qt::white);
  Painter.setPen(Qt::black);
  Painter.drawText(box, Qt::AlignCenter, text);
}

// Draws both end points and moves Phase on by one per pixel, so a caller that passes the same
// variable again continues the dashes over the next segment.
void TDorozUvView::DrawDashedLine(QPainter& Painter, QPoint A, QPoint B, int& Phase) {
  // Four pixels of colour 1, four of colour 2.
  QColor c1 = ToQColor(outlineColor1_), c2 = ToQColor(outlineColor2_);
  int dx = std::abs(B.x() - A.x()), dy = -std::abs(B.y() - A.y());
  int sx = A.x() < B.x() ? 1 : -1, sy = A.y() < B.y() ? 1 : -1;
  // Bresenham's method with dy kept negative. From (0,0) to (3,1), err starts at 2 and the points
  // are (0,0), (1,0), (2,1), (3,1). If A equals B, one point is drawn.
  int err = dx + dy, x = A.x(), y = A.y();
  for (;;) {
    Painter.setPen((Phase & 7) < 4 ? c1 : c2);
    Painter.drawPoint(x, y);
    ++Phase;
    if (x == B.x() && y == B.y()) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void TDorozUvView::DrawSelection(QPainter& Painter) {
  if (paintLock_ > 0 || autoScrolling_) return;
  bool busy = SelectionBusy() || drag_ == Drag::Grip;
  // The mask outline waits until the user has finished dragging and, with DelayOutline, until
  // outlineDelay_ has run out. Until then a visible polygon is drawn with plain dashed lines.
  const bool antsDue = !mask_->IsEmpty() && !busy && !(outlineDelay_ > 0 && DelayOutline);
  auto drawAnts = [&] {
    Painter.save();
    // The outline is drawn from 0,0, so the origin is moved to the corner of the image area.
    Painter.translate(imageAreaLeft_, imageAreaTop_);
    mask_->DrawOutline(Painter, 0, 0, static_cast<uint32_t>(outlineColor1_), static_cast<uint32_t>(outlineColor2_),
                       animCounter_, srcX_, srcY_, srcW_, srcH_, destW_, destH_);
    Painter.restore();
  };
  const bool maskOnly = hasSelection_ && (!polygon_.visible || polygon_.points.empty());
  if (maskOnly && antsDue) {
    // A region the magic wand filled or marked has a mask and no polygon:
    // its outline is the mask's.
    drawAnts();
  } else if (polygon_.visible && !polygon_.points.empty()) {
    bool rect = SelectionIsRectangular();
    // Grips are left out while the rectangle is being drawn or moved.
    if (polygon_.grips && rect && drag_ != Drag::Rectangle && drag_ != Drag::Move) {
      Painter.setPen(ToQColor(HandlePenColor));
      Painter.setBrush(QBrush(ToQColor(HandleFillColor), BrushOf(HandleBrushStyle)));
      auto grip = [&](QPoint c) {
        Painter.drawRect(c.x() - HandleHalfSize, c.y() - HandleHalfSize, 2 * HandleHalfSize, 2 * HandleHalfSize);
      };
      std::vector<QPoint> pts;
      for (const QPoint& p : polygon_.points) pts.emplace_back(BitmapToClientX(p.x()), BitmapToClientY(p.y()));
      for (const QPoint& c : pts) grip(c);
      // Edge grips sit halfway between neighbouring corners: (10,10) and (50,10) give (30,10). The
      // modulo joins the last corner to the first.
      if (EdgeHandles)
        for (int i = 0; i < 4; ++i) grip((pts[size_t(i)] + pts[size_t((i + 1) % 4)]) / 2);
      Painter.setBrush(Qt::NoBrush);
    }
    if (antsDue) {
      drawAnts();
    } else {
      const auto& pts = polygon_.points;
      if (rect) {
        // Edges drawn one pixel inside the right and bottom edge.
        int x1 = BitmapToClientX(pts[0].x()), y1 = BitmapToClientY(pts[0].y());
        int x2 = BitmapToClientX(pts[2].x()) - 1, y2 = BitmapToClientY(pts[2].y()) - 1;
        // The phase restarts for each edge, so the dashes at its starting corner stay put while
        // the rectangle changes size.
        int ph = 0;
        DrawDashedLine(Painter, {x1, y1}, {x2, y1}, ph);
        ph = 0;
        DrawDashedLine(Painter, {x2, y1}, {x2, y2}, ph);
        ph = 0;
        DrawDashedLine(Painter, {x2, y2}, {x1, y2}, ph);
        ph = 0;
        DrawDashedLine(Painter, {x1, y2}, {x1, y1}, ph);
      } else {
        int ph = polygon_.animPhase;
        size_t start = 0;
        // The loop goes one past the end, so the end of the list closes the last piece just as a
        // separator does. For A B C, separator, D E F it draws AB, BC, CA, then DE, EF, FD. The
        // last piece stays unclosed while polygonOpen_ is set, and a piece of one point draws
        // nothing.
        for (size_t i = 0; i <= pts.size(); ++i) {
          bool end = i == pts.size() || pts[i].x() == IESelectionSeparator;
          if (!end) continue;
          bool last = i == pts.size();
          bool open = last && polygonOpen_;
          for (size_t k = start; k + 1 < i; ++k)
            DrawDashedLine(Painter, {BitmapToClientX(pts[k].x()), BitmapToClientY(pts[k].y())},
                           {BitmapToClientX(pts[k + 1].x()), BitmapToClientY(pts[k + 1].y())}, ph);
          if (i > start + 1 && !open)
            DrawDashedLine(Painter, {BitmapToClientX(pts[i - 1].x()), BitmapToClientY(pts[i - 1].y())},
                           {BitmapToClientX(pts[start].x()), BitmapToClientY(pts[start].y())}, ph);
          start = i + 1;
        }
      }
    }
  }
  // Rubber band of an open polygon: from the last point to the mouse.
  if (polygonOpen_ && !lasso_ && !leftDown_ && !polygon_.points.empty() &&
      polygon_.points.back().x() != IESelectionSeparator) {
    Painter.save();
    // White combined by XOR inverts what lies beneath, so the line shows on both light and dark
    // pictures.
    Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    Painter.setPen(Qt::white);
    QPoint last(BitmapToClientX(polygon_.points.back().x()), BitmapToClientY(polygon_.points.back().y()));
    Painter.drawLine(last, mousePos_);
    Painter.restore();
  }
  // SelectionTimerTick uses the same condition. They must agree, or a paint would restart the
  // timer that the tick has just stopped.
  bool animate = filterDelay_ > 0 || outlineDelay_ > 0 ||
                 (hasSelection_ && polygon_.animated && (polygon_.visible || !mask_->IsEmpty()));
  if (animate && !selectionTimer_.isActive()) selectionTimer_.start();
  if (!animate && selectionTimer_.isActive()) selectionTimer_.stop();
}

bool TDorozUvView::SelectionTimerActive() const { return selectionTimer_.isActive(); }

void TDorozUvView::SelectionTimerTick() {
  // The animation stands still while the selection is being worked on.
  if (polygon_.animated && !SelectionBusy()) {
    polygon_.animPhase = (polygon_.animPhase + 1) % 10;
    ++animCounter_;
  }
  if (outlineDelay_ > 0) --outlineDelay_;
  if (filterDelay_ > 0) {
    --filterDelay_;
    // With filterDelay_ 2, the first tick leaves 1 and the second reaches 0. Only then is a new
    // picture requested, which DrawLayers renders with zoomFilter_.
    if (filterDelay_ == 0) Update();
  }
  bool animate = filterDelay_ > 0 || outlineDelay_ > 0 ||
                 (hasSelection_ && polygon_.animated && (polygon_.visible || !mask_->IsEmpty()));
  if (!animate) selectionTimer_.stop();
  // Qt's update() only schedules a paint and leaves the back buffer clean, so a tick costs a copy
  // and a new outline. It also runs after the timer stops, so that the final state gets painted.
  update();
}
