#include "image/formats/tiff_lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/stream.h"

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kMaxEntries = 4096;
// The encoder clears its table before it would assign this code, so that a
// decoder one entry behind never needs a 13th bit.
constexpr int kLastAssigned = 4093;
constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr size_t kOutChunk = 4096;  // coded bytes gathered before a stream write

// The decoder keeps what it decoded since the last clear code in one buffer:
// every table entry is a run of that output (the previous code's string and
// the first byte after it), so a code is emitted by one copy from earlier
// output instead of a walk down its prefix chain.
class Decoder {
 public:
  Decoder(const uint8_t* data, int64_t size, int rowBytes)
      : data_(data), size_(size), rowBytes_(size_t(rowBytes)), row_(size_t(rowBytes) + kSlack) {
    Reset();
  }

  uint8_t* NextRow() {
    while (have_ < start_ + rowBytes_ && !ended_) {
      const int code = ReadCode();
      if (code < 0 || code == kEnd) {
        ended_ = true;
        break;
      }
      if (code == kClear) {
        Reset();
        Compact();
        continue;
      }
      const size_t at = have_;
      size_t len;
      if (code < 256) {
        Reserve(1);
        out_[at] = uint8_t(code);
        len = 1;
      } else if (code < count_) {
        len = length_[code];
        Reserve(len);
        Copy(out_.data() + at, out_.data() + offset_[code], len);
      } else if (code == count_ && prev_ >= 0 && count_ < kMaxEntries) {
        // The string of the previous code followed by its own first byte.
        len = prevLength_ + 1;
        Reserve(len);
        Copy(out_.data() + at, out_.data() + prevOffset_, prevLength_);
        out_[at + prevLength_] = out_[prevOffset_];
      } else {
        return nullptr;  // past the next free entry, or no previous string
      }
      // The previous string and the first byte of this one, which follows it
      // in the output. A full table takes no more entries.
      if (prev_ >= 0 && count_ < kMaxEntries) {
        offset_[count_] = prevOffset_;
        length_[count_] = uint32_t(prevLength_ + 1);
        ++count_;
        // Early change: the width grows one code before it is needed.
        if (count_ + 1 >= (1 << width_) && width_ < 12) ++width_;
      }
      have_ += len;
      prev_ = code;
      prevOffset_ = at;
      prevLength_ = len;
    }
    // The caller may change the row it gets; the output stays the dictionary.
    const size_t ready = have_ > start_ ? std::min(have_ - start_, rowBytes_) : 0;
    if (ready > 0) std::memcpy(row_.data(), out_.data() + start_, ready);
    std::memset(row_.data() + ready, 0, rowBytes_ - ready);
    start_ += ready;
    return row_.data();
  }

 private:
  static constexpr size_t kSlack = 16;  // copies move whole 8-byte words

  void Reset() {
    count_ = kFirstFree;
    width_ = 9;
    prev_ = -1;
  }
  // After a clear code no entry refers to earlier output: only bytes not yet
  // handed out stay.
  void Compact() {
    if (start_ == 0) return;
    std::memmove(out_.data(), out_.data() + start_, have_ - start_);
    have_ -= start_;
    start_ = 0;
  }
  // -1 when the data holds no further whole code.
  int ReadCode() {
    if (bits_ < width_) {
      while (bits_ <= 56 && pos_ < size_) {
        acc_ = (acc_ << 8) | data_[pos_++];
        bits_ += 8;
      }
      if (bits_ < width_) return -1;
    }
    bits_ -= width_;
    return int((acc_ >> bits_) & ((1u << width_) - 1));
  }
  void Reserve(size_t len) {
    const size_t want = have_ + len + kSlack;
    if (out_.size() < want) out_.resize(std::max(want + rowBytes_, out_.size() * 2));
  }
  // Every byte of the source lies before the destination, so word copies
  // that run past len only ever read bytes this copy does not need.
  static void Copy(uint8_t* dst, const uint8_t* src, size_t len) {
    for (size_t i = 0; i < len; i += 8) {
      uint64_t w;
      std::memcpy(&w, src + i, 8);
      std::memcpy(dst + i, &w, 8);
    }
  }

  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
  uint64_t acc_ = 0;
  int bits_ = 0;
  size_t rowBytes_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> row_;
  size_t have_ = 0, start_ = 0;
  size_t offset_[kMaxEntries] = {};
  uint32_t length_[kMaxEntries] = {};
  int count_ = kFirstFree, width_ = 9, prev_ = -1;
  size_t prevOffset_ = 0, prevLength_ = 0;
  bool ended_ = false;
};

class Encoder {
 public:
  explicit Encoder(TStream& stream) : stream_(stream) {
    ClearHash();
    Put(kClear);
  }

  void Code(const uint8_t* data, int count) {
    int i = 0;
    if (prefix_ < 0 && count > 0) prefix_ = data[i++];
    for (; i < count; ++i) {
      const int b = data[i];
      const int32_t key = (int32_t(b) << 12) + prefix_;
      int slot = (b << kHashShift) ^ prefix_;
      if (hashKey_[slot] == key) {
        prefix_ = hashCode_[slot];
        continue;
      }
      if (hashKey_[slot] >= 0) {
        const int step = slot == 0 ? 1 : kHashSize - slot;
        bool found = false;
        do {
          slot -= step;
          if (slot < 0) slot += kHashSize;
          if (hashKey_[slot] == key) {
            found = true;
            break;
          }
        } while (hashKey_[slot] >= 0);
        if (found) {
          prefix_ = hashCode_[slot];
          continue;
        }
      }
      Put(prefix_);
      if (next_ <= kLastAssigned) {
        hashCode_[slot] = uint16_t(next_++);
        hashKey_[slot] = key;
      } else {
        ClearHash();
        next_ = kFirstFree;
        Put(kClear);
        width_ = 9;
      }
      prefix_ = b;
    }
  }

  void Finish() {
    if (prefix_ >= 0) Put(prefix_);
    Put(kEnd);
    if (bits_ > 0) Byte(uint8_t(acc_ << (8 - bits_)));
    Flush();
  }

 private:
  void ClearHash() { std::fill(std::begin(hashKey_), std::end(hashKey_), -1); }
  // Writes a code; the width grows after it once the next free code reaches
  // the widest code of this width (early change).
  void Put(int code) {
    acc_ = (acc_ << width_) | uint32_t(code);
    bits_ += width_;
    while (bits_ >= 8) {
      bits_ -= 8;
      Byte(uint8_t(acc_ >> bits_));
    }
    acc_ &= (1u << bits_) - 1;
    if (code != kClear && code != kEnd && next_ >= (1 << width_) - 1 && width_ < 12) ++width_;
  }
  void Byte(uint8_t b) {
    out_[used_++] = b;
    if (used_ == kOutChunk) Flush();
  }
  void Flush() {
    if (used_ > 0) stream_.WriteBuffer(out_, int64_t(used_));
    used_ = 0;
  }

  TStream& stream_;
  int32_t hashKey_[kHashSize];
  uint16_t hashCode_[kHashSize] = {};
  int prefix_ = -1;
  int next_ = kFirstFree;
  int width_ = 9;
  uint32_t acc_ = 0;
  int bits_ = 0;
  uint8_t out_[kOutChunk];
  size_t used_ = 0;
};

}  // namespace

uint8_t* IETIFFLZWDecompress(const uint8_t* Data, int64_t DataBytes, int RowBytes, void** State) {
  auto* d = static_cast<Decoder*>(*State);
  if (Data == nullptr && d != nullptr) {
    delete d;
    *State = nullptr;
    return nullptr;
  }
  if (d == nullptr) {
    if (Data == nullptr || RowBytes <= 0 || DataBytes < 0) return nullptr;
    d = new Decoder(Data, DataBytes, RowBytes);
    *State = d;
  }
  return d->NextRow();
}

void IETIFFLZWCompress(const uint8_t* Data, int Count, TStream& Stream, void** State) {
  auto* e = static_cast<Encoder*>(*State);
  if (Data == nullptr) {
    if (e == nullptr) return;
    std::unique_ptr<Encoder> owned(e);
    *State = nullptr;
    owned->Finish();
    return;
  }
  if (e == nullptr) {
    e = new Encoder(Stream);
    *State = e;
  }
  e->Code(Data, Count);
}
