/*
 * Checks how line settings become termios flags, which paths can be opened as a serial device, and
 * whether settings reach an open line. The flag tests work on plain termios values and need no
 * device. The open tests use a pseudo-terminal: the code under test opens its slave path, while
 * the test keeps a descriptor of its own on the same terminal to read the settings back. Each
 * successful open is paired with a close, because an open device is held exclusively and a second
 * open of the path is refused.
 */
#include "platform/serial/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace endo::serial;

namespace {

// If openpty fails, slavePath stays empty, so tests assert on it before they use the pair. Both
// ends stay open for the object's life.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slavePath;
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slavePath = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// The termios starts zeroed, so a flag found set afterwards was set by BuildTermios. Its result is
// dropped here; the refused rate is tested with a direct call.
termios Built(const SerialLineSettings& s) {
  termios t{};
  BuildTermios(s, t);
  return t;
}

}  // namespace

TEST(SerialDevice, FrameSettingsBuildTheirFlags) {
  // Only stopBits 0 gives one stop bit; 1 and 2 both set CSTOPB. Odd and mark parity share PARODD,
  // and mark and space add CMSPAR.
  const struct {
    int byteSize, parity, stopBits;
    tcflag_t size, parityFlags;
    bool twoStops;
  } cases[] = {
      {8, 0, 0, CS8, 0, false},
      {7, 1, 0, CS7, PARENB | PARODD, false},
      {7, 2, 2, CS7, PARENB, true},
      {6, 3, 0, CS6, PARENB | PARODD | CMSPAR, false},  // mark
      {5, 4, 1, CS5, PARENB | CMSPAR, true},            // space, one and a half
  };
  for (const auto& c : cases) {
    SerialLineSettings s;
    s.byteSize = c.byteSize;
    s.parity = c.parity;
    s.stopBits = c.stopBits;
    const termios t = Built(s);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.byteSize << "/" << c.parity;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags) << c.parity;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.stopBits;
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  }
}

TEST(SerialDevice, FlowAndCheckSettingsBuildTheirFlags) {
  SerialLineSettings s;  // defaults: XON/XOFF both ways, no parity check
  termios t = Built(s);
  EXPECT_NE(t.c_iflag & IXON, 0u);
  EXPECT_NE(t.c_iflag & IXOFF, 0u);
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cc[VSTART], 17);
  EXPECT_EQ(t.c_cc[VSTOP], 19);
  EXPECT_EQ(cfgetospeed(&t), B9600);

  // The same settings object is changed and built again into a new zeroed termios, so no flag of
  // the first build can linger.
  s.outX = false;
  s.inX = false;
  s.outxCtsFlow = true;
  s.parityCheck = true;
  s.errorChar = true;
  s.xonChar = 1;
  s.xoffChar = 2;
  s.baudRate = 115200;
  t = Built(s);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), INPCK | PARMRK);
  EXPECT_EQ(t.c_cc[VSTART], 1);
  EXPECT_EQ(t.c_cc[VSTOP], 2);
  EXPECT_EQ(cfgetospeed(&t), B115200);

  // A value of 2 in rtsControl sets CRTSCTS by itself, without outxCtsFlow.
  SerialLineSettings handshake;
  handshake.rtsControl = 2;
  EXPECT_NE(Built(handshake).c_cflag & CRTSCTS, 0u);

  // A rate with no constant is refused and the speed left as it was.
  SerialLineSettings odd;
  odd.baudRate = 12345;
  // Starting from B2400 rather than the default B9600 shows that a refused rate does not fall back
  // to the default.
  termios kept{};
  cfsetospeed(&kept, B2400);
  EXPECT_FALSE(BuildTermios(odd, kept));
  EXPECT_EQ(cfgetospeed(&kept), B2400);
}

TEST(SerialDevice, OpenRefusesWhatIsNoFreeTerminal) {
  char fileName[] = "/tmp/serial_device_testXXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  close(file);
  Pty pty;
  ASSERT_FALSE(pty.slavePath.empty());
  const SerialOpenResult holder = OpenSerialDevice(pty.slavePath);
  ASSERT_EQ(holder.error, SerialOpenError::None);
  // Another program holding a lock on a shared non-terminal (tests running
  // side by side both open /dev/null) changes nothing of the answer.
  const int nullLock = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A flock lock belongs to the open file description, so a later open in this same process meets
  // it just as another program's would.
  ASSERT_EQ(flock(nullLock, LOCK_EX | LOCK_NB), 0);
  const int fileLock = open(fileName, O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(fileLock, LOCK_EX | LOCK_NB), 0);

  const struct {
    std::string path;
    SerialOpenError error;
  } cases[] = {
      {"", SerialOpenError::CannotOpen},
      {"/dev/no-such-serial-device", SerialOpenError::CannotOpen},
      {pty.slavePath, SerialOpenError::CannotOpen},  // already open exclusively
      {"/dev/null", SerialOpenError::NotTerminal},
      {fileName, SerialOpenError::NotTerminal},
  };
  for (const auto& c : cases) {
    const SerialOpenResult r = OpenSerialDevice(c.path);
    EXPECT_EQ(r.error, c.error) << c.path;
    EXPECT_EQ(r.fd, -1) << c.path;
  }
  close(nullLock);
  close(fileLock);
  CloseSerialDevice(holder.fd);
  // Released with the descriptor: the next open succeeds.
  const SerialOpenResult again = OpenSerialDevice(pty.slavePath);
  EXPECT_EQ(again.error, SerialOpenError::None);
  CloseSerialDevice(again.fd);
  std::remove(fileName);
}

TEST(SerialDevice, OpenGivesARawNonBlockingLineAndSettingsReachIt) {
  Pty pty;
  ASSERT_FALSE(pty.slavePath.empty());
  const SerialOpenResult r = OpenSerialDevice(pty.slavePath);
  ASSERT_EQ(r.error, SerialOpenError::None);
  EXPECT_NE(fcntl(r.fd, F_GETFL) & O_NONBLOCK, 0);
  termios t{};
  // Terminal settings belong to the terminal and not to a descriptor, so the pair's own slave
  // descriptor shows what was set through r.fd.
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

  SerialLineSettings s;
  s.baudRate = 19200;
  s.parity = 3;
  s.stopBits = 2;
  s.outX = false;
  EXPECT_TRUE(ApplyLineSettings(r.fd, s));
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  // A pseudo-terminal forces 8 bits without parity; the parity kind bits
  // (mark: odd + stick) and the stop bits stay as set.
  EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), PARODD | CMSPAR);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_iflag & IXON, 0u);
  CloseSerialDevice(r.fd);
  EXPECT_FALSE(ApplyLineSettings(-1, s));
}
