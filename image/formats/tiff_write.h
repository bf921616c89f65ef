#pragma once
// TIFF writer: one image as a little-endian TIFF page, as a new file or
// inserted into an existing little-endian file, with the TIFF, EXIF and
// metadata fields of the parameter block. Bilevel pages in fax coding, LZW
// (with horizontal differencing for RGB), PackBits, JPEG or none.
#include "image/formats/filter_contract.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Writes Bitmap (nullptr: only the header, the directory tags and the EXIF
// directory) and returns the pages the file holds afterwards (1 for a new
// file, 0 on failure). Append inserts the page before page
// Params.TIFFImageIndex of the file in Stream (after the last page when the
// index is beyond it). A new file's offsets count from the stream position
// where it starts; an insertion's from position 0. Params is updated to the form written (depth,
// samples, photometric, compression). A short write sets the abort flag.
int IEWriteTIFFStream(TStream& Stream, bool Append, TIEBitmap* Bitmap, TIOParamsVals& Params,
                      TFilterProgress& Progress);
