// Background loading of the thumbnail view: the request queue, the
// read-ahead list and the worker threads that decode the files.
//
// Threads: the GUI thread (queueing, cancelling, storing, drawing) and
// ThreadPoolSize workers, made when there is first work and kept until the
// view goes. A worker takes the next job (a request of a cell in sight, or
// else the next cell read ahead), decodes its file and makes the thumbnail
// with a component of its own, hands the thumbnail over and asks the GUI
// thread to take it; the GUI thread stores it into the image cache. The
// workers share with the GUI thread only the lists under loaderLock_, held
// just to move a pointer between them. So a paint never waits for a worker,
// which runs below the GUI thread's priority and may be preempted at any
// point (a paint takes the lock only if it is free, and leaves what it
// cannot take for later). A job points at its image record, never at an
// index; deleting the record cancels the job and drops its finished result.
//
// Read-ahead: after a scroll the GUI thread lists the cells the user is
// likely to see next, a few screens in the direction of the scroll and one
// behind, or every cell when the thumbnails of the whole list are small
// enough to keep. The workers take them while no cell in sight waits, so a
// row scrolled into sight is usually in already. A running job of a cell
// that has left both is cancelled; a queued cell's job is taken once, and a
// cell with a job running or a result waiting gets no second job.
//
// Full pictures (ietNormal): a worker also fits the picture into its cell,
// and the GUI thread draws the cell from that preview as it comes in.
// Storing a picture copies and writes megabytes into the image cache, so
// the GUI thread stores the pictures after the paints, one each turn of its
// event loop, oldest first; a paint never stores one. While the pictures
// waiting take kUnstoredPictureBytes or more, the workers take no new job.
// The image cache writes its blocks on a thread of its own; while more than
// kStoreBacklogBytes of them wait, the next picture waits for the cache's
// call, so that a store never waits for the disk on the GUI thread and the
// workers in turn wait for the disk.
#include "image/view/dorozuv_mview_loader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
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
// processor from a paint: each worker lowers its own priority by this many
// steps.
constexpr int kLoaderNiceness = 5;

// How far the view reads ahead, in screens of cells: thumbnails a few
// screens in the direction of the scroll and one behind; whole pictures
// (ietNormal), which may be large, one screen ahead.
constexpr int kThumbScreensAhead = 3;
constexpr int kThumbScreensBehind = 1;
constexpr int kPictureScreensAhead = 1;
// Every thumbnail of the list is read ahead when they take at most this many
// bytes of the image cache together.
constexpr int64_t kWholeListBytes = int64_t(64) << 20;
// Full pictures decoded and not yet stored hold at most about this much
// memory (eleven of 1600 × 1200) before the workers wait for the GUI thread.
constexpr int64_t kUnstoredPictureBytes = int64_t(64) << 20;
// A picture is stored while at most this much of the image cache waits to be
// written: half its limit, so that the store's own write-backs never wait.
constexpr int64_t kStoreBacklogBytes = TIEVirtualDIBList::kWriteBehindBytes / 2;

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
  // Workers beyond the new size leave after their job; missing ones start.
  wake_.notify_all();
  readAheadStale_ = true;
  StartWorkers();
}

bool TDorozUvMView::EntryRectVisible(const Entry& E) const {
  QRect cell(E.x - scrollX_, E.y - scrollY_, thumbWidth_, thumbHeight_);
  return QRect(0, 0, ClientWidth(), ClientHeight()).intersects(cell);
}

int TDorozUvMView::QueuedCount() {
  std::lock_guard lock(loaderLock_);
  const auto queued =
      std::count_if(queue_.begin(), queue_.end(), [](const auto& j) { return j->state == LoadJob::Queued; });
  return static_cast<int>(queued + static_cast<ptrdiff_t>(pendingRequests_.size()));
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
  // The filter stops after its current row.
  if (Job.io) Job.io->AbortFlag = true;
}

// Under the loader's lock.
void TDorozUvMView::CancelUnwantedJobs() {
  for (auto& j : jobs_)
    if (j->state == LoadJob::Loading && !EntryRectVisible(*j->entry) &&
        !std::binary_search(wanted_.begin(), wanted_.end(), j->entry))
      CancelJob(*j);
}

void TDorozUvMView::CancelJobsOf(Entry* E) {
  pendingRequests_.erase(std::remove(pendingRequests_.begin(), pendingRequests_.end(), E), pendingRequests_.end());
  const auto w = std::lower_bound(wanted_.begin(), wanted_.end(), E);
  if (w != wanted_.end() && *w == E) wanted_.erase(w);
  std::lock_guard lock(loaderLock_);
  const auto same = [E](const auto& j) { return j->entry == E; };
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), same), queue_.end());
  readAhead_.erase(std::remove_if(readAhead_.begin(), readAhead_.end(), same), readAhead_.end());
  for (auto& j : jobs_)
    if (j->entry == E) CancelJob(*j);
  const auto dropped =
      std::stable_partition(ready_.begin(), ready_.end(), [E](const ReadyLoad& r) { return r.entry != E; });
  for (auto r = dropped; r != ready_.end(); ++r) unstoredBytes_ -= r->pictureBytes;
  ready_.erase(dropped, ready_.end());
  E->job.reset();
  wake_.notify_all();  // workers waiting for pictures to be stored
}

bool TDorozUvMView::Loadable(const Entry& E) const {
  if (HasPicture(E) || E.loadFailed || E.fileName.empty()) return false;
  return !(E.id >= 0 && (OnImageIDRequest || OnImageIDRequestEx));
}

bool TDorozUvMView::QueueEntry(int Index) {
  IEScopedLibraryLock lock(IELibraryLock());
  if (!ValidIndex(Index)) return true;
  Entry* e = entries_[static_cast<size_t>(Index)].get();
  if (HasPicture(*e) || e->loadFailed) return true;
  if ((e->id >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || e->fileName.empty()) return false;
  if (std::find(pendingRequests_.begin(), pendingRequests_.end(), e) == pendingRequests_.end())
    pendingRequests_.push_back(e);
  // A paint takes no lock the loader shares: its requests go over after it.
  if (!painting_) SubmitRequests(false);
  return true;
}

std::shared_ptr<TDorozUvMView::LoadJob> TDorozUvMView::JobFor(Entry* E) {
  if (const auto& j = E->job) {
    if (j->state == LoadJob::Queued) return j;
    // Running, or its result waits for the GUI thread: no second load.
    if (j->state == LoadJob::Loading || (j->state == LoadJob::Finished && j->handed)) return nullptr;
  }
  auto job = std::make_shared<LoadJob>();
  job->entry = E;
  job->fileName = E->fileName;
  job->background = E->background;
  job->rule = CurrentThumbRule();
  E->job = job;
  return job;
}

std::vector<TDorozUvMView::Entry*> TDorozUvMView::ReadAheadEntries() const {
  std::vector<Entry*> out;
  const int n = EntryCount();
  if (threadPoolSize_ <= 0 || n == 0 || displayMode_ != mdGrid || playing_) return out;
  // The cells in sight lie in one run of indexes (rows, or columns of one row).
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i)
    if (EntryRectVisible(*entries_[static_cast<size_t>(i)])) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return out;
  const int64_t inSight = last - first + 1;
  const bool thumbs = storeType_ == ietThumb;
  const int64_t cellBytes = std::max<int64_t>(1, int64_t(std::max(1, thumbWidth_)) * std::max(1, thumbHeight_) * 3);
  const bool whole = thumbs && n * cellBytes <= kWholeListBytes;
  const int64_t ahead = inSight * (thumbs ? kThumbScreensAhead : kPictureScreensAhead);
  const int64_t behind = thumbs ? inSight * kThumbScreensBehind : 0;
  // Indexes after the cells in sight (before them when the view last
  // scrolled back), nearest first.
  const int step = scrolledBack_ ? -1 : 1;
  const int64_t aheadFrom = scrolledBack_ ? first - 1 : last + 1;
  const int64_t behindFrom = scrolledBack_ ? last + 1 : first - 1;
  auto take = [&](int64_t From, int Step, int64_t Skip, int64_t Count) {
    for (int64_t k = Skip, i = From + Step * Skip; k < Count && i >= 0 && i < n; ++k, i += Step) {
      Entry* e = entries_[static_cast<size_t>(i)].get();
      if (Loadable(*e)) out.push_back(e);
    }
  };
  take(aheadFrom, step, 0, ahead);
  take(behindFrom, -step, 0, behind);
  if (whole) {
    take(aheadFrom, step, ahead, n);
    take(behindFrom, -step, behind, n);
  }
  return out;
}

void TDorozUvMView::SubmitRequests(bool Try) {
  const bool renew = readAheadStale_ && threadPoolSize_ > 0 && !terminated_;
  if (pendingRequests_.empty() && !renew) return;
  std::vector<Entry*> ahead;
  if (renew) ahead = ReadAheadEntries();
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
    for (Entry* e : pendingRequests_) {
      if (HasPicture(*e) || e->loadFailed) continue;
      std::shared_ptr<LoadJob> job = JobFor(e);
      if (job && std::find(queue_.begin(), queue_.end(), job) == queue_.end()) queue_.push_back(std::move(job));
    }
    pendingRequests_.clear();
    if (renew) {
      readAhead_.clear();
      for (Entry* e : ahead)
        if (std::shared_ptr<LoadJob> job = JobFor(e)) readAhead_.push_back(std::move(job));
      wanted_.assign(ahead.begin(), ahead.end());
      std::sort(wanted_.begin(), wanted_.end());
      readAheadStale_ = false;
    }
    CancelUnwantedJobs();
  }
  wake_.notify_all();
  StartWorkers();
}

void TDorozUvMView::StartWorkers() {
  std::vector<size_t> idle;
  {
    std::lock_guard lock(loaderLock_);
    if (terminated_ || (queue_.empty() && readAhead_.empty())) return;
    const auto size = static_cast<size_t>(threadPoolSize_);
    if (workerRunning_.size() < size) workerRunning_.resize(size, false);
    for (size_t s = 0; s < size; ++s)
      if (!workerRunning_[s]) {
        workerRunning_[s] = true;
        idle.push_back(s);
      }
  }
  for (size_t s : idle) {
    if (workers_.size() <= s) workers_.resize(s + 1);
    if (workers_[s].joinable()) workers_[s].join();  // it has left its loop
    workers_[s] = std::thread([this, s] { WorkerLoop(s); });
  }
}

// Under the loader's lock.
std::shared_ptr<TDorozUvMView::LoadJob> TDorozUvMView::TakeJob() {
  for (auto* list : {&queue_, &readAhead_})
    while (!list->empty()) {
      std::shared_ptr<LoadJob> job = std::move(list->front());
      list->pop_front();
      if (job->state == LoadJob::Queued) return job;  // else taken already from the other list
    }
  return nullptr;
}

void TDorozUvMView::WorkerLoop(size_t Slot) {
  LowerThisThreadsPriority();
  std::unique_lock lock(loaderLock_);
  for (;;) {
    std::shared_ptr<LoadJob> job;
    while (!terminated_ && Slot < static_cast<size_t>(threadPoolSize_)) {
      // No new job while the full pictures waiting to be stored hold too much.
      if (unstoredBytes_ < kUnstoredPictureBytes && (job = TakeJob())) break;
      wake_.wait(lock);
    }
    if (!job) break;
    job->state = LoadJob::Loading;
    jobs_.push_back(job);
    lock.unlock();
    RunJob(*job);
    lock.lock();
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), job));
    wake_.notify_all();  // CancelLoads waits for the running jobs
  }
  workerRunning_[Slot] = false;
}

// On a worker: the file decoded and its thumbnail made outside every lock,
// then handed over.
void TDorozUvMView::RunJob(LoadJob& Job) {
  if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::StartingJob);
  auto bitmap = std::make_unique<TIEBitmap>();
  TDorozUvIO reader;
  reader.AttachIEBitmap(bitmap.get());
  reader.SetBackground(Job.background);
  SetJpegScale(reader, Job.rule.storeType, Job.rule.width, Job.rule.height);
  bool cancelled;
  {
    std::lock_guard lock(loaderLock_);
    cancelled = Job.state != LoadJob::Loading;
    if (!cancelled) Job.io = &reader;
  }
  ReadyLoad ready;
  if (!cancelled) {
    bool failed = false;
    try {
      reader.LoadFile(Job.fileName);
      failed = reader.AbortFlag || bitmap->IsEmpty();
    } catch (const std::exception&) {
      failed = true;  // a file gone or unreadable: the cell shows that it could not be read
    }
    {
      std::lock_guard lock(loaderLock_);
      Job.io = nullptr;
      cancelled = Job.state != LoadJob::Loading;
    }
    if (!cancelled) {
      ready.failed = failed;
      ready.background = reader.Background();
      if (!failed) {
        const TIOParamsVals& params = reader.Params();
        const bool jpeg = params.FileType == kJpegFileType;
        ready.fullWidth = jpeg ? params.JPEGOriginalWidth : bitmap->Width();
        ready.fullHeight = jpeg ? params.JPEGOriginalHeight : bitmap->Height();
        reader.AttachIEBitmap(nullptr);
        auto thumb = std::make_unique<TIEBitmap>();
        if (MakeThumbnail(Job.rule, *bitmap, *thumb) == thumb.get()) {
          ready.image = std::move(thumb);
        } else {
          ready.image = std::move(bitmap);
          if (Job.rule.storeType == ietNormal) {
            // The cell's face, made here from the picture in hand.
            ThumbRule fitted = Job.rule;
            fitted.storeType = ietThumb;
            auto preview = std::make_unique<TIEBitmap>();
            if (MakeThumbnail(fitted, *ready.image, *preview) == preview.get()) {
              ready.preview = std::move(preview);
              ready.pictureBytes = int64_t(ready.image->Width()) * ready.image->Height() * 3;
            }
          }
        }
        if (keepLoadParams_) {
          ready.params = std::make_shared<TIOParamsVals>(nullptr);
          ready.params->Assign(params);
        }
      }
      if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::HandingOver);
    }
  }
  bool handed = false;
  {
    std::lock_guard lock(loaderLock_);
    if (Job.state == LoadJob::Loading) {
      ready.entry = Job.entry;
      unstoredBytes_ += ready.pictureBytes;
      ready_.push_back(std::move(ready));
      handed = true;
      Job.handed = true;
      if (MViewLoadStepHookForTests) MViewLoadStepHookForTests(TMViewLoadStep::HandedOver);
    }
    Job.state = LoadJob::Finished;
  }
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
    if (Drawn.isNull()) {
      ready.swap(ready_);
    } else {
      // A paint stores only what it draws; the rest waits for the hand-over
      // its worker asked for, outside the paint.
      const auto drawn = std::stable_partition(ready_.begin(), ready_.end(), [&](const ReadyLoad& r) {
        const Entry& e = *r.entry;
        return !Drawn.intersects(QRect(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_));
      });
      std::move(drawn, ready_.end(), std::back_inserter(ready));
      ready_.erase(drawn, ready_.end());
    }
  }
  if (ready.empty()) return;
  IEScopedLibraryLock lock(IELibraryLock());
  for (ReadyLoad& r : ready) {
    r.entry->job.reset();
    StoreLoad(r, Drawn);
  }
}

// On the GUI thread: a finished load into its record, unless an image was
// stored meanwhile (StoreEntryBitmap), which is newer than the file's.
void TDorozUvMView::StoreLoad(ReadyLoad& Load, const QRect& Drawn) {
  Entry& e = *Load.entry;
  if (HasPicture(e)) {
    ReleasePictureBytes(Load.pictureBytes);
    return;
  }
  if (Load.failed) {
    e.loadFailed = true;
    const uint64_t serial = e.serial;
    QMetaObject::invokeMethod(
        this, [this, serial] { ShowFailedLoad(serial); }, Qt::QueuedConnection);
    return;
  }
  e.background = Load.background;
  if (multiIO_ && Load.params) e.params = std::move(Load.params);
  const int areaH = ImageAreaHeight(e);
  const int m = CellOverhang();
  const QRect cell = QRect(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_).adjusted(-m, -m, m, m);
  if (Load.preview) {
    // A full picture: the cell is drawn from its preview from now on, and
    // the picture is stored after the paints.
    if (thumbWidth_ > 0 && areaH > 0) MakeDrawn(e, *Load.preview, areaH);
    e.unstored = std::make_shared<ReadyLoad>(std::move(Load));
    unstoredOrder_.push_back(&e);
    ScheduleAfterPaints();
    if (!Drawn.contains(cell) && EntryRectVisible(e)) update(cell);
    return;
  }
  e.image = imageCache_->AddBitmap(Load.image.get());
  if (e.image) {
    e.image->OriginalWidth = Load.fullWidth;
    e.image->OriginalHeight = Load.fullHeight;
  }
  // A cell in sight or up to a screen away is fitted and converted for
  // drawing now, from the picture in hand, so that the paint that scrolls it
  // into sight only copies it.
  const QRect near = QRect(0, 0, ClientWidth(), ClientHeight())
                         .adjusted(-ClientWidth(), -ClientHeight(), ClientWidth(), ClientHeight());
  const TIEPixelFormat format = Load.image->PixelFormat();
  if (!e.drawn && e.image && (format == ie24RGB || format == ie1g) && thumbWidth_ > 0 && areaH > 0 &&
      near.intersects(QRect(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_)))
    MakeDrawn(e, *Load.image, areaH);
  // A finished load repaints its own cell (unless the paint storing it draws
  // it); a cell out of sight is not painted.
  if (!Drawn.contains(cell) && EntryRectVisible(e)) update(cell);
}

void TDorozUvMView::StoreUnstored(Entry& E) {
  if (!E.unstored) return;
  const std::shared_ptr<ReadyLoad> load = std::move(E.unstored);
  unstoredOrder_.erase(std::find(unstoredOrder_.begin(), unstoredOrder_.end(), &E));
  E.image = imageCache_->AddBitmap(load->image.get());
  if (E.image) {
    E.image->OriginalWidth = load->fullWidth;
    E.image->OriginalHeight = load->fullHeight;
  }
  ReleasePictureBytes(load->pictureBytes);
}

void TDorozUvMView::DropUnstored(Entry& E) {
  if (!E.unstored) return;
  const int64_t bytes = E.unstored->pictureBytes;
  E.unstored.reset();
  unstoredOrder_.erase(std::find(unstoredOrder_.begin(), unstoredOrder_.end(), &E));
  ReleasePictureBytes(bytes);
}

void TDorozUvMView::ScheduleAfterPaints() {
  if (storeScheduled_ || ((unstoredOrder_.empty() || awaitingWriteRoom_) && unfitted_.empty())) return;
  storeScheduled_ = true;
  // Queued: a paint asked for meanwhile comes before it.
  QMetaObject::invokeMethod(
      this, [this] { NextStepAfterPaints(); }, Qt::QueuedConnection);
}

void TDorozUvMView::NextStepAfterPaints() {
  storeScheduled_ = false;
  {
    IEScopedLibraryLock lock(IELibraryLock());
    if (!unfitted_.empty()) {
      Entry& e = *unfitted_.front();
      unfitted_.pop_front();
      const int areaH = ImageAreaHeight(e);
      if (e.image && !e.drawn && thumbWidth_ > 0 && areaH > 0 && EntryRectVisible(e)) {
        MakeDrawnFromCache(e, areaH);
        const int m = CellOverhang();
        update(QRect(e.x - scrollX_, e.y - scrollY_, thumbWidth_, thumbHeight_).adjusted(-m, -m, m, m));
      }
    } else if (!unstoredOrder_.empty()) {
      // Called on the cache's writer thread; a call queued to a view that is
      // gone is dropped.
      auto room = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
              awaitingWriteRoom_ = false;
              ScheduleAfterPaints();
            },
            Qt::QueuedConnection);
      };
      if (imageCache_->PendingWritesAtMost(kStoreBacklogBytes, room)) {
        StoreUnstored(*unstoredOrder_.front());
      } else {
        awaitingWriteRoom_ = true;
      }
    }
  }
  ScheduleAfterPaints();
}

void TDorozUvMView::ReleasePictureBytes(int64_t Bytes) {
  if (Bytes == 0) return;
  {
    std::lock_guard lock(loaderLock_);
    unstoredBytes_ -= Bytes;
  }
  wake_.notify_all();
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
    if (EntryRectVisible(e)) update();
    return;
  }
}

void TDorozUvMView::CancelLoads() {
  pendingRequests_.clear();
  {
    std::unique_lock lock(loaderLock_);
    queue_.clear();
    readAhead_.clear();
    for (ReadyLoad& r : ready_) {
      r.entry->job.reset();
      unstoredBytes_ -= r.pictureBytes;
    }
    ready_.clear();
    for (auto& j : jobs_) CancelJob(*j);
    wake_.notify_all();  // workers waiting for pictures to be stored
    // Each cancelled job stops after its current row; none is freed while
    // its worker runs.
    wake_.wait(lock, [this] { return jobs_.empty(); });
  }
  wanted_.clear();
  readAheadStale_ = true;
}

void TDorozUvMView::StopWorkers() {
  {
    std::lock_guard lock(loaderLock_);
    terminated_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
}
