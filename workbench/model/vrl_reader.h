// Reading VRL document files (the export of the earlier server
// generation): lines of tagged entries, a line starting with byte 0x10
// opening a new document. No widgets; the bytes come in chunks of any
// size, so a line or a document may span chunk ends.
//
// Line: bytes up to CR or LF (CR LF is one end), trimmed of blanks; lines
// shorter than 4 bytes carry no entry. Entry:
//   [ "%" g [ "(" n ")" ] x ]  code(2)  [ "(" m ")" ]  "$" value "$"
// g names the group, n its instance (1 when absent), m the repetition.
//
// Invariants: every entry gets a column (from 0) counted the same way for
// the preview and the load: an entry opens the next column unless its
// repetition mark is above 1; the first entry of a group instance above 1
// goes back to the column where that group began in the document, and the
// first entry after it continues past the widest column used. A document
// whose instance number is out of range (0, or above `maxInstances`)
// carries it in `badInstance` and is to be refused. The last document of the file
// is delivered by `finish`.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vrl {

struct Entry {
  std::string code;    // the two-byte field code
  char group = 0;      // the group's character; 0 outside a group
  int instance = 1;    // group instance, from 1
  int repeat = 0;      // repetition mark; 0 when absent
  int column = 0;      // preview column, from 0
  std::string value;   // raw bytes (CP866 or CP1251)
};

struct Document {
  long long number = 0;       // from 1, in file order
  std::vector<Entry> entries;
  // An instance number out of range was met (the first in `badInstance`;
  // its entry is dropped): the document cannot be loaded.
  bool refused = false;
  int badInstance = 0;
};

class Reader {
 public:
  // Gets each complete document; gives false to stop reading.
  using Sink = std::function<bool(const Document& document)>;

  explicit Reader(int maxInstances);

  // Reads `bytes`; gives false when the sink asked to stop.
  bool feed(std::string_view bytes, const Sink& sink);
  // The end of the file: the line left without its end and the last
  // document go to the sink. Gives the sink's answer.
  bool finish(const Sink& sink);
  long long documents() const { return number_; }

 private:
  bool line(std::string_view text, const Sink& sink);
  void entry(std::string_view text);
  bool closeDocument(const Sink& sink);

  int maxInstances_;
  std::string pending_;     // a line not yet ended
  bool open_ = false;       // a document is being read
  Document current_;
  long long number_ = 0;
  // Column counting within the current document.
  int next_ = 0;            // the column the next opening entry takes
  int widest_ = 0;          // one past the widest column used
  bool inRevisit_ = false;  // entries of a group instance above 1 run
  char lastGroup_ = 0;
  int lastInstance_ = 0;
  std::map<char, int> groupStart_;
};

// The cells of a preview row: the entries of `document` by column, the
// values of a repeated entry or a later group instance under the first on
// a new line ("\n\r"). Cells are raw bytes.
std::vector<std::string> PreviewRow(const Document& document);

// The values a load puts into the fields: for each column the value of each
// group instance (index 0 is instance 1; top-level entries use index 0).
// An entry with the code of the entry before it, or a repetition mark
// above 1, is joined after the value there with "\r\n".
using ColumnValues = std::map<int, std::vector<std::string>>;
ColumnValues LoadValues(const Document& document);

}  // namespace vrl
