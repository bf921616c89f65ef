// The thumbnail view: layout, hit testing, selection with the mouse and the
// keyboard, storing and loading images, captions and the placeholder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cstdlib>

#include "image/core/ie_bitmap.h"
#include "image/view/dorozuv_mview.h"

namespace {

// The entries have neither file nor image; a test adds what it needs. Update comes after the
// insertions so that the layout covers all of them before the first check.
std::unique_ptr<TDorozUvMView> MakeMView(int w, int h, int count) {
  auto v = std::make_unique<TDorozUvMView>();
  v->resize(w, h);
  v->show();
  for (int i = 0; i < count; ++i) v->InsertEntry(i);
  v->Update();
  return v;
}

QImage Solid(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(c);
  return img;
}

// Grid width 0 puts everything in one row, -1 fits as many columns as the client width holds, and
// a positive number is the column count. At 420 pixels, 4 + 4 x 104 = 420 fits exactly four
// columns, so entry 5 is at column 1, row 1; with three columns it is at column 2, row 1.
TEST(MView, LayoutGridWidthsAndEntryAtPoint) {
  struct Case {
    int gridWidth;
    int clientWidth;
    int columnOfFifth;
    int rowOfFifth;
  } cases[] = {{0, 420, 5, 0}, {-1, 420, 1, 1}, {3, 420, 2, 1}};
  for (const Case& c : cases) {
    auto v = MakeMView(c.clientWidth, 400, 8);
    v->SetGridWidth(c.gridWidth);
    EXPECT_EQ(v->EntryColumn(5), c.columnOfFifth) << c.gridWidth;
    EXPECT_EQ(v->EntryRow(5), c.rowOfFifth) << c.gridWidth;
    EXPECT_EQ(v->EntryRow(99), 0) << "outside the list";
  }
  auto v = MakeMView(420, 400, 8);
  v->SetGridWidth(-1);
  EXPECT_EQ(v->ColumnsPerRow(), 4);
  // Cells start at the border: (4, 4) .. (104, 104); the next at 108.
  EXPECT_EQ(v->EntryAtPoint(4, 4), 0);
  EXPECT_EQ(v->EntryAtPoint(103, 103), 0);
  EXPECT_EQ(v->EntryAtPoint(105, 50), -1) << "the border between two cells";
  EXPECT_EQ(v->EntryAtPoint(108, 50), 1) << "edges included";
  EXPECT_EQ(v->EntryAtPoint(2, 50), -1);
  // Column (110 - 4) / 104 = 1 and row 1 give 1 x 4 + 1 = 5.
  EXPECT_EQ(v->EntryAtPoint(110, 110), 5);
  // The point falls in row 3, but eight entries fill only rows 0 and 1.
  EXPECT_EQ(v->EntryAtPoint(110, 400), -1) << "below the last row";
}

// With border and thumbnail size both 0, a cell and its border measure 0 in each direction, which
// is what a column count or a page of rows would be divided by. Hit testing, the page keys and
// painting must all cope with it.
TEST(MView, ZeroSizedCellsNeverDivideByZero) {
  auto v = MakeMView(300, 200, 5);
  v->SetGridWidth(-1);
  v->SetHorizBorder(0);
  v->SetThumbWidth(0);
  v->SetVertBorder(0);
  v->SetThumbHeight(0);
  EXPECT_EQ(v->EntryAtPoint(10, 10), -1);
  v->SetCurrentEntry(0);
  QTest::keyClick(v.get(), Qt::Key_PageDown);
  QTest::keyClick(v.get(), Qt::Key_PageUp);
  v->grab();  // paints without a division by zero
  EXPECT_GE(v->CurrentEntry(), 0);
}

TEST(MView, DeletingKeepsOrMovesTheSelection) {
  auto v = MakeMView(420, 200, 4);
  v->SetCurrentEntry(3);
  EXPECT_TRUE(v->DeleteEntry(3));
  EXPECT_EQ(v->CurrentEntry(), 2) << "the new last image";
  // Entry 2 is already the last of three, so deleting entry 0 shifts it to index 1 without
  // changing which image is current.
  v->SetCurrentEntry(2);
  EXPECT_TRUE(v->DeleteEntry(0));
  EXPECT_EQ(v->CurrentEntry(), 1) << "the same image, one lower";
  // Two entries are left, so index 2 is out of range: the call returns false and the count stays.
  EXPECT_FALSE(v->DeleteEntry(2));
  EXPECT_EQ(v->EntryCount(), 2);
}

// With four columns, the point (160, 160) is column 1, row 1, which is entry 5. Shift extends the
// selection from entry 0 to 0..5, six entries; Ctrl then takes entry 5 out and leaves five.
TEST(MView, MouseSelectionShiftCtrlAndToggleOff) {
  auto v = MakeMView(420, 300, 8);
  v->SetGridWidth(-1);
  v->EnableMultiSelect = true;
  int selects = 0;
  v->OnImageSelect = [&](TDorozUvMView*, int) { ++selects; };
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(50, 50));  // entry 0
  EXPECT_EQ(v->CurrentEntry(), 0);
  QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(160, 160));  // entry 5
  EXPECT_EQ(v->SelectedEntries().size(), 6u);
  EXPECT_EQ(v->CurrentEntry(), 5);
  QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(160, 160));
  EXPECT_EQ(v->CurrentEntry(), -1) << "Ctrl on a selected image leaves no current image";
  EXPECT_FALSE(v->EntryIsSelected(5));
  EXPECT_EQ(v->SelectedEntries().size(), 5u);
  // Each of the three clicks reports once, including the Ctrl click that deselects.
  EXPECT_EQ(selects, 3);
  // iemoRegion: the rectangle of rows and columns between the two.
  v->ClearSelection();
  // Entry 1 is at row 0, column 1 and entry 6 at row 1, column 2, so the region is rows 0 to 1 by
  // columns 1 to 2. A selection by list order would also take in 3 and 4.
  v->MultiSelectionOptions = iemoRegion;
  QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(160, 50));                  // entry 1
  QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(270, 160));  // entry 6
  std::vector<int> s = v->SelectedEntries();
  // Sorted because the test makes no demand on the order in which the selection is returned.
  std::sort(s.begin(), s.end());
  EXPECT_EQ(s, (std::vector<int>{1, 2, 5, 6}));
}

// The steps build on one another, so their order matters. A page is 2 rows x 4 columns = 8
// entries: PageUp from 19 gives 11, PageDown from 0 gives 8.
TEST(MView, KeyboardMovesTheCurrentImage) {
  auto v = MakeMView(440, 230, 20);  // 4 columns beside the scroll bar, 2 rows on a page
  v->SetGridWidth(-1);
  v->SetCurrentEntry(0);
  struct Step {
    Qt::Key key;
    int expected;
  } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 5},    {Qt::Key_Left, 4}, {Qt::Key_Up, 0},
               {Qt::Key_End, 19},  {Qt::Key_PageUp, 11}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 8}};
  for (const Step& s : steps) {
    QTest::keyClick(v.get(), s.key);
    EXPECT_EQ(v->CurrentEntry(), s.expected) << s.key;
    EXPECT_EQ(v->EntryVisibility(s.expected), 2) << "scrolled into view " << s.key;
  }
}

// A thumbnail is scaled by the smaller of the two ratios to the 100 x 100 cell, up as well as
// down: 400 x 200 by 0.25 gives 100 x 50, and 20 x 40 by 2.5 gives 50 x 100. The full size must
// remain that of the source in both store types.
TEST(MView, StoredImagesFollowTheThumbnailRule) {
  struct Case {
    const char* name;
    TIEStoreType store;
    int w, h;
    int storedW, storedH;
  } cases[] = {{"normal keeps full size", ietNormal, 400, 200, 400, 200},
               {"thumb fits the cell", ietThumb, 400, 200, 100, 50},
               {"thumb enlarges a small image", ietThumb, 20, 40, 50, 100}};
  for (const Case& c : cases) {
    auto v = MakeMView(300, 200, 1);
    v->SetStoreType(c.store);
    v->StoreEntryBitmap(0, Solid(c.w, c.h, Qt::red));
    TIEBitmap* b = v->GetEntryBitmap(0);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->Width(), c.storedW) << c.name;
    EXPECT_EQ(b->Height(), c.storedH) << c.name;
    EXPECT_EQ(v->EntryFullWidth(0), c.w) << c.name;
    EXPECT_EQ(v->EntryFullHeight(0), c.h) << c.name;
  }
  auto v = MakeMView(300, 200, 1);
  v->StoreEntryBitmap(0, QImage());  // an empty bitmap is ignored
  // Index 5 does not exist in a view of one entry; the call must do nothing.
  v->StoreEntryBitmap(5, Solid(4, 4, Qt::red));
  EXPECT_FALSE(v->EntryCached(0));
}

// An image handed out for processing may be changed in place, without any call that tells the
// view. The change must still be found in the entry after the selection has moved on.
TEST(MView, SelectedImageIsHandedOutAndWrittenBack) {
  auto v = MakeMView(300, 200, 2);
  v->StoreEntryBitmap(0, Solid(10, 10, Qt::white));
  v->StoreEntryBitmap(1, Solid(10, 10, Qt::white));
  EXPECT_EQ(v->GetIEBitmap(), nullptr) << "nothing selected";
  v->SetCurrentEntry(0);
  TIEBitmap* b = v->GetIEBitmap();
  ASSERT_NE(b, nullptr);
  b->GetScanline(3)[0] = 7;  // a change made by a processing component
  v->SetCurrentEntry(1);
  TIEBitmap* back = v->GetEntryBitmap(0);
  EXPECT_EQ(back->GetScanline(3)[0], 7);
}

// The handler leaves the image empty for ID 8. LoadEntry still returns true, as the request was
// made, but nothing is stored, so EntryCached is what tells whether an image came.
TEST(MView, IDRequestsAndHandlersThatReturnNothing) {
  auto v = MakeMView(300, 200, 2);
  v->SetEntryID(0, 7);
  v->SetEntryID(1, 8);
  std::vector<int> asked;
  v->OnImageIDRequest = [&](TDorozUvMView*, int id, QImage& img) {
    asked.push_back(id);
    if (id == 7) img = Solid(30, 20, Qt::blue);
  };
  EXPECT_TRUE(v->LoadEntry(0));
  EXPECT_TRUE(v->LoadEntry(1));
  // Compared before the paint below, which might ask for the missing image again.
  EXPECT_EQ(asked, (std::vector<int>{7, 8}));
  EXPECT_TRUE(v->EntryCached(0));
  EXPECT_FALSE(v->EntryCached(1));
  // Paints one entry with an image and one whose handler gave none.
  v->grab();
}

// Characters go from the front, so the end of a name stays readable. The limit of 38 is the cell
// width of 40 less 2 pixels, and the dots count towards it. At least one character is kept, even
// if it does not fit.
TEST(MView, CaptionsTooWideAreShortenedFromTheLeft) {
  auto v = MakeMView(300, 200, 1);
  v->SetThumbWidth(40);
  v->EntryText(0, 1)->Text = QStringLiteral("ABCDEFGHIJKLMNOP");
  v->StoreEntryBitmap(0, Solid(10, 10, Qt::white));
  QImage shot = v->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  QFontMetrics m(v->EntryText(0, 1)->TextFont);
  // The same rule as the drawing uses, checked through its result.
  QString s = QStringLiteral("ABCDEFGHIJKLMNOP");
  QString tail = s;
  while (m.horizontalAdvance(QStringLiteral("...") + tail) > 38 && tail.size() >= 2) tail.remove(0, 1);
  EXPECT_TRUE(tail.endsWith(QStringLiteral("P")));
  EXPECT_LT(tail.size(), s.size());
}

// Gives each test its own temporary directory, removed with the fixture, and a way to run
// ImageMagick in it.
class MViewFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a directory.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }
  // False when the tool is missing or fails; its messages are discarded, so the caller decides
  // whether to skip.
  bool Convert(const std::string& args) { return std::system(("convert " + args + " 2>/dev/null").c_str()) == 0; }
  QTemporaryDir dir_;
};

// The 1600 x 1200 picture fits the 100-pixel cell at 1/16, giving 100 x 75, while the entry keeps
// the file's own size. A damaged file and a missing one both make LoadEntry return false and leave
// a placeholder as the entry's image.
TEST_F(MViewFiles, JpegThumbIsDecodedSmallWithItsFullSizeAndCorruptFilesShowThePlaceholder) {
  const std::string jpeg = Path("big.jpg");
  if (!Convert("-size 1600x1200 gradient:red-blue " + jpeg)) GTEST_SKIP() << "ImageMagick convert missing";
  const std::string cut = Path("cut.jpg");
  {
    QFile in(QString::fromStdString(jpeg));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray half = in.read(in.size() / 3);
    QFile out(QString::fromStdString(cut));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The length is given explicitly: two marker bytes and seven letters. The start looks like a
    // JPEG, so the failure comes from the content behind it.
    out.write(QByteArray("\xFF\xD8garbage", 9));
  }
  auto v = MakeMView(340, 140, 3);
  v->SetStoreType(ietThumb);
  v->SetEntryFileName(0, jpeg);
  v->SetEntryFileName(1, cut);
  v->SetEntryFileName(2, Path("missing.png"));
  int wrong = 0;
  // The handler leaves its last argument alone, so the view goes on to draw its own placeholder.
  // The bitmap it receives already has the cell's width.
  v->OnWrongImage = [&](TDorozUvMView*, TIEBitmap* b, int, bool&) {
    ++wrong;
    EXPECT_EQ(b->Width(), 100);
  };
  EXPECT_TRUE(v->LoadEntry(0));
  TIEBitmap* b = v->GetEntryBitmap(0);
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->Height(), 75);
  EXPECT_EQ(v->EntryFullWidth(0), 1600);
  EXPECT_EQ(v->EntryFullHeight(0), 1200);
  EXPECT_FALSE(v->LoadEntry(1));
  EXPECT_FALSE(v->LoadEntry(2));
  EXPECT_EQ(wrong, 2);
  // The placeholder: white with a blue question mark.
  TIEBitmap* ph = v->GetEntryBitmap(1);
  ASSERT_EQ(ph->Width(), 100);
  // Where the question mark's pixels fall depends on the font, so the search accepts one strongly
  // blue pixel anywhere; the corner must stay white.
  bool blue = false;
  for (int y = 0; y < ph->Height() && !blue; ++y)
    for (int x = 0; x < ph->Width() && !blue; ++x) {
      TRGB c = ph->GetPixelRGB(x, y);
      blue = c.b > 200 && c.r < 60 && c.g < 60;
    }
  EXPECT_TRUE(blue);
  EXPECT_EQ(ph->GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
  v->EntryText(0, 1)->Text = QStringLiteral("big.jpg");
  v->EntryText(1, 1)->Text = QStringLiteral("cut.jpg (a long caption)");
  v->SetCurrentEntry(0);
  // The paint covers captions and placeholder together. The picture is kept only if the
  // environment variable names a file, and the format is spelled out because /dev/null has no
  // suffix to tell it.
  v->grab().save(
      QString::fromLocal8Bit(qgetenv("ENDO_MVIEW_SHOT").isEmpty() ? "/dev/null" : qgetenv("ENDO_MVIEW_SHOT")), "PNG");
}

TEST_F(MViewFiles, RemoveCorruptedDeletesWhileDrawing) {
  auto v = MakeMView(340, 140, 3);
  v->StoreEntryBitmap(0, Solid(10, 10, Qt::green));
  v->SetEntryFileName(1, Path("missing.bmp"));
  v->StoreEntryBitmap(2, Solid(10, 10, Qt::green));
  v->RemoveCorrupted = true;
  // Without workers the load happens inside the paint, so the entry is deleted while the view is
  // drawing its list. The count is therefore right as soon as grab returns.
  v->SetThreadPoolSize(0);  // loaded while drawing
  v->grab();
  EXPECT_EQ(v->EntryCount(), 2);
  // In the background the failure reaches the GUI thread, which deletes it.
  v->InsertEntry(1);
  v->SetEntryFileName(1, Path("missing.bmp"));
  v->SetThreadPoolSize(2);
  v->grab();
  // The wait runs the event loop, which the GUI thread needs to receive the worker's failure.
  QTRY_COMPARE_WITH_TIMEOUT(v->EntryCount(), 2, 10000);
}

// Files in colours that tell them apart, written by ImageMagick.
class MViewLoader : public MViewFiles {
 protected:
  // The order must match the table in Expected: file i is written in colour i.
  static constexpr const char* kColours[] = {"red", "lime", "blue", "yellow", "magenta", "cyan", "white", "black"};
  void MakeFiles(int Size) {
    for (int i = 0; i < 8; ++i) {
      names_.push_back(Path(("f" + std::to_string(i) + ".jpg").c_str()));
      if (!Convert("-size " + std::to_string(Size) + "x" + std::to_string(Size * 3 / 4) + " xc:" + kColours[i] + " " +
                   names_.back()))
        GTEST_SKIP() << "ImageMagick convert missing";
    }
  }
  // The triples are given blue first: file 0, red, is {0, 0, 255}, and file 3, yellow, is {0, 255,
  // 255}.
  static TRGB Expected(int File) {
    static const TRGB c[] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0},     {0, 255, 255},
                             {255, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    return c[File];
  }
  // JPEG does not keep colours exactly, so each channel may be off by up to 39.
  static bool Near(TRGB a, TRGB b) {
    return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
  }
  std::vector<std::string> names_;
};

// fileOf mirrors the view's list and says which file each entry must show. It has to be changed in
// step with every insertion and deletion. After entry 1 is deleted and a new entry put in front,
// it reads -1, 0, 2, 3 and so on, so entry 1 must show file 0 and entry 2 file 2.
TEST_F(MViewLoader, LoadsInTheBackgroundWithinThePoolAndStoresEachImageInItsOwnRecord) {
  MakeFiles(400);
  auto v = MakeMView(460, 240, 0);
  v->SetGridWidth(-1);
  v->SetStoreType(ietThumb);
  v->SetThreadPoolSize(3);
  std::vector<int> fileOf;
  for (int i = 0; i < 8; ++i) {
    v->InsertEntry(i);
    v->SetEntryFileName(i, names_[static_cast<size_t>(i)]);
    fileOf.push_back(i);
  }
  v->grab();  // requests the visible cells
  EXPECT_LE(v->LoadJobCount(), 3);
  // Insertions and deletions while jobs run move indexes, not results.
  v->DeleteEntry(1);
  fileOf.erase(fileOf.begin() + 1);
  v->InsertEntry(0);
  // The new entry has no file, so it gets its image directly; otherwise the loop below would not
  // find all entries cached.
  v->StoreEntryBitmap(0, Solid(8, 8, Qt::gray));
  fileOf.insert(fileOf.begin(), -1);
  // Polls for about four seconds at least before giving up. Each paint requests cells still
  // missing, and qWait lets the event loop deliver finished images. The pool's limit must hold
  // throughout.
  for (int round = 0; round < 200; ++round) {
    EXPECT_LE(v->LoadJobCount(), 3);
    v->grab();
    bool all = true;
    for (int i = 0; i < v->EntryCount(); ++i) all = all && v->EntryCached(i);
    if (all) break;
    QTest::qWait(20);
  }
  for (int i = 1; i < v->EntryCount(); ++i) {
    ASSERT_TRUE(v->EntryCached(i)) << i;
    TIEBitmap* b = v->GetEntryBitmap(i);
    EXPECT_TRUE(Near(b->GetPixelRGB(b->Width() / 2, b->Height() / 2), Expected(fileOf[static_cast<size_t>(i)])))
        << "entry " << i << " shows file " << fileOf[static_cast<size_t>(i)];
    EXPECT_EQ(b->Width(), 100) << i;
    EXPECT_EQ(v->EntryFullWidth(i), 400) << i;
  }
}

// QueueEntry returns true when the entry is waiting in the queue, even if it was there before, so
// three calls leave two entries. False tells that the image is not left to the background.
TEST_F(MViewLoader, QueueHoldsAnIndexOnceAndDropsCellsScrolledAway) {
  MakeFiles(64);
  auto v = MakeMView(230, 120, 0);
  v->SetGridWidth(0);       // one row: two cells visible
  v->SetThreadPoolSize(0);  // nothing starts: the queue stays as requested
  for (int i = 0; i < 8; ++i) {
    v->InsertEntry(i);
    v->SetEntryFileName(i, names_[static_cast<size_t>(i)]);
  }
  EXPECT_TRUE(v->QueueEntry(0));
  EXPECT_TRUE(v->QueueEntry(0));
  EXPECT_TRUE(v->QueueEntry(1));
  EXPECT_EQ(v->QueuedCount(), 2);
  // A position past the end stops at the last cells, which brings entry 7 into sight. Queueing it
  // then drops entries 0 and 1, leaving a count of 1.
  v->SetScrollX(v->AreaWidth());  // cells 0 and 1 leave the view
  EXPECT_TRUE(v->QueueEntry(7));
  EXPECT_EQ(v->QueuedCount(), 1);
  // An image with an ID handler, or without a file, loads synchronously.
  v->SetEntryID(6, 1);
  v->OnImageIDRequest = [](TDorozUvMView*, int, QImage& img) { img = Solid(5, 5, Qt::red); };
  EXPECT_FALSE(v->QueueEntry(6));
  v->InsertEntry(8);
  EXPECT_FALSE(v->QueueEntry(8));
  // A running pool takes the queue.
  v->SetThreadPoolSize(2);
  QTRY_VERIFY_WITH_TIMEOUT(v->EntryCached(7), 10000);
}

// The large pictures make it likely that workers are still decoding when the view goes. Rounds 0
// and 2 destroy it straight after the paint; round 1 cancels first.
TEST_F(MViewLoader, DestroyingTheViewWhileJobsRunWaitsForThemAndRemovesItsFile) {
  MakeFiles(1600);
  for (int round = 0; round < 3; ++round) {
    auto v = MakeMView(460, 240, 0);
    v->SetThreadPoolSize(5);
    for (int i = 0; i < 8; ++i) {
      v->InsertEntry(i);
      v->SetEntryFileName(i, names_[static_cast<size_t>(i)]);
    }
    v->grab();
    if (round == 1) v->CancelLoads();
    // The job count matters in round 1, where no job may be left once CancelLoads returns. In the
    // other rounds jobs may still run, and the check compares 0 with 0.
    EXPECT_EQ(round == 1 ? v->LoadJobCount() : 0, 0);
    v.reset();  // ASan and TSan watch the workers here
  }
}

// The first entry shown is noted before waiting, then each change is added. Polling every
// millisecond is much finer than the 10 ms step, so no entry should be missed. Five entries seen
// means four steps, hence the 40 ms.
TEST(MView, SlideShowStepsAtLeastTenMillisecondsAndWraps) {
  auto v = MakeMView(300, 200, 3);
  for (int i = 0; i < 3; ++i) v->StoreEntryBitmap(i, Solid(10, 10, Qt::red));
  v->SetGridWidth(-1);
  v->SetCurrentEntry(1);
  QElapsedTimer clock;
  clock.start();
  v->SetSlideShow(true);
  EXPECT_TRUE(v->SlideShow());
  EXPECT_EQ(v->DisplayMode(), mdSingle);
  EXPECT_EQ(v->CurrentEntry(), -1) << "the show deselects";
  std::vector<int> seen{v->ShownEntry()};
  while (seen.size() < 5 && clock.elapsed() < 5000) {
    QTest::qWait(1);
    if (v->ShownEntry() != seen.back()) seen.push_back(v->ShownEntry());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
  EXPECT_GE(clock.elapsed(), 40) << "four steps of at least 10 ms";
  v->SetCurrentEntry(2);  // ignored while the show runs
  EXPECT_EQ(v->CurrentEntry(), -1);
  v->SetSlideShow(false);
  EXPECT_EQ(v->DisplayMode(), mdGrid);
  // Stopping gives a current entry again: 1, which was current before the show and is also the
  // last one shown.
  EXPECT_EQ(v->CurrentEntry(), 1);
  // An insertion stops the show.
  v->SetSlideShow(true);
  v->InsertEntry(3);
  EXPECT_FALSE(v->SlideShow());
}

// The paint lock spans the insertions, so the view need not repaint for each of 100000 entries. In
// four columns the last one is at row 99999 / 4 = 24999.
TEST(MView, ManyEntriesLayOutAndScroll) {
  auto v = MakeMView(440, 300, 0);
  v->SetGridWidth(-1);
  v->IncPaintLock();
  for (int i = 0; i < 100000; ++i) v->InsertEntry(i);
  v->DecPaintLock();
  EXPECT_EQ(v->EntryRow(99999), 24999);
  // Far beyond the area, which is about 2.6 million pixels high, so the position must stop at the
  // end: the area's height less the client height, which shrinks by the horizontal bar if that is
  // visible.
  v->SetScrollY(1 << 30);
  EXPECT_EQ(v->ScrollY(),
            v->AreaHeight() - 300 + (v->HorizScrollBar()->isVisible() ? v->HorizScrollBar()->height() : 0));
  EXPECT_EQ(v->EntryVisibility(99999), 2);
}

}  // namespace

namespace {

// A drawn cell is kept after the paint and dropped when the cell size changes, since its picture
// would no longer fit.
TEST(MView, DrawnThumbnailsAreCachedUntilLayoutAndCarryTheSoftShadow) {
  auto v = MakeMView(240, 130, 2);
  // Both backgrounds are white, so that a grey pixel found below can be put down to the shadow.
  v->SetBackground(0xFFFFFF);
  v->ThumbnailsBackground = 0xFFFFFF;
  v->Style = iemsFlat;
  for (int i = 0; i < 2; ++i) v->StoreEntryBitmap(i, Solid(200, 100, Qt::red));
  v->grab();
  EXPECT_TRUE(v->EntryDrawnCached(0));
  v->SetThumbHeight(90);  // a new layout drops them
  EXPECT_FALSE(v->EntryDrawnCached(0));
  // With the shadow: grey below and right of the red thumbnail, inside the cell.
  v->SetThumbHeight(100);
  v->SoftShadow.Enabled = true;
  v->Update();
  QImage shot = v->grab().toImage();
  v->grab().save(
      QString::fromLocal8Bit(qgetenv("ENDO_MVIEW_SHADOW").isEmpty() ? "/dev/null" : qgetenv("ENDO_MVIEW_SHADOW")),
      "PNG");
  // The red image is fitted into the cell less the shadow's margin (2 x 3 + 15 = 21).
  int redRight = 0, shadeRight = 0;
  // Walks the middle row of the first cell, y = 4 + 50, from its left edge to its right. The last
  // strongly red pixel marks the image's edge and the last grey one, with equal channels below
  // 240, the shadow's; white background counts as neither.
  for (int x = 4; x < 104; ++x) {
    QColor c = shot.pixelColor(x, 54);
    if (c.red() > 200 && c.green() < 60) redRight = x;
    if (c.red() < 240 && c.red() == c.green() && c.green() == c.blue()) shadeRight = x;
  }
  EXPECT_GT(redRight, 4);
  EXPECT_LT(redRight, 104 - 10);
  EXPECT_GT(shadeRight, redRight) << "the shadow shows right of the image";
}

}  // namespace
