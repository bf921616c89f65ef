#pragma once
// Opening a serial device and setting its line with termios.
//
// The line settings mirror the serial port component's published properties.
// What the Linux line discipline cannot do is noted at each field; some of it
// is done in software by the component (see SerialInputFilter and the
// component's threads).
#include <cstdint>
#include <string>

struct termios;

namespace endo::serial {

struct SerialLineSettings {
  uint32_t baudRate = 9600;      // a standard rate; others leave the speed as it is
  bool parityCheck = false;      // INPCK
  bool outxCtsFlow = false;      // CRTSCTS
  bool outxDsrFlow = false;      // no termios flag: the write thread holds output while DSR is off
  int dtrControl = 1;            // 0 off, 1 on, 2 handshake (no termios equivalent: DTR is raised)
  bool dsrSensitivity = false;   // no termios flag: the read thread drops input while DSR is off
  bool txContinueOnXoff = true;  // accepted; Linux keeps sending after it has sent XOFF
  bool outX = true;              // IXON
  bool inX = true;               // IXOFF
  bool errorChar = false;        // with parityCheck: PARMRK, replaced in software
  bool nullStrip = false;        // no termios flag: dropped in software
  int rtsControl = 1;            // 0 off, 1 on, 2 handshake (CRTSCTS), 3 toggle (RTS raised)
  uint16_t xonLimit = 500;       // accepted; the line discipline keeps its own thresholds
  uint16_t xoffLimit = 500;      // accepted, as above
  int byteSize = 8;              // 5..8 data bits
  int parity = 0;                // 0 none, 1 odd, 2 even, 3 mark, 4 space (CMSPAR)
  int stopBits = 0;              // 0 one, 1 one and a half (CSTOPB), 2 two (CSTOPB)
  char xonChar = 17;             // VSTART
  char xoffChar = 19;            // VSTOP
  char errorCharValue = 0;       // replacement for bytes received with a parity error
};

enum class SerialOpenError {
  None,
  CannotOpen,   // missing, not permitted, or already open exclusively
  NotTerminal,  // a file or device that is not a terminal
  CannotSetup,  // a terminal whose settings cannot be read
};

struct SerialOpenResult {
  int fd = -1;
  SerialOpenError error = SerialOpenError::None;
  int systemError = 0;  // errno of the failing call
};

// Opens path read-write, non-blocking, with no controlling terminal, and
// takes it exclusively: an advisory lock (which also keeps out other
// processes run as root) and TIOCEXCL. The line is switched to raw mode.
// On failure nothing stays open.
SerialOpenResult OpenSerialDevice(const std::string& path);

// Closes a descriptor from OpenSerialDevice (the lock goes with it).
void CloseSerialDevice(int fd);

// Fills `t` from the settings: raw mode, receiver on, modem control
// ignored for opening (CLOCAL), then the fields above. Returns false for a
// baud rate that has no termios constant (the speed in `t` is left alone).
bool BuildTermios(const SerialLineSettings& settings, termios& t);

// Reads the current termios, applies BuildTermios and sets it, then DTR and
// RTS; failures are ignored except that false is returned.
bool ApplyLineSettings(int fd, const SerialLineSettings& settings);

constexpr int kPurgeInput = 1;
constexpr int kPurgeOutput = 2;
// Discards data not yet read and/or not yet sent.
void PurgeSerial(int fd, int what);

}  // namespace endo::serial
