// The thumbnail view's background loading over more files than are in
// sight: it reads ahead of the rows shown, on no more worker threads than it
// is given; a file gone or unreadable gives its error cell without holding
// up the others; and closing the view mid-load ends its threads.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/view/dorozuv_mview.h"
#include "image/view/dorozuv_mview_loader.h"
#include "tests/support/test_support.h"

namespace {

// Generous: the bound only ends a test that would otherwise hang.
constexpr int kBoundMs = 30000;
constexpr auto kBound = std::chrono::seconds(30);

// Sets the load-step hook for one test and takes it away again.
class StepHook {
 public:
  explicit StepHook(std::function<void(TMViewLoadStep)> Hook) { MViewLoadStepHookForTests = std::move(Hook); }
  ~StepHook() { MViewLoadStepHookForTests = nullptr; }
  StepHook(const StepHook&) = delete;
  StepHook& operator=(const StepHook&) = delete;
};

int ThreadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class MViewReadAhead : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Count pictures of 320 × 240, each of its own colour (hue along the list).
  std::vector<std::string> Pictures(int Count, const char* Format = "PNG") {
    std::vector<std::string> out;
    for (int i = 0; i < Count; ++i) {
      const QString path = dir_.filePath(QStringLiteral("p%1.%2").arg(i).arg(QString::fromLatin1(Format).toLower()));
      QImage picture(320, 240, QImage::Format_RGB888);
      picture.fill(Colour(i));
      EXPECT_TRUE(picture.save(path, Format));
      out.push_back(path.toStdString());
    }
    return out;
  }
  static QColor Colour(int i) { return QColor::fromHsv((i * 37) % 360, 255, 255); }
  // A view of 100 × 100 cells, PerRow to a row, Rows rows in sight.
  static std::unique_ptr<TDorozUvMView> View(const std::vector<std::string>& Files, int Pool, int PerRow = 2,
                                             int Rows = 1) {
    auto v = std::make_unique<TDorozUvMView>();
    v->resize(PerRow * 104 + 32, Rows * 104 - 4);
    v->SetGridWidth(PerRow);
    v->SetStoreType(ietThumb);
    v->SetThreadPoolSize(Pool);
    v->IncPaintLock();
    for (int i = 0; i < int(Files.size()); ++i) {
      v->InsertEntry(i);
      v->SetEntryFileName(i, Files[size_t(i)]);
    }
    v->DecPaintLock();
    v->show();
    return v;
  }
  static bool AllCached(TDorozUvMView& v) {
    for (int i = 0; i < v.EntryCount(); ++i)
      if (!v.EntryCached(i)) return false;
    return true;
  }
  // The colour in the middle of the entry's stored image.
  static QColor Shown(TDorozUvMView& v, int i) {
    TIEBitmap* b = v.GetEntryBitmap(i);
    if (!b) return {};
    const TRGB c = b->GetPixelRGB(b->Width() / 2, b->Height() / 2);
    return QColor(c.r, c.g, c.b);
  }
  static bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
  }
  QTemporaryDir dir_;
};

// Rows below the one in sight come in while the user looks at it, without
// a paint asking for them: scrolled into sight, they are there already, and
// each holds its own file.
TEST_F(MViewReadAhead, ARowScrolledIntoSightAfterAPauseIsInAlready) {
  const auto files = Pictures(8);
  auto v = View(files, 2);
  v->grab();  // the one paint: cells 0 and 1 are in sight
  ASSERT_EQ(v->EntryVisibility(2), 0) << "the second row must be out of sight for this test";
  ASSERT_TRUE(endo::test::WaitFor([&] { return AllCached(*v); }, kBoundMs))
      << "the rows out of sight were not read ahead";
  for (int row = 1; row < 4; ++row) {
    v->SetScrollY(row * (100 + v->VertBorder()));
    ASSERT_GT(v->EntryVisibility(2 * row), 0) << row;
    for (int i : {2 * row, 2 * row + 1}) {
      ASSERT_TRUE(v->EntryCached(i)) << "entry " << i << " came into sight unloaded";
      EXPECT_TRUE(Near(Shown(*v, i), Colour(i))) << "entry " << i;
    }
  }
}

// However many files, the view decodes on at most the threads it is given.
TEST_F(MViewReadAhead, NoMoreWorkerThreadsThanTheJobsGiven) {
  const auto files = Pictures(16);
  for (int pool : {1, 3}) {
    SCOPED_TRACE(pool);
    std::mutex m;
    std::set<long> workers;
    int running = 0, most = 0;
    StepHook hook([&](TMViewLoadStep s) {
      std::lock_guard lock(m);
      if (s == TMViewLoadStep::HandingOver) {
        workers.insert(::syscall(SYS_gettid));
        most = std::max(most, ++running);
      } else if (s == TMViewLoadStep::Finished && running > 0) {
        --running;
      }
    });
    {
      auto v = View(files, pool, 4, 4);  // every cell in sight
      v->grab();
      ASSERT_TRUE(endo::test::WaitFor([&] { return AllCached(*v); }, kBoundMs));
    }
    std::lock_guard lock(m);
    EXPECT_LE(int(workers.size()), pool) << "threads that decoded a file";
    EXPECT_LE(most, pool) << "jobs at once";
  }
}

// Opens when told; until then every worker reaching the held step waits.
class Gate {
 public:
  void Hold() {
    std::unique_lock lock(m_);
    ++held_;
    cv_.notify_all();
    cv_.wait_for(lock, kBound, [this] { return open_; });
  }
  bool WaitHeld(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kBound, [&] { return held_ >= n; });
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int held_ = 0;
  bool open_ = false;
};

// Files removed or cut short after the view listed them, one in sight and
// one read ahead: each cell shows the error picture, and every other file
// still comes in.
TEST_F(MViewReadAhead, AFileGoneOrUnreadableMidLoadGivesItsErrorCellAndTheRestComeIn) {
  auto files = Pictures(8, "JPG");
  Gate gate;
  StepHook hook([&](TMViewLoadStep s) {
    if (s == TMViewLoadStep::StartingJob) gate.Hold();
  });
  auto v = View(files, 1);
  std::set<int> errorCells;
  v->OnWrongImage = [&](TDorozUvMView*, TIEBitmap* Bitmap, int Index, bool& Handled) {
    errorCells.insert(Index);
    QImage error(Bitmap->Width(), Bitmap->Height(), QImage::Format_RGB888);
    error.fill(QColor(0xFF, 0, 0xFF));
    Bitmap->Assign(error);
    Handled = true;
  };
  v->grab();
  ASSERT_TRUE(gate.WaitHeld(1));                                     // the first job is starting; the rest is queued
  ASSERT_TRUE(QFile::remove(QString::fromStdString(files[1])));      // in sight
  ASSERT_TRUE(QFile::resize(QString::fromStdString(files[5]), 40));  // read ahead
  gate.Open();
  ASSERT_TRUE(endo::test::WaitFor([&] { return AllCached(*v) && errorCells.size() == 2; }, kBoundMs))
      << errorCells.size() << " error cells";
  EXPECT_EQ(errorCells, (std::set<int>{1, 5}));
  for (int i = 0; i < v->EntryCount(); ++i) {
    if (i == 1 || i == 5)
      EXPECT_EQ(Shown(*v, i), QColor(0xFF, 0, 0xFF)) << "entry " << i;
    else
      EXPECT_TRUE(Near(Shown(*v, i), Colour(i))) << "entry " << i;
  }
}

// A view closed while its workers decode waits for them: once it is gone,
// so are they.
TEST_F(MViewReadAhead, ClosingTheViewMidLoadEndsItsThreads) {
  const auto files = Pictures(24, "JPG");
  const int before = ThreadCount();
  Gate gate;
  StepHook hook([&](TMViewLoadStep s) {
    if (s == TMViewLoadStep::HandingOver) gate.Hold();
  });
  auto v = View(files, 4);
  v->grab();
  ASSERT_TRUE(gate.WaitHeld(4)) << "four workers were not busy at once";
  EXPECT_GE(ThreadCount(), before + 4);
  // The destructor cancels the jobs and waits for the workers, which go on
  // once the gate opens.
  gate.Open();
  v->close();
  v.reset();
  EXPECT_TRUE(endo::test::WaitFor([&] { return ThreadCount() <= before; }, kBoundMs))
      << ThreadCount() - before << " threads left";
}

}  // namespace
