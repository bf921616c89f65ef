/*
 * Runs each received byte through a small state machine whose state, pending_, outlives a call, so
 * the result does not depend on how the reads cut the stream.
 */
#include "platform/serial/serial_input_filter.h"

namespace endo::serial {

void SerialInputFilter::Configure(bool markedErrors, uint8_t replacement, bool stripNulls) {
  // Switching the marking on or off drops a half-read mark; a new replacement or null setting
  // alone leaves it to be completed.
  if (markedErrors != markedErrors_) pending_ = 0;
  markedErrors_ = markedErrors;
  replacement_ = replacement;
  stripNulls_ = stripNulls;
}

void SerialInputFilter::Emit(uint8_t byte, std::vector<uint8_t>& out) const {
  if (stripNulls_ && byte == 0) return;
  out.push_back(byte);
}

void SerialInputFilter::Process(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (!markedErrors_) {
      Emit(byte, out);
      continue;
    }
    switch (pending_) {
      case 0:
        if (byte == 0xFF) {
          pending_ = 1;
        } else {
          Emit(byte, out);
        }
        break;
      case 1:
        if (byte == 0xFF) {  // a real 0xFF, doubled by the line
          Emit(0xFF, out);
          pending_ = 0;
        } else if (byte == 0x00) {
          pending_ = 2;
        } else {  // not a mark: keep both bytes
          Emit(0xFF, out);
          Emit(byte, out);
          pending_ = 0;
        }
        break;
      default:  // the byte received in error
        // The replacement passes through Emit too, so a replacement of 0 is dropped when nulls are
        // stripped.
        Emit(replacement_, out);
        pending_ = 0;
        break;
    }
  }
}

}  // namespace endo::serial
