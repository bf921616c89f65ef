#pragma once
// WBMP filter: black-and-white wireless bitmaps of type 0. Width and height
// are the format's multi-byte integers (7 bits a byte, high bit: more bytes
// follow); rows are packed bits, most significant first, 1 white.
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;

// Reads a WBMP at the stream position into an ie1g bitmap. A type or header
// byte other than 0, a size that does not fit, or rows cut short set the
// abort flag with a reason.
void IEReadWBMPStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                      bool ParamsOnly);
// Writes Bitmap (a 1-bit copy when it is not ie1g) as a WBMP. Images wider or
// higher than 255 are cut to 255 on their longer side, keeping the top-left
// corner and the aspect (at least one row or column). A short write sets the
// abort flag.
void IEWriteWBMPStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
