/*
 * Holds untyped item lists, a growing byte array, a stream that only counts, and a hash set of
 * 32-bit values. The lists keep their items as bytes with a stride of ItemSize, and the typed
 * lists add a value range to that. The hash set stores a bucket's first value inline and moves to
 * a linked chain on the first collision.
 */
#include "image/core/ie_lists.h"

#include <algorithm>
#include <cstring>

void TIEList::SetCount(int N) {
  if (N < 0) N = 0;
  items_.resize(static_cast<size_t>(N) * ItemSize);
  count_ = N;
  // Set even if the count stays the same; Clear, by contrast, resets the flag.
  Changed = true;
}

void TIEList::Delete(int Index) {
  if (Index < 0 || Index >= count_) return;
  auto first = items_.begin() + static_cast<std::ptrdiff_t>(Index) * ItemSize;
  items_.erase(first, first + ItemSize);
  --count_;
  Changed = true;
}

void TIEList::Clear() {
  items_.clear();
  count_ = 0;
  Changed = false;
}

void TIEList::Assign(const TIEList* Source) {
  if (!Source || Source == this) return;
  count_ = Source->count_;
  ItemSize = Source->ItemSize;
  Changed = Source->Changed;
  items_ = Source->items_;
}

// Returns the new item's index. Item must supply ItemSize bytes from outside this list, since
// SetCount may move the storage before the copy.
int TIEList::Add(const void* Item) {
  SetCount(count_ + 1);
  std::memcpy(GetItem(count_ - 1), Item, static_cast<size_t>(ItemSize));
  Changed = true;
  return count_ - 1;
}

void TIEIntegerList::Clear() {
  TIEList::Clear();
  RangeMin = RangeMax = RangeStep = CurrentValue = 0;
  // The stride may change here only because the base Clear has just removed the items.
  ItemSize = 4;
}

void TIEIntegerList::Assign(const TIEList* Source) {
  TIEList::Assign(Source);
  // A source of another type, or null, leaves the range fields as they are.
  if (auto* s = dynamic_cast<const TIEIntegerList*>(Source)) {
    RangeMin = s->RangeMin;
    RangeMax = s->RangeMax;
    RangeStep = s->RangeStep;
    CurrentValue = s->CurrentValue;
  }
}

void TIEDoubleList::Clear() {
  TIEList::Clear();
  RangeMin = RangeMax = RangeStep = CurrentValue = 0;
  ItemSize = 8;
}

void TIEDoubleList::Assign(const TIEList* Source) {
  TIEList::Assign(Source);
  if (auto* s = dynamic_cast<const TIEDoubleList*>(Source)) {
    RangeMin = s->RangeMin;
    RangeMax = s->RangeMax;
    RangeStep = s->RangeStep;
    CurrentValue = s->CurrentValue;
  }
}

// Growth and shrinking both leave kGrowth spare bytes, so a run of single-byte appends rarely
// reallocates. Storage is cut only when more than kGrowth bytes would lie idle, which keeps small
// size changes from reallocating back and forth.
void TIEByteArray::SetSize(int64_t N) {
  if (N < 0) N = 0;
  int64_t cap = Capacity();
  if (N > size_) {
    if (N > cap) data_.resize(static_cast<size_t>(N + kGrowth));
  } else if (N < cap - kGrowth) {
    data_.resize(static_cast<size_t>(N + kGrowth));
    data_.shrink_to_fit();
  }
  size_ = N;
}

void TIEByteArray::AppendByte(uint8_t B) {
  SetSize(size_ + 1);
  data_[static_cast<size_t>(size_ - 1)] = B;
}

int64_t TIEByteArray::AppendFromStream(TStream& Stream, int64_t Count) {
  if (Count <= 0) return 0;  // a negative count would cut the array and lose its tail
  int64_t old = size_;
  SetSize(size_ + Count);
  int64_t got = Stream.Read(data_.data() + old, Count);
  if (got < 0) got = 0;
  // A short read gives back the unused part: 500 bytes plus 60 read of 100 requested end at 560.
  size_ = old + got;
  return got;
}

// Reports the full Count as read but leaves the caller's buffer untouched.
int64_t TNulStream::Read(void*, int64_t Count) {
  position_ += Count;
  size_ = std::max(size_, position_);
  return Count;
}

int64_t TNulStream::Write(const void*, int64_t Count) {
  position_ += Count;
  size_ = std::max(size_, position_);
  return Count;
}

int64_t TNulStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      position_ = Offset;
      size_ = std::max(size_, position_);
      break;
    case soCurrent:
      position_ += Offset;
      size_ = std::max(size_, position_);
      break;
    case soEnd:
      position_ = size_ - Offset;
      break;
  }
  return position_;
}

// Makes 2^B buckets, all empty. State 0 means empty, 1 a value held in slot_ with its extra in
// extra_, and 2 a pointer in slot_ to a chain this object owns.
THash1::THash1(int B) : bits_(B), slot_(size_t(1) << B), state_(size_t(1) << B), extra_(size_t(1) << B) {}

THash1::~THash1() {
  for (size_t i = 0; i < slot_.size(); ++i) {
    if (state_[i] != 2) continue;
    auto* item = reinterpret_cast<THash1Item*>(slot_[i]);
    while (item) {
      THash1Item* next = item->Next;
      delete item;
      item = next;
    }
  }
}

// Returns false for a value already present. NewItem stays null if the value went inline, and
// SetExtra then writes to the bucket. Call SetExtra straight after its Insert: a later collision
// moves the inline value into a chain.
bool THash1::Insert(uint32_t Value, int& Bucket, THash1Item*& NewItem) {
  Bucket = static_cast<int>(Value & ((1u << bits_) - 1));
  size_t b = static_cast<size_t>(Bucket);
  NewItem = nullptr;
  switch (state_[b]) {
    case 0:
      slot_[b] = Value;
      state_[b] = 1;
      break;
    case 1: {
      if (static_cast<uint32_t>(slot_[b]) == Value) return false;
      auto* item = new THash1Item{Value, nullptr, 0};
      // The older value becomes the head and takes its extra along. With B = 4, 0x25 and 0x35 both
      // fall into bucket 5, giving the chain 0x25, 0x35.
      auto* head = new THash1Item{static_cast<uint32_t>(slot_[b]), item, extra_[b]};
      slot_[b] = reinterpret_cast<uintptr_t>(head);
      state_[b] = 2;
      NewItem = item;
      break;
    }
    default: {
      auto* item = reinterpret_cast<THash1Item*>(slot_[b]);
      while (true) {
        if (item->Value == Value) return false;
        if (!item->Next) break;
        item = item->Next;
      }
      item->Next = new THash1Item{Value, nullptr, 0};
      NewItem = item->Next;
      break;
    }
  }
  ++count_;
  return true;
}

void THash1::SetExtra(int Bucket, THash1Item* Item, int32_t Extra) {
  if (Item)
    Item->Extra = Extra;
  else
    extra_[static_cast<size_t>(Bucket)] = Extra;
}

// Extra is written only when the value is found.
bool THash1::Find(uint32_t Value, int32_t& Extra) const {
  const size_t b = Value & ((1u << bits_) - 1);
  if (state_[b] == 1 && static_cast<uint32_t>(slot_[b]) == Value) {
    Extra = extra_[b];
    return true;
  }
  if (state_[b] != 2) return false;
  for (auto* item = reinterpret_cast<const THash1Item*>(slot_[b]); item; item = item->Next)
    if (item->Value == Value) {
      Extra = item->Extra;
      return true;
    }
  return false;
}

bool THash1::Add(uint32_t Value) {
  int bucket;
  THash1Item* item;
  return Insert(Value, bucket, item);
}
