#pragma once
// A view to attach to an I/O component in tests: it holds its own bitmap at
// 72 dots per inch and ignores the rest; a test overrides what it watches.
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"

namespace endo::test {

class StubAttachedView : public TIEIOAttachedView {
 public:
  TIEBitmap bitmap;
  TIEListenerHandle AddBitmapListener(TIEBitmapListener) override { return this; }
  void RemoveBitmapListener(TIEListenerHandle) override {}
  TIEBitmap* GetIEBitmap() override { return &bitmap; }
  void GetDPIXY(int& x, int& y) override { x = y = 72; }
  void SetDPIXY(int, int) override {}
  TColor GetBackground() override { return 0; }
  void SetBackground(TColor) override {}
  void Update() override {}
  void NotifyImageChanged() override {}
};

}  // namespace endo::test
