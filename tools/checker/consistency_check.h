// The offline consistency check of a data directory (the server stopped):
// every table's definition parses, both stores open and every record reads
// with a sound checksum, the stores hold the same number of records, every
// document parses and fits its table, its meta text agrees with its state,
// every index opens and walks, and the index entries agree with the
// documents: each current document's keys count as current, each replaced
// version's keys as withdrawn, and nothing else is in any index. A document
// that an earlier server entered is held to the keys of the earlier rule
// (word_splitter.h), as the server holds it when it withdraws the version.
//
// The check streams: the documents once in number order (the order the
// store wrote them), each index once per mode in key order, comparing
// digests of the entries (entry_fingerprint.h). Only where a digest differs
// are the documents read again and the exact entries of the differing keys
// compared, in as many rounds as the memory allows, to name each problem.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ConsistencyReport {
  std::vector<std::string> summary;   // one line per table
  std::vector<std::string> problems;  // every disagreement found (UTF-8)
  bool ok() const { return problems.empty(); }
};

struct CheckOptions {
  // At most this many problems are reported per table, so that a badly
  // damaged table does not flood the report.
  size_t problemLimit = 20;
  // Memory for the digests, the caches of the store and index files and the
  // exact comparison of differing keys (the documents themselves, one at a
  // time, come on top).
  size_t memoryBytes = size_t{512} << 20;
  // Where progress goes (standard error for a person); null: nowhere.
  std::FILE* progress = nullptr;
};

// Checks the data directory (a path ending with '/').
ConsistencyReport checkDataDirectory(const std::string& dataDirectory, const CheckOptions& options);
inline ConsistencyReport checkDataDirectory(const std::string& dataDirectory, size_t problemLimit = 20) {
  CheckOptions options;
  options.problemLimit = problemLimit;
  return checkDataDirectory(dataDirectory, options);
}
