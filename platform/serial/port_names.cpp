/*
 * Turns a port name into a device path. A name starting with a slash is returned as it is;
 * otherwise the process-wide mapping table is tried first, then an environment variable, then the
 * COMn numbering, and an empty result means nothing matched. Names are upper-cased both when
 * stored and when looked up, and one mutex guards the table.
 */
#include "platform/serial/port_names.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace endo::serial {
namespace {

std::mutex& MappingMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::string>& Mappings() {
  static std::map<std::string, std::string> mappings;
  return mappings;
}

std::string Upper(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// "COMn" with n a decimal number from 1 to 256 gives n; anything else 0.
int ComNumber(const std::string& upperName) {
  if (upperName.size() < 4 || upperName.size() > 6 || upperName.compare(0, 3, "COM") != 0) return 0;
  // Rejects COM0 as well as padded forms such as COM01.
  if (upperName[3] == '0') return 0;
  int number = 0;
  for (size_t i = 3; i < upperName.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(upperName[i]))) return 0;
    number = number * 10 + (upperName[i] - '0');
  }
  return number <= 256 ? number : 0;
}

}  // namespace

std::string ResolvePortDevice(const std::string& portName) {
  if (portName.empty()) return {};
  if (portName.front() == '/') return portName;
  const std::string key = Upper(portName);
  {
    std::lock_guard<std::mutex> lock(MappingMutex());
    auto it = Mappings().find(key);
    // The path is copied into the result while the lock is still held.
    if (it != Mappings().end()) return it->second;
  }
  bool nameIsPlain = true;
  // The name becomes part of a variable name, so com3 is looked up as ENDO_SERIAL_COM3.
  for (char c : key) nameIsPlain = nameIsPlain && std::isalnum(static_cast<unsigned char>(c));
  if (nameIsPlain) {
    if (const char* fromEnvironment = std::getenv(("ENDO_SERIAL_" + key).c_str());
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
      return fromEnvironment;
    }
  }
  // COM numbers start at 1 and ttyS numbers at 0: COM3 gives /dev/ttyS2.
  if (const int number = ComNumber(key); number > 0) return "/dev/ttyS" + std::to_string(number - 1);
  return {};
}

void SetPortDeviceMapping(const std::string& portName, const std::string& devicePath) {
  std::lock_guard<std::mutex> lock(MappingMutex());
  // An empty path removes the entry, so the later lookup steps apply again.
  if (devicePath.empty()) {
    Mappings().erase(Upper(portName));
  } else {
    Mappings()[Upper(portName)] = devicePath;
  }
}

void ClearPortDeviceMappings() {
  std::lock_guard<std::mutex> lock(MappingMutex());
  Mappings().clear();
}

}  // namespace endo::serial
