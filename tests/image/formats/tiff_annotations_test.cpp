// Imaging annotations: hand-made blocks of each mark type, round trips,
// and damaged blocks.
#include "image/formats/tiff_annotations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/le_bytes.h"

namespace endo::test {
namespace {

// Builds an annotation block by hand, as other programs write it.
class Block {
 public:
  // The second header word picks the form. With 0, Named writes one more zero word after each data
  // size; with 1 that word is left out. Mark is the same in both.
  explicit Block(uint32_t integerForm = 1) : extra_(integerForm == 0) {
    U32(0);
    U32(integerForm);
  }
  void U32(uint32_t v) { PutLE(b_, v, 4); }
  // The 12 counts the eight name bytes and the four-byte data size that follow it. The data itself
  // is not in that figure, so its length has to be given separately.
  void Named(uint32_t type, const std::string& name, const std::vector<uint8_t>& data) {
    U32(type);
    U32(12);
    std::string n = name;
    // The name field is exactly 8 bytes: "OiDIB" gets three zeros, and a longer name would lose
    // its end.
    n.resize(8, '\0');
    b_.insert(b_.end(), n.begin(), n.end());
    U32(uint32_t(data.size()));
    if (extra_) U32(0);
    b_.insert(b_.end(), data.begin(), data.end());
  }
  // Only the mark type at byte 0 and the font height at byte 48 are set; the other attribute bytes
  // stay 0.
  void Mark(int type, int fontHeight = 0) {
    U32(5);
    U32(164);
    std::vector<uint8_t> a(164, 0);
    endo::image::PutLE32(&a[0], uint32_t(type));
    endo::image::PutLE32(&a[48], uint32_t(fontHeight));
    b_.insert(b_.end(), a.begin(), a.end());
  }
  const std::vector<uint8_t>& Bytes() const { return b_; }

 private:
  bool extra_;
  std::vector<uint8_t> b_;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words, const std::string& tail = "") {
  std::vector<uint8_t> v;
  for (uint32_t w : words) PutLE(v, w, 4);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST(ImagingAnnotations, HandMadeBlocksOfEachMarkType) {
  for (uint32_t form : {1u, 0u}) {
    Block b(form);
    b.Named(2, "OiGroup", {'0', 0});
    b.Mark(3);
    // A named record after a mark belongs to that mark. Two words of 2 come first, then the points
    // (1, 2) and (30, 40).
    b.Named(6, "OiAnoDat", Bytes({2, 2, 1, 2, 30, 40}));
    b.Mark(7, -16);
    b.Named(6, "OiAnText", Bytes({0, 1000, 750, 5}, std::string("hello\0", 6)));
    b.Mark(1);
    // A 2 × 1 24-bit packed DIB: a red and a blue pixel.
    std::vector<uint8_t> dib = Bytes({40, 2, 1});
    // These two header fields are 2 bytes wide, so Bytes, which writes 4-byte words, cannot make
    // them.
    PutLE(dib, 1, 2);
    PutLE(dib, 24, 2);
    dib.resize(40, 0);
    // Pixels are stored blue, green, red: 0, 0, 255 is red. The 6 bytes of the row are padded to
    // 8, as DIB rows end on 4-byte limits.
    dib.insert(dib.end(), {0, 0, 255, 255, 0, 0, 0, 0});
    b.Named(6, "OiDIB", dib);
    b.Mark(12);
    TIEImagingAnnot a;
    // Set beforehand so that the check below shows that loading clears it.
    a.Changed = true;
    a.LoadFromBuffer(b.Bytes().data(), int64_t(b.Bytes().size()));
    ASSERT_EQ(a.Count(), 4) << form;
    EXPECT_FALSE(a.Changed);
    EXPECT_EQ(a.Object(0).Points, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {30, 40}}));
    EXPECT_EQ(a.Object(1).Text, "hello");
    // Creation scale 750 on a 96 pixels-per-inch screen: -16 becomes 16.
    EXPECT_EQ(a.Object(1).FontHeight(), 16);
    ASSERT_NE(a.Object(2).Image, nullptr);
    EXPECT_EQ(a.Object(2).Image->GetPixelRGB(0, 0).r, 255);
    EXPECT_EQ(a.Object(2).Image->GetPixelRGB(1, 0).b, 255);
    // No record follows the last mark, yet it still has to become an object.
    EXPECT_EQ(a.Object(3).MarkType(), 12);
  }
}

TEST(ImagingAnnotations, SavedBlocksReadBack) {
  TIEImagingAnnot empty;
  EXPECT_TRUE(empty.SaveToBuffer().empty());

  TIEImagingAnnot a;
  // This reference and the two below are used after further Add calls, so an object must keep its
  // address while the list grows.
  TIEImagingObject& line = a.Add();
  line.SetMarkType(3);
  line.Points = {{5, 6}, {7, 8}};
  TIEImagingObject& text = a.Add();
  text.SetMarkType(8);
  text.SetFontHeight(-16);
  text.Text = "note";
  TIEImagingObject& image = a.Add();
  image.SetMarkType(1);
  image.Image = std::make_unique<TIEBitmap>();
  FillFewColours(*image.Image, 5, 3, 4);
  const std::vector<uint8_t> block = a.SaveToBuffer();
  // Header 0, 1; the two common blocks; then the line's mark record.
  EXPECT_EQ(endo::image::LE32(&block[4]), 1u);
  // The name starts at 16: 8 header bytes, the record type and the record size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[16]), 7), "OiGroup");
  TIEImagingAnnot b;
  b.LoadFromBuffer(block.data(), int64_t(block.size()));
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.Object(0).Points, line.Points);
  EXPECT_EQ(b.Object(1).Text, "note");
  EXPECT_EQ(b.Object(1).FontHeight(), 16);  // written with scale 750 at 96 pixels per inch
  ASSERT_NE(b.Object(2).Image, nullptr);
  EXPECT_EQ(BitmapRGB(*b.Object(2).Image), BitmapRGB(*image.Image));
  TIEImagingAnnot c;
  c.Assign(b);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Object(0).Points, line.Points);
}

TEST(ImagingAnnotations, DamagedBlocksKeepWhatWasRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int objects;
  };
  Block unknown;
  unknown.U32(9);
  unknown.U32(0);
  // The block ends after a record type that has no size behind it.
  unknown.U32(77);
  Block longCount;
  longCount.Mark(3);
  longCount.Named(6, "OiAnoDat", Bytes({1000000, 1000000, 1, 2}));  // one whole point only
  Block cut;
  cut.Mark(4);
  std::vector<uint8_t> cutBytes = cut.Bytes();
  // Leaves 154 of the 164 attribute bytes; a mark without all of them gives no object.
  cutBytes.resize(cutBytes.size() - 10);  // attributes cut short
  const Case cases[] = {
      {"unknown records", unknown.Bytes(), 0},
      {"point count beyond the block", longCount.Bytes(), 1},
      {"cut attributes", cutBytes, 0},
      {"short", {1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    TIEImagingAnnot a;
    a.LoadFromBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    EXPECT_EQ(a.Count(), c.objects) << c.name;
  }
  TIEImagingAnnot a;
  a.LoadFromBuffer(longCount.Bytes().data(), int64_t(longCount.Bytes().size()));
  EXPECT_EQ(a.Object(0).Points.size(), 1u);
  // One object takes all the damaged blocks in turn, so loading over earlier contents is covered
  // too. There is no expectation on the result: each call just has to return.
  for (const auto& m : MutationCorpus(longCount.Bytes())) a.LoadFromBuffer(m.data(), int64_t(m.size()));
}

}  // namespace
}  // namespace endo::test
