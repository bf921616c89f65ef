// fuzz-deps: endo_platform_video
// AVI files read for playback and single frames: headers, index, frame data,
// palettes; the stored depth is one a frame can have. Their sound, read
// for copies and recompressions, comes in whole sample frames.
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
constexpr int kSoundPiecesRead = 16;

std::string Recording(const std::string& compressor, int frames, const std::string& sound = "none") {
  const int w = 16, h = 8, stride = endo::video::BgrRowBytes(w);
  std::string path = std::string(P_tmpdir) + "/endo_fuzz_seed_" + std::to_string(::getpid()) + ".avi";
  {
    endo::video::AviWriterOptions o{compressor, w, h, {25, 1}, 3, 0};
    if (sound != "none") o.audio = {sound, 8000, 1, 16};
    endo::video::AviWriter writer(path, o);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
    std::vector<uint8_t> pcm(640);  // 40 ms a frame
    for (int i = 0; i < frames; ++i) {
      endo::video::RenderSyntheticPattern({w, h, static_cast<uint64_t>(i), 0, i}, rows.data(), stride);
      writer.WriteFrame(rows.data(), stride);
      for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<uint8_t>(k * 13 + i);
      if (sound != "none") writer.WriteAudio(pcm.data(), pcm.size());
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
  return {{"raw.avi", Recording("rawvideo", 3)},
          {"mjpeg.avi", Recording("mjpeg", 3)},
          {"one.avi", Recording("mjpeg", 1)},
          {"pcm.avi", Recording("rawvideo", 3, "")},
          {"adpcm.avi", Recording("mjpeg", 3, "adpcm_ms")}};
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
  try {
    endo::video::AviAudioReader sound(file.Path());
    const endo::video::AviAudioOptions layout = sound.Layout();
    const size_t frameBytes = static_cast<size_t>(layout.channels) * layout.bitsPerSample / 8;
    std::vector<uint8_t> pcm;
    for (int i = 0; i < kSoundPiecesRead && sound.Read(pcm); ++i) {
      if (frameBytes == 0 || pcm.empty() || pcm.size() % frameBytes != 0) __builtin_trap();
    }
  } catch (const endo::video::VideoError&) {
    // A file that is not AVI is reported.
  }
  return 0;
}
