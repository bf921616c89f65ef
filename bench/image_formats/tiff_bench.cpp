// The TIFF filter beside libtiff called directly in the same process on the
// same bytes in memory, and beside QImage: a 4000 x 3000 RGB picture in LZW
// with differencing (load and save), an A4 page at 300 dpi in Group 4
// (decode and encode), uncompressed and PackBits loads. libtiff decodes every
// strip into one picture buffer and codes every strip from the rows of the
// picture (blue-green-red turned to red-green-blue as the filter does), with
// the layout of the filter's own files (strips, photometric, predictor).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/image_formats/bench_pictures.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/io_params.h"
#include "image/formats/tiff_read.h"
#include "image/formats/tiff_write.h"
#include "platform/base/stream.h"

namespace {

using endo::bench::FillPicture;

// A text-like A4 page at 300 dpi: lines of black strokes on white.
void FillPage(TIEBitmap& b) {
  // A4 is 210 x 297 mm, which at 300 dots per inch gives 2480 x 3508. Each pixel takes one bit.
  b.Allocate(2480, 3508, ie1g);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    // A set bit is white. The fill covers the whole row length, so bits past the last pixel are
    // white too.
    std::memset(row, 0xFF, size_t(b.RowLen()));
    // Bands of 40 rows alternate: rows 200 to 239 carry strokes (200 / 40 = 5, odd), rows 240 to
    // 279 stay blank. The top and bottom margins are blank as well.
    if ((y / 40) % 2 == 0 || y < 200 || y > 3300) continue;
    // Clears the bit of each black pixel, highest bit first. In row 200 the pixels 205 and 206 are
    // black, since (1442 + 600) / 11 = 185 divides by 5; 206 is byte 25, mask 0x02. The 3 * y term
    // slants the strokes from row to row.
    for (int x = 200; x < 2280; ++x)
      if (((x * 7 + y * 3) / 11) % 5 == 0) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
  }
}

// Makes the sample files and is also the timed save, so a save benchmark repeats exactly the
// arguments that produced its sample. The abort flag is local and outlives the write that polls it
// through progress.
std::vector<uint8_t> Save(TIEBitmap& b, int bits, int samples, int compression) {
  TIOParamsVals params(nullptr);
  params.BitsPerSample = bits;
  params.SamplesPerPixel = samples;
  params.TIFFCompression = uint8_t(compression);
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  progress.AbortFlag = &abort;
  IEWriteTIFFStream(out, false, &b, params, progress);
  return out.Bytes();
}

// Each bitmap must be filled before the saves that read it. The bitmaps stay as members because
// the save benchmarks encode them again.
struct Files {
  TIEBitmap picture, page;
  std::vector<uint8_t> lzw, none, packbits, g4;
  Files() {
    FillPicture(picture, endo::bench::kPictureWidth, endo::bench::kPictureHeight);
    lzw = Save(picture, 8, 3, 5);
    none = Save(picture, 8, 3, 0);
    packbits = Save(picture, 8, 3, 8);
    FillPage(page);
    g4 = Save(page, 1, 1, 4);
  }
};

// Everything is built on the first call. The benchmarks evaluate this before their timed loops, so
// neither the filling nor the sample saves count.
Files& TheFiles() {
  static Files files;
  return files;
}

// The bitmap is new in each pass, so its allocation is timed, just as LibTiffDecode times its new
// buffer. A failed load is recognised by the abort flag being set.
void Load(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    TFixedMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TIOParamsVals params(nullptr);
    std::atomic<bool> abort{false};
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    TIEBitmap bitmap;
    int pages = 0;
    IEReadTIFFStream(&bitmap, s, pages, &params, progress, false, nullptr, false, true, false);
    if (abort) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(bitmap.GetScanline(0));
  }
}

// ---- libtiff on memory

// A TIFF file in memory for libtiff's client interface: read from Input, or
// written into Output.
struct MemoryFile {
  // Not owned: the vector must outlive this object. A null pointer means the file is open for
  // writing, and the callbacks choose their behaviour by it.
  const std::vector<uint8_t>* input = nullptr;
  std::vector<uint8_t> output;
  uint64_t position = 0;

  uint64_t Size() const { return input ? input->size() : output.size(); }

  // Returns fewer bytes than asked near the end and 0 at or past it. With 100 bytes and position
  // 90, a request for 64 gives 10.
  static tsize_t Read(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->input || f->position >= f->input->size()) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), f->input->size() - f->position);
    std::memcpy(buffer, f->input->data() + f->position, n);
    f->position += n;
    return tsize_t(n);
  }
  // Overwrites in place and grows only past the end, since libtiff comes back to the header to
  // store the directory's offset: 4 bytes at position 4 of a 1000-byte file leave the size at
  // 1000. Returning 0 for an input file tells libtiff that the write failed.
  static tsize_t Write(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->input) return 0;
    const uint64_t end = f->position + uint64_t(size);
    if (end > f->output.size()) f->output.resize(end);
    std::memcpy(f->output.data() + f->position, buffer, size_t(size));
    f->position = end;
    return size;
  }
  // The offset is unsigned, so a negative one arrives as a huge number, and the sum wraps to the
  // right position.
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->Size();
    f->position = base + offset;
    return f->position;
  }
  // There is nothing to release, as the MemoryFile belongs to the caller and its output is still
  // read after the close.
  static int Close(thandle_t) { return 0; }
  static toff_t FileSize(thandle_t h) { return static_cast<MemoryFile*>(h)->Size(); }
  // Lends out the input vector itself without a copy. For output it returns 0, and libtiff keeps
  // to the other callbacks.
  static int Map(thandle_t h, tdata_t* base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->input) return 0;
    *base = const_cast<uint8_t*>(f->input->data());
    *size = f->input->size();
    return 1;
  }
  static void Unmap(thandle_t, tdata_t, toff_t) {}

  // The handle is this object's address, so it must neither move nor go away before TIFFClose. The
  // name only appears in libtiff's messages.
  TIFF* Open(const char* mode) {
    return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, FileSize, Map, Unmap);
  }
};

// Every strip of Bytes decoded into a new buffer of the whole picture (as
// the filter makes a new bitmap).
void LibTiffDecode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    std::vector<uint8_t> picture;
    MemoryFile file;
    file.input = &bytes;
    // The m in the mode turns memory mapping off, so libtiff fetches the strips through Read
    // rather than Map.
    TIFF* t = file.Open("rm");
    if (!t) {
      state.SkipWithError("libtiff cannot open it");
      return;
    }
    const tmsize_t stripSize = TIFFStripSize(t);
    const tstrip_t strips = TIFFNumberOfStrips(t);
    // Room for full strips only, although the last may be shorter: 10 rows in strips of 4 get
    // space for 12. So strip s can always start at s times the strip size.
    picture.resize(size_t(stripSize) * strips);
    for (tstrip_t s = 0; s < strips; ++s)
      if (TIFFReadEncodedStrip(t, s, picture.data() + size_t(stripSize) * s, stripSize) < 0)
        state.SkipWithError("strip failed");
    benchmark::DoNotOptimize(picture.data());
    TIFFClose(t);
  }
}

// The layout the filter wrote into Bytes, to write the same with libtiff.
struct Layout {
  // The widths of these fields must match what libtiff stores for each tag, because TIFFGetField
  // writes through untyped pointers. A predictor of 1 means no differencing.
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, predictor = 1, fillOrder = FILLORDER_MSB2LSB;
};

// A file that does not open gives the default layout, whose zero width and zero rows per strip
// LibTiffEncode refuses.
Layout LayoutOf(const std::vector<uint8_t>& bytes) {
  MemoryFile file;
  file.input = &bytes;
  TIFF* t = file.Open("rm");
  Layout l;
  if (!t) return l;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &l.fillOrder);
  // The predictor tag belongs to the codec, and libtiff knows it only while such a codec is
  // active; other files keep the 1.
  if (l.compression == COMPRESSION_LZW) TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &l.predictor);
  TIFFClose(t);
  return l;
}

// The picture's rows coded by libtiff in the layout of Like, strip by strip.
void LibTiffEncode(benchmark::State& state, TIEBitmap& picture, const std::vector<uint8_t>& like) {
  // Read once before the loop, so parsing the sample is not timed.
  const Layout l = LayoutOf(like);
  if (l.width != uint32_t(picture.Width()) || l.rowsPerStrip == 0) {
    state.SkipWithError("no layout to copy");
    return;
  }
  const bool colour = l.samples == 3;
  // The filter's bilevel pages are written with white as 0 when the page
  // says so; the reference turns its bits the same way.
  const bool invertBits = !colour && l.photometric == PHOTOMETRIC_MINISWHITE;
  // TIFF rows are packed to whole bytes: 2480 one-bit pixels take 310 bytes, 4000 colour pixels
  // take 12000.
  const size_t rowBytes = colour ? size_t(l.width) * 3 : (size_t(l.width) + 7) / 8;
  std::vector<uint8_t> strip(rowBytes * l.rowsPerStrip);
  for (auto _ : state) {
    // A new MemoryFile for each pass starts with empty output, so growing it is part of the
    // figure.
    MemoryFile file;
    TIFF* t = file.Open("w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Has to follow the compression tag, which brings in the codec that defines the predictor.
    if (l.compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
    // The last strip takes what is left: a height of 10 with 4 rows per strip gives 4, 4 and 2
    // rows.
    for (uint32_t y0 = 0, s = 0; y0 < l.height; y0 += l.rowsPerStrip, ++s) {
      const uint32_t rows = std::min(l.rowsPerStrip, l.height - y0);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = picture.GetScanline(int(y0 + r));
        uint8_t* out = strip.data() + rowBytes * r;
        if (colour) {
          // Swaps blue and red: for x = 1, out[3] comes from row[5] and out[5] from row[3].
          for (uint32_t x = 0; x < l.width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
          }
        } else if (invertBits) {
          for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(~row[i]);
        } else {
          std::memcpy(out, row, rowBytes);
        }
      }
      // The byte count covers only the rows just filled. A full count for a short last strip would
      // also code rows left from the strip before.
      if (TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(rowBytes * rows)) < 0) state.SkipWithError("strip failed");
    }
    // Closing writes the directory through Write and Seek, so the output is a complete file only
    // after this call.
    TIFFClose(t);
    benchmark::DoNotOptimize(file.output.data());
  }
}

void BM_TiffLoadLZWPredictor(benchmark::State& state) { Load(state, TheFiles().lzw); }
void BM_LibTiffReadEncodedStripLZW(benchmark::State& state) { LibTiffDecode(state, TheFiles().lzw); }
void BM_TiffSaveLZWPredictor(benchmark::State& state) {
  TIEBitmap& picture = TheFiles().picture;
  for (auto _ : state) benchmark::DoNotOptimize(Save(picture, 8, 3, 5).size());
}
// The LZW sample supplies strip height and predictor, so libtiff does the same work as the
// filter's save.
void BM_LibTiffWriteEncodedStripLZWPredictor(benchmark::State& state) {
  LibTiffEncode(state, TheFiles().picture, TheFiles().lzw);
}
void BM_TiffLoadGroup4Page(benchmark::State& state) { Load(state, TheFiles().g4); }
void BM_LibTiffReadEncodedStripGroup4(benchmark::State& state) { LibTiffDecode(state, TheFiles().g4); }
void BM_TiffSaveGroup4Page(benchmark::State& state) {
  TIEBitmap& page = TheFiles().page;
  for (auto _ : state) benchmark::DoNotOptimize(Save(page, 1, 1, 4).size());
}
void BM_LibTiffWriteEncodedStripGroup4(benchmark::State& state) {
  LibTiffEncode(state, TheFiles().page, TheFiles().g4);
}
void BM_TiffLoadUncompressed(benchmark::State& state) { Load(state, TheFiles().none); }
void BM_TiffLoadPackBits(benchmark::State& state) { Load(state, TheFiles().packbits); }
// A Qt without the TIFF plugin reports an error rather than a time. The const access to the pixels
// cannot trigger a copy of the image.
void QImageLoad(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    QImage image;
    if (!image.loadFromData(bytes.data(), int(bytes.size()), "TIFF"))
      state.SkipWithError("QImage cannot read TIFF here");
    benchmark::DoNotOptimize(image.constBits());
  }
}
void BM_QImageLoadUncompressedTiff(benchmark::State& state) { QImageLoad(state, TheFiles().none); }
void BM_QImageLoadPackBitsTiff(benchmark::State& state) { QImageLoad(state, TheFiles().packbits); }

}  // namespace

// Each filter benchmark is followed by its reference, and they run in this order.
BENCHMARK(BM_TiffLoadLZWPredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiffReadEncodedStripLZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffSaveLZWPredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiffWriteEncodedStripLZWPredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLoadGroup4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiffReadEncodedStripGroup4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffSaveGroup4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiffWriteEncodedStripGroup4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLoadUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageLoadUncompressedTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLoadPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageLoadPackBitsTiff)->Unit(benchmark::kMillisecond);
