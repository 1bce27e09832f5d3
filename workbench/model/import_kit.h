// What every import window shares, without widgets: the column map (which
// field of the document tree each source column fills), filling the
// import's own table model from one source record, and `ImportRun`, which
// sends the documents in batches and examines every answer.
//
// Invariants of a run: the first document is sent alone (a refusal asks
// whether to go on); later documents wait in the batch, which is sent once
// the window's record count says so or its text reaches `kBatchBytes`.
// A refused statement ends the rest of its request on the server, so the
// rest of that batch is sent again: one bad document loses only itself.
// `stored + refused` counts every document handed to the run once sent.
#pragma once

#include <QFile>
#include <QString>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/tvorldata.h"

class tBazaLight;

// Column number -> the "field" node chosen for it.
class ColumnMap {
 public:
  static constexpr int kColumns = 257;

  // Column `column` takes `node` when it is a "field" node; any other node,
  // or none, clears it. Columns past the map are ignored (false).
  bool set(int column, const tVorldata* node);
  const tVorldata* at(int column) const;
  // No column has a field.
  bool empty() const;
  // A column inserted before `column` (the entries from it on move one
  // place right, the last one drops off), or `column` deleted (the entries
  // after it move one place left).
  void insert(int column);
  void erase(int column);

 private:
  std::array<std::optional<tVorldata>, kColumns> columns_;
};

// The column that fills a field: the leftmost one whose node is that
// field. A top-level field is named by its name; a group's field by its
// group's number and its own place in the group (two groups may each have
// a field of the same name). -1 when no column fills it.
int ColumnOf(const ColumnMap& map, int groupNumber, int number, const QString& name);

// Empties `model` (`ClearDocument`: one instance per group) and gives each
// mapped field its cell of `cells` (columns past the record stay empty).
void FillDocument(tBazaLight& model, const ColumnMap& map, const std::vector<QString>& cells);

// Takes the default values of `from`'s fields into `to` (the same table):
// the import's own model fills unmapped fields as the editing model would.
void TakeDefaults(tBazaLight& to, const tBazaLight& from);

// The import's own model of the table `editModel` shows, on its server,
// with the editing model's default values.
std::unique_ptr<tBazaLight> ImportModel(const tBazaLight& editModel);

class ImportRun {
 public:
  // A batch is sent at the latest when its text reaches this size.
  static constexpr size_t kBatchBytes = size_t(16) << 20;
  // `batchRecords` of a caller that sends its batches itself (`flush`).
  static constexpr int kBatchesByCaller = std::numeric_limits<int>::max();

  // `batchRecords`: the batch is sent when, before a document is counted,
  // the documents counted are at least 400 and a multiple of it.
  // `logPath` is rewritten; with `logAnswers` every answer goes into it.
  ImportRun(tBazaLight& model, int batchRecords, const QString& logPath, bool logAnswers);
  ~ImportRun();
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  // Hands over document `position` (the source's record or row number).
  // Gives false when the load must end: No to the question after the first
  // refusal, a lost server, or a server in its error state.
  bool add(const std::string& text, long long position);
  // A source record that could not become a document (logged, counted).
  void refuse(long long position, const QString& why);
  // Sends what waits in the batch; with `commit` then sends "commit;".
  // Gives false when the load could not be finished that way.
  bool finish(bool commit);
  // Sends what waits in the batch now; false when the load must end.
  bool flush() { return ended_ ? false : texts_.empty() || sendBatch(); }
  // Documents and bytes waiting in the batch.
  size_t pendingCount() const { return texts_.size(); }
  size_t pendingBytes() const { return batchSize_; }
  // The question asked after the first document was refused
  // ("Продолжить загрузку данных?" unless set).
  void setFirstQuestion(const QString& text) { firstQuestion_ = text; }

  long long counted() const { return counted_; }
  long long stored() const { return stored_; }
  long long refused() const { return refused_; }
  // A batch had a refused document (the status gains its warning).
  bool batchRefused() const { return batchRefused_; }
  bool ended() const { return ended_; }
  // The summary for the user: documents stored and refused, and the log.
  QString summary(bool stopped) const;
  QString logPath() const { return log_.fileName(); }

 private:
  // Sends the batch, again and again from the document after a refused
  // one; false when the load must end.
  bool sendBatch();
  void logLine(const QString& line);
  void logBytes(const std::string& bytes);

  tBazaLight& model_;
  int batchRecords_;
  bool logAnswers_;
  QFile log_;
  std::vector<std::string> texts_;
  std::vector<long long> positions_;
  size_t batchSize_ = 0;
  long long counted_ = 0;
  long long stored_ = 0;
  long long refused_ = 0;
  bool firstSent_ = false;
  bool batchRefused_ = false;
  bool ended_ = false;
  QString firstQuestion_;
};
