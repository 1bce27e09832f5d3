#include "lang/condition_parser.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "lang/errors.h"
#include "lang/scanner.h"

namespace {

using std::string;

// t: a top-level text field with whole, words and words-prefix indexes, an
// int64 field, and a group g with a text field f.
std::unique_ptr<TableDefinition> tableT() {
  static const string text =
      "table t alias #0## {"
      " field s alias #0## : text { index w #5#whole#; index ws #5#words#;"
      "   index wp #12#words-prefix#; };"
      " field n alias #0## : int64 { index i #5#whole#; };"
      " group g alias #0## { field f alias #0## : text { index fw #5#whole#; }; }; };";
  Scanner scanner(text);
  scanner.next();
  return parseTableDefinition(scanner);
}

const char* opText(ConditionOperator op) {
  switch (op) {
    case ConditionOperator::eq: return "=";
    case ConditionOperator::lt: return "<";
    case ConditionOperator::le: return "<=";
    case ConditionOperator::ne: return "<>";
    case ConditionOperator::ge: return ">=";
    case ConditionOperator::gt: return ">";
    case ConditionOperator::prefix: return "prefix";
    case ConditionOperator::range: return "range";
  }
  return "?";
}

// Evaluates a condition with a runner whose documents are spelled by the
// value: a test with the value "135" finds the documents 1, 3 and 5. Every
// test run is recorded as "qualified-index op value[:upper]".
struct Evaluation {
  std::vector<uint32_t> documents;
  std::vector<string> tests;
  string failure;  // UTF-8 text of a positioned error or a SemanticError
  TokenKind after = token_none;
};

Evaluation evaluate(const string& condition) {
  static const std::unique_ptr<TableDefinition> table = tableT();
  Evaluation result;
  const string text = condition + ";";
  Scanner scanner(text);
  scanner.next();
  auto runner = [&](const ConditionTest& test) {
    string record = test.index->qualifiedName() + " " + opText(test.op) + " " + string(test.value);
    if (test.op == ConditionOperator::range) record += ":" + string(test.upper);
    result.tests.push_back(record);
    std::vector<uint32_t> numbers;
    for (char c : test.value) {
      if (c >= '0' && c <= '9') numbers.push_back(static_cast<uint32_t>(c - '0'));
    }
    return DocumentNumbersList(numbers);
  };
  try {
    result.documents = evaluateCondition(scanner, *table, runner).numbers();
    result.after = scanner.token;
  } catch (const PositionedError& e) {
    result.failure = codepage::cp866ToUtf8(e.text());
  } catch (const SemanticError& e) {
    result.failure = codepage::cp866ToUtf8(e.message());
  }
  return result;
}

using Numbers = std::vector<uint32_t>;

TEST(ConditionParser, AndBindsTighterThanOrAndEveryFactorRuns) {
  // 1 or (2 and 3): the intersection of the last two is empty.
  Evaluation e = evaluate("s.w = #2#14# or s.w = #2#25# and s.w = #2#36#");
  EXPECT_EQ(e.documents, (Numbers{1, 4}));
  EXPECT_EQ(e.after, token_semicolon);
  // (1 or 2) and 3 with parentheses.
  e = evaluate("(s.w = #2#14# or s.w = #2#25#) and s.w = #2#45#");
  EXPECT_EQ(e.documents, (Numbers{4, 5}));
  // Left to right, and nothing is skipped after an empty intersection.
  e = evaluate("s.w = #1#1# and s.w = #1#2# and s.w = #1#3# or s.w = #2#79#");
  EXPECT_EQ(e.documents, (Numbers{7, 9}));
  EXPECT_EQ(e.tests, (std::vector<string>{"t.s.w = 1", "t.s.w = 2", "t.s.w = 3", "t.s.w = 79"}));
  // Union keeps one copy of common numbers.
  e = evaluate("s.w = #3#123# or s.w = #3#234#");
  EXPECT_EQ(e.documents, (Numbers{1, 2, 3, 4}));
}

TEST(ConditionParser, PathsOperatorsAndValues) {
  Evaluation e = evaluate(
      "g.f.fw < #1#1# or n.i <= #1#2# or n.i <> #1#3# or n.i >= #1#4# or n.i > #2#-5#"
      " or s.w prefix #1#a# or s.ws prefix #0## or n.i range #1#7# to #2#-1# or s.wp = #1#8#");
  EXPECT_EQ(e.failure, "");
  EXPECT_EQ(e.tests, (std::vector<string>{"t.g.f.fw < 1", "t.n.i <= 2", "t.n.i <> 3", "t.n.i >= 4",
                                          "t.n.i > -5", "t.s.w prefix a", "t.s.ws prefix ",
                                          "t.n.i range 7:-1", "t.s.wp = 8"}));
  EXPECT_EQ(e.documents, (Numbers{1, 2, 3, 4, 5, 7, 8}));
}

TEST(ConditionParser, Refusals) {
  const std::pair<string, string> cases[] = {
      {"", "Ошибка в строке 1 столбце 1: ожидается имя поля или группы получено ';'"},
      {"x.w = #1#1#", "имя x не принадлежит ни полю, ни группе таблицы t"},
      {"g.w = #1#1#", "имя w не принадлежит полю группы t.g"},
      {"s.q = #1#1#", "имя q не принадлежит индексу поля t.s"},
      {"g.f.q = #1#1#", "имя q не принадлежит индексу поля t.g.f"},
      {"s = #1#1#", "Ошибка в строке 1 столбце 4: ожидается '.' получено '='"},
      {"s.w like #1#1#", "Ошибка в строке 1 столбце 9: ожидается range получено like"},
      {"s.w = 1", "Ошибка в строке 1 столбце 8: ожидается строка получено <число>"},
      {"s.w range #1#1# #1#2#", "Ошибка в строке 1 столбце 20: ожидается to получено <строка>"},
      {"n.i = #3#abc#", "значение не соответствует типу поля t.n"},
      {"n.i range #1#1# to #1#x#", "значение не соответствует типу поля t.n"},
      {"s.ws < #1#1#", "операция '<' применима только к индексам whole"},
      {"s.ws <= #1#1#", "операция '<=' применима только к индексам whole"},
      {"s.ws <> #1#1#", "операция '<>' применима только к индексам whole"},
      {"s.ws >= #1#1#", "операция '>=' применима только к индексам whole"},
      {"s.wp > #1#1#", "операция '>' применима только к индексам whole"},
      {"s.wp prefix #1#1#", "операция prefix применима только к индексам whole или words полей типа text"},
      {"n.i prefix #1#1#", "операция prefix применима только к индексам whole или words полей типа text"},
      {"s.ws range #1#1# to #1#2#", "операция range применима только к индексам whole"},
      {"(s.w = #1#1#", "Ошибка в строке 1 столбце 12: ожидается ')' получено ';'"},
      {"s.w = #1#1# and", "Ошибка в строке 1 столбце 15: ожидается имя поля или группы получено ';'"},
  };
  for (const auto& [condition, message] : cases) {
    const Evaluation e = evaluate(condition);
    EXPECT_EQ(e.failure, message) << condition;
  }
  // A refused test is never searched, even when its value has been read.
  EXPECT_TRUE(evaluate("s.ws < #1#1#").tests.empty());
  EXPECT_TRUE(evaluate("n.i range #1#1# to #1#x#").tests.empty());
}

TEST(ConditionParser, ParenthesesNestUpToTheBound) {
  auto nested = [](int depth) {
    return string(static_cast<size_t>(depth), '(') + "s.w = #1#1#" +
           string(static_cast<size_t>(depth), ')');
  };
  EXPECT_EQ(evaluate(nested(kMaxConditionDepth)).documents, (Numbers{1}));
  EXPECT_EQ(evaluate(nested(kMaxConditionDepth + 1)).failure,
            "Ошибка в строке 1 столбце 66: слишком глубокая вложенность скобок в условии");
  // Far deeper input is refused the same way, without exhausting the stack.
  EXPECT_NE(evaluate(nested(1000000)).failure.find("слишком глубокая вложенность"), string::npos);
  // Depth is nesting, not count: many parenthesised groups side by side.
  string wide;
  for (int i = 0; i < 200; ++i) wide += (i ? " or " : "") + nested(3);
  EXPECT_EQ(evaluate(wide).documents, (Numbers{1}));
}

}  // namespace
