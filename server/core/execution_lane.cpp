// The execution lane's turn, and the halt and release-failure endings.
#include "core/execution_lane.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <system_error>

#include "base/console_printer.h"
#include "base/texts.h"
#include "core/logger.h"
#include "core/parser.h"
#include "lang/errors.h"
#include "storage/disk_or_memory_error.h"

bool acquireLane(LaneSemaphore& parserSemaphore) {
  try {
    while (!parserSemaphore.try_acquire_for(kWaitSlice, kShortSpin)) {
    }
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool releaseLane(LaneSemaphore& parserSemaphore) {
  try {
    parserSemaphore.release();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

int runRequest(Parser& parser, Logger& logger, ConstString request, StringBuffer& answer) {
  answer.clear();
  int completionCode = completion_none;
  if (parser.inErrorState()) {
    // Nothing runs and nothing is logged: the executor only refuses.
    parser.execute(request, answer, completionCode);
    return completion_none;
  }
  bool logged = false;
  bool failed = false;
  std::string failure;
  try {
    // Only a request whose user passed authentication reaches the log, and
    // only one that may change something.
    const RequestKind kind = parser.admit(request, static_cast<int64_t>(std::time(nullptr)));
    if (kind != RequestKind::readOnly) {
      if (!logger.write(parser.origin(), kind, parser.statement())) {
        answer += "ERROR\r\n";
        answer += texts::oem(texts::kLogWrite);
        return completion_none;
      }
      logged = true;
    }
    parser.run(answer, completionCode);
  } catch (const PositionedError& error) {
    failed = true;
    failure = error.text();
  } catch (const std::exception& error) {
    // The executor turns every failure of a command into a positioned
    // error; anything else that escapes it still becomes an answer rather
    // than ending the server.
    failed = true;
    failure = error.what();
  }
  if (parser.inErrorState()) {
    // The request stopped all work half done. It is taken out of the log,
    // so the next start comes back to the state before it, and its answer
    // holds no OK for what it did first: the client learns it failed whole.
    if (logged) logger.withdrawLast();
    answer = "ERROR\r\n";
    answer += failure;
    return completion_none;
  }
  if (failed) {
    completionCode = completion_none;
    answer += "ERROR\r\n";
    answer += failure;
  }
  // A commit has moved the request log aside at its commit point already;
  // now that it has finished, the dated logs past their limits go.
  if (completionCode == completion_commit) logger.applyRetention();
  return completionCode;
}

namespace {

[[noreturn]] void endProcess() {
  std::fflush(stdout);
  // Connection threads are still running: leave without running static
  // destructors under them.
  std::_Exit(0);
}

}  // namespace

void haltServer(Parser& parser, Logger& logger) {
  printConsole(texts::console::kHaltSaving);
  // The tables are saved first (the commit moves the log aside); the log is
  // closed only when that worked, so a failed save leaves every request
  // since the last commit to the replay of the next start.
  if (parser.saveAll()) {
    try {
      logger.close();
    } catch (const DiskOrMemoryError&) {
      // current.log stays; it holds nothing the save does not hold already.
    }
  }
  endProcess();
}

void endAfterReleaseFailure(Parser& parser) {
  printConsole(texts::console::kReleaseSemaphore);
  // A failed save leaves current.log in place for the next start's replay.
  (void)parser.saveAll();
  endProcess();
}
