// The benchmark corpus: word list, authors, keywords and catalogue entries,
// all derived from one seed.
#include "corpus_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "base/codepage.h"

namespace bench {
namespace {

// Builds a deterministic book catalogue from one seed. The constructor draws the word list (by
// rank), its rank map, the Zipf weights, the authors and the keyword list from a single generator,
// so reordering any of its draws changes the whole corpus. entry() rebuilds any one entry from the
// seed and its index alone, and the query helpers call entry() so that the words, prefixes and
// authors they return occur among the first `limit` entries. The last functions render the table
// and its entries in the vorl text form, with length-prefixed quoted values.
constexpr size_t kVocabulary = 100000;
constexpr size_t kAuthors = 20000;
constexpr size_t kKeywords = 400;
constexpr double kWordExponent = 1.0;
constexpr double kAuthorExponent = 0.9;
// Ranks below this are function words: titles and "common" queries skip them.
constexpr size_t kFunctionWords = 30;

// SplitMix64 finalizer: turns nearby seeds or indices into unrelated generator states, so entries
// 5 and 6 share no visible pattern.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Keeps the source literals in UTF-8 while every generated text is CP1251 bytes.
std::vector<std::string> cp1251List(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* s : utf8) out.push_back(codepage::utf8ToCp1251(s));
  return out;
}

// The empty onset allows syllables that start with a vowel; the repeated empty codas make about a
// quarter of the words end in a vowel.
const std::vector<std::string>& latinOnsets() {
  static const std::vector<std::string> v = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r",
                                             "s", "t", "v", "w", "z", "br", "st", "tr", "pl", "gr", "th",
                                             "sh", "ch", "cr", "fl", "sp", ""};
  return v;
}
const std::vector<std::string>& latinVowels() {
  static const std::vector<std::string> v = {"a", "e", "i", "o", "u", "ea", "io", "ou", "y"};
  return v;
}
const std::vector<std::string>& latinCodas() {
  static const std::vector<std::string> v = {"", "", "", "n", "r", "s", "t", "l", "m", "x", "ck", "nd"};
  return v;
}
const std::vector<std::string>& russianOnsets() {
  static const std::vector<std::string> v =
      cp1251List({"б", "в", "г", "д", "ж", "з", "к", "л", "м", "н", "п", "р", "с", "т", "ф", "х", "ц",
                  "ч", "ш", "щ", "ст", "пр", "тр", "кр", "гл", "зв", "сл", "дв", ""});
  return v;
}
const std::vector<std::string>& russianVowels() {
  static const std::vector<std::string> v = cp1251List({"а", "о", "е", "и", "у", "ы", "я", "ю", "э"});
  return v;
}
const std::vector<std::string>& russianCodas() {
  static const std::vector<std::string> v =
      cp1251List({"", "", "", "н", "р", "с", "т", "л", "й", "м", "к", "ть", "сть"});
  return v;
}

template <class T>
const T& pick(std::mt19937_64& rng, const std::vector<T>& v) {
  // `v` must not be empty (modulo by zero).
  return v[rng() % v.size()];
}

// Builds `syllables` onset+vowel pairs and then one coda, e.g. "st"+"a", "r"+"io", "" gives
// "stario". A one-syllable word can be a single byte, which the constructor rejects.
std::string makeWord(std::mt19937_64& rng, bool russian, int syllables) {
  std::string w;
  for (int i = 0; i < syllables; ++i) {
    w += pick(rng, russian ? russianOnsets() : latinOnsets());
    w += pick(rng, russian ? russianVowels() : latinVowels());
  }
  w += pick(rng, russian ? russianCodas() : latinCodas());
  return w;
}

// Weight of rank r is 1/(r+1)^exponent, normalised so the last value is 1.0. For n=3 and exponent
// 1: 1, 1.5, 1.833 becomes 0.545, 0.818, 1.0.
std::vector<double> zipfCumulative(size_t n, double exponent) {
  std::vector<double> c(n);
  double total = 0;
  for (size_t r = 0; r < n; ++r) {
    total += 1.0 / std::pow(static_cast<double>(r + 1), exponent);
    c[r] = total;
  }
  for (double& x : c) x /= total;
  return c;
}

// lower_bound takes the first rank whose cumulative weight is at least u (u=0.7 gives rank 1
// above). The min keeps rounding in the last value from running past the end.
size_t sampleFrom(std::mt19937_64& rng, const std::vector<double>& cumulative) {
  double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  size_t r = std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin();
  return std::min(r, cumulative.size() - 1);
}

// CP1251 Cyrillic letters occupy 0xC0-0xFF, so only the first byte decides.
bool isRussian(std::string_view word) { return !word.empty() && static_cast<unsigned char>(word[0]) >= 0xC0; }

const int64_t kFirstDay = daysFromCivil(Corpus::kFirstYear, 1, 1);
const int64_t kLastDay = daysFromCivil(Corpus::kLastYear, 12, 31);

}  // namespace

// Counts years from March so the leap day falls last, splits them into 400-year eras of 146097
// days, and subtracts 719468, the days from 0000-03-01 to 1970-01-01. Example 1970-01-01: y=1969,
// era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil. Months come out March-based (mp 0 is March), so January and February
// add one back to the year.
void civilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::string CatalogueEntry::dateText() const {
  char b[16];
  std::snprintf(b, sizeof b, "%02d.%02d.%04d", day, month, year);
  return b;
}

std::string CatalogueEntry::isoDateText() const {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", year, month, day);
  return b;
}

// Upper-cases only the first byte, with the same rules as upperCased.
std::string capitalised(std::string_view word) {
  std::string w(word);
  if (!w.empty()) w[0] = upperCased(w.substr(0, 1))[0];
  return w;
}

// In CP1251, lower-case а-я (0xE0-0xFF) sit 0x20 above their capitals, as ASCII letters do, so one
// subtraction serves both scripts.
std::string upperCased(std::string_view word) {
  std::string w(word);
  for (char& c : w) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) c = static_cast<char>(b - 0x20);
  }
  return w;
}

// A word's rank is its insertion position. Words shorter than 2 bytes and duplicates are redrawn,
// so ranks stay dense while the loop may run past kVocabulary iterations.
Corpus::Corpus(uint64_t seed) : seed_(seed) {
  std::mt19937_64 rng(mix(seed));
  std::unordered_set<std::string> seen;
  words_.reserve(kVocabulary);
  while (words_.size() < kVocabulary) {
    size_t rank = words_.size();
    // Frequent words are short, as in real texts.
    int syllables = rank < 100 ? 1 + static_cast<int>(rng() % 2) : 2 + static_cast<int>(rng() % 3);
    // About 60% of the words are Russian.
    std::string w = makeWord(rng, rng() % 10 < 6, syllables);
    if (w.size() < 2 || !seen.insert(w).second) continue;
    rankOf_.emplace(w, rank);
    words_.push_back(std::move(w));
  }
  cumulative_ = zipfCumulative(kVocabulary, kWordExponent);

  seen.clear();
  static const std::vector<std::string> ruEndings = cp1251List({"ов", "ев", "ин", "ский", "ова", "ина"});
  static const std::vector<std::string> laEndings = {"son", "er", "man", "ford", "ley", "ton"};
  static const std::string ruInitials = codepage::utf8ToCp1251("АБВГДЕЖЗИКЛМНОПРСТФЭЮЯ");
  static const std::string laInitials = "ABCDEFGHJKLMNOPRSTW";
  while (authors_.size() < kAuthors) {
    bool russian = rng() % 10 < 6;
    std::string surname = capitalised(makeWord(rng, russian, 1 + static_cast<int>(rng() % 2)) +
                                      pick(rng, russian ? ruEndings : laEndings));
    const std::string& initials = russian ? ruInitials : laInitials;
    // Two initials drawn independently, e.g. "Ivanov A.B."; duplicates are checked on the
    // upper-cased form, so names differing only in case are redrawn.
    std::string a = surname + " " + initials[rng() % initials.size()] + "." + initials[rng() % initials.size()] + ".";
    if (!seen.insert(upperCased(a)).second) continue;
    authors_.push_back(std::move(a));
  }
  authorCumulative_ = zipfCumulative(kAuthors, kAuthorExponent);

  seen.clear();
  while (keywordList_.size() < kKeywords) {
    // Keywords come from ranks 200-5199, below the most frequent words; one in three has a second
    // word, and duplicates are redrawn.
    std::string k = words_[200 + rng() % 5000];
    if (rng() % 3 == 0) k += " " + words_[200 + rng() % 5000];
    if (!seen.insert(k).second) continue;
    keywordList_.push_back(std::move(k));
  }
}

int64_t Corpus::numberOf(uint64_t index) const {
  // 2654435761 is odd, so multiplying modulo 2^32 maps distinct indices below 2^32 to distinct
  // values; the offset gives 11-digit numbers, e.g. index 1 gives 12654435761.
  return 10'000'000'000ll + static_cast<int64_t>((index * 2654435761ull) & 0xFFFFFFFFull);
}

size_t Corpus::sampleRank(std::mt19937_64& rng) const { return sampleFrom(rng, cumulative_); }

// Every drawn rank is appended to `ranks`, parenthesised words included. Words are capitalised 8%
// of the time (always the first), all capitals 3%, and the sentence ends with ". ".
std::string Corpus::sentence(std::mt19937_64& rng, int count, std::vector<size_t>& ranks) const {
  std::string s;
  bool noHyphen = false;
  for (int i = 0; i < count; ++i) {
    size_t rank = sampleRank(rng);
    ranks.push_back(rank);
    std::string w = words_[rank];
    unsigned style = static_cast<unsigned>(rng() % 100);
    if (i == 0 || style < 8) {
      w = capitalised(w);
    } else if (style < 11) {
      w = upperCased(w);
    }
    if (i > 0) {
      unsigned sep = static_cast<unsigned>(rng() % 100);
      // ranks[size-2] is the previous word, since the current one was already pushed.
      // Capitalisation does not change the script test, because Cyrillic capitals are still at
      // least 0xC0.
      bool sameScript = !noHyphen && isRussian(w) == isRussian(words_[ranks[ranks.size() - 2]]);
      noHyphen = false;
      if (sep < 8) {
        s += ", ";
      } else if (sep < 10 && sameScript) {
        s += "-";
      } else if (sep < 11) {
        s += " (";
        s += w;
        s += ")";
        noHyphen = true;  // no hyphen right after the parenthesis
        // Skips the appended year, so a parenthesised word is never followed by a number.
        continue;
      } else {
        s += " ";
      }
    }
    s += w;
    // A year 1800-2019 follows a word 0.5% of the time, never the last word.
    if (i + 1 < count && rng() % 200 == 0) {
      s += " " + std::to_string(1800 + rng() % 220);
      noHyphen = true;
    }
  }
  s += ". ";
  return s;
}

CatalogueEntry Corpus::entry(uint64_t index, uint32_t version) const {
  // `base` depends only on the seed and the index, so number, author and date are the same for
  // every version of an entry; only the text generator below mixes in `version`.
  std::mt19937_64 base(mix(seed_ ^ mix(index)));
  CatalogueEntry e;
  e.index = index;
  e.number = numberOf(index);
  e.author = authors_[sampleFrom(base, authorCumulative_)];
  int64_t day = kFirstDay + static_cast<int64_t>(base() % static_cast<uint64_t>(kLastDay - kFirstDay + 1));
  civilFromDays(day, e.year, e.month, e.day);

  std::mt19937_64 rng(version == 0 ? base() : mix(base() + version));
  std::vector<size_t> ranks;
  // Title: 2-7 content words.
  int titleWords = 2 + static_cast<int>(rng() % 6);
  for (int i = 0; i < titleWords; ++i) {
    // Shifting by kFunctionWords keeps the 30 most frequent words out of titles; the min clamps
    // the shifted rank to the last word.
    size_t rank = std::min(sampleRank(rng) + kFunctionWords, words_.size() - 1);
    std::string w = words_[rank];
    if (i == 0 || rng() % 5 == 0) w = capitalised(w);
    if (i > 0) e.title += (i == titleWords / 2 && rng() % 4 == 0) ? ": " : " ";
    e.title += w;
  }
  // Body: 50-300 words in sentences of 4-16 words.
  int bodyWords = 50 + static_cast<int>(rng() % 251);
  while (bodyWords > 0) {
    // The last sentence takes what remains, so it can be shorter than 4 words (e.g. 50 words split
    // as 15, 16, 16, 3).
    int n = std::min(bodyWords, 4 + static_cast<int>(rng() % 13));
    e.body += sentence(rng, n, ranks);
    bodyWords -= n;
  }
  if (!e.body.empty()) e.body.pop_back();  // the last blank
  // Cents 100-999999 give prices 1.00-9999.99. priceText is built from integer cents so it never
  // depends on floating-point formatting.
  int64_t cents = 100 + static_cast<int64_t>(rng() % 999900);
  e.price = static_cast<double>(cents) / 100.0;
  char p[32];
  std::snprintf(p, sizeof p, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  e.priceText = p;
  unsigned k = static_cast<unsigned>(rng() % 100);
  // 0, 1, 2 or 3 keywords with odds 25%, 35%, 25% and 15%; duplicate picks are redrawn.
  int keywordCount = k < 25 ? 0 : k < 60 ? 1 : k < 85 ? 2 : 3;
  while (static_cast<int>(e.keywords.size()) < keywordCount) {
    const std::string& kw = keywordList_[rng() % keywordList_.size()];
    if (std::find(e.keywords.begin(), e.keywords.end(), kw) == e.keywords.end()) e.keywords.push_back(kw);
  }
  return e;
}

// `limit` must be positive. Bytes are folded to lower case the same way upperCased raises them;
// words starting with a digit (the inserted years) are skipped; the highest rank wins, ties going
// to the later word. Hyphens, commas and parentheses all split words.
std::string Corpus::rareBodyWord(std::mt19937_64& rng, uint64_t limit) const {
  // Split the body of a random entry into words (the way every engine
  // splits them) and take the least frequent one.
  uint64_t index = rng() % limit;
  CatalogueEntry e = entry(index);
  std::string best;
  size_t bestRank = 0;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::string lower = word;
    for (char& c : lower) {
      unsigned char b = static_cast<unsigned char>(c);
      if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) c = static_cast<char>(b + 0x20);
    }
    word.clear();
    if (lower[0] >= '0' && lower[0] <= '9') return;
    auto it = rankOf_.find(lower);
    if (it != rankOf_.end() && it->second >= bestRank) {
      bestRank = it->second;
      best = lower;
    }
  };
  for (char c : e.body) {
    unsigned char b = static_cast<unsigned char>(c);
    bool letter = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0xC0;
    if (letter) {
      word.push_back(c);
    } else {
      flush();
    }
  }
  flush();
  return best;
}

std::string Corpus::commonBodyWord(std::mt19937_64& rng) const {
  // Ranks 10-19, which lie inside the function-word ranks that titles skip.
  return words_[kFunctionWords / 3 + rng() % (kFunctionWords / 3)];
}

// Ranks 100-499.
std::string Corpus::middleBodyWord(std::mt19937_64& rng) const { return words_[100 + rng() % 400]; }

std::string Corpus::titlePrefix(std::mt19937_64& rng, uint64_t limit) const {
  // Entries whose title has no letter run of 4 or more bytes are skipped and another entry is
  // drawn; digits split words here.
  for (;;) {
    CatalogueEntry e = entry(rng() % limit);
    std::vector<std::string> candidates;
    std::string word;
    for (size_t i = 0; i <= e.title.size(); ++i) {
      // The imagined space past the end flushes the last word.
      unsigned char b = i < e.title.size() ? static_cast<unsigned char>(e.title[i]) : ' ';
      bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0xC0;
      if (letter) {
        word.push_back(static_cast<char>(b));
      } else {
        if (word.size() >= 4) candidates.push_back(word);
        word.clear();
      }
    }
    if (candidates.empty()) continue;
    std::string prefix = candidates[rng() % candidates.size()].substr(0, 3);
    return rng() % 2 ? upperCased(prefix) : prefix;
  }
}

std::string Corpus::author(std::mt19937_64& rng, uint64_t limit) const { return entry(rng() % limit).author; }

std::string Corpus::keyword(std::mt19937_64& rng) const { return keywordList_[rng() % keywordList_.size()]; }

void Corpus::dateRange(std::mt19937_64& rng, int days, CatalogueEntry& from, CatalogueEntry& to) const {
  // The range of `first` leaves room for `days` days before the last day, so `days` must be
  // smaller than the span; e.g. days=30 yields a range from `first` through first+29.
  int64_t first = kFirstDay + static_cast<int64_t>(rng() % static_cast<uint64_t>(kLastDay - kFirstDay - days));
  civilFromDays(first, from.year, from.month, from.day);
  civilFromDays(first + days - 1, to.year, to.month, to.day);
}

// The length counts bytes: "abc" gives "#3#abc#".
std::string quoted(std::string_view bytes) {
  std::string q = "#" + std::to_string(bytes.size()) + "#";
  q.append(bytes);
  q += "#";
  return q;
}

std::string vorlTableDefinition(const std::string& indexOptions) {
  // The options join the kind inside one quoted value: kind "words" with "size=16" gives
  // "#13#words size=16#".
  auto index = [&](const char* name, const char* kind) {
    return std::string("index ") + name + " " + quoted(indexOptions.empty() ? kind : kind + (" " + indexOptions)) + ";\r\n";
  };
  auto alias = [](const char* utf8) { return quoted(codepage::utf8ToCp1251(utf8)); };
  std::string t = "table catalogue alias " + alias("Каталог книг") + " {\r\n";
  t += "   field number alias " + alias("Номер") + " : int64 {\r\n      " + index("exact", "whole") + "   };\r\n";
  t += "   field title alias " + alias("Название") +
       " : text {\r\n      " + index("byword", "words") + "      " + index("bystart", "words-prefix") + "   };\r\n";
  t += "   field author alias " + alias("Автор") + " : text {\r\n      " + index("exact", "whole") + "   };\r\n";
  t += "   field body alias " + alias("Текст") + " : text {\r\n      " + index("byword", "words") + "   };\r\n";
  t += "   field published alias " + alias("Дата издания") +
       " : date {\r\n      " + index("exact", "whole") + "   };\r\n";
  t += "   field price alias " + alias("Цена") + " : double {\r\n      " + index("exact", "whole") + "   };\r\n";
  t += "   group keywords alias " + alias("Ключевые слова") + " {\r\n      field keyword alias " +
       alias("Ключевое слово") + " : text {\r\n         " + index("exact", "whole") + "      };\r\n   };\r\n";
  t += "};\r\n";
  return t;
}

// One keywords group block per keyword, none when the list is empty; no CRLF follows the closing
// brace.
std::string vorlDocument(const CatalogueEntry& e) {
  std::string d = "document {\r\n";
  d += "   field number = " + quoted(std::to_string(e.number)) + ";\r\n";
  d += "   field title = " + quoted(e.title) + ";\r\n";
  d += "   field author = " + quoted(e.author) + ";\r\n";
  d += "   field body = " + quoted(e.body) + ";\r\n";
  d += "   field published = " + quoted(e.dateText()) + ";\r\n";
  d += "   field price = " + quoted(e.priceText) + ";\r\n";
  for (const std::string& k : e.keywords) {
    d += "   group keywords {\r\n      field keyword = " + quoted(k) + ";\r\n   };\r\n";
  }
  d += "}";
  return d;
}

}  // namespace bench
