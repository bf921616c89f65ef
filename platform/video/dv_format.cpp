#include "platform/video/dv_format.h"

namespace endo::video::dv {
namespace {

constexpr int kBlocksBeforeAudio = 6;  // header, two subcode and three video-auxiliary blocks
constexpr int kBlocksPerAudioBlock = 16;
constexpr int kAudioBlocksPerSequence = 9;
constexpr int kAudioBytesPerBlock = 72;  // after the identifier and the 5-byte auxiliary pack
constexpr int kAudioDataOffset = 8;
constexpr uint8_t kAudioSourcePack = 0x50;
constexpr uint16_t kErrorSample = 0x8000;

// Fewest samples a frame carries at 48, 44.1 and 32 kHz; the pack adds its count to it.
constexpr int kMinSamples[2][3] = {{1580, 1452, 1053}, {1896, 1742, 1264}};
constexpr int kSampleRates[3] = {48000, 44100, 32000};

// Position (in the interleaved sample stream) of the first sample of audio
// block j of sequence i; the block's further samples follow at the stride.
// The first half of the sequences carries the left channel, the second the
// right one.
int ShufflePosition(bool pal, int sequences, int i, int j) {
  const int half = sequences / 2;
  const int period = pal ? 36 : 30;
  const int step = pal ? 26 : 20;
  const int r = i % half;
  return (6 * r + step * (j / 3)) % period + period * (j % 3) + i / half;
}

}  // namespace

size_t FrameBytesForHeight(int height) {
  if (height == 576) return kPalFrameBytes;
  if (height == 480) return kNtscFrameBytes;
  return 0;
}

bool ReadFrameHeader(const uint8_t* data, size_t size, FrameHeader& header) {
  // The header block: section type 0, sequence 0, block 0.
  if (data == nullptr || size < kBlockBytes || (data[0] >> 5) != 0 || (data[1] >> 4) != 0 || data[2] != 0) {
    return false;
  }
  FrameHeader h;
  h.pal = (data[3] & 0x80) != 0;
  h.bytes = h.pal ? kPalFrameBytes : kNtscFrameBytes;
  h.height = h.pal ? 576 : 480;
  h.rate = h.pal ? Fraction{25, 1} : Fraction{30000, 1001};
  if (size < h.bytes) return false;
  header = h;
  return true;
}

bool ExtractAudio(const uint8_t* frame, size_t size, std::vector<int16_t>& pcm, AudioFormat& format) {
  pcm.clear();
  FrameHeader h;
  if (!ReadFrameHeader(frame, size, h)) return false;
  const int sequences = static_cast<int>(h.bytes / kSequenceBytes);
  // The audio source pack sits in the fourth audio block of even sequences
  // and the first of odd ones; the first copy found counts.
  const uint8_t* pack = nullptr;
  for (int c = 0; c < sequences && pack == nullptr; ++c) {
    const size_t at = static_cast<size_t>(c) * kSequenceBytes + kBlocksBeforeAudio * kBlockBytes +
                      static_cast<size_t>(kBlocksPerAudioBlock * ((c & 1) ? 0 : 3)) * kBlockBytes + 3;
    if (frame[at] == kAudioSourcePack) pack = frame + at;
  }
  if (pack == nullptr) return false;
  const int extra = pack[1] & 0x3F;
  const int frequency = (pack[4] >> 3) & 0x07;
  const int quantisation = pack[4] & 0x07;
  if (quantisation != 0 || frequency > 2) return false;  // only 16-bit linear sound is read
  const int samples = kMinSamples[h.pal ? 1 : 0][frequency] + extra;
  const int stride = (h.pal ? 36 : 30) * 3;
  const int room = sequences / 2 * kAudioBlocksPerSequence * (kAudioBytesPerBlock / 2);
  if (samples > room) return false;
  const int values = samples * 2;
  pcm.assign(static_cast<size_t>(values), 0);
  for (int i = 0; i < sequences; ++i) {
    for (int j = 0; j < kAudioBlocksPerSequence; ++j) {
      const uint8_t* block = frame + static_cast<size_t>(i) * kSequenceBytes + kBlocksBeforeAudio * kBlockBytes +
                             static_cast<size_t>(j * kBlocksPerAudioBlock) * kBlockBytes;
      const int first = ShufflePosition(h.pal, sequences, i, j);
      for (int k = 0; k < kAudioBytesPerBlock / 2; ++k) {
        const int at = first + k * stride;
        if (at >= values) continue;
        const uint8_t* d = block + kAudioDataOffset + 2 * k;
        const uint16_t v = static_cast<uint16_t>(d[0] << 8 | d[1]);  // big-endian on tape
        pcm[static_cast<size_t>(at)] = v == kErrorSample ? 0 : static_cast<int16_t>(v);
      }
    }
  }
  format.sampleRate = kSampleRates[frequency];
  format.channels = 2;
  return true;
}

}  // namespace endo::video::dv
