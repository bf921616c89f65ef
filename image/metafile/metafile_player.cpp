/*
 * Parses WMF and EMF files held in memory and replays their records through a QPainter. The
 * Metafile constructor recognises the format and works out the picture's size and box; Play then
 * walks the records and hands each to PlayWmfRecord or PlayEmfRecord. Those decode the fields
 * through Bytes and act on a Player, which holds the object table, the current drawing state and
 * the open path. Player's stack of saved states and the painter's own stack grow and shrink
 * together, and a change to the mapping has to be followed by Apply before anything is drawn.
 */
#include "image/metafile/metafile_player.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_packed_dib.h"
#include "platform/base/codepage.h"

namespace endo::metafile {

namespace {

// Saved states kept at most: a picture that saves more does not grow the stack.
constexpr size_t kMaxSaveDepth = 256;
// Largest picture side in pixels: a header announcing more is damaged.
constexpr int64_t kMaxPictureSide = 1 << 20;
// Widest pen, in logical units, that a record may ask for.
constexpr double kMaxPenWidth = 1e6;
// Largest bitmap, in pixels, a DIB record may carry: its rows become a
// 32-bit image of four bytes a pixel.
constexpr int64_t kMaxDibPixels = int64_t(1) << 26;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// Bounds-checked little-endian reads of one record (or the header).
class Bytes {
 public:
  // Keeps only the pointer, so the bytes must outlive this object. A read that does not fit gives
  // 0 instead of failing, which lets the record handlers read optional or cut fields without a
  // check of their own.
  Bytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t Size() const { return n_; }
  // Written as a subtraction so that a huge offset or length cannot wrap around: with 10 bytes,
  // offset 8 and length 4, it compares 4 with 2 and says no.
  bool Has(size_t off, size_t len) const { return off <= n_ && len <= n_ - off; }
  uint16_t U16(size_t off) const { return Has(off, 2) ? uint16_t(p_[off] | p_[off + 1] << 8) : 0; }
  int16_t I16(size_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(size_t off) const {
    return Has(off, 4) ? uint32_t(p_[off]) | uint32_t(p_[off + 1]) << 8 | uint32_t(p_[off + 2]) << 16 |
                             uint32_t(p_[off + 3]) << 24
                       : 0;
  }
  int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
  float F32(size_t off) const {
    const uint32_t u = U32(off);
    float f;
    std::memcpy(&f, &u, 4);
    // A NaN or an infinity from the file would spread through each transform built from it, so it
    // is read as 0.
    return std::isfinite(f) ? f : 0.0f;
  }
  // Not checked, unlike the reads above: callers ask Has first.
  const uint8_t* At(size_t off) const { return p_ + off; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Red is in the lowest byte and the top byte is ignored: 0x000080FF gives red 255, green 128, blue
// 0.
QColor ColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The font as the records describe it. It becomes a QFont only in Player::Text, because the pixel
// size depends on the transform in force when the text is drawn.
struct FontSpec {
  double height = 0;  // logical units; negative: character height
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  double escapement = 0;  // tenths of a degree
  QString face;
};

// None marks a free slot, which FreeSlot looks for. Other holds a slot for an object the player
// does not draw with; selecting it changes nothing.
enum class ObjType { None, Pen, Brush, Font, Other };

// One slot of the object table. Only the member that type names is used by Select; assigning a
// fresh GdiObject frees the slot.
struct GdiObject {
  ObjType type = ObjType::None;
  QPen pen;
  QBrush brush;
  FontSpec font;
};

// What a save record copies and a restore record brings back. The object table and the open path
// live in Player instead, so a restore leaves them as they are.
struct DcState {
  QPen pen{QBrush(Qt::black), 0};
  QBrush brush{Qt::white};
  FontSpec font;
  QColor textColor{Qt::black}, bkColor{Qt::white};
  int bkMode = 2;  // OPAQUE
  Qt::FillRule fillRule = Qt::OddEvenFill;
  uint32_t textAlign = 0;
  int mapMode = 1;  // MM_TEXT
  QPointF wOrg{0, 0}, wExt{1, 1}, vOrg{0, 0}, vExt{1, 1};
  // WMF only: set by the first window record, after which PageTransform uses wOrg and wExt in
  // place of the box from the file's header.
  bool windowSet = false;
  QTransform world;
  QPointF cur;
};

// The style word packs three fields: the low four bits give the line pattern, 0xF00 the cap and
// 0xF000 the join. Style 0x2201 is therefore a dashed pen with flat caps and mitred joins. Zero in
// the cap or join field means round.
QPen MakePen(uint32_t style, double width, QColor color) {
  if ((style & 0xF) == 5) return QPen(Qt::NoPen);  // PS_NULL
  QPen pen(color);
  width = std::clamp(std::abs(width), 0.0, kMaxPenWidth);
  pen.setWidthF(width);
  // Width 0 asks for the thinnest line. A cosmetic pen stays one pixel wide whatever the
  // transform; other widths are in logical units and scale with the picture.
  pen.setCosmetic(width == 0);
  static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                             Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
  // Style 6 is the solid pen drawn inside the frame, shown here as plain solid; patterns from 7 up
  // fall back to solid as well.
  const uint32_t s = style & 0xF;
  pen.setStyle(s < 7 ? kStyles[s] : Qt::SolidLine);
  switch (style & 0xF00) {
    case 0x100:
      pen.setCapStyle(Qt::SquareCap);
      break;
    case 0x200:
      pen.setCapStyle(Qt::FlatCap);
      break;
    default:
      pen.setCapStyle(Qt::RoundCap);
  }
  switch (style & 0xF000) {
    case 0x1000:
      pen.setJoinStyle(Qt::BevelJoin);
      break;
    case 0x2000:
      pen.setJoinStyle(Qt::MiterJoin);
      break;
    default:
      pen.setJoinStyle(Qt::RoundJoin);
  }
  return pen;
}

QBrush MakeBrush(uint32_t style, QColor color, uint32_t hatch) {
  switch (style) {
    case 0:
      return QBrush(color);  // BS_SOLID
    case 1:
      return QBrush(Qt::NoBrush);  // BS_NULL
    case 2: {                      // BS_HATCHED
      static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                    Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(color, hatch < 6 ? kHatches[hatch] : Qt::SolidPattern);
    }
    default:
      return QBrush(Qt::gray);  // pattern brushes: their bitmap is not drawn
  }
}

// The packed DIB whose header and colour table are Info (InfoSize bytes)
// and whose rows are Bits (BitsSize bytes; null: right after the table), as
// an image through the image library's DIB reader. A null image when the DIB
// cannot be decoded whole.
QImage DibImage(const uint8_t* Info, size_t InfoSize, const uint8_t* Bits = nullptr, size_t BitsSize = 0) {
  // The first 16 bytes reach through the width, height and bit count of a DIB header, which is as
  // much as this function needs before handing over to the reader.
  const Bytes h(Info, InfoSize);
  if (!h.Has(0, 16)) return QImage();
  // The height is negative for top-down rows. It is widened to 64 bits before the sign is dropped,
  // since the smallest 32-bit value has no positive counterpart, and the product below cannot
  // overflow either.
  const int64_t w = h.I32(4), rows = std::abs(int64_t(h.I32(8)));
  if (w <= 0 || rows <= 0 || w * rows > kMaxDibPixels) return QImage();
  TIEBitmap bmp;
  const int bits = IEPackedDIBToBitmap(Info, InfoSize, bmp, Bits, BitsSize);
  if (bits == 0 || bmp.IsEmpty()) return QImage();
  QImage img(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  if (img.isNull()) return QImage();
  if (bmp.PixelFormat() == ie1g) {
    // The reader makes the lighter colour of the table white; the picture
    // shows the table's own two colours.
    QRgb light = qRgb(255, 255, 255), dark = qRgb(0, 0, 0);
    // The colour table starts right after the header, whose first field is its own size. If two
    // entries do not fit, plain white and black stay in use.
    const size_t table = h.U32(0);
    if (h.Has(table, 8)) {
      const auto entry = [&](size_t i) {
        const uint8_t* e = h.At(table + i * 4);
        return qRgb(e[2], e[1], e[0]);
      };
      const auto luminance = [](QRgb c) { return qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11; };
      // Set bits stand for the lighter entry, so the two entries are ordered by brightness. For a
      // table of blue then red the sums are 2805 and 7650: red becomes light and blue dark. Equal
      // entries give the same colour either way.
      const bool firstLighter = luminance(entry(0)) > luminance(entry(1));
      light = entry(firstLighter ? 0 : 1);
      dark = entry(firstLighter ? 1 : 0);
    }
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* row = bmp.GetScanline(y);
      QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
      // The leftmost pixel is the highest bit: pixel 10 is in byte 1 under mask 0x20.
      for (int x = 0; x < bmp.Width(); ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? light : dark;
    }
  } else {
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* row = bmp.GetScanline(y);  // blue, green, red
      QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < bmp.Width(); ++x) out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    }
  }
  return img;
}

// A DIB whose header says its rows run bottom-up.
bool BottomUp(const uint8_t* Info, size_t InfoSize) {
  // A header too short to hold the height reads as 0 and counts as top-down.
  const Bytes h(Info, InfoSize);
  return h.I32(8) > 0;
}

// Raster operations the player carries out; others draw as a copy.
constexpr uint32_t kSrcCopy = 0x00CC0020, kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086, kSrcInvert = 0x00660046,
                   kPatCopy = 0x00F00021, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;

// The state of one playback.
class Player {
 public:
  // The table gets its full size here and is not resized during playback, so pointers from Object
  // stay valid. The painter is borrowed and must outlive the player.
  Player(QPainter& painter, size_t objects) : p_(painter), objects_(objects) {}

  QPainter& p_;
  std::vector<GdiObject> objects_;
  DcState dc;
  std::vector<DcState> saved;
  QTransform base;  // device (EMF) or window (WMF) units onto the target
  bool wmf = false;
  QRectF wmfBox;          // WMF: the picture's logical box when no window is set
  QSizeF deviceMm{1, 1};  // EMF: millimetres per device unit
  bool inPath = false;
  QPainterPath path;

  QTransform PageTransform() const {
    if (wmf) {
      // The box keeps negative extents: a height of -500 gives a negative scale below and so turns
      // the y axis over.
      const QRectF box = dc.windowSet ? QRectF(dc.wOrg, QSizeF(dc.wExt.x(), dc.wExt.y())) : wmfBox;
      if (box.width() == 0 || box.height() == 0) return QTransform();
      // Maps the window onto the unit square, which base then stretches over the target. With a
      // window of 1000 x 500 and a target of 200 x 100, the point (500, 250) becomes (0.5, 0.5)
      // and then (100, 50).
      return QTransform::fromTranslate(-box.x(), -box.y()) * QTransform::fromScale(1 / box.width(), 1 / box.height());
    }
    switch (dc.mapMode) {
      case 7:    // MM_ISOTROPIC
      case 8: {  // MM_ANISOTROPIC
        // A zero extent has no scale; returning the identity avoids a division by zero.
        if (dc.wExt.x() == 0 || dc.wExt.y() == 0) return QTransform();
        double sx = dc.vExt.x() / dc.wExt.x(), sy = dc.vExt.y() / dc.wExt.y();
        if (dc.mapMode == 7) {
          // Both axes take the smaller scale but keep their own direction: scales of 2 and -0.5
          // become 0.5 and -0.5.
          const double s = std::min(std::abs(sx), std::abs(sy));
          sx = std::copysign(s, sx);
          sy = std::copysign(s, sy);
        }
        return QTransform::fromTranslate(-dc.wOrg.x(), -dc.wOrg.y()) * QTransform::fromScale(sx, sy) *
               QTransform::fromTranslate(dc.vOrg.x(), dc.vOrg.y());
      }
      case 2:
      case 3:
      case 4:
      case 5:
      case 6: {  // metric and English modes: y grows upwards
        // Millimetres per logical unit, indexed by the map mode; the first two entries only fill
        // the places of modes 0 and 1. In mode 2 on a device with 0.25 mm per unit, one logical
        // unit is 0.1 / 0.25 = 0.4 device units.
        static constexpr double kMm[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
        const double sx = kMm[dc.mapMode] / deviceMm.width(), sy = kMm[dc.mapMode] / deviceMm.height();
        return QTransform::fromTranslate(-dc.wOrg.x(), -dc.wOrg.y()) * QTransform::fromScale(sx, -sy) *
               QTransform::fromTranslate(dc.vOrg.x(), dc.vOrg.y());
      }
      default:
        // MM_TEXT and unknown modes only shift: one logical unit is one device unit and the
        // extents are not used.
        return QTransform::fromTranslate(dc.vOrg.x() - dc.wOrg.x(), dc.vOrg.y() - dc.wOrg.y());
    }
  }
  // Qt applies the left factor first, so a point goes through the world transform, then the page
  // mapping, then base. Changing the order would move and scale the picture differently.
  QTransform Full() const { return dc.world * PageTransform() * base; }
  void Apply() { p_.setTransform(Full()); }

  void Save() {
    // Both stacks are left alone at the limit. Saving only one of them would make a later Restore
    // pair a state with the wrong painter settings.
    if (saved.size() >= kMaxSaveDepth) return;
    saved.push_back(dc);
    p_.save();
  }
  // With three states saved, -1 gives target 2 and undoes one save, while 1 gives target 0 and
  // undoes all three. Zero, a depth not reached and a step back past the first save are ignored.
  void Restore(int n) {
    // n < 0: that many states back; n > 0: the state of that depth.
    size_t target =
        n < 0 ? (size_t(-int64_t(n)) > saved.size() ? saved.size() + 1 : saved.size() + n) : static_cast<size_t>(n) - 1;
    if (n == 0 || target >= saved.size()) return;
    while (saved.size() > target) {
      dc = saved.back();
      saved.pop_back();
      // Brings back the clip as well, which is held only by the painter and not in DcState.
      p_.restore();
    }
    Apply();
  }

  GdiObject* Object(uint32_t index) { return index < objects_.size() ? &objects_[index] : nullptr; }
  // Copies the object into the state, so deleting or overwriting its slot later does not change
  // what is drawn with it. A free slot or an Other object matches no case and leaves the state
  // unchanged.
  void Select(const GdiObject& o) {
    if (o.type == ObjType::Pen) dc.pen = o.pen;
    if (o.type == ObjType::Brush) dc.brush = o.brush;
    if (o.type == ObjType::Font) dc.font = o.font;
  }
  void SelectStock(uint32_t index) {
    // The top bit only says that the index names a stock object. Cases 0 to 5 and 18 are brushes,
    // 6 to 8 and 19 are pens, and any other index resets the font to the default.
    switch (index & 0x7FFFFFFF) {
      case 0:
        dc.brush = QBrush(Qt::white);
        break;
      case 1:
        dc.brush = QBrush(QColor(192, 192, 192));
        break;
      case 2:
        dc.brush = QBrush(QColor(128, 128, 128));
        break;
      case 3:
        dc.brush = QBrush(QColor(64, 64, 64));
        break;
      case 4:
        dc.brush = QBrush(Qt::black);
        break;
      case 5:
        dc.brush = QBrush(Qt::NoBrush);
        break;
      case 6:
        dc.pen = QPen(QBrush(Qt::white), 0);
        break;
      case 7:
        dc.pen = QPen(QBrush(Qt::black), 0);
        break;
      case 8:
        dc.pen = QPen(Qt::NoPen);
        break;
      case 18:
        dc.brush = QBrush(Qt::white);
        break;
      case 19:
        dc.pen = QPen(QBrush(Qt::black), 0);
        break;
      default:
        dc.font = FontSpec();
        break;
    }
  }

  // The brush to fill with: a pattern lies on the device's pixel grid, not
  // on the logical units.
  QBrush DeviceBrush() const {
    QBrush b = dc.brush;
    // The painter would transform the pattern together with the shape; the inverse cancels that,
    // so one pattern pixel covers one device pixel.
    if (b.style() == Qt::TexturePattern) b.setTransform(Full().inverted());
    return b;
  }

  // ---- drawing (logical coordinates)
  void Shape(const QPainterPath& shape, bool fill) {
    // While a path is open, shapes only add their outline to it. Pen and brush are chosen later,
    // by FillPath.
    if (inPath) {
      path.addPath(shape);
      return;
    }
    p_.setPen(dc.pen);
    p_.setBrush(fill ? DeviceBrush() : QBrush(Qt::NoBrush));
    p_.drawPath(shape);
  }
  void Poly(const QPolygonF& pts, bool closed) {
    if (pts.isEmpty()) return;
    QPainterPath shape;
    shape.setFillRule(dc.fillRule);
    shape.addPolygon(pts);
    if (closed) shape.closeSubpath();
    // An open line is added point by point, starting a new subpath of its own. Neither form of
    // polygon moves dc.cur.
    if (inPath && !closed) {
      path.moveTo(pts.front());
      for (int i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
      return;
    }
    Shape(shape, closed);
  }
  void PolyPoly(const std::vector<QPolygonF>& polys, bool closed) {
    // All polygons go into one path so that the fill rule sees them together: under the odd-even
    // rule a ring inside another becomes a hole, which separate drawing would fill.
    QPainterPath shape;
    shape.setFillRule(dc.fillRule);
    for (const QPolygonF& poly : polys) {
      if (poly.isEmpty()) continue;
      shape.addPolygon(poly);
      if (closed) shape.closeSubpath();
    }
    Shape(shape, closed);
  }
  // Points come as two controls and an end for each curve. Without fromCurrent the first point is
  // the start, so 7 points make two curves; with it, 6 points do. Left-over points that do not
  // complete a curve are dropped.
  void Bezier(const QPolygonF& pts, bool fromCurrent) {
    QPainterPath shape;
    int i = 0;
    if (fromCurrent) {
      shape.moveTo(dc.cur);
    } else {
      if (pts.isEmpty()) return;
      shape.moveTo(pts[0]);
      i = 1;
    }
    for (; i + 2 < pts.size(); i += 3) shape.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    dc.cur = shape.currentPosition();
    if (inPath) {
      // A continued curve joins the open path where that path stands; a start point is needed only
      // when the path is still empty or the record brings its own.
      if (!fromCurrent || path.elementCount() == 0) path.moveTo(shape.elementAt(0));
      // Element 0 is the start and each curve takes three elements after it, so curves begin at
      // elements 1, 4, 7 and so on.
      for (int k = 1; k < shape.elementCount(); k += 3)
        if (k + 2 < shape.elementCount())
          path.cubicTo(shape.elementAt(k), shape.elementAt(k + 1), shape.elementAt(k + 2));
      return;
    }
    Shape(shape, false);
  }
  void LineTo(QPointF to) {
    if (inPath) {
      // A path that is still empty has no start, so the position left by earlier records becomes
      // its first point.
      if (path.elementCount() == 0) path.moveTo(dc.cur);
      path.lineTo(to);
    } else {
      p_.setPen(dc.pen);
      p_.drawLine(dc.cur, to);
    }
    dc.cur = to;
  }
  void MoveTo(QPointF to) {
    dc.cur = to;
    if (inPath) path.moveTo(to);
  }
  static QRectF Box(double l, double t, double r, double b) {
    // Records may give the corners in either order; normalizing makes width and height positive,
    // which Arc requires.
    return QRectF(QPointF(l, t), QPointF(r, b)).normalized();
  }
  void Rect(QRectF r) {
    QPainterPath s;
    s.addRect(r);
    Shape(s, true);
  }
  void Ellipse(QRectF r) {
    QPainterPath s;
    s.addEllipse(r);
    Shape(s, true);
  }
  void RoundRect(QRectF r, double w, double h) {
    QPainterPath s;
    // The record gives the full width and height of the corner ellipse, while Qt takes radii,
    // hence the halves.
    s.addRoundedRect(r, std::abs(w) / 2, std::abs(h) / 2);
    Shape(s, true);
  }
  // kind 0 arc, 1 pie, 2 chord; counter-clockwise from the start radial to the end radial.
  void Arc(QRectF r, QPointF start, QPointF end, int kind) {
    if (r.width() <= 0 || r.height() <= 0) return;
    const QPointF c = r.center();
    const auto angle = [&](QPointF q) {
      // Dividing by the box's size turns the ellipse into a circle, and the minus sign makes
      // angles grow counter-clockwise although y grows downwards. In a box of 200 x 100 at the
      // origin, the radial through (200, 50) is at 0 degrees and the one through (100, 0) at 90.
      return std::atan2(-(q.y() - c.y()) / r.height(), (q.x() - c.x()) / r.width()) * 180 / M_PI;
    };
    const double a0 = angle(start);
    double span = angle(end) - a0;
    // Keeps the sweep above 0 and at most 360: from 170 to -170 the difference is -340, which
    // becomes 20. Equal radials give the whole ellipse.
    if (span <= 0) span += 360;
    QPainterPath s;
    if (kind == 1) {
      s.moveTo(c);
      s.arcTo(r, a0, span);
      s.closeSubpath();
    } else {
      s.arcMoveTo(r, a0);
      s.arcTo(r, a0, span);
      if (kind == 2) s.closeSubpath();
    }
    Shape(s, kind != 0);
  }
  void Text(QPointF at, const QString& text, bool useCurrent) {
    // Text needs the font database of a GUI application; without one
    // (a command-line tool) the picture is drawn without its text.
    if (text.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (useCurrent) at = dc.cur;
    const QTransform t = Full();
    // The anchor and the font height are mapped to device pixels first and the text is then drawn
    // without the transform, so a flipped y axis does not turn the letters upside down.
    const QPointF origin = t.map(at);
    // The height is measured as a mapped vertical line, so its sign does not matter: -20 under a
    // scale of 2 gives 40 pixels. Height 0 stands for 12 logical units.
    const QLineF unit = t.map(QLineF(QPointF(0, 0), QPointF(0, dc.font.height == 0 ? 12 : dc.font.height)));
    double px = std::abs(unit.length());
    // Keeps the pixel size between 1 and 4096, also when the transform yields no finite length;
    // QFont needs a size above 0.
    if (!std::isfinite(px) || px < 1) px = 1;
    px = std::min(px, 4096.0);
    QFont font(dc.font.face.isEmpty() ? QStringLiteral("Sans Serif") : dc.font.face);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    font.setWeight(dc.font.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(dc.font.italic);
    font.setUnderline(dc.font.underline);
    font.setStrikeOut(dc.font.strikeOut);
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text);
    double dx = 0, dy = 0;
    // Qt draws from the left end of the baseline, so dx and dy move that point to suit the
    // alignment. An alignment of 30 (24 + 6) centres the text on its baseline; 0 puts the top left
    // corner at the anchor.
    switch (dc.textAlign & 6) {
      case 6:
        dx = -w / 2;
        break;  // TA_CENTER
      case 2:
        dx = -w;
        break;  // TA_RIGHT
      default:
        break;
    }
    switch (dc.textAlign & 24) {
      case 24:
        break;  // TA_BASELINE
      case 8:
        dy = -fm.descent();
        break;  // TA_BOTTOM
      default:
        dy = fm.ascent();
        break;  // TA_TOP
    }
    p_.save();
    p_.setTransform(QTransform());
    p_.translate(origin);
    // The escapement counts counter-clockwise and Qt rotates clockwise, hence the minus sign: 900
    // tenths turn the text to run upwards. The anchor is the pivot because the translation comes
    // first.
    if (dc.font.escapement != 0) p_.rotate(-dc.font.escapement / 10);
    p_.setFont(font);
    // In opaque mode the text's box is painted first, inside the same rotation, so that it lies
    // behind the letters.
    if (dc.bkMode == 2) p_.fillRect(QRectF(dx, dy - fm.ascent(), w, fm.height()), dc.bkColor);
    p_.setPen(dc.textColor);
    p_.drawText(QPointF(dx, dy), text);
    p_.restore();
    if (dc.textAlign & 1) dc.cur = at + QPointF(w, 0);  // TA_UPDATECP
  }
  void FillPath(bool fill, bool stroke) {
    // The path was collected without a fill rule of its own, so the one in force now applies, as
    // do the current pen and brush. The path is emptied afterwards and cannot be drawn a second
    // time.
    path.setFillRule(dc.fillRule);
    p_.setPen(stroke ? dc.pen : QPen(Qt::NoPen));
    p_.setBrush(fill ? DeviceBrush() : QBrush(Qt::NoBrush));
    p_.drawPath(path);
    path = QPainterPath();
  }
  // Draws the source rectangle of Image onto the logical destination
  // rectangle (negative extents mirror it). Without an image the raster
  // operation fills the destination: with the brush, black or white.
  void Blit(const QImage& image, QRectF src, QRectF dst, uint32_t rop) {
    if (inPath || dst.width() == 0 || dst.height() == 0) return;
    if (image.isNull()) {
      // Only these three operations can be carried out without a source. For any other one nothing
      // is drawn.
      QBrush fill;
      if (rop == kPatCopy)
        fill = dc.brush;
      else if (rop == kBlackness)
        fill = QBrush(Qt::black);
      else if (rop == kWhiteness)
        fill = QBrush(Qt::white);
      else
        return;
      QPainterPath s;
      s.addRect(dst.normalized());
      p_.setPen(Qt::NoPen);
      p_.setBrush(fill);
      p_.drawPath(s);
      return;
    }
    // Only pixels the image has can be drawn; a source rectangle wholly outside it, or one with no
    // positive size, draws nothing.
    src = src.intersected(QRectF(image.rect()));
    if (src.width() <= 0 || src.height() <= 0) return;
    const double sx = dst.width() / src.width(), sy = dst.height() / src.height();
    // Limits the composition mode, the hint and the transform to this one bitmap; otherwise later
    // shapes would be combined by the raster operation too.
    p_.save();
    p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    switch (rop) {
      case kSrcAnd:
        p_.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break;
      case kSrcPaint:
        p_.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break;
      case kSrcInvert:
        p_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
      default:
        break;
    }
    // Maps the source rectangle onto the destination. For source x 10 to 30 and destination x 100,
    // width 40, the scale is 2 and the shift 80, giving 100 to 140. With width -40 they are -2 and
    // 120, giving 100 to 60, a mirrored picture.
    p_.setTransform(QTransform(sx, 0, 0, sy, dst.x() - src.x() * sx, dst.y() - src.y() * sy) * Full());
    p_.drawImage(src, image, src);
    p_.restore();
  }
  // A pattern brush from a DIB; a DIB that does not decode gives grey, as
  // other unsupported brushes.
  static QBrush PatternBrush(const QImage& image) { return image.isNull() ? QBrush(Qt::gray) : QBrush(image); }

  void ClipRect(QRectF r, bool exclude) {
    if (exclude) {
      QPainterPath all;
      // Qt can intersect a clip but not subtract from it. The whole viewport, mapped back to
      // logical units, minus the rectangle gives an area whose intersection has the same effect.
      all.addRect(Full().inverted().mapRect(QRectF(p_.viewport())));
      QPainterPath cut;
      cut.addRect(r);
      p_.setClipPath(all.subtracted(cut), Qt::IntersectClip);
    } else {
      p_.setClipRect(r, Qt::IntersectClip);
    }
  }
};

// ---- WMF

QPolygonF WmfPoints(const Bytes& r, size_t off, size_t count) {
  QPolygonF pts;
  // All or nothing: a count that runs past the record gives no points, and the check comes before
  // memory is reserved for them.
  if (!r.Has(off, count * 4)) return pts;
  pts.reserve(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) pts << QPointF(r.I16(off + i * 4), r.I16(off + i * 4 + 2));
  return pts;
}

// Ends at the first zero byte, as font names are padded to a fixed field. The bytes go through
// GbToUtf8 whatever character set the font record names, since that field is not read.
QString WmfText(const Bytes& r, size_t off, size_t count) {
  if (!r.Has(off, count)) return {};
  std::string bytes(reinterpret_cast<const char*>(r.At(off)), count);
  bytes = bytes.substr(0, bytes.find('\0'));
  return QString::fromStdString(endo::codepage::GbToUtf8(bytes));
}

// WMF create records carry no index: a new object takes the lowest free slot, and later select and
// delete records count on that. With a full table the object is dropped.
int FreeSlot(std::vector<GdiObject>& table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].type == ObjType::None) return static_cast<int>(i);
  return -1;
}

// Carries out one WMF record. Parameters are stored last argument first, so y comes before x and
// bottom before left. Fields past the end of a short record read as 0.
void PlayWmfRecord(Player& pl, uint16_t fn, const Bytes& r) {
  // r: the record's parameters (after size and function).
  DcState& dc = pl.dc;
  const auto pt = [&](size_t off) { return QPointF(r.I16(off + 2), r.I16(off)); };  // y, x order
  const auto box = [&](size_t off) {                                                // bottom, right, top, left
    return Player::Box(r.I16(off + 6), r.I16(off + 4), r.I16(off + 2), r.I16(off));
  };
  const auto create = [&](GdiObject o) {
    const int slot = FreeSlot(pl.objects_);
    if (slot >= 0) pl.objects_[static_cast<size_t>(slot)] = std::move(o);
  };
  switch (fn) {
    case 0x020B:
      dc.wOrg = pt(0);
      dc.windowSet = true;
      pl.Apply();
      break;  // SETWINDOWORG
    case 0x020C:
      dc.wExt = pt(0);
      dc.windowSet = true;
      pl.Apply();
      break;  // SETWINDOWEXT
    case 0x001E:
      pl.Save();
      break;
    case 0x0127:
      pl.Restore(r.I16(0));
      break;
    case 0x02FA: {  // CREATEPENINDIRECT
      GdiObject o;
      o.type = ObjType::Pen;
      // The width is the x part of a point; the y part at offset 4 is not used, so the colour
      // starts at 6.
      o.pen = MakePen(r.U16(0), r.I16(2), ColorRef(r.U32(6)));
      create(o);
      break;
    }
    case 0x02FC: {  // CREATEBRUSHINDIRECT
      GdiObject o;
      o.type = ObjType::Brush;
      o.brush = MakeBrush(r.U16(0), ColorRef(r.U32(2)), r.U16(6));
      create(o);
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT
      GdiObject o;
      o.type = ObjType::Font;
      o.font.height = r.I16(0);
      o.font.escapement = r.I16(4);
      o.font.weight = r.I16(8);
      o.font.italic = r.Has(10, 1) && *r.At(10);
      o.font.underline = r.Has(11, 1) && *r.At(11);
      o.font.strikeOut = r.Has(12, 1) && *r.At(12);
      if (r.Size() > 18) o.font.face = WmfText(r, 18, std::min<size_t>(32, r.Size() - 18));
      create(o);
      break;
    }
    case 0x00F7:
    case 0x01F9:
    case 0x06FF: {  // palette, bitmap pattern brush, region: hold a slot
      // If these took no slot, every later object would land one place too low and SELECTOBJECT
      // would pick the wrong one.
      GdiObject o;
      o.type = fn == 0x01F9 ? ObjType::Brush : ObjType::Other;
      o.brush = QBrush(Qt::gray);
      create(o);
      break;
    }
    case 0x0142: {  // DIBCREATEPATTERNBRUSH: style, colour usage, packed DIB
      GdiObject o;
      o.type = ObjType::Brush;
      o.brush = Player::PatternBrush(r.Has(4, 1) ? DibImage(r.At(4), r.Size() - 4) : QImage());
      create(o);
      break;
    }
    case 0x0940:    // DIBBITBLT
    case 0x0B41: {  // DIBSTRETCHBLT
      // Without a bitmap the record is one word longer than its parameters
      // say and holds a reserved word before the destination.
      const bool stretch = fn == 0x0B41;
      // The function's high byte is its parameter count in words. For 0x0940 that is 9, so exactly
      // 18 bytes mean no bitmap; with one, the DIB starts at byte 16 and the record is longer.
      const bool noSource = r.Size() == size_t(fn >> 8) * 2;
      const size_t at = noSource ? 2 : 0;  // the reserved word
      const uint32_t rop = r.U32(0);
      QRectF src, dst;
      size_t dib = 0;
      if (stretch) {
        src = QRectF(r.I16(10), r.I16(8), r.I16(6), r.I16(4));
        dst = QRectF(r.I16(18 + at), r.I16(16 + at), r.I16(14 + at), r.I16(12 + at));
        dib = 20;
      } else {
        src = QRectF(r.I16(6), r.I16(4), r.I16(10 + at), r.I16(8 + at));
        dst = QRectF(r.I16(14 + at), r.I16(12 + at), src.width(), src.height());
        dib = 16;
      }
      // The source of a blit is a device's bitmap: its rows run top-down.
      pl.Blit(noSource || !r.Has(dib, 1) ? QImage() : DibImage(r.At(dib), r.Size() - dib), src, dst, rop);
      break;
    }
    case 0x0F43: {  // STRETCHDIB
      if (!r.Has(22, 1)) break;
      const QImage img = DibImage(r.At(22), r.Size() - 22);
      QRectF src(r.I16(12), r.I16(10), r.I16(8), r.I16(6));
      // Turns a y counted from the bottom into one from the top, as the decoded image is top-down:
      // in an image 100 high, y 10 with height 30 starts at row 60.
      if (BottomUp(r.At(22), r.Size() - 22)) src.moveTop(img.height() - src.y() - src.height());
      pl.Blit(img, src, QRectF(r.I16(20), r.I16(18), r.I16(16), r.I16(14)), r.U32(0));
      break;
    }
    case 0x0D33: {  // SETDIBTODEV: the rows drawn one to one
      if (!r.Has(18, 1)) break;
      const QImage img = DibImage(r.At(18), r.Size() - 18);
      QRectF src(r.I16(8), r.I16(6), r.I16(12), r.I16(10));
      if (BottomUp(r.At(18), r.Size() - 18)) src.moveTop(img.height() - src.y() - src.height());
      pl.Blit(img, src, QRectF(QPointF(r.I16(16), r.I16(14)), src.size()), kSrcCopy);
      break;
    }
    case 0x012D:  // SELECTOBJECT
      if (GdiObject* o = pl.Object(r.U16(0))) pl.Select(*o);
      break;
    case 0x01F0:  // DELETEOBJECT
      if (GdiObject* o = pl.Object(r.U16(0))) *o = GdiObject();
      break;
    case 0x0214:
      pl.MoveTo(pt(0));
      break;
    case 0x0213:
      pl.LineTo(pt(0));
      break;
    case 0x0324:    // POLYGON
    case 0x0325: {  // POLYLINE
      const size_t n = r.U16(0);
      pl.Poly(WmfPoints(r, 2, n), fn == 0x0324);
      break;
    }
    case 0x0538: {  // POLYPOLYGON
      const size_t polys = r.U16(0);
      if (!r.Has(2, polys * 2)) break;
      // The table of point counts comes first and the points of all polygons follow it back to
      // back.
      size_t off = 2 + polys * 2;
      std::vector<QPolygonF> all;
      for (size_t i = 0; i < polys; ++i) {
        const size_t n = r.U16(2 + i * 2);
        // One polygon that does not fit drops the whole record, so no part of the group is drawn.
        if (!r.Has(off, n * 4)) return;
        all.push_back(WmfPoints(r, off, n));
        off += n * 4;
      }
      pl.PolyPoly(all, true);
      break;
    }
    case 0x041B:
      pl.Rect(box(0));
      break;
    case 0x0418:
      pl.Ellipse(box(0));
      break;
    case 0x061C:
      pl.RoundRect(box(4), r.I16(2), r.I16(0));
      break;
    case 0x0817:
    case 0x081A:
    case 0x0830:  // ARC, PIE, CHORD
      pl.Arc(box(8), pt(4), pt(0), fn == 0x0817 ? 0 : fn == 0x081A ? 1 : 2);
      break;
    case 0x0521: {  // TEXTOUT
      const size_t n = static_cast<size_t>(std::max<int16_t>(0, r.I16(0)));
      // The string is padded to a whole word and the position follows it: 5 characters take 6
      // bytes, so y is at offset 8 and x at 10.
      const size_t after = 2 + ((n + 1) & ~size_t(1));
      if (!r.Has(after, 4)) break;
      pl.Text(pt(after), WmfText(r, 2, n), (dc.textAlign & 1) != 0);
      break;
    }
    case 0x0A32: {  // EXTTEXTOUT
      const size_t n = static_cast<size_t>(std::max<int16_t>(0, r.I16(4)));
      const uint16_t options = r.U16(6);
      // With either option bit set, a rectangle of 8 bytes stands between the options and the
      // string. It is stepped over, neither filled nor used as a clip.
      const size_t text = (options & 6) ? 16 : 8;
      pl.Text(pt(0), WmfText(r, text, n), (dc.textAlign & 1) != 0);
      break;
    }
    case 0x0209:
      dc.textColor = ColorRef(r.U32(0));
      break;
    case 0x0201:
      dc.bkColor = ColorRef(r.U32(0));
      break;
    case 0x0102:
      dc.bkMode = r.U16(0);
      break;
    case 0x0106:
      dc.fillRule = r.U16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
      break;
    case 0x012E:
      dc.textAlign = r.U16(0);
      break;
    case 0x0416:
      pl.ClipRect(box(0), false);
      break;  // INTERSECTCLIPRECT
    case 0x0415:
      pl.ClipRect(box(0), true);
      break;  // EXCLUDECLIPRECT
    default:
      break;  // skipped by its size
  }
}

// ---- EMF

QPolygonF EmfPoints(const Bytes& r, size_t off, size_t count, bool small) {
  QPolygonF pts;
  const size_t each = small ? 4 : 8;
  // Comparing by division first keeps count * each from overflowing where size_t has 32 bits.
  if (count > r.Size() / each || !r.Has(off, count * each)) return pts;
  pts.reserve(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i)
    pts << (small ? QPointF(r.I16(off + i * 4), r.I16(off + i * 4 + 2))
                  : QPointF(r.I32(off + i * 8), r.I32(off + i * 8 + 4)));
  return pts;
}

// The six floats are stored in the order QTransform takes them: the 2 x 2 matrix by rows, then the
// shift.
QTransform EmfXForm(const Bytes& r, size_t off) {
  return QTransform(r.F32(off), r.F32(off + 4), r.F32(off + 8), r.F32(off + 12), r.F32(off + 16), r.F32(off + 20));
}

// The DIB of an EMF record: header and colour table at offset, size
// (fields at Fields, Fields + 4), rows at offset, size (Fields + 8, + 12),
// offsets counted from the record's start. Null when there is none or it
// lies outside the record.
struct EmfDib {
  QImage image;
  bool bottomUp = false;
};
EmfDib ReadEmfDib(const Bytes& r, size_t Fields) {
  const size_t offInfo = r.U32(Fields), info = r.U32(Fields + 4), offBits = r.U32(Fields + 8),
               bits = r.U32(Fields + 12);
  // An empty header means the record has no source. The callers then get a null image, which lets
  // BITBLT act as a plain fill in Blit.
  if (info == 0 || !r.Has(offInfo, info) || !r.Has(offBits, bits)) return {};
  // A row size of 0 passes null, telling DibImage that the rows follow the colour table inside the
  // header block.
  return {DibImage(r.At(offInfo), info, bits == 0 ? nullptr : r.At(offBits), bits), BottomUp(r.At(offInfo), info)};
}

// Carries out one EMF record. Offsets count from the record's start, so the first parameter is at
// 8, and here x comes before y, unlike in WMF.
void PlayEmfRecord(Player& pl, uint32_t type, const Bytes& r) {
  // r: the whole record (type and size included).
  DcState& dc = pl.dc;
  const auto pt = [&](size_t off) { return QPointF(r.I32(off), r.I32(off + 4)); };
  const auto box = [&](size_t off) { return Player::Box(r.I32(off), r.I32(off + 4), r.I32(off + 8), r.I32(off + 12)); };
  // EMF create records name their slot themselves. Slot 0 stands for the metafile itself, so
  // objects cannot be created, selected or deleted there.
  const auto objectAt = [&](uint32_t ih) -> GdiObject* { return ih == 0 ? nullptr : pl.Object(ih); };
  switch (type) {
    case 9:
      dc.wExt = pt(8);
      pl.Apply();
      break;
    case 10:
      dc.wOrg = pt(8);
      pl.Apply();
      break;
    case 11:
      dc.vExt = pt(8);
      pl.Apply();
      break;
    case 12:
      dc.vOrg = pt(8);
      pl.Apply();
      break;
    case 17:
      dc.mapMode = r.I32(8);
      pl.Apply();
      break;
    case 33:
      pl.Save();
      break;
    case 34:
      pl.Restore(r.I32(8));
      break;
    case 35:
      dc.world = EmfXForm(r, 8);
      pl.Apply();
      break;
    case 36: {  // MODIFYWORLDTRANSFORM
      const QTransform x = EmfXForm(r, 8);
      switch (r.U32(32)) {
        case 1:
          dc.world = QTransform();
          break;
        case 2:
          // Mode 2 applies the new matrix before the existing one and mode 3 after it. With a
          // world scale of 2 and a shift of 10, the origin lands at 20 in mode 2 and at 10 in mode
          // 3.
          dc.world = x * dc.world;
          break;
        case 3:
          dc.world = dc.world * x;
          break;
        case 4:
          dc.world = x;
          break;
        default:
          break;
      }
      pl.Apply();
      break;
    }
    case 38:  // CREATEPEN
      if (GdiObject* o = objectAt(r.U32(8))) {
        o->type = ObjType::Pen;
        o->pen = MakePen(r.U32(12), r.I32(16), ColorRef(r.U32(24)));
      }
      break;
    case 95:  // EXTCREATEPEN
      if (GdiObject* o = objectAt(r.U32(8))) {
        o->type = ObjType::Pen;
        o->pen = MakePen(r.U32(28), r.U32(32), ColorRef(r.U32(40)));
        if (r.U32(36) == 1) o->pen = QPen(Qt::NoPen);  // BS_NULL brush of the pen
      }
      break;
    case 39:  // CREATEBRUSHINDIRECT
      if (GdiObject* o = objectAt(r.U32(8))) {
        o->type = ObjType::Brush;
        o->brush = MakeBrush(r.U32(12), ColorRef(r.U32(16)), r.U32(20));
      }
      break;
    case 93:
    case 94:  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      if (GdiObject* o = objectAt(r.U32(8))) {
        o->type = ObjType::Brush;
        o->brush = Player::PatternBrush(ReadEmfDib(r, 16).image);
      }
      break;
    case 76:    // BITBLT
    case 77: {  // STRETCHBLT
      const QRectF dst(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
      const EmfDib dib = ReadEmfDib(r, 84);
      // The source is a device's bitmap: top-down coordinates.
      const QRectF src(r.I32(44), r.I32(48), type == 77 ? r.I32(100) : dst.width(),
                       type == 77 ? r.I32(104) : dst.height());
      pl.Blit(dib.image, src, dst, r.U32(40));
      break;
    }
    case 80:    // SETDIBITSTODEVICE
    case 81: {  // STRETCHDIBITS
      const EmfDib dib = ReadEmfDib(r, 48);
      if (dib.image.isNull()) break;
      QRectF src(r.I32(32), r.I32(36), r.I32(40), r.I32(44));
      // A bottom-up DIB counts its source rows from the bottom.
      if (dib.bottomUp) src.moveTop(dib.image.height() - src.y() - src.height());
      const QRectF dst = type == 81 ? QRectF(r.I32(24), r.I32(28), r.I32(72), r.I32(76))
                                    : QRectF(QPointF(r.I32(24), r.I32(28)), src.size());
      // The raster operation and the destination size exist only in type 81. In type 80 the same
      // offsets hold other fields, so it is drawn as a copy at the source's size.
      pl.Blit(dib.image, src, dst, type == 81 ? r.U32(68) : kSrcCopy);
      break;
    }
    case 82:  // EXTCREATEFONTINDIRECTW
      if (GdiObject* o = objectAt(r.U32(8))) {
        o->type = ObjType::Font;
        o->font.height = r.I32(12);
        o->font.escapement = r.I32(20);
        o->font.weight = r.I32(28);
        o->font.italic = r.Has(32, 1) && *r.At(32);
        o->font.underline = r.Has(33, 1) && *r.At(33);
        o->font.strikeOut = r.Has(34, 1) && *r.At(34);
        if (r.Has(40, 64)) {
          QString face = QString::fromUtf16(reinterpret_cast<const char16_t*>(r.At(40)), 32);
          // The name ends at the first zero character, or fills all 32 when there is none.
          o->font.face = face.left(face.indexOf(QChar(0)) < 0 ? 32 : face.indexOf(QChar(0)));
        }
      }
      break;
    case 37: {  // SELECTOBJECT
      const uint32_t ih = r.U32(8);
      if (ih & 0x80000000u)
        pl.SelectStock(ih);
      else if (GdiObject* o = objectAt(ih))
        pl.Select(*o);
      break;
    }
    case 40:
      if (GdiObject* o = objectAt(r.U32(8))) *o = GdiObject();
      break;
    case 27:
      pl.MoveTo(pt(8));
      break;
    case 54:
      pl.LineTo(pt(8));
      break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:  // 32-bit polys after a bounds rectangle
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: {  // 16-bit forms
      const bool small = type >= 85;
      // The 16-bit types lie 83 above their 32-bit counterparts, so 87 becomes 4, an open
      // polyline.
      const uint32_t base = small ? type - 83 : type;  // map onto 2..6
      const QPolygonF pts = EmfPoints(r, 28, r.U32(24), small);
      switch (base) {
        case 2:
          pl.Bezier(pts, false);
          break;
        case 3:
          pl.Poly(pts, true);
          break;
        case 4:
          pl.Poly(pts, false);
          break;
        case 5:
          pl.Bezier(pts, true);
          break;
        case 6:
          // Goes through LineTo so that each point moves the current position, from which the next
          // record continues.
          for (const QPointF& q : pts) pl.LineTo(q);
          break;
      }
      break;
    }
    case 7:
    case 8:
    case 90:
    case 91: {  // POLYPOLYLINE, POLYPOLYGON (32 and 16 bit)
      const bool small = type >= 90;
      const size_t polys = r.U32(24), total = r.U32(28);
      if (polys > r.Size() / 4 || !r.Has(32, polys * 4)) break;
      size_t off = 32 + polys * 4, used = 0;
      std::vector<QPolygonF> all;
      for (size_t i = 0; i < polys; ++i) {
        const size_t n = r.U32(32 + i * 4);
        // used never exceeds total, so the subtraction cannot wrap. A polygon claiming more points
        // than are left drops the whole record.
        if (n > total - used) return;
        all.push_back(EmfPoints(r, off, n, small));
        // EmfPoints returns nothing when the points do not fit; going on would read the next
        // polygon from the wrong place.
        if (all.back().size() != static_cast<int>(n)) return;
        off += n * (small ? 4 : 8);
        used += n;
      }
      pl.PolyPoly(all, type == 8 || type == 91);
      break;
    }
    case 42:
      pl.Ellipse(box(8));
      break;
    case 43:
      pl.Rect(box(8));
      break;
    case 44:
      pl.RoundRect(box(8), r.I32(24), r.I32(28));
      break;
    case 45:
    case 46:
    case 47:  // ARC, CHORD, PIE
      // EMF numbers chord before pie, while Arc takes pie as 1 and chord as 2.
      pl.Arc(box(8), pt(24), pt(32), type == 45 ? 0 : type == 47 ? 1 : 2);
      break;
    case 59:
      pl.inPath = true;
      pl.path = QPainterPath();
      break;
    case 60:
      pl.inPath = false;
      // Ends the collecting but keeps the path: a later fill, stroke or clip record uses it up.
      break;
    case 61:
      pl.path.closeSubpath();
      break;
    case 62:
      pl.FillPath(true, false);
      break;
    case 63:
      pl.FillPath(true, true);
      break;
    case 64:
      pl.FillPath(false, true);
      break;
    case 68:
      pl.path = QPainterPath();
      break;  // ABORTPATH
    case 67:  // SELECTCLIPPATH
      // Mode 5 replaces the clip with the path; the other modes are all treated as an
      // intersection.
      pl.p_.setClipPath(pl.path, r.U32(8) == 5 ? Qt::ReplaceClip : Qt::IntersectClip);
      pl.path = QPainterPath();
      break;
    case 84: {  // EXTTEXTOUTW
      const size_t chars = r.U32(44), offString = r.U32(48);
      if (chars > r.Size() / 2 || !r.Has(offString, chars * 2)) break;
      std::u16string text(chars, u'\0');
      // Copied byte by byte because the string may start at an offset not aligned for 16-bit
      // units.
      std::memcpy(text.data(), r.At(offString), chars * 2);
      pl.Text(pt(36), QString::fromStdU16String(text), (dc.textAlign & 1) != 0);
      break;
    }
    case 24:
      dc.textColor = ColorRef(r.U32(8));
      break;
    case 25:
      dc.bkColor = ColorRef(r.U32(8));
      break;
    case 18:
      dc.bkMode = r.I32(8);
      break;
    case 19:
      dc.fillRule = r.U32(8) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
      break;
    case 22:
      dc.textAlign = r.U32(8);
      break;
    case 30:
      pl.ClipRect(box(8), false);
      break;  // INTERSECTCLIPRECT
    case 29:
      pl.ClipRect(box(8), true);
      break;  // EXCLUDECLIPRECT
    default:
      break;  // skipped by its size
  }
}

}  // namespace

// Throws MetafileError unless the data gives a known format and a usable size, so a finished
// object has a width and height from 1 to kMaxPictureSide. Records are checked later, as they are
// walked.
Metafile::Metafile(std::vector<uint8_t> Data) : data_(std::move(Data)) {
  const Bytes b(data_.data(), data_.size());
  if (b.U32(0) == 1 && b.Has(0, 88) && b.U32(40) == kEmfSignature) {
    kind_ = MetafileKind::Emf;
    // The frame is in hundredths of a millimetre. The device's size in pixels and millimetres
    // gives the length of a device unit, or 96 units per inch when either is missing.
    const int64_t fl = b.I32(24), ft = b.I32(28), fr = b.I32(32), fb = b.I32(36);
    const int64_t dx = b.I32(72), dy = b.I32(76), mx = b.I32(80), my = b.I32(84);
    deviceMmX_ = dx > 0 && mx > 0 ? double(mx) / dx : 25.4 / 96;
    deviceMmY_ = dy > 0 && my > 0 ? double(my) / dy : 25.4 / 96;
    // Converts to pixels at 96 per inch, with 2540 hundredths of a millimetre to the inch and 1270
    // added to round: a frame 5080 wide gives 192.
    int64_t w = ((fr - fl) * 96 + 1270) / 2540, h = ((fb - ft) * 96 + 1270) / 2540;
    frame_ = QRectF(QPointF(double(fl), double(ft)), QPointF(double(fr), double(fb)));
    if (w <= 0 || h <= 0) {
      // No frame: the bounds in device units.
      const int64_t bl = b.I32(8), bt = b.I32(12), br = b.I32(16), bb = b.I32(20);
      // The bounds include their last row and column, so 0 to 99 is 100 pixels. The frame is
      // rebuilt from them in its usual unit because Play computes with it.
      w = br - bl + 1;
      h = bb - bt + 1;
      frame_ = QRectF(QPointF(bl * deviceMmX_ * 100, bt * deviceMmY_ * 100),
                      QPointF((br + 1) * deviceMmX_ * 100, (bb + 1) * deviceMmY_ * 100));
    }
    if (w <= 0 || h <= 0) throw MetafileError("The enhanced metafile has no size");
    if (w > kMaxPictureSide || h > kMaxPictureSide)
      throw MetafileError("The enhanced metafile announces a picture of " + std::to_string(w) + " x " +
                          std::to_string(h) + " pixels");
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    objectCount_ = b.U16(56);
    // The walk starts at the header, which is a record with its own size; Play steps over it
    // without drawing.
    firstRecord_ = 0;
    return;
  }
  size_t at = 0;
  bool placeable = false;
  int64_t w = 0, h = 0;
  if (b.U32(0) == kPlaceableKey) {
    if (!b.Has(0, 22 + 18)) throw MetafileError("The metafile's header is cut short");
    placeable = true;
    const int64_t l = b.I16(6), t = b.I16(8), r = b.I16(10), bt = b.I16(12), inch = b.U16(14);
    if (inch == 0) throw MetafileError("The metafile gives no units per inch");
    w = (std::abs(r - l) * 96 + inch / 2) / inch;  // rounded, as the system sizes metafiles
    h = (std::abs(bt - t) * 96 + inch / 2) / inch;
    // The corners are kept as stored, so a box given upside down has a negative height and
    // PageTransform flips the picture. Only width_ and height_ are made positive.
    logicalBox_ = QRectF(QPointF(double(l), double(t)), QPointF(double(r), double(bt)));
    at = 22;
  }
  const uint16_t type = b.U16(at), headerWords = b.U16(at + 2);
  if (!b.Has(at, 18) || (type != 1 && type != 2) || headerWords != 9) throw MetafileError("Not a metafile");
  objectCount_ = b.U16(at + 10);
  firstRecord_ = at + 18;
  if (!placeable) {
    // The window records give the picture's box.
    QPointF org, ext;
    bool haveExt = false;
    // Walks the records by the same stopping rules as Play. The first window extent gives the
    // size, one pixel per logical unit: an extent of 400 by -300 makes a picture of 400 x 300.
    for (size_t pos = firstRecord_; b.Has(pos, 6);) {
      const uint64_t words = b.U32(pos);
      const uint16_t fn = b.U16(pos + 4);
      if (words < 3 || words * 2 > b.Size() - pos || fn == 0) break;
      if (fn == 0x020B) org = QPointF(b.I16(pos + 8), b.I16(pos + 6));
      if (fn == 0x020C && !haveExt) {
        ext = QPointF(b.I16(pos + 8), b.I16(pos + 6));
        haveExt = true;
      }
      pos += static_cast<size_t>(words * 2);
    }
    if (!haveExt) throw MetafileError("The metafile gives no picture size");
    logicalBox_ = QRectF(org, QSizeF(ext.x(), ext.y()));
    w = static_cast<int64_t>(std::abs(ext.x()));
    h = static_cast<int64_t>(std::abs(ext.y()));
  }
  if (w <= 0 || h <= 0) throw MetafileError("The metafile's picture has no size");
  if (w > kMaxPictureSide || h > kMaxPictureSide)
    throw MetafileError("The metafile announces a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                        " pixels");
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
}

// Reads the whole file into memory, and the stream is closed on return. A file that cannot be
// opened throws EFOpenError; one that is no metafile throws MetafileError from the constructor.
Metafile Metafile::Load(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  return Metafile(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

void Metafile::Play(QPainter& Painter, const QRect& Target) const {
  if (Target.width() <= 0 || Target.height() <= 0) return;
  // Paired with the restore at the end, so the caller gets back the painter's transform, clip, pen
  // and hints as they were. Playback sets the transform outright instead of adding to the
  // caller's.
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Painter.setClipRect(Target, Qt::IntersectClip);
  const Bytes b(data_.data(), data_.size());
  if (kind_ == MetafileKind::Wmf) {
    Player pl(Painter, objectCount_);
    pl.wmf = true;
    pl.wmfBox = logicalBox_;
    pl.base =
        QTransform::fromScale(Target.width(), Target.height()) * QTransform::fromTranslate(Target.x(), Target.y());
    pl.Apply();
    for (size_t pos = firstRecord_; b.Has(pos, 6);) {
      const uint64_t words = b.U32(pos);
      const uint16_t fn = b.U16(pos + 4);
      // A record of size zero (or one running past the data) ends the picture.
      if (words < 3 || words * 2 > b.Size() - pos || fn == 0) break;
      // The handler sees only its own parameters, so a wrong count inside a record cannot reach
      // into the next one.
      PlayWmfRecord(pl, fn, Bytes(b.At(pos + 6), static_cast<size_t>(words * 2 - 6)));
      pos += static_cast<size_t>(words * 2);
    }
    // A picture may end with saves it never restored. They are undone here; otherwise the restore
    // at the end of Play would undo one of those instead of the save made at its start.
    while (!pl.saved.empty()) {
      pl.saved.pop_back();
      Painter.restore();
    }
  } else {
    Player pl(Painter, std::max(objectCount_, 1));
    pl.deviceMm = QSizeF(deviceMmX_, deviceMmY_);
    const double fw = frame_.width() == 0 ? 1 : frame_.width(), fh = frame_.height() == 0 ? 1 : frame_.height();
    // Device units become hundredths of a millimetre, move to the frame's corner and are scaled to
    // the target. With 0.25 mm per unit, a frame from 0 to 5000 and a target 200 wide, x 100
    // becomes 2500 and then pixel 100.
    pl.base = QTransform::fromScale(deviceMmX_ * 100, deviceMmY_ * 100) *
              QTransform::fromTranslate(-frame_.x(), -frame_.y()) *
              QTransform::fromScale(Target.width() / fw, Target.height() / fh) *
              QTransform::fromTranslate(Target.x(), Target.y());
    pl.Apply();
    for (size_t pos = 0; b.Has(pos, 8);) {
      const uint32_t type = b.U32(pos), size = b.U32(pos + 4);
      // Type 14 is the end record. A size under 8 could not cover the record's own type and size,
      // and a size of 0 would keep the loop in one place for ever.
      if (size < 8 || size > b.Size() - pos || type == 14) break;
      if (pos > 0) PlayEmfRecord(pl, type, Bytes(b.At(pos), size));
      pos += size;
    }
    while (!pl.saved.empty()) {
      pl.saved.pop_back();
      Painter.restore();
    }
  }
  Painter.restore();
}

}  // namespace endo::metafile
