/*
 * Checks that the skin's bitmap decoder restores pixels exactly and answers damaged data with a
 * null image. The bad inputs start from one good file, and each case spoils a copy of it in one
 * respect before decoding, so that a failure points at a single header field or cut.
 */
#include "skin/skin_bitmap.h"

#include <gtest/gtest.h>

#include <functional>

#include "skin_test_util.h"

namespace {

// Writes the lowest byte first, as BMP headers store their numbers. The vector must already reach
// to at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(SkinBitmap, DecodesAWellFormedBmp) {
  QImage source(5, 3, QImage::Format_RGB32);
  source.fill(qRgb(10, 20, 30));
  // One odd pixel in the bottom right corner shows up rows or columns read in the wrong order.
  source.setPixel(4, 2, qRgb(255, 0, 255));
  const std::vector<uint8_t> bytes = skin_test::BmpBytes(source);
  const QImage image = DecodeSkinBitmap(bytes.data(), bytes.size());
  ASSERT_EQ(image.size(), QSize(5, 3));
  EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(image.pixel(4, 2), qRgb(255, 0, 255));
}

TEST(SkinBitmap, HeadersThatDoNotFitTheDataGiveNoImage) {
  const std::vector<uint8_t> good = skin_test::SolidBmp(6, 4);  // 24-bit, 54-byte headers
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"pixel rows cut short", [](auto& b) { b.resize(b.size() - 5); }},
      {"headers cut short", [](auto& b) { b.resize(30); }},
      {"not a bitmap", [](auto& b) { b[0] = 'X'; }},
      {"pixel data offset past the end", [](auto& b) { Put32(b, 10, 100000); }},
      {"info header past the end", [](auto& b) { Put32(b, 14, 100000); }},
      {"width far beyond the data", [](auto& b) { Put32(b, 18, 30000); }},
      {"zero width", [](auto& b) { Put32(b, 18, 0); }},
      {"huge height", [](auto& b) { Put32(b, 22, 0x7FFFFFFF); }},
      {"unknown bit depth", [](auto& b) { b[28] = 7; }},
      {"unknown compression", [](auto& b) { Put32(b, 30, 9); }},
      {"palette past the end",
       [](auto& b) {
         // 256 palette entries of 4 bytes need 1024 bytes, far more than this small file holds.
         b[28] = 8;
         Put32(b, 46, 256);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_TRUE(DecodeSkinBitmap(bytes.data(), bytes.size()).isNull());
  }
  EXPECT_TRUE(DecodeSkinBitmap(nullptr, 0).isNull());
}

}  // namespace
