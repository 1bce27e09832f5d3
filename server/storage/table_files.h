// The files of the tables of a data directory: opening a table's stores and
// indexes on first use, creating and removing a table's files under the
// in_create.txt marker, the commit of every open table under the
// in_commit.txt and in_commit_finish.txt markers, and the start-up steps
// that finish interrupted creations, removals and commits and load the
// catalog.
//
// The commit is all or nothing across tables and the request log:
//   1. in_commit.txt lists the tables being committed;
//   2. first phase of every table (blocks 0-1 of each header get the new
//      state, blocks 2-3 keep the previous one; each file is synced);
//   3. in_commit_finish.txt is written, holding the dated name the request
//      log moves to: this is the commit point;
//   4. the request log is moved aside under that name;
//   5. second phase of every table; then both markers are deleted.
// A start-up that finds in_commit.txt without the finish marker takes every
// listed table back to its previous commit (the log still holds every
// request since then); with the finish marker it carries the commit forward
// and finishes moving the log, so no committed request is replayed.
//
// Markers are written whole or not at all (a temporary file renamed into
// place), synced with their directory. Failures throw DiskOrMemoryError with
// the store or index message; at start-up the Parser turns them into
// start-up failures.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lang/table_definition.h"

// Marker files of the data directory.
inline constexpr const char* kInCreateMarker = "in_create.txt";
inline constexpr const char* kInCommitMarker = "in_commit.txt";
inline constexpr const char* kCommitFinishMarker = "in_commit_finish.txt";

// The request log's part in a commit.
class CommitLog {
 public:
  virtual ~CommitLog() = default;
  // Before the commit point: the file name the log will be moved to, ""
  // when there is nothing to move. Throws DiskOrMemoryError when no name
  // can be found (the commit then fails before its commit point).
  virtual std::string chooseRotationName() = 0;
  // At the commit point, once the finish marker holding `name` is durable:
  // moves the log aside. Throws DiskOrMemoryError; the finish marker then
  // stays and the next start-up finishes the move.
  virtual void rotateAt(const std::string& name) = 0;
};

// Opens the table's document store, every index (groups included) and the
// meta store unless they are open already. With `recover` the stores and
// indexes go back to their last finished commit.
void openTableFiles(TableDefinition& table, const std::string& dataDir, bool recover);

// Creates every file of a new table: the marker, TABLE.structure holding the
// structure text, TABLE.table, each index file, TABLE.meta; then deletes the
// marker. The files are left open.
void createTableFiles(TableDefinition& table, const std::string& dataDir);

// Commits every table whose files are open, and moves the request log aside
// at the commit point (`log` may be null: nothing to move).
void commitAll(TableDefinitionsList& catalog, const std::string& dataDir, CommitLog* log);

// The dated name the request log moves to in a commit that has passed its
// commit point but not yet finished (its finish marker is still present);
// "" when there is no such commit.
std::string pendingLogName(const std::string& dataDir);

// Removes a table unlinked from the catalog: commits and closes its files,
// then deletes every TABLE.* file under the in_create.txt marker.
void dropTable(std::unique_ptr<TableDefinition> table, const std::string& dataDir);

// How many files the tables not yet opened keep open once they are used:
// their store, their meta store and one per index.
size_t filesStillToOpen(TableDefinitionsList& catalog);

// Closes the files of every open table (they must be committed).
void closeTableFiles(TableDefinitionsList& catalog);

// What a start-up found interrupted and settled, for the console.
struct StartupRecovery {
  std::string createdTable;  // a creation undone
  std::string droppedTable;  // a removal finished
  enum class Commit { none, carriedForward, takenBack } commit = Commit::none;
};

// Start-up, in this order: undo an interrupted creation or finish an
// interrupted removal; bring the tables of an interrupted commit to one
// consistent commit (`finishRotation` is called with the log name of a
// commit carried forward, to finish moving the request log); register every
// table from its .structure file. The first two say what they did in
// `recovery`.
void recoverCreate(const std::string& dataDir, StartupRecovery& recovery);
void recoverCommit(const std::string& dataDir,
                   const std::function<void(const std::string& logName)>& finishRotation,
                   StartupRecovery& recovery);
void loadCatalog(TableDefinitionsList& catalog, const std::string& dataDir);

// Sets IndexDefinition::file_name of every index of the table:
// dataDir + TABLE.[GROUP.]FIELD.INDEX + ".index".
void assignIndexFileNames(TableDefinition& table, const std::string& dataDir);

// Paths of files to delete. A path added later stands in front of the ones
// before it and is deleted after them: the files go in the order they were
// added, so a marker added last is deleted last.
class FilesToDeleteList {
 public:
  void add(std::string path) { paths_.push_back(std::move(path)); }
  bool empty() const { return paths_.empty(); }
  const std::vector<std::string>& paths() const { return paths_; }
  // Deletes the files in the order they were added; a file already gone
  // counts as deleted. Stops at the first failure and returns its errno (0 when all
  // are gone); the files not yet deleted stay in the list.
  [[nodiscard]] int deleteAll();

 private:
  std::vector<std::string> paths_;
};

// The files of table `name` in the data directory: NAME.structure,
// NAME.table, NAME.meta and every NAME.*.index.
void collectTableFiles(const std::string& dataDir, const std::string& name,
                       FilesToDeleteList& list);
