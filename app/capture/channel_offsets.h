#pragma once
// Colour offsets of a captured picture: one value per channel added to every
// pixel, through the processing component's colour-offset kernel. The capture
// windows call this one function.
class TIEBitmap;

namespace endo::app {

// Adds red, green and blue to the channels of a 24-bit bitmap's pixels,
// each result held within 0..255. Other pixel formats are left unchanged.
void AddChannelOffsets(TIEBitmap& bitmap, int red, int green, int blue);

}  // namespace endo::app
