// The import kit: the column map, filling the import's model, batches and their answers.
#include "model/import_kit.h"

#include <QDateTime>

#include "model/answer_status.h"
#include "model/document_edit.h"
#include "model/exec_request.h"
#include "model/table_list.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "wb_texts.h"

using wbtexts::t;

// Stores a copy of the node in the column's slot, so the map keeps its field after the tree's node
// goes away; a non-field node empties the slot instead.
bool ColumnMap::set(int column, const tVorldata* node) {
  if (column < 0 || column >= kColumns) return false;
  if (node != nullptr && node->kind == QLatin1String("field")) {
    columns_[size_t(column)] = *node;
  } else {
    columns_[size_t(column)].reset();
  }
  return true;
}

const tVorldata* ColumnMap::at(int column) const {
  if (column < 0 || column >= kColumns || !columns_[size_t(column)]) return nullptr;
  return &*columns_[size_t(column)];
}

bool ColumnMap::empty() const {
  for (const auto& column : columns_) {
    if (column) return false;
  }
  return true;
}

void ColumnMap::insert(int column) {
  if (column < 0 || column >= kColumns) return;
  // Shifts from the right end so that each entry is copied before it is overwritten. For example,
  // insert(2) drops entry 256, moves 255 to 256 and so on down to 2 to 3, then empties slot 2.
  for (int c = kColumns - 1; c > column; --c) columns_[size_t(c)] = columns_[size_t(c - 1)];
  columns_[size_t(column)].reset();
}

void ColumnMap::erase(int column) {
  if (column < 0 || column >= kColumns) return;
  // Mirrors insert: each entry after `column` moves one place left, and the last slot is emptied
  // because nothing follows it.
  for (int c = column; c + 1 < kColumns; ++c) columns_[size_t(c)] = columns_[size_t(c + 1)];
  columns_[kColumns - 1].reset();
}

int ColumnOf(const ColumnMap& map, int groupNumber, int number, const QString& name) {
  for (int c = 0; c < ColumnMap::kColumns; ++c) {
    const tVorldata* node = map.at(c);
    if (node == nullptr || node->groupNumber != groupNumber) continue;
    // The scan runs from column 0, so the leftmost column wins when several columns map the same
    // field.
    if (groupNumber == 0 ? node->name == name : node->number == number) return c;
  }
  return -1;
}

namespace {

void fillField(Field& field, const ColumnMap& map, const std::vector<QString>& cells, int groupNumber, int number) {
  const int column = ColumnOf(map, groupNumber, number, field.name);
  if (column < 0) return;
  // A record shorter than the mapped column gives the field an empty value rather than reading
  // past `cells`.
  field.value = size_t(column) < cells.size() ? cells[size_t(column)] : QString();
}

}  // namespace

void FillDocument(tBazaLight& model, const ColumnMap& map, const std::vector<QString>& cells) {
  ClearDocument(model);
  // Top-level fields are group 0 and matched by name. Group and field numbers are 1-based, which
  // is why `g + 1` and `i + 1` are passed.
  for (size_t i = 0; i < model.fields.size(); ++i) fillField(model.fields[i], map, cells, 0, int(i) + 1);
  for (size_t g = 0; g < model.groups.size(); ++g) {
    // Only the first instance of each group is filled.
    Group& instance = model.groups[g].instances.front();
    for (size_t i = 0; i < instance.fields.size(); ++i) fillField(instance.fields[i], map, cells, int(g) + 1, int(i) + 1);
  }
}

void TakeDefaults(tBazaLight& to, const tBazaLight& from) {
  auto take = [](std::vector<Field>& target, const std::vector<Field>& source) {
    for (Field& field : target) {
      for (const Field& other : source) {
        // If `source` has several fields with this name, the last one's default is kept.
        if (other.name == field.name) field.defaultValue = other.defaultValue;
      }
    }
  };
  take(to.fields, from.fields);
  for (GroupSlot& slot : to.groups) {
    for (const GroupSlot& other : from.groups) {
      if (other.definition().name == slot.definition().name) {
        // Groups are matched by name, and the defaults come from the other model's group
        // definition, not from its instances.
        take(slot.instances.front().fields, other.definition().fields);
      }
    }
  }
}

std::unique_ptr<tBazaLight> ImportModel(const tBazaLight& editModel) {
  // The new model shares the editing model's server and loads the structure by table name before
  // the defaults are copied into it.
  auto model = std::make_unique<tBazaLight>(editModel.server());
  model->LoadStructure(editModel.tableName);
  TakeDefaults(*model, editModel);
  return model;
}

ImportRun::ImportRun(tBazaLight& model, int batchRecords, const QString& logPath, bool logAnswers)
    : model_(model), batchRecords_(batchRecords > 0 ? batchRecords : 1), logAnswers_(logAnswers), log_(logPath) {
  // If the log cannot be opened, every later log write is skipped silently.
  if (log_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    logLine(t(wbtexts::kLogStart) + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
  }
}

ImportRun::~ImportRun() { log_.close(); }

void ImportRun::logBytes(const std::string& bytes) {
  if (!log_.isOpen()) return;
  log_.write(bytes.data(), qint64(bytes.size()));
  // Each entry ends with CRLF and is flushed at once, so the log is complete up to the last
  // document handled.
  log_.write("\r\n", 2);
  log_.flush();
}

void ImportRun::logLine(const QString& line) {
  // The log is CP1251; a character it cannot hold is written as "?".
  std::string bytes;
  (void)wire::toCp1251(line, bytes);
  logBytes(bytes);
}

void ImportRun::refuse(long long position, const QString& why) {
  ++refused_;
  logLine(t(wbtexts::kLogDocument) + QString::number(position) + t(wbtexts::kLogNotStored) + why);
}

bool ImportRun::add(const std::string& text, long long position) {
  // Once the run has ended, no document is accepted or sent.
  if (ended_) return false;
  if (!firstSent_) {
    firstSent_ = true;
    // The first document goes alone: a refusal here usually means every
    // document will be refused, so the user is asked.
    ++counted_;
    std::string bytes;
    const int status = ExecRequestBytes(model_.server(), text, bytes);
    if (logAnswers_) logBytes(bytes);
    // The request client has already told the user, so no question is asked. The document counts
    // as refused and the run ends.
    if (status == kServerLost || FailureReported(wire::fromCp1251(bytes))) {
      ++refused_;
      ended_ = true;
      return false;
    }
    if (!answer::failed(bytes)) {
      ++stored_;
      return true;
    }
    const QString answerText = wire::fromCp1251(bytes);
    refuse(position, ServerMessageText(&model_, answerText));
    // When the server is in its error state, the run ends without asking, since nothing more would
    // be stored.
    if (answerText.contains(t(wbtexts::kServerErrorState))) {
      ShowServerMessage(&model_, answerText);
      ended_ = true;
      return false;
    }
    ShowServerMessage(&model_, answerText);
    // Yes keeps the run going, with this first document counted as refused.
    if (!messages::askYesNo(firstQuestion_.isEmpty() ? t(wbtexts::kContinueLoad) : firstQuestion_)) {
      ended_ = true;
      return false;
    }
    return true;
  }
  texts_.push_back(text);
  positions_.push_back(position);
  // The 2 counts the CRLF that joins this text to the next one in the request.
  batchSize_ += text.size() + 2;
  // The check uses the count before this document is counted. With batchRecords 100, the first
  // batch goes at 400 batched documents and later batches every 100. With kBatchesByCaller, only
  // the byte limit or a flush sends a batch.
  const bool full = (counted_ >= 400 && counted_ % batchRecords_ == 0) || batchSize_ >= kBatchBytes;
  ++counted_;
  return full ? sendBatch() : true;
}

bool ImportRun::sendBatch() {
  size_t from = 0;
  bool go = true;
  while (from < texts_.size()) {
    std::string request;
    // Each pass rebuilds the request from `from`, so a resend carries only the documents after the
    // refused one.
    for (size_t i = from; i < texts_.size(); ++i) {
      if (i > from) request += "\r\n";
      request += texts_[i];
    }
    std::string bytes;
    const int status = ExecRequestBytes(model_.server(), request, bytes);
    if (logAnswers_) logBytes(bytes);
    const size_t rest = texts_.size() - from;
    if (status == kServerLost || FailureReported(wire::fromCp1251(bytes))) {
      // The user has been told; what the server did with the batch is unknown.
      for (size_t i = from; i < texts_.size(); ++i) refuse(positions_[i], wire::fromCp1251(bytes));
      go = false;
      break;
    }
    if (!answer::failed(bytes)) {
      stored_ += (long long)rest;
      break;
    }
    batchRefused_ = true;
    // The count is capped at `rest` so it never runs past the batch. For example, with rest 10 and
    // done 3, three documents are stored, the fourth is refused, and the fifth onward are sent
    // again.
    const size_t done = std::min(answer::addBlocks(bytes), rest);
    stored_ += (long long)done;
    const QString answerText = wire::fromCp1251(bytes);
    if (answerText.contains(t(wbtexts::kServerErrorState))) {
      // Nothing more is stored until the server is restarted.
      for (size_t i = from + done; i < texts_.size(); ++i) refuse(positions_[i], ServerMessageText(&model_, answerText));
      ShowServerMessage(&model_, answerText);
      go = false;
      break;
    }
    refuse(positions_[from + done], ServerMessageText(&model_, answerText));
    // Skips the refused document. The loop ends once every document of the batch is accounted for.
    from += done + 1;
  }
  // The batch is emptied whatever happened to it.
  texts_.clear();
  positions_.clear();
  batchSize_ = 0;
  if (!go) ended_ = true;
  return go;
}

bool ImportRun::finish(bool commit) {
  // Waiting documents are sent first; if that fails, the run ends and no commit is sent.
  if (!ended_ && !texts_.empty() && !sendBatch()) return false;
  // A run that has ended, or a call without `commit`, gives false and sends no commit.
  if (ended_ || !commit) return false;
  QString answerText;
  ExecRequest(model_.server(), QStringLiteral("commit;"), answerText);
  if (logAnswers_) logLine(answerText);
  if (answer::failed(answerText)) {
    logLine(ServerMessageText(&model_, answerText));
    ShowServerMessage(&model_, answerText);
    ended_ = true;
    return false;
  }
  return true;
}

QString ImportRun::summary(bool stopped) const {
  // Stopped by the user wins over cut short, which wins over done.
  QString text = t(stopped ? wbtexts::kLoadStopped : (ended_ ? wbtexts::kLoadCut : wbtexts::kLoadDone));
  text += t(wbtexts::kLoadStored) + QString::number(stored_);
  if (refused_ > 0) {
    text += t(wbtexts::kLoadRefused) + QString::number(refused_) + t(wbtexts::kLoadSeeLog) + log_.fileName();
  }
  text += QLatin1Char('.');
  // An ended run never sent its commit, so the summary says so.
  if (ended_) text += t(wbtexts::kLoadNotCommitted);
  return text;
}
