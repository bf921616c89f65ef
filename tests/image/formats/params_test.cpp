// The parameter block and the colour conversion of the filter contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

namespace {

// Answers the size and resolution queries of a parameter block. With a flag off, the getter
// returns false and leaves its arguments alone, so one object can stand for an owner without and
// with a graphic or view.
class FakeOwner : public TIEParamsOwner {
 public:
  bool hasGraphic = false, hasView = false;
  bool GetGraphicSize(int& w, int& h) override {
    if (!hasGraphic) return false;
    w = 320;
    h = 240;
    return true;
  }
  bool GetAttachedViewDPI(int& x, int& y) override {
    if (!hasView) return false;
    x = 96;
    y = 120;
    return true;
  }
};

TEST(IOParams, ResetDefaults) {
  // Construction with no owner must already apply the defaults, since nothing calls
  // ResetToDefaults here.
  TIOParamsVals p(nullptr);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 0);
  EXPECT_EQ(p.DPIX, 0);
  EXPECT_EQ(p.DPIY, 0);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.JPEGQuality, 80);
  EXPECT_EQ(p.JPEGScale, 1);
  EXPECT_EQ(p.JPEGColorSpace, 2);
  EXPECT_EQ(p.TIFFOrientation, 1);
  EXPECT_EQ(p.EXIFOrientation, 0);  // ClearEXIF runs after the orientation setter
  EXPECT_EQ(p.GIFVersion, "GIF89a");
  EXPECT_EQ(p.PSTitle, "No Title");
  EXPECT_EQ(p.ICOSizes[0].Width, 64);
  EXPECT_EQ(p.ICOBitCounts[0], 8);
  EXPECT_EQ(p.ICOBitCounts[1], 0);
  EXPECT_EQ(p.CURHotSpotX, 0);
  EXPECT_DOUBLE_EQ(p.TGAGamma, 2.2);
  // The cast to an integer drops a fraction, so the two sides are equal only when the date is a
  // whole number of days.
  EXPECT_EQ(p.TGADate, static_cast<double>(static_cast<int64_t>(p.TGADate)));  // no time part
}

TEST(IOParams, ResetTakesTheOwnersGraphicAndViewResolution) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  EXPECT_EQ(p.Width, 0);
  owner.hasGraphic = owner.hasView = true;
  // The constructor asked the owner while both flags were off and got nothing, so a second reset
  // is needed to pick up 320 x 240 and 96 x 120.
  p.ResetToDefaults();
  EXPECT_EQ(p.Width, 320);
  EXPECT_EQ(p.Height, 240);
  EXPECT_EQ(p.DPIX, 96);
  EXPECT_EQ(p.DPIY, 120);
  // A reset is the one case here where the pairs differ: DPIX becomes 96 while the EXIF resolution
  // ends at 0.
  EXPECT_EQ(p.EXIFXResolution, 0);
  EXPECT_EQ(p.EXIFYResolution, 0);
}

TEST(IOParams, SettersKeepTheMirrorsInStep) {
  TIOParamsVals p(nullptr);
  // The fraction is cut, not rounded, and the cut value goes to both fields: 299.9 gives 299 in
  // DPIX and 299.0 in EXIFXResolution.
  p.SetEXIFXResolution(299.9);
  EXPECT_EQ(p.DPIX, 299);
  EXPECT_EQ(p.EXIFXResolution, 299.0);
  p.SetDPIY(150);
  EXPECT_EQ(p.EXIFYResolution, 150.0);
  p.SetEXIFOrientation(8);
  EXPECT_EQ(p.TIFFOrientation, 8);
  p.SetTIFFOrientation(2);
  EXPECT_EQ(p.EXIFOrientation, 2);

  // Resolutions read from a file that no int holds are clamped, NaN is none.
  const struct {
    double resolution;
    int dpi;
  } cases[] = {{1e12, INT_MAX}, {-1e12, INT_MIN}, {std::nan(""), 0}, {2147483647.5, INT_MAX}};
  // Converting a double outside the range of int is undefined in C++, so the limits have to be
  // applied before the cast. 2147483647.5 lies just above INT_MAX and must give INT_MAX.
  for (const auto& c : cases) {
    p.SetEXIFYResolution(c.resolution);
    EXPECT_EQ(p.DPIY, c.dpi) << c.resolution;
  }
}

TEST(IOParams, AssignCopiesPaletteListsAndKeepsTheOwnThumbnail) {
  TIOParamsVals src(nullptr), dst(nullptr);
  src.JPEGQuality = 42;
  src.FileName = "a.jpg";
  src.JPEGMarkers->AddMarker(254, "c", 1);
  src.IPTCList->AddBufferItem(2, 5, 1, "t");
  src.EXIFMake = "m";
  src.NativePixelFormat = true;
  dst.EXIFThumbnail = std::make_unique<TIEBitmap>();
  dst.EXIFThumbnail->Allocate(2, 2, ie24RGB);
  // Stale entries in the target: the source has no palette, so Assign has to empty this one and
  // set its count to 0.
  dst.Palette.resize(5);
  dst.PaletteCount = 5;
  dst.Assign(src);
  EXPECT_EQ(dst.JPEGQuality, 42);
  EXPECT_EQ(dst.FileName, "a.jpg");
  EXPECT_EQ(dst.JPEGMarkers->GetCount(), 1);
  EXPECT_EQ(dst.IPTCList->GetCount(), 1);
  EXPECT_EQ(dst.EXIFMake, "m");
  EXPECT_FALSE(dst.NativePixelFormat);  // not copied
  EXPECT_TRUE(dst.Palette.empty());
  EXPECT_EQ(dst.PaletteCount, 0);
  ASSERT_NE(dst.EXIFThumbnail, nullptr);  // the source has none: kept
  EXPECT_EQ(dst.EXIFThumbnail->Width(), 2);

  src.Palette.assign(3, TRGB{1, 2, 3});
  src.PaletteCount = 3;
  src.EXIFThumbnail = std::make_unique<TIEBitmap>();
  src.EXIFThumbnail->Allocate(4, 1, ie24RGB);
  dst.Assign(src);
  // Three entries of three bytes make 9, which also pins TRGB to a size without padding.
  EXPECT_EQ(dst.Palette.size() * sizeof(TRGB), 9u);
  EXPECT_EQ(dst.EXIFThumbnail->Width(), 4);
  // The copy holds PaletteCount entries, never more than the source has.
  src.Palette.assign(256, TRGB{9, 9, 9});
  // A count of 3 copies 3 of the 256 entries. A count of 300 is cut to 256, and PaletteCount
  // follows the size really copied.
  for (int count : {3, 300}) {
    src.PaletteCount = count;
    dst.Assign(src);
    EXPECT_EQ(dst.Palette.size(), std::min<size_t>(size_t(count), 256u)) << count;
    EXPECT_EQ(dst.PaletteCount, int(dst.Palette.size())) << count;
  }
  // Deep copies: changing the source's lists leaves the copy alone.
  src.JPEGMarkers->Clear();
  EXPECT_EQ(dst.JPEGMarkers->GetCount(), 1);
}

TEST(IOParams, ClearMetadataKeepsWriteOptions) {
  TIOParamsVals p(nullptr);
  // JPEGQuality stands for the write options, which survive. The fields set after it describe a
  // picture that was read, and go.
  p.JPEGQuality = 55;
  p.HasEXIF = true;
  p.EXIFModel = "x";
  p.TIFFPageName = "p";
  p.JPEGMarkers->AddMarker(254, "c", 1);
  p.ClearMetadata();
  EXPECT_EQ(p.JPEGQuality, 55);
  EXPECT_FALSE(p.HasEXIF);
  EXPECT_TRUE(p.EXIFModel.empty());
  EXPECT_TRUE(p.TIFFPageName.empty());
  EXPECT_EQ(p.JPEGMarkers->GetCount(), 0);
}

TEST(ColourConversion, CmykAndBackTable) {
  const struct {
    int from, to;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {0, 1, {0, 0, 0}, {0, 0, 0, 1}},                // black
      {1, 0, {255, 255, 255, 255}, {255, 255, 255}},  // white
      {1, 0, {255, 0, 128, 128}, {64, 0, 128}},       // b g r from c m y k
      {0, 1, {50, 100, 200}, {255, 127, 63, 200}},    // b=50 g=100 r=200
      {3, 0, {1, 2, 3}, {9, 9, 9}},                   // unknown pair: untouched
  };
  // The expected values fit k as the largest channel and ink scaled by it: r=200 gives k=200, then
  // m = 100 * 255 / 200 = 127 and y = 50 * 255 / 200 = 63. On the way back b = 128 * 128 / 255 =
  // 64. Black has k=1, not 0.
  for (const auto& c : cases) {
    // The fill value 9 shows whether the function wrote at all, which the unknown pair depends on.
    std::vector<uint8_t> out(c.out.size(), 9);
    IEConvertColorFunction(c.in.data(), c.from, out.data(), c.to, 1);
    EXPECT_EQ(out, c.out) << c.from << "->" << c.to;
  }
}

}  // namespace
