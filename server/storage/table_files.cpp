// The files of the tables: opening, creation, removal, the commit of all
// open tables with its markers, and the start-up recovery and catalog
// loading (see table_files.h for the commit protocol).
#include "storage/table_files.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/crash_point.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/merge_index.h"
#include "storage/os_file.h"

namespace {

using texts::oem;

constexpr const char* kMarkerTemporary = "marker.tmp";
// The word after the table's name in in_create.txt of a removal.
constexpr const char* kRemovalWord = "drop";

[[noreturn]] void storeFailure() { throw DiskOrMemoryError(oem(texts::kDatabaseError)); }
[[noreturn]] void indexFailure() { throw DiskOrMemoryError(oem(texts::kIndexError)); }

bool filesOpen(const TableDefinition& table) { return table.data_file != nullptr; }

// Writes a marker whole or not at all: a temporary file made durable, then
// renamed into place.
void writeMarker(const std::string& dataDir, const char* name, std::string_view content) {
  const std::string temporary = dataDir + kMarkerTemporary;
  if (os::writeFileDurably(temporary, content) != 0) storeFailure();
  if (os::renameFile(temporary, dataDir + name) != 0) storeFailure();
}

void removeMarker(const std::string& dataDir, const char* name) {
  int error = os::removeFile(dataDir + name);
  if (error != 0 && error != ENOENT) storeFailure();
}

// The whole file, or false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  bytes = content.str();
  return true;
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The whitespace-delimited words of a marker's text.
std::vector<std::string> markerWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// ---- Commit phases of one table --------------------------------------------

void commitStartTable(TableDefinition& table) {
  forEachIndex(table, [](IndexDefinition& index) {
    storage_error error = em_no_errors;
    index.index->commitStart(error);
    if (error != em_no_errors) indexFailure();
  });
  if (table.data_file->commitStart() != database_file::result_ok) storeFailure();
  if (table.meta_file->commitStart() != database_file::result_ok) storeFailure();
}

void commitFinishTable(TableDefinition& table) {
  forEachIndex(table, [](IndexDefinition& index) {
    storage_error error = em_no_errors;
    index.index->commitFinish(error);
    if (error != em_no_errors) indexFailure();
  });
  if (table.data_file->commitFinish() != database_file::result_ok) storeFailure();
  if (table.meta_file->commitFinish() != database_file::result_ok) storeFailure();
}

// Closes a committed (or just opened) table's files. A store that cannot be
// closed cleanly is a storage failure; the objects are gone either way.
void closeTable(TableDefinition& table) {
  if (!filesOpen(table)) return;
  forEachIndex(table, [](IndexDefinition& index) {
    if (index.index) index.index->close();
    index.index.reset();
  });
  int32_t dataResult = table.data_file->release();
  int32_t metaResult = table.meta_file->release();
  table.data_file.reset();
  table.meta_file.reset();
  if (dataResult != database_file::result_ok || metaResult != database_file::result_ok) {
    storeFailure();
  }
}

// ---- Definitions from .structure files ---------------------------------------

[[noreturn]] void structureFailure(const std::string& name) {
  throw DiskOrMemoryError(oem(texts::kLoadStructure) + name);
}

// Reads and parses NAME.structure; the table it defines must be NAME.
std::unique_ptr<TableDefinition> loadDefinition(const std::string& dataDir,
                                                const std::string& name) {
  std::string text;
  if (!readWholeFile(dataDir + name + ".structure", text)) structureFailure(name);
  std::unique_ptr<TableDefinition> table;
  try {
    Scanner scanner(text);
    scanner.next();
    table = parseTableDefinition(scanner);
    if (scanner.token != token_end) structureFailure(name);
  } catch (const PositionedError&) {
    structureFailure(name);
  } catch (const SemanticError&) {
    structureFailure(name);
  }
  if (table->table_name != name) structureFailure(name);
  assignIndexFileNames(*table, dataDir);
  return table;
}

// Opens the listed tables (normally or with the recover flag) and closes
// them again, which leaves all four header blocks of every store and index
// at one commit.
void settleTables(const std::string& dataDir, const std::vector<std::string>& names,
                  bool recover) {
  for (const std::string& name : names) {
    std::unique_ptr<TableDefinition> table = loadDefinition(dataDir, name);
    openTableFiles(*table, dataDir, recover);
    closeTable(*table);
  }
}

}  // namespace

// ---- FilesToDeleteList -------------------------------------------------------

int FilesToDeleteList::deleteAll() {
  size_t deleted = 0;
  int failure = 0;
  for (; deleted < paths_.size(); ++deleted) {
    int error = os::removeFile(paths_[deleted]);
    if (error != 0 && error != ENOENT) {
      failure = error;
      break;
    }
  }
  paths_.erase(paths_.begin(), paths_.begin() + static_cast<std::ptrdiff_t>(deleted));
  return failure;
}

void collectTableFiles(const std::string& dataDir, const std::string& name,
                       FilesToDeleteList& list) {
  const std::string prefix = name + ".";
  std::set<std::string> found;  // sorted, so that removal order is repeatable
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(dataDir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = file.substr(prefix.size());
    // Only the table's own kinds of file: never a marker or a file of
    // another kind that happens to share the prefix.
    bool tableFile = rest == "structure" || rest == "table" || rest == "meta" ||
                     (rest.size() > 6 && rest.ends_with(".index"));
    if (tableFile) found.insert(file);
  }
  // The definition goes last: a half-removed table keeps its .structure
  // until everything else is gone.
  for (const std::string& file : found) {
    if (!file.ends_with(".structure")) list.add(dataDir + file);
  }
  for (const std::string& file : found) {
    if (file.ends_with(".structure")) list.add(dataDir + file);
  }
}

// ---- Opening and creating ----------------------------------------------------

void assignIndexFileNames(TableDefinition& table, const std::string& dataDir) {
  forEachIndex(table, [&](IndexDefinition& index) {
    index.file_name = dataDir + index.qualifiedName() + ".index";
  });
}

void openTableFiles(TableDefinition& table, const std::string& dataDir, bool recover) {
  if (filesOpen(table)) return;
  assignIndexFileNames(table, dataDir);
  const std::string base = dataDir + table.table_name;

  // Everything is opened before anything is handed to the definition, so a
  // failure leaves the table closed.
  auto data = std::make_shared<database_file>();
  if (data->open(base + ".table", recover) != database_file::result_ok) storeFailure();
  std::vector<std::pair<IndexDefinition*, std::shared_ptr<merge_index>>> indexes;
  forEachIndex(table, [&](IndexDefinition& definition) {
    auto index = std::make_shared<merge_index>();
    storage_error error = em_no_errors;
    index->open(definition.file_name, recover, error);
    if (error != em_no_errors) {
      throw DiskOrMemoryError(oem(texts::kIndexOpen) + definition.file_name);
    }
    indexes.emplace_back(&definition, std::move(index));
  });
  auto meta = std::make_shared<database_file>();
  if (meta->open(base + ".meta", recover) != database_file::result_ok) storeFailure();

  for (auto& [definition, index] : indexes) definition->index = std::move(index);
  table.data_file = std::move(data);
  table.meta_file = std::move(meta);
}

void createTableFiles(TableDefinition& table, const std::string& dataDir) {
  assignIndexFileNames(table, dataDir);
  const std::string base = dataDir + table.table_name;
  writeMarker(dataDir, kInCreateMarker, table.table_name);
  crashPoint("create.marker-written");

  StringBuffer structure;
  printStructure(table, structure);
  if (os::writeFileDurably(base + ".structure", structure) != 0) storeFailure();
  crashPoint("create.structure-written");

  auto data = std::make_shared<database_file>();
  if (data->create(base + ".table") != database_file::result_ok) storeFailure();
  crashPoint("create.table-created");
  std::vector<std::pair<IndexDefinition*, std::shared_ptr<merge_index>>> indexes;
  forEachIndex(table, [&](IndexDefinition& definition) {
    auto index = std::make_shared<merge_index>();
    storage_error error = em_no_errors;
    const uint32_t clusterLength = definition.cluster_size == kClusterSizeAbsent
                                       ? default_cluster_length
                                       : definition.cluster_size;
    index->create(definition.file_name, clusterLength, definition.mult, error);
    if (error != em_no_errors) indexFailure();
    indexes.emplace_back(&definition, std::move(index));
    crashPoint("create.index-created");
  });
  auto meta = std::make_shared<database_file>();
  if (meta->create(base + ".meta") != database_file::result_ok) storeFailure();
  // The new files' directory entries are durable before the marker goes.
  if (os::syncDirectory(dataDir) != 0) storeFailure();
  crashPoint("create.files-created");

  removeMarker(dataDir, kInCreateMarker);
  for (auto& [definition, index] : indexes) definition->index = std::move(index);
  table.data_file = std::move(data);
  table.meta_file = std::move(meta);
}

// ---- Commit ------------------------------------------------------------------

void commitAll(TableDefinitionsList& catalog, const std::string& dataDir, CommitLog* log) {
  std::vector<TableDefinition*> tables;
  std::string names;
  for (auto* entry : inDeclarationOrder(catalog)) {
    TableDefinition& table = **entry;
    if (!filesOpen(table)) continue;
    tables.push_back(&table);
    names += table.table_name;
    names += "\r\n";
  }
  writeMarker(dataDir, kInCommitMarker, names);
  crashPoint("commit.marker-written");

  for (TableDefinition* table : tables) {
    commitStartTable(*table);
    crashPoint("commit.phase1-table");
  }

  const std::string logName = log ? log->chooseRotationName() : std::string();
  writeMarker(dataDir, kCommitFinishMarker, logName);
  crashPoint("commit.commit-point");
  if (log) log->rotateAt(logName);
  crashPoint("commit.log-rotated");

  for (TableDefinition* table : tables) {
    commitFinishTable(*table);
    crashPoint("commit.phase2-table");
  }
  removeMarker(dataDir, kInCommitMarker);
  crashPoint("commit.marker-deleted");
  removeMarker(dataDir, kCommitFinishMarker);
}

std::string pendingLogName(const std::string& dataDir) {
  std::string text;
  if (!readWholeFile(dataDir + kCommitFinishMarker, text)) return std::string();
  const std::vector<std::string> words = markerWords(text);
  return words.empty() ? std::string() : words.front();
}

size_t filesStillToOpen(TableDefinitionsList& catalog) {
  size_t files = 0;
  for (auto& table : catalog) {
    if (filesOpen(*table)) continue;
    files += 2;  // TABLE.table and TABLE.meta
    forEachIndex(*table, [&](IndexDefinition&) { ++files; });
  }
  return files;
}

void closeTableFiles(TableDefinitionsList& catalog) {
  for (auto& table : catalog) closeTable(*table);
}

// ---- Removal -----------------------------------------------------------------

void dropTable(std::unique_ptr<TableDefinition> table, const std::string& dataDir) {
  FilesToDeleteList files;
  collectTableFiles(dataDir, table->table_name, files);
  // The second word tells a removal from a creation; a start-up finishes
  // both the same way, by deleting the table's files.
  writeMarker(dataDir, kInCreateMarker, table->table_name + "\r\n" + kRemovalWord + "\r\n");
  crashPoint("drop.marker-written");

  if (filesOpen(*table)) {
    commitStartTable(*table);
    commitFinishTable(*table);
    crashPoint("drop.committed");
    closeTable(*table);
  }
  table.reset();
  crashPoint("drop.closed");

  if (files.deleteAll() != 0) storeFailure();
  crashPoint("drop.files-deleted");
  removeMarker(dataDir, kInCreateMarker);
}

// ---- Start-up ----------------------------------------------------------------

void recoverCreate(const std::string& dataDir, StartupRecovery& recovery) {
  std::string text;
  if (!readWholeFile(dataDir + kInCreateMarker, text)) return;
  FilesToDeleteList files;
  std::vector<std::string> words = markerWords(text);
  if (!words.empty()) collectTableFiles(dataDir, words.front(), files);
  files.add(dataDir + kInCreateMarker);
  if (files.deleteAll() != 0) storeFailure();
  if (words.empty()) return;
  (words.size() > 1 && words[1] == kRemovalWord ? recovery.droppedTable : recovery.createdTable) =
      words.front();
}

void recoverCommit(const std::string& dataDir,
                   const std::function<void(const std::string& logName)>& finishRotation,
                   StartupRecovery& recovery) {
  const std::string finishPath = dataDir + kCommitFinishMarker;
  std::string text;
  if (!readWholeFile(dataDir + kInCommitMarker, text)) {
    // A commit that got as far as deleting in_commit.txt is complete.
    if (fileExists(finishPath)) removeMarker(dataDir, kCommitFinishMarker);
    return;
  }
  const std::vector<std::string> names = markerWords(text);
  std::string finish;
  if (readWholeFile(finishPath, finish)) {
    // Past the commit point: the first phase is durable in every listed
    // table, so opening normally takes the new headers (blocks 0-1) and
    // completes the second phase.
    settleTables(dataDir, names, false);
    const std::vector<std::string> logName = markerWords(finish);
    if (!logName.empty() && finishRotation) finishRotation(logName.front());
    removeMarker(dataDir, kInCommitMarker);
    removeMarker(dataDir, kCommitFinishMarker);
    recovery.commit = StartupRecovery::Commit::carriedForward;
  } else {
    // Before the commit point: every listed table returns to its previous
    // commit (blocks 2-3), which the request log continues from.
    settleTables(dataDir, names, true);
    removeMarker(dataDir, kInCommitMarker);
    recovery.commit = StartupRecovery::Commit::takenBack;
  }
}

void loadCatalog(TableDefinitionsList& catalog, const std::string& dataDir) {
  std::set<std::string> names;  // registration order is the order of names
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(dataDir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (!file.ends_with(".structure")) continue;
    names.insert(file.substr(0, file.find('.')));
  }
  for (const std::string& name : names) {
    std::unique_ptr<TableDefinition> table = loadDefinition(dataDir, name);
    if (findTableByName(catalog, name) != nullptr) structureFailure(name);
    catalog.push_front(std::move(table));
  }
}
