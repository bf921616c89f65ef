#include "image/core/ie_pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kLargePage = size_t(2) << 20;
// Below this the block is left to malloc: a partly used large page would cost
// more than the faults it saves.
constexpr size_t kLargeBlock = size_t(8) << 20;
// Kept blocks: two pictures (one being loaded while the last is shown), of
// at most this much together (two 4000 x 3000 pictures of 48 bits a pixel);
// a larger block goes back to the system at once.
constexpr size_t kKeptBlocks = 2;
constexpr size_t kKeptBytes = size_t(144) << 20;

size_t RoundToLargePages(size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage; }

struct KeptBlock {
  void* block;
  size_t size;  // rounded to large pages
};

struct KeptBlocks {
  std::mutex lock;
  std::vector<KeptBlock> blocks;  // oldest first
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;  // never destroyed: blocks may be freed during exit
  return *kept;
}

}  // namespace

uint8_t* IEAllocPixelMemory(size_t size) {
  if (size < kLargeBlock) return static_cast<uint8_t*>(std::malloc(size));
  const size_t rounded = RoundToLargePages(size);
  {
    KeptBlocks& kept = Kept();
    std::lock_guard guard(kept.lock);
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it)
      if (it->size == rounded) {
        void* block = it->block;
        kept.blocks.erase(it);
        return static_cast<uint8_t*>(block);
      }
  }
  void* block = std::aligned_alloc(kLargePage, rounded);
  if (block == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: where large pages are off the block works as it is.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(block);
}

void IEFreePixelMemory(uint8_t* block, size_t size) {
  if (block == nullptr) return;
  const size_t rounded = RoundToLargePages(size);
  if (size < kLargeBlock || rounded > kKeptBytes) {
    std::free(block);
    return;
  }
  void* dropped = nullptr;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard guard(kept.lock);
    size_t total = rounded;
    for (const KeptBlock& k : kept.blocks) total += k.size;
    // The oldest make room for the newest.
    while (!kept.blocks.empty() && (kept.blocks.size() >= kKeptBlocks || total > kKeptBytes)) {
      total -= kept.blocks.front().size;
      std::free(dropped);
      dropped = kept.blocks.front().block;
      kept.blocks.erase(kept.blocks.begin());
    }
    kept.blocks.push_back({block, rounded});
  }
  std::free(dropped);
}

int IEKeptPixelBlocks() {
  KeptBlocks& kept = Kept();
  std::lock_guard guard(kept.lock);
  return static_cast<int>(kept.blocks.size());
}
