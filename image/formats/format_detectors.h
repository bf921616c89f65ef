#pragma once
// Content detectors of the formats the format detection knows. Each looks at
// the stream from its current position and restores the position.
class TStream;

// PNG signature 137 "PNG".
bool IEIsPNGStream(TStream& Stream);
// Icon (type 1) or cursor (type 2) directory: at least 23 bytes, reserved 0,
// the type, a non-zero count and consistent directory entries.
bool IEIsICOStream(TStream& Stream);
bool IEIsCURStream(TStream& Stream);
// Targa header: image type 1, 2, 3, 9, 10 or 11, colour-map type below 2,
// pixel depth 1, 4, 8, 16, 24 or 32.
bool IEIsTGAStream(TStream& Stream);
// PBM/PGM/PPM header: "P1".."P6", a width and a height above 0 (and a maximum
// value token for all but P1 and P4).
bool IEIsPXMStream(TStream& Stream);
// JPEG 2000: the JP2 signature box, or the code stream's FF4F FF51 start.
bool IEIsJP2Stream(TStream& Stream);
bool IEIsJ2KStream(TStream& Stream);
