// Parser: the server's one command executor. It owns the catalog of tables
// and the users list, and runs one request at a time under the execution
// lane: header and authentication, dispatch by the first word, the command,
// and the error state that stops all work after a storage failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/const_string.h"
#include "core/request_origin.h"
#include "core/server_paths.h"
#include "lang/table_definition.h"
#include "storage/table_files.h"

class CommitLog;
class IndexEntryPipeline;
class Scanner;
class UsersList;

// A failure while the Parser is being built; the text (CP866) is printed on
// the console and the start-up ends.
class StartupError : public std::runtime_error {
 public:
  explicit StartupError(const std::string& text) : std::runtime_error(text) {}
};

// An answer may be as long as the longest request and no longer; a command
// whose answer would outgrow it fails with a SemanticError before building it.
void requireAnswerRoom(size_t used, size_t more);

// Completion codes of execute.
enum CompletionCode { completion_none = 0, completion_commit = 1, completion_halt = 2 };

class Parser {
 public:
  // Finishes interrupted creations, removals and commits, loads the catalog,
  // then the users file. Throws StartupError.
  explicit Parser(const ServerPaths& paths);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Runs one request text. Appends the answer ("OK\r\n"...) to `answer`,
  // which must be empty unless the server is in its error state; sets
  // `completionCode`. A failed command throws PositionedError, which the
  // caller appends after "ERROR\r\n".
  void execute(ConstString request, StringBuffer& answer, int& completionCode);

  // The same request in two steps, so that it can be logged between them.
  // `admit` checks the header against the users, takes `startTime` as the
  // request's time and reads the first word; it throws PositionedError
  // (logonFailed() tells an unknown user or a wrong password apart). `run`
  // then executes the command like `execute`. Not in the error state.
  RequestKind admit(ConstString request, int64_t startTime);
  void run(StringBuffer& answer, int& completionCode);
  // Of the admitted request: its user, level and time, and its statement
  // (the text after the two header lines, a view into the request).
  const RequestOrigin& origin() const { return origin_; }
  ConstString statement() const { return statement_; }

  // A logged request at replay: runs `statement` as `origin`, at its
  // recorded level and time, without looking at the users or a password.
  void replay(const RequestOrigin& origin, ConstString statement, StringBuffer& answer,
              int& completionCode);
  // A logged request of the earlier format (the whole request text): runs
  // it like `execute`, authenticated against the users as they are now.
  void replayLegacy(ConstString request, StringBuffer& answer, int& completionCode);

  bool inErrorState() const { return error_; }

  // Descriptors the catalog's tables will take when they are first used.
  size_t tableFilesStillToOpen() { return filesStillToOpen(catalog_); }

  // True when the last request was refused at logon: its user is unknown or
  // its password wrong (not for a malformed header).
  bool logonFailed() const { return logonFailed_; }

  // The save of the halt path and of a failed lane release: unless in the
  // error state, commit every table (moving the request log aside at the
  // commit point) and close the catalog. False when nothing was saved (the
  // error state, or the commit failed): the request log must then stay.
  [[nodiscard]] bool saveAll();

  // The request log that every commit moves aside at its commit point; set
  // by the Logger before it replays anything.
  void attachCommitLog(CommitLog* log) { commitLog_ = log; }

 private:
  friend class ParserTestPeer;

  // Start-up: finishes interrupted table creations, removals and commits and
  // loads the catalog of tables, and reports on the console what it settled.
  void recoverAndLoadCatalog();
  // Start-up: loads users.txt; throws StartupError.
  void loadUsers();
  // The start of every request: resets the completion code; in the error
  // state appends the refusal and returns true.
  [[nodiscard]] bool refusedInErrorState(StringBuffer& answer, int& completionCode);

  // The request header: user and password lines, then authentication.
  // Leaves the caller's access level in `userLevel_`.
  void authenticate();
  // Runs `body` over the current scanner and turns its failures into
  // positioned error texts; storage and memory failures set the error state.
  void guarded(const std::function<void()>& body);
  // Runs the command named by the current token; false when the token names
  // no command.
  [[nodiscard]] bool dispatch(StringBuffer& answer, int& completionCode);
  // Fails with the rights error when the user's level is below `level`.
  void requireLevel(uint32_t level) const;

  // Command bodies, one family per file: users_commands.cpp,
  // read_commands.cpp, admin_commands.cpp, write_commands.cpp,
  // select_command.cpp. Each starts on its first word (the current token).
  void commandOptimize(StringBuffer& answer);
  void commandSet(StringBuffer& answer);
  void commandHalt(int& completionCode);
  void commandCreate(StringBuffer& answer);
  void commandDrop(StringBuffer& answer);
  void commandCommit(StringBuffer& answer, int& completionCode);
  void commandAdd(StringBuffer& answer);
  // The statements of an add request, their index entries handed to the
  // pipeline (write_commands.cpp).
  void addStatements(StringBuffer& answer, IndexEntryPipeline& pipeline);
  void commandGet(StringBuffer& answer);
  void commandSelect(StringBuffer& answer);
  // `get index ...`, entered on `index` (index_listing.cpp).
  void commandGetIndex(StringBuffer& answer);
  // The version filter of `select` and `get index`: nothing (+1),
  // `including updated` (0) or `only updated` (-1), the last two for users
  // of level 3 and above (select_command.cpp).
  int readVersionFilter();
  // `get users`, entered on the word `users`.
  void commandGetUsers(StringBuffer& answer);
  // `get table ...` (listings, structure, length), entered on `table`.
  void commandGetTable(StringBuffer& answer);
  // `get document ...` clauses, entered on the first `document`.
  void commandGetDocuments(StringBuffer& answer);

  ServerPaths paths_;
  std::unique_ptr<Scanner> scanner_;
  std::unique_ptr<UsersList> users_;
  TableDefinitionsList catalog_;  // every table, the newest at the head
  RequestOrigin origin_;    // user, level and time of the current request
  ConstString statement_;   // the current request after its header lines
  bool error_ = false;
  bool logonFailed_ = false;
  bool replaying_ = false;  // the current request comes from the request log
  CommitLog* commitLog_ = nullptr;
};
