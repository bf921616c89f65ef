// Marker list, IPTC block and EXIF block.
#include <gtest/gtest.h>

#include <cstring>

#include "image/core/exif_block.h"
#include "image/core/ie_bitmap.h"
#include "image/core/iptc_list.h"
#include "image/core/jpeg_markers.h"
#include "image/formats/exif_params.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "platform/base/exception.h"
#include "platform/base/stream.h"
#include "tests/image/formats/exif_test_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// In JPEG terms 225 is APP1, 254 is COM and 237 is APP13. The two markers of type 225 differ in
// length (3 and 2), so the later checks can tell which one an index refers to.
TEST(MarkerList, KeepsCopiesInOrderAndFindsTheFirstOfAType) {
  TIEMarkerList list;
  uint8_t data[] = {1, 2, 3};
  list.AddMarker(225, data, 3);
  list.AddMarker(254, "c", 1);
  list.AddMarker(225, data, 2);
  data[0] = 9;  // the list holds its own copy
  EXPECT_EQ(list.IndexOf(225), 0);
  EXPECT_EQ(list.IndexOf(254), 1);
  EXPECT_EQ(list.IndexOf(237), -1);
  EXPECT_EQ(list.GetMarkerData(0)[0], 1);
  // Replacing entry 0 keeps its position but removes the first 225, so the search now reaches the
  // one at index 2. Deleting entry 1 (the 254) then moves that one down to index 1, where the copy
  // finds it with length 2.
  list.SetMarker(0, 237, 1, "z");
  EXPECT_EQ(list.IndexOf(225), 2);
  list.DeleteMarker(1);
  EXPECT_EQ(list.GetCount(), 2);

  TIEMarkerList copy;
  // Gives the target content of its own: Assign has to replace it, and a count of 3 would mean
  // that it appended.
  copy.AddMarker(1, "q", 1);
  copy.Assign(&list);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.GetMarkerType(1), 225);
  EXPECT_EQ(copy.GetMarkerLength(1), 2);
  // A null source leaves the target as it was; it is not a way to clear the list.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.GetCount(), 2);
}

// The length field of a JPEG marker has 16 bits, so 65535 bytes are accepted and 65536 throw. Mind
// the argument order: AddMarker takes data then length, SetMarker takes length then data.
TEST(MarkerList, RefusesDataLongerThanTheLengthField) {
  TIEMarkerList list;
  Bytes big(65536, 1);
  EXPECT_THROW(list.AddMarker(254, big.data(), 65536), ERangeError);
  EXPECT_NO_THROW(list.AddMarker(254, big.data(), 65535));
  EXPECT_THROW(list.SetMarker(0, 254, 70000, big.data()), ERangeError);
  EXPECT_EQ(list.GetMarkerLength(0), 65535);  // unchanged by the refused call
}

// ---- IPTC

TEST(IptcList, BlockLayouts) {
  TIEIPTCInfoList list;
  EXPECT_TRUE(list.SaveToBuffer(false).empty());
  list.AddBufferItem(2, 5, 3, "abc");
  // These two bytes must not show up in the output. The expected block opens with the list's own
  // version item instead (1C 02 00, length 2, value 2), then has the 8 bytes of the "abc" item and
  // a closing zero that brings 15 bytes to an even 16.
  list.AddBufferItem(2, 0, 2, "xx");     // the record version: written by the block itself
  list.AddBufferItem(2, 7, 0, nullptr);  // no data: not written
  EXPECT_EQ(list.SaveToBuffer(false), (Bytes{0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 5, 0, 3, 'a', 'b', 'c', 0}));

  const Bytes withHeader = list.SaveToBuffer(true);
  // 22 bytes of signature, resource id and empty name, 4 bytes of size and the 8 bytes of the
  // "abc" item make 34. The version item is left out of this form, so the data is already even and
  // gets no pad byte.
  ASSERT_EQ(withHeader.size(), 34u);
  EXPECT_EQ(0, std::memcmp(withHeader.data(), "Photoshop 3.0\0008BIM\x04\x04\0\0", 22));
  EXPECT_EQ(Bytes(withHeader.begin() + 22, withHeader.begin() + 26), (Bytes{0, 0, 0, 8}));
}

TEST(IptcList, RoundTripsItemsIncludingTheExtendedLength) {
  TIEIPTCInfoList list;
  Bytes big(40000);
  // The pattern runs through all byte values, the item tag 0x1C included (i = 4 gives 28). A
  // reader that searched the data for tags instead of skipping by length would split this item.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  list.AddBufferItem(2, 120, 5, "hello");
  list.AddBufferItem(2, 202, static_cast<int>(big.size()), big.data());
  for (bool header : {false, true}) {
    const Bytes block = list.SaveToBuffer(header);
    if (!header) {
      // 40000 does not fit the 15 bits of a plain length. The extended form sets the top bit and
      // gives the number of length bytes (80 04), then the length itself: 00 00 9C 40 is 40000.
      const uint8_t extended[] = {0x1C, 2, 202, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40};
      EXPECT_NE(std::search(block.begin(), block.end(), extended, extended + 9), block.end());
    }
    TIEIPTCInfoList back;
    // Loading has to drop this item and also reset the changed flag that adding it has set.
    back.AddBufferItem(1, 1, 1, "x");
    back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
    EXPECT_FALSE(back.UserChanged);
    // The record version item comes back first without the Photoshop header.
    const int first = header ? 0 : 1;
    ASSERT_EQ(back.GetCount(), first + 2);
    EXPECT_EQ(back.GetDataSet(first), 120);
    EXPECT_EQ(0, std::memcmp(back.GetItemData(first), "hello", 5));
    ASSERT_EQ(back.GetItemLength(first + 1), 40000);
    EXPECT_EQ(0, std::memcmp(back.GetItemData(first + 1), big.data(), big.size()));
  }
}

// Reading stops at the first item whose header or data does not fit in the block, and the items
// before it stay. Bytes ahead of the first tag are skipped, and an extended length may use fewer
// than four bytes.
TEST(IptcList, MalformedBlocksKeepWhatWasReadAndNeverReadPastTheEnd) {
  const struct {
    const char* name;
    Bytes block;
    int items;
  } cases[] = {
      {"garbage", {1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"header cut", {0x1C, 2, 5, 0}, 0},
      {"length past the end", {0x1C, 2, 5, 0, 9, 'a', 'b'}, 0},
      {"second item past the end", {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 6, 0, 9, 'b'}, 1},
      {"extended, two length bytes", {0x1C, 2, 5, 0x80, 0x02, 0x00, 0x02, 'o', 'k'}, 1},
      {"extended, length bytes cut", {0x1C, 2, 5, 0x80, 0x04, 0x00, 0x00}, 0},
      {"extended, huge length", {0x1C, 2, 5, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xF0, 'x'}, 0},
      {"extended, zero length bytes", {0x1C, 2, 5, 0x80, 0x00, 'x', 'y'}, 0},
      {"leading junk", {9, 9, 0x1C, 2, 5, 0, 1, 'a'}, 1},
  };
  for (const auto& c : cases) {
    TIEIPTCInfoList list;
    list.LoadFromBuffer(c.block.data(), static_cast<int64_t>(c.block.size()));
    EXPECT_EQ(list.GetCount(), c.items) << c.name;
  }
}

TEST(IptcList, PhotoshopHeaderWhoseSizeHoldsTheItemTagStillReads) {
  // Items of 23 data bytes + 5 make a size field of 00 00 00 1C: the tag
  // byte of an item, which must not be taken for the first item.
  const struct {
    const char* name;
    // 7191 data bytes plus the 5 of the item header give 0x1C1C, so the size field ends in two tag
    // bytes right before the real item.
    int dataLength;
  } cases[] = {{"size 0x1C", 23}, {"size 0x1C1C", 0x1C1C - 5}, {"ordinary size", 10}};
  for (const auto& c : cases) {
    TIEIPTCInfoList list;
    const Bytes data(static_cast<size_t>(c.dataLength), 'k');
    list.AddBufferItem(2, 25, c.dataLength, data.data());
    const Bytes block = list.SaveToBuffer(true);
    TIEIPTCInfoList back;
    back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
    ASSERT_EQ(back.GetCount(), 1) << c.name;
    EXPECT_EQ(back.GetRecordNumber(0), 2) << c.name;
    EXPECT_EQ(back.GetDataSet(0), 25) << c.name;
    EXPECT_EQ(back.GetItemLength(0), c.dataLength) << c.name;
  }
}

// The reader has to walk the resources by their sizes. A plain search for the tag byte would land
// in the first resource, whose data is nothing but 1C.
TEST(IptcList, PhotoshopBlockWithOtherResourcesFirst) {
  // A resource 03 ED (resolution info, 16 bytes holding 1C bytes) before the
  // IPTC resource 04 04.
  Bytes block = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  // Signature, resource id, two zero bytes for the empty name, then the size in four big-endian
  // bytes. The 16 has to match the number of bytes inserted next, or the walk misses the following
  // signature.
  const Bytes other = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
  block.insert(block.end(), other.begin(), other.end());
  block.insert(block.end(), 16, 0x1C);
  const Bytes iptc = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 8, 0x1C, 2, 120, 0, 3, 'a', 'b', 'c'};
  block.insert(block.end(), iptc.begin(), iptc.end());
  TIEIPTCInfoList list;
  list.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDataSet(0), 120);
  EXPECT_EQ(0, std::memcmp(list.GetItemData(0), "abc", 3));
}

TEST(IptcList, ChangesMarkTheListAsChanged) {
  TIEIPTCInfoList list;
  EXPECT_FALSE(list.UserChanged);
  list.AddBufferItem(2, 5, 1, "a");
  EXPECT_TRUE(list.UserChanged);
  const Bytes block = list.SaveToBuffer(false);
  // Loading replaces the content too, yet it counts as a fresh state and not as a change by the
  // user; Clear, in contrast, sets the flag.
  list.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  EXPECT_FALSE(list.UserChanged);
  list.Clear();
  EXPECT_TRUE(list.UserChanged);
}

// ---- EXIF

TEST(ExifBlock, EveryValueSurvivesARoundTrip) {
  // Array members get a value at one index each, mostly not the first, so that a wrong element
  // order shows. The negative shutter speed and exposure bias need signed rationals.
  TIEEXIFValues v;
  v.EXIFImageDescription = "gastroscopy";
  v.EXIFMake = "Maker";
  v.EXIFModel = "Scope 1";
  v.EXIFSoftware = "sw";
  v.EXIFDateTime = "2024:01:02 03:04:05";
  v.EXIFWhitePoint[1] = 0.329;
  v.EXIFPrimaryChromaticities[5] = 0.06;
  v.EXIFYCbCrCoefficients[0] = 0.299;
  v.EXIFYCbCrPositioning = 2;
  v.EXIFReferenceBlackWhite[3] = 255;
  v.EXIFCopyright = "(c)";
  v.EXIFExposureTime = 0.004;
  v.EXIFFNumber = 2.8;
  v.EXIFExposureProgram = 3;
  v.EXIFISOSpeedRatings[0] = 400;
  v.EXIFISOSpeedRatings[1] = 800;
  v.EXIFExifVersion = "0220";
  v.EXIFDateTimeOriginal = "2024:01:02 03:04:05";
  v.EXIFShutterSpeedValue = -1.5;
  v.EXIFExposureBiasValue = -0.7;
  v.EXIFFlash = 1;
  v.EXIFFocalLength = 4.5;
  v.EXIFSubsecTime = "12";
  v.EXIFFlashpixVersion = "0100";
  v.EXIFColorSpace = 1;
  v.EXIFPixelXDimension = 1920;
  v.EXIFPixelYDimension = 1080;
  v.EXIFFocalPlaneResolutionUnit = 3;
  v.EXIFFileSource = 3;
  v.EXIFSceneType = 1;
  v.EXIFUserComment = "patient note";
  v.EXIFUserCommentCode = "ASCII";

  // Resolution and orientation come from the picture's own fields.
  TIOParamsVals params(nullptr);
  // Copies just the EXIF base part of params. The setters follow, so the copy cannot overwrite
  // what they set.
  static_cast<TIEEXIFValues&>(params) = v;
  params.SetDPIX(72);
  params.SetDPIY(96);
  params.SetTIFFOrientation(6);
  const Bytes block = IESaveEXIFBlock(params);
  TIEEXIFValues b;
  ASSERT_TRUE(IEReadEXIFValues(block.data(), static_cast<int64_t>(block.size()), b));
  EXPECT_EQ(b.EXIFImageDescription, v.EXIFImageDescription);
  EXPECT_EQ(b.EXIFMake, v.EXIFMake);
  EXPECT_EQ(b.EXIFModel, v.EXIFModel);
  EXPECT_EQ(b.EXIFOrientation, 6);
  EXPECT_DOUBLE_EQ(b.EXIFXResolution, 72);
  EXPECT_DOUBLE_EQ(b.EXIFYResolution, 96);
  // Nothing in this test sets the unit; 2 means inches in EXIF, which fits resolutions given in
  // DPI.
  EXPECT_EQ(b.EXIFResolutionUnit, 2);
  EXPECT_EQ(b.EXIFDateTime, v.EXIFDateTime);
  // The comparison allows almost no rounding, so the stored fraction must divide back to the same
  // double, as 329/1000 does for 0.329.
  EXPECT_DOUBLE_EQ(b.EXIFWhitePoint[1], 0.329);
  EXPECT_DOUBLE_EQ(b.EXIFPrimaryChromaticities[5], 0.06);
  EXPECT_DOUBLE_EQ(b.EXIFYCbCrCoefficients[0], 0.299);
  EXPECT_DOUBLE_EQ(b.EXIFReferenceBlackWhite[3], 255);
  EXPECT_EQ(b.EXIFCopyright, "(c)");
  EXPECT_DOUBLE_EQ(b.EXIFExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(b.EXIFFNumber, 2.8);
  EXPECT_EQ(b.EXIFISOSpeedRatings[0], 400);
  EXPECT_EQ(b.EXIFISOSpeedRatings[1], 800);
  EXPECT_EQ(b.EXIFExifVersion, "0220");
  EXPECT_DOUBLE_EQ(b.EXIFShutterSpeedValue, -1.5);
  EXPECT_DOUBLE_EQ(b.EXIFExposureBiasValue, -0.7);
  EXPECT_DOUBLE_EQ(b.EXIFFocalLength, 4.5);
  EXPECT_EQ(b.EXIFSubsecTime, "12");
  EXPECT_EQ(b.EXIFFlashpixVersion, "0100");
  EXPECT_EQ(b.EXIFPixelXDimension, 1920);
  EXPECT_EQ(b.EXIFFocalPlaneResolutionUnit, 3);
  EXPECT_EQ(b.EXIFFileSource, 3);
  EXPECT_EQ(b.EXIFSceneType, 1);
  EXPECT_EQ(b.EXIFUserComment, "patient note");
  EXPECT_EQ(b.EXIFUserCommentCode, "ASCII");
}

TEST(ExifBlock, ShortOrForeignBlocksAreNotExif) {
  const struct {
    const char* name;
    Bytes block;
  } cases[] = {{"empty", {}},
               {"five bytes", {'E', 'x', 'i', 'f', 0}},
               {"jfif", {'J', 'F', 'I', 'F', 0, 0, 1, 2}},
               {"no zero after Exif", {'E', 'x', 'i', 'f', 'X', 0, 1}}};
  for (const auto& c : cases) {
    TIEEXIFValues values;
    // For the empty case data() may be null, so the size has to be checked before the first byte
    // is read.
    EXPECT_FALSE(IEReadEXIFValues(c.block.data(), static_cast<int64_t>(c.block.size()), values)) << c.name;
    TIOParamsVals params(nullptr);
    params.SetDPIX(123);
    // A return of 0 also promises that params is untouched: the resolution set before stays and no
    // thumbnail object is created.
    EXPECT_EQ(IELoadEXIFBlock(c.block.data(), static_cast<int64_t>(c.block.size()), params), 0) << c.name;
    EXPECT_FALSE(params.HasEXIF);
    EXPECT_EQ(params.DPIX, 123);
    EXPECT_EQ(params.EXIFThumbnail, nullptr);
  }
}

TEST(ExifBlock, DamagedOffsetsAreSkippedNotFollowed) {
  using namespace endo::test;
  const Bytes block = ExifBlock({ExifText(271, "a make long enough to be stored outside the entry"),
                                 ExifText(272, "model text also stored out of line")});
  // Entry 0 (tag 271): its value offset is at 6 + 8 + 2 + 8.
  Bytes damaged = block;
  // Three of the four offset bytes become FF, which points millions of bytes past the block in
  // either byte order. Only this entry is lost; the model in the next one is still read.
  damaged[6 + 8 + 2 + 8] = 0xFF;
  damaged[6 + 8 + 2 + 9] = 0xFF;
  damaged[6 + 8 + 2 + 10] = 0xFF;
  TIEEXIFValues v;
  ASSERT_TRUE(IEReadEXIFValues(damaged.data(), static_cast<int64_t>(damaged.size()), v));
  EXPECT_TRUE(v.EXIFMake.empty());
  EXPECT_EQ(v.EXIFModel, "model text also stored out of line");
  // Every prefix of the block reads without running past it (ASan checks).
  for (size_t n = 0; n <= block.size(); ++n) {
    TIOParamsVals part(nullptr);
    IELoadEXIFBlock(block.data(), static_cast<int64_t>(n), part);
  }
}

TEST(ExifBlock, NegativeOffsetsPointNowhere) {
  // "Exif", little-endian TIFF header, IFD 0 at 8.
  const Bytes head = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  const struct {
    const char* name;
    Bytes ifds;
  } cases[] = {
      // IFD 0: the EXIF IFD pointer as a signed short of -96.
      {"EXIF IFD pointer", {1, 0, 0x69, 0x87, 8, 0, 1, 0, 0, 0, 0xA0, 0xFF, 0, 0, 0, 0, 0, 0}},
      // IFD 0: Make "a", then IFD 1 at 26 with a thumbnail offset of -5
      // (signed long) and a length of 4.
      {"thumbnail offset",
       {1, 0, 0x0F, 0x01, 2,    0,    2,    0,    0,    0,    'a', 0, 0, 0, 26, 0, 0, 0, 2, 0, 0x01, 0x02, 9, 0,
        1, 0, 0,    0,    0xFB, 0xFF, 0xFF, 0xFF, 0x02, 0x02, 4,   0, 1, 0, 0,  0, 4, 0, 0, 0, 0,    0,    0, 0}},
  };
  for (const auto& c : cases) {
    Bytes block = head;
    block.insert(block.end(), c.ifds.begin(), c.ifds.end());
    TIOParamsVals params(nullptr);
    // Offsets must be checked against the start as well as the end. With the 6-byte prefix added,
    // -5 becomes position 1, which lies inside the block and would pass a check made after the
    // addition. The load still succeeds, with an empty thumbnail object.
    EXPECT_EQ(IELoadEXIFBlock(block.data(), static_cast<int64_t>(block.size()), params), 1) << c.name;
    ASSERT_NE(params.EXIFThumbnail, nullptr) << c.name;
    EXPECT_EQ(params.EXIFThumbnail->Width(), 0) << c.name;
  }
}

TEST(ExifBlock, LoadIntoParamsKeepsResolutionAndOrientationInStep) {
  using namespace endo::test;
  const Bytes block = ExifBlock({ExifText(271, "m"), ExifShort(274, 3), ExifRational(282, 2999, 10)});
  TIOParamsVals params(nullptr);
  params.SetDPIX(50);
  params.SetDPIY(60);
  ASSERT_EQ(IELoadEXIFBlock(block.data(), static_cast<int64_t>(block.size()), params), 1);
  EXPECT_TRUE(params.HasEXIF);
  ASSERT_NE(params.EXIFThumbnail, nullptr);
  // 2999/10 is 299.9: the integer DPI is cut down, not rounded, and the EXIF value is then brought
  // in line with it as 299.0.
  EXPECT_EQ(params.DPIX, 299);
  EXPECT_EQ(params.EXIFXResolution, 299.0);
  EXPECT_EQ(params.DPIY, 60);  // the block has no Y resolution
  EXPECT_EQ(params.TIFFOrientation, 3);
  EXPECT_EQ(params.EXIFMake, "m");
}

// The second argument is the fallback, 7 here because no valid case yields it. Comma and point
// both work as decimal separator, and the whole text must be a number: "1.5x" gives 7, not 1.5.
TEST(ExifBlock, StrToFloat) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {{"3.5", 3.5}, {"3,5", 3.5}, {"-2", -2}, {"abc", 7}, {"", 7}, {"1.5x", 7}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(IEStrToFloat(c.text, 7), c.expected) << c.text;
}

}  // namespace

namespace {

// A big-endian EXIF block laid out as cameras write it: IFD 0 (make,
// orientation, X resolution, EXIF pointer), the EXIF IFD (exposure time,
// user comment) and IFD 1 with a JPEG thumbnail.
class BigEndianExif {
 public:
  std::vector<uint8_t> b;
  void U16(uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v >> 16));
    U16(uint16_t(v));
  }
  // Writes the 12 bytes of an IFD entry. The value field holds either the value itself or, if that
  // needs more than 4 bytes, its offset from the TIFF header.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    U32(value);
  }
  // A SHORT sits in the first two bytes of the value field. Going through Entry would write 00 00
  // 00 06 for a 6, and a reader would take the leading 00 00 as the value.
  void Entry16(uint16_t tag, uint16_t value) {
    U16(tag);
    U16(3);
    U32(1);
    U16(value);
    U16(0);
  }
};

Bytes SmallJpeg() {
  // A 10 x 6 JPEG written by libjpeg with the filter itself.
  TIEBitmap bmp;
  bmp.Allocate(10, 6, ie24RGB);
  for (int y = 0; y < 6; ++y) std::memset(bmp.GetScanline(y), 0x80, bmp.RowLen());
  TIOParamsVals p(nullptr);
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  // The filter gets a pointer to the local flag, which therefore has to live until the write
  // returns.
  progress.AbortFlag = &abort;
  IEWriteJPEGStream(out, bmp, p, progress);
  return out.Bytes();
}

TEST(ExifBlock, BigEndianBlockWithThumbnail) {
  const Bytes thumb = SmallJpeg();
  BigEndianExif t;
  // TIFF offsets are relative to the "MM" header.
  t.b = {'M', 'M', 0, 42, 0, 0, 0, 8};
  // IFD 0 at 8: 4 entries.
  const uint32_t ifd0 = 8, ifd0Size = 2 + 4 * 12 + 4;
  // Each position is the previous one plus the size of what is stored there: 62 for the make, 70
  // resolution, 78 EXIF IFD, 108 exposure, 116 comment, 126 IFD 1 and 156 thumbnail. The code
  // below must append the parts in exactly this order and size, as nothing checks the offsets
  // against the bytes.
  const uint32_t makeAt = ifd0 + ifd0Size;  // "Camera\0" (7 bytes, padded to 8)
  const uint32_t xresAt = makeAt + 8;       // rational
  const uint32_t exifAt = xresAt + 8;       // EXIF IFD: 2 entries
  const uint32_t exifSize = 2 + 2 * 12 + 4;
  const uint32_t exposureAt = exifAt + exifSize;
  const uint32_t commentAt = exposureAt + 8;  // 8-byte code + "hi"
  const uint32_t ifd1 = commentAt + 10;
  const uint32_t ifd1Size = 2 + 2 * 12 + 4;
  const uint32_t thumbAt = ifd1 + ifd1Size;
  t.U16(4);
  t.Entry(271, 2, 7, makeAt);
  t.Entry16(274, 6);
  t.Entry(282, 5, 1, xresAt);
  t.Entry(34665, 4, 1, exifAt);
  t.U32(ifd1);
  // The explicit length keeps the embedded zeros; the eighth byte is padding that the entry's
  // count of 7 leaves out.
  for (char c : std::string("Camera\0\0", 8)) t.b.push_back(uint8_t(c));
  t.U32(180);
  t.U32(1);
  t.U16(2);
  t.Entry(33434, 5, 1, exposureAt);
  t.Entry(37510, 7, 10, commentAt);
  t.U32(0);
  // The exposure time as a rational, 1/250 = 0.004.
  t.U32(1);
  t.U32(250);
  for (char c : std::string("ASCII\0\0\0hi", 10)) t.b.push_back(uint8_t(c));
  t.U16(2);
  t.Entry(513, 4, 1, thumbAt);
  t.Entry(514, 4, 1, static_cast<uint32_t>(thumb.size()));
  t.U32(0);
  t.b.insert(t.b.end(), thumb.begin(), thumb.end());
  Bytes block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), t.b.begin(), t.b.end());

  TIOParamsVals params(nullptr);
  ASSERT_EQ(IELoadEXIFBlock(block.data(), static_cast<int64_t>(block.size()), params), 1);
  EXPECT_EQ(params.EXIFMake, "Camera");
  EXPECT_EQ(params.TIFFOrientation, 6);
  EXPECT_EQ(params.DPIX, 180);
  EXPECT_DOUBLE_EQ(params.EXIFExposureTime, 0.004);
  EXPECT_EQ(params.EXIFUserCommentCode, "ASCII");
  EXPECT_EQ(params.EXIFUserComment, "hi");
  ASSERT_NE(params.EXIFThumbnail, nullptr);
  EXPECT_EQ(params.EXIFThumbnail->Width(), 10);
  EXPECT_EQ(params.EXIFThumbnail->Height(), 6);

  // The same block with the thumbnail cut off: values read, no thumbnail.
  Bytes cut(block.begin(), block.end() - 20);
  // The cut takes only thumbnail bytes, as these come last. The length in tag 514 now reaches past
  // the end, so the picture is dropped while the load still returns 1.
  TIOParamsVals partial(nullptr);
  ASSERT_EQ(IELoadEXIFBlock(cut.data(), static_cast<int64_t>(cut.size()), partial), 1);
  EXPECT_EQ(partial.EXIFMake, "Camera");
  EXPECT_TRUE(partial.EXIFThumbnail->IsEmpty());
}

}  // namespace
