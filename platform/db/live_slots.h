#pragma once
// Positions among slots of which some are gone: the records of a data set
// keep their slots while records are deleted, so that a deletion moves
// nothing, and a record's position is the number of live slots before it.
// A Fenwick tree of live slots answers both ways in O(log n).
#include <bit>
#include <cstddef>
#include <vector>

namespace endo::db {

class LiveSlots {
 public:
  // `count` slots, all live.
  void Reset(int count) {
    count_ = live_ = count;
    tree_.assign(size_t(count) + 1, 0);
    for (int i = 1; i <= count; ++i) tree_[size_t(i)] = i & -i;  // each node covers lowbit(i) live slots
    top_ = count > 0 ? int(std::bit_floor(unsigned(count))) : 0;
  }
  // The live slot `slot` is gone.
  void Remove(int slot) {
    --live_;
    for (int i = slot + 1; i <= count_; i += i & -i) --tree_[size_t(i)];
  }
  int LiveCount() const { return live_; }
  // Live slots before `slot` (0 <= slot <= slot count).
  int Rank(int slot) const {
    int n = 0;
    for (int i = slot; i > 0; i -= i & -i) n += tree_[size_t(i)];
    return n;
  }
  // The slot of live slot number k (0-based, k < LiveCount()).
  int Select(int k) const {
    int at = 0;  // slots [0, at) hold k' <= k live slots
    for (int step = top_; step > 0; step >>= 1) {
      const int next = at + step;
      if (next <= count_ && tree_[size_t(next)] <= k) {
        at = next;
        k -= tree_[size_t(next)];
      }
    }
    return at;  // slots [0, at) hold exactly k live ones; slot `at` is live
  }

 private:
  std::vector<int> tree_;  // 1-based
  int count_ = 0;
  int live_ = 0;
  int top_ = 0;  // highest power of two not above count_
};

}  // namespace endo::db
