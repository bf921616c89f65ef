#pragma once
// Skin bitmaps are BMP files stored as archive entries.
#include <QImage>
#include <cstddef>
#include <cstdint>

// Skin images are small strips: a run-length coded bitmap of a few bytes may
// claim any size, so the decoded size is bounded per image and per skin.
inline constexpr int64_t kMaxSkinImagePixels = int64_t{16} << 20;    // 64 MB at 32 bits
inline constexpr int64_t kMaxSkinDecodedBytes = int64_t{256} << 20;  // all images of one skin

// Width times height of a BMP file held in memory whose headers fit its
// bytes; 0 when they do not, or when it is no BMP.
int64_t SkinBitmapPixels(const uint8_t* data, size_t size);
// Decodes a BMP file held in memory into an opaque 32-bit image. Every size
// in the headers is checked against the bytes first; anything that does not
// fit, or that is no BMP, gives a null image. More than kMaxSkinImagePixels
// raise ESkinArchiveError before anything is decoded.
QImage DecodeSkinBitmap(const uint8_t* data, size_t size);
