// The mixed load: one thread per client, each keeping its own list of the
// documents it added that are still current, so that its replacements never
// race with another client's.
#include "load/mixed_load.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "client/answer_text.h"
#include "client/client.h"

namespace vorl {

namespace {

// The create statement uses the same #length#text# quoting that quoted() builds. The index names
// "n" and "w" are the ones the searches in client() use as n.n and title.w, so renaming one here
// breaks those requests.
const char kCreateTable[] =
    "create table loadtest alias #4#Load# {"
    " field n alias #0## : int64 { index n #5#whole#; };"
    " field title alias #0## : text { index w #5#words#; }; };";

const char* const kWords[] = {"alpha", "beta",  "gamma", "delta", "omega", "kappa", "sigma",
                              "theta", "lambda", "zeta", "ruby",  "onyx",  "amber", "coral"};

// Wraps a value as #length#value#, where length is the byte count: "abc" becomes "#3#abc#", and ""
// becomes "#0##".
std::string quoted(const std::string& value) {
  return "#" + std::to_string(value.size()) + "#" + value + "#";
}

// The title is six words from kWords drawn with the caller's generator, so the same seed gives the
// same titles. For example, n = 7 gives "document { field n = #1#7#; field title = #…#; }".
std::string document(uint64_t n, std::mt19937& random) {
  std::string title;
  for (int i = 0; i < 6; ++i) {
    if (i) title += ' ';
    title += kWords[random() % std::size(kWords)];
  }
  return "document { field n = " + quoted(std::to_string(n)) + "; field title = " +
         quoted(title) + "; }";
}

// The number of "OK\r\ndocument N\r\n" blocks of an add answer, appending
// their numbers.
void addedNumbers(const std::string& answer, std::vector<uint32_t>& into) {
  const std::string mark = "OK\r\ndocument ";
  // Each search resumes one byte past the previous mark, so every mark counts once. std::stoul
  // reads the digits after the mark and stops at the "\r\n". An answer without the mark appends
  // nothing.
  for (size_t at = answer.find(mark); at != std::string::npos; at = answer.find(mark, at + 1)) {
    into.push_back(static_cast<uint32_t>(std::stoul(answer.substr(at + mark.size()))));
  }
}

// One run shares three things among the client threads: the options (by reference, so they must
// outlive the run), a deadline set before any thread starts, and a report that every thread
// updates under mutex_.
class LoadRun {
 public:
  explicit LoadRun(const LoadOptions& options) : options_(options) {}

  // prepare() must finish before memory is sampled, so the "before" figure is taken after the
  // warm-up. deadline_ is set before the threads start, because they read it without the lock. All
  // threads are joined before report_ is read, so it needs no lock here.
  LoadReport run() {
    prepare();
    report_.rssBeforeKiB = residentKiB(options_.serverPid);
    const auto start = std::chrono::steady_clock::now();
    deadline_ = start + options_.duration;
    std::vector<std::thread> threads;
    for (int i = 0; i < options_.clients; ++i) threads.emplace_back([this, i] { client(i); });
    for (std::thread& t : threads) t.join();
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_.rssAfterKiB = residentKiB(options_.serverPid);
    return report_;
  }

 private:
  // Each call makes its own Client with a 120-second timeout, so each thread has its own
  // connection.
  Client connect() const {
    Client c(options_.host, options_.port, options_.user, options_.password);
    c.setTimeout(std::chrono::seconds(120));
    return c;
  }

  void prepare() {
    Client c = connect();
    Answer names = c.request("get table names;");
    // The table counts as present when its name followed by CRLF appears in the names answer. An
    // existing table is reused with its documents from earlier runs.
    if (names.text.find("loadtest\r\n") == std::string::npos) {
      Answer created = c.request(kCreateTable);
      if (!created.ok()) throw ClientError("cannot create the table: " + displayText(created.text));
    }
    // Warm-up: a few documents, so that reads and replacements have work.
    std::mt19937 random(options_.seed);
    std::string batch;
    for (int i = 0; i < 50; ++i) batch += "add " + document(i, random) + " to table loadtest;";
    for (const std::string& statement : {batch, std::string("commit;")}) {
      const Answer answer = c.request(statement);
      if (answer.error()) throw ClientError("warm-up: " + displayText(answer.text));
    }
  }

  // Every answer counts as a request. An error answer adds to errors and keeps the display text of
  // the first five. Otherwise `amount` is added to the report field chosen by the member pointer,
  // for example &LoadReport::documentsAdded with 20 for a batch.
  void note(const Answer& answer, uint64_t LoadReport::*counter, uint64_t amount = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++report_.requests;
    if (answer.error()) {
      ++report_.errors;
      if (report_.firstErrors.size() < 5) report_.firstErrors.push_back(displayText(answer.text));
    } else {
      report_.*counter += amount;
    }
  }

  void client(int id) {
    // The seed times 7919 plus the id gives each client its own repeatable sequence. next starts
    // at 1000000 × (id + 1), so client 0 numbers from 1000000 and client 1 from 2000000.
    std::mt19937 random(options_.seed * 7919 + id);
    std::vector<uint32_t> mine;
    uint64_t next = 1000000ull * (id + 1);
    auto lastCommit = std::chrono::steady_clock::now();
    try {
      Client c = connect();
      while (std::chrono::steady_clock::now() < deadline_) {
        // pick is in 0..99: below 40 is a batch add, 40–49 a replacement, 50–74 a read, 75–87 a
        // prefix search, and 88–99 a range search. A replacement with an empty list falls through
        // to the read branch, because pick is still below 75.
        const unsigned pick = static_cast<unsigned>(random() % 100);
        if (pick < 40) {
          std::string batch;
          for (int i = 0; i < 20; ++i) batch += "add " + document(next++, random) + " to table loadtest;";
          Answer a = c.request(batch);
          // Numbers are taken even from an error answer, and note() counts 20 documents however
          // many numbers came back.
          addedNumbers(a.text, mine);
          note(a, &LoadReport::documentsAdded, 20);
        } else if (pick < 50 && !mine.empty()) {
          const size_t at = random() % mine.size();
          Answer a = c.request("add " + document(next++, random) + " to table loadtest replacing " +
                               std::to_string(mine[at]) + ";");
          // The old number leaves the list whether or not the replacement succeeded, and the new
          // one is appended from the answer. The list therefore holds only this client's documents
          // that are still current.
          mine.erase(mine.begin() + static_cast<long>(at));
          addedNumbers(a.text, mine);
          note(a, &LoadReport::replacements);
        } else if (pick < 75) {
          // Before this client has any document of its own, it reads document 0.
          const uint32_t number = mine.empty() ? 0 : mine[random() % mine.size()];
          note(c.request("get document " + std::to_string(number) + " from table loadtest;"),
               &LoadReport::reads);
        } else if (pick < 88) {
          // The prefix is the first three letters of a random word: "alpha" gives "alp", quoted as
          // #3#alp#.
          note(c.request("select from loadtest where title.w prefix " +
                         quoted(std::string(kWords[random() % std::size(kWords)]).substr(0, 3)) +
                         " and n.n >= #1#0#;"),
               &LoadReport::searches);
        } else {
          // The range runs from a start in 0..999 to an end in 2000000..2999999.
          note(c.request("select from loadtest where n.n range " + quoted(std::to_string(random() % 1000)) +
                         " to " + quoted(std::to_string(2000000 + random() % 1000000)) + ";"),
               &LoadReport::searches);
        }
        // Only client 0 commits, once commitEvery has passed since its last commit or since its
        // thread began. lastCommit is taken after the answer, so each interval counts from the end
        // of the previous commit.
        if (id == 0 && std::chrono::steady_clock::now() - lastCommit >= options_.commitEvery) {
          note(c.request("commit;"), &LoadReport::commits);
          lastCommit = std::chrono::steady_clock::now();
        }
      }
    } catch (const ClientError& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++report_.errors;
      if (report_.firstErrors.size() < 5) report_.firstErrors.push_back(e.what());
    }
  }

  const LoadOptions& options_;
  std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  LoadReport report_;
};

}  // namespace

// Returns the number after "VmRSS:" in /proc/PID/status, which that file gives in kB. The result
// is 0 for a pid of 0 or less, an unreadable file, or a missing line. rfind with position 0 is a
// prefix test, and std::stol skips the spaces before the number.
long residentKiB(int pid) {
  if (pid <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::string LoadReport::text() const {
  std::ostringstream out;
  out << "requests " << requests << " in " << seconds << " s (" << requestsPerSecond()
      << " per second): " << documentsAdded << " documents added, " << replacements
      << " replaced, " << reads << " reads, " << searches << " searches, " << commits
      << " commits; errors " << errors << "\n";
  // The memory line appears only when memory was sampled, which means a serverPid was given.
  if (rssBeforeKiB > 0) {
    out << "server memory " << rssBeforeKiB << " KiB after warm-up, " << rssAfterKiB
        << " KiB at the end\n";
  }
  for (const std::string& e : firstErrors) out << "error: " << e << "\n";
  return out.str();
}

// Each call makes a fresh LoadRun; the options reference stays valid because run() finishes within
// this call.
LoadReport runMixedLoad(const LoadOptions& options) { return LoadRun(options).run(); }

}  // namespace vorl
