// Memory blocks for pixel rows.
//
// Large pictures are written row after row straight after they are
// allocated, so most of the cost of a load is the first touch of each
// memory page. Blocks of several megabytes are therefore aligned to and
// advised for the system's large pages, which the kernel maps in a few
// steps instead of thousands. Every block is released with std::free.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of size bytes (uninitialised), or nullptr when memory is short.
uint8_t* IEAllocPixelMemory(size_t size);
