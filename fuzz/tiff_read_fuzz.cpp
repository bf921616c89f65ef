// fuzz-deps: endo_image_io
// TIFF data through the TIFF reader (its first three pages, with and without
// pixels) and through the I/O component.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/format_target.h"
#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/tiff_annotations.h"
#include "image/formats/tiff_read.h"
#include "image/formats/tiff_write.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace {

// One page of a 24 × 16 picture written by the library's TIFF writer.
void AddPage(TMemoryStream& out, int bits, int samples, int compression, bool append, bool metadata = false) {
  TIEBitmap bitmap;
  bitmap.Allocate(24, 16, ie24RGB);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // A checkerboard of cells three pixels wide and three rows high, with a ramp along x added, so
    // neighbouring bytes differ. The sum wraps at 256: in row 0, byte 64 lies in cell 7 and gives
    // 200 + 64 = 264, stored as 8.
    for (int x = 0; x < bitmap.Width() * 3; ++x) row[x] = static_cast<uint8_t>(((x / 9 + y / 3) % 2) * 200 + x);
  }
  TIOParamsVals params(nullptr);
  params.BitsPerSample = bits;
  params.SamplesPerPixel = samples;
  params.TIFFCompression = static_cast<uint8_t>(compression);
  // An index beyond the pages a seed holds, which are two at most.
  params.TIFFImageIndex = 99;
  if (metadata) {
    params.HasEXIF = true;
    params.EXIFMake = "Endo";
    params.EXIFExposureTime = 0.01;
    params.IPTCList->AddBufferItem(2, 120, 5, "notes");
    TIEImagingObject& line = params.ImagingAnnotations->Add();
    line.SetMarkType(3);
    line.Points = {{1, 2}, {3, 4}};
  }
  // The progress object keeps only a pointer to this flag, so the flag must live until the write
  // returns.
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  // A second page is added to a stream whose position was left by the first write, so each write
  // begins from the start.
  out.SetPosition(0);
  IEWriteTIFFStream(out, append, &bitmap, params, progress);
}

std::string Page(int bits, int samples, int compression, bool metadata = false) {
  TMemoryStream out;
  AddPage(out, bits, samples, compression, false, metadata);
  return endo::fuzz::Bytes(out.Bytes());
}

endo::fuzz::Seeds MakeSeeds() {
  TMemoryStream pages;
  // The first page starts the file and the second is appended to it, giving one stream with a
  // colour page and a one-bit page of different compression.
  AddPage(pages, 8, 3, 5, false);
  AddPage(pages, 1, 1, 4, true);
  return endo::fuzz::WithCutCopies({{"rgb_lzw", Page(8, 3, 5, true)},
                                    {"rgb_jpeg", Page(8, 3, 7)},
                                    {"rgb_packbits", Page(8, 3, 8)},
                                    {"palette_lzw", Page(8, 1, 5)},
                                    {"grey16", Page(16, 1, 0)},
                                    {"fax_mh", Page(1, 1, 1)},
                                    {"fax_g3_1d", Page(1, 1, 2)},
                                    {"fax_g3_2d", Page(1, 1, 3)},
                                    {"fax_g4", Page(1, 1, 4)},
                                    {"cmyk", Page(8, 4, 8)},
                                    {"two_pages", endo::fuzz::Bytes(pages.Bytes())}});
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  // The options follow the page index: page 0 is read with them all off, page 1 with the native
  // pixel format, page 2 with the orientation applied. A new option tied to an index is therefore
  // tried on that page only.
  for (int index = 0; index < 3; ++index) {
    // A new stream for each pass makes every read start at the first byte, wherever the previous
    // one stopped.
    TFixedMemoryStream stream(data, static_cast<int64_t>(size));
    TIOParamsVals params(nullptr);
    params.TIFFImageIndex = index;
    params.NativePixelFormat = index == 1;
    params.TIFFApplyOrientation = index == 2;
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    TIEBitmap bitmap;
    // The reader gets the address of this pointer, so a mask it hands over is freed at the end of
    // the pass.
    std::unique_ptr<TIEMask> mask;
    int pages = 0;
    IEReadTIFFStream(&bitmap, stream, pages, &params, progress, index == 2, &mask, false, false, index == 1);
  }
  TDorozUvIO io;
  TFixedMemoryStream load(data, static_cast<int64_t>(size));
  io.LoadTIFFStream(load);
  return 0;
}
