#pragma once
// PNM filter: portable bitmaps, grey maps and pixel maps (P1 to P6, text and
// binary) to and from a TIEBitmap. Header comments are kept in PXMComments.
// The content detector IEIsPXMStream is in format_detectors.h.
#include <string>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;

namespace endo::image {

// Reads the header tokens of a PNM stream: characters other than letters,
// digits and "#" separate tokens; "#" starts a comment token that runs to the
// end of the line. Tokens are bounded: a longer run of letters and digits is
// cut (and reads as no number), a longer comment line is cut.
class PxmTokenReader {
 public:
  static constexpr size_t kMaxToken = 64;
  static constexpr size_t kMaxComment = 4096;

  explicit PxmTokenReader(TStream& Stream) : stream_(Stream) {}
  // The next token; empty at the end of the stream. The character ending a
  // run of letters and digits is consumed.
  std::string Next();
  // Next character, -1 at the end.
  int NextChar();
  // Up to Count bytes from the current position (buffered bytes first).
  int64_t ReadBytes(uint8_t* Dest, int64_t Count);

 private:
  TStream& stream_;
  uint8_t buffer_[8192];
  int64_t have_ = 0;
  int64_t at_ = 0;
};

// The number a token holds: decimal digits only, at most 9 of them; -1
// otherwise.
int PxmNumber(const std::string& Token);

}  // namespace endo::image

// Reads a PNM image at the stream position: P1 and P4 into ie1g (set bits
// white), the others into ie24RGB, samples scaled from the file's maximum
// (1 to 65535; above 255 the binary samples are two bytes, most significant
// first) to 0..255. Bad headers, an unknown magic and data cut short set the
// abort flag with a reason.
void IEReadPXMStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                     bool ParamsOnly);
// Writes P4 (BitsPerSample 1 and SamplesPerPixel 1, or an ie1g bitmap), P5
// (8 and 1) or P6 (otherwise, from a 24-bit copy when needed), with
// PXMComments in the header. A short write sets the abort flag.
void IEWritePXMStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
