// The one decision whether a server answer reports a failure. Answers are
// all-or-nothing ("OK\r\n" and the output, or "ERROR\r\n" and the text),
// except that several `add` statements give one "OK\r\ndocument N\r\n" block
// each before the "ERROR\r\n" of the statement that failed. The decision
// reads that structure, so the word ERROR inside document data, an alias or
// a value never makes a good answer look failed.
#pragma once

#include <QString>
#include <string_view>

namespace answer {

// True when the answer (raw bytes or decoded text) reports an error: it
// begins with "ERROR\r\n", or "ERROR\r\n" follows its leading add blocks,
// or it is the request client's own "ERROR: " text of a failed exchange.
bool failed(std::string_view text);
bool failed(const QString& text);

// True when the answer begins with "OK\r\n" and does not fail.
bool ok(std::string_view text);
bool ok(const QString& text);

// The number of leading "OK\r\ndocument N\r\n" blocks: the add statements
// of a request that were stored before one failed (or all of them).
size_t addBlocks(std::string_view text);

// Where the output of a successful answer starts (after "OK\r\n").
inline constexpr int kOutputStart = 4;

}  // namespace answer
