#include "platform/serial/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/scoped_value.h"

namespace endo::serial {
namespace {

struct BaudEntry {
  uint32_t baud;
  speed_t speed;
};

constexpr BaudEntry kBaudTable[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

void CloseKeepingErrno(int fd) {
  endo::ScopedValue keepErrno(errno);
  close(fd);
}

void SetModemLine(int fd, int line, bool on) {
  // Fails on lines without modem control (pseudo-terminals); ignored.
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

}  // namespace

SerialOpenResult OpenSerialDevice(const std::string& path) {
  SerialOpenResult result;
  if (path.empty()) {
    result.error = SerialOpenError::CannotOpen;
    result.systemError = ENOENT;
    return result;
  }
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = SerialOpenError::CannotOpen;
    result.systemError = errno;
    return result;
  }
  if (!isatty(fd)) {
    result.error = SerialOpenError::NotTerminal;
    result.systemError = errno;
    CloseKeepingErrno(fd);
    return result;
  }
  // Only a terminal is locked: a lock on a shared file such as /dev/null
  // would make other processes opening it see a busy port.
  // TIOCEXCL does not hold against a privileged process, the lock does.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result.error = SerialOpenError::CannotOpen;
    result.systemError = errno;
    CloseKeepingErrno(fd);
    return result;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    result.error = SerialOpenError::CannotSetup;
    result.systemError = errno;
    CloseKeepingErrno(fd);
    return result;
  }
  ioctl(fd, TIOCEXCL);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  result.fd = fd;
  return result;
}

void CloseSerialDevice(int fd) {
  if (fd < 0) return;
  ioctl(fd, TIOCNXCL);
  close(fd);
}

bool BuildTermios(const SerialLineSettings& s, termios& t) {
  cfmakeraw(&t);
  t.c_iflag &= ~(INPCK | PARMRK | IGNPAR | IXON | IXOFF | IXANY | ISTRIP | IGNBRK | BRKINT);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;

  switch (s.byteSize) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  switch (s.parity) {
    case 1:
      t.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t.c_cflag |= PARENB;
      break;
    case 3:
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;  // mark: parity bit always 1
    case 4:
      t.c_cflag |= PARENB | CMSPAR;
      break;  // space: parity bit always 0
    default:
      break;
  }
  // termios knows one or two stop bits; with CSTOPB a 5-bit line sends one
  // and a half, which is the only size where one and a half is defined.
  if (s.stopBits != 0) t.c_cflag |= CSTOPB;
  if (s.parityCheck) {
    t.c_iflag |= INPCK;
    // Errors are marked in the stream (0xFF 0x00 byte) so the reader can
    // put the replacement character in their place.
    if (s.errorChar) t.c_iflag |= PARMRK;
  }
  if (s.outxCtsFlow || s.rtsControl == 2) t.c_cflag |= CRTSCTS;
  if (s.outX) t.c_iflag |= IXON;
  if (s.inX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  for (const BaudEntry& entry : kBaudTable) {
    if (entry.baud == s.baudRate) {
      cfsetispeed(&t, entry.speed);
      cfsetospeed(&t, entry.speed);
      return true;
    }
  }
  return false;
}

bool ApplyLineSettings(int fd, const SerialLineSettings& settings) {
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return false;
  bool ok = BuildTermios(settings, t);
  ok = tcsetattr(fd, TCSANOW, &t) == 0 && ok;
  // DTR: on for enable and for handshake (which the line cannot do by itself).
  SetModemLine(fd, TIOCM_DTR, settings.dtrControl != 0);
  // RTS: under CRTSCTS the driver drives it; toggle mode keeps it raised.
  if (settings.rtsControl != 2) SetModemLine(fd, TIOCM_RTS, settings.rtsControl != 0);
  return ok;
}

void PurgeSerial(int fd, int what) {
  if (fd < 0) return;
  if ((what & kPurgeInput) && (what & kPurgeOutput)) {
    tcflush(fd, TCIOFLUSH);
  } else if (what & kPurgeInput) {
    tcflush(fd, TCIFLUSH);
  } else if (what & kPurgeOutput) {
    tcflush(fd, TCOFLUSH);
  }
}

}  // namespace endo::serial
