// TIFF LZW codec: round trips across clears and width changes, the exact
// codes of a short strip, and damaged strips.
#include "image/formats/tiff_lzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/base/stream.h"

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, int rowBytes) {
  TMemoryStream out;
  void* state = nullptr;
  for (size_t at = 0; at < data.size(); at += rowBytes)
    IETIFFLZWCompress(data.data() + at, int(std::min<size_t>(rowBytes, data.size() - at)), out, &state);
  IETIFFLZWCompress(nullptr, 0, out, &state);
  EXPECT_EQ(state, nullptr);
  return out.Bytes();
}

// Decodes rows of rowBytes until total bytes; empty when a row fails.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& coded, int rowBytes, size_t total) {
  std::vector<uint8_t> out;
  void* state = nullptr;
  while (out.size() < total) {
    const uint8_t* row = IETIFFLZWDecompress(coded.data(), int64_t(coded.size()), rowBytes, &state);
    if (row == nullptr) {
      out.clear();
      break;
    }
    out.insert(out.end(), row, row + rowBytes);
  }
  IETIFFLZWDecompress(nullptr, 0, 0, &state);
  EXPECT_EQ(state, nullptr);
  return out;
}

// Codes read back most significant bit first with the decoder's widths.
std::vector<int> Codes(const std::vector<uint8_t>& coded) {
  std::vector<int> codes;
  int width = 9, count = 258;
  size_t bit = 0;
  bool first = true;
  while (bit + width <= coded.size() * 8) {
    int c = 0;
    for (int i = 0; i < width; ++i, ++bit) c = (c << 1) | ((coded[bit / 8] >> (7 - bit % 8)) & 1);
    codes.push_back(c);
    if (c == 257) break;
    if (c == 256) {
      width = 9;
      count = 258;
      first = true;
      continue;
    }
    if (!first && ++count + 1 >= (1 << width) && width < 12) ++width;
    first = false;
  }
  return codes;
}

TEST(TiffLzw, RoundTripsRowsOfEveryKind) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int rowBytes;
  };
  std::vector<Case> cases;
  cases.push_back({"one row of equal bytes", std::vector<uint8_t>(100, 0x41), 100});
  std::vector<uint8_t> noise(200000);
  for (auto& b : noise) b = uint8_t(rng());
  cases.push_back({"noise across many clears", noise, 1000});
  std::vector<uint8_t> ramp(300000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t((i * i) >> 7);
  cases.push_back({"long strings", ramp, 3000});
  cases.push_back({"rows shorter than one string", std::vector<uint8_t>(5000, 7), 1});
  std::vector<uint8_t> few(70000);
  for (auto& b : few) b = uint8_t(rng() % 3);
  cases.push_back({"few values, widths up to 12", few, 700});
  for (const Case& c : cases) {
    const std::vector<uint8_t> coded = Encode(c.data, c.rowBytes);
    EXPECT_EQ(Decode(coded, c.rowBytes, c.data.size()), c.data) << c.name;
  }
}

TEST(TiffLzw, StripOfEqualBytesHasGrowingRuns) {
  const std::vector<uint8_t> coded = Encode(std::vector<uint8_t>(100, 'A'), 100);
  // 'A', then runs of 2, 3, ... 13 bytes (codes 258..269, 91 bytes in all),
  // the 9 left (the run of 9, code 265), end.
  std::vector<int> want = {256, 65};
  for (int c = 258; c <= 269; ++c) want.push_back(c);
  want.push_back(265);
  want.push_back(257);
  EXPECT_EQ(Codes(coded), want);
}

TEST(TiffLzw, ClearComesBeforeCode4094) {
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(30000);
  for (auto& b : noise) b = uint8_t(rng());
  const std::vector<int> codes = Codes(Encode(noise, 30000));
  int clears = 0, highest = 0;
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i] == 256) ++clears;
    highest = std::max(highest, codes[i]);
  }
  EXPECT_GE(clears, 1);
  EXPECT_LT(highest, 4094);
}

TEST(TiffLzw, DamagedStrips) {
  auto pack = [](const std::vector<int>& codes) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
      acc = (acc << 9) | uint32_t(c);
      bits += 9;
      while (bits >= 8) {
        bits -= 8;
        out.push_back(uint8_t(acc >> bits));
      }
    }
    if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
  };
  // A code beyond the next free entry.
  EXPECT_TRUE(Decode(pack({256, 65, 300, 257}), 4, 4).empty());
  // The "previous + first byte" code without a previous code.
  EXPECT_TRUE(Decode(pack({256, 258, 257}), 4, 4).empty());
  // The code equal to the entry count is the previous string + its first byte.
  EXPECT_EQ(Decode(pack({256, 65, 258, 257}), 3, 3), std::vector<uint8_t>({65, 65, 65}));
  // An early end leaves zeros, also in later rows, never stale bytes.
  EXPECT_EQ(Decode(pack({256, 65, 66}), 4, 8), std::vector<uint8_t>({65, 66, 0, 0, 0, 0, 0, 0}));
  // Nothing is read past the given length: a strip cut after 2 bytes.
  const std::vector<uint8_t> whole = pack({256, 65, 66, 67, 257});
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + 2);
  EXPECT_EQ(Decode(cut, 3, 3), std::vector<uint8_t>({0, 0, 0}));
}

}  // namespace
