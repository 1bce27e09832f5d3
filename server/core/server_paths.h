// The server's folders and files, all derived from its program folder: the
// data directory DATA/, the log directory LOGS/, users.txt and users.bak.
// Directory paths end with '/', so file names are appended directly.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

struct ServerPaths {
  std::string folder;         // "" when the program path holds no '/', else ends with '/'
  std::string dataDirectory;  // folder + "DATA/"
  std::string logDirectory;   // folder + "LOGS/"

  // `folder` is the program folder with or without a trailing '/', or "".
  static ServerPaths forFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return ServerPaths{folder, folder + "DATA/", folder + "LOGS/"};
  }

  // The program folder of a program path: everything before its last '/'.
  static ServerPaths forProgram(const std::string& programPath) {
    auto slash = programPath.rfind('/');
    if (slash == std::string::npos) return forFolder("");
    return forFolder(programPath.substr(0, slash + 1));
  }

  // users.txt lies beside the data directory, in the program folder.
  std::string usersFile() const { return folder + "users.txt"; }
  std::string usersBackup() const { return folder + "users.bak"; }
};

// Creates a folder of the server (owner only) unless it exists already;
// false when it can be neither.
inline bool makeServerFolder(const std::string& path) {
  if (path.empty()) return true;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}
