/*
 * Runs one serial port for its owner: opening it builds a CommSession around the port descriptor
 * and two eventfds, then starts a read thread and a write thread that share it. The property
 * values are gathered into line settings, software options and time-outs, which go to the session
 * at open and again when one changes on an open port. The threads answer by posting
 * CommMessageEvent objects, which event() turns into callbacks on the component's own thread.
 * session_ is set only once both threads run, and closing must signal the session before waiting
 * for either thread.
 */
#include "capture/serial/comm.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QtGlobal>
#include <system_error>

#include "capture/serial/comm_threads.h"
#include "platform/serial/modem_status.h"
#include "platform/serial/port_names.h"
#include "platform/serial/serial_device.h"

using endo::comm::CommMessageEvent;
using endo::comm::CommSession;
using endo::comm::CommSoftwareOptions;
using endo::comm::CommTimeouts;

namespace {

// Marking needs both switches: errorChar without parityCheck leaves markedErrors false, whatever
// the replacement byte is.
CommSoftwareOptions SoftwareOptions(const endo::serial::SerialLineSettings& line) {
  CommSoftwareOptions options;
  options.markedErrors = line.parityCheck && line.errorChar;
  options.replacement = static_cast<uint8_t>(line.errorCharValue);
  options.stripNulls = line.nullStrip;
  options.dsrSensitivity = line.dsrSensitivity;
  options.outxDsrFlow = line.outxDsrFlow;
  return options;
}

}  // namespace

TComm::TComm(QObject* owner) : QObject(owner), provider_(endo::serial::DefaultModemStatusProvider()) {}

// Destroying a std::thread that is still joinable terminates the program; ClosePort joins or
// detaches both before the members go.
TComm::~TComm() { ClosePort(); }

endo::serial::SerialLineSettings TComm::LineSettings() const {
  endo::serial::SerialLineSettings s;
  s.baudRate = baudRate_;
  s.parityCheck = parityCheck_;
  s.outxCtsFlow = outxCtsFlow_;
  s.outxDsrFlow = outxDsrFlow_;
  s.dtrControl = static_cast<int>(dtrControl_);
  s.dsrSensitivity = dsrSensitivity_;
  s.txContinueOnXoff = txContinueOnXoff_;
  s.outX = outxXonXoffFlow_;
  s.inX = inxXonXoffFlow_;
  s.errorChar = replaceWhenParityError_;
  s.nullStrip = ignoreNullChar_;
  s.rtsControl = static_cast<int>(rtsControl_);
  s.xonLimit = xonLimit_;
  s.xoffLimit = xoffLimit_;
  // The enum counts from 0 for five data bits, so _8 (3) becomes 3 + 5 = 8.
  s.byteSize = static_cast<int>(byteSize_) + 5;
  s.parity = static_cast<int>(parity_);
  s.stopBits = static_cast<int>(stopBits_);
  s.xonChar = xonChar_;
  s.xoffChar = xoffChar_;
  s.errorCharValue = replacedChar_;
  return s;
}

CommTimeouts TComm::Timeouts() const {
  CommTimeouts t;
  t.readInterval = readIntervalTimeout_;
  t.readTotalMultiplier = readTotalTimeoutMultiplier_;
  t.readTotalConstant = readTotalTimeoutConstant_;
  t.writeTotalMultiplier = writeTotalTimeoutMultiplier_;
  t.writeTotalConstant = writeTotalTimeoutConstant_;
  return t;
}

// Needs an open session, which SetLine checks. One snapshot feeds both the driver and the threads'
// options, so the two halves agree.
void TComm::ApplyLine() {
  const endo::serial::SerialLineSettings line = LineSettings();
  endo::serial::ApplyLineSettings(session_->portFd, line);  // failures are ignored
  session_->SetOptions(SoftwareOptions(line));
}

void TComm::ApplyTimeouts() { session_->SetTimeouts(Timeouts()); }

void TComm::SetModemStatusProvider(std::shared_ptr<endo::serial::ModemStatusProvider> provider) {
  // The fallback keeps provider_ non-null here, as the threads call the session's provider without
  // a check.
  provider_ = provider ? std::move(provider) : endo::serial::DefaultModemStatusProvider();
}

void TComm::OpenPort() {
  if (session_) throw ECommsError(endo::comm::kCommErrAlreadyOpen);

  const endo::serial::SerialOpenResult opened =
      endo::serial::OpenSerialDevice(endo::serial::ResolvePortDevice(commName_));
  switch (opened.error) {
    case endo::serial::SerialOpenError::None:
      break;
    case endo::serial::SerialOpenError::CannotOpen:
      throw ECommsError(endo::comm::kCommErrOpen);
    case endo::serial::SerialOpenError::NotTerminal:
      throw ECommsError(endo::comm::kCommErrNotComm);
    case endo::serial::SerialOpenError::CannotSetup:
      throw ECommsError(endo::comm::kCommErrSetup);
  }
  const int fd = opened.fd;
  endo::serial::PurgeSerial(fd, endo::serial::kPurgeInput | endo::serial::kPurgeOutput);
  const endo::serial::SerialLineSettings line = LineSettings();
  endo::serial::ApplyLineSettings(fd, line);

  // Nobody reads closeEvent, so one signal keeps it readable for both threads. Non-blocking mode
  // lets the draining of writeWake stop at an empty counter.
  const int closeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Tried only when the first eventfd exists, so on failure closeEvent is the only event
  // descriptor that can need closing.
  const int writeWake = closeEvent >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (closeEvent < 0 || writeWake < 0) {
    if (closeEvent >= 0) close(closeEvent);
    endo::serial::CloseSerialDevice(fd);
    throw ECommsError(endo::comm::kCommErrEvent);
  }
  // From here the session owns the three descriptors.
  auto session = std::make_shared<CommSession>(fd, closeEvent, writeWake, provider_, this);
  session->SetTimeouts(Timeouts());
  session->SetOptions(SoftwareOptions(line));
  session->queueEmpty = true;

  std::thread reader;
  try {
    reader = std::thread(endo::comm::RunReadThread, session);
  } catch (const std::system_error&) {
    // No explicit cleanup: the local session holds the last reference, and its destructor closes
    // all three descriptors.
    throw ECommsError(endo::comm::kCommErrReadThread);
  }
  std::thread writer;
  try {
    writer = std::thread(endo::comm::RunWriteThread, session);
  } catch (const std::system_error&) {
    // The reader already runs and must be stopped and joined here, since unwinding past a joinable
    // std::thread would terminate the program.
    session->SignalClose();
    reader.join();
    throw ECommsError(endo::comm::kCommErrWriteThread);
  }
  session_ = std::move(session);
  readerThread_ = std::move(reader);
  writerThread_ = std::move(writer);
}

// Waits on the session's done flag because std::thread::join has no time limit. The two waits run
// one after the other, so a close can take up to twice stopTimeout_.
bool TComm::StopThread(std::thread& thread, bool reader) {
  const bool stopped = reader ? session_->WaitReaderDone(stopTimeout_) : session_->WaitWriterDone(stopTimeout_);
  if (stopped) {
    thread.join();
    return true;
  }
  qWarning("Serial port %s: the %s thread did not stop within %lld ms; the port is released when it ends",
           commName_.c_str(), reader ? "read" : "write", static_cast<long long>(stopTimeout_.count()));
  // The detached thread holds its own shared_ptr to the session, so the descriptors it uses stay
  // open until it returns.
  thread.detach();
  return false;
}

void TComm::ClosePort() {
  if (!session_) return;
  // Must come before the waits: an idle writer sleeps without a time limit and wakes only for an
  // event.
  session_->SignalClose();
  endo::serial::PurgeSerial(session_->portFd, endo::serial::kPurgeInput);
  const bool readerStopped = StopThread(readerThread_, true);
  endo::serial::PurgeSerial(session_->portFd, endo::serial::kPurgeOutput);
  session_->queueEmpty = true;
  const bool writerStopped = StopThread(writerThread_, false);
  // A thread left running keeps the session (and the port's descriptor)
  // alive, but may post nothing more to this component.
  if (!readerStopped || !writerStopped) session_->DetachTarget();
  session_.reset();
}

uint32_t TComm::GetModemStatus() const {
  if (!session_) return 0;
  uint32_t bits = 0;
  return session_->provider->ReadModemStatus(session_->portFd, bits) ? bits : 0;
}

bool TComm::SendData(const void* buffer, size_t length) {
  if (!session_) return false;
  // An empty request counts as sent on an open port; nothing is queued, the buffer is not touched
  // and the writer is not woken.
  if (length == 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return session_->QueueWrite(std::vector<uint8_t>(bytes, bytes + length));
}

bool TComm::event(QEvent* e) {
  if (e->type() != CommMessageEvent::EventType()) return QObject::event(e);
  auto* message = static_cast<CommMessageEvent*>(e);
  switch (message->message) {
    case endo::comm::kCommReceiveDataMessage:
      // The length comes from param, because data carries one extra 0 byte: 5 received bytes
      // arrive as param 5 with 6 elements in data.
      if (OnReceiveData) OnReceiveData(this, message->data.data(), static_cast<uint16_t>(message->param & 0xFFFF));
      break;
    case endo::comm::kCommReceiveErrorMessage:
      if (OnReceiveError) OnReceiveError(this, message->param);
      break;
    case endo::comm::kCommRequestHangupMessage:
      if (OnRequestHangup) OnRequestHangup(this);
      break;
    case endo::comm::kCommModemStateChangeMessage:
      if (OnModemStateChange) OnModemStateChange(this, message->param);
      break;
    case endo::comm::kCommSendDataEmptyMessage:
      if (OnSendDataEmpty) OnSendDataEmpty(this);
      break;
    default:
      break;
  }
  return true;
}
