#pragma once
// The layout of a standard-definition DV frame, as a DV camcorder sends it
// over its digital link: DIF sequences of 150 blocks of 80 bytes (10 for
// 525/60 signals, 12 for 625/50), each block a 3-byte identifier and 77
// bytes of header, subcode, video-auxiliary, audio or video data. Sound
// rides in nine audio blocks per sequence, its samples shuffled over the
// sequences; the audio source pack says how many samples a frame carries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/video/video_types.h"

namespace endo::video::dv {

inline constexpr size_t kBlockBytes = 80;
inline constexpr size_t kSequenceBytes = 150 * kBlockBytes;
inline constexpr size_t kNtscFrameBytes = 10 * kSequenceBytes;  // 120000
inline constexpr size_t kPalFrameBytes = 12 * kSequenceBytes;   // 144000

// What a frame's header block says about the frame.
struct FrameHeader {
  bool pal = false;  // 625 lines, 25 frames a second; else 525 lines, 30000/1001
  size_t bytes = 0;  // size of the whole frame
  int width = 720;
  int height = 480;
  Fraction rate{30000, 1001};
};
// False when the bytes do not start with a DV header block, or hold fewer
// bytes than the frame it announces.
bool ReadFrameHeader(const uint8_t* data, size_t size, FrameHeader& header);

// Frame size of a DV system by its lines (576: PAL, 480: NTSC); 0 for others.
size_t FrameBytesForHeight(int height);

struct AudioFormat {
  int sampleRate = 48000;
  int channels = 2;
  bool operator==(const AudioFormat&) const = default;
};
// The first channel pair of a frame as interleaved 16-bit samples (left,
// right, ...). False (pcm empty) when the frame carries no sound this
// reads: no audio source pack, a sampling rate or quantisation other than
// 16-bit linear, or a sample count beyond the frame's room. Samples a
// camcorder marked as errors (0x8000) become silence.
bool ExtractAudio(const uint8_t* frame, size_t size, std::vector<int16_t>& pcm, AudioFormat& format);

}  // namespace endo::video::dv
