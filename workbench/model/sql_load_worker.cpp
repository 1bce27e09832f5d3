// SqlLoadWorker: reads an SQL import's records on a thread of its own and hands their documents over in chunks.
#include "model/sql_load_worker.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <chrono>

SqlLoadWorker::SqlLoadWorker(QString connection, QString query, sqlsource::DocumentPlan plan)
    : connection_(std::move(connection)), query_(std::move(query)), plan_(std::move(plan)) {}

// Abandoning first wakes a worker blocked in `hand` on a full queue; without it `wait` could block
// for ever.
SqlLoadWorker::~SqlLoadWorker() {
  abandon();
  wait();
}

// `run` executes on the new QThread, which `thread_` owns.
void SqlLoadWorker::start() {
  thread_.reset(QThread::create([this] { run(); }));
  thread_->start();
}

void SqlLoadWorker::abandon() {
  // `stop_` is set before the mutex is taken, so the read loop sees it between records even while
  // this call waits for the lock.
  stop_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  chunks_.clear();
  changed_.notify_all();
}

void SqlLoadWorker::wait() {
  if (thread_) thread_->wait();
}

// The call returns false on a timeout, and also when the worker has finished with nothing queued.
// The notify after the pop wakes a worker waiting in `hand` for room.
bool SqlLoadWorker::take(std::vector<Item>& chunk, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !chunks_.empty() || finished_; });
  if (chunks_.empty()) return false;
  chunk = std::move(chunks_.front());
  chunks_.pop_front();
  changed_.notify_all();
  return true;
}

bool SqlLoadWorker::done() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_ && chunks_.empty();
}

QString SqlLoadWorker::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// The call blocks while `kQueuedChunks` (2) chunks already wait. When abandoned it returns false
// without taking the chunk. After a hand-over `chunk` is cleared so the caller can fill it again.
bool SqlLoadWorker::hand(std::vector<Item>& chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return abandoned_ || chunks_.size() < kQueuedChunks; });
  if (abandoned_) return false;
  chunks_.push_back(std::move(chunk));
  chunk.clear();
  changed_.notify_all();
  return true;
}

void SqlLoadWorker::run() {
  // The clone gets its own name, "-load" appended to the preview's connection name, so it never
  // replaces the preview's connection.
  const QString clone = connection_ + QStringLiteral("-load");
  QString error;
  if (sqlsource::OpenClone(connection_, clone, error)) {
    {
      QSqlQuery query(QSqlDatabase::database(clone, false));
      query.setForwardOnly(true);
      if (!query.exec(query_)) {
        error = query.lastError().text();
      } else {
        const QSqlRecord shape = query.record();
        QStringList columns;
        for (int c = 0; c < shape.count(); ++c) columns << shape.fieldName(c);
        // Columns past the map cannot be assigned: they are not read.
        const int read = std::min(shape.count(), ColumnMap::kColumns);
        std::vector<Item> chunk;
        size_t bytes = 0;
        std::vector<QVariant> record(static_cast<size_t>(read));
        bool go = true;
        while (go && !stop_ && query.next()) {
          Item item;
          // Rows are numbered from 1 and count every record read, refused ones included.
          item.row = ++rows_;
          for (int c = 0; c < read; ++c) record[size_t(c)] = query.value(c);
          // A refused record stays in the chunk with empty text and its refusal text, so the
          // window can report it by row number.
          if (!sqlsource::BuildDocument(plan_, record, columns, item.row, item.text, item.refusal)) item.text.clear();
          bytes += item.text.size();
          chunk.push_back(std::move(item));
          // A chunk is handed over at 1000 records or 4 MiB of document text, whichever comes
          // first; the byte count restarts for each chunk.
          if (chunk.size() >= kChunkRecords || bytes >= kChunkBytes) {
            go = hand(chunk);
            bytes = 0;
          }
        }
        // After an abandon neither the driver's error nor the rest of the chunk matter, so both
        // are skipped.
        if (go && query.lastError().isValid()) error = query.lastError().text();
        // What was read before a stop is still handed over.
        if (go && !chunk.empty()) hand(chunk);
      }
    }
    sqlsource::Close(clone);
  }
  // Every path, including a failed clone or query, ends here, so `take` and `done` never wait on a
  // worker that has ended.
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = error;
  finished_ = true;
  changed_.notify_all();
}
