// Background loading of the thumbnail view: the request queue, the loader
// thread TIEStarter and its asynchronous I/O jobs.
//
// Threads: the GUI thread (queueing, cancelling, storing, drawing), the
// loader thread (makes and starts jobs, frees finished ones) and one worker
// per running job (decodes and makes the thumbnail). The loader thread and
// the workers share with the GUI thread only the lists under loaderLock_,
// held just to move a pointer between them: a worker hands its finished
// thumbnail over and asks the GUI thread to take it; the GUI thread stores
// it into the image cache. So a paint never waits for a loader, which runs
// below the GUI thread's priority and may be preempted at any point (a
// paint takes the lock only if it is free, and leaves what it cannot take
// for later). A job points at its image record, never at an index; deleting
// the record cancels the job and drops its finished result. A job is freed
// only after its worker has ended (WaitJobs), outside the lock.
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

std::function<void(TMViewLoadStep)> MViewLoadStepHookForTests;

void TDorozUvMView::SetThreadPoolSize(int v) {
  {
    std::lock_guard lock(loaderLock_);
    threadPoolSize_ = std::max(0, v);
  }
  wake_.notify_all();
}

bool TDorozUvMView::EntryRectVisible(const Entry& E) const {
  QRect cell(E.x - scrollX_, E.y - scrollY_, thumbWidth_, thumbHeight_);
  return QRect(0, 0, ClientWidth(), ClientHeight()).intersects(cell);
}

int TDorozUvMView::QueuedCount() {
  std::lock_guard lock(loaderLock_);
  return static_cast<int>(queue_.size() + pendingRequests_.size());
}

int TDorozUvMView::LoadJobCount() {
  std::lock_guard lock(loaderLock_);
  return static_cast<int>(jobs_.size());
}

// Under the loader's lock.
void TDorozUvMView::PruneQueue() {
  queue_.erase(
      std::remove_if(queue_.begin(), queue_.end(), [this](const auto& j) { return !EntryRectVisible(*j->entry); }),
      queue_.end());
}

// Under the loader's lock.
void TDorozUvMView::CancelJob(LoadJob& Job) {
  if (Job.state != LoadJob::Loading) return;
  Job.state = LoadJob::Cancelled;
  // The filter stops after its current row; a job still starting is
  // aborted by the loader thread once its load is queued.
  if (Job.started) Job.io->AbortFlag = true;
}

// Under the loader's lock.
void TDorozUvMView::CancelInvisibleJobs() {
  for (auto& j : jobs_)
    if (j->state == LoadJob::Loading && !EntryRectVisible(*j->entry)) CancelJob(*j);
}

void TDorozUvMView::CancelJobsOf(const Entry* E) {
  pendingRequests_.erase(std::remove(pendingRequests_.begin(), pendingRequests_.end(), E), pendingRequests_.end());
  std::lock_guard lock(loaderLock_);
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [E](const auto& j) { return j->entry == E; }),
               queue_.end());
  for (auto& j : jobs_)
    if (j->entry == E) CancelJob(*j);
  ready_.erase(std::remove_if(ready_.begin(), ready_.end(), [E](const ReadyLoad& r) { return r.entry == E; }),
               ready_.end());
}

bool TDorozUvMView::QueueEntry(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return true;
  Entry* e = entries_[static_cast<size_t>(Index)].get();
  if (e->image || e->loadFailed) return true;
  if ((e->id >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || e->fileName.empty()) return false;
  if (std::find(pendingRequests_.begin(), pendingRequests_.end(), e) == pendingRequests_.end())
    pendingRequests_.push_back(e);
  if (!starter_ && !terminated_) starter_ = std::make_unique<TIEStarter>(*this);
  // A paint takes no lock the loader shares: its requests go over after it.
  if (!painting_) SubmitRequests(false);
  return true;
}

void TDorozUvMView::SubmitRequests(bool Try) {
  if (pendingRequests_.empty()) return;
  {
    std::unique_lock lock(loaderLock_, std::defer_lock);
    if (!Try) {
      lock.lock();
    } else if (!lock.try_lock()) {
      QMetaObject::invokeMethod(
          this, [this] { SubmitRequests(true); }, Qt::QueuedConnection);
      return;
    }
    PruneQueue();
    CancelInvisibleJobs();
    for (Entry* e : pendingRequests_) {
      if (e->image || e->loadFailed) continue;
      const auto same = [e](const auto& j) { return j->entry == e; };
      const bool queued = std::any_of(queue_.begin(), queue_.end(), same);
      const bool loading = std::any_of(jobs_.begin(), jobs_.end(),
                                       [e](const auto& j) { return j->state == LoadJob::Loading && j->entry == e; });
      if (queued || loading) continue;
      auto job = std::make_shared<LoadJob>();
      job->entry = e;
      job->fileName = e->fileName;
      job->background = e->background;
      job->rule = CurrentThumbRule();
      queue_.push_back(std::move(job));
    }
    pendingRequests_.clear();
  }
  wake_.notify_all();
}

// On the job's worker thread.
void TDorozUvMView::FinishLoad(LoadJob* Job) {
  bool cancelled;
  {
    std::lock_guard lock(loaderLock_);
    cancelled = Job->state != LoadJob::Loading;
  }
  ReadyLoad ready;
  if (!cancelled) {
    // The thumbnail is made outside every lock.
    ready.failed = Job->io->AbortFlag || Job->bitmap->IsEmpty();
    ready.background = Job->io->Background();
    if (!ready.failed) {
      const TIOParamsVals& params = Job->io->Params();
      const bool jpeg = params.FileType == kJpegFileType;
      ready.fullWidth = jpeg ? params.JPEGOriginalWidth : Job->bitmap->Width();
      ready.fullHeight = jpeg ? params.JPEGOriginalHeight : Job->bitmap->Height();
      auto thumb = std::make_unique<TIEBitmap>();
      if (MakeThumbnail(Job->rule, *Job->bitmap, *thumb) == thumb.get())
        ready.image = std::move(thumb);
      else
        ready.image = std::move(Job->bitmap);  // the component no longer touches it: its job is ending
      if (keepLoadParams_) {
        ready.params = std::make_shared<TIOParamsVals>(nullptr);
        ready.params->Assign(params);
      }
    }
    if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::HandingOver);
  }
  bool handed = false;
  {
    std::lock_guard lock(loaderLock_);
    if (Job->state == LoadJob::Loading) {
      ready.entry = Job->entry;
      ready_.push_back(std::move(ready));
      handed = true;
      if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::HandedOver);
    }
    Job->state = LoadJob::Finished;
  }
  wake_.notify_all();
  // Widget calls and user events belong to the GUI thread; a call queued to a
  // view that is gone is dropped.
  if (handed)
    QMetaObject::invokeMethod(
        this, [this] { HandOverLoads(false); }, Qt::QueuedConnection);
  if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::Finished);
}

// On the GUI thread.
void TDorozUvMView::HandOverLoads(bool Try, const QRect& Drawn) {
  std::vector<ReadyLoad> ready;
  {
    std::unique_lock lock(loaderLock_, std::defer_lock);
    if (!Try)
      lock.lock();
    else if (!lock.try_lock())
      return;  // the worker holding it asks for a hand-over once it lets go
    ready.swap(ready_);
  }
  if (ready.empty()) return;
  IEScopedLibraryLock lock(IELibraryLock());
  for (ReadyLoad& r : ready) StoreLoad(r, Drawn);
}

// On the GUI thread: a finished load into its record, unless an image was
// stored meanwhile (StoreEntryBitmap), which is newer than the file's.
void TDorozUvMView::StoreLoad(ReadyLoad& Load, const QRect& Drawn) {
  Entry& e = *Load.entry;
  if (e.image) return;
  if (Load.failed) {
    e.loadFailed = true;
    const uint64_t serial = e.serial;
    QMetaObject::invokeMethod(
        this, [this, serial] { ShowFailedLoad(serial); }, Qt::QueuedConnection);
    return;
  }
  e.background = Load.background;
  if (multiIO_ && Load.params) e.params = std::move(Load.params);
  e.image = imageCache_->AddBitmap(Load.image.get());
  if (e.image) {
    e.image->OriginalWidth = Load.fullWidth;
    e.image->OriginalHeight = Load.fullHeight;
  }
  // A finished load repaints its own cell (unless the paint storing it draws it).
  const int m = CellOverhang();
  const QRect cell = QRect(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_).adjusted(-m, -m, m, m);
  if (!Drawn.contains(cell)) update(cell);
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
  std::unique_lock lock(loaderLock_);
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
    std::vector<std::shared_ptr<LoadJob>> started;
    while (!queue_.empty() && static_cast<int>(jobs_.size()) < threadPoolSize_) {
      std::shared_ptr<LoadJob> job = std::move(queue_.front());
      queue_.pop_front();
      job->state = LoadJob::Loading;
      jobs_.push_back(job);
      started.push_back(std::move(job));
    }
    if (done.empty() && started.empty()) continue;
    lock.unlock();
    for (auto& j : done) j->io->WaitJobs(false);
    done.clear();
    // Jobs are made and started outside the lock: making a component and its
    // worker thread takes milliseconds on a busy machine. A job cancelled
    // meanwhile still starts (its worker then finds it cancelled); its abort
    // flag is set once its load is queued, and its result is dropped.
    for (auto& j : started) {
      LoadJob* raw = j.get();
      j->bitmap = std::make_unique<TIEBitmap>();
      j->io = std::make_unique<TDorozUvIO>();
      j->io->AttachIEBitmap(j->bitmap.get());
      j->io->SetBackground(j->background);
      SetJpegScale(*j->io, j->rule.storeType, j->rule.width, j->rule.height);
      j->io->OnFinishWork = [this, raw](void*) { FinishLoad(raw); };
      j->io->AsyncMode = true;
      if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::StartingJob);
      j->io->LoadFile(j->fileName);
    }
    lock.lock();
    for (auto& j : started) {
      j->started = true;
      if (j->state != LoadJob::Loading) j->io->AbortFlag = true;
    }
    wake_.notify_all();  // CancelLoads waits for jobs to be started
  }
}

void TDorozUvMView::CancelLoads() {
  pendingRequests_.clear();
  std::vector<std::shared_ptr<LoadJob>> all;
  {
    std::unique_lock lock(loaderLock_);
    queue_.clear();
    ready_.clear();
    for (auto& j : jobs_) CancelJob(*j);
    // A job the loader thread is starting has no component to wait for yet.
    wake_.wait(lock,
               [this] { return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->started; }); });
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
    std::lock_guard lock(loaderLock_);
    terminated_ = true;
  }
  wake_.notify_all();
  starter_.reset();  // joins the loader thread
}
