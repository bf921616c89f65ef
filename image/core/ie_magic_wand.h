#pragma once
// Magic wand: the area of similar colour around a pixel. A pixel is similar
// when it lies in the image and each of its red, green and blue values
// differs from the seed pixel's by less than Tolerance (so Tolerance 0 finds
// nothing and 1 only the seed's exact colour). Seeds outside the image do
// nothing; the kernels only set mask pixels (value 1).
#include <vector>

#include "image/core/ie_types.h"

class TIEBitmap;
class TIEMask;

struct TIEWandPoint {
  int x;
  int y;
  friend bool operator==(const TIEWandPoint&, const TIEWandPoint&) = default;
};

// Outline polygon (pixel coordinates) of the 4-connected similar area around
// (X, Y); with MaxFilter the area is first widened by one pixel. Empty when
// there is none. Traced on a grid four times finer than the pixels, whose
// cells are computed from a 1-bit map of the area, so memory grows with the
// area's bounding box in bits and with its outline, not with the fine grid.
std::vector<TIEWandPoint> IEMagicWandOutline(TIEBitmap& Bitmap, int X, int Y, bool MaxFilter, int Tolerance);

// Sets the 4-connected similar area (with MaxFilter widened by one pixel,
// within the image) in Mask.
void IEMagicWandFill(TIEBitmap& Bitmap, int X, int Y, bool MaxFilter, int Tolerance, TIEMask& Mask);

// Sets every similar pixel of the image in Mask.
void IEMagicWandGlobal(TIEBitmap& Bitmap, int X, int Y, int Tolerance, TIEMask& Mask);
