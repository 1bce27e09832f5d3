/*
 * Builds each test's folder with a DATA directory and a users.txt of known users, then drives a
 * Parser through a helper that behaves like one turn of the execution lane: whatever execute
 * appends, or "ERROR\r\n" followed by the text of a thrown PositionedError. Start-up failures of
 * the users file, header parsing and authentication, dispatch and rights checks, get users, halt
 * and set users are checked through those answers. ParserTestPeer reaches into the private guarded
 * handler to inject storage, semantic and memory failures and observe which of them put the server
 * into its error state, after which every request is refused.
 */
#include "core/parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_scratch_folder.h"
#include "base/test_texts.h"
#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/disk_or_memory_error.h"

// Runs a command body inside the executor's failure handling, as a command
// that meets a storage failure would.
class ParserTestPeer {
 public:
  static void fail(Parser& parser, ConstString request, std::exception_ptr failure) {
    parser.scanner_ = std::make_unique<Scanner>(request);
    parser.scanner_->readLine();
    parser.guarded([&] { std::rethrow_exception(failure); });
  }
};

namespace {

using test_texts::oem;
using test_texts::positioned;

using std::string;
namespace fs = std::filesystem;

// One users-file record: three lines, each ending in "\r\n".
string record(const string& name, const string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) +
         "\r\n";
}

// Users of every level; "dup" appears twice and its second record wins.
const string kUsers = record("admin", "pw", 4) + record("reader", "", 1) +
                      record("writer", "w w", 2) + record("dup", "a", 3) +
                      record("designer", "d", 3) + record("dup", "b", 0);

// The statement follows the header with no line end of its own.
string request(const string& user, const string& password, const string& statement) {
  return "User: " + user + "\r\nPassword: " + password + "\r\n" + statement;
}

const string kNoRights = "у пользователя недостаточно прав для выполнения этого запроса";

class ParserTest : public ::testing::Test {
 protected:
  // Each test starts from the same users.txt and an empty DATA folder.
  void SetUp() override {
    folder_ = scratch_.path() + "/";
    fs::create_directory(folder_ + "DATA");
    put("users.txt", kUsers);
  }

  ScratchFolder scratch_;

  void put(const string& name, const string& bytes) {
    // Binary mode keeps every "\r\n" byte exactly as written.
    std::ofstream(folder_ + name, std::ios::binary) << bytes;
  }
  string read(const string& name) {
    std::ifstream in(folder_ + name, std::ios::binary);
    return string(std::istreambuf_iterator<char>(in), {});
  }
  ServerPaths paths() { return ServerPaths::forFolder(folder_); }

  // One turn of the execution lane: the answer, with a thrown error text
  // appended after "ERROR\r\n".
  static string run(Parser& parser, const string& text, int* code = nullptr) {
    StringBuffer answer;
    // Starts at -1 so a test can see whether execute set a completion code, including on a refused
    // or failed request.
    int completion = -1;
    try {
      parser.execute(text, answer, completion);
    } catch (const PositionedError& e) {
      answer += "ERROR\r\n" + e.text();
    }
    if (code != nullptr) *code = completion;
    return answer;
  }

  string folder_;
};

TEST_F(ParserTest, StartupReportsUsersFileFailures) {
  struct Case {
    bool present;
    string contents;
    string expected;
  };
  // A missing file fails to open; an empty file and a record without its last "\r\n" are format
  // errors.
  const Case cases[] = {
      {false, "", oem("не удалось открыть файл с пользователями")},
      {true, "", oem("неверный формат файла пользователей")},
      {true, "User: admin\r\nPassword: pw\r\nLevel: 4", oem("неверный формат файла пользователей")},
  };
  for (const Case& c : cases) {
    // The file is removed first so the absent case really has no users.txt.
    fs::remove(folder_ + "users.txt");
    if (c.present) put("users.txt", c.contents);
    try {
      Parser parser(paths());
      // Start-up must fail in every case; a Parser built here is a test failure.
      ADD_FAILURE() << "started with " << c.contents;
    } catch (const StartupError& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
}

TEST_F(ParserTest, HeaderAndAuthenticationFailures) {
  Parser parser(paths());
  struct Case {
    string text;
    string expected;
  };
  const string userLine = "ожидается 'User: *\r\n', получено '";
  const string passwordLine = "ожидается 'Password: *\r\n', получено '";
  const Case cases[] = {
      {"", positioned(1, 0, userLine + "'")},
      {"User: \r\nPassword: pw\r\nget users;", positioned(2, 1, userLine + "User: \r\n'")},
      {"User: admin\nPassword: pw\r\nget users;", positioned(2, 1, userLine + "User: admin\n'")},
      {"User: adm", positioned(1, 9, userLine + "User: adm'")},
      {"user: admin\r\nPassword: pw\r\n", positioned(2, 1, userLine + "user: admin\r\n'")},
      {"User: admin\r\nPassword:pw\r\nget users;",
       positioned(3, 1, passwordLine + "Password:pw\r\n'")},
      {"User: admin\r\nPassword: pw", positioned(2, 12, passwordLine + "Password: pw'")},
      {"User: admin\r\n", positioned(1, 13, passwordLine + "'")},
      {request("Admin", "pw", "get users;"), positioned(3, 1, "пользователь Admin не найден")},
      {request("admin ", "pw", "get users;"), positioned(3, 1, "пользователь admin  не найден")},
      {request("admin", "pw ", "get users;"),
       positioned(3, 1, "неверный пароль пользователя admin")},
      {request("admin", "PW", ""), positioned(2, 14, "неверный пароль пользователя admin")},
      {request("reader", "x", "get users;"),
       positioned(3, 1, "неверный пароль пользователя reader")},
      // Of two users of one name the later one counts.
      {request("dup", "a", "get users;"), positioned(3, 1, "неверный пароль пользователя dup")},
  };
  for (const Case& c : cases) EXPECT_EQ(run(parser, c.text), "ERROR\r\n" + c.expected) << c.text;
}

TEST_F(ParserTest, DispatchAndRights) {
  Parser parser(paths());
  struct Case {
    string user, password, statement;
    string expected;  // the answer
  };
  // Not positioned: run appends this text itself instead of throwing.
  const string noCommand = "ERROR\r\n" + oem("ожидается add, create, drop, get, halt или select");
  const auto error = [](int line, int column, const string& message) {
    return "ERROR\r\n" + positioned(line, column, message);
  };
  // An empty statement, a number, ";" or a word naming no command all get the same unpositioned
  // answer.
  const Case cases[] = {
      {"admin", "pw", "", noCommand},
      {"admin", "pw", "show tables;", noCommand},
      {"admin", "pw", "  12 ;", noCommand},
      {"admin", "pw", ";", noCommand},
      {"admin", "pw", "users;", noCommand},
      {"admin", "pw", "\t", error(3, 1, "недопустимый символ")},
      // Rights tested at once, before the rest of the statement is read.
      {"reader", "", "create rubbish #x", error(3, 7, kNoRights)},
      {"writer", "w w", "drop table t;", error(3, 5, kNoRights)},
      {"reader", "", "commit;", error(3, 7, kNoRights)},
      {"reader", "", "add document", error(3, 4, kNoRights)},
      {"dup", "b", "get users;", error(3, 4, kNoRights)},
      {"dup", "b", "select #x", error(3, 7, kNoRights)},
      {"designer", "d", "halt", error(3, 4, kNoRights)},
      // Rights of optimize and set users after their second word.
      {"reader", "", "optimize index t.f.i;", error(3, 17, kNoRights)},
      {"admin", "pw", "optimize table", error(3, 14, "ожидается index получено table")},
      {"designer", "d", "set users #0##;", error(3, 15, kNoRights)},
      {"admin", "pw", "set user #0##;", error(3, 9, "ожидается users получено user")},
      {"admin", "pw", "set users ;", error(3, 11, "ожидается строка получено ';'")},
      {"admin", "pw", "set users #0##", error(3, 14, "ожидается ';' получено <конец текста>")},
      {"reader", "", "get users;", error(3, 10, kNoRights)},
      {"admin", "pw", "get users", error(3, 9, "ожидается ';' получено <конец текста>")},
      {"admin", "pw", "get tables;", error(3, 11, "ожидается table, document или index")},
      {"admin", "pw", "get 5", error(3, 5, "ожидается table, document или index")},
      // Commands whose bodies come later.
      {"reader", "", "GET TABLE NAMES;", "OK\r\n0\r\n"},
      {"reader", "", "select t;", error(3, 9, "ожидается from получено t")},
      {"writer", "w w", "add document", error(3, 12, "ожидается '{' получено <конец текста>")},
      {"writer", "w w", "commit", error(3, 6, "ожидается ';' получено <конец текста>")},
      {"designer", "d", "create table t", error(3, 14, "ожидается alias получено <конец текста>")},
      {"writer", "w w", "optimize index t.f.i;", error(3, 18, "таблица t не найдена")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(parser, request(c.user, c.password, c.statement)), c.expected) << c.statement;
  }
}

TEST_F(ParserTest, GetUsersAnswersTheUsersText) {
  Parser parser(paths());
  // get users answers the users file's bytes framed as "#length#text#".
  const string expected = "OK\r\n#" + std::to_string(kUsers.size()) + "#" + kUsers + "#";
  int code = -1;
  EXPECT_EQ(run(parser, request("admin", "pw", "get users;"), &code), expected);
  EXPECT_EQ(code, completion_none);
  // Keywords match regardless of case, and words after the final ';' are not parsed.
  EXPECT_EQ(run(parser, request("admin", "pw", "GET Users ; trailing words")), expected);
  // The token after the final ';' is read: an invalid one fails the request.
  EXPECT_EQ(run(parser, request("admin", "pw", "get users; \t")),
            "ERROR\r\n" + positioned(3, 12, "недопустимый символ"));
}

TEST_F(ParserTest, HaltStopsOnlyForLevelFour) {
  Parser parser(paths());
  int code = -1;
  // A halt appends nothing; only the completion code tells the lane to stop.
  EXPECT_EQ(run(parser, request("admin", "pw", "halt"), &code), "");
  EXPECT_EQ(code, completion_halt);
  // Nothing after the word is read.
  EXPECT_EQ(run(parser, request("admin", "pw", "HALT now \t #x"), &code), "");
  EXPECT_EQ(code, completion_halt);
  // Level 3 is refused, and the code stays completion_none.
  EXPECT_EQ(run(parser, request("designer", "d", "halt"), &code),
            "ERROR\r\n" + positioned(3, 4, kNoRights));
  EXPECT_EQ(code, completion_none);
}

TEST_F(ParserTest, SetUsersReplacesUsersAndFile) {
  Parser parser(paths());
  // The new text is written back in the file format: the stop line and what
  // follows it are dropped.
  const string users = record("root", "r", 4) + record("ann", "", 1);
  const string text = users + "\r\nanything";
  // The value is framed as "#length#text#", its length counting the stop line and what follows it.
  const string statement = "set users #" + std::to_string(text.size()) + "#" + text + "#;";
  EXPECT_EQ(run(parser, request("admin", "pw", statement)), "OK\r\n");
  // Only the users up to the stop line are written; the previous file is kept as users.bak.
  EXPECT_EQ(read("users.txt"), users);
  EXPECT_EQ(read("users.bak"), kUsers);
  struct stat st;
  ASSERT_EQ(::stat((folder_ + "users.txt").c_str(), &st), 0);
  // The written file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The new users apply to the very next request: admin no longer exists.
  EXPECT_EQ(run(parser, request("admin", "pw", "get users;")),
            "ERROR\r\n" + positioned(3, 1, "пользователь admin не найден"));
  EXPECT_EQ(run(parser, request("root", "r", "get users;")),
            "OK\r\n#" + std::to_string(users.size()) + "#" + users + "#");
  // A restart reads the new file.
  Parser restarted(paths());
  // ann has level 1, so a refusal on rights rather than on logon shows the restarted Parser read
  // the new file.
  EXPECT_EQ(run(restarted, request("ann", "", "get users;")),
            "ERROR\r\n" + positioned(3, 10, kNoRights));
}

TEST_F(ParserTest, SetUsersFailures) {
  Parser parser(paths());
  const string newFormat = "Неверный формат нового файла пользователей";
  struct Case {
    string value;
    string expected;
  };
  // An empty text, a text of only the stop line, and a record ending in a bare "\n" are all
  // rejected.
  const Case cases[] = {
      {"#0##;", positioned(3, 15, newFormat)},
      {"#2#\r\n#;", positioned(3, 15, newFormat)},
      {"#8#User: x\n#;", positioned(3, 15, newFormat)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(parser, request("admin", "pw", "set users " + c.value)), "ERROR\r\n" + c.expected)
        << c.value;
  }
  // The old users stay in force and on disk.
  EXPECT_EQ(read("users.txt"), kUsers);
  // A rejected text moves nothing aside, and the old admin can still halt.
  EXPECT_FALSE(fs::exists(folder_ + "users.bak"));
  EXPECT_EQ(run(parser, request("admin", "pw", "halt")), "");

  const string users = record("root", "r", 4);
  const string statement = "set users #" + std::to_string(users.size()) + "#" + users + "#;";

  // users.txt cannot be written: the old file stays, the new users are in
  // force until the next start.
  fs::create_directory(folder_ + "users.txt.new");
  EXPECT_EQ(run(parser, request("admin", "pw", statement)),
            "ERROR\r\n" + positioned(3, 16, "не удалось открыть users.txt для записи"));
  EXPECT_EQ(read("users.txt"), kUsers);
  // root was accepted although the write failed, so the new users are in force in memory.
  EXPECT_EQ(run(parser, request("root", "r", "halt")), "");
  fs::remove(folder_ + "users.txt.new");

  // users.txt cannot be moved aside.
  fs::remove(folder_ + "users.txt");
  EXPECT_EQ(run(parser, request("root", "r", statement)),
            "ERROR\r\n" + positioned(3, 16, "не удалось переименовать users.txt в users.bak"));
  EXPECT_FALSE(fs::exists(folder_ + "users.txt"));
}

TEST_F(ParserTest, StorageFailureEntersTheErrorState) {
  Parser parser(paths());
  const string text = request("admin", "pw", "commit;");
  try {
    ParserTestPeer::fail(parser, text,
                         std::make_exception_ptr(DiskOrMemoryError(oem("ошибка работы с БД"))));
    ADD_FAILURE() << "no error";
  } catch (const PositionedError& e) {
    // The storage error text is positioned after the one header line read.
    EXPECT_EQ(e.text(), positioned(2, 1, "ошибка работы с БД"));
  }
  EXPECT_TRUE(parser.inErrorState());
  const string refused = "ERROR\r\n" + oem("сервер в состоянии ошибки, требуется перезагрузка");
  int code = -1;
  // Once in the error state, every request gets the same refusal before authentication, so a wrong
  // password and a halt are refused alike, and halt leaves the code completion_none.
  EXPECT_EQ(run(parser, request("admin", "pw", "get users;")), refused);
  EXPECT_EQ(run(parser, request("admin", "wrong", "get users;")), refused);
  EXPECT_EQ(run(parser, request("admin", "pw", "halt"), &code), refused);
  EXPECT_EQ(code, completion_none);
}

TEST_F(ParserTest, SemanticAndMemoryFailures) {
  struct Case {
    std::exception_ptr failure;
    string expected;
    bool errorState;
  };
  const Case cases[] = {
      {std::make_exception_ptr(SemanticError(oem("таблица t не найдена"))),
       positioned(2, 1, "таблица t не найдена"), false},
      {std::make_exception_ptr(std::bad_alloc()), positioned(2, 1, "недостаточно памяти"), true},
  };
  for (const Case& c : cases) {
    // A new Parser per case keeps the error state of the memory case from affecting the semantic
    // case.
    Parser parser(paths());
    try {
      ParserTestPeer::fail(parser, request("admin", "pw", ""), c.failure);
      ADD_FAILURE() << "no error";
    } catch (const PositionedError& e) {
      EXPECT_EQ(e.text(), c.expected);
    }
    EXPECT_EQ(parser.inErrorState(), c.errorState);
  }
}

TEST_F(ParserTest, RelativeFolderUsesTheCurrentDirectory) {
  const fs::path previous = fs::current_path();
  // The working directory is switched to the scratch folder so a program name with no folder
  // resolves there; it is restored only after the block has destroyed the Parser.
  fs::current_path(folder_);
  {
    Parser parser(ServerPaths::forProgram("server"));
    const string users = record("root", "r", 4);
    EXPECT_EQ(run(parser, request("admin", "pw",
                                  "set users #" + std::to_string(users.size()) + "#" + users + "#;")),
              "OK\r\n");
  }
  fs::current_path(previous);
  // users.bak and users.txt were written in the scratch folder, the directory current while the
  // Parser ran.
  EXPECT_EQ(read("users.bak"), kUsers);
  EXPECT_EQ(read("users.txt"), record("root", "r", 4));
}

}  // namespace
