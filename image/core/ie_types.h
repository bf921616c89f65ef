#pragma once
// Small types shared by the whole image library: pixel formats, storage
// locations, colour records, rectangles and the progress event.
#include <cstdint>
#include <functional>

// Pixel format of a TIEBitmap (one byte; values are stored and compared).
enum TIEPixelFormat : uint8_t {
  ieNull = 0,
  ienull = 0,   // same value, lower-case spelling
  ie1g = 1,     // 1 bit, most significant bit first, set = white
  ie8p = 2,     // index into a 256-entry palette
  ie8g = 3,     // 8-bit grey (also every alpha channel)
  ie16g = 4,    // 16-bit grey, little-endian word
  ie24RGB = 5,  // bytes blue, green, red
  ie32f = 6     // float grey, 0.0 black .. 1.0 white
};

// Where a TIEBitmap keeps its pixels.
enum TIELocation : uint8_t {
  ieMemory = 0,  // one heap block, rows bottom-up
  ieFile = 1,    // temporary file, one row in memory at a time
  ieTBitmap = 2  // a wrapped host bitmap (QImage)
};

// Pixel format of a host bitmap, in the host framework's order (pfDevice 0 ..
// pfCustom 8); the QImage formats map onto it through IEHostPixelFormat.
enum TPixelFormat : uint8_t {
  pfDevice = 0,
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,
  pf16bit = 5,
  pf24bit = 6,
  pf32bit = 7,
  pfCustom = 8
};

// Resampling filters used when an image is drawn zoomed.
enum TResampleFilter : uint8_t {
  rfNone = 0,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic
};

#pragma pack(push, 1)
// One colour as stored in an ie24RGB row: blue, green, red.
struct TRGB {
  uint8_t b;
  uint8_t g;
  uint8_t r;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
// Colour with alpha, in memory order blue, green, red, alpha.
struct TRGBA {
  uint8_t b;
  uint8_t g;
  uint8_t r;
  uint8_t a;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4);

// Rectangle given by origin and size (pixels).
struct TIERectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const TIERectangle&, const TIERectangle&) = default;
};

// Rectangle by corners, Right and Bottom inclusive (clip rectangles of drawing).
struct TIERect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// A host-framework colour: red in bits 0-7, green 8-15, blue 16-23; values
// with the top bit set name a system colour (index in the low byte).
using TColor = int32_t;

// Progress of an image-library operation: Sender first, then 0..100.
using TIEProgressEvent = std::function<void(void* Sender, int per)>;

// Packs a TRGB as blue bits 0-7, green 8-15, red 16-23.
inline uint32_t IEPackRGB(TRGB c) { return uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16); }
inline TRGB IEUnpackRGB(uint32_t v) { return TRGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; }
