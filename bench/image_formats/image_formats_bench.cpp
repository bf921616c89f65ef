// The raster format filters beside libpng called directly and QImage: PNG
// load and save (level 6) of a 4000 x 3000 RGB picture and a 1920 x 1080
// palette picture, BMP 24-bit and RLE8 loads, GIF LZW decoding and encoding
// of 1920 x 1080 indices beside giflib.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "bench/image_formats/bench_pictures.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/bmp_filter.h"
#include "image/formats/gif_lzw.h"
#include "image/formats/png_filter.h"
#include "platform/base/stream.h"

namespace {

using endo::bench::FillPicture;

// Cells 9 pixels wide and 5 rows high share one index, so each row is made of short equal runs
// that RLE8 and LZW can shorten. At x = 100, y = 50 the index is 11 ^ 10 = 1.
void FillIndices(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie8p);
  // Up to entry 85 the three bytes are simply i, 2i and 3i (85 gives 0x55AAFF). From 86 on, the
  // low byte carries into the next one.
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, uint32_t(i * 0x010203));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    // At 1920 x 1080 the operands reach 213 and 215, so the XOR already fits in a byte. The mask
    // matters only for larger sizes.
    for (int x = 0; x < w; ++x) row[x] = uint8_t(((x / 9) ^ (y / 5)) & 255);
  }
}

// Produces the input files of the PNG load benchmarks and is itself the timed body of the filter's
// save benchmarks. Setting up the parameters and growing the stream therefore count in the save
// times. Callers pass 3 samples for the RGB picture and 1 for the palette picture.
std::vector<uint8_t> SavePNG(TIEBitmap& b, int samples) {
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = samples;
  params.BitsPerSample = 8;
  params.PNGCompression = 6;
  params.PNGFilter = 5;  // the library's choice
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  // Only a pointer to the flag is stored, so the flag has to live until the writer returns.
  progress.AbortFlag = &abort;
  IEWritePNGStream(out, b, params, progress, nullptr);
  return out.Bytes();
}

// Read cursor over an encoded file, shared by the libpng and giflib callbacks. It refers to the
// bytes without copying them, so the vector must outlive it. Since reading moves the position,
// each decode needs a new one.
struct Input {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
};

// libpng expects exactly n bytes and the callback has no return value for a short read, so this
// relies on a complete file such as SavePNG returns.
void ReadFromVector(png_structp png, png_bytep data, size_t n) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  std::memcpy(data, in->bytes.data() + in->at, n);
  in->at += n;
}

// Appends without clearing, so the caller supplies an empty vector for each encode.
void AppendToVector(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// libpng alone with the filter's transformations: expansion to blue-green-red rows.
void LibpngDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Input in{bytes};
  png_set_read_fn(png, &in, &ReadFromVector);
  png_read_info(png, info);
  // The transformations have to be requested after the header is read and before
  // png_read_update_info. Expansion turns palette indices into three bytes per pixel.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_bgr(png);
  // Makes the row size below describe the transformed rows. For the palette picture that is 1920 *
  // 3 = 5760 bytes, not the 1920 of the stored indices, and the buffer must hold the larger rows.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  // The benchmarks pass the same vector every round, so after the first decode this resize needs
  // no new memory.
  pixels.resize(rowBytes * h);
  for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels.data() + rowBytes * y, nullptr);
  // Reads the chunks left after the last row, up to the end of the file, so that the whole file is
  // part of the timing.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

// libpng alone writing blue-green-red rows, or 8-bit indices with their
// palette, at level 6.
void LibpngEncode(TIEBitmap& b, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &AppendToVector, nullptr);
  // The bitmap's own pixel format selects the branch. Both kinds have 8 bits per sample, so the
  // scanlines can go to libpng without repacking.
  const bool indexed = b.PixelFormat() == ie8p;
  png_set_IHDR(png, info, png_uint_32(b.Width()), png_uint_32(b.Height()), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    png_color plte[256];
    for (int i = 0; i < 256; ++i) {
      const TRGB c = b.GetPaletteEntry(i);
      // Palette colours are matched by component name, so they need no byte swap, unlike the RGB
      // rows below.
      plte[i] = png_color{c.r, c.g, c.b};
    }
    // libpng copies the entries, so the local array may go out of scope before the header is
    // written.
    png_set_PLTE(png, info, plte, 256);
  }
  // Must come before the first row is compressed. It equals the level SavePNG asks for, which
  // keeps the two encoders comparable.
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  // The file stores red first while the bitmap's rows hold blue first. Indexed rows have one byte
  // per pixel and nothing to swap.
  if (!indexed) png_set_bgr(png);
  for (int y = 0; y < b.Height(); ++y) png_write_row(png, b.GetScanline(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

// Filled on the first call and then shared by the RGB benchmarks, so they all code the same
// pixels. The library may run a benchmark function several times to settle its iteration count,
// and the static picture is not rebuilt then. Callers fetch it before their loop and must leave it
// unchanged.
TIEBitmap& RGBPicture() {
  static TIEBitmap b;
  if (b.IsEmpty()) FillPicture(b, endo::bench::kPictureWidth, endo::bench::kPictureHeight);
  return b;
}

// Same arrangement as RGBPicture: filled once, shared, and only read by the callers.
TIEBitmap& PalettePicture() {
  static TIEBitmap b;
  if (b.IsEmpty()) FillIndices(b, 1920, 1080);
  return b;
}

void BM_PNGLoadRGB_Filter(benchmark::State& state) {
  const std::vector<uint8_t> file = SavePNG(RGBPicture(), 3);
  // Kept outside the loop so that one bitmap receives every load. The stream is made anew each
  // round because reading moves its position.
  TIEBitmap b;
  for (auto _ : state) {
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    TIOParamsVals params(nullptr);
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    IEReadPNGStream(in, b, params, progress, false, mask, false);
  }
}
void BM_PNGLoadRGB_Libpng(benchmark::State& state) {
  const std::vector<uint8_t> file = SavePNG(RGBPicture(), 3);
  // Reused across rounds, so only the first decode allocates the pixels. The QImage benchmark
  // below makes a new image each round and includes that allocation.
  std::vector<uint8_t> pixels;
  for (auto _ : state) LibpngDecode(file, pixels);
}
void BM_PNGLoadRGB_QImage(benchmark::State& state) {
  const std::vector<uint8_t> file = SavePNG(RGBPicture(), 3);
  for (auto _ : state) {
    QImage image;
    image.loadFromData(file.data(), int(file.size()), "PNG");
    benchmark::DoNotOptimize(image.bits());
  }
}
// The pictures are made before the clock starts.
void BM_PNGSaveRGB_Filter(benchmark::State& state) {
  TIEBitmap& b = RGBPicture();
  for (auto _ : state) benchmark::DoNotOptimize(SavePNG(b, 3));
}
void BM_PNGSaveRGB_Libpng(benchmark::State& state) {
  TIEBitmap& b = RGBPicture();
  for (auto _ : state) {
    // A new vector each round: its growth is timed, as the growth of the memory stream is in
    // SavePNG.
    std::vector<uint8_t> out;
    LibpngEncode(b, out);
    benchmark::DoNotOptimize(out.data());
  }
}
void QImageSave(benchmark::State& state, TIEBitmap& b) {
  QImage image;
  // The conversion to QImage happens once, before the loop, so only the PNG coding and the growth
  // of the byte array are timed.
  b.CopyToTBitmap(image);
  for (auto _ : state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt maps quality to a level as (100 - q) * 9 / 91 in integers: 67 * 9 / 91 gives 6, while 60
    // * 9 / 91 gives 5.
    image.save(&buffer, "PNG", 33);  // quality 33: zlib level 6 (40 gives level 5)
  }
}
void BM_PNGSaveRGB_QImage(benchmark::State& state) { QImageSave(state, RGBPicture()); }
// Palette pictures loaded as blue-green-red rows (beside libpng expanding
// them) and, with NativePixelFormat, as indices (as QImage keeps them).
void PNGLoadPalette(benchmark::State& state, bool native) {
  const std::vector<uint8_t> file = SavePNG(PalettePicture(), 1);
  TIEBitmap b;
  for (auto _ : state) {
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    TIOParamsVals params(nullptr);
    // Has to be set before the read. The same one-sample file serves both modes, so the difference
    // between the two benchmarks is the cost of producing the expanded rows.
    params.NativePixelFormat = native;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    IEReadPNGStream(in, b, params, progress, false, mask, false);
  }
}
void BM_PNGLoadPalette_Filter(benchmark::State& state) { PNGLoadPalette(state, false); }
void BM_PNGLoadPalette_FilterNative(benchmark::State& state) { PNGLoadPalette(state, true); }
void BM_PNGLoadPalette_Libpng(benchmark::State& state) {
  const std::vector<uint8_t> file = SavePNG(PalettePicture(), 1);
  std::vector<uint8_t> pixels;
  for (auto _ : state) LibpngDecode(file, pixels);
}
void BM_PNGLoadPalette_QImage(benchmark::State& state) {
  const std::vector<uint8_t> file = SavePNG(PalettePicture(), 1);
  for (auto _ : state) {
    QImage image;
    image.loadFromData(file.data(), int(file.size()), "PNG");
    benchmark::DoNotOptimize(image.bits());
  }
}
void BM_PNGSavePalette_Filter(benchmark::State& state) {
  TIEBitmap& b = PalettePicture();
  for (auto _ : state) benchmark::DoNotOptimize(SavePNG(b, 1));
}
void BM_PNGSavePalette_Libpng(benchmark::State& state) {
  TIEBitmap& b = PalettePicture();
  for (auto _ : state) {
    std::vector<uint8_t> out;
    LibpngEncode(b, out);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_PNGSavePalette_QImage(benchmark::State& state) { QImageSave(state, PalettePicture()); }

// With rle 0 and 3 samples it makes the 24-bit file, with rle 1 and 1 sample the RLE8 file. It is
// called only while a benchmark is being prepared, never inside a timed loop.
std::vector<uint8_t> SaveBMP(TIEBitmap& b, int samples, int rle) {
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = samples;
  params.BitsPerSample = 8;
  params.BMPCompression = uint8_t(rle);
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  IEWriteBMPStream(out, b, params, progress);
  return out.Bytes();
}
// Times decoding alone, into one bitmap reused by all rounds, while stream, parameters and abort
// flag are made anew.
void BMPLoad(benchmark::State& state, const std::vector<uint8_t>& file) {
  TIEBitmap b;
  for (auto _ : state) {
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    TIOParamsVals params(nullptr);
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    IEReadBMPStream(in, b, 0, params, progress, false, false);
  }
}
void QImageLoad(benchmark::State& state, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    QImage image;
    image.loadFromData(file.data(), int(file.size()), "BMP");
    benchmark::DoNotOptimize(image.bits());
  }
}
// The file is a temporary bound to the reference parameter. It lives until BMPLoad returns, and it
// is encoded before the loop starts.
void BM_BMPLoad24_Filter(benchmark::State& state) { BMPLoad(state, SaveBMP(RGBPicture(), 3, 0)); }
void BM_BMPLoad24_QImage(benchmark::State& state) { QImageLoad(state, SaveBMP(RGBPicture(), 3, 0)); }
void BM_BMPLoadRLE8_Filter(benchmark::State& state) { BMPLoad(state, SaveBMP(PalettePicture(), 1, 1)); }
void BM_BMPLoadRLE8_QImage(benchmark::State& state) { QImageLoad(state, SaveBMP(PalettePicture(), 1, 1)); }

// Packs the rows into one block without gaps, 1920 * 1080 = 2,073,600 bytes, as both GIF encoders
// here are given it. Copying row by row keeps any padding of the bitmap's scanlines out.
std::vector<uint8_t> PaletteIndices() {
  TIEBitmap& b = PalettePicture();
  std::vector<uint8_t> indices(size_t(b.Width()) * b.Height());
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(&indices[size_t(y) * b.Width()], b.GetScanline(y), size_t(b.Width()));
  return indices;
}

int GifToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  // giflib takes a count other than n as a failed write, so the full length is reported.
  return n;
}

int GifFromInput(GifFileType* gif, GifByteType* data, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  // Never hands out more than is left: with 10 bytes remaining and n = 255 it copies 10 and
  // returns 10, and the next call returns 0. giflib recognises the end of the data by the short
  // count.
  const size_t take = std::min(size_t(n), in->bytes.size() - in->at);
  std::memcpy(data, in->bytes.data() + in->at, take);
  in->at += take;
  return int(take);
}

// giflib writing the same indices line by line (a whole file: screen and
// image descriptors around the coded data).
std::vector<uint8_t> GiflibEncode(const std::vector<uint8_t>& indices, int w, int h) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifToVector, &error);
  // Without colours given, giflib zeroes the map. That does no harm here because the LZW data
  // depends on the indices only; the 256 entries are what sets 8 bits per pixel.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  // The order is fixed by the format: screen, then image descriptor, then exactly h lines of w
  // pixels. The image passes no map of its own and so uses the screen's.
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  // The cast is there because giflib's parameter is not const. At 8 bits per pixel every byte is a
  // valid index and the values stay as they are.
  for (int y = 0; y < h; ++y) EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * size_t(w)), w);
  // Closing writes the trailer, so the output is complete only after this call. The map is freed
  // separately because giflib keeps its own copy.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

void BM_GIFEncode1080(benchmark::State& state) {
  TIEBitmap& b = PalettePicture();
  const std::vector<uint8_t> indices = PaletteIndices();
  for (auto _ : state) {
    TMemoryStream out;
    // Height comes before width here, the reverse of GiflibEncode. Only the coded image data is
    // written, without the screen and image descriptors that giflib adds.
    IEGIFLZWCompress(out, b.Height(), b.Width(), 8, indices.data(), false);
  }
}
void BM_GIFEncode1080_Giflib(benchmark::State& state) {
  TIEBitmap& b = PalettePicture();
  const std::vector<uint8_t> indices = PaletteIndices();
  for (auto _ : state) benchmark::DoNotOptimize(GiflibEncode(indices, b.Width(), b.Height()));
}
void BM_GIFDecode1080(benchmark::State& state) {
  TIEBitmap& b = PalettePicture();
  std::vector<uint8_t> indices = PaletteIndices();
  // Coded once before the loop; the rounds only read this stream.
  TMemoryStream coded;
  IEGIFLZWCompress(coded, b.Height(), b.Width(), 8, indices.data(), false);
  for (auto _ : state) {
    TFixedMemoryStream in(coded.Memory(), coded.Size());
    // Decodes over the array the data was coded from. That is harmless, as the coded stream is
    // separate and each round writes the whole picture again.
    IEGIFLZWDecompress(in, b.Height(), b.Width(), indices.data(), false);
  }
}
void BM_GIFDecode1080_Giflib(benchmark::State& state) {
  TIEBitmap& b = PalettePicture();
  const std::vector<uint8_t> file = GiflibEncode(PaletteIndices(), b.Width(), b.Height());
  for (auto _ : state) {
    // A new cursor each round starts at the first byte; a used one would report the end of the
    // data at once.
    Input in{file};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, GifFromInput, &error);
    // Reads the whole file and allocates the image's pixels, which DGifCloseFile frees again. Both
    // are timed, whereas the filter's decoder writes into an array that already exists.
    DGifSlurp(gif);
    benchmark::DoNotOptimize(gif->SavedImages);
    DGifCloseFile(gif, &error);
  }
}

// Benchmarks run in the order of registration, so each filter result is printed next to its
// references. Among the palette loads, the plain filter stands beside libpng, as both expand to
// colour rows, and the native one beside QImage, as both keep indices.
BENCHMARK(BM_PNGLoadRGB_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadRGB_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadRGB_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSaveRGB_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSaveRGB_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSaveRGB_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadPalette_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadPalette_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadPalette_FilterNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLoadPalette_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSavePalette_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSavePalette_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGSavePalette_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoad24_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoad24_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoadRLE8_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoadRLE8_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFEncode1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFEncode1080_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFDecode1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFDecode1080_Giflib)->Unit(benchmark::kMillisecond);

}  // namespace
