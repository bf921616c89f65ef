#pragma once
// Inside of the serial port component: the state one open port shares with
// its read and write threads, the threads themselves, and the event that
// carries their messages to the component on the GUI thread.
//
// The state lives in a shared_ptr held by the component and by both threads,
// so a thread that does not stop when the port closes keeps its descriptors
// valid until it ends; the descriptors are closed with the last reference.
#include <QEvent>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serial/modem_status.h"

namespace endo::comm {

// Largest block one read hands over.
constexpr size_t kReadBlockSize = 2048;
// How often the read thread samples the modem lines and error counters.
constexpr std::chrono::milliseconds kLinePollInterval{20};
// "No time-out" / "return at once" marker of the read interval time-out.
constexpr uint32_t kTimeoutMaxValue = 0xFFFFFFFFu;

struct CommTimeouts {
  uint32_t readInterval = 100;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
};

// Line options that the threads carry out in software.
struct CommSoftwareOptions {
  bool markedErrors = false;  // parity check with error replacement (PARMRK on the line)
  uint8_t replacement = 0;
  bool stripNulls = false;
  bool dsrSensitivity = false;  // drop input while DSR is off
  bool outxDsrFlow = false;     // hold output while DSR is off
};

// A message from a port thread, handled by the component on its own thread.
class CommMessageEvent : public QEvent {
 public:
  CommMessageEvent(int message, uint32_t param, std::vector<uint8_t> data);
  static QEvent::Type EventType();

  int message;
  uint32_t param;             // byte count, error flags or modem event
  std::vector<uint8_t> data;  // received bytes followed by one 0 byte
};

class CommSession {
 public:
  // Takes ownership of the three descriptors.
  CommSession(int portFd, int closeEventFd, int writeWakeFd, std::shared_ptr<serial::ModemStatusProvider> provider,
              QObject* target);
  ~CommSession();
  CommSession(const CommSession&) = delete;
  CommSession& operator=(const CommSession&) = delete;

  const int portFd;
  const int closeEventFd;
  const int writeWakeFd;
  const std::shared_ptr<serial::ModemStatusProvider> provider;

  void SetTimeouts(const CommTimeouts& timeouts);
  CommTimeouts Timeouts() const;
  void SetOptions(const CommSoftwareOptions& options);
  CommSoftwareOptions Options() const;

  // Posts a message to the component; false once the component has let go
  // of this session (see DetachTarget).
  bool Post(int message, uint32_t param = 0, std::vector<uint8_t> data = {});
  void DetachTarget();

  // The close signal stays set once given (both threads test it).
  void SignalClose();
  bool CloseSignalled() const;

  // Queues a write request for the write thread; false when it has ended.
  bool QueueWrite(std::vector<uint8_t> bytes);
  // Next request, or false when there is none (then QueueEmpty is set).
  bool TakeWrite(std::vector<uint8_t>& bytes);
  std::atomic<bool> queueEmpty{true};

  void MarkReaderDone();
  void MarkWriterDone();
  bool WaitReaderDone(std::chrono::milliseconds timeout);
  bool WaitWriterDone(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  CommTimeouts timeouts_;
  CommSoftwareOptions options_;
  std::deque<std::vector<uint8_t>> writeQueue_;
  QObject* target_;
  bool readerDone_ = false;
  bool writerDone_ = false;
};

void RunReadThread(std::shared_ptr<CommSession> session);
void RunWriteThread(std::shared_ptr<CommSession> session);

}  // namespace endo::comm
