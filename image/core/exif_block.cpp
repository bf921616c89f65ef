/*
 * Recognises the start of an EXIF block and reads numbers from text written with either a comma or
 * a point. The two functions are independent and keep no state, but number parsing follows the
 * process locale.
 */
#include "image/core/exif_block.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

bool IEIsEXIFBlock(const void* data, int64_t length) {
  if (data == nullptr || length < 6) return false;
  return std::memcmp(data, "Exif", 5) == 0;  // "Exif" and its terminating zero
}

double IEStrToFloat(const std::string& text, double defaultValue) {
  auto convert = [](const std::string& s, double& out) {
    if (s.empty()) return false;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    out = std::strtod(begin, &end);  // honours the locale's decimal separator
    // Rejects text without a leading number and values out of range for a double.
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ') ++end;
    return *end == '\0';
  };
  double value = 0;
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  // Under a locale with a decimal point, "1,5" stops at the comma and fails here; the second try
  // reads "1.5".
  if (convert(t, value)) return value;
  const size_t comma = t.find(',');
  if (comma != std::string::npos)
    t[comma] = '.';
  else if (const size_t dot = t.find('.'); dot != std::string::npos)
    t[dot] = ',';
  if (convert(t, value)) return value;
  return defaultValue;
}
