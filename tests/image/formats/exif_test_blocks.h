/*
 * Builds small EXIF blocks in memory as input for tests. The entry helpers turn a text or number
 * into little-endian bytes with its type and count, and ExifBlock sorts the entries by tag and
 * lays them out. Offsets count from the TIFF header, so the six-byte prefix is put in front last.
 */
#pragma once
// Hand-made EXIF blocks, as other writers lay them out: "Exif", 0, 0, a
// little-endian TIFF header and one directory of the given entries, values
// longer than 4 bytes after the directory.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace endo::test {

struct ExifEntry {
  uint16_t tag;
  uint16_t type;  // 2 ASCII, 3 SHORT, 5 RATIONAL
  // Counts values, not bytes: a RATIONAL has count 1 and 8 bytes.
  uint32_t count;
  std::vector<uint8_t> value;
};

inline void PutLEBytes(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline ExifEntry ExifText(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> v(text.begin(), text.end());
  // The closing zero is part of the count, so "abc" has count 4.
  v.push_back(0);
  return {tag, 2, uint32_t(v.size()), v};
}

inline ExifEntry ExifShort(uint16_t tag, uint16_t value) {
  std::vector<uint8_t> v;
  PutLEBytes(v, value, 2);
  return {tag, 3, 1, v};
}

inline ExifEntry ExifRational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  std::vector<uint8_t> v;
  PutLEBytes(v, numerator, 4);
  PutLEBytes(v, denominator, 4);
  return {tag, 5, 1, v};
}

inline std::vector<uint8_t> ExifBlock(std::vector<ExifEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<uint8_t> data;
  // Header, entry count, 12 bytes per entry and the next-directory offset: two entries give 8 + 2
  // + 24 + 4 = 38.
  const uint32_t dataAt = uint32_t(8 + 2 + 12 * entries.size() + 4);
  PutLEBytes(tiff, uint32_t(entries.size()), 2);
  for (const ExifEntry& e : entries) {
    PutLEBytes(tiff, e.tag, 2);
    PutLEBytes(tiff, e.type, 2);
    PutLEBytes(tiff, e.count, 4);
    if (e.value.size() <= 4) {
      std::vector<uint8_t> field = e.value;
      field.resize(4, 0);
      tiff.insert(tiff.end(), field.begin(), field.end());
    } else {
      PutLEBytes(tiff, dataAt + uint32_t(data.size()), 4);
      data.insert(data.end(), e.value.begin(), e.value.end());
    }
  }
  // Zero means that no further directory follows.
  PutLEBytes(tiff, 0, 4);
  tiff.insert(tiff.end(), data.begin(), data.end());
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

}  // namespace endo::test
