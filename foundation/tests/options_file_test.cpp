// The user's options file is never lost: a copy that does not load is kept aside,
// nothing is written over it when no copy loads, and a save that the user folder
// refuses says where and why.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "foundation/tests/run_unprivileged.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

namespace options_file_test {

using namespace base;
using testutil::ReadBytes;
using testutil::WriteText;

namespace {

// The music volume of 0.7 marks values that came from this copy; the cut-off user copy says 0.1.
const char* kShipped =
    "<Config><Options><version Value=\"1\"/><AutoConfig Value=\"0\"/>"
    "<Sfx><MusicVolume Value=\"0.7\"/></Sfx></Options></Config>";

// A working folder with the shipped "config.xml" and a user folder below it.
class OptionsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd = std::filesystem::current_path();
    // Relative names such as config.xml resolve against the working folder, so the process moves
    // into the scratch folder, where the shipped copy is.
    std::filesystem::current_path(dir.path());
    WriteText(dir / "config.xml", kShipped);
    std::filesystem::create_directories(dir / "user");
    system = std::make_unique<cl_System>();
    cl_System::SetUserFolder((dir / "user").c_str());
  }
  void TearDown() override {
    // The system ends while its folders still exist, and the process steps out of the scratch
    // folder before dir, destroyed after TearDown, goes away.
    system.reset();
    std::filesystem::current_path(oldCwd);
  }
  std::string User(const char* name = "config.xml") const { return dir / (std::string("user/") + name); }

  testutil::ScratchDir dir;
  std::filesystem::path oldCwd;
  std::unique_ptr<cl_System> system;
};

TEST_F(OptionsFile, AUserCopyThatDoesNotLoadIsKeptBeforeTheDefaultsReplaceIt) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"cut off", "<Config><Options><version Value=\"2\"/><Sfx><MusicVolume Value=\"0.1\"/>"},
      {"empty file", ""},
      {"not XML", "volume=0.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands for an earlier failure, so that the case also shows the newer broken copy replacing
    // it.
    WriteText(User("config.xml.broken"), "an older broken copy");
    WriteText(User(), c.text);
    testutil::TraceCapture trace;
    ASSERT_TRUE(cl_System::LoadSettings("config.xml", 2, 2));
    EXPECT_EQ(cl_System::GetOption("Sfx/MusicVolume"), 0.7f);
    // The shipped copy says version 1, and two of the broken texts name none, so the 2 comes from
    // the load call.
    EXPECT_EQ(cl_System::GetOption("version"), 2.0f);
    // The newest broken copy is the one kept, byte for byte.
    EXPECT_EQ(ReadBytes(User("config.xml.broken")), std::vector<uint8_t>(c.text, c.text + strlen(c.text)));
    EXPECT_TRUE(trace.Contains("kept as " + User("config.xml.broken"))) << trace.All();
    ASSERT_TRUE(cl_System::SaveSettings("config.xml"));
    ASSERT_TRUE(cl_System::LoadSettings("config.xml", 2, 2));
    EXPECT_EQ(cl_System::GetOption("Sfx/MusicVolume"), 0.7f) << "the defaults are the user's copy now";
  }
}

TEST_F(OptionsFile, WhenNoCopyLoadsTheBuiltInDefaultsRunAndTheUserFileIsLeftAlone) {
  struct Case {
    const char* name;
    const char* user;     // null: no user copy
    const char* shipped;  // null: no shipped copy
  } cases[] = {
      {"broken user copy, no shipped copy", "<Config><Options>", nullptr},
      {"broken user copy, broken shipped copy", "<Config><Options>", "<Config"},
      {"no copy at all", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one scratch folder, so each begins by removing what SetUp or the case before
    // left; removing an absent file is no error.
    std::filesystem::remove(User());
    std::filesystem::remove(User("config.xml.broken"));
    std::filesystem::remove(dir / "config.xml");
    if (c.user) WriteText(User(), c.user);
    if (c.shipped) WriteText(dir / "config.xml", c.shipped);

    testutil::TraceCapture trace;
    EXPECT_FALSE(cl_System::LoadSettings("config.xml", 2, 2));
    EXPECT_TRUE(trace.Contains("running on the built-in defaults")) << trace.All();
    // A value found in no copy, so that a write by the failed lookup would show.
    float value = 3.0f;
    EXPECT_FALSE(cl_System::GetOptionFloat("Sfx/MusicVolume", value));
    EXPECT_EQ(value, 3.0f) << "readers keep their own defaults";

    trace.Clear();
    // The failed load holds back the save even though the folder is writable; otherwise the user's
    // broken but perhaps repairable text would be replaced.
    EXPECT_FALSE(cl_System::SaveSettings("config.xml"));
    EXPECT_TRUE(trace.Contains("is not written")) << trace.All();
    if (c.user) {
      EXPECT_EQ(ReadBytes(User()), std::vector<uint8_t>(c.user, c.user + strlen(c.user)));
    } else {
      EXPECT_FALSE(std::filesystem::exists(User()));
    }
    // Setting the broken copy aside goes with replacing it by the shipped one; with nothing to
    // replace it, the file stays under its own name.
    EXPECT_FALSE(std::filesystem::exists(User("config.xml.broken")));
  }

  // A later load that succeeds saves normally again.
  WriteText(dir / "config.xml", kShipped);
  ASSERT_TRUE(cl_System::LoadSettings("config.xml", 2, 2));
  EXPECT_TRUE(cl_System::SaveSettings("config.xml"));
}

TEST_F(OptionsFile, ASaveIntoAReadOnlyUserFolderNamesTheFolderAndTheReason) {
  ASSERT_TRUE(cl_System::LoadSettings("config.xml", 2, 2));
  ASSERT_TRUE(cl_System::SaveSettings("config.xml"));
  const std::vector<uint8_t> saved = ReadBytes(User());
  // The new volume differs from the saved 0.7, so a write that got through would change the bytes
  // compared at the end.
  ASSERT_TRUE(cl_System::SetOptionFloat("Sfx/MusicVolume", 0.25f));

  namespace fs = std::filesystem;
  // Root is not bound by permission bits, so the save runs in an unprivileged child. Others may
  // read and enter the scratch folder, which lets a child under another user reach the user folder
  // below, where nobody is granted write access.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "user", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  // The child reports through its exit status: bit 0 the save's result, bit 1 the
  // folder named, bit 2 the reason given.
  const int status = testutil::RunUnprivileged([&] {
    testutil::TraceCapture trace;
    const bool ok = cl_System::SaveSettings("config.xml");
    const std::string expected = "The user folder " + (dir / "user") + " does not take config.xml: ";
    // Zero means all three hold: the save failed, the folder was named and the reason given. A
    // missing reason alone gives 4.
    return (ok ? 1 : 0) | (trace.Contains(expected) ? 0 : 2) | (trace.Contains("Permission denied") ? 0 : 4);
  });
  // Write access returns so that the scratch folder can be emptied afterwards.
  fs::permissions(dir / "user", fs::perms::owner_all);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(User()), saved);
}

}  // namespace

}  // namespace options_file_test
