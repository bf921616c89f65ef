// fuzz-deps: endo_platform_okcard
// The simulated card's setting text (environment or key store): what it
// accepts is a card the library can convert and save frames of.
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/okcard/okcard_config.h"
#include "platform/okcard/okcard_frames.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"plain.txt", "simulated"},
          {"card.txt", "simulated;type=2070;format=2;bits=16;width=720;height=576;masks=0;sequence=1;buffer=4"},
          {"fail.txt", "simulated;fail=okCaptureToScreen,okSaveImageFile"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace endo::okcard;
  CardConfig config;
  if (!ParseCardConfig(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &config))
    return 0;
  if (!FormatValid(config.formatCode, config.bits) || config.width < kMinSide || config.width > kMaxSide ||
      config.height < kMinSide || config.height > kMaxSide || config.bufferFrames < 0 ||
      config.bufferFrames > kMaxBufferFrames)
    std::abort();
  // A small corner of the card's frame in its own format converts and saves.
  const int width = std::min(config.width, 32), height = std::min(config.height, 32);
  const int bits = StoredBits(config.formatCode, config.bits);
  std::vector<uint8_t> bytes(static_cast<size_t>(RowBytes(width, bits) * height));
  OkBlockInfo block;
  block.iWidth = width;
  block.iHeight = -height;
  block.iBitCount = static_cast<int16_t>(config.bits);
  block.iFormType = static_cast<int16_t>(config.formatCode);
  block.lpBits = bytes.data();
  block.dwBufferSize = static_cast<uint32_t>(bytes.size());
  if (!ConvertFrame(TestFrame(config.width, config.height, 1), block, 0) || BlockToBmp(block).isEmpty()) std::abort();
  return 0;
}
