#pragma once
// Fax coding of bilevel rows: modified Huffman (one-dimensional) and
// modified READ (two-dimensional) coding as in fax Group 3, and Group 4.
//
// Decoded rows are ie1g rows: white is a 1 bit, black a 0 bit. Rows given to
// the encoders have white as 0 bits. Every decoder is given the length of its
// data and reads nothing beyond it; a row whose data ends early keeps white
// where nothing was decoded. Width 0 decodes and codes nothing.
#include <cstdint>
#include <vector>

class TStream;

// One T.4 one-dimensional row starting at BitPosition; an EOL (with any fill
// bits before it) met before the row's first code is skipped. FillOrder 2:
// the least significant bit of each byte comes first. Returns the bit
// position after the row.
int64_t IECCITTDecode1D(uint8_t* Destination, const uint8_t* Data, int64_t DataBytes, int Width, int FillOrder,
                        int64_t BitPosition);
// One modified Huffman row from bit 0; returns the whole bytes used.
int64_t IECCITTDecodeMH(uint8_t* Destination, const uint8_t* Data, int64_t DataBytes, int Width, int FillOrder);
// One row of two-dimensional coding against ReferenceRow (ceil(Width / 8)
// bytes, white 1 bits), into which the decoded row is copied. An EOL at the
// start of the row is followed by a tag bit (1: the row is one-dimensional).
// FillBits: zero bits before an EOL are fill. Returns the bit position after
// the row.
int64_t IECCITTDecode2D(uint8_t* Destination, const uint8_t* Data, int64_t DataBytes, bool FillBits, int FillOrder,
                        int64_t BitPosition, uint8_t* ReferenceRow, int Width);

// Encoder state of one strip: the bits not yet written as a byte and the
// reference row of the two-dimensional schemes.
struct TCCITTEncoderState {
  int PendingCount = 0;  // 0 to 7
  uint8_t PendingByte = 0;
  bool HaveReference = false;
  std::vector<uint8_t> ReferenceRow;
};

// Each encoder appends coded bytes to Stream; a short write sets Error.
// A call with Row nullptr ends the strip (see each one) and resets State.
// One modified Huffman row, padded with 0 bits to a whole byte.
void IECCITTEncodeMH(const uint8_t* Row, int Width, TStream& Stream, bool& Error);
// One T.4 one-dimensional row: EOL, then the runs, continuing the bit stream.
// End of strip: the pending bits padded to a byte.
void IECCITTEncode1D(const uint8_t* Row, int Width, TStream& Stream, bool& Error, TCCITTEncoderState& State);
// One T.4 two-dimensional row: EOL, tag bit (1 for the strip's first row,
// coded in one dimension; 0 for the others, coded against the previous row).
// End of strip: one EOL and the pending bits padded to a byte.
void IECCITTEncode2D(const uint8_t* Row, int Width, TStream& Stream, bool& Error, TCCITTEncoderState& State);
// One Group 4 row coded against the previous one (all white at first).
// End of strip: two EOLs, padding to a byte.
void IECCITTEncodeG4(const uint8_t* Row, int Width, TStream& Stream, bool& Error, TCCITTEncoderState& State);
