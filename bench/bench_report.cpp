// The Markdown report, the plot of load throughput and the ratio table.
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

std::string fixed(double v, int digits = 1) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

std::string ratio(double ours, double theirs) {
  if (ours <= 0 || theirs <= 0) return "n/a";
  return fixed(ours / theirs, 2) + "x";
}

bool has(const Results& r, const std::string& engine) {
  for (const std::string& e : r.engines) {
    if (e == engine) return true;
  }
  return false;
}

std::string humanCount(uint64_t n) {
  if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
  if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + "k";
  return std::to_string(n);
}

void writePlot(const Results& r, const std::string& folder, std::ostream& md) {
  std::ofstream dat(folder + "/load.dat");
  int column = 0;
  std::vector<std::string> plotted;
  for (const std::string& e : r.engines) {
    auto it = r.windows.find(e);
    if (it == r.windows.end() || it->second.empty()) continue;
    dat << "# " << e << "\n";
    for (auto& [n, rate] : it->second) dat << n << " " << rate << "\n";
    dat << "\n\n";
    plotted.push_back(e);
    ++column;
  }
  dat.close();
  if (plotted.empty()) return;
  std::ofstream gp(folder + "/load.gp");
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
  int status = vorl::runChild({"gnuplot", folder + "/load.gp"}, vorl::ChildOptions{{}, folder + "/gnuplot.log"});
  if (status == 0) {
    md << "![load throughput](load.png)\n\n";
  } else {
    md << "(gnuplot is not available: the plot data is in load.dat)\n\n";
  }
}

}  // namespace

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
  if (!has(r, "vorl")) {
    t << "| (vorl did not run: " << (r.failures.count("vorl") ? r.failures.at("vorl").substr(0, 200) : "not asked")
      << ") |\n";
    return t.str();
  }
  for (const StageFigures& s : r.stages) {
    auto ours = s.load.find("vorl");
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

std::string writeReport(const Results& r, const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::ostringstream md;
  std::time_t t = std::time(nullptr);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  md << "# vorl benchmark against SQLite and PostgreSQL (" << r.mode << " mode, " << when << ")\n\n";
  md << "## Machine\n\n";
  md << "- CPU: " << r.machine.cpu << ", " << r.machine.cores << " cores\n";
  md << "- memory: " << r.machine.memory << "\n";
  md << "- disk: " << r.machine.disk << "\n";
  md << "- raw sequential write bandwidth, measured in this run: **" << fixed(r.diskMBs) << " MB/s** (" << r.diskHow
     << ")\n";
  md << "- every engine ran on the same disk, one after another within each batch; " << r.clients
     << " concurrent clients for the questions\n\n";
  md << "## Engines\n\n";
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
  for (const StageFigures& s : r.stages) {
    auto it = s.load.find("vorl");
    if (it == s.load.end() || r.diskMBs <= 0) continue;
    md << "- vorl, stage " << humanCount(s.size) << ": on-disk growth " << fixed(it->second.diskGrowthMBs(), 2)
       << " MB/s = **" << fixed(100.0 * it->second.diskGrowthMBs() / r.diskMBs, 1)
       << "%** of the raw direct-I/O bandwidth\n";
  }
  md << "\n";
  writePlot(r, folder, md);
  md << "## Questions\n\n";
  md << "Each question is asked with several parameter sets (drawn from the corpus with a fixed seed) by " << r.clients
     << " concurrent clients; latency in milliseconds per question, throughput in questions per second over the "
        "whole run. Found = mean number of documents per answer.\n\n";
  for (const StageFigures& s : r.stages) {
    md << "### " << humanCount(s.size) << " documents\n\n";
    md << "| question | engine | found | median ms | p99 ms | questions/s |\n|---|---|---:|---:|---:|---:|\n";
    for (QueryKind k : allQueryKinds()) {
      for (const std::string& e : r.engines) {
        auto it = s.queries.find(e);
        if (it == s.queries.end() || !it->second.count(k)) continue;
        const QueryFigures& q = it->second.at(k);
        md << "| " << queryKindName(k) << " | " << e << " | " << fixed(q.meanFound, 1) << " | "
           << fixed(q.stats.medianMs, 3) << " | " << fixed(q.stats.p99Ms, 3) << " | " << fixed(q.stats.perSecond, 1)
           << " |\n";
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
    md << "\n";
  }
  md << "## Same answers\n\n";
  md << r.comparisons << " answers compared across the engines (as sets of catalogue numbers), before and after "
     << "the replacements: ";
  if (r.mismatches.empty()) {
    md << "all equal.\n\n";
  } else {
    md << r.mismatches.size() << " differ:\n\n";
    for (size_t i = 0; i < r.mismatches.size() && i < 50; ++i) md << "- " << r.mismatches[i] << "\n";
    md << "\n";
  }
  std::string ratios = ratioTable(r);
  md << "## Ratios\n\n" << ratios << "\n";
  std::ofstream(folder + "/report.md") << md.str();
  return ratios;
}

}  // namespace bench
