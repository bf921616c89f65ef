/*
 * Checks the translation of Linux modem line bits and error counters into the program's own status
 * bits and flags, and that reading from a bad descriptor fails.
 */
#include "platform/serial/modem_status.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

using namespace endo::serial;

TEST(ModemStatus, LineBitsMapToTheProgramsBits) {
  const struct {
    int lines;
    uint32_t bits;
  } cases[] = {
      {0, 0},
      {TIOCM_DSR, 0x20},
      {TIOCM_CTS, 0x10},
      {TIOCM_RI, 0x40},
      {TIOCM_CD, 0x80},
      {TIOCM_DSR | TIOCM_CTS, 48},
      // Output lines and secondary lines carry no status bit.
      {TIOCM_DTR | TIOCM_RTS | TIOCM_LE | TIOCM_ST | TIOCM_SR, 0},
      {TIOCM_DSR | TIOCM_CTS | TIOCM_RI | TIOCM_CD | TIOCM_DTR, 0xF0},
  };
  // Each input line adds its own bit, so DSR and CTS together give 0x20 + 0x10 = 48.
  for (const auto& c : cases) EXPECT_EQ(ModemBitsFromLineBits(c.lines), c.bits) << c.lines;
}

TEST(ModemStatus, GrownCountersGiveErrorFlags) {
  LineErrorCounters before{1, 2, 3, 4, 5};
  EXPECT_EQ(LineErrorFlags(before, before), 0u);
  LineErrorCounters after = before;
  after.parity += 1;
  after.breaks += 2;
  // A flag says only that a counter grew, not by how much: one parity error and two breaks give
  // one flag each.
  EXPECT_EQ(LineErrorFlags(before, after), kLineErrorParity | kLineErrorBreak);
  after = before;
  after.overrun += 1;
  after.bufferOverrun += 1;
  after.frame += 1;
  EXPECT_EQ(LineErrorFlags(before, after), kLineErrorOverrun | kLineErrorRxOver | kLineErrorFrame);
}

TEST(ModemStatus, TermiosProviderFailsOnABadDescriptor) {
  TermiosModemStatusProvider provider;
  // 77 is a marker that must survive, since a failed read may not write to the result.
  uint32_t bits = 77;
  LineErrorCounters counters;
  EXPECT_FALSE(provider.ReadModemStatus(-1, bits));
  EXPECT_FALSE(provider.ReadLineErrors(-1, counters));
  EXPECT_EQ(bits, 77u);
}
