// fuzz-deps: endo_platform_video
// AVI files copied packet by packet (a preallocated capture file into its
// capture file, a recompression that compresses nothing): headers, index
// and streams read without decoding and written into a new file, which
// then reads back with every video packet the copy reported.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "fuzz/fuzz_support.h"
#include "platform/video/avi_file.h"
#include "platform/video/avi_packets.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "platform/video/synthetic_dv.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path.c_str());
  return bytes.str();
}

std::string SeedPath() { return std::string(P_tmpdir) + "/endo_fuzz_seed_" + std::to_string(::getpid()) + ".avi"; }

std::string Recording(const std::string& compressor, int frames) {
  const int w = 16, h = 8, stride = endo::video::BgrRowBytes(w);
  const std::string path = SeedPath();
  {
    endo::video::AviWriter writer(path, {compressor, w, h, {25, 1}, 3, 0});
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
    for (int i = 0; i < frames; ++i) {
      endo::video::RenderSyntheticPattern({w, h, static_cast<uint64_t>(i), 0, i}, rows.data(), stride);
      writer.WriteFrame(rows.data(), stride);
    }
    writer.Finish();
  }
  return ReadAll(path);
}

// Two frames of a DV camcorder recorded as they come.
std::string DVRecording() {
  const std::string path = SeedPath();
  {
    endo::video::AviPacketWriter writer(path, {{nullptr, "dvvideo", 720, 480, {1001, 30000}}});
    endo::video::SyntheticDVCamcorder camcorder(false);
    for (int i = 0; i < 2; ++i) {
      const std::vector<uint8_t> frame = camcorder.Frame({720, 480, static_cast<uint64_t>(i), 0, 0});
      writer.WriteVideoPacket(frame.data(), frame.size());
    }
    writer.Finish();
  }
  return ReadAll(path);
}

endo::fuzz::Seeds MakeSeeds() {
  return {{"raw.avi", Recording("rawvideo", 3)}, {"mjpeg.avi", Recording("mjpeg", 2)}, {"dv.avi", DVRecording()}};
}

int64_t VideoPackets(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), av_find_input_format("avi"), nullptr) < 0) return -1;
  int64_t count = -1;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    count = 0;
    while (video >= 0 && av_read_frame(format, packet) >= 0) {
      count += packet->stream_index == video;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endo::fuzz::ScratchFile source(".avi");
  static endo::fuzz::ScratchFile copy(".copy.avi");
  source.Write(data, size);
  try {
    endo::video::RemuxAviFile(source.Path(), copy.Path());
  } catch (const endo::video::VideoError&) {
    return 0;  // a source that cannot be read, or a stream AVI cannot carry, is reported
  }
  // A copy that succeeded holds video the demuxer reads.
  if (VideoPackets(copy.Path()) <= 0) __builtin_trap();
  return 0;
}
