#pragma once
// The coder of skin archives: LZSS over a 4096-byte window whose symbols
// (256 literal bytes and match lengths 3 to 60) are coded with an adaptive
// Huffman code; match distances use a fixed code for their upper six bits.
// Bits are packed most significant first.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/stream.h"

// Failures of the coder, with fixed English messages.
class ElzhException : public Exception {
 public:
  using Exception::Exception;
};

// Raised when the coded stream ends before the stated size is reached.
inline constexpr const char* kLzhTruncatedMessage = "LZH : Unexpected end of compressed data";

class TLZH {
 public:
  static constexpr int N = 4096;                      // window size
  static constexpr int F = 60;                        // longest match
  static constexpr int THRESHOLD = 2;                 // matches are longer than this
  static constexpr int N_CHAR = 256 - THRESHOLD + F;  // 314 symbols
  static constexpr int T = 2 * N_CHAR - 1;            // 627 tree nodes
  static constexpr int R = T - 1;                     // root
  static constexpr uint16_t MAX_FREQ = 0x8000;        // rebuild limit

  TLZH();
  ~TLZH();
  TLZH(const TLZH&) = delete;
  TLZH& operator=(const TLZH&) = delete;

  // Decodes from the input stream's position until at least `size` bytes
  // have been written to the output stream (a match is always copied whole,
  // so the output may pass `size`). A size of 0 or less writes nothing.
  // Raises ElzhException when the input ends before that, without decoding
  // anything when the input is too short for `size` in any stream, and as
  // soon as the input left is too short for the bytes still to come.
  // `watch`, when given, is called with the count written each time another
  // kWatchBytes have reached the output stream; it may raise to stop.
  static constexpr int64_t kWatchBytes = 64 * 1024;
  // A symbol takes at least one bit and a match's distance at least nine:
  // no stream codes more than 60 bytes in ten bits.
  static constexpr int64_t kMostBytesPerInputByte = 48;
  using Watch = std::function<void(int64_t written)>;
  void Unpack(int32_t size, TStream& input, TStream& output, const Watch& watch = {});

  // Codes `size` bytes into a stream that Unpack(size, ...) restores. The
  // last byte is padded with zero bits.
  static std::vector<uint8_t> Pack(const uint8_t* data, size_t size);

 private:
  void AllocTables();
  void FreeTables();
  void ResetTree();
  void UpdateTree(int symbol);
  void RebuildTree();
  int ReadBit();
  int ReadByte();
  void Refill();
  int DecodeSymbol();
  int DecodePosition();
  // Buffered stream access.
  int ReadFromStream();      // next input byte, -1 at the end
  int64_t BitsLeft() const;  // input bits not yet decoded
  void WriteToStream(uint8_t b);
  void FlushOutput();

  friend class LzhEncoder;

  // Bit input: up to 16 bits buffered; `validBits_` of them came from real
  // input bytes, the rest are the zero padding read past the end.
  uint16_t bitBuf_ = 0;
  uint8_t bitCount_ = 0;
  uint8_t validBits_ = 0;

  std::vector<uint8_t> textBuf_;
  std::vector<uint16_t> freq_;
  std::vector<int16_t> prnt_;
  std::vector<int16_t> son_;

  TStream* input_ = nullptr;
  TStream* output_ = nullptr;
  std::vector<uint8_t> inBuf_;
  size_t inPos_ = 0;
  size_t inLen_ = 0;
  std::vector<uint8_t> outBuf_;
  size_t outLen_ = 0;
};
