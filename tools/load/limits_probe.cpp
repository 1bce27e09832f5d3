// vorlprobe: measures what misbehaving clients can make a running server
// take, the way an attacker on the network would.
//
//   vorlprobe idle    [--port N] [--connections C]
//       opens C connections that send nothing, then reports how many the
//       server still holds, and whether creating, filling and committing a
//       table still works (user and password from VORL_USER and
//       VORL_PASSWORD, level 3).
//   vorlprobe bodies  [--port N] [--connections C] [--mib M] [--seconds S] --pid P
//       C connections each send a request body of M MiB, spread over S
//       seconds; reports the server's resident memory (peak and at the end)
//       and how many bodies were answered.
//   vorlprobe logons  [--port N] [--seconds S] [--connections C]
//       sends wrong passwords for S seconds, back to back, on one connection
//       (opening a new one whenever the server closes it), then on C
//       connections at once; reports answers per second.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/loopback.h"
#include "load/mixed_load.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct ProbeOptions {
  int port = 8888;
  int connections = 0;
  int mib = 64;
  int seconds = 0;
  int pid = 0;
  std::string user;
  std::string password;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool sendAll(int s, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// True when the peer has closed `s` (nothing is taken from it otherwise).
bool closedByPeer(int s) {
  pollfd p{s, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte;
  return ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Reads one answer (skipping status lines); false when the connection
// ended first.
bool readAnswer(int s, std::string& pending) {
  for (;;) {
    const size_t start = pending.find("Format: VORL5\r\n");
    const size_t end = start == std::string::npos ? start : pending.find("\r\n\r\n", start);
    if (end != std::string::npos) {
      const size_t digits = pending.find("Content-Length: ", start) + 16;
      const size_t length = std::strtoul(pending.c_str() + digits, nullptr, 10);
      if (pending.size() >= end + 4 + length) {
        pending.erase(0, end + 4 + length);
        return true;
      }
    }
    char piece[16 * 1024];
    ssize_t n = ::recv(s, piece, sizeof piece, 0);
    if (n <= 0) return false;
    pending.append(piece, static_cast<size_t>(n));
  }
}

int probeIdle(const ProbeOptions& o) {
  const int count = o.connections > 0 ? o.connections : 1044;
  std::vector<int> sockets;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    int s = vorl::connectLoopback(o.port);
    if (s < 0) {
      std::printf("connection %d could not be made\n", i + 1);
      break;
    }
    sockets.push_back(s);
  }
  // The server takes 16 new connections a second: wait until it has seen
  // them all, and a little more.
  const double admitted = static_cast<double>(sockets.size()) / 16.0 + 3;
  while (secondsSince(start) < admitted) std::this_thread::sleep_for(milliseconds(200));
  const auto held = std::count_if(sockets.begin(), sockets.end(), [](int s) { return !closedByPeer(s); });
  std::printf("opened %zu idle connections; the server holds %ld, closed %ld\n", sockets.size(),
              static_cast<long>(held), static_cast<long>(sockets.size() - held));

  vorl::Client client("127.0.0.1", o.port, o.user, o.password);
  client.setTimeout(milliseconds(30'000));
  int failures = 0;
  for (const char* statement :
       {"create table vorlprobe alias #0## { field title alias #0## : text { index w #5#words#; }; };",
        "add document { field title = #5#probe#; } to table vorlprobe;", "commit;",
        "drop table vorlprobe;", "commit;"}) {
    try {
      vorl::Answer answer = client.request(statement);
      std::printf("%-12.12s... %s\n", statement, answer.ok() ? "OK" : answer.text.c_str());
      if (!answer.ok()) ++failures;
    } catch (const vorl::ClientError& e) {
      std::printf("%-12.12s... %s\n", statement, e.what());
      ++failures;
    }
  }
  for (int s : sockets) ::close(s);
  return failures == 0 ? 0 : 1;
}

int probeBodies(const ProbeOptions& o) {
  const int count = o.connections > 0 ? o.connections : 100;
  const size_t size = static_cast<size_t>(o.mib) << 20;
  const int spread = o.seconds > 0 ? o.seconds : 30;
  std::string body = vorl::requestBody(o.user, o.password, "get table names;");
  body.append(size - body.size(), ' ');
  const std::string request = vorl::frameRequest(body);

  std::atomic<int> answered{0}, failed{0};
  std::atomic<bool> done{false};
  long peakKiB = 0;
  std::thread sampler([&] {
    while (!done) {
      peakKiB = std::max(peakKiB, vorl::residentKiB(o.pid));
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  const long startKiB = vorl::residentKiB(o.pid);
  const auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int i = 0; i < count; ++i) {
    senders.emplace_back([&] {
      int s = vorl::connectLoopback(o.port);
      if (s < 0) {
        ++failed;
        return;
      }
      // Pieces of 64 KiB, paced so that the whole body takes `spread`
      // seconds when the server reads as fast as it is sent.
      const size_t piece = 64 * 1024;
      const auto pause = std::chrono::duration<double>(static_cast<double>(spread) * static_cast<double>(piece) / static_cast<double>(request.size()));
      bool ok = true;
      for (size_t at = 0; ok && at < request.size(); at += piece) {
        ok = sendAll(s, request.data() + at, std::min(piece, request.size() - at));
        std::this_thread::sleep_for(pause);
      }
      std::string pending;
      if (ok && readAnswer(s, pending)) ++answered; else ++failed;
      ::close(s);
    });
  }
  for (std::thread& t : senders) t.join();
  const double took = secondsSince(start);
  done = true;
  sampler.join();
  std::printf("%d connections x %d MiB bodies over %d s: %d answered, %d failed, in %.1f s\n", count, o.mib,
              spread, answered.load(), failed.load(), took);
  std::printf("server memory: %ld MiB before, peak %ld MiB, %ld MiB after\n", startKiB / 1024, peakKiB / 1024,
              vorl::residentKiB(o.pid) / 1024);
  return failed == 0 ? 0 : 1;
}

// Wrong passwords on one connection at a time, for `seconds`: answers per
// second.
double guessOnOne(const ProbeOptions& o, const std::string& guess, int seconds, int& connections) {
  const auto start = Clock::now();
  long answers = 0;
  connections = 0;
  while (secondsSince(start) < seconds) {
    int s = vorl::connectLoopback(o.port);
    if (s < 0) break;
    ++connections;
    std::string pending;
    while (secondsSince(start) < seconds && sendAll(s, guess.data(), guess.size()) && readAnswer(s, pending)) {
      ++answers;
    }
    ::close(s);
  }
  return static_cast<double>(answers) / secondsSince(start);
}

int probeLogons(const ProbeOptions& o) {
  const int seconds = o.seconds > 0 ? o.seconds : 20;
  const int parallel = o.connections > 0 ? o.connections : 50;
  const std::string guess = vorl::frameRequest(vorl::requestBody(o.user, "not-the-password", "get table names;"));

  int connections = 0;
  const double single = guessOnOne(o, guess, seconds, connections);
  std::printf("one connection at a time: %.1f wrong passwords answered per second over %d s (%d connections)\n",
              single, seconds, connections);

  std::atomic<long> answers{0};
  std::atomic<int> opened{0};
  const auto start = Clock::now();
  std::vector<std::thread> guessers;
  for (int i = 0; i < parallel; ++i) {
    guessers.emplace_back([&] {
      while (secondsSince(start) < seconds) {
        int s = vorl::connectLoopback(o.port);
        if (s < 0) return;
        ++opened;
        std::string pending;
        while (secondsSince(start) < seconds && sendAll(s, guess.data(), guess.size()) && readAnswer(s, pending)) {
          ++answers;
        }
        ::close(s);
      }
    });
  }
  for (std::thread& t : guessers) t.join();
  std::printf("%d connections at once: %.1f wrong passwords answered per second over %d s (%d connections)\n",
              parallel, static_cast<double>(answers.load()) / secondsSince(start), seconds, opened.load());

  vorl::Client client("127.0.0.1", o.port, o.user, o.password);
  const auto right = Clock::now();
  const bool ok = client.request("get table names;").ok();
  std::printf("the right password afterwards: %s in %.0f ms\n", ok ? "OK" : "refused", secondsSince(right) * 1000);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ProbeOptions o;
  if (const char* user = std::getenv("VORL_USER")) o.user = user;
  if (const char* password = std::getenv("VORL_PASSWORD")) o.password = password;
  const std::string mode = argc > 1 ? argv[1] : "";
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--port") o.port = value;
    else if (flag == "--connections") o.connections = value;
    else if (flag == "--mib") o.mib = value;
    else if (flag == "--seconds") o.seconds = value;
    else if (flag == "--pid") o.pid = value;
    else {
      std::fprintf(stderr, "vorlprobe: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  if (mode == "idle") return probeIdle(o);
  if (mode == "bodies" && o.pid > 0) return probeBodies(o);
  if (mode == "logons") return probeLogons(o);
  std::fputs("usage: vorlprobe idle|bodies|logons [--port N] [--connections C] [--mib M] [--seconds S] [--pid P]\n"
             "user and password from VORL_USER and VORL_PASSWORD; bodies needs the server's --pid\n",
             stderr);
  return 2;
}
