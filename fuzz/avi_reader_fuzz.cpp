// fuzz-deps: endo_platform_video endo_image_io
// AVI files read for playback and single frames: headers, index (or none),
// frame data in and out of display order, empty chunks holding the frame
// before, palettes; the stored depth is one a frame can have. The player's
// reading of any container (MPEG, ASF, sound files; seeds in
// fuzz/seeds/avi_reader) too. The AVI files' sound, read
// for copies and recompressions, comes in whole sample frames.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/io/dorozuv_io.h"
#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

namespace {

constexpr int64_t kMaxPixels = 1 << 22;  // larger frames are not decoded here (memory, not a finding)
constexpr int64_t kFramesRead = 4;
constexpr int kSoundPiecesRead = 16;

// frames frames, frame i at frame time i * spacing (the frame times between
// hold the frame before: empty chunks).
std::string Recording(const std::string& compressor, int frames, const std::string& sound = "none", int w = 16,
                      int h = 8, int spacing = 1) {
  const int stride = endo::video::BgrRowBytes(w);
  std::string path = std::string(P_tmpdir) + "/endo_fuzz_seed_" + std::to_string(::getpid()) + ".avi";
  {
    endo::video::AviWriterOptions o{compressor, w, h, {25, 1}, 3, 0};
    if (sound != "none") o.audio = {sound, 8000, 1, 16};
    endo::video::AviWriter writer(path, o);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
    std::vector<uint8_t> pcm(640);  // 40 ms a frame
    for (int i = 0; i < frames; ++i) {
      endo::video::RenderSyntheticPattern({w, h, static_cast<uint64_t>(i), 0, i}, rows.data(), stride);
      writer.WriteFrame(rows.data(), stride, static_cast<int64_t>(i) * spacing);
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

// The recording without its index, as a recording killed before it was
// finished leaves it (the file ends where the index would begin).
std::string WithoutIndex(const std::string& avi) {
  const size_t at = avi.rfind("idx1");
  return at == std::string::npos ? avi : avi.substr(0, at);
}

// The stream header's scale and rate set (one frame in 68 years with the
// largest scale).
std::string WithRate(std::string avi, uint32_t scale, uint32_t rate) {
  const size_t strh = avi.find("strh");
  if (strh == std::string::npos || strh + 8 + 28 > avi.size()) return avi;
  for (int i = 0; i < 4; ++i) {
    avi[strh + 8 + 20 + i] = static_cast<char>(scale >> (8 * i));
    avi[strh + 8 + 24 + i] = static_cast<char>(rate >> (8 * i));
  }
  return avi;
}

endo::fuzz::Seeds MakeSeeds() {
  const std::string mjpeg = Recording("mjpeg", 3);
  // H.264 frames stored out of display order (B-frames), in a few groups.
  const std::string h264 = Recording("libx264", 12, "none", 32, 16);
  const std::string held = Recording("mjpeg", 4, "none", 16, 8, 3);
  return {{"raw.avi", Recording("rawvideo", 3)},
          {"mjpeg.avi", mjpeg},
          {"one.avi", Recording("mjpeg", 1)},
          {"pcm.avi", Recording("rawvideo", 3, "")},
          {"adpcm.avi", Recording("mjpeg", 3, "adpcm_ms")},
          {"h264.avi", h264},
          {"h264-no-index.avi", WithoutIndex(h264)},
          {"no-index.avi", WithoutIndex(mjpeg)},
          {"held.avi", held},
          {"held-no-index.avi", WithoutIndex(held)},
          {"no-index-cut.avi", WithoutIndex(mjpeg).substr(0, WithoutIndex(mjpeg).size() - 30)},
          {"huge-scale.avi", WithRate(mjpeg, 0x7FFFFFFF, 1)},
          {"largest-scale.avi", WithRate(mjpeg, 0xFFFFFFFF, 1)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endo::fuzz::ScratchFile file(".avi");
  file.Write(data, size);
  // The player's reading opens any container FFmpeg reads (MPEG, ASF, sound).
  try {
    endo::video::AviReader media(file.Path(), true);
    if (static_cast<int64_t>(media.Width()) * media.Height() <= kMaxPixels && media.FrameCount() > 0) {
      const int stride = endo::video::BgrRowBytes(media.Width());
      std::vector<uint8_t> rows(static_cast<size_t>(stride) * media.Height());
      for (int64_t i : {media.FrameCount() - 1, int64_t(0), media.FrameCount() / 2})
        media.ReadFrame(i, rows.data(), stride);
    }
  } catch (const endo::video::VideoError&) {
    // A damaged file or frame is reported.
  }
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
  {
    // Single frames through the I/O component: the frame delay of any rate
    // and scale the stream header holds.
    TDorozUvIO io;
    const int frames = io.OpenAVIFile(file.Path());
    if (frames > 0 && static_cast<int64_t>(io.Params().Width) * io.Params().Height <= kMaxPixels)
      io.LoadAVIFrame(frames - 1);
    if (frames > 0 && io.Params().AVIFrameDelay < 0) __builtin_trap();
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
