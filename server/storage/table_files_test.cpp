#include "storage/table_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/codepage.h"
#include "lang/scanner.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/merge_index.h"
#include "storage/os_fault_seam.h"
#include "storage/os_file.h"
#include "base/test_scratch_folder.h"

namespace {

namespace seam = os::seam;

// A table with an index on a top-level field and one on a field of a group.
// (Written as the structure text prints it.)
std::string definitionText(const std::string& name) {
  return "table " + name +
         " alias #1#T# {\r\n"
         "   field f alias #0## : text {\r\n"
         "      index i #13#whole size=16#;\r\n"
         "   };\r\n"
         "   group g alias #0## {\r\n"
         "      field h alias #0## : text {\r\n"
         "         index j #13#words size=16#;\r\n"
         "      };\r\n"
         "   };\r\n"
         "};\r\n";
}

std::unique_ptr<TableDefinition> parseDefinition(const std::string& name) {
  std::string text = definitionText(name);
  Scanner scanner(text);
  scanner.next();
  return parseTableDefinition(scanner);
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const uint8_t kKey[] = {3, 'k', 'e', 'y'};

// Adds one document: a record in each store and an entry in every index.
void addDocument(TableDefinition& table) {
  uint32_t number = 0;
  ASSERT_EQ(table.data_file->addRecord("doc", 3, number), 0);
  ASSERT_EQ(table.meta_file->addRecord("meta", 4, number), 0);
  for (TableMember& member : table.members) {
    auto addTo = [&](FieldDefinition& field) {
      for (IndexDefinition& index : field.indexes) {
        storage_error error = em_no_errors;
        index.index->add(kKey, number * 2, error);
        ASSERT_EQ(error, em_no_errors);
      }
    };
    if (member.field) {
      addTo(*member.field);
    } else {
      for (FieldDefinition& field : member.group->members) addTo(field);
    }
  }
}

// What a table holds: documents in each store and keys in each index.
struct TableState {
  uint32_t data = 0;
  uint32_t meta = 0;
  std::vector<uint64_t> keys;
};

TableState stateOf(TableDefinition& table) {
  TableState state;
  uint32_t live = 0;
  EXPECT_EQ(table.data_file->getLength(state.data, live), 0);
  EXPECT_EQ(table.meta_file->getLength(state.meta, live), 0);
  for (TableMember* member : inDeclarationOrder(table.members)) {
    auto count = [&](FieldDefinition& field) {
      for (IndexDefinition& index : field.indexes) {
        storage_error error = em_no_errors;
        state.keys.push_back(index.index->countKeys(0, error));
        EXPECT_EQ(error, em_no_errors);
      }
    };
    if (member->field) {
      count(*member->field);
    } else {
      for (FieldDefinition& field : member->group->members) count(field);
    }
  }
  return state;
}

// A log that the commit moves aside: a file "rotated" appears in the log
// folder at the commit point, written through the file layer so that the
// crash tests can stop the machine there too.
class FileCommitLog : public CommitLog {
 public:
  explicit FileCommitLog(std::string dir) : dir_(std::move(dir)) {}
  std::string chooseRotationName() override { return "20070305140309.log"; }
  void rotateAt(const std::string& name) override {
    if (os::writeFileDurably(dir_ + "/rotated", name) != 0) {
      throw DiskOrMemoryError("rotation failed");
    }
  }
  // What the start-up recovery does for a commit past its commit point.
  static void finish(const std::string& dir, const std::string& name) {
    if (!std::filesystem::exists(dir + "/rotated")) writeText(dir + "/rotated", name);
  }

 private:
  std::string dir_;
};

class TableFiles : public ::testing::Test {
 protected:
  std::string dataDir() const { return folder_->path() + "/DATA/"; }
  std::string logDir() const { return folder_->path() + "/LOGS"; }

  void SetUp() override {
    std::filesystem::create_directory(dataDir());
    std::filesystem::create_directory(logDir());
  }

  // Creates the tables, as `create table` does, and closes them.
  void createTables(std::initializer_list<std::string> names) {
    TableDefinitionsList catalog;
    for (const std::string& name : names) {
      catalog.push_front(parseDefinition(name));
      createTableFiles(*catalog.front(), dataDir());
    }
    closeTableFiles(catalog);
  }

  // The start-up: recovery, then the catalog with every table opened.
  StartupRecovery recovery;  // what the last restart() settled

  TableDefinitionsList restart() {
    recovery = StartupRecovery();
    recoverCreate(dataDir(), recovery);
    recoverCommit(
        dataDir(), [&](const std::string& name) { FileCommitLog::finish(logDir(), name); }, recovery);
    TableDefinitionsList catalog;
    loadCatalog(catalog, dataDir());
    for (auto& table : catalog) openTableFiles(*table, dataDir(), false);
    return catalog;
  }

  // The shutdown: commit, then close.
  void shutDown(TableDefinitionsList& catalog) {
    commitAll(catalog, dataDir(), nullptr);
    closeTableFiles(catalog);
  }

  bool rotated() const { return std::filesystem::exists(logDir() + "/rotated"); }

  // A new folder holding the tables (for each round of a crash test): they
  // are created once and copied.
  void freshFolderWithTables(std::initializer_list<std::string> names) {
    if (!template_) {
      createTables(names);
      template_ = std::move(folder_);
    }
    folder_ = std::make_unique<ScratchFolder>();
    std::filesystem::copy(template_->path(), folder_->path(),
                          std::filesystem::copy_options::recursive);
  }

  std::unique_ptr<ScratchFolder> template_;

  std::unique_ptr<ScratchFolder> folder_ = std::make_unique<ScratchFolder>();
};

TEST_F(TableFiles, CreationWritesEveryFileAndTheStructureLoadsBack) {
  createTables({"people"});
  EXPECT_EQ(filesIn(dataDir()),
            (std::set<std::string>{"people.structure", "people.table", "people.meta",
                                   "people.f.i.index", "people.g.h.j.index"}));
  std::ifstream in(dataDir() + "people.structure", std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, definitionText("people"));

  TableDefinitionsList catalog = restart();
  ASSERT_NE(findTableByName(catalog, "people"), nullptr);
  TableDefinition& table = *catalog.front();
  const FieldDefinition& f = *findMember(table, "f")->field;
  EXPECT_EQ(f.indexes.front().file_name, dataDir() + "people.f.i.index");
  EXPECT_NE(f.indexes.front().index, nullptr);
  TableState state = stateOf(table);
  EXPECT_EQ(state.data, 0u);
  EXPECT_EQ(state.keys, (std::vector<uint64_t>{0, 0}));
  shutDown(catalog);
}

TEST_F(TableFiles, CommitMakesChangesDurableAndMovesTheLog) {
  createTables({"a", "b"});
  {
    TableDefinitionsList catalog = restart();
    addDocument(*findTableByName(catalog, "a"));
    FileCommitLog log(logDir());
    commitAll(catalog, dataDir(), &log);
    EXPECT_TRUE(rotated());
    addDocument(*findTableByName(catalog, "b"));  // never committed
    // A crash: the objects go without a commit.
  }
  EXPECT_EQ(filesIn(dataDir()).count(kInCommitMarker), 0u);
  EXPECT_EQ(filesIn(dataDir()).count(kCommitFinishMarker), 0u);
  TableDefinitionsList catalog = restart();
  EXPECT_EQ(stateOf(*findTableByName(catalog, "a")).data, 1u);
  EXPECT_EQ(stateOf(*findTableByName(catalog, "a")).keys, (std::vector<uint64_t>{1, 1}));
  EXPECT_EQ(stateOf(*findTableByName(catalog, "b")).data, 0u);
  shutDown(catalog);
}

TEST_F(TableFiles, ACommitOfClosedTablesListsNothingAndTouchesNothing) {
  createTables({"a"});
  TableDefinitionsList catalog;
  loadCatalog(catalog, dataDir());
  const auto before = std::filesystem::last_write_time(dataDir() + "a.table");
  FileCommitLog log(logDir());
  commitAll(catalog, dataDir(), &log);
  EXPECT_TRUE(rotated());  // the log moves even with nothing to commit
  EXPECT_EQ(std::filesystem::last_write_time(dataDir() + "a.table"), before);
  EXPECT_EQ(catalog.front()->data_file, nullptr);
}

// Kills the machine at every file-changing call of a commit of two changed
// tables; after the restart both tables are at the same commit, and the log
// was moved exactly when that commit is the new one.
TEST_F(TableFiles, CommitIsAllOrNothingAcrossTablesAndTheLogAtEveryCrashPoint) {
  uint64_t calls = 0;
  for (uint64_t crashAt = 1;; ++crashAt) {
    SCOPED_TRACE("crash at call " + std::to_string(crashAt));
    freshFolderWithTables({"a", "b"});
    bool crashed = false;
    {
      TableDefinitionsList catalog = restart();
      for (auto& table : catalog) addDocument(*table);
      FileCommitLog log(logDir());
      seam::Guard guard;
      seam::crashAt(crashAt);
      try {
        commitAll(catalog, dataDir(), &log);
        calls = seam::changingCalls();
        seam::reset();
      } catch (const seam::SimulatedCrash&) {
        crashed = true;
      }
      if (!crashed) shutDown(catalog);
    }
    seam::reset();
    TableDefinitionsList catalog = restart();
    TableState a = stateOf(*findTableByName(catalog, "a"));
    TableState b = stateOf(*findTableByName(catalog, "b"));
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.data, a.meta);
    EXPECT_EQ(a.keys, std::vector<uint64_t>(2, a.data));
    EXPECT_EQ(b.keys, std::vector<uint64_t>(2, b.data));
    EXPECT_EQ(rotated(), a.data == 1);
    std::set<std::string> files = filesIn(dataDir());
    EXPECT_EQ(files.count(kInCommitMarker) + files.count(kCommitFinishMarker), 0u);
    shutDown(catalog);
    if (!crashed) break;
  }
  EXPECT_GT(calls, 10u);
}

// Kills the machine at every file-changing call of a creation: afterwards
// the table is either whole or not there at all.
TEST_F(TableFiles, CreationIsUndoneOrCompleteAtEveryCrashPoint) {
  for (uint64_t crashAt = 1;; ++crashAt) {
    freshFolderWithTables({"keep"});
    bool crashed = false;
    {
      TableDefinitionsList catalog;
      catalog.push_front(parseDefinition("fresh"));
      seam::Guard guard;
      seam::crashAt(crashAt);
      try {
        createTableFiles(*catalog.front(), dataDir());
        seam::reset();
      } catch (const seam::SimulatedCrash&) {
        crashed = true;
      }
      if (!crashed) shutDown(catalog);
    }
    seam::reset();
    SCOPED_TRACE("crash at call " + std::to_string(crashAt));
    TableDefinitionsList catalog = restart();
    std::set<std::string> files = filesIn(dataDir());
    EXPECT_EQ(files.count(kInCreateMarker), 0u);
    ASSERT_NE(findTableByName(catalog, "keep"), nullptr);
    if (findTableByName(catalog, "fresh") != nullptr) {
      EXPECT_EQ(stateOf(*findTableByName(catalog, "fresh")).data, 0u);
    } else {
      for (const std::string& file : files) EXPECT_FALSE(file.starts_with("fresh.")) << file;
    }
    shutDown(catalog);
    if (!crashed) {
      EXPECT_NE(findTableByName(catalog, "fresh"), nullptr);
      break;
    }
  }
}

// Kills the machine at every file-changing call of a removal of a table with
// uncommitted changes: afterwards the table is either gone entirely or
// untouched (at its last commit), and its neighbour is untouched.
TEST_F(TableFiles, RemovalIsCompleteOrNotStartedAtEveryCrashPoint) {
  for (uint64_t crashAt = 1;; ++crashAt) {
    freshFolderWithTables({"gone", "gone2"});
    bool crashed = false;
    {
      TableDefinitionsList catalog = restart();
      for (auto& table : catalog) addDocument(*table);
      std::unique_ptr<TableDefinition> dropped;
      catalog.remove_if([&](std::unique_ptr<TableDefinition>& table) {
        if (table->table_name != "gone") return false;
        dropped = std::move(table);
        return true;
      });
      seam::Guard guard;
      seam::crashAt(crashAt);
      try {
        dropTable(std::move(dropped), dataDir());
        seam::reset();
      } catch (const seam::SimulatedCrash&) {
        crashed = true;
      }
    }
    seam::reset();
    SCOPED_TRACE("crash at call " + std::to_string(crashAt));
    TableDefinitionsList catalog = restart();
    std::set<std::string> files = filesIn(dataDir());
    EXPECT_EQ(files.count(kInCreateMarker), 0u);
    ASSERT_NE(findTableByName(catalog, "gone2"), nullptr);
    EXPECT_EQ(stateOf(*findTableByName(catalog, "gone2")).data, 0u);
    if (TableDefinition* gone = findTableByName(catalog, "gone")) {
      EXPECT_EQ(stateOf(*gone).data, 0u);
    } else {
      for (const std::string& file : files) EXPECT_FALSE(file.starts_with("gone.")) << file;
    }
    shutDown(catalog);
    if (!crashed) {
      EXPECT_EQ(findTableByName(catalog, "gone"), nullptr);
      break;
    }
  }
}

// The marker of a creation holds the table's name; that of a removal adds
// the word "drop". Both end with the table's files deleted, and the start-up
// says which it finished.
TEST_F(TableFiles, RecoverCreateDeletesOnlyTheNamedTablesFiles) {
  for (const bool removal : {false, true}) {
    std::filesystem::remove_all(dataDir());
    std::filesystem::create_directory(dataDir());
    createTables({"t", "t2"});
    writeText(dataDir() + "t.unrelated", "x");
    writeText(dataDir() + kInCreateMarker, removal ? "t\r\ndrop\r\n" : "t");
    StartupRecovery created;
    recoverCreate(dataDir(), created);
    EXPECT_EQ(created.createdTable, removal ? "" : "t");
    EXPECT_EQ(created.droppedTable, removal ? "t" : "");
    std::set<std::string> files = filesIn(dataDir());
    EXPECT_EQ(files.count("t.structure") + files.count("t.table") + files.count("t.meta") +
                  files.count("t.f.i.index") + files.count("t.g.h.j.index"),
              0u);
    EXPECT_EQ(files.count("t2.structure") + files.count("t2.table"), 2u);
    EXPECT_EQ(files.count("t.unrelated"), 1u);
    EXPECT_EQ(files.count(kInCreateMarker), 0u);
  }
}

TEST_F(TableFiles, AFinishMarkerAloneIsALeftoverOfACompleteCommit) {
  writeText(dataDir() + kCommitFinishMarker, "20070305140309.log");
  bool called = false;
  StartupRecovery finished;
  recoverCommit(dataDir(), [&](const std::string&) { called = true; }, finished);
  EXPECT_FALSE(called);
  EXPECT_EQ(finished.commit, StartupRecovery::Commit::none);
  EXPECT_EQ(filesIn(dataDir()).count(kCommitFinishMarker), 0u);
}

TEST_F(TableFiles, FilesToDeleteListDeletesInOrderAndStopsAtAFailure) {
  writeText(dataDir() + "one", "");
  writeText(dataDir() + "two", "");
  FilesToDeleteList list;
  list.add(dataDir() + "one");
  list.add(dataDir() + "missing");  // already gone counts as deleted
  list.add(dataDir() + "two");
  seam::Guard guard;
  seam::failAt(seam::Op::remove, 3, EACCES);
  EXPECT_EQ(list.deleteAll(), EACCES);
  EXPECT_EQ(list.paths(), std::vector<std::string>{dataDir() + "two"});
  EXPECT_FALSE(std::filesystem::exists(dataDir() + "one"));
  EXPECT_EQ(list.deleteAll(), 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(TableFiles, BadStructureFilesStopTheCatalog) {
  struct Case {
    const char* file;
    std::string text;
  };
  const Case cases[] = {
      {"x.structure", definitionText("y")},          // defines another table
      {"x.structure", "table x alias #0## { oops"},  // does not parse
      {"x.structure", definitionText("x") + "junk"},  // text after the definition
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dataDir());
    std::filesystem::create_directory(dataDir());
    writeText(dataDir() + c.file, c.text);
    TableDefinitionsList catalog;
    try {
      loadCatalog(catalog, dataDir());
      ADD_FAILURE() << c.text;
    } catch (const DiskOrMemoryError& e) {
      EXPECT_EQ(codepage::cp866ToUtf8(e.message()), "не удалось загрузить структуру таблицы x");
    }
  }
}

TEST_F(TableFiles, AMissingDataDirectoryGivesAnEmptyCatalog) {
  std::filesystem::remove_all(dataDir());
  StartupRecovery found;
  recoverCreate(dataDir(), found);
  recoverCommit(dataDir(), nullptr, found);
  TableDefinitionsList catalog;
  loadCatalog(catalog, dataDir());
  EXPECT_TRUE(catalog.empty());
}

TEST_F(TableFiles, AnIndexThatFailsToOpenNamesItsFileAndLeavesTheTableClosed) {
  createTables({"a"});
  std::filesystem::remove(dataDir() + "a.g.h.j.index");
  TableDefinitionsList catalog;
  loadCatalog(catalog, dataDir());
  try {
    openTableFiles(*catalog.front(), dataDir(), false);
    ADD_FAILURE();
  } catch (const DiskOrMemoryError& e) {
    EXPECT_EQ(codepage::cp866ToUtf8(e.message()),
              "Не удалось открыть файл индекса " + dataDir() + "a.g.h.j.index");
  }
  EXPECT_EQ(catalog.front()->data_file, nullptr);
  EXPECT_EQ(findMember(*catalog.front(), "f")->field->indexes.front().index, nullptr);
}

}  // namespace
