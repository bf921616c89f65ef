#include "skin/lzhuf.h"

#include <gtest/gtest.h>

#include <random>

#include "skin_test_util.h"

namespace {

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& coded, int32_t size) {
  TMemoryStream in = skin_test::StreamOf(coded);
  TMemoryStream out;
  TLZH lzh;
  lzh.Unpack(size, in, out);
  return out.Bytes();
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

struct RoundTripCase {
  const char* name;
  std::vector<uint8_t> data;
};

TEST(Lzhuf, RoundTripRestoresEveryInput) {
  std::vector<uint8_t> text;
  for (int i = 0; i < 400; ++i) {
    const std::string line = "[Button" + std::to_string(i % 7) + "]\r\nAction=" + std::to_string(i) + "\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  // Long enough to rebuild the adaptive tree several times and to reach
  // back across the whole window.
  const std::vector<uint8_t> base = RandomBytes(3000, 7);
  std::vector<uint8_t> large = base;
  for (int i = 0; i < 60; ++i) large.insert(large.end(), base.begin() + i * 30, base.begin() + i * 30 + 1000);
  const RoundTripCase cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"blanks as the window starts", std::vector<uint8_t>(200, ' ')},
      {"one repeated byte", std::vector<uint8_t>(10000, 0xAB)},
      {"text", text},
      {"random, past the tree rebuild", RandomBytes(40000, 1)},
      {"all byte values",
       [] {
         std::vector<uint8_t> v;
         for (int i = 0; i < 1024; ++i) v.push_back(static_cast<uint8_t>(i * 37));
         return v;
       }()},
      {"larger than the window", large},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> coded = TLZH::Pack(c.data.data(), c.data.size());
    EXPECT_EQ(Unpack(coded, static_cast<int32_t>(c.data.size())), c.data);
  }
}

TEST(Lzhuf, RepetitiveDataShrinks) {
  const std::vector<uint8_t> data(10000, 'x');
  EXPECT_LT(TLZH::Pack(data.data(), data.size()).size(), 400u);
}

TEST(Lzhuf, SizeOfZeroOrLessWritesNothing) {
  const std::vector<uint8_t> coded = {0x12, 0x34};
  EXPECT_TRUE(Unpack(coded, 0).empty());
  EXPECT_TRUE(Unpack(coded, -5).empty());
}

TEST(Lzhuf, TruncatedStreamIsAnError) {
  const std::vector<uint8_t> data = RandomBytes(5000, 3);
  const std::vector<uint8_t> coded = TLZH::Pack(data.data(), data.size());
  for (size_t keep : {size_t{0}, size_t{1}, coded.size() / 2, coded.size() - 1}) {
    SCOPED_TRACE(keep);
    const std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(keep));
    try {
      Unpack(cut, static_cast<int32_t>(data.size()));
      FAIL() << "no error";
    } catch (const ElzhException& e) {
      EXPECT_STREQ(e.what(), kLzhTruncatedMessage);
    }
  }
}

TEST(Lzhuf, StatedSizeBeyondWhatTheStreamCanHoldIsRefusedAtOnce) {
  const std::vector<uint8_t> coded(10, 0);
  EXPECT_THROW(Unpack(coded, 0x7FFFFFFF), ElzhException);
}

// One bit codes at most one byte (a literal) and ten bits at most 60 (a
// match): 48 bytes per input byte. One byte more is refused before anything
// is decoded; exactly that much is decoded (and this noise then runs out).
TEST(Lzhuf, StatedSizeIsMeasuredAgainstFortyEightBytesPerInputByte) {
  const std::vector<uint8_t> noise = RandomBytes(10000, 5);
  for (const int32_t size : {480000, 480001}) {
    SCOPED_TRACE(size);
    TMemoryStream in = skin_test::StreamOf(noise);
    TMemoryStream out;
    TLZH lzh;
    try {
      lzh.Unpack(size, in, out);
      ADD_FAILURE() << "no error";
    } catch (const ElzhException& e) {
      EXPECT_STREQ(e.what(), kLzhTruncatedMessage);
    }
    if (size > 480000) {
      EXPECT_EQ(out.Size(), 0);
      EXPECT_EQ(in.Position(), 0);
    } else {
      EXPECT_GT(out.Size(), 0);
    }
  }
  // The densest stream the coder makes stays within the bound.
  const std::vector<uint8_t> run(1 << 20, 0x5A);
  const std::vector<uint8_t> coded = TLZH::Pack(run.data(), run.size());
  EXPECT_GT(run.size(), coded.size() * 40);
  EXPECT_EQ(Unpack(coded, static_cast<int32_t>(run.size())), run);
}

// Noise codes about a byte per byte: 256 KB of it stating 10 MB passes the
// bound of the start (12 MB) but falls behind it as it is decoded, and is
// refused there, long before its end.
TEST(Lzhuf, StreamFallingBehindTheStatedSizeIsRefusedWhileDecoding) {
  const std::vector<uint8_t> noise = RandomBytes(1 << 18, 7);
  const std::vector<uint8_t> coded = TLZH::Pack(noise.data(), noise.size());
  TMemoryStream in = skin_test::StreamOf(coded);
  TMemoryStream out;
  TLZH lzh;
  try {
    lzh.Unpack(10 << 20, in, out);
    ADD_FAILURE() << "no error";
  } catch (const ElzhException& e) {
    EXPECT_STREQ(e.what(), kLzhTruncatedMessage);
  }
  EXPECT_LT(out.Size(), static_cast<int64_t>(noise.size()) / 2);
  EXPECT_LT(in.Position(), static_cast<int64_t>(coded.size()) / 2);
}

}  // namespace
