// Links endo_platform_base: the one reader of date and time texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/date_time_text.h"

namespace {
constexpr std::string_view kPatterns[] = {"yyyy-M-d H:m:s", "yyyy-M-d", "M/d/yyyy",        "d/M/yyyy H:m",
                                          "yy-M-d",         "h:m:s.z",  "yyyy-M-dTH:m:s.z"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  endo::DateTimeParts parts;
  if (endo::ParseDateTimeText(text, kPatterns, &parts)) {
    // Whatever parses is a real date and goes through the compact form unchanged.
    const int64_t compact = endo::CompactDateTime(parts);
    const endo::DateTimeParts back = endo::ExpandDateTime(compact);
    if (back.year != parts.year || back.month != parts.month || back.day != parts.day || back.hour != parts.hour ||
        back.minute != parts.minute || back.second != parts.second || back.msec != parts.msec)
      __builtin_trap();
    std::string stored;
    endo::AppendStorageText(compact, stored);
  }
  std::u16string wide(text.begin(), text.end());
  endo::ParseDateTimeText(wide, kPatterns, &parts);
  return 0;
}
