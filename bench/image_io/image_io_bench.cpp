// JPEG load and save through the I/O component beside libjpeg called
// directly on the same data with the same options (integer DCT, quality 80,
// blue-green-red rows, one scanline per call).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdlib>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"

namespace {

// Gives each channel its own pattern, stored blue first: at x = 16, y = 10 blue is 160 >> 6 = 2,
// green is 10 + 60 = 70 and red is 16 ^ 10 = 26. Larger values wrap at 256.
void FillPicture(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>((x * y) >> 6);
      row[x * 3 + 1] = static_cast<uint8_t>(y + ((x >> 4) & 1) * 60);
      row[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
}

// Saves with the component's default options. Both load benchmarks decode this file, so they see
// the same bytes.
std::vector<uint8_t> EncodedPicture(int width, int height) {
  TDorozUvIO io;
  FillPicture(*io.IEBitmap(), width, height);
  TMemoryStream out;
  io.SaveJPEGStream(out);
  return out.Bytes();
}

// Ten loads of one picture into one bitmap (its storage used again), as a
// viewer stepping through pictures of one camera does.
void TenLoadsIntoOneBitmap(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = EncodedPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TDorozUvIO io;
  for (auto _ : state) {
    // One pass is ten loads, so the reported time is for ten pictures. Each load needs a new
    // stream to start at byte 0.
    for (int i = 0; i < 10; ++i) {
      TFixedMemoryStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
      io.LoadJPEGStream(in);
      if (io.AbortFlag) state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(io.IEBitmap()->GetScanline(0));
  }
}

// The same ten decodes by libjpeg into one buffer, bottom-up rows of blue,
// green and red as the bitmap keeps them.
void TenDecodesIntoOneBuffer(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = EncodedPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      jpeg_decompress_struct ci{};
      jpeg_error_mgr err{};
      endo::test::BeginReferenceDecode(ci, err, jpeg);
      // Both options must be set before jpeg_start_decompress, which takes them up. The
      // blue-green-red order is a libjpeg-turbo extension.
      ci.out_color_space = JCS_EXT_BGR;
      ci.dct_method = JDCT_ISLOW;
      jpeg_start_decompress(&ci);
      // Rounds the row up to a multiple of 4 bytes: a width of 1918 gives 5754, which becomes
      // 5756, while 1920 gives 5760 and stays.
      const size_t stride = (static_cast<size_t>(ci.output_width) * 3 + 3) & ~size_t(3);
      pixels.resize(stride * ci.output_height);
      while (ci.output_scanline < ci.output_height) {
        // Scanline 0 is the top of the picture and goes to the last row of the buffer: for a
        // height of 1080, row 1079.
        JSAMPROW row = pixels.data() + stride * (ci.output_height - 1 - ci.output_scanline);
        jpeg_read_scanlines(&ci, &row, 1);
      }
      jpeg_finish_decompress(&ci);
      jpeg_destroy_decompress(&ci);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}

void SaveThroughComponent(benchmark::State& state) {
  TDorozUvIO io;
  FillPicture(*io.IEBitmap(), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // A new stream in each pass, so no save appends to the one before.
    TMemoryStream out;
    io.SaveJPEGStream(out);
    if (io.AbortFlag) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.Memory());
  }
}

void SaveWithLibjpeg(benchmark::State& state) {
  TIEBitmap bitmap;
  FillPicture(bitmap, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    jpeg_compress_struct ci{};
    jpeg_error_mgr err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    endo::test::BeginDirectEncode(ci, err, &buffer, &size, bitmap.Width(), bitmap.Height(), 3, JCS_EXT_BGR, JCS_YCbCr);
    // Unit 1 means dots per inch, so the header states 300 x 300.
    ci.density_unit = 1;
    ci.X_density = ci.Y_density = 300;
    ci.dct_method = JDCT_ISLOW;
    // TRUE keeps the quantisation tables within the 8-bit range of baseline JPEG.
    jpeg_set_quality(&ci, 80, TRUE);
    jpeg_start_compress(&ci, TRUE);
    for (int y = 0; y < bitmap.Height(); ++y) {
      JSAMPROW row = bitmap.GetScanline(y);
      jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    benchmark::DoNotOptimize(buffer);
    // The output buffer is left to the caller: destroying the compressor does not release it, so
    // each pass frees its own.
    std::free(buffer);
  }
}

// The arguments are width and height, read back as range(0) and range(1). One macro keeps loads
// and saves on the same two sizes.
#define SIZES Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)
BENCHMARK(TenLoadsIntoOneBitmap)->SIZES;
BENCHMARK(TenDecodesIntoOneBuffer)->SIZES;
BENCHMARK(SaveThroughComponent)->SIZES;
BENCHMARK(SaveWithLibjpeg)->SIZES;

}  // namespace
