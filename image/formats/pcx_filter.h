#pragma once
// PCX filter: PCX images (1, 4 and 8 bits in one plane, 1 bit in four
// planes, 8 bits in three planes) to and from a TIEBitmap, with the
// format's run-length coding and its 256-colour palette at the end.
#include <cstdint>

#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"

class TStream;
class TIEBitmap;

// Reads DataLength bytes of PCX data from the stream position (the 256-colour
// palette is their last 768 bytes). Layouts it cannot decode, inconsistent
// headers and data too short for the picture set the abort flag with a reason.
void IEReadPCXStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, int64_t DataLength,
                     TFilterProgress& Progress, bool ParamsOnly);

// Writes a 1-, 4-, 8- or 24-bit PCX (BitsPerSample × SamplesPerPixel; 1 when
// BitsPerSample is 1), run-length coded when PCXCompression is set. Other
// depths and sizes the header cannot hold are refused.
void IEWritePCXStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
