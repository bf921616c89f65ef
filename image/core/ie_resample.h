#pragma once
// Resampling kernels: a two-pass filtered resampler over a table of filter
// kernels (24-bit, 8-bit and 1-bit sources), fixed-point linear paths, an
// area-weighted bilinear and bicubic resampler, nearest-neighbour copying
// for every pixel format and a box reduction of 1-bit images. The
// destination always has its final size before a kernel runs.
#include "image/core/ie_bitmap.h"
#include "image/core/ie_types.h"

// Filter kernel K(x) of the table filters (rfTriangle .. rfLinear) and its
// support in source pixels; 0 for the other filters.
double IEFilterKernel(TResampleFilter Filter, double X);
double IEFilterSupport(TResampleFilter Filter);

// Every ie24RGB pixel whose alpha is 0 takes Color.
void IEFillTransparent(TIEBitmap& Bitmap, TRGB Color);
// Nearest-neighbour copy between bitmaps of one pixel format (palettes are
// not copied).
void IEResampleNearest(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress = nullptr,
                       void* Sender = nullptr);
// Filtered resampling of ie24RGB (other formats: nothing).
void IEResampleRGB24(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter,
                     const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
// Filtered resampling of an 8-bit single-channel bitmap (alpha channels).
void IEResampleGray8(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter);
// Filtered resampling of an ie1g Source into grey levels of an ie24RGB Dest.
void IEResampleBW(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter);
// Fixed-point linear paths (same size: Dest becomes a copy of Source).
void IEFastLinearRGB24(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress = nullptr,
                       void* Sender = nullptr);
void IEFastResampleGray8(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress = nullptr,
                         void* Sender = nullptr);
void IEFastResampleBW(TIEBitmap& Source, TIEBitmap& Dest, const TIEProgressEvent& OnProgress = nullptr,
                      void* Sender = nullptr);
// Box reduction of the inclusive rectangle X1..X2 by Y1..Y2 of an ie1g
// Source into the ie24RGB Dest: 255 × set bits / pixels of each block.
void IEShrinkBWToRGB24(TIEBitmap& Source, int X1, int Y1, int X2, int Y2, TIEBitmap& Dest);
// Area-weighted resampler of ie24RGB; Bicubic 1 bicubic, else bilinear.
void IEResampleBicubicBilinear(TIEBitmap& Source, TIEBitmap& Dest, int Bicubic,
                               const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
// Cubic convolution (parameter -1) of samples at -1, 0, +1, +2 at fraction
// T, clamped to 0..255.
double IEBicubicWeight(double S0, double S1, double S2, double S3, double T);
// Dispatcher: rfNone is nearest for every format, other filters resample
// ie24RGB and ie1g (Dest becomes ie24RGB). Fully transparent pixels read as
// grey 128 (the caller's Source is not changed); the alpha channel is
// resampled with the same filter.
void IEResampleBitmap(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter,
                      const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
