#pragma once
// JPEG filter: moves one image between a JPEG (JFIF) datastream in a stream
// and a TIEBitmap through libjpeg. Options come from and results go to the
// JPEG fields of the parameter block; progress, abort and failure follow the
// filter contract (filter_contract.h).
#include <cstdint>
#include <string>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "platform/base/exception.h"

class TStream;
class TIEBitmap;

// A libjpeg error in the writer or while reading a tables stream; the message
// is the library's text for the error, placeholders written as "?".
class EIEJpegException : public Exception {
 public:
  using Exception::Exception;
};

// Decodes the JPEG found at, or up to 99 bytes after, the stream position into
// Bitmap (always ie24RGB). TableStream (nullptr or another stream) holds a
// tables-only datastream read first. ParamsOnly stops after the header.
// RawColor asks for the stored components without colour conversion.
// Failure sets the abort flag; the rows decoded so far stay in the bitmap.
void IEReadJPEGStream(TStream& Stream, TStream* TableStream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                      TFilterProgress& Progress, bool ParamsOnly, bool RawColor);

// Encodes Bitmap at the stream position. A bitmap that is not ie24RGB is
// encoded from a temporary ie24RGB copy; the caller's bitmap is not changed.
// An empty bitmap sets the abort flag and writes nothing. A library error
// sets the abort flag and raises EIEJpegException.
void IEWriteJPEGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);

// Absolute position of the first FF D8 FF that starts within offsets 0..99 of
// the current position, -1 when none; the position is restored.
int64_t IEIsJPEGStream(TStream& Stream);

// The text of a libjpeg message code as the filter reports it.
std::string IEJpegMessageText(int Code);
