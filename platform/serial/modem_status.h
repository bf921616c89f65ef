#pragma once
// Modem lines and line-error counters of an open serial device.
//
// The serial port component never calls the ioctls itself: it asks a
// ModemStatusProvider, so a line without modem signals (a pseudo-terminal)
// can be given fake ones. The provider is called from the GUI thread
// (GetModemStatus) and from the component's read thread at the same time, so
// an implementation must be thread-safe.
#include <cstdint>
#include <memory>

namespace endo::serial {

// Modem-status bits as the program tests them (the values the foot-switch
// polling compares with: DSR alone reads 32).
constexpr uint32_t kModemCtsOn = 0x10;
constexpr uint32_t kModemDsrOn = 0x20;
constexpr uint32_t kModemRingOn = 0x40;
constexpr uint32_t kModemRlsdOn = 0x80;  // carrier detect

// Line-error flags handed to the receive-error event.
constexpr uint32_t kLineErrorRxOver = 0x0001;   // input buffer overflow
constexpr uint32_t kLineErrorOverrun = 0x0002;  // hardware overrun
constexpr uint32_t kLineErrorParity = 0x0004;
constexpr uint32_t kLineErrorFrame = 0x0008;
constexpr uint32_t kLineErrorBreak = 0x0010;

// Running totals kept by the driver since the device was opened.
struct LineErrorCounters {
  uint32_t overrun = 0;
  uint32_t parity = 0;
  uint32_t frame = 0;
  uint32_t breaks = 0;
  uint32_t bufferOverrun = 0;
};

class ModemStatusProvider {
 public:
  virtual ~ModemStatusProvider() = default;
  // The modem bits above for the device open as fd; false when they cannot
  // be read (no modem lines, closed descriptor).
  virtual bool ReadModemStatus(int fd, uint32_t& bits) = 0;
  // The error counters; false when the driver keeps none.
  virtual bool ReadLineErrors(int fd, LineErrorCounters& counters) = 0;
};

// Reads the lines with TIOCMGET and the counters with TIOCGICOUNT.
class TermiosModemStatusProvider : public ModemStatusProvider {
 public:
  bool ReadModemStatus(int fd, uint32_t& bits) override;
  bool ReadLineErrors(int fd, LineErrorCounters& counters) override;
};

// One shared TermiosModemStatusProvider.
std::shared_ptr<ModemStatusProvider> DefaultModemStatusProvider();

// TIOCM_* line bits to the modem bits above.
uint32_t ModemBitsFromLineBits(int tiocmBits);

// The error flags for every counter that grew from `before` to `after`.
uint32_t LineErrorFlags(const LineErrorCounters& before, const LineErrorCounters& after);

}  // namespace endo::serial
