#include "core/statement_lookahead.h"

#include <algorithm>

#include "storage/database_file.h"
#include "storage/read_ahead.h"

void StatementLookahead::afterReading(uint64_t statement, bool starts, const Scanner& scanner) {
  if (stopped_) return;
  if (!ahead_) {
    if (!starts) return;
    if (read_ahead::shared().limit() == 0) {
      stopped_ = true;
      return;
    }
    ahead_.emplace(scanner);
    scanned_ = statement;
  }
  read_ahead& reader = read_ahead::shared();
  // Statements ahead: enough for the disk to keep busy, few enough that
  // their blocks are still cached when their turn comes.
  const uint64_t window = std::max<size_t>(1, reader.limit() / 2);
  const size_t roomForOne = std::min(kMostFetchesPerStatement, reader.limit());
  while (scanned_ < statement + window) {
    const bool passed = scanned_ < statement;  // already read by the lane
    if (!passed && reader.room() < roomForOne) return;
    LookaheadTarget target;
    if (!skip_(*ahead_, target)) {
      stopped_ = true;
      return;
    }
    ++scanned_;
    if (!passed && target.number) offer(target);
  }
}

void StatementLookahead::offer(const LookaheadTarget& target) {
  const TableDefinition* table = findTableByName(catalog_, target.tableName);
  if (table == nullptr || !table->data_file || !table->meta_file) return;
  if (target.documentStore) table->data_file->readAhead(*target.number);
  if (target.versionStore) table->meta_file->readAhead(*target.number);
}
