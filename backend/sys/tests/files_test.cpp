#include "backend/sys/files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "backend/sys/tests/temp_folder.h"

namespace files_test {

namespace {

using sys::FileTime;
using sys_test::TempFolderTest;

TEST(FileTimes, WindowsFileTimeConversion) {
  struct Case {
    FileTime unix_time;
    uint64_t filetime;
  };
  const Case cases[] = {
      {{0, 0}, 116444736000000000ull},                   // 1970-01-01
      {{-11644473600LL, 0}, 0},                          // 1601-01-01
      {{1, 100}, 116444736010000001ull},                 // 100 ns is one tick
      {{1700000000, 123456700}, 133444736001234567ull},  // 2023-11-14
      {{-1, 999999900}, 116444735999999999ull},          // just before 1970
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::ToWindowsFileTime(c.unix_time), c.filetime) << c.unix_time.seconds;
    EXPECT_EQ(sys::FromWindowsFileTime(c.filetime), c.unix_time) << c.filetime;
  }
  // Below 100 ns is dropped; before 1601 clamps to 0.
  EXPECT_EQ(sys::ToWindowsFileTime({0, 99}), 116444736000000000ull);
  EXPECT_EQ(sys::ToWindowsFileTime({-11644473601LL, 0}), 0u);
}

class Files : public TempFolderTest {};

TEST_F(Files, ModificationTimesKeepFullPrecision) {
  Make("src.txt");
  Make("Dst.txt");
  const FileTime t{1234567890, 987654321};
  ASSERT_TRUE(sys::SetModTime(Path("SRC.TXT"), t));
  FileTime got;
  ASSERT_TRUE(sys::GetModTime(Path("src.txt"), got));
  EXPECT_EQ(got, t);

  ASSERT_TRUE(sys::CopyModTime(Path("dst.txt"), Path("src.txt")));
  ASSERT_TRUE(sys::GetModTime(Path("Dst.txt"), got));
  EXPECT_EQ(got, t);

  EXPECT_FALSE(sys::GetModTime(Path("missing"), got));
  EXPECT_FALSE(sys::CopyModTime(Path("dst.txt"), Path("missing")));
  EXPECT_FALSE(sys::SetModTime(Path("src.txt"), {0, 1000000000}));
}

TEST_F(Files, InfoExistsAndSize) {
  Make("Folder/File.bin", "12345");
  sys::FileInfo info;
  ASSERT_TRUE(sys::GetFileInfo(Path("folder/file.BIN"), info));
  EXPECT_EQ(info.size, 5u);
  EXPECT_FALSE(info.is_folder);
  uint64_t size = 0;
  EXPECT_TRUE(sys::GetFileSize(Path("FOLDER\\FILE.BIN"), size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(sys::IsFile(Path("folder/file.bin")));
  EXPECT_TRUE(sys::IsFolder(Path("FOLDER")));
  EXPECT_FALSE(sys::IsFile(Path("FOLDER")));
  EXPECT_FALSE(sys::GetFileSize(Path("folder"), size));
  EXPECT_FALSE(sys::Exists(Path("folder/nope")));
  EXPECT_FALSE(sys::Exists(""));
  const std::string with_nul = Path("Folder/File.bin") + std::string("\0.txt", 5);
  EXPECT_FALSE(sys::Exists(with_nul)) << "a NUL must not cut the name short";
}

TEST_F(Files, OpenThroughResolver) {
  Make("Logs/old.txt", "abc");
  FILE* f = sys::OpenFile(Path("logs\\OLD.TXT"), "a+t");
  ASSERT_NE(f, nullptr);
  fputs("def", f);
  fclose(f);
  EXPECT_EQ(Slurp("Logs/old.txt"), "abcdef");

  f = sys::OpenFile(Path("LOGS/new.txt"), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(std::filesystem::exists(Path("Logs/new.txt")));

  const int fd = sys::OpenDescriptor(Path("logs/new.TXT"), sys::OpenFor::Read);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(sys::OpenFile(Path("logs/missing.txt"), "rb"), nullptr);
  EXPECT_EQ(sys::OpenDescriptor(Path("logs/missing.txt"), sys::OpenFor::ReadWrite), -1);
}

TEST_F(Files, ReadOnlyFilesRefuseEveryChange) {
  Make("ro.txt", "keep");
  bool ro = true;
  ASSERT_TRUE(sys::IsReadOnly(Path("RO.txt"), ro));
  EXPECT_FALSE(ro);
  ASSERT_TRUE(sys::SetReadOnly(Path("RO.TXT"), true));
  ASSERT_TRUE(sys::IsReadOnly(Path("ro.txt"), ro));
  EXPECT_TRUE(ro);
  struct stat st {};
  ASSERT_EQ(stat(Path("ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "every write bit cleared";

  // Refused even for root, as on the system the data comes from.
  EXPECT_EQ(sys::OpenFile(Path("ro.txt"), "wb"), nullptr);
  EXPECT_EQ(sys::OpenFile(Path("ro.txt"), "r+b"), nullptr);
  EXPECT_EQ(sys::OpenDescriptor(Path("ro.txt"), sys::OpenFor::Append), -1);
  EXPECT_FALSE(sys::WriteFileAtomic(Path("ro.txt"), "new"));
  EXPECT_FALSE(sys::DeleteFile(Path("ro.txt")));
  Make("other.txt", "other");
  EXPECT_FALSE(sys::RenameFile(Path("other.txt"), Path("ro.txt")));
  EXPECT_EQ(Slurp("ro.txt"), "keep");
  FILE* f = sys::OpenFile(Path("ro.txt"), "rb");
  ASSERT_NE(f, nullptr) << "reading stays allowed";
  fclose(f);

  ASSERT_TRUE(sys::SetReadOnly(Path("ro.txt"), false));
  EXPECT_TRUE(sys::WriteFileAtomic(Path("ro.txt"), "new"));
  EXPECT_EQ(Slurp("ro.txt"), "new");
  EXPECT_TRUE(sys::DeleteFile(Path("ro.txt")));
}

TEST_F(Files, CreateFoldersReusesExistingFoldersInAnyCase) {
  std::filesystem::create_directories(Path("User/Saves"));
  ASSERT_TRUE(sys::CreateFolders(Path("USER\\saves\\Slot1\\Pics")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("User/Saves/Slot1/Pics")));
  EXPECT_FALSE(std::filesystem::exists(Path("USER")));
  EXPECT_TRUE(sys::CreateFolders(Path("user/saves/slot1")));  // already there
  EXPECT_TRUE(sys::CreateFolder(Path("user/saves")));
  Make("file");
  EXPECT_FALSE(sys::CreateFolders(Path("file/sub")));
  EXPECT_FALSE(sys::CreateFolder(Path("file")));
  EXPECT_FALSE(sys::DeleteFolder(Path("user")));  // not empty
  EXPECT_TRUE(sys::DeleteFolder(Path("user/saves/slot1/PICS")));
  EXPECT_FALSE(sys::DeleteFile(Path("user/saves")));
}

TEST_F(Files, RenameReplacesAndCarriesTheFolder) {
  Make("A/one.txt", "1");
  Make("A/Two.txt", "2");
  ASSERT_TRUE(sys::RenameFile(Path("a/ONE.txt"), Path("a/two.TXT")));
  EXPECT_EQ(Slurp("A/Two.txt"), "1");
  EXPECT_FALSE(std::filesystem::exists(Path("A/one.txt")));
  EXPECT_FALSE(sys::RenameFile(Path("a/one.txt"), Path("a/x.txt")));
}

TEST_F(Files, AtomicWriteCreatesAndReplaces) {
  ASSERT_TRUE(sys::WriteFileAtomic(Path("cfg.xml"), ""));
  EXPECT_TRUE(std::filesystem::exists(Path("cfg.xml")));
  EXPECT_EQ(Slurp("cfg.xml"), "");

  chmod(Path("cfg.xml").c_str(), 0640);
  const std::string big(300000, 'z');
  ASSERT_TRUE(sys::WriteFileAtomic(Path("CFG.XML"), big));
  EXPECT_EQ(Slurp("cfg.xml"), big);
  EXPECT_FALSE(std::filesystem::exists(Path("CFG.XML")));
  struct stat st {};
  ASSERT_EQ(stat(Path("cfg.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1)
      << "no temporary file left behind";

  EXPECT_FALSE(sys::WriteFileAtomic(Path("no/such/folder/x"), "x"));
  std::filesystem::create_directory(Path("dir"));
  EXPECT_FALSE(sys::WriteFileAtomic(Path("dir"), "x"));
}

TEST_F(Files, AtomicFileSeeksBackAndAbortLeavesTheOldFile) {
  Make("save.bin", "old save");
  {
    sys::AtomicFile f;
    ASSERT_TRUE(f.Open(Path("SAVE.BIN")));
    fputs("new content", f.Stream());
    // Dropped without Commit: a writer that gave up.
  }
  EXPECT_EQ(Slurp("save.bin"), "old save");

  sys::AtomicFile f;
  ASSERT_TRUE(f.Open(Path("save.bin")));
  fputs("0xxxx", f.Stream());
  fseek(f.Stream(), 0, SEEK_SET);
  fputc('1', f.Stream());
  fseek(f.Stream(), 0, SEEK_END);
  EXPECT_EQ(Slurp("save.bin"), "old save") << "nothing visible before the commit";
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Slurp("save.bin"), "1xxxx");
  EXPECT_FALSE(f.Commit()) << "a second commit has nothing to commit";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
}

TEST_F(Files, InjectedFaultsFailTheNthStepAndLeaveTheOldFile) {
  struct Case {
    sys::AtomicStep step;
    int nth;
    size_t keep;
    int error;
  };
  const Case cases[] = {
      {sys::AtomicStep::Write, 1, 0, ENOSPC}, {sys::AtomicStep::Write, 1, 3, ENOSPC},
      {sys::AtomicStep::Write, 2, 5, ENOSPC}, {sys::AtomicStep::Sync, 1, 0, EIO},
      {sys::AtomicStep::Sync, 2, 0, EIO},     {sys::AtomicStep::Rename, 1, 0, EIO},
      {sys::AtomicStep::Rename, 2, 0, EIO},
  };
  for (const Case& c : cases) {
    Make("a.txt", "old a");
    Make("b.txt", "old b");
    sys::InjectAtomicFault(c.step, c.nth, c.keep);
    const bool a = sys::WriteFileAtomic(Path("a.txt"), "new a");
    const bool b = sys::WriteFileAtomic(Path("b.txt"), "new b");
    // The n-th step of that kind fails, with a reason, and only it.
    EXPECT_EQ(a, c.nth != 1) << int(c.step) << " " << c.nth;
    EXPECT_EQ(b, c.nth != 2) << int(c.step) << " " << c.nth;
    if (!a || !b) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(Slurp("a.txt"), a ? "new a" : "old a");
    EXPECT_EQ(Slurp("b.txt"), b ? "new b" : "old b");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2) << "no temporary left";
  }
  sys::ClearAtomicFaults();

  // Finish makes the file whole but leaves the target alone until the commit.
  Make("a.txt", "old a");
  Make("b.txt", "old b");
  sys::AtomicFile f;
  ASSERT_TRUE(f.Open(Path("a.txt")));
  ASSERT_TRUE(f.Write("finished", 8));
  ASSERT_TRUE(f.Finish());
  EXPECT_FALSE(f.Write("more", 4)) << "a finished file takes no more bytes";
  EXPECT_EQ(Slurp("a.txt"), "old a");
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Slurp("a.txt"), "finished");
  // A finished file that is dropped leaves no temporary.
  {
    sys::AtomicFile dropped;
    ASSERT_TRUE(dropped.Open(Path("b.txt")));
    ASSERT_TRUE(dropped.Write("x", 1));
    ASSERT_TRUE(dropped.Finish());
  }
  EXPECT_EQ(Slurp("b.txt"), "old b");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2);
}

TEST_F(Files, FailedAtomicWriteLeavesTheOldFileWhole) {
  Make("options.xml", "old options");
  // The file-size limit makes the write fail halfway, as a full disk would.
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);

  const bool whole = sys::WriteFileAtomic(Path("options.xml"), std::string(100000, 'n'));
  sys::AtomicFile f;
  const bool opened = f.Open(Path("options.xml"));
  if (opened) fwrite(std::string(100000, 'm').data(), 1, 100000, f.Stream());
  const bool committed = opened && f.Commit();

  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);

  EXPECT_FALSE(whole);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(committed);
  EXPECT_EQ(Slurp("options.xml"), "old options");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
}

TEST_F(Files, ReadWholeFile) {
  Make("Bin/data", std::string("a\0b", 3));
  std::string out = "junk";
  ASSERT_TRUE(sys::ReadWholeFile(Path("bin/DATA"), out));
  EXPECT_EQ(out, std::string("a\0b", 3));
  EXPECT_FALSE(sys::ReadWholeFile(Path("bin/none"), out));
  EXPECT_TRUE(out.empty());
}

}  // namespace

}  // namespace files_test
