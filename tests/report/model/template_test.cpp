// The report template stream and its files: a template assembled byte by
// byte reads and writes back identically; older versions, damaged streams,
// missing classes; ".rmf", ".rmt" and the "ReportForm" bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "platform/core/message_box.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/support/fake_print_queues.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The class name that ties the fixture together: SetUp registers a TestView factory under it,
// ViewRecord saves such a view, and ObjectRecord writes the name in front of the record so that
// the reader can find the factory again.
const QString kAddIn = QStringLiteral("TRMTestView");

// The 4 by 3 size comes back as the last two integers of PageRecord, so changing the image here
// means changing those numbers too.
QByteArray BmpBytes() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// The view record of a test view, as the view writes it.
QByteArray ViewRecord(const QString& name, int left, int top) {
  // The record comes from the view's own SaveToStream, so the tests do not repeat the view's
  // layout. Stream version 40 is set for the save because Head writes 40 by default, and record
  // and header have to agree.
  TestView v(kAddIn);
  v.Name = name;
  v.SetBounds(left, top, 40, 20);
  v.Memo = QStringList{QStringLiteral("[病人.姓名]")};
  endo::report::ScopedStreamVersion version(40);
  TMemoryStream s;
  v.SaveToStream(s);
  return StreamBytes(s);
}

// The page fields that the tests vary. The defaults describe a report page with one column and no
// picture, and NewPageIsWrittenAsTheFormatsDefaultPage relies on them matching what the engine
// writes for a fresh page.
struct PageSpec {
  int type = 0;
  QString caption = QStringLiteral("Form"), name;
  QStringList script;
  QByteArray picture;  // BMP bytes or empty
  int printToPrev = 0;
  int columns = 1;
  qint32 size = 9, paperWidth = 2100, paperHeight = 2970;
};

// Writes one page record, opened by tag 255. The order and width of the fields are the version 40
// layout itself, so a field moved here shifts everything after it and the reader loses its place.
void PageRecord(Bytes& b, const PageSpec& p) {
  b.b(255).b(p.type).s(p.caption).s(p.name);
  b.i(220).i(180).i(380).i(300).i(qint32(0x8000000F)).b(3).b(4);
  b.i(p.size).i(p.paperWidth).i(p.paperHeight).i(38).i(38).i(38).i(38).b(0).w(p.printToPrev);
  b.i(p.columns).i(0).i(0xFFFF).m(p.script);
  if (p.picture.isEmpty()) {
    // The end position counts from the start of the stream, not from the record. The 4 stands for
    // the integer being written, so with no picture it points directly behind itself. The size is
    // taken after the flag byte has been appended, because C++17 evaluates the call chain before
    // the argument.
    b.b(0).i(int(b.data.size()) + 4);
  } else {
    // Same rule with a picture: if the integer starts at offset 200 and the picture has 90 bytes,
    // the stored value is 200 + 4 + 90 = 294, the first byte after the picture.
    b.b(1).i(int(b.data.size()) + 4 + int(p.picture.size())).raw(p.picture);
  }
  // The last two integers are 4 and 3 when there is a picture, matching the image of BmpBytes, and
  // -1 and -1 when there is none.
  b.i(0).i(0).i(p.picture.isEmpty() ? -1 : 4).i(p.picture.isEmpty() ? -1 : 3).b(0);
}

// Writes tag 10, the class name, the zero-based page index, the absolute end position and the
// record. The end is computed from the bytes really passed in, so even a shortened or lengthened
// record gets a consistent frame. The pages must be written first, since the index refers to them.
void ObjectRecord(Bytes& b, int pageIndex, const QByteArray& record, const QString& className = kAddIn) {
  b.b(10).s(className).b(pageIndex);
  b.i(int(b.data.size()) + 4 + int(record.size())).raw(record);
}

// The header and the body up to the printer name.
void Head(Bytes& b, int version = 40, int sub1 = 0, int sub2 = 4) {
  b.b(version).b(sub1).b(sub2).b(1);
  b.s("检查报告").s("作者").s("医院").s("").s("说明");
  b.b(0).b(0).w(0).w(0xFFFF).s("Default Printer");
}

// Tag 252 opens three lists, each with its count in front of name and value pairs. The leading
// blank in the first name marks a category, which GetCategoryList returns without the blank; it
// still counts as a variable, so the first list holds 3.
void Dictionary(Bytes& b) {
  b.b(252).w(1);
  b.i(3).s(" 病人").s("").s("姓名").s("Query1.\"name\"").s("年龄").s("Query1.\"age\"");
  b.i(2).s("Query1").s("病人").s("Query1.name").s("姓名");
  b.i(1).s("RMDBDataSet1").s("主数据");
}

// The reference template for the round trip: a report page with script and picture holding two
// objects, a dialog page holding one, and a dictionary. Other tests rely on its content, for
// example on two objects on the first page.
QByteArray FullTemplate() {
  Bytes b;
  Head(b);
  PageSpec report;
  report.name = "Page1";
  report.script = {"begin", "  Memo1.Visible := True;", "end"};
  report.picture = BmpBytes();
  PageSpec dialog;
  dialog.type = 1;
  dialog.caption = "病人信息";
  dialog.name = "Page2";
  dialog.printToPrev = 0xFFFF;
  PageRecord(b, report);
  PageRecord(b, dialog);
  ObjectRecord(b, 0, ViewRecord("Memo1", 10, 20));
  ObjectRecord(b, 0, ViewRecord("Memo2", 10, 60));
  ObjectRecord(b, 1, ViewRecord("Edit1", 5, 5));
  Dictionary(b);
  return b.data;
}

// Sets up the registries and the printer for each test and clears the global state afterwards.
// TearDown runs before the members are destroyed, so the registries are already empty when report
// goes away.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMSetPrinter(nullptr);
    RMRegisterAddInObject({kAddIn, [] { return std::make_unique<TestView>(kAddIn); }}, "RM_TEST", "");
    // Needed by ClassNameReplacements: the old lookup class is mapped to this name, and the mapped
    // class must be registered to be created.
    RMRegisterAddInObject({"TRMDBLookupControl", [] { return std::make_unique<TestView>("TRMDBLookupControl"); }},
                          "RM_LOOKUP", "");
  }
  void TearDown() override {
    RMFreeRegistries();
    // These are globals of the engine that outlive a single test. Without the reset, an error flag
    // or the version of an older stream could carry over into the next test.
    RMActiveReport = nullptr;
    RMCurrentPage = nullptr;
    RMErrorFlag = false;
    RMErrorMessage.clear();
    RMStreamVersion = 40;
  }
  bool Load(TRMReport& r, const QByteArray& bytes) {
    auto s = StreamOf(bytes);
    return r.LoadFromStream(*s);
  }
  QByteArray Save(TRMReport& r) {
    TMemoryStream s;
    r.SaveToStream(s);
    return StreamBytes(s);
  }
  // A report holding a marker page, to see that failed loads keep it.
  void Mark(TRMReport& r) {
    // Leaves three independent traces, a page, a variable and a file name, so that ExpectKept
    // notices a failed load that has replaced only part of the report.
    r.Pages()->Add()->Name = "Kept";
    r.Dictionary()->Variables.SetVariable("KeptVar", "1");
    r.FileName = "kept.rmf";
  }
  void ExpectKept(TRMReport& r) {
    // The assertion ends only this helper when it fails, not the calling test; it is here so that
    // GetPage(0) is not reached without a page.
    ASSERT_EQ(r.Pages()->GetCount(), 1);
    EXPECT_EQ(r.Pages()->GetPage(0)->Name, "Kept");
    EXPECT_EQ(r.Dictionary()->Variables.IndexOf("KeptVar"), 0);
    EXPECT_EQ(r.FileName, "kept.rmf");
  }
  // Declared before report, so it is constructed first and destroyed last.
  BuiltInViewClasses builtIns;
  TRMReport report;
};

TEST_F(TemplateTest, HandAssembledTemplateReadsAndWritesBackIdentically) {
  const QByteArray bytes = FullTemplate();
  endo::ScopedMessageHandler boxes;
  ASSERT_TRUE(Load(report, bytes));
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
  ASSERT_EQ(report.Pages()->GetCount(), 2);
  TRMPage* p1 = report.Pages()->GetPage(0);
  TRMPage* p2 = report.Pages()->GetPage(1);
  EXPECT_EQ(p1->Type, ptReport);
  EXPECT_EQ(p1->PaperWidth, 2100);
  // The picture is checked only for presence here; its exact bytes are covered by the comparison
  // of the whole stream at the end.
  EXPECT_FALSE(p1->BackGround.Empty());
  EXPECT_EQ(p1->Script.size(), 3);
  EXPECT_EQ(p2->Type, ptDialog);
  EXPECT_EQ(p2->Caption, "病人信息");
  EXPECT_TRUE(p2->PrintToPrevPage);
  ASSERT_EQ(p1->ObjectCount(), 2);
  EXPECT_EQ(p1->Object(1)->Name, "Memo2");
  EXPECT_EQ(p1->Object(0)->Memo, QStringList{"[病人.姓名]"});
  EXPECT_EQ(p2->Object(0)->Name, "Edit1");
  EXPECT_EQ(report.ReportInfo.Title, "检查报告");
  // The word is held as read, 0xFFFF and not 1, which the byte for byte comparison below needs.
  EXPECT_EQ(report.DoublePass, 0xFFFF);
  EXPECT_EQ(report.PrinterName, "Default Printer");
  QStringList categories;
  report.Dictionary()->GetCategoryList(categories);
  EXPECT_THAT(categories, ElementsAre("病人"));
  EXPECT_EQ(report.Dictionary()->AliasToDataSourceName("主数据"), "RMDBDataSet1");
  // The object is stored as "Edit1", so this also shows that the search ignores case and goes
  // beyond the first page.
  EXPECT_EQ(report.FindObject("edit1"), p2->Object(0));
  EXPECT_EQ(report.FindObject("Nothing"), nullptr);

  // The strictest check of the test: a field that is read but dropped, reordered or normalised
  // shows up here even if no expectation above names it.
  EXPECT_EQ(Save(report), bytes);
}

TEST_F(TemplateTest, FilesAndTheirNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(Load(report, FullTemplate()));
  // A name without a dot gets ".rmf", while "b." counts as having an extension, though an empty
  // one, and is used as it is.
  report.SaveToFile(dir.filePath("a"));
  report.SaveToFile(dir.filePath("b."));
  EXPECT_TRUE(QFile::exists(dir.filePath("a.rmf")));
  EXPECT_TRUE(QFile::exists(dir.filePath("b.")));

  TRMReport other;
  // Loading completes the name by the same rule, and FileName holds the completed form.
  EXPECT_TRUE(other.LoadFromFile(dir.filePath("a")));
  EXPECT_EQ(other.FileName, dir.filePath("a.rmf"));
  EXPECT_EQ(Save(other), FullTemplate());

  TRMReport missing;
  Mark(missing);
  EXPECT_FALSE(missing.LoadFromFile(dir.filePath("none.rmf")));
  // A missing file is reported by the return value, with the report left alone, both for a full
  // name and for one that needs its extension added.
  EXPECT_FALSE(missing.LoadFromFile(dir.filePath("none")));
  ExpectKept(missing);
}

TEST_F(TemplateTest, DamagedFileShowsTheErrorAndKeepsTheReport) {
  QTemporaryDir dir;
  QByteArray bytes = FullTemplate();
  // Half the length ends the stream amid its records, so the reader meets an incomplete one after
  // it has already read good data.
  bytes.truncate(bytes.size() / 2);
  QFile f(dir.filePath("bad.rmf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  Mark(report);
  endo::ScopedMessageHandler boxes;
  EXPECT_FALSE(report.LoadFromFile(dir.filePath("bad.rmf")));
  ASSERT_EQ(boxes.Messages().size(), 1u);
  EXPECT_EQ(boxes.Messages()[0].text, "不支持的rmf格式");
  EXPECT_EQ(boxes.Messages()[0].caption, "错误");
  // The flags are masked because the box may carry other bits, such as its buttons, besides the
  // icon.
  EXPECT_EQ(boxes.Messages()[0].flags & MB_ICONERROR, unsigned(MB_ICONERROR));
  ExpectKept(report);
}

// Tries each proper prefix of the full template. The loop starts at 1 because an empty stream
// counts as a successful load, which EmptyStreamChangesNothing covers.
TEST_F(TemplateTest, TruncatedAtAnyByte) {
  const QByteArray bytes = FullTemplate();
  for (int n = 1; n < bytes.size(); ++n) {
    TRMReport r;
    Mark(r);
    endo::ScopedMessageHandler boxes;
    const bool loaded = Load(r, bytes.left(n));
    if (loaded) {
      // Cut between records: what stands before the cut is a template.
      EXPECT_TRUE(boxes.Texts().isEmpty()) << n;
    } else {
      // Exactly one box per failed load, whatever the cut hits, and the report must be as Mark
      // left it.
      EXPECT_THAT(boxes.Texts(), ElementsAre("不支持的rmf格式")) << n;
      ExpectKept(r);
    }
  }
}

TEST_F(TemplateTest, DamagedBodies) {
  // Puts a valid header and page in front of the damaged part, so the load fails at the tail and
  // not earlier. The page has been read by then, which makes ExpectKept a real test of the
  // rollback.
  auto withTail = [](const std::function<void(Bytes&)>& tail) {
    Bytes b;
    Head(b);
    PageSpec p;
    p.name = "Page1";
    PageRecord(b, p);
    tail(b);
    return b.data;
  };
  // Each case breaks the frame of the stream, so nothing after it can be located and the whole
  // load is refused. Damage inside a well framed record is handled differently, see
  // DamagedAndMissingObjectsAreListedWhileTheRestLoads. End position 3 lies in the header, before
  // the record that names it, and 5000 stands where the length of the class name is read.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"tag above 10", withTail([](Bytes& b) { b.b(11); })},
      {"end position past the stream", withTail([](Bytes& b) { b.b(10).s(kAddIn).b(0).i(100000); })},
      {"end position behind the record", withTail([](Bytes& b) { b.b(10).s(kAddIn).b(0).i(3); })},
      {"string past the end", withTail([](Bytes& b) { b.b(10).w(5000); })},
      {"version 41",
       [] {
         Bytes b;
         Head(b, 41);
         return b.data;
       }()},
      {"picture end outside",
       [] {
         Bytes b;
         Head(b);
         // Repeats the fields of PageRecord by hand, because that helper can only write a correct
         // end position for the picture.
         b.b(255).b(0).s("Form").s("Page1").i(220).i(180).i(380).i(300).i(0).b(3).b(4);
         b.i(9).i(2100).i(2970).i(38).i(38).i(38).i(38).b(0).w(0).i(1).i(0).i(0xFFFF).m({});
         b.b(1).i(900000);
         return b.data;
       }()},
  };
  for (const auto& c : cases) {
    TRMReport r;
    Mark(r);
    endo::ScopedMessageHandler boxes;
    EXPECT_FALSE(Load(r, c.bytes)) << c.name;
    EXPECT_THAT(boxes.Texts(), ElementsAre("不支持的rmf格式")) << c.name;
    ExpectKept(r);
  }
}

// A user-defined paper is laid out by the default queue; one that has no
// driver takes any size, so a damaged size reaches the printer's arithmetic.
TEST_F(TemplateTest, PaperSizesNoPaperHasAreRefused) {
  const endo::report::test::DefaultQueue queue("Raw");
  // The last two length cases sit on either side of the limit: kMaxPaperLength itself loads, one
  // more is refused.
  const struct {
    const char* name;
    qint32 width, height;
    bool loads;
  } cases[] = {
      {"wider than any roll", 0x7FFFFFFF, 2970, false},
      {"longer than any roll", 2100, kMaxPaperLength + 1, false},
      {"negative", -2100, 2970, false},
      {"the longest roll", 2100, kMaxPaperLength, true},
  };
  for (const auto& c : cases) {
    Bytes b;
    Head(b);
    PageSpec p;
    p.name = "Page1";
    // Selects the user-defined paper, for which the stored width and height count.
    p.size = kCustomPaperSize;
    p.paperWidth = c.width;
    p.paperHeight = c.height;
    PageRecord(b, p);
    TRMReport r;
    Mark(r);
    endo::ScopedMessageHandler boxes;
    EXPECT_EQ(Load(r, b.data), c.loads) << c.name;
    if (c.loads) {
      ASSERT_EQ(r.Pages()->GetCount(), 1) << c.name;
      EXPECT_EQ(r.Pages()->GetPage(0)->PaperHeight, c.height) << c.name;
      EXPECT_TRUE(boxes.Texts().isEmpty()) << c.name;
    } else {
      EXPECT_THAT(boxes.Texts(), ElementsAre("不支持的rmf格式")) << c.name;
      ExpectKept(r);
    }
  }
}

// Two good objects surround four that cannot be created. Each bad record has a usable end
// position, so the reader can go on behind it, and Memo2 and the dictionary prove that it does.
TEST_F(TemplateTest, DamagedAndMissingObjectsAreListedWhileTheRestLoads) {
  Bytes b;
  Head(b);
  PageSpec p;
  p.name = "Page1";
  PageRecord(b, p);
  ObjectRecord(b, 0, ViewRecord("Memo1", 18, 18));
  ObjectRecord(b, 0, ViewRecord("Gone", 0, 0), "TRMMissingView");
  ObjectRecord(b, 3, ViewRecord("Astray", 0, 0));       // no page 3
  // Only the content is cut: ObjectRecord computes the end from the 5 bytes left, so the damage
  // stays within this record.
  ObjectRecord(b, 0, ViewRecord("Cut", 0, 0).left(5));  // record cut short
  b.b(6).b(0).i(int(b.data.size()) + 4);                // unknown type code
  ObjectRecord(b, 0, ViewRecord("Memo2", 0, 0));
  Dictionary(b);
  endo::ScopedMessageHandler boxes;
  ASSERT_TRUE(Load(report, b.data));
  TRMPage* page = report.Pages()->GetPage(0);
  ASSERT_EQ(page->ObjectCount(), 2);
  EXPECT_EQ(page->Object(0)->Name, "Memo1");
  EXPECT_EQ(page->Object(1)->Name, "Memo2");
  // One box lists the classes that are not installed, the other the damaged objects, in this
  // order.
  ASSERT_EQ(boxes.Messages().size(), 2u);
  EXPECT_EQ(boxes.Messages()[0].text,
            "打开的报表含有以下未安装的组件：\rTRMMissingView\r"
            "请改用报表组件面板中相应的组件");
  EXPECT_EQ(boxes.Messages()[0].caption, "错误");
  EXPECT_THAT(boxes.Messages()[1].text.toStdString(), HasSubstr("已损坏"));
  // Three records are damaged: the one for page 3, the cut one and the one with type code 6. The
  // missing class belongs to the first box and is not counted here.
  EXPECT_EQ(boxes.Messages()[1].text.count('\r'), 3);
  // The category entry and its two variables, so the dictionary after the bad records was read in
  // full.
  EXPECT_EQ(report.Dictionary()->Variables.Count(), 3);
}

TEST_F(TemplateTest, ClassNameReplacements) {
  Bytes b;
  Head(b);
  PageSpec p;
  p.name = "Page1";
  PageRecord(b, p);
  QByteArray framed = ViewRecord("Framed", 0, 0);
  // Appended before the record is framed, so the end position covers the 8 extra bytes and the
  // reader can skip them to reach the next object.
  framed.append(QByteArray(8, '\x7f'));  // the old frame bytes, dropped
  ObjectRecord(b, 0, framed, "TRMFramedMemoView");
  ObjectRecord(b, 0, ViewRecord("Lookup", 0, 0), "TRMBDELookupControl");
  endo::ScopedMessageHandler boxes;
  ASSERT_TRUE(Load(report, b.data));
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
  TRMPage* page = report.Pages()->GetPage(0);
  ASSERT_EQ(page->ObjectCount(), 2);
  EXPECT_EQ(page->Object(0)->ClassName(), "TRMMemoView");
  // The replacement is a built-in view with type code 0, although the stream stored it as an
  // add-in object with tag 10 and a class name.
  EXPECT_EQ(page->Object(0)->TypeCode, 0);
  EXPECT_EQ(page->Object(1)->ClassName(), "TRMDBLookupControl");
}

// Older streams, each assembled in its own layout.
TEST_F(TemplateTest, OlderVersions) {
  // Body after the header for a version: which fields it has follows the
  // reader's rules.
  auto body = [](Bytes& b, int v, int sub1, int sub2) {
    // Folds version and sub-versions into one number for comparison: 38 with sub-version 1 gives
    // 3810, which is below 4003, so the second word further down is written.
    const int combined = v * 100 + sub1 * 10 + sub2;
    if (combined > 4001) b.s("T").s("").s("").s("").s("");
    if (v > 31) b.b(0);
    if (v > 34) b.b(0);
    b.w(0).w(0);
    if (v < 23)
      b.ls("Default Printer");
    else
      b.s("Default Printer");
    b.b(255);
    // Before version 24 a page has neither caption nor name; the reader then supplies the name,
    // which the end of this test checks as "Page1".
    if (v >= 24) b.b(0).s("Form").s("P");
    if (v >= 25) b.i(220).i(180).i(380).i(300).i(0).b(3).b(4);
    b.i(9).i(2100).i(2970).i(38).i(38).i(38).i(38).b(0);
    if (v < 23) b.raw(QByteArray(6, '\0'));
    b.w(0);
    if (combined < 4003) b.w(0);
    b.i(1).i(0);
    if (v >= 24) b.i(0xFFFF);
    if (v >= 27) {
      if (v < 23)
        b.lm({});
      else
        b.m({});
    }
    if (v > 32) b.b(0).i(int(b.data.size()) + 4);
    if (v > 33) b.i(0).i(0);
    if (v > 39) b.i(-1).i(-1);
    if (combined > 4000) b.b(0);
    // One object (version 29 on with its end position) at left 18, width 30.
    QByteArray record = Record(v, sub1, false);
    // Offset of the object's left coordinate within the record, which moves as later versions put
    // more fields in front of it. Writing the low byte is enough for a value of 18.
    const int leftAt = v >= 29 ? 10 : v >= 23 ? 8 : 0;
    record[leftAt] = 18;
    b.b(10);
    if (v < 23)
      b.ls(kAddIn);
    else
      b.s(kAddIn);
    b.b(0);
    // Before version 29 no end position is stored, so the reader finds the next record only by
    // reading this one field by field.
    if (v >= 29) b.i(int(b.data.size()) + 4 + int(record.size()));
    b.raw(record);
  };
  const struct {
    const char* name;
    int version, sub1, sub2;
    bool header;  // version 20: no header at all
    int expectedLeft;
  } cases[] = {
      {"headerless 20", 21, 0, 0, false, 19},
      {"23", 23, 0, 0, true, 19},
      {"35", 35, 0, 0, true, 19},
      {"38 sub-version 0", 38, 0, 0, true, 19},
      {"38 sub-version 1", 38, 1, 0, true, 18},
  };
  for (const auto& c : cases) {
    Bytes b;
    if (c.header) {
      b.b(c.version);
      // Version 35 has a header of one byte; the sub-versions follow only from 36 on.
      if (c.version > 35) b.b(c.sub1).b(c.sub2);
    }
    body(b, c.version, c.sub1, c.sub2);
    // The body is laid out for 21 and starts with the PrintToDefault word, so overwriting its low
    // byte makes the stream begin with 20 and leaves the layout unchanged.
    if (!c.header) b.data[0] = 20;  // the first byte of the body reads as version 20
    TRMReport r;
    endo::ScopedMessageHandler boxes;
    ASSERT_TRUE(Load(r, b.data)) << c.name;
    // Headerless: PrintToDefault's low byte is the 20 that marks the stream.
    EXPECT_EQ(r.PrintToDefault, c.header ? 0 : 20) << c.name;
    EXPECT_TRUE(boxes.Texts().isEmpty()) << c.name << boxes.Texts().join("|").toStdString();
    ASSERT_EQ(r.Pages()->GetCount(), 1) << c.name;
    TRMPage* page = r.Pages()->GetPage(0);
    ASSERT_EQ(page->ObjectCount(), 1) << c.name;
    // Streams before 38 sub-version 1 are converted on load: left 18 becomes 19 and width 30
    // becomes 31. From sub-version 1 on, left stays 18.
    EXPECT_EQ(page->Object(0)->Left, c.expectedLeft) << c.name;
    if (c.expectedLeft == 19) {
      EXPECT_EQ(page->Object(0)->Width, 31) << c.name;
    }
    EXPECT_EQ(r.StreamSubVersion1, c.header ? c.sub1 : 0) << c.name;
    if (c.version <= 23) {
      EXPECT_EQ(page->Name, "Page1") << c.name;
    }
  }
}

// A page the engine makes is written as the format's new page: the dialog
// colour is the button face in the stream's form ($8000000F), one column.
TEST_F(TemplateTest, NewPageIsWrittenAsTheFormatsDefaultPage) {
  report.Pages()->Add()->Name = "Page1";
  const QByteArray bytes = Save(report);
  // The page record follows the printer line "Default Printer".
  const int pageAt = 4 + 5 * 3 + 2 + 2 + 2 + 18;
  ASSERT_EQ(bytes.mid(pageAt - 18, 18), Bytes().s("Default Printer").data);
  Bytes expected;
  // The real head is copied in front because PageRecord stores absolute end positions, which would
  // differ if the record started at offset 0.
  expected.raw(bytes.left(pageAt));
  PageSpec page;
  page.name = "Page1";
  PageRecord(expected, page);
  // Compares only up to the end of the page record; what the engine writes after it is not checked
  // here. Hex keeps a mismatch readable.
  EXPECT_EQ(bytes.left(expected.data.size()).toHex(), expected.data.toHex());

  TRMReport back;
  ASSERT_TRUE(Load(back, bytes));
  EXPECT_EQ(back.Pages()->GetPage(0)->Color, clBtnFace);
}

// A page's column count is at least one: 0 reads as 1.
TEST_F(TemplateTest, ColumnsReadAsAtLeastOne) {
  // Negative counts are raised to 1 like 0, while valid counts such as 3 pass unchanged.
  const struct { int stored, read; } cases[] = {{0, 1}, {1, 1}, {3, 3}, {-2, 1}};
  for (const auto& c : cases) {
    Bytes b;
    Head(b);
    PageSpec page;
    page.name = "Page1";
    page.columns = c.stored;
    PageRecord(b, page);
    TRMReport r;
    endo::ScopedMessageHandler boxes;
    ASSERT_TRUE(Load(r, b.data)) << c.stored;
    EXPECT_TRUE(boxes.Texts().isEmpty()) << c.stored;
    ASSERT_EQ(r.Pages()->GetCount(), 1) << c.stored;
    EXPECT_EQ(r.Pages()->GetPage(0)->Columns, c.read) << c.stored;
  }
}

// The printer line of a template names the two fixed entries by the format's
// words, whichever name the report holds (the one read from a file or the one
// the list shows), a queue by its name, and a printer the list does not know
// as the default printer; the engine reads each back to the same printer.
TEST_F(TemplateTest, PrinterIsSavedByItsStoredName) {
  // With this queue the list reads 0 default printer, 1 virtual printer, 2 "Laser" and 3 the PDF
  // printer, which explains the expected indexes below.
  auto queues = std::make_unique<endo::report::test::FakePrintQueues>();
  queues->Add("Laser");
  endo::report::RMSetPrintQueues(std::move(queues));
  // Runs on each way out, including a failed assertion, so "Laser" does not stay installed for
  // later tests.
  const auto restore =
      qScopeGuard([] { endo::report::RMSetPrintQueues(std::make_unique<endo::report::test::FakePrintQueues>()); });
  const struct {
    const char* held;
    const char* stored;
    int index;
  } cases[] = {{"Virtual Printer", "Virtual Printer", 1},
               {"虚拟打印机", "Virtual Printer", 1},
               {"Default Printer", "Default Printer", 0},
               {"默认打印机", "Default Printer", 0},
               {"", "Default Printer", 0},
               {"Not installed", "Default Printer", 0},
               {"Laser", "Laser", 2}};
  // After the header (4 bytes), five empty information strings, the reserved
  // and PrintVisibleOnly bytes, PrintToDefault and DoublePass.
  constexpr int kPrinterAt = 4 + 5 * 3 + 2 + 2 + 2;
  for (const auto& c : cases) {
    TRMReport r;
    r.Pages()->Add();
    r.PrinterName = QString::fromUtf8(c.held);
    const QByteArray bytes = Save(r);
    const QByteArray stored = Bytes().s(QString::fromUtf8(c.stored)).data;
    EXPECT_EQ(bytes.mid(kPrinterAt, stored.size()), stored) << c.held;

    // No case expects index 3, so a load that failed to select a printer could not pass by leaving
    // the earlier choice in place.
    RMGetPrinter()->SetPrinterIndex(3);  // the PDF printer
    TRMReport back;
    ASSERT_TRUE(Load(back, bytes)) << c.held;
    EXPECT_EQ(RMGetPrinter()->PrinterIndex, c.index) << c.held;
    EXPECT_EQ(back.PrinterName, QString::fromUtf8(c.stored)) << c.held;
  }

  // A printer chosen in the page setup is held by its stored name.
  TRMReport chosen;
  chosen.Pages()->Add();
  // The 1 is the index of the virtual printer, whose stored name must be held and not the one the
  // list shows.
  ASSERT_TRUE(chosen.TryChangePrinter(0, 1));
  EXPECT_EQ(chosen.PrinterName, "Virtual Printer");
  EXPECT_EQ(Save(chosen).mid(kPrinterAt, 18), Bytes().s("Virtual Printer").data);
}

// An empty stream is the one input that reports success and yet replaces nothing, so callers
// cannot take true to mean that a template was read.
TEST_F(TemplateTest, EmptyStreamChangesNothing) {
  Mark(report);
  endo::ScopedMessageHandler boxes;
  EXPECT_TRUE(Load(report, QByteArray()));
  EXPECT_TRUE(boxes.Texts().isEmpty());
  ExpectKept(report);
}

TEST_F(TemplateTest, TemplateWithPreview) {
  QTemporaryDir dir;
  ASSERT_TRUE(Load(report, FullTemplate()));
  TRMPicture preview;
  preview.LoadFromBytes(TRMPicture::pkBitmap, BmpBytes());
  // Not const, because SaveTemplate writes the completed name with ".rmt" back into it.
  QString name = dir.filePath("t");
  report.SaveTemplate(name, {"胃镜报告", "第二行"}, preview);
  EXPECT_EQ(name, dir.filePath("t.rmt"));

  TRMReport other;
  QStringList description;
  TRMPicture picture;
  // With false as the last argument only the description and the picture are read and the report
  // gets no pages; with true the body is loaded as well.
  ASSERT_TRUE(other.LoadTemplate(dir.filePath("t"), description, picture, false));
  EXPECT_THAT(description, ElementsAre("胃镜报告", "第二行"));
  EXPECT_EQ(picture.Bytes(), BmpBytes());
  EXPECT_EQ(other.Pages()->GetCount(), 0);
  ASSERT_TRUE(other.LoadTemplate(name, description, picture, true));
  EXPECT_EQ(Save(other), Save(report));

  // Damaged: body position past the end.
  QFile f(dir.filePath("bad.rmt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The file holds the description, the position of the body and one more byte. Position 5000 is
  // far behind the end, so both ways of loading must fail.
  f.write(Bytes().m({"x"}).i(5000).b(0).data);
  f.close();
  TRMReport kept;
  Mark(kept);
  endo::ScopedMessageHandler boxes;
  // A recognisable value in the output argument, to show that a failed load does not overwrite the
  // caller's description with the "x" from the file.
  description = {"mine"};
  EXPECT_FALSE(kept.LoadTemplate(dir.filePath("bad.rmt"), description, picture, true));
  EXPECT_FALSE(kept.LoadTemplate(dir.filePath("bad.rmt"), description, picture, false));
  EXPECT_THAT(boxes.Texts(), ElementsAre("不支持的rmf格式", "不支持的rmf格式"));
  EXPECT_THAT(description, ElementsAre("mine"));
  ExpectKept(kept);
}

TEST_F(TemplateTest, ReportFormBytes) {
  ASSERT_TRUE(Load(report, FullTemplate()));
  // Without StoreInDFM only the version is written, 0x28 = 40 as a 4-byte integer, low byte first.
  // The explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(report.WriteReportForm(), QByteArray("\x28\0\0\0", 4));
  report.StoreInDFM = true;
  const QByteArray form = report.WriteReportForm();
  ASSERT_GT(form.size(), 8);

  TRMReport restored;
  restored.StoreInDFM = true;
  ASSERT_TRUE(restored.ReadReportForm(form));
  // ReadReportForm only takes in the bytes; the pages appear when Loaded is called, so the order
  // of the two calls matters.
  EXPECT_EQ(restored.Pages()->GetCount(), 0);
  restored.Loaded();
  EXPECT_EQ(Save(restored), FullTemplate());

  TRMReport damaged;
  damaged.StoreInDFM = true;
  // The first input ends within the second integer, the second has 255 in that integer and nothing
  // after it. Both must be refused at once, without waiting for Loaded.
  EXPECT_FALSE(damaged.ReadReportForm(form.left(6)));
  EXPECT_FALSE(damaged.ReadReportForm(QByteArray("\x28\0\0\0\xff\0\0\0", 8)));
}

// The seeds of the template reader's fuzz target, made here and kept in the
// source tree (ENDO_WRITE_FUZZ_SEEDS=1 writes them anew).
TEST_F(TemplateTest, FuzzSeedsLoad) {
  Bytes old;
  // The version 23 layout written out: one header byte, no information strings, no caption or name
  // for the page, two words before the column count, and an object without an end position.
  old.b(23).w(0).w(0).s("Default Printer").b(255);
  old.i(9).i(2100).i(2970).i(38).i(38).i(38).i(38).b(0).w(0).w(0).i(1).i(0);
  old.b(10).s(kAddIn).b(0).raw(Record(23, 0, false));
  Bytes small;
  Head(small);
  PageSpec p;
  p.name = "Page1";
  PageRecord(small, p);
  ObjectRecord(small, 0, ViewRecord("Memo1", 1, 2));
  Dictionary(small);
  const struct {
    const char* file;
    QByteArray bytes;
  } seeds[] = {{"v40_full", FullTemplate()}, {"v40_small", small.data}, {"v23", old.data}};
  const QString dir = QStringLiteral(ENDO_SOURCE_DIR "/fuzz/seeds/report_template/");
  for (const auto& seed : seeds) {
    QFile file(dir + seed.file);
    if (qEnvironmentVariableIsSet("ENDO_WRITE_FUZZ_SEEDS")) {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << seed.file;
      file.write(seed.bytes);
      file.close();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.file;
    // Ties the stored files to the code above: a change to the helpers or to the view's record
    // fails here until the seeds are written anew.
    EXPECT_EQ(file.readAll(), seed.bytes) << seed.file;
    TRMReport r;
    endo::ScopedMessageHandler boxes;
    EXPECT_TRUE(Load(r, seed.bytes)) << seed.file;
    EXPECT_TRUE(boxes.Texts().isEmpty()) << seed.file;
    ASSERT_GT(r.Pages()->GetCount(), 0) << seed.file;
    // The comparison adds 1 for "v40_full", whose first page has two objects. It goes through
    // std::string because comparing two char pointers would compare addresses, not text.
    EXPECT_EQ(r.Pages()->GetPage(0)->ObjectCount(), 1 + (seed.file == std::string("v40_full"))) << seed.file;
  }
}

}  // namespace
