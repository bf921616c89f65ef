// fuzz-deps: endo_image_formats
// The PostScript and PDF writers driven by arbitrary picture sizes, pixel
// formats, pixels, compressions and page sizes. A document that is written
// must be whole: its cross-reference entries point at their objects and the
// PostScript trailer is there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/formats/pdf_writer.h"
#include "image/formats/ps_writer.h"
#include "platform/base/stream.h"

namespace {

// Seven setting bytes come first, then pixel bytes; the explicit length 7 keeps the zero byte in
// the second seed from ending the string.
endo::fuzz::Seeds MakeSeeds() {
  return {{"bilevel", std::string("\x10\x08\x01\x02\x03\x50\x60", 7) + std::string(64, '\x5A')},
          {"colour", std::string("\x08\x06\x05\x04\x00\x50\x60", 7) + std::string(200, '\x33')}};
}

void CheckPDF(const std::vector<uint8_t>& doc) {
  const std::string text(doc.begin(), doc.end());
  const size_t xref = text.rfind("\nxref\n");
  if (xref == std::string::npos) __builtin_trap();
  // The marker is 6 characters long, so xref + 6 is the start of "0 N" and the search ends at that
  // line's newline.
  size_t at = text.find('\n', xref + 6 + 2) + 1;  // after "0 N"
  at = text.find('\n', at) + 1;                   // after the free entry
  // Entries are 20 bytes: 10 offset digits, a space, 5 generation digits, a space, then the letter
  // at 17. The first record without 'n' there ends the walk, so object n must sit in the nth
  // entry.
  for (int n = 1; at + 20 <= text.size() && text[at + 17] == 'n'; ++n, at += 20) {
    const size_t offset = std::stoul(text.substr(at, 10));
    const std::string head = std::to_string(n) + " 0 obj\n";
    if (text.compare(offset, head.size(), head) != 0) __builtin_trap();
  }
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  // Sizes run from 0 to 63; a zero side leaves the bitmap unallocated, and the writers still get
  // it.
  const int width = data[0] % 64, height = data[1] % 64;
  static constexpr TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f};
  const TIEPixelFormat format = kFormats[data[2] % 6];
  TIOParamsVals p(nullptr);
  p.PDFCompression = data[3] % 6;
  p.PSCompression = data[3] % 5;
  p.BitsPerSample = (data[4] & 1) ? 1 : 8;
  p.SamplesPerPixel = (data[4] & 2) ? 1 : 3;
  p.JPEGColorSpace = (data[4] >> 2) % 5;
  // Widths span -8 to 247 and heights -8 to 1012, so zero and negative pages are tried too.
  p.PDFPageWidth = p.PSPageWidth = int(data[5]) - 8;
  p.PDFPageHeight = p.PSPageHeight = int(data[6]) * 4 - 8;
  p.PDFTitle.assign(reinterpret_cast<const char*>(data + 7), std::min<size_t>(size - 7, 12));
  p.PSTitle = p.PDFTitle;
  TIEBitmap bitmap;
  if (width > 0 && height > 0) {
    bitmap.Allocate(width, height, format);
    size_t at = 7;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      // The inner min keeps the subtraction from wrapping once the input is used up; later rows
      // stay zero.
      const size_t n = std::min<size_t>(static_cast<size_t>(bitmap.RowLen()), size - std::min(size, at));
      std::memset(row, 0, static_cast<size_t>(bitmap.RowLen()));
      if (n > 0) std::memcpy(row, data + at, n);
      at += n;
      // Each pixel's first byte is read before its four bytes are overwritten, so 51 becomes 0.2
      // and no NaN arises.
      if (format == ie32f)  // floats stay numbers between 0 and 1
        for (int x = 0; x < width; ++x) {
          const float v = float(row[x * 4]) / 255.0f;
          std::memcpy(row + x * 4, &v, 4);
        }
    }
  }
  for (bool pdf : {true, false}) {
    std::atomic<bool> abort{false};
    std::string reason;
    TFilterProgress progress;
    progress.AbortFlag = &abort;
    progress.AbortReason = &reason;
    TMemoryStream out;
    if (pdf)
      IEWritePDFStream(out, bitmap, p, progress);
    else
      IEWritePSStream(out, bitmap, p, progress);
    // A writer may refuse the picture, but only with a reason; its partial output is not checked.
    if (abort) {
      if (reason.empty()) __builtin_trap();
      continue;
    }
    if (pdf) {
      CheckPDF(out.Bytes());
    } else {
      const std::string text(out.Bytes().begin(), out.Bytes().end());
      // The length test comes first because size() - 7 would wrap on shorter output.
      if (text.size() < 7 || text.compare(text.size() - 7, 7, "%%EOF\r\n") != 0) __builtin_trap();
    }
  }
  return 0;
}
