// One logged-on server and the server list: connecting, rights, host names and addresses.
#include "model/tserver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>
#include <cerrno>
#include <cstdlib>

#include "model/exec_request.h"
#include "model/tvorldata.h"
#include "model/user_messages.h"
#include "wb_texts.h"

uint16_t ServerPort() {
  const char* text = std::getenv("VORL_PORT");
  if (text != nullptr) {
    const int port = std::atoi(text);
    // A non-number (atoi gives 0) or a value outside 1-65535 falls back to 8888.
    if (port > 0 && port < 65536) return uint16_t(port);
  }
  return 8888;
}

tServer::tServer() : port(ServerPort()) {}

tServer::~tServer() { closeSocket(); }

// The socket and tree records are not copied: the copy starts with socket -1 and no records.
std::unique_ptr<tServer> tServer::copyForModel() const {
  auto copy = std::make_unique<tServer>();
  copy->userName = userName;
  copy->password = password;
  copy->hostText = hostText;
  copy->address = address;
  copy->rights = rights;
  copy->port = port;
  return copy;
}

void tServer::closeSocket() {
  if (socket >= 0) {
    ::close(socket);
    // Resetting to -1 makes repeated calls and the destructor do nothing.
    socket = -1;
  }
}

tServer* ServerList::append(std::unique_ptr<tServer> server) {
  // On a full list the moved-in server is destroyed when the parameter goes out of scope.
  if (int(servers_.size()) >= kCapacity) return nullptr;
  servers_.push_back(std::move(server));
  LastServer = int(servers_.size()) - 1;
  CurrentServer = LastServer;
  return servers_.back().get();
}

void ServerList::dropLast() {
  if (servers_.empty()) return;
  servers_.pop_back();
  // Emptying the list leaves both indexes at -1.
  LastServer = int(servers_.size()) - 1;
  CurrentServer = LastServer;
}

int ServerList::find(const std::array<uint8_t, 4>& address, uint16_t port) const {
  for (size_t i = 0; i < servers_.size(); ++i) {
    if (servers_[i]->address == address && servers_[i]->port == port) return int(i);
  }
  return -1;
}

tServer* ServerList::replace(int index, std::unique_ptr<tServer> server) {
  // `index` must be a valid entry (as `find` gives); the replaced unique_ptr is destroyed here,
  // and its destructor closes the old socket.
  servers_[size_t(index)] = std::move(server);
  CurrentServer = index;
  return servers_[size_t(index)].get();
}

void ServerList::clear() {
  servers_.clear();
  LastServer = -1;
  CurrentServer = -1;
}

namespace {

// How long an answer may stay silent: a server that works on a request
// sends a status line every five seconds, so a connection that brings
// nothing for this long has lost its server.
constexpr int kSilenceSeconds = 30;

}  // namespace

ConnectResult OpenConnection(tServer& server, int* optionError) {
  // Any earlier connection of this object is closed first.
  server.closeSocket();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return ConnectResult::noSocket;
  // With lingering off, `close` returns at once. A failure of this option is only recorded, and
  // the connection goes ahead.
  linger off{};
  off.l_onoff = 0;
  const int lingerResult = ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  if (lingerResult != 0 && optionError != nullptr) *optionError = errno;
  timeval silence{};
  silence.tv_sec = kSilenceSeconds;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port);
  to.sin_addr.s_addr = htonl((uint32_t(server.address[0]) << 24) | (uint32_t(server.address[1]) << 16) |
                             (uint32_t(server.address[2]) << 8) | server.address[3]);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return ConnectResult::refused;
  }
  server.socket = fd;
  return lingerResult == 0 ? ConnectResult::connected : ConnectResult::connectedWithoutLingerOption;
}

bool ConnectServer(tServer& server) {
  using wbtexts::t;
  int lingerError = 0;
  switch (OpenConnection(server, &lingerError)) {
    case ConnectResult::noSocket:
      messages::show(t(wbtexts::kSocketCreate));
      return false;
    case ConnectResult::refused:
      messages::show(t(wbtexts::kServerUnreachable));
      return false;
    case ConnectResult::connectedWithoutLingerOption:
      // The errno number is shown, but the connection counts as made.
      messages::show(QString::number(lingerError));
      return true;
    case ConnectResult::connected:
      return true;
  }
  return false;
}

QString ServerAddressText(const tServer& server) {
  const QString dotted = QStringLiteral("%1.%2.%3.%4:%5")
                             .arg(server.address[0])
                             .arg(server.address[1])
                             .arg(server.address[2])
                             .arg(server.address[3])
                             .arg(server.port);
  const QString host = server.hostText.trimmed();
  if (host.isEmpty() || dotted.startsWith(host + QLatin1Char(':'))) return dotted;
  return host + QStringLiteral(" (") + dotted + QLatin1Char(')');
}

void ProbeRights(tServer& server) {
  QString text;
  const int status = ExecRequest(server, QStringLiteral("get users;"), text);
  // Any nonzero status, a refusal or a lost connection, leaves the user at the ordinary level.
  server.rights = status == 0 ? 0 : 2;
}

bool IsAdmin(const tServer& server) { return server.rights == 0; }

QString ResolveHost(const QString& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0) return QString();
  QString last;
  int taken = 0;
  // Entries of another family are skipped without counting toward the 11. The result is the last
  // address `inet_ntop` could write.
  for (addrinfo* a = found; a != nullptr && taken < 11; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) last = QString::fromLatin1(text);
    ++taken;
  }
  ::freeaddrinfo(found);
  return last;
}

bool ParseIPv4(const QString& text, std::array<uint8_t, 4>& address) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const QString part = parts[i].trimmed();
    const uint value = part.toUInt(&ok, 10);
    // An empty or non-decimal part fails `toUInt`, and "256" fails the range check. On false, the
    // bytes of the earlier parts have already been written to `address`.
    if (!ok || part.isEmpty() || value > 255) return false;
    address[i] = uint8_t(value);
  }
  return true;
}
