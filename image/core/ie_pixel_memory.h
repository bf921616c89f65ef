// Memory blocks for pixel rows.
//
// Large pictures are written row after row straight after they are
// allocated, so most of the cost of a load is the first touch of each
// memory page. Blocks of several megabytes are therefore aligned to and
// advised for the system's large pages, which the kernel maps in a few
// steps instead of thousands, and the last few large blocks given back are
// kept for the next picture of their size (a load after a load, a folder of
// photos from one camera): its rows go into pages the kernel need not map
// and clear again. Every block is released with IEFreePixelMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A block of size bytes (uninitialised: a kept block holds an earlier
// picture's pixels), or nullptr when memory is short.
uint8_t* IEAllocPixelMemory(size_t size);

// Gives back a block of IEAllocPixelMemory, with the size it was asked for.
void IEFreePixelMemory(uint8_t* block, size_t size);

struct IEPixelMemoryFree {
  size_t size = 0;
  void operator()(uint8_t* block) const { IEFreePixelMemory(block, size); }
};
using IEPixelBlock = std::unique_ptr<uint8_t, IEPixelMemoryFree>;

// For tests: how many large blocks are kept now.
int IEKeptPixelBlocks();
