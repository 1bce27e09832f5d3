// The server's console: plain lines without levels or time stamps. Texts are
// UTF-8 (texts.h); a printf-like format takes %d (a whole number) and %s (a
// text) in order. One call is written whole even when threads print at once.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

class ConsoleArgument {
 public:
  ConsoleArgument(long long number) : text_(decimalText(number)) {}
  ConsoleArgument(int number) : ConsoleArgument(static_cast<long long>(number)) {}
  ConsoleArgument(unsigned number) : ConsoleArgument(static_cast<long long>(number)) {}
  ConsoleArgument(std::string_view text) : text_(text) {}
  ConsoleArgument(const char* text) : text_(text) {}
  ConsoleArgument(const std::string& text) : text_(text) {}

  const std::string& text() const { return text_; }

 private:
  static std::string decimalText(long long number);
  std::string text_;
};

// Fills the format's %d and %s with the arguments, in order ("%%" is a
// percent sign); a placeholder without an argument stays as it is.
std::string formatConsole(std::string_view format, std::initializer_list<ConsoleArgument> arguments);

// Prints a formatted text on standard output and flushes it.
void printConsole(std::string_view format, std::initializer_list<ConsoleArgument> arguments = {});
