// User folders, the single-instance lock and message boxes: the parts that read the
// environment. Each test sets the variables it needs and puts them back.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backend/sys/instance_lock.h"
#include "backend/sys/message_box.h"
#include "backend/sys/tests/temp_folder.h"
#include "backend/sys/user_folders.h"

namespace user_test {

namespace {

using sys_test::TempFolderTest;

class Environment : public TempFolderTest {
 protected:
  void Set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    TempFolderTest::TearDown();
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(UserDirs, ParseDocumentsDir) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/u/Documents"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"",
       "/home/u/Dokumente"},
      {"  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\r\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/u/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/u"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/home/u/b"},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated", ""},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted", ""},
      {"XDG_DOCUMENTS_DIRX=\"/x\"", ""},
      {"#XDG_DOCUMENTS_DIR=\"/x\"", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::ParseDocumentsDir(c.text, "/home/u"), c.expected) << c.text;
}

TEST_F(Environment, FoldersFollowTheXdgVariables) {
  Set("HOME", root_);
  Set("XDG_CONFIG_HOME", std::nullopt);
  Set("XDG_DATA_HOME", std::nullopt);
  Set("XDG_CACHE_HOME", "relative/is/ignored");
  Set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(sys::HomeFolder(), root_);
  EXPECT_EQ(sys::DocumentsFolder(), root_ + "/Documents");
  EXPECT_EQ(sys::DataFolder(), root_ + "/.local/share");
  EXPECT_EQ(sys::CacheFolder(), root_ + "/.cache");
  EXPECT_EQ(sys::RuntimeFolder(), "");

  Make(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
  EXPECT_EQ(sys::DocumentsFolder(), root_ + "/Papiere");

  Set("XDG_CONFIG_HOME", Path("cfg"));
  Make("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/elsewhere/docs\"\n");
  Set("XDG_DATA_HOME", Path("data/"));
  Set("XDG_CACHE_HOME", Path("cache"));
  Set("XDG_RUNTIME_DIR", Path("run"));
  EXPECT_EQ(sys::DocumentsFolder(), "/elsewhere/docs");
  EXPECT_EQ(sys::DataFolder(), Path("data"));
  EXPECT_EQ(sys::CacheFolder(), Path("cache"));
  EXPECT_EQ(sys::RuntimeFolder(), Path("run"));

  // Without $HOME the password database still knows the home folder.
  Set("HOME", std::nullopt);
  EXPECT_FALSE(sys::HomeFolder().empty());
}

TEST_F(Environment, SecondHolderOfTheInstanceLockSeesAlreadyRunning) {
  std::filesystem::create_directory(Path("run"));
  chmod(Path("run").c_str(), 0700);
  Set("XDG_RUNTIME_DIR", Path("run"));
  Set("XDG_CACHE_HOME", Path("cache"));

  sys::InstanceLock first, second;
  ASSERT_EQ(first.Acquire("quarvel"), sys::InstanceLock::Result::Acquired);
  EXPECT_EQ(first.LockPath(), Path("run/quarvel.lock"));
  EXPECT_EQ(second.Acquire("quarvel"), sys::InstanceLock::Result::AlreadyRunning);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Acquire("other"), sys::InstanceLock::Result::Acquired);
  first.Release();
  EXPECT_EQ(second.Acquire("quarvel"), sys::InstanceLock::Result::Acquired);
  EXPECT_EQ(first.Acquire("quarvel"), sys::InstanceLock::Result::AlreadyRunning);
  EXPECT_EQ(first.Acquire("../escape"), sys::InstanceLock::Result::Failed);
}

TEST_F(Environment, InstanceLockRefusesPlantedLinksAndSharedFolders) {
  std::filesystem::create_directory(Path("run"));
  chmod(Path("run").c_str(), 0700);
  Set("XDG_RUNTIME_DIR", Path("run"));
  Set("XDG_CACHE_HOME", Path("cache"));
  Make("victim", "precious");
  std::filesystem::create_symlink(Path("victim"), Path("run/quarvel.lock"));
  sys::InstanceLock lock;
  EXPECT_EQ(lock.Acquire("quarvel"), sys::InstanceLock::Result::Failed);
  EXPECT_EQ(Slurp("victim"), "precious");

  // A runtime folder others may write to is not used: the cache folder stands in.
  chmod(Path("run").c_str(), 0777);
  ASSERT_EQ(lock.Acquire("quarvel"), sys::InstanceLock::Result::Acquired);
  EXPECT_EQ(lock.LockPath(), Path("cache/quarvel/quarvel.lock"));
  struct stat st {};
  ASSERT_EQ(stat(Path("cache/quarvel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Utf16, ConvertsToUtf8) {
  EXPECT_EQ(sys::Utf16ToUtf8(u"Fehler: \u00e4\u20ac"), "Fehler: \xc3\xa4\xe2\x82\xac");
  EXPECT_EQ(sys::Utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(sys::Utf16ToUtf8(lone),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST_F(Environment, MessageBoxWithoutDisplayGoesToStderr) {
  Set("SDL_VIDEODRIVER", "offscreen");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sys::ShowMessageBox("Error", "Something failed", sys::MessageIcon::Error));
  EXPECT_FALSE(sys::ShowMessageBox(u"Hinweis", u"\u00dcbung", sys::MessageIcon::Info));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[error] Error: Something failed\n[info] Hinweis: \xc3\x9c"
            "bung\n");
}

}  // namespace

}  // namespace user_test
