// Benchmark of the merge index: entries added per second (short int64 keys,
// and words of generated texts drawn from a realistic word list; the words
// of longer texts also a document at a time, as one batch), including
// the pour-outs and merges they cause and the final commit; keys per second
// of a full forward walk; seek latency on an index of many entries, before
// and after optimizing it to one chain.
//
// Usage: index_bench [entries (default 10000000)] [folder (default
// ./index-bench-data)] [cluster length exponent (default 20)] [multiplier
// (default 2)]. Put the folder on a real disk: the index files bypass the
// system cache where the filesystem allows it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "storage/index_key.h"
#include "storage/key_batch.h"
#include "storage/merge_index.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void check(storage_error error, const char* what) {
  if (error == em_no_errors) return;
  std::fprintf(stderr, "%s failed with storage error %d\n", what, error);
  std::exit(1);
}

// A word list shaped like a language's: words of 2 to 14 letters built from
// syllables, used with a Zipf-like frequency (the n-th word about 1/n as
// often as the first).
class WordSource {
 public:
  explicit WordSource(std::mt19937_64& random, size_t count) : rng(random) {
    static const char* syllables[] = {"KA", "RO", "MI", "TE", "NA", "LO", "VE", "SU", "PRI",
                                      "STO", "GRA", "DO", "NE", "ZA", "BY", "LI", "KO", "TRA",
                                      "ME", "SKI", "OV", "EN", "IST", "AL", "OR", "U", "I", "O"};
    const size_t n = sizeof syllables / sizeof syllables[0];
    while (words.size() < count) {
      std::string w;
      const int parts = 1 + static_cast<int>(rng() % 5);
      for (int p = 0; p < parts; ++p) w += syllables[rng() % n];
      words.push_back(w.substr(0, 14));
    }
    // Cumulative weights 1/(i+1).
    double total = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      total += 1.0 / static_cast<double>(i + 1);
      cumulative.push_back(total);
    }
  }
  const std::string& next() {
    const double x = std::uniform_real_distribution<double>(0, cumulative.back())(rng);
    const size_t i = static_cast<size_t>(
        std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
    return words[std::min(i, words.size() - 1)];
  }

 private:
  std::mt19937_64& rng;
  std::vector<std::string> words;
  std::vector<double> cumulative;
};

struct Options {
  uint64_t entries = 10000000;
  std::string folder = "index-bench-data";
  uint32_t clusterLength = 1u << 20;
  uint32_t multiplier = 2;
};

void report(const char* what, uint64_t count, double seconds, const char* unit) {
  std::printf("%-58s %12.0f %s/s  (%llu in %.2f s)\n", what, static_cast<double>(count) / seconds,
              unit, static_cast<unsigned long long>(count), seconds);
}

void commit(merge_index& mi) {
  storage_error error = em_no_errors;
  mi.commitStart(error);
  check(error, "commitStart");
  mi.commitFinish(error);
  check(error, "commitFinish");
}

void describe(const merge_index& mi) {
  std::printf("  chains:");
  for (uint32_t i = 0; i < mi.chainCount(); ++i) std::printf(" %u", mi.chainLength(i));
  std::printf("  merges in progress: %u  file clusters: %u\n", mi.mergesInProgress(),
              mi.fileClusterCount());
}

// Adds `entries` entries made by `next` (key, data word) and commits.
template <class Next>
void fill(merge_index& mi, uint64_t entries, const char* what, Next&& next) {
  key_buffer key;
  uint32_t word = 0;
  const auto start = Clock::now();
  storage_error error = em_no_errors;
  for (uint64_t i = 0; i < entries; ++i) {
    next(i, key, word);
    mi.add(key.key(), word, error);
    check(error, "add");
  }
  commit(mi);
  report(what, entries, secondsSince(start), "entries");
  describe(mi);
}

// The same, each document's entries (equal data words in a row) gathered
// and added as one batch, as the server adds a document's keys.
template <class Next>
void fillBatched(merge_index& mi, uint64_t entries, const char* what, Next&& next) {
  key_buffer key;
  uint32_t word = 0;
  key_batch batch;
  uint32_t batchWord = 0;
  const auto start = Clock::now();
  storage_error error = em_no_errors;
  for (uint64_t i = 0; i < entries; ++i) {
    next(i, key, word);
    if (!batch.isEmpty() && word != batchWord) {
      mi.add(batch, error);
      check(error, "add");
      batch.clear();
    }
    batch.add(key.key(), word);
    batchWord = word;
  }
  mi.add(batch, error);
  check(error, "add");
  commit(mi);
  report(what, entries, secondsSince(start), "entries");
  describe(mi);
}

void walk(merge_index& mi, const char* what) {
  storage_error error = em_no_errors;
  uint64_t keys = 0;
  const auto start = Clock::now();
  for (bool end = mi.seekFirst(1, error); !end; end = mi.searchNext(error)) ++keys;
  check(error, "walk");
  mi.endSearch();
  report(what, keys, secondsSince(start), "keys");
}

void walkWithDocuments(merge_index& mi, const char* what) {
  storage_error error = em_no_errors;
  uint64_t documents = 0;
  std::vector<uint32_t> batch(1024);
  const auto start = Clock::now();
  for (bool end = mi.seekFirst(1, error); !end; end = mi.searchNext(error)) {
    for (;;) {
      const uint32_t n = mi.collectDocuments(batch.data(), 1024, error);
      documents += n;
      if (n < 1024) break;
    }
  }
  check(error, "walk");
  mi.endSearch();
  report(what, documents, secondsSince(start), "documents");
}

void seeks(merge_index& mi, std::mt19937_64& rng, const char* what) {
  storage_error error = em_no_errors;
  std::vector<double> micros;
  const int count = 2000;
  for (int i = 0; i < count; ++i) {
    key_buffer key;
    int64Key(static_cast<int64_t>(rng()), key);
    const auto start = Clock::now();
    mi.seekForward(key.key(), 1, error);
    mi.endSearch();
    micros.push_back(secondsSince(start) * 1e6);
  }
  check(error, "seek");
  std::sort(micros.begin(), micros.end());
  double sum = 0;
  for (double m : micros) sum += m;
  std::printf("%-58s mean %.0f us, median %.0f us, 99th percentile %.0f us (%d seeks)\n", what,
              sum / count, micros[count / 2], micros[count * 99 / 100], count);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc > 1) o.entries = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) o.folder = argv[2];
  if (argc > 3) o.clusterLength = 1u << std::atoi(argv[3]);
  if (argc > 4) o.multiplier = static_cast<uint32_t>(std::atoi(argv[4]));
  std::filesystem::create_directories(o.folder);
  std::printf("index benchmark: %llu entries per index, cluster length %u, multiplier %u, in %s\n",
              static_cast<unsigned long long>(o.entries), o.clusterLength, o.multiplier,
              o.folder.c_str());
  std::mt19937_64 rng(20240601);
  storage_error error = em_no_errors;

  // Whole-value index of an int64 field: one key per document.
  {
    merge_index mi;
    mi.create(o.folder + "/numbers.index", o.clusterLength, o.multiplier, error);
    check(error, "create");
    fill(mi, o.entries, "add int64 keys (one per document)",
         [&](uint64_t i, key_buffer& key, uint32_t& word) {
           int64Key(static_cast<int64_t>(rng()), key);
           word = static_cast<uint32_t>(i % (1u << 30)) * 2;
         });
    walk(mi, "forward walk, int64 keys");
    seeks(mi, rng, "seek, int64 keys, as added");
    const auto start = Clock::now();
    for (bool done = false; !done;) {
      done = mi.optimizeStep(error);
      check(error, "optimizeStep");
    }
    commit(mi);
    std::printf("%-58s %.2f s\n", "optimize to one chain", secondsSince(start));
    describe(mi);
    walk(mi, "forward walk, int64 keys, one chain");
    seeks(mi, rng, "seek, int64 keys, one chain");
    commit(mi);
    mi.close();
  }

  // Words index of a text field: the words of generated texts of about 12
  // words each, drawn from a list of 50,000 words.
  {
    WordSource words(rng, 50000);
    merge_index mi;
    mi.create(o.folder + "/words.index", o.clusterLength, o.multiplier, error);
    check(error, "create");
    fill(mi, o.entries, "add words of texts (about 12 per document)",
         [&](uint64_t i, key_buffer& key, uint32_t& word) {
           const std::string& w = words.next();
           key.assign(ConstString(w.data(), w.size()));
           word = static_cast<uint32_t>((i / 12) % (1u << 30)) * 2;
         });
    walk(mi, "forward walk, words");
    walkWithDocuments(mi, "forward walk collecting documents, words");
    commit(mi);
    mi.close();
  }
  // A body field's words index: documents of about 150 words, their words
  // added one by one and, into a second index, as one batch per document.
  {
    WordSource words(rng, 50000);
    const std::mt19937_64 start = rng;
    for (const bool batched : {false, true}) {
      rng = start;
      merge_index mi;
      mi.create(o.folder + "/body.index", o.clusterLength, o.multiplier, error);
      check(error, "create");
      auto next = [&](uint64_t i, key_buffer& key, uint32_t& word) {
        const std::string& w = words.next();
        key.assign(ConstString(w.data(), w.size()));
        word = static_cast<uint32_t>((i / 150) % (1u << 30)) * 2;
      };
      if (batched) {
        fillBatched(mi, o.entries, "add words of bodies (150 per document), per document", next);
      } else {
        fill(mi, o.entries, "add words of bodies (150 per document), one by one", next);
      }
      commit(mi);
      mi.close();
    }
  }
  std::filesystem::remove(o.folder + "/body.index");
  std::filesystem::remove(o.folder + "/numbers.index");
  std::filesystem::remove(o.folder + "/words.index");
  return 0;
}
