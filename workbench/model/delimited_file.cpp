// Delimiters, the record splitter and cell decoding of delimited text files.
#include "model/delimited_file.h"

#include <QStringDecoder>

#include "model/wire_text.h"

namespace delimited {

// ParseDelimiter turns the typed delimiter into one byte, either from a decimal code or from the
// first character. A Splitter cuts a byte stream fed in chunks into records of column strings and
// hands each one to a sink. Its state carries over between feed calls, so a record may span
// chunks, and finish must follow the last chunk to deliver a record left unterminated.
// SplitPreview runs a splitter over one buffer to collect every record, and DecodeCell turns a
// cell's bytes into text.
bool ParseDelimiter(const QString& text, bool code, Encoding encoding, unsigned char& out) {
  if (code) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 0 || value > 255) return false;
    out = static_cast<unsigned char>(value);
    return true;
  }
  if (text.isEmpty()) return false;
  const QString first = text.left(1);
  if (encoding == Encoding::utf8) {
    if (first[0].unicode() > 0x7F) return false;
    out = static_cast<unsigned char>(first[0].unicode());
    return true;
  }
  std::string bytes;
  if (!wire::toCp1251(first, bytes) || bytes.size() != 1) return false;
  out = static_cast<unsigned char>(bytes[0]);
  return true;
}

Splitter::Splitter(unsigned char field, unsigned char record, int maxColumns)
    : field_(field), record_(record), maxColumns_(maxColumns) {
  // current_ always holds at least one column, so a record with no field delimiter still has one
  // cell.
  current_.resize(1);
}

bool Splitter::closeRecord(const Sink& sink) {
  ++number_;
  // number_ counts records from 1, carried across feed calls.
  const bool go = sink(current_, number_);
  current_.assign(1, std::string());
  column_ = 0;
  started_ = false;
  return go;
}

size_t Splitter::feed(std::string_view bytes, const Sink& sink) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == record_) {
      // When the sink stops, the count returned includes the record delimiter, and the bytes after
      // it are not read.
      if (!closeRecord(sink)) return i + 1;
      continue;
    }
    if (byte == field_) {
      started_ = true;
      ++column_;
      // Columns past maxColumns_ still advance column_, but their bytes are dropped: with 2,
      // "a;b;c" keeps {a, b}.
      if (column_ < maxColumns_) current_.emplace_back();
      continue;
    }
    // CR and LF are dropped only after the delimiter checks, so either can still serve as a
    // delimiter; they never mark a record as started.
    if (byte == '\r' || byte == '\n') continue;
    started_ = true;
    if (column_ < maxColumns_) current_[size_t(column_)] += char(byte);
  }
  return bytes.size();
}

bool Splitter::finish(const Sink& sink) {
  // Nothing was read since the last record delimiter, so a delimiter at the end of the input adds
  // no empty record.
  if (!started_) return true;
  return closeRecord(sink);
}

std::vector<Record> SplitPreview(std::string_view bytes, unsigned char field, unsigned char record, int maxColumns) {
  std::vector<Record> records;
  Splitter splitter(field, record, maxColumns);
  const Splitter::Sink keep = [&records](const Record& r, long long) {
    records.push_back(r);
    return true;
  };
  splitter.feed(bytes, keep);
  splitter.finish(keep);
  return records;
}

bool DecodeCell(const std::string& bytes, Encoding encoding, QString& text) {
  if (encoding == Encoding::cp1251) {
    text = wire::fromCp1251(bytes);
    return true;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  // False on invalid UTF-8.
  return !decoder.hasError();
}

}  // namespace delimited
