// ExecRequest: framing a request, sending it and reading the answer with its progress words.
#include "model/exec_request.h"

#include <poll.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTime>
#include <cerrno>
#include <vector>

#include "client/client.h"
#include "model/answer_status.h"
#include "model/request_log.h"
#include "model/status_panes.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "model/wire_text.h"
#include "wb_texts.h"

namespace {

using wbtexts::t;

std::string cp1251(const char* utf8) {
  std::string bytes;
  wire::toCp1251(t(utf8), bytes);
  return bytes;
}

std::string cp1251Of(const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  return bytes;
}

void setTekst(const QString& text) {
  if (StatusPanes* panes = status::panes()) panes->setInfoTekst(text);
}

void setBeg(const QString& text) {
  if (StatusPanes* panes = status::panes()) panes->setInfoBeg(text);
}

void setEnd(const QString& text) {
  if (StatusPanes* panes = status::panes()) panes->setInfoEnd(text);
}

void repaint() {
  if (StatusPanes* panes = status::panes()) panes->repaintNow();
}

// Recognises the server's progress words in the bytes of a header as they
// arrive: a run of ASCII letters (with the one space of "In queue") equal to
// a word shows its text at once.
class ProgressWords {
 public:
  explicit ProgressWords(QString startTime) : startTime_(std::move(startTime)) {}

  void take(char c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || (c == ' ' && run_ == "In")) {
      run_ += c;
    } else {
      run_.clear();
      return;
    }
    const char* shown = nullptr;
    if (run_ == "Receiving") shown = wbtexts::kStatusReceiving;
    else if (run_ == "In queue") shown = wbtexts::kStatusInQueue;
    else if (run_ == "Running") shown = wbtexts::kStatusRunning;
    else if (run_ == "Ready") shown = wbtexts::kStatusReady;
    if (shown == nullptr) return;
    run_.clear();
    setTekst(t(shown));
    setBeg(startTime_);
    repaint();
  }

 private:
  std::string run_;
  QString startTime_;
};

// `lost`: the connection closed, failed or stayed silent; `broken`: bytes
// came that no header holds.
enum class HeaderRead { complete, lost, broken };

// Reads the answer header one byte per receive call.
HeaderRead readHeader(int socket, std::vector<char>& buffer, size_t& count, ProgressWords& words) {
  count = 0;
  char previous = 0;
  for (;;) {
    if (count == buffer.size()) {
      QThread::msleep(10);
      count = 0;
    }
    char c = 0;
    const ssize_t got = ::recv(socket, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return HeaderRead::lost;
    if (c == 0) return HeaderRead::broken;
    if (c == '\n' && previous == '\n') return HeaderRead::broken;
    buffer[count++] = c;
    previous = c;
    words.take(c);
    if (count > 30 && buffer[count - 1] == '\n' && buffer[count - 2] == '\r' && buffer[count - 3] == '\n') {
      return HeaderRead::complete;
    }
  }
}

// The decimal number that starts 16 characters after "Content-Length:";
// 0 when the word is missing or the number lies outside the header.
uint64_t contentLength(std::string_view header) {
  const size_t word = header.find("Content-Length:");
  if (word == std::string_view::npos) return 0;
  const size_t digits = word + 16;
  if (digits < 30 || digits >= header.size()) return 0;
  uint64_t length = 0;
  for (size_t i = digits; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
    length = length * 10 + uint64_t(header[i] - '0');
    if (length > 0xFFFFFFFFull) return 0;
  }
  return length;
}

// True when the peer has closed its side of the connection (a server that
// was stopped or restarted while the connection sat idle): nothing sent on
// it could be answered.
bool closedByPeer(int socket) {
  pollfd p{};
  p.fd = socket;
  p.events = POLLIN | POLLRDHUP;
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool sendAll(int socket, std::string_view bytes) {
  if (socket < 0) return false;
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(size_t(sent));
  }
  return true;
}

enum class BodyRead { complete, failed };

BodyRead readBody(int socket, uint64_t length, std::string& body) {
  body.clear();
  std::vector<char> chunk(size_t(std::min<uint64_t>(length, 1 << 20)));
  while (body.size() < length) {
    const size_t want = size_t(std::min<uint64_t>(length - body.size(), chunk.size()));
    const ssize_t got = ::recv(socket, chunk.data(), want, 0);
    if (got < 0 && errno == EINTR) continue;
    // A connection that ends before the whole body arrived is lost: a cut
    // answer must never pass for a complete one.
    if (got <= 0) return BodyRead::failed;
    body.append(chunk.data(), size_t(got));
  }
  body.resize(size_t(length));
  return BodyRead::complete;
}

// The one report of a lost server: a message and the status pane. The
// connection is closed so that the next request connects again.
int serverLost(tServer& server, std::string& answer) {
  server.closeSocket();
  const QString text = t(wbtexts::kServerGone) + ServerAddressText(server);
  setTekst(text);
  setEnd(status::timeText(QTime::currentTime()));
  repaint();
  messages::show(text);
  answer = cp1251(wbtexts::kPresetAnswer) + cp1251(wbtexts::kNoAnswer);
  return kServerLost;
}

// A broken answer frame leaves the stream at an unknown place: the
// connection is closed after the message.
int brokenAnswer(tServer& server, const char* message, std::string& answer) {
  server.closeSocket();
  messages::show(t(message));
  answer += cp1251(wbtexts::kNoAnswer);
  return kRequestFailed;
}

}  // namespace

bool FailureReported(const QString& answer) { return answer.startsWith(QLatin1String("ERROR: ")); }

int ExecRequestBytes(tServer& server, const std::string& request, std::string& answer) {
  answer = cp1251(wbtexts::kPresetAnswer);
  const QString logFile = requestlog::fileName();
  if (request.size() < 3) return kRequestFailed;

  const std::string body = vorl::requestBody(cp1251Of(server.userName), cp1251Of(server.password), request);
  const std::string message = vorl::frameRequest(body);

  QElapsedTimer elapsed;
  elapsed.start();
  const QString startTime = status::timeText(QTime::currentTime());
  setTekst(t(wbtexts::kWaitAnswer));
  setBeg(startTime);
  setEnd(QString());
  repaint();

  // A connection the server has closed meanwhile is replaced before
  // anything is sent on it; a server that cannot be reached is reported.
  if (server.connected() && closedByPeer(server.socket)) server.closeSocket();
  if (!server.connected()) OpenConnection(server);
  if (!server.connected()) return serverLost(server, answer);

  requestlog::LogRequest(logFile, message);
  if (!sendAll(server.socket, message)) return serverLost(server, answer);

  bool failed = false;
  std::vector<char> header(kHeaderBufferSize);
  size_t count = 0;
  ProgressWords words(startTime);
  switch (readHeader(server.socket, header, count, words)) {
    case HeaderRead::lost:
      return serverLost(server, answer);
    case HeaderRead::broken:
      return brokenAnswer(server, wbtexts::kHeaderFailed, answer);
    case HeaderRead::complete:
      break;
  }
  const std::string_view headerText(header.data(), count);
  requestlog::LogAnswerHeader(logFile, request, headerText);

  const uint64_t length = contentLength(headerText);
  if (length == 0) return brokenAnswer(server, wbtexts::kDataFailed, answer);
  if (readBody(server.socket, length, answer) == BodyRead::failed) return serverLost(server, answer);
  requestlog::LogAnswer(logFile, request, answer);
  if (answer::failed(std::string_view(answer))) {
    answer = wire::cp866ToCp1251(answer);
    failed = true;
  }

  const QTime spent = QTime(0, 0).addMSecs(int(elapsed.elapsed()));
  setTekst(t(wbtexts::kDoneIn) + status::timeText(spent));
  setEnd(status::timeText(QTime::currentTime()));
  repaint();
  return failed ? kRequestFailed : kRequestOk;
}

int ExecRequest(tServer& server, const QString& request, QString& answer) {
  std::string bytes;
  QString bad;
  if (!wire::toCp1251(request, bytes, &bad)) {
    messages::show(t(wbtexts::kNotCp1251) + bad);
    answer = t(wbtexts::kPresetAnswer);
    return kRequestFailed;
  }
  std::string answerBytes;
  const int status = ExecRequestBytes(server, bytes, answerBytes);
  answer = wire::fromCp1251(answerBytes);
  return status;
}
