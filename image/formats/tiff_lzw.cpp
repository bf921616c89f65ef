#include "image/formats/tiff_lzw.h"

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

struct Entry {
  uint16_t prefix;  // code of the string without its last byte
  uint16_t length;  // bytes of the string
  uint8_t last;     // last byte
  uint8_t first;    // first byte
};

class Decoder {
 public:
  Decoder(const uint8_t* data, int64_t size, int rowBytes) : data_(data), size_(size), rowBytes_(rowBytes) {
    for (int i = 0; i < 256; ++i) table_[i] = Entry{0, 1, uint8_t(i), uint8_t(i)};
    Reset();
  }

  uint8_t* NextRow() {
    // Bytes decoded beyond the previous row move to the front.
    if (consumed_ > 0) {
      std::memmove(out_.data(), out_.data() + consumed_, have_ - consumed_);
      have_ -= consumed_;
      consumed_ = 0;
    }
    while (have_ < size_t(rowBytes_) && !ended_) {
      const int code = ReadCode();
      if (code < 0 || code == kEnd) {
        ended_ = true;
        break;
      }
      if (code == kClear) {
        Reset();
        continue;
      }
      if (prev_ < 0) {
        // First code after a clear (or of the strip): a literal or an entry
        // the fresh table holds.
        if (code >= count_) return nullptr;
        Emit(code);
        prev_ = code;
        continue;
      }
      if (code < count_) {
        Emit(code);
        Add(prev_, table_[code].first);
      } else if (code == count_) {
        // The string of the previous code followed by its own first byte.
        if (!Add(prev_, table_[prev_].first)) return nullptr;
        Emit(code);
      } else {
        return nullptr;
      }
      prev_ = code;
    }
    if (have_ < size_t(rowBytes_)) {
      Reserve(rowBytes_);
      std::memset(out_.data() + have_, 0, rowBytes_ - have_);
      have_ = rowBytes_;
    }
    consumed_ = rowBytes_;
    return out_.data();
  }

 private:
  void Reset() {
    count_ = kFirstFree;
    width_ = 9;
    prev_ = -1;
  }
  // -1 when the data holds no further whole code.
  int ReadCode() {
    while (bits_ < width_) {
      if (pos_ >= size_) return -1;
      acc_ = (acc_ << 8) | data_[pos_++];
      bits_ += 8;
    }
    bits_ -= width_;
    const int code = int((acc_ >> bits_) & ((1u << width_) - 1));
    acc_ &= (1u << bits_) - 1;
    return code;
  }
  // A full table takes no more entries; the next code must fit in it.
  bool Add(int prefix, uint8_t last) {
    if (count_ >= kMaxEntries) return false;
    const Entry& p = table_[prefix];
    table_[count_] = Entry{uint16_t(prefix), uint16_t(p.length + 1), last, p.first};
    ++count_;
    // Early change: the width grows one code before it is needed.
    if (count_ + 1 >= (1 << width_) && width_ < 12) ++width_;
    return true;
  }
  void Reserve(size_t extra) {
    if (out_.size() < have_ + extra) out_.resize(have_ + extra + size_t(rowBytes_) + 4096);
  }
  void Emit(int code) {
    if (code < 256) {
      Reserve(1);
      out_[have_++] = uint8_t(code);
      return;
    }
    const size_t len = table_[code].length;
    Reserve(len);
    uint8_t* end = out_.data() + have_ + len;
    for (int c = code;;) {
      *--end = table_[c].last;
      if (c < 256) break;
      c = table_[c].prefix;
    }
    have_ += len;
  }

  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
  int rowBytes_;
  std::vector<uint8_t> out_;
  size_t have_ = 0, consumed_ = 0;
  Entry table_[kMaxEntries];
  int count_ = kFirstFree, width_ = 9, prev_ = -1;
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
