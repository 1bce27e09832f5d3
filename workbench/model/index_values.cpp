// The keys of one index: the listing requests, their answers, double keys.
#include "model/index_values.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "base/typed_values.h"
#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/text_tokens.h"
#include "model/wire_text.h"
#include "wb_texts.h"

namespace {

std::string numberText(uint64_t n) { return std::to_string(n); }

std::string literal(const std::string& bytes) { return "#" + numberText(bytes.size()) + "#" + bytes + "#"; }

// The decimal text D x 10^F (D without trailing zeros, F its exponent) with
// a decimal point, as the server reads a double.
std::string decimalText(bool negative, std::string digits, int exponent) {
  if (digits.find_first_not_of('0') == std::string::npos) return "0.0";
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  std::string out = negative ? "-" : "";
  const int length = int(digits.size());
  if (exponent >= 0 && length + exponent <= 17) {
    out += digits + std::string(size_t(exponent), '0') + ".0";
  } else if (exponent < 0 && -exponent < length) {
    out += digits.substr(0, size_t(length + exponent)) + "." + digits.substr(size_t(length + exponent));
  } else if (exponent < 0 && -exponent - length <= 20) {
    out += "0." + std::string(size_t(-exponent - length), '0') + digits;
  } else {
    // Far from 1: one digit, the point, the rest and the exponent.
    out += digits.substr(0, 1) + "." + (length > 1 ? digits.substr(1) : std::string("0")) + "E" +
           std::to_string(exponent + length - 1);
  }
  return out;
}

bool sameKey(double value, std::string_view key) { return doubleText(value) == key; }

// The shortest decimal whose double key is `key` (a double key), or "".
std::string shortestDoubleValue(std::string_view key) {
  const bool negative = key.front() == '-';
  const std::string_view magnitude = key.substr(negative ? 1 : 0);
  // d.ddddddddddddd as a 14-digit whole number M, the value M x 10^(e-13).
  uint64_t mantissa = uint64_t(magnitude[0] - '0');
  for (size_t i = 2; i < 15; ++i) mantissa = mantissa * 10 + uint64_t(magnitude[i] - '0');
  const int exponent = (magnitude[16] == '-' ? -1 : 1) * std::atoi(std::string(magnitude.substr(17)).c_str());
  // The stored number lies at or just above the key's text (the digits are
  // cut, not rounded): try the decimals of 1, 2, ... 14 digits that round
  // the text up by at most one unit of its last digit.
  uint64_t unit = 10000000000000ull;  // 10^13
  for (int digits = 1; digits <= 14; ++digits, unit /= 10) {
    const uint64_t rest = mantissa % unit;
    if (rest != 0 && rest != unit - 1) continue;
    const uint64_t rounded = rest == 0 ? mantissa : mantissa + 1;
    const std::string text = decimalText(negative, std::to_string(rounded), exponent - 13);
    if (sameKey(std::strtod(text.c_str(), nullptr), key)) return text;
  }
  // A number of more than 14 digits: the doubles next to the text, the one
  // with the shortest exact form.
  const double start = std::strtod(std::string(key).c_str(), nullptr);
  std::string best;
  double value = start;
  for (int step = 0; step < 4096; ++step) {
    if (sameKey(value, key)) {
      char buffer[64];
      const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
      if (error == std::errc()) {
        const std::string_view form(buffer, size_t(end - buffer));
        const size_t e = form.find('e');
        std::string digits;
        for (char c : form.substr(0, e)) {
          if (c >= '0' && c <= '9') digits += c;
        }
        const int exponent10 = std::atoi(std::string(form.substr(e + 1)).c_str());
        const std::string text = decimalText(negative, digits, exponent10 - int(digits.size()) + 1);
        if (best.empty() || text.size() < best.size()) best = text;
      }
    }
    value = std::nextafter(value, negative ? -HUGE_VAL : HUGE_VAL);
  }
  return best;
}

}  // namespace

std::string IndexRequestHead(const QString& indexName, bool includingUpdated) {
  std::string name;
  (void)wire::toCp1251(indexName, name);
  return "get index " + name + (includingUpdated ? " including updated " : " ");
}

bool ParseKeyLines(std::string_view answer, std::vector<std::string>& keys) {
  keys.clear();
  if (answer.substr(0, answer::kOutputStart) != "OK\r\n") return false;
  size_t at = answer::kOutputStart;
  while (at < answer.size()) {
    const std::optional<std::string_view> key = QuotedValueAt(answer, at);
    if (!key) return false;
    at = size_t(key->data() - answer.data()) + key->size() + 1;
    if (answer.substr(at, 2) != "\r\n") return false;
    at += 2;
    keys.emplace_back(*key);
  }
  return true;
}

bool IsDoubleKey(std::string_view key) {
  if (!key.empty() && key.front() == '-') key.remove_prefix(1);
  if (key.size() != 20 || key[1] != '.' || key[15] != 'E' || (key[16] != '+' && key[16] != '-')) return false;
  for (size_t i : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19}) {
    if (key[i] < '0' || key[i] > '9') return false;
  }
  return true;
}

QString ShownKey(std::string_view key) {
  if (!IsDoubleKey(key)) return wire::fromCp1251(key);
  return QString::number(std::strtod(std::string(key).c_str(), nullptr), 'f', 2);
}

QString KeyValue(std::string_view key) {
  if (IsDoubleKey(key)) {
    const std::string value = shortestDoubleValue(key);
    if (!value.empty()) return QString::fromLatin1(value.data(), qsizetype(value.size()));
  }
  return wire::fromCp1251(key);
}

QString SearchCellValue(const QString& value, const QString& fieldType) {
  if (fieldType == QLatin1String("text") || value.contains(QLatin1Char('\''))) return value;
  for (QChar c : value) {
    if (QStringLiteral(" &|()<=>*-").contains(c)) return QLatin1Char('\'') + value + QLatin1Char('\'');
  }
  return value;
}

IndexValues::IndexValues(tServer& server, const QString& indexName) : server_(server), indexName_(indexName) {}

IndexAnswer IndexValues::exchange(const std::string& request) {
  IndexAnswer result;
  std::string bytes;
  const int status = ExecRequestBytes(server_, request, bytes);
  if (status == kServerLost || FailureReported(wire::fromCp1251(std::string_view(bytes).substr(0, 7)))) {
    result.reply = IndexReply::lost;
    result.text = wire::fromCp1251(bytes);
    return result;
  }
  if (status != kRequestOk || answer::failed(bytes)) {
    result.text = wire::fromCp1251(bytes);
    result.reply = result.text.contains(wbtexts::t(wbtexts::kIndexTypeMismatch)) ? IndexReply::typeMismatch
                                                                               : IndexReply::refused;
    return result;
  }
  if (!ParseKeyLines(bytes, result.keys)) {
    result.text = wire::fromCp1251(bytes);
    return result;
  }
  result.reply = IndexReply::ok;
  return result;
}

IndexAnswer IndexValues::readTotal() {
  std::string bytes;
  IndexAnswer result;
  const int status = ExecRequestBytes(server_, IndexRequestHead(indexName_, includingUpdated_) + "length;", bytes);
  result.text = wire::fromCp1251(bytes);
  if (status == kServerLost || FailureReported(result.text)) {
    result.reply = IndexReply::lost;
    return result;
  }
  const std::string_view digits = std::string_view(bytes).substr(std::min(bytes.size(), size_t(answer::kOutputStart)));
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (status != kRequestOk || !answer::ok(bytes) || error != std::errc() || end == digits.data()) {
    result.reply = IndexReply::refused;
    return result;
  }
  total_ = number;
  result.number = number;
  result.reply = IndexReply::ok;
  return result;
}

IndexAnswer IndexValues::restart(const QString& from) {
  keys_.clear();
  atEnd_ = false;
  lastSearch_ = from.trimmed();
  std::string request = IndexRequestHead(indexName_, includingUpdated_);
  if (lastSearch_.isEmpty()) {
    request += "from 0 length " + numberText(pageSize_) + ";";
  } else {
    std::string key;
    QString bad;
    if (!wire::toCp1251(lastSearch_, key, &bad)) {
      // Nothing the user can type outside CP1251 is a key of the index.
      atEnd_ = true;
      IndexAnswer result;
      result.reply = IndexReply::typeMismatch;
      return result;
    }
    request += "from key " + literal(key) + " length " + numberText(pageSize_) + ";";
  }
  IndexAnswer result = exchange(request);
  if (result.reply != IndexReply::ok) {
    atEnd_ = true;
    return result;
  }
  addPage(result.keys, false);
  return result;
}

IndexAnswer IndexValues::nextPage() {
  IndexAnswer result;
  if (atEnd_) {
    result.reply = IndexReply::ok;
    return result;
  }
  if (keys_.empty()) return restart(lastSearch_);
  result = exchange(IndexRequestHead(indexName_, includingUpdated_) + "from key " + literal(keys_.back()) +
                    " length " + numberText(pageSize_) + ";");
  if (result.reply != IndexReply::ok) {
    atEnd_ = true;
    return result;
  }
  addPage(result.keys, true);
  return result;
}

void IndexValues::addPage(const std::vector<std::string>& page, bool continuing) {
  const size_t before = keys_.size();
  size_t first = 0;
  if (continuing) {
    // The page starts at the key the list ends with. Distinct double keys
    // may share a text, so as many leading copies are dropped as the list
    // ends with.
    size_t repeated = 0;
    while (repeated < keys_.size() && keys_[keys_.size() - 1 - repeated] == keys_.back()) ++repeated;
    while (first < page.size() && first < repeated && page[first] == keys_.back()) ++first;
  }
  keys_.insert(keys_.end(), page.begin() + std::ptrdiff_t(first), page.end());
  // A short page is the last one; a page that brought nothing new cannot be
  // followed by another (it would ask for the same keys again).
  if (page.size() < pageSize_ || keys_.size() == before) atEnd_ = true;
  if (lastSearch_.isEmpty() && keys_.size() >= total_) atEnd_ = true;
}

IndexAnswer IndexValues::exportAll(const std::function<bool(const std::vector<std::string>&)>& write,
                                   const std::function<void(uint64_t)>& done, uint32_t pageSize) {
  uint64_t written = 0;
  for (;;) {
    IndexAnswer page = exchange(IndexRequestHead(indexName_, includingUpdated_) + "from " + numberText(written) +
                                " length " + numberText(pageSize) + ";");
    if (page.reply != IndexReply::ok) return page;
    if (!write(page.keys)) {
      page.reply = IndexReply::refused;
      return page;
    }
    written += page.keys.size();
    if (done) done(written);
    if (page.keys.size() < pageSize || written > UINT32_MAX - pageSize) {
      page.keys.clear();
      return page;
    }
  }
}
