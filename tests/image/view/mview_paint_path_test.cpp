// What the thumbnail view keeps off its paint: the layout is the same before
// and after the view is shown (so the first paint lays nothing out again),
// background loads run below the GUI thread's priority, and a paint neither
// decodes, stores nor fits a full picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_file_buffer.h"
#include "image/view/dorozuv_mview.h"
#include "image/view/dorozuv_mview_loader.h"
#include "tests/support/test_support.h"

namespace {

TEST(MViewPaintPath, AHiddenViewLaysOutForTheScrollBarItWillShow) {
  // 420 pixels, 100 + 4 per cell: 4 columns without the vertical bar, 3
  // beside it; 40 images need the bar.
  TDorozUvMView v;
  v.resize(420, 300);
  v.SetGridWidth(-1);
  for (int i = 0; i < 40; ++i) v.InsertEntry(i);
  const int bar = v.VertScrollBar()->sizeHint().width();
  ASSERT_LT((420 - bar - 4) / 104, 4) << "the bar must cost a column for this test";
  const int columns = (420 - bar - 4) / 104;
  EXPECT_EQ(v.ColumnsPerRow(), columns) << "hidden";
  EXPECT_EQ(v.EntryColumn(columns), 0) << "hidden";
  v.show();
  EXPECT_EQ(v.ColumnsPerRow(), columns) << "shown";
  EXPECT_EQ(v.EntryColumn(columns), 0) << "shown";
  EXPECT_EQ(v.EntryRow(columns), 1) << "shown";
}

// The nice value of each thread of this process (field 19 of its stat line).
std::vector<int> ThreadNiceValues() {
  std::vector<int> out;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // After the command in parentheses: state is field 3, nice field 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 16) out.push_back(fields[16].toInt());
  }
  return out;
}

int OwnNice() {
  QFile stat(QStringLiteral("/proc/thread-self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2).split(' ').value(16).toInt();
}

TEST(MViewPaintPath, BackgroundLoadsRunBelowTheGuiThreadsPriority) {
  const int gui = OwnNice();
  if (gui >= 19) GTEST_SKIP() << "already at the lowest priority";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("p.png"));
  QImage picture(64, 48, QImage::Format_RGB888);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(file));
  TDorozUvMView v;
  v.resize(230, 120);
  v.show();
  v.InsertEntry(0);
  v.SetEntryFileName(0, file.toStdString());
  v.grab();  // queues the cell: the loader's workers start
  ASSERT_TRUE(endo::test::WaitFor([&] { return v.EntryCached(0); }, 10000));
  int lowered = 0;
  for (int nice : ThreadNiceValues())
    if (nice > gui) ++lowered;
  // The loader's workers (kept while the view lives).
  EXPECT_GE(lowered, 1) << "no thread of the loader runs below the GUI thread";
  EXPECT_EQ(OwnNice(), gui) << "the GUI thread keeps its priority";
}

TEST(MViewPaintPath, ARequestMadeInAPaintWakesTheIdleLoaderAfterIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    files.push_back(dir.filePath(QStringLiteral("p%1.png").arg(i)).toStdString());
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(i ? Qt::red : Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(files.back())));
  }
  TDorozUvMView v;
  v.resize(230, 120);
  v.show();
  v.InsertEntry(0);
  v.SetEntryFileName(0, files[0]);
  v.grab();
  ASSERT_TRUE(endo::test::WaitFor([&] { return v.EntryCached(0) && v.LoadJobCount() == 0; }, 10000));
  // The loader now waits with nothing to do; the next paint asks for cell 1.
  v.InsertEntry(1);
  v.SetEntryFileName(1, files[1]);
  v.grab();
  EXPECT_TRUE(endo::test::WaitFor([&] { return v.EntryCached(1); }, 5000)) << "the loader slept through the request";
}

// Counts the loads the workers have finished and handed over, for a GUI
// thread that handles no event meanwhile.
class FinishedLoads {
 public:
  void Add() {
    std::lock_guard lock(m_);
    ++count_;
    cv_.notify_all();
  }
  bool WaitFor(int Count) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= Count; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

TEST(MViewPaintPath, APaintShowsFullPicturesFromTheirPreviewsAndLeavesDecodingAndStoringToOthers) {
  // Two pictures larger than their cells, kept whole (ietNormal); the first
  // is the current image.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  constexpr int kW = 640, kH = 480;
  const QRgb colours[] = {qRgb(220, 0, 0), qRgb(0, 0, 220)};
  std::vector<std::string> files;
  for (QRgb c : colours) {
    files.push_back(dir.filePath(QStringLiteral("p%1.png").arg(files.size())).toStdString());
    QImage picture(kW, kH, QImage::Format_RGB888);
    picture.fill(c);
    ASSERT_TRUE(picture.save(QString::fromStdString(files.back())));
  }
  FinishedLoads finished;
  MViewLoadStepHookForTests = [&](TMViewLoadStep s) {
    if (s == TMViewLoadStep::Finished) finished.Add();
  };
  {
    TDorozUvMView v;
    v.resize(230, 120);
    v.SetStoreType(ietNormal);
    v.show();
    for (int i = 0; i < 2; ++i) {
      v.InsertEntry(i);
      v.SetEntryFileName(i, files[static_cast<size_t>(i)]);
    }
    v.SetCurrentEntry(0);
    v.grab();
    EXPECT_FALSE(v.EntryCached(0)) << "the paint decoded the current picture";
    // Both pictures decoded and handed over; the GUI thread has not taken them.
    ASSERT_TRUE(finished.WaitFor(2));
    // The paint takes the loader's lists only when they are free at once, and
    // an idle worker woken by another's end holds them for a moment (longer
    // on a busy machine, at its lower priority). So paint until a paint
    // finds them free; no event is handled between, so no hand-over outside
    // a paint can take the pictures meanwhile.
    QImage shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      shown = v.grab().toImage();  // a paint taking both when the lists are free
    } while (v.EntryFullWidth(1) == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(v.EntryCached(0) || v.EntryCached(1)) << "the paint stored a full picture";
    EXPECT_EQ(v.EntryFullWidth(1), kW) << "the full size is known with the preview";
    for (int i = 0; i < 2; ++i) {
      // The middle of each cell (100 × 100 at 4 + 104 i, 4).
      const QRgb middle = shown.pixel(4 + 104 * i + 50, 4 + 50);
      EXPECT_EQ(qRed(middle), qRed(colours[i])) << "cell " << i << " does not show its picture";
      EXPECT_EQ(qBlue(middle), qBlue(colours[i])) << "cell " << i << " does not show its picture";
    }
    // The pictures are stored after the paints, whole.
    ASSERT_TRUE(endo::test::WaitFor([&] { return v.EntryCached(0) && v.EntryCached(1); }, 10000));
    TIEBitmap* stored = v.GetEntryBitmap(1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Width(), kW);
    EXPECT_EQ(stored->Height(), kH);
  }
  MViewLoadStepHookForTests = nullptr;
}

TEST(MViewPaintPath, AStoredPictureFarLargerThanItsCellIsFittedAfterThePaint) {
  const struct {
    const char* name;
    QSize size;
    bool fittedInThePaint;
  } cases[] = {{"a picture of the cell's size", QSize(100, 75), true},
               {"a picture of 1600 × 1200", QSize(1600, 1200), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDorozUvMView v;
    v.resize(230, 120);
    v.SetStoreType(ietNormal);
    v.show();
    v.InsertEntry(0);
    QImage picture(c.size, QImage::Format_RGB888);
    picture.fill(Qt::green);
    v.StoreEntryBitmap(0, picture);
    v.grab();
    EXPECT_EQ(v.EntryDrawnCached(0), c.fittedInThePaint);
    ASSERT_TRUE(endo::test::WaitFor([&] { return v.EntryDrawnCached(0); }, 10000));
    EXPECT_EQ(v.grab().toImage().pixelColor(4 + 50, 4 + 50), QColor(Qt::green)) << "the cell shows its picture";
  }
}

// Holds the image caches' writer threads before each block while it lives.
// Made after the views it holds, which wait for their writers as they end;
// the hook is cleared once they have ended.
class HeldCacheWriter {
 public:
  HeldCacheWriter() : gate_(std::make_shared<Gate>()) {
    IEWriteBehindStepForTests = [gate = gate_](int64_t) {
      std::unique_lock lock(gate->m);
      gate->cv.wait(lock, [&] { return gate->released; });
    };
  }
  ~HeldCacheWriter() { Release(); }
  void Release() {
    std::lock_guard lock(gate_->m);
    gate_->released = true;
    gate_->cv.notify_all();
  }

 private:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
  };
  std::shared_ptr<Gate> gate_;
};

// The image cache writes its blocks on a thread of its own: while its disk
// holds them back, the pictures wait unstored and the GUI thread goes on;
// they are stored once the writes go on.
TEST(MViewPaintPath, FullPicturesWaitUnstoredWhileTheImageCachesWritesAreHeldBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  constexpr int kPictures = 10;  // 55 MB as the cache's blocks: more than it lets wait to be stored after
  std::vector<std::string> files;
  QImage picture(1600, 1200, QImage::Format_RGB888);
  for (int i = 0; i < kPictures; ++i) {
    picture.fill(qRgb(20 * i, 100, 200));
    files.push_back(dir.filePath(QStringLiteral("p%1.png").arg(i)).toStdString());
    ASSERT_TRUE(picture.save(QString::fromStdString(files.back())));
  }
  FinishedLoads finished;
  MViewLoadStepHookForTests = [&](TMViewLoadStep s) {
    if (s == TMViewLoadStep::Finished) finished.Add();
  };
  {
    TDorozUvMView v;
    HeldCacheWriter held;
    v.resize(1100, 250);
    v.SetStoreType(ietNormal);
    v.show();
    for (int i = 0; i < kPictures; ++i) {
      v.InsertEntry(i);
      v.SetEntryFileName(i, files[static_cast<size_t>(i)]);
    }
    auto stored = [&] {
      int n = 0;
      for (int i = 0; i < kPictures; ++i) n += v.EntryCached(i) ? 1 : 0;
      return n;
    };
    v.grab();
    ASSERT_TRUE(finished.WaitFor(kPictures));
    ASSERT_TRUE(endo::test::WaitFor([&] { return stored() > 0; }, 20000));
    // Every step the view queued for itself has run.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_LT(stored(), kPictures) << "stored while the cache's writes were held back";
    held.Release();
    EXPECT_TRUE(endo::test::WaitFor([&] { return stored() == kPictures; }, 20000)) << stored() << " stored";
    TIEBitmap* last = v.GetEntryBitmap(kPictures - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Width(), 1600);
  }
  IEWriteBehindStepForTests = nullptr;
  MViewLoadStepHookForTests = nullptr;
}

}  // namespace
