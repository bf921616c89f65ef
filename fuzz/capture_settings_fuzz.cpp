// fuzz-deps: endo_capture_video
// Texts the capture component reads back from the key store: crossbar
// routing texts, subtype identifiers, identifiers of extra filters and
// analog standard names. Input: one byte giving the crossbar's output count,
// then the text.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/video/cap_settings.h"
#include "capture/video/graph_helpers.h"
#include "fuzz/fuzz_support.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"routing.txt", std::string("\x03") + "3!2!2!0!"},
          {"damaged.txt", std::string("\x03") + "3!2!x!0!"},
          {"subtype.txt", std::string("\x00", 1) + "{32595559-0000-0010-8000-00AA00389B71}"},
          {"standard.txt", std::string("\x01") + "PAL N COMBO"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int outputs = data[0];
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  std::vector<int> inputs;
  if (ParseRoutingText(text, outputs, inputs) && static_cast<int>(inputs.size()) != outputs) __builtin_trap();
  SubtypeDisplayName(text);
  endo::capture::TextToGuid(text);
  AnalogStandardBit(text);
  uint32_t compression = 0;
  int bits = 0;
  CompressionFromName(text, compression, bits);
  return 0;
}
