// The offline consistency check of a data directory (the server stopped):
// every table's definition parses, both stores open and every record reads
// with a sound checksum, the stores hold the same number of records, every
// document parses and fits its table, its meta text agrees with its state,
// every index opens and walks, and the index entries agree with the
// documents: each current document's keys count as current, each replaced
// version's keys as withdrawn, and nothing else is in any index. A document
// that an earlier server entered is held to the keys of the earlier rule
// (word_splitter.h), as the server holds it when it withdraws the version.
#pragma once

#include <string>
#include <vector>

struct ConsistencyReport {
  std::vector<std::string> summary;   // one line per table
  std::vector<std::string> problems;  // every disagreement found (UTF-8)
  bool ok() const { return problems.empty(); }
};

// Checks the data directory (a path ending with '/'). Reports at most
// `problemLimit` problems per index or store so that a badly damaged table
// does not flood the report.
ConsistencyReport checkDataDirectory(const std::string& dataDirectory, size_t problemLimit = 20);
