// The TIFF filter beside the TIFF tools, libtiff called directly and QImage:
// a 4000 x 3000 RGB picture in LZW with differencing (load and save), an A4
// page at 300 dpi in Group 4 (decode and encode), uncompressed and PackBits
// loads. The tools run as processes on files in the temporary folder; their
// time includes starting the process, measured once per iteration.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

const std::string kFolder = "/tmp/endo_tiff_bench_" + std::to_string(::getpid());

std::string Path(const std::string& name) { return kFolder + "/" + name; }

// A text-like A4 page at 300 dpi: lines of black strokes on white.
void FillPage(TIEBitmap& b) {
  b.Allocate(2480, 3508, ie1g);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    std::memset(row, 0xFF, size_t(b.RowLen()));
    if ((y / 40) % 2 == 0 || y < 200 || y > 3300) continue;
    for (int x = 200; x < 2280; ++x)
      if (((x * 7 + y * 3) / 11) % 5 == 0) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
  }
}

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

struct Files {
  std::vector<uint8_t> lzw, none, packbits, g4;
  Files() {
    std::system(("mkdir -p " + kFolder).c_str());
    TIEBitmap picture;
    FillPicture(picture, 4000, 3000);
    lzw = Save(picture, 8, 3, 5);
    none = Save(picture, 8, 3, 0);
    packbits = Save(picture, 8, 3, 8);
    TIEBitmap page;
    FillPage(page);
    g4 = Save(page, 1, 1, 4);
    for (auto [name, bytes] : {std::pair<const char*, std::vector<uint8_t>*>{"lzw.tif", &lzw},
                               {"none.tif", &none},
                               {"packbits.tif", &packbits},
                               {"g4.tif", &g4}}) {
      TMemoryStream s;
      s.WriteBuffer(bytes->data(), int64_t(bytes->size()));
      s.SaveToFile(Path(name));
    }
    std::system(("tiffcp -c none " + Path("g4.tif") + " " + Path("page_none.tif")).c_str());
  }
  ~Files() { std::system(("rm -rf " + kFolder).c_str()); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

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

// A tool command timed by hand (process start included).
void Tool(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " 2>/dev/null").c_str()) != 0) state.SkipWithError("tool failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_TiffLoadLZWPredictor(benchmark::State& state) { Load(state, TheFiles().lzw); }
void BM_TiffcpLZWToNone(benchmark::State& state) {
  TheFiles();
  Tool(state, "tiffcp -c none " + Path("lzw.tif") + " " + Path("out.tif"));
}
void BM_LibTiffReadEncodedStripLZW(benchmark::State& state) {
  TheFiles();
  for (auto _ : state) {
    TIFF* t = TIFFOpen(Path("lzw.tif").c_str(), "r");
    std::vector<uint8_t> buffer(size_t(TIFFStripSize(t)));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) TIFFReadEncodedStrip(t, s, buffer.data(), -1);
    benchmark::DoNotOptimize(buffer.data());
    TIFFClose(t);
  }
}
void BM_TiffSaveLZWPredictor(benchmark::State& state) {
  TIEBitmap picture;
  FillPicture(picture, 4000, 3000);
  for (auto _ : state) benchmark::DoNotOptimize(Save(picture, 8, 3, 5).size());
}
void BM_TiffcpNoneToLZWPredictor(benchmark::State& state) {
  TheFiles();
  Tool(state, "tiffcp -c lzw:2 " + Path("none.tif") + " " + Path("out.tif"));
}
void BM_TiffLoadGroup4Page(benchmark::State& state) { Load(state, TheFiles().g4); }
void BM_TiffcpGroup4ToNone(benchmark::State& state) {
  TheFiles();
  Tool(state, "tiffcp -c none " + Path("g4.tif") + " " + Path("out.tif"));
}
void BM_TiffSaveGroup4Page(benchmark::State& state) {
  TIEBitmap page;
  FillPage(page);
  for (auto _ : state) benchmark::DoNotOptimize(Save(page, 1, 1, 4).size());
}
void BM_TiffcpNoneToGroup4(benchmark::State& state) {
  TheFiles();
  Tool(state, "tiffcp -c g4 " + Path("page_none.tif") + " " + Path("out.tif"));
}
void BM_TiffLoadUncompressed(benchmark::State& state) { Load(state, TheFiles().none); }
void BM_TiffLoadPackBits(benchmark::State& state) { Load(state, TheFiles().packbits); }
void QImageLoad(benchmark::State& state, const char* name) {
  TheFiles();
  for (auto _ : state) {
    QImage image(QString::fromStdString(Path(name)));
    if (image.isNull()) state.SkipWithError("QImage cannot read TIFF here");
    benchmark::DoNotOptimize(image.constBits());
  }
}
void BM_QImageLoadUncompressedTiff(benchmark::State& state) { QImageLoad(state, "none.tif"); }
void BM_QImageLoadPackBitsTiff(benchmark::State& state) { QImageLoad(state, "packbits.tif"); }

}  // namespace

BENCHMARK(BM_TiffLoadLZWPredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpLZWToNone)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LibTiffReadEncodedStripLZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffSaveLZWPredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpNoneToLZWPredictor)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TiffLoadGroup4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpGroup4ToNone)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TiffSaveGroup4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpNoneToGroup4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TiffLoadUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageLoadUncompressedTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLoadPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageLoadPackBitsTiff)->Unit(benchmark::kMillisecond);
