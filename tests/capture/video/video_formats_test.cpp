/*
 * Checks the plain functions behind the format lists: size texts and their order, subtypes against
 * pixel formats, frame rates against frame times, the digital video tables and packed time codes.
 * They are called directly with values, without a capture component or device. Several share one
 * convention for a size list: entry 0 is the default, which repeats a size with two extra spaces
 * in front so that it sorts first, and the real sizes start at entry 1. The tests on replacing the
 * default and on finding a size depend on it.
 */
#include "capture/video/video_formats.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "capture/video/cap_settings.h"
#include "tests/capture/video/crossbar_fake.h"

using namespace endo::capture;
namespace pixfmt = endo::video::pixfmt;

// The width is padded to four places, so sorting as text equals sorting by width: 99 becomes "
// 99" and comes before " 100", where unpadded text would put it behind. Heights are not padded.
TEST(VideoFormats, SizeTextsSortByWidth) {
  const struct {
    unsigned w, h;
    const char* text;
  } cases[] = {{1280, 1024, "1280x1024"}, {640, 480, " 640x480"},  {80, 60, "  80x60"},
               {100, 75, " 100x75"},      {99, 1000, "  99x1000"}, {1000, 1, "1000x1"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.w, c.h), c.text);

  QStringList list;
  for (const auto& c : cases) EXPECT_TRUE(AddSorted(list, SizeText(c.w, c.h)));
  EXPECT_FALSE(AddSorted(list, " 640x480")) << "duplicates are ignored";
  EXPECT_EQ(list, QStringList({"  80x60", "  99x1000", " 100x75", " 640x480", "1000x1", "1280x1024"}));
  EXPECT_EQ(DefaultSizeText(" 320x240"), "   320x240");
  EXPECT_LT(DefaultSizeText("  80x60"), QString("  80x60")) << "the default sorts first";
}

// Both numbers are written even if the entry is refused, each half on its own: "x480" gives 0 and
// 480, and "640x480x3" gives 640 and 0 because "480x3" is no number. A zero on either side refuses
// the entry.
TEST(VideoFormats, SizeEntries) {
  const struct {
    const char* entry;
    bool ok;
    int w, h;
  } cases[] = {
      {"720x576", true, 720, 576}, {"   320x240", true, 320, 240}, {"  80x60", true, 80, 60},
      {"full", false, 0, 0},       {"x480", false, 0, 480},        {"640x", false, 640, 0},
      {"abcx480", false, 0, 480},  {"0x0", false, 0, 0},           {"640x480x3", false, 640, 0},
  };
  for (const auto& c : cases) {
    int w = -1;
    int h = -1;
    EXPECT_EQ(ParseSizeEntry(c.entry, w, h), c.ok) << c.entry;
    EXPECT_EQ(w, c.w) << c.entry;
    EXPECT_EQ(h, c.h) << c.entry;
  }
}

TEST(VideoFormats, WalksStartHalvedAndEnd) {
  std::vector<std::pair<unsigned, unsigned>> asked;
  auto record = [&](unsigned w, unsigned h) { asked.push_back({w, h}); };
  TSizeSet tried;
  // The height is more than the width, so the walk starts at 1152 / 2 = 576, the only height the
  // bounds allow.
  WalkSizes(720, 1152, TStreamCaps{720, 576, 720, 576}, tried, record);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), (std::pair<unsigned, unsigned>{720, 576})) << "a tall base starts at half its height";
  EXPECT_EQ(asked.size(), 1u) << "bounds equal to the size: asked once";

  // maxAsked is an upper limit, not the expected count: it proves that the walk ends even when the
  // bounds reach up to the largest int or down to 0. A base with a zero width asks nothing at all.
  struct Case {
    const char* name;
    unsigned w, h;
    TStreamCaps bounds;
    size_t maxAsked;
  } cases[] = {
      {"minimum 0", 640, 480, {0, 0, 640, 480}, 12},
      {"absurd maximum", 640, 480, {160, 120, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}, 40},
      {"base of 0", 0, 0, {0, 0, 0, 0}, 0},
      {"zero width", 0, 480, {0, 0, 4096, 4096}, 0},
  };
  for (const Case& c : cases) {
    asked.clear();
    tried.clear();
    WalkSizes(c.w, c.h, c.bounds, tried, record);
    EXPECT_LE(asked.size(), c.maxAsked) << c.name;
    std::set<std::pair<unsigned, unsigned>> unique(asked.begin(), asked.end());
    EXPECT_EQ(unique.size(), asked.size()) << c.name << ": each size asked once";
    for (auto [w, h] : asked) EXPECT_TRUE(w > 0 && h > 0) << c.name << ": no size of 0 is asked";
  }
}

// The preferred subtype is moved to the front and also repeated as the default entry, so three
// subtypes give four entries. I420 is chosen ahead of YUY2 where both are present. An empty list
// stays empty, with no default added.
TEST(VideoFormats, SubtypeOrderAndDefault) {
  auto subtypes = [](std::initializer_list<uint32_t> formats) {
    QStringList list;
    for (uint32_t f : formats) list << SubtypeOfPixelFormat(f);
    return list;
  };
  auto names = [](const QStringList& list) {
    QStringList out;
    for (const QString& s : list) out << SubtypeDisplayName(s);
    return out;
  };
  QStringList list = subtypes({pixfmt::MJPEG, pixfmt::YUYV, pixfmt::BGR24});
  ReorderSubtypes(list);
  EXPECT_EQ(names(list), QStringList({"YUY2", "YUY2", "RGB24", "MJPG"}));

  list = subtypes({pixfmt::MJPEG, pixfmt::BGRX32, pixfmt::YUV420, pixfmt::NV12, pixfmt::UYVY, pixfmt::YUYV});
  ReorderSubtypes(list);
  EXPECT_EQ(names(list), QStringList({"I420", "I420", "UYVY", "YUY2", "RGB32", "MJPG", "NV12"}));

  QStringList empty;
  ReorderSubtypes(empty);
  EXPECT_TRUE(empty.isEmpty());
}

TEST(VideoFormats, StoredSubtypeTextsReadInAnyCase) {
  // Settings written by hand or by other tools may hold the identifiers in
  // lower or mixed case: they name the same formats.
  const struct {
    const char* subtype;
    uint32_t format;
  } cases[] = {{"{32595559-0000-0010-8000-00aa00389b71}", pixfmt::YUYV},
               {"{47504a4d-0000-0010-8000-00AA00389B71}", pixfmt::MJPEG},
               {"{30323449-0000-0010-8000-00aa00389B71}", pixfmt::YUV420},
               {"{e436eb7d-524f-11ce-9f53-0020af0ba770}", pixfmt::BGR24},
               {"{32595559-0000-0010-8000-00AA00389B7}", 0u},
               {"{3259555G-0000-0010-8000-00AA00389B71}", 0u}};
  for (const auto& c : cases) {
    // A fresh format each time, so nothing but Subtype can lead to a pixel format. A text one
    // digit short or with a G in it gives 0.
    TVideoFormat f;
    f.Subtype = c.subtype;
    EXPECT_EQ(PixelFormatOfFormat(f), c.format) << c.subtype;
  }
}

TEST(VideoFormats, SubtypesMapOntoPixelFormats) {
  const struct {
    uint32_t format;
    const char* name;
  } cases[] = {{pixfmt::YUYV, "YUY2"},   {pixfmt::MJPEG, "MJPG"},   {pixfmt::YUV420, "I420"},
               {pixfmt::BGR24, "RGB24"}, {pixfmt::BGRX32, "RGB32"}, {pixfmt::UYVY, "UYVY"}};
  for (const auto& c : cases) {
    TVideoFormat f;
    f.Subtype = SubtypeOfPixelFormat(c.format);
    EXPECT_EQ(SubtypeDisplayName(f.Subtype), c.name);
    EXPECT_EQ(PixelFormatOfFormat(f), c.format) << c.name;
  }
  // Without a subtype the compression and bit count decide. BITF24, RLE8 and RGB8 are known names,
  // yet have no pixel format and give 0.
  TVideoFormat legacy;
  const struct {
    const char* name;
    uint32_t format;
  } names[] = {{"YUY2", pixfmt::YUYV},
               {"RGB24", pixfmt::BGR24},
               {"RGB32", pixfmt::BGRX32},
               {"BITF24", 0},
               {"RLE8", 0},
               {"RGB8", 0}};
  for (const auto& n : names) {
    ASSERT_TRUE(CompressionFromName(n.name, legacy.Compression, legacy.BitCount)) << n.name;
    EXPECT_EQ(PixelFormatOfFormat(legacy), n.format) << n.name;
  }
  legacy.Subtype = "{not a subtype}";
  EXPECT_EQ(PixelFormatOfFormat(legacy), 0u);
  // Three pixels of 24 bits take 9 bytes, padded to 12 per row, and two rows make 24.
  EXPECT_EQ(BitmapImageSize(24, 3, -2), 24u) << "rows padded to 4 bytes, height's sign ignored";
}

TEST(VideoFormats, DefaultSizeReplacement) {
  struct Case {
    const char* name;
    QStringList before, after;
  } cases[] = {
      {"320x240 beyond entry 1",
       {"   640x480", " 160x120", " 320x240", " 640x480"},
       {"   320x240", " 160x120", " 320x240", " 640x480"}},
      {"352x288 when no 320x240",
       {"   640x480", " 176x144", " 352x288", " 640x480"},
       {"   352x288", " 176x144", " 352x288", " 640x480"}},
      {"found at entry 1 keeps the default",
       {"   640x480", " 320x240", " 640x480"},
       {"   640x480", " 320x240", " 640x480"}},
      {"neither", {"   640x480", " 160x120", " 640x480"}, {"   640x480", " 160x120", " 640x480"}},
      {"one entry", {"   640x480"}, {"   640x480"}},
  };
  // The list is changed in place. A 320x240 at entry 2 or later becomes the default, and 352x288
  // does so when there is no 320x240. A match at entry 1, or none at all, leaves entry 0 alone.
  for (Case& c : cases) {
    ReplaceDefaultSize(c.before);
    EXPECT_EQ(c.before, c.after) << c.name;
  }
}

TEST(VideoFormats, NearestAndClosestSizes) {
  // Entry 0 is not a candidate, since it only repeats a size: 640x480 is answered with 2. For
  // 700x500 the nearest is 640x480, off by 60 and 20, rather than 720x576, off by 20 and 76, so
  // the height counts too. The last argument is the answer when nothing can be chosen.
  const QStringList sizes = {"   640x480", " 320x240", " 640x480", " 720x576"};
  EXPECT_EQ(FindClosestSizeIn(sizes, 700, 500, 0), 2) << "560..840 keeps 640 and 720; 4:3 wins";
  EXPECT_EQ(FindNearestSizeIn(sizes, 700, 500, 0), 2);
  EXPECT_EQ(FindNearestSizeIn(sizes, 330, 250, 0), 1);
  EXPECT_EQ(FindClosestSizeIn(sizes, 330, 250, 0), 1) << "one entry in the window: the nearest";
  EXPECT_EQ(FindNearestSizeIn({"   640x480", " 600x480", " 680x480"}, 640, 480, 0), 1) << "ties go to the first";
  EXPECT_EQ(FindClosestSizeIn({"   640x480", " 640x480", " 640x480"}, 640, 480, 0), 1) << "ties go to the first";
  EXPECT_EQ(FindNearestSizeIn({"   640x480"}, 100, 100, 7), 7) << "fewer than two entries";
  EXPECT_EQ(FindNearestSizeIn({"default", "full", "half"}, 100, 100, 3), 3) << "nothing reads";
}

// Rates are in hundredths of a frame per second and times in units of 100 ns: 1000000000 / 2500 =
// 400000. A rate of 0 or below gives a time of 0.
TEST(VideoFormats, FrameRatesAndTimes) {
  const struct {
    int rate;
    int64_t time;
  } cases[] = {{2500, 400000}, {2997, 333667}, {3000, 333333}, {100, 10000000}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(FrameTimeOfRate(c.rate), c.time) << c.rate;
  int rate = -1;
  EXPECT_TRUE(RateOfFrameTime(333667, rate));
  EXPECT_EQ(rate, 2997);
  rate = -1;
  EXPECT_FALSE(RateOfFrameTime(0, rate)) << "a frame time of 0 gives no rate";
  EXPECT_FALSE(RateOfFrameTime(-1, rate));
  EXPECT_EQ(rate, -1);
}

TEST(VideoFormats, DigitalVideoTables) {
  const struct {
    bool pal;
    int index;
    bool ok;
    int w, h;
  } sizes[] = {{true, 0, true, 360, 288}, {true, 1, true, 88, 72},    {true, 2, true, 180, 144},
               {true, 3, true, 360, 288}, {true, 4, true, 720, 576},  {false, 0, true, 360, 240},
               {false, 1, true, 88, 60},  {false, 2, true, 180, 120}, {false, 4, true, 720, 480},
               {true, 5, false, 0, 0},    {false, -1, false, 0, 0}};
  for (const auto& c : sizes) {
    int w = 0;
    int h = 0;
    EXPECT_EQ(DVSizeOfIndex(c.pal, c.index, w, h), c.ok) << c.index;
    if (c.ok) {
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.pal << c.index;
    }
  }
  // Leading spaces do not matter, and a text that is none of the four counts as half, 1001.
  const std::pair<const char*, int> resolutions[] = {{"full", 1000},  {" half", 1001},    {"  quarter", 1002},
                                                     {"   dc", 1003}, {"    half", 1001}, {"other", 1001}};
  for (const auto& [entry, value] : resolutions) EXPECT_EQ(DVResolutionOfEntry(entry), value) << entry;
  // The positions in this list are the indices DVSizeOfIndex takes: 1 is dc, 88x72 in PAL, and 4
  // is full, 720x576. The falling number of leading spaces keeps that order when sorted.
  EXPECT_EQ(DVSizeList(), QStringList({"    half", "   dc", "  quarter", " half", "full"}));

  const struct {
    int signal;
    bool ok;
    int64_t time;
    bool pal;
  } signalCases[] = {{5038, true, 333667, false},
                     {5039, true, 333667, false},
                     {5040, true, 400000, true},
                     {5041, true, 400000, true},
                     {0, false, 333667, false}};
  for (const auto& c : signalCases) {
    int64_t time = 0;
    bool pal = false;
    EXPECT_EQ(DVStandardOfSignal(c.signal, time, pal), c.ok) << c.signal;
    EXPECT_EQ(time, c.time) << c.signal;
    EXPECT_EQ(pal, c.pal) << c.signal;
  }
}

// Each pair of hex digits is read as a decimal number: 0x12345621 is 12 hours, 34 minutes, 56
// seconds, frame 21. One pair that is no decimal, such as FF, turns all four into -1.
TEST(VideoFormats, BcdTimeCode) {
  const struct {
    uint32_t bcd;
    int h, m, s, f;
  } cases[] = {{0x12345621, 12, 34, 56, 21},
               {0x00000000, 0, 0, 0, 0},
               {0x235959FF, -1, -1, -1, -1},
               {0x2359FF10, -1, -1, -1, -1},
               {0x01020304, 1, 2, 3, 4}};
  for (const auto& c : cases) {
    int h = 0, m = 0, s = 0, f = 0;
    DecodeBcdTimeCode(c.bcd, h, m, s, f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{c.h, c.m, c.s, c.f})) << std::hex << c.bcd;
  }
}
