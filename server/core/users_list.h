// UsersList: the server's users, one node per user, chained newest-first (the
// first node is the last user of the users file). Owns the users file format:
// parsing a users text, writing the list back in file order, lookup by name,
// and reading and writing users.txt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/const_string.h"

class UsersList {
 public:
  UsersList(StringBuffer name, StringBuffer password, uint32_t level,
            std::unique_ptr<UsersList> next);
  // Frees the whole chain behind this node, iteratively (a users text may
  // hold any number of users).
  ~UsersList();
  UsersList(const UsersList&) = delete;
  UsersList& operator=(const UsersList&) = delete;

  // The first node, from this one on, whose name equals `userName` byte for
  // byte; so of two users of the same name the one later in the file wins.
  const UsersList* find(ConstString userName) const;

  // The list as a users text: the records in file order (the reverse of the
  // list order), nothing before, between or after them.
  StringBuffer text() const;

  StringBuffer name;
  StringBuffer password;
  uint32_t level;
  std::unique_ptr<UsersList> next;
};

// The highest access level.
inline constexpr uint32_t kMaxUserLevel = 4;

// Parses a users text into a new list. Returns null when the text does not
// parse or yields no user.
std::unique_ptr<UsersList> parseUsers(ConstString text);

// The outcome of reading or writing a users file.
enum class UsersFileResult { ok, cannotOpen, badFormat, cannotRename, cannotWrite };

// Reads the users file at `path` whole, as raw bytes, and parses it.
[[nodiscard]] UsersFileResult loadUsersFile(const std::string& path, std::unique_ptr<UsersList>& users);

// Replaces the users file by `text`, keeping the previous file as `backup`:
// the old backup is deleted (a failure is ignored), `path` is renamed to
// `backup` (cannotRename), and the new text is written to a temporary file
// that is flushed to disk and renamed to `path` (cannotWrite; the previous
// file is then moved back from `backup`, so `path` never goes missing).
// Both files are readable by their owner only.
[[nodiscard]] UsersFileResult replaceUsersFile(const std::string& path, const std::string& backup,
                                 ConstString text);

// Creates the users file at `path` holding `text`; fails when it exists.
// The file is readable by its owner only and is flushed to disk.
[[nodiscard]] UsersFileResult createUsersFile(const std::string& path, ConstString text);
