/*
 * Tests the table definition language end to end. Definitions are parsed from text, printed back
 * with printStructure, compared through a flat description of every member, and looked up by name.
 * The helpers parse a whole text, turn thrown errors into UTF-8 message text, and render a
 * definition as lines listing prefixes, aliases, types and index options in declaration order. The
 * cases cover normalised output, print-then-parse round trips, index kind options, the kinds each
 * field type allows, positioned and content failure messages, the oldest-first catalog listings,
 * and a table with 100000 fields.
 */
#include "lang/table_definition.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"

namespace {

using namespace std::literals;

// Parses a whole definition text (the scanner standing on `table`, as after
// the command word) and checks that nothing follows it.
std::unique_ptr<TableDefinition> parse(std::string_view text) {
  Scanner scanner(text);
  // parseTableDefinition expects the scanner to be on its keyword already, so the first token is
  // read here before the call.
  scanner.next();
  std::unique_ptr<TableDefinition> table = parseTableDefinition(scanner);
  // Anything left after the closing ';' means the parser stopped early. This flags it without
  // throwing, so the table is still returned to the caller.
  EXPECT_EQ(scanner.token, token_end);
  return table;
}

// The failure text of a definition as UTF-8: a positioned text whole, a
// SemanticError's message (its position is added by the executor).
std::string failure(std::string_view text) {
  try {
    parse(text);
  } catch (const PositionedError& e) {
    // Messages are held in the cp866 code page and converted here, so they compare with the UTF-8
    // literals in the cases.
    return codepage::cp866ToUtf8(e.text());
  } catch (const SemanticError& e) {
    return codepage::cp866ToUtf8(e.message());
  }
  // Reaching this point means parse threw nothing. The marker lets cases expect acceptance as a
  // plain string.
  return "(accepted)";
}

std::string structure(const TableDefinition& table) {
  std::string out;
  printStructure(table, out);
  return out;
}

// Everything a definition holds, members in declaration order.
std::string describe(const TableDefinition& table) {
  // Unlike the structure text, this records prefixes, the raw kind text, cluster_size as a number
  // and mult, so a round trip that dropped or altered any of them shows as a difference.
  std::string out = table.table_name + "|" + table.alias + "\n";
  auto field = [&out](const FieldDefinition& f) {
    out += "  field " + f.prefix + "|" + f.field_name + "|" + f.alias + "|" + std::string(f.typeWord()) +
           (f.nullable ? "|null" : "") + "\n";
    for (const IndexDefinition* i : inDeclarationOrder(f.indexes)) {
      out += "    index " + i->prefix + "|" + i->index_name + "|" + i->index_kind + "|" +
             std::to_string(i->cluster_size) + "|" + std::to_string(i->mult) + "\n";
    }
  };
  // A group line starts with one space and is followed by its fields, written as the same field
  // lines, so the nesting shows in the flat text.
  for (const TableMember* m : inDeclarationOrder(table.members)) {
    if (m->field) {
      field(*m->field);
    } else {
      out += " group " + m->group->prefix + "|" + m->group->group_name + "|" + m->group->alias + "\n";
      for (const FieldDefinition* f : inDeclarationOrder(m->group->members)) field(*f);
    }
  }
  return out;
}

TEST(TableDefinition, StructureTextIsNormalised) {
  // Keywords, names and type words are in mixed case, spacing varies, and the lines end in a mix
  // of CR LF and LF, so the expected text shows what printing normalises.
  auto table = parse(
      "TABLE People alias #2#\xe8\xa4# {\r\n"
      "  Field Name alias #3#FIO#:TEXT{index ByName #5#whole#;index w #20#words mult=3 size=20#;};\n"
      "  group Addr alias #0## { field city alias #1#c# : text NULL { index c #11#words-near3#; }; };\n"
      "  field n alias #0## : int64 null {};\n"
      "  field b alias #3#a#b# : binary {};\n"
      "};");
  // Names come out lower-case and every line ends in CR LF. Nesting uses three spaces per level,
  // and empty member bodies get their own closing line. The size= and mult= options come out size
  // first, whichever order they were written in.
  EXPECT_EQ(structure(*table),
            "table people alias #2#\xe8\xa4# {\r\n"
            "   field name alias #3#FIO# : text {\r\n"
            "      index byname #5#whole#;\r\n"
            "      index w #20#words size=20 mult=3#;\r\n"
            "   };\r\n"
            "   group addr alias #0## {\r\n"
            "      field city alias #1#c# : text null {\r\n"
            "         index c #11#words-near3#;\r\n"
            "      };\r\n"
            "   };\r\n"
            "   field n alias #0## : int64 null {\r\n"
            "   };\r\n"
            "   field b alias #3#a#b# : binary {\r\n"
            "   };\r\n"
            "};\r\n");
  // The lookups use the lower-cased names stored by the parser, so "addr" finds the group declared
  // as Addr.
  const TableMember* addr = findMember(*table, "addr");
  ASSERT_TRUE(addr && addr->group);
  const FieldDefinition* city = findGroupField(*addr->group, "city");
  ASSERT_TRUE(city);
  // Qualified names join the table, group, field and index names with dots, through the prefix
  // each item was given while parsing.
  EXPECT_EQ(city->qualifiedName(), "people.addr.city");
  const IndexDefinition* c = findIndex(*city, "c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->qualifiedName(), "people.addr.city.c");
  EXPECT_EQ(c->kind(), kind_words_near);
  EXPECT_EQ(c->nearFactor(), 3);
  EXPECT_EQ(findMember(*table, "name")->field->qualifiedName(), "people.name");
  // findMember looks only at top-level members, so a field inside a group is not found from the
  // table.
  EXPECT_EQ(findMember(*table, "city"), nullptr);
  EXPECT_EQ(findIndex(*findMember(*table, "name")->field, "c"), nullptr);
}

TEST(TableDefinition, PrintedStructureParsesToAnEqualDefinition) {
  std::string everyByte;
  // An alias holding all 256 byte values, zero included, checks that quoting keeps every byte
  // through printing and reparsing.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // The second definition uses the s suffix so that its embedded zero byte is kept. Converted from
  // a plain literal, the string would end at that zero.
  const std::string definitions[] = {
      "table empty alias #0## {};",
      "table t alias #1#\x00# { field f alias #0## : text { }; };"s,
      "table types alias #5#types# {"
      " field a alias #0## : text {}; field b alias #0## : binary null {};"
      " field c alias #0## : int64 { index i #5#whole#; }; field d alias #0## : double null { index i #5#whole#; };"
      " field e alias #0## : date { index i #13#whole size=16#; }; field f alias #0## : time { index i #12#whole mult=2#; };"
      " field g alias #0## : datetime { index i #13#whole mult=99#; }; field h alias #0## : file null {}; };",
      "table kinds alias #0## { field t alias #0## : text {"
      " index a #5#words#; index b #12#words-prefix#; index c #12#words-suffix#; index d #12#words-substr#;"
      " index e #11#words-near0#; index f #11#words-near9#; index g #21#words size=24 mult=10#;"
      " index h #27#words-substr mult=7 size=18#; }; };",
      "table grouped alias #0## { field f alias #0## : text {};"
      " group g alias #1#G# { field f alias #0## : int64 null { index f #5#whole#; }; field x alias #0## : date {}; };"
      " group empty alias #0## {}; field z alias #0## : time {}; };",
      "table raw alias #256#" + everyByte + "# { field f alias #256#" + everyByte + "# : text {}; };",
  };
  for (const std::string& text : definitions) {
    auto first = parse(text);
    std::string printed = structure(*first);
    auto second = parse(printed);
    // Comparing the descriptions checks that nothing is lost by printing. Comparing the second
    // print with the first checks that printing is stable once the text is normalised.
    EXPECT_EQ(describe(*second), describe(*first)) << text;
    EXPECT_EQ(structure(*second), printed) << text;
  }
}

TEST(TableDefinition, IndexKindTexts) {
  struct Case {
    std::string_view written;
    const char* kind;  // nullptr when refused
    uint32_t clusterSize = kClusterSizeAbsent;
    uint32_t mult = 2;
  };
  // Accepted cases give the stored kind text and options: size=16 stores 65536 = 2^16, mult
  // defaults to 2, and an absent size stores kClusterSizeAbsent. Refused cases show that sizes of
  // 2, 15 or 25 and mults of 1 or 100 fail, as do leading zeros, a repeated option, extra spaces,
  // capitals, a missing space before an option, and a trailing zero byte.
  const Case cases[] = {
      {"whole", "whole"},
      {"words", "words"},
      {"words-prefix", "words-prefix"},
      {"words-suffix", "words-suffix"},
      {"words-substr", "words-substr"},
      {"words-near0", "words-near0"},
      {"words-near9", "words-near9"},
      {"whole size=16", "whole", 65536},
      {"whole size=24", "whole", 1u << 24},
      {"words size=20 mult=3", "words", 1u << 20, 3},
      {"words mult=3 size=20", "words", 1u << 20, 3},
      {"whole mult=2", "whole"},
      {"whole mult=10", "whole", kClusterSizeAbsent, 10},
      {"whole mult=99", "whole", kClusterSizeAbsent, 99},
      {"words-near", nullptr},
      {"words-near10", nullptr},
      {"words-nearx", nullptr},
      {"whole size=15", nullptr},
      {"whole size=25", nullptr},
      {"whole size=2", nullptr},
      {"whole size=016", nullptr},
      {"whole size=16 size=17", nullptr},
      {"whole mult=1", nullptr},
      {"whole mult=100", nullptr},
      {"whole mult=05", nullptr},
      {"whole mult=3x", nullptr},
      {"whole mult=", nullptr},
      {"whole  size=16", nullptr},
      {" whole", nullptr},
      {"whole ", nullptr},
      {"Whole", nullptr},
      {"wholesize=16", nullptr},
      {"", nullptr},
      {"whole\0"sv, nullptr},
  };
  for (const Case& c : cases) {
    // The kind is quoted with its exact byte length, so the empty text and the one ending in a
    // zero byte reach the parser unchanged.
    std::string text = "index i #" + std::to_string(c.written.size()) + "#" + std::string(c.written) + "#;";
    Scanner scanner(text);
    scanner.next();
    // A refused case must throw a SemanticError whose message is the written text, then the
    // bad-kind text, then the qualified index name.
    if (!c.kind) {
      try {
        // "t.f." is the index prefix, so the qualified name that ends each message is t.f.i.
        parseIndexDefinition(scanner, "t.f.");
        ADD_FAILURE() << "accepted: " << c.written;
      } catch (const SemanticError& e) {
        EXPECT_EQ(e.message(), std::string(c.written) + texts::oem(texts::kBadIndexKind) + "t.f.i");
      }
      continue;
    }
    IndexDefinition index = parseIndexDefinition(scanner, "t.f.");
    EXPECT_EQ(index.index_kind, c.kind) << c.written;
    EXPECT_EQ(index.cluster_size, c.clusterSize) << c.written;
    EXPECT_EQ(index.mult, c.mult) << c.written;
  }
}

TEST(TableDefinition, IndexKindsAllowedByType) {
  // words-near5 stands for the near kinds. Every kind is tried on every type, making 48
  // definitions.
  const char* kinds[] = {"whole", "words", "words-prefix", "words-suffix", "words-substr", "words-near5"};
  const char* types[] = {"text", "binary", "int64", "double", "date", "time", "datetime", "file"};
  for (const char* type : types) {
    for (const char* kind : kinds) {
      std::string text = std::string("table t alias #0## { field f alias #0## : ") + type + " { index i #" +
                         std::to_string(strlen(kind)) + "#" + kind + "#; }; };";
      // Text fields take any kind, binary and file fields take none, and every other type takes
      // only whole.
      bool allowed = std::string_view(type) == "text" ||
                     (std::string_view(kind) == "whole" && std::string_view(type) != "binary" &&
                      std::string_view(type) != "file");
      // A refused pair's message starts with the qualified index name and then names the kind and
      // the field type as they were written.
      EXPECT_EQ(failure(text), allowed ? "(accepted)"
                                       : std::string("t.f.i - вид индекса ") + kind +
                                             " несовместим с типом поля " + type)
          << text;
    }
  }
}

TEST(TableDefinition, FailureMessages) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // For example, "tables" fills columns 1 to 6 of the first case, so its error is given at column
  // 7.
  const Case cases[] = {
      // Shape of the text: positioned at the character after the offending token.
      {"tables x alias #0## {};", "Ошибка в строке 1 столбце 7: ожидается table получено tables"},
      {"table 1 alias #0## {};", "Ошибка в строке 1 столбце 8: ожидается имя таблицы получено <число>"},
      {"table t #0## {};", "Ошибка в строке 1 столбце 13: ожидается alias получено <строка>"},
      {"table t alias x {};", "Ошибка в строке 1 столбце 16: ожидается строка получено x"},
      {"table t alias #0## { field f alias #0## text {}; };",
       "Ошибка в строке 1 столбце 45: ожидается ':' получено text"},
      {"table t alias #0## { field f alias #0## : text; };",
       "Ошибка в строке 1 столбце 48: ожидается '{' получено ';'"},
      {"table t alias #0## { field f alias #0## : 5 {}; };",
       "Ошибка в строке 1 столбце 44: ожидается имя типа получено <число>"},
      {"table t alias #0## { field f alias #0## : text { index i whole; }; };",
       "Ошибка в строке 1 столбце 63: ожидается строка получено whole"},
      {"table t alias #0## { field f alias #0## : text {} };",
       "Ошибка в строке 1 столбце 52: ожидается ';' получено '}'"},
      {"table t alias #0## { blah };", "Ошибка в строке 1 столбце 26: ожидается '}' получено blah"},
      {"table t alias #0## {}", "Ошибка в строке 1 столбце 21: ожидается ';' получено <конец текста>"},
      {"table t alias #0## { field 7", "Ошибка в строке 1 столбце 28: ожидается имя поля получено <число>"},
      {"table t alias #0## { group 7", "Ошибка в строке 1 столбце 28: ожидается имя группы получено <число>"},
      {"table t alias #0## { field f alias #0## : text { index 7",
       "Ошибка в строке 1 столбце 56: ожидается имя индекса получено <число>"},
      // Checks of the content.
      {"table t alias #0## { field f alias #0## : string {}; };", "string - недопустимый тип поля t.f"},
      {"table t alias #0## { field f alias #0## : text { index i #10#words-near#; }; };",
       "words-near - недопустимый вид индекса t.f.i"},
      {"table t alias #0## { field f alias #0## : text {}; field F alias #0## : int64 {}; };",
       "повторное объявление имени поля t.f"},
      {"table t alias #0## { field f alias #0## : text {}; group f alias #0## {}; };",
       "повторное объявление имени группы t.f"},
      {"table t alias #0## { group g alias #0## {}; field g alias #0## : text {}; };",
       "повторное объявление имени поля t.g"},
      {"table t alias #0## { group g alias #0## {}; group g alias #0## {}; };",
       "повторное объявление имени группы t.g"},
      {"table t alias #0## { group g alias #0## { field f alias #0## : text {}; field f alias #0## : date {}; }; };",
       "повторное объявление имени поля t.g.f"},
      {"table t alias #0## { field f alias #0## : text { index i #5#whole#; index I #5#words#; }; };",
       "повторное объявление индекса t.f.i"},
      // A field of a group may repeat a top-level name; type words ignore case.
      {"table t alias #0## { field f alias #0## : TEXT {}; group g alias #0## { field f alias #0## : text {}; }; };",
       "(accepted)"},
  };
  // Duplicates are found without regard to case (f and F, i and I). At table level a field and a
  // group may not share a name, whichever comes first, while a group's own field may repeat a
  // top-level name.
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(TableDefinition, CatalogListingsRunOldestFirst) {
  // Each push_front puts the table at the head, so the list holds third, second, first, and the
  // listings must reverse it.
  TableDefinitionsList catalog;
  catalog.push_front(std::make_unique<TableDefinition>("first", "A"));
  catalog.push_front(std::make_unique<TableDefinition>("second", ""));
  catalog.push_front(std::make_unique<TableDefinition>("third", "a#b"));
  std::string names;
  EXPECT_EQ(printTableNames(catalog, names), 3);
  EXPECT_EQ(names, "first\r\nsecond\r\nthird\r\n");
  std::string aliases;
  EXPECT_EQ(printAliases(catalog, aliases), 3);
  // The empty alias prints as #0##. The alias holding '#' keeps it, with the length prefix 3
  // covering the embedded character.
  EXPECT_EQ(aliases, "first alias #1#A#\r\nsecond alias #0##\r\nthird alias #3#a#b#\r\n");
  EXPECT_EQ(findTableByName(catalog, "second")->getTableName(), "second");
  // Names are matched exactly, so a different case finds nothing.
  EXPECT_EQ(findTableByName(catalog, "Second"), nullptr);
  std::string empty;
  // A temporary empty catalog appends no lines and returns a count of 0.
  EXPECT_EQ(printTableNames(TableDefinitionsList(), empty), 0);
  EXPECT_EQ(empty, "");
}

TEST(TableDefinition, ManyMembersKeepTheirOrderWithoutDeepRecursion) {
  // 100000 fields make a long newest-first member list. Printing walks reversed vectors built in
  // loops, and the checks confirm that the first and last fields print in declaration order.
  constexpr int kFields = 100000;
  std::string text = "table big alias #0## {";
  // Fields are named f0 to f99999, so the first and last lines of the printed text show which end
  // came first.
  for (int i = 0; i < kFields; ++i) text += "field f" + std::to_string(i) + " alias #0## : text {};";
  text += "};";
  auto table = parse(text);
  std::string printed = structure(*table);
  EXPECT_TRUE(printed.starts_with("table big alias #0## {\r\n   field f0 alias"));
  EXPECT_TRUE(printed.ends_with("   field f99999 alias #0## : text {\r\n   };\r\n};\r\n"));
}

}  // namespace
