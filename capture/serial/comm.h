#pragma once
// TComm: the serial port component. It owns one serial port, sets the line
// and the time-outs from its properties, and while the port is open runs a
// read thread and a write thread. Everything the threads observe reaches the
// component's events on the thread that owns the component (the GUI thread)
// as messages queued to the component.
//
// The workstation uses it for the foot switch on the port's DSR line: it sets
// CommName, calls OpenPort, polls GetModemStatus and calls ClosePort.
//
// Port names: see platform/serial/port_names.h ("COM1".."COM4" are
// /dev/ttyS0../dev/ttyS3 unless mapped to another device; a full device path
// is taken as it is).
//
// Settings that the Linux line cannot carry out by itself:
//  - Outx_DsrFlow: the write thread holds output while DSR is off;
//  - DsrSensitivity: the read thread drops input received while DSR is off;
//  - IgnoreNullChar: received null bytes are dropped;
//  - ReplaceWhenParityError (with ParityCheck): bytes with a parity error are
//    replaced by ReplacedChar;
//  - DtrHandshake and RtsTransmissionAvailable: accepted, the line is raised;
//  - XonLimit, XoffLimit, TxContinueOnXoff: accepted; the line discipline
//    uses its own thresholds and keeps sending after it has sent XOFF;
//  - write time-outs: accepted; a write that times out is continued, so a
//    write request ends when all of it is sent or the port closes;
//  - a baud rate without a termios constant leaves the speed unchanged;
//  - thread priorities stay those of the process.
// Modem lines and error counters are read through a ModemStatusProvider
// (TIOCMGET / TIOCGICOUNT by default).
#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/exception.h"

namespace endo::serial {
class ModemStatusProvider;
struct SerialLineSettings;
}  // namespace endo::serial
namespace endo::comm {
class CommSession;
struct CommTimeouts;
}  // namespace endo::comm

// Raised by TComm::OpenPort only.
class ECommsError : public Exception {
 public:
  using Exception::Exception;
};

enum TDtrControl { DtrDisable = 0, DtrEnable = 1, DtrHandshake = 2 };
enum TRtsControl { RtsDisable = 0, RtsEnable = 1, RtsHandshake = 2, RtsTransmissionAvailable = 3 };
// Scoped: their value names (_5, None, _1) must not live at global scope.
enum class TByteSize { _5 = 0, _6 = 1, _7 = 2, _8 = 3 };
enum class TParity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class TStopBits { _1 = 0, _1_5 = 1, _2 = 2 };

namespace endo::comm {

// Messages from the port threads, in the order the component handles them.
constexpr int kCommReceiveDataMessage = 1025;       // bytes received
constexpr int kCommReceiveErrorMessage = 1026;      // line error flags
constexpr int kCommRequestHangupMessage = 1027;     // a thread met an unexpected error
constexpr int kCommModemStateChangeMessage = 1028;  // carrier-detect change and/or ring
constexpr int kCommSendDataEmptyMessage = 1029;     // the write queue ran dry

// ModemEvent values of OnModemStateChange (both may be set).
constexpr uint32_t kCommModemEventRing = 4;
constexpr uint32_t kCommModemEventRlsd = 8;

// Fixed messages of ECommsError.
inline constexpr const char* kCommErrAlreadyOpen = "This serial port already opened";
inline constexpr const char* kCommErrOpen = "Error opening serial port";
inline constexpr const char* kCommErrNotComm = "File handle is not a comm handle ";
inline constexpr const char* kCommErrSetup = "Cannot setup comm buffer";
inline constexpr const char* kCommErrEvent = "Unable to create event";
inline constexpr const char* kCommErrReadThread = "Unable to create read thread";
inline constexpr const char* kCommErrWriteThread = "Unable to create write thread";

}  // namespace endo::comm

class TComm : public QObject {
  Q_OBJECT

 public:
  explicit TComm(QObject* owner = nullptr);
  // Closes an open port first, so no thread outlives the component's events.
  ~TComm() override;

  // Opens CommName, purges it, applies the time-outs and the line and starts
  // both threads. Raises ECommsError; after a failure nothing stays open.
  void OpenPort();
  // Stops both threads (waiting at most ThreadStopTimeout for each) and
  // closes the port; does nothing when closed.
  void ClosePort();
  // Modem bits (CTS 16, DSR 32, RING 64, RLSD 128); 0 when closed or when
  // the lines cannot be read.
  uint32_t GetModemStatus() const;
  bool PortOpen() const { return session_ != nullptr; }

  // Queues bytes for the write thread (copied). False when the port is
  // closed or its write thread has ended. OnSendDataEmpty fires when the
  // queue has run dry again.
  bool SendData(const void* buffer, size_t length);

  // Where modem lines and error counters are read; nullptr gives the
  // termios reader. Takes effect at the next OpenPort.
  void SetModemStatusProvider(std::shared_ptr<endo::serial::ModemStatusProvider> provider);
  // How long ClosePort waits for each thread (10 s by default). A thread that
  // has not stopped by then is reported with a warning and left to end by
  // itself; it posts nothing more, and the port's descriptor is released when
  // it ends.
  void SetThreadStopTimeout(std::chrono::milliseconds timeout) { stopTimeout_ = timeout; }
  std::chrono::milliseconds ThreadStopTimeout() const { return stopTimeout_; }

  // Published properties. Setters other than CommName ignore an unchanged
  // value; on an open port they re-apply the whole line or time-out set.
  const std::string& CommName() const { return commName_; }
  void SetCommName(const std::string& value) { commName_ = value; }  // used at the next open
  uint32_t BaudRate() const { return baudRate_; }
  void SetBaudRate(uint32_t value) { SetLine(baudRate_, value); }
  bool ParityCheck() const { return parityCheck_; }
  void SetParityCheck(bool value) { SetLine(parityCheck_, value); }
  bool Outx_CtsFlow() const { return outxCtsFlow_; }
  void SetOutx_CtsFlow(bool value) { SetLine(outxCtsFlow_, value); }
  bool Outx_DsrFlow() const { return outxDsrFlow_; }
  void SetOutx_DsrFlow(bool value) { SetLine(outxDsrFlow_, value); }
  TDtrControl DtrControl() const { return dtrControl_; }
  void SetDtrControl(TDtrControl value) { SetLine(dtrControl_, value); }
  bool DsrSensitivity() const { return dsrSensitivity_; }
  void SetDsrSensitivity(bool value) { SetLine(dsrSensitivity_, value); }
  bool TxContinueOnXoff() const { return txContinueOnXoff_; }
  void SetTxContinueOnXoff(bool value) { SetLine(txContinueOnXoff_, value); }
  bool Outx_XonXoffFlow() const { return outxXonXoffFlow_; }
  void SetOutx_XonXoffFlow(bool value) { SetLine(outxXonXoffFlow_, value); }
  bool Inx_XonXoffFlow() const { return inxXonXoffFlow_; }
  void SetInx_XonXoffFlow(bool value) { SetLine(inxXonXoffFlow_, value); }
  bool ReplaceWhenParityError() const { return replaceWhenParityError_; }
  void SetReplaceWhenParityError(bool value) { SetLine(replaceWhenParityError_, value); }
  bool IgnoreNullChar() const { return ignoreNullChar_; }
  void SetIgnoreNullChar(bool value) { SetLine(ignoreNullChar_, value); }
  TRtsControl RtsControl() const { return rtsControl_; }
  void SetRtsControl(TRtsControl value) { SetLine(rtsControl_, value); }
  uint16_t XonLimit() const { return xonLimit_; }
  void SetXonLimit(uint16_t value) { SetLine(xonLimit_, value); }
  uint16_t XoffLimit() const { return xoffLimit_; }
  void SetXoffLimit(uint16_t value) { SetLine(xoffLimit_, value); }
  TByteSize ByteSize() const { return byteSize_; }
  void SetByteSize(TByteSize value) { SetLine(byteSize_, value); }
  // Applied at once on an open port, like every other line property.
  TParity Parity() const { return parity_; }
  void SetParity(TParity value) { SetLine(parity_, value); }
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits value) { SetLine(stopBits_, value); }
  char XonChar() const { return xonChar_; }
  void SetXonChar(char value) { SetLine(xonChar_, value); }
  char XoffChar() const { return xoffChar_; }
  void SetXoffChar(char value) { SetLine(xoffChar_, value); }
  char ReplacedChar() const { return replacedChar_; }
  void SetReplacedChar(char value) { SetLine(replacedChar_, value); }

  uint32_t ReadIntervalTimeout() const { return readIntervalTimeout_; }
  void SetReadIntervalTimeout(uint32_t value) { SetTimeout(readIntervalTimeout_, value); }
  uint32_t ReadTotalTimeoutMultiplier() const { return readTotalTimeoutMultiplier_; }
  void SetReadTotalTimeoutMultiplier(uint32_t value) { SetTimeout(readTotalTimeoutMultiplier_, value); }
  uint32_t ReadTotalTimeoutConstant() const { return readTotalTimeoutConstant_; }
  void SetReadTotalTimeoutConstant(uint32_t value) { SetTimeout(readTotalTimeoutConstant_, value); }
  uint32_t WriteTotalTimeoutMultiplier() const { return writeTotalTimeoutMultiplier_; }
  void SetWriteTotalTimeoutMultiplier(uint32_t value) { SetTimeout(writeTotalTimeoutMultiplier_, value); }
  uint32_t WriteTotalTimeoutConstant() const { return writeTotalTimeoutConstant_; }
  void SetWriteTotalTimeoutConstant(uint32_t value) { SetTimeout(writeTotalTimeoutConstant_, value); }

  // Events, fired on the component's thread when assigned. The receive
  // buffer is valid only during the call and has a 0 byte after
  // BufferLength bytes.
  std::function<void(QObject* Sender, const void* Buffer, uint16_t BufferLength)> OnReceiveData;
  std::function<void(QObject* Sender, uint32_t EventMask)> OnReceiveError;
  std::function<void(QObject* Sender, uint32_t ModemEvent)> OnModemStateChange;
  std::function<void(QObject* Sender)> OnRequestHangup;
  std::function<void(QObject* Sender)> OnSendDataEmpty;

  // The line as the properties give it (what OpenPort and the setters apply).
  endo::serial::SerialLineSettings LineSettings() const;

 protected:
  bool event(QEvent* e) override;

 private:
  template <typename T>
  void SetLine(T& field, T value) {
    if (field == value) return;
    field = value;
    if (session_) ApplyLine();
  }
  template <typename T>
  void SetTimeout(T& field, T value) {
    if (field == value) return;
    field = value;
    if (session_) ApplyTimeouts();
  }
  void ApplyLine();
  void ApplyTimeouts();
  endo::comm::CommTimeouts Timeouts() const;
  bool StopThread(std::thread& thread, bool reader);

  std::shared_ptr<endo::comm::CommSession> session_;
  std::thread readerThread_;
  std::thread writerThread_;
  std::shared_ptr<endo::serial::ModemStatusProvider> provider_;
  std::chrono::milliseconds stopTimeout_{10000};

  std::string commName_ = "COM2";
  uint32_t baudRate_ = 9600;
  bool parityCheck_ = false;
  bool outxCtsFlow_ = false;
  bool outxDsrFlow_ = false;
  TDtrControl dtrControl_ = DtrEnable;
  bool dsrSensitivity_ = false;
  bool txContinueOnXoff_ = true;
  bool outxXonXoffFlow_ = true;
  bool inxXonXoffFlow_ = true;
  bool replaceWhenParityError_ = false;
  bool ignoreNullChar_ = false;
  TRtsControl rtsControl_ = RtsEnable;
  uint16_t xonLimit_ = 500;
  uint16_t xoffLimit_ = 500;
  TByteSize byteSize_ = TByteSize::_8;
  TParity parity_ = TParity::None;
  TStopBits stopBits_ = TStopBits::_1;
  char xonChar_ = 17;
  char xoffChar_ = 19;
  char replacedChar_ = 0;
  uint32_t readIntervalTimeout_ = 100;
  uint32_t readTotalTimeoutMultiplier_ = 0;
  uint32_t readTotalTimeoutConstant_ = 0;
  uint32_t writeTotalTimeoutMultiplier_ = 0;
  uint32_t writeTotalTimeoutConstant_ = 0;
};
