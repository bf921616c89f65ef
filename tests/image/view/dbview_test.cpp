// The data-aware view: pictures of blob fields (written by other programs,
// behind the graphic-field header, damaged), files named by text fields,
// writing back on post, the detection table and drawing per record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "image/io/format_registry.h"
#include "image/view/dorozuv_dbview.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "platform/db/field_data_link.h"
#include "tests/support/test_support.h"

namespace {

// Background of the views under test (red in bits 0-7).
constexpr TColor kBackground = 0x102030;
// The same colour as kBackground in Qt's component order: 0x102030 has red 0x30 in its lowest
// byte, then green 0x20 and blue 0x10. SetUp gives the view one constant and Cleared() compares
// with the other, so both must change together.
const QColor kBackgroundColour(0x30, 0x20, 0x10);

// Runs a tool making a fixture; true when it exits with 0.
bool RunTool(const QString& program, const QStringList& arguments) {
  // The program name goes in front of its arguments as the first element of one list.
  const endo::test::ChildEnd end = endo::test::RunProgram(QStringList{program} + arguments);
  // A child ended by a signal counts as failed, whatever its exit code says.
  return end.signal == 0 && end.exitCode == 0;
}

// A file that cannot be opened gives a null array rather than an error, so a missing fixture shows
// up only in the caller's checks.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this function, so a test calling it runs on after a failed open. The
// file is closed as f goes out of scope, so the bytes can be read back as soon as the call
// returns.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Little-endian 16-bit count 1, type 256 and 32-bit size: the host
// framework's graphic-field header.
QByteArray GraphicHeader(quint32 size) {
  // Starting from zeros, only the non-zero bytes need setting: 01 00 is the count, 00 01 the type
  // 256, and the size follows low byte first. A size of 1000000 (0x0F4240) becomes 40 42 0F 00.
  QByteArray h(8, '\0');
  h[0] = 1;
  h[3] = 1;
  for (int i = 0; i < 4; ++i) h[4 + i] = char((size >> (8 * i)) & 0xFF);
  return h;
}

// Runs a view against a real database file in a temporary folder, chained as connection, table,
// data source and view. A test first fills the table pics with Insert, then calls Bind, and moves
// with GoTo. Centre and Cleared look at the picture the view holds, while StoredPic asks the
// database, so a test can tell what is shown from what was written.
class DBViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, with view_ possibly still
    // null.
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    endo::db::CreateDatabaseFile(dir_.filePath(QStringLiteral("data/data.mdb")));
    // The connection string names its file relative to this folder, so the base folder is set
    // before the connection opens.
    conn_.SetBaseFolder(dir_.path());
    conn_.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data\\data.mdb"));
    conn_.Open();
    conn_.Execute(QStringLiteral("create table pics (id integer, Pic longbinary, Fn text(200))"));
    table_.SetConnection(&conn_);
    table_.SetTableName(QStringLiteral("pics"));
    source_.SetDataSet(&table_);
    view_ = std::make_unique<TDorozUvDBView>();
    // Without a border and at 80 × 60, the point (40,30) used for clicks and samples is the middle
    // of the picture area.
    view_->SetBorderStyle(bsNone);
    view_->resize(80, 60);
    view_->SetBackground(kBackground);
    view_->show();
  }
  void TearDown() override {
    // The view goes before the table closes, so closing has no view left to notify.
    view_.reset();
    table_.Close();
  }

  // A picture made by ImageMagick (for example "BMP3:x.bmp") or Pillow
  // ("PNG"), solid colour, w × h.
  QByteArray Magick(const QString& out, const QString& colour, int w = 12, int h = 8) {
    // The colon is dropped because ImageMagick would read what stands before it as a format:
    // "BMP3:a.bmp" is stored as magick_BMP3a.bmp.
    const QString path = dir_.filePath(QStringLiteral("magick_") + QString(out).remove(QLatin1Char(':')));
    // The format prefix is put back in front of the full path; without one, the file's extension
    // chooses the format.
    const QString target = out.contains(QLatin1Char(':')) ? out.section(QLatin1Char(':'), 0, 0) + ":" + path : path;
    // EXPECT rather than ASSERT, since a function returning a value cannot use the fatal form.
    // After a failed run the caller may get a null array.
    EXPECT_TRUE(RunTool(QStringLiteral("convert"),
                        {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h), "xc:" + colour, target}))
        << out.toStdString();
    return ReadAll(path);
  }
  QByteArray Pillow(const QString& format, const QString& colour, int w = 12, int h = 8) {
    // There is one file per format, overwritten by the next call with the same format. The bytes
    // are read before returning, so earlier results stay valid.
    const QString path = dir_.filePath(QStringLiteral("pillow.") + format.toLower());
    // The last three values are filled in by a single arg call, so a percent sign inside the path
    // is not taken for another placeholder. The values land inside single-quoted Python strings
    // and so must not contain a single quote.
    const QString script = QStringLiteral("from PIL import Image\nImage.new('RGB',(%1,%2),'%3').save('%4','%5')\n")
                               .arg(w)
                               .arg(h)
                               .arg(colour, path, format);
    EXPECT_TRUE(RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script})) << format.toStdString();
    return ReadAll(path);
  }

  void Insert(int id, const QByteArray& pic, const QString& fn = QString()) {
    TADOQuery q;
    q.SetConnection(&conn_);
    q.SQL()->SetText(QStringLiteral("insert into pics (id, Pic, Fn) values (:id, :pic, :fn)"));
    q.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id);
    // A null array is bound as an invalid QVariant, while an empty but non-null one is bound as
    // empty bytes. The empty-blob test needs both.
    q.Parameters()->ParamByName(QStringLiteral("pic"))->SetValue(pic.isNull() ? QVariant() : QVariant(pic));
    q.Parameters()->ParamByName(QStringLiteral("fn"))->SetValue(fn);
    q.ExecSQL();
  }
  // Reads through a query of its own, so the result does not depend on the record table_ stands on
  // or on edits it has not posted.
  QByteArray StoredPic(int id) {
    TADOQuery q;
    q.SetConnection(&conn_);
    q.SQL()->SetText(QStringLiteral("select Pic from pics where id=%1").arg(id));
    q.Open();
    return q.Fields()[0]->AsBytes();
  }
  // The table is opened before the field is named, so the first record's picture is loaded by the
  // time this returns. Rows are inserted beforehand.
  void Bind(const QString& field) {
    table_.Open();
    view_->SetDataSource(&source_);
    view_->SetDataField(field);
  }
  bool GoTo(int id) { return table_.Locate(QStringLiteral("id"), id); }

  // Samples the view's bitmap, not the screen: pixel (6,4) for a 12 × 8 picture. Without a bitmap
  // the result is black, so black is no proof of a loaded picture.
  QColor Centre() {
    TIEBitmap* b = view_->IEBitmap();
    return QColor(b->GetVclBitmap() ? b->GetVclBitmap()->pixel(b->Width() / 2, b->Height() / 2) : 0);
  }
  // Every pixel of the view's bitmap has the background colour.
  bool Cleared() {
    const QImage* image = view_->IEBitmap()->GetVclBitmap();
    // A view without any bitmap does not count as cleared; the background must really have been
    // painted into one.
    if (!image) return false;
    for (int y = 0; y < image->height(); ++y)
      for (int x = 0; x < image->width(); ++x)
        if (QColor(image->pixel(x, y)) != kBackgroundColour) return false;
    return true;
  }

  // Members are destroyed in reverse order, so the folder with the database file outlives the
  // connection, the table and the view using it.
  QTemporaryDir dir_;
  TADOConnection conn_;
  TADOTable table_;
  TDataSource source_;
  std::unique_ptr<TDorozUvDBView> view_;
  // Gathers the messages raised during a test, so that they can be counted and compared.
  endo::ScopedMessageHandler messages_;
};

// Allows 8 steps in each channel for lossy formats: red 247 passes for 255, 246 does not. Alpha is
// ignored.
bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

}  // namespace

TEST(DBViewFormats, DetectedCodesMapToFieldFormats) {
  const std::pair<int, TDataFieldImageFormat> table[] = {
      {ioUnknown, ifUnknown}, {ioTIFF, ifTIFF}, {ioGIF, ifGif},     {ioJPEG, ifJpeg},   {ioPCX, ifPCX},
      {ioBMP, ifBitmap},      {ioICO, ifICO},   {ioCUR, ifUnknown}, {ioPNG, ifPNG},     {ioWMF, ifUnknown},
      {ioEMF, ifUnknown},     {ioTGA, ifTGA},   {ioPXM, ifPXM},     {ioJP2, ifJP2},     {ioJ2K, ifJ2K},
      {ioAVI, ifUnknown},     {ioWBMP, ifWBMP}, {ioPS, ifUnknown},  {ioPDF, ifUnknown}, {99, ifUnknown}};
  for (const auto& [code, format] : table) {
    EXPECT_EQ(FieldFormatOfTypeCode(code), format) << code;
    // The way back is checked only for known formats, because several codes share ifUnknown and it
    // can lead to just one of them, ioUnknown.
    if (format != ifUnknown) {
      EXPECT_EQ(TypeCodeOfFieldFormat(format), code) << code;
    }
  }
  EXPECT_EQ(TypeCodeOfFieldFormat(ifUnknown), ioUnknown);
}

TEST(DBViewFormats, FileNamesOutsideThePrefixFolderAreRefused) {
  // Both slashes separate folders, and a leading slash or a drive letter is refused. A ".."
  // component is refused even where the path would end up inside again, as in sub\..\a, but dots
  // within a name, as in a..b.bmp, are allowed.
  const std::pair<const char*, bool> table[] = {{"a.bmp", true},       {"sub/a.bmp", true},    {"sub\\a.bmp", true},
                                                {"", false},           {"/etc/passwd", false}, {"\\x\\a.bmp", false},
                                                {"C:a.bmp", false},    {"../a.bmp", false},    {"sub/../../a", false},
                                                {"sub\\..\\a", false}, {"..", false},          {"a..b.bmp", true}};
  for (const auto& [value, inside] : table) EXPECT_EQ(IsFieldFileNameInside(QString::fromUtf8(value)), inside) << value;
}

TEST_F(DBViewTest, BlobsWrittenByOtherProgramsShow) {
  const QByteArray bmp = Magick(QStringLiteral("BMP3:a.bmp"), QStringLiteral("#ff0000"));
  struct Case {
    const char* name;
    QByteArray blob;
    QColor colour;
  } cases[] = {
      {"ImageMagick BMP", bmp, QColor(255, 0, 0)},
      {"BMP behind the graphic-field header", GraphicHeader(quint32(bmp.size())) + bmp, QColor(255, 0, 0)},
      {"Pillow JPEG", Pillow(QStringLiteral("JPEG"), QStringLiteral("#00ff00")), QColor(0, 255, 0)},
      {"Pillow PNG", Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff")), QColor(0, 0, 255)},
      {"ImageMagick TIFF", Magick(QStringLiteral("b.tif"), QStringLiteral("#ffff00")), QColor(255, 255, 0)},
      {"ImageMagick GIF", Magick(QStringLiteral("c.gif"), QStringLiteral("#00ffff")), QColor(0, 255, 255)},
      {"ImageMagick PCX", Magick(QStringLiteral("d.pcx"), QStringLiteral("#ff00ff")), QColor(255, 0, 255)},
  };
  int id = 0;
  // Ids count up from 1 in the order of the cases, and the second loop counts the same way to find
  // each case's row.
  for (const Case& c : cases) Insert(++id, c.blob);
  Bind(QStringLiteral("Pic"));
  id = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(GoTo(++id));
    EXPECT_EQ(view_->IEBitmap()->Width(), 12) << c.name;
    EXPECT_EQ(view_->IEBitmap()->Height(), 8) << c.name;
    EXPECT_TRUE(Near(Centre(), c.colour)) << c.name << " " << Centre().name().toStdString();
  }
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(DBViewTest, BadBlobsLeaveTheViewClearedReportOnceAndBrowsingGoesOn) {
  const QByteArray jpeg = Magick(QStringLiteral("x.jpg"), QStringLiteral("#00ff00"), 64, 64);
  const QByteArray png = Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff"), 64, 64);
  const QByteArray tiff = Magick(QStringLiteral("y.tif"), QStringLiteral("#ffff00"), 64, 64);
  const QByteArray bmp = Magick(QStringLiteral("BMP3:z.bmp"), QStringLiteral("#ff0000"), 64, 64);
  // The same JPEG announcing 20,000 × 20,000 pixels in its frame header.
  QByteArray hugeJpeg = jpeg;
  // FF C0 starts a baseline JPEG frame header. After the marker come two bytes of length and one
  // of precision, so the height lies at offset 5 and the width at 7, both high byte first; 0x4E20
  // is 20,000.
  const qsizetype sof = hugeJpeg.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  for (int at : {5, 7}) {
    hugeJpeg[sof + at] = char(0x4E);
    hugeJpeg[sof + at + 1] = char(0x20);
  }
  QByteArray damagedJpeg = jpeg;
  // Overwrites the second half but spares the last two bytes, where the end marker stands, so the
  // file keeps its length and its ending and only the coded data is broken.
  for (int i = int(jpeg.size()) / 2; i < jpeg.size() - 2; ++i) damagedJpeg[i] = char(0xFF);
  struct Case {
    const char* name;
    QByteArray blob;
    bool reported;  // a loader failed (an unknown format just clears)
  } cases[] = {
      {"one byte", QByteArray(1, 'B'), false},
      {"graphic-field header alone", GraphicHeader(0), true},
      {"header size past the blob", GraphicHeader(1000000) + bmp.left(60), true},
      {"JPEG cut in half", jpeg.left(jpeg.size() / 2), true},
      {"JPEG with damaged data", damagedJpeg, true},
      {"JPEG of 20,000 x 20,000 pixels", hugeJpeg, true},
      {"PNG cut", png.left(png.size() - 20), true},
      {"TIFF cut", tiff.left(tiff.size() / 2), true},
  };
  // A good green picture stands before each bad one, so a cleared view is a change the bad record
  // caused. The first case takes ids 1 (good) and 2 (bad), the next 3 and 4.
  const QByteArray good = Pillow(QStringLiteral("JPEG"), QStringLiteral("#00ff00"));
  int id = 0;
  for (const Case& c : cases) {
    Insert(++id, good);
    Insert(++id, c.blob);
  }
  Bind(QStringLiteral("Pic"));
  id = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(GoTo(++id));
    EXPECT_TRUE(Near(Centre(), QColor(0, 255, 0))) << c.name;
    // Delivers whatever is still queued before counting, so that a late message is not charged to
    // this case.
    QCoreApplication::processEvents();
    const size_t before = messages_.Messages().size();
    ASSERT_TRUE(GoTo(++id)) << c.name;
    EXPECT_TRUE(Cleared()) << c.name;
    // Reports arrive through the event loop. Two passes also catch one that is queued during the
    // first, and would reveal a second report for the same record.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Fatal on purpose: the checks below take the last message, which needs at least one to exist.
    ASSERT_EQ(messages_.Messages().size() - before, c.reported ? 1u : 0u) << c.name;
    if (c.reported) {
      EXPECT_EQ(messages_.Messages().back().type, mtError) << c.name;
      EXPECT_FALSE(messages_.Messages().back().text.isEmpty()) << c.name;
      std::printf("%s: %s\n", c.name, qPrintable(messages_.Messages().back().text));
    }
  }
  // The data set finished each move: the record after the last bad one shows.
  table_.First();
  EXPECT_TRUE(Near(Centre(), QColor(0, 255, 0)));
  EXPECT_EQ(table_.RecNo(), 1);
}

TEST_F(DBViewTest, EmptyBlobLeavesTheClearedView) {
  Insert(1, Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff")));
  Insert(2, QByteArray());
  Insert(3, QByteArray(""));
  Bind(QStringLiteral("Pic"));
  for (int id : {2, 3}) {
    // Returns to the blue picture each time, so that the clearing seen next belongs to the record
    // under test.
    GoTo(1);
    ASSERT_TRUE(GoTo(id));
    EXPECT_TRUE(Cleared()) << id;
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages_.Messages().empty());
}

// With automatic display off, a double click goes by the graphic-field header alone, which stands
// for a BMP. Records 2 and 3 hold the same BMP with and without that header, so only record 2
// appears on a click and record 3 has to wait for automatic display.
TEST_F(DBViewTest, WithoutAutoDisplayARecordChangeClearsAndADoubleClickTakesOnlyTheHeaderRule) {
  const QByteArray bmp = Magick(QStringLiteral("BMP3:a.bmp"), QStringLiteral("#ff0000"));
  Insert(1, Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff")));
  Insert(2, GraphicHeader(quint32(bmp.size())) + bmp);
  Insert(3, bmp);
  Bind(QStringLiteral("Pic"));
  ASSERT_TRUE(Near(Centre(), QColor(0, 0, 255)));
  view_->SetAutoDisplay(false);
  // The current record is a bare PNG, which was shown a moment ago by detection; with that
  // switched off its format is unknown.
  EXPECT_EQ(view_->DetectFieldFormat(), ifUnknown);

  ASSERT_TRUE(GoTo(2));
  EXPECT_TRUE(Cleared());
  int clicks = 0;
  view_->OnDblClick = [&](TDorozUvDBView*) { ++clicks; };
  QTest::mouseDClick(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(Near(Centre(), QColor(255, 0, 0)));  // header rule: a BMP

  ASSERT_TRUE(GoTo(3));  // a plain BMP: only detection would find it
  QTest::mouseDClick(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(Cleared());

  view_->SetAutoDisplay(true);  // turned on: loads at once
  EXPECT_TRUE(Near(Centre(), QColor(255, 0, 0)));
}

TEST_F(DBViewTest, AChangedPictureIsWrittenOnlyWhenPostedInTheChosenFormat) {
  const QByteArray original = Pillow(QStringLiteral("JPEG"), QStringLiteral("#00ff00"));
  Insert(1, original);
  Insert(2, original);
  Bind(QStringLiteral("Pic"));
  QImage red(10, 6, QImage::Format_RGB32);
  red.fill(Qt::red);

  // Changed and left without posting: the field keeps its picture.
  ASSERT_TRUE(GoTo(1));
  view_->Assign(red);
  EXPECT_TRUE(view_->Changed());
  EXPECT_TRUE(view_->DataLink()->Modified());
  ASSERT_TRUE(GoTo(2));
  // Loading the next record drops the pending change, so it cannot be written into the wrong row.
  EXPECT_FALSE(view_->Changed());
  EXPECT_EQ(StoredPic(1), original);

  // Changed while editing, then cancelled: unchanged too.
  table_.Edit();
  view_->Assign(red);
  table_.Cancel();
  EXPECT_EQ(StoredPic(2), original);

  // Posted: written as PNG.
  view_->SetDataFieldImageFormat(ifPNG);
  table_.Edit();
  view_->Assign(red);
  table_.Post();
  const QByteArray stored = StoredPic(2);
  EXPECT_TRUE(stored.startsWith("\x89PNG")) << stored.left(8).toHex().toStdString();
  EXPECT_EQ(QImage::fromData(stored).size(), QSize(10, 6));
  // PNG is lossless, so the colour must match exactly, without the tolerance of Near.
  EXPECT_EQ(QImage::fromData(stored).pixelColor(5, 3), QColor(Qt::red));
  EXPECT_TRUE(Near(Centre(), QColor(255, 0, 0)));  // the posted record shows what was stored

  // JPEG at the view's quality (25 unless set).
  EXPECT_EQ(view_->JpegQuality(), 25);
  view_->SetDataFieldImageFormat(ifJpeg);
  table_.Edit();
  view_->Assign(red);
  table_.Post();
  EXPECT_TRUE(StoredPic(2).startsWith("\xFF\xD8"));
}

TEST_F(DBViewTest, PostingWithAnUnknownFormatKeepsTheStoredPicture) {
  const QByteArray original = Pillow(QStringLiteral("JPEG"), QStringLiteral("#00ff00"));
  Insert(1, original);
  Bind(QStringLiteral("Pic"));
  // With no format to encode in, the post still goes through but leaves the field's bytes alone.
  view_->SetDataFieldImageFormat(ifUnknown);
  table_.Edit();
  QImage red(10, 6, QImage::Format_RGB32);
  red.fill(Qt::red);
  view_->Assign(red);
  table_.Post();
  EXPECT_EQ(StoredPic(1), original);
}

TEST_F(DBViewTest, ATextFieldNamesAFileBelowThePrefix) {
  QDir(dir_.path()).mkpath(QStringLiteral("store/sub"));
  // The trailing slash matters here, since the test itself builds paths by appending to this
  // string.
  const QString store = dir_.filePath(QStringLiteral("store/"));
  WriteAll(store + "sub/a.png", Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff")));
  const QByteArray outsideBytes = Magick(QStringLiteral("BMP3:outside.bmp"), QStringLiteral("#ff0000"));
  // This file lies beside the store folder, within reach of a name that climbs up one level.
  WriteAll(dir_.filePath(QStringLiteral("outside.bmp")), outsideBytes);
  // The four rows name a file inside the prefix, one reached by climbing out, the same one by its
  // absolute path, and one that does not exist.
  Insert(1, QByteArray(), QStringLiteral("sub/a.png"));
  Insert(2, QByteArray(), QStringLiteral("../outside.bmp"));
  Insert(3, QByteArray(), dir_.filePath(QStringLiteral("outside.bmp")));
  Insert(4, QByteArray(), QStringLiteral("sub/missing.png"));
  view_->FieldFilePrefix = store;
  Bind(QStringLiteral("Fn"));
  ASSERT_TRUE(GoTo(1));
  EXPECT_TRUE(Near(Centre(), QColor(0, 0, 255)));
  // Refused names and a missing file end alike, in a cleared view; the check at the end of the
  // test confirms that none of them raised a message.
  for (int id : {2, 3, 4}) {
    ASSERT_TRUE(GoTo(id));
    EXPECT_TRUE(Cleared()) << id;
  }

  // Posting writes the file named inside the prefix, in the chosen format,
  // and never one outside it.
  QImage red(10, 6, QImage::Format_RGB32);
  red.fill(Qt::red);
  view_->SetDataFieldImageFormat(ifBitmap);
  for (int id : {1, 2, 3}) {
    ASSERT_TRUE(GoTo(id));
    table_.Edit();
    view_->Assign(red);
    table_.Post();
  }
  // The chosen format decides the bytes, not the file's extension: a.png now starts with the BMP
  // signature.
  EXPECT_TRUE(ReadAll(store + "sub/a.png").startsWith("BM"));
  EXPECT_EQ(ReadAll(dir_.filePath(QStringLiteral("outside.bmp"))), outsideBytes);
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(DBViewTest, InsideARepeatingControlEachRecordDrawsItsOwnPicture) {
  // The pictures are as large as the view, so the sampled middle lies within them.
  Insert(1, Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff"), 80, 60));
  Insert(2, Magick(QStringLiteral("BMP3:a.bmp"), QStringLiteral("#ff0000"), 80, 60));
  Insert(3, QByteArray());
  Bind(QStringLiteral("Pic"));
  view_->IsInsideDbCtrl = true;
  // Taken before any record is drawn, to compare with once the repeated drawing is over.
  const QColor own = Centre();
  const QColor expected[] = {QColor(0, 0, 255), QColor(255, 0, 0), kBackgroundColour};
  for (int i = 0; i < 3; ++i) {
    // Picks the row to draw by an index from 0; the third row has no picture and must show the
    // background, not the previous row's image.
    table_.SetActiveRecordIndex(i);
    // grab() paints the widget at once, so no event loop is needed between the records.
    const QImage shot = view_->grab().toImage();
    EXPECT_TRUE(Near(shot.pixelColor(40, 30), expected[i])) << i;
  }
  table_.SetActiveRecordIndex(-1);
  EXPECT_EQ(Centre(), own);  // the view's own picture came back
  EXPECT_EQ(view_->IEBitmap()->Width(), 80);
}

TEST_F(DBViewTest, AFreedDataSourceLeavesTheViewWithoutOne) {
  Insert(1, Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff")));
  table_.Open();
  // A source owned by the test rather than source_, so that it can be freed while the view and the
  // table live on.
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(&table_);
  view_->SetDataSource(source.get());
  view_->SetDataField(QStringLiteral("Pic"));
  EXPECT_TRUE(Near(Centre(), QColor(0, 0, 255)));
  source.reset();
  // The view must forget the freed source, since a kept pointer would dangle; its field link and
  // picture go with it.
  EXPECT_EQ(view_->DataSource(), nullptr);
  EXPECT_EQ(view_->DataLink()->Field(), nullptr);
  EXPECT_TRUE(Cleared());
}

TEST_F(DBViewTest, AMissingFieldIsNamed) {
  table_.Open();
  // The object name is the prefix expected in the error text.
  view_->setObjectName(QStringLiteral("DorozUvDBView1"));
  // The table is already open, so naming the field looks it up immediately and the error comes out
  // of SetDataField itself.
  view_->SetDataSource(&source_);
  try {
    view_->SetDataField(QStringLiteral("Nope"));
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "DorozUvDBView1: Field 'Nope' not found");
  }
}

TEST_F(DBViewTest, ABadPictureIsReportedOnceWhenTheDataSetOpens) {
  const QByteArray png = Pillow(QStringLiteral("PNG"), QStringLiteral("#0000ff"), 64, 64);
  Insert(1, png.left(png.size() / 2));
  // Source and field are set while the table is closed, the reverse of Bind, so that opening the
  // table is what triggers the load.
  view_->SetDataSource(&source_);
  view_->SetDataField(QStringLiteral("Pic"));
  table_.Open();  // the link becomes active, then the records arrive: two changes
  table_.Refresh();
  EXPECT_TRUE(Cleared());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // Comparing the whole list checks the number of reports as well as the text, which joins a
  // general sentence, the format and the loader's reason.
  EXPECT_EQ(messages_.Texts(),
            QStringList{QStringLiteral("The picture of the record cannot be read: PNG: The PNG data is cut short.")});
}

namespace {

// A view that counts the loads from its field.
class CountingDBView : public TDorozUvDBView {
 public:
  int loads = 0;
  // Counts the call and then loads as usual, so the view behaves like the one it replaces.
  void LoadFromField() override {
    ++loads;
    TDorozUvDBView::LoadFromField();
  }
};

// Converts to one pixel format, so that pictures held at different depths compare by colour.
// Without a bitmap the result is a null image.
QImage Pixels(TDorozUvDBView& view) {
  const QImage* image = view.IEBitmap()->GetVclBitmap();
  return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
}

}  // namespace

// After a post the view shows what the field holds; it reads the bytes it
// has just written back only where they hold another picture than its own.
TEST_F(DBViewTest, APostedPictureIsReadBackOnlyWhereItsBytesChangeIt) {
  struct Case {
    const char* name;
    TDataFieldImageFormat format;
    int samplesPerPixel;
    int loads;
  };
  // Only a 24-bit BMP is expected to need no reading back. The 8-bit BMP and the JPEG can change
  // colours, and PNG, though lossless, is expected to be read once as well.
  const Case cases[] = {
      {"24-bit BMP", ifBitmap, 3, 0},
      {"8-bit BMP", ifBitmap, 1, 1},
      {"JPEG", ifJpeg, 3, 1},
      {"PNG", ifPNG, 3, 1},
  };
  Insert(1, Pillow(QStringLiteral("PNG"), QStringLiteral("#00ff00"), 16, 10));
  auto* view = new CountingDBView;
  // Replaces the view made by SetUp. view_ owns the new one, and the plain pointer is kept only to
  // reach the load counter.
  view_.reset(view);
  view->resize(80, 60);
  view->show();
  Bind(QStringLiteral("Pic"));
  // Red follows x and green follows y, so all 160 pixels differ and a loss of colours or a shifted
  // row would show in the comparison.
  QImage picture(16, 10, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 16, y * 25, (x * y * 7) & 255));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->SetDataFieldImageFormat(c.format);
    table_.Edit();
    view->Assign(picture);
    view->GetIO()->Params().BitsPerSample = 8;
    view->GetIO()->Params().SamplesPerPixel = c.samplesPerPixel;
    // Reset after the assignment, so that only loads caused by the post are counted.
    view->loads = 0;
    table_.Post();
    EXPECT_EQ(view->loads, c.loads);
    EXPECT_FALSE(view->Changed());
    // The same pixels as a view that reads the stored picture.
    TDorozUvDBView reader;
    // Binding a fresh view makes it load the stored bytes. It lives for one round only, so it is
    // gone before the next case is posted.
    reader.SetDataSource(&source_);
    reader.SetDataField(QStringLiteral("Pic"));
    // Two null images would compare equal, so the reader must first have a picture.
    ASSERT_FALSE(Pixels(reader).isNull());
    EXPECT_EQ(Pixels(*view), Pixels(reader));
  }
  // The next record change reads the field again.
  view->loads = 0;
  table_.Refresh();
  EXPECT_EQ(view->loads, 1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages_.Messages().empty());
}
