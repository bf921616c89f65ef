/*
 * Draws text with smooth edges and effects by treating it as an 8-bit coverage mask.
 * TAATypeEx::TextOut() drives it: Mask renders the text at scale_ times its size without
 * anti-aliasing and averages it down, the outline, spray and mirror steps reshape the mask, and
 * Blend mixes a plain colour or ForeBitmap into the canvas image in proportion to mask and alpha.
 * The canvas is shared state: the font, Escapement and BrushSolid are read from it along the way,
 * and the latter two are changed for one call and put back. ForeBitmap must be filled for the
 * mask's size before BlendBitmap(). The parameter classes hold the effect's settings, report
 * changes through OnChange and travel to and from an ini section.
 */
#include "skin/aa_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "platform/core/ini_file.h"

namespace {

// The largest work bitmap rendered (bytes); a longer text draws nothing.
constexpr qint64 kMaxWorkBytes = qint64(1) << 28;
constexpr int kMaxImageSide = 32767;

// TColor holds red in its lowest byte and blue in the third: 0x00FF8040 has red 0x40, green 0x80
// and blue 0xFF.
int Red(TColor c) { return c & 0xFF; }
int Green(TColor c) { return (c >> 8) & 0xFF; }
int Blue(TColor c) { return (c >> 16) & 0xFF; }

// Delphi's div: truncates toward zero.
int Div(int a, int b) { return a / b; }

// An n of 0 gives 0 without a modulo by zero and without using up a value; Spray() relies on this
// when its first draw is 0.
int Random(std::mt19937& r, int n) { return n <= 0 ? 0 : static_cast<int>(r() % static_cast<unsigned>(n)); }

TColor Rgb(TColor c) { return endo::IsSystemColor(c) ? ColorToRGB(c) : c; }

}  // namespace

// ---------------------------------------------------------------------------
// Parameter objects

void TEnabledClass::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  if (OnChange) OnChange(this);
}

void TAAShadow::Assign(const TAAShadow& o) {
  blur_ = o.blur_;
  alpha_ = o.alpha_;
  color_ = o.color_;
  offsetX_ = o.offsetX_;
  offsetY_ = o.offsetY_;
  // SetEnabled() comes last so that a listener it wakes finds the other fields already copied.
  // When the flag does not change, nothing is reported from here; TAAEffect::Assign() makes a call
  // of its own at the end to cover that.
  SetEnabled(o.Enabled());
}

void TAAGradual::Assign(const TAAGradual& o) {
  style_ = o.style_;
  start_ = o.start_;
  end_ = o.end_;
  SetEnabled(o.Enabled());
}

void TAATexture::Assign(const TAATexture& o) {
  picture_ = o.picture_;
  mode_ = o.mode_;
  SetEnabled(o.Enabled());
}

TAAEffect::TAAEffect(TNotify onChange, void* owner) : TNotifyClass(std::move(onChange), owner) {
  // The callbacks capture this object, and Assign() leaves OnChange alone, so the parts of an
  // effect that is assigned to keep reporting to their own parent.
  const auto forward = [this](TNotifyClass*) { Changed(); };
  gradual_.OnChange = forward;
  shadow_.OnChange = forward;
  texture_.OnChange = forward;
}

void TAAEffect::Assign(const TAAEffect& o) {
  alpha_ = o.alpha_;
  blur_ = o.blur_;
  outline_ = o.outline_;
  noise_ = o.noise_;
  spray_ = o.spray_;
  angle_ = o.angle_;
  horzMirror_ = o.horzMirror_;
  vertMirror_ = o.vertMirror_;
  gradual_.Assign(o.gradual_);
  shadow_.Assign(o.shadow_);
  texture_.Assign(o.texture_);
  // The parts may already have reported in the middle of the copy, when later parts still held old
  // values; this last call comes when the state is complete.
  Changed();
}

// Each read passes the current value as its default, so a missing key leaves the field as it is.
// The caller has to start any redraw itself, and the texture picture is not read.
void TAAEffect::LoadFromIni(const TIniFile& ini, const QString& s) {
  // Fields are set directly: reading notifies nobody. Values out of their
  // ranges are brought into them.
  alpha_ = std::clamp(ini.ReadInteger(s, QStringLiteral("Alpha"), alpha_), 0, 100);
  blur_ = std::clamp(ini.ReadInteger(s, QStringLiteral("Blur"), blur_), 0, 100);
  noise_ = std::clamp(ini.ReadInteger(s, QStringLiteral("Noise"), noise_), 0, 255);
  spray_ = std::clamp(ini.ReadInteger(s, QStringLiteral("Spray"), spray_), 0, 100);
  angle_ = std::clamp(ini.ReadInteger(s, QStringLiteral("Angle"), angle_), -360, 360);
  outline_ = ini.ReadBool(s, QStringLiteral("Outline"), outline_);
  horzMirror_ = ini.ReadBool(s, QStringLiteral("HorzMirror"), horzMirror_);
  vertMirror_ = ini.ReadBool(s, QStringLiteral("VertMirror"), vertMirror_);
  const auto enable = [](TEnabledClass& o, bool v) {
    const auto keep = std::move(o.OnChange);
    o.OnChange = nullptr;
    o.SetEnabled(v);
    o.OnChange = keep;
  };
  enable(shadow_, ini.ReadBool(s, QStringLiteral("Shadow"), shadow_.Enabled()));
  shadow_.alpha_ = std::clamp(ini.ReadInteger(s, QStringLiteral("ShadowAlpha"), shadow_.alpha_), 0, 100);
  shadow_.blur_ = std::clamp(ini.ReadInteger(s, QStringLiteral("ShadowBlur"), shadow_.blur_), 0, 100);
  shadow_.color_ =
      static_cast<TColor>(ini.ReadInteger(s, QStringLiteral("ShadowColor"), static_cast<int>(shadow_.color_)));
  shadow_.offsetX_ = std::clamp(ini.ReadInteger(s, QStringLiteral("ShadowOffsetX"), shadow_.offsetX_), -20, 20);
  shadow_.offsetY_ = std::clamp(ini.ReadInteger(s, QStringLiteral("ShadowOffsetY"), shadow_.offsetY_), -20, 20);
  enable(gradual_, ini.ReadBool(s, QStringLiteral("Gradual"), gradual_.Enabled()));
  gradual_.start_ =
      static_cast<TColor>(ini.ReadInteger(s, QStringLiteral("GradualStartColor"), static_cast<int>(gradual_.start_)));
  gradual_.end_ =
      static_cast<TColor>(ini.ReadInteger(s, QStringLiteral("GradualEndColor"), static_cast<int>(gradual_.end_)));
  const int style = ini.ReadInteger(s, QStringLiteral("GradualStyle"), gradual_.style_);
  // An unknown style falls back to gsLeftToRight, not to the current style; the mode below falls
  // back to tmTiled in the same way.
  gradual_.style_ = (style < 0 || style > 5) ? gsLeftToRight : static_cast<TGradualStyle>(style);
  enable(texture_, ini.ReadBool(s, QStringLiteral("Texture"), texture_.Enabled()));
  const int mode = ini.ReadInteger(s, QStringLiteral("TextureMode"), texture_.mode_);
  texture_.mode_ = (mode < 0 || mode > 3) ? tmTiled : static_cast<TTextureMode>(mode);
}

// The keys must match those in LoadFromIni(). The texture's picture has no key, so it has to be
// set separately after loading.
void TAAEffect::SaveToIni(TIniFile& ini, const QString& s) const {
  ini.WriteInteger(s, QStringLiteral("Alpha"), alpha_);
  ini.WriteInteger(s, QStringLiteral("Blur"), blur_);
  ini.WriteInteger(s, QStringLiteral("Noise"), noise_);
  ini.WriteInteger(s, QStringLiteral("Spray"), spray_);
  ini.WriteInteger(s, QStringLiteral("Angle"), angle_);
  ini.WriteBool(s, QStringLiteral("Outline"), outline_);
  ini.WriteBool(s, QStringLiteral("HorzMirror"), horzMirror_);
  ini.WriteBool(s, QStringLiteral("VertMirror"), vertMirror_);
  ini.WriteBool(s, QStringLiteral("Shadow"), shadow_.Enabled());
  ini.WriteInteger(s, QStringLiteral("ShadowAlpha"), shadow_.alpha_);
  ini.WriteInteger(s, QStringLiteral("ShadowBlur"), shadow_.blur_);
  ini.WriteInteger(s, QStringLiteral("ShadowColor"), static_cast<int>(shadow_.color_));
  ini.WriteInteger(s, QStringLiteral("ShadowOffsetX"), shadow_.offsetX_);
  ini.WriteInteger(s, QStringLiteral("ShadowOffsetY"), shadow_.offsetY_);
  ini.WriteBool(s, QStringLiteral("Gradual"), gradual_.Enabled());
  ini.WriteInteger(s, QStringLiteral("GradualStartColor"), static_cast<int>(gradual_.start_));
  ini.WriteInteger(s, QStringLiteral("GradualEndColor"), static_cast<int>(gradual_.end_));
  ini.WriteInteger(s, QStringLiteral("GradualStyle"), gradual_.style_);
  ini.WriteBool(s, QStringLiteral("Texture"), texture_.Enabled());
  ini.WriteInteger(s, QStringLiteral("TextureMode"), texture_.mode_);
}

// ---------------------------------------------------------------------------
// Mask

void TAAMask::SetQuality(TAAQuality q) {
  quality_ = q;
  // Indexed by the enum's value: 0 oversamples four times per side, 3 not at all. The clamp below
  // keeps a stray value inside the table, and rows[4] in Render() must be able to hold the largest
  // entry.
  static constexpr int kScales[] = {4, 3, 2, 1};
  scale_ = kScales[std::clamp(static_cast<int>(q), 0, 3)];
}

QFont TAAMask::ScaledFont() const {
  QFont f = AAType && AAType->Canvas ? AAType->Canvas->Font : QFont();
  if (f.pixelSize() > 0) {
    f.setPixelSize(f.pixelSize() * scale_);
  } else if (f.pointSizeF() > 0) {
    f.setPointSizeF(f.pointSizeF() * scale_);
  }
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  return f;
}

QSize TAAMask::TextExtent(const QString& text, QPoint* turnOffset) const {
  if (turnOffset) *turnOffset = QPoint(0, 0);
  if (!AAType || !AAType->Canvas) return QSize(0, 0);
  const QFontMetrics fm(ScaledFont());
  const qint64 advance = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
  // Rounded up so that a last partial pixel is kept: an advance of 41 at scale 4 gives 11. The cap
  // leaves the int arithmetic below room to grow.
  int width = static_cast<int>(std::min<qint64>((advance + scale_ - 1) / scale_, INT32_MAX / 8));
  int height = (fm.height() + scale_ - 1) / scale_;
  // Slanted glyphs can lean past their advance, so 30% of the mean character width is added: 50
  // pixels for 5 characters gain 3.
  if (AAType->Canvas->Font.italic() && !text.isEmpty())
    width += static_cast<int>(std::lround(double(width) / text.size() * 0.3));
  const int escapement = AAType->Canvas->Escapement;
  if (escapement != 0) {
    // Escapement is in tenths of a degree, counter-clockwise. The corners are those of the box
    // turned about its centre, corners[0] being the former top left. At 900 a 40 x 10 box has a =
    // 20, b = 5, s = -1 and c = 0, so the corners reach from (-5, -20) to (5, 20) and the size
    // becomes 10 x 40.
    const double theta = escapement * M_PI / 1800.0, s = std::sin(-theta), c = std::cos(-theta);
    const double a = width / 2.0, b = height / 2.0;
    const QPoint corners[4] = {
        QPoint(std::lround(b * s - a * c), std::lround(-a * s - b * c)),
        QPoint(std::lround(a * c + b * s), std::lround(a * s - b * c)),
        QPoint(std::lround(-a * c - b * s), std::lround(b * c - a * s)),
        QPoint(std::lround(a * c - b * s), std::lround(a * s + b * c)),
    };
    int minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPoint& p : corners) {
      minX = std::min(minX, p.x());
      maxX = std::max(maxX, p.x());
      minY = std::min(minY, p.y());
      maxY = std::max(maxY, p.y());
    }
    width = maxX - minX;
    height = maxY - minY;
    // Where the text's own top left lies within the turned box. In the example above it is (5 - 5,
    // 20 + 20) = (0, 40), so the text starts at the bottom left and runs upwards.
    if (turnOffset) *turnOffset = QPoint(width / 2 + corners[0].x(), height / 2 + corners[0].y());
  }
  return QSize(width, height);
}

void TAAMask::Resize(int width, int height) {
  Width = std::max(0, width);
  Height = std::max(0, height);
  // Rows are padded to a multiple of four bytes: a width of 5 takes 8. Code that walks a row must
  // stop at Width.
  BytesPerLine = (Width + 3) / 4 * 4;
  Data.assign(static_cast<size_t>(BytesPerLine) * static_cast<size_t>(Height), 0);
}

uint8_t* TAAMask::ScanLine(int row) {
  if (row < 0 || row >= Height) throw EInvalidLine();
  // Rows are stored bottom-up: with Height 3, row 0 begins at 2 * BytesPerLine.
  return Data.data() + static_cast<size_t>(Height - row - 1) * static_cast<size_t>(BytesPerLine);
}

const uint8_t* TAAMask::ScanLine(int row) const {
  if (row < 0 || row >= Height) throw EInvalidLine();
  return Data.data() + static_cast<size_t>(Height - row - 1) * static_cast<size_t>(BytesPerLine);
}

void TAAMask::Render(const QString& text, QPoint origin) {
  QPoint turn;
  const QSize extent = TextExtent(text, &turn);
  const qint64 workW = qint64(extent.width()) * scale_, workH = qint64(extent.height()) * scale_;
  if (extent.isEmpty() || workW > kMaxImageSide || workH > kMaxImageSide || workW * workH > kMaxWorkBytes) {
    // An extent no image holds: an empty mask, nothing drawn.
    Resize(0, 0);
    return;
  }
  Resize(extent.width(), extent.height());
  // The text is drawn white on black into a 32-bit image, which the raster
  // engine paints natively (an 8-bit grey image takes a generic path several
  // times slower); the blue byte of each pixel is the ink. The image is kept
  // between calls so repeated captions do not allocate each time.
  if (work_.width() < workW || work_.height() < workH)
    work_ = QImage(static_cast<int>(workW), static_cast<int>(workH), QImage::Format_RGB32);
  // work_ may be larger than this text needs and hold ink from an earlier one, so clearing,
  // clipping and reading keep to this rectangle.
  const QRect used(0, 0, static_cast<int>(workW), static_cast<int>(workH));
  WorkBytesPerLine = static_cast<int>(workW);
  {
    QPainter p(&work_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(used, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(used);
    const QFont font = ScaledFont();
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetrics fm(font);
    // origin and turn are in mask pixels and so are scaled. Translating before rotating makes the
    // text's turned top-left corner the pivot.
    p.translate((origin + turn) * scale_);
    const int escapement = AAType && AAType->Canvas ? AAType->Canvas->Escapement : 0;
    if (escapement != 0) p.rotate(-escapement / 10.0);
    p.drawText(QPoint(0, fm.ascent()), text);
  }
  const int s = scale_;
  const auto ink = [](const QRgb* row, int x) { return static_cast<int>(row[x] & 0xFF); };
  for (int r = 0; r < Height; ++r) {
    uint8_t* out = ScanLine(r);
    const QRgb* rows[4] = {};
    for (int k = 0; k < s; ++k) rows[k] = reinterpret_cast<const QRgb*>(work_.constScanLine(r * s + k));
    for (int x = 0; x < Width; ++x) {
      const int c = x * s;
      int v = 0;
      switch (s) {
        case 4: {
          int sum = 0;
          for (int k = 0; k < 4; ++k)
            sum += ink(rows[k], c) + ink(rows[k], c + 1) + ink(rows[k], c + 2) + ink(rows[k], c + 3);
          v = sum >> 4;
          break;
        }
        case 3: {
          // Two opposite corner samples count half, which makes the total weight 8 and lets a
          // shift do the division. Full ink gives 7 * 255 + 2 * 127 = 2039, and 2039 >> 3 is 254.
          const int sum = ink(rows[0], c) + ink(rows[0], c + 1) + (ink(rows[0], c + 2) >> 1) + ink(rows[1], c) +
                          ink(rows[1], c + 1) + ink(rows[1], c + 2) + (ink(rows[2], c) >> 1) + ink(rows[2], c + 1) +
                          ink(rows[2], c + 2);
          v = sum >> 3;
          break;
        }
        case 2:
          v = (ink(rows[0], c) + ink(rows[0], c + 1) + ink(rows[1], c) + ink(rows[1], c + 1)) >> 2;
          break;
        default:
          v = ink(rows[0], c);
          break;
      }
      out[x] = static_cast<uint8_t>(std::min(v, 255));
    }
  }
}

void TAAMask::Outline() {
  if (Width < 3 || Height < 3) return;
  // Neighbours are read from a copy, because the loop overwrites rows it still needs. The
  // outermost rows and columns keep their old values.
  const TAAMask copy = *this;
  for (int r = 1; r < Height - 1; ++r) {
    const uint8_t* above = copy.ScanLine(r - 1);
    const uint8_t* row = copy.ScanLine(r);
    const uint8_t* below = copy.ScanLine(r + 1);
    uint8_t* out = ScanLine(r);
    for (int i = 1; i < Width - 1; ++i) {
      // The four differences across the pixel add up to at most 1020, which maps to 255. Inside
      // even ink they are 0, while an upright edge from 0 to 255 gives 3 * 255 / 4 = 191.
      const int s = std::abs(below[i + 1] - above[i - 1]) + std::abs(below[i] - above[i]) +
                    std::abs(row[i + 1] - row[i - 1]) + std::abs(below[i - 1] - above[i + 1]);
      out[i] = static_cast<uint8_t>(s < 1024 ? s / 4 : 255);
    }
  }
}

void TAAMask::Spray(int range, std::mt19937& random) {
  if (range == 0) return;
  for (int r = 0; r < Height; ++r) {
    for (int i = 0; i < Width; ++i) {
      // The pixel takes its value from a random position nearby. With c = 3 the second draw is 0
      // to 5, so the offset runs from -2 to 3; with c = 0 the pixel stays. The clamps hold
      // positions beyond the mask at its edge.
      const int c = Random(random, range + 1);
      const int x = std::clamp(i + c - Random(random, 2 * c), 0, Width - 1);
      const int y = std::clamp(r + c - Random(random, 2 * c), 0, Height - 1);
      ScanLine(r)[i] = ScanLine(y)[x];
    }
  }
}

void TAAMask::HorzMirror() {
  for (int r = 0; r < Height; ++r) std::reverse(ScanLine(r), ScanLine(r) + Width);
}

void TAAMask::VertMirror() {
  for (int r = 0; r < Height / 2; ++r) std::swap_ranges(ScanLine(r), ScanLine(r) + Width, ScanLine(Height - 1 - r));
}

void TAAMask::Blur(int strength) {
  if (strength <= 0 || Width == 0 || Height == 0) return;
  const int k = static_cast<int>(std::lround(strength * 255 / 100.0));
  // A 5 x 5 box whose taps are clamped into the mask: a coordinate outside
  // takes the nearest edge, also for masks narrower than the window. Summed
  // as columns of five rows, then five columns of those sums (the same
  // integer total as the 25 taps).
  std::vector<int> columns(static_cast<size_t>(Width));
  std::vector<int> sums(static_cast<size_t>(Width));
  std::vector<uint8_t> result(Data.size());
  for (int r = 0; r < Height; ++r) {
    std::fill(columns.begin(), columns.end(), 0);
    for (int dy = -2; dy <= 2; ++dy) {
      const uint8_t* src = ScanLine(std::clamp(r + dy, 0, Height - 1));
      for (int i = 0; i < Width; ++i) columns[static_cast<size_t>(i)] += src[i];
    }
    for (int i = 0; i < Width; ++i) {
      int sum = 0;
      for (int dx = -2; dx <= 2; ++dx) sum += columns[static_cast<size_t>(std::clamp(i + dx, 0, Width - 1))];
      sums[static_cast<size_t>(i)] = sum;
    }
    const uint8_t* old = ScanLine(r);
    // Using the same offset as in Data keeps the bottom-up layout. Data itself stays unchanged
    // until the swap, as later rows still sum the original values.
    uint8_t* out = result.data() + (old - Data.data());
    for (int i = 0; i < Width; ++i) {
      const int a = (sums[static_cast<size_t>(i)] * 2 + 25) / 50;  // lround(sum / 25.0), sum >= 0
      const int o = old[i];
      // With o = 255, a = 51 and k = 128 the result is 255 - 102 = 153. Full strength takes a
      // directly, since a weight of 255 / 256 would bring 0 only to 254 when a is 255.
      out[i] = static_cast<uint8_t>(k == 255 ? a : ((o + Div((a - o) * k, 256)) & 0xFF));
    }
  }
  Data.swap(result);
}

// ---------------------------------------------------------------------------
// Blending

template <class ColourAt>
void TAABlend::Blend(int x, int y, const TAAMask& mask, int alpha, ColourAt colourAt) {
  TAACanvas* canvas = AAType ? AAType->Canvas : nullptr;
  if (!canvas || !canvas->Image || mask.Width == 0 || mask.Height == 0) return;
  QImage& target = *canvas->Image;
  WorkBitmap = QImage(mask.Width, mask.Height, QImage::Format_RGB888);
  // The rectangle is composed off-screen. A solid brush makes it a filled box behind the text;
  // otherwise it starts from what the target already shows.
  if (canvas->BrushSolid) {
    const TColor b = Rgb(canvas->BrushColor);
    WorkBitmap.fill(QColor(Red(b), Green(b), Blue(b)));
  } else {
    WorkBitmap.fill(Qt::black);
    QPainter p(&WorkBitmap);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), target, QRect(x, y, mask.Width, mask.Height));
  }
  // Alpha 100 becomes 256, so b reaches 255 * 256 = 65280 for full ink and the colour is copied
  // outright. At alpha 50, f is 128 and full ink gives b = 32640 and k = 127, which moves a
  // channel from 0 towards 200 to 99.
  const int f = alpha * 256 / 100;
  for (int r = 0; r < mask.Height; ++r) {
    const uint8_t* m = mask.ScanLine(r);
    uchar* px = WorkBitmap.scanLine(r);
    for (int i = 0; i < mask.Width; ++i, px += 3) {
      const int b = m[i] * f;
      if (b < 256) continue;
      const QRgb colour = colourAt(i, r);
      const int cr = qRed(colour), cg = qGreen(colour), cb = qBlue(colour);
      if (b >= 65280) {
        px[0] = static_cast<uchar>(cr);
        px[1] = static_cast<uchar>(cg);
        px[2] = static_cast<uchar>(cb);
        continue;
      }
      const int k = b / 256;
      px[0] = static_cast<uchar>(px[0] + Div((cr - px[0]) * k, 256));
      px[1] = static_cast<uchar>(px[1] + Div((cg - px[1]) * k, 256));
      px[2] = static_cast<uchar>(px[2] + Div((cb - px[2]) * k, 256));
    }
  }
  QPainter p(&target);
  p.drawImage(QPoint(x, y), WorkBitmap);
}

void TAABlend::BlendColor(int x, int y, const TAAMask& mask, int alpha, TColor color) {
  const TColor c = Rgb(color);
  const QRgb rgb = qRgb(Red(c), Green(c), Blue(c));
  Blend(x, y, mask, alpha, [rgb](int, int) { return rgb; });
}

void TAABlend::BlendBitmap(int x, int y, const TAAMask& mask, int alpha) {
  if (ForeBitmap.format() != QImage::Format_RGB888 || ForeBitmap.size() != QSize(mask.Width, mask.Height))
    throw EInvalidForeBmp();
  Blend(x, y, mask, alpha, [this](int i, int r) { return ForeBitmap.pixel(i, r); });
}

void TAABlend::GradualFill(const QSize& size, const TAAGradual& g) {
  ForeBitmap = QImage(size, QImage::Format_RGB888);
  if (size.isEmpty()) return;
  const int style = g.Style();
  const bool horizontal = style == 0 || style == 1 || style == 4;
  const int L = horizontal ? size.width() : size.height();
  // Styles 4 and 5 run to the middle and are mirrored: L = 5 gives n = 3, and entries 4 and 3
  // repeat 0 and 1. They begin with the end colour at the edges, as forward is false for them.
  const int n = style <= 3 ? L : (L + 1) / 2;
  const bool forward = style == 0 || style == 2;
  const TColor from = Rgb(forward ? g.StartColor() : g.EndColor());
  const TColor to = Rgb(forward ? g.EndColor() : g.StartColor());
  std::vector<QRgb> entries(static_cast<size_t>(L), 0);
  for (int i = 0; i < n; ++i) {
    // Dividing by n stops one step short of the target colour: 0 to 200 over n = 4 gives 0, 50,
    // 100, 150.
    entries[static_cast<size_t>(i)] =
        qRgb(Red(from) + Div(i * (Red(to) - Red(from)), n), Green(from) + Div(i * (Green(to) - Green(from)), n),
             Blue(from) + Div(i * (Blue(to) - Blue(from)), n));
  }
  if (style >= 4) {
    for (int i = 0; i < n; ++i) entries[static_cast<size_t>(L - 1 - i)] = entries[static_cast<size_t>(i)];
  }
  for (int r = 0; r < size.height(); ++r) {
    for (int i = 0; i < size.width(); ++i) ForeBitmap.setPixel(i, r, entries[static_cast<size_t>(horizontal ? i : r)]);
  }
}

void TAABlend::NoiseFill(const QSize& size, TColor fontColor, int noise, std::mt19937& random) {
  ForeBitmap = QImage(size, QImage::Format_RGB888);
  const TColor c = Rgb(fontColor);
  const int channels[3] = {Red(c), Green(c), Blue(c)};
  for (int r = 0; r < size.height(); ++r) {
    uchar* px = ForeBitmap.scanLine(r);
    // Each channel gets its own draw, so the grain is coloured. A noise of 10 adds -5 to 4, and
    // the clamp stops a channel from wrapping round.
    for (int i = 0; i < size.width() * 3; ++i)
      px[i] = static_cast<uchar>(std::clamp(channels[i % 3] + Random(random, noise) - noise / 2, 0, 255));
  }
}

void TAABlend::TextureFill(const QSize& size, TColor fontColor, const TAATexture& texture) {
  ForeBitmap = QImage(size, QImage::Format_RGB888);
  const TColor c = Rgb(fontColor);
  ForeBitmap.fill(QColor(Red(c), Green(c), Blue(c)));
  const QImage& pic = texture.Picture();
  // Without a picture the bitmap stays in the font colour, which also shows wherever the picture
  // does not reach.
  if (pic.isNull() || size.isEmpty()) return;
  QPainter p(&ForeBitmap);
  switch (texture.Mode()) {
    case tmTiled:
      for (int y = 0; y <= size.height() / pic.height(); ++y) {
        for (int x = 0; x <= size.width() / pic.width(); ++x)
          p.drawImage(QPoint(x * pic.width(), y * pic.height()), pic);
      }
      break;
    case tmStretched:
      p.drawImage(QRect(QPoint(0, 0), size), pic);
      break;
    case tmCenter:
      p.drawImage(QPoint((size.width() - pic.width()) / 2, (size.height() - pic.height()) / 2), pic);
      break;
    case tmNormal:
      p.drawImage(QPoint(0, 0), pic);
      break;
  }
}

void TAABlend::AddNoise(int noise, std::mt19937& random) {
  for (int r = 0; r < ForeBitmap.height(); ++r) {
    uchar* px = ForeBitmap.scanLine(r);
    for (int i = 0; i < ForeBitmap.width() * 3; ++i)
      px[i] = static_cast<uchar>(std::clamp(px[i] + Random(random, noise) - noise / 2, 0, 255));
  }
}

// ---------------------------------------------------------------------------
// Drawers

TAAType::TAAType(TAACanvas* canvas) : Canvas(canvas), Mask(this), Blend(this) {}

QSize TAAType::TextExtent(const QString& text) { return Mask.TextExtent(text); }

TAATypeEx::TAATypeEx(TAACanvas* canvas) : TAAType(canvas) {}

namespace {

// Sets the canvas's escapement for the call and restores it afterwards,
// also on errors.
class ScopedEscapement {
 public:
  ScopedEscapement(TAACanvas* canvas, int angle) : canvas_(canvas) {
    // An angle of 0 leaves the canvas's own escapement in force; any other replaces it for the
    // call, so 45 becomes 450 tenths.
    if (canvas_ && angle != 0) {
      saved_ = canvas_->Escapement;
      canvas_->Escapement = angle * 10;
      active_ = true;
    }
  }
  ~ScopedEscapement() {
    if (active_) canvas_->Escapement = saved_;
  }
  ScopedEscapement(const ScopedEscapement&) = delete;
  ScopedEscapement& operator=(const ScopedEscapement&) = delete;

 private:
  TAACanvas* canvas_;
  int saved_ = 0;
  bool active_ = false;
};

}  // namespace

QSize TAATypeEx::TextExtent(const QString& text) {
  if (!Canvas) return QSize(0, 0);
  const ScopedEscapement turned(Canvas, Effect.Angle());
  QSize size = Mask.TextExtent(text);
  if (Effect.Shadow().Enabled())
    size += QSize(std::abs(Effect.Shadow().OffsetX()), std::abs(Effect.Shadow().OffsetY()));
  return size;
}

void TAATypeEx::TextOut(int x, int y, const QString& text) {
  if (!Canvas || !Canvas->Image || text.isEmpty()) return;
  const ScopedEscapement turned(Canvas, Effect.Angle());
  const TAAShadow& shadow = Effect.Shadow();
  int tx = 0, ty = 0, sx = 0, sy = 0;
  // A positive offset moves the shadow and a negative one moves the text the other way, so nothing
  // is drawn left of x or above y. Offsets 3 and -2 give sx = 3 and ty = 2, which is the growth
  // TextExtent() allows for.
  if (shadow.Enabled()) {
    (shadow.OffsetX() > 0 ? sx : tx) = std::abs(shadow.OffsetX());
    (shadow.OffsetY() > 0 ? sy : ty) = std::abs(shadow.OffsetY());
  }
  Mask.Render(text);
  if (Mask.Width == 0 || Mask.Height == 0) return;
  // The order shows in the result: spraying after the outline scatters the edges, not the solid
  // ink. These steps come before the shadow takes its copy, so the shadow shares them.
  if (Effect.Outline()) Mask.Outline();
  if (Effect.Spray() != 0) Mask.Spray(Effect.Spray(), Random);
  if (Effect.HorzMirror()) Mask.HorzMirror();
  if (Effect.VertMirror()) Mask.VertMirror();

  const bool savedBrush = Canvas->BrushSolid;
  struct RestoreBrush {
    TAACanvas* c;
    bool solid;
    // Puts the brush back however the call ends, also when BlendBitmap() throws.
    ~RestoreBrush() { c->BrushSolid = solid; }
  } restore{Canvas, savedBrush};
  if (shadow.Enabled()) {
    // The shadow is blurred on its own copy and the text further down, so the two strengths do not
    // add up. The alphas multiply: 80 and 50 give 40.
    TAAMask copy = Mask;
    if (shadow.Blur() != 0) copy.Blur(shadow.Blur());
    Blend.BlendColor(x + sx, y + sy, copy, Effect.Alpha() * shadow.Alpha() / 100, shadow.Color());
    Canvas->BrushSolid = false;  // the text goes over the drawn shadow
  }
  if (Effect.Blur() != 0) Mask.Blur(Effect.Blur());
  const QSize size(Mask.Width, Mask.Height);
  const int noise = Effect.Noise();
  // A texture wins over a gradient, and a gradient over plain noise. With either of the first two,
  // noise is added to the filled bitmap before blending.
  if (Effect.Texture().Enabled() && !Effect.Texture().Picture().isNull()) {
    Blend.TextureFill(size, Canvas->FontColor, Effect.Texture());
    if (noise != 0) Blend.AddNoise(noise, Random);
    Blend.BlendBitmap(x + tx, y + ty, Mask, Effect.Alpha());
  } else if (Effect.Gradual().Enabled()) {
    Blend.GradualFill(size, Effect.Gradual());
    if (noise != 0) Blend.AddNoise(noise, Random);
    Blend.BlendBitmap(x + tx, y + ty, Mask, Effect.Alpha());
  } else if (noise != 0) {
    Blend.NoiseFill(size, Canvas->FontColor, noise, Random);
    Blend.BlendBitmap(x + tx, y + ty, Mask, Effect.Alpha());
  } else {
    Blend.BlendColor(x + tx, y + ty, Mask, Effect.Alpha(), Canvas->FontColor);
  }
}
