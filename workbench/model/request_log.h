// The request log written only when the workbench was started with the
// argument "debug": every request appends the message sent, the header
// received and the body received to "vorl_" + date + ".log".
//
// The log holds no secret: the password of every request and the users text
// of "set users" requests and of "get users" answers are written as
// "********", and so are the checksums computed over them; everything else
// is written as it went over the wire.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace requestlog {

// Fixed once at start-up.
void setDebugMode(bool on);
bool debugMode();

// "vorl_" + the current date in the short date form + ".log" (points in
// place of any '/', so the date stays one file name).
QString fileName();

// Appends a time line and `text` to `file` when the debug mode is on.
void WriteRequestLog(const QString& file, std::string_view text);

// The three entries of one exchange, masked, when the debug mode is on: the
// framed request `message`, and the header and body of the answer to its
// `statement`.
void LogRequest(const QString& file, std::string_view message);
void LogAnswerHeader(const QString& file, std::string_view statement, std::string_view header);
void LogAnswer(const QString& file, std::string_view statement, std::string_view body);

// What the log keeps of a framed request, and of the header and the body of
// the answer to `statement` (the checksum of a users text goes with it).
std::string MaskedRequest(std::string_view message);
std::string MaskedAnswerHeader(std::string_view statement, std::string_view header);
std::string MaskedAnswer(std::string_view statement, std::string_view body);

// What stands in the log for a secret.
inline constexpr std::string_view kMask = "********";

}  // namespace requestlog
