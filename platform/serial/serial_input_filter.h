#pragma once
// Received-byte handling that termios does not offer, done on the bytes as
// they are read:
//  - replacing bytes received with a parity error by a chosen character: the
//    line runs with PARMRK, which marks such a byte as 0xFF 0x00 <byte> and
//    doubles a real 0xFF; the filter turns the mark into the replacement and
//    the doubled 0xFF back into one;
//  - dropping null bytes.
// A mark split between two reads is completed by the next read.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace endo::serial {

class SerialInputFilter {
 public:
  // markedErrors: the line marks errors (PARMRK); replacement: the byte put
  // in their place; stripNulls: drop 0x00. A change resets a pending mark.
  void Configure(bool markedErrors, uint8_t replacement, bool stripNulls);

  // Appends the filtered form of data[0..size) to out.
  void Process(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

 private:
  void Emit(uint8_t byte, std::vector<uint8_t>& out) const;

  bool markedErrors_ = false;
  uint8_t replacement_ = 0;
  bool stripNulls_ = false;
  int pending_ = 0;  // 0 none, 1 after 0xFF, 2 after 0xFF 0x00
};

}  // namespace endo::serial
