// Grabs into pictures that have to be allocated: the first takes over the
// picture prepared when the stream started; each keeps its own settings
// and gets the whole frame, as one allocated for it would.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/io/ie_direct_show.h"
#include "platform/video/device_registry.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "tests/support/test_support.h"

using namespace endo::video;

namespace {

struct FrameCounter : TIEDirectShowTarget {
  int frames = 0;
  void DirectShowMessage(int Message, TIEDirectShow*) override {
    if (Message == kDirectShowNewFrameMessage) ++frames;
  }
};

// True when the picture holds one of the synthetic device's frames.
bool HoldsAFrame(TIEBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height(), stride = BgrRowBytes(w);
  std::vector<uint8_t> ref(static_cast<size_t>(stride) * h);
  for (uint64_t n = 0; n < 5000; ++n) {
    RenderSyntheticPattern({w, h, n, 0, 0}, ref.data(), stride);
    bool same = true;
    for (int y = 0; y < h && same; ++y)
      same = std::memcmp(bmp.GetScanline(y), &ref[static_cast<size_t>(h - 1 - y) * stride],
                         static_cast<size_t>(w) * 3) == 0;
    if (same) return true;
  }
  return false;
}

TEST(GrabFreshPicture, EachKeepsItsSettingsAndGetsTheWholeFrame) {
  SyntheticConfig camera;
  camera.name = "Fresh";
  camera.sizes = {{64, 32}};
  camera.rates = {{200, 1}};
  camera.pixelFormats = {pixfmt::YUYV};
  SetBackends({std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{camera})});
  {
    FrameCounter counter;
    TIEDirectShow ds;
    ds.SetNotifyTarget(&counter, kDirectShowNewFrameMessage, kDirectShowEventMessage);
    ds.UseSampleGrabber = true;
    ds.SelectVideoDevice(0);
    ds.Connect();
    ds.Run();
    ASSERT_TRUE(endo::test::WaitFor([&] { return counter.frames >= 1; }));
    const struct {
      const char* name;
      uint8_t bwMethod;
      int64_t memoryThreshold;  // 0: the picture's default
      TIELocation location;     // where its pixels end up
    } cases[] = {
        {"a picture whose pixels belong in a file", 0, 100, ieFile},
        {"the first fresh picture in memory, dithering to one bit", 0, 0, ieMemory},
        {"a second fresh picture", 1, 0, ieMemory},
    };
    for (const auto& c : cases) {
      TIEBitmap picture;
      picture.BWMethod = c.bwMethod;
      if (c.memoryThreshold > 0) picture.MemoryThreshold = c.memoryThreshold;
      ds.GrabFrame(picture);
      ASSERT_EQ(picture.Width(), 64) << c.name;
      ASSERT_EQ(picture.Height(), 32) << c.name;
      EXPECT_EQ(picture.PixelFormat(), ie24RGB) << c.name;
      EXPECT_EQ(picture.BWMethod, c.bwMethod) << c.name;
      EXPECT_EQ(picture.Location(), c.location) << c.name;
      EXPECT_TRUE(HoldsAFrame(picture)) << c.name;
    }
    ds.Disconnect();
  }
  SetBackends({});
}

}  // namespace
