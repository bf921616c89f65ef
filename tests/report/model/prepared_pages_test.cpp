// Prepared pages: adding, inserting and deleting pages, rebuilding and
// rewriting page objects, drawing and hit tests, and the prepared-report
// file with its older versions and damaged forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "report/expr/rm_utils.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::HasSubstr;

namespace {

// Remembers how it was last drawn.
class DrawnView : public TestView {
 public:
  using TestView::TestView;
  // Stores the ScaleX and OffsetX in force at the moment of the call and paints nothing, so a test
  // can read after pages()->Draw what the page set on the object before drawing it.
  void Draw(QPainter*) override {
    ++draws;
    drawnScaleX = ScaleX;
    drawnOffsetX = OffsetX;
  }
  // Stays 0 for an object the page skips; the canvas test relies on that to tell a skipped object
  // from a drawn one.
  int draws = 0;
  double drawnScaleX = 0;
  int drawnOffsetX = 0;
};

// Holds one report with a portrait and a landscape template page. Tests add prepared pages from
// these, Put appends object records to the page's stream, and BuildPage or Draw turns the records
// into objects that Object() hands back.
class PreparedPagesTest : public ::testing::Test {
 protected:
  // The printer is reset before the pages get their paper, because page metrics are taken from it;
  // a printer left by another test could change the sizes compared here.
  void SetUp() override {
    RMSetPrinter(nullptr);
    RMActiveReport = &report;
    // Type codes 0 and 4 are the two that Put is called with. Registering DrawnView under their
    // class names makes a built page consist of DrawnView objects, which the cast in Object()
    // depends on.
    for (quint8 code : {0, 4}) {
      const QString name = RMViewClassNameOfType(code);
      // The factory captures name by value because it is kept in the registry after this loop pass
      // has ended.
      RMRegisterViewClass(name, [name] { return std::make_unique<DrawnView>(name); });
    }
    a4 = report.Pages()->Add();
    a4->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
    a4->Margins = QMargins(10, 20, 30, 40);
    landscape = report.Pages()->Add();
    landscape->ChangePaper(9, 2100, 2970, 1, kDefaultBin);
  }
  void TearDown() override {
    // The class registry outlives the fixture, so both names are taken out again before the next
    // test registers its own.
    for (quint8 code : {0, 4}) RMUnregisterViewClass(RMViewClassNameOfType(code));
    RMActiveReport = nullptr;
    RMCurrentPage = nullptr;
    RMDocumentMode = 0;
    RMSetPrinter(nullptr);
  }
  // Appends an object record to the last prepared page as generation does.
  void Put(const QString& name, int left, int top, int width, int height, const QStringList& text,
           quint8 typeCode = 0) {
    // The view is a local that serves as a source for the record; the page keeps its bytes, not
    // the object.
    DrawnView v(RMViewClassNameOfType(typeCode));
    v.TypeCode = typeCode;
    v.Name = name;
    v.SetBounds(left, top, width, height);
    v.PreparedMode = true;
    v.PrintedMemo = text;
    // Needs an earlier AddPage: the record goes to the page at count - 1, which does not exist
    // while the list is empty.
    TRMEMFPage* page = pages()->GetPage(pages()->GetCount() - 1);
    // A page's stream starts with a version byte and may already hold records, so writing must
    // begin at its end or it would overwrite them.
    page->Stream->Seek(0, soEnd);
    RMWriteViewWithType(*page->Stream, v);
  }
  TRMEMFPages* pages() { return report.EMFPages(); }
  // Valid after BuildPage or a visible Draw, since Page is null until then. The cast holds for
  // type codes 0 and 4, whose factories SetUp supplies.
  DrawnView* Object(int page, int index) {
    return static_cast<DrawnView*>(pages()->GetPage(page)->Page->Object(index));
  }

  TRMReport report;
  TRMPage* a4 = nullptr;
  TRMPage* landscape = nullptr;
};

TEST_F(PreparedPagesTest, PagesAreAddedAndInsertedWithTheirPaper) {
  TRMPicture picture;
  picture.SetImage(QImage(4, 4, QImage::Format_RGB32));
  // Added before the pages, so the first page is expected to refer to background 0. The numbers
  // are left, top, width and height, which is why Top reads 2 further down.
  pages()->AddBkPicture(1, 2, 3, 4, picture);
  int begun = -1;
  report.OnBeginPage = [&](int n) { begun = n; };
  // The handler gets this counter, not the index of the new page: 7 is reported although the page
  // becomes number 0.
  RMPageCounter = 7;
  pages()->AddPage(a4);
  EXPECT_EQ(begun, 7);
  pages()->AddPage(landscape);
  ASSERT_EQ(pages()->GetCount(), 2);
  const TRMEMFPage* first = pages()->GetPage(0);
  EXPECT_EQ(first->PaperWidth, a4->PaperWidth);
  EXPECT_EQ(first->Margins, QMargins(10, 20, 30, 40));
  EXPECT_EQ(first->PageInfo.PageWidth, a4->PageInfo.PageWidth);
  EXPECT_EQ(first->BkIndex, 0);
  EXPECT_EQ(first->Visible, 0);
  EXPECT_EQ(pages()->GetPage(1)->Orientation, 1);
  // A new page has no objects, yet its stream is one byte long: the version byte that precedes the
  // records.
  EXPECT_EQ(pages()->GetPage(0)->Stream->Size(), 1);

  pages()->InsertPage(99, pages()->GetPage(1));  // beyond the count: appended
  // The list was portrait, landscape, landscape after the append. Inserting at 0 gives landscape,
  // portrait, landscape, landscape, which the orientations 1, 0 and 1 at indexes 0, 1 and 3
  // confirm.
  pages()->InsertPage(0, pages()->GetPage(1));
  ASSERT_EQ(pages()->GetCount(), 4);
  EXPECT_EQ(pages()->GetPage(0)->Orientation, 1);
  EXPECT_EQ(pages()->GetPage(3)->Orientation, 1);
  EXPECT_EQ(pages()->GetPage(1)->Orientation, 0);
  pages()->Delete(0);
  // An index outside the list is ignored, so of the two deletions one takes effect and the count
  // goes from 4 to 3.
  pages()->Delete(-1);
  EXPECT_EQ(pages()->GetCount(), 3);
  // With one background stored, both -1 and 1 are out of range and give null instead of an
  // exception.
  EXPECT_EQ(pages()->GetBkPicture(-1), nullptr);
  EXPECT_EQ(pages()->GetBkPicture(1), nullptr);
  EXPECT_EQ(pages()->GetBkPicture(0)->Top, 2);
  // Clear drops the backgrounds along with the pages.
  pages()->Clear();
  EXPECT_EQ(pages()->GetCount(), 0);
  EXPECT_EQ(pages()->BkPictureCount(), 0);
}

TEST_F(PreparedPagesTest, EditsOfAPageObjectReachTheStream) {
  pages()->AddPage(a4);
  Put("M1", 10, 20, 30, 40, {"printed"});
  pages()->BuildPage(0);
  TRMPage* page = pages()->GetPage(0)->Page.get();
  ASSERT_EQ(page->ObjectCount(), 1);
  EXPECT_EQ(RMCurrentPage, page);
  EXPECT_EQ(page->Margins, QMargins(10, 20, 30, 40));
  // Put stored the text as PrintedMemo; on the built object it appears as Memo.
  EXPECT_EQ(page->Object(0)->Memo, QStringList{"printed"});
  page->Object(0)->Memo = QStringList{"edited"};
  page->Object(0)->Left = 55;
  // BuildPage reads the objects from the stream, so the edits have to be written there first. The
  // rebuild then shows whether they arrived, which looking at the edited object again would not.
  pages()->SavePage(0);
  pages()->BuildPage(0);
  // Taken from the record again after the rebuild; the pointer from the first build is not relied
  // on.
  page = pages()->GetPage(0)->Page.get();
  EXPECT_EQ(page->Object(0)->Memo, QStringList{"edited"});
  EXPECT_EQ(page->Object(0)->Left, 55);
  // Saving rewrites the stream as a whole, so it must again begin with the version byte 40.
  EXPECT_EQ(pages()->GetPage(0)->Stream->Memory()[0], 40);
}

TEST_F(PreparedPagesTest, DrawScalesObjectsAndReleasesInvisiblePages) {
  pages()->AddPage(a4);
  Put("M1", 10, 20, 30, 40, {"x"});
  // Even at half scale this lands near (2500, 2500), far outside the 400x600 image.
  Put("M2", 5000, 5000, 30, 40, {"off the canvas"});
  TRMEMFPage* record = pages()->GetPage(0);
  QImage image(400, 600, QImage::Format_RGB32);
  QPainter painter(&image);
  // Half the page size in both directions yields a scale of 0.5, with a small tolerance later for
  // the integer division. The left edge 7 has to come back as the object's horizontal offset.
  const QRect target(7, 0, record->PageInfo.PageWidth / 2, record->PageInfo.PageHeight / 2);

  pages()->Draw(0, &painter, target);  // Visible 0: nothing is built
  EXPECT_EQ(record->Page, nullptr);

  record->Visible = 1;
  pages()->Draw(0, &painter, target);
  ASSERT_NE(record->Page, nullptr);
  EXPECT_EQ(Object(0, 0)->draws, 1);
  EXPECT_NEAR(Object(0, 0)->drawnScaleX, 0.5, 0.01);
  EXPECT_EQ(Object(0, 0)->drawnOffsetX, 7);
  EXPECT_EQ(Object(0, 1)->draws, 0) << "an object outside the canvas is skipped";

  // Drawing a page that is marked invisible releases its built objects; the stream stays, so they
  // can be built again.
  record->Visible = 0;
  pages()->Draw(0, &painter, target);
  EXPECT_EQ(record->Page, nullptr);

  // A page whose paper has no size draws nothing (instead of infinite scales).
  record->Visible = 1;
  // The target was computed earlier and still has a size, so the zero width reaches Draw through
  // the record alone. Page is null from the previous step and must stay so.
  record->PageInfo.PageWidth = 0;
  pages()->Draw(0, &painter, target);
  EXPECT_EQ(record->Page, nullptr);
}

TEST_F(PreparedPagesTest, ClickFindsTheTopmostObject) {
  pages()->AddPage(a4);
  Put("Below", 0, 0, 100, 100, {"a"});
  // The two squares overlap from 50 to 100, so (60, 60) lies in both and the later record wins,
  // while (10, 10) lies in Below alone.
  Put("Above", 50, 50, 100, 100, {"b"});
  int cursor = 0;
  // The point hits an object, but the result is false as long as no handler is set to take the
  // click.
  EXPECT_FALSE(pages()->DoClick(0, QPoint(60, 60), cursor, true)) << "no handler";
  QString clicked, over;
  report.OnObjectClick = [&](TRMEMFPages*, int, TRMView* v) { clicked = v->Name; };
  report.OnMouseOverObject = [&](TRMView* v, int& c) {
    over = v->Name;
    c = 5;
  };
  // The last argument picks the handler: true calls OnObjectClick, false calls OnMouseOverObject,
  // which may also change the cursor passed by reference.
  EXPECT_TRUE(pages()->DoClick(0, QPoint(60, 60), cursor, true));
  EXPECT_EQ(clicked, "Above");
  EXPECT_TRUE(pages()->DoClick(0, QPoint(10, 10), cursor, false));
  EXPECT_EQ(over, "Below");
  EXPECT_EQ(cursor, 5);
  EXPECT_FALSE(pages()->DoClick(0, QPoint(500, 500), cursor, true));
}

TEST_F(PreparedPagesTest, FileRoundTrip) {
  TRMPicture picture;
  QImage image(6, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  picture.SetImage(image);
  pages()->AddBkPicture(1, 2, 60, 30, picture);
  pages()->AddPage(a4);
  Put("M1", 10, 20, 30, 40, {"第一页", "two"});
  // A second type code, no text and a height of 0 check that a record's class and its end are read
  // correctly when its contents differ from the memo before it.
  Put("L1", 1, 2, 3, 0, {}, 4);
  pages()->AddPage(landscape);
  Put("M2", 11, 21, 31, 41, {"second"});

  TMemoryStream file;
  pages()->SaveToStream(file);
  ASSERT_GT(file.Size(), 3);
  // The file starts with version, sub-version and the compressed flag, one byte each.
  EXPECT_EQ(file.Memory()[0], 40);
  EXPECT_EQ(file.Memory()[1], 1);
  EXPECT_EQ(file.Memory()[2], 0);

  TRMReport other;
  // Saving leaves the position at the end, so the stream is rewound before it is read.
  file.SetPosition(0);
  other.EMFPages()->LoadFromStream(&file);
  // Loading must use up the file exactly; a field read with the wrong width would leave the
  // position elsewhere.
  EXPECT_EQ(file.Position(), file.Size());
  TRMEMFPages* read = other.EMFPages();
  ASSERT_EQ(read->GetCount(), 2);
  ASSERT_EQ(read->BkPictureCount(), 1);
  EXPECT_EQ(read->GetBkPicture(0)->Width, 60);
  EXPECT_EQ(read->GetBkPicture(0)->Picture.Image().pixelColor(0, 0), QColor(Qt::red));
  for (int i = 0; i < 2; ++i) {
    const TRMEMFPage* a = pages()->GetPage(i);
    const TRMEMFPage* b = read->GetPage(i);
    EXPECT_EQ(b->PaperSize, a->PaperSize);
    EXPECT_EQ(b->PaperWidth, a->PaperWidth);
    EXPECT_EQ(b->PaperHeight, a->PaperHeight);
    EXPECT_EQ(b->Orientation, a->Orientation);
    EXPECT_EQ(b->Bin, a->Bin);
    EXPECT_EQ(b->Margins, a->Margins);
    EXPECT_EQ(b->PageInfo.PageWidth, a->PageInfo.PageWidth) << "metrics come from the printer";
    EXPECT_EQ(StreamBytes(*b->Stream), StreamBytes(*a->Stream));
  }
  // Loading fills the page streams; the objects exist after BuildPage, as they do for freshly
  // generated pages.
  read->BuildPage(0);
  ASSERT_EQ(read->GetPage(0)->Page->ObjectCount(), 2);
  EXPECT_EQ(read->GetPage(0)->Page->Object(0)->Memo, (QStringList{"第一页", "two"}));
  EXPECT_EQ(read->GetPage(0)->Page->Object(1)->TypeCode, 4);

  QTemporaryDir dir;
  const QString name = dir.filePath("out.rmp");
  pages()->SaveToFile(name);
  TRMReport third;
  third.EMFPages()->LoadFromFile(name);
  EXPECT_EQ(third.EMFPages()->GetCount(), 2);
}

// The printer line of a prepared report is the name the list stores for the
// report printer's entry ("Default Printer", "Virtual Printer", a queue's
// name), not the name the list shows; reading it selects that entry again.
TEST_F(PreparedPagesTest, PrinterIsSavedByItsStoredName) {
  const struct {
    int index;
    const char* stored;
  } cases[] = {{0, "Default Printer"}, {1, "Virtual Printer"}, {2, "PDF"}};
  pages()->AddPage(a4);
  for (const auto& c : cases) {
    RMGetPrinter()->SetPrinterIndex(c.index);
    TMemoryStream file;
    pages()->SaveToStream(file);
    // Version, sub-version, compressed, no backgrounds, then the printer.
    const QByteArray stored = Bytes().s(QString::fromUtf8(c.stored)).data;
    // The printer name starts at offset 7: three header bytes and the four-byte background count,
    // which is 0 here.
    EXPECT_EQ(StreamBytes(file).mid(3 + 4, stored.size()), stored) << c.stored;

    // Another entry is selected before loading (1 for stored 0 and 2, 2 for stored 1), so the
    // final check passes only if the load itself changes the printer.
    RMGetPrinter()->SetPrinterIndex(c.index == 1 ? 2 : 1);
    TRMReport other;
    file.SetPosition(0);
    other.EMFPages()->LoadFromStream(&file);
    EXPECT_EQ(RMGetPrinter()->PrinterIndex, c.index) << c.stored;
  }
}

// A version-38 file: no sub-version byte, backgrounds without a size (taken
// from the picture), an extra byte per page and old coordinates.
TEST_F(PreparedPagesTest, Version38FileIsConverted) {
  QImage image(96, 48, QImage::Format_RGB32);
  // 192 dpi is given as dots per metre: 192 / 0.0254 is about 7559. At that density 96 pixels are
  // half an inch, hence the expected width of 48.
  image.setDotsPerMeterX(int(192 / 0.0254));
  image.setDotsPerMeterY(int(192 / 0.0254));
  TRMPicture picture;
  picture.SetImage(image);
  TMemoryStream pictureBlock;
  RMWritePicture(pictureBlock, picture);

  QByteArray objects = Bytes().b(38).b(0).raw(Record(38, 0, true)).data;
  Bytes file;
  file.b(38).b(0);                                     // version, compressed
  // The count 1 is followed by left 3 and top 4 and then directly by the picture; no width or
  // height is stored here.
  file.i(1).i(3).i(4).raw(StreamBytes(pictureBlock));  // one background
  file.s("Default Printer").i(1);
  // Remembers where the page's end position goes. It is written as 0 first and patched once the
  // objects are appended and the size is known.
  const int endAt = int(file.data.size());
  // This header takes 36 bytes, 4 + 2 + 4 + 4 + 1 + 4 + 1 + 16, one more than the 35 of the
  // current format. The last four numbers are the margins.
  file.i(0).w(9).i(2100).i(2970).b(0).i(kDefaultBin).b(0).i(5).i(6).i(7).i(8).raw(objects);
  const qint32 end = qint32(file.data.size());
  std::memcpy(file.data.data() + endAt, &end, 4);
  // The picture block's end position is relative to the block: fix it up.
  const int pictureAt = 2 + 12;
  qint32 pictureEnd;
  std::memcpy(&pictureEnd, file.data.constData() + pictureAt + 1, 4);
  // The block was written at position 0 of its own stream, and in the file it starts at 2 + 12 =
  // 14, so its end moves by 14.
  pictureEnd += pictureAt;
  std::memcpy(file.data.data() + pictureAt + 1, &pictureEnd, 4);

  auto stream = StreamOf(file.data);
  pages()->LoadFromStream(stream.get());
  ASSERT_EQ(pages()->GetCount(), 1);
  ASSERT_EQ(pages()->BkPictureCount(), 1);
  EXPECT_EQ(pages()->GetBkPicture(0)->Left, 3);
  EXPECT_EQ(pages()->GetBkPicture(0)->Width, 48) << "96 pixels at 192 dpi";
  EXPECT_EQ(pages()->GetBkPicture(0)->Height, 24);
  EXPECT_EQ(pages()->GetPage(0)->Margins, QMargins(5, 6, 7, 8));
  EXPECT_EQ(pages()->GetPage(0)->Stream->Memory()[0], 40) << "the stream is rewritten";
  pages()->BuildPage(0);
  TRMView* v = pages()->GetPage(0)->Page->Object(0);
  // 10, 20, 30 x 40 in old units.
  EXPECT_EQ(v->Left, 11);
  EXPECT_EQ(v->Top, 21);
  EXPECT_EQ(v->Width, 31);
  EXPECT_EQ(v->Height, 42);
  EXPECT_EQ(v->Memo, (QStringList{"a[1]", "b"}));
}

TEST_F(PreparedPagesTest, DamagedFilesAreRefusedAndKeepThePages) {
  pages()->AddPage(a4);
  Put("Kept", 1, 2, 3, 4, {"kept"});
  TMemoryStream good;
  pages()->SaveToStream(good);
  const QByteArray bytes = StreamBytes(good);
  // The file ends with the page count, the page's 35 header bytes and its
  // object stream.
  const int pageCountAt = int(bytes.size() - pages()->GetPage(0)->Stream->Size() - 35 - 4);
  // Overwrites as many bytes as the patch has, so the length and all other offsets stay the same
  // and a case differs from the good file in one field.
  auto with = [&](int at, QByteArray patch) {
    QByteArray b = bytes;
    b.replace(at, patch.size(), patch);
    return b;
  };
  // Offsets 0, 2 and 3 hold the version, the compressed flag and the background count; pageCountAt
  // + 4 is the first page's end position. The truncated case stops 6 bytes into the 35-byte page
  // header.
  struct Case {
    const char* name;
    QByteArray data;
    const char* reason;
  } cases[] = {
      {"newer version", with(0, Bytes().b(41).data), "version 41"},
      {"compressed", with(2, Bytes().b(1).data), "compressed"},
      {"background count", with(3, Bytes().i(-1).data), "background count -1"},
      {"page count", with(pageCountAt, Bytes().i(1000).data), "page count 1000"},
      {"end past the file", with(pageCountAt + 4, Bytes().i(1 << 20).data), "outside the file"},
      {"end before the header", with(pageCountAt + 4, Bytes().i(4).data), "outside the file"},
      {"truncated", bytes.left(pageCountAt + 10), ""},
      {"empty", QByteArray(), ""},
  };
  for (const Case& c : cases) {
    auto stream = StreamOf(c.data);
    try {
      pages()->LoadFromStream(stream.get());
      ADD_FAILURE() << c.name;
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.name;
    }
    // A refused file must leave the old list in place, so the loader may not discard pages before
    // reading has succeeded. Building the page shows that its stream survived too, not just the
    // count.
    ASSERT_EQ(pages()->GetCount(), 1) << c.name;
    pages()->BuildPage(0);
    EXPECT_EQ(pages()->GetPage(0)->Page->Object(0)->Name, "Kept") << c.name;
  }
  // A null stream is not an error: it empties the list.
  pages()->LoadFromStream(nullptr);
  EXPECT_EQ(pages()->GetCount(), 0);
}

TEST_F(PreparedPagesTest, UnknownClassOnAPageIsAnErrorWhenBuilt) {
  pages()->AddPage(a4);
  TRMEMFPage* page = pages()->GetPage(0);
  // A record made by hand from the byte 10 and a class name without a factory. Building stops at
  // the name, so the rest of a record is not needed.
  RMWriteByte(*page->Stream, 10);
  RMWriteString(*page->Stream, "TRMNoSuchView");
  try {
    pages()->BuildPage(0);
    ADD_FAILURE();
  } catch (const EClassNotFound& e) {
    EXPECT_THAT(e.what(), HasSubstr("TRMNoSuchView"));
  }
  // After the failed build the global must not point to the page that was being built.
  EXPECT_EQ(RMCurrentPage, nullptr);
  // The failed build's error state is global and TearDown does not reset it, so it is cleared here
  // for the tests that follow.
  RMErrorFlag = false;
  RMErrorMessage.clear();
}

}  // namespace
