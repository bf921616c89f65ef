#pragma once
// Port names as the settings store them ("COM1", "com2") and the devices
// they stand for.
//
// Resolution of a name, first match wins:
//   1. a full device path ("/dev/ttyUSB0") is used as it is;
//   2. a mapping set with SetPortDeviceMapping ("COM1" -> "/dev/ttyUSB0");
//   3. the environment variable ENDO_SERIAL_<NAME> in upper case
//      (ENDO_SERIAL_COM1=/dev/ttyUSB0);
//   4. COMn (any letter case, n from 1) is /dev/ttyS<n-1>: COM1 is /dev/ttyS0.
// Anything else resolves to an empty path, which no device opens.
// The configuration wiring (settings dialog, key store) sets mappings through
// SetPortDeviceMapping at start-up.
#include <string>

namespace endo::serial {

// The device path for a port name (see above); empty when there is none.
std::string ResolvePortDevice(const std::string& portName);

// Maps a port name (compared without regard to case) to a device path; an
// empty device removes the mapping. Thread-safe.
void SetPortDeviceMapping(const std::string& portName, const std::string& devicePath);

// Removes every mapping set with SetPortDeviceMapping.
void ClearPortDeviceMappings();

}  // namespace endo::serial
