#pragma once
// Gaussian blur of an alpha channel (or a 24-bit image) and the soft drop
// shadow that the thumbnail view puts under its thumbnails.
#include <cstdint>

#include "image/core/ie_types.h"

class TIEBitmap;

// Integer Gaussian weights for the offsets -100..100 (16 fractional bits,
// summing to about 65536) and the half-width of the taps that are not 0.
struct TIEGaussianKernel {
  static constexpr int kReach = 100;
  int Weights[2 * kReach + 1] = {};
  int HalfWidth = 1;
  int Weight(int Offset) const { return Weights[Offset + kReach]; }
};

// Fills Kernel for Radius; a Radius of 0 or less gives the identity kernel.
void IEGaussianKernel(TIEGaussianKernel& Kernel, double Radius);

// Blurs an ie8g or ie24RGB bitmap in place (rows, then columns; values past
// an edge repeat the edge value). Nothing for Radius <= 0 or other formats.
void IEGaussianBlurAlpha(TIEBitmap& Bitmap, double Radius, const TIEProgressEvent& OnProgress = nullptr,
                         void* Sender = nullptr);

// Limits of IEAddSoftShadow: the kernel reaches 100 pixels, so a larger
// radius only widens the canvas; offsets beyond this are surely a mistake.
inline constexpr double kMaxSoftShadowRadius = 1000.0;
inline constexpr int kMaxSoftShadowOffset = 10000;

// Adds a soft shadow of the alpha channel's shape, moved by (OffsetX,
// OffsetY), in ShadowColor (packed: blue bits 0-7, green 8-15, red 16-23).
// With Enlarge the canvas grows so that the shadow fits. Raises ERangeError,
// leaving the bitmap unchanged, for a radius or offset beyond the limits.
void IEAddSoftShadow(TIEBitmap& Bitmap, double Radius, int OffsetX, int OffsetY, bool Enlarge, uint32_t ShadowColor,
                     const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
