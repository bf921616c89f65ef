#pragma once
// Palette choice for a bitmap and mapping of its colours to palette
// indices: grey ramp, the bitmap's own palette, the exact colours when they
// are few enough, a box-splitting quantiser on the 15-bit colour cube below
// 128 colours and a NeuQuant network from 128 colours up.
#include <cstdint>
#include <memory>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_lists.h"
#include "image/core/ie_types.h"

// Distinct colours of an image in the order they were met, with a hash from
// colour to position.
struct TIEExactPalette {
  std::vector<TRGB> Colors;
  THash1 Index{12};
};
// The colours of an ie24RGB image when it has at most NumColors of them
// (copied to the front of Palette), else nullptr.
std::unique_ptr<TIEExactPalette> IEExactPalette(TIEBitmap& Bitmap, int NumColors, TRGB* Palette);

struct TIEBoxQuantizer;
struct TIEBoxQuantizerDeleter {
  void operator()(TIEBoxQuantizer* q) const;
};
using TIEBoxQuantizerPtr = std::unique_ptr<TIEBoxQuantizer, TIEBoxQuantizerDeleter>;
// Box quantiser of an ie24RGB bitmap; Palette gets one entry per box.
TIEBoxQuantizerPtr IEBoxQuantize(TIEBitmap& Bitmap, TRGB* Palette, int NumColors);
int IEBoxQuantizeIndex(TIEBoxQuantizer& Data, uint32_t Packed);
int IEBoxQuantizeCount(const TIEBoxQuantizer& Data);

struct TIENeuQuant;
struct TIENeuQuantDeleter {
  void operator()(TIENeuQuant* q) const;
};
using TIENeuQuantPtr = std::unique_ptr<TIENeuQuant, TIENeuQuantDeleter>;
// Trains a network of NumColors neurons on an ie24RGB bitmap; Palette gets
// NumColors entries. Quality -1 chooses the sampling factor from the size.
TIENeuQuantPtr IENeuQuantize(TIEBitmap& Bitmap, TRGB* Palette, int Quality, int NumColors);
int IENeuQuantIndex(const TIENeuQuant& Net, uint32_t Packed);
// Sampling factor for an image of Pixels pixels (1..30).
int IENeuQuantSamplingFactor(int64_t Pixels);

class TIEQuantizer {
 public:
  // Chooses at most NumColors palette entries for Bitmap into Palette (room
  // for NumColors entries). NumColors below 1 raises ERangeError.
  TIEQuantizer(TIEBitmap& Bitmap, TRGB* Palette, int NumColors);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;
  // Palette index of a colour, always below PaletteCount (0 when the
  // palette is empty); a colour not in the palette maps to the nearest entry.
  int RGBIndex(uint32_t Packed);
  // Entries the quantizer wrote into Palette.
  int PaletteCount() const { return count_; }
  bool Gray() const { return gray_; }
  // 0 NeuQuant, 1 box, -1 neither.
  int QuantizerKind() const { return neu_ ? 0 : (box_ ? 1 : -1); }
  bool Exact() const { return exact_ != nullptr; }

 private:
  int Nearest(uint32_t Packed) const;

  TRGB* palette_;
  int n_;
  int count_ = 0;
  bool gray_ = false;
  bool indexed_ = false;
  std::unique_ptr<TIEExactPalette> exact_;
  TIEBoxQuantizerPtr box_;
  TIENeuQuantPtr neu_;
};

// Replaces every pixel of an ie24RGB bitmap by its palette colour (Palette
// nullptr: a buffer of its own). Other formats are left alone.
void IEReduceColors(TIEBitmap& Bitmap, int NumColors, TRGB* Palette, const TIEProgressEvent& OnProgress = nullptr,
                    void* Sender = nullptr);
// The bitmap's ie24RGB to ie8p hook: Dest (allocated ie8p, same size) gets
// the indices and at most Colors palette entries.
void IEQuantizeToPalette(TIEBitmap& Source, TIEBitmap& Dest, int Colors);
