/*
 * Builds a PostScript document page by page on a stream that can be repositioned. The begin step
 * writes the header and notes where the page count line stands; each added page is coded, written
 * at the stored end position, and only then counted by going back to that line. The end step
 * closes the dictionary opened in the header and frees the handle. Picture data is coded in full
 * before its page is written, because the page states the byte count ahead of the data. The
 * one-call writer runs the three steps in that order and turns stream errors into a refusal.
 */
#include "image/formats/ps_writer.h"

#include <ctime>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/formats/page_image_data.h"
#include "image/formats/pdf_objects.h"
#include "platform/base/stream.h"

namespace {

using endo::image::PagePicture;

// "%%Pages: " and the count padded with blanks to this width: the line keeps
// its length when it is rewritten.
constexpr size_t kPageCountWidth = 6;

std::string PadRight(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

// The text is 15 characters for every count up to 999999, so "12" is followed by four blanks. The
// line end is left out, as the rewrite must replace only these characters.
std::string PagesLine(int count) { return "%%Pages: " + PadRight(std::to_string(count), kPageCountWidth); }

// "ddd mmm dd hh:nn:ss yyyy" in English whatever the locale.
std::string CreationDateText() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[64];
  // The names come from the tables above, since strftime would follow the locale. tm_year counts
  // from 1900.
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buf;
}

void WriteBlock(TStream& s, const std::vector<uint8_t>& data) {
  if (!data.empty()) s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) {
  out.insert(out.end(), block.begin(), block.end());
}

// Readers go through Text(), which picks the staged text when there is one. The staged vector
// belongs to the document and is overwritten by the next JPEG page, so a PageData must not outlive
// the writing of its own page.
struct PageData {
  std::vector<uint8_t> text;  // ASCII85 text of the picture data (run-length and fax pages)
  // JPEG pages: the text is the document's staging text, made from the
  // coded picture in the document's staging stream.
  const std::vector<uint8_t>* staged = nullptr;
  int components = 3;  // colour pages: components of the data

  const std::vector<uint8_t>& Text() const { return staged ? *staged : text; }
};

// The page's picture data as ASCII85 text.
PageData PreparePageData(TIEPSDocument& doc, PagePicture& page, TIOParamsVals& params, TFilterProgress& progress) {
  PageData out;
  TIEBitmap& bmp = *page.bitmap;
  const int height = bmp.Height();
  progress.PercentPerRow = 100.0 / height;
  if (page.bilevel) {
    if (params.PSCompression == psGroup4 || params.PSCompression == psGroup3) {
      const std::vector<uint8_t> coded = endo::image::FaxCodedRows(bmp, params.PSCompression == psGroup4, progress);
      out.text = IEASCII85EncodeBuffer(coded.data(), static_cast<int64_t>(coded.size()));
      return out;
    }
    // Run-length, also for the values that name no bilevel coding.
    const std::vector<uint8_t> rows = endo::image::BilevelRows(bmp);
    for (int y = 0; y < height; ++y) {
      progress.Counter = y;
      progress.Report();
    }
    const std::vector<uint8_t> rl = IERunLengthEncodeBuffer(rows.data(), static_cast<int64_t>(rows.size()));
    out.text = IEASCII85EncodeBuffer(rl.data(), static_cast<int64_t>(rl.size()));
    return out;
  }
  if (params.PSCompression == psJPEG) {
    // The staging stream still holds the previous page's picture, so it is emptied and rewound
    // before coding.
    doc.Jpeg.SetSize(0);
    doc.Jpeg.SetPosition(0);
    IEWriteJPEGStream(doc.Jpeg, bmp, params, progress);
    if (progress.Aborted()) return out;
    // Taken from the coded data rather than assumed, because the colorimage operator must be told
    // the number of components the decoder will deliver.
    out.components = endo::image::JPEGComponentCount(doc.Jpeg.Bytes());
    const uint8_t* coded = doc.Jpeg.Memory();
    // The text buffer is sized for the longest possible encoding, filled in place, then cut to the
    // length the encoder returned. The pointer is fetched after the first resize, which may move
    // the memory.
    doc.Text.resize(static_cast<size_t>(IEASCII85MaxLength(doc.Jpeg.Size())));
    uint8_t* dest = doc.Text.data();
    int64_t chars = 0;
    doc.Text.resize(static_cast<size_t>(IEASCII85Encode(coded, doc.Jpeg.Size(), dest, chars)));
    out.staged = &doc.Text;
    return out;
  }
  // Each row yields three separately coded pieces, red, green and blue. They must match the three
  // procedures that WritePage defines, each of which opens a new pair of filters for every row it
  // is asked for; coding the picture as one run would leave the second procedure with nothing to
  // open.
  const int width = bmp.Width();
  std::vector<uint8_t> plane(static_cast<size_t>(width));
  for (int y = 0; y < height && !progress.Aborted(); ++y) {
    progress.Counter = y;
    progress.Report();
    const uint8_t* row = bmp.GetScanline(y);
    for (int channel = 2; channel >= 0; --channel) {  // red, green, blue of blue-green-red pixels
      for (int x = 0; x < width; ++x) plane[x] = row[x * 3 + channel];
      const std::vector<uint8_t> rl = IERunLengthEncodeBuffer(plane.data(), width);
      Append(out.text, IEASCII85EncodeBuffer(rl.data(), static_cast<int64_t>(rl.size())));
    }
  }
  return out;
}

// The page (from "%%Page:" to "showpage") as bytes.
void WritePage(TStream& s, TIEPSDocument& doc, PagePicture& page, TIOParamsVals& params, TFilterProgress& progress) {
  // The handle's count is raised only once the page is complete, so the number is worked out here.
  const int number = doc.PageCount + 1;
  TIEBitmap& bmp = *page.bitmap;
  const int width = bmp.Width(), height = bmp.Height();
  const std::string w = std::to_string(width), h = std::to_string(height);
  // Nothing has been written up to this point, so returning on an abort leaves the stream
  // untouched.
  PageData data = PreparePageData(doc, page, params, progress);
  if (progress.Aborted()) return;

  int fitW = 0, fitH = 0;
  IEFitToBox(width, height, params.PSPageWidth, params.PSPageHeight, fitW, fitH);
  IEWriteLineCRLF(s, "%%Page: " + std::to_string(number) + " " + std::to_string(number));
  // The origin moves to the top left corner of the page, and the negative vertical scale then
  // makes the picture grow downwards, so the first row of data ends up at the top.
  IEWriteLineCRLF(s, "0 " + std::to_string(params.PSPageHeight) + " translate");
  IEWriteLineCRLF(s, std::to_string(fitW) + " -" + std::to_string(fitH) + " scale");
  // The data has 1 bit per sample on bilevel pages and 8 on all others.
  IEWriteLineCRLF(s, w + " " + h + (page.bilevel ? " 1" : " 8"));
  // Maps the unit square, which the scale has stretched to the fitted size, onto the picture's w
  // by h samples.
  IEWriteLineCRLF(s, "[ " + w + " 0 0 " + h + " 0 0 ]");

  std::string op;
  if (!page.bilevel && params.PSCompression == psJPEG) {
    IEWriteLineCRLF(s, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // "false" announces a single data source with interleaved components, which is what the JPEG
    // decoder delivers.
    IEWriteLineCRLF(s, "false " + std::to_string(data.components));
    op = "colorimage";
  } else if (!page.bilevel) {
    // Each string holds w bytes, one row of one colour, so every call of a procedure below reads
    // exactly one row.
    for (const char* plane : {"rstr", "gstr", "bstr"})
      IEWriteLineCRLF(s, std::string("/") + plane + " " + w + " string def");
    for (const char* plane : {"rstr", "gstr", "bstr"})
      IEWriteLineCRLF(
          s, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + plane + " readstring pop}");
    // "true" announces one data source per colour, in the order the procedures were pushed: red,
    // green, blue.
    IEWriteLineCRLF(s, "true 3");
    op = "colorimage";
  } else {
    if (params.PSCompression == psGroup4 || params.PSCompression == psGroup3) {
      // The Group 3 rows after the first are all coded in two dimensions, so
      // K allows as many of them as the picture has rows.
      const std::string k = params.PSCompression == psGroup4 ? "-1" : std::to_string(height);
      // With EndOfBlock false the decoder stops after the given number of rows instead of looking
      // for an end pattern, so Columns and Rows must be the picture's real size.
      IEWriteLineCRLF(s, "currentfile /ASCII85Decode filter << /K " + k + " /BlackIs1 true /Columns " + w + " /Rows " +
                             h +
                             " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                             "/CCITTFaxDecode filter");
    } else {
      IEWriteLineCRLF(s, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    }
    op = "image";
  }
  // The count covers every byte after the %%BeginData line up to %%EndData:
  // the operator's line and the data.
  const int64_t count = static_cast<int64_t>(op.size() + 2 + data.Text().size());
  IEWriteLineCRLF(s, "%%BeginData:      " + std::to_string(count) + " ASCII Bytes");
  // The operator runs as soon as it is read and takes its samples from currentfile, so the data
  // must follow its line directly.
  IEWriteLineCRLF(s, op);
  WriteBlock(s, data.Text());
  IEWriteLineCRLF(s, "%%EndData");
  IEWriteLineCRLF(s, "showpage");
}

}  // namespace

std::string IEPSTitleText(std::string_view Title) {
  std::string out;
  for (char ch : Title) {
    // Without the unsigned cast, bytes above 127 could be negative and print as long octal
    // numbers. A line feed becomes \012 and a backslash \134, so an escape can be told from a
    // backslash in the title.
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c > 0x7E || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

TIEPSHandle IEBeginPSFile(TStream& Stream, const TIOParamsVals& Params) {
  auto handle = std::make_unique<TIEPSDocument>();
  IEWriteLineCRLF(Stream, "%!PS-Adobe-3.0");
  IEWriteLineCRLF(Stream, "%%Creator: DorozUv by Vintaroq");
  IEWriteLineCRLF(Stream, "%%Title: " + IEPSTitleText(Params.PSTitle));
  IEWriteLineCRLF(Stream, "%%CreationDate: " + CreationDateText());
  IEWriteLineCRLF(Stream, "%%DocumentData: Clean7Bit");
  IEWriteLineCRLF(Stream, "%%LanguageLevel: 2");
  // Noted before the line is written, so that it points at the first character to be replaced.
  // Taking it from the stream also allows a document that does not start at position 0.
  handle->PagesLinePosition = Stream.Position();
  IEWriteLineCRLF(Stream, PagesLine(0));
  IEWriteLineCRLF(Stream, "%%BoundingBox: 0 0 " + std::to_string(Params.PSPageWidth - 1) + " " +
                              std::to_string(Params.PSPageHeight - 1));
  // The dictionary opened here stays open across all pages and is closed by the "end" in the
  // trailer.
  for (const char* line : {"%%EndComments", "%%BeginProlog", "10 dict begin", "%%EndProlog"})
    IEWriteLineCRLF(Stream, line);
  handle->EndPosition = Stream.Position();
  return handle;
}

void IEAddPSPage(TIEPSDocument& Handle, TStream& Stream, TIEBitmap& Bitmap, TFilterProgress& Progress,
                 TIOParamsVals& Params) {
  try {
    PagePicture page;
    if (!endo::image::PreparePagePicture(Bitmap, Params, Params.PSPageWidth, Params.PSPageHeight, Progress, page))
      return;
    // The page's data is coded before anything of the page is written, so
    // that a coder failure leaves the document as it was.
    Stream.SetPosition(Handle.EndPosition);
    WritePage(Stream, Handle, page, Params, Progress);
    if (Progress.Aborted()) return;
    // The new end is kept before going back to the count line. The handle changes only after both
    // writes succeed; if one raises, the next page starts again at the old end and overwrites the
    // partial one.
    const int64_t end = Stream.Position();
    Stream.SetPosition(Handle.PagesLinePosition);
    IEWriteString(Stream, PagesLine(Handle.PageCount + 1));
    Stream.SetPosition(end);
    Handle.EndPosition = end;
    ++Handle.PageCount;
  } catch (const EStreamError& e) {
    Progress.Refuse(e.what());
  }
}

void IEEndPSFile(TIEPSHandle& Handle, TStream& Stream) {
  if (!Handle) return;
  // The position is copied out because the handle is freed before the trailer is written. It is
  // therefore gone even when a write raises, and a second call does nothing.
  const int64_t end = Handle->EndPosition;
  Handle.reset();
  Stream.SetPosition(end);
  for (const char* line : {"%%Trailer", "end", "%%EOF"}) IEWriteLineCRLF(Stream, line);
}

void IEWritePSStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  // Checked before the header goes out, because IEAddPSPage would refuse the picture only after
  // the header had been written.
  if (endo::image::PageRefused(Bitmap, Params.PSPageWidth, Params.PSPageHeight, Progress)) return;
  try {
    TIEPSHandle handle = IEBeginPSFile(Stream, Params);
    // A failing page is reported through Progress and does not raise a stream error here, so the
    // trailer step still runs and frees the handle.
    IEAddPSPage(*handle, Stream, Bitmap, Progress, Params);
    IEEndPSFile(handle, Stream);
  } catch (const EStreamError& e) {
    Progress.Refuse(e.what());
  }
}
