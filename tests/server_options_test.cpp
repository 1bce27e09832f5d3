// Start-up options of the server binary: the memory sizes are whole MiB,
// the connection limit and the time-outs whole numbers from 1, the key limit
// of a document a count from 1, and a malformed value stops the start with
// its message.
#include <gtest/gtest.h>

#include <string>

#include "support/server_process.h"

namespace {

// Runs the server binary once per case, with one malformed start-up option, over a fresh
// initialised folder. Each run must end with exit status 2, and its console must hold that case's
// message, which ends with the rejected value as typed and a newline. The cases cover letters,
// units, fractions, exponent notation, zero, negatives and values past the allowed range.
TEST(ServerOptions, AMalformedSizeOrLimitStopsTheStartWithItsMessage) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  };
  // Each value is rejected for a different reason: suffixed ("12x", "1m", "7d"), fractional or
  // exponent form, below 1, negative, or too large for its option ("2000000" MiB, "99999999999"
  // keys, "9" threads).
  static const Case kCases[] = {
      {"--cluster-cache", "12x", "неверный размер кэша кластеров (МиБ): 12x\n"},
      {"--block-cache", "-1", "неверный размер кэша блоков (МиБ): -1\n"},
      {"--block-cache", "2000000", "неверный размер кэша блоков (МиБ): 2000000\n"},
      {"--max-document-keys", "0", "неверный предел числа ключей индексов документа: 0\n"},
      {"--max-document-keys", "1e6", "неверный предел числа ключей индексов документа: 1e6\n"},
      {"--max-document-keys", "99999999999",
       "неверный предел числа ключей индексов документа: 99999999999\n"},
      {"--max-connections", "0", "неверное число соединений: 0\n"},
      {"--idle-timeout", "1m", "неверное время ожидания --idle-timeout (с): 1m\n"},
      {"--body-timeout", "0", "неверное время ожидания --body-timeout (с): 0\n"},
      {"--body-memory", "0", "неверный размер памяти для тел запросов (МиБ): 0\n"},
      {"--table-memory", "1.5", "неверный размер памяти для таблиц записей (МиБ): 1.5\n"},
      {"--keep-log-commits", "0", "неверный предел хранения логов --keep-log-commits: 0\n"},
      {"--keep-log-days", "7d", "неверный предел хранения логов --keep-log-days: 7d\n"},
      {"--keep-log-days", "40000", "неверный предел хранения логов --keep-log-days: 40000\n"},
      {"--read-ahead-blocks", "-1", "неверное число блоков чтения вперёд: -1\n"},
      {"--read-ahead-blocks", "70000", "неверное число блоков чтения вперёд: 70000\n"},
      {"--index-threads", "9", "неверное число потоков записи индексов: 9\n"},
      {"--index-threads", "two", "неверное число потоков записи индексов: two\n"},
  };
  for (const Case& c : kCases) {
    // A new ServerProcess per case gives each run its own temporary folder, already set up by
    // --init in the constructor, so one case cannot affect the next.
    e2e::ServerProcess server;
    // runToEnd waits at most kPatience for the exit; the option name is streamed so that a failure
    // names the case.
    EXPECT_EQ(server.runToEnd({"--dir", server.folder(), c.option, c.value}), 2) << c.option;
    EXPECT_NE(server.console().find(c.message), std::string::npos) << server.console();
  }
}

}  // namespace
