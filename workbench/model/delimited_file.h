// Splitting a delimited text file into records and cells. The two
// delimiters are single bytes; CR and LF never enter a cell (so a file with
// CR LF line ends splits as one with LF). A record ends at the record
// delimiter, and at the end of the file when anything was read since the
// last one. Cells past the column limit are read and dropped.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace delimited {

// Source encodings of a delimited file.
enum class Encoding { cp1251, utf8 };

// A delimiter from its text: with `code`, a decimal character code from 0
// to 255; else the first character of the text, which must be one byte in
// `encoding`. Gives false when the text names no such byte.
bool ParseDelimiter(const QString& text, bool code, Encoding encoding, unsigned char& out);

// One record: its cells as bytes, numbered from 0.
using Record = std::vector<std::string>;

class Splitter {
 public:
  // Gets each record with its number (from 1); gives false to stop.
  using Sink = std::function<bool(const Record& record, long long number)>;

  Splitter(unsigned char field, unsigned char record, int maxColumns);

  // Splits `bytes`; gives the count of bytes used (fewer than given when
  // the sink stopped).
  size_t feed(std::string_view bytes, const Sink& sink);
  // The end of the file: the record left without its delimiter, when it
  // holds anything, goes to the sink. Gives the sink's answer.
  bool finish(const Sink& sink);
  long long records() const { return number_; }

 private:
  bool closeRecord(const Sink& sink);

  unsigned char field_;
  unsigned char record_;
  int maxColumns_;
  Record current_;
  int column_ = 0;
  bool started_ = false;  // a byte of the current record was read
  long long number_ = 0;
};

// The records of a preview: every record of `bytes`, the last one without
// its delimiter included.
std::vector<Record> SplitPreview(std::string_view bytes, unsigned char field, unsigned char record, int maxColumns);

// A cell's bytes as text. UTF-8 that is not valid gives false.
bool DecodeCell(const std::string& bytes, Encoding encoding, QString& text);

}  // namespace delimited
