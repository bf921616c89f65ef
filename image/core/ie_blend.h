#pragma once
// Blend operations: how a drawn pixel combines with the pixel beneath it.
#include <cstdint>

#include "image/core/ie_types.h"

// T[i] = round-half-even(64 - 64 cos(pi i / 255)).
const int* IECosineTable();
// Combines Source into Dest with Operation 0..37 (codes above 37 leave Dest).
void IEBlendPixel(TRGB Source, TRGB& Dest, uint8_t Operation);
// One channel of the per-channel operations (0..30); s source, d destination.
int IEBlendChannel(int s, int d, uint8_t Operation);
