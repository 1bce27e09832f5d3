// A private, throwaway PostgreSQL cluster for tests and benchmarks: made by
// initdb in a folder of the caller's and started with pg_ctl on a free
// loopback port, with password authentication for one user whose password
// is random. PostgreSQL refuses to run as root: then the cluster belongs to
// the `postgres` system user, and when that user cannot reach the folder
// the cluster moves to a private temporary folder of its own (removed at
// `stop`). The destructor stops a running cluster.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pgtest {

class ClusterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PostgresCluster {
 public:
  // The folder of initdb and pg_ctl (the newest version installed), or ""
  // when PostgreSQL is not installed.
  static std::string binaryFolder();

  explicit PostgresCluster(std::string folder);
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Makes the cluster with the superuser `user` and starts it; `settings`
  // are added to the server's options (such as "-c shared_buffers=512MB").
  // Throws ClusterError with the reason (and the tools' output).
  void start(const std::string& user, const std::string& settings = std::string());
  // Stops the cluster (fast shutdown) and removes a moved folder.
  void stop();

  bool running() const { return running_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // Where the cluster lives (not the caller's folder when it had to move).
  const std::string& folder() const { return folder_; }
  bool movedFolder() const { return movedFolder_; }
  // A libpq connection string for `database` on the cluster.
  std::string connectionString(const std::string& database = "postgres") const;

 private:
  std::vector<std::string> asOwner(std::vector<std::string> argv) const;

  std::string folder_;
  std::string bin_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  bool running_ = false;
  bool movedFolder_ = false;
};

}  // namespace pgtest
