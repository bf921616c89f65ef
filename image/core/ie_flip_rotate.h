#pragma once
// Mirrors and rotations of a TIEBitmap in place, and whole-row bit inversion.
// Quarter turns and mirrors work on every pixel format and carry the
// palette and the alpha channel along; free angles rotate ie24RGB and ie1g.
#include "image/core/ie_bitmap.h"
#include "image/core/ie_types.h"

// Inverts every bit of every row (the padding beyond the width included).
void IEInvertBits(TIEBitmap& Bitmap);
// Direction 0 mirrors left to right, 1 top to bottom.
void IEFlipBitmap(TIEBitmap& Bitmap, int Direction);
// Dest := Source turned 90 degrees counter-clockwise / clockwise (size,
// format, palette and alpha channel follow).
void IERotate90Left(TIEBitmap& Source, TIEBitmap& Dest);
void IERotate90Right(TIEBitmap& Source, TIEBitmap& Dest);
// Rotates in place by Angle degrees, positive counter-clockwise on the
// screen. Multiples of 90 are exact quarter turns for every format; other
// angles rotate ie24RGB (Background fills the uncovered corners; AntiAlias
// samples bilinearly) and ie1g (nearest pixel) into the enclosing size, and
// leave other formats as they are. 0 and non-finite angles change nothing.
void IERotate(TIEBitmap& Bitmap, double Angle, uint32_t Background, bool AntiAlias,
              const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
// 1-bit rotation: quarter turns and half turns exactly, other angles by the
// nearest pixel with BackgroundSet for the uncovered area.
void IERotateBW(TIEBitmap& Bitmap, bool BackgroundSet, double Angle, const TIEProgressEvent& OnProgress = nullptr,
                void* Sender = nullptr);
