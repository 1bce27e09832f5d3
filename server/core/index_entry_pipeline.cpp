// The background threads that enter index tasks, and the queue they share
// with the lane (see index_entry_pipeline.h).
#include "core/index_entry_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/texts.h"
#include "storage/disk_or_memory_error.h"
#include "storage/merge_pool.h"

namespace {

size_t defaultThreads() {
  const size_t processors = std::thread::hardware_concurrency();
  return std::clamp<size_t>(processors, 1, 4);
}

std::atomic<size_t> g_threads{defaultThreads()};

// The process's one set of entry threads and the queue of the running
// pipeline. The threads are started on first use and live as long as the
// process; between pipelines they sleep.
class EntryWorkers {
 public:
  static EntryWorkers& shared() {
    static EntryWorkers* workers = new EntryWorkers;
    return *workers;
  }

  // Starts threads until there are `count`; the number there are, which is
  // short when the system refuses one.
  size_t ensureThreads(size_t count) {
    std::lock_guard lock(mutex_);
    try {
      while (threadCount_ < count) {
        std::thread([this] { work(); }).detach();
        ++threadCount_;
      }
    } catch (const std::system_error&) {
    }
    return threadCount_;
  }

  void submit(std::vector<IndexTask> tasks, size_t heldBytes, const StatementMark& mark) {
    if (tasks.empty()) return;
    std::unique_lock lock(mutex_);
    laneWake_.wait(lock, [&] {
      return pending_.empty() ||
             (queue_.size() + tasks.size() <= IndexEntryPipeline::kMaxQueuedTasks &&
              heldBytes_ + heldBytes <= IndexEntryPipeline::kMaxHeldBytes);
    });
    const uint64_t statement = nextStatement_++;
    pending_.push_back({statement, mark, tasks.size(), heldBytes});
    heldBytes_ += heldBytes;
    for (IndexTask& task : tasks) {
      queue_.push_back({task.index, std::move(task.run), std::move(task.prepare), statement});
    }
    workReady_.notify_all();
  }

  bool failed() {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
  }

  std::optional<IndexEntryPipeline::Failure> finish() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (std::optional<Work> work = findWork()) {
        perform(*work, lock);
      } else if (pending_.empty()) {
        break;
      } else {
        laneWake_.wait(lock);
      }
    }
    std::optional<IndexEntryPipeline::Failure> failure = std::move(failure_);
    failure_.reset();
    nextStatement_ = 0;
    return failure;
  }

 private:
  struct Queued {
    const void* index;
    std::function<void()> run;
    std::function<void()> prepare;  // empty once taken, or when there is none
    uint64_t statement;
    bool preparing = false;
  };
  using Place = std::list<Queued>::iterator;
  // A piece of work a thread has found: preparing a task, or running one.
  struct Work {
    Place task;
    bool prepare;
  };
  // A statement whose tasks have not all run; kept in submission order.
  struct Pending {
    uint64_t statement;
    StatementMark mark;
    size_t tasksLeft;
    size_t heldBytes;
  };

  void work() {
    // The pools' scratch buffers are the lane's; this thread brings its own.
    pool_thread_scratch scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (std::optional<Work> work = findWork()) {
        perform(*work, lock, &scratch);
      } else {
        workReady_.wait(lock);
      }
    }
  }

  // The first work in queue order: preparing a task that has not been (any
  // index), or running a prepared task whose index no thread is entering.
  // A task of an index blocks the later ones of that index, so each index's
  // tasks run in order.
  std::optional<Work> findWork() {
    blocked_.assign(busy_.begin(), busy_.end());
    for (Place task = queue_.begin(); task != queue_.end(); ++task) {
      if (task->prepare) return Work{task, true};
      const bool blocked = std::find(blocked_.begin(), blocked_.end(), task->index) != blocked_.end();
      if (blocked) continue;
      if (!task->preparing) return Work{task, false};
      blocked_.push_back(task->index);
    }
    return std::nullopt;
  }

  void perform(const Work& work, std::unique_lock<std::mutex>& lock,
               pool_thread_scratch* scratch = nullptr) {
    if (work.prepare) {
      prepareTask(work.task, lock);
    } else {
      Queued taken = std::move(*work.task);
      queue_.erase(work.task);
      busy_.push_back(taken.index);
      runTask(std::move(taken), lock, scratch);
    }
  }

  // Prepares a task without the lock. It stays queued, and its place stays
  // valid: a task being prepared is never taken to run. A preparation that
  // fails leaves the whole work to the run.
  void prepareTask(Place task, std::unique_lock<std::mutex>& lock) {
    std::function<void()> prepare = std::move(task->prepare);
    task->prepare = nullptr;
    task->preparing = true;
    const bool skip = failure_.has_value();
    lock.unlock();
    if (!skip) {
      try {
        prepare();
      } catch (...) {
      }
    }
    prepare = nullptr;
    lock.lock();
    task->preparing = false;
    workReady_.notify_one();
    laneWake_.notify_one();
  }

  // Runs a taken task without the lock, unless an earlier one failed; on a
  // thread other than the lane, with that thread's scratch buffers.
  void runTask(Queued task, std::unique_lock<std::mutex>& lock,
               pool_thread_scratch* scratch = nullptr) {
    const bool skip = failure_.has_value();
    lock.unlock();
    std::exception_ptr error;
    if (!skip) {
      try {
        storage_error reserved = em_no_errors;
        if (scratch != nullptr && !scratch->reserve(reserved)) {
          throw DiskOrMemoryError(texts::oem(texts::kIndexError));
        }
        task.run();
      } catch (...) {
        error = std::current_exception();
      }
    }
    task.run = nullptr;  // lets go of what it kept alive, outside the lock
    task.prepare = nullptr;
    lock.lock();
    busy_.erase(std::find(busy_.begin(), busy_.end(), task.index));
    Pending& pending = pending_[task.statement - pending_.front().statement];
    if (error && (!failure_ || task.statement < failedStatement_)) {
      failure_ = IndexEntryPipeline::Failure{pending.mark, error};
      failedStatement_ = task.statement;
    }
    if (--pending.tasksLeft == 0) {
      while (!pending_.empty() && pending_.front().tasksLeft == 0) {
        heldBytes_ -= pending_.front().heldBytes;
        pending_.pop_front();
      }
    }
    // The index is free again, and there may be room in the queue.
    workReady_.notify_one();
    laneWake_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable workReady_;  // the entry threads wait here
  std::condition_variable laneWake_;   // the lane waits here
  std::list<Queued> queue_;
  std::vector<const void*> busy_;     // indexes whose task is running
  std::vector<const void*> blocked_;  // findWork's own, kept for its memory
  std::deque<Pending> pending_;
  size_t heldBytes_ = 0;
  uint64_t nextStatement_ = 0;
  std::optional<IndexEntryPipeline::Failure> failure_;
  uint64_t failedStatement_ = 0;
  size_t threadCount_ = 0;
};

}  // namespace

void IndexEntryPipeline::setThreads(size_t threads) {
  g_threads = std::min(threads, kMaxThreads);
}

size_t IndexEntryPipeline::threads() { return g_threads; }

IndexEntryPipeline::IndexEntryPipeline()
    : inline_(g_threads == 0 || EntryWorkers::shared().ensureThreads(g_threads) == 0) {}

IndexEntryPipeline::~IndexEntryPipeline() {
  if (!finished_) finish();
}

void IndexEntryPipeline::submit(std::vector<IndexTask> tasks, size_t heldBytes,
                                const StatementMark& mark) {
  if (inline_) {
    for (IndexTask& task : tasks) task.run();
    return;
  }
  EntryWorkers::shared().submit(std::move(tasks), heldBytes, mark);
}

bool IndexEntryPipeline::failed() const { return !inline_ && EntryWorkers::shared().failed(); }

std::optional<IndexEntryPipeline::Failure> IndexEntryPipeline::finish() {
  finished_ = true;
  if (inline_) return std::nullopt;
  return EntryWorkers::shared().finish();
}
