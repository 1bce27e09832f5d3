#include "core/table_documents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lang/scanner.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/merge_index.h"
#include "base/test_scratch_folder.h"

namespace {

using std::string;
using namespace table_documents;

// 2003-02-01 07:05:09 UTC.
constexpr std::time_t kFirstFebruary2003 = 1044083109;

TEST(MetaTextTest, NewVersionReplacementAndSuccessor) {
  EXPECT_EQ(buildMetaText("admin", kFirstFebruary2003, std::nullopt),
            "document {\r\n"
            "   usercreated = #5#admin#;\r\n"
            "   creationtime = #19#01.02.2003 07:05:09#;\r\n"
            "   replaced = #4#none#;\r\n"
            "};\r\n");
  const string replacement = buildMetaText("", 0, 0);
  EXPECT_EQ(replacement,
            "document {\r\n"
            "   usercreated = #0##;\r\n"
            "   creationtime = #19#01.01.1970 00:00:00#;\r\n"
            "   replaced = #1#0#;\r\n"
            "};\r\n");
  EXPECT_EQ(withReplacedBy(replacement, 1234),
            "document {\r\n"
            "   usercreated = #0##;\r\n"
            "   creationtime = #19#01.01.1970 00:00:00#;\r\n"
            "   replaced = #1#0#;\r\n"
            "   replacedby = #4#1234#;\r\n"
            "};\r\n");
  EXPECT_FALSE(withReplacedBy("document {\r\n}\r\n", 1));
  EXPECT_FALSE(isMetaText(""));
}

// A table whose stores and indexes are created in a scratch folder.
class TableDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const string definition =
        "table t alias #0## {"
        " field title alias #0## : text { index w #5#words#; };"
        " field n alias #0## : int64 null { index i #5#whole#; };"
        " field raw alias #0## : binary { };"
        " field s alias #0## : text null { index z #12#words-substr#; };"
        " field d alias #0## : double null { index i #5#whole#; };"
        " group g alias #0## { field f alias #0## : text { index f #5#whole#; };"
        "   field x alias #0## : text null { }; }; };";
    Scanner scanner(definition);
    scanner.next();
    table_ = parseTableDefinition(scanner);
    table_->data_file = std::make_shared<database_file>();
    table_->meta_file = std::make_shared<database_file>();
    ASSERT_EQ(table_->data_file->create(folder_.file("t.table")), 0);
    ASSERT_EQ(table_->meta_file->create(folder_.file("t.meta")), 0);
    forEachIndex([&](IndexDefinition& index) {
      index.index = std::make_shared<merge_index>();
      storage_error error = em_no_errors;
      index.index->create(folder_.file(index.qualifiedName() + ".index"), 1u << 16, 2, error);
      ASSERT_EQ(error, em_no_errors);
    });
  }

  template <class Body>
  void forEachIndex(Body body) {
    for (TableMember& member : table_->members) {
      if (member.field) {
        for (IndexDefinition& index : member.field->indexes) body(index);
      } else {
        for (FieldDefinition& field : member.group->members) {
          for (IndexDefinition& index : field.indexes) body(index);
        }
      }
    }
  }

  merge_index& index(std::string_view member, std::string_view field = {}) {
    const TableMember* m = findMember(*table_, member);
    const FieldDefinition* f = field.empty() ? m->field.get() : findGroupField(*m->group, field);
    return *f->indexes.front().index;
  }

  // The key lines of an index in a search mode.
  static string keys(merge_index& index, int mode, FieldType type = type_text) {
    string out;
    storage_error error = em_no_errors;
    index.listFrom(0, 100, mode, type, out, error);
    EXPECT_EQ(error, em_no_errors);
    return out;
  }

  // The document's values point into `text`.
  static DocumentMembersList parse(const string& text) {
    Scanner scanner(text);
    scanner.next();
    return parseDocument(scanner);
  }

  ScratchFolder folder_;
  std::unique_ptr<TableDefinition> table_;
};

TEST_F(TableDocumentsTest, StoresKeepDocumentsAndVersionsInStep) {
  EXPECT_EQ(documentState(*table_, 0), DocumentState::missing);
  EXPECT_FALSE(readDocumentText(*table_, 0));
  const uint32_t first = reserveDocumentNumber(*table_);
  writeDocumentText(*table_, first, "text 0");
  appendMetaText(*table_, first, "meta 0");
  const uint32_t second = reserveDocumentNumber(*table_);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  markReplaced(*table_, first);
  rewriteMetaText(*table_, first, "meta 0 replaced");

  EXPECT_EQ(documentState(*table_, first), DocumentState::replaced);
  EXPECT_EQ(documentState(*table_, second), DocumentState::current);
  EXPECT_EQ(readDocumentText(*table_, first), "text 0");
  EXPECT_EQ(readMetaText(*table_, first), "meta 0 replaced");
  EXPECT_EQ(readDocumentText(*table_, second), "");
  EXPECT_FALSE(readMetaText(*table_, second));
  const DocumentCounts counts = documentCounts(*table_);
  EXPECT_EQ(counts.stored, 2u);
  EXPECT_EQ(counts.current, 1u);

  // A meta text that would land under another number than its document's.
  EXPECT_THROW(appendMetaText(*table_, 5, "meta"), DiskOrMemoryError);
  // A store failure is a request error, never a silent answer.
  EXPECT_THROW(markReplaced(*table_, first), DiskOrMemoryError);
}

TEST_F(TableDocumentsTest, EveryIndexedValueOfEveryBlockIsEnteredAndWithdrawn) {
  const string text =
      "document { field title = #16#red fox, red hen#; field n = null; field raw = #3#abc#;"
      " group g { field f = #3#one#; field x = null; };"
      " group g { field x = #1#x#; field f = #3#Two#; }; }";
  const DocumentMembersList document = parse(text);
  enterDocumentKeys(*table_, document, 7, false);

  EXPECT_EQ(keys(index("title"), +1), "#3#FOX#\r\n#3#HEN#\r\n#3#RED#\r\n");
  EXPECT_EQ(keys(index("g", "f"), +1), "#3#ONE#\r\n#3#TWO#\r\n");
  EXPECT_EQ(keys(index("n"), 0, type_int64), "");  // a null value has no key

  enterDocumentKeys(*table_, document, 7, true);
  EXPECT_EQ(keys(index("title"), +1), "");
  EXPECT_EQ(keys(index("g", "f"), -1), "#3#ONE#\r\n#3#TWO#\r\n");

  storage_error error = em_no_errors;
  merge_index& f = index("g", "f");
  ASSERT_EQ(f.seekForward(empty_key, -1, error), 1);  // "ONE" begins with the empty key
  uint32_t numbers[4];
  EXPECT_EQ(f.collectDocuments(numbers, 4, error), 1u);
  EXPECT_EQ(numbers[0], 7u);
  f.endSearch();
  EXPECT_EQ(error, em_no_errors);
}

TEST_F(TableDocumentsTest, KeysAreCountedOverEveryIndexAndBlockUpToJustPastTheLimit) {
  // 4 words (repeated ones counted each time), 1 number, 2 group values, and
  // 1 + 3 + 2 + 1 substrings of "abc".
  const string text =
      "document { field title = #16#red fox, red hen#; field n = #1#5#; field raw = #0##;"
      " field s = #3#abc#; group g { field f = #3#one#; }; group g { field f = #3#two#; }; }";
  const DocumentMembersList document = parse(text);
  const std::pair<uint64_t, uint64_t> cases[] = {{100, 14}, {14, 14}, {13, 14}, {3, 4}, {1, 2}};
  for (const auto& [limit, counted] : cases) {
    EXPECT_EQ(countDocumentKeys(*table_, document, limit), counted) << limit;
  }
}

// Versions entered by an earlier server (a long words-substr word cut
// nowhere, -0.0 under its own key) beside a version entered now: each is
// withdrawn under the rule it was entered under, and no further.
TEST_F(TableDocumentsTest, AVersionIsWithdrawnUnderTheRuleItWasEnteredUnder) {
  auto documentText = [](int shift) {
    string word;
    for (int i = 0; i < 600; ++i) word += static_cast<char>('a' + (i * 7 + i / 26 + shift) % 26);
    return "document { field title = #1#a#; field raw = #0##; field s = #600#" + word +
           "#; field d = #4#-0.0#; }";
  };
  const string earlierText = documentText(0), currentText = documentText(5);
  const DocumentMembersList earlier = parse(earlierText), current = parse(currentText);
  enterUnderEarlierRuleForTesting(true);
  enterDocumentKeys(*table_, earlier, 1, false);
  enterUnderEarlierRuleForTesting(false);
  // What an earlier server entered reached the index files before this one ran.
  forEachIndex([](IndexDefinition& definition) {
    storage_error error = em_no_errors;
    definition.index->commitStart(error);
    definition.index->commitFinish(error);
    ASSERT_EQ(error, em_no_errors);
  });
  enterDocumentKeys(*table_, current, 2, false);
  storage_error error = em_no_errors;
  const uint64_t substrings = index("s").countKeys(0, error);
  EXPECT_GT(substrings, 100000u);  // document 1's keys run over every letter
  EXPECT_EQ(keys(index("d"), 0, type_double),
            "#20#0.0000000000000E+000#\r\n#20#0.0000000000000E+000#\r\n");

  for (const IndexValues& values : valuesByIndex(*table_, earlier)) {
    const bool differs = values.field->field_name != "title";
    EXPECT_EQ(enteredRule(values, 1), differs ? key_rule::earlier : key_rule::current);
  }
  for (const IndexValues& values : valuesByIndex(*table_, current)) {
    EXPECT_EQ(enteredRule(values, 2), key_rule::current);
  }

  enterDocumentKeys(*table_, current, 2, true);
  enterDocumentKeys(*table_, earlier, 1, true);
  for (const char* member : {"title", "s", "d"}) {
    EXPECT_EQ(index(member).countKeys(+1, error), 0u) << member;
  }
  EXPECT_EQ(index("s").countKeys(0, error), substrings);  // no key beyond the entered ones
  EXPECT_EQ(keys(index("d"), -1, type_double),
            "#20#0.0000000000000E+000#\r\n#20#0.0000000000000E+000#\r\n");
  EXPECT_EQ(error, em_no_errors);
}

TEST(StoredDocumentTest, ATextThatDoesNotParseIsAStoreFailure) {
  const string good = "document {\r\n   field a = #1#x#;\r\n};\r\n";
  EXPECT_EQ(parseStoredDocument(good).front().field->value, "x");
  EXPECT_THROW(parseStoredDocument(""), DiskOrMemoryError);
  EXPECT_THROW(parseStoredDocument("document { field a = #1#x#; field a = null; }"),
               DiskOrMemoryError);
}

TEST_F(TableDocumentsTest, IndexNumbersBeyondTheLimitAreAnIndexError) {
  const string text = "document { field title = #1#a#; field n = #1#5#; field raw = #0##; }";
  const DocumentMembersList document = parse(text);
  EXPECT_THROW(enterDocumentKeys(*table_, document, 1u << 30, false), DiskOrMemoryError);
}

}  // namespace
