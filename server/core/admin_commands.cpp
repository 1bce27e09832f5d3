// The administrative commands: `commit`, `halt` and `optimize index`.
#include "core/parser.h"
#include "core/users_list.h"
#include "lang/scanner.h"

void Parser::commandCommit(StringBuffer&, int&) {
  requireLevel(2);
  notSupported();
}

void Parser::commandHalt(int& completionCode) {
  // Nothing after the word is read: the reading thread shuts the server down.
  requireLevel(kMaxUserLevel);
  completionCode = completion_halt;
}

void Parser::commandOptimize(StringBuffer&) {
  scanner_->expectKeyword("optimize");
  scanner_->expectKeyword("index");
  requireLevel(2);
  notSupported();
}
