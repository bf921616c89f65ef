#include "platform/video/frame_convert.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace endo::video {
namespace {

// Fixed-point BT.601 limited range, 8 fractional bits:
//   R = 1.164 (Y-16) + 1.596 (V-128), G = 1.164 (Y-16) - 0.391 (U-128) - 0.813 (V-128),
//   B = 1.164 (Y-16) + 2.018 (U-128).
struct YuvTables {
  int y[256], rv[256], gu[256], gv[256], bu[256];
  uint8_t clip[1024];  // index value + 384 (sums lie in -278..553)
  YuvTables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = 298 * (i - 16) + 128;
      rv[i] = 409 * (i - 128);
      gu[i] = -100 * (i - 128);
      gv[i] = -208 * (i - 128);
      bu[i] = 516 * (i - 128);
    }
    for (int i = 0; i < 1024; ++i) {
      int v = i - 384;
      clip[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
};
const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

inline void PutPixel(const YuvTables& t, uint8_t* out, int y, int rv, int guv, int bu) {
  int yy = t.y[y];
  out[0] = t.clip[((yy + bu) >> 8) + 384];
  out[1] = t.clip[((yy + guv) >> 8) + 384];
  out[2] = t.clip[((yy + rv) >> 8) + 384];
}

// One row of packed 4:2:2; y0/u/y1/v are the byte positions inside a pair.
template <int Y0, int U, int Y1, int V>
void Packed422Row(const YuvTables& t, const uint8_t* src, uint8_t* out, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2, src += 4, out += 6) {
    int rv = t.rv[src[V]], guv = t.gu[src[U]] + t.gv[src[V]], bu = t.bu[src[U]];
    PutPixel(t, out, src[Y0], rv, guv, bu);
    PutPixel(t, out + 3, src[Y1], rv, guv, bu);
  }
  if (x < width) PutPixel(t, out, src[Y0], t.rv[src[V]], t.gu[src[U]] + t.gv[src[V]], t.bu[src[U]]);
}

// One row of 4:2:0 with separate chroma rows (step 1 for planar, 2 for NV12).
void Planar420Row(const YuvTables& t, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int step,
                  uint8_t* out, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2, out += 6) {
    int u = uRow[(x >> 1) * step], v = vRow[(x >> 1) * step];
    int rv = t.rv[v], guv = t.gu[u] + t.gv[v], bu = t.bu[u];
    PutPixel(t, out, yRow[x], rv, guv, bu);
    PutPixel(t, out + 3, yRow[x + 1], rv, guv, bu);
  }
  if (x < width) {
    int u = uRow[(x >> 1) * step], v = vRow[(x >> 1) * step];
    PutPixel(t, out, yRow[x], t.rv[v], t.gu[u] + t.gv[v], t.bu[u]);
  }
}

// One row of byte-per-channel RGB: Size bytes a pixel, blue at B, red at R.
template <int Size, int B, int R>
void RgbRow(const uint8_t* src, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, src += Size, out += 3) {
    out[0] = src[B];
    out[1] = src[1];
    out[2] = src[R];
  }
}

[[noreturn]] void Fail(const std::string& message) { throw VideoError(VideoErrorCode::Io, message); }

}  // namespace

std::string FourCCText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (c < 32 || c > 126) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%08X", code);
      return buf;
    }
    text += c;
  }
  return text;
}

uint32_t FourCCFromText(const std::string& text) {
  if (text.size() != 4) return 0;
  return FourCC(text[0], text[1], text[2], text[3]);
}

bool CanConvert(uint32_t f) {
  using namespace pixfmt;
  return f == YUYV || f == UYVY || f == NV12 || f == YUV420 || f == MJPEG || f == RGB24 || f == BGR24 || f == BGRX32;
}

int PackedStride(uint32_t f, int width) {
  using namespace pixfmt;
  if (f == YUYV || f == UYVY) return ((width + 1) / 2) * 4;
  if (f == RGB24 || f == BGR24) return width * 3;
  if (f == BGRX32) return width * 4;
  // NV12's chroma rows hold a U,V pair for every two pixels and share the
  // luma stride, so an odd width needs one byte more.
  if (f == NV12) return (width + 1) & ~1;
  if (f == YUV420) return width;
  return 0;
}

size_t FrameBytes(uint32_t f, int width, int height, int stride) {
  using namespace pixfmt;
  if (width <= 0 || height <= 0) return 0;
  size_t s = static_cast<size_t>(stride), h = static_cast<size_t>(height), ch = static_cast<size_t>((height + 1) / 2);
  if (f == NV12) return s * h + s * ch;  // chroma plane: same stride, half the rows
  if (f == YUV420) {
    size_t cs = static_cast<size_t>((stride + 1) / 2);
    return s * h + 2 * cs * ch;
  }
  if (f == MJPEG) return 0;
  return s * h;
}

// libjpeg-turbo decoder kept across frames, with errors turned into a jump.
struct FrameConverter::Jpeg {
  jpeg_decompress_struct info{};
  struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
  } error{};
  std::vector<JSAMPROW> rows;

  Jpeg() {
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = [](j_common_ptr cinfo) {
      auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
      (*cinfo->err->format_message)(cinfo, e->message);
      longjmp(e->jump, 1);
    };
    error.pub.emit_message = [](j_common_ptr, int) {};  // warnings of damaged data stay quiet
    jpeg_create_decompress(&info);
  }
  ~Jpeg() { jpeg_destroy_decompress(&info); }

  // Returns an empty text on success, the decoder's complaint otherwise. No
  // C++ object with a destructor lives between setjmp and the decoder calls.
  std::string Decode(const Frame& frame, uint8_t* block, int destStride) {
    rows.resize(static_cast<size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) rows[y] = block + static_cast<ptrdiff_t>(frame.height - 1 - y) * destStride;
    if (setjmp(error.jump)) {
      jpeg_abort_decompress(&info);
      return error.message;
    }
    jpeg_mem_src(&info, frame.data, static_cast<unsigned long>(frame.size));
    jpeg_read_header(&info, TRUE);
    if (static_cast<int>(info.image_width) != frame.width || static_cast<int>(info.image_height) != frame.height) {
      jpeg_abort_decompress(&info);
      return "frame size differs from the stream's";
    }
    info.out_color_space = JCS_EXT_BGR;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
      jpeg_read_scanlines(&info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    return {};
  }
};

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

void FrameConverter::Convert(const Frame& frame, uint8_t* block, int destStride) {
  using namespace pixfmt;
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0 || !frame.data) Fail("Empty frame");
  if (!CanConvert(frame.pixelFormat)) Fail("Pixel format " + FourCCText(frame.pixelFormat) + " cannot be converted");
  if (frame.pixelFormat == MJPEG) {
    if (frame.size < 4 || frame.data[0] != 0xFF || frame.data[1] != 0xD8) Fail("Corrupt JPEG frame: no start marker");
    if (!jpeg_) jpeg_ = std::make_unique<Jpeg>();
    std::string complaint = jpeg_->Decode(frame, block, destStride);
    if (!complaint.empty()) Fail("Corrupt JPEG frame: " + complaint);
    return;
  }
  const int stride = frame.stride > 0 ? frame.stride : PackedStride(frame.pixelFormat, w);
  if (stride < PackedStride(frame.pixelFormat, w)) Fail("Frame stride too small");
  const size_t need = FrameBytes(frame.pixelFormat, w, h, stride);
  if (frame.size < need) Fail("Short frame: " + std::to_string(frame.size) + " of " + std::to_string(need) + " bytes");

  const YuvTables& t = Tables();
  const uint8_t* src = frame.data;
  auto outRow = [&](int y) { return block + static_cast<ptrdiff_t>(h - 1 - y) * destStride; };
  switch (frame.pixelFormat) {
    case YUYV:
      for (int y = 0; y < h; ++y) Packed422Row<0, 1, 2, 3>(t, src + static_cast<size_t>(y) * stride, outRow(y), w);
      break;
    case UYVY:
      for (int y = 0; y < h; ++y) Packed422Row<1, 0, 3, 2>(t, src + static_cast<size_t>(y) * stride, outRow(y), w);
      break;
    case NV12: {
      const uint8_t* uv = src + static_cast<size_t>(stride) * h;
      for (int y = 0; y < h; ++y) {
        const uint8_t* c = uv + static_cast<size_t>(y / 2) * stride;
        Planar420Row(t, src + static_cast<size_t>(y) * stride, c, c + 1, 2, outRow(y), w);
      }
      break;
    }
    case YUV420: {
      const int cs = (stride + 1) / 2;
      const uint8_t* u = src + static_cast<size_t>(stride) * h;
      const uint8_t* v = u + static_cast<size_t>(cs) * ((h + 1) / 2);
      for (int y = 0; y < h; ++y)
        Planar420Row(t, src + static_cast<size_t>(y) * stride, u + static_cast<size_t>(y / 2) * cs,
                     v + static_cast<size_t>(y / 2) * cs, 1, outRow(y), w);
      break;
    }
    case BGR24:
      for (int y = 0; y < h; ++y)
        std::memcpy(outRow(y), src + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 3);
      break;
    case RGB24:
      for (int y = 0; y < h; ++y) RgbRow<3, 2, 0>(src + static_cast<size_t>(y) * stride, outRow(y), w);
      break;
    case BGRX32:
      for (int y = 0; y < h; ++y) RgbRow<4, 0, 2>(src + static_cast<size_t>(y) * stride, outRow(y), w);
      break;
    default:
      break;
  }
}

}  // namespace endo::video
