// First-run setup: the server's folders and a users file holding one
// administrator. There is no built-in password: it is taken from
// VORL_ADMIN_PASSWORD or generated from the system's random source and shown
// once.
#include "core/first_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/texts.h"
#include "core/users_list.h"

namespace {

constexpr size_t kGeneratedPasswordLength = 16;
constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Prints a console text (UTF-8) with one %s argument.
void say(std::string_view format, const std::string& argument = std::string()) {
  std::string text(format);
  auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Letters and digits drawn uniformly from /dev/urandom.
bool generatePassword(std::string& password) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The largest multiple of the alphabet size that fits a byte: bytes at or
  // above it are drawn again, so that every character is equally likely.
  const unsigned limit = 256 - 256 % kPasswordAlphabet.size();
  password.clear();
  while (password.size() < kGeneratedPasswordLength) {
    unsigned char byte;
    ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) {
      ::close(fd);
      return false;
    }
    if (byte < limit) password.push_back(kPasswordAlphabet[byte % kPasswordAlphabet.size()]);
  }
  ::close(fd);
  return true;
}

bool hasControlByte(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

}  // namespace

int runFirstRunSetup(const ServerPaths& paths) {
  const std::string usersFile = paths.usersFile();
  struct stat existing;
  if (::lstat(usersFile.c_str(), &existing) == 0) {
    say(texts::console::kUsersFileExists, usersFile);
    return 1;
  }

  // An empty variable counts as unset: the administrator never gets an
  // empty password by accident.
  const char* fromEnvironment = std::getenv("VORL_ADMIN_PASSWORD");
  std::string password = fromEnvironment != nullptr ? fromEnvironment : "";
  bool generated = password.empty();
  if (generated && !generatePassword(password)) {
    say(texts::console::kRandomSource);
    return 1;
  }
  if (hasControlByte(password)) {
    say(texts::console::kBadAdminPassword);
    return 1;
  }

  for (const std::string& folder : {paths.folder, paths.dataDirectory, paths.logDirectory}) {
    if (!makeServerFolder(folder)) {
      say(texts::console::kFolderCreate, folder);
      return 1;
    }
  }

  UsersList admin("admin", password, kMaxUserLevel, nullptr);
  if (createUsersFile(usersFile, admin.text()) != UsersFileResult::ok) {
    say(texts::console::kUsersFileCreate, usersFile);
    return 1;
  }
  say(texts::console::kUsersFileCreated, usersFile);
  if (generated) say(texts::console::kGeneratedPassword, password);
  return 0;
}
