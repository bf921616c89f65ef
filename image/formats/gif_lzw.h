#pragma once
// LZW coding of GIF image data: the code size byte, then the codes packed
// least significant bit first in sub-blocks. Both procedures keep no global
// state; the I/O module installs them as the process-wide GIF hooks.
#include <cstdint>

class TStream;

// Decodes the image data at the stream position into Dest (Width × Height
// indices, rows top to bottom whatever the interlacing). Pixels the data does
// not reach stay 0. Rejected data (a code size outside 2 to 9, a code past the
// next free one, a full table followed by neither codes nor a clear) puts the
// stream back where the data began.
void IEGIFLZWDecompress(TStream& Stream, int Height, int Width, uint8_t* Dest, bool Interlaced);

// Codes Width × Height indices of BitsPerPixel bits (code size at least 2)
// and writes the code size byte, the sub-blocks and the terminating 0.
void IEGIFLZWCompress(TStream& Stream, int Height, int Width, int BitsPerPixel, const uint8_t* Source, bool Interlaced);

// Row of the n-th row of data in a picture of Height rows (Adam-style GIF
// interlacing: passes from rows 0, 4, 2, 1 with steps 8, 8, 4, 2).
int IEGIFInterlacedRow(int n, int Height);
