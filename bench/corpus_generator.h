// The benchmark corpus: a deterministic catalogue of books (fixed seed), each
// entry regenerated from its index alone so that no run has to hold the
// whole corpus. Texts are CP1251 bytes mixing Russian and Latin words drawn
// from a generated word list with a Zipf-like frequency. The same entries are
// written as vorl documents (CP1251) and as SQL rows (UTF-8).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bench {

struct CatalogueEntry {
  uint64_t index = 0;  // position in the corpus
  int64_t number = 0;  // unique catalogue number (the int64 field)
  std::string title;   // CP1251
  std::string author;  // CP1251, "Surname I.O."
  std::string body;    // CP1251, 50-300 words
  int year = 0, month = 0, day = 0;
  double price = 0;                   // two decimals
  std::string priceText;              // the same price as written ("123.45")
  std::vector<std::string> keywords;  // 0-3 blocks of the keywords group, CP1251

  std::string dateText() const;     // dd.mm.yyyy (vorl)
  std::string isoDateText() const;  // yyyy-mm-dd (SQL)
};

// Days since 01.01.1970 for a date and back.
int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);

class Corpus {
 public:
  explicit Corpus(uint64_t seed = 20240611);

  // Entry `index`; version > 0 gives the text of a replacement of it (same
  // number, new title, body, price and keywords).
  CatalogueEntry entry(uint64_t index, uint32_t version = 0) const;
  int64_t numberOf(uint64_t index) const;

  // Query material, all drawn deterministically from `rng`.
  // A body word that is rare: the least frequent word of a random entry
  // among the first `limit` ones (so it is found at least once).
  std::string rareBodyWord(std::mt19937_64& rng, uint64_t limit) const;
  // One of the most frequent content words (found in a large share of
  // the documents).
  std::string commonBodyWord(std::mt19937_64& rng) const;
  // A word of middling frequency.
  std::string middleBodyWord(std::mt19937_64& rng) const;
  // The first three letters of a title word of a random entry, in a random
  // letter case (so folding is exercised).
  std::string titlePrefix(std::mt19937_64& rng, uint64_t limit) const;
  std::string author(std::mt19937_64& rng, uint64_t limit) const;
  std::string keyword(std::mt19937_64& rng) const;
  // A date range of `days` days inside the corpus' publication years.
  void dateRange(std::mt19937_64& rng, int days, CatalogueEntry& from, CatalogueEntry& to) const;

  size_t wordCount() const { return words_.size(); }
  const std::string& word(size_t rank) const { return words_[rank]; }

  static constexpr int kFirstYear = 1990;
  static constexpr int kLastYear = 2019;

 private:
  size_t sampleRank(std::mt19937_64& rng) const;
  std::string sentence(std::mt19937_64& rng, int words, std::vector<size_t>& ranks) const;

  uint64_t seed_;
  std::vector<std::string> words_;        // by rank, most frequent first, lower case
  std::unordered_map<std::string, size_t> rankOf_;
  std::vector<double> cumulative_;        // Zipf cumulative weights by rank
  std::vector<std::string> authors_;      // "Surname I.O."
  std::vector<double> authorCumulative_;  // Zipf over authors
  std::vector<std::string> keywordList_;
};

// Makes a CP1251 word start with a capital letter / be all capitals.
std::string capitalised(std::string_view word);
std::string upperCased(std::string_view word);

// The table definition of the catalogue in the vorl definition language;
// `indexOptions` (such as "size=16 mult=10") follow every index's kind.
std::string vorlTableDefinition(const std::string& indexOptions = "");
// The entry as a vorl document text (what follows "add ").
std::string vorlDocument(const CatalogueEntry& entry);
// A quoted value: "#" + length + "#" + bytes + "#".
std::string quoted(std::string_view bytes);

}  // namespace bench
