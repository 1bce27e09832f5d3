#include "checker/consistency_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/parser.h"
#include "core/server_paths.h"
#include "core/table_documents.h"
#include "lang/errors.h"
#include "storage/database_file.h"
#include "storage/index_key.h"
#include "storage/merge_index.h"
#include "storage/table_files.h"
#include "storage/word_splitter.h"

namespace {

namespace fs = std::filesystem;

const char kCreate[] =
    "create table t alias #1#T# {"
    " field title alias #0## : text { index w #5#words#; };"
    " field n alias #0## : int64 null { index i #5#whole#; };"
    " group g alias #0## { field f alias #0## : text { index f #5#whole#; }; }; };";

// A server folder with table t: three documents, the second replaced by the
// third, everything committed and closed.
class ConsistencyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vorl-check-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/DATA");
    std::ofstream(folder_ + "/users.txt") << "User: admin\r\nPassword: pw\r\nLevel: 4\r\n";
    Parser parser(ServerPaths::forFolder(folder_));
    run(parser, kCreate);
    run(parser,
        "add document { field title = #9#red apple#; field n = #1#1#;"
        " group g { field f = #1#a#; }; group g { field f = #1#b#; }; } to table t;");
    run(parser, "add document { field title = #10#green pear#; field n = null; } to table t;");
    run(parser,
        "add document { field title = #9#ripe pear#; field n = #1#3#; } to table t replacing 1;");
    ASSERT_TRUE(parser.saveAll());
  }
  void TearDown() override { fs::remove_all(folder_); }

  static void run(Parser& parser, const std::string& statement) {
    StringBuffer answer;
    int code = 0;
    parser.execute("User: admin\r\nPassword: pw\r\n" + statement, answer, code);
    ASSERT_EQ(answer.substr(0, 4), "OK\r\n") << statement;
  }

  std::string data() const { return folder_ + "/DATA/"; }

  // Opens table t offline, lets `change` alter it, commits and closes.
  void alter(const std::function<void(TableDefinition&)>& change) {
    TableDefinitionsList catalog;
    loadCatalog(catalog, data());
    TableDefinition& t = *catalog.front();
    openTableFiles(t, data(), false);
    change(t);
    commitAll(catalog, data(), nullptr);
    closeTableFiles(catalog);
  }

  std::string folder_;
};

bool mentions(const ConsistencyReport& report, const std::string& text) {
  for (const std::string& line : report.problems) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ConsistencyCheckTest, ASoundDirectoryIsConsistent) {
  const ConsistencyReport report = checkDataDirectory(data());
  EXPECT_TRUE(report.ok()) << report.problems.front();
  ASSERT_EQ(report.summary.size(), 1u);
  EXPECT_EQ(report.summary[0], "table t: 3 documents (2 current, 1 replaced), 3 indexes, ok");
}

TEST_F(ConsistencyCheckTest, IndexEntriesThatDisagreeWithTheDocumentsAreFound) {
  struct Case {
    const char* what;
    std::function<void(TableDefinition&)> change;
    const char* expected;
  };
  auto addTo = [](const char* indexName, const char* word, uint32_t entry) {
    return [=](TableDefinition& t) {
      const TableMember* member = findMember(t, indexName[0] == 'w' ? "title" : "n");
      merge_index& index = *member->field->indexes.front().index;
      key_buffer key;
      textKey(word, key);
      storage_error error = em_no_errors;
      index.add(key.key(), entry, error);
      ASSERT_EQ(error, em_no_errors);
    };
  };
  const Case cases[] = {
      {"a key no document has", addTo("w", "plum", 0 * 2), "key 'PLUM' belongs to no document"},
      {"a current document's key withdrawn", addTo("w", "red", 0 * 2 + 1), "index t.title.w (current): key 'RED' of document 0 is missing"},
      {"a replaced version's key current again", addTo("w", "green", 1 * 2), "index t.title.w (current): key 'GREEN' belongs to no document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    alter(c.change);
    const ConsistencyReport report = checkDataDirectory(data());
    EXPECT_TRUE(mentions(report, c.expected)) << (report.problems.empty() ? "" : report.problems[0]);
  }
}

// A table that an earlier server wrote (a long words-substr word cut
// nowhere, -0.0 under its own key) and this one updated: each version is
// held to the keys of the rule it was entered under, so the table passes,
// and a version withdrawn under the other rule does not.
TEST_F(ConsistencyCheckTest, VersionsAreHeldToTheRuleTheyWereEnteredUnder) {
  std::string word;
  for (int i = 0; i < 400; ++i) word += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  const std::string add = "add document { field s = #400#" + word +
                          "#; field d = #4#-0.0#; } to table e";
  table_documents::enterUnderEarlierRuleForTesting(true);
  {
    Parser parser(ServerPaths::forFolder(folder_));
    run(parser,
        "create table e alias #0## { field s alias #0## : text { index z #12#words-substr#; };"
        " field d alias #0## : double null { index i #5#whole#; }; };");
    run(parser, add + ";");
    run(parser, add + ";");
    ASSERT_TRUE(parser.saveAll());
  }
  table_documents::enterUnderEarlierRuleForTesting(false);
  {
    Parser parser(ServerPaths::forFolder(folder_));
    run(parser, add + " replacing 0;");
    ASSERT_TRUE(parser.saveAll());
  }
  ConsistencyReport report = checkDataDirectory(data());
  EXPECT_TRUE(report.ok()) << report.problems.front();

  // Document 1 replaced by hand, its keys withdrawn under the current rule.
  TableDefinitionsList catalog;
  loadCatalog(catalog, data());
  TableDefinition& e = *findTableByName(catalog, "e");
  openTableFiles(e, data(), false);
  table_documents::markReplaced(e, 1);
  table_documents::rewriteMetaText(
      e, 1, *table_documents::withReplacedBy(*table_documents::readMetaText(e, 1), 2));
  const std::string text = *table_documents::readDocumentText(e, 1);
  const DocumentMembersList document = table_documents::parseStoredDocument(text);
  for (const table_documents::IndexValues& values : table_documents::valuesByIndex(e, document)) {
    for (ConstString value : values.values) {
      storage_error error = em_no_errors;
      indexValue(*values.index->index, *values.index, values.field->type, value, 1, true, error);
      ASSERT_EQ(error, em_no_errors);
    }
  }
  commitAll(catalog, data(), nullptr);
  closeTableFiles(catalog);
  report = checkDataDirectory(data(), 1000000);
  EXPECT_TRUE(mentions(report, "index e.s.z (current): key ")) << report.problems.size();
  EXPECT_TRUE(mentions(report, "index e.d.i (current): key ")) << report.problems.size();
}

// Several faults in two indexes at once: the same problems are named
// whatever the memory, down to one bucket of keys per round of the exact
// comparison; the digests alone find nothing more or less.
TEST_F(ConsistencyCheckTest, TheProblemsAreTheSameInAnyMemory) {
  alter([](TableDefinition& t) {
    auto add = [&](const char* field, const std::string& value, uint32_t entry) {
      merge_index& index = *findMember(t, field)->field->indexes.front().index;
      key_buffer key;
      if (field[0] == 't') {
        textKey(value, key);
      } else {
        int64Key(std::stoll(value), key);
      }
      storage_error error = em_no_errors;
      index.add(key.key(), entry, error);
      ASSERT_EQ(error, em_no_errors);
    };
    add("title", "plum", 0 * 2);      // a key no document has
    add("title", "red", 0 * 2 + 1);   // a current document's key withdrawn
    add("title", "green", 1 * 2);     // a replaced version's key current again
    add("title", "pear", 0 * 2);      // one more document under a right key
    add("n", "7", 2 * 2);             // a number index too
  });
  // As the checker has always named them, in its order: each index in
  // declaration order, its walk before the keys it lacks.
  const std::vector<std::string> expected = {
      "table t: index t.title.w (current): key 'GREEN' belongs to no document",
      "table t: index t.title.w (current): key 'PEAR' lists 2 documents, the documents call for 1",
      "table t: index t.title.w (current): key 'PLUM' belongs to no document",
      "table t: index t.title.w (current): key 'RED' of document 0 is missing",
      "table t: index t.title.w (replaced): key 'RED' belongs to no document",
      "table t: index t.title.w (replaced): key 'GREEN' of document 1 is missing",
      "table t: index t.n.i (current): key '\\x80\\x00\\x00\\x00\\x00\\x00\\x00\\x07' belongs to no document",
  };
  for (size_t memory : {size_t{512} << 20, size_t{1}}) {
    SCOPED_TRACE(memory);
    CheckOptions options;
    options.memoryBytes = memory;
    const ConsistencyReport report = checkDataDirectory(data(), options);
    ASSERT_EQ(report.summary.size(), 1u);
    EXPECT_EQ(report.summary[0], "table t: 3 documents (2 current, 1 replaced), 3 indexes, 7 problems");
    if (memory > 1) {
      EXPECT_EQ(report.problems, expected);
    } else {
      // Round by round, the order may differ.
      std::vector<std::string> problems = report.problems;
      std::vector<std::string> sorted = expected;
      std::sort(problems.begin(), problems.end());
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(problems, sorted);
    }
  }
}

// Progress names the table and every index in each mode as it starts, and
// ends with the table's summary.
TEST_F(ConsistencyCheckTest, ProgressNamesEachStep) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  CheckOptions options;
  options.progress = out;
  ASSERT_TRUE(checkDataDirectory(data(), options).ok());
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::vector<std::string> steps;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    ASSERT_EQ(line.rfind("[", 0), 0u) << line;  // the seconds since the start
    steps.push_back(line.substr(line.find("] ") + 2));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "table t: 3 documents",
                       "table t: index t.title.w (current)",
                       "table t: index t.title.w (replaced)",
                       "table t: index t.n.i (current)",
                       "table t: index t.n.i (replaced)",
                       "table t: index t.g.f.f (current)",
                       "table t: index t.g.f.f (replaced)",
                       "table t: 3 documents (2 current, 1 replaced), 3 indexes, ok",
                   }));
}

TEST_F(ConsistencyCheckTest, StoreFaultsAreFound) {
  // A meta text that lost its successor line.
  alter([](TableDefinition& t) {
    table_documents::rewriteMetaText(t, 1, table_documents::buildMetaText("admin", 0, std::nullopt));
  });
  EXPECT_TRUE(mentions(checkDataDirectory(data()), "marked replaced but its meta text names no successor"));

  // A meta record without its document.
  SetUp();
  alter([](TableDefinition& t) {
    uint32_t number = 0;
    ASSERT_EQ(t.meta_file->addRecord("x", 1, number), 0);
  });
  EXPECT_TRUE(mentions(checkDataDirectory(data()), "the document store holds 3 records, the meta store 4"));

  // A damaged byte inside the document store's records.
  SetUp();
  {
    std::fstream file(data() + "t.table", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const size_t at = bytes.find("red apple");
    ASSERT_NE(at, std::string::npos);
    file.seekp(static_cast<std::streamoff>(at));
    file.put('R');
  }
  const ConsistencyReport damaged = checkDataDirectory(data());
  EXPECT_FALSE(damaged.ok());

  // An interrupted commit must be recovered by the server first.
  SetUp();
  std::ofstream(data() + "in_commit.txt") << "t\r\n";
  EXPECT_TRUE(mentions(checkDataDirectory(data()), "in_commit.txt is present"));
}

}  // namespace
