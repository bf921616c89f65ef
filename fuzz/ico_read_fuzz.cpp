// fuzz-deps: endo_image_io
// Icon files through the I/O component (a load and a parameters-only read), every entry in turn as
// the input's first byte chooses, the same bytes as a cursor, and the icon writer on what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/format_target.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/writer_seeds.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

constexpr int kType = ioICO;
constexpr const char* kSuffix = ".ico";
constexpr int kSeedVariants = 5;

void SetOptions(TDorozUvIO& io, int i) {
  static const int kBits[] = {1, 4, 8, 24, 32};
  TIOParamsVals& p = io.Params();
  p.ICOSizes = {};
  p.ICOSizes[0] = {16, 16};
  p.ICOSizes[1] = {i == 4 ? 256 : 20, 20};
  p.ICOBitCounts[0] = kBits[i];
  p.ICOBitCounts[1] = kBits[(i + 2) % 5];
  if (i % 2) io.IEBitmap()->GetAlphaChannel()->GetScanline(0)[0] = 0;
}

endo::fuzz::Seeds MakeSeeds() {
  return endo::fuzz::WithCutCopies(endo::fuzz::WriterSeeds(kType, kSuffix, kSeedVariants, SetOptions));
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

constexpr int64_t kMaxRewrittenPixels = 48 * 48;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  TDorozUvIO io;
  io.Params().ICOImageIndex = size > 0 ? data[0] % 4 : 0;
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadStreamOfType(load, ioICO);
  // What was read writes again (small pictures only: the quantizer of a
  // 4-bit entry would otherwise take most of the run).
  const int64_t pixels = int64_t(io.IEBitmap()->Width()) * io.IEBitmap()->Height();
  if (!io.AbortFlag && !io.IEBitmap()->IsEmpty() && io.IEBitmap()->Width() <= 256 && io.IEBitmap()->Height() <= 256 &&
      pixels <= kMaxRewrittenPixels) {
    io.Params().ICOSizes = {};
    io.Params().ICOSizes[0] = {io.IEBitmap()->Width(), io.IEBitmap()->Height()};
    io.Params().ICOBitCounts[0] = size > 1 && (data[1] & 1) ? 4 : 32;
    TMemoryStream out;
    io.SaveStreamOfType(out, ioICO);
  }
  TFixedMemoryStream params(data, static_cast<int64_t>(size));
  io.ReadStreamParamsOfType(params, ioICO);

  std::vector<uint8_t> cursor(data, data + size);
  if (cursor.size() > 2) cursor[2] = 2;
  TDorozUvIO cur;
  TFixedMemoryStream asCursor(cursor.data(), static_cast<int64_t>(cursor.size()));
  cur.LoadStreamOfType(asCursor, ioCUR);
  return 0;
}
