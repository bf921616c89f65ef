// Every conversion of the capture layer against the synthetic pattern:
// exact for raw formats, close for MJPEG, and near libswscale's reading of
// the same YUV bytes as an independent check of the colour arithmetic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using ::testing::HasSubstr;

namespace {

// Holds a bottom-up BGR picture: the last row in memory is the top of the picture. Pixel() counts
// yTop from the top and does the flip, so with height 240, yTop 0 reads memory row 239. Tests can
// then compare positions without thinking about row order.
struct Image {
  int width, height, stride;
  std::vector<uint8_t> bytes;
  // The size of bytes is computed from stride, so stride must stay declared before bytes. The 0xAB
  // fill gives two images identical contents until something writes to them.
  Image(int w, int h) : width(w), height(h), stride(BgrRowBytes(w)), bytes(static_cast<size_t>(stride) * h, 0xAB) {}
  const uint8_t* Pixel(int x, int yTop) const {
    return &bytes[static_cast<size_t>(height - 1 - yTop) * stride + x * 3];
  }
};

// The encoded bytes are handed back through the parameter because Frame only points at them, and
// because the swscale test decodes the very same bytes a second time.
Image Convert(const PatternState& s, uint32_t format, std::vector<uint8_t>& encoded) {
  encoded = EncodeSyntheticFrame(s, format);
  Image out(s.width, s.height);
  FrameConverter converter;
  Frame f{encoded.data(), encoded.size(), PackedStride(format, s.width), format, s.width, s.height};
  converter.Convert(f, out.bytes.data(), out.stride);
  return out;
}

Image Reference(const PatternState& s) {
  Image ref(s.width, s.height);
  RenderSyntheticPattern(s, ref.bytes.data(), ref.stride);
  return ref;
}

// Walks rows through Pixel() and stops after width * 3 bytes, which keeps row padding out of the
// result. The loop bounds come from a alone, so b must be at least as large.
int MaxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width * 3; ++x) worst = std::max(worst, std::abs(a.Pixel(0, y)[x] - b.Pixel(0, y)[x]));
  return worst;
}

}  // namespace

TEST(FrameConvert, PatternHasTheBarsUprightAndTheMovingBar) {
  // The reference itself: the top-left pixel of the top band is bar 4
  // (magenta), below the band bar 0 (white); the moving bar of frame 10 at
  // x = 80 takes bar colour brightness mod 8.
  Image ref = Reference({320, 240, 10, 0, 13});
  // Bytes stand in B, G, R order, so this magenta has blue 254, green 0 and red 255.
  EXPECT_EQ(std::vector<uint8_t>(ref.Pixel(0, 0), ref.Pixel(0, 0) + 3), std::vector<uint8_t>({254, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(ref.Pixel(0, 239), ref.Pixel(0, 239) + 3), std::vector<uint8_t>({255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(ref.Pixel(319, 239), ref.Pixel(319, 239) + 3), std::vector<uint8_t>({0, 0, 0}));
  // The bar starts at x = 80, so x = 85 is inside it; 13 mod 8 gives bar 5.
  EXPECT_EQ(std::vector<uint8_t>(ref.Pixel(85, 200), ref.Pixel(85, 200) + 3),
            std::vector<uint8_t>({0, 0, 255}));  // 13 mod 8 = red
  // Input 1 rotates the bars by one.
  Image in1 = Reference({320, 240, 10, 1, 13});
  EXPECT_EQ(std::vector<uint8_t>(in1.Pixel(0, 239), in1.Pixel(0, 239) + 3), std::vector<uint8_t>({0, 255, 255}));
}

TEST(FrameConvert, EveryFormatAndSizeGivesThePatternExactly) {
  const uint32_t formats[] = {pixfmt::YUYV,  pixfmt::UYVY,  pixfmt::NV12,  pixfmt::YUV420,
                              pixfmt::RGB24, pixfmt::BGR24, pixfmt::BGRX32};
  // All sizes are even because the 4:2:0 formats share one chroma pair among 2 x 2 pixels; odd
  // sizes are left to the RGB test below.
  const std::pair<int, int> sizes[] = {{2, 2}, {18, 6}, {640, 480}, {1920, 1080}};
  for (uint32_t format : formats)
    for (auto [w, h] : sizes) {
      PatternState s{w, h, 7, 2, 5};
      std::vector<uint8_t> encoded;
      Image got = Convert(s, format, encoded);
      EXPECT_EQ(got.bytes.size(), Reference(s).bytes.size());
      // Row padding is not touched, so compare pixels only.
      EXPECT_EQ(MaxDifference(got, Reference(s)), 0) << FourCCText(format) << " " << w << "x" << h;
    }
}

TEST(FrameConvert, OddWidthsOfRgbFormatsAreExact) {
  for (uint32_t format : {pixfmt::RGB24, pixfmt::BGR24, pixfmt::BGRX32}) {
    // These formats carry full colour for each pixel, so an odd width and height lose nothing and
    // the match can be exact.
    PatternState s{33, 7, 3, 0, 2};
    std::vector<uint8_t> encoded;
    EXPECT_EQ(MaxDifference(Convert(s, format, encoded), Reference(s)), 0) << FourCCText(format);
  }
}

TEST(FrameConvert, MjpegIsClose) {
  for (auto [w, h] : {std::pair{64, 48}, std::pair{1920, 1080}}) {
    PatternState s{w, h, 4, 0, 3};
    std::vector<uint8_t> encoded;
    Image got = Convert(s, pixfmt::MJPEG, encoded);
    Image ref = Reference(s);
    // The worst case still fits a 32-bit long: 1920 * 1080 * 3 * 255 is 1,586,304,000.
    long sum = 0;
    // Both images have the same stride, so index i is the same channel of the same pixel in each.
    // The remainder test skips row padding: at width 64 only the first 192 bytes of a row count,
    // which matches the divisor w * h * 3 below.
    for (size_t i = 0; i < got.bytes.size(); ++i)
      if (i % got.stride < static_cast<size_t>(w * 3)) sum += std::abs(got.bytes[i] - ref.bytes[i]);
    // Sharp bar edges with 4:2:0 chroma cost most at small sizes.
    EXPECT_LT(static_cast<double>(sum) / (w * h * 3), 8.0) << w;
  }
}

TEST(FrameConvert, YuvAgreesWithSwscale) {
  struct Case {
    uint32_t format;
    AVPixelFormat av;
  } cases[] = {{pixfmt::YUYV, AV_PIX_FMT_YUYV422},
               {pixfmt::UYVY, AV_PIX_FMT_UYVY422},
               {pixfmt::NV12, AV_PIX_FMT_NV12},
               {pixfmt::YUV420, AV_PIX_FMT_YUV420P}};
  const int w = 64, h = 32;
  for (const Case& c : cases) {
    PatternState s{w, h, 1, 3, 6};
    std::vector<uint8_t> encoded;
    Image ours = Convert(s, c.format, encoded);
    Image theirs(w, h);
    // Source and destination have the same size, so swscale only converts colour and does no
    // resampling that could blur the comparison.
    SwsContext* sws =
        sws_getContext(w, h, c.av, w, h, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    // The packed 4:2:2 formats use plane 0 only; the planar ones fill in the rest below.
    const uint8_t* planes[3] = {encoded.data(), nullptr, nullptr};
    int strides[3] = {PackedStride(c.format, w), 0, 0};
    if (c.format == pixfmt::NV12) {
      // The interleaved chroma follows the luma directly, at byte 64 * 32 = 2048, with rows as
      // long as the luma rows.
      planes[1] = encoded.data() + w * h;
      strides[1] = w;
    } else if (c.format == pixfmt::YUV420) {
      planes[1] = encoded.data() + w * h;
      // The first chroma plane takes 32 * 16 = 512 bytes, so the second starts at byte 2560.
      planes[2] = planes[1] + (w / 2) * (h / 2);
      strides[1] = strides[2] = w / 2;
    }
    // Starting at the last row with a negative stride makes swscale write bottom-up, the layout
    // that Image expects. Without it the two pictures would be mirrored vertically.
    uint8_t* dst[1] = {theirs.bytes.data() + (h - 1) * theirs.stride};
    int dstStride[1] = {-theirs.stride};
    sws_scale(sws, planes, strides, 0, h, dst, dstStride);
    sws_freeContext(sws);
    // The two converters round differently, so a difference of up to 3 per channel is accepted.
    EXPECT_LE(MaxDifference(ours, theirs), 3) << FourCCText(c.format);
  }
}

TEST(FrameConvert, BadFramesAreRefusedWithTheReason) {
  std::vector<uint8_t> yuyv = EncodeSyntheticFrame({16, 8, 0, 0, 0}, pixfmt::YUYV);
  std::vector<uint8_t> jpeg = EncodeSyntheticFrame({16, 8, 0, 0, 0}, pixfmt::MJPEG);
  std::vector<uint8_t> damaged = jpeg;
  // Cutting the end off keeps the start marker, so this frame has to fail later than the one
  // without a marker.
  damaged.resize(damaged.size() / 3);
  // A JPEG stream opens with a two-byte start marker, which this copy leaves out.
  std::vector<uint8_t> noMarker(jpeg.begin() + 2, jpeg.end());
  std::vector<uint8_t> bigger = EncodeSyntheticFrame({32, 8, 0, 0, 0}, pixfmt::MJPEG);
  // The frames hold raw pointers into the vectors above, which must stay alive and unchanged while
  // the cases run. The expected sizes follow from the layouts: YUYV at 16 x 8 needs 32 * 8 = 256
  // bytes, and NV12 at width 15 needs rows of 16, eight for luma and four for chroma, 192 in
  // total.
  struct Case {
    const char* name;
    Frame frame;
    const char* message;
  } cases[] = {
      {"short", {yuyv.data(), yuyv.size() - 1, 32, pixfmt::YUYV, 16, 8}, "Short frame: 255 of 256 bytes"},
      {"stride", {yuyv.data(), yuyv.size(), 30, pixfmt::YUYV, 16, 8}, "stride too small"},
      // Odd-width NV12: the chroma pairs need an even stride.
      {"nv12 stride", {yuyv.data(), yuyv.size(), 15, pixfmt::NV12, 15, 8}, "stride too small"},
      {"nv12 short", {yuyv.data(), 16 * 12 - 1, 0, pixfmt::NV12, 15, 8}, "Short frame: 191 of 192 bytes"},
      {"unknown", {yuyv.data(), yuyv.size(), 32, FourCC('H', '2', '6', '4'), 16, 8}, "H264 cannot be converted"},
      {"empty", {nullptr, 0, 32, pixfmt::YUYV, 16, 8}, "Empty frame"},
      {"truncated jpeg", {damaged.data(), damaged.size(), 0, pixfmt::MJPEG, 16, 8}, "Corrupt JPEG frame"},
      {"no start marker", {noMarker.data(), noMarker.size(), 0, pixfmt::MJPEG, 16, 8}, "no start marker"},
      {"jpeg of another size", {bigger.data(), bigger.size(), 0, pixfmt::MJPEG, 16, 8}, "size differs"},
  };
  for (const Case& c : cases) {
    // Sized for the declared 16 x 8 picture, so the 32-pixel-wide JPEG would not fit if it were
    // decoded in full.
    std::vector<uint8_t> out(static_cast<size_t>(BgrRowBytes(16)) * 8);
    FrameConverter converter;
    try {
      converter.Convert(c.frame, out.data(), BgrRowBytes(16));
      // Reached only when Convert did not throw; it records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << c.name;
    } catch (const VideoError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
      EXPECT_EQ(e.Code(), VideoErrorCode::Io) << c.name;
    }
  }
  // The converter still decodes good frames after a bad one.
  FrameConverter converter;
  std::vector<uint8_t> out(static_cast<size_t>(BgrRowBytes(16)) * 8);
  // Both calls must use the same converter object, since the point is that a failed decode leaves
  // nothing behind that spoils the next one.
  EXPECT_THROW(
      converter.Convert({damaged.data(), damaged.size(), 0, pixfmt::MJPEG, 16, 8}, out.data(), BgrRowBytes(16)),
      VideoError);
  EXPECT_NO_THROW(converter.Convert({jpeg.data(), jpeg.size(), 0, pixfmt::MJPEG, 16, 8}, out.data(), BgrRowBytes(16)));
}

// Bottom-up BGR into full-range 4:2:0 against the BT.601 formulas in floating
// point: every luma value and every chroma value of a 2 x 2 mean (an odd last
// column or row standing for its pair) within one step. Widths take the
// 16-pixel path, its tail and odd ends.
TEST(FrameConvert, BgrToFullRange420FollowsTheFormulas) {
  // 64 is a whole number of 16-pixel steps, 37 leaves a tail of 5, and 18 and 50 leave 2; 1 x 1
  // has no full step or chroma pair at all.
  const std::pair<int, int> sizes[] = {{64, 32}, {37, 11}, {18, 3}, {1, 1}, {50, 6}};
  for (const auto& size : sizes) {
    const int w = size.first, h = size.second;
    Image in(w, h);
    uint32_t seed = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same bytes on each run, so a failure
    // can be repeated.
    for (uint8_t& b : in.bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // A white top-left corner: the top row is the last one of the block.
    std::memset(in.bytes.data() + static_cast<size_t>(h - 1) * in.stride, 255, static_cast<size_t>(std::min(w, 4)) * 3);
    // Chroma sizes round up, so 37 x 11 has 19 x 6 chroma samples.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
    BgrToYuv420Full(in.bytes.data(), in.stride, w, h, {y.data(), u.data(), v.data(), w, cw, cw});
    // Clamping the coordinates repeats the last column or row. At width 37, chroma column 18 asks
    // for pixels 36 and 37, and the second one reads 36 again.
    auto at = [&](int px, int py, int c) {
      return static_cast<double>(in.Pixel(std::min(px, w - 1), std::min(py, h - 1))[c]);
    };
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        const double want = 0.299 * at(px, py, 2) + 0.587 * at(px, py, 1) + 0.114 * at(px, py, 0);
        ASSERT_NEAR(y[static_cast<size_t>(py) * w + px], want, 1.0) << w << "x" << h << " at " << px << "," << py;
      }
    for (int cy = 0; cy < ch; ++cy)
      for (int cx = 0; cx < cw; ++cx) {
        double r = 0, g = 0, b = 0;
        // k runs over the 2 x 2 block: k % 2 picks the column and k / 2 the row.
        for (int k = 0; k < 4; ++k) {
          r += at(2 * cx + k % 2, 2 * cy + k / 2, 2) / 4;
          g += at(2 * cx + k % 2, 2 * cy + k / 2, 1) / 4;
          b += at(2 * cx + k % 2, 2 * cy + k / 2, 0) / 4;
        }
        const double wantU = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
        const double wantV = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        // The formula can leave the byte range: pure blue gives 128 + 0.5 * 255 = 255.5, hence the
        // clamp.
        ASSERT_NEAR(u[static_cast<size_t>(cy) * cw + cx], std::clamp(wantU, 0.0, 255.0), 1.0) << w << "x" << h;
        ASSERT_NEAR(v[static_cast<size_t>(cy) * cw + cx], std::clamp(wantV, 0.0, 255.0), 1.0) << w << "x" << h;
      }
    EXPECT_EQ(y[0], 255) << "the top row comes from the end of the block";
  }
}

// Packed 4:2:2 of any bytes, at widths around the 8-pixel steps, converts
// exactly like the fixed-point BT.601 formula pixel by pixel (each pixel pair
// sharing its chroma).
TEST(FrameConvert, Packed422OfAnyBytesFollowsTheFormula) {
  struct Case {
    uint32_t format;
    int y0, u, y1, v;  // byte positions inside a pair
  } cases[] = {{pixfmt::YUYV, 0, 1, 2, 3}, {pixfmt::UYVY, 1, 0, 3, 2}};
  auto clip = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  for (const Case& c : cases) {
    // Odd widths end in half a pair, and 30 leaves six pixels after three steps of eight.
    for (int w : {1, 2, 7, 8, 9, 16, 17, 30}) {
      const int h = 3;
      // Half a pair still takes four bytes: at width 7 the check below reads up to byte 15 of a
      // row, so the stride must cover 16.
      const int stride = PackedStride(c.format, w);
      std::vector<uint8_t> bytes(static_cast<size_t>(stride) * h);
      uint32_t seed = 99u + static_cast<uint32_t>(w);
      // Random bytes also give luma below 16 and extreme chroma, which drives results out of range
      // and exercises the clipping.
      for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
      Image out(w, h);
      FrameConverter converter;
      converter.Convert({bytes.data(), bytes.size(), stride, c.format, w, h, 0, 0, 0}, out.bytes.data(), out.stride);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* pair = bytes.data() + static_cast<size_t>(y) * stride + (x / 2) * 4;
          // Fixed point with 8 fractional bits, where 128 rounds to nearest. Luma 235 gives 298 *
          // 219 + 128 = 65390, which shifts down to 255; luma 0 gives -4640, which shifts to -19
          // and clips to 0.
          const int yy = 298 * (pair[x % 2 ? c.y1 : c.y0] - 16) + 128;
          const int u = pair[c.u] - 128, v = pair[c.v] - 128;
          const int want[3] = {clip((yy + 516 * u) >> 8), clip((yy - 100 * u - 208 * v) >> 8),
                               clip((yy + 409 * v) >> 8)};
          const uint8_t* got = out.Pixel(x, y);
          ASSERT_EQ(std::vector<int>(got, got + 3), std::vector<int>(want, want + 3))
              << FourCCText(c.format) << " width " << w << " at " << x << "," << y;
        }
    }
  }
}
