// Fax codec: every scheme codes and decodes rows back, the code words of
// long runs, EOL handling, bit order and damaged data.
#include "image/formats/ccitt_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/core/ie_utils.h"
#include "platform/base/stream.h"

namespace {

enum class Scheme { MH, G3_1D, G3_2D, G4 };

int RowBytes(int width) { return (width + 7) / 8; }

// Rows with white as 0 bits (encoder convention).
std::vector<std::vector<uint8_t>> TestRows(int width, int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> row(RowBytes(width), 0);
  for (int y = 0; y < rows; ++y) {
    // Mostly a slight change of the previous row, sometimes a new one.
    if (y % 7 == 0) {
      for (auto& b : row) b = uint8_t(rng() % 4 == 0 ? rng() : 0);
    } else {
      const int x = int(rng() % unsigned(width));
      row[x / 8] ^= uint8_t(0x80 >> (x % 8));
    }
    if (width % 8 != 0) row.back() &= uint8_t(0xFF << (8 - width % 8));
    out.push_back(row);
  }
  return out;
}

std::vector<uint8_t> EncodeRows(Scheme scheme, const std::vector<std::vector<uint8_t>>& rows, int width) {
  TMemoryStream out;
  bool error = false;
  TCCITTEncoderState state;
  for (const auto& row : rows) {
    switch (scheme) {
      case Scheme::MH:
        IECCITTEncodeMH(row.data(), width, out, error);
        break;
      case Scheme::G3_1D:
        IECCITTEncode1D(row.data(), width, out, error, state);
        break;
      case Scheme::G3_2D:
        IECCITTEncode2D(row.data(), width, out, error, state);
        break;
      case Scheme::G4:
        IECCITTEncodeG4(row.data(), width, out, error, state);
        break;
    }
  }
  if (scheme == Scheme::G3_1D) IECCITTEncode1D(nullptr, 0, out, error, state);
  if (scheme == Scheme::G3_2D) IECCITTEncode2D(nullptr, 0, out, error, state);
  if (scheme == Scheme::G4) IECCITTEncodeG4(nullptr, 0, out, error, state);
  EXPECT_FALSE(error);
  return out.Bytes();
}

// Decoded rows, converted back to white-as-0 bits.
std::vector<std::vector<uint8_t>> DecodeRows(Scheme scheme, const std::vector<uint8_t>& data, int width, int rows,
                                             int fillOrder = 1) {
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> ref(RowBytes(width), 0xFF), row(RowBytes(width));
  int64_t pos = 0;
  for (int y = 0; y < rows; ++y) {
    switch (scheme) {
      case Scheme::MH:
        pos += 8 * IECCITTDecodeMH(row.data(), data.data() + pos / 8, int64_t(data.size()) - pos / 8, width, fillOrder);
        break;
      case Scheme::G3_1D:
        pos = IECCITTDecode1D(row.data(), data.data(), int64_t(data.size()), width, fillOrder, pos);
        break;
      case Scheme::G3_2D:
      case Scheme::G4:
        pos = IECCITTDecode2D(row.data(), data.data(), int64_t(data.size()), false, fillOrder, pos, ref.data(), width);
        break;
    }
    for (auto& b : row) b = uint8_t(~b);
    if (width % 8 != 0) row.back() &= uint8_t(0xFF << (8 - width % 8));
    out.push_back(row);
  }
  return out;
}

TEST(CCITTCodec, EverySchemeRoundTrips) {
  for (Scheme scheme : {Scheme::MH, Scheme::G3_1D, Scheme::G3_2D, Scheme::G4})
    for (int width : {1, 7, 8, 13, 100, 1728, 3000}) {
      const auto rows = TestRows(width, 40, unsigned(width));
      const auto coded = EncodeRows(scheme, rows, width);
      EXPECT_EQ(DecodeRows(scheme, coded, width, 40), rows) << "scheme " << int(scheme) << " width " << width;
    }
}

// The bits of a coded stream as text.
std::string BitText(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

TEST(CCITTCodec, CodeWordsOfRowsAndStripEnds) {
  struct Case {
    const char* name;
    Scheme scheme;
    int width;
    std::string bits;
  };
  const Case cases[] = {
      // 1728 white: make-up 1728, terminating 0, padding.
      {"all white row", Scheme::MH, 1728,
       "010011011"
       "00110101"
       "0000000"},
      // 3000 white: 2560, 384, 56.
      {"long white run", Scheme::MH, 3000,
       "000000011111"
       "00110111"
       "01011001"
       "0000"},
      // A one-dimensional Group 3 row starts with EOL; the strip end pads.
      {"group 3 row", Scheme::G3_1D, 8,
       "000000000001"
       "10011"
       "0000000"},
      // Group 4: V0 for an all-white row against the white reference, then
      // two EOLs and padding.
      {"group 4 strip", Scheme::G4, 8,
       "1"
       "000000000001"
       "000000000001"
       "0000000"},
  };
  for (const Case& c : cases) {
    const auto rows = std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(RowBytes(c.width), 0)};
    EXPECT_EQ(BitText(EncodeRows(c.scheme, rows, c.width)), c.bits) << c.name;
  }
}

TEST(CCITTCodec, EOLAfterFillBitsIsSkippedAndBitOrderTwoReadsReversedBytes) {
  // 20 zero bits, 1 (EOL with fill), then white 8 ("10011").
  const std::vector<uint8_t> data = {0x00, 0x00, 0x0C, 0xE0};
  std::vector<uint8_t> row(1, 0);
  const int64_t end = IECCITTDecode1D(row.data(), data.data(), 4, 8, 1, 0);
  EXPECT_EQ(row[0], 0xFF);
  EXPECT_EQ(end, 26);
  std::vector<uint8_t> reversed;
  for (uint8_t b : data) reversed.push_back(IEReverseBitsTable[b]);
  row[0] = 0;
  EXPECT_EQ(IECCITTDecode1D(row.data(), reversed.data(), 4, 8, 2, 0), 26);
  EXPECT_EQ(row[0], 0xFF);
}

// The two-dimensional decoder reads its bits a window at a time: bit order 2
// and the last bytes of a strip come in byte by byte, the rest eight bytes
// at once. Either way a strip decodes to the rows that were coded.
TEST(CCITTCodec, TwoDimensionalStripsReadTheSameInEitherBitOrder) {
  for (Scheme scheme : {Scheme::G3_2D, Scheme::G4})
    for (int width : {5, 64, 1000, 2480}) {
      const auto rows = TestRows(width, 30, unsigned(width) + 7);
      const auto coded = EncodeRows(scheme, rows, width);
      std::vector<uint8_t> reversed;
      for (uint8_t b : coded) reversed.push_back(IEReverseBitsTable[b]);
      EXPECT_EQ(DecodeRows(scheme, reversed, width, 30, 2), rows) << "scheme " << int(scheme) << " width " << width;
    }
}

TEST(CCITTCodec, DamagedDataStaysInsideRowAndData) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(1 + rng() % 40);
    for (auto& b : data) b = uint8_t(rng());
    const int width = int(rng() % 90);
    std::vector<uint8_t> row(RowBytes(width) + 1, 0xAB), ref(RowBytes(width) + 1, 0xFF);
    const int64_t p1 = IECCITTDecode1D(row.data(), data.data(), int64_t(data.size()), width, 1, 0);
    EXPECT_LE(p1, int64_t(data.size()) * 8 + 32);
    EXPECT_EQ(row.back(), 0xAB) << "wrote past the row";
    IECCITTDecode2D(row.data(), data.data(), int64_t(data.size()), true, 1, 0, ref.data(), width);
    EXPECT_EQ(row.back(), 0xAB);
  }
  // Width 0 decodes nothing.
  uint8_t guard = 0x5A;
  const uint8_t zeros[4] = {};
  EXPECT_EQ(IECCITTDecode1D(&guard, zeros, 4, 0, 1, 0), 0);
  EXPECT_EQ(guard, 0x5A);
  // A vertical code left of the row start is clamped to column 0: VL3
  // against b1 = 1, then the end of the data (the rest black).
  const uint8_t vl3[2] = {0x04, 0x00};  // 0000010 then zeros
  std::vector<uint8_t> r(1, 0x55), reference(1, 0xBF);
  IECCITTDecode2D(r.data(), vl3, 2, false, 1, 0, reference.data(), 8);
  EXPECT_EQ(r[0], 0x00);
}

}  // namespace
