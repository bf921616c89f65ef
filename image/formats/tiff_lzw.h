#pragma once
// LZW coding of TIFF strips and tiles (compression 5): codes packed most
// significant bit first, clear code 256, end code 257, widths 9 to 12 bits
// with the early change TIFF requires. Both procedures keep no global state;
// the I/O module installs them as the process-wide TIFF hooks.
#include <cstdint>

class TStream;

// Returns the next RowBytes bytes decoded from the strip, or nullptr when the
// data cannot be decoded (a code past the next free entry, or the "previous
// string + first byte" code with no previous string). The first call (State
// nullptr) creates the state over Data[0 .. DataBytes); later calls continue
// in the same strip and ignore Data; a call with Data nullptr releases the
// state and returns nullptr. Nothing is read past DataBytes: when the data
// ends early (or after the end code) the rest of the row is zeros.
uint8_t* IETIFFLZWDecompress(const uint8_t* Data, int64_t DataBytes, int RowBytes, void** State);

// Codes Count bytes and appends the coded bytes to Stream. The first call
// (State nullptr) creates the state and writes the clear code; later calls
// continue the same code stream; a call with Data nullptr ends the strip
// (last code, end code, padding to a byte) and releases the state.
void IETIFFLZWCompress(const uint8_t* Data, int Count, TStream& Stream, void** State);
