/*
 * Turns raw or JPEG frames into bottom-up BGR rows, and bottom-up BGR rows into full-range 4:2:0
 * planes. Convert checks the frame's format, stride and size first, then hands it row by row to a
 * kernel for its layout, or whole to a libjpeg-turbo decoder that is kept between frames. Where
 * SSSE3 is present, a vector kernel does the whole blocks of a 4:2:2 or BGR row and returns the
 * first pixel left, from which the scalar kernel goes on. Both give the same bytes, so a change to
 * the arithmetic of one must be made in the other. Refused and corrupt frames leave Convert as a
 * VideoError.
 */
#include "platform/video/frame_convert.h"

#include <jpeglib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace endo::video {

// The caller must have set the source and read the header, and rows must hold output_height
// pointers. The order of those pointers decides whether the picture comes out top-down or
// bottom-up. Decoder errors leave through the error_exit installed in info, not through a return
// value.
void DecodeJpegRowsBgr(jpeg_decompress_struct& info, uint8_t** rows) {
  // These choices belong between jpeg_read_header, which resets them to defaults, and
  // jpeg_start_decompress, which acts on them.
  info.out_color_space = JCS_EXT_BGR;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  // jpeg_read_scanlines may deliver fewer rows than asked for; it advances output_scanline, so
  // each pass asks for the rest.
  while (info.output_scanline < info.output_height)
    jpeg_read_scanlines(&info, rows + info.output_scanline, info.output_height - info.output_scanline);
  jpeg_finish_decompress(&info);
}

namespace {

// Fixed-point BT.601 limited range, 8 fractional bits:
//   R = 1.164 (Y-16) + 1.596 (V-128), G = 1.164 (Y-16) - 0.391 (U-128) - 0.813 (V-128),
//   B = 1.164 (Y-16) + 2.018 (U-128).
struct YuvTables {
  // The y entries already carry the 128 that rounds the later shift by 8, so the chroma entries
  // must not add it again.
  int y[256], rv[256], gu[256], gv[256], bu[256];
  // The extremes come from blue: Y 0 with U 0 gives -277 and Y 255 with U 255 gives 534. The
  // indexes 107 to 918 thus stay inside the table without a bounds check.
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
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together, and afterwards the tables are just read.
  static const YuvTables tables;
  return tables;
}

#if defined(__x86_64__)
// Gates the calls of the functions compiled for SSSE3, whose instructions would fault on a
// processor without it. The answer is kept because it is asked for on each row.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// Takes the chroma terms ready made, as two pixels share them. Y 81, U 90, V 240 gives yy 19498,
// rv 45808, guv -19496 and bu -19608; after the shift these are red 255, green 0 and blue -1,
// which clips to 0.
inline void PutPixel(const YuvTables& t, uint8_t* out, int y, int rv, int guv, int bu) {
  int yy = t.y[y];
  out[0] = t.clip[((yy + bu) >> 8) + 384];
  out[1] = t.clip[((yy + guv) >> 8) + 384];
  out[2] = t.clip[((yy + rv) >> 8) + 384];
}

// One row of packed 4:2:2 from pixel x (even) on; y0/u/y1/v are the byte
// positions inside a pair.
template <int Y0, int U, int Y1, int V>
void Packed422Row(const YuvTables& t, const uint8_t* src, uint8_t* out, int width, int x = 0) {
  // Two pixels take four source bytes, so x must be even to land on the start of a pair.
  src += static_cast<ptrdiff_t>(x / 2) * 4;
  out += static_cast<ptrdiff_t>(x) * 3;
  for (; x + 1 < width; x += 2, src += 4, out += 6) {
    int rv = t.rv[src[V]], guv = t.gu[src[U]] + t.gv[src[V]], bu = t.bu[src[U]];
    PutPixel(t, out, src[Y0], rv, guv, bu);
    PutPixel(t, out + 3, src[Y1], rv, guv, bu);
  }
  // An odd width ends in a pair of which just the first luma is used. All four bytes are still in
  // the row, because PackedStride rounds the width up to whole pairs.
  if (x < width) PutPixel(t, out, src[Y0], t.rv[src[V]], t.gu[src[U]] + t.gv[src[V]], t.bu[src[U]]);
}

#if defined(__x86_64__)
// One colour channel of 8 pixels: (a, b) pairs weighted by k, plus add
// (4 + 4 lanes), shifted by 8 and clipped to bytes (the low 8 of the result).
inline __m128i Channel8(__m128i a, __m128i b, __m128i k, __m128i addLo, __m128i addHi) {
  // Interleaving a and b lets madd form a * low half of k + b * high half of k in 32 bits for each
  // pixel.
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), addLo);
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), addHi);
  // The two saturating packs, first to signed 16 bits and then to unsigned bytes, clip to 0..255
  // as the clip table does.
  const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
  return _mm_packus_epi16(w, w);
}
inline __m128i Channel8(__m128i a, __m128i b, __m128i k, __m128i add) { return Channel8(a, b, k, add, add); }

// Packed422Row 8 pixels a step (SSSE3, bit-identical to it); returns the
// first pixel it left. LumaHigh: the luma in the odd bytes (UYVY).
template <bool LumaHigh>
__attribute__((target("ssse3"))) int Packed422RowSsse3(const uint8_t* src, uint8_t* out, int width) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  // The chroma lanes arrive as U0 V0 U1 V1 and so on. dupU spreads them to U0 U0 U1 U1 and dupV to
  // V0 V0 V1 V1, giving each pixel the chroma of its pair.
  const __m128i dupU = _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m128i dupV = _mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
  const __m128i kR = _mm_set1_epi32((409 << 16) | 298);                               // (Y, V)
  const __m128i kB = _mm_set1_epi32((516 << 16) | 298);                               // (Y, U)
  // Green needs three weights but madd takes two, so Y and U go through kG1 and V is added by a
  // second madd with kG2.
  const __m128i kG1 = _mm_set1_epi32((static_cast<int>(0xFFFF & -100) << 16) | 298);  // (Y, U)
  // V is paired with the constant 1, whose weight 128 supplies the rounding; that is why green
  // does not use round.
  const __m128i kG2 = _mm_set1_epi32((128 << 16) | (0xFFFF & -208));                  // (V, 1)
  const __m128i round = _mm_set1_epi32(128);
  // A shuffle index with its top bit set writes zero, which leaves gaps that the OR with the other
  // shuffle fills.
  const char z = -1;
  // In bg the blues are bytes 0 to 7 and the greens 8 to 15. bg0 and r0 make output bytes 0 to 15,
  // ending with the blue of pixel 5; bg1 and r1 go on with its green and red.
  const __m128i bg0 = _mm_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5);
  const __m128i r0 = _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
  const __m128i bg1 = _mm_setr_epi8(13, z, 6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z);
  const __m128i r1 = _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z);
  int x = 0;
  // A step reads 16 bytes and writes 24, exactly eight pixels, so neither row is overrun. A width
  // of 20 is done up to pixel 16 here and the scalar row does the last four.
  for (; x + 8 <= width; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m128i y16 = LumaHigh ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, low);
    const __m128i uv16 = LumaHigh ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8);
    const __m128i yc = _mm_sub_epi16(y16, k16);
    const __m128i uc = _mm_sub_epi16(_mm_shuffle_epi8(uv16, dupU), k128);
    const __m128i vc = _mm_sub_epi16(_mm_shuffle_epi8(uv16, dupV), k128);
    const __m128i r8 = Channel8(yc, vc, kR, round);
    const __m128i b8 = Channel8(yc, uc, kB, round);
    const __m128i g8 = Channel8(yc, uc, kG1, _mm_madd_epi16(_mm_unpacklo_epi16(vc, one), kG2),
                                _mm_madd_epi16(_mm_unpackhi_epi16(vc, one), kG2));
    const __m128i bg = _mm_unpacklo_epi64(b8, g8);
    uint8_t* o = out + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_shuffle_epi8(bg, bg0), _mm_shuffle_epi8(r8, r0)));
    // Stores 8 bytes, not 16: the step's output ends at byte 24, and a full store would run into
    // what follows the row.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16),
                     _mm_or_si128(_mm_shuffle_epi8(bg, bg1), _mm_shuffle_epi8(r8, r1)));
  }
  return x;
}
#endif

// One row of 4:2:0 with separate chroma rows (step 1 for planar, 2 for NV12).
void Planar420Row(const YuvTables& t, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int step,
                  uint8_t* out, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2, out += 6) {
    // Pixel 5 uses chroma sample 2, which is byte 2 of a planar row and byte 4 of an interleaved
    // one.
    int u = uRow[(x >> 1) * step], v = vRow[(x >> 1) * step];
    int rv = t.rv[v], guv = t.gu[u] + t.gv[v], bu = t.bu[u];
    PutPixel(t, out, yRow[x], rv, guv, bu);
    PutPixel(t, out + 3, yRow[x + 1], rv, guv, bu);
  }
  // The last pixel of an odd width has a chroma sample to itself, hence chroma rows of (width + 1)
  // / 2 samples.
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

// Reads the low byte first, so 0x56595559 gives "YUYV". One unprintable byte turns the whole code
// into hexadecimal, which FourCCFromText does not read back.
std::string FourCCText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    // Bytes above 127 are caught whether char is signed (they are negative, below 32) or unsigned
    // (above 126).
    if (c < 32 || c > 126) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%08X", code);
      return buf;
    }
    text += c;
  }
  return text;
}

// Zero stands for a text that is not four characters long.
uint32_t FourCCFromText(const std::string& text) {
  if (text.size() != 4) return 0;
  return FourCC(text[0], text[1], text[2], text[3]);
}

// Convert relies on this check before its switch. A new format needs an entry here, a row size in
// PackedStride, a total in FrameBytes and a case in Convert.
bool CanConvert(uint32_t f) {
  using namespace pixfmt;
  return f == YUYV || f == UYVY || f == NV12 || f == YUV420 || f == MJPEG || f == RGB24 || f == BGR24 || f == BGRX32;
}

// The fewest bytes a row can take, without padding; 0 for MJPEG and unknown formats. A YUYV row of
// 5 pixels takes 3 pairs, 12 bytes.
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

// Widens to size_t before multiplying, so large frames do not overflow int. A 5x3 NV12 frame with
// stride 6 takes 18 + 12 = 30 bytes; as YUV420 with stride 5 it takes 15 + 2 * 3 * 2 = 27.
size_t FrameBytes(uint32_t f, int width, int height, int stride) {
  using namespace pixfmt;
  if (width <= 0 || height <= 0) return 0;
  size_t s = static_cast<size_t>(stride), h = static_cast<size_t>(height), ch = static_cast<size_t>((height + 1) / 2);
  if (f == NV12) return s * h + s * ch;  // chroma plane: same stride, half the rows
  if (f == YUV420) {
    size_t cs = static_cast<size_t>((stride + 1) / 2);
    return s * h + 2 * cs * ch;
  }
  // The length of compressed data does not follow from the picture's size.
  if (f == MJPEG) return 0;
  return s * h;
}

// libjpeg-turbo decoder kept across frames, with errors turned into a jump.
struct FrameConverter::Jpeg {
  jpeg_decompress_struct info{};
  struct ErrorManager {
    // Must stay the first member: error_exit gets a pointer to pub and casts it back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
  } error{};
  // A member rather than a local of Decode, so that a longjmp skips no destructor and the storage
  // is reused by the next frame.
  std::vector<JSAMPROW> rows;

  Jpeg() {
    // Set before jpeg_create_decompress, which may itself report an error through it.
    info.err = jpeg_std_error(&error.pub);
    // The library's own handler ends the process, and a replacement must not return to the
    // decoder. The text is formatted before the jump, while the error's details are at hand.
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
    // The top row of the picture goes to the last row of the block: with 480 rows, row 0 is
    // written at row 479.
    for (int y = 0; y < frame.height; ++y) rows[y] = block + static_cast<ptrdiff_t>(frame.height - 1 - y) * destStride;
    // Armed anew on each call, since a jump buffer is valid just while the function that set it is
    // running. Aborting resets the decoder but keeps it allocated, so a corrupt frame does not
    // spoil the next one.
    if (setjmp(error.jump)) {
      jpeg_abort_decompress(&info);
      return error.message;
    }
    jpeg_mem_src(&info, frame.data, static_cast<unsigned long>(frame.size));
    jpeg_read_header(&info, TRUE);
    // Compared before any row is decoded, because rows and the block are sized for the frame's
    // stated dimensions and a larger picture would write past them.
    if (static_cast<int>(info.image_width) != frame.width || static_cast<int>(info.image_height) != frame.height) {
      jpeg_abort_decompress(&info);
      return "frame size differs from the stream's";
    }
    DecodeJpegRowsBgr(info, rows.data());
    return {};
  }
};

FrameConverter::FrameConverter() = default;
// Defined here, where Jpeg is a complete type, so that jpeg_ can destroy it.
FrameConverter::~FrameConverter() = default;

// The block must hold frame.height rows, destStride bytes apart, with room for three bytes a
// pixel; this is not checked. Raw formats are verified before the first write, but a JPEG that
// fails midway may leave some rows written. The decoder in jpeg_ is shared between calls, so one
// converter must not run on two threads at once.
void FrameConverter::Convert(const Frame& frame, uint8_t* block, int destStride) {
  using namespace pixfmt;
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0 || !frame.data) Fail("Empty frame");
  if (!CanConvert(frame.pixelFormat)) Fail("Pixel format " + FourCCText(frame.pixelFormat) + " cannot be converted");
  if (frame.pixelFormat == MJPEG) {
    // The length test comes first, so that the two marker bytes are not read from a shorter
    // buffer.
    if (frame.size < 4 || frame.data[0] != 0xFF || frame.data[1] != 0xD8) Fail("Corrupt JPEG frame: no start marker");
    // Made at the first JPEG frame; a converter of raw formats does without a decoder.
    if (!jpeg_) jpeg_ = std::make_unique<Jpeg>();
    std::string complaint = jpeg_->Decode(frame, block, destStride);
    if (!complaint.empty()) Fail("Corrupt JPEG frame: " + complaint);
    return;
  }
  // A stride of zero or less means rows without padding.
  const int stride = frame.stride > 0 ? frame.stride : PackedStride(frame.pixelFormat, w);
  if (stride < PackedStride(frame.pixelFormat, w)) Fail("Frame stride too small");
  // Counts the full stride for the last row too, so a frame that leaves out its final padding is
  // refused as short.
  const size_t need = FrameBytes(frame.pixelFormat, w, h, stride);
  if (frame.size < need) Fail("Short frame: " + std::to_string(frame.size) + " of " + std::to_string(need) + " bytes");

  const YuvTables& t = Tables();
  const uint8_t* src = frame.data;
  // Flips the picture as Decode does: source row 0 goes to the block's last row.
  auto outRow = [&](int y) { return block + static_cast<ptrdiff_t>(h - 1 - y) * destStride; };
  switch (frame.pixelFormat) {
    case YUYV:
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = src + static_cast<size_t>(y) * stride;
        int x = 0;
#if defined(__x86_64__)
        // x stays 0 without SSSE3, and the scalar call below then does the whole row.
        if (HasSsse3()) x = Packed422RowSsse3<false>(row, outRow(y), w);
#endif
        Packed422Row<0, 1, 2, 3>(t, row, outRow(y), w, x);
      }
      break;
    case UYVY:
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = src + static_cast<size_t>(y) * stride;
        int x = 0;
#if defined(__x86_64__)
        if (HasSsse3()) x = Packed422RowSsse3<true>(row, outRow(y), w);
#endif
        Packed422Row<1, 0, 3, 2>(t, row, outRow(y), w, x);
      }
      break;
    case NV12: {
      // The chroma plane starts after h luma rows of the full stride, padding included.
      const uint8_t* uv = src + static_cast<size_t>(stride) * h;
      for (int y = 0; y < h; ++y) {
        // Two luma rows share a chroma row: with 5 rows, the luma rows use chroma rows 0, 0, 1, 1,
        // 2.
        const uint8_t* c = uv + static_cast<size_t>(y / 2) * stride;
        Planar420Row(t, src + static_cast<size_t>(y) * stride, c, c + 1, 2, outRow(y), w);
      }
      break;
    }
    case YUV420: {
      // The chroma stride is derived from the luma stride, rounded up; it must agree with
      // FrameBytes, whose total bounds these reads.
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
      // The fourth byte of each pixel is skipped.
      for (int y = 0; y < h; ++y) RgbRow<4, 0, 2>(src + static_cast<size_t>(y) * stride, outRow(y), w);
      break;
    default:
      break;
  }
}

namespace {

// Full-range BT.601 with 15 fractional bits (each set of weights sums to
// 32768 for Y and to 0 for the chroma):
//   Y = 0.299 R + 0.587 G + 0.114 B, U = 0.5 B - 0.168736 R - 0.331264 G + 128,
//   V = 0.5 R - 0.418688 G - 0.081312 B + 128.
// The chroma weights apply to sums of four pixels, hence 17 bits of shift.
constexpr int kYr = 9798, kYg = 19234, kYb = 3736;
constexpr int kUr = -5530, kUg = -10854, kUb = 16384;
constexpr int kVr = 16384, kVg = -13720, kVb = -2664;
// The offset 128 and a rounding half, both scaled by 17 bits: 15 for the weights and 2 for the sum
// of four pixels.
constexpr int kChromaBias = (128 << 17) + (1 << 16);

inline uint8_t LumaOf(const uint8_t* p) {
  // Needs no clipping, since the weights are positive and sum to 32768: white gives (32768 * 255 +
  // 16384) >> 15 = 255.
  return static_cast<uint8_t>((kYr * p[2] + kYg * p[1] + kYb * p[0] + 16384) >> 15);
}

inline uint8_t ChromaOf(int wr, int wg, int wb, int r, int g, int b) {
  const int v = (wr * r + wg * g + wb * b + kChromaBias) >> 17;
  // The upper clip is reached: four pure blue pixels sum to 1020, and 16384 * 1020 + kChromaBias
  // is exactly 256 << 17.
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Two rows (a over b) from pixel from on; an odd last column stands for its pair.
void Rows420(const uint8_t* a, const uint8_t* b, uint8_t* ya, uint8_t* yb, uint8_t* u, uint8_t* v, int from,
             int width) {
  for (int x = from; x < width; x += 2) {
    // In an odd last column x1 equals x, so that pixel is counted twice and the sums still cover
    // four samples.
    const int x1 = std::min(x + 1, width - 1);
    const uint8_t* a0 = a + 3 * x;
    const uint8_t* a1 = a + 3 * x1;
    const uint8_t* b0 = b + 3 * x;
    const uint8_t* b1 = b + 3 * x1;
    ya[x] = LumaOf(a0);
    ya[x1] = LumaOf(a1);
    yb[x] = LumaOf(b0);
    yb[x1] = LumaOf(b1);
    const int sb = a0[0] + a1[0] + b0[0] + b1[0];
    const int sg = a0[1] + a1[1] + b0[1] + b1[1];
    const int sr = a0[2] + a1[2] + b0[2] + b1[2];
    u[x / 2] = ChromaOf(kUr, kUg, kUb, sr, sg, sb);
    v[x / 2] = ChromaOf(kVr, kVg, kVb, sr, sg, sb);
  }
}

#if defined(__x86_64__)
// The same arithmetic on 16 pixels at a time (SSSE3, bit-identical to
// Rows420); returns the first pixel it left.
struct Planes {
  __m128i b, g, r;
};
// Reads 48 bytes, exactly 16 pixels. A channel's bytes lie three apart across the three loads; for
// blue v0 holds 6 of them, v1 5 and v2 5, and the three shuffles put them side by side in pixel
// order.
__attribute__((target("ssse3"))) inline Planes Split16(const uint8_t* p) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const char z = -1;
  Planes o;
  o.b =
      _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z)),
                                _mm_shuffle_epi8(v1, _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z))),
                   _mm_shuffle_epi8(v2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13)));
  o.g =
      _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z)),
                                _mm_shuffle_epi8(v1, _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z))),
                   _mm_shuffle_epi8(v2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)));
  o.r =
      _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z)),
                                _mm_shuffle_epi8(v1, _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z))),
                   _mm_shuffle_epi8(v2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)));
  return o;
}
// 8 luma values as 32-bit halves from 16-bit b, g, r lanes.
__attribute__((target("ssse3"))) inline __m128i Luma8(__m128i b, __m128i g, __m128i r) {
  const __m128i kbg = _mm_set1_epi32((kYg << 16) | (kYb & 0xFFFF));
  // Pairing red with the constant 1 brings in the rounding term 16384 within the same madd.
  const __m128i kr1 = _mm_set1_epi32((16384 << 16) | (kYr & 0xFFFF));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo =
      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, g), kbg), _mm_madd_epi16(_mm_unpacklo_epi16(r, one), kr1));
  const __m128i hi =
      _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, g), kbg), _mm_madd_epi16(_mm_unpackhi_epi16(r, one), kr1));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
}
__attribute__((target("ssse3"))) inline __m128i Luma16(const Planes& p) {
  const __m128i z = _mm_setzero_si128();
  return _mm_packus_epi16(Luma8(_mm_unpacklo_epi8(p.b, z), _mm_unpacklo_epi8(p.g, z), _mm_unpacklo_epi8(p.r, z)),
                          Luma8(_mm_unpackhi_epi8(p.b, z), _mm_unpackhi_epi8(p.g, z), _mm_unpackhi_epi8(p.r, z)));
}
// 8 chroma values from the sums of four (16-bit lanes).
__attribute__((target("ssse3"))) inline __m128i Chroma8(__m128i sb, __m128i sg, __m128i sr, int wr, int wg, int wb) {
  const __m128i kbg = _mm_set1_epi32((wg << 16) | (wb & 0xFFFF));
  // The upper weight is zero and red is paired with zeros: the bias does not fit a 16-bit weight,
  // so it is added on its own.
  const __m128i kr = _mm_set1_epi32(wr & 0xFFFF);
  const __m128i bias = _mm_set1_epi32(kChromaBias);
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sb, sg), kbg), _mm_madd_epi16(_mm_unpacklo_epi16(sr, z), kr)),
      bias);
  const __m128i hi = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(sb, sg), kbg), _mm_madd_epi16(_mm_unpackhi_epi16(sr, z), kr)),
      bias);
  // The saturating packs clip as ChromaOf does, including its 256 to 255.
  const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, 17), _mm_srai_epi32(hi, 17));
  return _mm_packus_epi16(w, w);
}
__attribute__((target("ssse3"))) int Rows420Ssse3(const uint8_t* a, const uint8_t* b, uint8_t* ya, uint8_t* yb,
                                                  uint8_t* u, uint8_t* v, int width) {
  const __m128i ones = _mm_set1_epi8(1);
  int x = 0;
  // The result is a multiple of 16 and so even, as Rows420 needs for its start: a width of 40
  // leaves off at pixel 32.
  for (; x + 16 <= width; x += 16) {
    const Planes pa = Split16(a + 3 * x), pb = Split16(b + 3 * x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ya + x), Luma16(pa));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yb + x), Luma16(pb));
    // maddubs with ones adds neighbouring pixels of a row, and the second row is added to that. A
    // sum is at most 1020, well within 16 bits.
    const __m128i sb = _mm_add_epi16(_mm_maddubs_epi16(pa.b, ones), _mm_maddubs_epi16(pb.b, ones));
    const __m128i sg = _mm_add_epi16(_mm_maddubs_epi16(pa.g, ones), _mm_maddubs_epi16(pb.g, ones));
    const __m128i sr = _mm_add_epi16(_mm_maddubs_epi16(pa.r, ones), _mm_maddubs_epi16(pb.r, ones));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), Chroma8(sb, sg, sr, kUr, kUg, kUb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), Chroma8(sb, sg, sr, kVr, kVg, kVb));
  }
  return x;
}

#endif

}  // namespace

// Expects the bottom-up layout that Convert writes and gives top-down planes. The chroma planes
// need (width + 1) / 2 samples by (height + 1) / 2 rows.
void BgrToYuv420Full(const uint8_t* block, int stride, int width, int height, const Yuv420Planes& out) {
  auto row = [&](int y) { return block + static_cast<ptrdiff_t>(height - 1 - y) * stride; };
  for (int y = 0; y < height; y += 2) {
    const uint8_t* a = row(y);
    // For an odd height the last row is its own partner, so its chroma averages that row alone.
    const uint8_t* b = row(std::min(y + 1, height - 1));
    uint8_t* ya = out.y + static_cast<ptrdiff_t>(y) * out.yStride;
    // An odd last row is written twice over (its own luma both times).
    uint8_t* yb = y + 1 < height ? ya + out.yStride : ya;
    uint8_t* u = out.u + static_cast<ptrdiff_t>(y / 2) * out.uStride;
    uint8_t* v = out.v + static_cast<ptrdiff_t>(y / 2) * out.vStride;
    int x = 0;
#if defined(__x86_64__)
    if (HasSsse3()) x = Rows420Ssse3(a, b, ya, yb, u, v, width);
#endif
    // Does what the vector code left, or the whole row when x is 0; with nothing left its loop
    // does not run.
    Rows420(a, b, ya, yb, u, v, x, width);
  }
}

}  // namespace endo::video
