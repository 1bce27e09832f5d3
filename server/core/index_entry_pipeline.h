// The index work of an add request, done beside the lane. The lane reads,
// checks and stores one statement after another; the entries each statement
// makes in the table's indexes are handed here as one task per index, and
// background threads enter them while the lane goes on with the next
// statements. At the end of the request the lane waits for every task,
// entering what is left itself, so a request is answered only once all its
// entries are in, and the next request finds the indexes exactly as if the
// entries had gone in one statement at a time.
//
// Invariants:
// - The tasks of one index run one at a time, in the order they were
//   submitted, each after its preparation if it has one; tasks of different
//   indexes, and preparations, may run at once. Indexes share
//   nothing but the storage caches, which take their own locks, and the
//   pools' scratch buffers, of which each entry thread has its own.
// - At most kMaxQueuedTasks tasks, holding at most kMaxHeldBytes of the texts
//   they keep alive, wait at a time; submit waits for room. What a
//   preparation holds is bounded by the task (table_documents.h keeps at
//   most 64 KiB of keys ahead per task).
// - Once a task has failed, no further task runs: a failed index entry puts
//   the server into its error state, and the unsaved work goes with it.
//   finish reports the failure of the earliest statement that failed,
//   together with the mark submitted with it, so that the request can be
//   answered as if it had stopped at that statement.
// - One pipeline at a time: only the lane makes them. With no threads set,
//   submit enters the tasks at once on the calling thread and lets their
//   failures through, as if there were no pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "lang/scanner.h"

// One index's share of a statement: `index` names the index (tasks with the
// same name run one at a time, in order), `run` enters the entries and
// throws on failure. `prepare`, when there is one, does the part of the work
// that needs no index, on any thread and before `run`, while the index is
// busy with earlier tasks; whatever it fails to do is left to `run`.
struct IndexTask {
  IndexTask(const void* name, std::function<void()> entering,
            std::function<void()> preparing = nullptr)
      : index(name), run(std::move(entering)), prepare(std::move(preparing)) {}
  const void* index;
  std::function<void()> run;
  std::function<void()> prepare;
};

// Where the request stood when a statement was submitted: its scanner and
// the length of its answer so far.
struct StatementMark {
  Scanner scanner;
  size_t answerLength = 0;
};

class IndexEntryPipeline {
 public:
  static constexpr size_t kMaxQueuedTasks = 1024;
  static constexpr size_t kMaxHeldBytes = size_t{64} << 20;
  static constexpr size_t kMaxThreads = 8;

  // The background threads of every later pipeline, 0 to kMaxThreads. Set
  // at start-up; the default is one per processor, at most 4.
  static void setThreads(size_t threads);
  static size_t threads();

  IndexEntryPipeline();
  // Waits for every task still queued or running; a failure goes unreported.
  ~IndexEntryPipeline();
  IndexEntryPipeline(const IndexEntryPipeline&) = delete;
  IndexEntryPipeline& operator=(const IndexEntryPipeline&) = delete;

  // Queues the tasks of one statement, which keep `heldBytes` of text alive
  // until they have run.
  void submit(std::vector<IndexTask> tasks, size_t heldBytes, const StatementMark& mark);

  // True once a task has failed: the statements still to come would be
  // wasted work.
  bool failed() const;

  struct Failure {
    StatementMark mark;
    std::exception_ptr error;
  };
  // Waits until every task has run, running tasks on the calling thread
  // meanwhile; the failure of the earliest failed statement, if any.
  std::optional<Failure> finish();

 private:
  bool inline_;
  bool finished_ = false;
};
