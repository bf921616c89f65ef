#pragma once
// Small containers of the image library: typed array lists, a growable byte
// array, a stream that only counts, and a hash set of 32-bit values.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/stream.h"

// Items of ItemSize bytes in one block; reallocated on every change (short lists).
class TIEList {
 public:
  TIEList() { Clear(); }
  virtual ~TIEList() = default;
  virtual void SetCount(int N);
  virtual void Delete(int Index);
  virtual void Clear();
  virtual void Assign(const TIEList* Source);
  int Add(const void* Item);
  void* GetItem(int Index) { return items_.data() + static_cast<size_t>(Index) * ItemSize; }
  int Count() const { return count_; }

  int ItemSize = 0;
  bool Changed = false;

 protected:
  std::vector<uint8_t> items_;
  int count_ = 0;
};

class TIEIntegerList : public TIEList {
 public:
  TIEIntegerList() { Clear(); }
  void Clear() override;
  void Assign(const TIEList* Source) override;
  int32_t GetValue(int Index) { return *static_cast<int32_t*>(GetItem(Index)); }
  int AddValue(int32_t v) { return Add(&v); }
  int32_t RangeMin = 0, RangeMax = 0, RangeStep = 0, CurrentValue = 0;
};

class TIEDoubleList : public TIEList {
 public:
  TIEDoubleList() { Clear(); }
  void Clear() override;
  void Assign(const TIEList* Source) override;
  double GetValue(int Index) { return *static_cast<double*>(GetItem(Index)); }
  int AddValue(double v) { return Add(&v); }
  double RangeMin = 0, RangeMax = 0, RangeStep = 0, CurrentValue = 0;
};

class TIERecordList : public TIEList {
 public:
  explicit TIERecordList(int RecordSize) { ItemSize = RecordSize; }
  void* GetRecord(int Index) { return GetItem(Index); }
  int AddRecord(const void* Record) { return Add(Record); }
};

// Growable bytes with 8192 spare bytes kept at each growth.
class TIEByteArray {
 public:
  TIEByteArray() : data_(kGrowth) {}
  static constexpr int64_t kGrowth = 8192;
  void SetSize(int64_t N);
  int64_t Size() const { return size_; }
  int64_t Capacity() const { return static_cast<int64_t>(data_.size()); }
  uint8_t* Data() { return data_.data(); }
  void AppendByte(uint8_t B);
  int64_t AppendFromStream(TStream& Stream, int64_t Count);

 private:
  std::vector<uint8_t> data_;
  int64_t size_ = 0;
};

// Stores nothing: counts the bytes written or read (output size measurement).
class TNulStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t NewSize) override { size_ = NewSize; }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

struct THash1Item {
  uint32_t Value;
  THash1Item* Next;
  int32_t Extra;
};

// Hash set of 32-bit values with 2^B buckets (distinct-colour counting).
class THash1 {
 public:
  explicit THash1(int B);
  ~THash1();
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;
  // True when Value was new; hands back its bucket and the new chain item (nullptr for a direct slot).
  bool Insert(uint32_t Value, int& Bucket, THash1Item*& NewItem);
  bool Add(uint32_t Value);
  // Stores Extra with the value Insert placed in Bucket (Item: the chain item
  // it handed back, nullptr for a direct slot).
  void SetExtra(int Bucket, THash1Item* Item, int32_t Extra);
  // True when Value is present; Extra gets what was stored with it.
  bool Find(uint32_t Value, int32_t& Extra) const;
  int Count() const { return count_; }
  int BucketState(int Bucket) const { return state_[static_cast<size_t>(Bucket)]; }

 private:
  int bits_;
  std::vector<uintptr_t> slot_;  // value (state 1) or chain head (state 2)
  std::vector<uint8_t> state_;
  std::vector<int32_t> extra_;
  int count_ = 0;
};
