// The users text: reading it line by line as the server does, writing it, and the get/set users requests.
#include "model/users_text.h"

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/table_list.h"
#include "model/text_tokens.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "model/wire_text.h"
#include "wb_texts.h"

namespace users {
namespace {

constexpr std::string_view kUserPrefix = "User: ";
constexpr std::string_view kPasswordPrefix = "Password: ";
constexpr std::string_view kLevelPrefix = "Level: ";
constexpr std::string_view kLineEnd = "\r\n";
// A line of at most this many bytes, where a record's first line is
// expected, ends the list.
constexpr size_t kStopLineLength = 8;
// The shortest password line: "Password: " and CR LF.
constexpr size_t kShortestPasswordLine = 12;

// Cuts the next line (up to and including its line feed, or to the end)
// from `text`; a zero byte ends the text.
std::string_view readLine(std::string_view& text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const size_t feed = text.find('\n');
  const size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
  const std::string_view line = text.substr(0, length);
  text.remove_prefix(length);
  return line;
}

bool hasControlByte(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

// The text between `prefix` and the final CR LF of `line`, when the line has
// that shape and its value holds no control byte.
std::optional<std::string> lineValue(std::string_view line, std::string_view prefix, size_t minLength) {
  if (line.size() < minLength || !line.starts_with(prefix) || !line.ends_with(kLineEnd)) return std::nullopt;
  const std::string_view value = line.substr(prefix.size(), line.size() - prefix.size() - kLineEnd.size());
  if (hasControlByte(value)) return std::nullopt;
  return std::string(value);
}

std::optional<int> levelLine(std::string_view line) {
  if (line.size() != kLevelPrefix.size() + 1 + kLineEnd.size() || !line.starts_with(kLevelPrefix) ||
      !line.ends_with(kLineEnd)) {
    return std::nullopt;
  }
  const char digit = line[kLevelPrefix.size()];
  if (digit < '0' || digit >= '0' + kLevelCount) return std::nullopt;
  return digit - '0';
}

// The users text of a "get users" answer: "OK\r\n#" + length + "#" + text + "#".
std::optional<std::string_view> quotedUsersText(std::string_view answerText) {
  return QuotedValueAt(answerText, answer::kOutputStart);
}

void showRefusal(const std::string& answerBytes) {
  const QString text = wire::fromCp1251(answerBytes);
  // A request that got no answer has been reported by the request client.
  if (FailureReported(text)) return;
  messages::show(ErrorTail(text).trimmed());
}

}  // namespace

std::optional<std::vector<Record>> ParseText(std::string_view text) {
  std::vector<Record> records;
  for (;;) {
    const std::string_view first = readLine(text);
    if (first.size() <= kStopLineLength) break;  // the end of the text, or a stop line
    auto name = lineValue(first, kUserPrefix, 0);
    if (!name) return std::nullopt;
    auto password = lineValue(readLine(text), kPasswordPrefix, kShortestPasswordLine);
    if (!password) return std::nullopt;
    const auto level = levelLine(readLine(text));
    if (!level) return std::nullopt;
    records.push_back(Record{std::move(*name), std::move(*password), *level});
  }
  if (records.empty()) return std::nullopt;
  return records;
}

std::string WriteText(const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) {
    text.append(kUserPrefix).append(record.name).append(kLineEnd);
    text.append(kPasswordPrefix).append(record.password).append(kLineEnd);
    text.append(kLevelPrefix).append(1, char('0' + record.level)).append(kLineEnd);
  }
  return text;
}

QString BadTextReason(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 32) return wbtexts::t(wbtexts::kUsersControlChar);
  }
  std::string bytes;
  QString bad;
  if (!wire::toCp1251(text, bytes, &bad)) return wbtexts::t(wbtexts::kNotCp1251) + bad;
  return QString();
}

std::string Bytes(const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  return bytes;
}

QString Text(std::string_view bytes) { return wire::fromCp1251(bytes); }

std::optional<std::vector<Record>> LoadUsers(tServer& server) {
  std::string answerBytes;
  ExecRequestBytes(server, "get users;", answerBytes);
  if (answer::failed(std::string_view(answerBytes))) {
    showRefusal(answerBytes);
    return std::nullopt;
  }
  std::optional<std::vector<Record>> records;
  if (answer::ok(std::string_view(answerBytes))) {
    if (const auto text = quotedUsersText(answerBytes)) records = ParseText(*text);
  }
  if (!records) messages::show(wbtexts::t(wbtexts::kBadDataFormat));
  return records;
}

std::string SetUsersRequest(const std::vector<Record>& records) {
  const std::string text = WriteText(records);
  return "set users #" + std::to_string(text.size()) + "#" + text + "#;";
}

bool SaveUsers(tServer& server, const std::vector<Record>& records) {
  std::string answerBytes;
  ExecRequestBytes(server, SetUsersRequest(records), answerBytes);
  if (answer::failed(std::string_view(answerBytes))) {
    showRefusal(answerBytes);
    return false;
  }
  // The next request of this server already meets the new list.
  if (const auto password = PasswordOf(records, Bytes(server.userName))) server.password = Text(*password);
  return true;
}

bool HasAdministrator(const std::vector<Record>& records) {
  for (const Record& record : records) {
    if (record.level == kAdminLevel) return true;
  }
  return false;
}

std::optional<std::string> PasswordOf(const std::vector<Record>& records, std::string_view user) {
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (record->name == user) return record->password;
  }
  return std::nullopt;
}

}  // namespace users
