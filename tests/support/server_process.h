// End-to-end harness: runs the real server binary over a temporary folder
// on a free port, the way an operator would (`server --init`, then
// `server --port N --dir FOLDER`), and gives tests clients for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"

namespace e2e {

struct ServerOptions {
  bool makeDataDirectory = true;  // create FOLDER/DATA/
  bool makeLogDirectory = true;   // create FOLDER/LOGS/
  bool init = true;               // run `server --init` (users.txt with admin)
  // Options added to every start (for instance {"--idle-timeout", "1"}).
  std::vector<std::string> arguments;
  // When not 0, the server runs with this many descriptors at most (soft
  // and hard RLIMIT_NOFILE), as under a tight system limit.
  int descriptorLimit = 0;
};

// Generous upper bound for anything the harness waits for; a test that hits
// it has hung, it is not a timing check.
constexpr std::chrono::seconds kPatience{60};

class ServerProcess {
 public:
  // Makes the temporary folder and, unless told otherwise, its DATA/ and
  // LOGS/ folders and users.txt with the user admin (level 4) whose password
  // is adminPassword(). Does not start the server.
  explicit ServerProcess(ServerOptions options = {});
  // Kills a server still running and removes the folder.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server on a free port and returns once it listens (a server
  // that ends during start-up throws, with its console output). May be
  // called again after stop() or kill(): same folder, possibly a new port.
  void start();
  // The extra arguments of the next starts.
  void setArguments(std::vector<std::string> arguments) { options_.arguments = std::move(arguments); }
  // Ends the server from outside (SIGTERM: it has no handler and dies, as
  // a closed console window does) and waits for it.
  void stop();
  // SIGKILL, and waits.
  void kill();
  // Waits for a server that ends by itself (halt, start-up failure) and
  // returns its exit status, or -signal when a signal ended it.
  int waitForExit();
  bool running();
  // Runs the server binary once more with `arguments` (for instance a
  // start-up that must fail) and returns its exit status.
  int runToEnd(const std::vector<std::string>& arguments);

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The server's folder (its DATA/, LOGS/, users.txt), ending with '/'.
  std::string folder() const { return root_ + "server/"; }
  // Everything the server printed (UTF-8), all runs together.
  std::string console() const;
  // Waits until the console holds `text`; false when kPatience ran out.
  bool waitForConsole(std::string_view text) const;
  const std::string& adminPassword() const { return adminPassword_; }

  // A client of this server for the user admin, with a safety time-out.
  vorl::Client client() const;
  // One statement as admin on a fresh connection; the answer text.
  std::string request(std::string_view statement) const;

  // Runs the offline consistency checker over the folder of the stopped
  // server: "" when everything agrees, else the checker's report.
  std::string checkConsistency() const;

  // Threads and open descriptors of the running server (from /proc).
  int threadCount() const;
  int openFileCount() const;

 private:
  // Runs the binary with `arguments`; returns its pid.
  pid_t spawn(const std::vector<std::string>& arguments) const;
  int waitPid(bool block);

  ServerOptions options_;
  std::string root_;  // temporary folder, ending with '/'
  std::string adminPassword_;
  pid_t pid_ = -1;
  int port_ = 0;
  int exitStatus_ = 0;
};

}  // namespace e2e
