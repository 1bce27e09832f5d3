// Copying the documents a search found into another table, possibly on
// another server, without widgets:
// - the raw reader of fetched documents: values stay the bytes the server
//   sent (the list reader lower-cases, cuts and re-punctuates for display,
//   which a copy must not), and a null value stays apart from an empty one;
// - the plan of one copy: which source field fills which destination field,
//   the n-th block of a source group filling the n-th instance of the
//   destination group, and the plain add text of the destination document;
// - the sizes of fetch and send batches, by count and by bytes;
// - `SelectionCopy`, the run: fetch, build, send through the import kit's
//   `ImportRun` (the first document alone with its question, every batch
//   answer examined), then commit on the destination.
//
// Invariants: a `RawDocument` holds views into the answer it was read from,
// which must outlive it; a send request is never longer than
// `CopyBatches::kSendBytes` unless one document alone is; a fetch that the
// server refuses as too long is tried again with half as many documents,
// and later fetches keep the smaller size.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/list_fetch.h"
#include "model/tvorldata.h"

class tBazaLight;
class ImportRun;

// One field of a fetched document: its name as sent and its value bytes;
// `null` for "= null".
struct RawField {
  std::string_view name;
  std::string_view value;
  bool null = false;
};

// One block of a group in a fetched document.
struct RawBlock {
  std::string_view group;
  std::vector<RawField> fields;
};

struct RawDocument {
  std::vector<RawField> fields;  // top-level, in the order sent
  std::vector<RawBlock> blocks;  // every group block, in the order sent
};

enum class CopyResult {
  ok,
  failed,      // the server refused the request (or was lost)
  tooLong,     // the server refused the answer as too long
  badFormat,   // "Неверный формат данных"
  fieldOrder,  // "Неподдерживаемый порядок полей!"
  cancelled,
  ended,       // the destination ended the copy (the user's No, a lost server)
};

// Reads every document of a "get" answer ("OK\r\n" and document texts).
// A top-level field after a group gives `fieldOrder`; anything that is not
// a document text gives `badFormat`.
CopyResult ReadRawDocuments(std::string_view answer, std::vector<RawDocument>& documents);

// One mapping row with both cells set: the source field's node record and
// the destination field's node record (the document trees' records).
struct CopyPair {
  tVorldata source;
  tVorldata destination;
};

// The pairs of one copy resolved against the two tables' structures, and
// the plain builder of destination documents.
class CopyPlan {
 public:
  // Pairs whose nodes name no field of their table are left out.
  CopyPlan(const tBazaLight& source, const tBazaLight& destination, const std::vector<CopyPair>& pairs);

  size_t routes() const { return routes_.size(); }

  // "add document {...} to table T;" for the destination: every top-level
  // field, null unless a pair fills it; a group written once per instance
  // filled (as many instances as the source has blocks). Values go as the
  // source holds them, byte for byte; a value changing type into an
  // int64, double, date, time or datetime field is trimmed first, empty
  // becomes null, a double gets a decimal point ("3,5" is "3.5", "7" is
  // "7.0"), and a group date "01.01.1900" is null.
  std::string build(const RawDocument& document) const;

 private:
  struct Route {
    std::string sourceGroup;  // empty for a top-level field
    std::string sourceName;
    QString sourceType;
    int destinationGroup = -1;  // -1 top-level, else the group's index
    int destinationField = 0;   // index in its list
  };
  struct Member {
    std::string name;
    QString type;
  };
  struct GroupShape {
    std::string name;
    std::vector<Member> fields;
  };
  std::string table_;
  std::vector<Member> fields_;
  std::vector<GroupShape> groups_;
  std::vector<Route> routes_;
};

// Batch sizes: how many documents a fetch asks for, and when the batch of
// add statements goes to the destination.
struct CopyBatches {
  static constexpr size_t kFetchCount = 5000;
  static constexpr size_t kSendCount = 1000;
  static constexpr size_t kSendBytes = size_t(16) << 20;

  // The batch (`pendingCount` documents, `pendingBytes` with their line
  // ends) is sent before a text of `textBytes` joins it when it would
  // grow past `kSendBytes`.
  static bool sendBefore(size_t pendingCount, size_t pendingBytes, size_t textBytes);
  // After document `built` (counted from 1; the first went alone) the
  // batch goes when `built` is above `kSendCount` and a multiple of it:
  // the batches hold documents 2 to 2000, 2001 to 3000, ...
  static bool sendAfter(size_t built);
  // The next try of a fetch of `count` documents refused as too long; 0
  // when a single document was refused.
  static size_t halved(size_t count) { return count / 2; }
};

// Fetches the found documents `first`, `first + 1`, ... of `source`, at
// most `count` of them, in one "get" request; while the server refuses the
// answer as too long, `count` is halved and the fetch sent again. `answer`
// gets the answer's bytes; `count` what it holds.
CopyResult FetchDocuments(tBazaLight& source, size_t first, size_t& count, std::string& answer);

// The model of the open table holding what the search form's conditions
// (`select`, already built) find, run quietly on a fresh connection;
// nullptr when the search fails or finds nothing. `lost` tells whether the
// server could not be reached (the request client has said so).
std::unique_ptr<tBazaLight> FindSelection(const tBazaLight& table, const QString& select, bool* lost = nullptr);

// One copy run of the source's found documents into the destination.
class SelectionCopy {
 public:
  // `logPath` names the log of refused documents (rewritten).
  SelectionCopy(tBazaLight& source, tBazaLight& destination, const std::vector<CopyPair>& pairs,
                const QString& logPath);
  ~SelectionCopy();
  SelectionCopy(const SelectionCopy&) = delete;
  SelectionCopy& operator=(const SelectionCopy&) = delete;

  // Copies every found document, then commits on the destination. What was
  // built before a failure or a cancel is still sent and committed; after
  // the user's No to the first refusal nothing more is sent.
  CopyResult run(const FetchObserver& observer);

  // The answer of a refused fetch (for the server's text).
  const QString& refusal() const { return refusal_; }
  // The documents a fetch asks for now (smaller after refusals).
  size_t fetchCount() const { return fetchCount_; }
  size_t built() const { return built_; }
  const ImportRun& sending() const { return *send_; }

 private:
  tBazaLight& source_;
  CopyPlan plan_;
  std::unique_ptr<ImportRun> send_;
  QString refusal_;
  size_t fetchCount_ = CopyBatches::kFetchCount;
  size_t built_ = 0;
};
