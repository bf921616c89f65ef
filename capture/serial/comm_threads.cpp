/*
 * Carries the traffic between an open serial port and its component on two threads that share one
 * CommSession. The read thread gathers bytes into a block, decides by the time-outs when the block
 * is complete, and samples modem lines and error counters in between; the write thread takes
 * requests from a queue and sends them one at a time. Both wait in poll with the close eventfd
 * among the descriptors, so a close signal interrupts them. Results leave through Post, which
 * queues an event to the target object and fails once the target is detached. Each thread sets its
 * done flag last, which is what the closing side waits for.
 */
#include "capture/serial/comm_threads.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>

#include "capture/serial/comm.h"
#include "platform/serial/serial_device.h"
#include "platform/serial/serial_input_filter.h"

namespace endo::comm {

CommMessageEvent::CommMessageEvent(int message, uint32_t param, std::vector<uint8_t> data)
    : QEvent(EventType()), message(message), param(param), data(std::move(data)) {}

// The static is initialised once even if both threads arrive together, so sender and receiver
// compare the same registered type.
QEvent::Type CommMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

CommSession::CommSession(int portFd, int closeEventFd, int writeWakeFd,
                         std::shared_ptr<serial::ModemStatusProvider> provider, QObject* target)
    : portFd(portFd),
      closeEventFd(closeEventFd),
      writeWakeFd(writeWakeFd),
      provider(std::move(provider)),
      target_(target) {}

// Runs on whichever thread drops the last reference, which may be a port thread that outlasted the
// component's wait.
CommSession::~CommSession() {
  serial::CloseSerialDevice(portFd);
  if (closeEventFd >= 0) close(closeEventFd);
  if (writeWakeFd >= 0) close(writeWakeFd);
}

void CommSession::SetTimeouts(const CommTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeouts_ = timeouts;
}

CommTimeouts CommSession::Timeouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeouts_;
}

void CommSession::SetOptions(const CommSoftwareOptions& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = options;
}

CommSoftwareOptions CommSession::Options() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_;
}

// The lock is held across postEvent, so once DetachTarget has returned no further event can be
// posted to the old target. Qt takes ownership of the event. A false result tells the calling
// thread to end.
bool CommSession::Post(int message, uint32_t param, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ == nullptr) return false;
  QCoreApplication::postEvent(target_, new CommMessageEvent(message, param, std::move(data)));
  return true;
}

void CommSession::DetachTarget() {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = nullptr;
}

void CommSession::SignalClose() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(closeEventFd, &one, sizeof one);
}

// A poll with zero time-out only looks: it does not consume the signal, so later checks and the
// other thread still see it.
bool CommSession::CloseSignalled() const {
  pollfd p{closeEventFd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool CommSession::QueueWrite(std::vector<uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the writer has ended nothing would take the request, so it is refused instead of being
    // left in the queue.
    if (writerDone_) return false;
    writeQueue_.push_back(std::move(bytes));
    queueEmpty = false;
  }
  // Wakes the writer only after the request is in the queue, so a woken writer is sure to find it.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(writeWakeFd, &one, sizeof one);
  return true;
}

bool CommSession::TakeWrite(std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writeQueue_.empty()) {
    // Set under the same lock as the push in QueueWrite, so a request added meanwhile cannot be
    // hidden by a late true.
    queueEmpty = true;
    return false;
  }
  bytes = std::move(writeQueue_.front());
  writeQueue_.pop_front();
  return true;
}

void CommSession::MarkReaderDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  readerDone_ = true;
  doneChanged_.notify_all();
}

void CommSession::MarkWriterDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  writerDone_ = true;
  // Requests not yet started are discarded; with writerDone_ set under the same lock, no new one
  // can follow them.
  writeQueue_.clear();
  doneChanged_.notify_all();
}

bool CommSession::WaitReaderDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers a thread that finished before the wait began as well as spurious
  // wake-ups; false means the time ran out.
  return doneChanged_.wait_for(lock, timeout, [this] { return readerDone_; });
}

bool CommSession::WaitWriterDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return doneChanged_.wait_for(lock, timeout, [this] { return writerDone_; });
}

// ---------------------------------------------------------------------------
// Read thread.
//
// Read time-outs follow the component's time-out properties:
//  - interval = max value: a read completes as soon as something has arrived;
//  - interval > 0: a read completes when no byte has arrived for `interval` ms
//    after the last one;
//  - a total time-out (multiplier * block size + constant) ends a read that
//    has received something; one that expires with nothing received simply
//    starts again (an empty read must not end the thread while the port is
//    open);
//  - with no time-out at all a read completes when the block is full.
// A read also completes when the block is full. The thread waits in poll, so
// an idle line costs nothing but the modem-line sampling.

namespace {

using Clock = std::chrono::steady_clock;

int PollTimeoutMs(Clock::time_point now, Clock::time_point deadline) {
  if (deadline <= now) return 0;
  // Rounds up, because 0.4 ms cut to 0 would make poll return at once and spin until the deadline.
  // The cap keeps the value within int; waking early only means another step.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(ms, 60000));
}

// Reading an eventfd returns its whole count and resets it: three queued writes give one read of
// 3, then EAGAIN ends the loop. The descriptor must be non-blocking, or the second read would
// hang.
void DrainEventFd(int fd) {
  uint64_t value = 0;
  while (read(fd, &value, sizeof value) > 0) {
  }
}

// Collects input in block_ and hands it over when a read counts as complete. armStart_ is where
// the total time-out starts, lastByte_ where the interval starts, and nextLinePoll_ when the lines
// are sampled next.
class Reader {
 public:
  explicit Reader(std::shared_ptr<CommSession> session) : s_(std::move(session)) {}

  void Run() {
    uint32_t bits = 0;
    // The first samples are only a baseline, so the state found at opening is not reported as a
    // change. If one fails, the first later success becomes the baseline.
    haveModem_ = s_->provider->ReadModemStatus(s_->portFd, bits);
    lastModem_ = bits;
    haveErrors_ = s_->provider->ReadLineErrors(s_->portFd, lastErrors_);
    auto now = Clock::now();
    armStart_ = now;
    lastByte_ = now;
    nextLinePoll_ = now + kLinePollInterval;
    block_.reserve(kReadBlockSize + 2);

    while (Step()) {
    }
    serial::PurgeSerial(s_->portFd, serial::kPurgeInput);
  }

 private:
  // One wait; false ends the thread.
  bool Step() {
    // Fetched afresh at each step, so a property changed on an open port takes effect without
    // restarting the thread.
    const CommTimeouts to = s_->Timeouts();
    const CommSoftwareOptions options = s_->Options();
    filter_.Configure(options.markedErrors, options.replacement, options.stripNulls);
    // Widened before multiplying, so a large multiplier does not wrap at 32 bits.
    const uint64_t totalMs = static_cast<uint64_t>(to.readTotalMultiplier) * kReadBlockSize + to.readTotalConstant;
    const auto total = std::chrono::milliseconds(totalMs);
    const bool returnAtOnce = to.readInterval == kTimeoutMaxValue;
    const bool useInterval = to.readInterval != 0 && !returnAtOnce;
    const auto interval = std::chrono::milliseconds(to.readInterval);

    auto now = Clock::now();
    if (block_.empty()) {
      if (totalMs > 0 && now >= armStart_ + total) armStart_ = now;  // empty read: start again
    } else {
      // With an interval of 100 ms and no total, bytes at 0 and 60 ms complete the read at 160 ms,
      // unless the block fills first.
      bool complete = block_.size() >= kReadBlockSize || returnAtOnce;
      if (useInterval && now >= lastByte_ + interval) complete = true;
      if (totalMs > 0 && now >= armStart_ + total) complete = true;
      if (complete) {
        if (!HandOver()) return false;
        armStart_ = now;
      }
    }

    // Line sampling bounds every wait. The read timers join in only while bytes are held, since an
    // empty block has nothing to hand over.
    Clock::time_point deadline = nextLinePoll_;
    if (!block_.empty()) {
      if (useInterval) deadline = std::min(deadline, lastByte_ + interval);
      if (totalMs > 0) deadline = std::min(deadline, armStart_ + total);
    }
    pollfd fds[2] = {{s_->portFd, POLLIN, 0}, {s_->closeEventFd, POLLIN, 0}};
    const int ready = poll(fds, 2, PollTimeoutMs(now, deadline));
    if (ready < 0) {
      if (errno == EINTR) return true;
      Hangup();
      return false;
    }
    // Closing wins over waiting input: bytes still in block_ are not posted.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & POLLNVAL) return false;  // descriptor gone: stop quietly
    // Any other flag goes on too, as a hang-up can show without POLLIN; the read result then
    // decides.
    if (fds[0].revents != 0 && !ReadAvailable(fds[0].revents, options)) return false;

    now = Clock::now();
    if (now >= nextLinePoll_) {
      nextLinePoll_ = now + kLinePollInterval;
      if (!SampleLines()) return false;
    }
    return true;
  }

  bool ReadAvailable(short revents, const CommSoftwareOptions& options) {
    // The min keeps the unsigned subtraction from wrapping if block_ is longer than
    // kReadBlockSize.
    const size_t room = kReadBlockSize - std::min(block_.size(), kReadBlockSize);
    if (room == 0) return true;  // the block is handed over at the next step
    uint8_t raw[kReadBlockSize];
    const ssize_t n = read(s_->portFd, raw, room);
    if (n > 0) {
      uint32_t bits = 0;
      // If the modem lines cannot be read, the bytes are kept.
      if (options.dsrSensitivity && s_->provider->ReadModemStatus(s_->portFd, bits) &&
          (bits & serial::kModemDsrOn) == 0) {
        return true;  // received while DSR is off: dropped
      }
      const auto now = Clock::now();
      // The first bytes may arrive just after an empty read expired. With a 50 ms total armed at 0
      // and a byte at 55 ms, the timer restarts at 55, so the byte is not handed over at once as
      // overdue.
      if (block_.empty() && TotalExpired(now)) armStart_ = now;
      const size_t before = block_.size();
      filter_.Process(raw, static_cast<size_t>(n), block_);
      // Input that adds nothing to block_ does not prolong the interval.
      if (block_.size() != before) lastByte_ = now;
      return true;
    }
    if (n == 0) {
      // Nothing to read: fine, unless the line has hung up.
      if (revents & (POLLHUP | POLLERR)) {
        Hangup();
        return false;
      }
      return true;
    }
    if (errno == EAGAIN || errno == EINTR) return true;
    if (errno == EBADF) return false;
    Hangup();
    return false;
  }

  // Bytes received before the failure are handed over first.
  void Hangup() {
    if (!block_.empty() && !HandOver()) return;
    s_->Post(kCommRequestHangupMessage);
  }

  bool TotalExpired(Clock::time_point now) const {
    const CommTimeouts to = s_->Timeouts();
    const uint64_t totalMs = static_cast<uint64_t>(to.readTotalMultiplier) * kReadBlockSize + to.readTotalConstant;
    return totalMs > 0 && now >= armStart_ + std::chrono::milliseconds(totalMs);
  }

  // Modem events (carrier-detect change, ring) and line errors.
  bool SampleLines() {
    uint32_t bits = 0;
    if (s_->provider->ReadModemStatus(s_->portFd, bits)) {
      if (haveModem_) {
        uint32_t event = 0;
        // Carrier detect counts in both directions, ring only when it comes on. Going from RLSD
        // (128) to RING (64) gives 8 | 4 = 12; ring going off gives no event.
        if ((bits ^ lastModem_) & serial::kModemRlsdOn) event |= kCommModemEventRlsd;
        if ((bits & ~lastModem_) & serial::kModemRingOn) event |= kCommModemEventRing;
        if (event != 0 && !s_->Post(kCommModemStateChangeMessage, event)) return false;
      }
      lastModem_ = bits;
      haveModem_ = true;
    }
    serial::LineErrorCounters counters;
    if (s_->provider->ReadLineErrors(s_->portFd, counters)) {
      if (haveErrors_) {
        const uint32_t flags = serial::LineErrorFlags(lastErrors_, counters);
        if (flags != 0 && !s_->Post(kCommReceiveErrorMessage, flags)) return false;
      }
      lastErrors_ = counters;
      haveErrors_ = true;
    }
    return true;
  }

  // Posts the block in pieces of at most kReadBlockSize bytes, each with a
  // 0 byte after it.
  bool HandOver() {
    size_t offset = 0;
    while (offset < block_.size()) {
      const size_t count = std::min(kReadBlockSize, block_.size() - offset);
      // The extra element stays 0 as the terminator; param carries the count without it.
      std::vector<uint8_t> piece(count + 1, 0);
      std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(offset), count, piece.begin());
      if (!s_->Post(kCommReceiveDataMessage, static_cast<uint32_t>(count), std::move(piece))) {
        block_.clear();
        return false;
      }
      offset += count;
    }
    block_.clear();
    return true;
  }

  std::shared_ptr<CommSession> s_;
  serial::SerialInputFilter filter_;
  std::vector<uint8_t> block_;
  Clock::time_point armStart_;
  Clock::time_point lastByte_;
  Clock::time_point nextLinePoll_;
  bool haveModem_ = false;
  uint32_t lastModem_ = 0;
  bool haveErrors_ = false;
  serial::LineErrorCounters lastErrors_;
};

// Writes one request; false ends the write thread.
bool WriteRequest(CommSession& s, const std::vector<uint8_t>& bytes) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    if (s.CloseSignalled()) return false;
    if (s.Options().outxDsrFlow) {
      uint32_t bits = 0;
      if (s.provider->ReadModemStatus(s.portFd, bits) && (bits & serial::kModemDsrOn) == 0) {
        // Waits on the close event instead of sleeping, so a close ends the pause at once;
        // otherwise DSR is read again after one interval.
        pollfd closeFd{s.closeEventFd, POLLIN, 0};
        poll(&closeFd, 1, static_cast<int>(kLinePollInterval.count()));
        continue;
      }
    }
    const ssize_t n = write(s.portFd, bytes.data() + offset, bytes.size() - offset);
    if (n > 0) {
      offset += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) return false;
    if (n < 0 && errno != EAGAIN) {
      s.Post(kCommRequestHangupMessage);
      return false;
    }
    // The line is busy (flow control or a full buffer): wait for room. A
    // bounded wait lets DSR flow control and the close signal be seen.
    pollfd fds[2] = {{s.portFd, POLLOUT, 0}, {s.closeEventFd, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(kLinePollInterval.count()) * 5);
    // An interrupted poll leaves revents at 0, so the checks below pass and the write is tried
    // again.
    if (ready < 0 && errno != EINTR) {
      s.Post(kCommRequestHangupMessage);
      return false;
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & POLLNVAL) return false;
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      s.Post(kCommRequestHangupMessage);
      return false;
    }
  }
  return true;
}

}  // namespace

void RunReadThread(std::shared_ptr<CommSession> session) {
  // The by-value shared_ptr keeps the session alive here even after the component has released its
  // own.
  Reader(session).Run();
  session->MarkReaderDone();
}

void RunWriteThread(std::shared_ptr<CommSession> session) {
  CommSession& s = *session;
  // Starts true, so a newly opened port reports an empty queue once. After that there is one
  // report each time the queue runs dry: three requests waiting together give one message, after
  // the third.
  bool reportEmpty = true;
  for (;;) {
    if (s.CloseSignalled()) break;
    std::vector<uint8_t> request;
    if (s.TakeWrite(request)) {
      if (!WriteRequest(s, request)) break;
      reportEmpty = true;
      continue;
    }
    if (reportEmpty && !s.Post(kCommSendDataEmptyMessage)) break;
    reportEmpty = false;
    pollfd fds[2] = {{s.closeEventFd, POLLIN, 0}, {s.writeWakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      s.Post(kCommRequestHangupMessage);
      break;
    }
    if (fds[0].revents != 0) break;
    // Drained before the queue is looked at again: a request pushed after the drain raises the
    // counter anew, so its wake-up is not lost.
    if (fds[1].revents != 0) DrainEventFd(s.writeWakeFd);
  }
  serial::PurgeSerial(s.portFd, serial::kPurgeOutput);
  s.queueEmpty = true;
  // Comes last, since the closing side joins this thread as soon as the flag is set.
  session->MarkWriterDone();
}

}  // namespace endo::comm
