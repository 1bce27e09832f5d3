// What clients can make the server take, against the real binary: the
// connections it holds under a tight descriptor limit, displacing and
// refusing at the connection limit, closing connections that never send a
// request, the memory of request bodies bounded all together, silent
// bodies closed, and password guessing slowed and closed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "base/codepage.h"
#include "support/raw_connection.h"
#include "support/server_process.h"

namespace {

using e2e::RawConnection;
using e2e::ServerOptions;
using e2e::ServerProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

ServerOptions withArguments(std::vector<std::string> arguments) {
  ServerOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// Lines of the console that hold `text`.
int linesWith(const std::string& console, const std::string& text) {
  int lines = 0;
  for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++lines;
  return lines;
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// The text of the next answer on `c` that begins at or after byte `from`
// (status lines are skipped), moving `from` past it; nothing when the
// connection closes first.
std::optional<std::string> nextAnswer(RawConnection& c, size_t& from) {
  for (;;) {
    const std::string& bytes = c.received();
    const size_t start = bytes.find("Format: VORL5\r\n", from);
    const size_t end = start == std::string::npos ? start : bytes.find("\r\n\r\n", start);
    if (end != std::string::npos) {
      const size_t digits = bytes.find("Content-Length: ", start) + 16;
      const size_t length = std::stoul(bytes.substr(digits, bytes.find("\r\n", digits) - digits));
      if (bytes.size() >= end + 4 + length) {
        from = end + 4 + length;
        return bytes.substr(end + 4, length);
      }
    }
    if (!c.receiveSome()) return std::nullopt;
  }
}

bool answered(RawConnection& c) {
  size_t from = 0;
  return nextAnswer(c, from).has_value();
}

// Sends on another thread: a server that does not read (a body waiting
// for room) must not stall the test.
std::future<bool> sendAside(RawConnection& c, std::string bytes) {
  return std::async(std::launch::async, [&c, bytes = std::move(bytes)] { return c.send(bytes); });
}

const std::string kCreateIndexed =
    "create table %s alias #0## { field title alias #0## : text { index w #5#words#; }; };";

std::string createIndexed(const std::string& name) {
  std::string statement = kCreateIndexed;
  statement.replace(statement.find("%s"), 2, name);
  return statement;
}

// ---- Connections ------------------------------------------------------------

// With 96 descriptors, a crowd of idle connections once took the last of
// them, and the next table created or committed failed and left the server
// in its error state.
TEST(ConnectionLimitsTest, IdleCrowdUnderATightDescriptorLimitLeavesTheTablesTheirFiles) {
  ServerOptions options;
  options.descriptorLimit = 96;
  ServerProcess server(options);
  server.start();
  vorl::Client worker = server.client();
  ASSERT_TRUE(worker.request(createIndexed("first")).ok());

  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 90; ++i) crowd.push_back(std::make_unique<RawConnection>(server.port()));
  // A newcomer is accepted after the whole crowd, and gets in.
  vorl::Client newcomer = server.client();
  newcomer.setTimeout(seconds(20));
  EXPECT_TRUE(newcomer.request("get table names;").ok());

  EXPECT_TRUE(worker.request(createIndexed("second")).ok());
  EXPECT_TRUE(worker.request("add document { field title = #5#hello#; } to table second;").ok());
  EXPECT_EQ(worker.request("commit;").text, "OK\r\n");
  EXPECT_TRUE(server.client().request("get table names;").ok());
  EXPECT_LE(server.openFileCount(), 96);

  // The displaced are reported at most once a second, not one by one.
  const int lines = linesWith(server.console(), "закрыто ожидавших первого запроса:");
  EXPECT_GE(lines, 1) << server.console();
  EXPECT_LE(lines, 10) << server.console();
}

TEST(ConnectionLimitsTest, AtTheLimitTheOldestWaitingConnectionMakesRoomAndWorkersStay) {
  ServerProcess server(withArguments({"--max-connections", "3"}));
  server.start();
  vorl::Client worker = server.client();
  ASSERT_TRUE(worker.request("get table names;").ok());

  RawConnection a(server.port());
  RawConnection b(server.port());
  RawConnection c(server.port());  // the fourth: a, the oldest waiting, goes
  EXPECT_TRUE(a.closedWithin(seconds(5)));
  EXPECT_EQ(a.received(), "");
  EXPECT_TRUE(worker.request("get table names;").ok());

  // An administrator gets in (b goes), then one more connection (c goes).
  vorl::Client admin = server.client();
  EXPECT_TRUE(admin.request("get users;").ok());
  EXPECT_TRUE(b.closedWithin(seconds(5)));
  vorl::Client third = server.client();
  EXPECT_TRUE(third.request("get table names;").ok());
  EXPECT_TRUE(c.closedWithin(seconds(5)));

  // All three work now: a newcomer is turned away, nobody is displaced.
  RawConnection refused(server.port());
  EXPECT_TRUE(refused.closedWithin(seconds(5)));
  EXPECT_EQ(refused.received(), "");
  for (vorl::Client* client : {&worker, &admin, &third}) EXPECT_TRUE(client->request("get table names;").ok());
  EXPECT_TRUE(server.waitForConsole("Достигнут предел соединений (3), отклонено новых соединений: 1\n"));
}

TEST(ConnectionLimitsTest, AConnectionWithoutAFirstRequestInTimeIsClosed) {
  ServerProcess server(withArguments({"--idle-timeout", "1"}));
  server.start();
  const std::string framed = vorl::frameRequest(vorl::requestBody("admin", server.adminPassword(), ""));
  RawConnection silent(server.port());
  RawConnection inHeader(server.port());
  inHeader.send(framed.substr(0, 20));
  RawConnection inBody(server.port());
  inBody.send(framed.substr(0, framed.size() - 3));
  vorl::Client worker = server.client();
  ASSERT_TRUE(worker.request("get table names;").ok());

  for (RawConnection* c : {&silent, &inHeader, &inBody}) {
    EXPECT_TRUE(c->closedWithin(seconds(10)));
    EXPECT_EQ(c->received(), "");
  }
  // A connection that has worked may idle for as long as it likes.
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_TRUE(worker.request("get table names;").ok());
  EXPECT_TRUE(server.waitForConsole("Закрыто соединений без запроса за 1 с: "));
  // Closed by the server: no failure message of their own.
  EXPECT_EQ(server.console().find("Неожиданный конец тела запроса"), std::string::npos) << server.console();
}

// ---- Request bodies -----------------------------------------------------------

constexpr size_t kKiB = 1024;

// A request of exactly `size` bytes of body (the statement padded with
// blanks), framed.
std::string paddedRequest(const ServerProcess& server, size_t size) {
  std::string body = vorl::requestBody("admin", server.adminPassword(), "get table names;");
  body.append(size - body.size(), ' ');
  return vorl::frameRequest(body);
}

// With 1 MiB for all bodies in flight.
class BodyLimitsTest : public ::testing::Test {
 protected:
  BodyLimitsTest() : server(withArguments({"--body-memory", "1"})) { server.start(); }
  ServerProcess server;
};

TEST_F(BodyLimitsTest, ABodyLargerThanTheWholeBudgetIsRefusedAtOnce) {
  RawConnection c(server.port());
  c.send(e2e::requestHeader(std::to_string(1024 * kKiB + 1), "00000000"));
  EXPECT_TRUE(c.closedWithin(seconds(10)));
  EXPECT_EQ(c.received(), "");
  EXPECT_TRUE(server.waitForConsole("Слишком длинный запрос\n"));
  // The whole budget itself fits.
  RawConnection full(server.port());
  auto sent = sendAside(full, paddedRequest(server, 1024 * kKiB));
  EXPECT_TRUE(answered(full));
  EXPECT_TRUE(sent.get());
}

TEST_F(BodyLimitsTest, ABodyThatDoesNotFitWaitsUntilRoomFrees) {
  const std::string first = paddedRequest(server, 700 * kKiB);
  const std::string second = paddedRequest(server, 700 * kKiB);
  // The first holds 700 KiB of the budget while its last bytes are late.
  RawConnection a(server.port());
  auto aSent = sendAside(a, first.substr(0, first.size() - 1000));
  std::this_thread::sleep_for(milliseconds(300));
  // The second is sent whole but cannot grow past 256 KiB beside it.
  RawConnection b(server.port());
  auto bSent = sendAside(b, second);
  EXPECT_FALSE(b.closedWithin(milliseconds(1000)));
  size_t from = 0;
  EXPECT_EQ(b.received().find("Format: VORL5"), std::string::npos) << "answered while it had no room";

  ASSERT_TRUE(aSent.get());
  a.send(first.substr(first.size() - 1000));
  EXPECT_TRUE(answered(a));
  EXPECT_TRUE(nextAnswer(b, from).has_value());
  EXPECT_TRUE(bSent.get());
}

TEST_F(BodyLimitsTest, WhenEveryBodyWaitsForRoomOneGivesWayAndTheOtherCompletes) {
  // Two bodies of 900 KiB that have each received 500: together they hold
  // the whole budget and both need more.
  const std::string request[2] = {paddedRequest(server, 900 * kKiB), paddedRequest(server, 900 * kKiB)};
  const size_t half = 500 * kKiB;
  RawConnection a(server.port());
  RawConnection b(server.port());
  ASSERT_TRUE(a.send(request[0].substr(0, half)));
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_TRUE(b.send(request[1].substr(0, half)));
  std::this_thread::sleep_for(milliseconds(300));
  auto aSent = sendAside(a, request[0].substr(half));
  std::this_thread::sleep_for(milliseconds(300));
  auto bSent = sendAside(b, request[1].substr(half));

  const bool aAnswered = answered(a);
  const bool bAnswered = answered(b);
  EXPECT_NE(aAnswered, bAnswered);
  EXPECT_TRUE(server.waitForConsole("Слишком длинный запрос\n"));
  aSent.wait();
  bSent.wait();
  // The server goes on taking bodies.
  RawConnection after(server.port());
  auto sent = sendAside(after, paddedRequest(server, 900 * kKiB));
  EXPECT_TRUE(answered(after));
  EXPECT_TRUE(sent.get());
}

TEST(BodySilenceTest, ABodyThatReceivesNothingIsClosed) {
  ServerProcess server(withArguments({"--body-timeout", "1"}));
  server.start();
  // A connection that works (the idle time-out does not apply to it) stops
  // in the middle of its second request's body.
  RawConnection c(server.port());
  const std::string framed = vorl::frameRequest(vorl::requestBody("admin", server.adminPassword(), "get table names;"));
  c.send(framed);
  c.readUntil("OK\r\n");
  c.send(framed.substr(0, framed.size() - 5));
  EXPECT_TRUE(c.closedWithin(seconds(10)));
  EXPECT_TRUE(server.waitForConsole("Закрыто соединений, не передававших тело запроса 1 с: 1\n"));
  // One that keeps sending, slowly, is served.
  RawConnection slow(server.port());
  for (size_t at = 0; at < framed.size(); at += framed.size() / 4) {
    slow.send(framed.substr(at, framed.size() / 4));
    std::this_thread::sleep_for(milliseconds(400));
  }
  EXPECT_NE(slow.readUntil("OK\r\n").find("OK\r\n"), std::string::npos);
}

// ---- Failed logons ------------------------------------------------------------

TEST(LogonGuessingTest, GuessingIsSlowedAndClosedPerConnectionAndAddressNeverPerUser) {
  ServerProcess server;
  server.start();
  const std::string guess = vorl::frameRequest(vorl::requestBody("admin", "wrong", "get table names;"));
  const std::string wrongPassword = codepage::utf8ToCp866("неверный пароль пользователя admin");

  // One connection: three answers at once, then each held back longer
  // (100, 200, 400, 800, 1600, 2000, 2000 ms), the tenth the last.
  RawConnection guesser(server.port());
  const long long minimum[] = {0, 0, 0, 90, 180, 360, 720, 1440, 1800, 1800};
  size_t from = 0;
  std::string firstAnswer;
  for (int n = 0; n < 10; ++n) {
    const auto start = Clock::now();
    guesser.send(guess);
    std::optional<std::string> answer = nextAnswer(guesser, from);
    ASSERT_TRUE(answer) << "closed after " << n << " answers";
    EXPECT_GE(millisecondsSince(start), minimum[n]) << "answer " << n + 1;
    // The message stays the same.
    if (n == 0) firstAnswer = *answer;
    EXPECT_NE(answer->find(wrongPassword), std::string::npos);
    EXPECT_EQ(*answer, firstAnswer);
  }
  EXPECT_TRUE(guesser.closedWithin(seconds(5)));

  // A new connection from the same address is slowed from its first guess,
  // but the right password is answered at once: no user is locked out.
  vorl::Client wrong("127.0.0.1", server.port(), "admin", "wrong");
  auto start = Clock::now();
  EXPECT_TRUE(wrong.request("get table names;").error());
  EXPECT_GE(millisecondsSince(start), 1500);
  EXPECT_TRUE(server.request("get table names;").rfind("OK\r\n", 0) == 0);

  // Another client machine starts from nothing, for the same user.
  RawConnection elsewhere(server.port(), "127.0.0.2");
  start = Clock::now();
  elsewhere.send(guess);
  from = 0;
  EXPECT_TRUE(nextAnswer(elsewhere, from));
  EXPECT_LT(millisecondsSince(start), 1500);

  EXPECT_TRUE(server.waitForConsole("Задержан ответ на неудачный вход с адреса 127.0.0.1 на "));
  EXPECT_TRUE(server.waitForConsole("Закрыто соединение с адреса 127.0.0.1 после неудачных входов (неудач: 10)"));
}

}  // namespace
