// The users text of a server ("get users;" and "set users"), read and written
// line by line exactly as the server reads its users file: records of three
// lines "User: " + name, "Password: " + password, "Level: " + digit, each
// ending in CR LF; the list ends at the end of the text or at a line of at
// most 8 bytes. Names and passwords are bytes (any byte from 32 up, the
// blank and '#' included), kept as they came, so a list read and written
// back unchanged is the same text byte for byte. No widgets here.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class tServer;

namespace users {

// Access levels 0 ("Отключен") to 4 ("Администратор").
inline constexpr int kLevelCount = 5;
inline constexpr int kAdminLevel = 4;

// One user as the users text holds it: name and password are CP1251 bytes.
struct Record {
  std::string name;
  std::string password;
  int level = 0;

  bool operator==(const Record&) const = default;
};

// The records of a users text, in text order; nullopt when the text does
// not parse (the server's own rules: a control byte in a name or password,
// a broken or missing line, no user at all).
std::optional<std::vector<Record>> ParseText(std::string_view text);

// The users text of `records`: their three lines each, in order.
std::string WriteText(const std::vector<Record>& records);

// Why a name or password typed in the window cannot be written as it
// stands; empty when it can. A character below 32 (a tab, a line break)
// would break the line it belongs to; one CP1251 cannot hold cannot be sent.
QString BadTextReason(const QString& text);

// The CP1251 bytes of a name or password that passed `BadTextReason`.
std::string Bytes(const QString& text);
// The text of bytes read from the server (CP1251).
QString Text(std::string_view bytes);

// "get users;": the server's users. On failure shows what went wrong (the
// server's text, nothing more for a lost server) and gives nullopt.
std::optional<std::vector<Record>> LoadUsers(tServer& server);

// The request that replaces the server's users by `records`:
// "set users #" + byte length + "#" + users text + "#;".
std::string SetUsersRequest(const std::vector<Record>& records);

// Sends `SetUsersRequest(records)`. On success `server` (the logged-on
// entry) takes its user's new password (the one of the last record of that
// name, as the server looks users up) and gives true. A refusal shows the
// server's text; a lost server has been reported by the request client.
bool SaveUsers(tServer& server, const std::vector<Record>& records);

// True when some record has the administrator's level.
bool HasAdministrator(const std::vector<Record>& records);

// The password the server holds for `user` in `records` (the last record of
// that name), nullopt when the name is missing.
std::optional<std::string> PasswordOf(const std::vector<Record>& records, std::string_view user);

}  // namespace users
