// The users commands: `get users` answers the users text as one quoted
// value; `set users` replaces the users and the users file.
#include "core/parser.h"
#include "base/texts.h"
#include "core/users_list.h"
#include "lang/errors.h"
#include "lang/scanner.h"

void Parser::commandGetUsers(StringBuffer& answer) {
  scanner_->expectKeyword("users");
  requireLevel(kMaxUserLevel);
  scanner_->expectToken(token_semicolon);
  StringBuffer text = users_->text();
  answer += "OK\r\n#";
  appendDecimal(answer, text.size());
  answer += '#';
  answer += text;
  answer += '#';
}

void Parser::commandSet(StringBuffer& answer) {
  scanner_->expectKeyword("set");
  scanner_->expectKeyword("users");
  requireLevel(kMaxUserLevel);
  ConstString text = scanner_->expectString();
  scanner_->expectToken(token_semicolon);

  std::unique_ptr<UsersList> fresh = parseUsers(text);
  if (!fresh) throw SemanticError(texts::oem(texts::kNewUsersFormat));
  // The new users are in force from here on, even when the file cannot be
  // replaced below; the old list is freed when this command ends.
  std::unique_ptr<UsersList> old = std::move(users_);
  users_ = std::move(fresh);
  switch (replaceUsersFile(paths_.usersFile(), paths_.usersBackup(), users_->text())) {
    case UsersFileResult::ok: break;
    case UsersFileResult::cannotRename: throw SemanticError(texts::oem(texts::kUsersRename));
    default: throw SemanticError(texts::oem(texts::kUsersWrite));
  }
  answer += "OK\r\n";
}
