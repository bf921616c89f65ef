#include "app/capture/channel_offsets.h"

#include "image/core/ie_bitmap.h"
#include "image/core/ie_colour_kernels.h"

namespace endo::app {

// The processing component's colour-offset kernel on the whole picture,
// without the component's undo snapshot: a capture keeps no undo history.
void AddChannelOffsets(TIEBitmap& bitmap, int red, int green, int blue) {
  if (red == 0 && green == 0 && blue == 0) return;
  IEIntensityRGBKernel(bitmap, red, green, blue, 0, 0, bitmap.Width(), bitmap.Height(), {}, nullptr);
}

}  // namespace endo::app
