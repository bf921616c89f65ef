#pragma once
// The component's grabber filters: seven slots, each holding at most one
// grabber tap of the current graph and the callback block shared with it.
// Slot 2 holds the RGB grabber whose frames reach the frame path; slots 3
// and 4 the Lock grabbers of the video and audio capture paths; slots 5
// and 6 the Clear grabbers before the video and audio compressors; slots 0
// and 1 stay empty.
//
// The block is written by the component once, before the filter is
// connected, and never while the graph runs; the filter reads it on its
// streaming thread and writes only its interface version.
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "platform/video/media_graph.h"

class TVG;

namespace endo::capture {

enum TGrabberMode { GRB_Sample = 0, GRB_RGB = 1, GRB_Lock = 2, GRB_Clear = 3 };

inline constexpr int kGrabberSlotCount = 7;
inline constexpr int kRgbGrabberSlot = 2;
inline constexpr int kLockVideoGrabberSlot = 3;
inline constexpr int kLockAudioGrabberSlot = 4;
inline constexpr int kClearVideoGrabberSlot = 5;
inline constexpr int kClearAudioGrabberSlot = 6;
// The interface version a grabber filter must report.
inline constexpr int kGrabberInterfaceVersion = 65115;

// "GRB_Sample", "GRB_RGB", "GRB_Lock", "GRB_Clear"; empty for another mode.
QString GrabberModeName(int mode);

// The callback block.
struct TGrabberBlock {
  // The frame callback; owner is the value below.
  using Callback = void (*)(void* owner, endo::video::graph::Sample& sample);
  Callback FrameCallback = nullptr;
  // Set as soon as the component obtained the block.
  bool Obtained = false;
  void* Owner = nullptr;
  // Frame buffers the filter may keep.
  int FrameBuffers = 0;
  // Written by the filter when it hands out the block.
  int Version = 0;
  // The block's mode.
  int Mode = GRB_Sample;
  // The pixel layout the filter delivers to the callback (bits per pixel).
  int BitsPerPixel = 0;
};

struct TGrabberHandler {
  bool Active = false;
  endo::video::graph::Filter* Filter = nullptr;
  std::shared_ptr<TGrabberBlock> Block;
};

class TGrabberSlots {
 public:
  // The filter's side of handing out a block (sets its version). Tests
  // replace it to stand for a filter of another build; an empty function
  // restores the filter's own.
  static void SetFilterBlockHookForTest(std::function<void(TGrabberBlock&)> hook);

  // Puts a grabber of the mode after pin; on success pin is the grabber's
  // output. On failure nothing of it stays in the graph, the slot is
  // released and the failure is logged (code 65; code 67 for a filter of
  // another interface version).
  bool Insert(TVG& engine, endo::video::graph::Pin*& pin, int mode, int slot);
  // Drops the slot's filter and block (graph cleared: full false; full
  // true as well at construction).
  void Release(int slot, bool full);
  void ReleaseAll(bool full);

  const TGrabberHandler& Slot(int slot) const { return slots_.at(static_cast<size_t>(slot)); }
  // The RGB slot's block, null while it has none.
  const TGrabberBlock* RgbBlock() const { return slots_[kRgbGrabberSlot].Block.get(); }

 private:
  std::array<TGrabberHandler, kGrabberSlotCount> slots_;
};

}  // namespace endo::capture
