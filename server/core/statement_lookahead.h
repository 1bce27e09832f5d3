// StatementLookahead: reads ahead, in the background, the stored documents
// that the statements after the running one of a request will read, a
// bounded number of statements ahead of it (a replace reads the version it
// replaces, a get clause the document it names). It follows the request
// with a copy of the scanner, moving over each later statement with the
// command's own skipper, token by token, so a quoted value cannot fool it;
// it stops for good at the first statement it cannot skip. Everything it
// does is a hint to the block cache (storage/read_ahead.h): what the
// statements do and answer is unchanged, and nothing is read ahead for a
// table whose files are not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lang/scanner.h"
#include "lang/table_definition.h"

// What one statement ahead will read: the records of a document number of
// a table, in its document store, its version store, or both.
struct LookaheadTarget {
  std::string tableName;
  std::optional<uint32_t> number;  // none: no stored document is read
  bool documentStore = true;
  bool versionStore = true;
};

// Moves the scanner over one statement of the request's kind without
// running it, filling in what it will read; false when the text there is
// not such a statement (the end of the request included). Never throws.
using StatementSkipper = bool (*)(Scanner& scanner, LookaheadTarget& target);

class StatementLookahead {
 public:
  StatementLookahead(const TableDefinitionsList& catalog, StatementSkipper skip)
      : catalog_(catalog), skip_(skip) {}

  // After statement number `statement` (1-based) has been read, `scanner`
  // standing on what follows it. The lookahead starts at the first
  // statement for which `starts` holds (for adds, the first that replaces,
  // so requests that only add pay nothing).
  void afterReading(uint64_t statement, bool starts, const Scanner& scanner);

 private:
  // The fetches of one statement at most: the record table and the record
  // of each of the two stores.
  static constexpr size_t kMostFetchesPerStatement = 10;

  void offer(const LookaheadTarget& target);

  const TableDefinitionsList& catalog_;
  const StatementSkipper skip_;
  std::optional<Scanner> ahead_;  // on the statement after `scanned_`
  uint64_t scanned_ = 0;          // statements read or skipped so far
  bool stopped_ = false;
};
