/*
 * Kills the process with SIGKILL at one chosen arrival at a named step. The setting is parsed
 * once, on the first call, and kept for the life of the process.
 */
#include "platform/base/crash_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

namespace endo {
namespace {

struct Target {
  bool armed = false;
  std::string step;
  long hit = 1;  // which arrival at the step kills
  std::atomic<long> arrivals{0};
};

Target& TargetFromEnvironment() {
  static Target target;
  static const bool parsed = [] {
    Target& t = target;
    const char* value = std::getenv("ENDO_CRASH_AT");
    if (value == nullptr || *value == '\0') return true;
    t.step = value;
    const auto hash = t.step.find('#');
    if (hash != std::string::npos) {
      // "save#3" gives step "save" and hit 3; "save#0" or "save#x" gives 0 and stays disarmed.
      t.hit = std::strtol(t.step.c_str() + hash + 1, nullptr, 10);
      t.step.resize(hash);
    }
    t.armed = t.hit > 0;
    return true;
  }();
  (void)parsed;
  return target;
}

}  // namespace

void CrashPoint(const char* step) {
  Target& target = TargetFromEnvironment();
  if (!target.armed || target.step != step) return;
  // The atomic increment gives each arrival its own number, so concurrent threads cannot both
  // match or skip the hit.
  if (++target.arrivals == target.hit) ::raise(SIGKILL);
}

}  // namespace endo
