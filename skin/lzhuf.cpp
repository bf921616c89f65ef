#include "skin/lzhuf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr int kWindowBlanks = TLZH::N - TLZH::F;  // window bytes preset to ' '
constexpr size_t kIoChunk = 4096;

// Upper six bits of a match distance: the first byte of its code names the
// value (code) and how many bits of that byte belong to the code (length).
struct PositionTables {
  std::array<uint8_t, 256> code{};
  std::array<uint8_t, 256> length{};
  // For the encoder: per upper value, its code length and the code bits.
  std::array<uint8_t, 64> encLength{};
  std::array<uint8_t, 64> encBits{};
  PositionTables() {
    for (int c = 0; c < 256; ++c) {
      int value, len;
      if (c < 32) {
        value = 0, len = 3;
      } else if (c < 80) {
        value = 1 + (c - 32) / 16, len = 4;
      } else if (c < 144) {
        value = 4 + (c - 80) / 8, len = 5;
      } else if (c < 192) {
        value = 12 + (c - 144) / 4, len = 6;
      } else if (c < 240) {
        value = 24 + (c - 192) / 2, len = 7;
      } else {
        value = 48 + (c - 240), len = 8;
      }
      code[c] = static_cast<uint8_t>(value);
      length[c] = static_cast<uint8_t>(len);
      encLength[value] = static_cast<uint8_t>(len);
      encBits[value] = static_cast<uint8_t>(c >> (8 - len));
    }
  }
};

const PositionTables& Positions() {
  static const PositionTables tables;
  return tables;
}

[[noreturn]] void ThrowTruncated() { throw ElzhException(kLzhTruncatedMessage); }

}  // namespace

TLZH::TLZH() = default;
TLZH::~TLZH() = default;

void TLZH::AllocTables() {
  try {
    textBuf_.assign(N + F - 1, 0);
    freq_.assign(T + 1, 0);
    prnt_.assign(T + N_CHAR, 0);
    son_.assign(T, 0);
    inBuf_.assign(kIoChunk, 0);
    outBuf_.assign(kIoChunk, 0);
    outLen_ = 0;
  } catch (const std::bad_alloc&) {
    FreeTables();
    throw ElzhException("LZH : Cannot get memory for dictionary tables");
  }
  bitBuf_ = 0;
  bitCount_ = 0;
  validBits_ = 0;
  inPos_ = inLen_ = 0;
}

void TLZH::FreeTables() {
  std::vector<uint8_t>().swap(textBuf_);
  std::vector<uint16_t>().swap(freq_);
  std::vector<int16_t>().swap(prnt_);
  std::vector<int16_t>().swap(son_);
  std::vector<uint8_t>().swap(inBuf_);
  std::vector<uint8_t>().swap(outBuf_);
}

void TLZH::ResetTree() {
  for (int i = 0; i < N_CHAR; ++i) {
    freq_[i] = 1;
    son_[i] = static_cast<int16_t>(i + T);
    prnt_[i + T] = static_cast<int16_t>(i);
  }
  for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
    freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
    son_[j] = static_cast<int16_t>(i);
    prnt_[i] = prnt_[i + 1] = static_cast<int16_t>(j);
  }
  freq_[T] = 0xFFFF;
  prnt_[R] = 0;
}

void TLZH::RebuildTree() {
  // Gather the leaves at the bottom, halving their counts.
  int j = 0;
  for (int i = 0; i < T; ++i) {
    if (son_[i] >= T) {
      freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
      son_[j] = son_[i];
      ++j;
    }
  }
  // Join pairs into inner nodes, keeping the counts in ascending order.
  for (int i = 0, n = N_CHAR; n < T; i += 2, ++n) {
    const uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
    int k = n - 1;
    while (k >= 0 && f < freq_[k]) --k;
    ++k;
    const size_t moved = static_cast<size_t>(n - k);
    std::memmove(&freq_[k + 1], &freq_[k], moved * sizeof(uint16_t));
    freq_[k] = f;
    std::memmove(&son_[k + 1], &son_[k], moved * sizeof(int16_t));
    son_[k] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < T; ++i) {
    const int k = son_[i];
    if (k >= T) {
      prnt_[k] = static_cast<int16_t>(i);
    } else {
      prnt_[k] = prnt_[k + 1] = static_cast<int16_t>(i);
    }
  }
}

void TLZH::UpdateTree(int symbol) {
  if (freq_[R] == MAX_FREQ) RebuildTree();
  int c = prnt_[symbol + T];
  do {
    const uint16_t k = ++freq_[c];
    int l = c + 1;
    if (k > freq_[l]) {
      while (k > freq_[l + 1]) ++l;  // the sentinel freq_[T] stops the scan
      freq_[c] = freq_[l];
      freq_[l] = k;

      const int i = son_[c];
      prnt_[i] = static_cast<int16_t>(l);
      if (i < T) prnt_[i + 1] = static_cast<int16_t>(l);

      const int j = son_[l];
      son_[l] = static_cast<int16_t>(i);
      prnt_[j] = static_cast<int16_t>(c);
      if (j < T) prnt_[j + 1] = static_cast<int16_t>(c);
      son_[c] = static_cast<int16_t>(j);
      c = l;
    }
    c = prnt_[c];
  } while (c != 0);
}

int TLZH::ReadFromStream() {
  if (inPos_ == inLen_) {
    const int64_t got = input_->Read(inBuf_.data(), static_cast<int64_t>(inBuf_.size()));
    inLen_ = got > 0 ? static_cast<size_t>(got) : 0;
    inPos_ = 0;
    if (inLen_ == 0) return -1;
  }
  return inBuf_[inPos_++];
}

int64_t TLZH::BitsLeft() const {
  const int64_t unread = std::max<int64_t>(0, input_->Size() - input_->Position());
  return 8 * (unread + static_cast<int64_t>(inLen_ - inPos_)) + validBits_;
}

void TLZH::WriteToStream(uint8_t b) {
  outBuf_[outLen_++] = b;
  if (outLen_ == kIoChunk) FlushOutput();
}

void TLZH::FlushOutput() {
  if (outLen_ > 0) {
    output_->WriteBuffer(outBuf_.data(), static_cast<int64_t>(outLen_));
    outLen_ = 0;
  }
}

void TLZH::Refill() {
  while (bitCount_ <= 8) {
    const int b = ReadFromStream();
    if (b >= 0) {
      bitBuf_ = static_cast<uint16_t>(bitBuf_ | (b << (8 - bitCount_)));
      validBits_ = static_cast<uint8_t>(validBits_ + 8);
    }
    bitCount_ = static_cast<uint8_t>(bitCount_ + 8);
  }
}

int TLZH::ReadBit() {
  Refill();
  // A bit that never came from the input means the stream was cut short.
  if (validBits_ < 1) ThrowTruncated();
  const int bit = bitBuf_ >> 15;
  bitBuf_ = static_cast<uint16_t>(bitBuf_ << 1);
  --bitCount_;
  --validBits_;
  return bit;
}

int TLZH::ReadByte() {
  Refill();
  if (validBits_ < 8) ThrowTruncated();
  const int b = bitBuf_ >> 8;
  bitBuf_ = static_cast<uint16_t>(bitBuf_ << 8);
  bitCount_ = static_cast<uint8_t>(bitCount_ - 8);
  validBits_ = static_cast<uint8_t>(validBits_ - 8);
  return b;
}

int TLZH::DecodeSymbol() {
  int c = son_[R];
  while (c < T) c = son_[c + ReadBit()];
  c -= T;
  UpdateTree(c);
  return c;
}

int TLZH::DecodePosition() {
  const PositionTables& tables = Positions();
  int i = ReadByte();
  const int high = tables.code[i] << 6;
  for (int j = tables.length[i] - 2; j > 0; --j) i = (i << 1) + ReadBit();
  return high | (i & 63);
}

void TLZH::Unpack(int32_t size, TStream& input, TStream& output, const Watch& watch) {
  if (size <= 0) return;
  // A symbol takes at least one bit and a match's distance at least nine, so
  // no stream codes more than one byte in one bit (a literal) or 60 bytes in
  // ten (a match): 48 bytes per input byte at most. A larger stated size
  // cannot be reached, and is refused before anything is decoded.
  const int64_t left = std::max<int64_t>(0, input.Size() - input.Position());
  if (static_cast<int64_t>(size) > left * kMostBytesPerInputByte) ThrowTruncated();

  input_ = &input;
  output_ = &output;
  AllocTables();
  struct Release {
    TLZH* self;
    ~Release() {
      self->FreeTables();
      self->input_ = self->output_ = nullptr;
    }
  } release{this};

  ResetTree();
  std::fill(textBuf_.begin(), textBuf_.begin() + kWindowBlanks, static_cast<uint8_t>(' '));
  int r = kWindowBlanks;
  int64_t written = 0;
  int64_t nextCheck = kWatchBytes;
  while (written < size) {
    if (written >= nextCheck) {
      nextCheck = written + kWatchBytes;
      // The bound of the start, on what is left: six bytes per input bit.
      if (size - written > BitsLeft() * (kMostBytesPerInputByte / 8)) ThrowTruncated();
      if (watch) {
        FlushOutput();
        watch(written);
      }
    }
    const int c = DecodeSymbol();
    if (c < 256) {
      const uint8_t b = static_cast<uint8_t>(c);
      WriteToStream(b);
      textBuf_[r] = b;
      r = (r + 1) & (N - 1);
      ++written;
    } else {
      const int start = (r - DecodePosition() - 1) & (N - 1);
      const int length = c - 255 + THRESHOLD;
      for (int k = 0; k < length; ++k) {
        const uint8_t b = textBuf_[(start + k) & (N - 1)];
        WriteToStream(b);
        textBuf_[r] = b;
        r = (r + 1) & (N - 1);
        ++written;
      }
    }
  }
  FlushOutput();
}

// ---------------------------------------------------------------------------
// Encoder. It keeps the decoder's adaptive tree in step by updating it with
// every symbol it emits, and finds matches in a linear copy of the history
// (4036 blanks, then the data) that mirrors the decoder's window.

class LzhEncoder {
 public:
  std::vector<uint8_t> Encode(const uint8_t* data, size_t size);

 private:
  void PutBits(uint32_t bits, int count);
  void Flush();
  void EncodeSymbol(int symbol);
  void EncodePosition(int distance);

  TLZH tree_;
  std::vector<uint8_t> out_;
  uint32_t acc_ = 0;
  int accBits_ = 0;
};

void LzhEncoder::PutBits(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((bits >> i) & 1u);
    if (++accBits_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      accBits_ = 0;
    }
  }
}

void LzhEncoder::Flush() {
  if (accBits_ > 0) {
    out_.push_back(static_cast<uint8_t>(acc_ << (8 - accBits_)));
    acc_ = 0;
    accBits_ = 0;
  }
}

void LzhEncoder::EncodeSymbol(int symbol) {
  // Walk from the symbol's leaf to the root; a node's bit is its place
  // among its parent's two children.
  uint8_t path[TLZH::T];
  int n = 0;
  for (int k = tree_.prnt_[symbol + TLZH::T]; k != TLZH::R; k = tree_.prnt_[k]) {
    path[n++] = static_cast<uint8_t>(k - tree_.son_[tree_.prnt_[k]]);
  }
  while (n > 0) PutBits(path[--n], 1);
  tree_.UpdateTree(symbol);
}

void LzhEncoder::EncodePosition(int distance) {
  const PositionTables& tables = Positions();
  const int upper = distance >> 6;
  PutBits(tables.encBits[upper], tables.encLength[upper]);
  PutBits(static_cast<uint32_t>(distance & 63), 6);
}

std::vector<uint8_t> LzhEncoder::Encode(const uint8_t* data, size_t size) {
  tree_.AllocTables();
  tree_.ResetTree();
  out_.clear();
  out_.reserve(size / 2 + 16);

  // The window's blanks, then the data: sized once and filled in place.
  std::vector<uint8_t> history(kWindowBlanks + size, ' ');
  if (size > 0) std::memcpy(history.data() + kWindowBlanks, data, size);
  const size_t total = history.size();

  constexpr int kHashBits = 15;
  constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
  constexpr int kChainLimit = 256;
  std::vector<int32_t> head(size_t{1} << kHashBits, -1);
  std::vector<int32_t> prev(total, -1);
  auto hashAt = [&](size_t p) {
    return ((static_cast<uint32_t>(history[p]) << 10) ^ (static_cast<uint32_t>(history[p + 1]) << 5) ^ history[p + 2]) &
           kHashMask;
  };
  auto insert = [&](size_t p) {
    if (p + 2 >= total) return;
    const uint32_t h = hashAt(p);
    prev[p] = head[h];
    head[h] = static_cast<int32_t>(p);
  };
  for (size_t p = 0; p < static_cast<size_t>(kWindowBlanks); ++p) insert(p);

  size_t p = kWindowBlanks;
  while (p < total) {
    const int maxLen = static_cast<int>(std::min<size_t>(TLZH::F, total - p));
    int best = 0;
    size_t bestPos = 0;
    if (maxLen > TLZH::THRESHOLD) {
      const size_t lowest = p >= static_cast<size_t>(TLZH::N) ? p - TLZH::N : 0;
      int steps = 0;
      for (int32_t s = head[hashAt(p)]; s >= 0 && static_cast<size_t>(s) >= lowest && steps < kChainLimit;
           s = prev[s], ++steps) {
        int len = 0;
        while (len < maxLen && history[s + len] == history[p + len]) ++len;
        if (len > best) {
          best = len;
          bestPos = static_cast<size_t>(s);
          if (best == maxLen) break;
        }
      }
    }
    if (best > TLZH::THRESHOLD) {
      EncodeSymbol(255 - TLZH::THRESHOLD + best);
      EncodePosition(static_cast<int>(p - bestPos - 1));
      for (int k = 0; k < best; ++k) insert(p + k);
      p += best;
    } else {
      EncodeSymbol(history[p]);
      insert(p);
      ++p;
    }
  }
  Flush();
  tree_.FreeTables();
  return std::move(out_);
}

std::vector<uint8_t> TLZH::Pack(const uint8_t* data, size_t size) {
  LzhEncoder encoder;
  return encoder.Encode(data, size);
}
