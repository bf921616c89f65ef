// The resamplers' intermediate raster and the zoomed drawing's resampled
// rectangle are kept by the calling thread between calls: a call nested in
// a progress handler, and calls of other sizes and with or without alpha,
// give what the same call gives on a thread that kept nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <thread>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_resample.h"

namespace {

void Noise(TIEBitmap& b, int w, int h, uint32_t seed) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w * 3; ++x) row[x] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  }
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.GetScanline(y), b.GetScanline(y) + b.Width() * 3);
  return out;
}

// Runs f on a thread of its own, which has kept nothing yet.
template <class F>
void OnFreshThread(F&& f) {
  std::thread t(std::forward<F>(f));
  t.join();
}

TEST(KeptScratch, ResamplingNestedInItsProgressHandlerKeepsBothResults) {
  for (TResampleFilter filter : {rfFastLinear, rfLanczos3}) {
    TIEBitmap source, other;
    Noise(source, 300, 200, 1);
    Noise(other, 300, 200, 2);
    std::vector<uint8_t> expected, expectedNested;
    OnFreshThread([&] {
      TIEBitmap d, n;
      d.Allocate(170, 90, ie24RGB);
      n.Allocate(170, 90, ie24RGB);
      IEResampleRGB24(source, d, filter);
      IEResampleRGB24(other, n, filter);
      expected = Pixels(d);
      expectedNested = Pixels(n);
    });
    // Between the two passes the handler runs on the calling thread: the
    // nested call then resamples another picture of the same sizes.
    const std::thread::id caller = std::this_thread::get_id();
    TIEBitmap dest, nested;
    dest.Allocate(170, 90, ie24RGB);
    nested.Allocate(170, 90, ie24RGB);
    int nestedCalls = 0;
    IEResampleRGB24(
        source, dest, filter,
        [&](void*, int) {
          if (nestedCalls == 0 && std::this_thread::get_id() == caller) {
            ++nestedCalls;
            IEResampleRGB24(other, nested, filter);
          }
        },
        nullptr);
    ASSERT_EQ(nestedCalls, 1) << int(filter);
    EXPECT_TRUE(Pixels(dest) == expected) << "outer result of filter " << int(filter);
    EXPECT_TRUE(Pixels(nested) == expectedNested) << "nested result of filter " << int(filter);
  }
}

// A zoomed, filtered drawing of each picture over a grey background.
QImage Drawn(TIEBitmap& picture, int w, int h) {
  QImage screen(w, h, QImage::Format_BGR888);
  screen.fill(QColor(90, 90, 90));
  picture.RenderToTBitmap(screen, 0, 0, w, h, 0, 0, picture.Width(), picture.Height(), true, 255, rfFastLinear, 0);
  return screen;
}

TEST(KeptScratch, ZoomedDrawingsInARowDrawAsOnAFreshThread) {
  TIEBitmap opaque, translucent, small;
  Noise(opaque, 320, 240, 3);
  Noise(translucent, 320, 240, 4);
  TIEBitmap* alpha = translucent.GetAlphaChannel();
  for (int y = 0; y < 240; ++y) std::memset(alpha->GetScanline(y), y < 120 ? 40 : 200, 320);
  alpha->SetFull(false);
  Noise(small, 64, 48, 5);
  const struct {
    const char* name;
    TIEBitmap* picture;
    int w, h;
  } steps[] = {
      {"translucent", &translucent, 200, 150},
      {"opaque after translucent", &opaque, 200, 150},
      {"smaller", &small, 40, 30},
      {"larger again", &opaque, 250, 190},
      {"translucent again", &translucent, 250, 190},
  };
  std::vector<QImage> expected;
  OnFreshThread([&] {
    for (const auto& s : steps) {
      // Each expected drawing on a thread of its own.
      QImage drawn;
      OnFreshThread([&] { drawn = Drawn(*s.picture, s.w, s.h); });
      expected.push_back(drawn);
    }
  });
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_TRUE(Drawn(*steps[i].picture, steps[i].w, steps[i].h) == expected[i]) << steps[i].name;
}

}  // namespace
