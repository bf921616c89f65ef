/*
 * Reads a PNG into a bitmap with an optional alpha mask, and writes a bitmap back as PNG, both
 * through libpng. Reading parses the header into a ReadLayout, sets Params from it, allocates the
 * bitmap and then fills it pass by pass. Writing first picks colour type, depth and palette into a
 * WriteLayout, converting the bitmap if needed, and then sends the rows. PNGState links the
 * library's callbacks to the filter: stream exceptions and error messages are parked there while
 * libpng jumps back to the latest setjmp, and are raised or reported once its frames are gone.
 */
#include "image/formats/png_filter.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/palette_rows.h"
#include "platform/base/stream.h"

namespace {

constexpr double kInchesPerMetre = 100 / 2.54;
constexpr const char* kWriteError = "Error on creating PNG";
// Largest width and height libpng is allowed to accept; the pixel limit of
// the library decides the area.
constexpr png_uint_32 kMaxSide = 1u << 24;

// What the libpng callbacks share with the filter. Everything with a
// destructor lives here, outside the frames libpng may jump out of.
struct PNGState {
  TStream* stream = nullptr;
  TFilterProgress* progress = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string message;        // the library's error message
  std::exception_ptr thrown;  // a stream exception, raised again after the library returns
  bool shortWrite = false;
  std::vector<uint8_t> row;  // one row as handed to or taken from the library
};

// libpng requires that an error handler does not return. Copying the message can itself throw, and
// that exception must not cross the library's C frames, so it is stored before the jump.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* s = static_cast<PNGState*>(png_get_error_ptr(png));
  try {
    s->message = message;
  } catch (...) {
    s->thrown = std::current_exception();
  }
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<PNGState*>(png_get_io_ptr(png));
  // Stays 0 when Read throws, so the length check below also sends that case through png_error,
  // and the caller later finds the exception in thrown.
  int64_t got = 0;
  try {
    got = s->stream->Read(data, int64_t(length));
  } catch (...) {
    s->thrown = std::current_exception();
  }
  if (got != int64_t(length)) png_error(png, "The PNG data is cut short.");
}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<PNGState*>(png_get_io_ptr(png));
  int64_t put = 0;
  try {
    put = s->stream->Write(data, int64_t(length));
  } catch (...) {
    s->thrown = std::current_exception();
  }
  if (put != int64_t(length)) {
    // Set for a throwing stream as well, since put is then still 0. The caller therefore has to
    // look at thrown before shortWrite.
    s->shortWrite = true;
    png_error(png, "The PNG could not be written completely.");
  }
}

void OnFlush(png_structp) {}

int DPIFromPixelsPerMetre(png_uint_32 ppm, int fallback) {
  // For example 2835 pixels per metre / 39.37 rounds to 72 dpi. A missing resolution (0), or one
  // that rounds to 0 such as 19 per metre, takes the fallback.
  const int dpi = static_cast<int>(std::lround(ppm / kInchesPerMetre));
  return dpi > 0 ? dpi : fallback;
}

// ---------------------------------------------------------------------------
// Reading

struct ReadLayout {
  // Filled by ReadHeader and only read afterwards. It belongs to the caller, so its vectors
  // survive a jump out of the library. Depth and colour type describe the file, while channels
  // describes the rows after conversion.
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  int passes = 1;
  int channels = 0;  // per pixel after the transformations
  bool native = false;
  bool blackWhite = false;
  bool hasTRNS = false;
  bool hasBackground = false;
  TRGB background{};
  std::vector<TRGB> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image, 255 past its end
  png_uint_32 xppm = 0, yppm = 0;
};

// Header, transformations and the values the read ends with. Returns false
// after a library error.
bool ReadHeader(PNGState& s, bool nativePixelFormat, ReadLayout& l) {
  // An error in any library call below lands here a second time with a non-zero value. Keep
  // objects with destructors out of this frame, because the jump would skip them.
  if (setjmp(png_jmpbuf(s.png))) return false;
  // Has to precede png_read_info, which checks the image size against these limits while it reads
  // the header.
  png_set_user_limits(s.png, kMaxSide, kMaxSide);
  png_set_read_fn(s.png, &s, &OnRead);
  png_read_info(s.png, s.info);
  png_get_IHDR(s.png, s.info, &l.width, &l.height, &l.bitDepth, &l.colorType, &l.interlace, nullptr, nullptr);
  png_colorp plte = nullptr;
  int count = 0;
  if (png_get_PLTE(s.png, s.info, &plte, &count) != 0)
    for (int i = 0; i < count; ++i) l.palette.push_back(TRGB{plte[i].blue, plte[i].green, plte[i].red});
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p transparent = nullptr;
  l.hasTRNS = png_get_tRNS(s.png, s.info, &alpha, &alphaCount, &transparent) != 0;
  l.paletteAlpha.assign(256, 255);
  if (l.hasTRNS && alpha != nullptr)
    for (int i = 0; i < alphaCount && i < 256; ++i) l.paletteAlpha[size_t(i)] = alpha[i];
  png_color_16p bkgd = nullptr;
  if (png_get_bKGD(s.png, s.info, &bkgd) != 0) {
    // The chunk holds samples of the image's depth (an index for palettes).
    l.hasBackground = true;
    if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
      // An index past the end of the palette falls back to the first entry, and an empty palette
      // gives a default colour.
      l.background =
          bkgd->index < l.palette.size() ? l.palette[bkgd->index] : (l.palette.empty() ? TRGB{} : l.palette[0]);
    } else {
      const int maxValue = (1 << l.bitDepth) - 1;
      auto scale = [&](png_uint_16 v) {
        // Stretches a sample to 0..255: at 4 bits, 5 becomes 5 * 255 / 15 = 85. Samples above the
        // depth's maximum are clamped first, and 16-bit ones keep their high byte.
        return uint8_t(l.bitDepth == 16 ? v >> 8 : std::min<int>(v, maxValue) * 255 / maxValue);
      };
      if (l.colorType & PNG_COLOR_MASK_COLOR)
        l.background = TRGB{scale(bkgd->blue), scale(bkgd->green), scale(bkgd->red)};
      else
        l.background = TRGB{scale(bkgd->gray), scale(bkgd->gray), scale(bkgd->gray)};
    }
  }
  // count is reused here for the unit. Without a resolution chunk xppm and yppm keep their initial
  // 0, whatever count holds from the palette, and so lead to the default DPI.
  png_get_pHYs(s.png, s.info, &l.xppm, &l.yppm, &count);
  if (count != PNG_RESOLUTION_METER) l.xppm = l.yppm = 0;

  const bool grey = l.colorType == PNG_COLOR_TYPE_GRAY;
  const bool paletted = l.colorType == PNG_COLOR_TYPE_PALETTE;
  // Native images keep their 8-bit indices or grey values. Whatever is neither native nor black
  // and white is expanded to 8-bit blue, green, red, with a fourth alpha byte where the file has
  // transparency.
  l.native = nativePixelFormat && l.bitDepth == 8 && (grey || paletted);
  // 1 bit is black and white when grey or when its palette is black, white.
  l.blackWhite = l.bitDepth == 1 && !l.hasTRNS &&
                 (grey || (paletted && l.palette.size() == 2 && l.palette[0] == TRGB{0, 0, 0} &&
                           l.palette[1] == TRGB{255, 255, 255}));
  if (!l.native && !l.blackWhite) {
    png_set_expand(s.png);
    png_set_strip_16(s.png);
    png_set_packing(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
  }
  l.passes = png_set_interlace_handling(s.png);
  // Must follow all the transformation calls, because it makes the channel count read next
  // describe the converted rows.
  png_read_update_info(s.png, s.info);
  l.channels = png_get_channels(s.png, s.info);
  return true;
}

// Reads every pass into the bitmap (and the mask). Returns false after a
// library error.
bool ReadRows(PNGState& s, const ReadLayout& l, TIEBitmap& bitmap, TIEMask* mask, bool ignoreAlpha,
              const TRGB& background) {
  // A fresh setjmp is needed here: the one in ReadHeader belongs to a frame that has already
  // returned, and jumping to it would be undefined.
  if (setjmp(png_jmpbuf(s.png))) return false;
  const int W = int(l.width), H = int(l.height);
  TFilterProgress& p = *s.progress;
  const bool rgba = l.channels == 4;
  for (int pass = 0; pass < l.passes; ++pass)
    for (int y = 0; y < H; ++y) {
      uint8_t* dst = bitmap.GetScanline(y);
      if (!rgba) {
        // The scanline itself serves as the row buffer. In an interlaced image libpng changes just
        // the pixels of the current pass, so those from earlier passes stay in place.
        png_read_row(s.png, dst, nullptr);
      } else {
        // Interlaced passes combine with what earlier passes left in the row.
        uint8_t* buf = s.row.data();
        const uint8_t* m = mask != nullptr ? mask->GetScanline(y) : nullptr;
        for (int x = 0; x < W; ++x) {
          std::memcpy(buf + x * 4, dst + x * 3, 3);
          buf[x * 4 + 3] = m != nullptr ? m[x] : 255;
        }
        png_read_row(s.png, buf, nullptr);
        uint8_t* mrow = mask != nullptr ? mask->GetScanline(y) : nullptr;
        for (int x = 0; x < W; ++x) {
          const uint8_t* px = buf + x * 4;
          if (ignoreAlpha && pass == l.passes - 1) {
            const int a = px[3];
            // Mixes the pixel with the background by its alpha, and the 127 rounds the division to
            // the nearest value. With colour 200, alpha 128 and background 255 this is (25600 +
            // 32385 + 127) / 255 = 227.
            dst[x * 3] = uint8_t((px[0] * a + background.b * (255 - a) + 127) / 255);
            dst[x * 3 + 1] = uint8_t((px[1] * a + background.g * (255 - a) + 127) / 255);
            dst[x * 3 + 2] = uint8_t((px[2] * a + background.r * (255 - a) + 127) / 255);
          } else {
            std::memcpy(dst + x * 3, px, 3);
          }
          if (mrow != nullptr) mrow[x] = px[3];
        }
      }
      ++p.Counter;
      p.Report();
      // An abort also returns true, since false is kept for library errors, which the caller
      // reports with a message.
      if (p.Aborted()) return true;
    }
  // Reads on to the end of the file's chunks, so damage after the last row still counts as a
  // failed read.
  png_read_end(s.png, nullptr);
  return true;
}

}  // namespace

void IEReadPNGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                     bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  PNGState s;
  s.stream = &Stream;
  s.progress = &Progress;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, &OnError, &OnWarning);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  // Frees the library structures on every way out, including a rethrown stream exception. It is
  // declared after s and so runs while s still exists.
  struct Release {
    PNGState& s;
    ~Release() { png_destroy_read_struct(&s.png, s.info != nullptr ? &s.info : nullptr, nullptr); }
  } release{s};
  if (s.info == nullptr) {
    Progress.Refuse("The PNG reader could not be created.");
    return;
  }
  auto fail = [&] {
    // The stored exception goes first: when the stream threw, message only holds the text passed
    // to png_error, not the real cause.
    if (s.thrown) std::rethrow_exception(s.thrown);
    Progress.Refuse("PNG: " + s.message);
  };
  ReadLayout l;
  if (!ReadHeader(s, Params.NativePixelFormat, l)) return fail();

  Params.Width = int(l.width);
  Params.Height = int(l.height);
  Params.BitsPerSample = l.bitDepth;
  // Indexed by PNG colour type: grey 0 has 1 sample, RGB 2 has 3, palette 3 has 1, grey with alpha
  // 4 has 2 and RGBA 6 has 4. Types 1 and 5 do not exist and give 0.
  static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  Params.SamplesPerPixel = l.colorType <= 6 ? kSamples[l.colorType] : 0;
  Params.SetDPIX(DPIFromPixelsPerMetre(l.xppm, IEDefaultDPIX));
  Params.SetDPIY(DPIFromPixelsPerMetre(l.yppm, IEDefaultDPIY));
  Params.FreePalette();
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    Params.Palette = l.palette;
    Params.PaletteCount = int(l.palette.size());
  }
  Params.PNGInterlaced = l.interlace != PNG_INTERLACE_NONE;
  if (l.hasBackground) Params.PNGBackground = l.background;
  // Params are complete at this point, while the bitmap and the mask have not been touched.
  if (ParamsOnly) return;
  if (!IEPixelsWithinLimit(l.width, l.height, Progress)) return;

  const TIEPixelFormat format = l.blackWhite ? ie1g
                                : l.native   ? (l.colorType == PNG_COLOR_TYPE_PALETTE ? ie8p : ie8g)
                                             : ie24RGB;
  if (format == ie24RGB && l.channels != 3 && l.channels != 4) {
    Progress.Refuse("PNG: unexpected " + std::to_string(l.channels) + " channels after conversion.");
    return;
  }
  Bitmap.Allocate(int(l.width), int(l.height), format);
  if (format == ie8p) {
    const std::array<TRGB, 256> colors = endo::image::PaletteTable(l.palette);
    for (int i = 0; i < 256; ++i) Bitmap.SetPaletteEntry(i, IEPackRGB(colors[size_t(i)]));
  }
  // Without alpha, or with IgnoreAlpha set, the caller's AlphaMask is left as it is. A palette
  // image needs its own test because its rows keep one channel.
  const bool alphaMask = !IgnoreAlpha && (l.channels == 4 || (format == ie8p && l.hasTRNS));
  if (alphaMask) {
    if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    AlphaMask->Allocate(int(l.width), int(l.height), 8);
    AlphaMask->Fill(255);
    // The mask must not stay marked as full: IEWritePNGStream ignores such a mask and would lose
    // the transparency.
    AlphaMask->SetFull(false);
  }
  // Sized here because ReadRows may be left by a jump and so cannot own a buffer. Four bytes per
  // pixel hold an RGBA row, the widest one read.
  s.row.assign(size_t(l.width) * 4, 0);
  Progress.Counter = 0;
  // Each pass counts every row again: 100 rows in 7 passes make 700 steps of about 0.143 percent.
  Progress.PercentPerRow = 100.0 / (double(l.height) * l.passes);
  const TRGB background = l.hasBackground ? l.background : Params.PNGBackground;
  bool ok;
  {
    ScopedAccess access(Bitmap, kAccessReadWrite);
    ok = ReadRows(s, l, Bitmap, l.channels == 4 && alphaMask ? AlphaMask.get() : nullptr, IgnoreAlpha, background);
  }
  if (!ok) return fail();
  // The bitmap holds palette indices, so alpha is looked up once all passes are in. With three
  // tRNS entries, index 3 and above give 255, which is opaque.
  if (format == ie8p && alphaMask && !Progress.Aborted()) {
    ScopedAccess reading(Bitmap, kAccessRead);
    for (int y = 0; y < int(l.height); ++y) {
      const uint8_t* src = Bitmap.GetScanline(y);
      uint8_t* m = AlphaMask->GetScanline(y);
      for (int x = 0; x < int(l.width); ++x) m[x] = l.paletteAlpha[src[x]];
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Settled by IEWritePNGStream before libpng starts, and constant while the rows are written. Its
// palette may hold at most 256 entries, the size of the array in WriteImage.
struct WriteLayout {
  int width = 0, height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool alpha = false;  // RGBA rows or a transparent palette entry 0
  std::vector<TRGB> palette;
  bool hasBackground = false;
  png_color_16 background{};
};

bool WriteImage(PNGState& s, const WriteLayout& l, TIOParamsVals& p, TIEBitmap& src, TIEMask* mask) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_write_fn(s.png, &s, &OnWrite, &OnFlush);
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color plte[256];
    for (size_t i = 0; i < l.palette.size(); ++i) plte[i] = png_color{l.palette[i].r, l.palette[i].g, l.palette[i].b};
    png_set_PLTE(s.png, s.info, plte, int(l.palette.size()));
    if (l.alpha) {
      // One tRNS entry is enough: it makes index 0 fully transparent, and palette entries beyond
      // the chunk count as opaque.
      png_byte zero = 0;
      png_set_tRNS(s.png, s.info, &zero, 1, nullptr);
    }
  }
  png_set_IHDR(s.png, s.info, png_uint_32(l.width), png_uint_32(l.height), l.bitDepth, l.colorType,
               p.PNGInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The reverse of the conversion in the reader: 300 dpi * 39.37 rounds to 11811 pixels per metre.
  png_set_pHYs(s.png, s.info, png_uint_32(std::lround(p.DPIX * kInchesPerMetre)),
               png_uint_32(std::lround(p.DPIY * kInchesPerMetre)), PNG_RESOLUTION_METER);
  // Any other PNGFilter value leaves libpng's own choice of filter in force.
  if (p.PNGFilter == 0)
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  else if (p.PNGFilter == 1)
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  else if (p.PNGFilter == 2)
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  if (l.hasBackground) {
    png_color_16 b = l.background;
    png_set_bKGD(s.png, s.info, &b);
  }
  png_set_compression_level(s.png, std::clamp(p.PNGCompression, 0, 9));
  png_write_info(s.png, s.info);
  // The bitmap stores blue first and PNG wants red first. Palette images are left out because
  // their rows are indices and their colours were put in order above.
  if (l.colorType & PNG_COLOR_MASK_COLOR && l.colorType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(s.png);
  // Gives 7 for Adam7 and 1 otherwise. libpng picks the pixels of each pass itself, so every pass
  // must be handed all rows in full.
  const int passes = png_set_interlace_handling(s.png);
  TFilterProgress& pr = *s.progress;
  pr.Counter = 0;
  pr.PercentPerRow = 100.0 / (double(l.height) * passes);
  const int W = l.width;
  const TIEPixelFormat pf = src.PixelFormat();
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < l.height; ++y) {
      const uint8_t* in = src.GetScanline(y);
      const uint8_t* m = mask != nullptr ? mask->GetScanline(y) : nullptr;
      uint8_t* out = s.row.data();
      if (l.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
        for (int x = 0; x < W; ++x) {
          std::memcpy(out + x * 4, in + x * 3, 3);
          out[x * 4 + 3] = m[x];
        }
      } else if (l.colorType == PNG_COLOR_TYPE_RGB || (l.bitDepth == 1 && pf == ie1g) ||
                 (l.bitDepth == 8 && !(l.colorType == PNG_COLOR_TYPE_PALETTE && l.alpha))) {
        // Rows the file stores as they are: 8-bit indices and grey need no packing.
        out = const_cast<uint8_t*>(in);
      } else if (l.bitDepth == 16) {
        for (int x = 0; x < W; ++x) {
          // Multiplying by 257 spreads 8 bits over 16 so that 255 becomes 65535 and 128 becomes
          // 32896. PNG stores the high byte first, hence the two separate writes.
          const uint16_t v = pf == ie16g ? reinterpret_cast<const uint16_t*>(in)[x] : uint16_t(in[x] * 257);
          out[x * 2] = uint8_t(v >> 8);
          out[x * 2 + 1] = uint8_t(v);
        }
      } else {
        // One sample per pixel (index or grey) packed at the depth.
        const int d = l.bitDepth;
        // The samples are OR-ed in below, so bits left by the previous row have to be cleared.
        std::fill(out, out + (size_t(W) * d + 7) / 8, 0);
        for (int x = 0; x < W; ++x) {
          int v = in[x];
          if (l.colorType == PNG_COLOR_TYPE_GRAY)
            v >>= 8 - d;
          else if (l.alpha)
            v = m[x] == 255 ? v + 1 : 0;
          const int bit = x * d;
          // The leftmost pixel takes the highest bits. At depth 4, pixel 3 starts at bit 12, which
          // is byte 1 with a shift of 8 - 4 - 4 = 0, the low half.
          out[bit / 8] |= uint8_t(v << (8 - d - bit % 8));
        }
      }
      png_write_row(s.png, out);
      ++pr.Counter;
      pr.Report();
      if (pr.Aborted()) return true;
    }
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace

void IEWritePNGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      TIEMask* AlphaMask) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write.");
    return;
  }
  WriteLayout l;
  l.width = Bitmap.Width();
  l.height = Bitmap.Height();
  // The mask is used only if it is not full, matches the bitmap's size and has 8 bits per pixel.
  // Otherwise it is ignored and the image is written without alpha.
  TIEMask* mask = AlphaMask != nullptr && !AlphaMask->Full() && AlphaMask->Width() == l.width &&
                          AlphaMask->Height() == l.height && AlphaMask->BitsPerPixel() == 8
                      ? AlphaMask
                      : nullptr;
  l.alpha = mask != nullptr;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = &Bitmap;
  const int bits = Params.BitsPerSample;
  const TRGB bg = Params.PNGBackground;
  if (Params.SamplesPerPixel == 1 && bits == 1 && !l.alpha) {
    // 1 bit: grey for black and white, else a two-entry palette.
    std::vector<TRGB> two = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    // A bitmap already in ie1g skips the copy, so two keeps black and white and the file becomes
    // grey.
    if (Bitmap.PixelFormat() != ie1g) src = (copy = endo::image::TwoColorCopy(Bitmap, two)).get();
    l.bitDepth = 1;
    if (two[0] == TRGB{0, 0, 0} && two[1] == TRGB{255, 255, 255}) {
      l.colorType = PNG_COLOR_TYPE_GRAY;
    } else {
      l.colorType = PNG_COLOR_TYPE_PALETTE;
      l.palette = two;  // the 1-bit rows are the indices
    }
  } else if (Params.SamplesPerPixel == 1 && bits == 16) {
    l.colorType = PNG_COLOR_TYPE_GRAY;
    l.bitDepth = 16;
    // An 8-bit grey bitmap needs no copy, as WriteImage widens its samples to 16 bits itself.
    if (Bitmap.PixelFormat() != ie16g && Bitmap.PixelFormat() != ie8g)
      src = (copy = endo::image::ConvertedCopy(Bitmap, ie8g)).get();
  } else if (Params.SamplesPerPixel == 1 && !l.alpha && Bitmap.PixelFormat() == ie8g &&
             (bits == 2 || bits == 4 || bits == 8)) {
    l.colorType = PNG_COLOR_TYPE_GRAY;
    l.bitDepth = bits;
  } else if (Params.SamplesPerPixel == 1) {
    // Palette of 2^depth colours; with alpha entry 0 is the transparent background.
    const int depth = (bits == 2 || bits == 4) && !l.alpha ? bits : 8;
    // The limit of 255 leaves room for the transparent entry inserted below, so the palette never
    // passes 256. With alpha and 4 bits, 16 colours are requested and stored at depth 8, as 17
    // entries do not fit in 4 bits.
    const int colours = l.alpha ? std::min(1 << bits, 255) : 1 << depth;
    l.colorType = PNG_COLOR_TYPE_PALETTE;
    l.bitDepth = depth;
    std::vector<TRGB> palette;
    copy = endo::image::IndexedCopy(Bitmap, std::max(colours, 2), palette);
    if (copy) src = copy.get();
    if (l.alpha) palette.insert(palette.begin(), bg);
    l.palette = palette;
    // With alpha the background is entry 0 by construction, so its index is 0 whatever the search
    // finds. Without alpha a background is written only if the palette contains that exact colour.
    const auto at = std::find(l.palette.begin() + (l.alpha ? 1 : 0), l.palette.end(), bg);
    if (at != l.palette.end() || l.alpha) {
      l.hasBackground = true;
      l.background.index = png_byte(l.alpha ? 0 : at - l.palette.begin());
    }
  } else {
    l.colorType = l.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    if (Bitmap.PixelFormat() != ie24RGB) src = (copy = endo::image::ConvertedCopy(Bitmap, ie24RGB)).get();
    l.hasBackground = true;
    l.background.red = bg.r;
    l.background.green = bg.g;
    l.background.blue = bg.b;
  }
  if (l.colorType == PNG_COLOR_TYPE_GRAY && l.bitDepth > 1) {
    // Weighted brightness of the background, brought to the file's depth. Pure red gives 255 * 299
    // / 1000 = 76, which is 76 >> 4 = 4 at 4 bits and 76 * 257 = 19532 at 16 bits.
    const int grey = (bg.r * 299 + bg.g * 587 + bg.b * 114) / 1000;
    l.hasBackground = true;
    l.background.gray = png_uint_16(l.bitDepth == 16 ? grey * 257 : grey >> (8 - l.bitDepth));
  }

  PNGState s;
  s.stream = &Stream;
  s.progress = &Progress;
  // Covers the widest row built here, RGBA at four bytes per pixel; 16-bit grey needs only two.
  s.row.assign(size_t(l.width) * 4 + 8, 0);
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, &OnError, &OnWarning);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  struct Release {
    PNGState& s;
    ~Release() { png_destroy_write_struct(&s.png, s.info != nullptr ? &s.info : nullptr); }
  } release{s};
  if (s.info == nullptr) throw EInvalidGraphic(kWriteError);
  bool ok;
  {
    ScopedAccess reading(*src, kAccessRead);
    ok = WriteImage(s, l, Params, *src, mask);
  }
  // True also after an abort by the user, which is not an error and therefore raises nothing.
  if (ok) return;
  if (s.thrown) std::rethrow_exception(s.thrown);
  if (s.shortWrite) {
    Progress.Refuse("The PNG could not be written completely.");
    return;
  }
  // What remains is an error of the library itself: the abort flag is set and, unlike in the
  // reader, an exception carries the message.
  Progress.Abort();
  throw EInvalidGraphic(std::string(kWriteError) + ": " + s.message);
}
