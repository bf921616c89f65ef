/*
 * Produces moving colour-bar video in memory and serves it through the VideoDevice interface, with
 * no camera attached. A text setting becomes a SyntheticConfig, SyntheticBackend lists and opens
 * such configs, and a streaming device runs a thread that turns sequence number, input and
 * brightness into a PatternState and then into frame bytes. IndexRow decides the picture as
 * palette indices, and the BGR, YUV and JPEG writers look their colours up from it, so the formats
 * agree. DV frames come from a SyntheticDVCamcorder instead. The thread works on its own copy of
 * the format, and SetFormat is refused until StopStreaming has joined it.
 */
#include "platform/video/synthetic_device.h"

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/video/dv_format.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_dv.h"
#include "platform/video/timed_setting.h"

namespace endo::video {

// 100 % colour bars: white, yellow, cyan, green, magenta, red, blue, black,
// as BT.601 limited-range YUV and as what they decode to.
namespace {
// Indexed by the values of IndexRow, with Y, U, V in that order. The YUV layouts take these bytes
// as they are, without converting from BGR.
constexpr uint8_t kBarsYuv[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                    {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
}
// Blue, green, red per entry. Entry n must stay the colour of kBarsYuv[n], because the same index
// picks from both tables.
const uint8_t kSyntheticBarsBgr[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {1, 255, 0},
                                         {254, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};

namespace {

constexpr int kMovingBarWidth = 16;
constexpr int kMovingBarStep = 8;  // pixels per frame
constexpr int kJpegQuality = 90;
// Counts the buffer the consumer holds, so Run queues at most one fewer. It must be at least 2:
// with 1 the queue limit would be 0 and no frame would ever be delivered.
constexpr size_t kDeviceBuffers = kCaptureBufferCount;

// Palette index of each pixel of a row; kind 1 is the top band.
std::vector<uint8_t> IndexRow(const PatternState& s, int kind) {
  std::vector<uint8_t> row(static_cast<size_t>(s.width));
  // The top band is shifted by four bars against the rows below, so at input 0 it starts with
  // magenta where the rest starts with white. The input number shifts both, which makes a change
  // of input visible.
  int shift = s.input + (kind ? 4 : 0);
  // Dropping the lowest bit of x gives both pixels of a pair the same bar, since they share one
  // chroma sample in the YUV layouts. At width 720 a bar is 90 pixels wide: x = 91 counts as 90,
  // and 90 * 8 / 720 is bar 1.
  for (int x = 0; x < s.width; ++x) row[x] = static_cast<uint8_t>(((((x & ~1) * 8) / s.width) + shift) % 8);
  // The start is made even for the same reason. At width 720 frame 89 starts at 712 and frame 90
  // is back at 0.
  int start = static_cast<int>((s.frameNumber * kMovingBarStep) % static_cast<uint64_t>(s.width)) & ~1;
  // The second modulo brings negative brightness into the palette: -3 gives -3, then 5, then entry
  // 5.
  uint8_t colour = static_cast<uint8_t>(((s.brightness % 8) + 8) % 8);
  // The bar is cut at the right edge rather than wrapped, so one starting at 712 in a row of 720
  // shows 8 of its 16 pixels.
  for (int x = start; x < std::min(s.width, start + kMovingBarWidth); ++x) row[x] = colour;
  return row;
}

// Height of the top band, an eighth of the picture rounded down to even, so that two luma rows
// sharing a chroma row lie in the same band. A height of 110 gives 13, then 12.
int BandRows(int height) { return (height / 8) & ~1; }

// Renders the pattern as BGR first and compresses that, so a JPEG frame shows the same picture as
// the raw ones, apart from compression loss.
std::vector<uint8_t> EncodeJpeg(const PatternState& s) {
  int stride = BgrRowBytes(s.width);
  std::vector<uint8_t> bgr(static_cast<size_t>(stride) * s.height);
  RenderSyntheticPattern(s, bgr.data(), stride);
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  // With a null pointer and size 0, jpeg_mem_dest makes the library allocate the output with
  // malloc and grow it as needed. The caller then owns it, hence the free below.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(s.width);
  info.image_height = static_cast<JDIMENSION>(s.height);
  info.input_components = 3;
  // The input colour space has to be set before jpeg_set_defaults, which derives the file's colour
  // space from it. The quality comes afterwards, because the defaults would overwrite it.
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The rendered block is bottom-up while JPEG takes the top row first, so rows are read from
    // the end: scanline 0 is row height - 1 of the block.
    JSAMPROW row = bgr.data() + static_cast<size_t>(s.height - 1 - static_cast<int>(info.next_scanline)) * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The pointer and size are final once jpeg_finish_compress has flushed the output; destroying
  // the compressor does not release this buffer.
  std::vector<uint8_t> result(out, out + outSize);
  free(out);
  return result;
}

}  // namespace

// Writes the picture bottom-up, image row 0 into the last row of the block. The block must hold
// height rows of stride bytes, with stride at least 3 * width; padding beyond the pixels is left
// untouched.
void RenderSyntheticPattern(const PatternState& s, uint8_t* block, int stride) {
  // Rows differ only by band, so two finished rows are built and copied to every line instead of
  // computing each pixel of the picture.
  const std::vector<uint8_t> rows[2] = {IndexRow(s, 0), IndexRow(s, 1)};
  std::vector<uint8_t> bgr[2];
  for (int k = 0; k < 2; ++k) {
    bgr[k].resize(static_cast<size_t>(s.width) * 3);
    for (int x = 0; x < s.width; ++x) std::memcpy(&bgr[k][x * 3], kSyntheticBarsBgr[rows[k][x]], 3);
  }
  const int band = BandRows(s.height);
  for (int y = 0; y < s.height; ++y)
    std::memcpy(block + static_cast<size_t>(s.height - 1 - y) * stride, bgr[y < band ? 1 : 0].data(), bgr[0].size());
}

namespace {

// One frame of a raw format as templates: the bytes of a row of the top band
// and of a row below it, and for the 4:2:0 layouts the same for a chroma row
// (NV12: interleaved; planar: the U half, then the V half at (stride + 1) / 2).
struct RawTemplates {
  std::vector<uint8_t> row[2];
  std::vector<uint8_t> chroma[2];
};

// Builds the rows FillRaw copies from, for the raw formats listed in the switch. Callers take
// MJPEG out beforehand, and any other format throws. Bytes between the last pixel and the stride
// stay 0.
RawTemplates MakeTemplates(const PatternState& s, uint32_t f, int stride) {
  using namespace pixfmt;
  RawTemplates t;
  const std::vector<uint8_t> idx[2] = {IndexRow(s, 0), IndexRow(s, 1)};
  for (int k = 0; k < 2; ++k) {
    const std::vector<uint8_t>& ix = idx[k];
    std::vector<uint8_t>& r = t.row[k];
    r.assign(static_cast<size_t>(stride), 0);
    // Clamps x to the last pixel, so at an odd width the final pair repeats that pixel instead of
    // reading past the index row.
    auto yuv = [&](int x) { return kBarsYuv[ix[std::min(x, s.width - 1)]]; };
    switch (f) {
      case YUYV:
      case UYVY:
        // Two pixels share four bytes, with the chroma taken from the even one. A red pair becomes
        // 81, 90, 81, 240 in YUYV and 90, 81, 240, 81 in UYVY.
        for (int x = 0; x < s.width; x += 2) {
          uint8_t* p = &r[static_cast<size_t>(x) * 2];
          uint8_t y0 = yuv(x)[0], y1 = yuv(x + 1)[0], u = yuv(x)[1], v = yuv(x)[2];
          if (f == YUYV) {
            p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
          } else {
            p[0] = u, p[1] = y0, p[2] = v, p[3] = y1;
          }
        }
        break;
      case NV12:
      case YUV420:
        for (int x = 0; x < s.width; ++x) r[x] = yuv(x)[0];
        // The extra byte is for odd strides. At width and stride 5, NV12 writes its last V at
        // index 5, and the planar layout needs two halves of 3 bytes, 6 in all.
        t.chroma[k].assign(static_cast<size_t>(stride) + 1, 0);
        for (int x = 0; x < s.width; x += 2) {
          if (f == NV12) {
            t.chroma[k][x] = yuv(x)[1];
            t.chroma[k][x + 1] = yuv(x)[2];
          } else {
            t.chroma[k][x / 2] = yuv(x)[1];                                        // U half of the row
            t.chroma[k][static_cast<size_t>(stride + 1) / 2 + x / 2] = yuv(x)[2];  // V half
          }
        }
        break;
      case BGR24:
      case RGB24:
      case BGRX32: {
        // With four bytes per pixel the fourth is not written below and keeps the 0 from assign.
        int n = f == BGRX32 ? 4 : 3;
        for (int x = 0; x < s.width; ++x) {
          const uint8_t* c = kSyntheticBarsBgr[ix[x]];
          uint8_t* p = &r[static_cast<size_t>(x) * n];
          p[0] = f == RGB24 ? c[2] : c[0];
          p[1] = c[1];
          p[2] = f == RGB24 ? c[0] : c[2];
        }
        break;
      }
      default:
        throw VideoError(VideoErrorCode::Unsupported, "Pixel format " + FourCCText(f) + " is not produced");
    }
  }
  return t;
}

// Bytes [from, to) of two templates where they differ (both 0 when equal).
std::pair<size_t, size_t> DiffSpan(const std::vector<uint8_t>* now, const std::vector<uint8_t>* before) {
  // Starts as an inverted span, so that min and max below work from the first difference and an
  // untouched pair is recognised by from not being below to.
  size_t from = now[0].size(), to = 0;
  for (int k = 0; k < 2; ++k) {
    const std::vector<uint8_t>& a = now[k];
    const std::vector<uint8_t>& b = before[k];
    // Templates of different length cannot be compared byte by byte, so the whole new row counts
    // as changed.
    if (a.size() != b.size()) return {0, a.size()};
    size_t lo = 0, hi = a.size();
    while (lo < hi && a[lo] == b[lo]) ++lo;
    while (hi > lo && a[hi - 1] == b[hi - 1]) --hi;
    if (lo < hi) {
      from = std::min(from, lo);
      to = std::max(to, hi);
    }
  }
  return from < to ? std::pair<size_t, size_t>{from, to} : std::pair<size_t, size_t>{0, 0};
}

// The offset applies to source and destination alike, so dst is the start of the row and not of
// the span. An empty span writes nothing.
void CopySpan(uint8_t* dst, const std::vector<uint8_t>& src, size_t from, size_t to) {
  if (from < to) std::memcpy(dst + from, src.data() + from, to - from);
}

// Writes bytes [rowFrom, rowTo) of every row and [chromaFrom, chromaTo) of
// every chroma row template into the frame.
void FillRaw(const RawTemplates& t, const PatternState& s, uint32_t f, int stride, uint8_t* out,
             std::pair<size_t, size_t> rows, std::pair<size_t, size_t> chroma) {
  // Raw frames are stored top-down, unlike the BGR block of RenderSyntheticPattern, so the band
  // rows come first in memory.
  const int band = BandRows(s.height);
  for (int y = 0; y < s.height; ++y)
    CopySpan(out + static_cast<size_t>(y) * stride, t.row[y < band ? 1 : 0], rows.first, rows.second);
  if (f == pixfmt::NV12) {
    uint8_t* uv = out + static_cast<size_t>(stride) * s.height;
    // The NV12 chroma template is one byte longer than a row; without this limit the last row
    // would run past the plane.
    const size_t end = std::min(chroma.second, static_cast<size_t>(stride));
    for (int y = 0; y < (s.height + 1) / 2; ++y)
      CopySpan(uv + static_cast<size_t>(y) * stride, t.chroma[2 * y < band ? 1 : 0], chroma.first, end);
  } else if (f == pixfmt::YUV420) {
    // Size of one chroma plane, rounded up for odd dimensions. The V plane follows the U plane
    // directly.
    const size_t cs = static_cast<size_t>(stride + 1) / 2, ch = static_cast<size_t>(s.height + 1) / 2;
    uint8_t* u = out + static_cast<size_t>(stride) * s.height;
    uint8_t* v = u + cs * ch;
    // The U half is bytes [0, cs) of the template, the V half [cs, 2 cs).
    const size_t uFrom = std::min(chroma.first, cs), uTo = std::min(chroma.second, cs);
    // One span over the joined template is split at cs. With cs = 360 the span [4, 372) gives U
    // bytes 4 to 359 and template bytes 360 to 371, which are V bytes 0 to 11. The V copy
    // therefore subtracts cs from its destination, which CopySpan cannot do.
    const size_t vFrom = std::max(chroma.first, cs), vTo = std::min(chroma.second, 2 * cs);
    for (size_t y = 0; y < ch; ++y) {
      const std::vector<uint8_t>& c = t.chroma[static_cast<int>(2 * y) < band ? 1 : 0];
      CopySpan(u + y * cs, c, uFrom, uTo);
      if (vFrom < vTo) std::memcpy(v + y * cs + (vFrom - cs), c.data() + vFrom, vTo - vFrom);
    }
  }
}

}  // namespace

// Makes a single frame from nothing, with no earlier frame to build on. SyntheticFrameBuffer is
// the cheaper way for a sequence.
std::vector<uint8_t> EncodeSyntheticFrame(const PatternState& s, uint32_t f) {
  if (f == pixfmt::MJPEG) return EncodeJpeg(s);
  const int stride = PackedStride(f, s.width);
  std::vector<uint8_t> out(FrameBytes(f, s.width, s.height, stride));
  const RawTemplates t = MakeTemplates(s, f, stride);
  FillRaw(t, s, f, stride, out.data(), {0, t.row[0].size()}, {0, t.chroma[0].size()});
  return out;
}

// Brings the held frame to state s, rewriting as little as possible. The templates are made before
// any member changes, so an unsupported format throws with the previous frame still intact.
void SyntheticFrameBuffer::Update(const PatternState& s, uint32_t f) {
  if (f == pixfmt::MJPEG) {
    bytes_ = EncodeJpeg(s);
    // The bytes are now a JPEG file with no matching templates, so the next raw frame has to be
    // written whole.
    valid_ = false;
    return;
  }
  const int stride = PackedStride(f, s.width);
  RawTemplates t = MakeTemplates(s, f, stride);
  const size_t size = FrameBytes(f, s.width, s.height, stride);
  // Comparing templates works only if the buffer still holds the frame they describe. The height
  // is checked because it sets the band and plane positions, which the templates do not record.
  // Changes of input or brightness need no test, as they show up as differing bytes.
  const bool whole = !valid_ || f != format_ || s.width != width_ || s.height != height_ || bytes_.size() != size;
  if (whole) {
    bytes_.resize(size);
    FillRaw(t, s, f, stride, bytes_.data(), {0, t.row[0].size()}, {0, t.chroma[0].size()});
  } else {
    // Only the columns that changed since the last frame are written.
    const auto* before = static_cast<const RawTemplates*>(templates_.get());
    FillRaw(t, s, f, stride, bytes_.data(), DiffSpan(t.row, before->row),
            t.chroma[0].empty() ? std::pair<size_t, size_t>{0, 0} : DiffSpan(t.chroma, before->chroma));
  }
  // Kept as the record of what bytes_ now contains. It must be replaced after FillRaw, which still
  // needs the old templates for the comparison.
  templates_ = std::make_shared<RawTemplates>(std::move(t));
  format_ = f;
  width_ = s.width;
  height_ = s.height;
  valid_ = true;
}

SyntheticConfig::SyntheticConfig() {
  // The general defaults come first and the lines below replace single entries, so the order
  // matters.
  for (int i = 0; i < ProcAmpCount; ++i) procAmp[i] = {true, 0, 255, 1, 128, false};
  procAmp[ColorEnable] = {true, 0, 1, 1, 1, false};
  procAmp[WhiteBalance] = {true, 2800, 6500, 10, 4600, true};
  // Brightness also picks the moving bar's colour, and 0 is palette entry 0, white.
  procAmp[Brightness].defaultValue = 0;
  camera[Zoom] = {true, 100, 500, 1, 100, false};
  camera[Focus] = {true, 0, 255, 1, 30, true};
  camera[Exposure] = {true, 1, 5000, 1, 156, true};
}

namespace {

// Every format at every size; 4:2:2 and 4:2:0 layouts only at even sizes.
bool Stepwise(const SyntheticConfig& c) { return c.stepMax.first > 0 && c.stepMax.second > 0; }

bool NeedsEvenSize(uint32_t f) {
  return f == pixfmt::NV12 || f == pixfmt::YUV420 || f == pixfmt::YUYV || f == pixfmt::UYVY;
}

// Whether a stepwise device takes the size exactly (even sizes for the YUV layouts).
bool InStepRange(const SyntheticConfig& c, uint32_t f, int w, int h) {
  if (!Stepwise(c) || std::find(c.pixelFormats.begin(), c.pixelFormats.end(), f) == c.pixelFormats.end()) return false;
  if (NeedsEvenSize(f) && (w % 2 || h % 2)) return false;
  return w >= c.stepMin.first && h >= c.stepMin.second && w <= c.stepMax.first && h <= c.stepMax.second;
}

// Lists the modes that NearestMode and the constructor choose from. It can come out empty, for
// example with NV12 alone at 161x121.
std::vector<FormatMode> SyntheticModes(const SyntheticConfig& c) {
  std::vector<FormatMode> modes;
  std::vector<std::pair<int, int>> sizes = c.sizes;
  // A stepwise device lists just the two corners of its range, and the plain size list is ignored.
  // Sizes in between are accepted through InStepRange.
  if (Stepwise(c)) sizes = {c.stepMin, c.stepMax};
  for (uint32_t f : c.pixelFormats)
    for (auto [w, h] : sizes) {
      if ((f == pixfmt::NV12 || f == pixfmt::YUV420 || f == pixfmt::YUYV || f == pixfmt::UYVY) && (w % 2 || h % 2))
        continue;
      modes.push_back({f, w, h, c.rates});
    }
  return modes;
}

// Empty parts are dropped, so "a,,b" gives two parts and an empty text gives none. The callers
// that need at least one entry check for that themselves.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

[[noreturn]] void BadConfig(const std::string& what) {
  throw VideoError(VideoErrorCode::BadArgument, "Synthetic device setting not understood: " + what);
}

int ParseInt(const std::string& text, const std::string& context) {
  // Digits alone are accepted, so no sign or space gets through. Nine digits at most keep the
  // value below 999999999 + 1, within a 32-bit int, so stoi cannot overflow. Zero passes, and
  // callers that cannot use it test for it.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) BadConfig(context);
  return std::stoi(text);
}

// Joins the named standards into one mask. The separator is '|' because ',' and ':' already divide
// the inputs and their fields.
uint64_t ParseStandards(const std::string& text) {
  uint64_t mask = 0;
  for (const std::string& name : Split(text, '|')) {
    if (name == "PAL")
      mask |= standard::AllPAL;
    else if (name == "NTSC")
      mask |= standard::AllNTSC;
    else if (name == "SECAM")
      mask |= standard::SECAM_B | standard::SECAM_D | standard::SECAM_K | standard::SECAM_L;
    else
      BadConfig("standard " + name);
  }
  return mask;
}

}  // namespace

SyntheticConfig SyntheticDVConfig(bool pal) {
  SyntheticConfig c;
  c.name = pal ? "Synthetic DV Camcorder PAL" : "Synthetic DV Camcorder NTSC";
  c.pixelFormats = {pixfmt::DVSD};
  c.sizes = {{720, pal ? 576 : 480}};
  c.rates = {pal ? Fraction{25, 1} : Fraction{30000, 1001}};
  c.inputs = {{"DV", InputType::Camera, 0}};
  // Clears the controls the SyntheticConfig constructor filled in, leaving the same empty range
  // QueryControl returns for an unknown index.
  for (ControlRange& r : c.procAmp) r = {};
  for (ControlRange& r : c.camera) r = {};
  return c;
}

// Reads items of the form key=value separated by ';' and applies them from left to right on top of
// the defaults. Anything not understood throws through BadConfig, so a returned config has been
// read completely.
SyntheticConfig ParseSyntheticConfig(const std::string& text) {
  SyntheticConfig c;
  if (text.empty() || text == "1") return c;
  for (const std::string& item : Split(text, ';')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) BadConfig(item);
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "name") {
      if (value.empty()) BadConfig(item);
      c.name = value;
    } else if (key == "dv") {
      if (value != "pal" && value != "ntsc") BadConfig(item);
      // The DV preset replaces the whole config, so settings written before it are lost:
      // "flip=1;dv=pal" ends without the flip, "dv=pal;flip=1" has it. Only a name differing from
      // the default is carried over.
      const std::string name = c.name;
      c = SyntheticDVConfig(value == "pal");
      if (name != SyntheticConfig().name) c.name = name;
    } else if (key == "formats") {
      // A list given here replaces the default list rather than adding to it. The same holds for
      // sizes, rates and inputs.
      c.pixelFormats.clear();
      for (const std::string& f : Split(value, ',')) {
        uint32_t code = FourCCFromText(f);
        if (!CanConvert(code)) BadConfig("format " + f);
        c.pixelFormats.push_back(code);
      }
    } else if (key == "sizes") {
      c.sizes.clear();
      for (const std::string& s : Split(value, ',')) {
        size_t x = s.find('x');
        if (x == std::string::npos) BadConfig("size " + s);
        int w = ParseInt(s.substr(0, x), "size " + s), h = ParseInt(s.substr(x + 1), "size " + s);
        if (w < 2 || h < 2 || w > 8192 || h > 8192) BadConfig("size " + s);
        c.sizes.push_back({w, h});
      }
    } else if (key == "rates") {
      c.rates.clear();
      for (const std::string& r : Split(value, ',')) {
        size_t slash = r.find('/');
        // A rate without a slash is a whole number: "25" is 25/1, "30000/1001" is taken as
        // written. ParseInt lets 0 through, which the next check refuses before Value is asked to
        // divide.
        Fraction f{ParseInt(r.substr(0, slash), "rate " + r),
                   slash == std::string::npos ? 1 : ParseInt(r.substr(slash + 1), "rate " + r)};
        if (f.numerator <= 0 || f.denominator <= 0 || f.Value() > 1000) BadConfig("rate " + r);
        c.rates.push_back(f);
      }
    } else if (key == "inputs") {
      c.inputs.clear();
      for (const std::string& in : Split(value, ',')) {
        // Up to three fields, name, type and standards, as in "TV:tuner:PAL|NTSC". A type given
        // explicitly must match one of the lower-case names exactly.
        std::vector<std::string> p = Split(in, ':');
        if (p.empty() || p.size() > 3) BadConfig("input " + in);
        VideoInput input{p[0], InputType::Camera, 0};
        if (p.size() > 1) {
          static const std::pair<const char*, InputType> kTypes[] = {{"camera", InputType::Camera},
                                                                     {"tuner", InputType::Tuner},
                                                                     {"composite", InputType::Composite},
                                                                     {"svideo", InputType::SVideo},
                                                                     {"component", InputType::Component}};
          auto it = std::find_if(std::begin(kTypes), std::end(kTypes), [&](auto& t) { return p[1] == t.first; });
          if (it == std::end(kTypes)) BadConfig("input type " + p[1]);
          input.type = it->second;
        }
        if (p.size() > 2) input.standards = ParseStandards(p[2]);
        // An input given by name only is the connector its name says.
        if (p.size() == 1) input.type = InputTypeFromName(p[0], 0);
        c.inputs.push_back(input);
      }
    } else if (key == "stepwise") {
      size_t dash = value.find('-');
      if (dash == std::string::npos) BadConfig("stepwise " + value);
      // Reads one end of the range. In "160x120-1920x1080" the dash separates the smallest from
      // the largest size, and the lower limit of 2 ensures that Stepwise holds afterwards.
      auto size = [&](const std::string& t) {
        size_t x = t.find('x');
        if (x == std::string::npos) BadConfig("stepwise " + value);
        int w = ParseInt(t.substr(0, x), "stepwise " + value), h = ParseInt(t.substr(x + 1), "stepwise " + value);
        if (w < 2 || h < 2 || w > 8192 || h > 8192) BadConfig("stepwise " + value);
        return std::pair<int, int>{w, h};
      };
      c.stepMin = size(value.substr(0, dash));
      c.stepMax = size(value.substr(dash + 1));
      if (c.stepMin.first > c.stepMax.first || c.stepMin.second > c.stepMax.second) BadConfig("stepwise " + value);
    } else if (key == "legacy") {
      if (value != "0" && value != "1") BadConfig(item);
      c.legacy = value == "1";
    } else if (key == "flip") {
      if (value != "0" && value != "1") BadConfig(item);
      c.flip = value == "1";
    } else if (key == "faults") {
      for (const std::string& f : Split(value, ',')) {
        // A fault may carry a number after '@', as in "lost@100". Without '@' the name is the
        // whole text and the argument is empty, which ParseInt refuses for the two faults that
        // need one.
        std::string name = f.substr(0, f.find('@'));
        std::string arg = f.find('@') == std::string::npos ? "" : f.substr(f.find('@') + 1);
        if (name == "open")
          c.faults |= fault::OpenFails;
        else if (name == "busy")
          c.faults |= fault::Busy;
        else if (name == "format")
          c.faults |= fault::FormatRefused;
        else if (name == "noframes")
          c.faults |= fault::NoFrames;
        else if (name == "short")
          c.faults |= fault::ShortFrames;
        else if (name == "corrupt")
          c.faults |= fault::CorruptFrames;
        else if (name == "lost") {
          // Faults are collected as bits, so several can act together.
          c.faults |= fault::LostWhileStreaming;
          c.lostAfterFrames = ParseInt(arg, "fault " + f);
        } else if (name == "late") {
          c.faults |= fault::LateFirstFrame;
          c.firstFrameDelayMs = ParseInt(arg, "fault " + f);
        } else
          BadConfig("fault " + f);
      }
    } else {
      BadConfig(key);
    }
  }
  // Later code takes the first rate and the current input without asking whether the lists are
  // empty, so an empty list must be stopped here.
  if (c.pixelFormats.empty() || c.sizes.empty() || c.rates.empty() || c.inputs.empty()) BadConfig("empty list");
  if (SyntheticModes(c).empty()) BadConfig("no size fits the formats");
  return c;
}

namespace {

class SyntheticDevice : public VideoDevice {
 public:
  SyntheticDevice(SyntheticConfig config, DeviceInfo info) : config_(std::move(config)), info_(std::move(info)) {
    // Controls start at their default value, in automatic mode where the range allows it.
    for (int i = 0; i < ProcAmpCount; ++i) procAmp_[i] = {config_.procAmp[i].defaultValue, config_.procAmp[i].canAuto};
    for (int i = 0; i < CameraCount; ++i) camera_[i] = {config_.camera[i].defaultValue, config_.camera[i].canAuto};
    brightness_.Set(procAmp_[Brightness].value);
    for (const auto& in : config_.inputs)
      if (in.standards) {
        uint64_t pal = in.standards & standard::AllPAL;  // PAL first, as cards start
        // A mask and its negative share just the lowest set bit, so x & -x picks one standard: 12
        // & -12 is 4. The search ends at the first input that has standards at all.
        standard_ = pal ? (pal & -pal) : (in.standards & -in.standards);
        break;
      }
    // Checked here as well as in the parser, because a config can also reach the backend without
    // having been parsed, and front() needs an entry.
    std::vector<FormatMode> modes = Formats();
    if (modes.empty())
      throw VideoError(VideoErrorCode::OpenFailed, "Cannot open " + config_.name + ": no format fits its sizes");
    format_ = {modes.front().pixelFormat, modes.front().width, modes.front().height, modes.front().rates.front(), 0, 0};
    FillLayout(format_);
  }
  // The thread uses this object's members, and destroying a joinable std::thread would end the
  // program, so it is joined first.
  ~SyntheticDevice() override { StopStreaming(); }

  DeviceInfo Info() const override { return info_; }

  std::vector<FormatMode> Formats() override { return SyntheticModes(config_); }
  std::vector<SizeCapability> Capabilities() override {
    // A legacy device reports no capabilities and refuses every TryFormat; its formats are found
    // through Formats alone.
    if (config_.legacy) return {};
    if (!Stepwise(config_)) return VideoDevice::Capabilities();
    std::vector<SizeCapability> caps;
    for (uint32_t f : config_.pixelFormats) {
      auto [minW, minH] = config_.stepMin;
      auto [maxW, maxH] = config_.stepMax;
      caps.push_back({f, maxW, maxH, minW, minH, maxW, maxH, config_.rates.front()});
    }
    return caps;
  }
  bool TryFormat(uint32_t pixelFormat, int width, int height) override {
    if (config_.legacy) return false;
    return InStepRange(config_, pixelFormat, width, height) || VideoDevice::TryFormat(pixelFormat, width, height);
  }
  StreamFormat GetFormat() override { return format_; }
  // Answers with the format actually set, which may differ from the request. Zero fields in the
  // request mean "keep the current value".
  StreamFormat SetFormat(const StreamFormat& request) override {
    if (streaming_) throw VideoError(VideoErrorCode::BadArgument, "The format cannot change while streaming");
    if (config_.faults & fault::FormatRefused)
      throw VideoError(VideoErrorCode::FormatRefused, "The device refused the format");
    StreamFormat want = request;
    if (!want.pixelFormat) want.pixelFormat = format_.pixelFormat;
    if (!want.width) want.width = format_.width;
    if (!want.height) want.height = format_.height;
    if (!want.rate.numerator) want.rate = format_.rate;
    FormatMode mode;
    Fraction rate;
    // Picks among the listed modes. On a stepwise device these are the corners, so an exact size
    // inside the range replaces the picked one below while the chosen rate stays: 640x480 within
    // 160x120 to 1920x1080 is kept as 640x480.
    NearestMode(Formats(), want, mode, rate);
    if (InStepRange(config_, want.pixelFormat, want.width, want.height)) {
      mode.pixelFormat = want.pixelFormat;
      mode.width = want.width;
      mode.height = want.height;
    }
    format_ = {mode.pixelFormat, mode.width, mode.height, rate, 0, 0};
    FillLayout(format_);
    return format_;
  }

  std::vector<VideoInput> Inputs() override { return config_.inputs; }
  int CurrentInput() override { return input_; }
  void SetInput(int index) override {
    if (index < 0 || index >= static_cast<int>(config_.inputs.size()))
      throw VideoError(VideoErrorCode::BadArgument, "Input " + std::to_string(index) + " does not exist");
    input_ = index;
  }
  // The index is in range because SetInput checks it and it starts at 0, provided the config has
  // at least one input.
  uint64_t Standards() override { return config_.inputs[static_cast<size_t>(input_.load())].standards; }
  uint64_t CurrentStandard() override { return Standards() ? standard_ : 0; }
  void SetStandard(uint64_t s) override {
    // Keeps the part of the request the current input takes. Several bits may remain, and all of
    // them are stored.
    uint64_t take = s & Standards();
    if (!take) throw VideoError(VideoErrorCode::BadArgument, "The input does not take this standard");
    standard_ = take;
    // A standard decides the frame rate of an analog source.
    if (take & (standard::AllNTSC | standard::NTSC_433 | standard::PAL_M | standard::PAL_60))
      format_.rate = {30000, 1001};
    else
      format_.rate = {25, 1};
  }

  ControlRange QueryControl(ControlFamily family, int index) override {
    // GetControl relies on this check before it indexes the value arrays.
    if (index < 0 || index >= ControlCount(family)) return {};
    return family == ControlFamily::ProcAmp ? config_.procAmp[index] : config_.camera[index];
  }
  bool GetControl(ControlFamily family, int index, ControlValue& value) override {
    if (!QueryControl(family, index).available) return false;
    std::lock_guard lock(controlMutex_);
    value = family == ControlFamily::ProcAmp ? procAmp_[index] : camera_[index];
    return true;
  }
  bool SetControl(ControlFamily family, int index, const ControlValue& value) override {
    ControlRange range = QueryControl(family, index);
    if (!ControlValueInRange(range, value.value) || (value.automatic && !range.canAuto)) return false;
    std::lock_guard lock(controlMutex_);
    (family == ControlFamily::ProcAmp ? procAmp_[index] : camera_[index]) = value;
    // The streaming thread reads brightness from brightness_ and not from procAmp_, so both must
    // be set together.
    if (family == ControlFamily::ProcAmp && index == Brightness) brightness_.Set(value.value);
    return true;
  }

  int FlipCapabilities() override { return config_.flip ? kFlipHorizontal | kFlipVertical : 0; }
  int GetFlip() override { return flips_; }
  bool SetFlip(int flips) override {
    if (flips & ~FlipCapabilities()) return false;
    flips_ = flips;
    return true;
  }
  void StartStreaming(FrameCallback onFrame, StreamErrorCallback onError) override {
    // Once the device is lost it stays lost, as nothing in this class resets lost_.
    if (lost_) throw VideoError(VideoErrorCode::DeviceLost, "The device is no longer present");
    if (streaming_) return;
    {
      std::lock_guard lock(stopMutex_);
      // Must be cleared before the thread starts, or Run would see the old stop request at its
      // first wait and return at once.
      stop_ = false;
    }
    streaming_ = true;
    // The thread takes copies of the format and the callbacks, so it shares neither with the
    // caller.
    thread_ = std::thread(
        [this, f = format_, onFrame = std::move(onFrame), onError = std::move(onError)] { Run(f, onFrame, onError); });
  }
  // May be called repeatedly or without a stream. When it returns no callback is running or will
  // follow. It must not be called from onFrame or onError, because these run on the thread being
  // joined.
  void StopStreaming() override {
    {
      // Setting the flag under the mutex keeps the notification from falling between the waiter's
      // test of stop_ and its going to sleep.
      std::lock_guard lock(stopMutex_);
      stop_ = true;
    }
    stopCv_.notify_all();
    if (thread_.joinable()) thread_.join();
    streaming_ = false;
  }
  bool IsStreaming() const override { return streaming_; }

 private:
  static void FillLayout(StreamFormat& f) {
    if (f.pixelFormat == pixfmt::DVSD) {
      // DV data has no rows of pixels, so there is no stride, and the size depends on the height
      // alone.
      f.stride = 0;
      f.imageSize = static_cast<uint32_t>(dv::FrameBytesForHeight(f.height));
      return;
    }
    f.stride = PackedStride(f.pixelFormat, f.width);
    f.imageSize =
        static_cast<uint32_t>(f.pixelFormat == pixfmt::MJPEG ? static_cast<size_t>(f.width) * f.height * 3
                                                             : FrameBytes(f.pixelFormat, f.width, f.height, f.stride));
  }

  // False when asked to stop before the time came.
  bool WaitUntil(std::chrono::steady_clock::time_point when) {
    // wait_until returns the predicate's last value, true when asked to stop, hence the negation.
    // A time already past still tests stop_ once, which Run uses to look without waiting.
    std::unique_lock lock(stopMutex_);
    return !stopCv_.wait_until(lock, when, [this] { return stop_; });
  }

  // Frames are captured on the device's clock whether or not the consumer
  // is ready, into kDeviceBuffers buffers as a capture driver fills its
  // queue: one is with the consumer, the others take what is captured
  // meanwhile. A frame finding them all full is lost (a gap in the sequence
  // numbers, counted in the next delivered frame's dropped). A consumer
  // that comes back late thus gets the frames captured meanwhile, oldest
  // first, each stamped with its capture time.
  void Run(const StreamFormat f, const FrameCallback& onFrame, const StreamErrorCallback& onError) {
    using clock = std::chrono::steady_clock;
    // Seconds per frame, so 30000/1001 gives about 33.37 ms. Without a usable rate 40 ms is taken,
    // which is 25 frames a second.
    const auto interval = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
        f.rate.numerator > 0 ? f.rate.denominator / static_cast<double>(f.rate.numerator) : 0.04));
    auto start = clock::now();
    if (config_.faults & fault::LateFirstFrame) start += std::chrono::milliseconds(config_.firstFrameDelayMs);
    // Capture times are counted from the start and not from the previous delivery, so a slow
    // consumer does not shift later frames.
    auto captureTime = [&](uint64_t n) { return start + interval * static_cast<int64_t>(n); };
    std::deque<uint64_t> captured;
    uint64_t nextCapture = 0, expected = 0, delivered = 0;
    // The frame is kept between deliveries: each one writes only what moved.
    SyntheticFrameBuffer buffer;
    std::vector<uint8_t> damaged, dvFrame;
    std::unique_ptr<SyntheticDVCamcorder> camcorder;
    if (f.pixelFormat == pixfmt::DVSD) camcorder = std::make_unique<SyntheticDVCamcorder>(f.height == 576);
    for (;;) {
      // Books every capture due by one fixed reading of the clock. With 4 buffers, a consumer
      // holding frame 0 for six intervals finds 1, 2 and 3 queued while 4, 5 and 6 are lost. Frame
      // 7 then arrives with dropped = 7 - 4 = 3.
      for (const auto now = clock::now(); captureTime(nextCapture) <= now; ++nextCapture) {
        if (captured.size() < kDeviceBuffers - 1) captured.push_back(nextCapture);
      }
      // Waits for the next capture, or only looks whether to stop.
      if (!WaitUntil(captured.empty() ? captureTime(nextCapture) : clock::time_point{})) return;
      if (captured.empty()) continue;
      const uint64_t sequence = captured.front();
      captured.pop_front();
      // Captures go on and are discarded, so the stream looks alive but silent until it is
      // stopped.
      if (config_.faults & fault::NoFrames) continue;
      if ((config_.faults & fault::LostWhileStreaming) && delivered >= static_cast<uint64_t>(config_.lostAfterFrames)) {
        // Set before the callback, so that a StartStreaming following the error already throws.
        // The thread then ends, but streaming_ stays true until StopStreaming joins it.
        lost_ = true;
        if (onError) onError(VideoError(VideoErrorCode::DeviceLost, "The device was removed while streaming"));
        return;
      }
      // The brightness is the one of the capture time, whereas the input is read now, when the
      // frame is made.
      PatternState s{f.width, f.height, sequence, input_, brightness_.At(captureTime(sequence))};
      const uint8_t* data = nullptr;
      size_t size = 0;
      if (camcorder) {
        // dvFrame and buffer outlive the callback but are overwritten for the next frame, so the
        // data is valid only during onFrame.
        dvFrame = camcorder->Frame(s);
        data = dvFrame.data();
        size = dvFrame.size();
      } else {
        buffer.Update(s, f.pixelFormat);
        data = buffer.Bytes().data();
        size = buffer.Bytes().size();
      }
      if (config_.faults & fault::CorruptFrames) {
        // The damage goes into a copy, because buffer must keep the exact bytes its next Update
        // builds on.
        damaged.assign(data, data + size);
        // Each touched byte really changes: the new value differs from the old by 30 * v + 17,
        // which is odd and so cannot be 0 modulo 256. For example 16 becomes 513, stored as 1.
        for (size_t i = 2; i < damaged.size(); i += 7) damaged[i] = static_cast<uint8_t>(damaged[i] * 31 + 17);
        data = damaged.data();
      }
      // Only the reported size shrinks; stride, width and height still describe a full frame.
      if (config_.faults & fault::ShortFrames) size /= 2;
      const int64_t stamp =
          std::chrono::duration_cast<std::chrono::microseconds>(captureTime(sequence).time_since_epoch()).count();
      Frame frame{data,          size,    f.stride,
                  f.pixelFormat, f.width, f.height,
                  sequence,      stamp,   static_cast<uint32_t>(sequence - expected)};
      if (onFrame) onFrame(frame);
      // Moves on only with a delivered frame, so dropped counts all sequence numbers missed since
      // the last delivery.
      expected = sequence + 1;
      ++delivered;
    }
  }

  SyntheticConfig config_;
  DeviceInfo info_;
  StreamFormat format_;
  int flips_ = 0;
  // Atomic because SetInput may change it while the streaming thread builds a frame.
  std::atomic<int> input_{0};
  uint64_t standard_ = 0;
  // Guards procAmp_ and camera_.
  std::mutex controlMutex_;
  ControlValue procAmp_[ProcAmpCount];
  ControlValue camera_[CameraCount];
  // The pattern's colour: a frame made late shows the one of its capture time.
  TimedSetting<int> brightness_{0};
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  // Read and written under stopMutex_, with stopCv_ signalling its change.
  bool stop_ = false;
  std::atomic<bool> streaming_{false};
  std::atomic<bool> lost_{false};
};

}  // namespace

SyntheticBackend::SyntheticBackend(std::vector<SyntheticConfig> devices) : devices_(std::move(devices)) {}

// The id is the position in the list, and Open rebuilds the same text to find the device, so both
// must use the same form.
std::vector<DeviceInfo> SyntheticBackend::Devices() {
  std::vector<DeviceInfo> list;
  for (size_t i = 0; i < devices_.size(); ++i)
    list.push_back({"synthetic:" + std::to_string(i), devices_[i].name, "", devices_[i].legacy});
  return list;
}

// Each call makes a new device with its own copy of the config, so devices opened under one id
// share no state. The busy fault is tested first and wins when both are set.
std::unique_ptr<VideoDevice> SyntheticBackend::Open(const std::string& id) {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (id != "synthetic:" + std::to_string(i)) continue;
    const SyntheticConfig& c = devices_[i];
    if (c.faults & fault::Busy) throw VideoError(VideoErrorCode::Busy, "Device or resource busy: " + c.name);
    if (c.faults & fault::OpenFails)
      throw VideoError(VideoErrorCode::OpenFailed, "Cannot open " + c.name + ": input/output error");
    return std::make_unique<SyntheticDevice>(c, DeviceInfo{id, c.name, "", c.legacy});
  }
  throw VideoError(VideoErrorCode::NotFound, "No video device " + id);
}

}  // namespace endo::video
