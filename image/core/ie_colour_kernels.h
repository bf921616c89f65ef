#pragma once
// Number helpers of the image library and the two colour kernels (channel
// offsets, grey). The kernels work on the rectangle X1..X2-1 by Y1..Y2-1 of
// an ie24RGB bitmap and leave any other pixel format alone.
#include <cstdint>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_types.h"

// Rounding towards plus and minus infinity, as integers.
int IECeil(double X);
int IEFloor(double X);
// The smaller or larger value; on equality the first.
inline double IEMinFloat(double A, double B) { return B < A ? B : A; }
inline double IEMaxFloat(double A, double B) { return B > A ? B : A; }
inline int IEMin(int A, int B) { return B < A ? B : A; }
inline int IEMax(int A, int B) { return B > A ? B : A; }
// Low when Value <= Low, else Value when below High, else High.
inline int IEClamp(int Value, int Low, int High) { return Value <= Low ? Low : (Value < High ? Value : High); }
inline void IESwapInt(int& A, int& B) {
  int t = A;
  A = B;
  B = t;
}
inline void IESwapByte(uint8_t& A, uint8_t& B) {
  uint8_t t = A;
  A = B;
  B = t;
}
// Red, green and blue bytes equal (bits 24-31 ignored).
inline bool IESameRGB(uint32_t A, uint32_t B) { return ((A ^ B) & 0xFFFFFF) == 0; }
// Orders the corners so that X1 <= X2 and Y1 <= Y2.
inline void IEOrderCoords(int& X1, int& Y1, int& X2, int& Y2) {
  if (X2 < X1) IESwapInt(X1, X2);
  if (Y2 < Y1) IESwapInt(Y1, Y2);
}

// Progress after row Done of Total rows (1-based), 0..100: the kernels'
// rounding reaches 100 on the last row and never passes it.
int IERowProgress(int Done, int Total);

// Adds R, G and B to the channels of each pixel, saturating at 0 and 255.
void IEIntensityRGBKernel(TIEBitmap& Bitmap, int R, int G, int B, int X1, int Y1, int X2, int Y2,
                          const TIEProgressEvent& OnProgress, void* Sender);
// Replaces each pixel by its grey level (IERGBToGray) in all three channels.
void IEConvertToGrayKernel(TIEBitmap& Bitmap, int X1, int Y1, int X2, int Y2, const TIEProgressEvent& OnProgress,
                           void* Sender);
