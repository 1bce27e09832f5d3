// The VRL reader: lines, entries, document boundaries and their columns.
#include "model/vrl_reader.h"

#include <algorithm>

namespace vrl {

namespace {

constexpr char kDocumentStart = 0x10;
constexpr int kNoNumber = -1;
// Numbers in marks are read up to this value; anything larger stays here.
constexpr int kNumberCap = 1 << 30;

// Only spaces and tabs go; the start byte and other control bytes stay, so a start line may be
// indented.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads "(" digits ")" at `pos`; gives the number (capped), or kNoNumber
// with `pos` unchanged when there is no such mark.
int readMark(std::string_view text, size_t& pos) {
  if (pos >= text.size() || text[pos] != '(') return kNoNumber;
  const size_t close = text.find(')', pos + 1);
  if (close == std::string_view::npos || close == pos + 1) return kNoNumber;
  // The number is capped at every step so it fits in an int: "(12)" gives 12 with pos moved past
  // ')', "(99999999999)" gives kNumberCap, and "()" or "(1a)" give kNoNumber.
  long long number = 0;
  for (size_t i = pos + 1; i < close; ++i) {
    if (text[i] < '0' || text[i] > '9') return kNoNumber;
    number = std::min<long long>(number * 10 + (text[i] - '0'), kNumberCap);
  }
  pos = close + 1;
  return int(number);
}

}  // namespace

Reader::Reader(int maxInstances) : maxInstances_(maxInstances) {}

// Each CR or LF ends a line, so CR LF also yields an empty line that line() drops as too short;
// the unended tail waits in pending_, so chunks "ab" and "cd\n" make the single line "abcd".
bool Reader::feed(std::string_view bytes, const Sink& sink) {
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    pending_.append(bytes.substr(start, i - start));
    start = i + 1;
    std::string text;
    text.swap(pending_);
    if (!line(text, sink)) return false;
  }
  pending_.append(bytes.substr(start));
  return true;
}

bool Reader::finish(const Sink& sink) {
  std::string text;
  text.swap(pending_);
  if (!line(text, sink)) return false;
  return closeDocument(sink);
}

bool Reader::closeDocument(const Sink& sink) {
  if (!open_) return true;
  // Cleared before the sink runs, so a second call delivers nothing.
  open_ = false;
  return sink(current_);
}

bool Reader::line(std::string_view text, const Sink& sink) {
  text = trim(text);
  if (!text.empty() && text.front() == kDocumentStart) {
    // A start line with nothing else still opens a document.
    if (!closeDocument(sink)) return false;
    current_ = Document{};
    current_.number = ++number_;
    open_ = true;
    next_ = widest_ = 0;
    inRevisit_ = false;
    lastGroup_ = 0;
    lastInstance_ = 0;
    groupStart_.clear();
    text = trim(text.substr(1));
  }
  if (text.size() < 4) return true;
  if (!open_) {
    // Entries before the first start line make up the first document.
    current_ = Document{};
    current_.number = ++number_;
    open_ = true;
  }
  entry(text);
  return true;
}

void Reader::entry(std::string_view text) {
  Entry e;
  size_t pos = 0;
  // "%a(2)xAB$v$" gives group 'a', instance 2 and code AB; the byte after the mark is skipped
  // unread.
  if (text[0] == '%') {
    if (text.size() < 2) return;
    e.group = text[1];
    pos = 2;
    const int n = readMark(text, pos);
    e.instance = n == kNoNumber ? 1 : n;
    ++pos;  // the character before the code
  }
  if (pos + 2 > text.size()) return;
  e.code = std::string(text.substr(pos, 2));
  pos += 2;
  const int m = readMark(text, pos);
  e.repeat = m == kNoNumber ? 0 : m;
  const size_t open = text.find('$', pos);
  if (open == std::string_view::npos) return;  // an entry without a value
  // An entry dropped above takes no column; a value without its closing '$' runs to the end of the
  // line.
  const size_t close = text.find('$', open + 1);
  e.value = std::string(text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                : close - open - 1));
  if (e.group != 0 && (e.instance < 1 || e.instance > maxInstances_)) {
    // The bad entry takes no column, and only the first bad number is kept.
    if (!current_.refused) current_.badInstance = e.instance;
    current_.refused = true;
    return;
  }

  // The column.
  const bool newInstance = e.group != lastGroup_ || e.instance != lastInstance_;
  // Example: A, %gB, %gC, %g(2)B, %g(2)C, D take columns 0, 1, 2, 1, 2, 3, because instance 2 goes
  // back to g's start 1, and D, ending the revisit, continues at widest_ 3. A group first met
  // above instance 1 starts at widest_.
  if (e.group != 0 && e.instance > 1 && newInstance) {
    const auto start = groupStart_.find(e.group);
    next_ = start == groupStart_.end() ? widest_ : start->second;
    inRevisit_ = true;
  } else if (inRevisit_ && newInstance) {
    next_ = widest_;
    inRevisit_ = false;
  }
  if (e.group != 0 && e.instance == 1 && !groupStart_.count(e.group)) {
    // A group that opens with a repeated entry shares the column before it, so its start is that
    // column; max keeps it at 0 for a document's first entry.
    groupStart_[e.group] = e.repeat > 1 ? std::max(next_ - 1, 0) : next_;
  }
  // A repeated entry reuses the last column without advancing next_; at next_ 0 it opens column 0.
  if (e.repeat > 1 && next_ > 0) {
    e.column = next_ - 1;
  } else {
    e.column = next_++;
  }
  widest_ = std::max(widest_, e.column + 1);
  lastGroup_ = e.group;
  lastInstance_ = e.instance;
  current_.entries.push_back(std::move(e));
}

std::vector<std::string> PreviewRow(const Document& document) {
  std::vector<std::string> cells;
  for (const Entry& e : document.entries) {
    if (size_t(e.column) >= cells.size()) cells.resize(size_t(e.column) + 1);
    std::string& cell = cells[size_t(e.column)];
    // Cells grow to the highest column, with gaps left empty; an entry that is not repeated and is
    // of instance 1 replaces what its cell held.
    if ((e.repeat > 1 || e.instance > 1) && !cell.empty()) {
      cell += "\n\r" + e.value;
    } else {
      cell = e.value;
    }
  }
  return cells;
}

ColumnValues LoadValues(const Document& document) {
  ColumnValues values;
  const Entry* previous = nullptr;
  for (const Entry& e : document.entries) {
    std::vector<std::string>& instances = values[e.column];
    // Kept entries always have an instance of at least 1, so the index never underflows; instances
    // below the highest one stay empty strings.
    if (instances.size() < size_t(e.instance)) instances.resize(size_t(e.instance));
    std::string& value = instances[size_t(e.instance) - 1];
    const bool join = previous != nullptr && (previous->code == e.code || e.repeat > 1);
    if (join && !value.empty()) {
      value += "\r\n" + e.value;
    } else {
      value = e.value;
    }
    previous = &e;
  }
  return values;
}

}  // namespace vrl
