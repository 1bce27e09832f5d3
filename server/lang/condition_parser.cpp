// The condition grammar of `select`, evaluated while it is read: paths to an
// index, the elementary tests with their type and kind checks, and the
// left-to-right combination of lists by `and` (intersection) and `or`
// (union), `and` binding tighter.
#include "lang/condition_parser.h"

#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"

namespace {

using texts::oem;

// Recursive-descent parser for one condition, with one method per grammar rule; each method
// returns the document list of what it has read, so the condition is fully evaluated when parsing
// ends. It holds references to the scanner, table and runner, which must outlive it.
class ConditionParser {
 public:
  ConditionParser(Scanner& scanner, const TableDefinition& table, const ConditionTestRunner& runner)
      : scanner_(scanner), table_(table), runner_(runner) {}

  DocumentNumbersList condition() {
    DocumentNumbersList list = term();
    // Each `or` folds the next term into the running list, so `a or b or c` gives (a ∪ b) ∪ c; the
    // right side is read by term(), which is why `and` binds tighter.
    while (scanner_.isKeyword("or")) {
      scanner_.next();
      DocumentNumbersList right = term();
      list = DocumentNumbersList::unite(list, right);
    }
    return list;
  }

 private:
  DocumentNumbersList term() {
    DocumentNumbersList list = factor();
    // Every factor is still parsed and run after the list has become empty, because its tokens
    // must be consumed anyway.
    while (scanner_.isKeyword("and")) {
      scanner_.next();
      DocumentNumbersList right = factor();
      list = DocumentNumbersList::intersect(list, right);
    }
    return list;
  }

  DocumentNumbersList factor() {
    if (scanner_.token == token_lparen) {
      // The check comes before the descent, so with the bound of 64 the 65th nested '(' is refused
      // while depth_ is already 64, and the recursion never goes deeper.
      if (depth_ == kMaxConditionDepth) scanner_.positionedError(oem(texts::kConditionTooDeep));
      scanner_.next();
      ++depth_;
      DocumentNumbersList list = condition();
      --depth_;
      scanner_.expectToken(token_rparen);
      return list;
    }
    ConditionTest test;
    test.field = &pathField();
    test.index = &pathIndex(*test.field);
    readTest(test);
    // Runs after the value or values have been read and type-checked but before the runner, so a
    // refused test is never searched.
    checkOperatorApplies(test);
    return runner_(test);
  }

  // The field of a path: a top-level field, or a group and one of its fields.
  const FieldDefinition& pathField() {
    const std::string name = scanner_.expectName(texts::kOfFieldOrGroup);
    const TableMember* member = findMember(table_, name);
    if (member == nullptr) {
      throw SemanticError(oem(texts::kMemberName) + name + oem(texts::kNotFieldOrGroupOfTable) +
                          table_.table_name);
    }
    // A member that is not a field is taken to be a group, which needs `.field` after it.
    if (member->field) return *member->field;
    const GroupDefinition& group = *member->group;
    scanner_.expectToken(token_dot);
    const std::string fieldName = scanner_.expectName(texts::kOfField);
    const FieldDefinition* field = findGroupField(group, fieldName);
    if (field == nullptr) {
      throw SemanticError(oem(texts::kMemberName) + fieldName + oem(texts::kNotFieldOfGroup) +
                          group.qualifiedName());
    }
    return *field;
  }

  const IndexDefinition& pathIndex(const FieldDefinition& field) {
    // Both path forms end with `.index`, so the dot is required here in either case.
    scanner_.expectToken(token_dot);
    const std::string name = scanner_.expectName(texts::kOfIndex);
    const IndexDefinition* index = findIndex(field, name);
    if (index == nullptr) {
      throw SemanticError(oem(texts::kMemberName) + name + oem(texts::kNotIndexOfField) +
                          field.qualifiedName());
    }
    return *index;
  }

  void readTest(ConditionTest& test) {
    // The six comparison tokens and `prefix` share the tail after the switch. isKeyword does not
    // consume, so the token is skipped there; expectKeyword does consume, which is why the range
    // branch reads its values directly and returns early.
    switch (scanner_.token) {
      case token_eq: test.op = ConditionOperator::eq; break;
      case token_lt: test.op = ConditionOperator::lt; break;
      case token_le: test.op = ConditionOperator::le; break;
      case token_ne: test.op = ConditionOperator::ne; break;
      case token_ge: test.op = ConditionOperator::ge; break;
      case token_gt: test.op = ConditionOperator::gt; break;
      default:
        if (scanner_.isKeyword("prefix")) {
          test.op = ConditionOperator::prefix;
        } else {
          // Any other token fails here, so the error names `range` as the expected word.
          scanner_.expectKeyword("range");
          test.op = ConditionOperator::range;
          // Both bounds are type-checked; their order is not compared here.
          test.value = typedValue(*test.field);
          scanner_.expectKeyword("to");
          test.upper = typedValue(*test.field);
          return;
        }
    }
    scanner_.next();
    test.value = typedValue(*test.field);
  }

  ConstString typedValue(const FieldDefinition& field) {
    // Only a string token is accepted: `s.w = 1` fails on the number token.
    const ConstString value = scanner_.expectString();
    // A value such as "abc" on an int64 field is refused before any search.
    if (!valueMatchesType(field.type, value)) {
      throw SemanticError(oem(texts::kValueNotOfFieldType) + field.qualifiedName());
    }
    return value;
  }

  Scanner& scanner_;
  const TableDefinition& table_;
  const ConditionTestRunner& runner_;
  // Number of '(' currently open around the factor being read.
  int depth_ = 0;
};

// Used only for the message of the five comparisons other than `=`; the empty text for the other
// operators is not reached there.
const char* operatorText(ConditionOperator op) {
  switch (op) {
    case ConditionOperator::lt: return "'<'";
    case ConditionOperator::le: return "'<='";
    case ConditionOperator::ne: return "'<>'";
    case ConditionOperator::ge: return "'>='";
    case ConditionOperator::gt: return "'>'";
    default: return "";
  }
}

}  // namespace

// `=` is allowed on any index kind. `prefix` is allowed only on whole or words indexes of text
// fields, so words-prefix or an int64 whole index is refused. `range` and the other comparisons
// are allowed only on whole indexes.
void checkOperatorApplies(const ConditionTest& test) {
  const IndexKind kind = test.index->kind();
  switch (test.op) {
    case ConditionOperator::eq: return;
    case ConditionOperator::prefix:
      if ((kind == kind_whole || kind == kind_words) && test.field->type == type_text) return;
      throw SemanticError(oem(texts::kPrefixOnlyWholeOrWords));
    case ConditionOperator::range:
      if (kind == kind_whole) return;
      throw SemanticError(oem(texts::kRangeOnlyWhole));
    default:
      if (kind == kind_whole) return;
      throw SemanticError(oem(texts::kOperation) + operatorText(test.op) +
                          oem(texts::kOnlyWholeIndexes));
  }
}

// Builds a fresh parser for each call, so depth starts at zero; parsing stops on the first token
// that cannot continue the condition.
DocumentNumbersList evaluateCondition(Scanner& scanner, const TableDefinition& table,
                                      const ConditionTestRunner& runner) {
  return ConditionParser(scanner, table, runner).condition();
}
