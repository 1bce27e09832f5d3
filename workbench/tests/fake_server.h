// A one-connection stand-in for the server: it accepts one client, reads one
// framed request, answers with exactly the bytes a test scripts (status
// lines, broken headers, cut bodies) and closes. For the failures a real
// server never produces.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

class FakeServer {
 public:
  explicit FakeServer(std::string script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(listen_, 1);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    if (thread_.joinable()) thread_.join();
  }

  uint16_t port() const { return port_; }
  // The request as received (after the exchange ended).
  std::string received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void serve() {
    const int client = ::accept(listen_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[4096];
    for (;;) {
      const size_t end = received_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = received_.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(received_.substr(at + 16));
        if (received_.size() >= end + 4 + length) break;
      }
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received_.append(buffer, size_t(got));
    }
    ::send(client, script_.data(), script_.size(), MSG_NOSIGNAL);
    ::close(client);
  }

  std::string script_;
  std::string received_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};
