#pragma once
// Conversions to black and white shared by the bitmap's pixel-format change.
#include "image/core/ie_bitmap.h"

// Average colour of a bitmap (sums per row divided by the width, then by the
// height); (128, 128, 128) for an empty one.
TRGB IEAverageColor(TIEBitmap& Bitmap);
// Dest (allocated ie1g of Source's size) gets a set bit where the grey level is at
// least Threshold; -1 means the grey level of the average colour, -2 the
// maximum-entropy threshold of the grey histogram. An ie1g
// Source is copied.
void IEConvertToBWThreshold(TIEBitmap& Source, TIEBitmap& Dest, int Threshold);
// Grey level of a packed colour: (r × 21 + g × 71 + b × 8) div 100.
inline int IERGBToGray(uint32_t Packed) {
  return (int((Packed >> 16) & 0xFF) * 21 + int((Packed >> 8) & 0xFF) * 71 + int(Packed & 0xFF) * 8) / 100;
}
// 8 × 8 ordered-dither matrix, entry [X mod 8][Y mod 8].
extern const uint8_t IEBayerMatrix[8][8];
