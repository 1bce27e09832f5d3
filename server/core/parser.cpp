// The command executor: start-up loading, the request header and
// authentication, dispatch by the first word, and how failures become
// answers (positioned texts) or put the server into its error state.
#include "core/parser.h"

#include <ctime>
#include <new>

#include "base/console_printer.h"
#include "base/frame.h"
#include "base/secret_compare.h"
#include "core/logger.h"
#include "base/texts.h"
#include "core/users_list.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/disk_or_memory_error.h"
#include "storage/table_files.h"

namespace {

// Its two bytes are what headerLine requires at the end of each header line and what authenticate
// steps over to reach the statement.
constexpr ConstString kLineEnd = "\r\n";

// Marks the executor as replaying for one request, also when it throws.
class ReplayScope {
 public:
  // Set on construction and cleared by the destructor, so replaying_ goes back to false even when
  // the guarded body or run throws a PositionedError.
  explicit ReplayScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~ReplayScope() { flag_ = false; }
  ReplayScope(const ReplayScope&) = delete;
  ReplayScope& operator=(const ReplayScope&) = delete;

 private:
  bool& flag_;
};

// A header line "prefix + value + \r\n" of at least `minLength` bytes; gives
// the value, or fails with `expected` + the line as read + "'".
ConstString headerLine(Scanner& scanner, ConstString prefix, size_t minLength,
                       std::string_view expected) {
  ConstString line = scanner.readLine();
  // The minimum length forces a non-empty value only where minLength exceeds prefix plus "\r\n":
  // for "User: " (6 + 2 = 8) the minimum 9 rejects "User: \r\n", while for "Password: " (10 + 2 =
  // 12) the minimum 12 allows an empty password.
  if (line.size() < minLength || !line.starts_with(prefix) || !line.ends_with(kLineEnd)) {
    std::string message = texts::oem(expected);
    message += line;
    message += '\'';
    scanner.positionedError(message);
  }
  // Strips the prefix and the trailing "\r\n": "User: admin\r\n" (13 bytes) gives substr(6, 5),
  // "admin", a view into the request.
  return line.substr(prefix.size(), line.size() - prefix.size() - kLineEnd.size());
}

}  // namespace

void requireAnswerRoom(size_t used, size_t more) {
  // Testing used first keeps kMaxBodyLength - used from wrapping, and comparing more against the
  // remainder avoids overflowing used + more; with used = max - 10, more = 11 fails and more = 10
  // passes.
  if (used > frame::kMaxBodyLength || more > frame::kMaxBodyLength - used) {
    throw SemanticError(texts::oem(texts::kAnswerTooLong));
  }
}

Parser::Parser(const ServerPaths& paths) : paths_(paths) {
  recoverAndLoadCatalog();
  loadUsers();
}

Parser::~Parser() = default;

void Parser::recoverAndLoadCatalog() {
  const std::string& dataDir = paths_.dataDirectory;
  StartupRecovery recovery;
  try {
    // Creations and removals are settled before interrupted commits, and the catalog is loaded
    // only afterwards; a storage failure at any step ends start-up as a StartupError carrying its
    // text.
    recoverCreate(dataDir, recovery);
    recoverCommit(
        dataDir,
        [this](const std::string& logName) { Logger::finishRotation(paths_.logDirectory, logName); },
        recovery);
    loadCatalog(catalog_, dataDir);
  } catch (const DiskOrMemoryError& e) {
    throw StartupError(e.message());
  }
  // What was settled, so that a request answered with an error whose work
  // was completed here does not go unnoticed.
  namespace console = texts::console;
  // Printed only after all recovery and loading succeeded.
  if (!recovery.createdTable.empty()) printConsole(console::kCreateUndone, {recovery.createdTable});
  if (!recovery.droppedTable.empty()) printConsole(console::kDropFinished, {recovery.droppedTable});
  if (recovery.commit == StartupRecovery::Commit::carriedForward) {
    printConsole(console::kCommitFinished);
  } else if (recovery.commit == StartupRecovery::Commit::takenBack) {
    printConsole(console::kCommitUndone);
  }
}

void Parser::loadUsers() {
  switch (loadUsersFile(paths_.usersFile(), users_)) {
    case UsersFileResult::ok: return;
    case UsersFileResult::badFormat: throw StartupError(texts::oem(texts::kUsersFormat));
    // Every result other than ok or badFormat is reported as a failure to open the file.
    default: throw StartupError(texts::oem(texts::kUsersOpen));
  }
}

bool Parser::saveAll() {
  if (error_) return false;
  try {
    // When the commit throws, closeTableFiles is skipped and the error state is entered, so later
    // calls also return false without touching the tables.
    commitAll(catalog_, paths_.dataDirectory, commitLog_);
    closeTableFiles(catalog_);
  } catch (const DiskOrMemoryError&) {
    error_ = true;
    return false;
  }
  return true;
}

bool Parser::refusedInErrorState(StringBuffer& answer, int& completionCode) {
  // Both resets come before the error-state test, so a refused request never carries a logon
  // failure or completion code left from the previous request.
  completionCode = completion_none;
  logonFailed_ = false;
  if (!error_) return false;
  answer += "ERROR\r\n";
  answer += texts::oem(texts::kErrorState);
  return true;
}

void Parser::execute(ConstString request, StringBuffer& answer, int& completionCode) {
  if (refusedInErrorState(answer, completionCode)) return;
  // Wall-clock seconds become the request's start time; replay instead reuses the time recorded in
  // the origin.
  admit(request, static_cast<int64_t>(std::time(nullptr)));
  run(answer, completionCode);
}

RequestKind Parser::admit(ConstString request, int64_t startTime) {
  logonFailed_ = false;
  scanner_ = std::make_unique<Scanner>(request);
  origin_.startTime = startTime;
  // Any first word other than get, select or set counts as a change, including words that name no
  // command; a failure in the guarded body propagates instead of returning a kind.
  RequestKind kind = RequestKind::change;
  guarded([&] {
    authenticate();
    scanner_->next();
    if (scanner_->isKeyword("get") || scanner_->isKeyword("select")) {
      kind = RequestKind::readOnly;
    } else if (scanner_->isKeyword("set")) {
      kind = RequestKind::usersChange;
    }
  });
  return kind;
}

void Parser::run(StringBuffer& answer, int& completionCode) {
  completionCode = completion_none;
  guarded([&] {
    // An unknown first word is answered with an ERROR text appended directly rather than thrown,
    // so it never carries a position.
    if (!dispatch(answer, completionCode)) {
      answer += "ERROR\r\n";
      answer += texts::oem(texts::kNoCommand);
    }
  });
}

void Parser::replay(const RequestOrigin& origin, ConstString statement, StringBuffer& answer,
                    int& completionCode) {
  if (refusedInErrorState(answer, completionCode)) return;
  scanner_ = std::make_unique<Scanner>(statement);
  // The origin is taken whole, so the statement runs at its recorded user, level and time, with no
  // header read and no password checked.
  origin_ = origin;
  statement_ = statement;
  // Declared before the first guarded call so replaying_ stays set through run and is cleared on
  // any exit.
  ReplayScope scope(replaying_);
  guarded([&] { scanner_->next(); });
  run(answer, completionCode);
}

void Parser::replayLegacy(ConstString request, StringBuffer& answer, int& completionCode) {
  ReplayScope scope(replaying_);
  // Unlike replay, the header is authenticated against the users as they are now, so a user since
  // removed or a changed password fails the replayed request.
  execute(request, answer, completionCode);
}

void Parser::guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const PositionedError&) {
    // An already positioned error passes through unchanged, keeping the position where it was
    // raised.
    throw;
  } catch (const SemanticError& e) {
    // A semantic failure is positioned at the scanner's current token and leaves the server
    // working.
    scanner_->positionedError(e.message());
  } catch (const DiskOrMemoryError& e) {
    error_ = true;
    scanner_->positionedError(e.message());
  } catch (const std::bad_alloc&) {
    // Memory ran out in the middle of a command: its work may be half done,
    // so the server stops working exactly as after a storage failure.
    error_ = true;
    scanner_->positionedError(texts::oem(texts::kOutOfMemory));
  } catch (const std::exception&) {
    // A fault of the server itself: refuse further work rather than go on
    // over state of unknown shape.
    error_ = true;
    scanner_->positionedError(texts::oem(texts::kInternalError));
  }
}

void Parser::authenticate() {
  ConstString name = headerLine(*scanner_, "User: ", 9, texts::kExpectUser);
  ConstString password = headerLine(*scanner_, "Password: ", 12, texts::kExpectPassword);
  const UsersList* user = users_->find(name);
  if (user == nullptr) {
    // The flag is set before throwing so logonFailed() can tell an unknown user or wrong password
    // from a malformed header, which leaves it false; names match exactly, so "Admin" or "admin "
    // are unknown.
    logonFailed_ = true;
    scanner_->positionedError(texts::oem(texts::kUser) + std::string(name) +
                              texts::oem(texts::kNotFound));
  }
  if (!secretsEqual(user->password, password)) {
    logonFailed_ = true;
    scanner_->positionedError(texts::oem(texts::kWrongPassword) + std::string(name));
  }
  origin_.user = std::string(name);
  origin_.level = user->level;
  // The statement follows the password line's "\r\n".
  const char* end = password.data() + password.size() + kLineEnd.size();
  statement_ = ConstString(end, static_cast<size_t>(scanner_->finish - end));
}

// The current token was read by admit or replay; each command body starts on it, and on false
// nothing has been appended.
bool Parser::dispatch(StringBuffer& answer, int& completionCode) {
  const Scanner& s = *scanner_;
  if (s.isKeyword("optimize")) {
    commandOptimize(answer);
  } else if (s.isKeyword("set")) {
    commandSet(answer);
  } else if (s.isKeyword("halt")) {
    commandHalt(completionCode);
  } else if (s.isKeyword("create")) {
    commandCreate(answer);
  } else if (s.isKeyword("drop")) {
    commandDrop(answer);
  } else if (s.isKeyword("commit")) {
    commandCommit(answer, completionCode);
  } else if (s.isKeyword("add")) {
    commandAdd(answer);
  } else if (s.isKeyword("get")) {
    commandGet(answer);
  } else if (s.isKeyword("select")) {
    commandSelect(answer);
  } else {
    return false;
  }
  return true;
}

void Parser::requireLevel(uint32_t level) const {
  // Levels compare numerically, so a user of level 3 is refused where 4 is required.
  if (origin_.level < level) throw SemanticError(texts::oem(texts::kNoRights));
}

