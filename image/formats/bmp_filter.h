#pragma once
// BMP filter: Windows bitmap files and headerless DIBs to and from a
// TIEBitmap. Options come from and results go to the BMP fields of the
// parameter block; progress, abort and failure follow the filter contract.
#include <cstdint>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;

// Reads the bitmap at the stream position. DataLength: bytes of the image
// from there (0 or less: unknown, the file header's size or the stream's end
// bounds it). NoFileHeader: the data starts with the info header. Data that
// cannot be decoded (unknown compressions, cut or damaged data, sizes over
// the pixel limit) sets the abort flag with a reason; the bitmap is
// allocated only when the data can fill it.
void IEReadBMPStream(TStream& Stream, TIEBitmap& Bitmap, int64_t DataLength, TIOParamsVals& Params,
                     TFilterProgress& Progress, bool ParamsOnly, bool NoFileHeader);

// Writes Bitmap as a bitmap file at the stream position and leaves the
// position after it. Depth from BitsPerSample/SamplesPerPixel (1, 4, 8 or
// 24), header from BMPVersion, run-length coding from BMPCompression.
// Params.Palette becomes the palette written. Pixel formats the depth does
// not take are converted on a copy; the caller's bitmap is not changed.
void IEWriteBMPStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
