// The search command `select`: the version filter with its rights, the
// table, the condition (evaluated while it is parsed) and the binary answer:
// "OK\r\n", the count in decimal, "\r\n", then each document number as an
// unsigned 32-bit little-endian word, ascending.
#include <bit>
#include <cstring>

#include "core/parser.h"
#include "base/texts.h"
#include "lang/condition_parser.h"
#include "storage/condition_search.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/index_search.h"
#include "storage/table_files.h"

namespace {

// Users of this level and above search replaced versions.
constexpr uint32_t kReplacedSearchLevel = 3;

void appendSelectAnswer(const DocumentNumbersList& list, StringBuffer& answer) {
  requireAnswerRoom(answer.size(), 16 + 4 * static_cast<size_t>(list.count()));
  answer += "OK\r\n";
  appendDecimal(answer, list.count());
  answer += "\r\n";
  size_t at = answer.size();
  answer.resize(at + 4 * static_cast<size_t>(list.count()));
  char* out = answer.data();
  if constexpr (std::endian::native == std::endian::little) {
    if (!list.empty()) std::memcpy(out + at, list.data(), 4 * static_cast<size_t>(list.count()));
  } else {
    for (uint32_t number : list.numbers()) {
      for (int shift = 0; shift < 32; shift += 8) out[at++] = static_cast<char>(number >> shift);
    }
  }
}

}  // namespace

// The version filter after `select` (and after the index path of `get index`):
// nothing, `including updated` or `only updated`.
int Parser::readVersionFilter() {
  Scanner& scanner = *scanner_;
  int mode = mode_current;
  if (scanner.isKeyword("including")) {
    scanner.next();
    scanner.expectKeyword("updated");
    mode = mode_all;
  } else if (scanner.isKeyword("only")) {
    scanner.next();
    scanner.expectKeyword("updated");
    mode = mode_replaced;
  }
  if (mode != mode_current) requireLevel(kReplacedSearchLevel);
  return mode;
}

void Parser::commandSelect(StringBuffer& answer) {
  requireLevel(1);
  Scanner& scanner = *scanner_;
  scanner.expectKeyword("select");
  const int mode = readVersionFilter();
  scanner.expectKeyword("from");
  const std::string name = scanner.expectName(texts::kOfTable);
  TableDefinition* table = findTableByName(catalog_, name);
  if (table == nullptr) {
    throw SemanticError(texts::oem(texts::kTable) + name + texts::oem(texts::kNotFoundFeminine));
  }
  openTableFiles(*table, paths_.dataDirectory, false);
  scanner.expectKeyword("where");
  const DocumentNumbersList found = evaluateCondition(
      scanner, *table, [mode](const ConditionTest& test) { return runConditionTest(test, mode); });
  scanner.expectToken(token_semicolon);
  appendSelectAnswer(found, answer);
}
