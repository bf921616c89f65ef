#pragma once
// Reductions of a colour image to black and white, the two-colour test of
// the 1-bit writers, and the palette and row helpers the format writers share.
#include <cstdint>
#include <memory>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_types.h"

class TIEQuantizer;

// Ordered 8 × 8 dither of an ie24RGB image into ie1g (alpha untouched);
// other formats are left alone.
void IEConvertToBWDither(TIEBitmap& Bitmap, const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
// Threshold conversion of an ie24RGB image into ie1g: -1 the grey level of
// the average colour, -2 the maximum-entropy threshold of the grey histogram.
void IEConvertToBWThresholdRGB(TIEBitmap& Bitmap, int Threshold, const TIEProgressEvent& OnProgress = nullptr,
                               void* Sender = nullptr);
// 256-level histogram of the grey levels of any pixel format.
void IEHistogramGray(TIEBitmap& Bitmap, int64_t Histogram[256]);
// Threshold that maximises the sum of the entropies of the two classes.
int IEMaxEntropyThreshold(TIEBitmap& Bitmap);
// A new ie1g bitmap when the image has exactly two colours (Color0 the
// darker one, its pixels clear), nullptr otherwise.
std::unique_ptr<TIEBitmap> IEConvertTo1BitIfTwoColors(TIEBitmap& Bitmap, TRGB& Color0, TRGB& Color1);
// Index of the nearest entry (sum of channel differences; first of equals).
int IENearestPaletteIndex(const TRGB* Palette, int Count, TRGB Color);
// Exchanges the first and third byte of each entry.
void IESwapPaletteRedBlue(TRGB* Palette, int Count);
// Converts one row between bit depths (1, 4, 8, 24 and 32 to 24); returns the
// bytes of a DestBits row (0 for other depths). A pair it does not convert
// leaves the row alone. Rows receiving ORed 4-bit nibbles must be cleared
// by the caller; 24 to 4 bits keeps each index to its nibble.
int IEConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, int SourceBits, TIEQuantizer* Quantizer,
                         const TRGB* Palette, int Width, int DestBits);
