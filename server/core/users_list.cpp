// The users list, the users text format and the users file on disk.
#include "core/users_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "lang/scanner.h"

namespace {

constexpr ConstString kUserPrefix = "User: ";
constexpr ConstString kPasswordPrefix = "Password: ";
constexpr ConstString kLineEnd = "\r\n";
// A line of at most this many bytes, where a record's first line is
// expected, ends the list.
constexpr size_t kStopLineLength = 8;

bool hasControlByte(ConstString bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

// The text between `prefix` and the final "\r\n" of `line`, when the line has
// that shape, is at least `minLength` bytes long and holds no control byte.
bool lineValue(ConstString line, ConstString prefix, size_t minLength, ConstString& value) {
  if (line.size() < minLength || !line.starts_with(prefix) || !line.ends_with(kLineEnd)) {
    return false;
  }
  value = line.substr(prefix.size(), line.size() - prefix.size() - kLineEnd.size());
  return !hasControlByte(value);
}

bool levelLine(ConstString line, uint32_t& level) {
  if (line.size() != 10 || !line.starts_with("Level: ") || !line.ends_with(kLineEnd)) return false;
  char digit = line[7];
  if (digit < '0' || digit > static_cast<char>('0' + kMaxUserLevel)) return false;
  level = static_cast<uint32_t>(digit - '0');
  return true;
}

void appendRecord(StringBuffer& out, const UsersList& user) {
  out += kUserPrefix;
  out += user.name;
  out += kLineEnd;
  out += kPasswordPrefix;
  out += user.password;
  out += kLineEnd;
  out += "Level: ";
  appendDecimal(out, user.level);
  out += kLineEnd;
}

bool writeAll(int fd, ConstString text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

int openForWriting(const std::string& path, int flags) {
  return ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Writes `text` into an open file, owner-only, flushed to disk; closes it.
bool writeAndClose(int fd, ConstString text) {
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fdatasync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Creates (or truncates) `path` and writes `text` into it; on a failure the
// file is removed again.
bool writeNewFile(const std::string& path, int flags, ConstString text) {
  int fd = openForWriting(path, flags);
  if (fd < 0) return false;
  if (writeAndClose(fd, text)) return true;
  ::unlink(path.c_str());
  return false;
}

// Flushes the directory entry changes of the folder holding `path`.
void syncFolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool readFile(const std::string& path, StringBuffer& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  char block[65536];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof(block));
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(block, static_cast<size_t>(got));
  }
  ::close(fd);
  return ok;
}

}  // namespace

UsersList::UsersList(StringBuffer userName, StringBuffer userPassword, uint32_t userLevel,
                     std::unique_ptr<UsersList> rest)
    : name(std::move(userName)),
      password(std::move(userPassword)),
      level(userLevel),
      next(std::move(rest)) {}

UsersList::~UsersList() {
  // Unlink the chain node by node so that no destructor recurses.
  std::unique_ptr<UsersList> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

const UsersList* UsersList::find(ConstString userName) const {
  for (const UsersList* user = this; user != nullptr; user = user->next.get()) {
    if (user->name == userName) return user;
  }
  return nullptr;
}

StringBuffer UsersList::text() const {
  std::vector<const UsersList*> nodes;
  for (const UsersList* user = this; user != nullptr; user = user->next.get()) {
    nodes.push_back(user);
  }
  StringBuffer out;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) appendRecord(out, **it);
  return out;
}

std::unique_ptr<UsersList> parseUsers(ConstString text) {
  Scanner lines(text);
  std::unique_ptr<UsersList> users;
  for (;;) {
    ConstString line = lines.readLine();
    if (line.size() <= kStopLineLength) break;  // the end of the text, or a stop line
    ConstString name;
    ConstString password;
    uint32_t level = 0;
    if (!lineValue(line, kUserPrefix, 0, name)) return nullptr;
    if (!lineValue(lines.readLine(), kPasswordPrefix, 12, password)) return nullptr;
    if (!levelLine(lines.readLine(), level)) return nullptr;
    users = std::make_unique<UsersList>(StringBuffer(name), StringBuffer(password), level,
                                        std::move(users));
  }
  return users;
}

UsersFileResult loadUsersFile(const std::string& path, std::unique_ptr<UsersList>& users) {
  StringBuffer bytes;
  if (!readFile(path, bytes)) return UsersFileResult::cannotOpen;
  users = parseUsers(bytes);
  return users ? UsersFileResult::ok : UsersFileResult::badFormat;
}

UsersFileResult replaceUsersFile(const std::string& path, const std::string& backup,
                                 ConstString text) {
  ::unlink(backup.c_str());
  if (::rename(path.c_str(), backup.c_str()) != 0) return UsersFileResult::cannotRename;
  // The new text reaches `path` whole or not at all: a half-written users
  // file would stop the next start, or silently drop the users it lost.
  std::string temporary = path + ".new";
  if (!writeNewFile(temporary, O_TRUNC, text) || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    ::rename(backup.c_str(), path.c_str());
    syncFolderOf(path);
    return UsersFileResult::cannotWrite;
  }
  syncFolderOf(path);
  return UsersFileResult::ok;
}

UsersFileResult createUsersFile(const std::string& path, ConstString text) {
  if (!writeNewFile(path, O_EXCL, text)) return UsersFileResult::cannotWrite;
  syncFolderOf(path);
  return UsersFileResult::ok;
}
