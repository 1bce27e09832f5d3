// Parser: the server's one command executor. It owns the catalog of tables
// and the users list, and runs one request at a time under the execution
// lane: header and authentication, dispatch by the first word, the command,
// and the error state that stops all work after a storage failure.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/const_string.h"
#include "core/server_paths.h"

class Scanner;
class UsersList;

// A failure while the Parser is being built; the text (CP866) is printed on
// the console and the start-up ends.
class StartupError : public std::runtime_error {
 public:
  explicit StartupError(const std::string& text) : std::runtime_error(text) {}
};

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

  bool inErrorState() const { return error_; }

  // The save of the halt path and of a failed lane release: unless in the
  // error state, commit every table and close the catalog.
  void saveAll();

 private:
  ServerPaths paths_;
  std::unique_ptr<Scanner> scanner_;
  std::unique_ptr<UsersList> users_;
  bool error_ = false;
};
