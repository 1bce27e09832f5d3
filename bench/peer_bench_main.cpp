// The benchmark against SQLite and PostgreSQL: loads the same corpus into
// vorl, SQLite and PostgreSQL in the same run, asks them the same questions,
// checks that they give the same answers, and writes the report.
//
//   peer_bench --server PATH --work FOLDER [--mode small|full|huge]
//              [--stages N,N,...] [--clients C,C,...] [--out FOLDER]
//              [--engines vorl,sqlite,postgres] [--replace K]
//              [--queries Q] [--seconds S] [--batch B] [--repeats R]
//              [--mixed N] [--point-only]
//
// Between loading and asking, every engine settles (what its documentation
// advises: statistics, vacuum, checkpoint) and the harness waits until its
// processes are idle, so no engine's background work lands on another's
// questions. Each question set runs `repeats` times; the report gives the
// spread. The mixed workload has one writer add N documents at full speed
// while `clients` readers ask the questions. Given several client counts,
// every question is asked by the first count, and the point question again
// by each further count (one connection per client for every engine).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "bench_results.h"
#include "process_usage.h"
#include "client/loopback.h"
#include "process/child_process.h"
#include "postgres_engine.h"
#include "sqlite_engine.h"
#include "vorl_engine.h"

namespace bench {
namespace {

// Load batches never cross a multiple of this count, and each multiple is a commit point for every
// engine.
constexpr uint64_t kCommitEvery = 50000;
// The load-rate plot gets one point per engine every this many documents.
constexpr uint64_t kWindow = 10000;

struct Options {
  std::string mode = "small";
  std::vector<uint64_t> stages;
  unsigned clients = 4;               // the first of clientCounts
  std::vector<unsigned> clientCounts;  // the point question is asked by each
  std::string server;
  std::string work;
  std::string out;
  std::vector<std::string> engines = {"vorl", "sqlite", "postgres"};
  uint64_t replace = 10000;
  size_t queries = 0;     // per question and engine
  double seconds = 0;     // cap per question and engine
  // No option sets this; only the mode defaults in parse do. It is the number of distinct queries
  // made per kind at each stage.
  size_t instances = 0;   // parameter sets per question
  size_t batch = 300;
  size_t repeats = 3;     // runs of each question set
  uint64_t mixed = 0;     // documents the mixed workload's writer adds
  std::vector<std::string> serverOptions;  // passed on to vorl's server
  std::string indexOptions;                // after each vorl index's kind
  uint64_t memoryMiB = 0;  // what the peers may count on (0: the machine's)
  bool pointOnly = false;  // time the point question only (the others are still checked)
};

// Empty items are dropped, so "4,,16" gives {4, 16}.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// With status 0 (from --help) the text goes to stdout, otherwise to stderr; the process always
// exits here.
[[noreturn]] void usage(const std::string& why, int status = 2) {
  (status == 0 ? std::cout : std::cerr)
      << (why.empty() ? "" : "peer_bench: " + why + "\n")
      << "usage: peer_bench --server PATH --work FOLDER [--mode small|full|huge] [--stages N,...] "
               "[--clients C,...] [--out FOLDER] [--engines vorl,sqlite,postgres] [--replace K] [--queries Q] "
               "[--seconds S] [--batch B] [--repeats R] [--mixed N] [--server-option ARG]... [--index-options TEXT] "
               "[--memory MIB] [--point-only]\n"
         "  --mode     small (3,000 documents), full (10^4, 10^5, 10^6) or huge (also 10^7)\n"
         "  --stages   table sizes at which the questions are asked (overrides the mode's)\n"
         "  --clients  concurrent clients asking the questions; a list asks the point question again\n"
         "             with each further count (4,16)\n"
         "  --work     folder for the databases (on the disk to measure)\n"
         "  --out      folder of the report (WORK/results)\n"
         "  --engines  which databases to run (vorl,sqlite,postgres)\n"
         "  --replace  documents replaced by new versions at the end (10000, at most a fifth)\n"
         "  --queries, --seconds  questions per kind and engine, and the time cap for them\n"
         "  --batch    documents per load request or transaction (300)\n"
         "  --repeats  runs of each question set, for the spread (3)\n"
         "  --mixed    documents one writer adds while the clients ask (small 600, full 50000; 0: none)\n"
         "  --server-option  one more argument for vorl's server (repeat for each, e.g. --table-memory 0)\n"
         "  --index-options  options after each vorl index's kind, e.g. \"size=16 mult=10\" (64 KiB clusters,\n"
         "                   as the workbench's design wizard makes them); default none (1 MiB clusters)\n"
         "  --memory   MiB the peers are tuned for (default the machine's; vorl reads its control group)\n"
         "  --point-only  time only the point question (every question is still asked once and compared)\n";
  std::exit(status);
}

Options parse(int argc, char** argv) {
  Options o;
  bool mixedSet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument as this option's value by advancing i, or exits with usage when
    // none is left.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--help" || a == "-h") usage("", 0);
    // A repeated option keeps its last value, except --stages and --server-option, which append.
    if (a == "--mode") o.mode = value();
    else if (a == "--stages") for (auto& s : split(value())) o.stages.push_back(std::stoull(s));
    else if (a == "--clients") {
      // A later --clients replaces any earlier list instead of adding to it.
      o.clientCounts.clear();
      for (auto& c : split(value())) o.clientCounts.push_back(static_cast<unsigned>(std::stoul(c)));
    }
    else if (a == "--server") o.server = value();
    else if (a == "--work") o.work = value();
    else if (a == "--out") o.out = value();
    else if (a == "--engines") o.engines = split(value());
    else if (a == "--replace") o.replace = std::stoull(value());
    else if (a == "--queries") o.queries = std::stoul(value());
    else if (a == "--seconds") o.seconds = std::stod(value());
    else if (a == "--batch") o.batch = std::stoul(value());
    else if (a == "--memory") o.memoryMiB = std::stoull(value());
    else if (a == "--server-option") o.serverOptions.push_back(value());
    else if (a == "--index-options") o.indexOptions = value();
    else if (a == "--repeats") o.repeats = std::max<size_t>(1, std::stoul(value()));
    else if (a == "--mixed") o.mixed = std::stoull(value()), mixedSet = true;
    else if (a == "--point-only") o.pointOnly = true;
    else usage("unknown option " + a);
  }
  if (o.work.empty()) usage("--work is required");
  // Any count of 0 is rejected below, so clientCounts.front() is always at least 1.
  if (o.clientCounts.empty()) o.clientCounts = {4, 16};
  for (unsigned c : o.clientCounts) {
    if (c == 0) usage("--clients must be at least 1");
  }
  o.clients = o.clientCounts.front();
  // Mode defaults only fill values still zero or empty, so explicit options win. mixedSet is
  // needed because --mixed 0 is a deliberate value, unlike the other zero fields.
  if (o.mode == "small") {
    if (o.stages.empty()) o.stages = {3000};
    if (!o.queries) o.queries = 40;
    if (!o.seconds) o.seconds = 5;
    if (!o.instances) o.instances = 10;
    if (!mixedSet) o.mixed = 600;
  } else if (o.mode == "full" || o.mode == "huge") {
    if (o.stages.empty()) o.stages = {10000, 100000, 1000000};
    if (o.mode == "huge" && o.stages.back() < 10000000) o.stages.push_back(10000000);
    if (!o.queries) o.queries = 400;
    if (!o.seconds) o.seconds = 20;
    if (!o.instances) o.instances = 40;
    if (!mixedSet) o.mixed = 50000;
  } else {
    usage("unknown mode " + o.mode);
  }
  if (o.out.empty()) o.out = o.work + "/results";
  // Sorting lets runBenchmark grow one table stage by stage, loading only the difference each
  // time.
  std::sort(o.stages.begin(), o.stages.end());
  return o;
}

struct Running {
  std::string name;
  std::unique_ptr<Engine> engine;
};

// Each corpus entry is stored both as CP1251 and as UTF-8, in the same order. Version 0 is a
// document's first form, and replacing uses version 1.
Batch makeBatch(const Corpus& corpus, const std::vector<uint64_t>& indexes, uint32_t version) {
  Batch b;
  for (uint64_t i : indexes) {
    b.cp1251.push_back(corpus.entry(i, version));
    b.utf8.push_back(toUtf8(b.cp1251.back()));
  }
  return b;
}

// The bytes offered to an engine, used for its MB/s figure. vorl is counted by its document text
// plus 30 per document. The others are counted by their UTF-8 fields plus 18 per document and the
// keywords.
uint64_t inputBytes(const std::string& engine, const Batch& b) {
  uint64_t n = 0;
  if (engine == "vorl") {
    for (const CatalogueEntry& e : b.cp1251) n += vorlDocument(e).size() + 30;
  } else {
    for (const CatalogueEntry& e : b.utf8) {
      n += e.title.size() + e.author.size() + e.body.size() + 8 + 10 + e.priceText.size();
      for (const std::string& k : e.keywords) n += k.size();
    }
  }
  return n;
}

std::vector<Query> makeQueries(const Corpus& corpus, QueryKind kind, uint64_t loaded, size_t count, uint64_t seed) {
  // Seeded from the stage size and the kind, so every engine gets identical queries, while each
  // stage and kind gets its own.
  std::mt19937_64 rng(seed * 1000003 + static_cast<uint64_t>(kind));
  std::vector<Query> out;
  // One hundredth of the corpus's whole date span, counted in days, passed as the range width.
  const int rangeDays = static_cast<int>((daysFromCivil(Corpus::kLastYear, 12, 31) -
                                          daysFromCivil(Corpus::kFirstYear, 1, 1) + 1) / 100);
  for (size_t i = 0; i < count; ++i) {
    Query q;
    q.kind = kind;
    switch (kind) {
      // Drawn from the loaded indexes only, so the number belongs to a document already in the
      // table.
      case QueryKind::point: q.number = corpus.numberOf(rng() % loaded); break;
      case QueryKind::rareWord: q.word = corpus.rareBodyWord(rng, loaded); break;
      case QueryKind::commonWord: q.word = corpus.commonBodyWord(rng); break;
      case QueryKind::titlePrefix: q.prefix = corpus.titlePrefix(rng, loaded); break;
      case QueryKind::dateRange: corpus.dateRange(rng, rangeDays, q.from, q.to); break;
      case QueryKind::combination:
        q.word = corpus.middleBodyWord(rng);
        q.word2 = corpus.middleBodyWord(rng);
        q.author = corpus.author(rng, loaded);
        break;
      case QueryKind::keyword: q.keyword = corpus.keyword(rng); break;
      case QueryKind::get100:
        // 100 different documents (fewer when the table is smaller).
        while (q.indexes.size() < std::min<uint64_t>(100, loaded)) {
          uint64_t index = rng() % loaded;
          if (std::find(q.indexes.begin(), q.indexes.end(), index) == q.indexes.end()) q.indexes.push_back(index);
        }
        break;
    }
    out.push_back(std::move(q));
  }
  return out;
}

std::string describeQuery(const Query& q) {
  std::string s = queryKindName(q.kind);
  switch (q.kind) {
    case QueryKind::point: return s + " " + std::to_string(q.number);
    case QueryKind::rareWord:
    // Query words are converted to UTF-8 so the message is readable.
    case QueryKind::commonWord: return s + " '" + toUtf8(q).word + "'";
    case QueryKind::titlePrefix: return s + " '" + toUtf8(q).prefix + "'";
    case QueryKind::dateRange: return s + " " + q.from.dateText() + ".." + q.to.dateText();
    case QueryKind::combination: {
      Query u = toUtf8(q);
      return s + " '" + u.word + "' and '" + u.word2 + "' or author '" + u.author + "'";
    }
    case QueryKind::keyword: return s + " '" + toUtf8(q).keyword + "'";
    case QueryKind::get100: return s;
  }
  return s;
}

// Asks every engine every query once and compares the sets of numbers.
void verify(std::vector<Running>& engines, const std::vector<std::vector<Query>>& queries, const std::string& when,
            Results& results, std::map<std::string, std::map<QueryKind, double>>* meanFound) {
  // One engine alone has nothing to be compared with; asking it everything
  // again costs a slow engine tens of minutes in a small memory.
  if (engines.size() < 2 && meanFound == nullptr) return;
  // One session per engine, reused for every query of every set.
  std::vector<std::unique_ptr<Session>> sessions;
  for (Running& r : engines) sessions.push_back(r.engine->session());
  for (const std::vector<Query>& set : queries) {
    for (const Query& q : set) {
      std::vector<std::vector<int64_t>> answers;
      for (size_t e = 0; e < engines.size(); ++e) {
        std::vector<int64_t> found = sessions[e]->run(q);
        // Sorting makes the comparison ignore result order, and std::set_difference below requires
        // sorted input.
        std::sort(found.begin(), found.end());
        // Adding found/size for each query of a set gives the mean result count per kind. A set of
        // 10 queries finding 5 each adds up to 5.
        if (meanFound) (*meanFound)[engines[e].name][q.kind] += static_cast<double>(found.size()) / static_cast<double>(set.size());
        answers.push_back(std::move(found));
      }
      // The first engine is the reference, and every other engine is compared with it, once per
      // query.
      for (size_t e = 1; e < engines.size(); ++e) {
        ++results.comparisons;
        if (answers[e] == answers[0]) continue;
        std::vector<int64_t> onlyFirst, onlyOther;
        std::set_difference(answers[0].begin(), answers[0].end(), answers[e].begin(), answers[e].end(),
                            std::back_inserter(onlyFirst));
        std::set_difference(answers[e].begin(), answers[e].end(), answers[0].begin(), answers[0].end(),
                            std::back_inserter(onlyOther));
        std::string m = when + ": " + describeQuery(q) + ": " + engines[0].name + " found " +
                        std::to_string(answers[0].size()) + ", " + engines[e].name + " found " +
                        std::to_string(answers[e].size());
        // Only the first differing number on each side is quoted, to keep the message short.
        if (!onlyFirst.empty()) m += "; e.g. only " + engines[0].name + ": " + std::to_string(onlyFirst[0]);
        if (!onlyOther.empty()) m += "; e.g. only " + engines[e].name + ": " + std::to_string(onlyOther[0]);
        std::cout << "MISMATCH " << m << std::endl;
        results.mismatches.push_back(m);
      }
    }
  }
}

// The engine's server processes' usage; nothing for an engine running in
// this process (its work is measured on the threads calling it).
Usage engineUsage(Engine& engine) {
  const std::vector<pid_t> roots = engine.processes();
  // Out-of-process engines are measured over their whole process tree; in-process engines report
  // zero usage here.
  return roots.empty() ? Usage{} : treeUsage(roots);
}

bool inProcess(Engine& engine) { return engine.processes().empty(); }

// Waits until the engine's processes are idle (at most one clock tick of
// CPU in half a second, twice in a row), at most `limit` seconds; returns
// the seconds waited.
double waitIdle(Engine& engine, double limit = 180) {
  const std::vector<pid_t> roots = engine.processes();
  if (roots.empty()) return 0;
  const double start = now();
  // Seconds per clock tick: at 100 ticks per second this is 0.01 s, the smallest CPU step
  // treeUsage can show.
  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  Usage last = treeUsage(roots);
  // Needs two quiet half-second samples in a row, so the shortest wait is about 1 s. Any busy
  // sample resets the count to 0.
  for (int quiet = 0; quiet < 2 && secondsSince(start) < limit;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Usage u = treeUsage(roots);
    // The 1e-9 tolerance keeps floating-point noise in a one-tick difference from counting as
    // busy.
    quiet = u.cpuSeconds - last.cpuSeconds <= tick + 1e-9 ? quiet + 1 : 0;
    last = u;
  }
  return secondsSince(start);
}

// Settles the engine and waits for it to go idle; the in-process engine's
// work in settling is added to `usage`.
double settle(Engine& engine, Usage& usage) {
  const Usage t0 = threadUsage();
  engine.settle();
  // Only an in-process engine does its settling on this thread; a server engine's work is added by
  // the caller from engineUsage.
  if (inProcess(engine)) usage += threadUsage() - t0;
  return waitIdle(engine);
}

QueryFigures timeQueries(Engine& engine, const std::vector<Query>& queries, const Options& o, unsigned clients) {
  std::vector<std::unique_ptr<Session>> sessions;
  // The sessions are made once and shared by all repeats; client c always uses session c.
  for (unsigned c = 0; c < clients; ++c) sessions.push_back(engine.session());
  std::mutex lock;
  std::vector<double> latencies;
  std::vector<double> rates;
  double clientCpu = 0;
  std::string failure;
  const Usage engineBefore = engineUsage(engine);
  for (size_t run = 0; run < o.repeats; ++run) {
    // A shared counter hands out query slots across all client threads. Slot k asks queries[k %
    // size], so 400 queries over 40 instances ask each one 10 times.
    std::atomic<size_t> next{0};
    size_t answered = 0;
    double start = now();
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < clients; ++c) {
      // Everything is captured by reference except c, which is captured by value so each thread
      // keeps its own client number.
      threads.emplace_back([&, c] {
        const Usage t0 = threadUsage();
        std::vector<double> mine;
        try {
          for (;;) {
            size_t k = next++;
            // A run stops at o.queries slots or when the time cap has passed. The cap is checked
            // before a query starts, so the last one may end past it.
            if (k >= o.queries || secondsSince(start) > o.seconds) break;
            double q0 = now();
            sessions[c]->run(queries[k % queries.size()]);
            mine.push_back(secondsSince(q0) * 1000.0);
          }
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> g(lock);
          // A failing client stops only itself. The others finish, and the run throws after all
          // have joined.
          failure = e.what();
        }
        const Usage used = threadUsage() - t0;
        // Each thread merges its CPU time, count and latencies under the lock, also after a
        // failure.
        std::lock_guard<std::mutex> g(lock);
        clientCpu += used.cpuSeconds;
        answered += mine.size();
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    for (std::thread& t : threads) t.join();
    const double wall = secondsSince(start);
    if (!failure.empty()) throw EngineError(failure);
    rates.push_back(wall > 0 ? static_cast<double>(answered) / wall : 0);
  }
  QueryFigures f;
  f.runRates = rates;
  // Latencies from all repeats are pooled for the median and p99. Throughput is instead the median
  // of the per-run rates, because the pooled latencies have no single wall time.
  f.stats = summarise(std::move(latencies), 0);
  std::sort(rates.begin(), rates.end());
  // rates is never empty, since parse keeps repeats at least 1.
  f.stats.perSecond = rates[rates.size() / 2];
  // The engine's CPU time covers every repeat, but not the clients' own work.
  f.engineCpuSeconds = (engineUsage(engine) - engineBefore).cpuSeconds;
  f.clientCpuSeconds = clientCpu;
  return f;
}

void printFigures(const std::string& engine, const std::string& question, const QueryFigures& f) {
  std::cout << "  " << engine << " " << question << ": median " << f.stats.medianMs << " ms, p99 " << f.stats.p99Ms
            << " ms, " << f.stats.perSecond << "/s (runs";
  for (double rate : f.runRates) std::cout << " " << rate;
  std::cout << "), found " << f.meanFound << std::endl;
}

// The mixed workload on one engine: a writer adds `batches` at full speed
// while `o.clients` readers ask the questions of `queries` in turn until
// the writer is done.
MixedFigures runMixed(Engine& engine, const std::vector<Batch>& batches, const std::vector<bool>& commitPoints,
                      const std::vector<std::vector<Query>>& queries, const Options& o) {
  std::vector<std::unique_ptr<Session>> sessions;
  for (unsigned c = 0; c < o.clients; ++c) sessions.push_back(engine.session());
  IdentifierMap& ids = engine.identifiers();
  // Switched on only while the writer and the readers overlap, and off again once every thread has
  // joined.
  ids.setConcurrentWrites(true);
  std::atomic<bool> writing{true};
  std::mutex lock;
  std::string failure;
  std::map<QueryKind, std::vector<double>> latencies;
  MixedFigures f;
  const double start = now();
  std::thread writer([&] {
    try {
      for (size_t i = 0; i < batches.size(); ++i) {
        engine.load(batches[i], commitPoints[i]);
        // Only the writer updates f.documents and f.writerSeconds; the readers never touch f, and
        // f is read only after the joins.
        f.documents += batches[i].cp1251.size();
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> g(lock);
      failure = std::string("writer: ") + e.what();
    }
    f.writerSeconds = secondsSince(start);
    // Set even when the writer fails, so the readers always stop.
    writing = false;
  });
  std::vector<std::thread> readers;
  for (unsigned c = 0; c < o.clients; ++c) {
    readers.emplace_back([&, c] {
      std::map<QueryKind, std::vector<double>> mine;
      try {
        // Readers start at staggered k and interleave the kinds. With 8 kinds, k = 9 asks kind 1,
        // instance 1. A reader that first checks after the writer is done asks nothing.
        for (size_t k = c; writing; ++k) {
          const std::vector<Query>& set = queries[k % queries.size()];
          const Query& q = set[(k / queries.size()) % set.size()];
          const double q0 = now();
          sessions[c]->run(q);
          mine[q.kind].push_back(secondsSince(q0) * 1000.0);
        }
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(lock);
        failure = std::string("reader: ") + e.what();
      }
      std::lock_guard<std::mutex> g(lock);
      for (auto& [kind, l] : mine) latencies[kind].insert(latencies[kind].end(), l.begin(), l.end());
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  ids.setConcurrentWrites(false);
  if (!failure.empty()) throw EngineError(failure);
  for (auto& [kind, l] : latencies) {
    f.questionsAnswered += l.size();
    // Each kind's throughput is divided by the writer's time, the span the readers were meant to
    // cover.
    f.questions[kind] = summarise(std::move(l), f.writerSeconds);
  }
  return f;
}

int runBenchmark(const Options& o) {
  namespace fs = std::filesystem;
  fs::create_directories(o.work);
  // The canonical absolute path is what describeMachine matches against mount points.
  const std::string work = fs::canonical(o.work).string();
  Corpus corpus;
  Results results;
  results.mode = o.mode;
  results.clients = o.clients;
  results.batchSize = o.batch;
  results.readers = o.clients;
  results.repeats = o.repeats;
  results.machine = describeMachine(work);
  // The probe writes 64 MiB in small mode and 1 GiB otherwise.
  uint64_t probe = o.mode == "small" ? (64ull << 20) : (1ull << 30);
  results.diskMBs = directWriteBandwidth(work, probe, results.diskHow);
  std::cout << "disk: " << results.machine.disk << ", raw sequential direct-I/O write " << results.diskMBs
            << " MB/s" << std::endl;

  const uint64_t memoryMiB = o.memoryMiB ? o.memoryMiB : machineMemoryMiB();
  results.memoryMiB = memoryMiB;
  std::vector<Running> engines;
  bool failed = false;
  for (const std::string& name : o.engines) {
    std::unique_ptr<Engine> e;
    if (name == "vorl") {
      if (o.server.empty()) usage("--server is required for vorl");
      e = std::make_unique<VorlEngine>(corpus, o.server, work + "/vorl", o.serverOptions, o.indexOptions);
    } else if (name == "sqlite") {
      // Each connection's page cache: a quarter of the memory shared by the
      // loader and the clients, at most 256 MiB.
      const unsigned most = *std::max_element(o.clientCounts.begin(), o.clientCounts.end());
      // The +1 accounts for the loader's connection. With 16384 MiB and at most 16 clients: 16384
      // × 1024 / 4 / 17 = 246,723 KiB, under the 256 MiB cap.
      const uint64_t cacheKiB = std::min<uint64_t>(256 * 1024, memoryMiB * 1024 / 4 / (most + 1));
      e = std::make_unique<SqliteEngine>(corpus, work + "/sqlite", cacheKiB);
    } else if (name == "postgres") {
      // A missing PostgreSQL is recorded but leaves `failed` false, so it does not affect the exit
      // status.
      if (PostgresEngine::binaryFolder().empty()) {
        std::cout << "PostgreSQL is not installed: skipping it (scripts/setup.sh installs it)" << std::endl;
        results.failures["PostgreSQL"] = "not installed";
        continue;
      }
      e = std::make_unique<PostgresEngine>(corpus, work + "/postgres", memoryMiB);
    } else {
      usage("unknown engine " + name);
    }
    try {
      // An engine that cannot start is recorded as a failure and left out of the run.
      e->start();
    } catch (const std::exception& x) {
      std::cout << e->name() << " could not start: " << x.what() << std::endl;
      results.failures[e->name()] = x.what();
      failed = true;
      continue;
    }
    results.engines.push_back(e->name());
    results.descriptions[e->name()] = e->describe();
    engines.push_back({e->name(), std::move(e)});
  }

  // An engine that fails is dropped from the rest of the run.
  auto drop = [&](size_t i, const std::string& why) {
    std::cout << engines[i].name << " failed: " << why << std::endl;
    results.failures[engines[i].name] = why;
    auto it = std::find(results.engines.begin(), results.engines.end(), engines[i].name);
    if (it != results.engines.end()) results.engines.erase(it);
    try {
      engines[i].engine->stop();
    } catch (...) {
    }
    // The engine is erased at index i, so every loop that calls drop leaves i unchanged and
    // continues with the engine that moved into that place.
    engines.erase(engines.begin() + static_cast<long>(i));
    failed = true;
  };

  uint64_t loaded = 0;
  std::vector<std::vector<Query>> lastQueries;
  for (uint64_t stage : o.stages) {
    StageFigures figures;
    figures.size = stage;
    std::map<std::string, Usage> usageBefore;
    for (Running& r : engines) {
      figures.load[r.name].diskBefore = r.engine->diskBytes();
      // A per-stage baseline, so the server CPU time added after settling covers exactly this
      // stage's loading and settling.
      usageBefore[r.name] = engineUsage(*r.engine);
    }
    std::map<std::string, double> windowSeconds;
    std::map<std::string, uint64_t> windowDocs;
    while (loaded < stage) {
      uint64_t n = std::min<uint64_t>(o.batch, stage - loaded);
      // A batch never crosses a commit point nor the end of a window of the
      // load-rate plot.
      n = std::min<uint64_t>(n, kCommitEvery - loaded % kCommitEvery);
      n = std::min<uint64_t>(n, kWindow - loaded % kWindow);
      std::vector<uint64_t> indexes(n);
      std::iota(indexes.begin(), indexes.end(), loaded);
      Batch batch = makeBatch(corpus, indexes, 0);
      // Each stage also ends with a commit, so the questions see everything loaded.
      bool commitPoint = (loaded + n) % kCommitEvery == 0 || loaded + n == stage;
      // Every engine loads the same batch in turn on this thread, never at the same time as
      // another.
      for (size_t i = 0; i < engines.size();) {
        Running& r = engines[i];
        const Usage u0 = threadUsage();
        double t0 = now();
        try {
          r.engine->load(batch, commitPoint);
        } catch (const std::exception& x) {
          drop(i, x.what());
          continue;
        }
        double dt = secondsSince(t0);
        LoadFigures& l = figures.load[r.name];
        // Thread CPU is counted only for in-process engines; server engines are measured over the
        // stage after settling.
        if (inProcess(*r.engine)) l.usage += threadUsage() - u0;
        l.seconds += dt;
        l.documents += n;
        l.inputBytes += inputBytes(r.name, batch);
        windowSeconds[r.name] += dt;
        windowDocs[r.name] += n;
        if ((loaded + n) % kWindow == 0 || loaded + n == stage) {
          // The point's rate is documents over this engine's own load time since the last point,
          // keyed by the document count where the window ends.
          results.windows[r.name].push_back({loaded + n, static_cast<double>(windowDocs[r.name]) / windowSeconds[r.name]});
          windowSeconds[r.name] = 0;
          windowDocs[r.name] = 0;
        }
        ++i;
      }
      loaded += n;
      if (loaded % 100000 == 0) std::cout << "  loaded " << loaded << std::endl;
    }
    // Entries created for engines dropped during loading are removed, so the stage reports only
    // engines still running.
    for (auto it = figures.load.begin(); it != figures.load.end();) {
      bool running = std::any_of(engines.begin(), engines.end(), [&](const Running& r) { return r.name == it->first; });
      if (!running) {
        it = figures.load.erase(it);
        continue;
      }
      ++it;
    }
    for (Running& r : engines) {
      LoadFigures& l = figures.load[r.name];
      l.idleSeconds = settle(*r.engine, l.usage);
      l.usage += engineUsage(*r.engine) - usageBefore[r.name];
      l.diskAfter = r.engine->diskBytes();
      l.logAfter = r.engine->logBytes();
      std::cout << "stage " << stage << ": " << r.name << " loaded " << l.documents << " documents in " << l.seconds
                << " s = " << l.docsPerSecond() << " docs/s, " << l.megabytesPerSecond() << " MB/s, CPU "
                << l.usage.cpuSeconds << " s, written " << l.bytesWrittenPerDocument()
                << " bytes/document, idle after " << l.idleSeconds << " s" << std::endl;
    }

    std::vector<std::vector<Query>> queries;
    // Seeded by the stage size: every engine gets the same queries, and each stage gets new ones.
    for (QueryKind k : allQueryKinds()) queries.push_back(makeQueries(corpus, k, loaded, o.instances, stage));
    std::map<std::string, std::map<QueryKind, double>> meanFound;
    try {
      // A query that throws here is recorded as a mismatch; the engine is not dropped.
      verify(engines, queries, "at " + std::to_string(stage), results, &meanFound);
    } catch (const std::exception& x) {
      std::cout << "checking the answers failed: " << x.what() << std::endl;
      results.mismatches.push_back(std::string("a query failed: ") + x.what());
    }
    for (size_t i = 0; i < engines.size();) {
      Running& r = engines[i];
      try {
        for (size_t k = 0; k < queries.size(); ++k) {
          // Each set holds queries of one kind, and the mode defaults make each set non-empty.
          const QueryKind kind = queries[k][0].kind;
          if (o.pointOnly && kind != QueryKind::point) continue;
          QueryFigures f = timeQueries(*r.engine, queries[k], o, o.clients);
          f.meanFound = meanFound[r.name][kind];
          figures.queries[r.name][kind] = f;
          printFigures(r.name, queryKindName(kind), f);
          if (kind != QueryKind::point) continue;
          // The first client count reuses the figures just measured; each further count asks the
          // point question again.
          figures.pointByClients[o.clients][r.name] = f;
          for (size_t c = 1; c < o.clientCounts.size(); ++c) {
            const unsigned clients = o.clientCounts[c];
            QueryFigures more = timeQueries(*r.engine, queries[k], o, clients);
            more.meanFound = f.meanFound;
            figures.pointByClients[clients][r.name] = more;
            printFigures(r.name, "point, " + std::to_string(clients) + " clients,", more);
          }
        }
      } catch (const std::exception& x) {
        // Partial query figures of an engine that fails are discarded before it is dropped.
        figures.queries.erase(r.name);
        drop(i, x.what());
        continue;
      }
      ++i;
    }
    results.stages.push_back(std::move(figures));
    // The last stage's queries are kept to check the answers after the mixed workload and after
    // replacing.
    lastQueries = std::move(queries);
  }

  // The mixed workload: every engine gets the same new documents, so the
  // answers can be compared again afterwards.
  if (o.mixed > 0 && !engines.empty() && !lastQueries.empty()) {
    std::vector<Batch> batches;
    std::vector<bool> commitPoints;
    // The new documents continue the corpus indexes after `loaded`. The batches are built once and
    // respect commit points, but not plot windows.
    for (uint64_t done = 0; done < o.mixed;) {
      uint64_t n = std::min<uint64_t>(o.batch, o.mixed - done);
      n = std::min<uint64_t>(n, kCommitEvery - (loaded + done) % kCommitEvery);
      std::vector<uint64_t> indexes(n);
      std::iota(indexes.begin(), indexes.end(), loaded + done);
      batches.push_back(makeBatch(corpus, indexes, 0));
      done += n;
      commitPoints.push_back((loaded + done) % kCommitEvery == 0 || done == o.mixed);
    }
    // mixedAt records the table size before the writer starts.
    results.mixedAt = loaded;
    for (size_t i = 0; i < engines.size();) {
      Running& r = engines[i];
      // Waiting for each engine to go idle keeps background work from earlier loads out of its
      // mixed figures.
      waitIdle(*r.engine);
      try {
        MixedFigures f = runMixed(*r.engine, batches, commitPoints, lastQueries, o);
        auto w = results.windows.find(r.name);
        // The pure load rate for comparison is the engine's last point on the load-rate plot.
        if (w != results.windows.end() && !w->second.empty()) f.pureRate = w->second.back().second;
        std::cout << r.name << " mixed: writer " << f.writerRate() << " docs/s (pure load " << f.pureRate
                  << "), readers " << f.questionRate() << " questions/s" << std::endl;
        results.mixed[r.name] = std::move(f);
      } catch (const std::exception& x) {
        drop(i, x.what());
        continue;
      }
      ++i;
    }
    // `loaded` grows only after every engine has taken the same mixed documents, so the engines
    // stay in step.
    loaded += o.mixed;
    for (Running& r : engines) {
      Usage ignored;
      // The CPU used while settling is not reported here.
      settle(*r.engine, ignored);
    }
    try {
      verify(engines, lastQueries, "after the mixed workload", results, nullptr);
    } catch (const std::exception& x) {
      results.mismatches.push_back(std::string("a query failed after the mixed workload: ") + x.what());
    }
  }

  // Replace documents: distinct corpus indexes, by new versions.
  uint64_t replaceCount = std::min<uint64_t>(o.replace, loaded / 5);
  // At most a fifth of the table is replaced. With 3000 loaded plus 600 mixed, that is 720 of the
  // default 10000.
  if (replaceCount > 0 && !engines.empty()) {
    std::vector<uint64_t> all(loaded);
    std::iota(all.begin(), all.end(), 0);
    std::mt19937_64 rng(777);
    // A fixed seed and a shuffle give distinct indexes, the same set for every engine.
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(replaceCount);
    results.replaced = replaceCount;
    std::map<std::string, Usage> usageBefore;
    for (Running& r : engines) usageBefore[r.name] = engineUsage(*r.engine);
    for (uint64_t done = 0; done < replaceCount;) {
      uint64_t n = std::min<uint64_t>(o.batch, replaceCount - done);
      Batch batch = makeBatch(corpus, std::vector<uint64_t>(all.begin() + done, all.begin() + done + n), 1);
      // Replacements are committed only after the last batch.
      bool commitPoint = done + n == replaceCount;
      for (size_t i = 0; i < engines.size();) {
        const Usage u0 = threadUsage();
        double t0 = now();
        try {
          engines[i].engine->replace(batch, commitPoint);
        } catch (const std::exception& x) {
          drop(i, x.what());
          continue;
        }
        LoadFigures& l = results.replace[engines[i].name];
        l.seconds += secondsSince(t0);
        // Thread CPU is counted only for in-process engines; server usage is added after settling
        // below.
        if (inProcess(*engines[i].engine)) l.usage += threadUsage() - u0;
        l.documents += n;
        ++i;
      }
      done += n;
    }
    for (Running& r : engines) {
      LoadFigures& l = results.replace[r.name];
      l.idleSeconds = settle(*r.engine, l.usage);
      l.usage += engineUsage(*r.engine) - usageBefore[r.name];
      l.diskAfter = r.engine->diskBytes();
      l.logAfter = r.engine->logBytes();
      std::cout << r.name << " replaced " << replaceCount << " documents: " << l.docsPerSecond() << " docs/s, CPU "
                << l.usage.cpuSeconds << " s, written " << l.bytesWrittenPerDocument() << " bytes/document"
                << std::endl;
    }
    try {
      verify(engines, lastQueries, "after replacing", results, nullptr);
    } catch (const std::exception& x) {
      results.mismatches.push_back(std::string("a query failed after replacing: ") + x.what());
    }
  }

  for (Running& r : engines) r.engine->stop();
  // writeReport returns the text of the ratios, which is printed at the end.
  std::string ratios = writeReport(results, o.out);
  std::cout << "\nreport: " << o.out << "/report.md\n";
  std::cout << results.comparisons << " answers compared, " << results.mismatches.size() << " differ\n\n";
  std::cout << ratios << std::flush;
  // Exits with 1 if any engine failed to start or was dropped, or if any answer differed.
  return failed || !results.mismatches.empty() ? 1 : 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    // Errors thrown by parse or by the run give exit status 1, while usage errors exit with 2 from
    // inside usage.
    return bench::runBenchmark(bench::parse(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "peer_bench: " << e.what() << std::endl;
    return 1;
  }
}
