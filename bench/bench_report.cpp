// The Markdown report, the plot of load throughput and the ratio table.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_results.h"
#include "client/loopback.h"
#include "process/child_process.h"

namespace bench {
namespace {

// Formats with printf precision. For example, fixed(2.345, 2) gives "2.35" after rounding, and the
// default keeps one decimal.
std::string fixed(double v, int digits = 1) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// A zero or negative side, such as an engine that measured nothing, gives "n/a" rather than a
// division by zero. Small ratios keep four decimals so they don't print as "0.00": 5 against 100
// gives "0.0500x", while 300 against 100 gives "3.00x".
std::string ratio(double ours, double theirs) {
  if (ours <= 0 || theirs <= 0) return "n/a";
  const double r = ours / theirs;
  return fixed(r, r < 0.1 ? 4 : 2) + "x";
}

// Linear search over the engines that ran; the list is short.
bool has(const Results& r, const std::string& engine) {
  for (const std::string& e : r.engines) {
    if (e == engine) return true;
  }
  return false;
}

// Abbreviates only exact multiples. 2000000 gives "2M", 1500000 gives "1500k", and 1234 stays
// "1234".
std::string humanCount(uint64_t n) {
  if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
  if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + "k";
  return std::to_string(n);
}

// Each engine's windows become one data block. The two blank lines after a block let gnuplot
// address it as `index i`, so block i must match plotted[i].
void writePlot(const Results& r, const std::string& folder, std::ostream& md) {
  std::ofstream dat(folder + "/load.dat");
  int column = 0;
  std::vector<std::string> plotted;
  for (const std::string& e : r.engines) {
    auto it = r.windows.find(e);
    // Engines without any load windows get no block, which keeps the block indexes matching the
    // plotted names.
    if (it == r.windows.end() || it->second.empty()) continue;
    dat << "# " << e << "\n";
    for (auto& [n, rate] : it->second) dat << n << " " << rate << "\n";
    dat << "\n\n";
    plotted.push_back(e);
    ++column;
  }
  dat.close();
  // With nothing to plot, no script is written and the report gets neither an image nor a note.
  if (plotted.empty()) return;
  std::ofstream gp(folder + "/load.gp");
  // The x axis is logarithmic with labels such as 10^5, because the table grows over several
  // orders of magnitude.
  gp << "set terminal pngcairo size 900,540\nset output '" << folder << "/load.png'\n"
     << "set title 'Load throughput as the table grows (" << r.batchSize << " documents per batch)'\n"
     << "set xlabel 'documents in the table'\nset ylabel 'documents per second'\nset logscale x\n"
     << "set format x '10^{%L}'\nset rmargin 4\nset grid\nset key top right\nset yrange [0:*]\nplot ";
  for (size_t i = 0; i < plotted.size(); ++i) {
    gp << (i ? ", " : "") << "'" << folder << "/load.dat' index " << i << " with linespoints title '" << plotted[i]
       << "'";
  }
  gp << "\n";
  gp.close();
  // gnuplot runs as a child process with its output collected in gnuplot.log. Any nonzero status,
  // including a failed run, leads to the fallback note below.
  int status = vorl::runChild({"gnuplot", folder + "/load.gp"}, vorl::ChildOptions{{}, folder + "/gnuplot.log"});
  if (status == 0) {
    md << "![load throughput](load.png)\n\n";
  } else {
    md << "(gnuplot is not available: the plot data is in load.dat)\n\n";
  }
}

// Takes the rates by value, so sorting does not reorder the caller's runs. The result is "min–max"
// with one decimal, for example 120.4–131.0.
std::string spread(std::vector<double> rates) {
  if (rates.empty()) return "n/a";
  std::sort(rates.begin(), rates.end());
  return fixed(rates.front(), 1) + "–" + fixed(rates.back(), 1);
}

std::string settleText() {
  return "PostgreSQL: VACUUM ANALYZE and CHECKPOINT; SQLite: ANALYZE and a WAL checkpoint; vorl: nothing to do";
}

// CPU ms per document is 1000 × CPU seconds ÷ documents. For example, 12 s over 100000 documents
// gives 0.120. Sizes are divided by 1e6, so they are decimal megabytes. A stage with no documents
// shows 0 rather than dividing by zero.
std::string costRow(const std::string& stage, const std::string& engine, const LoadFigures& l) {
  const double docs = static_cast<double>(l.documents);
  return "| " + stage + " | " + engine + " | " + fixed(l.usage.cpuSeconds, 1) + " | " +
         fixed(docs > 0 ? 1000.0 * l.usage.cpuSeconds / docs : 0, 3) + " | " +
         fixed(static_cast<double>(l.usage.writeBytes) / 1e6, 1) + " | " + fixed(l.bytesWrittenPerDocument(), 0) +
         " | " + fixed(static_cast<double>(l.diskAfter) / 1e6, 1) + " | " +
         fixed(static_cast<double>(l.logAfter) / 1e6, 1) + " | " + fixed(l.idleSeconds, 1) + " |\n";
}

// What differs between the engines beyond their settings, stated so that
// no figure is read as more than it is.
std::string notEqual() {
  // Stated once, in fixed wording, after the measured sections and before the answer check.
  return "## What is not equal\n\n"
         "- Text encoding: vorl stores CP1251 (one byte per Cyrillic letter); SQLite and PostgreSQL store UTF-8 "
         "(two bytes per Cyrillic letter), so their text and index bytes are larger for the same documents.\n"
         "- Full-text indexes: SQLite's FTS5 keeps each word's positions (it can answer phrase queries); "
         "PostgreSQL's stored tsvector keeps positions too; vorl's word index keeps documents only.\n"
         "- Durability: all three make the commit points durable and nothing in between: vorl writes each "
         "request to its request log without syncing it until the commit (a crashed process replays it, a power "
         "loss may lose what followed the last commit); SQLite syncs only its checkpoints (synchronous=NORMAL in "
         "WAL mode); PostgreSQL commits with synchronous_commit off except at the commit points.\n"
         "- Where the work runs: SQLite runs inside the benchmark's process with no network; vorl and PostgreSQL "
         "answer over loopback TCP, so their times include the protocol. SQLite's CPU is measured on the calling "
         "threads, the others' on their server processes (the asking threads' CPU is added in the questions' "
         "CPU column for all three).\n"
         "- Answers: vorl answers a search with document numbers and reads documents with get; the SQL engines "
         "return identifiers and read rows. The harness compares the sets of catalogue numbers each finds.\n"
         "- Caches: vorl's caches read past the system's page cache (direct I/O); the SQL engines use the page "
         "cache besides their own buffers. The figures are warm-cache figures for all three unless a memory "
         "limit is stated.\n\n";
}

// The point question by each client count: latencies, rates and vorl's
// ratios to each peer (throughput, and the peer's latency over vorl's, so
// that above 1 is better for vorl in every column).
void pointByClients(const Results& r, std::ostream& md) {
  // The section is skipped unless some stage asked the point question with more than one client
  // count, because a single count would repeat the main question table.
  bool any = false;
  for (const StageFigures& s : r.stages) any = any || s.pointByClients.size() > 1;
  if (!any) return;
  md << "## Point question by number of clients\n\n"
        "Each client has its own connection. Ratios are vorl's against the peer's: questions/s as vorl / peer, "
        "latencies as peer / vorl (above 1: vorl is faster).\n\n"
        "| documents | clients | engine | median ms | p99 ms | questions/s (median run) | spread of "
     << r.repeats << " runs | vorl rate ratio | vorl median ratio | vorl p99 ratio |\n"
     << "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const StageFigures& s : r.stages) {
    for (const auto& [clients, byEngine] : s.pointByClients) {
      auto mine = byEngine.find("vorl");
      for (const std::string& e : r.engines) {
        auto it = byEngine.find(e);
        if (it == byEngine.end()) continue;
        const QueryFigures& q = it->second;
        std::string rate = "", median = "", p99 = "";
        // Ratio cells stay blank on vorl's own row and whenever vorl has no figures for this
        // client count. Latency ratios are inverted relative to the rate ratio, so a value above 1
        // always favours vorl.
        if (e != "vorl" && mine != byEngine.end()) {
          const LatencyStats& v = mine->second.stats;
          rate = ratio(v.perSecond, q.stats.perSecond);
          median = ratio(q.stats.medianMs, v.medianMs);
          p99 = ratio(q.stats.p99Ms, v.p99Ms);
        }
        md << "| " << humanCount(s.size) << " | " << clients << " | " << e << " | " << fixed(q.stats.medianMs, 3)
           << " | " << fixed(q.stats.p99Ms, 3) << " | " << fixed(q.stats.perSecond, 1) << " | " << spread(q.runRates)
           << " | " << rate << " | " << median << " | " << p99 << " |\n";
      }
    }
  }
  md << "\n";
}

}  // namespace

// Rows compare vorl with each peer in run order: one row per load stage, then the question rows
// and point rows of the last stage only, then mixed and replace. Each missing peer figure shows as
// "n/a".
std::string ratioTable(const Results& r) {
  std::ostringstream t;
  std::vector<std::string> peers;
  for (const std::string& e : r.engines) {
    if (e != "vorl") peers.push_back(e);
  }
  t << "| throughput ratio (vorl / peer) |";
  for (const std::string& p : peers) t << " vs " << p << " |";
  t << "\n|---|";
  for (size_t i = 0; i < peers.size(); ++i) t << "---:|";
  t << "\n";
  // Without vorl there is nothing to divide by. A single row then gives the failure reason, cut to
  // 200 characters to keep the table readable, or "not asked".
  if (!has(r, "vorl")) {
    t << "| (vorl did not run: " << (r.failures.count("vorl") ? r.failures.at("vorl").substr(0, 200) : "not asked")
      << ") |\n";
    return t.str();
  }
  for (const StageFigures& s : r.stages) {
    auto ours = s.load.find("vorl");
    // A stage in which vorl did not load gets no row at all.
    if (ours == s.load.end()) continue;
    t << "| load to " << humanCount(s.size) << " documents (docs/s) |";
    for (const std::string& p : peers) {
      auto theirs = s.load.find(p);
      t << " " << (theirs == s.load.end() ? "n/a" : ratio(ours->second.docsPerSecond(), theirs->second.docsPerSecond()))
        << " |";
    }
    t << "\n";
  }
  if (!r.stages.empty()) {
    const StageFigures& last = r.stages.back();
    auto ours = last.queries.find("vorl");
    if (ours != last.queries.end()) {
      for (auto& [kind, figures] : ours->second) {
        t << "| " << queryKindName(kind) << " at " << humanCount(last.size) << " (queries/s) |";
        for (const std::string& p : peers) {
          auto theirs = last.queries.find(p);
          std::string cell = "n/a";
          if (theirs != last.queries.end() && theirs->second.count(kind)) {
            cell = ratio(figures.stats.perSecond, theirs->second.at(kind).stats.perSecond);
          }
          t << " " << cell << " |";
        }
        t << "\n";
      }
    }
    // Starting at end() when there is at most one client count skips the loop entirely, matching
    // pointByClients, which also omits the single-count case.
    auto point = last.pointByClients.size() > 1 ? last.pointByClients.begin() : last.pointByClients.end();
    for (; point != last.pointByClients.end(); ++point) {
      const auto& [clients, byEngine] = *point;
      auto mine = byEngine.find("vorl");
      if (mine == byEngine.end()) continue;
      t << "| point at " << humanCount(last.size) << ", " << clients << " clients (queries/s) |";
      for (const std::string& p : peers) {
        auto theirs = byEngine.find(p);
        t << " " << (theirs == byEngine.end() ? "n/a" : ratio(mine->second.stats.perSecond, theirs->second.stats.perSecond))
          << " |";
      }
      t << "\n";
    }
  }
  // Both mixed rows appear only if vorl took part in the mixed workload.
  auto mixedOurs = r.mixed.find("vorl");
  if (mixedOurs != r.mixed.end()) {
    t << "| mixed: writer docs/s at " << humanCount(r.mixedAt) << " |";
    for (const std::string& p : peers) {
      auto theirs = r.mixed.find(p);
      t << " " << (theirs == r.mixed.end() ? "n/a" : ratio(mixedOurs->second.writerRate(), theirs->second.writerRate()))
        << " |";
    }
    t << "\n| mixed: questions/s during writes |";
    for (const std::string& p : peers) {
      auto theirs = r.mixed.find(p);
      t << " " << (theirs == r.mixed.end() ? "n/a" : ratio(mixedOurs->second.questionRate(), theirs->second.questionRate()))
        << " |";
    }
    t << "\n";
  }
  auto ours = r.replace.find("vorl");
  if (ours != r.replace.end()) {
    t << "| replace " << r.replaced << " documents (docs/s) |";
    for (const std::string& p : peers) {
      auto theirs = r.replace.find(p);
      t << " " << (theirs == r.replace.end() ? "n/a" : ratio(ours->second.docsPerSecond(), theirs->second.docsPerSecond()))
        << " |";
    }
    t << "\n";
  }
  return t.str();
}

// Builds the whole report in memory and writes report.md only at the end. The ratio table is both
// embedded and returned to the caller.
std::string writeReport(const Results& r, const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::ostringstream md;
  std::time_t t = std::time(nullptr);
  char when[64];
  // The timestamp uses gmtime, so it is in UTC whatever the machine's time zone.
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  md << "# vorl benchmark against SQLite and PostgreSQL (" << r.mode << " mode, " << when << ")\n\n";
  md << "## Machine\n\n";
  md << "- CPU: " << r.machine.cpu << ", " << r.machine.cores << " cores\n";
  md << "- memory: " << r.machine.memory << "; the peers' settings are for " << r.memoryMiB
     << " MiB (scripts/bench-memory.sh runs each engine in a memory control group of that size, page cache "
        "included; vorl sizes itself by its group's limit)\n";
  md << "- disk: " << r.machine.disk << "\n";
  md << "- raw sequential write bandwidth, measured in this run: **" << fixed(r.diskMBs) << " MB/s** (" << r.diskHow
     << ")\n";
  md << "- every engine ran on the same disk, one after another within each batch; " << r.clients
     << " concurrent clients for the questions\n\n";
  md << "## Engines\n\n";
  // at() throws if an engine that ran has no description, so every entry in engines needs one in
  // descriptions.
  for (const std::string& e : r.engines) md << "- **" << e << "**: " << r.descriptions.at(e) << "\n";
  for (auto& [e, why] : r.failures) md << "- **" << e << "** did not run: " << why << "\n";
  md << "\n## Loading\n\n";
  md << "Documents in batches of " << r.batchSize
     << ", commit point every 50,000 documents and at the end of each stage. Time is the time spent in the "
        "engine's calls (generating the corpus is not counted). Input MB are the bytes of the documents as given "
        "to the engine (vorl: the add statements; SQL: the UTF-8 field values).\n\n";
  md << "| stage | engine | documents | seconds | documents/s | input MB/s | on disk after (MB) | disk growth MB/s |\n";
  md << "|---|---|---:|---:|---:|---:|---:|---:|\n";
  for (const StageFigures& s : r.stages) {
    for (const std::string& e : r.engines) {
      auto it = s.load.find(e);
      if (it == s.load.end()) continue;
      const LoadFigures& l = it->second;
      md << "| " << humanCount(s.size) << " | " << e << " | " << l.documents << " | " << fixed(l.seconds, 2) << " | "
         << fixed(l.docsPerSecond(), 0) << " | " << fixed(l.megabytesPerSecond(), 2) << " | "
         << fixed(static_cast<double>(l.diskAfter) / 1e6, 1) << " | " << fixed(l.diskGrowthMBs(), 2) << " |\n";
    }
  }
  md << "\n";
  md << "What each stage cost, counted from its first batch until the engine had settled (" << settleText()
     << ") and gone idle: CPU seconds of the engine (its server processes with every descendant; SQLite's on the "
        "threads calling it), bytes those processes wrote to storage (/proc/PID/io write_bytes), the data's size "
        "on disk after settling and the logs kept beside it.\n\n";
  md << "| stage | engine | CPU s | CPU ms/doc | written MB | written bytes/doc | data MB | logs MB | idle wait s |\n";
  md << "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const StageFigures& s : r.stages) {
    for (const std::string& e : r.engines) {
      auto it = s.load.find(e);
      if (it == s.load.end()) continue;
      md << costRow(humanCount(s.size), e, it->second);
    }
  }
  md << "\n";
  for (const StageFigures& s : r.stages) {
    auto it = s.load.find("vorl");
    // The share of raw bandwidth is skipped when the disk measurement gave nothing. For example,
    // 40 MB/s of growth on a 400 MB/s disk prints 10.0%.
    if (it == s.load.end() || r.diskMBs <= 0) continue;
    md << "- vorl, stage " << humanCount(s.size) << ": on-disk growth " << fixed(it->second.diskGrowthMBs(), 2)
       << " MB/s = **" << fixed(100.0 * it->second.diskGrowthMBs() / r.diskMBs, 1)
       << "%** of the raw direct-I/O bandwidth\n";
  }
  md << "\n";
  // The plot or its fallback note sits between the loading tables and the questions.
  writePlot(r, folder, md);
  md << "## Questions\n\n";
  md << "Each question is asked with several parameter sets (drawn from the corpus with a fixed seed) by " << r.clients
     << " concurrent clients; latency in milliseconds per question, throughput in questions per second over the "
        "whole run. Found = mean number of documents per answer.\n\n";
  for (const StageFigures& s : r.stages) {
    md << "### " << humanCount(s.size) << " documents\n\n";
    md << "| question | engine | found | median ms | p99 ms | questions/s (median run) | spread of " << r.repeats
       << " runs | CPU ms/question |\n|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (QueryKind k : allQueryKinds()) {
      for (const std::string& e : r.engines) {
        auto it = s.queries.find(e);
        if (it == s.queries.end() || !it->second.count(k)) continue;
        const QueryFigures& q = it->second.at(k);
        md << "| " << queryKindName(k) << " | " << e << " | " << fixed(q.meanFound, 1) << " | "
           << fixed(q.stats.medianMs, 3) << " | " << fixed(q.stats.p99Ms, 3) << " | " << fixed(q.stats.perSecond, 1)
           << " | " << spread(q.runRates) << " | "
           << fixed(q.stats.count ? 1000.0 * (q.engineCpuSeconds + q.clientCpuSeconds) / static_cast<double>(q.stats.count) : 0, 3)
           << " |\n";
      }
    }
    md << "\n";
  }
  pointByClients(r, md);
  if (!r.mixed.empty()) {
    md << "## Mixed workload\n\n";
    // The document count is taken from the first engine in the map, which is ordered by name, on
    // the assumption that every engine's writer added the same number.
    md << "At " << humanCount(r.mixedAt) << " documents, one writer adds " << r.mixed.begin()->second.documents
       << " documents at full speed (batches as in loading) while " << r.readers
       << " readers ask the questions above in turn, one engine at a time. Pure load: the engine's rate over the "
          "last window of the loading before. Questions/s over the writer's time.\n\n";
    md << "| engine | writer docs/s | pure load docs/s | writer kept | questions/s |\n|---|---:|---:|---:|---:|\n";
    for (const std::string& e : r.engines) {
      auto it = r.mixed.find(e);
      if (it == r.mixed.end()) continue;
      const MixedFigures& m = it->second;
      md << "| " << e << " | " << fixed(m.writerRate(), 0) << " | " << fixed(m.pureRate, 0) << " | "
         << (m.pureRate > 0 ? fixed(100.0 * m.writerRate() / m.pureRate, 0) + "%" : "n/a") << " | "
         << fixed(m.questionRate(), 1) << " |\n";
    }
    md << "\n| question during writes | engine | answered | median ms | p99 ms |\n|---|---|---:|---:|---:|\n";
    for (QueryKind k : allQueryKinds()) {
      for (const std::string& e : r.engines) {
        auto it = r.mixed.find(e);
        if (it == r.mixed.end() || !it->second.questions.count(k)) continue;
        const LatencyStats& q = it->second.questions.at(k);
        md << "| " << queryKindName(k) << " | " << e << " | " << q.count << " | " << fixed(q.medianMs, 3) << " | "
           << fixed(q.p99Ms, 3) << " |\n";
      }
    }
    md << "\n";
  }
  if (!r.replace.empty()) {
    md << "## Replacing " << r.replaced << " documents\n\n| engine | seconds | documents/s |\n|---|---:|---:|\n";
    for (const std::string& e : r.engines) {
      auto it = r.replace.find(e);
      if (it == r.replace.end()) continue;
      md << "| " << e << " | " << fixed(it->second.seconds, 2) << " | " << fixed(it->second.docsPerSecond(), 0)
         << " |\n";
    }
    md << "\n| engine | CPU s | CPU ms/doc | written MB | written bytes/doc | data MB | logs MB | idle wait s |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const std::string& e : r.engines) {
      auto it = r.replace.find(e);
      if (it == r.replace.end()) continue;
      std::string row = costRow("", e, it->second);
      // costRow begins with "|  | ", and cutting from the second '|' leaves a row that starts at
      // the engine column, matching this table's header.
      md << row.substr(row.find('|', 1));  // without the empty stage column
    }
    md << "\n";
  }
  md << notEqual();
  md << "## Same answers\n\n";
  md << r.comparisons << " answers compared across the engines (as sets of catalogue numbers), before and after "
     << "the replacements: ";
  if (r.mismatches.empty()) {
    md << "all equal.\n\n";
  } else {
    md << r.mismatches.size() << " differ:\n\n";
    // At most the first 50 differences are listed; the count above still gives the full number.
    for (size_t i = 0; i < r.mismatches.size() && i < 50; ++i) md << "- " << r.mismatches[i] << "\n";
    md << "\n";
  }
  std::string ratios = ratioTable(r);
  md << "## Ratios\n\n" << ratios << "\n";
  // The stream is a temporary, so report.md is flushed and closed at the end of this statement.
  std::ofstream(folder + "/report.md") << md.str();
  return ratios;
}

}  // namespace bench
