// Background loading of the thumbnail view: the request queue, the loader
// thread TIEStarter and its asynchronous I/O jobs.
//
// Threads: the GUI thread (queueing, cancelling, drawing), the loader thread
// (starts jobs, frees finished ones) and one worker per running job (its
// finish handler makes the thumbnail and stores it). Everything shared lives
// under IELibraryLock. A job points at its image record, never at an index;
// deleting the record cancels the job first. A job is freed only after its
// worker has ended (WaitJobs), outside the lock, which the worker's finish
// handler needs. The loader thread starts jobs outside the lock too: making
// a job's worker thread takes milliseconds on a busy machine, and a paint
// waits for the lock meanwhile.
#include "image/view/dorozuv_mview_loader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_library_lock.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview.h"

namespace {

// JPEG files decode straight to the cell size for thumbnails.
void SetJpegScale(TDorozUvIO& IO, TIEStoreType StoreType, int Width, int Height) {
  if (StoreType == ietThumb) {
    IO.Params().JPEGScale = 0;
    IO.Params().Width = Width;
    IO.Params().Height = Height;
  } else {
    IO.Params().JPEGScale = 1;
  }
}

constexpr int kJpegFileType = 3;

// Loads run below the GUI thread, so that decoding never takes the
// processor from a paint: the loader thread lowers its own priority by this
// many steps, and the job workers it makes inherit it.
constexpr int kLoaderNiceness = 5;

void LowerThisThreadsPriority() {
  const auto self = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;  // unknown: the loads keep the GUI thread's priority
  // A refusal leaves the loads at the GUI thread's priority, as before.
  (void)::setpriority(PRIO_PROCESS, self, std::min(19, now + kLoaderNiceness));
}

}  // namespace

void TDorozUvMView::SetThreadPoolSize(int v) {
  {
    IEScopedLibraryLock lock(IELibraryLock());
    threadPoolSize_ = std::max(0, v);
  }
  wake_.notify_all();
}

bool TDorozUvMView::EntryRectVisible(const Entry& E) const {
  QRect cell(E.x - scrollX_, E.y - scrollY_, thumbWidth_, thumbHeight_);
  return QRect(0, 0, ClientWidth(), ClientHeight()).intersects(cell);
}

int TDorozUvMView::QueuedCount() {
  IEScopedLibraryLock lock(IELibraryLock());
  return static_cast<int>(queue_.size());
}

int TDorozUvMView::LoadJobCount() {
  IEScopedLibraryLock lock(IELibraryLock());
  return static_cast<int>(jobs_.size());
}

void TDorozUvMView::PruneQueue() {
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [this](Entry* e) { return !EntryRectVisible(*e); }),
               queue_.end());
}

void TDorozUvMView::CancelJob(LoadJob& Job) {
  if (Job.state != LoadJob::Loading) return;
  Job.state = LoadJob::Cancelled;
  Job.entry = nullptr;
  Job.io->AbortFlag = true;  // the filter stops after its current row
}

void TDorozUvMView::CancelInvisibleJobs() {
  for (auto& j : jobs_)
    if (j->state == LoadJob::Loading && j->entry && !EntryRectVisible(*j->entry)) CancelJob(*j);
}

void TDorozUvMView::CancelJobsOf(const Entry* E) {
  IEScopedLibraryLock lock(IELibraryLock());
  queue_.erase(std::remove(queue_.begin(), queue_.end(), E), queue_.end());
  for (auto& j : jobs_)
    if (j->entry == E) CancelJob(*j);
}

bool TDorozUvMView::QueueEntry(int Index) {
  bool answer = true;
  {
    IEScopedLibraryLock lock(IELibraryLock());
    if (!ValidIndex(Index)) return true;
    Entry* e = entries_[static_cast<size_t>(Index)].get();
    if (e->image || e->loadFailed) return true;
    PruneQueue();
    CancelInvisibleJobs();
    const bool queued = std::find(queue_.begin(), queue_.end(), e) != queue_.end();
    const bool loading = std::any_of(jobs_.begin(), jobs_.end(),
                                     [e](const auto& j) { return j->state == LoadJob::Loading && j->entry == e; });
    if (!queued && !loading) {
      if ((e->id >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || e->fileName.empty()) {
        answer = false;
      } else {
        queue_.push_back(e);
      }
    }
    if (!starter_ && !terminated_) starter_ = std::make_unique<TIEStarter>(*this);
    // A paint holds the lock to its end: the loader is woken once, after it.
    if (painting_) {
      wakeAfterPaint_ = true;
      return answer;
    }
  }
  wake_.notify_all();
  return answer;
}

std::vector<std::shared_ptr<TDorozUvMView::LoadJob>> TDorozUvMView::TakeQueuedJobs() {
  std::vector<std::shared_ptr<LoadJob>> taken;
  while (!terminated_ && !queue_.empty() && static_cast<int>(jobs_.size()) < threadPoolSize_) {
    Entry* e = queue_.front();
    queue_.pop_front();
    auto job = std::make_shared<LoadJob>();
    job->entry = e;
    job->fileName = e->fileName;
    job->bitmap = std::make_unique<TIEBitmap>();
    job->io = std::make_unique<TDorozUvIO>();
    job->io->AttachIEBitmap(job->bitmap.get());
    job->io->SetBackground(e->background);
    SetJpegScale(*job->io, storeType_, thumbWidth_, thumbHeight_);
    LoadJob* raw = job.get();
    job->io->OnFinishWork = [this, raw](void*) { FinishLoad(raw); };
    job->io->AsyncMode = true;
    jobs_.push_back(job);
    taken.push_back(std::move(job));
  }
  return taken;
}

// On the job's worker thread.
void TDorozUvMView::FinishLoad(LoadJob* Job) {
  ThumbRule rule;
  TColor background;
  bool failed;
  {
    IEScopedLibraryLock lock(IELibraryLock());
    if (Job->state != LoadJob::Loading || !Job->entry) {
      Job->state = LoadJob::Finished;
      wake_.notify_all();
      return;
    }
    rule = CurrentThumbRule();
    background = Job->io->Background();
    failed = Job->io->AbortFlag || Job->bitmap->IsEmpty();
  }
  // The thumbnail is made outside the lock, so drawing never waits for it.
  TIEBitmap thumb;
  TIEBitmap* store = failed ? nullptr : MakeThumbnail(rule, *Job->bitmap, thumb);
  const TIOParamsVals& params = Job->io->Params();
  const bool jpeg = params.FileType == kJpegFileType;
  const int fullW = jpeg ? params.JPEGOriginalWidth : Job->bitmap->Width();
  const int fullH = jpeg ? params.JPEGOriginalHeight : Job->bitmap->Height();
  uint64_t failedSerial = 0, storedSerial = 0;
  {
    IEScopedLibraryLock lock(IELibraryLock());
    // An image stored meanwhile (StoreEntryBitmap) is newer than the file's
    // and may be handed out: the job's result is dropped then.
    if (Job->state == LoadJob::Loading && Job->entry && !Job->entry->image) {
      Entry& e = *Job->entry;
      if (failed) {
        e.loadFailed = true;
        failedSerial = e.serial;
      } else {
        e.background = background;
        KeepLoadParams(e, params);
        e.image = imageCache_->AddBitmap(store);
        storedSerial = e.serial;
        if (e.image) {
          e.image->OriginalWidth = fullW;
          e.image->OriginalHeight = fullH;
        }
      }
    }
    Job->state = LoadJob::Finished;
  }
  wake_.notify_all();
  // Widget calls and user events belong to the GUI thread; a call queued to a
  // view that is gone is dropped.
  if (failedSerial) {
    QMetaObject::invokeMethod(
        this, [this, failedSerial] { ShowFailedLoad(failedSerial); }, Qt::QueuedConnection);
  } else if (storedSerial) {
    QMetaObject::invokeMethod(
        this, [this, storedSerial] { UpdateEntryCell(storedSerial); }, Qt::QueuedConnection);
  }
}

// On the GUI thread: the placeholder (or OnWrongImage's picture) for a
// record whose background load failed, or its deletion with RemoveCorrupted.
void TDorozUvMView::ShowFailedLoad(uint64_t Serial) {
  IEScopedLibraryLock lock(IELibraryLock());
  for (int i = 0; i < EntryCount(); ++i) {
    Entry& e = *entries_[static_cast<size_t>(i)];
    if (e.serial != Serial || !e.loadFailed) continue;
    if (RemoveCorrupted) {
      DeleteEntry(i);
      return;
    }
    TIEBitmap placeholder;
    ShowLoadFailure(placeholder, i);
    DropImage(e);
    StoreThumbnail(e, placeholder);
    update();
    return;
  }
}

void TDorozUvMView::StarterLoop() {
  LowerThisThreadsPriority();
  std::unique_lock lock(IELibraryLock());
  for (;;) {
    wake_.wait(lock, [this] {
      return terminated_ ||
             std::any_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->state == LoadJob::Finished; }) ||
             (!queue_.empty() && static_cast<int>(jobs_.size()) < threadPoolSize_);
    });
    if (terminated_) break;
    // Finished jobs leave the list; their workers are waited for outside the lock.
    std::vector<std::shared_ptr<LoadJob>> done;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if ((*it)->state == LoadJob::Finished) {
        done.push_back(std::move(*it));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<std::shared_ptr<LoadJob>> started = TakeQueuedJobs();
    if (done.empty() && started.empty()) continue;
    lock.unlock();
    for (auto& j : done) j->io->WaitJobs(false);
    done.clear();
    // Each load is queued to the job's own worker. A job cancelled meanwhile
    // is still started (it is in the list, and its record may be gone): its
    // abort flag is set again once the worker exists, and its result is
    // dropped.
    for (auto& j : started) j->io->LoadFile(j->fileName);
    lock.lock();
    for (auto& j : started)
      if (j->state != LoadJob::Loading) j->io->AbortFlag = true;
    lock.unlock();
    started.clear();  // a job freed here waits for its worker, outside the lock
    lock.lock();
  }
}

void TDorozUvMView::CancelLoads() {
  std::vector<std::shared_ptr<LoadJob>> all;
  {
    IEScopedLibraryLock lock(IELibraryLock());
    queue_.clear();
    for (auto& j : jobs_) CancelJob(*j);
    all = std::move(jobs_);
    jobs_.clear();
  }
  wake_.notify_all();
  // Each cancelled job stops after its current row; none is freed while its
  // worker runs.
  for (auto& j : all) j->io->WaitJobs(true);
}

void TDorozUvMView::StopStarter() {
  {
    IEScopedLibraryLock lock(IELibraryLock());
    terminated_ = true;
  }
  wake_.notify_all();
  starter_.reset();  // joins the loader thread
}
