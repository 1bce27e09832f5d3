// The wire protocol against the real server: header checks, bodies of known
// length and of length 0, answers and their framing, status lines, clients
// that misbehave or vanish, and start-up failures.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "base/codepage.h"
#include "base/crc32.h"
#include "base/frame.h"
#include "support/raw_connection.h"
#include "support/server_process.h"

namespace {

using e2e::RawConnection;
using e2e::requestHeader;
using e2e::ServerProcess;

// The answer to a request whose statement is empty (no command word).
const std::string kNoCommand =
    "ERROR\r\n" + codepage::utf8ToCp866("ожидается add, create, drop, get, halt или select");

struct WireAnswer {
  std::string header;
  std::string text;
};

// Splits what a connection received into its answers, checking that each
// header is well-formed and that its length and checksum fit its text.
// Status lines between answers are collected; a trailing incomplete answer
// is left out.
std::vector<WireAnswer> answersIn(std::string_view bytes, std::vector<std::string>* status = nullptr) {
  std::vector<WireAnswer> answers;
  while (!bytes.empty()) {
    if (bytes.substr(0, 15) == "Format: VORL5\r\n") {
      size_t end = bytes.find("\r\n\r\n");
      if (end == std::string_view::npos) break;
      std::string_view header = bytes.substr(0, end + 4);
      frame::Header parsed;
      EXPECT_TRUE(frame::parseHeader(header, parsed)) << header;
      if (bytes.size() < header.size() + parsed.length) break;
      std::string_view text = bytes.substr(header.size(), parsed.length);
      EXPECT_EQ(crc32::of(text), parsed.checksum) << header;
      answers.push_back({std::string(header), std::string(text)});
      bytes.remove_prefix(header.size() + parsed.length);
    } else {
      size_t end = bytes.find('\n');
      if (end == std::string_view::npos) break;
      if (status) status->emplace_back(bytes.substr(0, end + 1));
      bytes.remove_prefix(end + 1);
    }
  }
  return answers;
}

// Reads until `count` answers have arrived (or the connection ends).
std::vector<WireAnswer> readAnswers(RawConnection& c, size_t count, std::vector<std::string>* status = nullptr) {
  while (answersIn(c.received()).size() < count && c.receiveSome()) {
  }
  return answersIn(c.received(), status);
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  std::string credentials() const { return vorl::requestBody("admin", server.adminPassword(), ""); }

  ServerProcess server;
};

TEST_F(WireTest, ValidHeadersOfShortestAndLongestForm) {
  // One length digit: the 56-byte header; the body is too short to hold a
  // user line, which the executor reports in an ordinary answer.
  {
    RawConnection c(server.port());
    std::string header = requestHeader("3", "352441C2");
    ASSERT_EQ(header.size(), 56u);
    c.send(header + "abc");
    auto answers = readAnswers(c, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text.rfind("ERROR\r\n", 0), 0u);
  }
  // Ten length digits with leading zeros: the 65-byte header.
  {
    RawConnection c(server.port());
    std::string body = credentials();
    std::string length = std::to_string(body.size());
    length.insert(0, 10 - length.size(), '0');
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08X", crc32::of(body));
    std::string header = requestHeader(length, checksum);
    ASSERT_EQ(header.size(), 65u);
    c.send(header + body);
    auto answers = readAnswers(c, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, kNoCommand);
  }
}

// Each of these closes its connection with nothing sent back. They run side
// by side: the writing thread closes a failed connection at its next
// five-second wake-up.
TEST_F(WireTest, BrokenRequestsCloseTheConnectionUnanswered) {
  const std::string body = credentials();
  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08X", crc32::of(body));
  const std::string length = std::to_string(body.size());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"66-byte header", requestHeader("000000000" + length, checksum) + body},
      {"lower-case checksum", requestHeader(length, "0a1b2c3d") + body},
      {"lower-case checksum, length 0", requestHeader("0", "0a1b2c3d") + body},
      {"length of 33 bits", requestHeader("4294967296", checksum) + body},
      {"wrong format line", "Format: VORL4\r\nContent-Length: 1\r\nChecksum: 00000000\r\n\r\nx"},
      {"no header at all", "GET / HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n"},
      {"wrong checksum", requestHeader(length, "00000000") + body},
      {"body cut short", requestHeader(length, checksum) + body.substr(0, 5)},
      {"length above the ceiling", requestHeader(std::to_string(frame::kMaxBodyLength + 1u), checksum)},
      {"largest length", requestHeader("4294967295", checksum)},
  };
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (const Case& c : cases) {
    connections.push_back(std::make_unique<RawConnection>(server.port()));
    connections.back()->send(c.bytes);
  }
  // The short body needs the end of the stream to be known as short.
  connections[7]->shutdownSending();
  for (size_t i = 0; i < connections.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(connections[i]->readUntilClosed(), "");
  }
  std::string console = server.console();
  EXPECT_NE(console.find("Некорректный заголовок\n"), std::string::npos);
  EXPECT_NE(console.find("Ошибка контрольной суммы запроса\n"), std::string::npos);
  EXPECT_NE(console.find("Неожиданный конец тела запроса"), std::string::npos);
  EXPECT_NE(console.find("Слишком длинный запрос\n"), std::string::npos);
  // The server goes on serving.
  EXPECT_EQ(server.request(""), kNoCommand);
}

TEST_F(WireTest, AnswerFramingCarriesLengthAndChecksumOfTheText) {
  for (std::string statement : {"", "get users;"}) {
    RawConnection c(server.port());
    c.send(vorl::frameRequest(credentials() + statement));
    auto answers = readAnswers(c, 1);
    ASSERT_EQ(answers.size(), 1u);
    const WireAnswer& a = answers[0];
    char expected[100];
    std::snprintf(expected, sizeof expected, "Format: VORL5\r\nContent-Length: %zu\r\nChecksum: %08X\r\n\r\n",
                  a.text.size(), crc32::of(a.text));
    EXPECT_EQ(a.header, expected);
    EXPECT_TRUE(a.text.rfind("OK\r\n", 0) == 0 || a.text.rfind("ERROR\r\n", 0) == 0) << a.text;
    if (statement.empty()) {
      EXPECT_EQ(a.text, kNoCommand);
    }
  }
}

TEST_F(WireTest, TwoRequestsBackToBackGetTwoAnswersInOrder) {
  RawConnection c(server.port());
  c.send(vorl::frameRequest(credentials()) + vorl::frameRequest("abc"));
  auto answers = readAnswers(c, 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text, kNoCommand);
  // The second body has no user line: an error of its own, not the first one's.
  EXPECT_EQ(answers[1].text.rfind("ERROR\r\n", 0), 0u);
  EXPECT_NE(answers[1].text, kNoCommand);
}

TEST_F(WireTest, RequestOfLength0IsAnsweredWithLength0AndClosed) {
  RawConnection c(server.port());
  c.send(requestHeader("0", "ABCDEF01") + credentials());
  c.shutdownSending();
  EXPECT_EQ(c.readUntilClosed(),
            "Format: VORL5\r\nContent-Length: 0\r\nChecksum: 00000000\r\n\r\n" + kNoCommand);

  // Through the client library as well.
  vorl::Client client = server.client();
  vorl::Answer answer = client.sendUnbounded(credentials());
  EXPECT_EQ(answer.text, kNoCommand);
  EXPECT_TRUE(answer.statusLines.empty());
  EXPECT_FALSE(client.connected());
}

TEST_F(WireTest, RequestOfLength0AfterAnotherRequestIsRefused) {
  RawConnection c(server.port());
  c.send(vorl::frameRequest(credentials()));
  ASSERT_EQ(readAnswers(c, 1).size(), 1u);
  c.send(requestHeader("0", "00000000") + credentials());
  c.shutdownSending();
  std::vector<std::string> status;
  EXPECT_EQ(answersIn(c.readUntilClosed(), &status).size(), 1u);
  for (const std::string& line : status) EXPECT_EQ(line, "Ready\r\n");
}

// Slow: the status line comes after five idle seconds.
TEST_F(WireTest, IdleConnectionReportsReadyAndServesTheNextRequest) {
  vorl::Client client = server.client();
  EXPECT_EQ(client.request("").text, kNoCommand);
  std::vector<std::string> seen;
  client.onStatus([&](std::string_view word) { seen.emplace_back(word); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  vorl::Answer second = client.request("");
  EXPECT_EQ(second.text, kNoCommand);
  ASSERT_FALSE(second.statusLines.empty());
  EXPECT_EQ(second.statusLines.front(), "Ready");
  EXPECT_EQ(seen, second.statusLines);
}

// Clients that go away at any moment leave nothing behind: once every
// connection has been cleaned up, the server is back to its one thread and
// its descriptors, and serves as before.
TEST_F(WireTest, VanishingClientsLeaveNoThreadsOrDescriptors) {
  // One thread, and the same descriptors over half a second: a connection
  // just accepted holds a descriptor before its threads exist.
  auto waitForOneThread = [&] {
    const auto deadline = std::chrono::steady_clock::now() + e2e::kPatience;
    int lastCount = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      const int count = server.threadCount() == 1 ? server.openFileCount() : -1;
      if (count >= 0 && count == lastCount) break;
      lastCount = count;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return server.threadCount();
  };
  ASSERT_EQ(waitForOneThread(), 1);
  const int descriptors = server.openFileCount();

  const std::string body = credentials();
  const std::string framed = vorl::frameRequest(body);
  const std::string header = framed.substr(0, framed.size() - body.size());
  struct Case {
    const char* what;
    std::string bytes;
    bool abortive;
  };
  const Case cases[] = {
      {"connects only", "", false},
      {"inside the header", header.substr(0, 20), false},
      {"after the header", header, false},
      {"inside the body", header + body.substr(0, 4), false},
      {"inside the body, reset", header + body.substr(0, 4), true},
      {"inside a body of length 0, reset", requestHeader("0", "00000000") + "User", true},
      {"before reading the answer", framed, false},
      {"before reading the answer, reset", framed, true},
      {"between requests", framed + framed, false},
  };
  for (const Case& c : cases) {
    RawConnection connection(server.port());
    connection.send(c.bytes);
    if (c.abortive) {
      connection.reset();
    } else {
      connection.close();
    }
  }
  EXPECT_EQ(waitForOneThread(), 1);
  EXPECT_EQ(server.openFileCount(), descriptors);
  EXPECT_EQ(server.request(""), kNoCommand);
  EXPECT_TRUE(server.running());
}

TEST(WireStartupTest, PortInUseEndsTheStartWithItsMessage) {
  ServerProcess server;
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);

  EXPECT_EQ(server.runToEnd({"--port", std::to_string(port), "--dir", server.folder()}), 0);
  EXPECT_NE(server.console().find("ошибка привязки сокета к порту (bind)\n"), std::string::npos);
  ::close(blocker);
}

}  // namespace
