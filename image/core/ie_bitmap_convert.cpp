// TIEBitmap pixel-format conversion and single-pixel colour reads.
#include "image/core/ie_bitmap_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "image/core/ie_utils.h"

const uint8_t IEBayerMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

namespace {

inline int Gray8(int r, int g, int b) { return (r * 21 + g * 71 + b * 8) / 100; }
inline int Gray16(int r, int g, int b) { return (r * 212 + g * 713 + b * 75) * 256 / 1000; }
inline float GrayF(int r, int g, int b) { return float((r * 0.2126 + g * 0.7152 + b * 0.0722) / 255); }

// Float to integer with clamping (NaN gives 0).
inline int ClampF(float f, float scale, int hi) {
  float v = f * scale;
  if (!(v > 0)) return 0;
  if (v >= float(hi)) return hi;
  return static_cast<int>(v);
}

// Access modes of a conversion: the source is only read, the target only written.
struct ConvertAccess {
  ScopedAccess reading;
  ScopedAccess writing;
  ConvertAccess(TIEBitmap& src, TIEBitmap& dst) : reading(src, kAccessRead), writing(dst, kAccessWrite) {}
};

// Grey level 0..255 of each pixel of a source row (for the threshold conversion).
void RowGray8(TIEPixelFormat pf, const uint8_t* s, int w, const uint8_t* paletteGray, uint8_t* out) {
  switch (pf) {
    case ie1g:
      for (int x = 0; x < w; ++x) out[x] = IEGetBit(s, x) ? 255 : 0;
      break;
    case ie8p:
      for (int x = 0; x < w; ++x) out[x] = paletteGray[s[x]];
      break;
    case ie8g: std::memcpy(out, s, static_cast<size_t>(w)); break;
    case ie16g:
      for (int x = 0; x < w; ++x) out[x] = s[x * 2 + 1];
      break;
    case ie24RGB:
      for (int x = 0; x < w; ++x) out[x] = uint8_t(Gray8(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
      break;
    case ie32f: {
      const float* f = reinterpret_cast<const float*>(s);
      for (int x = 0; x < w; ++x) out[x] = uint8_t(ClampF(f[x], 255.0f, 255));
      break;
    }
    default: break;
  }
}

// Fallback palette builder: the exact colours when they fit, else a 3-3-2 cube.
void QuantizeFallback(TIEBitmap& source, TIEBitmap& dest, int colors) {
  int w = source.Width(), h = source.Height();
  colors = std::clamp(colors, 2, 256);
  std::unordered_map<uint32_t, uint8_t> index;
  bool exact = true;
  {
    ConvertAccess access(source, dest);
    for (int y = 0; y < h && exact; ++y) {
      const uint8_t* s = source.GetScanline(y);
      for (int x = 0; x < w; ++x) {
        uint32_t c = uint32_t(s[x * 3]) | (uint32_t(s[x * 3 + 1]) << 8) | (uint32_t(s[x * 3 + 2]) << 16);
        if (index.find(c) == index.end()) {
          if (static_cast<int>(index.size()) >= colors) {
            exact = false;
            break;
          }
          uint8_t i = uint8_t(index.size());
          index.emplace(c, i);
          dest.Palette()[i] = IEUnpackRGB(c);
        }
      }
    }
  }
  if (!exact)
    for (int i = 0; i < 256; ++i)
      dest.Palette()[i] = TRGB{uint8_t((i & 3) * 255 / 3), uint8_t(((i >> 2) & 7) * 255 / 7),
                               uint8_t(((i >> 5) & 7) * 255 / 7)};
  ConvertAccess access(source, dest);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.GetScanline(y);
    uint8_t* d = dest.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s + x * 3;
      if (exact) {
        d[x] = index[uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)];
      } else {
        d[x] = uint8_t(((p[2] >> 5) << 5) | ((p[1] >> 5) << 2) | (p[0] >> 6));
      }
    }
  }
}

}  // namespace

TRGB IEAverageColor(TIEBitmap& Bitmap) {
  int w = Bitmap.Width(), h = Bitmap.Height();
  TIEPixelFormat pf = Bitmap.PixelFormat();
  if (w <= 0 || h <= 0 || pf == ieNull) return TRGB{0, 0, 0};
  int64_t tr = 0, tg = 0, tb = 0;
  ScopedAccess reading(Bitmap, kAccessRead);
  try {
    for (int y = 0; y < h; ++y) {
      int64_t sr = 0, sg = 0, sb = 0;
      const uint8_t* s = Bitmap.GetScanline(y);
      if (pf == ie24RGB) {
        for (int x = 0; x < w; ++x) {
          sb += s[x * 3];
          sg += s[x * 3 + 1];
          sr += s[x * 3 + 2];
        }
      } else if (pf == ie8p) {
        for (int x = 0; x < w; ++x) {
          TRGB c = Bitmap.GetPaletteEntry(s[x]);
          sr += c.r;
          sg += c.g;
          sb += c.b;
        }
      } else {
        std::vector<uint8_t> g(static_cast<size_t>(w));
        RowGray8(pf, s, w, nullptr, g.data());
        for (int x = 0; x < w; ++x) sr += g[x];
        sg = sb = sr;
      }
      tr += sr / w;
      tg += sg / w;
      tb += sb / w;
    }
  } catch (const Exception&) {
    return TRGB{128, 128, 128};
  }
  return TRGB{uint8_t(tb / h), uint8_t(tg / h), uint8_t(tr / h)};
}

void IEConvertToBWThreshold(TIEBitmap& Source, TIEBitmap& Dest, int Threshold) {
  TIEPixelFormat pf = Source.PixelFormat();
  if (pf == ie1g) {
    Dest.CopyImageFrom(Source);
    return;
  }
  if (Threshold == -1) Threshold = IERGBToGray(IEPackRGB(IEAverageColor(Source)));
  int w = Source.Width(), h = Source.Height();
  uint8_t paletteGray[256] = {};
  if (pf == ie8p)
    for (int i = 0; i < 256; ++i) {
      TRGB c = Source.GetPaletteEntry(i);
      paletteGray[i] = uint8_t(Gray8(c.r, c.g, c.b));
    }
  std::vector<uint8_t> gray(static_cast<size_t>(w));
  ConvertAccess access(Source, Dest);
  int rowBytes = Dest.RowLen();
  for (int y = 0; y < h; ++y) {
    RowGray8(pf, Source.GetScanline(y), w, paletteGray, gray.data());
    uint8_t* d = Dest.GetScanline(y);
    std::memset(d, 0, static_cast<size_t>(rowBytes));
    for (int x = 0; x < w; ++x)
      if (gray[x] >= Threshold) d[x >> 3] |= IEBitMask1[x & 7];
  }
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat PixelFormat) {
  if (PixelFormat != GetPixelFormat()) ConvertPixelFormat(PixelFormat);
}

void TIEBitmap::ConvertPixelFormat(TIEPixelFormat PixelFormat) {
  if (PixelFormat > ie32f) throw ERangeError("Unknown pixel format " + std::to_string(int(PixelFormat)));
  if (location_ == ieTBitmap) {
    if (PixelFormat == ie32f || PixelFormat == ie16g) SetLocation(ieMemory);
  }
  TIEBitmap built;
  PrepareLike(built);
  built.RowAlignment = RowAlignment;
  built.BWMethod = BWMethod;
  built.QuantizerColors = QuantizerColors;
  built.Allocate(GetWidth(), GetHeight(), PixelFormat);
  if (pixelFormat_ != ieNull && !IsEmpty()) built.ConvertRows(*this);
  if (location_ == ieTBitmap) {
    std::unique_ptr<TIEBitmap> keep = std::move(alpha_);
    AssignIntoHost(built);
    alpha_ = std::move(keep);
    SyncTBitmapPalette();
    return;
  }
  built.alpha_ = std::move(alpha_);
  AdoptStorage(built);
  SyncTBitmapPalette();
}

// Fills this bitmap (allocated in the target format, same size) from Source.
void TIEBitmap::ConvertRows(TIEBitmap& Source) {
  TIEPixelFormat from = Source.GetPixelFormat(), to = pixelFormat_;
  int w = width_, h = height_;
  if (to == ie1g && BWMethod != 0) {
    IEConvertToBWThreshold(Source, *this, -1);
    return;
  }
  if (to == ie8p && from == ie24RGB) {
    if (IEBitmapKernels().Quantize)
      IEBitmapKernels().Quantize(Source, *this, QuantizerColors);
    else
      QuantizeFallback(Source, *this, QuantizerColors);
    return;
  }
  // Per-index tables of a palette source.
  uint8_t pg8[256], pdl[256];
  uint16_t pg16[256];
  float pgf[256];
  if (from == ie8p)
    for (int i = 0; i < 256; ++i) {
      TRGB c = Source.GetPaletteEntry(i);
      pg8[i] = uint8_t(Gray8(c.r, c.g, c.b));
      pdl[i] = uint8_t(Gray8(c.r, c.g, c.b) / 4);
      pg16[i] = uint16_t(Gray16(c.r, c.g, c.b));
      pgf[i] = GrayF(c.r, c.g, c.b);
    }
  if (to == ie8p) {
    if (from == ie1g) {
      palette_[0] = TRGB{0, 0, 0};
      palette_[1] = TRGB{255, 255, 255};
    } else {
      for (int i = 0; i < 256; ++i) palette_[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
  }
  ConvertAccess access(Source, *this);
  std::vector<uint8_t> level(to == ie1g ? static_cast<size_t>(w) : 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Source.GetScanline(y);
    uint8_t* d = GetScanline(y);
    const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
    const float* sf = reinterpret_cast<const float*>(s);
    uint16_t* d16 = reinterpret_cast<uint16_t*>(d);
    float* df = reinterpret_cast<float*>(d);
    switch (to) {
      case ie1g: {  // ordered dither: level 0..64 against the Bayer entry
        uint8_t* l = level.data();
        switch (from) {
          case ie8p: for (int x = 0; x < w; ++x) l[x] = pdl[s[x]]; break;
          case ie8g: for (int x = 0; x < w; ++x) l[x] = uint8_t(s[x] / 4); break;
          case ie16g: for (int x = 0; x < w; ++x) l[x] = uint8_t(s16[x] / 1024); break;
          case ie24RGB:
            for (int x = 0; x < w; ++x) l[x] = uint8_t(Gray8(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]) / 4);
            break;
          case ie32f: for (int x = 0; x < w; ++x) l[x] = uint8_t(ClampF(sf[x], 64.0f, 64)); break;
          default: break;
        }
        std::memset(d, 0, static_cast<size_t>(rowLen_));
        for (int x = 0; x < w; ++x)
          if (IEBayerMatrix[x & 7][y & 7] < l[x]) d[x >> 3] |= IEBitMask1[x & 7];
        break;
      }
      case ie8p:
      case ie8g:
        switch (from) {
          case ie1g: for (int x = 0; x < w; ++x) d[x] = IEGetBit(s, x) ? (to == ie8p ? 1 : 255) : 0; break;
          case ie8p: for (int x = 0; x < w; ++x) d[x] = pg8[s[x]]; break;
          case ie8g: std::memcpy(d, s, static_cast<size_t>(w)); break;
          case ie16g: for (int x = 0; x < w; ++x) d[x] = uint8_t(s16[x] >> 8); break;
          case ie24RGB:
            for (int x = 0; x < w; ++x) d[x] = uint8_t(Gray8(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
            break;
          case ie32f: for (int x = 0; x < w; ++x) d[x] = uint8_t(ClampF(sf[x], 255.0f, 255)); break;
          default: break;
        }
        break;
      case ie16g:
        switch (from) {
          case ie1g: for (int x = 0; x < w; ++x) d16[x] = IEGetBit(s, x) ? 65535 : 0; break;
          case ie8p: for (int x = 0; x < w; ++x) d16[x] = pg16[s[x]]; break;
          case ie8g: for (int x = 0; x < w; ++x) d16[x] = uint16_t(s[x] << 8); break;
          case ie24RGB:
            for (int x = 0; x < w; ++x) d16[x] = uint16_t(Gray16(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
            break;
          case ie32f: for (int x = 0; x < w; ++x) d16[x] = uint16_t(ClampF(sf[x], 65535.0f, 65535)); break;
          default: break;
        }
        break;
      case ie24RGB:
        switch (from) {
          case ie1g:
            for (int x = 0; x < w; ++x) {
              uint8_t v = IEGetBit(s, x) ? 255 : 0;
              d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = v;
            }
            break;
          case ie8p: {
            const TRGB* pal = Source.Palette();
            for (int x = 0; x < w; ++x) {
              TRGB c = pal[s[x]];
              d[x * 3] = c.b;
              d[x * 3 + 1] = c.g;
              d[x * 3 + 2] = c.r;
            }
            break;
          }
          case ie8g:
            for (int x = 0; x < w; ++x) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = s[x];
            break;
          case ie16g:
            for (int x = 0; x < w; ++x) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = uint8_t(s16[x] >> 8);
            break;
          case ie32f:
            for (int x = 0; x < w; ++x) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = uint8_t(ClampF(sf[x], 255.0f, 255));
            break;
          default: break;
        }
        break;
      case ie32f:
        switch (from) {
          case ie1g: for (int x = 0; x < w; ++x) df[x] = IEGetBit(s, x) ? 1.0f : 0.0f; break;
          case ie8p: for (int x = 0; x < w; ++x) df[x] = pgf[s[x]]; break;
          case ie8g: for (int x = 0; x < w; ++x) df[x] = s[x] / 255.0f; break;
          case ie16g: for (int x = 0; x < w; ++x) df[x] = s16[x] / 65535.0f; break;
          case ie24RGB:
            for (int x = 0; x < w; ++x) df[x] = GrayF(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]);
            break;
          default: break;
        }
        break;
      default: break;
    }
  }
}

TRGB TIEBitmap::GetPixelRGB(int X, int Y) {
  TIEPixelFormat pf = GetPixelFormat();
  if (pf == ieNull || IsEmpty()) return TRGB{0, 0, 0};
  const uint8_t* s = GetScanline(Y);
  switch (pf) {
    case ie1g: return IEGetBit(s, X) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    case ie8p: return GetPaletteEntry(s[X]);
    case ie8g: return TRGB{s[X], s[X], s[X]};
    case ie16g: {
      uint8_t v = s[X * 2 + 1];
      return TRGB{v, v, v};
    }
    case ie24RGB: return TRGB{s[X * 3], s[X * 3 + 1], s[X * 3 + 2]};
    case ie32f: {
      float f;
      std::memcpy(&f, s + X * 4, 4);
      uint8_t v = uint8_t(ClampF(f, 255.0f, 255));
      return TRGB{v, v, v};
    }
    default: return TRGB{0, 0, 0};
  }
}
