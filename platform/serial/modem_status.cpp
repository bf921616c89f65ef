/*
 * Translates the kernel's view of a serial line into the program's own flags: the line bits are
 * mapped one by one, and the error totals are copied into snapshots that can be compared for new
 * errors.
 */
#include "platform/serial/modem_status.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace endo::serial {

// Other line bits, such as DTR and RTS, are dropped; CTS and DSR together give 0x30.
uint32_t ModemBitsFromLineBits(int tiocmBits) {
  uint32_t bits = 0;
  if (tiocmBits & TIOCM_CTS) bits |= kModemCtsOn;
  if (tiocmBits & TIOCM_DSR) bits |= kModemDsrOn;
  if (tiocmBits & TIOCM_RI) bits |= kModemRingOn;
  if (tiocmBits & TIOCM_CD) bits |= kModemRlsdOn;
  return bits;
}

// Tests for inequality, so a total that wraps past zero still counts. Three new parity errors set
// the same single flag as one.
uint32_t LineErrorFlags(const LineErrorCounters& before, const LineErrorCounters& after) {
  uint32_t flags = 0;
  if (after.bufferOverrun != before.bufferOverrun) flags |= kLineErrorRxOver;
  if (after.overrun != before.overrun) flags |= kLineErrorOverrun;
  if (after.parity != before.parity) flags |= kLineErrorParity;
  if (after.frame != before.frame) flags |= kLineErrorFrame;
  if (after.breaks != before.breaks) flags |= kLineErrorBreak;
  return flags;
}

bool TermiosModemStatusProvider::ReadModemStatus(int fd, uint32_t& bits) {
  int lines = 0;
  // On failure the caller's value is left untouched.
  if (fd < 0 || ioctl(fd, TIOCMGET, &lines) != 0) return false;
  bits = ModemBitsFromLineBits(lines);
  return true;
}

bool TermiosModemStatusProvider::ReadLineErrors(int fd, LineErrorCounters& counters) {
  serial_icounter_struct icount{};
  if (fd < 0 || ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
  counters.overrun = static_cast<uint32_t>(icount.overrun);
  counters.parity = static_cast<uint32_t>(icount.parity);
  counters.frame = static_cast<uint32_t>(icount.frame);
  counters.breaks = static_cast<uint32_t>(icount.brk);
  counters.bufferOverrun = static_cast<uint32_t>(icount.buf_overrun);
  return true;
}

std::shared_ptr<ModemStatusProvider> DefaultModemStatusProvider() {
  static const auto provider = std::make_shared<TermiosModemStatusProvider>();
  return provider;
}

}  // namespace endo::serial
