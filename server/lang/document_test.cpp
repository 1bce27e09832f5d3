/*
 * Tests the document language end to end: parse builds a member list from text, print renders it
 * back, and check runs parsing and, given a table, validation, then turns the first exception into
 * UTF-8 so the expectations can be plain literals. The tests cover normalised printing, byte-exact
 * round trips of quoted values, parser and validator error texts with their positions, raw value
 * bytes inside type messages, and a document with a hundred thousand members. The validation cases
 * all run against one sample table that has nullable and non-nullable fields, an indexed field and
 * a group.
 */
#include "lang/document.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"

namespace {

using namespace std::literals;

// A new Scanner has no token yet (token_none), so it must be advanced once before parseDocument
// checks its first keyword.
DocumentMembersList parse(std::string_view text) {
  Scanner scanner(text);
  scanner.next();
  return parseDocument(scanner);
}

std::string print(const DocumentMembersList& members) {
  std::string out;
  printDocument(members, out);
  return out;
}

// Parses the document and validates it against the table; the first failure
// as UTF-8 (positioned texts whole, SemanticErrors as their message).
std::string check(std::string_view document, const TableDefinition* table = nullptr) {
  // The two exceptions are caught apart because PositionedError holds finished text with its line
  // and column while SemanticError holds only a message; both are CP866 bytes and are converted so
  // they compare with the UTF-8 literals below.
  try {
    DocumentMembersList members = parse(document);
    if (table) validateDocument(members, *table);
  } catch (const PositionedError& e) {
    return codepage::cp866ToUtf8(e.text());
  } catch (const SemanticError& e) {
    return codepage::cp866ToUtf8(e.message());
  }
  return "(valid)";
}

// One table that exercises each validator check: a is text and not nullable, n is a nullable int64
// with an index, group g holds a non-nullable date x and a nullable text y, and d is a double
// declared after the group, so the order in which missing fields are reported can be tested.
std::unique_ptr<TableDefinition> sampleTable() {
  std::string_view text =
      "table t alias #0## {"
      " field a alias #0## : text {};"
      " field n alias #0## : int64 null { index i #5#whole#; };"
      " group g alias #0## { field x alias #0## : date {}; field y alias #0## : text null {}; };"
      " field d alias #0## : double {};"
      "};";
  Scanner scanner(text);
  scanner.next();
  return parseTableDefinition(scanner);
}

// Keywords and names in any case come out lower-cased, each member on its own CRLF-terminated
// line, indented three spaces per level, with values re-quoted in the length form; the two blocks
// of g stay separate and in their written order.
TEST(Document, PrintedTextIsNormalisedAndKeepsDocumentOrder) {
  DocumentMembersList members = parse(
      "DOCUMENT {\n FIELD B = #3#x#y#; Group G { field X = null; field y = #0##; };"
      " field a=null; group g { field x = #1#1#; }; }");
  EXPECT_EQ(print(members),
            "document {\r\n"
            "   field b = #3#x#y#;\r\n"
            "   group g {\r\n"
            "      field x = null;\r\n"
            "      field y = #0##;\r\n"
            "   };\r\n"
            "   field a = null;\r\n"
            "   group g {\r\n"
            "      field x = #1#1#;\r\n"
            "   };\r\n"
            "};\r\n");
  const DocumentMember* b = findDocumentMember(members, "b");
  ASSERT_TRUE(b && b->field);
  EXPECT_EQ(b->field->value, "x#y");
  EXPECT_FALSE(b->field->null);
  const DocumentMember* g = findDocumentMember(members, "g");
  ASSERT_TRUE(g && g->group);
  EXPECT_TRUE(findDocumentGroupField(*g->group, "x"));
  EXPECT_EQ(findDocumentGroupField(*g->group, "y"), nullptr);  // the last block holds only x
  EXPECT_EQ(findDocumentMember(members, "zz"), nullptr);
}

// Quoted values carry their length, so their bytes are never scanned: NUL, '#', CR, LF and bytes
// from 0x80 up must all survive, even a NUL, which ends the text when it stands outside a value.
// Printing the reparsed list must then reproduce the first printed text byte for byte.
TEST(Document, EveryByteValueSurvivesPrintAndParse) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // "\0"s is a one-byte string that holds NUL, whereas a plain "\0" literal would convert to an
  // empty string; the empty string is tested as a value of its own.
  const std::string values[] = {everyByte, "#", "##5#", "\r\n", "\0"s, "\r", "\n#\r\n}\r\n", "", "\xff\x80"};
  std::string text = "document {";
  for (size_t i = 0; i < std::size(values); ++i) {
    // The length is written from the value's size, so for example "##5#" is written as #4###5##.
    text += " field f" + std::to_string(i) + " = #" + std::to_string(values[i].size()) + "#" + values[i] + "#;";
  }
  text += " group g { field v = #256#" + everyByte + "#; field n = null; }; }";
  DocumentMembersList first = parse(text);
  std::string printed = print(first);
  DocumentMembersList second = parse(printed);
  EXPECT_EQ(print(second), printed);
  for (size_t i = 0; i < std::size(values); ++i) {
    const DocumentMember* member = findDocumentMember(second, "f" + std::to_string(i));
    ASSERT_TRUE(member && member->field);
    EXPECT_EQ(member->field->value, values[i]) << i;
    EXPECT_FALSE(member->field->null);
  }
  const DocumentGroup& group = *findDocumentMember(second, "g")->group;
  EXPECT_EQ(findDocumentGroupField(group, "v")->value, everyByte);
  EXPECT_TRUE(findDocumentGroupField(group, "n")->null);
}

// Syntax messages point at the byte after the rejected token, because the scanner has already
// moved past it: in "documents {" the name ends at column 9 and column 10, the blank, is reported.
// At the end of the text the column stays on the last byte, so "document field" reports 14. A
// field after a same-named group counts as a repeated field, a group after a same-named field as a
// clash, while repeated groups and a group field named like its group are accepted.
TEST(Document, ParseFailures) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"document { field a = #0##; field A = #0##; }", "повторное использование имени поля в одном документе"},
      {"document { group a {}; field a = #0##; }", "повторное использование имени поля в одном документе"},
      {"document { field a = #0##; group a {}; }", "совпадение имени поля и группы"},
      {"document { group g { field x = #0##; field X = null; }; }",
       "повторное использование имени поля в одной группе"},
      {"document { group g { field x = #0##; }; group g { field x = #0##; }; }", "(valid)"},
      {"document { group g { field g = #0##; }; }", "(valid)"},
      {"document {}", "(valid)"},
      {"documents {", "Ошибка в строке 1 столбце 10: ожидается document получено documents"},
      {"document field", "Ошибка в строке 1 столбце 14: ожидается '{' получено field"},
      {"document { field a = x; }", "Ошибка в строке 1 столбце 23: ожидается строка получено x"},
      {"document { field a #0##; }", "Ошибка в строке 1 столбце 24: ожидается '=' получено <строка>"},
      {"document { field 1 = #0##; }", "Ошибка в строке 1 столбце 19: ожидается имя поля получено <число>"},
      {"document { group 1", "Ошибка в строке 1 столбце 18: ожидается имя группы получено <число>"},
      {"document { field a = #0## }", "Ошибка в строке 1 столбце 27: ожидается ';' получено '}'"},
      {"document { group g { field a = null; } }", "Ошибка в строке 1 столбце 40: ожидается ';' получено '}'"},
      {"document { group g { group h {}; }; }", "Ошибка в строке 1 столбце 27: ожидается '}' получено group"},
      {"document { xyz }", "Ошибка в строке 1 столбце 15: ожидается '}' получено xyz"},
      {"document { field a = null;", "Ошибка в строке 1 столбце 26: ожидается '}' получено <конец текста>"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.message) << c.text;
}

// The first three cases are valid: top-level members may come in any order, "2." passes as a
// double and "-5" as an int64, and group g may occur in several blocks, each listing its fields in
// any order.
TEST(Document, ValidationReportsTheFirstFault) {
  auto table = sampleTable();
  struct Case {
    std::string_view document;
    std::string_view message;
  };
  const Case cases[] = {
      {"document { field a = #0##; field n = null; field d = #3#1.5#; }", "(valid)"},
      {"document { field d = #2#2.#; field a = #1#z#; field n = #2#-5#; }", "(valid)"},
      {"document { field a = #0##; field n = null; field d = #2#1.#;"
       " group g { field y = null; field x = #10#01.01.2000#; };"
       " group g { field x = #10#02.01.2000#; field y = #1#y#; }; group g { field x = #10#03.01.2000#; field y = null; }; }",
       "(valid)"},
      {"document { field zz = #0##; field a = #0##; field n = null; field d = #2#1.#; }",
       "в документе присутствует, а в описании таблицы отсутствует поле верхнего уровня zz"},
      {"document { field g = #0##; }", "имя g в документе принадлежит полю, а в описании таблицы группе"},
      {"document { group q {}; }", "в документе присутствует, а в описании таблицы отсутствует группа q"},
      {"document { group a {}; }", "имя a в документе принадлежит группе, а в описании таблицы полю"},
      {"document { group g { field x = #10#01.01.2000#; field zz = #0##; }; }",
       "в документе присутствует, а в описании таблицы отсутствует поле g.zz"},
      {"document { field a = null; }", "поле a не может иметь значение null"},
      {"document { group g { field x = null; }; }", "поле x не может иметь значение null"},
      // The empty text is a value, not null, and it is no number.
      {"document { field a = #0##; field n = #0##; }", "значение  поля n не соответствует типу поля"},
      {"document { field d = #1#1#; }", "значение 1 поля d не соответствует типу поля"},
      {"document { group g { field x = #5#1.1.1#; field y = null; }; }",
       "значение 1.1.1 поля x не соответствует типу поля"},
      // Of two missing fields the one declared later is reported.
      {"document { field a = #0##; }", "структура документа не соответствует структуре таблицы - отсутствует поле d"},
      {"document { field a = #0##; field d = #2#1.#; }",
       "структура документа не соответствует структуре таблицы - отсутствует поле n"},
      {"document { field a = #0##; field n = null; field d = #2#1.#; group g {}; }",
       "структура документа не соответствует структуре таблицы - отсутствует поле g.y"},
      {"document { field a = #0##; field n = null; field d = #2#1.#; group g { field y = null; }; }",
       "структура документа не соответствует структуре таблицы - отсутствует поле g.x"},
      // Each block is checked on its own, and a block's faults come before fields missing at the top.
      {"document { group g { field x = #10#01.01.2000#; field y = null; }; group g { field y = null; }; }",
       "структура документа не соответствует структуре таблицы - отсутствует поле g.x"},
      // Only the first fault in document order counts.
      {"document { field zz = #0##; field a = null; }",
       "в документе присутствует, а в описании таблицы отсутствует поле верхнего уровня zz"},
      {"document { field a = null; field zz = #0##; }", "поле a не может иметь значение null"},
      {"document { field n = #1#x#; group q {}; }", "значение x поля n не соответствует типу поля"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.document, table.get()), c.message) << c.document;
}

// validateDocument is called directly, without check's UTF-8 conversion, so the message is
// compared as CP866: the oem() framing text surrounds the value's own bytes, CR, LF, '#', NUL and
// 0xFF, copied unchanged.
TEST(Document, TypeMessageCarriesTheRawValueBytes) {
  auto table = sampleTable();
  const std::string value = "\r\n#\0\xff"s;
  std::string text = "document { field n = #5#" + value + "#; }";
  try {
    validateDocument(parse(text), *table);
    ADD_FAILURE() << "accepted";
  } catch (const SemanticError& e) {
    EXPECT_EQ(e.message(), texts::oem("значение ") + value + texts::oem(" поля n не соответствует типу поля"));
  }
}

// The output must start with f0 and end with f99999, so all hundred thousand members are printed
// in document order.
TEST(Document, ManyMembersWithoutDeepRecursion) {
  constexpr int kFields = 100000;
  std::string text = "document {";
  for (int i = 0; i < kFields; ++i) text += "field f" + std::to_string(i) + " = #1#v#;";
  text += "}";
  std::string printed = print(parse(text));
  EXPECT_TRUE(printed.starts_with("document {\r\n   field f0 = #1#v#;\r\n"));
  EXPECT_TRUE(printed.ends_with("   field f99999 = #1#v#;\r\n};\r\n"));
}

}  // namespace
