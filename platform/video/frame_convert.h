#pragma once
// Conversion of device frames into bottom-up blue-green-red rows: the memory
// layout of a 24-bit image of the image library (last image row first).
// YUV formats are read as BT.601 with the limited (16-235) range cameras send.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/video/video_types.h"

struct jpeg_decompress_struct;

namespace endo::video {

// True for the pixel formats ConvertFrame reads.
bool CanConvert(uint32_t pixelFormat);
// Bytes a whole frame of this format needs at the given first-plane stride
// (0 for MJPEG, whose size varies).
size_t FrameBytes(uint32_t pixelFormat, int width, int height, int stride);
// First-plane stride of a tightly packed frame.
int PackedStride(uint32_t pixelFormat, int width);
// Row length of the bottom-up destination: 3 bytes a pixel, padded to 4.
inline int BgrRowBytes(int width) { return (width * 3 + 3) & ~3; }

// Bottom-up BGR rows (as Convert writes them) into full-range BT.601 4:2:0
// planes, top row first: what a JPEG compressor takes. Chroma is the mean of
// each 2 x 2 block (an odd last column or row stands for its pair).
struct Yuv420Planes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int yStride = 0;
  int uStride = 0;
  int vStride = 0;
};
void BgrToYuv420Full(const uint8_t* block, int stride, int width, int height, const Yuv420Planes& out);

// Decodes the JPEG whose header `info` has read into blue-green-red rows
// (rows[i] takes output row i), with the accurate integer transform.
void DecodeJpegRowsBgr(jpeg_decompress_struct& info, uint8_t** rows);

// One converter per stream: it keeps the JPEG decoder between frames.
class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Writes frame.width x frame.height pixels into block, whose first byte
  // is the start of the bottom image row and whose rows are destStride
  // bytes apart. VideoError (Io) for a short frame, a corrupt JPEG frame, a
  // JPEG of another size or an unknown format; the block may then hold a
  // partial picture.
  void Convert(const Frame& frame, uint8_t* block, int destStride);

 private:
  struct Jpeg;
  std::unique_ptr<Jpeg> jpeg_;
};

}  // namespace endo::video
