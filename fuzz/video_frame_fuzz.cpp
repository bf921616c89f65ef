// fuzz-deps: endo_platform_video
// Frames as a capture device delivers them (raw YUV and RGB layouts, MJPEG),
// converted into bottom-up rows. Input: one byte choosing the pixel format,
// one byte each for width and height (1..256), then the frame's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

namespace {

using namespace endo::video;

constexpr uint32_t kFormats[] = {pixfmt::YUYV,  pixfmt::UYVY,  pixfmt::NV12,  pixfmt::YUV420,
                                 pixfmt::MJPEG, pixfmt::RGB24, pixfmt::BGR24, pixfmt::BGRX32};

endo::fuzz::Seeds MakeSeeds() {
  endo::fuzz::Seeds seeds;
  for (uint8_t i = 0; i < std::size(kFormats); ++i) {
    std::string header = {static_cast<char>(i), 15, 7};  // 16 x 8
    seeds.push_back({FourCCText(kFormats[i]) + ".frame",
                     header + endo::fuzz::Bytes(EncodeSyntheticFrame({16, 8, 3, 0, 2}, kFormats[i]))});
  }
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t format = kFormats[data[0] % std::size(kFormats)];
  const int width = data[1] + 1, height = data[2] + 1;
  Frame frame{data + 3, size - 3, 0, format, width, height};
  std::vector<uint8_t> rows(static_cast<size_t>(BgrRowBytes(width)) * height);
  static FrameConverter converter;  // kept across inputs, as across a stream's frames
  try {
    converter.Convert(frame, rows.data(), BgrRowBytes(width));
  } catch (const VideoError&) {
    // A short or damaged frame is reported.
  }
  return 0;
}
