// Start-up of the server, in the order that lets clients queue in the
// backlog while the catalog is loaded and the request log replayed:
// socket, bind, listen, Parser, Logger, execution lane, accept loop.
//
// Command line: --port N (default 8888), --dir FOLDER (default: the folder
// of the program path), --init (create users.txt and exit), --cluster-cache
// MiB (memory for validated index clusters shared by all indexes; 0 reads
// every cluster from disk each time), --block-cache MiB (memory for blocks
// read from document stores, shared by all stores; 0 reads every block from
// disk each time), --max-document-keys N (the most index keys one document
// may make, 1 or more; table_documents.h), --max-connections N (at most N
// connections served at once; the default, and the ceiling, follows from the
// descriptor and thread limits, see connection_limits.h), --idle-timeout
// SECONDS (a connection that has not completed its first request by then is
// closed; 60), --body-timeout SECONDS (a request body that receives nothing
// for that long is closed; 60), --body-memory MiB (memory for request bodies
// in flight, all connections together; a quarter of the physical memory, at
// least 256 MiB), --table-memory MiB (decoded record tables that the
// document stores keep between commits, all stores together; a sixteenth of
// the physical memory; each store keeps 32 whatever it is), --keep-log-commits
// N (keep the dated request logs of the last N commits), --keep-log-days D
// (keep the dated request logs written in the last D days; with both, a log
// goes only when it falls outside both; with neither, every log is kept;
// log_retention.h), --read-ahead-blocks N (blocks of the document stores
// that may be queued for reading ahead, for the versions a request's later
// statements replace and the documents a get's later clauses name; 0 reads
// nothing ahead; 64; read_ahead.h), --index-threads N (background threads
// entering an add request's index keys while the request goes on; 0 enters
// them on the lane; one per processor, at most 4; index_entry_pipeline.h).
// Other arguments are ignored. The files
// are read past the system's page cache, so the two caches are all the
// server keeps of them in memory: each defaults to an eighth of the physical
// memory (at least 64 MiB).
#include "core/server_startup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "base/codepage.h"
#include "core/connection_limits.h"
#include "base/console_printer.h"
#include "base/crc32.h"
#include "core/execution_lane.h"
#include "core/first_run.h"
#include "core/index_entry_pipeline.h"
#include "core/listener.h"
#include "core/log_retention.h"
#include "core/logger.h"
#include "core/parser.h"
#include "core/server_paths.h"
#include "core/table_documents.h"
#include "base/texts.h"
#include "storage/block_cache.h"
#include "storage/cluster_cache.h"
#include "storage/database_file.h"
#include "storage/read_ahead.h"

namespace console = texts::console;

namespace {

constexpr int kDefaultPort = 8888;
constexpr int kBacklog = 100;

struct Options {
  int port = kDefaultPort;
  bool portGiven = false;
  std::string folder;
  bool folderGiven = false;
  bool init = false;
  size_t clusterCacheBytes = connection_defaults::shareOfMemory(8, cluster_cache::default_budget);
  size_t blockCacheBytes = connection_defaults::shareOfMemory(8, block_cache::default_budget);
  // Decoded record tables of the document stores kept between commits.
  size_t tableMemoryBytes = connection_defaults::shareOfMemory(
      16, database_file::loaded_local_tables * database_file::local_table_bytes);
  uint64_t maxDocumentKeys = table_documents::kDefaultMaxDocumentKeys;
  size_t readAheadBlocks = read_ahead::default_blocks;
  size_t indexThreads = IndexEntryPipeline::threads();
  size_t maxConnections = 0;  // 0: the limit the machine allows
  ConnectionSettings connections;
  LogRetentionLimits logRetention;  // none set: every dated log is kept
};

// A whole number of decimal digits only, at most `most`.
bool parseWhole(std::string_view text, size_t most, size_t& number) {
  if (text.empty() || text.size() > 12) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value > most) return false;
  number = value;
  return true;
}

// A size in MiB, at most 1 TiB.
bool parseMebibytes(std::string_view text, size_t& bytes) {
  size_t mebibytes = 0;
  if (!parseWhole(text, size_t{1} << 20, mebibytes)) return false;
  bytes = mebibytes << 20;
  return true;
}

// Seconds, from 1 to a day.
bool parseSeconds(std::string_view text, std::chrono::milliseconds& duration) {
  size_t seconds = 0;
  if (!parseWhole(text, 86'400, seconds) || seconds == 0) return false;
  duration = std::chrono::seconds(seconds);
  return true;
}

// A count of keys from 1 to 10^10.
bool parseKeyLimit(std::string_view text, uint64_t& limit) {
  if (text.empty() || text.size() > 11) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > 10000000000ull) return false;
  limit = value;
  return true;
}

bool parsePort(std::string_view text, int& port) {
  size_t value = 0;
  if (!parseWhole(text, 65535, value)) return false;
  port = static_cast<int>(value);
  return true;
}

// False (after printing why) when an option is malformed.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--init") {
      options.init = true;
    } else if (arg == "--port" || arg == "--dir" || arg == "--cluster-cache" ||
               arg == "--block-cache" || arg == "--max-document-keys" ||
               arg == "--max-connections" || arg == "--idle-timeout" || arg == "--body-timeout" ||
               arg == "--body-memory" || arg == "--table-memory" || arg == "--keep-log-commits" ||
               arg == "--keep-log-days" || arg == "--read-ahead-blocks" ||
               arg == "--index-threads") {
      if (i + 1 >= argc) {
        printConsole(console::kMissingValue, {arg});
        return false;
      }
      std::string_view value = argv[++i];
      if (arg == "--port") {
        if (!parsePort(value, options.port)) {
          printConsole(console::kBadPort, {value});
          return false;
        }
      } else if (arg == "--cluster-cache") {
        if (!parseMebibytes(value, options.clusterCacheBytes)) {
          printConsole(console::kBadClusterCache, {value});
          return false;
        }
      } else if (arg == "--block-cache") {
        if (!parseMebibytes(value, options.blockCacheBytes)) {
          printConsole(console::kBadBlockCache, {value});
          return false;
        }
      } else if (arg == "--table-memory") {
        if (!parseMebibytes(value, options.tableMemoryBytes)) {
          printConsole(console::kBadTableMemory, {value});
          return false;
        }
      } else if (arg == "--max-document-keys") {
        if (!parseKeyLimit(value, options.maxDocumentKeys)) {
          printConsole(console::kBadMaxDocumentKeys, {value});
          return false;
        }
      } else if (arg == "--max-connections") {
        if (!parseWhole(value, 100'000'000, options.maxConnections) || options.maxConnections == 0) {
          printConsole(console::kBadMaxConnections, {value});
          return false;
        }
      } else if (arg == "--idle-timeout" || arg == "--body-timeout") {
        auto& timeout = arg == "--idle-timeout" ? options.connections.idleTimeout : options.connections.bodyTimeout;
        if (!parseSeconds(value, timeout)) {
          printConsole(console::kBadTimeout, {arg, value});
          return false;
        }
      } else if (arg == "--body-memory") {
        size_t bytes = 0;
        if (!parseMebibytes(value, bytes) || bytes == 0) {
          printConsole(console::kBadBodyMemory, {value});
          return false;
        }
        options.connections.bodyMemory = bytes;
      } else if (arg == "--read-ahead-blocks") {
        if (!parseWhole(value, 65'536, options.readAheadBlocks)) {
          printConsole(console::kBadReadAheadBlocks, {value});
          return false;
        }
      } else if (arg == "--index-threads") {
        if (!parseWhole(value, IndexEntryPipeline::kMaxThreads, options.indexThreads)) {
          printConsole(console::kBadIndexThreads, {value});
          return false;
        }
      } else if (arg == "--keep-log-commits" || arg == "--keep-log-days") {
        const bool commits = arg == "--keep-log-commits";
        size_t limit = 0;
        // A hundred years of days; commits up to a billion.
        if (!parseWhole(value, commits ? 1'000'000'000 : 36'525, limit) || limit == 0) {
          printConsole(console::kBadLogRetention, {arg, value});
          return false;
        }
        (commits ? options.logRetention.keepCommits : options.logRetention.keepDays) = limit;
      } else {
        options.folder = std::string(value);
        options.folderGiven = true;
      }
    }
  }
  return true;
}

// Opens the listening socket; prints the failing step's message and returns
// -1 on failure.
int openListener(int port) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    printConsole(console::kSocketCreate);
    return -1;
  }
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(listener);
    printConsole(console::kBind);
    return -1;
  }
  if (::listen(listener, kBacklog) != 0) {
    ::close(listener);
    printConsole(console::kListen);
    return -1;
  }
  return listener;
}

// Creates `directory` (owner only) when it is missing and checks that a file
// can be created in it; false (after printing why) when it cannot be used.
bool prepareFolder(const std::string& directory) {
  if (!makeServerFolder(directory)) {
    printConsole(console::kFolderCreateAtStart, {directory});
    return false;
  }
  const std::string probe = directory + ".write-test";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    printConsole(console::kFolderUnusable, {directory});
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

int serverMain(int argc, char** argv) {
  Options options;
  options.connections.bodyMemory = connection_defaults::bodyMemory();
  if (!parseOptions(argc, argv, options)) return 2;
  const ServerPaths paths = options.folderGiven
                                ? ServerPaths::forFolder(options.folder)
                                : ServerPaths::forProgram(argc > 0 ? argv[0] : "");
  if (options.init) return runFirstRunSetup(paths);

  // Sends use MSG_NOSIGNAL; this also covers any other write to a closed peer.
  std::signal(SIGPIPE, SIG_IGN);
  const size_t descriptorLimit = connection_defaults::raiseDescriptorLimit();
  crc32::init();
  cluster_cache::shared().setBudget(options.clusterCacheBytes);
  block_cache::shared().setBudget(options.blockCacheBytes);
  database_file::setTableMemory(options.tableMemoryBytes);
  read_ahead::shared().setLimit(options.readAheadBlocks);
  IndexEntryPipeline::setThreads(options.indexThreads);
  table_documents::setMaxDocumentKeys(options.maxDocumentKeys);

  // The tables and the request log: the server never runs without either.
  if (!prepareFolder(paths.dataDirectory) || !prepareFolder(paths.logDirectory)) return 0;
  const int listener = openListener(options.port);
  if (listener < 0) return 0;

  // The executor, the log and the lane live until the process ends.
  Parser* parser;
  Logger* logger;
  try {
    parser = new Parser(paths);
    logger = new Logger(paths.logDirectory, *parser);
    logger->setRetention(options.logRetention, paths.dataDirectory);
  } catch (const std::exception& error) {
    // The start-up texts are CP866 (the log prints its own reasons, and
    // leaves the text empty); the console prints UTF-8.
    if (*error.what() != 0) printConsole("%s", {codepage::cp866ToUtf8(error.what())});
    std::fflush(stdout);
    std::_Exit(0);
  }
  auto* parserSemaphore = new LaneSemaphore(1);

  // What is left of the descriptors, once every table of the catalog is
  // open, and of the threads bounds the connections.
  const size_t connectionCeiling = connection_defaults::connectionLimit(
      descriptorLimit, connection_defaults::openDescriptors() + parser->tableFilesStillToOpen(),
      connection_defaults::threadsAvailable());
  options.connections.maxConnections =
      options.maxConnections == 0 ? connectionCeiling : std::min(options.maxConnections, connectionCeiling);
  auto* limits = new ConnectionLimits(options.connections);

  acceptConnections(listener, *parserSemaphore, *parser, *logger, *limits);
  // Accepting failed: connection threads still running end with the process.
  std::fflush(stdout);
  std::_Exit(0);
}
