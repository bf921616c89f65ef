#pragma once
// TIFF reader: one page (image file directory) of a TIFF file into a
// TIEBitmap, its tags into the parameter block, its alpha samples into a
// mask, and the count of pages. Strips and tiles; no compression, modified
// Huffman, Group 3 and 4 fax, LZW, PackBits, JPEG (new and old style);
// bilevel, grey, palette, RGB, CMYK and CIELab pictures.
//
// Failure follows the filter contract: the abort flag and a reason.
#include <cstdint>
#include <memory>

#include "image/formats/filter_contract.h"

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads page Params->TIFFImageIndex. ImageCount receives the number of pages
// in the chain (also when the page is not there, which is no failure).
// Params nullptr: only the pages are counted. ParamsOnly: no pixels, no mask.
// AlphaMask: created when the page has alpha samples and it is null; filled
// with 255 and then the samples. StreamOffset: the TIFF header starts at the
// stream position (every offset relative to it), else at position 0.
// IgnoreAlpha: no mask is touched. AllowNoSize: a page without width and
// length is still decoded (old-style JPEG thumbnails).
void IEReadTIFFStream(TIEBitmap* Bitmap, TStream& Stream, int& ImageCount, TIOParamsVals* Params,
                      TFilterProgress& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>* AlphaMask,
                      bool StreamOffset, bool IgnoreAlpha, bool AllowNoSize);
