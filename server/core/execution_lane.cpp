// The execution lane's turn, and the halt and release-failure endings.
#include "core/execution_lane.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "core/console_printer.h"
#include "core/logger.h"
#include "core/parser.h"
#include "core/texts.h"
#include "lang/errors.h"
#include "storage/disk_or_memory_error.h"

bool acquireLane(LaneSemaphore& parserSemaphore) {
  try {
    while (!parserSemaphore.try_acquire_for(kWaitSlice)) {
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
  answer = StringBuffer();
  int completionCode = completion_none;
  // In the error state nothing runs: such a request is answered with the
  // error and is not logged, so it cannot take effect at the next start.
  if (!parser.inErrorState() && !logger.write(request)) {
    answer += "ERROR\r\n";
    answer += texts::oem(texts::kLogWrite);
    return completion_none;
  }
  try {
    parser.execute(request, answer, completionCode);
  } catch (const PositionedError& error) {
    completionCode = completion_none;
    answer += "ERROR\r\n";
    answer += error.text();
  } catch (const std::exception& error) {
    // The executor turns every failure of a command into a positioned
    // error; anything else that escapes it still becomes an answer rather
    // than ending the server.
    completionCode = completion_none;
    answer += "ERROR\r\n";
    answer += error.what();
  }
  // A commit has moved the request log aside at its commit point already.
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
  parser.saveAll();
  endProcess();
}
