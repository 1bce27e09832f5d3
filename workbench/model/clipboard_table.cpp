// Clipboard tables: splitting pasted text into cells, dropping blank rows and columns, templates.
#include "model/clipboard_table.h"

#include <QFile>
#include <algorithm>
#include <cstdint>

#include "model/wire_text.h"

namespace clipboard {

namespace {

// Split reads pasted text once, a character at a time, filling cells into a row and rows into a
// table, with lineEnd and skipLineEnd making CR, LF and CR LF a single row end. DropBlank then
// removes the empty columns and rows a split leaves. FindBlocks works out the block layout of a
// horizontal import from the field column's texts. WriteTemplate and ReadTemplate store and load
// caption pairs as CP1251 lines.
bool lineEnd(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

// Skips the line end at `i` (CR LF counts as one).
qsizetype skipLineEnd(const QString& text, qsizetype i) {
  // The caller guarantees i < text.size(); i + 1 is checked before the LF after a CR is read.
  if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) return i + 2;
  return i + 1;
}

}  // namespace

Table Split(const QString& text, const Progress& progress) {
  // Decided once for the whole text: a single TAB anywhere makes every line split at TABs, never
  // at double spaces.
  const bool tabs = text.contains(QLatin1Char('\t'));
  Table table;
  Row row;
  QString cell;
  bool rowOpen = false;  // something of the current row was read
  // The open cell is pushed even when empty, so "a\tb\n" gives {a, b} and an empty line gives a
  // row of one empty cell.
  auto endRow = [&] {
    row.push_back(cell);
    table.push_back(std::move(row));
    row = Row();
    cell.clear();
    rowOpen = false;
    if (progress && (long long)table.size() % kProgressLines == 0) progress((long long)table.size());
  };
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const QChar c = text[i];
    // A quote opens a quoted cell only at the start of a cell, so a quote inside a cell stays
    // literal; an unclosed quote takes the rest of the text.
    if (tabs && c == QLatin1Char('"') && cell.isEmpty()) {
      // A quoted cell: to the lone closing quote; "" stands for ".
      rowOpen = true;
      ++i;
      while (i < n) {
        if (text[i] == QLatin1Char('"')) {
          if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
            cell += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += text[i++];
      }
      continue;
    }
    // rowOpen goes false after each line end, so a line end at the very end of the text leaves
    // nothing for the final endRow.
    if (lineEnd(c)) {
      endRow();
      i = skipLineEnd(text, i);
      continue;
    }
    rowOpen = true;
    // Without TABs only the first of two spaces is consumed: "a  b" gives "a" and " b", and three
    // spaces split twice.
    if (tabs ? c == QLatin1Char('\t') : (c == QLatin1Char(' ') && i + 1 < n && text[i + 1] == QLatin1Char(' '))) {
      row.push_back(cell);
      cell.clear();
      ++i;
      continue;
    }
    cell += c;
    ++i;
  }
  // Closes a last row that had no line end after it.
  if (rowOpen) endRow();
  return table;
}

bool Blank(const QString& cell) { return cell.trimmed().isEmpty(); }

void DropBlank(Table& table) {
  size_t columns = 0;
  for (const Row& row : table) columns = std::max(columns, row.size());
  // Walks columns from the last down to 1, so an erase never shifts a column still to be checked;
  // a row too short to reach column c counts as blank there.
  for (size_t c = columns; c-- > 1;) {
    bool blank = true;
    for (const Row& row : table) {
      if (c < row.size() && !Blank(row[c])) {
        blank = false;
        break;
      }
    }
    if (!blank) continue;
    for (Row& row : table) {
      if (c < row.size()) row.erase(row.begin() + qsizetype(c));
    }
  }
  // Also walks backwards for the same reason; a row with no cells counts as blank.
  for (size_t r = table.size(); r-- > 0;) {
    bool blank = true;
    for (const QString& cell : table[r]) blank = blank && Blank(cell);
    if (blank) table.erase(table.begin() + qsizetype(r));
  }
}

bool FindBlocks(const std::vector<QString>& fieldColumn, bool repeated, int gap, Blocks& blocks) {
  const int rows = int(fieldColumn.size());
  int first = 1;
  while (first < rows && fieldColumn[size_t(first)].isEmpty()) ++first;
  if (first >= rows) return false;
  int end = first;
  for (int r = first + 1; r < rows; ++r) {
    const QString& text = fieldColumn[size_t(r)];
    // The first field row's text coming back marks the start of block 1, so end stays at the last
    // non-empty row before it.
    if (text == fieldColumn[size_t(first)]) break;
    if (!text.isEmpty()) end = r;
  }
  // For example 10 rows, end 3 and gap 1 when repeated give step 4, so the blocks are rows 1 to 3,
  // 5 to 7 and so on; when not repeated the step reaches past the table and only block 0 fits.
  const long long step = (long long)end + (repeated ? gap : rows);
  if (step <= 0 || step > (long long)INT32_MAX) return false;
  blocks.end = end;
  blocks.step = int(step);
  return true;
}

bool WriteTemplate(const QString& path, const std::vector<TemplateEntry>& entries) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::string bytes;
  for (const TemplateEntry& entry : entries) {
    std::string line;
    // Captions come from the table's definition, which the server keeps in CP1251.
    (void)wire::toCp1251(entry.caption, line);
    bytes += line + "\r\n";
    (void)wire::toCp1251(entry.second, line);
    bytes += line + "\r\n";
  }
  return file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

bool ReadTemplate(const QString& path, std::vector<TemplateEntry>& entries) {
  entries.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  QList<QByteArray> lines = bytes.split('\n');
  // Drops the empty piece after a final line end so that it does not become an extra entry.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (qsizetype i = 0; i < lines.size(); i += 2) {
    auto text = [&](qsizetype k) {
      if (k >= lines.size()) return QString();
      QByteArray line = lines[k];
      // Strips the CR of CR LF; lines ending in LF alone are read as well.
      if (line.endsWith('\r')) line.chop(1);
      return wire::fromCp1251(std::string_view(line.constData(), size_t(line.size())));
    };
    entries.push_back({text(i), text(i + 1)});
  }
  return true;
}

}  // namespace clipboard
