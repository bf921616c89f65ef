#include "image/formats/ccitt_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "image/core/ie_utils.h"
#include "platform/base/stream.h"

namespace {

// ---------------------------------------------------------------- code tables

struct RunCode {
  int run;
  const char* bits;
};

constexpr RunCode kWhiteCodes[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},         {4, "1011"},
    {5, "1100"},         {6, "1110"},         {7, "1111"},         {8, "10011"},        {9, "10100"},
    {10, "00111"},       {11, "01000"},       {12, "001000"},      {13, "000011"},      {14, "110100"},
    {15, "110101"},      {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},     {24, "0101000"},
    {25, "0101011"},     {26, "0010011"},     {27, "0100100"},     {28, "0011000"},     {29, "00000010"},
    {30, "00000011"},    {31, "00011010"},    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},
    {35, "00010100"},    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},    {44, "00101101"},
    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},    {48, "00001011"},    {49, "01010010"},
    {50, "01010011"},    {51, "01010100"},    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},
    {55, "01011000"},    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},    {64, "11011"},
    {128, "10010"},      {192, "010111"},     {256, "0110111"},    {320, "00110110"},   {384, "00110111"},
    {448, "01100100"},   {512, "01100101"},   {576, "01101000"},   {640, "01100111"},   {704, "011001100"},
    {768, "011001101"},  {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

constexpr RunCode kBlackCodes[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// Make-up codes from 1792 to 2560, the same for both colours.
constexpr RunCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr int kLookupBits = 13;  // the longest run code
constexpr uint32_t kEOLCode = 1;
constexpr int kEOLBits = 12;

struct Code {
  uint16_t value = 0;
  uint8_t length = 0;  // 0: unused
};
// Vertical mode codes for a1 - b1 = -3 .. 3.
constexpr Code kVertical[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3},    {0b1, 1},
                               {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};

// The vertical mode a code's first seven bits start: k (a1 - b1 = k - 3)
// and the code's length, length 0 when they start none.
struct VerticalMode {
  int8_t k = 0;
  uint8_t length = 0;
};
constexpr std::array<VerticalMode, 128> kVerticalByPrefix = [] {
  std::array<VerticalMode, 128> table{};
  for (int prefix = 0; prefix < 128; ++prefix)
    for (int k = 0; k < 7; ++k)
      if ((prefix >> (7 - kVertical[k].length)) == kVertical[k].value) {
        table[size_t(prefix)] = {int8_t(k), kVertical[k].length};
        break;
      }
  return table;
}();

struct Lookup {
  int16_t run = -1;  // -1: no code
  uint8_t length = 0;
};

struct Tables {
  std::array<Code, 64> term[2];    // [colour][run]: 0 white, 1 black
  std::array<Code, 41> makeup[2];  // [colour][run / 64], 1..40
  std::array<Lookup, 1 << kLookupBits> lookup[2];
};

Code Parse(const char* bits) {
  Code c;
  for (const char* p = bits; *p != 0; ++p) c.value = uint16_t((c.value << 1) | (*p == '1' ? 1 : 0));
  c.length = uint8_t(std::strlen(bits));
  return c;
}

Tables BuildTables() {
  Tables t;
  auto add = [&t](int colour, const RunCode& rc) {
    const Code c = Parse(rc.bits);
    if (rc.run < 64)
      t.term[colour][rc.run] = c;
    else
      t.makeup[colour][rc.run / 64] = c;
    const int spare = kLookupBits - c.length;
    for (int i = 0; i < (1 << spare); ++i) t.lookup[colour][(c.value << spare) | i] = Lookup{int16_t(rc.run), c.length};
  };
  for (const RunCode& rc : kWhiteCodes) add(0, rc);
  for (const RunCode& rc : kBlackCodes) add(1, rc);
  for (const RunCode& rc : kExtendedCodes) {
    add(0, rc);
    add(1, rc);
  }
  return t;
}

const Tables& CodeTables() {
  static const Tables tables = BuildTables();
  return tables;
}

// ------------------------------------------------------------------ bit input

class BitInput {
 public:
  BitInput(const uint8_t* data, int64_t bytes, int fillOrder)
      : data_(data), bytes_(bytes < 0 ? 0 : bytes), reversed_(fillOrder == 2) {}
  int64_t Bits() const { return bytes_ * 8; }
  // The 32 bits from pos on; bits past the data read as 0.
  uint32_t Peek(int64_t pos) const {
    const int64_t byte = pos >> 3;
    uint64_t v = 0;
    if (!reversed_ && byte >= 0 && byte + 8 <= bytes_) {
      // Eight bytes at once, most significant first; the top five are used.
      uint64_t raw;
      std::memcpy(&raw, data_ + byte, sizeof raw);
      v = __builtin_bswap64(raw) >> 24;
      return uint32_t(v >> (8 - (pos & 7)));
    }
    for (int i = 0; i < 5; ++i) {
      v <<= 8;
      const int64_t k = byte + i;
      if (k < bytes_) v |= reversed_ ? IEReverseBitsTable[data_[k]] : data_[k];
    }
    return uint32_t(v >> (8 - (pos & 7)));
  }
  // Zero bits from pos on before the next 1 (32 or more as 32).
  int Zeros(int64_t pos) const {
    const uint32_t v = Peek(pos);
    return v == 0 ? 32 : __builtin_clz(v);
  }

 private:
  const uint8_t* data_;
  int64_t bytes_;
  bool reversed_;
};

// The data's bits from a position on as a 64-bit window, most significant
// first, for the two-dimensional decoder's inner loop: a code is looked up
// in the window's top bits and shifted out, and whole bytes come in when
// fewer than 32 bits are left. Bits past the data read as 0. Kept by value,
// so that its fields stay in registers.
struct BitWindow {
  const uint8_t* data = nullptr;
  int64_t bytes = 0;
  bool reversed = false;
  int64_t next = 0;   // the next byte to come in
  uint64_t bits = 0;  // unread bits from the top, 0 below them
  int count = 0;      // unread bits in `bits`

  int64_t Position() const { return next * 8 - count; }
  uint32_t Top32() const { return uint32_t(bits >> 32); }
  void Skip(int n) {
    bits <<= n;
    count -= n;
  }
};

// Byte by byte: bit order 2, the data's end, a position before the data.
[[gnu::noinline]] BitWindow FillByBytes(BitWindow w) {
  while (w.count <= 56) {
    uint64_t b = 0;
    if (w.next >= 0 && w.next < w.bytes) b = w.reversed ? IEReverseBitsTable[w.data[w.next]] : w.data[w.next];
    w.bits |= b << (56 - w.count);
    ++w.next;
    w.count += 8;
  }
  return w;
}

// At least 32 unread bits afterwards.
inline void Fill(BitWindow& w) {
  if (w.count >= 32) return;
  if (!w.reversed && w.next >= 0 && w.next + 8 <= w.bytes) {
    // Eight bytes at once; the bits beyond the whole bytes taken are the
    // data's own next bits, so the next fill ORs the same values over them.
    uint64_t raw;
    std::memcpy(&raw, w.data + w.next, sizeof raw);
    w.bits |= __builtin_bswap64(raw) >> w.count;
    const int take = (63 - w.count) >> 3;
    w.next += take;
    w.count += take * 8;
    return;
  }
  w = FillByBytes(w);
}

BitWindow WindowAt(const uint8_t* data, int64_t bytes, int fillOrder, int64_t position) {
  BitWindow w;
  w.data = data;
  w.bytes = bytes < 0 ? 0 : bytes;
  w.reversed = fillOrder == 2;
  w.next = position >> 3;
  Fill(w);
  w.Skip(int(position & 7));
  return w;
}

// ---------------------------------------------------------------- row painting

int RowBytes(int width) { return (width + 7) / 8; }

// Clears bits [from, to) of an ie1g row (black).
inline void PaintBlack(uint8_t* row, int from, int to) {
  if (from >= to) return;
  const int first = from >> 3, last = (to - 1) >> 3;
  const auto head = uint8_t(0xFF >> (from & 7));            // bits from `from` to the byte's end
  const auto tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));  // bits up to `to` - 1
  if (first == last) {
    row[first] &= uint8_t(~(head & tail));
    return;
  }
  row[first] &= uint8_t(~head);
  if (last - first > 1) std::memset(row + first + 1, 0, size_t(last - first - 1));
  row[last] &= uint8_t(~tail);
}

// Reads one run (make-up codes, then a terminating code) of colour from the
// window; `end` is the data's length in bits. Returns the run length, -1
// when no code matches or the data ends (the window then stands at the code
// that failed).
inline int ReadRun(BitWindow& w, int64_t end, int colour) {
  const Tables& t = CodeTables();
  int total = 0;
  for (;;) {
    Fill(w);
    if (w.Position() >= end) return -1;
    const Lookup& l = t.lookup[colour][w.bits >> (64 - kLookupBits)];
    if (l.run < 0) return -1;
    w.Skip(l.length);
    total += l.run;
    if (l.run < 64) return total;
  }
}

// Changing elements of an ie1g row (white 1 bits): the columns where the
// colour changes, starting from white, then Width twice.
void ChangingElements(const uint8_t* row, int width, bool whiteIsOne, std::vector<int>& out) {
  out.clear();
  bool black = false;
  // Whole bytes: the changes are the bits that differ from the pixel before
  // them, found a byte at a time.
  const int wholeBytes = width >> 3;
  for (int i = 0; i < wholeBytes; ++i) {
    const uint8_t blackBits = whiteIsOne ? uint8_t(~row[i]) : row[i];
    if (blackBits == (black ? 0xFF : 0x00)) continue;
    uint8_t changes = uint8_t(blackBits ^ ((blackBits >> 1) | (black ? 0x80 : 0x00)));
    while (changes != 0) {
      const int bit = std::countl_zero(changes);
      out.push_back(i * 8 + bit);
      changes = uint8_t(changes & ~(0x80 >> bit));
    }
    black = (blackBits & 1) != 0;
  }
  for (int x = wholeBytes * 8; x < width;) {
    const bool bit = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
    const bool isBlack = bit != whiteIsOne;
    if (isBlack != black) {
      out.push_back(x);
      black = isBlack;
    }
    ++x;
  }
  out.push_back(width);
  out.push_back(width);
}

// A row decoded in two dimensions with its changing elements, to serve as
// the next row's reference.
struct DecodedRow {
  bool valid = false;
  const uint8_t* row = nullptr;
  int width = 0;
  std::vector<uint8_t> bytes;
  std::vector<int> changes;  // the first changeCount entries are the row's
  size_t changeCount = 0;
};

// b1: the first changing element after a0 whose colour is the opposite of
// the current one (even indices turn white to black); index into ref, whose
// last two entries are the row's width.
inline size_t FindB1(const int* ref, size_t size, int a0, bool black, size_t from) {
  size_t i = from;
  const int end = ref[size - 1];
  while (i > 0 && ref[i - 1] > a0) --i;
  while (ref[i] <= a0 && ref[i] < end) ++i;
  if ((i & 1) != (black ? 1u : 0u)) ++i;
  return std::min(i, size - 2);
}
inline size_t FindB1(const std::vector<int>& ref, int a0, bool black, size_t from) {
  return FindB1(ref.data(), ref.size(), a0, black, from);
}

int64_t Decode1DRow(uint8_t* dest, const BitInput& in, int width, int64_t pos) {
  std::memset(dest, 0xFF, RowBytes(width));
  if (width <= 0) return pos;
  const Tables& t = CodeTables();
  int col = 0;
  int colour = 0;
  bool sawCode = false;
  while (pos < in.Bits()) {
    const int zeros = in.Zeros(pos);
    if (zeros >= 11) {
      // EOL, the zeros before its 12th bit being fill.
      if (!sawCode) {
        pos += zeros + 1;
        continue;
      }
      if (colour == 1) PaintBlack(dest, col, width);
      return pos;
    }
    if (zeros >= 8 && zeros <= 10) {
      pos += zeros + 1;  // no code: passed over
      continue;
    }
    const Lookup& l = t.lookup[colour][in.Peek(pos) >> (32 - kLookupBits)];
    if (l.run < 0) {
      ++pos;
      continue;
    }
    pos += l.length;
    sawCode = true;
    const int end = std::min(width, col + int(l.run));
    if (colour == 1) PaintBlack(dest, col, end);
    col = end;
    if (l.run < 64) {
      colour ^= 1;
      if (col >= width) break;
    }
  }
  return pos;
}

// Uncompressed mode after an extension code: pixels are passed over (left
// white) until the exit code, whose last bit gives the next run's colour.
int64_t SkipUncompressed(const BitInput& in, int64_t pos, int& col, int width, int& colour) {
  while (pos < in.Bits()) {
    const int k = in.Zeros(pos);
    pos += k + 1;
    if (k <= 4) {
      col = std::min(width, col + k + 1);
    } else if (k == 5) {
      col = std::min(width, col + 5);
    } else if (k <= 10) {
      col = std::min(width, col + k - 6);
      colour = (in.Peek(pos) >> 31) != 0 ? 1 : 0;
      return pos + 1;
    } else {
      return pos;
    }
  }
  return pos;
}

// ------------------------------------------------------------------ bit output

class BitOutput {
 public:
  BitOutput(TStream& stream, bool& error, TCCITTEncoderState* state) : stream_(stream), error_(error), state_(state) {
    if (state != nullptr) {
      acc_ = state->PendingByte;
      bits_ = state->PendingCount;
    }
  }
  ~BitOutput() {
    if (!bytes_.empty()) IEStreamWrite(stream_, error_, bytes_.data(), int64_t(bytes_.size()));
    if (state_ != nullptr) {
      state_->PendingByte = uint8_t(acc_);
      state_->PendingCount = bits_;
    }
  }
  BitOutput(const BitOutput&) = delete;
  BitOutput& operator=(const BitOutput&) = delete;

  void Put(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((value >> i) & 1);
      if (++bits_ == 8) {
        bytes_.push_back(uint8_t(acc_));
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  void Put(const Code& c) { Put(c.value, c.length); }
  void PadToByte() {
    if (bits_ > 0) Put(0, 8 - bits_);
  }

 private:
  TStream& stream_;
  bool& error_;
  TCCITTEncoderState* state_;
  uint32_t acc_ = 0;
  int bits_ = 0;
  std::vector<uint8_t> bytes_;
};

void PutRun(BitOutput& out, int colour, int run) {
  const Tables& t = CodeTables();
  while (run > 2560) {
    out.Put(t.makeup[colour][40]);
    run -= 2560;
  }
  if (run >= 64) {
    out.Put(t.makeup[colour][run / 64]);
    run %= 64;
  }
  out.Put(t.term[colour][run]);
}

// Encoder rows have white as 0 bits.
void Put1DRow(BitOutput& out, const uint8_t* row, int width) {
  std::vector<int> changes;
  ChangingElements(row, width, false, changes);
  int a0 = 0, colour = 0;
  for (size_t i = 0;; ++i) {
    const int a1 = changes[i];
    PutRun(out, colour, a1 - a0);
    if (a1 >= width) break;
    a0 = a1;
    colour ^= 1;
  }
}

void Put2DRow(BitOutput& out, const uint8_t* row, const uint8_t* reference, int width) {
  std::vector<int> cur, ref;
  ChangingElements(row, width, false, cur);
  ChangingElements(reference, width, false, ref);
  int a0 = -1;
  bool black = false;
  size_t ai = 0, bi = 0;
  while (a0 < width) {
    while (cur[ai] <= a0 && cur[ai] < width) ++ai;
    const int a1 = cur[ai];
    bi = FindB1(ref, a0, black, bi);
    const int b1 = ref[bi], b2 = ref[bi + 1];
    if (b2 < a1) {
      out.Put(0b0001, 4);  // pass
      a0 = b2;
      continue;
    }
    const int d = a1 - b1;
    if (d >= -3 && d <= 3) {
      out.Put(kVertical[d + 3]);
      a0 = a1;
      black = !black;
      continue;
    }
    const int a2 = cur[std::min(ai + 1, cur.size() - 1)];
    out.Put(0b001, 3);  // horizontal
    const int start = a0 < 0 ? 0 : a0;
    PutRun(out, black ? 1 : 0, a1 - start);
    PutRun(out, black ? 0 : 1, a2 - a1);
    a0 = a2;
  }
}

}  // namespace

int64_t IECCITTDecode1D(uint8_t* Destination, const uint8_t* Data, int64_t DataBytes, int Width, int FillOrder,
                        int64_t BitPosition) {
  return Decode1DRow(Destination, BitInput(Data, DataBytes, FillOrder), Width, BitPosition);
}

int64_t IECCITTDecodeMH(uint8_t* Destination, const uint8_t* Data, int64_t DataBytes, int Width, int FillOrder) {
  const int64_t bits = Decode1DRow(Destination, BitInput(Data, DataBytes, FillOrder), Width, 0);
  return std::min<int64_t>((bits + 7) / 8, std::max<int64_t>(DataBytes, 0));
}

int64_t IECCITTDecode2D(uint8_t* Destination, const uint8_t* Data, int64_t DataBytes, bool FillBits, int FillOrder,
                        int64_t BitPosition, uint8_t* ReferenceRow, int Width) {
  const int rowBytes = RowBytes(Width);
  std::memset(Destination, 0xFF, rowBytes);
  if (Width <= 0) return BitPosition;
  const BitInput in(Data, DataBytes, FillOrder);
  const int64_t bits = in.Bits();
  // The changing elements of the row decoded last, kept with a copy of it:
  // when the reference row is that row, unchanged, they need no new scan.
  thread_local DecodedRow last;
  thread_local std::vector<int> ref;
  size_t refSize;
  if (last.valid && last.width == Width && last.row == ReferenceRow &&
      std::memcmp(last.bytes.data(), ReferenceRow, size_t(rowBytes)) == 0) {
    ref.swap(last.changes);
    refSize = last.changeCount;
  } else {
    ChangingElements(ReferenceRow, Width, true, ref);
    refSize = ref.size();
    ref.push_back(0);
  }
  last.valid = false;
  // A third entry at the row's end past the list: b2 of the last b1.
  ref[refSize] = Width;
  // Plain pointers from here on: the row is written through a byte pointer,
  // which would otherwise make every vector's data pointer be read again.
  const int* const refData = ref.data();
  // The black runs, in order, joined where they touch: at most one run per
  // two columns, two entries each, and the row's end twice. They are painted
  // once the row is decoded. The buffer only grows, so that no row pays for
  // clearing it.
  std::vector<int>& runs = last.changes;
  if (runs.size() < size_t(Width) + 4) runs.resize(size_t(Width) + 4);
  int* const runData = runs.data();
  size_t runCount = 0;
  // to <= Width; from may be before the row (a0 = -1).
  auto addBlack = [&](int from, int to) {
    from = std::max(from, 0);
    if (from >= to) return;
    if (runCount != 0 && runData[runCount - 1] == from) {
      runData[runCount - 1] = to;
    } else {
      runData[runCount++] = from;
      runData[runCount++] = to;
    }
  };
  int a0 = -1;
  // A code other than a vertical one was read (after a vertical one a0 is
  // in the row).
  bool sawCode = false;
  // b1 is the first changing element of the reference row after a0 whose
  // index has the parity of the current colour (even indices turn white to
  // black). j keeps that parity, so it also holds the colour, and every
  // index of that parity before j holds an element at or before a0: the
  // search only moves forward. It is only called while a0 is before the
  // row's end, so the entries at the end stop it.
  size_t j = 0;
  auto isBlack = [&] { return (j & 1) != 0; };
  auto findB1 = [&] {
    while (refData[j] <= a0) j += 2;
    return j;
  };
  auto switchColour = [&] { j = j == 0 ? 1 : j - 1; };
  BitWindow w = WindowAt(Data, DataBytes, FillOrder, BitPosition);
  while (a0 < Width) {
    Fill(w);
    // With the next byte inside the data, at least one unread bit is too.
    if (w.next > w.bytes && w.Position() >= bits) break;
    const uint32_t v = w.Top32();
    // Vertical modes, most codes of a page, first: a1 is b1 moved by -3 to
    // +3. No other code (EOL, extensions, pass, horizontal) starts like one.
    const VerticalMode mode = kVerticalByPrefix[v >> 25];
    if (mode.length != 0) {
      w.Skip(mode.length);
      const int a1 = std::clamp(refData[findB1()] + mode.k - 3, std::max(a0, 0), Width);
      if (isBlack()) addBlack(a0, a1);
      a0 = a1;
      switchColour();
      continue;
    }
    const int zeros = v == 0 ? 32 : __builtin_clz(v);
    if (zeros >= 11) {
      // EOL (the zeros before it are fill bits, whatever FillBits says).
      (void)FillBits;
      if (sawCode || a0 >= 0) {
        if (isBlack()) addBlack(a0, Width);
        break;
      }
      int64_t pos = w.Position() + zeros + 1;
      if (pos >= bits) {
        w = WindowAt(Data, DataBytes, FillOrder, pos);
        break;
      }
      const bool oneDimensional = (in.Peek(pos) >> 31) != 0;
      ++pos;
      if (oneDimensional) {
        pos = Decode1DRow(Destination, in, Width, pos);
        std::memcpy(ReferenceRow, Destination, rowBytes);
        return pos;
      }
      w = WindowAt(Data, DataBytes, FillOrder, pos);
      continue;
    }
    sawCode = true;
    // Two-dimensional (0000001111) and one-dimensional (000000001111)
    // extensions: uncompressed mode.
    const int extension = zeros == 6 && (v >> 22) == 0b0000001111     ? 10
                          : zeros == 8 && (v >> 20) == 0b000000001111 ? 12
                                                                      : 0;
    if (extension != 0) {
      const bool black = isBlack();
      int col = std::max(a0, 0), colour = black ? 1 : 0;
      const int64_t pos = SkipUncompressed(in, w.Position() + extension, col, Width, colour);
      w = WindowAt(Data, DataBytes, FillOrder, pos);
      a0 = col;
      if ((colour == 1) != black) switchColour();
      continue;
    }
    const bool black = isBlack();
    const int b2 = refData[findB1() + 1];
    if ((v >> 28) == 0b0001) {  // pass
      w.Skip(4);
      if (black) addBlack(a0, b2);
      a0 = b2;
    } else if ((v >> 29) == 0b001) {  // horizontal
      w.Skip(3);
      const int start = std::max(a0, 0);
      const int r1 = ReadRun(w, bits, black ? 1 : 0);
      if (r1 < 0) break;
      const int r2 = ReadRun(w, bits, black ? 0 : 1);
      if (r2 < 0) break;
      const int a1 = std::min(Width, start + r1), a2 = std::min(Width, a1 + r2);
      if (black)
        addBlack(start, a1);
      else
        addBlack(a1, a2);
      a0 = a2;
    } else {
      w.Skip(1);  // no mode code here
    }
  }
  const int64_t pos = w.Position();
  // The row is white but for the black runs: its changing elements are
  // their ends (none at the row's end), then Width twice.
  size_t n = 0;
  for (size_t i = 0; i < runCount; i += 2) {
    PaintBlack(Destination, runData[i], runData[i + 1]);
    runData[n++] = runData[i];
    if (runData[i + 1] < Width) runData[n++] = runData[i + 1];
  }
  runData[n++] = Width;
  runData[n++] = Width;
  std::memcpy(ReferenceRow, Destination, rowBytes);
  last.changeCount = n;
  last.row = ReferenceRow;
  last.width = Width;
  last.bytes.assign(ReferenceRow, ReferenceRow + rowBytes);
  last.valid = true;
  return pos;
}

void IECCITTEncodeMH(const uint8_t* Row, int Width, TStream& Stream, bool& Error) {
  if (Row == nullptr || Width <= 0) return;
  BitOutput out(Stream, Error, nullptr);
  Put1DRow(out, Row, Width);
  out.PadToByte();
}

void IECCITTEncode1D(const uint8_t* Row, int Width, TStream& Stream, bool& Error, TCCITTEncoderState& State) {
  BitOutput out(Stream, Error, &State);
  if (Row == nullptr) {
    out.PadToByte();
    return;
  }
  if (Width <= 0) return;
  out.Put(kEOLCode, kEOLBits);
  Put1DRow(out, Row, Width);
}

void IECCITTEncode2D(const uint8_t* Row, int Width, TStream& Stream, bool& Error, TCCITTEncoderState& State) {
  BitOutput out(Stream, Error, &State);
  if (Row == nullptr) {
    out.Put(kEOLCode, kEOLBits);
    out.PadToByte();
    State.HaveReference = false;
    State.ReferenceRow.clear();
    return;
  }
  if (Width <= 0) return;
  out.Put(kEOLCode, kEOLBits);
  if (!State.HaveReference) {
    out.Put(1, 1);
    Put1DRow(out, Row, Width);
  } else {
    out.Put(0, 1);
    Put2DRow(out, Row, State.ReferenceRow.data(), Width);
  }
  State.ReferenceRow.assign(Row, Row + RowBytes(Width));
  State.HaveReference = true;
}

void IECCITTEncodeG4(const uint8_t* Row, int Width, TStream& Stream, bool& Error, TCCITTEncoderState& State) {
  BitOutput out(Stream, Error, &State);
  if (Row == nullptr) {
    out.Put(kEOLCode, kEOLBits);
    out.Put(kEOLCode, kEOLBits);
    out.PadToByte();
    State.HaveReference = false;
    State.ReferenceRow.clear();
    return;
  }
  if (Width <= 0) return;
  if (!State.HaveReference) State.ReferenceRow.assign(RowBytes(Width), 0);
  Put2DRow(out, Row, State.ReferenceRow.data(), Width);
  State.ReferenceRow.assign(Row, Row + RowBytes(Width));
  State.HaveReference = true;
}
