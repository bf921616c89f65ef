// fuzz-deps: endo_capture_video
// Format lists and routing texts as the capture component reads them back
// from a device's cache in the key store: size entries ("FMT000"...),
// subtype entries ("SBT000"...), a requested size, and a crossbar routing
// text restored on a crossbar. Input: two bytes of requested width and two
// of height (little-endian), one byte of crossbar inputs, then the size
// entries, a 0 byte, the subtype entries, a 0 byte and the routing text
// (entries one per line).
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/video/video_formats.h"
#include "fuzz/fuzz_support.h"
#include "tests/capture/video/crossbar_fake.h"

namespace {

using endo::capture::test::FakeCrossbar;
using endo::capture::test::FakePin;

std::string Header(int w, int h, int inputs) {
  return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8), static_cast<char>(h & 0xFF),
                     static_cast<char>(h >> 8), static_cast<char>(inputs)};
}

endo::fuzz::Seeds MakeSeeds() {
  const std::string zero(1, '\0');
  return {
      {"webcam.txt", Header(700, 500, 6) + "   320x240\n 160x120\n 320x240\n 640x480" + zero +
                         "{32595559-0000-0010-8000-00AA00389B71}\n{E436EB7D-524F-11CE-9F53-0020AF0BA770}" + zero +
                         "2!1!5!"},
      {"legacy.txt", Header(640, 480, 2) + " 160x120\n 320x240\nbogus" + zero + "YUY2\nYUY2\nRGB24" + zero + "1!9!"},
      {"dv.txt", Header(0, 0, 1) + "    half\n   dc\n  quarter\n half\nfull" + zero + zero + "3!0!0!"}};
}

QStringList Lines(const QString& text) { return text.isEmpty() ? QStringList() : text.split('\n'); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace endo::capture;
  if (size < 5) return 0;
  const int width = data[0] | (data[1] << 8);
  const int height = data[2] | (data[3] << 8);
  const int inputCount = data[4] % 32;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 5), static_cast<qsizetype>(size - 5));
  const QStringList parts = text.split(QChar(0));
  QStringList sizes = Lines(parts.value(0));
  QStringList subtypes = Lines(parts.value(1));
  const QString routing = parts.value(2);

  for (const QString& entry : sizes) {
    int w = 0;
    int h = 0;
    if (ParseSizeEntry(entry, w, h) && (w <= 0 || h <= 0)) __builtin_trap();
    DVResolutionOfEntry(entry);
  }
  const int fallback = 7;
  for (int found :
       {FindNearestSizeIn(sizes, width, height, fallback), FindClosestSizeIn(sizes, width, height, fallback)}) {
    if (found != fallback && (found < 1 || found >= sizes.size())) __builtin_trap();
  }
  const qsizetype sizeCount = sizes.size();
  ReplaceDefaultSize(sizes);
  if (sizes.size() != sizeCount) __builtin_trap();

  for (const QString& subtype : subtypes) {
    TVideoFormat format;
    format.Subtype = subtype;
    PixelFormatOfFormat(format);
  }
  const qsizetype subtypeCount = subtypes.size();
  ReorderSubtypes(subtypes);
  if (subtypes.size() != (subtypeCount == 0 ? 0 : subtypeCount + 1)) __builtin_trap();

  // The routing text on a crossbar of two outputs: nothing outside its inputs is routed.
  std::vector<FakePin> inputs(static_cast<size_t>(inputCount), FakePin{2, -1});
  FakeCrossbar crossbar(inputs, {{12, -1}, {4105, -1}});
  const bool applied = RestoreCrossbarRouting(&crossbar, routing);
  for (const auto& [output, input] : crossbar.routes) {
    if (output < 0 || output > 1 || input < 0 || input >= inputCount) __builtin_trap();
  }
  if (!applied && !crossbar.routes.empty()) __builtin_trap();
  return 0;
}
