#include "capture/video/grabber_slots.h"

#include <QGuiApplication>
#include <QScreen>
#include <mutex>

#include "capture/video/frame_tap.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"

namespace endo::capture {

namespace g = endo::video::graph;

namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
std::function<void(TGrabberBlock&)>& Hook() {
  static std::function<void(TGrabberBlock&)> hook;
  return hook;
}

// The grabber filter handing out its block.
void FilterFillsBlock(TGrabberBlock& block) {
  std::function<void(TGrabberBlock&)> hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  block.Version = kGrabberInterfaceVersion;
  if (hook) hook(block);
}

// 4, 8, 16, 24 and 32 bits as they are; any other depth 24.
int RgbBitsForScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int depth = screen ? screen->depth() : 24;
  switch (depth) {
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return depth;
    default:
      return 24;
  }
}

// The frame callback: the owner is the control whose frame path draws.
void ComponentFrameCallback(void* owner, g::Sample& sample) {
  static_cast<TVideoCap*>(owner)->Engine().Tap->OnFrame(sample);
}

}  // namespace

QString GrabberModeName(int mode) {
  switch (mode) {
    case GRB_Sample:
      return QStringLiteral("GRB_Sample");
    case GRB_RGB:
      return QStringLiteral("GRB_RGB");
    case GRB_Lock:
      return QStringLiteral("GRB_Lock");
    case GRB_Clear:
      return QStringLiteral("GRB_Clear");
    default:
      return {};
  }
}

void TGrabberSlots::SetFilterBlockHookForTest(std::function<void(TGrabberBlock&)> hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

bool TGrabberSlots::Insert(TVG& engine, g::Pin*& pin, int mode, int slot) {
  if (slot < 0 || slot >= kGrabberSlotCount || GrabberModeName(mode).isEmpty()) {
    ReportError(engine, false, kLogOnly, 65, "insert grabber filter");
    return false;
  }
  TGrabberHandler& h = slots_[static_cast<size_t>(slot)];
  // A slot holds one grabber: an older one of this graph goes first.
  Release(slot, false);
  auto fail = [&] {
    if (h.Filter != nullptr) engine.MediaGraph->RemoveFilter(h.Filter);
    h.Filter = nullptr;
    h.Active = true;  // so that the release drops the block
    Release(slot, false);
    ReportError(engine, false, kLogOnly, 65, "insert grabber filter");
    return false;
  };
  std::unique_ptr<g::Filter> made = g::CreateFilter(g::clsid::GrabberTap);
  g::Filter* filter = made.get();
  if (!filter ||
      !engine.MediaGraph->AddFilter(std::move(made), MakeUniqueFilterName(GrabberModeName(mode)).toStdString())) {
    return fail();
  }
  h.Filter = filter;
  auto block = std::make_shared<TGrabberBlock>();
  block->Mode = mode;
  FilterFillsBlock(*block);
  block->Obtained = true;
  h.Block = block;
  if (block->Version != kGrabberInterfaceVersion) {
    ReportError(engine, false, kError, 67, "TVideoCap Dx filter obsolete");
    return fail();
  }
  block->Owner = engine.Owner;
  block->FrameCallback = engine.Owner != nullptr ? &ComponentFrameCallback : nullptr;
  block->FrameBuffers = engine.Owner != nullptr ? engine.Owner->FrameBuffers() : 0;
  block->BitsPerPixel = RgbBitsForScreen();
  if (mode == GRB_RGB) {
    // The filter's side: each sample goes to the callback, which may draw
    // on it before it continues.
    g::SetTapTransform(filter, [block](g::Sample& sample) {
      if (block->FrameCallback != nullptr) block->FrameCallback(block->Owner, sample);
    });
  }
  if (!InsertExistingFilter(engine, filter, pin)) return fail();
  h.Active = true;
  return true;
}

void TGrabberSlots::Release(int slot, bool full) {
  if (slot < 0 || slot >= kGrabberSlotCount) return;
  TGrabberHandler& h = slots_[static_cast<size_t>(slot)];
  if (h.Active) {
    h.Block.reset();
    // The graph owns the filter; the slot only forgets it.
    h.Filter = nullptr;
    h.Active = false;
  }
  if (full) h = TGrabberHandler{};
}

void TGrabberSlots::ReleaseAll(bool full) {
  for (int i = 0; i < kGrabberSlotCount; ++i) Release(i, full);
}

}  // namespace endo::capture
