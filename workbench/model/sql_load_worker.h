// SqlLoadWorker: the thread that reads an SQL import's query and turns its
// records into "add document" texts, handing them to the window's thread
// in chunks. The window's thread sends them (the server connection, the
// status panes and the message boxes belong to it).
//
// The worker opens its own clone of the preview's connection (a Qt SQL
// connection belongs to the thread that opened it) and closes it before it
// ends. At most `kQueuedChunks` chunks wait for the window, so memory stays
// bounded however large the source. A stop takes effect between records:
// the chunk collected so far is still handed over. `abandon` drops
// whatever waits and ends the worker at its next record (the load ended,
// or the window goes); the destructor abandons and waits for the thread.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/sql_source.h"

class QThread;

class SqlLoadWorker {
 public:
  // A chunk is handed over at this many records or at this many bytes.
  static constexpr size_t kChunkRecords = 1000;
  static constexpr size_t kChunkBytes = size_t(4) << 20;
  static constexpr size_t kQueuedChunks = 2;

  // One record: its number in the result (from 1) and its document text,
  // or why it has none.
  struct Item {
    long long row = 0;
    std::string text;
    QString refusal;  // not empty: the record gives no document
  };

  SqlLoadWorker(QString connection, QString query, sqlsource::DocumentPlan plan);
  ~SqlLoadWorker();
  SqlLoadWorker(const SqlLoadWorker&) = delete;
  SqlLoadWorker& operator=(const SqlLoadWorker&) = delete;

  void start();
  // Asks the worker to stop after the record it is on.
  void stop() { stop_ = true; }
  // Drops the waiting chunks and ends the worker at its next record.
  void abandon();
  // Waits up to `milliseconds` for a chunk; false when none came.
  bool take(std::vector<Item>& chunk, int milliseconds);
  // The worker has ended and every chunk has been taken.
  bool done();
  // Waits for the thread to end.
  void wait();
  // The driver's text when the source could not be read (after `done`).
  QString error();
  long long rowsRead() const { return rows_; }

 private:
  void run();
  bool hand(std::vector<Item>& chunk);

  QString connection_;
  QString query_;
  sqlsource::DocumentPlan plan_;
  std::unique_ptr<QThread> thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> rows_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Item>> chunks_;
  bool abandoned_ = false;
  bool finished_ = false;
  QString error_;
};
