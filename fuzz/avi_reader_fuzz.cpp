// fuzz-deps: endo_platform_video
// AVI files read for playback and single frames: headers, index, frame data,
// palettes; the stored depth is one a frame can have.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

namespace {

constexpr int64_t kMaxPixels = 1 << 22;  // larger frames are not decoded here (memory, not a finding)
constexpr int64_t kFramesRead = 4;

std::string Recording(const std::string& compressor, int frames) {
  const int w = 16, h = 8, stride = endo::video::BgrRowBytes(w);
  std::string path = std::string(P_tmpdir) + "/endo_fuzz_seed_" + std::to_string(::getpid()) + ".avi";
  {
    endo::video::AviWriter writer(path, {compressor, w, h, {25, 1}, 3, 0});
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
    for (int i = 0; i < frames; ++i) {
      endo::video::RenderSyntheticPattern({w, h, static_cast<uint64_t>(i), 0, i}, rows.data(), stride);
      writer.WriteFrame(rows.data(), stride);
    }
    writer.Finish();
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path.c_str());
  return bytes.str();
}

endo::fuzz::Seeds MakeSeeds() {
  return {
      {"raw.avi", Recording("rawvideo", 3)}, {"mjpeg.avi", Recording("mjpeg", 3)}, {"one.avi", Recording("mjpeg", 1)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endo::fuzz::ScratchFile file(".avi");
  file.Write(data, size);
  try {
    endo::video::AviReader reader(file.Path());
    if (static_cast<int64_t>(reader.Width()) * reader.Height() > kMaxPixels) return 0;
    const int bits = reader.BitCount();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) __builtin_trap();
    const int stride = endo::video::BgrRowBytes(reader.Width());
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * reader.Height());
    for (int64_t i = reader.FrameCount() - 1; i >= 0 && i >= reader.FrameCount() - kFramesRead; --i)
      reader.ReadFrame(i, rows.data(), stride);
  } catch (const endo::video::VideoError&) {
    // A damaged file or frame is reported.
  }
  return 0;
}
