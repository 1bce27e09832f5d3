// The request log of a "debug" run: every request and its answer appended to a file, secrets masked.
#include "model/request_log.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QTime>

#include "model/status_panes.h"
#include "model/text_tokens.h"
#include "wb_texts.h"

namespace requestlog {
namespace {

bool debugOn = false;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kChecksum = "Checksum: ";
constexpr std::string_view kPassword = "Password: ";

// Replaces the rest of the line that starts at `from` (up to its CR LF, or
// to the end) by the mask.
void maskLineFrom(std::string& text, size_t from) {
  const size_t end = text.find(kLineEnd, from);
  text.replace(from, (end == std::string::npos ? text.size() : end) - from, kMask);
}

// The word of a statement at `pos` (after blanks, CR and LF), lower-cased,
// as the server's scanner cuts names; `pos` moves past it.
std::string wordAt(std::string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
  std::string word;
  while (pos < text.size()) {
    const char c = text[pos];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(word.size() > 0 && c >= '0' && c <= '9')) break;
    word += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    ++pos;
  }
  return word;
}

// True for "get users", whose answer is the users text.
bool isGetUsers(std::string_view statement) {
  size_t pos = 0;
  return wordAt(statement, pos) == "get" && wordAt(statement, pos) == "users";
}

// Masks the bytes of the first quoted value ("#" length "#" bytes "#") at or
// after `from`; when there is none whole, everything after the first '#'
// (or from `from` when there is no '#').
void maskQuotedValue(std::string& text, size_t from) {
  const size_t hash = text.find('#', from);
  if (hash == std::string::npos) {
    if (from < text.size()) text.replace(from, text.size() - from, kMask);
    return;
  }
  const auto value = QuotedValueAt(text, hash);
  if (!value) {
    text.replace(hash + 1, text.size() - hash - 1, kMask);
    return;
  }
  text.replace(size_t(value->data() - text.data()), value->size(), kMask);
}

}  // namespace

void setDebugMode(bool on) { debugOn = on; }
bool debugMode() { return debugOn; }

QString fileName() {
  QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
  date.replace(QLatin1Char('/'), QLatin1Char('.'));
  return QStringLiteral("vorl_") + date + QStringLiteral(".log");
}

void WriteRequestLog(const QString& file, std::string_view text) {
  if (!debugOn) return;
  QFile out(file);
  if (!out.open(QIODevice::Append)) return;
  out.write((wbtexts::t(wbtexts::kLogHead) + status::timeText(QTime::currentTime()) + "\r\n").toUtf8());
  out.write(text.data(), qint64(text.size()));
  out.write("\r\n");
}

std::string MaskedRequest(std::string_view message) {
  std::string text(message);
  const size_t headerEnd = text.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return std::string(kMask);
  // The request's checksum is computed over the password: it goes too.
  const size_t checksum = text.find(kChecksum);
  if (checksum != std::string::npos && checksum < headerEnd) maskLineFrom(text, checksum + kChecksum.size());
  const size_t bodyStart = text.find("\r\n\r\n") + 4;  // the checksum's mask moved it
  // "User: " name CR LF, "Password: " password CR LF, the statement.
  const size_t userEnd = text.find(kLineEnd, bodyStart);
  const size_t password = userEnd == std::string::npos ? userEnd : userEnd + kLineEnd.size();
  if (password == std::string::npos || text.compare(password, kPassword.size(), kPassword) != 0) {
    // Not the shape the request client writes: nothing of the body is kept.
    text.replace(bodyStart, text.size() - bodyStart, kMask);
    return text;
  }
  maskLineFrom(text, password + kPassword.size());
  const size_t passwordEnd = text.find(kLineEnd, password);
  if (passwordEnd == std::string::npos) return text;
  size_t pos = passwordEnd + kLineEnd.size();
  // "set users" is the one "set": its quoted value is the users text.
  if (wordAt(text, pos) == "set") maskQuotedValue(text, pos);
  return text;
}

std::string MaskedAnswerHeader(std::string_view statement, std::string_view header) {
  std::string text(header);
  if (!isGetUsers(statement)) return text;
  const size_t checksum = text.find(kChecksum);
  if (checksum != std::string::npos) maskLineFrom(text, checksum + kChecksum.size());
  return text;
}

std::string MaskedAnswer(std::string_view statement, std::string_view body) {
  std::string text(body);
  if (!isGetUsers(statement)) return text;
  // Only a successful answer carries the users text.
  if (!text.starts_with("OK\r\n")) return text;
  maskQuotedValue(text, 4);
  return text;
}

void LogRequest(const QString& file, std::string_view message) {
  if (debugOn) WriteRequestLog(file, MaskedRequest(message));
}

void LogAnswerHeader(const QString& file, std::string_view statement, std::string_view header) {
  if (debugOn) WriteRequestLog(file, MaskedAnswerHeader(statement, header));
}

void LogAnswer(const QString& file, std::string_view statement, std::string_view body) {
  if (debugOn) WriteRequestLog(file, MaskedAnswer(statement, body));
}

}  // namespace requestlog
