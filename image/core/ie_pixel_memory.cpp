#include "image/core/ie_pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr size_t kLargePage = size_t(2) << 20;
// Below this the block is left to malloc: a partly used large page would cost
// more than the faults it saves.
constexpr size_t kLargeBlock = size_t(8) << 20;

}  // namespace

uint8_t* IEAllocPixelMemory(size_t size) {
  if (size < kLargeBlock) return static_cast<uint8_t*>(std::malloc(size));
  const size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
  void* block = std::aligned_alloc(kLargePage, rounded);
  if (block == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: where large pages are off the block works as it is.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(block);
}
