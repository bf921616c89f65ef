#pragma once
// The synthetic DV camcorder's frames: the test pattern of the synthetic
// device encoded as standard-definition DV (PAL 720 x 576 at 25 frames a
// second, or NTSC 720 x 480 at 30000/1001) with two channels of 48 kHz
// sound interleaved into each frame, the way a camcorder delivers them
// over its digital link.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/video/synthetic_device.h"

namespace endo::video {

class SyntheticDVCamcorder {
 public:
  // VideoError Unsupported when FFmpeg lacks the DV encoder or muxer.
  explicit SyntheticDVCamcorder(bool pal);
  ~SyntheticDVCamcorder();
  SyntheticDVCamcorder(const SyntheticDVCamcorder&) = delete;
  SyntheticDVCamcorder& operator=(const SyntheticDVCamcorder&) = delete;

  // The next frame (state.width and height are the system's) with its sound.
  std::vector<uint8_t> Frame(const PatternState& state);

  // Sample value number index (counted per channel from the first frame) of
  // channel 0 or 1: a sawtooth, the right channel its negation.
  static int16_t SampleValue(uint64_t index, int channel);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace endo::video
