#pragma once
// Row addresses of a bitmap, all valid at once, for kernels that read rows
// out of order. A file-located bitmap hands out one row at a time, so its
// rows are read into a memory copy first (changes then go to the copy).
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "image/core/ie_bitmap.h"

class TIERowTable {
 public:
  explicit TIERowTable(TIEBitmap& Bitmap) {
    TIEBitmap* b = &Bitmap;
    if (Bitmap.Location() == ieFile) {
      copy_ = std::make_unique<TIEBitmap>();
      copy_->MemoryThreshold = std::numeric_limits<int64_t>::max();
      copy_->SetLocation(ieMemory);
      copy_->Assign(Bitmap);
      b = copy_.get();
    }
    rows_.resize(static_cast<size_t>(b->Height() > 0 ? b->Height() : 0));
    for (int y = 0; y < b->Height(); ++y) rows_[static_cast<size_t>(y)] = b->GetScanline(y);
  }
  uint8_t* operator[](int Row) const { return rows_[static_cast<size_t>(Row)]; }

 private:
  std::unique_ptr<TIEBitmap> copy_;
  std::vector<uint8_t*> rows_;
};

// Palette entries of Source into Dest, as many as both have.
inline void IECopyPalette(TIEBitmap& Source, TIEBitmap& Dest) {
  for (int i = 0; i < Source.PaletteCount() && i < Dest.PaletteCount(); ++i)
    Dest.SetPaletteEntry(i, IEPackRGB(Source.GetPaletteEntry(i)));
}

// A bitmap kept in memory whatever its size (results built before they
// replace an image).
inline std::unique_ptr<TIEBitmap> IEMemoryBitmap(int Width, int Height, TIEPixelFormat Format) {
  auto b = std::make_unique<TIEBitmap>();
  b->MemoryThreshold = std::numeric_limits<int64_t>::max();
  b->SetLocation(ieMemory);
  b->Allocate(Width, Height, Format);
  return b;
}
