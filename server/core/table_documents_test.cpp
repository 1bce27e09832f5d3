/*
 * Tests the table_documents functions against real stores and indexes created in a scratch folder:
 * building meta texts, keeping the document and version stores in step, counting keys and bounding
 * that count, finding the rule a version was entered under, and entering and withdrawing index
 * entries. The fixture parses a table definition, creates both store files and one merge_index per
 * index, and each test then calls the functions and reads the indexes back through listFrom,
 * countKeys and searches. The last test runs random adds, replacements, commits and crashes on two
 * tables, one fed by enterReplacementKeys and one by two enterDocumentKeys calls, and checks both
 * against a model of the expected entries.
 */
#include "core/table_documents.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lang/scanner.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/index_test_model.h"
#include "storage/merge_index.h"
#include "base/test_scratch_folder.h"

namespace {

using std::string;
using namespace table_documents;

// 2003-02-01 07:05:09 UTC.
constexpr std::time_t kFirstFebruary2003 = 1044083109;

TEST(MetaTextTest, NewVersionReplacementAndSuccessor) {
  // Each value is written as #length#text#: "admin" is 5 bytes, the formatted time 19, and a
  // version that replaces nothing says none, 4 bytes.
  EXPECT_EQ(buildMetaText("admin", kFirstFebruary2003, std::nullopt),
            "document {\r\n"
            "   usercreated = #5#admin#;\r\n"
            "   creationtime = #19#01.02.2003 07:05:09#;\r\n"
            "   replaced = #4#none#;\r\n"
            "};\r\n");
  // An empty user name and time zero give an empty value and the epoch date; replacing number 0
  // writes the 1-byte "0", so number 0 is kept apart from no replacement.
  const string replacement = buildMetaText("", 0, 0);
  EXPECT_EQ(replacement,
            "document {\r\n"
            "   usercreated = #0##;\r\n"
            "   creationtime = #19#01.01.1970 00:00:00#;\r\n"
            "   replaced = #1#0#;\r\n"
            "};\r\n");
  // The successor line goes just before the closing line; 1234 takes four bytes.
  EXPECT_EQ(withReplacedBy(replacement, 1234),
            "document {\r\n"
            "   usercreated = #0##;\r\n"
            "   creationtime = #19#01.01.1970 00:00:00#;\r\n"
            "   replaced = #1#0#;\r\n"
            "   replacedby = #4#1234#;\r\n"
            "};\r\n");
  // A text that does not close the way a meta text does gets no successor line, and the empty
  // string is not a meta text.
  EXPECT_FALSE(withReplacedBy("document {\r\n}\r\n", 1));
  EXPECT_FALSE(isMetaText(""));
}

// A table whose stores and indexes are created in a scratch folder.
class TableDocumentsTest : public ::testing::Test {
 protected:
  // The definition covers each case the tests need: a words index, whole indexes named i on an
  // int64 and on a double field, a field with no index, a nullable words-substr index, and a group
  // whose field f is indexed beside an unindexed field x.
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
    // The scanner has to stand on its first token before parseTableDefinition reads it.
    scanner.next();
    table_ = parseTableDefinition(scanner);
    table_->data_file = std::make_shared<database_file>();
    table_->meta_file = std::make_shared<database_file>();
    // create answers 0 when the file was made.
    ASSERT_EQ(table_->data_file->create(folder_.file("t.table")), 0);
    ASSERT_EQ(table_->meta_file->create(folder_.file("t.meta")), 0);
    // Each index gets its own file named by its qualified name, so the two indexes called i on
    // different fields do not share one.
    forEachIndex([&](IndexDefinition& index) {
      index.index = std::make_shared<merge_index>();
      storage_error error = em_no_errors;
      index.index->create(folder_.file(index.qualifiedName() + ".index"), 1u << 16, 2, error);
      ASSERT_EQ(error, em_no_errors);
    });
  }

  template <class Body>
  void forEachIndex(Body body) {
    ::forEachIndex(*table_, body);
  }

  // With no field given this finds a top-level field, otherwise the named field inside the group
  // member; it takes the field's first index, the only one each field here has.
  merge_index& index(std::string_view member, std::string_view field = {}) {
    const TableMember* m = findMember(*table_, member);
    const FieldDefinition* f = field.empty() ? m->field.get() : findGroupField(*m->group, field);
    return *f->indexes.front().index;
  }

  // The key lines of an index in a search mode.
  static string keys(merge_index& index, int mode, FieldType type = type_text) {
    // Up to 100 keys from the start, one #length#bytes# line each with CRLF, in key order; the
    // tests read added entries with +1, withdrawn ones with -1, and use 0 where both kinds count.
    string out;
    storage_error error = em_no_errors;
    index.listFrom(0, 100, mode, type, out, error);
    EXPECT_EQ(error, em_no_errors);
    return out;
  }

  // The document's values point into `text`.
  static DocumentMembersList parse(const string& text) {
    // The parsed values are views into `text`, so the caller's string must outlive the returned
    // list.
    Scanner scanner(text);
    scanner.next();
    return parseDocument(scanner);
  }

  // Members are destroyed in reverse order, so table_ and its open files go before the folder they
  // live in.
  ScratchFolder folder_;
  std::unique_ptr<TableDefinition> table_;
};

// Numbers are reserved in order, 0 then 1; the first gets both a text and a meta record, the
// second is only reserved, so its document text reads empty while its meta text is absent because
// the meta store has one record.
TEST_F(TableDocumentsTest, StoresKeepDocumentsAndVersionsInStep) {
  EXPECT_EQ(documentState(*table_, 0), DocumentState::missing);
  EXPECT_FALSE(readDocumentText(*table_, 0));
  const uint32_t first = reserveDocumentNumber(*table_);
  writeDocumentText(*table_, first, "text 0");
  appendMetaText(*table_, first, "meta 0");
  const uint32_t second = reserveDocumentNumber(*table_);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  // Marking replaced and rewriting the meta text change the version's state but leave its stored
  // text as it was.
  markReplaced(*table_, first);
  rewriteMetaText(*table_, first, "meta 0 replaced");

  EXPECT_EQ(documentState(*table_, first), DocumentState::replaced);
  EXPECT_EQ(documentState(*table_, second), DocumentState::current);
  EXPECT_EQ(readDocumentText(*table_, first), "text 0");
  EXPECT_EQ(readMetaText(*table_, first), "meta 0 replaced");
  EXPECT_EQ(readDocumentText(*table_, second), "");
  EXPECT_FALSE(readMetaText(*table_, second));
  // Both records count as stored; only the replaced one is not current, so the merely reserved
  // second record counts as current.
  const DocumentCounts counts = documentCounts(*table_);
  EXPECT_EQ(counts.stored, 2u);
  EXPECT_EQ(counts.current, 1u);

  // A meta text that would land under another number than its document's.
  EXPECT_THROW(appendMetaText(*table_, 5, "meta"), DiskOrMemoryError);
  // A store failure is a request error, never a silent answer.
  EXPECT_THROW(markReplaced(*table_, first), DiskOrMemoryError);
}

// The document has a null int64, an unindexed binary field, and two group blocks with their fields
// in different orders, one of them null, so only title and g.f make keys.
TEST_F(TableDocumentsTest, EveryIndexedValueOfEveryBlockIsEnteredAndWithdrawn) {
  const string text =
      "document { field title = #16#red fox, red hen#; field n = null; field raw = #3#abc#;"
      " group g { field f = #3#one#; field x = null; };"
      " group g { field x = #1#x#; field f = #3#Two#; }; }";
  const DocumentMembersList document = parse(text);
  enterDocumentKeys(*table_, document, 7, false);

  // Keys come back upper-cased and sorted, and the repeated "red" lists once.
  EXPECT_EQ(keys(index("title"), +1), "#3#FOX#\r\n#3#HEN#\r\n#3#RED#\r\n");
  EXPECT_EQ(keys(index("g", "f"), +1), "#3#ONE#\r\n#3#TWO#\r\n");
  EXPECT_EQ(keys(index("n"), 0, type_int64), "");  // a null value has no key

  // Entering the same document with the removal flag withdraws its keys: title lists no added key,
  // while g.f lists its keys among the withdrawn ones.
  enterDocumentKeys(*table_, document, 7, true);
  EXPECT_EQ(keys(index("title"), +1), "");
  EXPECT_EQ(keys(index("g", "f"), -1), "#3#ONE#\r\n#3#TWO#\r\n");

  storage_error error = em_no_errors;
  merge_index& f = index("g", "f");
  // A forward seek from the empty key in mode -1 finds the withdrawn entries of g.f,
  // collectDocuments yields only number 7, and endSearch closes the search before the error is
  // checked.
  ASSERT_EQ(f.seekForward(empty_key, -1, error), 1);  // "ONE" begins with the empty key
  uint32_t numbers[4];
  EXPECT_EQ(f.collectDocuments(numbers, 4, error), 1u);
  EXPECT_EQ(numbers[0], 7u);
  f.endSearch();
  EXPECT_EQ(error, em_no_errors);
}

// Title makes 4 words with red counted twice, n makes 1, g.f makes 2 over its two blocks, and
// "abc" makes 7 substrings, 14 in all; raw has no index.
TEST_F(TableDocumentsTest, KeysAreCountedOverEveryIndexAndBlockUpToJustPastTheLimit) {
  // 4 words (repeated ones counted each time), 1 number, 2 group values, and
  // 1 + 3 + 2 + 1 substrings of "abc".
  const string text =
      "document { field title = #16#red fox, red hen#; field n = #1#5#; field raw = #0##;"
      " field s = #3#abc#; group g { field f = #3#one#; }; group g { field f = #3#two#; }; }";
  const DocumentMembersList document = parse(text);
  // At or above 14 the full count comes back; below it counting stops at limit + 1, as 13 gives
  // 14, 3 gives 4 and 1 gives 2.
  const std::pair<uint64_t, uint64_t> cases[] = {{100, 14}, {14, 14}, {13, 14}, {3, 4}, {1, 2}};
  for (const auto& [limit, counted] : cases) {
    EXPECT_EQ(countDocumentKeys(*table_, document, limit), counted) << limit;
  }
}

// Versions entered by an earlier server (a long words-substr word cut
// nowhere, -0.0 under its own key) beside a version entered now: each is
// withdrawn under the rule it was entered under, and no further.
TEST_F(TableDocumentsTest, AVersionIsWithdrawnUnderTheRuleItWasEnteredUnder) {
  // Two versions differing only in their 600-letter word, by the shift, and both holding -0.0 in
  // d.
  auto documentText = [](int shift) {
    string word;
    for (int i = 0; i < 600; ++i) word += static_cast<char>('a' + (i * 7 + i / 26 + shift) % 26);
    return "document { field title = #1#a#; field raw = #0##; field s = #600#" + word +
           "#; field d = #4#-0.0#; }";
  };
  const string earlierText = documentText(0), currentText = documentText(5);
  const DocumentMembersList earlier = parse(earlierText), current = parse(currentText);
  // Document 1 goes in under the earlier rule, as an earlier server entered it, and the switch is
  // turned off before document 2.
  enterUnderEarlierRuleForTesting(true);
  enterDocumentKeys(*table_, earlier, 1, false);
  enterUnderEarlierRuleForTesting(false);
  // What an earlier server entered reached the index files before this one ran.
  forEachIndex([](IndexDefinition& definition) {
    storage_error error = em_no_errors;
    // Committing puts the earlier rule's entries in the index files before any entry of the
    // current rule is made.
    definition.index->commitStart(error);
    definition.index->commitFinish(error);
    ASSERT_EQ(error, em_no_errors);
  });
  enterDocumentKeys(*table_, current, 2, false);
  storage_error error = em_no_errors;
  // Mode 0 counts every key; going past 100000 shows document 1's long word was cut into many
  // substrings.
  const uint64_t substrings = index("s").countKeys(0, error);
  EXPECT_GT(substrings, 100000u);  // document 1's keys run over every letter
  // Two keys that print alike: the earlier rule's own key for -0.0 and the current rule's key for
  // the other version.
  EXPECT_EQ(keys(index("d"), 0, type_double),
            "#20#0.0000000000000E+000#\r\n#20#0.0000000000000E+000#\r\n");

  // Title "a" makes the same keys under either rule, so its entered rule is current; s and d
  // differ, so document 1 reports the earlier rule there.
  for (const IndexValues& values : valuesByIndex(*table_, earlier)) {
    const bool differs = values.field->field_name != "title";
    EXPECT_EQ(enteredRule(values, 1), differs ? key_rule::earlier : key_rule::current);
  }
  // Document 2 went in under the current rule, so each of its indexes reports current.
  for (const IndexValues& values : valuesByIndex(*table_, current)) {
    EXPECT_EQ(enteredRule(values, 2), key_rule::current);
  }

  // Withdrawn with keys cut ahead under the current rule, as the entry
  // threads cut them: where a version went in under the earlier rule, those
  // keys are not the ones used.
  for (const auto* withdrawn : {&current, &earlier}) {
    // The current version is withdrawn first, then the earlier one.
    const uint32_t number = withdrawn == &current ? 2 : 1;
    for (const IndexEntries& entries : documentEntries(*table_, *withdrawn, number, true)) {
      // The keys are cut ahead under the current rule; for document 1's s and d values they are
      // not the entered keys, so enterEntries must not use them.
      PreparedEntries prepared;
      prepareEntries(entries, prepared);
      enterEntries(entries, &prepared);
    }
  }
  // No added key remains in any indexed field after both withdrawals.
  for (const char* member : {"title", "s", "d"}) {
    EXPECT_EQ(index(member).countKeys(+1, error), 0u) << member;
  }
  // The total is unchanged: the withdrawals touched only keys already in the index and made none
  // that was never entered.
  EXPECT_EQ(index("s").countKeys(0, error), substrings);  // no key beyond the entered ones
  EXPECT_EQ(keys(index("d"), -1, type_double),
            "#20#0.0000000000000E+000#\r\n#20#0.0000000000000E+000#\r\n");
  EXPECT_EQ(error, em_no_errors);
}

// The bound that spares counting is never below the count, for the texts
// that make the most keys of their length in each kind.
TEST(DocumentKeysBoundTest, IsNeverBelowTheCount) {
  // Each text field carries different index kinds, so one text is measured under words, whole,
  // prefix, suffix, substring and both near kinds, beside an int64 and a group field.
  const string definition =
      "table b alias #0## {"
      " field w alias #0## : text null { index k #5#words#; index h #5#whole#; };"
      " field p alias #0## : text null { index k #12#words-prefix#; index s #12#words-suffix#; };"
      " field s alias #0## : text null { index k #12#words-substr#; };"
      " field n alias #0## : text null { index k #11#words-near9#; index z #11#words-near0#; };"
      " field i alias #0## : int64 null { index k #5#whole#; };"
      " group g alias #0## { field f alias #0## : text null { index k #5#words#; }; }; };";
  Scanner scanner(definition);
  scanner.next();
  const std::unique_ptr<TableDefinition> table = parseTableDefinition(scanner);
  auto quoted = [](const string& text) { return "#" + std::to_string(text.size()) + "#" + text + "#"; };
  string letters300, letters250;
  // A 300-letter word and its first 250 letters; singles is 80 one-letter words.
  for (int i = 0; i < 300; ++i) letters300 += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  letters250 = letters300.substr(0, 250);
  string singles;
  for (int i = 0; i < 40; ++i) singles += "a b ";
  const std::vector<string> texts = {"", "a", "ab", "a b", singles, letters250, letters300,
                                     letters300 + " " + singles, "-- ,, a"};
  for (const string& text : texts) {
    for (const char* field : {"w", "p", "s", "n"}) {
      const string document = "document { field " + string(field) + " = " + quoted(text) +
                              "; field i = #2#12#; group g { field f = " + quoted(text) +
                              "; }; }";
      Scanner documentScanner(document);
      documentScanner.next();
      const DocumentMembersList members = parseDocument(documentScanner);
      // The limit is one below the largest value, so limit + 1 still fits and counting is never
      // cut short.
      const uint64_t count = countDocumentKeys(*table, members, ~uint64_t{0} - 1);
      EXPECT_GE(documentKeysBound(*table, members), count) << field << " = " << text;
    }
  }
}

TEST(StoredDocumentTest, ATextThatDoesNotParseIsAStoreFailure) {
  const string good = "document {\r\n   field a = #1#x#;\r\n};\r\n";
  // A stored text that parses gives its values, here the single field a.
  EXPECT_EQ(parseStoredDocument(good).front().field->value, "x");
  // Both an empty text and a document naming field a twice fail to parse and surface as store
  // failures.
  EXPECT_THROW(parseStoredDocument(""), DiskOrMemoryError);
  EXPECT_THROW(parseStoredDocument("document { field a = #1#x#; field a = null; }"),
               DiskOrMemoryError);
}

TEST_F(TableDocumentsTest, IndexNumbersBeyondTheLimitAreAnIndexError) {
  const string text = "document { field title = #1#a#; field n = #1#5#; field raw = #0##; }";
  const DocumentMembersList document = parse(text);
  // Number 1 << 30 is past what the index takes, and entering it throws instead of being dropped.
  EXPECT_THROW(enterDocumentKeys(*table_, document, 1u << 30, false), DiskOrMemoryError);
}

// A table with text indexes only (so that every key lists as its bytes),
// its stores left out: the index entries of replacements are what is looked at.
class IndexedTable {
 public:
  // Only text indexes and no store files, so replacements are judged by their index entries alone.
  explicit IndexedTable(const string& folder) : folder_(folder) {
    const string definition =
        "table t alias #0## {"
        " field title alias #0## : text null { index w #5#words#; index p #12#words-prefix#; };"
        " field author alias #0## : text null { index a #5#whole#; };"
        " group g alias #0## { field f alias #0## : text null { index f #5#whole#; }; }; };";
    Scanner scanner(definition);
    scanner.next();
    table_ = parseTableDefinition(scanner);
    forEachIndex([&](IndexDefinition& index) {
      index.index = std::make_shared<merge_index>();
      storage_error error = em_no_errors;
      index.index->create(path(index), 1u << 16, 2, error);
      ASSERT_EQ(error, em_no_errors);
    });
  }

  template <class Body>
  void forEachIndex(Body body) {
    ::forEachIndex(*table_, body);
  }

  // commitFinish runs only once commitStart has succeeded.
  void commit() {
    forEachIndex([](IndexDefinition& index) {
      storage_error error = em_no_errors;
      index.index->commitStart(error);
      if (error == em_no_errors) index.index->commitFinish(error);
      ASSERT_EQ(error, em_no_errors);
    });
  }

  // Everything since the last commit is lost: the indexes are opened again.
  void crash() {
    // Each merge_index is replaced by a new one opened from its file, so whatever was not
    // committed is gone.
    forEachIndex([&](IndexDefinition& index) {
      index.index = std::make_shared<merge_index>();
      storage_error error = em_no_errors;
      index.index->open(path(index), false, error);
      ASSERT_EQ(error, em_no_errors);
    });
  }

  TableDefinition& table() { return *table_; }

 private:
  string path(const IndexDefinition& index) const {
    return folder_ + "/" + index.qualifiedName() + ".index";
  }

  string folder_;
  std::unique_ptr<TableDefinition> table_;
};

// Collects the keys a receiver is handed, as bytes.
class key_collector final : public key_receiver {
 public:
  // Takes every key it is handed, as its bytes, and answers true each time.
  bool take(key_ptr key) override {
    keys.push_back(index_test::bytesOf(key));
    return true;
  }
  std::vector<string> keys;
};

// Random adds, replacements whose values stay or change (in some indexes,
// all of them, or to nulls: a deletion), commits and crashes, entered into
// one table with enterReplacementKeys and into another as before, with two
// enterDocumentKeys calls. Every search of every index, in the three modes,
// must give in both tables what a model of the entries gives.
TEST(ReplacementKeysTest, ReplacementsGiveTheEntriesOfTheTwoSeparateCalls) {
  // The two tables live in separate folders so their index files never meet.
  ScratchFolder folderTogether, folderApart;
  IndexedTable together(folderTogether.path()), apart(folderApart.path());
  // A fixed seed makes every run take the same steps.
  std::mt19937 rng(2212);
  // Many words begin with others (re, red, redwood, redwoodland), so prefix and word keys overlap
  // between documents.
  const std::vector<string> words = {"red",  "fox",      "hen",         "redwood", "re",
                                     "oak",  "ox",       "oxen",        "pine",    "pin",
                                     "a",    "ab",       "abc",         "zz",      "pinecone",
                                     "oxford", "redwoodland", "abcdefghij", "foxglove",
                                     "redwoodlandscape", "pineconecollector", "oxfordshireman"};
  // Draws from 0 to `most` words, repeats allowed, joined by single spaces.
  auto someWords = [&](int most) {
    string text;
    const int n = static_cast<int>(rng() % (most + 1));
    for (int i = 0; i < n; ++i) text += (i > 0 ? " " : "") + words[rng() % words.size()];
    return text;
  };
  auto value = [](const string& text) { return "#" + std::to_string(text.size()) + "#" + text + "#"; };
  auto parse = [](const string& text) {
    Scanner scanner(text);
    scanner.next();
    return parseDocument(scanner);
  };
  // A document: title, author and up to three group blocks; each value
  // null now and then.
  struct Values {
    std::optional<string> title, author;
    std::vector<std::optional<string>> blocks;
  };
  // Title and author are null one time in six, and each of up to three blocks is null one time in
  // five.
  auto randomValues = [&]() {
    Values v;
    if (rng() % 6 != 0) v.title = someWords(16);
    if (rng() % 6 != 0) v.author = words[rng() % words.size()];
    for (int b = static_cast<int>(rng() % 4); b > 0; --b) {
      v.blocks.push_back(rng() % 5 == 0 ? std::nullopt : std::optional(someWords(2)));
    }
    return v;
  };
  // A null value is written as null, an empty one as #0##.
  auto documentText = [&](const Values& v) {
    auto field = [&](const char* name, const std::optional<string>& text) {
      return string(" field ") + name + " = " + (text ? value(*text) : string("null")) + ";";
    };
    string text = "document {" + field("title", v.title) + field("author", v.author);
    for (const auto& block : v.blocks) text += " group g {" + field("f", block) + " };";
    return text + " }";
  };

  // byIndex holds the expected entries per index, current maps live document numbers to their
  // values so a replacement can pick one, and next hands out new numbers.
  struct Model {
    std::map<const IndexDefinition*, index_test::IndexModel> byIndex;
    std::map<uint32_t, Values> current;  // documents not replaced
    uint32_t next = 0;
  };
  // The model is keyed by the indexes of `together`; `apart` has the same
  // indexes in the same order.
  std::vector<IndexDefinition*> indexesTogether, indexesApart;
  together.forEachIndex([&](IndexDefinition& index) { indexesTogether.push_back(&index); });
  apart.forEachIndex([&](IndexDefinition& index) { indexesApart.push_back(&index); });
  ASSERT_EQ(indexesTogether.size(), 4u);
  Model model, committed;
  // The data word is number * 2 plus the removal flag, so document 5 withdrawn is 11; the model is
  // keyed by the indexes of `together`.
  auto enterInModel = [&](const DocumentMembersList& document, uint32_t number, bool removed) {
    for (const IndexValues& values : valuesByIndex(together.table(), document)) {
      key_collector keys;
      indexValuesKeys(values, key_rule::current, keys);
      for (const string& key : keys.keys) {
        model.byIndex[values.index].add(key, number * 2 + (removed ? 1 : 0));
      }
    }
  };

  // Each index is probed with fixed keys plus about a quarter of its model keys, in all three
  // modes, in both tables.
  auto check = [&](const string& when) {
    for (size_t i = 0; i < indexesTogether.size(); ++i) {
      const index_test::IndexModel& expected = model.byIndex[indexesTogether[i]];
      std::vector<string> probes = {"", "R", "OX", "PINE", "ZZZ"};
      for (const auto& [key, docs] : expected.entries) {
        if (rng() % 4 == 0) probes.push_back(key);
      }
      for (int mode : {-1, 0, +1}) {
        for (IndexDefinition* index : {indexesTogether[i], indexesApart[i]}) {
          index_test::IndexChecker checker(*index->index, expected, mode, rng);
          EXPECT_TRUE(checker.all(probes))
              << when << ", index " << index->qualifiedName() << ", mode " << mode
              << (index == indexesApart[i] ? " (apart)" : " (together)") << ": "
              << checker.failure;
        }
      }
    }
  };

  int replacements = 0, kept = 0, deletions = 0;
  // Whether the pool of the prefix index was written out between commits
  // (and not only by a commit), so that replacements met full pools.
  IndexDefinition* prefixIndex = nullptr;
  for (IndexDefinition* index : indexesTogether) {
    if (index->qualifiedName() == "t.title.p") prefixIndex = index;
  }
  ASSERT_NE(prefixIndex, nullptr);
  // The clusters in the prefix index's chains; growth between commits shows its pool was written
  // out without a commit.
  auto chainClusters = [&] {
    const merge_index& index = *prefixIndex->index;
    uint32_t clusters = 0;
    for (uint32_t i = 0; i < index.chainCount(); ++i) clusters += index.chainLength(i);
    return clusters;
  };
  uint32_t chainsAtCommit = 0;
  bool writtenOutBetweenCommits = false;
  // Of 400 values of r, 0 and 1 commit, 2 crashes, 3 to 119 add a document, and the rest replace
  // one unless none is current.
  for (int step = 0; step < 2000; ++step) {
    const uint32_t r = static_cast<uint32_t>(rng() % 400);
    if (chainClusters() > chainsAtCommit) writtenOutBetweenCommits = true;
    if (r < 2) {
      together.commit();
      apart.commit();
      // A snapshot so a crash can set the model back to the last commit.
      committed = model;
      chainsAtCommit = chainClusters();
      if (step % 2 == 0) check("after a commit at step " + std::to_string(step));
      continue;
    }
    if (r < 3) {
      together.crash();
      apart.crash();
      model = committed;
      chainsAtCommit = chainClusters();
      check("after a crash at step " + std::to_string(step));
      continue;
    }
    Values values = randomValues();
    // Every add or replacement takes a fresh number, never reusing one.
    const uint32_t number = model.next++;
    if (r < 120 || model.current.empty()) {
      const string text = documentText(values);
      const DocumentMembersList document = parse(text);
      enterDocumentKeys(together.table(), document, number, false);
      enterDocumentKeys(apart.table(), document, number, false);
      enterInModel(document, number, false);
      model.current[number] = values;
      continue;
    }
    // Picks the version to replace at random among the current ones.
    auto old = model.current.begin();
    std::advance(old, rng() % model.current.size());
    const uint32_t oldNumber = old->first;
    const Values oldValues = old->second;
    // 0 keeps every value, 1 keeps title and blocks with a new author, 2 makes a deletion, and 3
    // or 4 keep the fresh random values.
    const uint32_t how = static_cast<uint32_t>(rng() % 5);
    if (how == 0) {
      values = oldValues;  // every value equal
      ++kept;
    } else if (how == 1) {
      values.title = oldValues.title;  // some equal, some changed
      values.blocks = oldValues.blocks;
      ++kept;
    } else if (how == 2) {
      values = Values{};  // a deletion: every field null
      ++deletions;
    }
    ++replacements;
    const string oldText = documentText(oldValues), newText = documentText(values);
    const DocumentMembersList oldDocument = parse(oldText), newDocument = parse(newText);
    // One table gets both versions in one call; the other gets the new version added and then the
    // old one withdrawn.
    enterReplacementKeys(together.table(), newDocument, number, oldDocument, oldNumber);
    enterDocumentKeys(apart.table(), newDocument, number, false);
    enterDocumentKeys(apart.table(), oldDocument, oldNumber, true);
    enterInModel(newDocument, number, false);
    enterInModel(oldDocument, oldNumber, true);
    // The old number leaves the live set and the new one takes its place.
    model.current.erase(oldNumber);
    model.current[number] = values;
  }
  check("at the end");
  // After the final check, committing and reopening must give the same answers from the files
  // alone.
  together.commit();
  apart.commit();
  together.crash();
  apart.crash();
  check("opened again after the last commit");
  // The random run must have met enough replacements, kept values, deletions and pool write-outs
  // to mean anything.
  EXPECT_GT(replacements, 500);
  EXPECT_GT(kept, 100);
  EXPECT_GT(deletions, 50);
  EXPECT_TRUE(writtenOutBetweenCommits);
}

}  // namespace
