// fuzz-deps: endo_image_view
// Text users type into the number edits of the save-parameter dialog: the
// value is the default or a number within the edit's range, never outside.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "image/view/io_previews.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  struct Range {
    int def, min, max;
  } ranges[] = {{50, 0, 100}, {1000, 0, 1000}, {0, 0, 65535}, {0, 0, 2147483647}};
  for (const Range& r : ranges) {
    const int v = IENumberEditValue(text, r.def, r.min, r.max);
    if (v != r.def && (v < r.min || v > r.max)) __builtin_trap();
  }
  return 0;
}
