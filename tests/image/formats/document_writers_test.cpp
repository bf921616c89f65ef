// PostScript and PDF documents of one or more pictures, checked by the
// document tools: qpdf and pdfinfo accept them, pdftoppm and Ghostscript
// render every page like the picture fitted into its box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/formats/pdf_writer.h"
#include "image/formats/ps_writer.h"
#include "platform/base/stream.h"

namespace {

using endo::test::HaveTool;
using endo::test::ReadFileBytes;
using endo::test::RunCommand;
using endo::test::TempDir;
using endo::test::WriteFileBytes;
using ::testing::HasSubstr;

// Progress keeps raw pointers to abort and reason in the same object, so a Job has to outlive the
// writer calls that use it. The atomic member makes it impossible to copy, which keeps those
// pointers from ending up aimed at another Job.
struct Job {
  std::atomic<bool> abort{false};
  std::string reason;
  TFilterProgress progress;
  Job() {
    progress.AbortFlag = &abort;
    progress.AbortReason = &reason;
  }
};

// A bilevel picture with runs of many lengths (what the fax coders meet).
void FillBilevel(TIEBitmap& b, int w, int h, int seed = 0) {
  // Both branches below write the bit, so the picture does not depend on what Allocate leaves in
  // the rows.
  b.Allocate(w, h, ie1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Column width cycles from 1 to 5 pixels with y + seed, and the x * y term shifts the
      // pattern along the row. In row 0 with seed 0 every third pixel is black up to the middle.
      // The second condition adds one long white run: at 60 × 40, columns 31 to 59 of rows 0 to
      // 12.
      const bool white = ((x / (1 + (y + seed) % 5)) + (x * y + seed) / 37) % 3 != 0 || (x > w / 2 && y < h / 3);
      uint8_t& byte = b.GetScanline(y)[x >> 3];
      if (white)
        byte |= uint8_t(0x80 >> (x & 7));
      else
        byte &= uint8_t(~(0x80 >> (x & 7)));
    }
}

// A smooth colour picture (JPEG keeps it close) with one sharp edge.
void FillColour(TIEBitmap& b, int w, int h, int seed = 0) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      // Rows are stored blue first, hence red at offset 2. Dividing by w keeps the ramp below 255:
      // at w = 60 the last column gets 59 * 255 / 60 = 250.
      row[x * 3 + 2] = static_cast<uint8_t>(x * 255 / w);                       // red
      row[x * 3 + 1] = static_cast<uint8_t>(y * 255 / h);                       // green
      // Seeds 0, 1 and 2 give 40, 100 and 160 in the left half, so pages in the wrong order show
      // up. Seed 3 would give 220 and remove the edge.
      row[x * 3 + 0] = static_cast<uint8_t>(x < w / 2 ? 40 + seed * 60 : 220);  // blue
    }
  }
}

// Three bytes per pixel, red first, rows from the top. An empty rgb marks a picture that could not
// be read, even if width and height are set.
struct PPM {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

PPM ReadPPM(const std::string& file) {
  PPM out;
  const std::vector<uint8_t> data = ReadFileBytes(file);
  // The header: "P6", width, height, maximum, each after white space or a
  // comment line (Ghostscript writes one).
  size_t at = 2;
  int fields[3] = {0, 0, 0};
  if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return out;
  for (int& field : fields) {
    // White space and comments may alternate, so the loop repeats until a byte that is neither. A
    // comment is skipped up to its line end, which the next pass takes as white space.
    while (at < data.size() && (std::isspace(data[at]) || data[at] == '#')) {
      if (data[at] == '#')
        while (at < data.size() && data[at] != '\n') ++at;
      else
        ++at;
    }
    while (at < data.size() && std::isdigit(data[at])) field = field * 10 + (data[at++] - '0');
  }
  out.width = fields[0];
  out.height = fields[1];
  // Exactly one white-space byte separates the maximum from the pixels. Skipping more would
  // swallow pixels whose first values happen to be 10 or 32.
  const size_t start = at + 1;
  const size_t n = size_t(out.width) * out.height * 3;
  // A truncated file returns its size without pixels, which Compare treats as a complete mismatch.
  if (data.size() < start + n) return out;
  out.rgb.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + n));
  return out;
}

// The page as the reader should show it at Scale pixels per point: the
// picture scaled into its fitted box at the top-left corner (nearest pixel),
// white elsewhere.
PPM ExpectedPage(TIEBitmap& b, int pageW, int pageH, double scale) {
  int fw = 0, fh = 0;
  // The fit is done in whole points and only then scaled to pixels, so its rounding happens at
  // point size. A 60 × 40 picture on a 120 × 150 page gives 120 × 80 points, then 240 × 160 pixels
  // on a 240 × 300 page.
  IEFitToBox(b.Width(), b.Height(), pageW, pageH, fw, fh);
  fw = static_cast<int>(fw * scale);
  fh = static_cast<int>(fh * scale);
  pageW = static_cast<int>(pageW * scale);
  pageH = static_cast<int>(pageH * scale);
  PPM out{pageW, pageH, std::vector<uint8_t>(size_t(pageW) * pageH * 3, 255)};
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) {
      // Integer division picks the source pixel: with fw = 240 and a width of 60, page columns 4
      // to 7 all read picture column 1.
      const TRGB c = b.GetPixelRGB(x * b.Width() / fw, y * b.Height() / fh);
      uint8_t* d = &out.rgb[(size_t(y) * pageW + x) * 3];
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
    }
  return out;
}

// Share of pixels whose largest channel difference is above Tolerance, and
// the mean channel difference.
struct Difference {
  // The defaults are the worst possible result, so a page that failed to render or has another
  // size fails both the exact and the JPEG check.
  double badShare = 1;
  double mean = 255;
};
// The pixel row and column just outside the picture's box (EdgeX, EdgeY)
// are left out: a reader may cover them with the picture's edge.
Difference Compare(const PPM& a, const PPM& b, int tolerance, int edgeX, int edgeY) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return d;
  size_t bad = 0, compared = 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    const int x = static_cast<int>((i / 3) % a.width), y = static_cast<int>((i / 3) / a.width);
    // The whole row and column are skipped, not just the part beside the box. For the 120 × 80
    // point box edgeX is 240, one past the last column, so only row 160 drops out.
    if (x == edgeX || y == edgeY) continue;
    ++compared;
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c]));
      worst = std::max(worst, diff);
      sum += diff;
    }
    if (worst > tolerance) ++bad;
  }
  // A pixel counts as bad once, by its worst channel, while sum collects three differences per
  // pixel; hence the extra factor of 3 in the mean.
  d.badShare = double(bad) / compared;
  d.mean = sum / (compared * 3);
  return d;
}

// One missing tool skips the rendering tests as a whole. The tests that only look at the written
// bytes do not ask for the tools.
bool HaveDocumentTools() {
  return HaveTool("qpdf") && HaveTool("pdfinfo") && HaveTool("pdftoppm") && HaveTool("gs") && HaveTool("ps2pdf");
}

// Zero bytes are kept, so positions found in the string are byte offsets in the document, even
// with binary picture data in it.
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Returns standard output only and drops the exit status; a command that cannot be started gives
// an empty string. Where success matters the tests use RunCommand.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Pages are rendered at two pixels per point: every picture pixel becomes a
// block of 4 × 4, which the readers draw without smoothing (pdftoppm smooths
// pictures enlarged less than four times), so 1-bit pages compare exactly.
constexpr int kRenderDPI = 144;
// A point is 1/72 inch, so 144 dpi gives 2 pixels per point.
constexpr double kRenderScale = kRenderDPI / 72.0;

// Renders page Page (from 1).
PPM RenderPDFPage(const TempDir& dir, const std::string& pdf, int page) {
  // The option -singlefile makes pdftoppm write base.ppm without a page number. Each page
  // therefore overwrites the one before, and a failed run has to return an empty picture instead
  // of reading the old file.
  const std::string base = dir.File("pdfpage");
  if (!RunCommand("pdftoppm -r " + std::to_string(kRenderDPI) + " -f " + std::to_string(page) + " -l " +
                  std::to_string(page) + " -singlefile -aa no -aaVector no " + pdf + " " + base))
    return {};
  return ReadPPM(base + ".ppm");
}

PPM RenderPSPage(const TempDir& dir, const std::string& ps, int page, int w, int h) {
  // Ghostscript replaces %d with the page number, counted from 1. It renders the whole document on
  // each call, and the file of the wanted page is then read. The fixed page size in pixels holds
  // whatever size the document asks for.
  const std::string out = dir.File("pspage%d.ppm");
  if (!RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r" + std::to_string(kRenderDPI) +
                  " -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -g" + std::to_string(int(w * kRenderScale)) + "x" +
                  std::to_string(int(h * kRenderScale)) + " -dFIXEDMEDIA -sOutputFile=" + out + " " + ps))
    return {};
  return ReadPPM(dir.File("pspage" + std::to_string(page) + ".ppm"));
}

// The compression value is one of the pdf or the ps constants, depending on the table; the test
// casts it into the matching parameter field.
struct PageCase {
  const char* name;
  bool bilevel;
  int compression;
  bool jpeg;  // lossy: compared within a tolerance
};

// 60 × 40 pictures fitted onto a 120 × 150 page are scaled by 2 and leave
// white below.
constexpr int kPicW = 60, kPicH = 40, kPageW = 120, kPageH = 150;

void MakePicture(TIEBitmap& b, bool bilevel, int seed) {
  if (bilevel)
    FillBilevel(b, kPicW, kPicH, seed);
  else
    FillColour(b, kPicW, kPicH, seed);
}

void SetLayout(TIOParamsVals& p, bool bilevel) {
  p.BitsPerSample = bilevel ? 1 : 8;
  p.SamplesPerPixel = bilevel ? 1 : 3;
}

// A failed ASSERT leaves only this function, so the calling test goes on with its next page.
void ExpectPageLike(const PPM& page, TIEBitmap& source, bool jpeg, const std::string& what) {
  const PPM expected = ExpectedPage(source, kPageW, kPageH, kRenderScale);
  ASSERT_EQ(page.width, expected.width) << what;
  ASSERT_EQ(page.height, expected.height) << what;
  int fw = 0, fh = 0;
  IEFitToBox(source.Width(), source.Height(), kPageW, kPageH, fw, fh);
  // At 240 × 300 pixels less the skipped row, 71760 pixels are compared. The JPEG limit of 2 %
  // thus allows 1435 of them to differ by more than 64 in a channel; lossless pages allow none.
  const Difference d =
      Compare(page, expected, jpeg ? 64 : 0, static_cast<int>(fw * kRenderScale), static_cast<int>(fh * kRenderScale));
  if (jpeg) {
    EXPECT_LT(d.mean, 4.0) << what;
    EXPECT_LT(d.badShare, 0.02) << what;
  } else {
    EXPECT_EQ(d.badShare, 0.0) << what;
  }
}

// The 1-bit case with the JPEG value has jpeg set to false: such a page must still come out exact.
constexpr PageCase kPDFCases[] = {
    {"1-bit uncompressed", true, pdfNone, false},    {"1-bit run-length", true, pdfRunLength, false},
    {"1-bit Group 4", true, pdfGroup4, false},       {"1-bit Group 3", true, pdfGroup3, false},
    {"1-bit with JPEG value", true, pdfJPEG, false}, {"24-bit uncompressed", false, pdfNone, false},
    {"24-bit JPEG", false, pdfJPEG, true},
};

TEST(PDFWriter, ThreePagesPerCompressionRenderLikeTheirPictures) {
  if (!HaveDocumentTools()) GTEST_SKIP() << "qpdf, poppler-utils or ghostscript missing";
  for (const PageCase& c : kPDFCases) {
    TempDir dir;
    TIOParamsVals p(nullptr);
    SetLayout(p, c.bilevel);
    p.PDFCompression = static_cast<uint8_t>(c.compression);
    p.PDFPageWidth = kPageW;
    p.PDFPageHeight = kPageH;
    // Characters outside ASCII and the parentheses, which delimit PDF strings, have to survive the
    // way through the file and back out of pdfinfo.
    p.PDFTitle = "胃镜报告 (3)";
    p.PDFAuthor = "Dr. Li";
    Job job;
    TIEPDFHandle doc = IEBeginPDFFile();
    // The pictures stay alive past the writing because each one is the reference for its rendered
    // page.
    TIEBitmap pictures[3];
    for (int i = 0; i < 3; ++i) {
      MakePicture(pictures[i], c.bilevel, i);
      IEAddPDFPage(*doc, pictures[i], p, job.progress);
    }
    TMemoryStream out;
    // Ending the document also resets the handle, so no page can be added afterwards.
    IEEndPDFFile(doc, out, p);
    ASSERT_FALSE(job.abort) << c.name << ": " << job.reason;
    EXPECT_EQ(doc, nullptr);
    const std::string pdf = dir.File("doc.pdf");
    WriteFileBytes(pdf, out.Bytes());

    // The second qpdf run happens only on failure, since the message is not evaluated otherwise;
    // it supplies the tool's explanation.
    EXPECT_TRUE(RunCommand("qpdf --check " + pdf)) << c.name << "\n" << CommandOutput("qpdf --check " + pdf);
    const std::string info = CommandOutput("pdfinfo " + pdf);
    EXPECT_THAT(info, HasSubstr("Pages:           3")) << c.name;
    EXPECT_THAT(info, HasSubstr("Page size:       120 x 150 pts")) << c.name;
    EXPECT_THAT(info, HasSubstr("Title:           胃镜报告 (3)")) << c.name;
    EXPECT_THAT(info, HasSubstr("Author:          Dr. Li")) << c.name;
    for (int i = 0; i < 3; ++i)
      ExpectPageLike(RenderPDFPage(dir, pdf, i + 1), pictures[i], c.jpeg,
                     std::string(c.name) + " page " + std::to_string(i + 1));
  }
}

constexpr PageCase kPSCases[] = {
    {"1-bit run-length", true, psRunLength, false},   {"1-bit Group 4", true, psGroup4, false},
    {"1-bit Group 3", true, psGroup3, false},         {"1-bit with JPEG value", true, psJPEG, false},
    {"24-bit run-length", false, psRunLength, false}, {"24-bit JPEG", false, psJPEG, true},
};

TEST(PSWriter, ThreePagesPerCompressionRenderLikeTheirPictures) {
  if (!HaveDocumentTools()) GTEST_SKIP() << "qpdf, poppler-utils or ghostscript missing";
  for (const PageCase& c : kPSCases) {
    TempDir dir;
    TIOParamsVals p(nullptr);
    SetLayout(p, c.bilevel);
    p.PSCompression = static_cast<uint8_t>(c.compression);
    p.PSPageWidth = kPageW;
    p.PSPageHeight = kPageH;
    Job job;
    TMemoryStream out;
    // Here the stream is passed to each call from the beginning, while the PDF functions get it
    // only at the end.
    TIEPSHandle doc = IEBeginPSFile(out, p);
    TIEBitmap pictures[3];
    for (int i = 0; i < 3; ++i) {
      MakePicture(pictures[i], c.bilevel, i);
      IEAddPSPage(*doc, out, pictures[i], job.progress, p);
    }
    IEEndPSFile(doc, out);
    ASSERT_FALSE(job.abort) << c.name << ": " << job.reason;
    const std::string ps = dir.File("doc.ps");
    WriteFileBytes(ps, out.Bytes());
    const std::string text = Text(out.Bytes());
    // The five blanks after the number belong to the expected line; a document of one page has the
    // same five.
    EXPECT_THAT(text, HasSubstr("\r\n%%Pages: 3     \r\n")) << c.name;
    EXPECT_THAT(text, HasSubstr("%%Page: 3 3\r\n")) << c.name;
    EXPECT_TRUE(RunCommand("ps2pdf " + ps + " " + dir.File("viaps.pdf"))) << c.name;
    EXPECT_THAT(CommandOutput("pdfinfo " + dir.File("viaps.pdf")), HasSubstr("Pages:           3")) << c.name;
    for (int i = 0; i < 3; ++i)
      ExpectPageLike(RenderPSPage(dir, ps, i + 1, kPageW, kPageH), pictures[i], c.jpeg,
                     std::string(c.name) + " page " + std::to_string(i + 1));
  }
}

// Every %%BeginData count equals the bytes between the end of its line and
// the %%EndData line, as a document-structure reader skips them.
TEST(PSWriter, BeginDataCountsWhatFollows) {
  for (bool bilevel : {true, false})
    for (int compression : {psRunLength, psGroup4, psJPEG}) {
      TIOParamsVals p(nullptr);
      SetLayout(p, bilevel);
      p.PSCompression = static_cast<uint8_t>(compression);
      TIEBitmap b;
      MakePicture(b, bilevel, 1);
      Job job;
      TMemoryStream out;
      IEWritePSStream(out, b, p, job.progress);
      ASSERT_FALSE(job.abort);
      const std::string text = Text(out.Bytes());
      const size_t at = text.find("%%BeginData:");
      ASSERT_NE(at, std::string::npos);
      long count = 0;
      // Four percent signs in the format match the two in the text. The search for the end starts
      // after the CR LF of this line, hence the 2 added below.
      ASSERT_EQ(std::sscanf(text.c_str() + at, "%%%%BeginData: %ld ASCII Bytes", &count), 1);
      const size_t dataStart = text.find("\r\n", at) + 2;
      const size_t end = text.find("%%EndData", dataStart);
      EXPECT_EQ(static_cast<long>(end - dataStart), count) << bilevel << " " << compression;
    }
}

TEST(PSWriter, HeaderLinesAndPageGeometry) {
  TIOParamsVals p(nullptr);
  // Line breaks and bytes above 127 must appear as octal escapes, or the title would spill into a
  // new header line. 0xE8 becomes \350 and 0x83 becomes \203.
  p.PSTitle = "Line one\r\nline two \xE8\x83\x83";
  p.BitsPerSample = 16;  // the data still has 8 bits per component
  TIEBitmap b;
  b.Allocate(1190, 842, ie24RGB);
  Job job;
  TMemoryStream out;
  IEWritePSStream(out, b, p, job.progress);
  ASSERT_FALSE(job.abort) << job.reason;
  const std::string text = Text(out.Bytes());
  EXPECT_EQ(text.substr(0, 16), "%!PS-Adobe-3.0\r\n");
  EXPECT_THAT(text, HasSubstr("\r\n%%Title: Line one\\015\\012line two \\350\\203\\203\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\n%%BoundingBox: 0 0 594 841\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\n%%Pages: 1     \r\n"));
  // 1190 × 842 is halved to 595 × 421. The origin moves to the page top at 842, and the negative
  // height makes the rows run downwards from there.
  EXPECT_THAT(text, HasSubstr("\r\n0 842 translate\r\n595 -421 scale\r\n1190 842 8\r\n[ 1190 0 0 842 0 0 ]\r\n"));
  EXPECT_THAT(text, HasSubstr("%%Trailer\r\nend\r\n%%EOF\r\n"));
  // A title without line breaks stays one line.
  const size_t title = text.find("%%Title:");
  EXPECT_EQ(text.find('\n', title), text.find("\r\n%%CreationDate", title) + 1);
}

// A handle that was never begun must be accepted and leave the stream empty.
TEST(PSWriter, EndingWithoutHandleWritesNothing) {
  TIEPSHandle none;
  TMemoryStream out;
  IEEndPSFile(none, out);
  EXPECT_EQ(out.Size(), 0);
}

TEST(PDFWriter, ContentTextResourcesAndInformation) {
  TIOParamsVals p(nullptr);
  SetLayout(p, false);
  p.PDFCompression = pdfNone;
  // An empty field must leave out its key altogether, not write an empty string; the two Not
  // checks below rely on this.
  p.PDFTitle.clear();
  p.PDFAuthor.clear();
  p.PDFSubject = "s";
  TIEBitmap a, b;
  a.Allocate(1190, 842, ie24RGB);
  b.Allocate(10, 10, ie24RGB);
  Job job;
  TIEPDFHandle doc = IEBeginPDFFile();
  IEAddPDFPage(*doc, a, p, job.progress);
  IEAddPDFPage(*doc, b, p, job.progress);
  ASSERT_EQ(doc->Contents.size(), 2u);
  const auto& content = doc->Contents[0]->Data;
  // PDF measures from the bottom of the page, so a picture 421 points high at the top of an 842
  // point page starts at 842 - 421 = 421. The content is read before IEEndPDFFile, which gives up
  // the document.
  EXPECT_EQ(Text(content), "q\n595 0 0 421 0 421 cm\n/lm1 Do\nQ");
  TMemoryStream out;
  IEEndPDFFile(doc, out, p);
  const std::string text = Text(out.Bytes());
  // Both pages share one resource dictionary in object 2, which names each page's picture by its
  // object number.
  EXPECT_THAT(text, HasSubstr("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"));
  EXPECT_THAT(text, HasSubstr("/Subject (s)"));
  EXPECT_THAT(text, Not(HasSubstr("/Title")));
  EXPECT_THAT(text, Not(HasSubstr("/Author")));
  EXPECT_THAT(text, HasSubstr("/CreationDate (D:"));
}

// The Group 3 coder writes every row after the first in two dimensions: K
// must allow that many (K 1 would allow one).
TEST(DocumentWriters, FaxPagesDeclareTheirCoding) {
  struct Case {
    bool pdf;
    int compression;
    const char* declared;
  } cases[] = {
      {true, pdfGroup4, "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true"},
      {true, pdfGroup3, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 40\n/BlackIs1 true"},
      {false, psGroup4, "filter << /K -1 /BlackIs1 true /Columns 60 /Rows 40 "},
      {false, psGroup3, "filter << /K 40 /BlackIs1 true /Columns 60 /Rows 40 "},
  };
  // The expected 40 and 60 are kPicH and kPicW written out: K equals the number of rows, so
  // changing the picture size means changing these strings.
  for (const Case& c : cases) {
    TIOParamsVals p(nullptr);
    SetLayout(p, true);
    p.PDFCompression = p.PSCompression = static_cast<uint8_t>(c.compression);
    TIEBitmap b;
    FillBilevel(b, kPicW, kPicH);
    Job job;
    TMemoryStream out;
    if (c.pdf)
      IEWritePDFStream(out, b, p, job.progress);
    else
      IEWritePSStream(out, b, p, job.progress);
    EXPECT_THAT(Text(out.Bytes()), HasSubstr(c.declared));
  }
}

// Pictures of other pixel formats go through a copy; a grey JPEG declares
// one component in both documents.
TEST(DocumentWriters, OtherPixelFormatsAndGreyJPEG) {
  TIEBitmap grey;
  grey.Allocate(16, 8, ie8g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) grey.GetScanline(y)[x] = static_cast<uint8_t>(x * 16);
  TIOParamsVals p(nullptr);
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 1;  // becomes colour
  p.PDFCompression = pdfJPEG;
  p.PSCompression = psJPEG;
  p.JPEGColorSpace = 1;
  Job job;
  TMemoryStream pdf, ps;
  IEWritePDFStream(pdf, grey, p, job.progress);
  IEWritePSStream(ps, grey, p, job.progress);
  ASSERT_FALSE(job.abort) << job.reason;
  // The conversion must not touch the caller's bitmap, so its format is checked after both writers
  // have run.
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_THAT(Text(pdf.Bytes()), HasSubstr("/Filter /DCTDecode\n/ColorSpace /DeviceGray"));
  EXPECT_THAT(Text(ps.Bytes()), HasSubstr("\r\nfalse 1\r\n"));

  // A palette picture written without JPEG: an RGB copy.
  TIEBitmap pal;
  pal.Allocate(4, 4, ie8p);
  for (int y = 0; y < 4; ++y) std::memset(pal.GetScanline(y), 5, 4);
  pal.SetPaletteEntry(5, 0xFF0000);
  p.PDFCompression = pdfNone;
  TMemoryStream pdf2;
  IEWritePDFStream(pdf2, pal, p, job.progress);
  EXPECT_EQ(pal.PixelFormat(), ie8p);
  const std::string text = Text(pdf2.Bytes());
  // Searching from /DeviceRGB finds the picture's own stream and not a page's drawing commands.
  // The 7 added below is the length of "stream" and its line feed.
  const size_t data = text.find("stream\n", text.find("/DeviceRGB"));
  ASSERT_NE(data, std::string::npos);
  // The explicit length 3 is needed because the expected bytes contain zeros, which would end a
  // plain literal early.
  EXPECT_EQ(text.substr(data + 7, 3), std::string("\xFF\x00\x00", 3));  // red first
}

TEST(DocumentWriters, RefusedPicturesAndPagesWriteNothing) {
  struct Case {
    const char* name;
    int w, h, pageW, pageH;
    const char* reason;
  } cases[] = {
      {"empty picture", 0, 0, 595, 842, "empty picture"},
      {"page width 0", 8, 8, 0, 842, "page size 0 x 842"},
      {"negative page height", 8, 8, 595, -5, "page size 595 x -5"},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    // For the empty picture Allocate is never called.
    if (c.w > 0) b.Allocate(c.w, c.h, ie24RGB);
    TIOParamsVals p(nullptr);
    p.PSPageWidth = p.PDFPageWidth = c.pageW;
    p.PSPageHeight = p.PDFPageHeight = c.pageH;
    for (bool pdf : {false, true}) {
      // A fresh Job per writer keeps an abort set by the first from passing the check for the
      // second.
      Job job;
      TMemoryStream out;
      if (pdf)
        IEWritePDFStream(out, b, p, job.progress);
      else
        IEWritePSStream(out, b, p, job.progress);
      EXPECT_TRUE(job.abort) << c.name;
      EXPECT_THAT(job.reason, HasSubstr(c.reason)) << c.name;
      // The size of 0 shows that the refusal comes before the first header byte.
      EXPECT_EQ(out.Size(), 0) << c.name;
    }
  }
}

// A stream that takes only its first Limit bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // The room depends on the current position, not on the bytes taken so far, so seeking back and
    // overwriting still works. With limit 100 at position 90, a write of 30 bytes stores 10 and
    // returns 10.
    const int64_t room = std::max<int64_t>(0, limit_ - Position());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t limit_;
};

TEST(DocumentWriters, ShortWritesSetTheAbortFlag) {
  // Each limit has to stay below the size of both documents; otherwise nothing is cut off and the
  // abort flag stays clear.
  for (int64_t limit : {0, 100, 1000}) {
    TIEBitmap b;
    FillColour(b, 40, 30);
    TIOParamsVals p(nullptr);
    for (bool pdf : {false, true}) {
      Job job;
      ShortStream out(limit);
      if (pdf)
        IEWritePDFStream(out, b, p, job.progress);
      else
        IEWritePSStream(out, b, p, job.progress);
      EXPECT_TRUE(job.abort) << limit << (pdf ? " pdf" : " ps");
      EXPECT_FALSE(job.reason.empty());
    }
  }
}

}  // namespace
