#pragma once
// Texts remembered by identity. Preparing a report asks for the same few
// texts on every record (memo lines, their expressions, field names), each
// time as the very same shared string. A text handed in again at the same
// address with the same length is found here without hashing or comparing
// its characters. Every entry keeps its own reference to its text, so while
// the entry lives the characters can neither change (a write detaches the
// writer's copy) nor be freed and reused for another text: the same address
// and length mean the same characters.
#include <QString>
#include <array>
#include <cstddef>
#include <utility>

template <typename T, std::size_t Slots = 64>
class TRMIdentityCache {
 public:
  // The value remembered for Key, or null. The pointer is good until the
  // next Put or Clear.
  const T* Find(const QString& Key) const {
    const Slot& s = slots_[SlotOf(Key)];
    return s.used && s.key.constData() == Key.constData() && s.key.size() == Key.size() ? &s.value : nullptr;
  }
  // Remembers Value for Key, in place of whatever shared its slot.
  const T& Put(const QString& Key, T Value) {
    Slot& s = slots_[SlotOf(Key)];
    s.key = Key;
    s.value = std::move(Value);
    s.used = true;
    return s.value;
  }
  void Clear() {
    for (Slot& s : slots_) s = Slot();
  }

 private:
  struct Slot {
    QString key;
    T value{};
    bool used = false;
  };
  static std::size_t SlotOf(const QString& Key) {
    const auto at = reinterpret_cast<quintptr>(Key.constData());
    return std::size_t((at >> 4) ^ (at >> 12)) % Slots;
  }
  std::array<Slot, Slots> slots_;
};
