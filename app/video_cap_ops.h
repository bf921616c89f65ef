#pragma once
// Operations of the video capture component that the recording window uses
// and that arrive with the component's graphs and player: single-frame
// grabs and the player's position. Each helper calls the component's
// operation when the component offers it and otherwise does nothing (no
// grab, position 0, count 0, not closing), so the window builds against the
// component as it stands and uses each operation once it exists.
#include <cstdint>

#include "capture/video_cap.h"
#include "capture/video_cap_types.h"

namespace endo::app {

template <class V = TVideoCap>
bool CaptureFrameOf(V& cap, TFrameCaptureDest dest) {
  if constexpr (requires { cap.CaptureFrame(dest); }) {
    cap.CaptureFrame(dest);
    return true;
  } else {
    return false;
  }
}

template <class V = TVideoCap>
int64_t PlayerFrameCountOf(const V& cap) {
  if constexpr (requires { cap.GetPlayerFrameCount(); })
    return static_cast<int64_t>(cap.GetPlayerFrameCount());
  else
    return 0;
}

template <class V = TVideoCap>
int64_t PlayerFramePositionOf(const V& cap) {
  if constexpr (requires { cap.GetPlayerFramePosition(); })
    return static_cast<int64_t>(cap.GetPlayerFramePosition());
  else
    return 0;
}

template <class V = TVideoCap>
void SetPlayerFramePositionOf(V& cap, int64_t frame) {
  if constexpr (requires { cap.SetPlayerFramePosition(frame); }) cap.SetPlayerFramePosition(frame);
}

template <class V = TVideoCap>
bool PlayerClosingOf(const V& cap) {
  if constexpr (requires { cap.GetPlayerClosing(); })
    return cap.GetPlayerClosing();
  else
    return false;
}

}  // namespace endo::app
