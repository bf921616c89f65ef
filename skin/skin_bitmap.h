#pragma once
// Skin bitmaps are BMP files stored as archive entries.
#include <QImage>
#include <cstddef>
#include <cstdint>

// Decodes a BMP file held in memory into an opaque 32-bit image. Every size
// in the headers is checked against the bytes first; anything that does not
// fit, or that is no BMP, gives a null image.
QImage DecodeSkinBitmap(const uint8_t* data, size_t size);
