// Asynchronous loads and saves of the I/O component: queued jobs on worker
// threads, their order on the bitmap, WaitJobs and the view's update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtGlobal>
#include <future>
#include <mutex>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"
#include "tests/support/attached_view_stub.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

std::vector<uint8_t> PatternJpeg(int w, int h) {
  TDorozUvIO writer;
  FillPattern(*writer.IEBitmap(), w, h);
  TMemoryStream out;
  writer.SaveJPEGStream(out);
  return out.Bytes();
}

// Thread ids of the events of the jobs, in the order they fired.
struct JobEvents {
  std::mutex lock;
  std::vector<std::thread::id> progressThreads;
  std::vector<std::thread::id> finishThreads;
  void Attach(TDorozUvIO& io) {
    io.OnProgress = [this](void*, int) {
      std::lock_guard l(lock);
      progressThreads.push_back(std::this_thread::get_id());
    };
    io.OnFinishWork = [this](void*) {
      std::lock_guard l(lock);
      finishThreads.push_back(std::this_thread::get_id());
    };
  }
};

class AsyncJobsTest : public ::testing::Test {
 protected:
  TempDir dir;
  TIEBitmap target;  // the component works on the caller's bitmap: jobs may run
  TDorozUvIO io;
  JobEvents events;
  void SetUp() override {
    io.AttachIEBitmap(&target);
    io.AsyncMode = true;
    events.Attach(io);
  }
  std::string JpegFile(const char* name, int w, int h) {
    const std::string file = dir.File(name);
    WriteFileBytes(file, PatternJpeg(w, h));
    return file;
  }
};

TEST_F(AsyncJobsTest, QueuedLoadsReturnAtOnceAndFinishOnAnotherThread) {
  // A TIFF made synchronously first (a component on its own bitmap).
  const std::string tiff = dir.File("a.tif");
  {
    TDorozUvIO writer;
    FillPattern(*writer.IEBitmap(), 24, 16);
    writer.SaveTIFFFile(tiff);
    ASSERT_FALSE(writer.AbortFlag);
  }
  EXPECT_EQ(io.LoadTIFFFile(tiff), -1);
  io.WaitJobs(false);
  EXPECT_EQ(io.JobCount(), 0u);
  EXPECT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_EQ(target.Width(), 24);
  ASSERT_EQ(events.finishThreads.size(), 1u);
  EXPECT_NE(events.finishThreads[0], std::this_thread::get_id());

  // Every kind of queued operation runs the same operation on its worker.
  TMemoryStream saved;
  io.SaveJPEGStream(saved);
  io.WaitJobs(false);
  EXPECT_GT(saved.Size(), 0);
  saved.SetPosition(0);
  target.FreeImage();
  io.LoadStreamOfType(saved, ioJPEG);
  io.WaitJobs(false);
  EXPECT_EQ(target.Width(), 24);
}

TEST_F(AsyncJobsTest, AComponentOnItsOwnBitmapRunsSynchronously) {
  TDorozUvIO own;
  own.AsyncMode = true;
  JobEvents ownEvents;
  ownEvents.Attach(own);
  own.LoadFile(JpegFile("own.jpg", 10, 8));
  EXPECT_EQ(own.JobCount(), 0u);
  ASSERT_EQ(ownEvents.finishThreads.size(), 1u);
  EXPECT_EQ(ownEvents.finishThreads[0], std::this_thread::get_id());
  EXPECT_EQ(own.IEBitmap()->Width(), 10);
}

TEST_F(AsyncJobsTest, AnOperationCalledInsideAJobRunsAtOnceOnThatThread) {
  TMemoryStream nested;
  std::thread::id nestedThread;
  size_t jobsSeen = 0;
  io.OnFinishWork = [&](void*) {
    if (nested.Size() != 0 || !io.InJobThread()) return;
    io.SaveJPEGStream(nested);  // not queued: already done when it returns
    jobsSeen = io.JobCount();
    nestedThread = std::this_thread::get_id();
  };
  io.LoadFile(JpegFile("a.jpg", 12, 9));
  io.WaitJobs(false);
  EXPECT_GT(nested.Size(), 0);
  EXPECT_EQ(jobsSeen, 1u);  // only the outer job
  EXPECT_NE(nestedThread, std::this_thread::get_id());
  EXPECT_FALSE(io.InJobThread());
}

// Qt's log lines while it lives (any thread).
class CapturedLog {
 public:
  CapturedLog() {
    Lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      std::lock_guard l(Lock());
      Lines().push_back(text.toStdString());
    });
  }
  ~CapturedLog() { qInstallMessageHandler(previous_); }
  std::string Text() {
    std::lock_guard l(Lock());
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  QtMessageHandler previous_;
};

TEST_F(AsyncJobsTest, AFailingJobSetsTheAbortFlagAndLeavesTheList) {
  CapturedLog log;
  io.LoadJPEGFile(dir.File("missing.jpg"));  // the file open raises on the worker
  io.WaitJobs(false);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_THAT(io.AbortReason, HasSubstr("missing.jpg"));
  EXPECT_EQ(io.JobCount(), 0u);
  EXPECT_EQ(events.finishThreads.size(), 1u);  // the job still ended with FinishJob
  // The exception's text goes to the log too.
  EXPECT_THAT(log.Text(), HasSubstr("Exception in TIEIOThread.Execute: "));
  EXPECT_THAT(log.Text(), HasSubstr("missing.jpg"));
}

TEST_F(AsyncJobsTest, JobsTakeTheBitmapOneAfterAnother) {
  const std::string a = JpegFile("a.jpg", 64, 48), b = JpegFile("b.jpg", 40, 30), c = JpegFile("c.jpg", 20, 10);
  // Each job's progress, up to its 100 and its finish (-1), in firing order.
  std::vector<int> steps;
  std::mutex stepsLock;
  io.OnProgress = [&](void*, int percent) {
    std::lock_guard l(stepsLock);
    steps.push_back(percent);
  };
  io.OnFinishWork = [&](void*) {
    std::lock_guard l(stepsLock);
    steps.push_back(-1);
    events.finishThreads.push_back(std::this_thread::get_id());
  };
  io.LoadFile(a);
  io.LoadFile(b);
  io.LoadFile(c);
  io.WaitJobs(false);
  // The events of one job never interleave with another's: each job counts
  // up to 100 and finishes before the next one starts counting.
  int jobs = 0, last = 0;
  for (int step : steps) {
    if (step < 0) {
      EXPECT_EQ(last, 100) << "job " << jobs;
      ++jobs;
      last = 0;
      continue;
    }
    EXPECT_GE(step, last) << "job " << jobs;
    last = step;
  }
  EXPECT_EQ(jobs, 3);
  // One worker ran them all, and the last queued load is the one that stays.
  ASSERT_EQ(events.finishThreads.size(), 3u);
  EXPECT_EQ(events.finishThreads[0], events.finishThreads[2]);
  EXPECT_NE(events.finishThreads[0], std::this_thread::get_id());
  EXPECT_EQ(target.Width(), 20);
}

TEST_F(AsyncJobsTest, WaitJobsWithAbortCancelsAndDestructionWaits) {
  std::promise<void> entered, release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> first{true};
  std::atomic<int> finished{0};
  auto io2 = std::make_unique<TDorozUvIO>();
  TIEBitmap bitmap;
  io2->AttachIEBitmap(&bitmap);
  io2->AsyncMode = true;
  io2->OnProgress = [&](void*, int) {
    if (first.exchange(false)) {
      entered.set_value();
      gate.wait();
    }
  };
  io2->OnFinishWork = [&](void*) { ++finished; };
  io2->LoadFile(JpegFile("slow.jpg", 300, 200));
  entered.get_future().wait();
  EXPECT_EQ(io2->JobCount(), 1u);
  std::thread opener([&] { release.set_value(); });
  io2.reset();  // blocks until the job has removed itself
  EXPECT_EQ(finished.load(), 1);
  opener.join();
}

TEST_F(AsyncJobsTest, WaitJobsWithAbortEndsTheRunningAndTheQueuedJobs) {
  std::promise<void> entered, release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> first{true};
  std::atomic<int> finished{0};
  io.OnProgress = [&](void*, int) {
    if (first.exchange(false)) {
      entered.set_value();
      gate.wait();
    }
  };
  io.OnFinishWork = [&](void*) { ++finished; };
  io.LoadFile(JpegFile("a.jpg", 400, 300));
  io.LoadFile(JpegFile("b.jpg", 30, 20));
  entered.get_future().wait();
  std::thread opener([&] {
    // Opens the gate once WaitJobs has set the flag (bounded wait).
    for (int i = 0; i < 100000 && !io.AbortFlag.load(); ++i) std::this_thread::yield();
    release.set_value();
  });
  io.WaitJobs(true);
  opener.join();
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_EQ(io.JobCount(), 0u);
  EXPECT_EQ(finished.load(), 2);
  EXPECT_NE(target.Width(), 30);  // the queued load never ran
}

// A view that counts from which thread it was told about a change.
class CountingView : public endo::test::StubAttachedView {
 public:
  std::atomic<int> directUpdates{0}, posted{0};
  void Update() override { ++directUpdates; }
  void PostJobUpdate() override { ++posted; }
};

TEST_F(AsyncJobsTest, AJobTellsTheViewThroughItsMessageQueue) {
  CountingView view;
  TDorozUvIO viewIO;
  viewIO.SetAttachedDorozUv(&view);
  viewIO.AsyncMode = true;
  viewIO.LoadFile(JpegFile("v.jpg", 16, 12));
  viewIO.WaitJobs(false);
  EXPECT_EQ(view.bitmap.Width(), 16);
  EXPECT_EQ(view.posted.load(), 1);
  EXPECT_EQ(view.directUpdates.load(), 0);
  viewIO.AsyncMode = false;
  viewIO.LoadFile(JpegFile("w.jpg", 8, 6));
  EXPECT_EQ(view.directUpdates.load(), 1);
  viewIO.SetAttachedDorozUv(nullptr);
}

}  // namespace
