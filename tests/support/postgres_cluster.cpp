// PostgresCluster: initdb, pg_ctl start and stop of a throwaway PostgreSQL cluster.
#include "support/postgres_cluster.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/loopback.h"
#include "process/child_process.h"

namespace pgtest {

namespace fs = std::filesystem;

// Picks the bin folder under /usr/lib/postgresql whose version folder name is the largest integer,
// so "9" and "16" give ".../16/bin", compared numerically and not as text. Otherwise it uses
// /usr/local/bin and then /usr/bin, and only if both initdb and pg_ctl are there. It returns ""
// when none qualifies.
std::string PostgresCluster::binaryFolder() {
  std::vector<fs::path> found;
  std::error_code ec;
  // With ec, a missing /usr/lib/postgresql yields an empty iteration instead of an exception.
  for (auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(e.path() / "bin" / "initdb")) found.push_back(e.path() / "bin");
  }
  if (!found.empty()) {
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
      return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
    });
    return found.back().string();
  }
  for (const char* d : {"/usr/local/bin", "/usr/bin"}) {
    if (fs::exists(fs::path(d) / "initdb") && fs::exists(fs::path(d) / "pg_ctl")) return d;
  }
  return {};
}

// The tool folder is looked up once here; start throws when it came back empty.
PostgresCluster::PostgresCluster(std::string folder) : folder_(std::move(folder)), bin_(binaryFolder()) {}

// stop can throw (filesystem or child errors), and a destructor must not let that escape.
PostgresCluster::~PostgresCluster() {
  try {
    stop();
  } catch (...) {
  }
}

std::vector<std::string> PostgresCluster::asOwner(std::vector<std::string> argv) const {
  // The tools run inside the cluster's folder: initdb fails when the
  // postgres user cannot reach the caller's working directory.
  if (::geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--", "env", "-C", folder_});
  // When not root, argv comes back unchanged and the tools run as the caller, in the caller's
  // working directory.
  return argv;
}

std::string PostgresCluster::connectionString(const std::string& database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + user_ +
         " password=" + password_;
}

void PostgresCluster::start(const std::string& user, const std::string& settings) {
  if (bin_.empty()) throw ClusterError("PostgreSQL is not installed (no initdb found)");
  user_ = user;
  // Anything left from an earlier run is wiped so that initdb finds no existing data folder.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  ::chmod(folder_.c_str(), 0700);
  if (::geteuid() == 0) {
    passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr) throw ClusterError("running as root needs the postgres system user");
    if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw ClusterError("cannot hand the folder to postgres");
    // The postgres user must reach the folder; where a parent folder is
    // closed to it, the cluster goes to a private temporary folder instead.
    if (vorl::runChild(asOwner({"test", "-w", folder_}), vorl::ChildOptions{}) != 0) {
      fs::remove_all(folder_);
      // mkdtemp replaces the XXXXXX in place, so pattern then names the new folder.
      std::string pattern = (fs::temp_directory_path() / "vorl-pg-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw ClusterError("cannot make a folder for PostgreSQL");
      folder_ = pattern;
      // This flag makes stop delete this temporary folder, which the caller did not create.
      movedFolder_ = true;
      ::chmod(folder_.c_str(), 0700);
      if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw ClusterError("cannot hand the folder over");
    }
  }
  // The password reaches initdb only through a file, which is removed right after initdb, whether
  // it succeeded or not.
  password_ = vorl::randomHex(32);
  const std::string pwfile = folder_ + "/password";
  {
    std::ofstream out(pwfile);
    out << password_ << "\n";
  }
  ::chmod(pwfile.c_str(), 0600);
  if (::geteuid() == 0) {
    // Only reached as root, after the same lookup above already proved that the postgres user
    // exists.
    passwd* pw = ::getpwnam("postgres");
    if (::chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw ClusterError("cannot hand the password file over");
  }
  vorl::ChildOptions options;
  options.logFile = folder_ + "/setup.log";
  // initdb and pg_ctl both write to setup.log, whose text goes into the ClusterError on failure.
  int status = vorl::runChild(asOwner({bin_ + "/initdb", "-D", folder_ + "/data", "-U", user_, "--pwfile=" + pwfile,
                                       "--auth=scram-sha-256", "--encoding=UTF8", "--locale=C.UTF-8", "-N"}),
                              options);
  fs::remove(pwfile);
  if (status != 0) throw ClusterError("initdb failed: " + vorl::fileText(options.logFile));
  port_ = vorl::freePort();
  std::string serverOptions = "-p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1 -k " + folder_ + "/data";
  if (!settings.empty()) serverOptions += " " + settings;
  // With -w and -t 120, pg_ctl waits up to 120 s for the server to accept connections, so status 0
  // means it is ready.
  status = vorl::runChild(asOwner({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-l", folder_ + "/data/server.log", "-w",
                                   "-t", "120", "-o", serverOptions, "start"}),
                          options);
  if (status != 0) throw ClusterError("pg_ctl start failed: " + vorl::fileText(options.logFile));
  // Set only after a successful start, so stop and the destructor call pg_ctl stop only on a
  // cluster that was started.
  running_ = true;
}

void PostgresCluster::stop() {
  if (running_) {
    vorl::ChildOptions options;
    options.logFile = folder_ + "/setup.log";
    // pg_ctl's status is ignored: running_ is cleared either way, and the moved folder is still
    // removed.
    vorl::runChild(asOwner({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "stop"}), options);
    running_ = false;
  }
  if (movedFolder_) {
    std::error_code ec;
    // The error_code keeps a failed removal from throwing; the caller's own folder is never
    // removed here.
    fs::remove_all(folder_, ec);
    movedFolder_ = false;
  }
}

}  // namespace pgtest
