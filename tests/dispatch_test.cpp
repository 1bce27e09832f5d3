// The request header, authentication, command dispatch and the users
// commands, seen by a client of the real server over TCP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/codepage.h"
#include "base/test_texts.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;
using test_texts::oem;

using std::string;

// Builds the expected answer for a refusal that carries no position: "ERROR\r\n" followed by the
// message passed through oem, so the comparison is made in the server's CP866 bytes rather than in
// UTF-8.
string error(const string& messageUtf8) { return "ERROR\r\n" + oem(messageUtf8); }

string error(int line, int column, const string& messageUtf8) {
  return error("Ошибка в строке " + std::to_string(line) + " столбце " + std::to_string(column) +
               ": " + messageUtf8);
}

// One user entry in the users-file format. Concatenated records make a whole users file, and "get
// users" answers that file quoted.
string record(const string& name, const string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) +
         "\r\n";
}

string body(const string& user, const string& password, const string& statement) {
  return "User: " + user + "\r\nPassword: " + password + "\r\n" + statement;
}

// The refusal text for a user whose level is too low. The cases below expect it at different
// columns, depending on the user and the statement.
const string kNoRights = "у пользователя недостаточно прав для выполнения этого запроса";

// The request as sent, exactly, and the answer text; on a fresh connection.
string send(const e2e::ServerProcess& server, const string& requestBody) {
  // A new client per call, so a refused request or a closed connection never carries over to the
  // next case. Only the answer text is compared.
  return server.client().send(requestBody).text;
}

// A freshly started server knows one user, admin at level 4 with the password the process reports,
// and answers that record quoted.
TEST(DispatchTest, GetUsersAnswersTheUsersFile) {
  e2e::ServerProcess server;
  server.start();
  const string users = record("admin", server.adminPassword(), 4);
  EXPECT_EQ(server.request("get users;"), "OK\r\n" + quotedValue(users));
}

// One server with users of every level answers the table of requests below.
class DispatchMessagesTest : public ::testing::Test {
 protected:
  // One server process serves every test of the suite. Its users cover levels 0 to 4, and one user
  // has a CP866 name and password. The ASSERT here only returns from this function.
  static void SetUpTestSuite() {
    server_ = std::make_unique<e2e::ServerProcess>();
    server_->start();
    users_ = record("admin", server_->adminPassword(), 4) + record("reader", "", 1) +
             record("writer", "w w", 2) + record("designer", "d", 3) + record("nobody", "n", 0) +
             record("\x88\xa2\xa0\xad", "\xaf", 1);  // a CP866 name and password
    ASSERT_EQ(server_->request("set users " + quotedValue(users_) + ";"), "OK\r\n");
  }
  // Resetting the pointer destroys the ServerProcess after the last test of the suite.
  static void TearDownTestSuite() { server_.reset(); }

  static std::unique_ptr<e2e::ServerProcess> server_;
  static string users_;
};

std::unique_ptr<e2e::ServerProcess> DispatchMessagesTest::server_;
string DispatchMessagesTest::users_;

TEST_F(DispatchMessagesTest, EveryMessageArrivesPositionedInCp866) {
  const string admin = server_->adminPassword();
  const string userLine = "ожидается 'User: *\r\n', получено '";
  const string passwordLine = "ожидается 'Password: *\r\n', получено '";
  struct Case {
    string request;
    string answer;
  };
  // Each case pairs the exact bytes sent with the exact answer, including header faults such as a
  // bare "\n" or a cut-off line, which are reported at the position where reading stopped.
  const Case cases[] = {
      // Header and authentication.
      {"User: \r\nPassword: x\r\nget users;", error(2, 1, userLine + "User: \r\n'")},
      {"User: admin\nPassword: x\r\n", error(2, 1, userLine + "User: admin\n'")},
      {"User: adm", error(1, 9, userLine + "User: adm'")},
      {"User: admin\r\nPassword:x\r\nget users;", error(3, 1, passwordLine + "Password:x\r\n'")},
      {"User: admin\r\nPass", error(2, 4, passwordLine + "Pass'")},
      {body("Admin", admin, "get users;"), error(3, 1, "пользователь Admin не найден")},
      {body("admin", admin + " ", "get users;"),
       error(3, 1, "неверный пароль пользователя admin")},
      {body("\x88\xa2\xa0\xad", "", "get users;"),
       error(3, 1, "неверный пароль пользователя ") + "\x88\xa2\xa0\xad"},
      // Dispatch and rights.
      {body("admin", admin, ""), error("ожидается add, create, drop, get, halt или select")},
      {body("admin", admin, "show tables;"), error("ожидается add, create, drop, get, halt или select")},
      {body("reader", "", "create rubbish"), error(3, 7, kNoRights)},
      {body("nobody", "n", "get users;"), error(3, 4, kNoRights)},
      {body("reader", "", "get users;"), error(3, 10, kNoRights)},
      {body("writer", "w w", "\r\n drop table t;"), error(4, 6, kNoRights)},
      {body("designer", "d", "halt"), error(3, 4, kNoRights)},
      {body("designer", "d", "set users #0##;"), error(3, 15, kNoRights)},
      {body("reader", "", "optimize index t.f.i;"), error(3, 17, kNoRights)},
      {body("admin", admin, "get tables;"), error(3, 11, "ожидается table, document или index")},
      {body("admin", admin, "set users;"), error(3, 10, "ожидается строка получено ';'")},
      {body("admin", admin, "set user"), error(3, 8, "ожидается users получено user")},
      {body("admin", admin, "get users"), error(3, 9, "ожидается ';' получено <конец текста>")},
      {body("admin", admin, "set users #0##;"),
       error(3, 15, "Неверный формат нового файла пользователей")},
      // Scanner messages.
      {body("admin", admin, "get\tusers;"), error(3, 4, "недопустимый символ")},
      {body("admin", admin, "get \x85;"), error(3, 5, "недопустимый символ")},
      {body("admin", admin, "get " + string(32, 'n')), error(3, 36, "слишком длинное имя")},
      {body("admin", admin, "get 4294967296"), error(3, 14, "слишком большое число")},
      {body("admin", admin, "get users #x#;"), error(3, 12, "ожидается число")},
      {body("admin", admin, "get users #3x;"), error(3, 13, "ожидается #1")},
      {body("admin", admin, "get users #5#ab#;"),
       error(3, 13, "длина строки превышает длину запроса")},
      {body("admin", admin, "get users #2#ab"), error(3, 13, "ожидается #2")},
      {body("admin", admin, "set users #3#\r\n\r#\r\n  ;\t"), error(4, 4, "недопустимый символ")},
  };
  // The request is streamed with any failure, so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(send(*server_, c.request), c.answer) << c.request;
  // Nothing above changed the users.
  EXPECT_EQ(server_->request("get users;"), "OK\r\n" + quotedValue(users_));
}

// "GET Users" is accepted as "get users", while the exact-case user "Admin" was not found above.
// The CP866 user authenticates, but at level 1 it is refused at column 10.
TEST_F(DispatchMessagesTest, NamesAreCaseInsensitiveUsersAreNot) {
  const string expected = "OK\r\n" + quotedValue(users_);
  EXPECT_EQ(server_->request("GET Users;"), expected);
  EXPECT_EQ(send(*server_, body("\x88\xa2\xa0\xad", "\xaf", "get users;")),
            error(3, 10, kNoRights));
}

// "set users" replaces the whole file. Afterwards, the harness's own admin request fails because
// admin is no longer listed.
TEST(DispatchUsersTest, SetUsersTakesEffectAndSurvivesARestart) {
  e2e::ServerProcess server;
  server.start();
  const string old = record("admin", server.adminPassword(), 4);
  const string users = record("root", "r00t", 4) + record("ann", "", 2);
  ASSERT_EQ(server.request("set users " + quotedValue(users) + ";"), "OK\r\n");
  EXPECT_EQ(send(server, body("root", "r00t", "get users;")), "OK\r\n" + quotedValue(users));
  EXPECT_EQ(server.request("get users;"), error(3, 1, "пользователь admin не найден"));

  // The previous users file is kept byte for byte as users.bak in the server folder.
  std::ifstream backup(server.folder() + "users.bak", std::ios::binary);
  EXPECT_EQ(string(std::istreambuf_iterator<char>(backup), {}), old);

  // A stop and a start show that the new users were written to disk, not only held in memory.
  server.stop();
  server.start();
  EXPECT_EQ(send(server, body("root", "r00t", "get users;")), "OK\r\n" + quotedValue(users));
}

// Words after "halt" do not stop it. The connection closes with no answer, and the process exits
// with code 0.
TEST(DispatchHaltTest, HaltStopsTheServerWithoutAnAnswer) {
  e2e::ServerProcess server;
  server.start();
  vorl::Client client = server.client();
  EXPECT_THROW(client.send(body("admin", server.adminPassword(), "halt and more words")),
               vorl::ConnectionClosed);
  EXPECT_EQ(server.waitForExit(), 0);
}

}  // namespace
