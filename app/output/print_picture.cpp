/*
 * Turns one JPEG into the bytes of a report picture without holding it decoded: each row is read,
 * painted where the square covers it and passed to the encoder. Without a square the rows are only
 * decoded as a check and the input is handed back. StreamPrintPicture fills a Job with the input
 * and the error handlers, then Run makes the codec calls. A fatal error jumps back into Run, a
 * warning is counted, and both end in an empty result.
 */
#include "app/output/print_picture.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <csetjmp>
#include <vector>

namespace endo::app {

namespace {

// Pictures larger than this are left to the whole decode, which refuses
// them with the image library's own limit.
constexpr long long kMaxPixels = 1LL << 28;
constexpr size_t kOutputChunk = 64 * 1024;

// pub has to stay the first member: libjpeg hands the callbacks a jpeg_error_mgr pointer, which
// they cast back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  int warnings = 0;
};

// libjpeg does not expect error_exit to return, so it jumps to the setjmp at the top of Run, which
// then returns false.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Negative levels are warnings about damaged data and are counted; levels from 0 up are trace
// messages and are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void OutputMessage(j_common_ptr) {}

// Appends the encoder's output to a byte array in chunks.
struct Destination {
  jpeg_destination_mgr pub{};
  QByteArray* out = nullptr;
  std::vector<JOCTET> buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = d->buffer.size();
}

// Called when the buffer is full. The whole buffer is taken, whatever free_in_buffer says, and
// TRUE lets the encoder go on.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->out->append(reinterpret_cast<const char*>(d->buffer.data()), qsizetype(d->buffer.size()));
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = d->buffer.size();
  return TRUE;
}

// Takes the part filled since the last full chunk: with 60000 of 65536 bytes still free, 5536 are
// appended.
void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->out->append(reinterpret_cast<const char*>(d->buffer.data()), qsizetype(d->buffer.size() - d->pub.free_in_buffer));
}

// Everything the libjpeg calls touch lives here, outside the frame that
// calls setjmp, so that a jump skips no destructor.
struct Job {
  const QByteArray* jpeg = nullptr;
  const TPictureSquare* square = nullptr;
  int quality = 90;
  TJpegDensity density;

  ErrorManager err;
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  // Set right after each create call, so that the destructor destroys only what exists, also after
  // a jump out of Run.
  bool inCreated = false;
  bool outCreated = false;
  Destination dest;
  QByteArray result;
  std::vector<JSAMPLE> row;
  JSAMPLE squareRgb[3] = {0, 0, 0};

  ~Job() {
    if (outCreated) jpeg_destroy_compress(&out);
    if (inCreated) jpeg_destroy_decompress(&in);
  }
};

// The rows a decode of the whole picture would give, with the old decode's
// settings: 8-bit RGB (grey repeated), the accurate integer transform.
bool Taken(jpeg_decompress_struct& in) {
  if (in.progressive_mode || in.arith_code || jpeg_has_multiple_scans(&in)) return false;
  const bool grey = in.jpeg_color_space == JCS_GRAYSCALE && in.num_components == 1;
  const bool colour = (in.jpeg_color_space == JCS_YCbCr || in.jpeg_color_space == JCS_RGB) && in.num_components == 3;
  if (!grey && !colour) return false;
  if (in.data_precision != 8 || in.image_width == 0 || in.image_height == 0) return false;
  return static_cast<long long>(in.image_width) * in.image_height <= kMaxPixels;
}

// Every libjpeg call. False when the way is not taken or the data is damaged.
bool Run(Job* j) {
  // Returns 0 when set and 1 after ErrorExit, so it has to come before the first call that can
  // fail.
  if (setjmp(j->err.jump) != 0) return false;
  jpeg_create_decompress(&j->in);
  j->inCreated = true;
  jpeg_mem_src(&j->in, reinterpret_cast<const unsigned char*>(j->jpeg->constData()),
               static_cast<unsigned long>(j->jpeg->size()));
  if (jpeg_read_header(&j->in, TRUE) != JPEG_HEADER_OK || !Taken(j->in)) return false;
  // jpeg_read_header sets the default decode parameters, so these come after it and before
  // jpeg_start_decompress.
  j->in.out_color_space = JCS_RGB;
  j->in.dct_method = JDCT_ISLOW;
  // Without a square only the data's soundness matters: every coefficient
  // is still decoded, the rows at an eighth of the size.
  if (!j->square) {
    j->in.scale_num = 1;
    j->in.scale_denom = 8;
  }
  jpeg_start_decompress(&j->in);
  const int width = static_cast<int>(j->in.output_width);
  const int height = static_cast<int>(j->in.output_height);
  if (j->in.output_components != 3) return false;
  j->row.resize(static_cast<size_t>(width) * 3);
  JSAMPROW rows[1] = {j->row.data()};

  if (j->square) {
    jpeg_create_compress(&j->out);
    j->outCreated = true;
    j->dest.pub.init_destination = InitDestination;
    j->dest.pub.empty_output_buffer = EmptyOutputBuffer;
    j->dest.pub.term_destination = TermDestination;
    j->dest.out = &j->result;
    j->dest.buffer.resize(kOutputChunk);
    j->result.reserve(j->jpeg->size() + j->jpeg->size() / 2);
    j->out.dest = &j->dest.pub;
    j->out.image_width = static_cast<JDIMENSION>(width);
    j->out.image_height = static_cast<JDIMENSION>(height);
    j->out.input_components = 3;
    j->out.in_color_space = JCS_RGB;
    // Needs in_color_space set, and resets the density and quality settings, so those follow it.
    jpeg_set_defaults(&j->out);
    j->out.density_unit = static_cast<UINT8>(j->density.Unit);
    j->out.X_density = static_cast<UINT16>(j->density.X);
    j->out.Y_density = static_cast<UINT16>(j->density.Y);
    jpeg_set_quality(&j->out, j->quality, TRUE);
    // The standard Huffman tables let the encoder write in one pass; optimised ones would make it
    // keep the whole picture's coefficients first.
    j->out.optimize_coding = FALSE;
    jpeg_start_compress(&j->out, TRUE);
  }

  const int side = j->square ? j->square->Side : 0;
  // For a 1920 by 1080 picture and a side of 50 the square covers columns 1870 to 1919 and rows
  // 1030 to 1079. In a picture narrower than the side it starts at column 0.
  const int left = width - side < 0 ? 0 : width - side;
  while (j->in.output_scanline < j->in.output_height) {
    const int y = static_cast<int>(j->in.output_scanline);
    if (jpeg_read_scanlines(&j->in, rows, 1) != 1) return false;
    if (!j->square) continue;
    // The square's rows: right and bottom edges are the picture's.
    if (y >= height - side)
      for (int x = left; x < width; ++x) {
        JSAMPLE* p = j->row.data() + static_cast<size_t>(x) * 3;
        p[0] = j->squareRgb[0];
        p[1] = j->squareRgb[1];
        p[2] = j->squareRgb[2];
      }
    jpeg_write_scanlines(&j->out, rows, 1);
  }
  jpeg_finish_decompress(&j->in);
  if (j->err.warnings != 0) return false;
  if (j->square) jpeg_finish_compress(&j->out);
  return j->err.warnings == 0;
}

}  // namespace

TJpegDensity JpegDensityOf(const QImage& image) {
  const double dpmX = image.dotsPerMeterX(), dpmY = image.dotsPerMeterY();
  const double inchX = dpmX * 2.54 / 100., inchY = dpmY * 2.54 / 100.;
  const double diffInch = std::abs(inchX - std::round(inchX)) + std::abs(inchY - std::round(inchY));
  const double diffCm =
      (std::abs(dpmX / 100. - std::round(dpmX / 100.)) + std::abs(dpmY / 100. - std::round(dpmY / 100.))) * 2.54;
  TJpegDensity density;
  if (diffInch < diffCm) {
    density.Unit = 1;
    density.X = qRound(inchX);
    density.Y = qRound(inchY);
  } else {
    density.Unit = 2;
    density.X = (image.dotsPerMeterX() + 50) / 100;
    density.Y = (image.dotsPerMeterY() + 50) / 100;
  }
  return density;
}

std::optional<QByteArray> StreamPrintPicture(const QByteArray& jpeg, const std::optional<TPictureSquare>& square,
                                             int quality, const TJpegDensity& density) {
  if (jpeg.size() < 3) return std::nullopt;
  Job job;
  job.jpeg = &jpeg;
  job.square = square ? &*square : nullptr;
  job.quality = quality;
  job.density = density;
  if (square) {
    job.squareRgb[0] = static_cast<JSAMPLE>(square->Colour.red());
    job.squareRgb[1] = static_cast<JSAMPLE>(square->Colour.green());
    job.squareRgb[2] = static_cast<JSAMPLE>(square->Colour.blue());
  }
  // jpeg_std_error fills in every handler, so the own ones are set after it; both codec structs
  // need err before they are created.
  jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = ErrorExit;
  job.err.pub.emit_message = EmitMessage;
  job.err.pub.output_message = OutputMessage;
  job.in.err = &job.err.pub;
  job.out.err = &job.err.pub;
  if (!Run(&job)) return std::nullopt;
  if (!square) return jpeg;
  return std::move(job.result);
}

}  // namespace endo::app
