/*
 * Reduces pictures to palette form and expands palette indices back to 24-bit pixels. TwoColorCopy
 * and IndexedCopy work on copies and hand the matching colours out through Palette, which belongs
 * with the returned rows. IndexedCopy tries the bitmap's own quantizer first and turns to a fixed
 * palette only when some index is still too high. Pixel bytes are in blue, green, red order
 * throughout.
 */
#include "image/formats/palette_rows.h"

#include <algorithm>
#include <cstring>

#include "image/core/ie_bitmap.h"

namespace endo::image {

namespace {

// The weights add up to 1000, so the result stays within 0..255.
int Luminance(const uint8_t* bgr) { return (bgr[2] * 299 + bgr[1] * 587 + bgr[0] * 114) / 1000; }

bool IndicesBelow(TIEBitmap& bitmap, int colors) {
  if (colors > 255) return true;  // every byte is below
  ScopedAccess reading(bitmap, kAccessRead);
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.GetScanline(y);
    if (std::any_of(s, s + w, [colors](uint8_t v) { return v >= colors; })) return false;
  }
  return true;
}

// Maps a 24-bit image onto a fixed palette of colors entries.
void MapToFixedPalette(TIEBitmap& rgb, TIEBitmap& dest, int colors) {
  // dest must already be an 8-bit palette bitmap of the same size as rgb; its old indices and
  // palette are overwritten.
  TRGB* pal = dest.Palette();
  for (int i = 0; i < 256; ++i) pal[i] = TRGB{0, 0, 0};
  auto index = [colors](const uint8_t* p) -> uint8_t {
    // Three bits of red, three of green, two of blue: pure red becomes 7 << 5 = 224, and the
    // palette loop below unpacks the same bits, giving entry 224 full red. The two layouts must
    // change together.
    if (colors == 256) return uint8_t(((p[2] >> 5) << 5) | ((p[1] >> 5) << 2) | (p[0] >> 6));
    if (colors == 16) return uint8_t(((p[2] >> 7) << 3) | ((p[1] >> 6) << 1) | (p[0] >> 7));
    // Other counts use grey levels: with 4 colors, luminance 255 gives 1020 / 256 = 3, the last
    // entry. The grey ramp divides by colors - 1, so colors must be at least 2.
    return uint8_t(Luminance(p) * colors / 256);
  };
  for (int i = 0; i < colors; ++i) {
    if (colors == 256)
      pal[i] = TRGB{uint8_t((i & 3) * 255 / 3), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i >> 5) * 255 / 7)};
    else if (colors == 16)
      pal[i] = TRGB{uint8_t((i & 1) * 255), uint8_t(((i >> 1) & 3) * 85), uint8_t((i >> 3) * 255)};
    else
      pal[i] = TRGB{uint8_t(i * 255 / (colors - 1)), uint8_t(i * 255 / (colors - 1)), uint8_t(i * 255 / (colors - 1))};
  }
  ScopedAccess reading(rgb, kAccessRead);
  ScopedAccess writing(dest, kAccessWrite);
  for (int y = 0; y < rgb.Height(); ++y) {
    const uint8_t* s = rgb.GetScanline(y);
    uint8_t* d = dest.GetScanline(y);
    for (int x = 0; x < rgb.Width(); ++x) d[x] = index(s + x * 3);
  }
}

}  // namespace

std::array<TRGB, 256> PaletteTable(const std::vector<TRGB>& Palette) {
  std::array<TRGB, 256> t;
  // Filling all 256 slots lets ExpandIndices look up any byte; an index past the palette shows the
  // first colour.
  t.fill(Palette.empty() ? TRGB{0, 0, 0} : Palette[0]);
  std::copy_n(Palette.begin(), std::min<size_t>(Palette.size(), 256), t.begin());
  return t;
}

void ExpandIndices(const uint8_t* Indices, int Width, const TRGB* Table, uint8_t* Dest) {
  for (int x = 0; x < Width; ++x) {
    const TRGB c = Table[Indices[x]];
    Dest[x * 3] = c.b;
    Dest[x * 3 + 1] = c.g;
    Dest[x * 3 + 2] = c.r;
  }
}

std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& Bitmap, TIEPixelFormat PixelFormat) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(Bitmap);
  copy->ConvertTo(PixelFormat);
  return copy;
}

std::unique_ptr<TIEBitmap> TwoColorCopy(TIEBitmap& Bitmap, std::vector<TRGB>& Palette) {
  auto rgb = Bitmap.PixelFormat() == ie24RGB ? nullptr : ConvertedCopy(Bitmap, ie24RGB);
  TIEBitmap& src = rgb ? *rgb : Bitmap;
  const int w = src.Width(), h = src.Height();
  uint8_t first[3] = {}, second[3] = {};
  int found = 0;
  {
    ScopedAccess reading(src, kAccessRead);
    // found counts distinct colours and the scan stops at the third, as the exact two-colour path
    // is then ruled out.
    for (int y = 0; y < h && found < 3; ++y) {
      const uint8_t* s = src.GetScanline(y);
      for (int x = 0; x < w && found < 3; ++x) {
        const uint8_t* p = s + x * 3;
        if (found == 0) {
          std::memcpy(first, p, 3);
          found = 1;
        } else if (std::memcmp(p, first, 3) != 0 && (found == 1 || std::memcmp(p, second, 3) != 0)) {
          if (found == 1) std::memcpy(second, p, 3);
          ++found;
        }
      }
    }
  }
  // One colour, or three and more, go through the bitmap's own one-bit conversion with plain black
  // and white.
  if (found != 2) {
    Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    return ConvertedCopy(Bitmap, ie1g);
  }
  // The darker colour takes bit 0 and the lighter bit 1, in line with 1 = white. On equal
  // luminance the colour met first counts as dark.
  const uint8_t* dark = Luminance(first) <= Luminance(second) ? first : second;
  const uint8_t* light = dark == first ? second : first;
  Palette = {TRGB{dark[0], dark[1], dark[2]}, TRGB{light[0], light[1], light[2]}};
  auto out = std::make_unique<TIEBitmap>();
  out->Allocate(w, h, ie1g);
  ScopedAccess reading(src, kAccessRead);
  ScopedAccess writing(*out, kAccessWrite);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.GetScanline(y);
    uint8_t* d = out->GetScanline(y);
    // Only light pixels set bits below, so the row must start at zero. The leftmost pixel is the
    // top bit: x = 10 sets 0x20 in d[1].
    std::memset(d, 0, size_t(out->RowLen()));
    for (int x = 0; x < w; ++x)
      if (std::memcmp(s + x * 3, light, 3) == 0) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  return out;
}

std::unique_ptr<TIEBitmap> IndexedCopy(TIEBitmap& Bitmap, int Colors, std::vector<TRGB>& Palette) {
  std::unique_ptr<TIEBitmap> out;
  // When the source already fits, out stays null and the caller has to use Bitmap's own rows with
  // Palette.
  if (Bitmap.PixelFormat() != ie8p || !IndicesBelow(Bitmap, Colors)) {
    // Kept apart from out, whose pixels the quantizer replaces, because the fallback needs the
    // full colours again.
    auto rgb = ConvertedCopy(Bitmap, ie24RGB);
    out = std::make_unique<TIEBitmap>();
    out->Assign(*rgb);
    // Has to be set before ConvertTo, which does the reduction.
    out->QuantizerColors = Colors;
    out->ConvertTo(ie8p);
    if (!IndicesBelow(*out, Colors)) MapToFixedPalette(*rgb, *out, Colors);
  }
  TIEBitmap& indexed = out ? *out : Bitmap;
  Palette.assign(size_t(Colors), TRGB{0, 0, 0});
  for (int i = 0; i < Colors; ++i) Palette[size_t(i)] = indexed.GetPaletteEntry(i);
  return out;
}

}  // namespace endo::image
