// The list of found documents: one "get" request per batch of 5000 numbers,
// and the reading of its answer into list rows (a running number, then the
// top-level fields in the order they arrive, then the fields of the groups,
// several instances of a group as lines of one cell).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class tBazaLight;

inline constexpr int kListBatch = 5000;
inline constexpr int kFirstListLimit = 5000;
inline constexpr int kExtraLineHeight = 18;

struct ListRow {
  QStringList cells;   // column 0 the running number, then one per list column
  int extraLines = 0;  // further instances of the largest run of one group
};

enum class ListResult { ok, failed, badFormat, fieldOrder, cancelled };

// "get \r\ndocument N from table T;..." for `count` numbers.
QString ListBatchRequest(const QString& table, const uint32_t* numbers, size_t count);

// Appends the rows of one batch answer; their numbers continue the rows.
ListResult ParseListAnswer(const tBazaLight& model, const QString& answer, std::vector<ListRow>& rows);

// What the fetch shows while it works, and whether the user cancelled.
struct FetchObserver {
  std::function<void(const QString&)> step;
  std::function<void(int)> percent;
  std::function<bool()> cancelled;
};

// Fetches the first min(found, limit) documents of the model's found list.
ListResult FetchListRows(tBazaLight& model, size_t limit, std::vector<ListRow>& rows, const FetchObserver& observer);

// The question asked when more documents were found than the list holds.
QString WholeListQuestion(size_t count);
