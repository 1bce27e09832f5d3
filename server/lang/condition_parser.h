// Conditions of `select`: the grammar of `and`, `or`, parentheses and the
// elementary tests on one index of one field, evaluated while it is parsed.
// Each test is handed to a runner as soon as it has been read (the runner
// searches the index), and each `and` / `or` combines the two lists at once.
//
//   condition: term { or term }
//   term:      factor { and factor }
//   factor:    ( condition ) | path test
//   path:      field . index | group . field . index
//   test:      (= | < | <= | <> | >= | >) STRING | prefix STRING
//            | range STRING to STRING
#pragma once

#include <functional>

#include "base/const_string.h"
#include "lang/document_numbers_list.h"
#include "lang/table_definition.h"

class Scanner;

enum class ConditionOperator { eq, lt, le, ne, ge, gt, prefix, range };

// One elementary test: the index named by a path, the operator and its
// value(s), already checked against the field's type.
struct ConditionTest {
  ConditionOperator op = ConditionOperator::eq;
  const FieldDefinition* field = nullptr;
  const IndexDefinition* index = nullptr;
  ConstString value;
  ConstString upper;  // the value after `to` of a range
};

// Searches the index of a test; the documents that satisfy it.
using ConditionTestRunner = std::function<DocumentNumbersList(const ConditionTest&)>;

// Parentheses nested deeper than this are refused: the grammar recurses once
// per level.
inline constexpr int kMaxConditionDepth = 64;

// Reads a condition from the scanner's current token over the fields of
// `table` and returns its documents; leaves the scanner on the first token
// after it. Failures are positioned errors (syntax) or SemanticErrors.
DocumentNumbersList evaluateCondition(Scanner& scanner, const TableDefinition& table,
                                      const ConditionTestRunner& runner);

// Fails with the SemanticError of an operator that the test's index kind or
// field type does not allow.
void checkOperatorApplies(const ConditionTest& test);
