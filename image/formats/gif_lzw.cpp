#include "image/formats/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/stream.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;
constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr int kSubBlock = 254;

// Where the decoded pixels go: rows in data order, mapped to picture rows.
class PixelSink {
 public:
  PixelSink(uint8_t* dest, int width, int height, bool interlaced)
      : dest_(dest), width_(width), height_(height), interlaced_(interlaced) {}
  void Put(uint8_t v) {
    if (row_ >= height_) return;
    if (x_ == 0) line_ = dest_ + int64_t(interlaced_ ? IEGIFInterlacedRow(row_, height_) : row_) * width_;
    line_[x_] = v;
    if (++x_ == width_) {
      x_ = 0;
      ++row_;
    }
  }

 private:
  uint8_t* dest_;
  int width_, height_;
  bool interlaced_;
  int row_ = 0, x_ = 0;
  uint8_t* line_ = nullptr;
};

}  // namespace

int IEGIFInterlacedRow(int n, int Height) {
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = Height > kStart[pass] ? (Height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return Height;  // past the picture
}

void IEGIFLZWDecompress(TStream& Stream, int Height, int Width, uint8_t* Dest, bool Interlaced) {
  const int64_t start = Stream.Position();
  uint8_t m = 0;
  if (Stream.Read(&m, 1) != 1 || m < 2 || m > 9) {
    Stream.SetPosition(start);
    return;
  }
  std::vector<uint8_t> data;
  for (uint8_t len = 0; Stream.Read(&len, 1) == 1 && len != 0;) {
    const size_t at = data.size();
    data.resize(at + len);
    const int64_t got = Stream.Read(data.data() + at, len);
    data.resize(at + size_t(std::max<int64_t>(got, 0)));
    if (got != len) break;
  }
  if (Width <= 0 || Height <= 0) return;
  std::memset(Dest, 0, size_t(Width) * size_t(Height));
  if (data.empty()) return;

  std::vector<uint16_t> prefix(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes), first(kMaxCodes), stack(kMaxCodes + 1);
  const int clear = 1 << m, end = clear + 1;
  for (int i = 0; i < clear; ++i) {
    suffix[size_t(i)] = uint8_t(i);
    first[size_t(i)] = uint8_t(i);
  }
  int next = clear + 2, width = m + 1, prev = -1;
  PixelSink sink(Dest, Width, Height, Interlaced);
  auto emit = [&](int code) {
    int n = 0;
    for (; code >= clear; code = prefix[size_t(code)]) stack[size_t(n++)] = suffix[size_t(code)];
    stack[size_t(n++)] = uint8_t(code);
    while (n > 0) sink.Put(stack[size_t(--n)]);
  };
  const uint64_t bits = uint64_t(data.size()) * 8;
  for (uint64_t pos = 0; pos + uint64_t(width) <= bits;) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++pos)
      if (data[size_t(pos >> 3)] & (1u << (pos & 7))) code |= 1 << i;
    if (code == clear) {
      next = clear + 2;
      width = m + 1;
      prev = -1;
      continue;
    }
    if (code == end) return;
    if (prev < 0) {
      // The first code after a clear (or of data without one) stands alone.
      if (code >= clear) code = 0;
      emit(code);
      prev = code;
      continue;
    }
    if (code > next || (code == next && next >= kMaxCodes)) {
      Stream.SetPosition(start);
      return;
    }
    if (next < kMaxCodes) {
      // A full table keeps its codes until a clear code comes (deferred clear).
      prefix[size_t(next)] = uint16_t(prev);
      suffix[size_t(next)] = code < next ? first[size_t(code)] : first[size_t(prev)];
      first[size_t(next)] = first[size_t(prev)];
      ++next;
      if (next == (1 << width) && width < kMaxWidth) ++width;
    }
    emit(code);
    prev = code;
  }
}

void IEGIFLZWCompress(TStream& Stream, int Height, int Width, int BitsPerPixel, const uint8_t* Source,
                      bool Interlaced) {
  const int m = std::max(BitsPerPixel, 2);
  const int clear = 1 << m, end = clear + 1;
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int accBits = 0, width = m + 1, next = clear + 2;
  auto put = [&](int code) {
    acc |= uint32_t(code) << accBits;
    accBits += width;
    while (accBits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      accBits -= 8;
    }
    if (next > (1 << width) - 1 && width < kMaxWidth) ++width;
  };
  std::vector<int32_t> keys(kHashSize, -1);
  std::vector<uint16_t> codes(kHashSize);
  put(clear);
  const int64_t total = int64_t(Width) * Height;
  auto pixel = [&](int64_t i) {
    const int n = int(i / Width), x = int(i % Width);
    const int row = Interlaced ? IEGIFInterlacedRow(n, Height) : n;
    return int(Source[int64_t(row) * Width + x]) & (clear - 1);
  };
  if (total > 0) {
    int prefix = pixel(0);
    for (int64_t i = 1; i < total; ++i) {
      const int p = pixel(i);
      const int32_t key = (int32_t(p) << 12) + prefix;
      int slot = (p << kHashShift) ^ prefix;
      const int step = slot == 0 ? 1 : kHashSize - slot;
      while (keys[size_t(slot)] != -1 && keys[size_t(slot)] != key) {
        slot -= step;
        if (slot < 0) slot += kHashSize;
      }
      if (keys[size_t(slot)] == key) {
        prefix = codes[size_t(slot)];
        continue;
      }
      put(prefix);
      if (next < kMaxCodes) {
        keys[size_t(slot)] = key;
        codes[size_t(slot)] = uint16_t(next++);
      } else {
        std::fill(keys.begin(), keys.end(), -1);
        next = clear + 2;
        put(clear);
        width = m + 1;
      }
      prefix = p;
    }
    put(prefix);
  }
  put(end);
  if (accBits > 0) out.push_back(uint8_t(acc));
  const uint8_t size = uint8_t(m);
  Stream.WriteBuffer(&size, 1);
  for (size_t at = 0; at < out.size(); at += kSubBlock) {
    const uint8_t n = uint8_t(std::min<size_t>(kSubBlock, out.size() - at));
    Stream.WriteBuffer(&n, 1);
    Stream.WriteBuffer(out.data() + at, n);
  }
  const uint8_t zero = 0;
  Stream.WriteBuffer(&zero, 1);
}
