// Free ports, connection probes and random secrets on the loopback interface.
#include "loopback.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace vorl {
namespace {

// The port is converted to network byte order, and the address is 127.0.0.1.
sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

// The zeroed sin_port makes the kernel choose the port, and getsockname reads back its choice. The
// socket is closed before returning, so the port was free only at that moment and another process
// may take it.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket() failed");
  // Bound on every interface, as the server binds its listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(s);
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(address.sin_port);
}

// Returns the connected descriptor, which the caller must close, or -1. SOCK_CLOEXEC keeps it out
// of programs started with exec.
int connectLoopback(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in address = loopbackAddress(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// The probe connection is closed at once; only whether it succeeded counts.
bool canConnect(int port) {
  int s = connectLoopback(port);
  if (s < 0) return false;
  ::close(s);
  return true;
}

// Each digit is one random_device value taken modulo 16.
std::string randomHex(size_t digits) {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digits; ++i) out.push_back(kHex[device() % 16]);
  return out;
}

}  // namespace vorl
