/*
 * Checks runFirstRunSetup against a scratch folder that the setup must create itself. The tests
 * cover the users file text and permission bits when VORL_ADMIN_PASSWORD is set, and a second run
 * that leaves the file untouched. They also cover generated passwords of 16 letters and digits, an
 * empty variable treated as unset, and a refused password holding CR and LF.
 */
#include "core/first_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_scratch_folder.h"
#include "core/users_list.h"

namespace {

using std::string;
namespace fs = std::filesystem;

class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.file("server/");  // not there yet: the setup creates it
    // The setup reads this variable, so a value inherited from the environment would stop password
    // generation.
    unsetenv("VORL_ADMIN_PASSWORD");
  }
  void TearDown() override { unsetenv("VORL_ADMIN_PASSWORD"); }

  string usersText() {
    std::ifstream in(folder_ + "users.txt", std::ios::binary);
    return string(std::istreambuf_iterator<char>(in), {});
  }
  // Returns 0 for a missing path, so a missing file fails the 0600 or 0700 comparison.
  static unsigned mode(const string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  ScratchFolder root_;
  string folder_;
};

TEST_F(FirstRunTest, CreatesFoldersAndAnAdministratorFromTheEnvironment) {
  setenv("VORL_ADMIN_PASSWORD", "s3cret pass", 1);
  ASSERT_EQ(runFirstRunSetup(ServerPaths::forFolder(folder_)), 0);
  EXPECT_EQ(usersText(), "User: admin\r\nPassword: s3cret pass\r\nLevel: 4\r\n");
  EXPECT_EQ(mode(folder_ + "users.txt"), 0600u);
  EXPECT_EQ(mode(folder_ + "DATA"), 0700u);
  EXPECT_EQ(mode(folder_ + "LOGS"), 0700u);

  // A second run changes nothing.
  setenv("VORL_ADMIN_PASSWORD", "other", 1);
  // The users file already exists, so the setup returns 1 before it reads the new password.
  EXPECT_NE(runFirstRunSetup(ServerPaths::forFolder(folder_)), 0);
  EXPECT_EQ(usersText(), "User: admin\r\nPassword: s3cret pass\r\nLevel: 4\r\n");
}

TEST_F(FirstRunTest, GeneratesARandomPasswordWhenNoneIsGiven) {
  string passwords[2];
  for (string& password : passwords) {
    // Each pass clears the folder, since an existing users file makes the setup refuse.
    fs::remove_all(folder_);
    ASSERT_EQ(runFirstRunSetup(ServerPaths::forFolder(folder_)), 0);
    auto users = parseUsers(usersText());
    ASSERT_TRUE(users);
    EXPECT_EQ(users->name, "admin");
    EXPECT_EQ(users->level, 4u);
    EXPECT_EQ(users->next, nullptr);
    password = users->password;
    EXPECT_EQ(password.size(), 16u);
    for (char c : password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << password;
  }
  EXPECT_NE(passwords[0], passwords[1]);

  // An empty variable counts as unset.
  fs::remove_all(folder_);
  setenv("VORL_ADMIN_PASSWORD", "", 1);
  ASSERT_EQ(runFirstRunSetup(ServerPaths::forFolder(folder_)), 0);
  EXPECT_EQ(parseUsers(usersText())->password.size(), 16u);
}

TEST_F(FirstRunTest, RefusesAPasswordTheUsersFileCannotHold) {
  // CR and LF are both below 32, so hasControlByte rejects this before any folder or file is made.
  setenv("VORL_ADMIN_PASSWORD", "line\r\nLevel: 4", 1);
  EXPECT_NE(runFirstRunSetup(ServerPaths::forFolder(folder_)), 0);
  EXPECT_FALSE(fs::exists(folder_ + "users.txt"));
}

}  // namespace
