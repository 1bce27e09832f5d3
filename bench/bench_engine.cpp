// Names of the benchmark's questions, encoding of entries for the SQL
// databases, and the identifier map.
#include "bench_engine.h"

#include <mutex>

#include "base/codepage.h"

namespace bench {

// Returns the label each question kind has in the report's tables.
const char* queryKindName(QueryKind kind) {
  switch (kind) {
    case QueryKind::point: return "point = on number";
    case QueryKind::rareWord: return "rare body word";
    case QueryKind::commonWord: return "common body word";
    case QueryKind::titlePrefix: return "title prefix";
    case QueryKind::dateRange: return "date range ~1%";
    case QueryKind::combination: return "and/or combination";
    case QueryKind::keyword: return "keyword (group field)";
    case QueryKind::get100: return "get 100 documents";
  }
  // Only reached for a value outside the enumerators, since every enumerator returns above.
  return "?";
}

// The report walks this list to order its question rows, so a new kind appears in the tables only
// once it is listed here.
std::vector<QueryKind> allQueryKinds() {
  return {QueryKind::point,       QueryKind::rareWord,    QueryKind::commonWord, QueryKind::titlePrefix,
          QueryKind::dateRange,   QueryKind::combination, QueryKind::keyword,    QueryKind::get100};
}

// Starts from a full copy, so every field other than the converted texts, such as the date, passes
// through unchanged.
CatalogueEntry toUtf8(const CatalogueEntry& e) {
  CatalogueEntry u = e;
  u.title = codepage::cp1251ToUtf8(e.title);
  u.author = codepage::cp1251ToUtf8(e.author);
  u.body = codepage::cp1251ToUtf8(e.body);
  for (std::string& k : u.keywords) k = codepage::cp1251ToUtf8(k);
  return u;
}

// The dateRange bounds and the get100 indexes are copied as they are; only the query's texts
// change encoding.
Query toUtf8(const Query& q) {
  Query u = q;
  u.word = codepage::cp1251ToUtf8(q.word);
  u.word2 = codepage::cp1251ToUtf8(q.word2);
  u.prefix = codepage::cp1251ToUtf8(q.prefix);
  u.author = codepage::cp1251ToUtf8(q.author);
  u.keyword = codepage::cp1251ToUtf8(q.keyword);
  return u;
}

// Both vectors grow on demand, and the new slots hold UINT64_MAX to mark them as unassigned. For
// example, assign(5, 2) on an empty map makes toIndex_ six long with slots 0 to 4 unassigned, and
// current_ three long. Reassigning a corpus index updates current_, but the earlier identifier
// keeps its entry in toIndex_.
void IdentifierMap::assign(uint64_t id, uint64_t corpusIndex) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (toIndex_.size() <= id) toIndex_.resize(id + 1, UINT64_MAX);
  toIndex_[id] = corpusIndex;
  if (current_.size() <= corpusIndex) current_.resize(corpusIndex + 1, UINT64_MAX);
  current_[corpusIndex] = id;
}

// A corpus index past the end throws std::out_of_range from at(). A slot inside the vector that
// was never assigned returns UINT64_MAX.
uint64_t IdentifierMap::current(uint64_t corpusIndex) const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return current_.at(corpusIndex);
}

// The shared lock is held over the whole loop, so an assign cannot land halfway through one
// answer. The result keeps the order of `ids`, with one entry for each.
std::vector<int64_t> IdentifierMap::numbers(const std::vector<uint64_t>& ids, const Corpus& corpus) const {
  std::vector<int64_t> found;
  found.reserve(ids.size());
  std::shared_lock<std::shared_mutex> hold(lock_);
  for (uint64_t id : ids) {
    // Covers both an identifier beyond the vector and a gap left unassigned when the vector grew.
    if (id >= toIndex_.size() || toIndex_[id] == UINT64_MAX) {
      if (concurrentWrites_) {
        found.push_back(-1);
        continue;
      }
      throw EngineError("unknown document identifier " + std::to_string(id));
    }
    found.push_back(corpus.numberOf(toIndex_[id]));
  }
  return found;
}

}  // namespace bench
