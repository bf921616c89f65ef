// The PDF object model, the document helpers and the encoders both document
// writers share.
#include "image/formats/pdf_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/stream.h"

namespace {

using ::testing::HasSubstr;

// Gives the exact bytes an object writes, with nothing added around them, so the tests can compare
// spacing and line ends too.
std::string Written(TIEPDFObject& obj) {
  TMemoryStream s;
  obj.Write(s);
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

// The iterator pair converts each int to a byte, which lets the tables below list plain hex
// values.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST(PDFObjects, WrittenForms) {
  struct Case {
    const char* name;
    std::unique_ptr<TIEPDFObject> obj;
    std::string expected;
  };
  Case cases[] = {
      {"reference", std::make_unique<TIEPDFRefObject>(5, 0), "5 0 R"},
      {"integer", std::make_unique<TIEPDFNumericObject>(842), "842"},
      {"negative", std::make_unique<TIEPDFNumericObject>(-1), "-1"},
      {"fraction", std::make_unique<TIEPDFNumericObject>(0.5), "0.5"},
      {"large, no exponent", std::make_unique<TIEPDFNumericObject>(1e20), "100000000000000000000"},
      {"small, no exponent", std::make_unique<TIEPDFNumericObject>(1.5e-5), "0.000015"},
      {"not finite", std::make_unique<TIEPDFNumericObject>(1.0 / 0.0 * 0.0), "0"},
      {"true", std::make_unique<TIEPDFBooleanObject>(true), "true"},
      {"false", std::make_unique<TIEPDFBooleanObject>(false), "false"},
      {"string with parentheses", std::make_unique<TIEPDFStringObject>("a(b)"), "(a\\(b\\))"},
      {"string escapes", std::make_unique<TIEPDFStringObject>("\b\t\n\f\r\\"), "(\\b\\t\\n\\f\\r\\\\)"},
      {"string high bytes as they are", std::make_unique<TIEPDFStringObject>("\xFE\xFF\x4E\x2D"), "(\xFE\xFF\x4E\x2D)"},
      {"name with blank", std::make_unique<TIEPDFNameObject>("A B"), "/A#20B"},
      {"name with hash and delimiters", std::make_unique<TIEPDFNameObject>("a#b/c(d)"), "/a#23b#2Fc#28d#29"},
      {"name with high byte", std::make_unique<TIEPDFNameObject>("\xE4"), "/#E4"},
  };
  // The cases hold unique_ptr members and cannot be copied, so the loop takes references. The "not
  // finite" row is infinity times 0, a NaN, which has no PDF form and is written as 0. In names, a
  // byte that needs escaping becomes # and two hex digits: a blank, 0x20, gives #20.
  for (auto& c : cases) EXPECT_EQ(Written(*c.obj), c.expected) << c.name;
}

TEST(PDFObjects, NumbersIgnoreTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string it returned, so the name is copied before the
  // locale changes.
  const std::string saved = old != nullptr ? old : "C";
  // A locale with a decimal comma; built into a scratch folder when the
  // machine has none installed.
  char folder[] = "/tmp/endo_locale_XXXXXX";
  // mkdtemp replaces the X characters in place, which is why the folder name is a writable array
  // and not a string literal.
  const bool made = mkdtemp(folder) != nullptr;
  // An installed locale is tried first. Only if that fails and the scratch folder exists is one
  // compiled there, and LOCPATH then tells the C library where to look before the second attempt.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && made &&
      std::system(("localedef -i de_DE -f UTF-8 " + std::string(folder) + "/de_DE.UTF-8 >/dev/null 2>&1").c_str()) ==
          0) {
    setenv("LOCPATH", folder, 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  // Asks the active locale itself whether it uses a comma, so a failed setup leads to a skip and
  // not to a pass that proves nothing. It has to run before the locale is restored.
  const bool comma = std::localeconv()->decimal_point[0] == ',';
  TIEPDFNumericObject n(1.25);
  const std::string text = Written(n);
  // Locale and environment belong to the whole process. They are put back before the skip and the
  // check, because GTEST_SKIP leaves the function at once.
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  if (made) std::system(("rm -rf " + std::string(folder)).c_str());
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_EQ(text, "1.25");
}

TEST(PDFObjects, ContainersWriteInOrderAndStreamsStateTheirTrueLength) {
  TIEPDFArrayObject array;
  // The containers take raw pointers and free them on destruction unless NotOwned is set, so
  // objects made with new need no delete here.
  array.Add(new TIEPDFNumericObject(0));
  array.Add(new TIEPDFNameObject("X"));
  // A blank follows each element, the last one included, which puts it in front of the closing
  // bracket.
  EXPECT_EQ(Written(array), "[0 /X ]");

  TIEPDFDictionaryObject dict;
  dict.Add("Type", new TIEPDFNameObject("Page"));
  dict.Add("Count", new TIEPDFNumericObject(2));
  EXPECT_EQ(Written(dict), "<< /Type /Page\n/Count 2\n>>");

  const std::string data = "q\nQ";
  TIEPDFStreamObject stream(data.data(), static_cast<int64_t>(data.size()));
  // The length counts only the data: q, line feed and Q make 3. The line feed before endstream is
  // not part of it.
  EXPECT_EQ(Written(stream), "<< /Length 3\n>>\nstream\nq\nQ\nendstream");
  stream.Data.push_back('x');  // the length follows the data at every write
  EXPECT_THAT(Written(stream), HasSubstr("/Length 4\n"));
}

TEST(PDFObjects, AnObjectNotOwnedSitsInTwoContainers) {
  auto shared = std::make_unique<TIEPDFNameObject>("Shared");
  // This must be set before the containers go out of scope. Otherwise both would free the object,
  // and the unique_ptr would free it a third time.
  shared->NotOwned = true;
  {
    TIEPDFArrayObject a;
    TIEPDFDictionaryObject d;
    a.Add(shared.get());
    d.Add("K", shared.get());
  }  // neither container frees it (the sanitizer would report a double free)
  // Writing the object after the block shows that it outlived both containers.
  EXPECT_EQ(Written(*shared), "/Shared");
}

TEST(PDFDocument, PagesTreeCatalogAndTrailer) {
  TIEPDFObjectList objects;
  TIEPDFPageList pages;
  TIEPDFDictionaryObject* catalog = IEPDFAddCatalog(objects);
  // Numbers follow the order of adding: catalog 1, content 2, pages 3 and 4, tree 5, info 6. The
  // expected texts below rely on this order.
  EXPECT_EQ(catalog->ObjectNumber, 1);
  auto* content = IEPDFAddObject(objects, std::make_unique<TIEPDFStreamObject>());
  for (int i = 0; i < 2; ++i) {
    auto* box = new TIEPDFArrayObject;
    for (int v : {0, 0, 595, 842}) box->Add(new TIEPDFNumericObject(v));
    // Both pages refer to the same content stream by its number, so it has to be in the object
    // list, and numbered, first.
    IEPDFAddPage(objects, pages, nullptr, box, content->ObjectNumber);
  }
  TIEPDFDictionaryObject* tree = IEPDFAddPagesTree(objects, pages);
  auto info = std::make_unique<TIEPDFDictionaryObject>();
  auto* infoObj = static_cast<TIEPDFDictionaryObject*>(IEPDFAddObject(objects, std::move(info)));
  EXPECT_EQ(tree->ObjectNumber, 5);
  EXPECT_EQ(Written(*tree), "<< /Type /Pages\n/Kids [3 0 R 4 0 R ]\n/Count 2\n>>");
  // The pages were added before the tree had a number, so adding the tree must also fill in their
  // parent and the catalog's link.
  for (auto* page : pages) EXPECT_THAT(Written(*page), HasSubstr("/Parent 5 0 R"));
  EXPECT_THAT(Written(*catalog), HasSubstr("/Pages 5 0 R"));

  // A document written behind other bytes: offsets count from its header.
  TMemoryStream s;
  const std::string before = "PREFIX";
  s.WriteBuffer(before.data(), 6);
  IEPDFWriteHeader(s);
  // The last argument is the stream position of the header. It is subtracted from the recorded
  // offsets, here the 6 bytes of the prefix.
  IEPDFWriteObjects(s, objects, 6);
  IEPDFWriteTrailer(s, objects, *infoObj, 6);
  // Dropping the prefix makes positions in doc match the offsets the document states about itself.
  const std::string doc(s.Bytes().begin() + 6, s.Bytes().end());
  EXPECT_EQ(doc.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  for (auto& obj : objects) {
    const std::string head = std::to_string(obj->ObjectNumber) + " 0 obj\n";
    EXPECT_EQ(doc.substr(static_cast<size_t>(obj->Offset), head.size()), head);
  }
  // The word startxref contains the same text but comes after the table, so the first match is the
  // table.
  const size_t xref = doc.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_THAT(doc, HasSubstr("xref\n0 7\n0000000000 65535 f \n"));
  // Skips "xref\n" (5), "0 7\n" (4) and the 20-byte entry of object 0. Object 1 then starts at 15,
  // right behind the 15 bytes of the header.
  const std::string firstEntry = doc.substr(xref + 5 + 4 + 20, 20);
  EXPECT_EQ(firstEntry, "0000000015 00000 n \n");
  EXPECT_THAT(doc, HasSubstr("trailer\n<< /Size 7\n/Root 1 0 R\n/Info 6 0 R\n>>\nstartxref\n" + std::to_string(xref) +
                             "\n%%EOF\n"));
}

TEST(PDFDocument, TextStringsBeyondASCIIBecomeUTF16WithByteOrderMark) {
  EXPECT_EQ(IEPDFTextString("Report 1"), "Report 1");
  EXPECT_EQ(IEPDFTextString("\xE8\x83\x83"), std::string("\xFE\xFF\x80\xC3", 4));              // 胃
  // The explicit length keeps the final zero byte, which would otherwise end the string. U+1F600
  // less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
  // DE00.
  EXPECT_EQ(IEPDFTextString("\xF0\x9F\x98\x80"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));  // beyond 16 bits
  EXPECT_EQ(IEPDFTextString("a\xFF"), std::string("\xFE\xFF\x00\x61\xFF\xFD", 6));             // malformed byte
}

TEST(PDFEncoders, FitToBox) {
  struct Case {
    int w, h, bw, bh, ew, eh;
  } cases[] = {
      {4000, 1000, 595, 842, 595, 148}, {1190, 842, 595, 842, 595, 421}, {10, 10, 595, 842, 595, 595},
      {100000, 1, 595, 842, 595, 1},    {1, 100000, 595, 842, 1, 842},
  };
  // The tighter side sets the scale and the other is cut to an integer: 1000 * 595 / 4000 = 148.75
  // gives 148. Small pictures are enlarged, and a side that would fall to 0 becomes 1.
  for (const Case& c : cases) {
    int w = -1, h = -1;
    IEFitToBox(c.w, c.h, c.bw, c.bh, w, h);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
  // A picture without width has no scale, so the outputs must keep the values they had.
  int w = 7, h = 9;
  IEFitToBox(0, 10, 595, 842, w, h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
}

TEST(PDFEncoders, ASCII85Groups) {
  struct Case {
    std::vector<uint8_t> in;
    std::string out;
  } cases[] = {
      {Bytes({0, 0, 0, 0}), "z"},
      {Bytes({0, 0, 0}), "!!!!"},
      {Bytes({0x61, 0x62, 0x63, 0x64}), "\x40\x3A\x45\x5F\x57"},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "s8W-!"},
      {Bytes({0x61}), "@/"},
  };
  for (const Case& c : cases) {
    uint8_t buf[8];
    const uint8_t* src = c.in.data();
    uint8_t* dst = buf;
    // A group of n bytes below four gives n + 1 characters, and the short form "z" is kept for
    // four zero bytes. For the single byte 0x61 the padded value 0x61000000 has the leading
    // base-85 digits 31 and 14, which added to 33 are "@" and "/".
    const int n = IEASCII85EncodeGroup(src, static_cast<int>(c.in.size()), dst);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.out);
    // The function moves both pointers past what it read and wrote, so calls can be chained
    // without further arithmetic.
    EXPECT_EQ(src, c.in.data() + c.in.size());
    EXPECT_EQ(dst, buf + n);
  }
}

TEST(PDFEncoders, ASCII85LinesAndEnd) {
  const std::vector<uint8_t> abcd = Bytes({0x61, 0x62, 0x63, 0x64});
  std::vector<uint8_t> out = IEASCII85EncodeBuffer(abcd.data(), 4);
  EXPECT_EQ(std::string(out.begin(), out.end()), "\x40\x3A\x45\x5F\x57~>\r\n");

  std::vector<uint8_t> data(240, 0x41);  // 60 groups of five characters
  const uint8_t* src = data.data();
  std::vector<uint8_t> buf(static_cast<size_t>(IEASCII85MaxLength(240)));
  uint8_t* dst = buf.data();
  int64_t chars = 0;
  const int64_t total = IEASCII85Encode(src, 240, dst, chars);
  EXPECT_EQ(chars, 300);
  // 300 characters fill four lines of 75. The last full line gets its break too, so there are four
  // breaks of 2 bytes and then the 4 bytes of the end mark.
  EXPECT_EQ(total, 300 + 4 * 2 + 4);
  const std::string text(buf.begin(), buf.begin() + total);
  // A line takes 75 characters and 2 for the break, so line n starts at n * 77 and the end mark at
  // 4 * 77 = 308.
  for (int line = 0; line < 4; ++line) EXPECT_EQ(text.substr(line * 77 + 75, 2), "\r\n") << line;
  EXPECT_EQ(text.substr(308), "~>\r\n");

  // The bound holds for the densest line breaks ("z" groups) and a tail.
  std::vector<uint8_t> zeros(4 * 1000 + 3, 0);
  EXPECT_LE(static_cast<int64_t>(IEASCII85EncodeBuffer(zeros.data(), int64_t(zeros.size())).size()),
            IEASCII85MaxLength(int64_t(zeros.size())));
}

// The text written to a stream in slices, and its length counted alone,
// are the whole text's: line breaks carry across the slices' seams.
TEST(PDFEncoders, ASCII85WrittenInSlicesIsTheWholeText) {
  // A fixed seed makes the data the same in every run. The multiplication wraps, which is defined
  // for unsigned values, and the top byte is taken.
  auto noise = [](size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    return v;
  };
  std::vector<uint8_t> mixed = noise(200003, 7);
  // The step of 52 is a multiple of four, so each zeroed stretch is one whole group and becomes a
  // single "z". That shifts where the lines break against the input.
  for (size_t i = 0; i + 4 <= mixed.size(); i += 52) std::fill_n(mixed.begin() + i, 4, 0);  // "z" groups
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"one byte", Bytes({0x61})},
      {"a partial group after a whole one", Bytes({0, 0, 0, 0, 0x61, 0x62})},
      {"zeros over a seam", std::vector<uint8_t>(3 * 65536 + 1, 0)},
      {"noise over two seams", noise(2 * 65536 + 7, 3)},
      {"noise and zero groups", mixed},
  };
  for (const auto& c : cases) {
    // The one-pass encoder is the reference: the sliced writer must give the same bytes, and the
    // counter the same size without giving any text.
    const std::vector<uint8_t> whole = IEASCII85EncodeBuffer(c.data.data(), int64_t(c.data.size()));
    TMemoryStream written;
    IEWriteASCII85(written, c.data.data(), int64_t(c.data.size()));
    EXPECT_EQ(written.Bytes(), whole) << c.name;
    EXPECT_EQ(IEASCII85TextLength(c.data.data(), int64_t(c.data.size())), int64_t(whole.size())) << c.name;
  }
}

TEST(PDFEncoders, RunLength) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {"run then literal", Bytes({0x41, 0x41, 0x41, 0x42}), Bytes({0xFE, 0x41, 0x00, 0x42, 0x80})},
      {"literal ends on a pair", Bytes({0x41, 0x42, 0x43, 0x43}), Bytes({0x02, 0x41, 0x42, 0x43, 0x00, 0x43, 0x80})},
      {"single byte", Bytes({0x58}), Bytes({0x00, 0x58, 0x80})},
      {"empty", {}, Bytes({0x80})},
  };
  // A length byte above 128 stands for 257 - n copies and one below it for n + 1 literal bytes, so
  // 0xFE is a run of three and 0x00 a single byte. 0x80 ends the data, even when it is empty.
  for (const Case& c : cases) EXPECT_EQ(IERunLengthEncodeBuffer(c.in.data(), int64_t(c.in.size())), c.out) << c.name;

  // A run holds at most 128 bytes. 130 therefore splits into 0x81 (257 - 129 = 128) and 0xFF (257
  // - 255 = 2).
  const std::vector<uint8_t> run(130, 0x58);
  EXPECT_EQ(IERunLengthEncodeBuffer(run.data(), 130), Bytes({0x81, 0x58, 0xFF, 0x58, 0x80}));
  // A literal group holds at most 128 bytes.
  std::vector<uint8_t> ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> coded = IERunLengthEncodeBuffer(ramp.data(), 200);
  // 200 bytes without repeats need two literal groups: 127 announces 128 bytes, and 71, at index 1
  // + 128, the other 72. The end mark is the last byte.
  ASSERT_EQ(coded.size(), 200u + 2 + 1);
  EXPECT_EQ(coded[0], 127);
  EXPECT_EQ(coded[129], 71);
  // The worst case, pairs behind single bytes, stays within the bound.
  std::vector<uint8_t> pairs;
  for (int i = 0; i < 300; ++i) pairs.insert(pairs.end(), {uint8_t(i), uint8_t(i + 100), uint8_t(i + 100)});
  EXPECT_LE(static_cast<int64_t>(IERunLengthEncodeBuffer(pairs.data(), int64_t(pairs.size())).size()),
            IERunLengthMaxLength(int64_t(pairs.size())));
}

// Decodes run-length data as RunLengthDecode does.
std::vector<uint8_t> RunLengthDecode(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  // The index moves inside the body, since a literal group takes n + 2 bytes of input and a run
  // takes 2. The input must end with 128 or on a complete group.
  for (size_t i = 0; i < in.size();) {
    const int n = in[i++];
    if (n == 128) break;
    if (n < 128) {
      out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i) + n + 1);
      i += static_cast<size_t>(n) + 1;
    } else {
      out.insert(out.end(), static_cast<size_t>(257 - n), in[i++]);
    }
  }
  return out;
}

TEST(PDFEncoders, RunLengthRoundTripsMixedData) {
  std::vector<uint8_t> data;
  // The quadratic test mixes stretches of 7 with changing bytes, so the encoder has to switch
  // between runs and literals at irregular places.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>((i * i) % 251 < 120 ? 7 : i % 13));
  EXPECT_EQ(RunLengthDecode(IERunLengthEncodeBuffer(data.data(), int64_t(data.size()))), data);
}

TEST(PDFEncoders, LineWritersAndPadding) {
  TMemoryStream s;
  IEWriteString(s, "a");
  IEWriteLineLF(s, "b");
  IEWriteLineCRLF(s, "c");
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), "ab\nc\r\n");
  EXPECT_EQ(IEPadLeft("42", 10, '0'), "0000000042");
  // Text longer than the width comes back whole. Cutting it would turn a number into a different
  // one.
  EXPECT_EQ(IEPadLeft("12345678901", 10, '0'), "12345678901");
}

}  // namespace
