// Bands, pictures, lines, sub-reports, regions, calculated memos, money
// cells, shapes and check boxes: records and their version rules, what
// each draws, and damaged records of every kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/model/view_draw_support.h"

using ::testing::HasSubstr;

namespace {

using ViewsTest = ViewDrawTest;

// Writes the object with its type header as a template record. The stream version is set for the
// duration of the call, so the bytes depend on the argument and not on a version left over from
// elsewhere. Read must be given the same version to get the object back.
QByteArray Saved(TRMView& v, quint8 version = 40) {
  endo::report::ScopedStreamVersion scoped(version);
  TMemoryStream s;
  RMWriteViewWithType(s, v);
  return StreamBytes(s);
}

// Counterpart of Saved. The false asks for a template record; the output of PrintToStream is read
// elsewhere in these tests with true. The stream is a temporary that dies with the return
// statement, while the object goes to the caller.
std::unique_ptr<TRMView> Read(const QByteArray& bytes, quint8 version = 40) {
  endo::report::ScopedStreamVersion scoped(version);
  return RMReadViewWithType(*StreamOf(bytes), false);
}

QByteArray ImageBytes(const QImage& img, const char* format) {
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  img.save(&b, format);
  return b.data();
}

// One object of every kind with fields away from their defaults.
std::vector<std::unique_ptr<TRMView>> EveryKind() {
  std::vector<std::unique_ptr<TRMView>> views;
  auto memo = std::make_unique<TRMMemoView>();
  memo->Memo = QStringList{"体温 [T]"};
  memo->LineSpacing = 4;
  views.push_back(std::move(memo));
  auto picture = std::make_unique<TRMPictureView>();
  QImage img(4, 3, QImage::Format_RGB32);
  img.fill(Qt::green);
  // The picture is loaded as encoded bytes with an explicit kind, not as a QImage, so the sample
  // fixes exactly which bytes the record has to carry. The blob type set next says JPG although
  // the kind is bitmap, so the two disagree in this sample.
  picture->Picture.LoadFromBytes(TRMPicture::pkBitmap, ImageBytes(img, "BMP"));
  picture->BlobType = btJPG;
  views.push_back(std::move(picture));
  auto band = std::make_unique<TRMBandView>();
  band->SetBandType(5);
  band->ChildBand = "Child1";
  band->Master = "MasterData1";
  band->LinesPerPage = 7;
  // A new band has 2 for RangeBegin and 3 for RangeEnd, so 2 here differs from the default, as the
  // function's description requires.
  band->RangeEnd = 2;
  band->RangeEndCount = 9;
  views.push_back(std::move(band));
  auto sub = std::make_unique<TRMSubReportView>();
  sub->SubPage = 3;
  views.push_back(std::move(sub));
  // The line, like the region further down, gets nothing but the name and bounds from the loop at
  // the end.
  views.push_back(std::make_unique<TRMLineView>());
  auto calc = std::make_unique<TRMCalcMemoView>();
  calc->CalcType = rmdcAvg;
  calc->DataBand = "MasterData1";
  calc->Filter = "[Q] > 0";
  calc->IntalizeValue = "1";
  calc->AggregateValue = "CalcValue * 2";
  views.push_back(std::move(calc));
  auto money = std::make_unique<TRMMoneyView>();
  money->DigitalNumber = 10;
  money->CurrencySymbol = "$";
  money->IsTitle = true;
  views.push_back(std::move(money));
  auto region = std::make_unique<TRMRegionView>();
  views.push_back(std::move(region));
  auto shape = std::make_unique<TRMShapeView>();
  shape->ShapeType = 102;
  shape->PenMode = 14;
  views.push_back(std::move(shape));
  auto check = std::make_unique<TRMCheckBoxView>();
  check->CheckStyle = 1;
  check->CheckColor = clBlue;
  views.push_back(std::move(check));
  int n = 0;
  for (auto& v : views) {
    // The counter is raised here and used again for the bounds: the first object is Object1 at
    // left 10, the tenth is Object10 at left 100. Distinct names and positions make a mix-up
    // between records show in the bytes.
    v->Name = QStringLiteral("Object%1").arg(++n);
    v->SetBounds(10 * n, 20, 100, 40);
  }
  return views;
}

// Compares two generations of output: save, load into a second report, save again. A field that is
// read wrongly or dropped changes the second stream, so no list of fields has to be kept here. A
// field missing from both writing and reading would go unnoticed.
TEST_F(ViewsTest, EveryKindRoundTripsByteForByteInATemplate) {
  TRMReport report;
  TRMPage* page = report.Pages()->Add();
  for (auto& v : EveryKind()) page->AddObject(std::move(v));
  TMemoryStream first;
  report.SaveToStream(first);
  // Writing leaves the position at the end, so without the rewind the load would find nothing to
  // read.
  first.SetPosition(0);
  TRMReport copy;
  ASSERT_TRUE(copy.LoadFromStream(first));
  // Must stop the test on a mismatch, since the loop below uses the first page's count to index
  // the copy.
  ASSERT_EQ(copy.Pages()->GetPage(0)->ObjectCount(), page->ObjectCount());
  for (int i = 0; i < page->ObjectCount(); ++i)
    EXPECT_EQ(copy.Pages()->GetPage(0)->Object(i)->ClassName(), page->Object(i)->ClassName());
  TMemoryStream second;
  copy.SaveToStream(second);
  EXPECT_EQ(StreamBytes(second), StreamBytes(first));
  // And each record alone.
  for (auto& v : EveryKind()) {
    // The report test shows that the objects survive together; this one ties a difference to a
    // single class, whose name is printed on failure.
    const QByteArray bytes = Saved(*v);
    EXPECT_EQ(Saved(*Read(bytes)), bytes) << v->ClassName().toStdString();
  }
}

// Tries every proper prefix of a record from one byte up to one byte short, for all ten kinds.
// Each has to end in EReadError with one of three known wordings. A new field in a record is
// covered without changes here, as long as EveryKind builds that class.
TEST_F(ViewsTest, EveryKindCutAtAnyByteIsAClearError) {
  for (auto& v : EveryKind()) {
    const QByteArray bytes = Saved(*v);
    for (int cut = 1; cut < bytes.size(); ++cut) {
      // ADD_FAILURE does not leave the loop, so one run lists all the cuts that were accepted. An
      // exception of another type is not caught here and fails the whole test.
      try {
        Read(bytes.left(cut));
        ADD_FAILURE() << v->ClassName().toStdString() << " cut at " << cut;
      } catch (const EReadError& e) {
        EXPECT_THAT(e.what(),
                    ::testing::AnyOf(HasSubstr("read error"), HasSubstr("past the end"), HasSubstr("Damaged")))
            << v->ClassName().toStdString() << " cut at " << cut;
      }
    }
  }
}

// --- bands ---------------------------------------------------------------------------

TEST_F(ViewsTest, NewBandIsAReportTitle) {
  TRMBandView b;
  EXPECT_EQ(b.TypeCode, 2);
  EXPECT_EQ(b.GetBandType(), 0);
  // The three bits add up to 0x430. RepeatHeader1FollowsTheBandType clears them before it compares
  // flags.
  EXPECT_EQ(b.Flags, 0x10 | 0x20 | 0x400);
  EXPECT_EQ(b.Columns, 1);
  EXPECT_EQ(b.ColumnWidth, 200);
  EXPECT_EQ(b.ColumnGap, 20);
  EXPECT_EQ(b.RangeBegin, 2);
  EXPECT_EQ(b.RangeEnd, 3);
  // Too large a count is cut to the upper limit of 99, while a zero set by property name is
  // ignored and leaves the 99 in place.
  b.SetColumns(150);
  EXPECT_EQ(b.Columns, 99);
  b.SetPropValue("Columns", 0);
  EXPECT_EQ(b.Columns, 99);
}

// The same property sets different bits depending on the type: types 2 and 14 get 0x800 and 0x40,
// together 0x840, but type 16 gets 0x800 alone.
TEST_F(ViewsTest, RepeatHeader1FollowsTheBandType) {
  struct Case {
    quint8 type;
    quint16 flags;
  };
  const Case cases[] = {{2, 0x800 | 0x40}, {14, 0x800 | 0x40}, {16, 0x800}};
  for (const Case& c : cases) {
    TRMBandView b;
    // The type has to be set before the property, because it decides which bits are used. The
    // flags are cleared in between so that the comparison sees nothing but what the property adds.
    b.SetBandType(c.type);
    b.Flags = 0;
    b.SetPropValue("RepeatHeader1", true);
    EXPECT_EQ(b.Flags, c.flags) << int(c.type);
  }
}

// A band record: the base record at Version with the revisions, then the
// band's fields up to what that version carries.
QByteArray BandRecord(int version, int sub1, int sub2, quint16 flags, quint8 type) {
  // The version is not part of the record; it merely decides which fields are written. The reader
  // takes it from ScopedStreamVersion, so the caller's scope and this argument must agree, as with
  // 36 and 40 below. The two revisions, on the other hand, are written right after the name.
  Bytes b;
  b.s("Band1").b(sub1).b(sub2).i(0).i(100).i(700).i(40).w(flags);
  // Version 36 with revision 5 gives 3600 + 50 = 3650 and takes the old frame; version 40 gives
  // 4000 and takes the four separate frame lines. The type is written in both branches, but at a
  // different place, so a wrong branch shifts all that follows.
  if (version * 100 + sub1 * 10 >= 3830) {
    for (int k = 0; k < 4; ++k) b.b(0).b(0).i(0).i(1000);
    b.w(type).i(2).i(2);
  } else {
    // The old one-word frame, whose word a band uses for its type.
    b.w(type).s("1").i(0).w(0).w(0).i(2).w(2);
  }
  b.i(clNone).b(0);
  b.i(0).s("").m({}).m({}).m({}).w(0xFFFF).w(0).s("");
  // The 2 is the column count that BandVersionRules checks. It comes after the strings and the
  // frame, so reading it correctly shows that the reader was still in step at this point.
  b.s("Child1").i(30).i(2).i(250).s("Master1");
  // The second revision counts here as well. A record of 3650 passes this limit and carries the
  // lines per page, but misses the next one at 3701 and has no range. A record of 4000 has both.
  if (version * 100 + sub1 * 10 + sub2 > 3600) b.w(5);
  if (version * 100 + sub1 * 10 + sub2 > 3701) b.b(0).b(2).i(4);
  return b.data;
}

// Reads records of version 36, revision 5. The flag bits move down by four places: 0x1000 becomes
// 0x100 and 0x4000 becomes 0x400.
TEST_F(ViewsTest, BandVersionRules) {
  endo::report::ScopedStreamVersion scoped(36);
  TRMBandView b;
  // Combined version 3650: lines per page, no range, old flag bits moved.
  b.LoadFromStream(*StreamOf(BandRecord(36, 5, 0, 0x1000 | 0x4000, 5)));
  EXPECT_EQ(b.LinesPerPage, 5);
  // The record ends before the range, so these are the values a new band starts with, left
  // untouched by the load.
  EXPECT_EQ(b.RangeBegin, 2);
  EXPECT_EQ(b.RangeEnd, 3);
  EXPECT_EQ(b.Flags, 0x100 | 0x400);
  EXPECT_EQ(b.ChildBand, "Child1");
  EXPECT_EQ(b.Columns, 2);
  // An old page footer with $200 is a column footer.
  TRMBandView footer;
  // The same shift turns 0x2000 into 0x200. On type 3 that bit is then used up: the type becomes
  // 15 and the bit is cleared. The next band has the same type without the bit and stays 3, which
  // shows that the bit causes the change.
  footer.LoadFromStream(*StreamOf(BandRecord(36, 5, 0, 0x2000, 3)));
  EXPECT_EQ(footer.GetBandType(), 15);
  EXPECT_EQ(footer.Flags & 0x200, 0);
  TRMBandView plain;
  plain.LoadFromStream(*StreamOf(BandRecord(36, 5, 0, 0, 3)));
  EXPECT_EQ(plain.GetBandType(), 3);
}

// Valid types run from 0 to 22. The test takes the first number beyond them, two larger ones that
// still fit a byte, and finally 22 itself, so a limit that is off by one in either direction
// fails.
TEST_F(ViewsTest, BandTypePastTheTablesIsDamage) {
  endo::report::ScopedStreamVersion scoped(40);
  for (quint8 type : {23, 127, 200}) {
    TRMBandView b;
    try {
      b.LoadFromStream(*StreamOf(BandRecord(40, 0, 0, 0, type)));
      ADD_FAILURE() << int(type);
    } catch (const EReadError& e) {
      // The message has to name the rejected number, so that a damaged record can be told from one
      // cut short.
      EXPECT_THAT(e.what(), HasSubstr("band type " + std::to_string(type))) << int(type);
    }
  }
  TRMBandView last;
  last.LoadFromStream(*StreamOf(BandRecord(40, 0, 0, 0, 22)));
  EXPECT_EQ(last.GetBandType(), 22);
}

TEST_F(ViewsTest, BandTitleIsAtLeast100Wide) {
  TRMBandView b;
  // Goes through all 23 types, 0 to 22, the same limit that loading enforces.
  for (quint8 t = 0; t < 23; ++t) {
    b.SetBandType(t);
    EXPECT_GE(b.TitleWidth(), 100) << int(t);
  }
}

// The band's checkerboard covers the page; over a page with a background
// picture it is masked into the picture (destination AND brush), so the
// picture stays visible and only its light pixels turn grey.
TEST_F(ViewsTest, BandFillLetsThePageBackgroundShowThrough) {
  // ANDing with the grey 0xC0 works per channel: 0x30 gives 0x00, 0x90 gives 0x80 and 0xF0 gives
  // 0xC0. ANDing with white leaves the colour as it is, which is why the light squares are
  // expected in the unchanged colour.
  const QColor under(0x30, 0x90, 0xF0), masked(0x30 & 0xC0, 0x90 & 0xC0, 0xF0 & 0xC0);
  struct Case {
    bool background;
    QColor light, dark;
  };
  const Case cases[] = {{false, Qt::white, QColor(0xC0, 0xC0, 0xC0)}, {true, under, masked}};
  for (const Case& c : cases) {
    TRMPage* page = MakePage();
    if (c.background) {
      QImage picture(8, 8, QImage::Format_RGB32);
      picture.fill(under);
      page->BackGround.SetImage(picture);
    }
    TRMBandView band;
    band.SetBandType(5);
    band.SetBounds(0, 50, 100, 40);
    QImage img = WhiteImage(800, 120);
    // The target starts in the background colour and not in white. Without a page picture the band
    // must therefore paint its white squares itself, and with one the light squares must leave
    // this colour alone.
    img.fill(under);
    {
      // The painter sits in a block of its own so that it has finished before the pixels are read.
      QPainter p(&img);
      band.Draw(&p);
    }
    // The band was set to 100 wide; drawing itself changes Width. The sampled area below, from x
    // 300 to 699, lies wholly outside the original 100 pixels and depends on this.
    EXPECT_EQ(band.Width, 794) << "a horizontal band spans the paper";
    int light = 0, dark = 0, other = 0;
    // 25 rows of 400 pixels make 10000 samples inside the band, which runs from y 50 to 89. Both
    // colours should come near 5000; any third colour fails the test outright.
    for (int y = 60; y < 85; ++y)
      for (int x = 300; x < 700; ++x) {
        const QRgb px = img.pixel(x, y);
        if (px == c.light.rgb())
          ++light;
        else if (px == c.dark.rgb())
          ++dark;
        else
          ++other;
      }
    EXPECT_EQ(other, 0) << c.background;
    EXPECT_NEAR(light, dark, 100) << c.background << " a half-and-half checkerboard";
  }
}

// --- pictures ------------------------------------------------------------------------

TEST_F(ViewsTest, PictureTargets) {
  struct Case {
    const char* name;
    QSize picture;
    bool stretched, keepAspect, center;
    QRect expected;  // relative to the object at (0, 0), 200 x 200
  };
  const Case cases[] = {
      {"aspect, centred", {400, 300}, true, true, true, {0, 25, 200, 150}},
      {"aspect, top left", {400, 300}, true, true, false, {0, 0, 200, 150}},
      {"natural size, centred", {100, 50}, false, false, true, {50, 75, 100, 50}},
      {"stretched", {100, 50}, true, false, false, {0, 0, 200, 200}},
  };
  // Worked through for the first case: 400 x 300 in 200 x 200 is scaled by 200 / 400 to 200 x 150,
  // and centring leaves (200 - 150) / 2 = 25 above. At natural size, 100 x 50 is centred at (50,
  // 75).
  for (const Case& c : cases) {
    TRMPictureView v;
    v.SetBounds(0, 0, 200, 200);
    QImage img(c.picture, QImage::Format_RGB32);
    img.fill(Qt::blue);
    v.Picture.SetImage(img);
    v.SetStretched(c.stretched);
    v.SetKeepAspect(c.keepAspect);
    v.SetCenter(c.center);
    // The target is asked for between BeginDraw and EndDraw, the state in which drawing would use
    // it.
    v.BeginDraw();
    EXPECT_EQ(v.TargetRect(), c.expected) << c.name;
    v.EndDraw();
  }
  // On pixels: the 400 x 300 picture in 200 x 200 fills rows 25 to 174.
  TRMPictureView v;
  // Stretching and keeping the aspect are not set here, so the expected picture also relies on a
  // new view having both switched on.
  v.SetBounds(0, 0, 200, 200);
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(Qt::blue);
  v.Picture.SetImage(img);
  v.SetCenter(true);
  const QImage drawn = Drawn(v, 200, 200);
  QImage expected = WhiteImage(200, 200);
  QPainter(&expected).fillRect(QRect(0, 25, 200, 150), Qt::blue);
  // 400 pixels are two full rows of 200, which leaves room for smoothing at the upper and lower
  // edge but not for a picture placed or scaled wrongly.
  EXPECT_LT(DifferentPixels(drawn, expected), 400);
}

// Checks how raw blob bytes get their kind. A JFIF mark in the data wins over the stored blob type
// and corrects it to JPG. Otherwise the blob type decides and stays unchanged, even where the data
// gives no usable kind.
TEST_F(ViewsTest, BlobKindsFollowTheirNames) {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  struct Case {
    const char* name;
    quint8 blobType;
    QByteArray bytes;
    TRMPicture::Kind kind;
    quint8 blobTypeAfter;
  };
  const QByteArray jfif = ImageBytes(img, "JPG");
  // The first case depends on the mark standing at offset 6 of what Qt writes. If it did not, the
  // failure would point here and not at the view.
  ASSERT_TRUE(jfif.mid(6, 4) == "JFIF");
  const Case cases[] = {
      {"JFIF whatever the blob type", btBMP, jfif, TRMPicture::pkJpeg, btJPG},
      {"bitmap", btBMP, ImageBytes(img, "BMP"), TRMPicture::pkBitmap, btBMP},
      {"icon", btICO, ImageBytes(img, "ICO"), TRMPicture::pkIcon, btICO},
      {"metafile", btWMF, QByteArray("\xD7\xCD\xC6\x9A metafile", 14), TRMPicture::pkMetafile, btWMF},
      {"GIF data", btJPG, QByteArray("GIF89a...."), TRMPicture::pkNone, btJPG},
      {"blob type 4", btGIF, QByteArray("anything"), TRMPicture::pkNone, btGIF},
  };
  for (const Case& c : cases) {
    TRMPictureView v;
    v.BlobType = c.blobType;
    v.LoadFromBlobBytes(c.bytes);
    EXPECT_EQ(v.Picture.GraphicKind(), c.kind) << c.name;
    EXPECT_EQ(v.BlobType, c.blobTypeAfter) << c.name;
    // An image is demanded just for the bitmap and the icon, whose sample bytes are real
    // encodings. The metafile bytes are a mere header with text behind it.
    if (c.kind == TRMPicture::pkBitmap || c.kind == TRMPicture::pkIcon) {
      EXPECT_FALSE(v.Picture.Image().isNull()) << c.name;
    }
  }
  // Bytes that do not decode are kept and draw nothing.
  TRMPictureView broken;
  broken.SetBounds(0, 0, 50, 50);
  broken.LoadFromBlobBytes("not a bitmap");
  EXPECT_EQ(broken.Picture.Bytes(), "not a bitmap");
  // The whole 60 x 60 surface must stay white, so broken data may not leave a frame or a
  // placeholder either.
  EXPECT_EQ(PixelsOf(Drawn(broken, 60, 60), Qt::white), 60 * 60);
  const QByteArray bytes = Saved(broken);
  EXPECT_EQ(Saved(*Read(bytes)), bytes);
}

TEST_F(ViewsTest, LoadFromFileReadsOrClears) {
  QTemporaryDir dir;
  QImage img(6, 6, QImage::Format_RGB32);
  img.fill(Qt::red);
  const QString file = dir.filePath("p.jpg");
  // QImage::save picks the format from the suffix, so the file really is a JPEG, as the kind
  // checked below requires.
  ASSERT_TRUE(img.save(file));
  TRMPictureView v;
  v.DoMethod("LOADFROMFILE", QString("'" + file + "'"), {}, {});
  EXPECT_EQ(v.Picture.GraphicKind(), TRMPicture::pkJpeg);
  EXPECT_EQ(v.Picture.Image().size(), QSize(6, 6));
  // The view still holds the picture from the first call. A missing file must empty it, not leave
  // the old one standing.
  v.DoMethod("LOADFROMFILE", QString("'" + dir.filePath("missing.jpg") + "'"), {}, {});
  EXPECT_TRUE(v.Picture.Empty());
}

// --- lines, sub-reports, regions ---------------------------------------------------

TEST_F(ViewsTest, LineTurnsByItsProportions) {
  TRMLineView h;
  // 100 x 5 is wider than high, so the line becomes horizontal: its height drops to 0 and the top
  // frame line is shown. The change is made by drawing, so Height and the frame lines are checked
  // after it.
  h.SetBounds(10, 10, 100, 5);
  const QImage img = Drawn(h, 130, 30);
  EXPECT_EQ(h.Height, 0);
  EXPECT_TRUE(h.TopLine.Visible);
  EXPECT_FALSE(h.LeftLine.Visible);
  // A point on the top edge is dark, and three pixels below it is light again although the
  // original box reached down to 15. The line therefore lies on the edge and does not fill the
  // box.
  EXPECT_LT(qGray(img.pixel(60, 10)), 128);
  EXPECT_GT(qGray(img.pixel(60, 13)), 128);
  TRMLineView v;
  // The same with the sides swapped: 5 x 100 becomes vertical, uses the left frame line and keeps
  // its full length of 100 as its height.
  v.SetBounds(10, 10, 5, 100);
  (void)Drawn(v, 30, 130);
  EXPECT_EQ(v.Width, 0);
  EXPECT_TRUE(v.LeftLine.Visible);
  EXPECT_EQ(v.CalcHeight(), 100);
  EXPECT_EQ(v.MinLineHeight(), 1);
}

// Two conditions decide whether an object moves: it must come after the region in the page's list
// and lie fully inside it. The order of the add calls is therefore part of the test.
TEST_F(ViewsTest, RegionMovesOnlyTheObjectsInsideAfterIt) {
  TRMPage* page = MakePage();
  // The page takes ownership; the plain pointer returned stays usable as long as the page keeps
  // the object.
  auto add = [&](std::unique_ptr<TRMView> v, const char* name, QRect r) {
    v->Name = name;
    v->SetBounds(r.x(), r.y(), r.width(), r.height());
    return page->AddObject(std::move(v));
  };
  // Lies inside the region from 100 to 200 but is added before it, so it must stay at 110.
  TRMView* behind = add(std::make_unique<TRMMemoView>(), "Behind", {110, 110, 10, 10});
  auto* region = static_cast<TRMRegionView*>(add(std::make_unique<TRMRegionView>(), "Region1", {100, 100, 100, 100}));
  // Has exactly the region's bounds, which counts as inside. It moves by 5 and 7 to (105, 107) and
  // is marked.
  TRMView* touching = add(std::make_unique<TRMMemoView>(), "Touching", {100, 100, 100, 100});
  // Starts inside at 150 but reaches to 250, past the region's right edge at 200, so it stays.
  TRMView* overlapping = add(std::make_unique<TRMMemoView>(), "Over", {150, 150, 100, 10});
  region->MoveInnerObjects(page, 5, 7);
  EXPECT_EQ(behind->Left, 110);
  EXPECT_EQ(touching->Left, 105);
  EXPECT_EQ(touching->Top, 107);
  EXPECT_TRUE(touching->SkipMark);
  EXPECT_EQ(overlapping->Left, 150);
  EXPECT_FALSE(region->IsPrintable());
  EXPECT_TRUE(region->DesignOnly);
  // In a running report a region draws nothing.
  RMDocumentMode = 1;
  EXPECT_EQ(PixelsOf(Drawn(*region, 250, 250), Qt::white), 250 * 250);
}

// --- calculated memos ----------------------------------------------------------------

TEST_F(ViewsTest, CalculatedMemoAggregates) {
  struct Case {
    quint8 type;
    std::vector<double> values;
    double expected;
  };
  const Case cases[] = {{rmdcSum, {1, 2, 3}, 6},
                        {rmdcAvg, {2, 4, 9}, 5},
                        {rmdcMin, {5, 3, 8}, 3},
                        {rmdcMax, {5, 3, 8}, 8},
                        {rmdcCount, {1, 1, 1, 1}, 4}};
  for (const Case& c : cases) {
    TRMCalcMemoView m;
    m.CalcType = c.type;
    m.DataBand = "MasterData1";
    for (double v : c.values) {
      // A new expression per round stands for the data field changing from record to record. For
      // the average, 2, 4 and 9 give 15 / 3 = 5.
      m.Expression = QString::number(v);
      m.Accumulate("MasterData1", true);
    }
    m.Accumulate("OtherBand", true);  // records of other bands do not count
    EXPECT_DOUBLE_EQ(m.CalcValue, c.expected) << int(c.type);
  }
  // Filter, invisible bands and the reset.
  TRMCalcMemoView m;
  m.DataBand = "D";
  // An expression that yields zero rejects the record. Started stays false, so a rejected record
  // does not count as the first value either.
  m.Filter = "0";
  m.Expression = "5";
  m.Accumulate("D", true);
  EXPECT_FALSE(m.Started);
  m.Filter.clear();
  m.Accumulate("D", false);
  EXPECT_FALSE(m.Started) << "an invisible band counts only with CalcNoVisible";
  m.SetPropValue("CalcNoVisible", true);
  m.Accumulate("D", false);
  EXPECT_DOUBLE_EQ(m.CalcValue, 5);
  // Without the reset the next value would be added to the 5 and give 7.
  m.DoMethod("RESET", {}, {}, {});
  m.Expression = "2";
  m.Accumulate("D", true);
  EXPECT_DOUBLE_EQ(m.CalcValue, 2);
}

// Prints a sum of 1 + 2 + 3 and then adds 4. With the option the total starts again and becomes 4;
// without it the total runs on to 10. The printed text is 6 in both cases, so the reset must come
// after the value is written.
TEST_F(ViewsTest, ResetAfterPrintStartsTheNextGroupFromZero) {
  for (bool reset : {true, false}) {
    TRMCalcMemoView m;
    m.Format = 0x22E;
    m.DataBand = "D";
    m.Memo = QStringList{"[Sum]"};
    m.ResetAfterPrint = reset;
    for (const char* v : {"1", "2", "3"}) {
      m.Expression = v;
      m.Accumulate("D", true);
    }
    TMemoryStream s;
    m.PrintToStream(s);
    s.SetPosition(0);
    // The printed record carries the finished text in Memo, not the [Sum] placeholder.
    EXPECT_EQ(RMReadViewWithType(s, true)->Memo, QStringList{"6"}) << reset;
    m.Expression = "4";
    m.Accumulate("D", true);
    EXPECT_DOUBLE_EQ(m.CalcValue, reset ? 4 : 10) << reset;
  }
}

TEST_F(ViewsTest, CalculatedMemoText) {
  struct Case {
    quint8 type;
    const char* line;
    double value;
    const char* expected;
  };
  // The bracketed part is replaced by the value whatever it says, and the text around it stays. A
  // line without brackets is printed as it is for a sum, while a count is appended to it: "Count:
  // " with 4 gives "Count: 4".
  const Case cases[] = {
      {rmdcSum, "合计：[Sum] 元", 12.5, "合计：12.5 元"},
      {rmdcSum, "no brackets", 3, "no brackets"},
      {rmdcCount, "Count: ", 4, "Count: 4"},
      {rmdcSum, "[x]", 0, ""},  // HideZeros
  };
  for (const Case& c : cases) {
    TRMCalcMemoView m;
    m.Format = 0x22E;
    m.CalcType = c.type;
    m.Memo = QStringList{c.line};
    // The value is set directly, so the test covers the text alone and no accumulation.
    m.CalcValue = c.value;
    m.ExpandExpressions();
    EXPECT_EQ(m.PrintedMemo, QStringList{QString(c.expected)}) << c.line;
  }
}

// First a round trip at the current version, where CalcNoVisible is off, then hand-made old
// records whose missing fields must get the right defaults.
TEST_F(ViewsTest, CalculatedMemoVersionRules) {
  TRMCalcMemoView m;
  m.Filter = "[A] > 0";
  m.IntalizeValue = "1";
  const QByteArray current = Saved(m);
  auto read = Read(current);
  auto* calc = static_cast<TRMCalcMemoView*>(read.get());
  EXPECT_EQ(calc->Filter, "[A] > 0");
  EXPECT_EQ(calc->IntalizeValue, "1");
  EXPECT_FALSE(calc->CalcNoVisible());
  // Older records: the filter from combined version 3421, CalcNoVisible
  // set up to 3800, the user expressions only after 4000.
  struct Case {
    int version, sub1;
    bool filter, calcNoVisible;
  };
  // The combined numbers are 3700, 3830 and 3400. The first has a filter and still counts
  // invisible bands, the second lies past 3800 and does not, and the third is older than the
  // filter.
  const Case cases[] = {{37, 0, true, true}, {38, 3, true, false}, {34, 0, false, true}};
  for (const Case& c : cases) {
    endo::report::ScopedStreamVersion scoped(quint8(c.version));
    Bytes tail;
    // The text fields of the memo come first; the calculation's own fields follow in the next
    // statement, where the 2 is the calculation type and "Band" the data band.
    tail.s("Arial").i(10).w(0).i(0).i(0).w(134).w(2).i(0).i(0xFFFFFF).s("").i(0).i(2);
    tail.b(1).b(2).s("Band");
    if (c.filter) tail.s("[F]");
    TRMCalcMemoView old;
    auto stream = StreamOf(Record(c.version, c.sub1, false) + tail.data);
    old.LoadFromStream(*stream);
    // The reader must stop exactly at the end. Looking for a filter in the 3400 record would run
    // past it, and skipping one in the others would leave bytes over. The stream is kept in a
    // variable so that it can be asked afterwards.
    EXPECT_EQ(stream->Position(), stream->Size()) << c.version;
    EXPECT_EQ(old.Filter, c.filter ? "[F]" : "") << c.version;
    EXPECT_EQ(old.CalcNoVisible(), c.calcNoVisible) << c.version;
    EXPECT_EQ(old.CalcType, 2) << c.version;
    EXPECT_EQ(old.DataBand, "Band") << c.version;
  }
}

// In the first pass RecordValue collects values, in the second it steps through them. TotalCalc
// ignores the step and shows the last one collected.
TEST_F(ViewsTest, TotalCalcShowsTheLastValueOfTheFirstPass) {
  TRMReport report;
  report.DoublePass = 0xFFFF;
  TRMReport* saved = RMActiveReport;
  // The global must point at a report with two passes while values are recorded. The report is
  // local, so the old pointer is put back at the end.
  RMActiveReport = &report;
  TRMCalcMemoView m;
  m.SetPropValue("TotalCalc", true);
  // Switching on TotalCalc turns the reset off as a side effect.
  EXPECT_FALSE(m.ResetAfterPrint);
  RMFirstPassFlag = true;
  for (double v : {10.0, 20.0, 35.0}) {
    m.CalcValue = v;
    m.RecordValue();
  }
  RMFirstPassFlag = false;
  m.RecordIndex = 0;
  // Index 0 would give 10; the 35 shows that the index is not used here.
  EXPECT_DOUBLE_EQ(m.CurrentValue(), 35);
  // Without TotalCalc the k-th print shows the k-th recording.
  TRMCalcMemoView each;
  RMFirstPassFlag = true;
  for (double v : {1.0, 2.0}) {
    each.CalcValue = v;
    each.RecordValue();
  }
  RMFirstPassFlag = false;
  each.RecordIndex = 0;
  EXPECT_DOUBLE_EQ(each.CurrentValue(), 1);
  // Now in the second pass, so this call moves on to the second recording and does not add a
  // third.
  each.RecordValue();
  EXPECT_DOUBLE_EQ(each.CurrentValue(), 2);
  RMActiveReport = saved;
}

// --- money ---------------------------------------------------------------------------

TEST_F(ViewsTest, MoneyCells) {
  struct Case {
    const char* name;
    int digits, decimals;
    const char* symbol;
    const char* text;
    QStringList cells;
  };
  const QString e;
  // The first number counts all cells, decimals included, filled from the right. 1234.5 with two
  // decimals becomes 123450, six cells, with the symbol just before them and five blanks in front.
  // The 12-digit amount needs 14 cells and turns into asterisks, with the symbol kept in the first
  // cell. Impossible layouts give an empty list.
  const Case cases[] = {
      {"1234.5", 12, 2, "￥", "1234.5", {e, e, e, e, e, "￥", "1", "2", "3", "4", "5", "0"}},
      {"12", 12, 2, "￥", "12", {e, e, e, e, e, e, e, "￥", "1", "2", "0", "0"}},
      {"too long", 12, 2, "￥", "123456789012", {"￥", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*"}},
      {"too long without symbol", 4, 1, "", "12345", {"*", "*", "*", "*"}},
      {"extra decimals rounded", 6, 2, "", "1.236", {e, e, e, "1", "2", "4"}},
      {"no decimals", 4, 0, "", "17", {e, e, "1", "7"}},
      {"no decimals, rounded", 4, 0, "", "17.6", {e, e, "1", "8"}},
      {"no cells", 0, 0, "", "17", {}},
      {"decimals beyond the cells", 3, 4, "", "17", {}},
      {"negative decimals", 3, -1, "", "17", {}},
  };
  for (const Case& c : cases) {
    TRMMoneyView m;
    m.DigitalNumber = c.digits;
    m.DecimalNumber = c.decimals;
    m.CurrencySymbol = QString::fromUtf8(c.symbol);
    EXPECT_EQ(m.AmountCells(QString::fromUtf8(c.text)), c.cells) << c.name;
    m.SetBounds(0, 0, 240, 30);
    m.Memo = QStringList{QString::fromUtf8(c.text)};
    (void)Drawn(m, 250, 40);  // draws what it can, never divides by zero
  }
  TRMMoneyView t;
  EXPECT_EQ(t.TitleCells(), (QStringList{"十", "亿", "千", "百", "十", "万", "千", "百", "十", "元", "角", "分"}));
  // One decimal leaves 18 places before the point. There are titles for 15 of them, so the cells 0
  // to 2 are blank and the first title stands at index 3.
  t.DigitalNumber = 19;
  t.DecimalNumber = 1;
  const QStringList titles = t.TitleCells();
  ASSERT_EQ(titles.size(), 19);
  EXPECT_EQ(titles[0], "") << "places beyond the 15 titles stay empty";
  EXPECT_EQ(titles[3], "十");
}

TEST_F(ViewsTest, MoneyGridLines) {
  TRMMoneyView m;
  // Twelve cells of 20 pixels and eleven dividers of one pixel between them, 251 in all, so the
  // cell width comes out without a remainder.
  m.SetBounds(0, 0, 12 * 20 + 11, 30);
  m.Memo = QStringList{"1234.5"};
  const QImage img = Drawn(m, 260, 40);
  // The cell layout is computed again after drawing, in the same state, because the checks below
  // ask the view where its cells are.
  m.BeginDraw();
  m.ComputeCells();
  ASSERT_EQ(m.CellWidth, 20);
  for (int i = 1; i < 12; ++i) {
    // The divider lies one pixel left of its cell. The red one before cell 10 marks the decimal
    // point, as two of twelve cells are decimals. The black ones go back from there in steps of
    // three: 7, 4 and 1. Row 2 is above the digits, so no ink can cover the colour.
    const QRgb p = img.pixel(m.CellLeft(i) - 1, 2);
    const QColor expected = i == 10                        ? QColor(Qt::red)
                            : (i == 1 || i == 4 || i == 7) ? QColor(Qt::black)
                                                           : QColor(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(QColor(p), expected) << i;
  }
  m.EndDraw();
  // Digits stand in the six rightmost cells.
  for (int k = 6; k < 12; ++k) {
    bool ink = false;
    // Leaves out two pixels at both sides of the cell. A red divider has a grey value of 87 and a
    // black one 0, both below the limit of 100, so they would pass as digits.
    for (int x = m.CellLeft(k) + 2; x < m.CellLeft(k) + 18; ++x)
      for (int y = 5; y < 28; ++y) ink = ink || qGray(img.pixel(x, y)) < 100;
    EXPECT_TRUE(ink) << k;
  }
}

// --- shapes and check boxes ------------------------------------------------------------

TEST_F(ViewsTest, ShapeFigures) {
  TRMShapeView square;
  square.ShapeType = 100;
  // The square takes the shorter side, 50, and stands at the left of the 200 wide box, not in its
  // middle.
  square.SetBounds(10, 10, 200, 50);
  square.FillColor = clRed;
  const QImage img = Drawn(square, 230, 70);
  QImage expected = WhiteImage(230, 70);
  {
    QPainter p(&expected);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::red);
    // With a pen one pixel wide drawRect covers one pixel more than the given size, so 49 paints
    // 50 x 50.
    p.drawRect(QRect(10, 10, 49, 49));
  }
  EXPECT_LT(DifferentPixels(img, expected), 30);
  // Pen mode changes nothing; unknown figures draw nothing.
  square.PenMode = 14;
  EXPECT_EQ(Drawn(square, 230, 70), img);
  square.ShapeType = 77;
  EXPECT_EQ(PixelsOf(Drawn(square, 230, 70), Qt::white), 230 * 70);
  // A triangle without fill shows only its outline.
  TRMShapeView tri;
  tri.ShapeType = 3;
  // The point (50, 70) lies inside the figure and must stay light; (50, 100) lies on its base and
  // must be dark.
  tri.SetBounds(0, 0, 100, 100);
  const QImage t = Drawn(tri, 110, 110);
  EXPECT_GT(qGray(t.pixel(50, 70)), 200);
  EXPECT_LT(qGray(t.pixel(50, 100)), 128);
}

TEST_F(ViewsTest, CheckBoxValues) {
  struct Case {
    const char* expression;
    const char* stored;
    bool checked;
  };
  // The expression is evaluated and cut towards zero: 2.7 is stored as 2 and -3.9 as -3, while 0.4
  // becomes 0 and counts as unchecked. Any stored number here other than zero is checked. 1e30 is
  // written with all digits of the nearest double, so the cut may not go through an integer type.
  const Case cases[] = {{"2.7", "2", true},
                        {"0.4", "0", false},
                        {"1 = 1", "1", true},
                        {"-3.9", "-3", true},
                        {"1e30", "1000000000000000019884624838656", true}};
  for (const Case& c : cases) {
    TRMCheckBoxView v;
    v.Memo = QStringList{c.expression};
    TMemoryStream s;
    v.PrintToStream(s);
    s.SetPosition(0);
    auto printed = RMReadViewWithType(s, true);
    EXPECT_EQ(printed->Memo, QStringList{c.stored}) << c.expression;
    EXPECT_EQ(TRMCheckBoxView::IsCheckedText(printed->Memo.front()), c.checked) << c.expression;
  }
  // Checked boxes show their mark, unchecked and unknown styles nothing.
  TRMCheckBoxView box;
  box.SetBounds(0, 0, 30, 30);
  box.Memo = QStringList{"1"};
  // More than 20 of the 1600 pixels must be coloured, enough to prove a mark without fixing its
  // shape.
  EXPECT_LT(PixelsOf(Drawn(box, 40, 40), Qt::white), 40 * 40 - 20);
  box.Memo = QStringList{"0"};
  EXPECT_EQ(PixelsOf(Drawn(box, 40, 40), Qt::white), 40 * 40);
  box.Memo = QStringList{"1"};
  box.CheckStyle = 9;
  EXPECT_EQ(PixelsOf(Drawn(box, 40, 40), Qt::white), 40 * 40);
}

TEST_F(ViewsTest, OldCheckBoxRecordsKeepTheCrossInBlack) {
  TRMCheckBoxView v;
  v.CheckStyle = 1;
  v.CheckColor = clRed;
  endo::report::ScopedStreamVersion scoped(23);
  TRMCheckBoxView old;
  // At version 23 the record ends with the base fields, so style and colour have to come from the
  // defaults: 0 and black.
  old.LoadFromStream(*StreamOf(Record(23, 0, false)));
  EXPECT_EQ(old.CheckStyle, 0);
  EXPECT_EQ(old.CheckColor, clBlack);
  // Versions 27 and 28 carry one more byte.
  for (int version : {27, 28}) {
    endo::report::ScopedStreamVersion at{quint8(version)};
    TRMCheckBoxView mid;
    // Style, colour and the additional byte. The byte's value does not matter, but it has to be
    // consumed, which the position check below proves; otherwise the next record on a page would
    // start one byte early.
    auto s = StreamOf(Record(version, 0, false) + Bytes().b(1).i(clRed).b(0x55).data);
    mid.LoadFromStream(*s);
    EXPECT_EQ(s->Position(), s->Size()) << version;
    EXPECT_EQ(mid.CheckColor, clRed) << version;
  }
}

}  // namespace
