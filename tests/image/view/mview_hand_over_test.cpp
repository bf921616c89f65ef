// The hand-over of a finished background load to the thumbnail view: the
// late result of a job cancelled meanwhile is dropped, an image stored while
// the job ran stays, a paint never takes a result a worker is still handing
// over, and the public LoadEntry refuses indexes outside the list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "image/view/dorozuv_mview.h"
#include "image/view/dorozuv_mview_loader.h"
#include "tests/support/test_support.h"

namespace {

// Generous: the bound only ends a test that would otherwise hang.
constexpr auto kBound = std::chrono::seconds(30);
constexpr int kBoundMs = 30000;

// Counts the load steps reached and holds the threads reaching one chosen
// step until it is opened.
class LoadSteps {
 public:
  explicit LoadSteps(TMViewLoadStep held) : held_(held) {
    MViewLoadStepHookForTests = [this](TMViewLoadStep s) { Reached(s); };
  }
  ~LoadSteps() {
    Open();
    MViewLoadStepHookForTests = nullptr;
  }
  LoadSteps(const LoadSteps&) = delete;
  LoadSteps& operator=(const LoadSteps&) = delete;

  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits (without running the GUI thread's events) until the step was
  // reached n times.
  bool WaitFor(TMViewLoadStep s, int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kBound, [&] { return count_[s] >= n; });
  }

 private:
  void Reached(TMViewLoadStep s) {
    std::unique_lock lock(m_);
    ++count_[s];
    cv_.notify_all();
    if (s == held_) cv_.wait_for(lock, kBound, [this] { return open_; });
  }

  TMViewLoadStep held_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<TMViewLoadStep, int> count_;
  bool open_ = false;
};

// A shown view of two cells loading one file at a time. A test declares it
// after its LoadSteps: the view waits for its workers as it goes, before the
// hook goes.
class Thumbnails : public TDorozUvMView {
 public:
  Thumbnails() {
    resize(230, 120);
    SetThreadPoolSize(1);
    show();
  }
  void Add(int index, const std::string& file) {
    InsertEntry(index);
    SetEntryFileName(index, file);
  }
  // The colour in the middle of the entry's stored image (invalid when none).
  QColor Shown(int index) {
    if (!EntryCached(index)) return {};
    TIEBitmap* b = GetEntryBitmap(index);
    if (!b) return {};
    const TRGB c = b->GetPixelRGB(b->Width() / 2, b->Height() / 2);
    return QColor(c.r, c.g, c.b);
  }
  // Paints until the entry holds an image; its colour then.
  QColor Loaded(int index) {
    endo::test::WaitFor(
        [&] {
          grab();
          return EntryCached(index);
        },
        kBoundMs);
    return Shown(index);
  }
};

class MViewHandOver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Picture(const char* name, Qt::GlobalColor colour) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(colour);
    EXPECT_TRUE(picture.save(path));
    return path.toStdString();
  }
  QTemporaryDir dir_;
};

// A job cancelled while its worker makes the thumbnail finishes anyway; what
// it made belongs to a record that has changed its file or is gone, and is
// dropped.
TEST_F(MViewHandOver, TheLateResultOfACancelledJobIsDropped) {
  const std::string red = Picture("red.png", Qt::red);
  const std::string blue = Picture("blue.png", Qt::blue);
  const std::string green = Picture("green.png", Qt::green);
  const struct {
    const char* name;
    std::function<void(TDorozUvMView&)> change;
    QColor first;  // the first entry's picture afterwards
  } cases[] = {
      {"the record's file changed", [&](TDorozUvMView& v) { v.SetEntryFileName(0, blue); }, Qt::blue},
      {"the record deleted", [](TDorozUvMView& v) { v.DeleteEntry(0); }, Qt::green},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSteps steps(TMViewLoadStep::HandingOver);
    Thumbnails v;
    v.Add(0, red);
    v.Add(1, green);
    v.grab();  // queues both cells; one job at a time, the red one first
    ASSERT_TRUE(steps.WaitFor(TMViewLoadStep::HandingOver, 1));
    c.change(v);
    steps.Open();
    ASSERT_TRUE(steps.WaitFor(TMViewLoadStep::Finished, 1));
    QCoreApplication::processEvents();  // what the red job handed over, if anything
    EXPECT_EQ(v.Loaded(0), c.first);
  }
}

// An image stored into the record while its file loads is newer than the
// file's and stays.
TEST_F(MViewHandOver, AnImageStoredWhileTheFileLoadsStays) {
  LoadSteps steps(TMViewLoadStep::HandingOver);
  Thumbnails v;
  v.Add(0, Picture("red.png", Qt::red));
  v.grab();
  ASSERT_TRUE(steps.WaitFor(TMViewLoadStep::HandingOver, 1));
  QImage gray(40, 30, QImage::Format_RGB888);
  gray.fill(Qt::gray);
  v.StoreEntryBitmap(0, gray);
  steps.Open();
  ASSERT_TRUE(steps.WaitFor(TMViewLoadStep::Finished, 1));
  QCoreApplication::processEvents();
  v.grab();
  EXPECT_EQ(v.Shown(0), QColor(Qt::gray));
}

// While a worker hands its result over (holding the loader's lock) a paint
// neither waits for it nor takes the half-handed result; it comes in once
// the worker has let go.
TEST_F(MViewHandOver, APaintTakesNoResultAWorkerIsStillHandingOver) {
  LoadSteps steps(TMViewLoadStep::HandedOver);
  Thumbnails v;
  v.Add(0, Picture("red.png", Qt::red));
  v.grab();
  ASSERT_TRUE(steps.WaitFor(TMViewLoadStep::HandedOver, 1));
  v.grab();  // a paint
  EXPECT_FALSE(v.EntryCached(0)) << "a paint took a result while its worker held the lock";
  steps.Open();
  EXPECT_EQ(v.Loaded(0), QColor(Qt::red));
}

TEST(MViewLoadEntry, IndexesOutsideTheListLoadNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TDorozUvMView v;
  v.SetThreadPoolSize(0);
  for (int count : {0, 1}) {
    SCOPED_TRACE(count);
    if (v.EntryCount() < count) {
      v.InsertEntry(0);
      v.SetEntryFileName(0, dir.filePath(QStringLiteral("missing.png")).toStdString());
    }
    for (int index : {-1, count, count + 1, INT_MIN, INT_MAX}) EXPECT_FALSE(v.LoadEntry(index)) << index;
  }
  EXPECT_EQ(v.EntryCount(), 1);
  EXPECT_FALSE(v.EntryCached(0));
}

}  // namespace
