#pragma once
// The EXIF block of a JPEG APP1 marker bound to the parameter block.
#include <cstdint>
#include <vector>

class TIOParamsVals;
struct TIEEXIFValues;

// Builds the EXIF block of Params (resolution from DPIX/DPIY in inches,
// orientation from TIFFOrientation, every other EXIF value as it is).
std::vector<uint8_t> IESaveEXIFBlock(TIOParamsVals& Params);

// Reads an EXIF block into Params: 1 when it was read, 0 when it is not an
// EXIF block (Params unchanged; a block shorter than its 6-byte header is not
// one). Sets HasEXIF, creates EXIFThumbnail and, with DecodeThumbnail, decodes
// a JPEG thumbnail into it (a parameters-only read leaves it empty). A
// resolution the block does not carry leaves DPIX/DPIY as they are.
int IELoadEXIFBlock(const void* Data, int64_t Length, TIOParamsVals& Params, bool DecodeThumbnail = true);

// The values of an EXIF block as the block holds them (resolutions in its
// own unit, not turned into DPIX/DPIY); false when Data is not an EXIF block.
// A damaged structure yields the values read before the damage.
bool IEReadEXIFValues(const void* Data, int64_t Length, TIEEXIFValues& Values);

// Copies every EXIF value from Source to Dest; orientation and resolution go
// through Dest's setters; the image description is taken from Source's
// TIFFImageDescription (where a TIFF read keeps tag 270). HasEXIF and the
// thumbnail are not copied.
void IECopyEXIFInfo(const TIOParamsVals& Source, TIOParamsVals& Dest);
