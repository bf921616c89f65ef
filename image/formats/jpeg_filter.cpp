#include "image/formats/jpeg_filter.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "platform/base/stream.h"

// libjpeg reports fatal errors through error_exit, which must not return.
// C++ exceptions cannot travel through libjpeg's C frames, so error_exit
// longjmps back to the one function per direction (DecodeSteps, EncodeSteps)
// that makes the library calls. Those functions keep every piece of state in
// the context object their caller owns and hold no automatic objects with
// destructors; the callers turn the outcome into the abort flag or an
// exception once the library's frames are gone.

namespace {

constexpr size_t kBufferSize = 65536;
// Zero bytes an arithmetic decoder takes past the end of a complete scan (its
// code register reads two bytes ahead; the encoder's flush leaves no more to
// guess). A decoder that wants more is inventing the rest of the scan.
constexpr int kArithmeticTailBytes = 2;

struct ErrorManager {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  std::atomic<bool>* abortFlag = nullptr;  // nullptr while a good decode is being finished
  int warnings = 0;
  int lastWarning = 0;
  int errorCode = 0;
  // Set by the source manager once the stream has no more data.
  bool inputEnded = false;
  // Set when the data ended inside a scan that still needed it.
  bool prematureEnd = false;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (err->abortFlag != nullptr) *err->abortFlag = true;
  err->errorCode = cinfo->err->msg_code;
  std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level == -1) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    ++err->warnings;
    err->lastWarning = cinfo->err->msg_code;
    // The stream ended inside entropy-coded data: the library makes up the
    // missing part of the image, so the read has failed.
    if (err->inputEnded && cinfo->err->msg_code == JWRN_HIT_MARKER) {
      err->prematureEnd = true;
      if (err->abortFlag != nullptr) *err->abortFlag = true;
    }
  }
}

void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void ResetErrorManager(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->warnings = 0;
  cinfo->err->msg_code = 0;
}

void InitErrorManager(ErrorManager& err, std::atomic<bool>* abortFlag) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.pub.format_message = FormatMessage;
  err.pub.reset_error_mgr = ResetErrorManager;
  err.abortFlag = abortFlag;
}

// ---- source manager over a TStream

struct SourceManager {
  jpeg_source_mgr pub{};
  TStream* stream = nullptr;
  std::atomic<bool>* abortFlag = nullptr;
  bool startOfFile = true;
  int tailBytes = 0;  // zero bytes handed out after the end of the data
  std::vector<JOCTET> buffer;
};

// True while the decoder is inside the entropy-coded data of a scan (between
// its SOS marker and the end of its last MCU row).
bool InsideScan(j_decompress_ptr cinfo) {
  return cinfo->comps_in_scan > 0 && cinfo->input_iMCU_row < cinfo->total_iMCU_rows;
}

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<SourceManager*>(cinfo->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  int64_t n = 0;
  try {
    n = src->stream->Read(src->buffer.data(), static_cast<int64_t>(kBufferSize));
  } catch (const std::exception&) {
    // A failing stream cannot raise through the library: it ends the data
    // here and the read is marked failed.
    *src->abortFlag = true;
    n = 0;
  }
  if (n <= 0) {
    // The fake end-of-image lets the library stop cleanly. Empty input fails
    // the read; data that ends later fails it only when image data is missing,
    // so a file that merely lacks its closing marker still reads. A Huffman
    // decoder that needs bits beyond the marker says so (EmitMessage). An
    // arithmetic decoder silently decodes zeros after a marker, so inside its
    // scan it first gets zero bytes, counted: wanting more than a complete
    // scan can need means the rest of the scan is missing.
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (src->startOfFile) *src->abortFlag = true;
    err->inputEnded = true;
    if (cinfo->arith_code && InsideScan(cinfo) && src->tailBytes < kArithmeticTailBytes) {
      ++src->tailBytes;
      src->buffer[0] = 0;
      n = 1;
    } else {
      if (cinfo->arith_code && InsideScan(cinfo)) {
        err->prematureEnd = true;
        *src->abortFlag = true;
      }
      src->buffer[0] = 0xFF;
      src->buffer[1] = JPEG_EOI;
      n = 2;
    }
  }
  src->pub.next_input_byte = src->buffer.data();
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void AttachSource(SourceManager& src, TStream& stream, std::atomic<bool>* abortFlag) {
  src.stream = &stream;
  src.abortFlag = abortFlag;
  src.buffer.resize(kBufferSize);
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.bytes_in_buffer = 0;
  src.pub.next_input_byte = nullptr;
}

// ---- destination manager over a TStream

struct DestManager {
  jpeg_destination_mgr pub{};
  TStream* stream = nullptr;
  std::atomic<bool>* abortFlag = nullptr;
  std::vector<JOCTET> buffer;
};

void WriteOut(DestManager* dest, size_t count) {
  int64_t written = 0;
  try {
    written = dest->stream->Write(dest->buffer.data(), static_cast<int64_t>(count));
  } catch (const std::exception&) {
    written = -1;  // reported through the abort flag below
  }
  if (written != static_cast<int64_t>(count)) *dest->abortFlag = true;
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestManager*>(cinfo->dest);
  dest->buffer.resize(kBufferSize);
  dest->pub.next_output_byte = dest->buffer.data();
  dest->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestManager*>(cinfo->dest);
  WriteOut(dest, kBufferSize);
  dest->pub.next_output_byte = dest->buffer.data();
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestManager*>(cinfo->dest);
  const size_t used = kBufferSize - dest->pub.free_in_buffer;
  if (used > 0) WriteOut(dest, used);
}

// ---- reader

enum class DecodePhase { Start, Tables, Header, Started, Rows, Done };

struct DecodeContext {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  SourceManager tableSource;
  SourceManager source;
  bool created = false;
  DecodePhase phase = DecodePhase::Start;
  bool failedInTables = false;

  // inputs
  TStream* stream = nullptr;
  TStream* tableStream = nullptr;
  TIEBitmap* bitmap = nullptr;
  TIOParamsVals* params = nullptr;
  TFilterProgress* progress = nullptr;
  bool paramsOnly = false;
  bool rawColor = false;

  // decided after the header
  bool cmykOutput = false;
  std::vector<uint8_t> convertBuffer;
  int rowsRead = 0;

  ~DecodeContext() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// JPEGDCTMethod: 0 integer slow, 1 integer fast, 2 floating point; other
// values keep the library's default.
void SetDCTMethod(J_DCT_METHOD& method, int code) {
  switch (code) {
    case 0:
      method = JDCT_ISLOW;
      break;
    case 1:
      method = JDCT_IFAST;
      break;
    case 2:
      method = JDCT_FLOAT;
      break;
    default:
      break;
  }
}

// Steps 1..2 after the header: what the library should deliver. Returns false
// when the data cannot be read into 24-bit rows.
bool ChooseOutput(DecodeContext& c) {
  jpeg_decompress_struct& ci = c.cinfo;
  TIOParamsVals& p = *c.params;
  p.BitsPerSample = 8;
  switch (ci.jpeg_color_space) {
    case JCS_GRAYSCALE:
      p.JPEGColorSpace = 1;
      ci.out_color_space = JCS_EXT_BGR;
      p.SamplesPerPixel = 1;
      break;
    case JCS_RGB:
      p.JPEGColorSpace = 0;
      ci.out_color_space = JCS_EXT_BGR;  // the library swaps red and blue
      p.SamplesPerPixel = 3;
      break;
    case JCS_YCbCr:
      p.JPEGColorSpace = 2;
      ci.out_color_space = JCS_EXT_BGR;
      p.SamplesPerPixel = 3;
      break;
    case JCS_CMYK:
      p.JPEGColorSpace = 3;
      ci.out_color_space = JCS_CMYK;
      p.SamplesPerPixel = 4;
      break;
    case JCS_YCCK:
      p.JPEGColorSpace = 4;
      ci.out_color_space = JCS_CMYK;
      p.SamplesPerPixel = 4;
      break;
    default:
      // Unknown colour space: the stored components go straight into the
      // rows, which holds only for three of them.
      if (ci.num_components != 3) return false;
      break;
  }
  if (c.rawColor) ci.out_color_space = JCS_YCbCr;
  SetDCTMethod(ci.dct_method, p.JPEGDCTMethod);
  switch (ci.density_unit) {
    case 0:
    case 1:
      p.SetDPIX(ci.X_density);
      p.SetDPIY(ci.Y_density);
      break;
    case 2:
      p.SetDPIX(static_cast<int>(ci.X_density * 2.54));
      p.SetDPIY(static_cast<int>(ci.Y_density * 2.54));
      break;
    default:
      break;
  }
  p.FreePalette();
  p.JPEGProgressive = jpeg_has_multiple_scans(&ci) != 0;
  p.JPEGOriginalWidth = static_cast<int>(ci.image_width);
  p.JPEGOriginalHeight = static_cast<int>(ci.image_height);

  unsigned denom = 1;
  switch (p.JPEGScale) {
    case 1:
      denom = 1;
      break;
    case 2:
      denom = 2;
      break;
    case 3:
      denom = 4;
      break;
    case 4:
      denom = 8;
      break;
    case 0:
      if (p.Width > 0 && p.Height > 0) {
        denom = 1;
        for (unsigned d : {8u, 4u, 2u}) {
          if (ci.image_width / d >= static_cast<unsigned>(p.Width) &&
              ci.image_height / d >= static_cast<unsigned>(p.Height)) {
            denom = d;
            break;
          }
        }
      }
      break;
    default:
      break;
  }
  ci.scale_num = 1;
  ci.scale_denom = denom;
  p.JPEGScaleUsed = static_cast<int>(denom);
  return true;
}

// True when a progressive file's scans have brought every coefficient of
// every component to full precision. A file cut between two scans still
// decodes, from the scans it has, with no error of the library.
bool ProgressionComplete(const jpeg_decompress_struct& ci) {
  if (!ci.progressive_mode || ci.coef_bits == nullptr) return true;
  for (int c = 0; c < ci.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (ci.coef_bits[c][k] != 0) return false;
  return true;
}

// Every libjpeg call of a decode. See the note at the top of the file.
void DecodeSteps(DecodeContext* c) {
  if (setjmp(c->err.jump) != 0) {
    if (c->phase == DecodePhase::Tables) c->failedInTables = true;
    return;  // the abort flag was set by the error handler
  }
  std::atomic<bool>* abort = c->progress->AbortFlag;
  jpeg_decompress_struct* ci = &c->cinfo;
  jpeg_create_decompress(ci);
  c->created = true;
  if (*abort) return;

  c->phase = DecodePhase::Tables;
  if (c->tableStream != nullptr && c->tableStream != c->stream) {
    AttachSource(c->tableSource, *c->tableStream, abort);
    ci->src = &c->tableSource.pub;
    jpeg_read_header(ci, FALSE);
  }
  c->phase = DecodePhase::Header;
  AttachSource(c->source, *c->stream, abort);
  ci->src = &c->source.pub;
  if (*abort) return;
  jpeg_save_markers(ci, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(ci, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(ci, TRUE);
  if (*abort) return;  // an empty stream gives the fake end-of-image
  if (!ChooseOutput(*c)) {
    *abort = true;
    return;
  }
  // The output size without decoding anything: a parameters-only read ends
  // here, after the header.
  jpeg_calc_output_dimensions(ci);
  c->params->Width = static_cast<int>(ci->output_width);
  c->params->Height = static_cast<int>(ci->output_height);
  if (c->paramsOnly) return;

  // A file that announces more than the reader may hold is refused before
  // the library or the bitmap allocate anything. A multi-scan file makes the
  // library keep the whole stored picture, whatever the output scale.
  if (!IEPixelsWithinLimit(ci->output_width, ci->output_height, *c->progress)) return;
  if (jpeg_has_multiple_scans(ci) && !IEPixelsWithinLimit(ci->image_width, ci->image_height, *c->progress)) return;

  jpeg_start_decompress(ci);
  c->phase = DecodePhase::Started;
  // Cut between scans: the rows are decoded from the scans there are, and
  // the read has failed.
  const bool scansMissing = c->err.inputEnded && !ProgressionComplete(*ci);

  const int width = static_cast<int>(ci->output_width);
  const int height = static_cast<int>(ci->output_height);
  c->bitmap->Allocate(width, height, ie24RGB);
  c->cmykOutput = ci->out_color_space == JCS_CMYK;
  if (c->cmykOutput) c->convertBuffer.resize(static_cast<size_t>(width) * 4);
  TFilterProgress& pr = *c->progress;
  pr.Counter = 0;
  pr.PercentPerRow = 100.0 / height;
  c->phase = DecodePhase::Rows;
  while (!*abort && static_cast<int>(ci->output_scanline) < height) {
    uint8_t* row = c->bitmap->GetScanline(static_cast<int>(ci->output_scanline));
    JSAMPROW target = c->cmykOutput ? c->convertBuffer.data() : row;
    const int got = static_cast<int>(jpeg_read_scanlines(ci, &target, 1));
    if (got <= 0) break;
    if (c->cmykOutput) IEConvertColorFunction(c->convertBuffer.data(), 1, row, 0, width);
    c->rowsRead += got;
    pr.Counter += got;
    pr.Report();
  }
  if (c->rowsRead < height || scansMissing) *abort = true;
  c->phase = DecodePhase::Done;
}

// Finishing a good decode; its errors are ignored.
void FinishDecode(DecodeContext* c) {
  if (setjmp(c->err.jump) != 0) return;
  jpeg_finish_decompress(&c->cinfo);
}

// ---- writer

struct EncodeContext {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  DestManager dest;
  bool created = false;

  TStream* stream = nullptr;
  TIEBitmap* bitmap = nullptr;
  TIOParamsVals* params = nullptr;
  TFilterProgress* progress = nullptr;
  std::vector<uint8_t> rowBuffer;
  bool failed = false;

  ~EncodeContext() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

void EncodeSteps(EncodeContext* c) {
  if (setjmp(c->err.jump) != 0) {
    c->failed = true;
    return;
  }
  std::atomic<bool>* abort = c->progress->AbortFlag;
  jpeg_compress_struct* ci = &c->cinfo;
  TIOParamsVals& p = *c->params;
  TIEBitmap& bmp = *c->bitmap;
  jpeg_create_compress(ci);
  c->created = true;

  c->dest.stream = c->stream;
  c->dest.abortFlag = abort;
  c->dest.pub.init_destination = InitDestination;
  c->dest.pub.empty_output_buffer = EmptyOutputBuffer;
  c->dest.pub.term_destination = TermDestination;
  ci->dest = &c->dest.pub;
  if (*abort) return;

  const int width = bmp.Width();
  const int height = bmp.Height();
  ci->image_width = static_cast<JDIMENSION>(width);
  ci->image_height = static_cast<JDIMENSION>(height);
  ci->input_components = 3;
  ci->in_color_space = JCS_EXT_BGR;
  J_COLOR_SPACE target = JCS_RGB;
  bool cmykInput = false;
  switch (p.JPEGColorSpace) {
    case 0:
      target = JCS_RGB;
      break;
    case 1:
      target = JCS_GRAYSCALE;
      break;
    case 2:
      target = JCS_YCbCr;
      break;
    case 3:
      cmykInput = true;
      target = JCS_CMYK;
      break;
    case 4:
      cmykInput = true;
      target = JCS_YCCK;
      break;
    default:
      target = JCS_RGB;
      break;
  }
  if (cmykInput) {
    ci->input_components = 4;
    ci->in_color_space = JCS_CMYK;
  }
  jpeg_set_defaults(ci);
  jpeg_set_colorspace(ci, target);
  ci->density_unit = 1;
  ci->X_density = static_cast<UINT16>(p.DPIX != 0 ? p.DPIX : IEDefaultDPIX);
  ci->Y_density = static_cast<UINT16>(p.DPIY != 0 ? p.DPIY : IEDefaultDPIY);
  SetDCTMethod(ci->dct_method, p.JPEGDCTMethod);
  ci->optimize_coding = p.JPEGOptimalHuffman ? TRUE : FALSE;
  ci->smoothing_factor = p.JPEGSmoothing;
  jpeg_set_quality(ci, p.JPEGQuality, TRUE);
  if (p.JPEGProgressive) jpeg_simple_progression(ci);

  jpeg_start_compress(ci, TRUE);
  const TIEMarkerList& markers = *p.JPEGMarkers;
  for (int i = 0; i < markers.GetCount(); ++i) {
    if (markers.GetMarkerType(i) == JPEG_APP0 + 14) continue;
    jpeg_write_marker(ci, markers.GetMarkerType(i), markers.GetMarkerData(i),
                      static_cast<unsigned>(markers.GetMarkerLength(i)));
  }
  if (cmykInput) c->rowBuffer.resize(static_cast<size_t>(width) * 4);
  TFilterProgress& pr = *c->progress;
  pr.Counter = 0;
  pr.PercentPerRow = 100.0 / height;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.GetScanline(y);
    JSAMPROW source = row;
    if (cmykInput) {
      IEConvertColorFunction(row, 0, c->rowBuffer.data(), 1, width);
      source = c->rowBuffer.data();
    }
    jpeg_write_scanlines(ci, &source, 1);
    ++pr.Counter;
    pr.Report();
    if (*abort) break;
  }
  if (!*abort) jpeg_finish_compress(ci);
}

}  // namespace

std::string IEJpegMessageText(int code) {
  // The filter's table holds the classic message codes 0..123; newer library
  // codes are reported like unknown ones.
  constexpr int kLastClassicCode = 123;
  if (code == JMSG_COPYRIGHT || code == JMSG_VERSION) return std::string();
  if (code < 0 || code > kLastClassicCode || code >= JMSG_LASTMSGCODE) return "Corrupted";
  jpeg_error_mgr err{};
  jpeg_std_error(&err);
  const char* text = err.jpeg_message_table[code];
  std::string out;
  // Every placeholder (with a "0x" written before it) becomes "?", and a run
  // of placeholders separated only by blanks becomes a single "?".
  for (const char* s = text; s != nullptr && *s != '\0'; ++s) {
    if (*s == '%') {
      if (s[1] == '%') {
        out += '%';
        ++s;
        continue;
      }
      ++s;
      while (*s != '\0' && std::strchr("diouxXcsfegEGlh", *s) == nullptr) ++s;  // flags, width
      while (*s == 'l' || *s == 'h') ++s;
      if (out.size() >= 2 && out.compare(out.size() - 2, 2, "0x") == 0) out.resize(out.size() - 2);
      size_t blanks = out.size();
      while (blanks > 0 && out[blanks - 1] == ' ') --blanks;
      if (blanks > 0 && out[blanks - 1] == '?')
        out.resize(blanks);
      else
        out += '?';
      if (*s == '\0') break;
    } else {
      out += *s;
    }
  }
  return out;
}

int64_t IEIsJPEGStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t head[102];
  const int64_t n = Stream.Read(head, sizeof(head));
  Stream.SetPosition(start);
  for (int64_t i = 0; i + 2 < n && i < 100; ++i)
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return start + i;
  return -1;
}

void IEReadJPEGStream(TStream& Stream, TStream* TableStream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                      TFilterProgress& Progress, bool ParamsOnly, bool RawColor) {
  Params.JPEGWarningCount = 0;
  Params.JPEGLastWarning = 0;
  const int64_t at = IEIsJPEGStream(Stream);
  if (at < 0) {
    Progress.Refuse("Not a JPEG file: no start-of-image marker in its first bytes.");
    return;
  }
  Stream.SetPosition(at);

  auto c = std::make_unique<DecodeContext>();
  c->stream = &Stream;
  c->tableStream = TableStream;
  c->bitmap = &Bitmap;
  c->params = &Params;
  c->progress = &Progress;
  c->paramsOnly = ParamsOnly;
  c->rawColor = RawColor;
  InitErrorManager(c->err, Progress.AbortFlag);
  c->cinfo.err = &c->err.pub;
  DecodeSteps(c.get());

  // Clean-up, whatever happened: the saved markers go to the parameter block
  // (without the leading JFIF APP0), a good full read is finished.
  Params.JPEGMarkers->Clear();
  bool first = true;
  for (jpeg_saved_marker_ptr m = c->cinfo.marker_list; m != nullptr; m = m->next) {
    const bool skip = first && m->marker == JPEG_APP0;
    first = false;
    if (skip) continue;
    Params.JPEGMarkers->AddMarker(m->marker, m->data, static_cast<int>(m->data_length));
  }
  if (!Progress.Aborted() && !ParamsOnly && c->phase == DecodePhase::Done) {
    c->err.abortFlag = nullptr;
    FinishDecode(c.get());
  }
  if (c->err.warnings != 0) {
    Params.JPEGWarningCount = c->err.warnings;
    Params.JPEGLastWarning = c->err.lastWarning;
  }
  // A read that failed says why, unless someone cancelled it.
  if (Progress.Aborted() && Progress.AbortReason != nullptr && Progress.AbortReason->empty()) {
    if (c->err.prematureEnd || (c->err.inputEnded && c->err.errorCode == 0))
      *Progress.AbortReason = "The JPEG data ends before the end of the picture: the file is cut short.";
    else if (c->err.errorCode != 0)
      *Progress.AbortReason = "The JPEG data cannot be decoded: " + IEJpegMessageText(c->err.errorCode);
  }
  if (c->failedInTables) {
    const std::string text = IEJpegMessageText(c->err.errorCode);
    throw EIEJpegException(text);
  }
}

void IEWriteJPEGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  TIEBitmap* source = &Bitmap;
  std::unique_ptr<TIEBitmap> converted;
  if (Bitmap.PixelFormat() != ie24RGB && !Bitmap.IsEmpty()) {
    converted = std::make_unique<TIEBitmap>();
    converted->Assign(Bitmap);
    converted->SetPixelFormat(ie24RGB);
    source = converted.get();
  }
  if (source->Width() <= 0 || source->Height() <= 0) {
    Progress.Abort();
    return;
  }
  // A marker the format cannot carry (its length field counts itself) is
  // refused before anything is written.
  const TIEMarkerList& markers = *Params.JPEGMarkers;
  for (int i = 0; i < markers.GetCount(); ++i) {
    if (markers.GetMarkerType(i) != JPEG_APP0 + 14 && markers.GetMarkerLength(i) > 65533) {
      Progress.Abort();
      throw EIEJpegException(IEJpegMessageText(JERR_BAD_LENGTH));
    }
  }

  auto c = std::make_unique<EncodeContext>();
  c->stream = &Stream;
  c->bitmap = source;
  c->params = &Params;
  c->progress = &Progress;
  InitErrorManager(c->err, Progress.AbortFlag);
  c->cinfo.err = &c->err.pub;
  EncodeSteps(c.get());
  if (c->failed) {
    Progress.Abort();
    const std::string text = IEJpegMessageText(c->err.errorCode);
    throw EIEJpegException(text);
  }
}
