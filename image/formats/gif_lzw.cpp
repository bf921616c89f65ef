#include "image/formats/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/stream.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;
// The encoder's table of (prefix code, pixel) pairs: twice the codes a
// table holds, so that at most half the slots are taken and probes stay short.
constexpr int kHashSize = 8192;
constexpr int kSubBlock = 254;

// Four bytes of coded data as a little-endian word (the data carries 4 zero
// bytes beyond its end, so a code near the end reads them).
inline uint32_t Word(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// Decodes the coded bytes (Data, Bits bits) into Out, Total pixels in data
// order; returns the pixels written. Refused: a code the table cannot hold
// ended the data.
int64_t DecodeCodes(const uint8_t* Data, uint64_t Bits, int M, uint8_t* Out, int64_t Total, bool& Refused) {
  // Each code's string: its last pixel, the code before it, its first
  // pixel and its length, so a string is written straight to its place from
  // the end back.
  uint16_t prefix[kMaxCodes];
  uint16_t length[kMaxCodes];
  uint8_t suffix[kMaxCodes], first[kMaxCodes];
  const int clear = 1 << M, end = clear + 1;
  for (int i = 0; i < clear; ++i) {
    suffix[i] = first[i] = uint8_t(i);
    length[i] = 1;
    prefix[i] = 0;
  }
  int next = clear + 2, width = M + 1, prev = -1;
  int64_t o = 0;
  auto emit = [&](int code) {
    const int64_t n = std::min<int64_t>(length[code], Total - o);
    int c = code;
    for (int k = length[code] - 1; k >= n; --k) c = prefix[c];  // pixels past the picture
    for (int64_t k = n - 1; k >= 0; --k) {
      Out[o + k] = suffix[c];
      c = prefix[c];
    }
    o += n;
  };
  for (uint64_t pos = 0; pos + uint64_t(width) <= Bits && o < Total;) {
    const int code = int((Word(Data + (pos >> 3)) >> (pos & 7)) & ((1u << width) - 1));
    pos += uint64_t(width);
    if (code == clear) {
      next = clear + 2;
      width = M + 1;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      // The first code after a clear (or of data without one) stands alone.
      const int single = code >= clear ? 0 : code;
      emit(single);
      prev = single;
      continue;
    }
    if (code > next || (code == next && next >= kMaxCodes)) {
      Refused = true;
      break;
    }
    if (next < kMaxCodes) {
      // A full table keeps its codes until a clear code comes (deferred clear).
      prefix[next] = uint16_t(prev);
      suffix[next] = code < next ? first[code] : first[prev];
      first[next] = first[prev];
      length[next] = uint16_t(length[prev] + 1);
      ++next;
      if (next == (1 << width) && width < kMaxWidth) ++width;
    }
    emit(code);
    prev = code;
  }
  return o;
}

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
  const int64_t total = int64_t(Width) * Height;
  if (data.empty()) {
    std::memset(Dest, 0, size_t(total));
    return;
  }
  const uint64_t bits = uint64_t(data.size()) * 8;
  data.resize(data.size() + 4, 0);
  // Interlaced rows are decoded in data order first, then put in place.
  std::vector<uint8_t> ordered(Interlaced ? size_t(total) : 0);
  uint8_t* out = Interlaced ? ordered.data() : Dest;
  bool refused = false;
  const int64_t written = DecodeCodes(data.data(), bits, m, out, total, refused);
  // Pixels the data does not reach are index 0.
  std::memset(out + written, 0, size_t(total - written));
  if (Interlaced)
    for (int n = 0; n < Height; ++n)
      std::memcpy(Dest + int64_t(IEGIFInterlacedRow(n, Height)) * Width, out + int64_t(n) * Width, size_t(Width));
  if (refused) Stream.SetPosition(start);
}

void IEGIFLZWCompress(TStream& Stream, int Height, int Width, int BitsPerPixel, const uint8_t* Source,
                      bool Interlaced) {
  const int m = std::max(BitsPerPixel, 2);
  const int clear = 1 << m, end = clear + 1;
  // The coded bytes; grown by doubling, checked once per code (a code adds
  // at most 2 bytes).
  std::vector<uint8_t> out(4096);
  size_t used = 0;
  uint32_t acc = 0;
  int accBits = 0, width = m + 1, next = clear + 2;
  auto put = [&](int code) {
    if (used + 2 > out.size()) out.resize(out.size() * 2);
    acc |= uint32_t(code) << accBits;
    accBits += width;
    while (accBits >= 8) {
      out[used++] = uint8_t(acc);
      acc >>= 8;
      accBits -= 8;
    }
    if (next > (1 << width) - 1 && width < kMaxWidth) ++width;
  };
  std::vector<int32_t> keys(kHashSize, -1);
  std::vector<uint16_t> codes(kHashSize);
  put(clear);
  if (Width > 0 && Height > 0) {
    int prefix = -1;
    for (int n = 0; n < Height; ++n) {
      const uint8_t* row = Source + int64_t(Interlaced ? IEGIFInterlacedRow(n, Height) : n) * Width;
      for (int x = 0; x < Width; ++x) {
        const int p = row[x] & (clear - 1);
        if (prefix < 0) {
          prefix = p;
          continue;
        }
        const int32_t key = (int32_t(p) << 12) + prefix;
        const int mixed = (prefix << 8) | p;
        int slot = ((mixed >> 12) ^ mixed) & (kHashSize - 1);
        while (keys[size_t(slot)] != -1 && keys[size_t(slot)] != key) slot = (slot + 1) & (kHashSize - 1);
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
    }
    put(prefix);
  }
  put(end);
  if (accBits > 0) out[used++] = uint8_t(acc);
  out.resize(used);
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
