// Console output of the server: formatting of %d/%s and one locked write per call.
#include "base/console_printer.h"

#include <cstdio>
#include <mutex>

#include "base/const_string.h"

namespace {
// All printConsole calls share this one lock, so lines printed by different threads never
// interleave.
std::mutex consoleLock;
}

// LLONG_MIN cannot be negated as a signed value. Subtracting in unsigned arithmetic gives its
// magnitude, 9223372036854775808.
std::string ConsoleArgument::decimalText(long long number) {
  std::string text;
  if (number < 0) {
    text.push_back('-');
    appendDecimal(text, 0ull - static_cast<unsigned long long>(number));
  } else {
    appendDecimal(text, static_cast<unsigned long long>(number));
  }
  return text;
}

// The format is walked once. %d and %s both take the next argument's text, whatever its type. A
// trailing lone '%', any other letter, or a placeholder past the last argument is copied as it is.
// Surplus arguments are ignored. Example: ("%d%%", {5}) gives "5%".
std::string formatConsole(std::string_view format, std::initializer_list<ConsoleArgument> arguments) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char kind = format[i + 1];
      if (kind == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if ((kind == 'd' || kind == 's') && next != arguments.end()) {
        out += next->text();
        ++next;
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

void printConsole(std::string_view format, std::initializer_list<ConsoleArgument> arguments) {
  std::string line = formatConsole(format, arguments);
  // Formatting happens before the lock is taken, so the lock covers only the write and the flush.
  std::lock_guard<std::mutex> guard(consoleLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
