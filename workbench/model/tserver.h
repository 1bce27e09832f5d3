// One logged-on server (`tServer`) and the list of servers logged on to since
// the program started (`ServerList`), with the calls that open a connection,
// probe the user's rights and turn a host text into an address.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct tVorldata;

// The port of every server. Tests and a server started on another port set
// the environment variable VORL_PORT.
uint16_t ServerPort();

class tServer {
 public:
  tServer();
  ~tServer();
  tServer(const tServer&) = delete;
  tServer& operator=(const tServer&) = delete;

  // A new server object with this one's user, password, host, address,
  // rights and port, not connected.
  std::unique_ptr<tServer> copyForModel() const;

  // Closes the connection (the object can connect again).
  void closeSocket();
  bool connected() const { return socket >= 0; }

  QString userName;   // at most 80 characters in the logon dialog
  QString password;   // at most 16 characters in the logon dialog
  QString hostText;   // as typed
  std::array<uint8_t, 4> address{0, 0, 0, 0};
  uint8_t rights = 2;  // 0: may administer the server, 2: ordinary user
  int socket = -1;
  uint16_t port;
  // Records of this server's table nodes in the server tree.
  std::vector<std::unique_ptr<tVorldata>> treeRecords;
};

// Up to 65 servers; a new logon appends an entry and makes it current.
class ServerList {
 public:
  static constexpr int kCapacity = 65;

  // Appends a server and makes it current; nullptr when the list is full.
  tServer* append(std::unique_ptr<tServer> server);
  // Drops the last entry again (a logon that did not finish).
  void dropLast();
  // Destroys every entry (closing its connection).
  void clear();
  // The entry for `address` and `port`, -1 when none.
  int find(const std::array<uint8_t, 4>& address, uint16_t port) const;
  // Puts `server` in place of entry `index` (closing the old connection)
  // and makes it current.
  tServer* replace(int index, std::unique_ptr<tServer> server);

  tServer* current() const { return CurrentServer >= 0 ? servers_[CurrentServer].get() : nullptr; }
  tServer* at(int index) const { return servers_[index].get(); }
  int size() const { return int(servers_.size()); }

  int LastServer = -1;
  int CurrentServer = -1;

 private:
  std::vector<std::unique_ptr<tServer>> servers_;
};

enum class ConnectResult { connected, connectedWithoutLingerOption, noSocket, refused };
// Opens the TCP connection to the server's address without showing
// anything (an answer that stays silent for 30 seconds counts as a lost
// connection); `optionError` gets errno when the linger option failed.
ConnectResult OpenConnection(tServer& server, int* optionError = nullptr);
// Opens the TCP connection to the server's address; shows what failed.
bool ConnectServer(tServer& server);
// "host (a.b.c.d:port)", or "a.b.c.d:port" when the host was typed as that
// address: how messages name a server.
QString ServerAddressText(const tServer& server);
// Sends "get users;": the user may administer the server when it succeeds.
void ProbeRights(tServer& server);
bool IsAdmin(const tServer& server);
// The last of the first 11 IPv4 addresses of `name`, dotted; "" on failure.
QString ResolveHost(const QString& name);
// Four decimal numbers 0-255 separated by points.
bool ParseIPv4(const QString& text, std::array<uint8_t, 4>& address);
