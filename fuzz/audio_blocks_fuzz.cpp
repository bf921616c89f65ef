// fuzz-deps: endo_platform_video
// What a sound server hands over while recording: pieces of any length
// (not whole sample frames), and runs it reports lost with any length, in
// any PCM layout. The blocks that go out are whole sample frames, in
// order, stamped where their first sample lies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/video/audio_pulse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const int kBits[] = {8, 16, 24, 32};
  endo::video::WaveFormat f;
  f.bitsPerSample = kBits[data[0] % 4];
  f.channels = 1 + data[1] % 8;
  f.sampleRate = 1 + data[2] * 750;
  f.blockAlign = f.channels * f.bitsPerSample / 8;
  f.bytesPerSecond = f.blockAlign * f.sampleRate;
  const int framesPerBlock = 1 + data[3] % 64;
  int64_t frames = 0;
  uint64_t sequence = 0;
  endo::video::AudioBlockAssembler blocks(f, framesPerBlock, [&](const endo::video::AudioBlock& b) {
    if (b.size == 0 || b.size % static_cast<size_t>(f.blockAlign) != 0) std::abort();
    if (b.sequence != ++sequence || b.timestampUs != frames * 1000000 / f.sampleRate) std::abort();
    frames += static_cast<int64_t>(b.size) / f.blockAlign;
  });
  size_t at = 4;
  while (at + 2 <= size) {
    const size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length & 0x8000) {
      // A lost run of up to 32767 sample frames.
      blocks.AddHole((length & 0x7FFF) * static_cast<size_t>(f.blockAlign));
      continue;
    }
    const size_t take = std::min(length, size - at);
    blocks.Add(data + at, take);
    at += take;
  }
  blocks.Flush();
  return 0;
}
