// Splitting a table copied to the clipboard into rows and cells, and the
// field templates of the clipboard imports.
//
// Splitting: when the text holds a TAB anywhere, a cell ends at a TAB;
// otherwise a cell ends before two spaces in a row (the first of them is
// dropped, the second starts the next cell). A row ends at CR LF, at CR or
// at LF, so text from any platform splits alike; a line end at the very
// end adds no row. With TABs, a cell that starts with a double quote is a
// quoted cell (as spreadsheets copy a cell holding line breaks): it runs
// to the next lone quote, takes line breaks and TABs as text and "" as ".
//
// Template file: two lines per column (or row), CP1251, CR LF line ends.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace clipboard {

using Row = std::vector<QString>;
using Table = std::vector<Row>;

// Called every `kProgressLines` rows read with the count so far.
inline constexpr long long kProgressLines = 500;
using Progress = std::function<void(long long rows)>;

Table Split(const QString& text, const Progress& progress = Progress());

// A cell is blank when nothing but white space is in it.
bool Blank(const QString& cell);

// Drops, from the last to the second, every column blank in all rows, then
// every row blank in all its cells. The first column always stays.
void DropBlank(Table& table);

// Blocks of a horizontal table: rows describe one document each, block k
// (from 0) is rows 1 + k * step to end + k * step.
struct Blocks {
  int end = 0;   // last row of block 0
  int step = 0;  // end + gap: rows from one block's start to the next
  // Block k lies wholly within `rows` rows (row 0 is the header).
  bool fits(int k, int rows) const { return end + (long long)k * step < rows; }
};

// The blocks from the field column's texts (index = row; row 0 is the
// header): the end is the last row with a field before the first field
// row's text repeats (the last row with a field when it does not); the gap
// is `gap` when `repeated`, else the row count (one block). Gives false,
// reading nothing, when no row has a field or end + gap is 0 or less (no
// block would ever be passed).
bool FindBlocks(const std::vector<QString>& fieldColumn, bool repeated, int gap, Blocks& blocks);

// One template entry: the node caption (empty: no field) and its second
// line (the node position, "-1" for no field, the horizontal import adds
// the data number).
struct TemplateEntry {
  QString caption;
  QString second;
};

// Writes the entries; false when the file cannot be written.
bool WriteTemplate(const QString& path, const std::vector<TemplateEntry>& entries);
// Reads pairs of lines to the end of the file (a lone last line pairs with
// an empty one); false when the file cannot be read.
bool ReadTemplate(const QString& path, std::vector<TemplateEntry>& entries);

}  // namespace clipboard
