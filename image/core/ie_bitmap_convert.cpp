// TIEBitmap pixel-format conversion and single-pixel colour reads.
#include "image/core/ie_bitmap_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "image/core/ie_convert_palette.h"
#include "image/core/ie_pixel_memory.h"
#include "image/core/ie_utils.h"

const uint8_t IEBayerMatrix[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                     {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                     {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                     {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

namespace {

// Grey rules of a colour. The sums fit 16 bits (Gray8) and 32 bits (Gray16),
// which lets the compiler vectorise the row loops below.
inline int Gray8(int r, int g, int b) { return uint16_t(r * 21 + g * 71 + b * 8) / 100; }
inline int Gray16(int r, int g, int b) { return uint32_t(r * 212 + g * 713 + b * 75) * 256 / 1000; }
inline float GrayF(int r, int g, int b) { return float((r * 0.2126 + g * 0.7152 + b * 0.0722) / 255); }

// Float to integer with clamping (NaN gives 0).
inline int ClampF(float f, float scale, int hi) {
  float v = f * scale;
  if (!(v > 0)) return 0;
  if (v >= float(hi)) return hi;
  return static_cast<int>(v);
}

// What a row conversion needs of the source's palette, per index.
struct ConvertTables {
  uint8_t gray8[256];
  uint16_t gray16[256];
  float grayF[256];
  uint32_t colour[256];  // blue, green, red in the low three bytes (memory order)
};

void FillTables(TIEBitmap& source, ConvertTables& t) {
  for (int i = 0; i < 256; ++i) {
    const TRGB c = source.GetPaletteEntry(i);
    t.gray8[i] = uint8_t(Gray8(c.r, c.g, c.b));
    t.gray16[i] = uint16_t(Gray16(c.r, c.g, c.b));
    t.grayF[i] = GrayF(c.r, c.g, c.b);
    const uint8_t bytes[4] = {c.b, c.g, c.r, 0};
    std::memcpy(&t.colour[i], bytes, 4);
  }
}

// One row of W pixels from format From to format To; Source and Dest do not
// overlap. Each pixel rule of the conversion table is written once, here.
using RowConverter = void (*)(const uint8_t* Source, uint8_t* Dest, int W, const ConvertTables& t);

// The row loops are built twice where the compiler can choose at load time:
// with AVX2 (whose byte shuffles let the three-byte pixels be vectorised) and
// for the plain x86-64 instruction set. Not under ThreadSanitizer: the
// load-time choice runs before its run-time is ready and crashes the program.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ENDO_ROW_LOOP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ENDO_ROW_LOOP_CLONES
#endif

template <int From, int To>
ENDO_ROW_LOOP_CLONES void ConvertRow(const uint8_t* __restrict s, uint8_t* __restrict d, int w,
                                     const ConvertTables& t) {
  const auto* s16 = reinterpret_cast<const uint16_t*>(s);
  const auto* sf = reinterpret_cast<const float*>(s);
  auto* d16 = reinterpret_cast<uint16_t*>(d);
  auto* df = reinterpret_cast<float*>(d);
  for (int x = 0; x < w; ++x) {
    // The source pixel as the target needs it.
    if constexpr (To == ie8g || To == ie8p) {
      if constexpr (From == ie1g)
        d[x] = IEGetBit(s, x) ? (To == ie8p ? 1 : 255) : 0;
      else if constexpr (From == ie8p)
        d[x] = t.gray8[s[x]];
      else if constexpr (From == ie8g)
        d[x] = s[x];
      else if constexpr (From == ie16g)
        d[x] = uint8_t(s16[x] >> 8);
      else if constexpr (From == ie24RGB)
        d[x] = uint8_t(Gray8(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
      else
        d[x] = uint8_t(ClampF(sf[x], 255.0f, 255));
    } else if constexpr (To == ie16g) {
      if constexpr (From == ie1g)
        d16[x] = IEGetBit(s, x) ? 65535 : 0;
      else if constexpr (From == ie8p)
        d16[x] = t.gray16[s[x]];
      else if constexpr (From == ie8g)
        d16[x] = uint16_t(s[x] << 8);
      else if constexpr (From == ie24RGB)
        d16[x] = uint16_t(Gray16(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
      else
        d16[x] = uint16_t(ClampF(sf[x], 65535.0f, 65535));
    } else if constexpr (To == ie24RGB) {
      if constexpr (From == ie8p) {
        // One four-byte store per pixel; its spare byte is overwritten by
        // the next pixel, and the last pixel stores only its three.
        if (x + 1 < w)
          std::memcpy(d + x * 3, &t.colour[s[x]], 4);
        else
          std::memcpy(d + x * 3, &t.colour[s[x]], 3);
      } else {
        uint8_t v;
        if constexpr (From == ie1g)
          v = IEGetBit(s, x) ? 255 : 0;
        else if constexpr (From == ie8g)
          v = s[x];
        else if constexpr (From == ie16g)
          v = uint8_t(s16[x] >> 8);
        else
          v = uint8_t(ClampF(sf[x], 255.0f, 255));
        d[x * 3] = v;
        d[x * 3 + 1] = v;
        d[x * 3 + 2] = v;
      }
    } else {  // ie32f
      if constexpr (From == ie1g)
        df[x] = IEGetBit(s, x) ? 1.0f : 0.0f;
      else if constexpr (From == ie8p)
        df[x] = t.grayF[s[x]];
      else if constexpr (From == ie8g)
        df[x] = s[x] / 255.0f;
      else if constexpr (From == ie16g)
        df[x] = s16[x] / 65535.0f;
      else
        df[x] = GrayF(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]);
    }
  }
}

template <int From>
RowConverter ConverterFrom(TIEPixelFormat to) {
  switch (to) {
    case ie8p:
      return From == ie24RGB ? nullptr : &ConvertRow<From, ie8p>;  // colour needs the quantiser
    case ie8g:
      return &ConvertRow<From, ie8g>;
    case ie16g:
      return &ConvertRow<From, ie16g>;
    case ie24RGB:
      return &ConvertRow<From, ie24RGB>;
    case ie32f:
      return &ConvertRow<From, ie32f>;
    default:
      return nullptr;
  }
}

// The row converter of a pair; nullptr for the pairs that need the whole
// image (to ie1g, ie24RGB to ie8p) and for same-format pairs.
RowConverter FindRowConverter(TIEPixelFormat from, TIEPixelFormat to) {
  if (from == to) return nullptr;
  switch (from) {
    case ie1g:
      return ConverterFrom<ie1g>(to);
    case ie8p:
      return ConverterFrom<ie8p>(to);
    case ie8g:
      return ConverterFrom<ie8g>(to);
    case ie16g:
      return ConverterFrom<ie16g>(to);
    case ie24RGB:
      return ConverterFrom<ie24RGB>(to);
    case ie32f:
      return ConverterFrom<ie32f>(to);
    default:
      return nullptr;
  }
}

// Pixels per step of an in-place conversion: the step's source pixels are
// staged in a small buffer (in the cache) before the converted pixels
// overwrite the block.
constexpr int kInPlaceChunk = 2048;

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
    case ie8g:
      std::memcpy(out, s, static_cast<size_t>(w));
      break;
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
    default:
      break;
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
      dest.Palette()[i] =
          TRGB{uint8_t((i & 3) * 255 / 3), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t(((i >> 5) & 7) * 255 / 7)};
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
  // An empty image has no average: the middle grey, as for unreadable pixels.
  if (w <= 0 || h <= 0 || pf == ieNull) return TRGB{128, 128, 128};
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
  if (Threshold == -2) Threshold = IEMaxEntropyThreshold(Source);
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
  if (ConvertInMemory(PixelFormat)) return;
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

// A conversion of pixels in memory by a row converter works in the bitmap's
// own block when that can hold the result (no fresh pages), else into one new
// block. False when the conversion needs the general path.
bool TIEBitmap::ConvertInMemory(TIEPixelFormat To) {
  const TIEPixelFormat from = pixelFormat_;
  if (location_ != ieMemory || memory_ == nullptr || memoryNotOwned_ || from == ie1g || IsEmpty()) return false;
  const RowConverter convert = FindRowConverter(from, To);
  if (convert == nullptr) return false;
  const int w = width_, h = height_;
  const int64_t newRowLen = IECheckedRowLen(w, IEBitsPerPixel[To], RowAlignment);
  const int64_t newSize = newRowLen * h;
  if (newSize > MemoryThreshold) return false;
  ConvertTables tables;
  if (from == ie8p) FillTables(*this, tables);
  const int sb = IEBitsPerPixel[from] / 8, db = IEBitsPerPixel[To] / 8;
  if (newSize <= capacity_) {
    // Rows lie bottom-up with row k (from the block's start) at k × row
    // length. A narrower target is written from the block's start onwards, a
    // wider one from its end backwards: either way a write never reaches
    // source pixels not yet read, which are staged before each step.
    alignas(64) uint8_t stage[kInPlaceChunk * 4];
    const bool forward = db <= sb;
    const int chunks = (w + kInPlaceChunk - 1) / kInPlaceChunk;
    for (int i = 0; i < h; ++i) {
      const int64_t k = forward ? i : h - 1 - i;
      const uint8_t* s = memory_ + k * rowLen_;
      uint8_t* d = memory_ + k * newRowLen;
      for (int j = 0; j < chunks; ++j) {
        const int c = forward ? j : chunks - 1 - j;
        const int x0 = c * kInPlaceChunk, n = std::min(kInPlaceChunk, w - x0);
        std::memcpy(stage, s + int64_t(x0) * sb, size_t(n) * sb);
        convert(stage, d + int64_t(x0) * db, n, tables);
      }
    }
  } else {
    auto* block = IEAllocPixelMemory(static_cast<size_t>(newSize));
    if (block == nullptr)
      throw EOutOfMemory("Not enough memory for an image of " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels");
    for (int64_t k = 0; k < h; ++k) convert(memory_ + k * rowLen_, block + k * newRowLen, w, tables);
    IEFreePixelMemory(memory_, static_cast<size_t>(capacity_));
    memory_ = block;
    capacity_ = newSize;
  }
  pixelFormat_ = To;
  bitCount_ = IEBitsPerPixel[To];
  rowLen_ = newRowLen;
  full_ = false;
  if (To == ie8p) {
    palette_.resize(256);
    for (int i = 0; i < 256; ++i) palette_[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    paletteCount_ = 256;
  } else {
    palette_.clear();
    paletteCount_ = 0;
  }
  return true;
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
  ConvertTables tables;
  if (from == ie8p) FillTables(Source, tables);
  if (to == ie8p) {
    if (from == ie1g) {
      palette_[0] = TRGB{0, 0, 0};
      palette_[1] = TRGB{255, 255, 255};
    } else {
      for (int i = 0; i < 256; ++i) palette_[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
  }
  ConvertAccess access(Source, *this);
  if (to != ie1g) {
    const RowConverter convert = FindRowConverter(from, to);
    if (convert == nullptr) return;
    // A file-located source and target each hand out one row at a time.
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = Source.GetScanline(y);
      convert(s, GetScanline(y), w, tables);
    }
    return;
  }
  // Ordered dither: level 0..64 of each pixel against the Bayer entry.
  std::vector<uint8_t> level(static_cast<size_t>(w));
  uint8_t* l = level.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Source.GetScanline(y);
    const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
    const float* sf = reinterpret_cast<const float*>(s);
    switch (from) {
      case ie8p:
        for (int x = 0; x < w; ++x) l[x] = uint8_t(tables.gray8[s[x]] / 4);
        break;
      case ie8g:
        for (int x = 0; x < w; ++x) l[x] = uint8_t(s[x] / 4);
        break;
      case ie16g:
        for (int x = 0; x < w; ++x) l[x] = uint8_t(s16[x] / 1024);
        break;
      case ie24RGB:
        for (int x = 0; x < w; ++x) l[x] = uint8_t(Gray8(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]) / 4);
        break;
      case ie32f:
        for (int x = 0; x < w; ++x) l[x] = uint8_t(ClampF(sf[x], 64.0f, 64));
        break;
      default:
        break;
    }
    uint8_t* d = GetScanline(y);
    std::memset(d, 0, static_cast<size_t>(rowLen_));
    for (int x = 0; x < w; ++x)
      if (IEBayerMatrix[x & 7][y & 7] < l[x]) d[x >> 3] |= IEBitMask1[x & 7];
  }
}

TRGB TIEBitmap::GetPixelRGB(int X, int Y) {
  TIEPixelFormat pf = GetPixelFormat();
  if (pf == ieNull || IsEmpty()) return TRGB{0, 0, 0};
  assert(X >= 0 && X < width_ && "column outside the bitmap");
  const uint8_t* s = GetScanline(Y);
  switch (pf) {
    case ie1g:
      return IEGetBit(s, X) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    case ie8p:
      return GetPaletteEntry(s[X]);
    case ie8g:
      return TRGB{s[X], s[X], s[X]};
    case ie16g: {
      uint8_t v = s[X * 2 + 1];
      return TRGB{v, v, v};
    }
    case ie24RGB:
      return TRGB{s[X * 3], s[X * 3 + 1], s[X * 3 + 2]};
    case ie32f: {
      float f;
      std::memcpy(&f, s + X * 4, 4);
      uint8_t v = uint8_t(ClampF(f, 255.0f, 255));
      return TRGB{v, v, v};
    }
    default:
      return TRGB{0, 0, 0};
  }
}
