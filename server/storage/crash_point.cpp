// Test-only crash points (see crash_point.h).
#include "storage/crash_point.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct CrashSetting {
  std::string point;  // empty: no crash point armed
  uint64_t hit = 1;   // which arrival at the point kills
  uint64_t arrivals = 0;
};

CrashSetting readSetting() {
  CrashSetting setting;
  const char* value = std::getenv("VORL_CRASH_AT");
  if (value == nullptr) return setting;
  std::string text = value;
  if (auto at = text.find('@'); at != std::string::npos) {
    setting.hit = std::strtoull(text.c_str() + at + 1, nullptr, 10);
    if (setting.hit == 0) setting.hit = 1;
    text.resize(at);
  }
  setting.point = text;
  return setting;
}

CrashSetting& setting() {
  // Reached only from the execution lane and from start-up, one at a time.
  static CrashSetting armed = readSetting();
  return armed;
}

}  // namespace

bool crashPointArmed(std::string_view name) {
  const CrashSetting& s = setting();
  return !s.point.empty() && name == s.point;
}

void crashPoint(std::string_view name) {
  CrashSetting& armed = setting();
  if (armed.point.empty() || name != armed.point) return;
  if (++armed.arrivals < armed.hit) return;
  std::raise(SIGKILL);
}
