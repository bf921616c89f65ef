// A paint of the thumbnail view never waits for the background loader: with
// a loader's worker held in the middle of a job, a paint
// returns at once and shows the cell without its image; the image comes in
// once the loader goes on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "image/view/dorozuv_mview.h"
#include "image/view/dorozuv_mview_loader.h"
#include "tests/support/test_support.h"

namespace {

// How long a held loader waits to be let go: far longer than a paint.
constexpr auto kHold = std::chrono::seconds(30);
constexpr qint64 kPaintBoundMs = 10000;

// Holds every thread reaching one step of a load until opened.
class LoaderGate {
 public:
  void Hold() {
    std::unique_lock lock(m_);
    ++held_;
    cv_.wait_for(lock, kHold, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool Held() {
    std::lock_guard lock(m_);
    return held_ > 0;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int held_ = 0;
  bool open_ = false;
};

TEST(MViewPaintWait, APaintReturnsAtOnceWhileALoaderIsHeldInTheMiddleOfAJob) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    files.push_back(dir.filePath(QStringLiteral("p%1.png").arg(i)).toStdString());
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(i ? Qt::red : Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(files.back())));
  }
  const struct {
    TMViewLoadStep step;
    const char* name;
  } cases[] = {{TMViewLoadStep::StartingJob, "a worker starting a job"},
               {TMViewLoadStep::HandingOver, "a worker with its thumbnail made"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderGate gate;
    MViewLoadStepHookForTests = [&gate, step = c.step](TMViewLoadStep s) {
      if (s == step) gate.Hold();
    };
    {
      TDorozUvMView v;
      v.resize(230, 120);
      v.show();
      for (int i = 0; i < 2; ++i) {
        v.InsertEntry(i);
        v.SetEntryFileName(i, files[static_cast<size_t>(i)]);
      }
      v.grab();  // queues both cells
      ASSERT_TRUE(endo::test::WaitFor([&] { return gate.Held(); }, 10000));
      QElapsedTimer clock;
      clock.start();
      v.repaint();
      v.grab();
      EXPECT_LT(clock.elapsed(), kPaintBoundMs) << "a paint waited for the held loader";
      EXPECT_FALSE(v.EntryCached(0) || v.EntryCached(1)) << "nothing is stored while the loader is held";
      gate.Open();
      EXPECT_TRUE(endo::test::WaitFor([&] { return v.EntryCached(0) && v.EntryCached(1); }, 10000));
    }
    MViewLoadStepHookForTests = nullptr;
  }
}

}  // namespace
