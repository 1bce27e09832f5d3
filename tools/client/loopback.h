// Helpers for programs that start a server of their own on this machine
// (the end-to-end tests, the benchmarks): a free loopback port, a probe
// that something listens on it, and a random secret for its password.
#pragma once

#include <cstddef>
#include <string>

namespace vorl {

// A TCP port free on every interface (it may be taken before use).
// Throws std::runtime_error when none can be had.
int freePort();
// A blocking connection to 127.0.0.1:port, or -1 when none can be made.
[[nodiscard]] int connectLoopback(int port);
// True when something accepts connections on 127.0.0.1:port.
bool canConnect(int port);
// Random hexadecimal text from the system's random source.
std::string randomHex(size_t digits);

}  // namespace vorl
