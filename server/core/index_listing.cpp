// The index listing `get index T.M[.F].I [mode] listing;`: the number of
// counting keys, a page of keys by position, a page from a value onwards, or
// a page ending at a value (reverse). Each key is one line
// "#" + length + "#" + text + "#" CR LF.
#include "core/parser.h"
#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/disk_or_memory_error.h"
#include "storage/index_search.h"
#include "storage/merge_index.h"
#include "storage/table_files.h"

namespace {

using texts::oem;

// The resolved parts of `T.M[.F].I`. Once readIndexPath returns, all three are set, and `field` is
// the one that holds the index.
struct IndexPath {
  TableDefinition* table = nullptr;
  const FieldDefinition* field = nullptr;
  const IndexDefinition* index = nullptr;
};

// `length` asks only for the count of keys. `from` asks for a page by position. `atKey` asks for a
// page starting at a value. `backward` asks for a page ending at a value.
enum class Listing { length, from, atKey, backward };

// `skip` is read only for `from`, and `value` only for `atKey` and `backward`. For `length`,
// `count` stays 0.
struct ListingRequest {
  Listing listing = Listing::length;
  uint32_t skip = 0;
  uint32_t count = 0;
  ConstString value;
};

[[noreturn]] void nameNotFound(const std::string& name) {
  throw SemanticError(oem(texts::kMemberName) + name + oem(texts::kNotFoundNeuter));
}

// Reads names separated by dots and throws a SemanticError naming the first one that is not found.
// `t.f.i` names index i of plain field f. `t.g.f.i` names index i of field f in group g.
IndexPath readIndexPath(Scanner& scanner, const TableDefinitionsList& catalog) {
  IndexPath path;
  const std::string tableName = scanner.expectName(texts::kOfTable);
  path.table = findTableByName(catalog, tableName);
  if (path.table == nullptr) {
    throw SemanticError(oem(texts::kTable) + tableName + oem(texts::kNotFoundFeminine));
  }
  scanner.expectToken(token_dot);
  const std::string memberName = scanner.expectName(texts::kOfGroupOrField);
  const TableMember* member = findMember(*path.table, memberName);
  if (member == nullptr) {
    throw SemanticError(oem(texts::kMemberName) + memberName + oem(texts::kInTable) + tableName +
                        oem(texts::kNotFoundNeuter));
  }
  path.field = member->field.get();
  // A group member takes one more name, and the field then comes from the group instead of the
  // member.
  if (member->group) {
    scanner.expectToken(token_dot);
    const std::string fieldName = scanner.expectName(texts::kOfField);
    path.field = findGroupField(*member->group, fieldName);
    if (path.field == nullptr) nameNotFound(member->group->qualifiedName() + "." + fieldName);
  }
  scanner.expectToken(token_dot);
  const std::string indexName = scanner.expectName(texts::kOfIndex);
  path.index = findIndex(*path.field, indexName);
  if (path.index == nullptr) nameNotFound(path.field->qualifiedName() + "." + indexName);
  return path;
}

// Takes the value of a number token and moves past it. Any other token is reported at the
// scanner's position.
uint32_t expectNumber(Scanner& scanner) {
  if (scanner.token != token_number) {
    scanner.positionedError(oem(texts::kExpectNumber) + oem(texts::kGot) +
                            Scanner::tokenName(scanner.token));
  }
  const uint32_t value = scanner.number;
  scanner.next();
  return value;
}

// Accepts `length;`, `from N length C;` or `from key "v" [reverse] length C;`. A `from` form
// always needs its `length` count.
ListingRequest readListing(Scanner& scanner) {
  ListingRequest request;
  if (scanner.isKeyword("length")) {
    scanner.next();
  } else if (scanner.isKeyword("from")) {
    scanner.next();
    if (scanner.isKeyword("key")) {
      scanner.next();
      request.value = scanner.expectString();
      request.listing = Listing::atKey;
      if (scanner.isKeyword("reverse")) {
        scanner.next();
        request.listing = Listing::backward;
      }
    } else {
      request.listing = Listing::from;
      request.skip = expectNumber(scanner);
    }
    scanner.expectKeyword("length");
    request.count = expectNumber(scanner);
  } else {
    scanner.positionedError(oem(texts::kExpectLength));
  }
  scanner.expectToken(token_semicolon);
  return request;
}

[[noreturn]] void valueNotOfIndexType(const IndexPath& path, ConstString value) {
  throw SemanticError(oem(texts::kDocValue) + std::string(value) +
                      oem(texts::kNotOfFieldOrIndexType) + path.index->qualifiedName());
}

// A listing that grew too long becomes an answer-too-long error. Any other storage error becomes a
// disk or memory error, and em_no_errors passes through.
void checkIndex(storage_error error) {
  if (error == em_listing_too_long) throw SemanticError(oem(texts::kAnswerTooLong));
  if (error != em_no_errors) throw DiskOrMemoryError(oem(texts::kIndexError));
}

// Up to `count` key lines ending with the greatest counting key not above
// the value's key, ascending.
void listEndingAt(const IndexPath& path, ConstString value, int mode, uint32_t count,
                  StringBuffer& out) {
  // Returning before makeKey means a zero count gives an empty page even for a value of the wrong
  // type.
  if (count == 0) return;
  key_buffer key;
  if (makeKey(path.field->type, value, key) != value_ok) valueNotOfIndexType(path, value);
  merge_index& index = *path.index->index;
  storage_error error = em_no_errors;
  // Ends the search on every way out, including the throws from checkIndex and the early returns.
  struct SearchEnd {
    merge_index& index;
    ~SearchEnd() { index.endSearch(); }
  } searchEnd{index};
  // When the seek does not answer 0, the position it reached is stepped back one key. If it is
  // already at the beginning, no key lies at or below the value, and the page stays empty.
  const int answer = index.seekForward(key.key(), mode, error);
  checkIndex(error);
  if (answer != 0) {
    const bool atBeginning = index.searchPrevious(error);
    checkIndex(error);
    if (atBeginning) return;
  }
  // Writes up to `count` lines that end at the current key.
  index.listBackward(count, path.field->type, out, error);
  checkIndex(error);
}

}  // namespace

// The whole statement is read before any table files are opened. The page is built in its own
// buffer, so a failure leaves `answer` untouched, and success appends "OK" and then the page.
void Parser::commandGetIndex(StringBuffer& answer) {
  Scanner& scanner = *scanner_;
  scanner.expectKeyword("index");
  const IndexPath path = readIndexPath(scanner, catalog_);
  const int mode = readVersionFilter();
  const ListingRequest request = readListing(scanner);

  openTableFiles(*path.table, paths_.dataDirectory, false);
  merge_index& index = *path.index->index;
  const FieldType type = path.field->type;
  storage_error error = em_no_errors;
  StringBuffer listing;
  switch (request.listing) {
    case Listing::length:
      appendDecimal(listing, index.countKeys(mode, error));
      break;
    case Listing::from:
      index.listFrom(request.skip, request.count, mode, type, listing, error);
      break;
    case Listing::atKey:
      // A value that cannot be made into a key of the field's type is reported before any storage
      // error.
      if (index.listAtKey(request.value, type, mode, request.count, listing, error) != value_ok) {
        valueNotOfIndexType(path, request.value);
      }
      break;
    case Listing::backward:
      listEndingAt(path, request.value, mode, request.count, listing);
      break;
  }
  // One check serves the length, position and at-key listings. The reverse listing checks its own
  // errors and leaves `error` at em_no_errors.
  checkIndex(error);
  answer += "OK\r\n";
  answer += listing;
}
