/*
 * Paints skin bitmaps onto widgets and derives window regions and turned copies from them. A strip
 * holds several states of one element, and SkinStateRect finds the piece for the wanted state. The
 * frame, bar and single-state routines compose that piece off screen at the target's size, then
 * pass it to Blit, which copies it whole or leaves out the key colour through DrawTransparent.
 * DrawSkinFrameEdges paints straight onto the caller's painter instead, so what lies inside the
 * frame survives. The remaining helpers work on whole bitmaps or set a property by name, and no
 * state is kept between calls.
 */
#include "skin/skin_draw.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <vector>

namespace {

bool Inverted(const QRect& r) { return r.width() < 0 || r.height() < 0; }

// TColor keeps red in its lowest byte while QRgb keeps it in the third, so the bytes are swapped:
// 0x0000FF becomes qRgb(255, 0, 0). Bits above the low 24 are dropped.
QRgb ToRgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Scales the source piece into the destination piece; empty pieces draw
// nothing.
void StretchPiece(QPainter& p, int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  p.drawImage(QRect(dx, dy, dw, dh), src, QRect(sx, sy, sw, sh));
}

// The nine pieces of a frame, without or with the centre.
void DrawFramePieces(QPainter& p, const QPoint& at, const QSize& size, const QImage& strip, const QRect& state,
                     TSkinMargins m, bool withCentre, bool tile) {
  const int W = size.width(), H = size.height();
  // Margins that do not fit are given up in pairs, each axis on its own. With left and right 4 and
  // a target 6 wide, both become 0: corners and side edges vanish, and the top, bottom and centre
  // pieces span the full width. The parameter is a copy, so the caller's margins stay as they
  // were.
  if (W < m.Left + m.Right) m.Left = m.Right = 0;
  if (H < m.Top + m.Bottom) m.Top = m.Bottom = 0;
  const int l = m.Left, t = m.Top, r = m.Right, b = m.Bottom;
  const int x0 = state.x(), y0 = state.y(), fw = state.width(), fh = state.height();
  const int ox = at.x(), oy = at.y();

  if (l * t > 0) StretchPiece(p, ox, oy, l, t, strip, x0, y0, l, t);
  if (l * b > 0) StretchPiece(p, ox, oy + H - b, l, b, strip, x0, y0 + fh - b, l, b);
  if (r * t > 0) StretchPiece(p, ox + W - r, oy, r, t, strip, x0 + fw - r, y0, r, t);
  // Edges stretch along their length only. With a state 30 high, top and bottom margins 5 and a
  // target 60 high, 20 source rows fill 50 rows while the width stays l.
  if (l > 0) StretchPiece(p, ox, oy + t, l, H - t - b, strip, x0, y0 + t, l, fh - t - b);
  if (t > 0) StretchPiece(p, ox + l, oy, W - l - r, t, strip, x0 + l, y0, fw - l - r, t);
  if (withCentre) {
    const int cw = fw - l - r, ch = fh - t - b;
    if (!tile) {
      StretchPiece(p, ox + l, oy + t, W - l - r, H - t - b, strip, x0 + l, y0 + t, cw, ch);
    } else if (cw > 0 && ch > 0) {
      // Whole tiles; the last ones may spill into the right and bottom
      // areas, which the pieces drawn afterwards cover.
      const QImage piece = strip.copy(x0 + l, y0 + t, cw, ch);
      for (int y = t; y < H - b; y += ch) {
        for (int x = l; x < W - r; x += cw) p.drawImage(QPoint(ox + x, oy + y), piece);
      }
    }
  }
  if (r * b > 0) StretchPiece(p, ox + W - r, oy + H - b, r, b, strip, x0 + fw - r, y0 + fh - b, r, b);
  if (r > 0) StretchPiece(p, ox + W - r, oy + t, r, H - t - b, strip, x0 + fw - r, y0 + t, r, fh - t - b);
  if (b > 0) StretchPiece(p, ox + l, oy + H - b, W - l - r, b, strip, x0 + l, y0 + fh - b, fw - l - r, b);
}

// The image must already have the target's size, because only the target's top left corner is used
// to place it in the opaque case.
void Blit(QPainter& dc, const QRect& target, const QImage& image, bool transparent) {
  if (transparent) {
    DrawTransparent(dc, target, image, kSkinTransparentColour);
  } else {
    dc.drawImage(target.topLeft(), image);
  }
}

QImage NewTarget(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

}  // namespace

// States count from 1, and a state out of range is clamped to the nearest one, so 0 gives the
// first. A count below 1 means one state. The division rounds down: a strip 100 wide with 3 states
// gives pieces of 33, state 3 starts at 66 and the last column is unused.
QRect SkinStateRect(const QImage& strip, bool stacked, int count, int state) {
  const int n = count < 1 ? 1 : count;
  const int s = state < 1 ? 1 : (state > n ? n : state);
  if (stacked) {
    const int fh = strip.height() / n;
    return QRect(0, (s - 1) * fh, strip.width(), fh);
  }
  const int fw = strip.width() / n;
  return QRect((s - 1) * fw, 0, fw, strip.height());
}

// An empty target gives a null image, whereas a null strip gives a black image of the target's
// size.
QImage BuildSkinFrame(const QSize& target, const QImage& strip, const TSkinMargins& margins, bool stacked, bool tile,
                      int count, int state) {
  if (target.width() <= 0 || target.height() <= 0) return QImage();
  QImage result = NewTarget(target);
  if (strip.isNull()) return result;
  QPainter p(&result);
  // Strip pixels replace the black ground instead of blending with it. Smoothing stays off, as is
  // the painter's default, so scaling repeats or skips existing pixels; mixed ones would no longer
  // equal the key colour that DrawTransparent looks for.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  DrawFramePieces(p, QPoint(0, 0), target, strip, SkinStateRect(strip, stacked, count, state), margins, true, tile);
  return result;
}

void DrawSkinFrame(QPainter& dc, const QRect& target, const QImage& strip, bool stacked, bool tile, bool transparent,
                   int count, int state, const TSkinMargins& margins) {
  if (Inverted(target) || target.isEmpty()) return;
  Blit(dc, target, BuildSkinFrame(target.size(), strip, margins, stacked, tile, count, state), transparent);
}

// Leaves the centre untouched. A target too small for its margins on both axes gets nothing drawn,
// since DrawFramePieces then sets all four margins to 0 and the centre is not requested.
void DrawSkinFrameEdges(QPainter& dc, const QRect& target, const QImage& strip, bool stacked, int count, int state,
                        const TSkinMargins& margins) {
  if (Inverted(target) || target.isEmpty() || strip.isNull()) return;
  dc.save();
  dc.setRenderHint(QPainter::SmoothPixmapTransform, false);  // nearest pixel, like the other routines
  DrawFramePieces(dc, target.topLeft(), target.size(), strip, SkinStateRect(strip, stacked, count, state), margins,
                  false, false);
  dc.restore();
}

void DrawSkinBar(QPainter& canvas, const QRect& target, const QImage& strip, bool stacked, bool transparent, int count,
                 int state, const TSkinMargins& margins) {
  if (Inverted(target) || target.isEmpty()) return;
  const QRect st = SkinStateRect(strip, stacked, count, state);
  const int W = target.width(), H = target.height();
  const int L = margins.Left, R = margins.Right;
  const int x0 = st.x(), y0 = st.y(), fw = st.width(), fh = st.height();
  QImage bar = NewTarget(target.size());
  {
    QPainter p(&bar);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    StretchPiece(p, 0, 0, L, H, strip, x0, y0, L, fh);
    // A state no wider than its two ends has no middle to repeat.
    const int m = fw - L - R;
    if (m > 0) {
      // The middle repeats at its own width and is stretched only in height. With W 100, both ends
      // 10 and a state 50 wide, m is 30 and copies start at 10, 40 and 70; the last one reaches
      // 100 and runs over the right end's place.
      for (int x = L; x < W - R; x += m) StretchPiece(p, x, 0, m, H, strip, x0 + L, y0, m, fh);
    }
    // Drawn last so that it covers the overrun of the middle. The ends keep their full width here,
    // so in a target narrower than both together the right end overlaps the left.
    StretchPiece(p, W - R, 0, R, H, strip, x0 + fw - R, y0, R, fh);
  }
  Blit(canvas, target, bar, transparent);
}

// Stretches the whole state over the target without margins. States are taken side by side, never
// stacked.
void DrawSkinState(QPainter& dc, const QRect& target, const QImage& strip, bool transparent, int count, int state) {
  if (Inverted(target) || target.isEmpty()) return;
  const QRect st = SkinStateRect(strip, false, count, state);
  QImage image = NewTarget(target.size());
  {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    StretchPiece(p, 0, 0, target.width(), target.height(), strip, st.x(), st.y(), st.width(), st.height());
  }
  Blit(dc, target, image, transparent);
}

void DrawTransparent(QPainter& dc, const QRect& target, const QImage& bitmap, TColor transparentColour) {
  if (Inverted(target) || target.isEmpty() || bitmap.isNull()) return;
  // The bitmap is not scaled: what exceeds the target is cut off, and a smaller bitmap leaves the
  // rest of the target as it was.
  const int w = IntMin(bitmap.width(), target.width());
  const int h = IntMin(bitmap.height(), target.height());
  QImage masked = bitmap.copy(0, 0, w, h).convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ToRgb(transparentColour) & 0x00FFFFFF;
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(masked.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // Alpha is masked out of the comparison, so only the colour decides. A matching pixel
      // becomes 0, which is fully transparent; the change is made in a copy, not in the caller's
      // bitmap.
      if ((row[x] & 0x00FFFFFF) == key) row[x] = 0;
    }
  }
  dc.save();
  // Only a blending mode lets the cleared pixels show the ground beneath, so the mode is set
  // whatever the caller's painter was using.
  dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
  dc.drawImage(target.topLeft(), masked);
  dc.restore();
}

void TileDraw(QPainter& canvas, const QRect& target, const QImage& bitmap, const QRect& source) {
  if (source.width() <= 0 || source.height() <= 0 || Inverted(target) || target.isEmpty()) return;
  const QImage tile = bitmap.copy(source);
  canvas.save();
  // Tiles are drawn whole and the clip trims the last ones. With a target 50 wide starting at 100
  // and a tile 20 wide, tiles start at 100, 120 and 140, and the third is cut at 150. Intersecting
  // keeps the caller's own clip in force.
  canvas.setClipRect(target, Qt::IntersectClip);
  for (int y = target.top(); y < target.top() + target.height(); y += tile.height()) {
    for (int x = target.left(); x < target.left() + target.width(); x += tile.width()) {
      canvas.drawImage(QPoint(x, y), tile);
    }
  }
  canvas.restore();
}

// The region covers the pixels that are not transparent, moved by the offsets. A null or wholly
// transparent bitmap gives an empty region. The tolerances come in the order blue, green, red.
QRegion CreateRegionFromBitmap(const QImage& bitmap, int xOffset, int yOffset, int toleranceBlue, int toleranceGreen,
                               int toleranceRed, TColor transparentColour) {
  QRegion result;
  if (bitmap.isNull()) return result;
  const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
  const int r0 = transparentColour & 0xFF, g0 = (transparentColour >> 8) & 0xFF, b0 = (transparentColour >> 16) & 0xFF;
  // The tolerance only reaches upwards from the given colour: a channel of 250 with tolerance 10
  // accepts 250 to 255, but not 249.
  const int r1 = IntMin(255, r0 + toleranceRed), g1 = IntMin(255, g0 + toleranceGreen),
            b1 = IntMin(255, b0 + toleranceBlue);
  auto transparent = [&](QRgb px) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    return r >= r0 && r <= r1 && g >= g0 && g <= g1 && b >= b0 && b <= b1;
  };

  // Runs are gathered row by row in the banded order a region keeps; a row
  // whose runs equal the row above extends that band instead. Batches are
  // merged into the result.
  constexpr size_t kBatch = 2000;
  std::vector<QRect> rects;
  std::vector<QRect> row;
  rects.reserve(kBatch + 64);
  size_t bandStart = 0;
  bool haveBand = false;
  auto flush = [&]() {
    if (rects.empty()) return;
    QRegion batch;
    // setRects needs rectangles sorted by top, then left, that neither overlap nor touch sideways,
    // with equal heights for equal tops. The row scan provides this, since at least one
    // transparent pixel separates two runs.
    batch.setRects(rects.data(), static_cast<int>(rects.size()));
    result = result.isEmpty() ? batch : result.united(batch);
    rects.clear();
    haveBand = false;
  };
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    row.clear();
    int x = 0;
    while (x < w) {
      while (x < w && transparent(line[x])) ++x;
      const int start = x;
      while (x < w && !transparent(line[x])) ++x;
      // With 8 pixels of which 0, 1 and 5 are transparent, the runs are 2 to 4 (width 3) and 6 to
      // 7 (width 2). Transparent pixels at the end of a row leave start equal to w and add
      // nothing.
      if (x > start) row.emplace_back(start + xOffset, y + yOffset, x - start, 1);
    }
    // The current band is the tail of rects from bandStart on. An empty row ends it, so equal rows
    // on either side of a gap stay separate.
    bool same = haveBand && rects.size() - bandStart == row.size() && !row.empty();
    for (size_t i = 0; same && i < row.size(); ++i) {
      same = rects[bandStart + i].left() == row[i].left() && rects[bandStart + i].width() == row[i].width();
    }
    if (same) {
      for (size_t i = bandStart; i < rects.size(); ++i) rects[i].setHeight(rects[i].height() + 1);
      continue;
    }
    // Flushing happens between rows and before bandStart is taken, so a row's runs stay in one
    // batch and bandStart indexes the emptied list.
    if (rects.size() >= kBatch) flush();
    bandStart = rects.size();
    haveBand = !row.empty();
    rects.insert(rects.end(), row.begin(), row.end());
  }
  flush();
  return result;
}

// An unknown property or value name leaves the component unchanged without any report. Boolean
// properties accept only True and False, in any case.
void SetEnumPropByName(QObject* component, const char* propertyName, const QString& valueName) {
  if (component == nullptr) return;
  const QMetaObject* meta = component->metaObject();
  const int index = meta->indexOfProperty(propertyName);
  if (index < 0) return;
  const QMetaProperty property = meta->property(index);
  if (property.isEnumType()) {
    // Value names compare without regard to case, as property values in form
    // descriptions do.
    const QMetaEnum enumerator = property.enumerator();
    for (int i = 0; i < enumerator.keyCount(); ++i) {
      if (valueName.compare(QLatin1String(enumerator.key(i)), Qt::CaseInsensitive) == 0) {
        property.write(component, enumerator.value(i));
        return;
      }
    }
  } else if (property.metaType().id() == QMetaType::Bool) {
    if (valueName.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
      property.write(component, true);
    } else if (valueName.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
      property.write(component, false);
    }
  }
}

namespace {

// Gives three bytes per pixel, which the copying below relies on; any alpha is lost, so the
// bitmaps handed back are 24-bit too.
QImage As24Bit(const QImage& image) {
  return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

void MirrorBitmap(QImage& bitmap) {
  QImage image = As24Bit(bitmap);
  const int w = image.width();
  std::vector<uchar> buffer(static_cast<size_t>(w) * 3);
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    // The row is rewritten in place, so it is read from a copy; otherwise the second half would
    // fetch pixels already overwritten.
    std::copy(row, row + buffer.size(), buffer.begin());
    for (int i = 0; i < w; ++i) std::copy_n(&buffer[static_cast<size_t>(w - 1 - i) * 3], 3, row + i * 3);
  }
  bitmap = image;
}

void FlipBitmap(QImage& bitmap) {
  const QImage image = As24Bit(bitmap);
  QImage flipped(image.size(), QImage::Format_RGB888);
  const int h = image.height();
  // Only pixel bytes are copied, because scan lines are padded to four bytes: 5 pixels take 15
  // bytes of a 16-byte line.
  const size_t rowBytes = static_cast<size_t>(image.width()) * 3;
  for (int r = 0; r < h; ++r) std::copy_n(image.constScanLine(h - 1 - r), rowBytes, flipped.scanLine(r));
  bitmap = flipped;
}

// A quarter turn anticlockwise, swapping width and height: rows ABC, DEF become CF, BE, AD.
void RotateBitmapLeft(QImage& bitmap) {
  const QImage image = As24Bit(bitmap);
  const int w = image.width(), h = image.height();
  QImage rotated(h, w, QImage::Format_RGB888);
  // New row r is source column w - 1 - r read top to bottom.
  for (int r = 0; r < w; ++r) {
    uchar* out = rotated.scanLine(r);
    for (int c = 0; c < h; ++c) std::copy_n(image.constScanLine(c) + (w - 1 - r) * 3, 3, out + c * 3);
  }
  bitmap = rotated;
}

// A quarter turn clockwise: rows ABC, DEF become DA, EB, FC.
void RotateBitmapRight(QImage& bitmap) {
  const QImage image = As24Bit(bitmap);
  const int w = image.width(), h = image.height();
  QImage rotated(h, w, QImage::Format_RGB888);
  // New row r is source column r read bottom to top.
  for (int r = 0; r < w; ++r) {
    uchar* out = rotated.scanLine(r);
    for (int c = 0; c < h; ++c) std::copy_n(image.constScanLine(h - 1 - c) + r * 3, 3, out + c * 3);
  }
  bitmap = rotated;
}
