/*
 * Tests the users text format and the users file calls: parsing and writing back in file order,
 * lookup among duplicates, freeing a very long list, and loading, replacing and creating a users
 * file. The text tests are table-driven, each case parsed with parseUsers and, when accepted,
 * compared with what text() writes back. The file tests share a fixture whose scratch folder gives
 * each test fresh paths for users.txt and users.bak. After each call they read back the bytes and
 * the permission bits.
 */
#include "core/users_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/test_scratch_folder.h"

namespace {

using std::string;
namespace fs = std::filesystem;

// Builds one record the way appendRecord writes it; the level goes through std::to_string, so 5
// yields a well-shaped but out-of-range line.
string record(const string& name, const string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) +
         "\r\n";
}

TEST(UsersListTest, ParsesGoodTextsAndWritesThemBackInFileOrder) {
  struct Case {
    string text;
    string written;  // the list written back
  };
  const string admin = record("admin", "secret", 4);
  const string two = record("ann", "", 1) + record("Бор ис", " a b ", 0);
  // An empty password is accepted because "Password: \r\n" is exactly the 12-byte minimum. Bytes
  // of 128 and up pass the control-byte check, since it compares them as unsigned char.
  const Case cases[] = {
      {admin, admin},
      {admin + "\r\n", admin},
      {admin + "\r\nUser: ignored\r\n", admin},
      {admin + "\n", admin},
      {admin + "abcdef\r\n" + "junk", admin},  // an 8-byte line stops the list
      {admin + string("\0User: x", 8), admin},  // a zero byte ends the text
      {two, two},
      {record("\xa0\xe1\xff", "\x80", 3), record("\xa0\xe1\xff", "\x80", 3)},
  };
  for (const Case& c : cases) {
    auto users = parseUsers(c.text);
    ASSERT_TRUE(users) << c.text;
    EXPECT_EQ(users->text(), c.written) << c.text;
  }
  // The list is newest-first: its first node is the last user of the text.
  auto users = parseUsers(two);
  EXPECT_EQ(users->name, "Бор ис");
  EXPECT_EQ(users->password, " a b ");
  EXPECT_EQ(users->level, 0u);
  EXPECT_EQ(users->next->name, "ann");
}

TEST(UsersListTest, RefusesBadTexts) {
  const string admin = record("admin", "secret", 4);
  // The empty text is refused because its first line, at most 8 bytes, stops the loop before any
  // user is made, so parseUsers returns null. "Level: 04\r\n" fails on its 11-byte length, not on
  // its digits. A record cut off after its password line drops the whole text, not just that
  // record.
  const string cases[] = {
      "",
      "\r\n",
      string("\0", 1) + admin,
      admin.substr(0, admin.size() - 2),  // "Level: 4" without its line end
      admin.substr(0, admin.size() - 1),  // "Level: 4\r"
      record("admin", "secret", 5),
      "User: admin\r\nPassword: secret\r\nlevel: 4\r\n",
      "User: admin\r\nPassword: secret\r\nLevel:4\r\n",
      "User: admin\r\nPassword: secret\r\nLevel: 4 \r\n",
      "User: admin\r\nPassword: secret\r\nLevel: 04\r\n",
      record("ad\tmin", "secret", 4),
      record("admin", "sec\x1bret", 4),
      "User: admin\nPassword: secret\r\nLevel: 4\r\n",
      "User: admin\r\nPassword:secret\r\nLevel: 4\r\n",
      "User: admin\r\nPassword: secret\nLevel: 4\r\n",
      "User: admin\r\nLevel: 4\r\n",
      "User: admin\r\n",
      "user: admin\r\nPassword: secret\r\nLevel: 4\r\n",
      "abcdefg\r\n" + admin,  // 9 bytes: not a stop line, not a user line
      admin + "User: other\r\nPassword: x\r\n",
      admin + string("User: othe\0r\r\n", 14),  // the zero byte cuts the user line
  };
  for (const string& text : cases) {
    EXPECT_FALSE(parseUsers(text)) << text;
  }
}

TEST(UsersListTest, LaterDuplicateWinsAndBothAreKept) {
  const string text = record("ann", "first", 1) + record("bob", "b", 2) +
                      record("ann", "second", 3);
  auto users = parseUsers(text);
  ASSERT_TRUE(users);
  // Parsing builds the list newest-first, so find reaches the later "ann" first. text() still
  // writes both records back in their original order.
  const UsersList* ann = users->find("ann");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->password, "second");
  EXPECT_EQ(ann->level, 3u);
  EXPECT_EQ(users->find("bob")->level, 2u);
  EXPECT_EQ(users->find("Ann"), nullptr);  // names are exact bytes
  EXPECT_EQ(users->find("ann "), nullptr);
  EXPECT_EQ(users->text(), text);
}

TEST(UsersListTest, HugeListsParseAndFreeWithoutDeepRecursion) {
  std::ostringstream text;
  // The destructor unlinks nodes in a loop, and text() reverses the list through a vector. Neither
  // recurses once per node, so this count stays within the stack.
  const int count = 300000;
  for (int i = 0; i < count; ++i) text << record("u" + std::to_string(i), "p", i % 5);
  auto users = parseUsers(text.str());
  ASSERT_TRUE(users);
  EXPECT_EQ(users->find("u0")->level, 0u);
  // Every record written back has the same bytes as the one read, so the total sizes match.
  EXPECT_EQ(users->text().size(), text.str().size());
  users.reset();
}

class UsersFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
    file_ = scratch_.file("users.txt");
    backup_ = scratch_.file("users.bak");
  }

  ScratchFolder scratch_;

  static void put(const string& path, const string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static string read(const string& path) {
    std::ifstream in(path, std::ios::binary);
    return string(std::istreambuf_iterator<char>(in), {});
  }
  // A failed stat yields 0, so a missing file never passes a 0600 check.
  static unsigned mode(const string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  string folder_, file_, backup_;
};

TEST_F(UsersFileTest, LoadReportsMissingAndMalformedFiles) {
  std::unique_ptr<UsersList> users;
  EXPECT_EQ(loadUsersFile(file_, users), UsersFileResult::cannotOpen);
  // Opening a folder read-only may succeed, but read then fails, so readFile still reports
  // cannotOpen.
  fs::create_directory(file_);
  EXPECT_EQ(loadUsersFile(file_, users), UsersFileResult::cannotOpen);
  fs::remove(file_);
  // The last line lacks its "\r\n", so parsing fails after the file was read.
  put(file_, "User: admin\r\nPassword: x\r\nLevel: 4");
  EXPECT_EQ(loadUsersFile(file_, users), UsersFileResult::badFormat);
  put(file_, record("admin", "x", 4));
  ASSERT_EQ(loadUsersFile(file_, users), UsersFileResult::ok);
  EXPECT_EQ(users->name, "admin");
}

TEST_F(UsersFileTest, ReplaceKeepsThePreviousFileAsBackup) {
  put(file_, "old users");
  put(backup_, "older users");
  ASSERT_EQ(replaceUsersFile(file_, backup_, "new users"), UsersFileResult::ok);
  EXPECT_EQ(read(file_), "new users");
  EXPECT_EQ(read(backup_), "old users");
  // put created the file with default bits; fchmod in writeAndClose sets them to 0600.
  EXPECT_EQ(mode(file_), 0600u);
  EXPECT_FALSE(fs::exists(file_ + ".new"));

  // With no backup yet.
  fs::remove(backup_);
  ASSERT_EQ(replaceUsersFile(file_, backup_, "newer"), UsersFileResult::ok);
  EXPECT_EQ(read(file_), "newer");
  EXPECT_EQ(read(backup_), "new users");
}

TEST_F(UsersFileTest, ReplaceFailuresNeverLeaveTheUsersFileMissing) {
  // No users.txt to move aside.
  EXPECT_EQ(replaceUsersFile(file_, backup_, "new"), UsersFileResult::cannotRename);
  EXPECT_FALSE(fs::exists(file_));

  // A backup that cannot be replaced (a non-empty folder).
  put(file_, "old");
  // Unlinking a non-empty folder fails and is ignored. Renaming the file onto that folder then
  // fails, so the file stays in place.
  fs::create_directories(backup_ + "/inside");
  EXPECT_EQ(replaceUsersFile(file_, backup_, "new"), UsersFileResult::cannotRename);
  EXPECT_EQ(read(file_), "old");
  fs::remove_all(backup_);

  // The new file cannot be written: the previous one is put back.
  fs::create_directory(file_ + ".new");
  EXPECT_EQ(replaceUsersFile(file_, backup_, "new"), UsersFileResult::cannotWrite);
  EXPECT_EQ(read(file_), "old");
}

TEST_F(UsersFileTest, CreateRefusesAnExistingFile) {
  ASSERT_EQ(createUsersFile(file_, "first"), UsersFileResult::ok);
  EXPECT_EQ(mode(file_), 0600u);
  // O_EXCL makes open fail, so writeNewFile returns before its unlink and the first file survives.
  EXPECT_EQ(createUsersFile(file_, "second"), UsersFileResult::cannotWrite);
  EXPECT_EQ(read(file_), "first");
}

}  // namespace
