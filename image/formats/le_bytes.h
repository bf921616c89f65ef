/*
 * Reads and writes unsigned 16- and 32-bit values one byte at a time, lowest first, so neither
 * host byte order nor pointer alignment matters.
 */
#pragma once
// Little-endian fields of file headers.
#include <cstdint>

namespace endo::image {

inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Bits 16 and up of v are dropped.
inline void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace endo::image
