#pragma once
// PostScript writer: a Level 2 document with one picture per page (type code
// 17), fitted into the page box from its top-left corner. A document is
// written in three steps so that pages can be added one after another to the
// same stream: begin (header), add page (any number of times), end (trailer).
// Picture data is run-length, fax (Group 4 or Group 3 two-dimensional) or
// JPEG coded and carried as ASCII85 text, so the document stays 7-bit clean;
// every line ends with CR LF.
//
// The writer raises nothing of its own: a refused picture or page size, a
// coder failure and a short write set the abort flag with a reason.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/stream.h"

class TIEBitmap;
class TIOParamsVals;
struct TFilterProgress;

// An open document: where its "%%Pages:" line begins, where the next page
// (or the trailer) goes, and the pages written so far. JPEG pages are coded
// into Jpeg and their text made in Text, both kept from page to page: each
// page reuses the memory of the one before instead of growing new blocks
// (whose fresh pages cost more than the copies), and the page's text goes
// into the document in one write.
struct TIEPSDocument {
  int64_t PagesLinePosition = 0;
  int64_t EndPosition = 0;
  int PageCount = 0;
  TMemoryStream Jpeg;
  std::vector<uint8_t> Text;
};
using TIEPSHandle = std::unique_ptr<TIEPSDocument>;

// PSCompression values.
enum : uint8_t { psRunLength = 0, psGroup4 = 1, psGroup3 = 2, psJPEG = 3 };

// Writes the header. A short write raises EWriteError.
TIEPSHandle IEBeginPSFile(TStream& Stream, const TIOParamsVals& Params);
// Counts one more page in the "%%Pages:" line (rewritten in place, same
// length) and appends the page at the handle's end position.
void IEAddPSPage(TIEPSDocument& Handle, TStream& Stream, TIEBitmap& Bitmap, TFilterProgress& Progress,
                 TIOParamsVals& Params);
// Writes the trailer at the end position and frees the handle; an empty
// handle does nothing. A short write raises EWriteError.
void IEEndPSFile(TIEPSHandle& Handle, TStream& Stream);
// Begin, one page, end. Nothing is written for a refused picture.
void IEWritePSStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);

// The "%%Title:" text: one line of printable ASCII, other bytes (line breaks
// included) as octal escapes.
std::string IEPSTitleText(std::string_view Title);
