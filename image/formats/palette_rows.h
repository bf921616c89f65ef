#pragma once
// Row helpers the palette formats share: palette lookup tables that give
// entry 0 for indices beyond the palette, index expansion, and the copies a
// writer encodes from when the bitmap is not in the form its depth needs.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/core/ie_types.h"

class TIEBitmap;

namespace endo::image {

// 256 colours: the palette's entries, then entry 0 (black without palette).
std::array<TRGB, 256> PaletteTable(const std::vector<TRGB>& Palette);
// Width indices to blue-green-red pixels through Table.
void ExpandIndices(const uint8_t* Indices, int Width, const TRGB* Table, uint8_t* Dest);

// A copy of Bitmap converted to PixelFormat.
std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& Bitmap, TIEPixelFormat PixelFormat);
// A 1-bit copy: an image of exactly two colours keeps them (Palette := the
// darker, the lighter; set bits are the lighter colour); any other image is
// converted to black and white (Palette := black, white).
std::unique_ptr<TIEBitmap> TwoColorCopy(TIEBitmap& Bitmap, std::vector<TRGB>& Palette);
// Indices below Colors (2 to 256). Returns nullptr when Bitmap is ie8p with
// every index below Colors already (Palette := its first Colors entries);
// otherwise an ie8p copy reduced to Colors colours (exact when it has no
// more, else a fixed palette: a 3-3-2 cube for 256, a 1-2-1 cube for 16, a
// grey ramp for fewer), Palette := its first Colors entries.
std::unique_ptr<TIEBitmap> IndexedCopy(TIEBitmap& Bitmap, int Colors, std::vector<TRGB>& Palette);

}  // namespace endo::image
