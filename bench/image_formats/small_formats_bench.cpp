// JPEG 2000 load and save of a 2048 x 2048 RGB picture (lossless and at
// rate 0.1) beside OpenJPEG called directly with the same parameters and
// beside the opj_decompress tool; Targa, binary PPM and 256-pixel icon loads
// beside QImage, and the run-length coded Targa file beside stb_image
// decoding the same bytes (QImage reads Targa files only uncompressed).
#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <stb_image.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/image_formats/bench_pictures.h"
#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/ico_filter.h"
#include "image/formats/j2000_filter.h"
#include "image/formats/pnm_filter.h"
#include "image/formats/targa_filter.h"
#include "platform/base/stream.h"

namespace {

// Sets the side of the square picture for the lossless and the lossy runs alike, so their figures
// compare at either size.
const int kJ2000Side = endo::bench::FullOrShort(2048, 512);
// Rate is a fraction here: DirectSave turns 0.1 into OpenJPEG's compression ratio of 10, while a
// rate of 0 stands for lossless in all the helpers.
constexpr double kLossyRate = 0.1;

// The picture is filled on the first call and then shared by the filter and the direct saves, so
// both code the same pixels. The reference is not const: a change made through it would carry over
// into later benchmarks.
TIEBitmap& J2000Picture() {
  static TIEBitmap b;
  if (b.IsEmpty()) endo::bench::FillPicture(b, kJ2000Side, kJ2000Side);
  return b;
}

// Progress keeps the address of the abort flag beside it, so a Job must stay where it was built.
// The atomic member already rules out copies and moves. A new Job for each pass starts with the
// flag clear.
struct Job {
  std::atomic<bool> abort{false};
  TFilterProgress progress;
  TIOParamsVals params{nullptr};
  Job() { progress.AbortFlag = &abort; }
};

// Returns the file as a vector of its own, so the result outlives the local stream. It serves both
// as the timed save and as the source of the files that the load benchmarks read.
std::vector<uint8_t> FilterSave(TIEBitmap& b, double rate) {
  Job job;
  job.params.BitsPerSample = 8;
  job.params.J2000ColorSpace = 1;
  job.params.J2000Rate = rate;
  TMemoryStream out;
  IEWriteJ2000Stream(out, b, job.params, 0, job.progress);
  return out.Bytes();
}

// The cache looks only at whether the rate is above 0, not at its value: after a call with 0.1, a
// call with 0.5 would still get the file made at 0.1. A second lossy rate needs a vector of its
// own.
const std::vector<uint8_t>& SavedJ2000(double rate) {
  static std::vector<uint8_t> lossless, lossy;
  std::vector<uint8_t>& v = rate > 0 ? lossy : lossless;
  if (v.empty()) v = FilterSave(J2000Picture(), rate);
  return v;
}

// ---- OpenJPEG alone: the same parameters, a memory stream of its own.

struct Memory {
  std::vector<uint8_t> bytes;
  // One cursor serves reads, writes, skips and seeks. It may stand past the end: a read then
  // reports the end of the stream, and a write fills the gap with zeros.
  size_t at = 0;
};
// OpenJPEG takes -1, not 0, as the end of the stream. With 100 bytes and the cursor at 90, a
// request for 65536 returns 10 and the next one returns -1.
OPJ_SIZE_T MemRead(void* buffer, OPJ_SIZE_T n, void* data) {
  auto* m = static_cast<Memory*>(data);
  if (m->at >= m->bytes.size()) return OPJ_SIZE_T(-1);
  // The check above leaves at below the size, so this unsigned subtraction cannot wrap.
  n = std::min(n, m->bytes.size() - m->at);
  std::memcpy(buffer, m->bytes.data() + m->at, n);
  m->at += n;
  return n;
}
// Grows the vector only when the write passes its end, because the JP2 writer seeks back to fill
// in lengths. Writing 4 bytes at 20 in a vector of 100 replaces bytes 20 to 23 and keeps the size;
// writing 4 at 98 makes it 102.
OPJ_SIZE_T MemWrite(void* buffer, OPJ_SIZE_T n, void* data) {
  auto* m = static_cast<Memory*>(data);
  if (m->at + n > m->bytes.size()) m->bytes.resize(m->at + n);
  std::memcpy(m->bytes.data() + m->at, buffer, n);
  m->at += n;
  return n;
}
// A negative n also works: the cast wraps and the unsigned sum wraps back, so the cursor moves
// towards the start.
OPJ_OFF_T MemSkip(OPJ_OFF_T n, void* data) {
  auto* m = static_cast<Memory*>(data);
  m->at += size_t(n);
  return n;
}
OPJ_BOOL MemSeek(OPJ_OFF_T n, void* data) {
  static_cast<Memory*>(data)->at = size_t(n);
  return OPJ_TRUE;
}
// The stream keeps only a pointer to m, so m must outlive it. The null free function means that
// destroying the stream leaves m and its bytes alone.
opj_stream_t* MemStream(Memory& m, bool input) {
  // OpenJPEG buffers 65536 bytes by itself, so the callbacks run once for a block and not for each
  // small field.
  opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(s, &m, nullptr);
  if (input) {
    opj_stream_set_read_function(s, &MemRead);
    // The decoder checks lengths in the file against the bytes left, and it learns the total only
    // from this call.
    opj_stream_set_user_data_length(s, m.bytes.size());
  } else {
    opj_stream_set_write_function(s, &MemWrite);
  }
  opj_stream_set_skip_function(s, &MemSkip);
  opj_stream_set_seek_function(s, &MemSeek);
  return s;
}

// Building the planar image from the bitmap belongs to the timed work, as OpenJPEG cannot take
// interleaved rows.
void DirectSave(TIEBitmap& b, double rate) {
  const int w = b.Width(), h = b.Height();
  opj_image_cmptparm_t parts[3];
  // The zeros also give each component an origin of 0 and unsigned samples; only the fields that
  // differ are set below.
  std::memset(parts, 0, sizeof(parts));
  for (auto& c : parts) {
    c.dx = c.dy = 1;
    c.w = uint32_t(w);
    c.h = uint32_t(h);
    c.prec = 8;
  }
  opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
  // opj_image_create sizes the components but not the image area, whose far corner has to be set
  // here or the area would be empty.
  image->x1 = uint32_t(w);
  image->y1 = uint32_t(h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = b.GetScanline(y);
    // Splits blue-green-red bytes into planes with red first: for x = 1, component 0 takes byte 5
    // of the row and component 2 takes byte 3.
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image->comps[c].data[size_t(y) * w + x] = s[x * 3 + 2 - c];
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  // Lets the rates below decide the size of the single quality layer.
  p.cp_disto_alloc = 1;
  // OpenJPEG wants a ratio, so 0.1 becomes 10. A 0 asks for no limit, which together with the
  // default reversible transform keeps the picture lossless.
  p.tcp_rates[0] = rate > 0 ? float(1 / rate) : 0;
  p.tcp_mct = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  Memory m;
  opj_stream_t* s = MemStream(m, false);
  // The calls have a fixed order: the encoder must be set up before the start, which writes the
  // headers, and opj_end_compress completes the file. Only then may the stream go.
  opj_setup_encoder(codec, &p, image);
  opj_start_compress(codec, image, s);
  opj_encode(codec, s);
  opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  benchmark::DoNotOptimize(m.bytes.data());
}

// Decodes a private copy of the file, so that copy is part of each timed pass. The caller's rgb
// vector keeps its storage between passes and is allocated only once for one size.
void DirectLoad(const std::vector<uint8_t>& file, std::vector<uint8_t>& rgb) {
  Memory m{file};
  opj_stream_t* s = MemStream(m, true);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_setup_decoder(codec, &p);
  opj_image_t* image = nullptr;
  // Reading the header creates the image, which then belongs to the caller and is destroyed below.
  // It has to come after the decoder setup and before opj_decode.
  opj_read_header(s, codec, &image);
  opj_decode(codec, s, image);
  opj_end_decompress(codec, s);
  // Interleaved 8-bit pixels, as any caller needs them.
  const size_t n = size_t(image->comps[0].w) * image->comps[0].h;
  rgb.resize(n * 3);
  // Each component is a plane of 32-bit values; pixel 2 fills rgb[6] to rgb[8]. The size of
  // component 0 is used for all three, so they must be equally large and hold 8-bit values.
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(image->comps[c].data[i]);
  opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(s);
}

// The file is made before the loop, so encoding stays out of the load figure. The bitmap lives
// across passes, while the job and the stream are new, which starts each read at byte 0.
void J2000LoadFilter(benchmark::State& state, double rate) {
  const std::vector<uint8_t>& file = SavedJ2000(rate);
  TIEBitmap b;
  for (auto _ : state) {
    Job job;
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    IEReadJ2000Stream(in, b, job.params, false, job.progress);
  }
}
// Reads the file the filter saved, not one from DirectSave, so both decoders work on identical
// bytes.
void J2000LoadDirect(benchmark::State& state, double rate) {
  const std::vector<uint8_t>& file = SavedJ2000(rate);
  std::vector<uint8_t> rgb;
  for (auto _ : state) DirectLoad(file, rgb);
}
// The command-line decoder on the same file (process start and PPM output included).
void J2000LoadTool(benchmark::State& state, double rate) {
  // The tool chooses its output format by the file extension, so .ppm must stay.
  const std::string in = "/tmp/endo_bench_j2000.jp2", out = "/tmp/endo_bench_j2000.ppm";
  // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(SavedJ2000(rate).data()), std::streamsize(SavedJ2000(rate).size()));
  const std::string command = "opj_decompress -i " + in + " -o " + out + " >/dev/null 2>&1";
  // A missing tool shows up here too, because the shell then returns a status other than 0.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("opj_decompress failed");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

void BM_J2000LoadLossless_Filter(benchmark::State& s) { J2000LoadFilter(s, 0); }
void BM_J2000LoadLossless_OpenJPEG(benchmark::State& s) { J2000LoadDirect(s, 0); }
void BM_J2000LoadLossless_Tool(benchmark::State& s) { J2000LoadTool(s, 0); }
void BM_J2000LoadRate01_Filter(benchmark::State& s) { J2000LoadFilter(s, kLossyRate); }
void BM_J2000LoadRate01_OpenJPEG(benchmark::State& s) { J2000LoadDirect(s, kLossyRate); }
void BM_J2000LoadRate01_Tool(benchmark::State& s) { J2000LoadTool(s, kLossyRate); }
void BM_J2000SaveLossless_Filter(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(FilterSave(J2000Picture(), 0));
}
void BM_J2000SaveLossless_OpenJPEG(benchmark::State& s) {
  for (auto _ : s) DirectSave(J2000Picture(), 0);
}
void BM_J2000SaveRate01_Filter(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(FilterSave(J2000Picture(), kLossyRate));
}
void BM_J2000SaveRate01_OpenJPEG(benchmark::State& s) {
  for (auto _ : s) DirectSave(J2000Picture(), kLossyRate);
}

// ---- Targa, PPM and icon loads beside QImage

TIEBitmap& RGBPicture() {
  static TIEBitmap b;
  if (b.IsEmpty()) endo::bench::FillPicture(b, endo::bench::kPictureWidth, endo::bench::kPictureHeight);
  return b;
}

// The flag alone separates the two Targa files; both hold the same picture with three 8-bit
// samples per pixel.
std::vector<uint8_t> SaveTarga(bool rle) {
  Job job;
  job.params.BitsPerSample = 8;
  job.params.SamplesPerPixel = 3;
  job.params.TGACompressed = rle;
  TMemoryStream out;
  IEWriteTGAStream(out, RGBPicture(), job.params, job.progress, nullptr);
  return out.Bytes();
}
// The static is initialised once, on the first call. The benchmarks fetch it before their loops,
// so the save is not timed.
const std::vector<uint8_t>& TargaRLE() {
  static const std::vector<uint8_t> file = SaveTarga(true);
  return file;
}
// QImage reads no run-length coded Targa files: its figure is for the raw
// file, stb_image's for the run-length coded one.
const std::vector<uint8_t>& TargaRaw() {
  static const std::vector<uint8_t> file = SaveTarga(false);
  return file;
}

const std::vector<uint8_t>& BinaryPPM() {
  static std::vector<uint8_t> file;
  if (file.empty()) {
    Job job;
    job.params.BitsPerSample = 8;
    job.params.SamplesPerPixel = 3;
    TMemoryStream out;
    IEWritePXMStream(out, RGBPicture(), job.params, job.progress);
    file = out.Bytes();
  }
  return file;
}

// A 256 x 256 icon as ImageMagick and Pillow write it: one 32-bit PNG entry.
const std::vector<uint8_t>& Icon256() {
  static std::vector<uint8_t> file;
  if (file.empty()) {
    QImage image(256, 256, QImage::Format_ARGB32);
    // Alpha varies as well, so a decoder cannot treat the icon as opaque. At x = 200, y = 100 blue
    // is 20000 & 255 = 32 and alpha is 300 & 255 = 44.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) image.setPixel(x, y, qRgba(x, y, (x * y) & 255, (x + y) & 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    file = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    // The PNG starts right after the header: 14 bytes above plus 4 for the size and 4 for the
    // offset make 22. Any change to the header bytes must change this number.
    const uint32_t size = uint32_t(png.size()), offset = 22;
    // Both numbers go out low byte first: a size of 1000 becomes 232, 3, 0, 0.
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(size >> (8 * i)));
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(offset >> (8 * i)));
    file.insert(file.end(), png.begin(), png.end());
  }
  return file;
}

// Naming the format spares Qt from guessing it by content. A Qt without a reader for that format
// ends in the error below instead of a misleading figure.
void QImageLoad(benchmark::State& state, const std::vector<uint8_t>& file, const char* format) {
  for (auto _ : state) {
    QImage image;
    if (!image.loadFromData(file.data(), int(file.size()), format)) state.SkipWithError("QImage cannot read it");
    benchmark::DoNotOptimize(image.bits());
  }
}

// Mask starts out null in each pass, so nothing from one load reaches the next except the bitmap.
void TargaLoad(benchmark::State& state, const std::vector<uint8_t>& file) {
  TIEBitmap b;
  for (auto _ : state) {
    Job job;
    std::unique_ptr<TIEMask> mask;
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    IEReadTGAStream(in, b, job.params, job.progress, false, mask, false);
  }
}
void BM_TargaLoadRLE_Filter(benchmark::State& state) { TargaLoad(state, TargaRLE()); }
void BM_TargaLoadRaw_Filter(benchmark::State& state) { TargaLoad(state, TargaRaw()); }
void BM_TargaLoadRaw_QImage(benchmark::State& state) { QImageLoad(state, TargaRaw(), "TGA"); }
void BM_TargaLoadRLE_Stb(benchmark::State& state) {
  const std::vector<uint8_t>& file = TargaRLE();
  for (auto _ : state) {
    int w = 0, h = 0, channels = 0;
    // The final 3 asks for three channels whatever the file holds. The pixels are a new allocation
    // in each pass, so they are freed inside the loop; freeing null after a failure does nothing.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 3);
    if (!pixels) state.SkipWithError(stbi_failure_reason());
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}

void BM_PPMLoad_Filter(benchmark::State& state) {
  const std::vector<uint8_t>& file = BinaryPPM();
  TIEBitmap b;
  for (auto _ : state) {
    Job job;
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    IEReadPXMStream(in, b, job.params, job.progress, false);
  }
}
void BM_PPMLoad_QImage(benchmark::State& state) { QImageLoad(state, BinaryPPM(), "PPM"); }

void BM_Icon256Load_Filter(benchmark::State& state) {
  const std::vector<uint8_t>& file = Icon256();
  TIEBitmap b;
  for (auto _ : state) {
    Job job;
    std::unique_ptr<TIEMask> mask;
    TFixedMemoryStream in(file.data(), int64_t(file.size()));
    IEReadICOStream(in, b, job.params, false, job.progress, mask, false);
  }
}
void BM_Icon256Load_QImage(benchmark::State& state) { QImageLoad(state, Icon256(), "ICO"); }

// Benchmarks run in the order of registration, which puts each filter figure next to its
// counterparts in the output.
BENCHMARK(BM_J2000LoadLossless_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000LoadLossless_OpenJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000LoadLossless_Tool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000LoadRate01_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000LoadRate01_OpenJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000LoadRate01_Tool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000SaveLossless_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000SaveLossless_OpenJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000SaveRate01_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000SaveRate01_OpenJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaLoadRLE_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaLoadRLE_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaLoadRaw_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaLoadRaw_QImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMLoad_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMLoad_QImage)->Unit(benchmark::kMillisecond);
// An icon has only 65536 pixels, hence the finer unit.
BENCHMARK(BM_Icon256Load_Filter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Icon256Load_QImage)->Unit(benchmark::kMicrosecond);

}  // namespace
