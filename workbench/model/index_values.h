// The keys of one index, read with "get index": how many there are, the list
// paged from the first key or from a given key on, and the whole list paged
// by position for an export. A key is kept as the bytes the server sent:
// the next page is asked for by that exact text, and what the list shows
// (`ShownKey`) and what a cell takes (`KeyValue`) are derived from it.
//
// Invariants: a page asks for at most the page size of keys; a page that
// continues the list never adds again the keys the list ends with; the list
// is at its end once a page came back short or the list holds the count;
// the count is read with the same version filter as the pages.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class tServer;

inline constexpr uint32_t kIndexPageSize = 100;
// Keys per request of an export.
inline constexpr uint32_t kIndexExportPageSize = 10000;

enum class IndexReply {
  ok,
  typeMismatch,  // the key does not fit the field's type ("типу поля")
  refused,       // any other error answer (or an answer that does not parse)
  lost,          // no answer: the request client has told the user
};

// "get index NAME [including updated] " as CP1251 bytes.
std::string IndexRequestHead(const QString& indexName, bool includingUpdated);

// The key literals of a listing answer ("OK\r\n" then "#n#key#\r\n" lines);
// false when the answer is not such a listing.
bool ParseKeyLines(std::string_view answer, std::vector<std::string>& keys);

// A key of a double index: an optional '-', one digit, '.', 13 digits, 'E',
// the exponent's sign and three digits.
bool IsDoubleKey(std::string_view key);
// What the list shows: a double key in fixed form with 2 decimals, any other
// key as it is (CP1251).
QString ShownKey(std::string_view key);
// The value a chosen key stands for. A double key is cut to 14 digits, so
// its text is often not the stored number (123 is listed as
// 1.2299999999999E+002): the value is the shortest decimal whose key is
// exactly this key, written with a decimal point; other keys as they are.
QString KeyValue(std::string_view key);
// `value` as a search form cell takes it for a field of `fieldType`: a
// value of a typed field holding a character the cell language reads (a
// minus sign, a blank, an operator) is put in quotes.
QString SearchCellValue(const QString& value, const QString& fieldType);

// One exchange: the request's reply and, for `ok`, its keys.
struct IndexAnswer {
  IndexReply reply = IndexReply::refused;
  std::vector<std::string> keys;
  uint64_t number = 0;  // the count of a "length" request
  QString text;         // the answer (CP1251 decoded) when it is not ok
};

// The paged list of one index's keys on one connection.
class IndexValues {
 public:
  IndexValues(tServer& server, const QString& indexName);

  void setIncludingUpdated(bool on) { includingUpdated_ = on; }
  // Keys per page (`kIndexPageSize` unless set).
  void setPageSize(uint32_t keys) { pageSize_ = keys > 0 ? keys : 1; }
  bool includingUpdated() const { return includingUpdated_; }

  // "get index NAME [filter] length;".
  IndexAnswer readTotal();
  uint64_t total() const { return total_; }

  // Empties the list and loads its first page: from the first key when
  // `from` is empty, else from the first key not below `from`.
  IndexAnswer restart(const QString& from);
  // Adds the next page (nothing at the end): by key after the last one.
  IndexAnswer nextPage();
  // Keys [0, size) are the list; a page appends to it.
  const std::vector<std::string>& keys() const { return keys_; }
  bool atEnd() const { return atEnd_; }
  const QString& lastSearch() const { return lastSearch_; }

  // Every key, paged by position ("from S length N"), given to `write` one
  // page at a time (false from it stops with `refused`); `done` hears the
  // number of keys written so far.
  IndexAnswer exportAll(const std::function<bool(const std::vector<std::string>&)>& write,
                        const std::function<void(uint64_t)>& done, uint32_t pageSize = kIndexExportPageSize);

 private:
  IndexAnswer exchange(const std::string& request);
  // Takes a page: drops the keys it repeats from the end of the list.
  void addPage(const std::vector<std::string>& page, bool continuing);

  tServer& server_;
  QString indexName_;
  bool includingUpdated_ = false;
  uint32_t pageSize_ = kIndexPageSize;
  uint64_t total_ = 0;
  std::vector<std::string> keys_;
  QString lastSearch_;
  bool atEnd_ = false;
};
