/*
 * Runs app::RunProgram in-process with hooks that append an entry to one shared record as they are
 * called, then checks the exit code, the order of the entries and the files left in a private user
 * folder. The platform and the frame write to the same record from their overrides and
 * destructors, so set-up and teardown can be compared as one list. A run takes its platform
 * settings from that record, so it has to be reset and filled in before RunProgram is called. The
 * last test starts the built binary as a child process instead, which inherits the folders and
 * environment the fixture set.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/headless_platform.h"
#include "backend/sys/instance_lock.h"
#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/resource.h"
#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/system.h"
#include "foundation/variant.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "platform/sound.h"

namespace startup_test {

namespace fs = std::filesystem;

namespace {

// What the hooks saw, in order, and the clock the loading tasks move.
struct Record {
  // Compared whole against an expected list, so an extra, absent or swapped call fails the test.
  std::vector<std::string> calls;
  // Counts calls of TextResource::Load; entries read back through ReadCache leave it alone, which
  // is how a run served from the packs shows.
  int imports = 0;
  // Moves by 8 per import and not with real time, so how the loading spreads over frames doesn't
  // depend on the machine's speed.
  uint32_t now = 0;
  bool registerCalled = false;
  bool developerTree = false;
  // Starts at -1, which no case expects: a run that never reaches platform Init can't pass for one
  // with the flag off, where 0 is expected.
  int psaiAttribute = -1;
  // Taken together with the flag below, this brackets the moment of saving: not yet when the
  // overlay is released, done when the developer link closes.
  bool configSavedAtOverlay = false;
  bool configSavedAtLinkClose = false;
  bool platformDownAtLinkClose = false;
  int loadingFrames = 0;
  bool soundOn = false;
  size_t soundChannels = 0;
  // Copied by RecordingPlatform's constructor, so changes made after the platform exists have no
  // effect on it.
  app::cl_HeadlessPlatform::Config platform;
};
// Global because the hooks are captureless lambdas and static functions with no test object to
// reach; a test that runs the program twice must reset it in between.
Record g_rec;
std::string g_userFolder;

// A resource whose content is the file's bytes as text. Import and cache reading are separate
// paths to the same member, so a test can tell which one was taken by the import count.
class TextResource : public base::i_Resource {
 public:
  // Counts and advances the clock before the file is opened, so a failed import is counted too.
  bool Load(base::ResourceNode node, uint32_t) override {
    ++g_rec.imports;
    g_rec.now += 8;
    base::Blob blob;
    if (!base::LoadBinaryFile(base::EntryAttribute(node, "file").CStr(), blob)) return false;
    text.assign(reinterpret_cast<const char*>(blob.data), blob.size);
    return true;
  }
  bool WriteCache(base::File& file) override {
    return base::WriteSizedBlock(file, text.data(), static_cast<uint32_t>(text.size()));
  }
  // Must accept exactly what WriteCache wrote; it leaves the import count and the clock untouched.
  bool ReadCache(base::File& file) override {
    base::Blob blob;
    if (!blob.Read(file)) return false;
    text.assign(reinterpret_cast<const char*>(blob.data), blob.size);
    return true;
  }
  std::string text;
};
using TextType = base::tResourceType<TextResource>;

// The headless platform with its life recorded. Entries are added before the base class does its
// work, so an Init that is set to fail still appears in the list.
class RecordingPlatform : public app::cl_HeadlessPlatform {
 public:
  RecordingPlatform() : app::cl_HeadlessPlatform(g_rec.platform) {}
  bool Init(base::Variant& settings) override {
    g_rec.calls.push_back("platform Init");
    settings.GetAttributeInt("PsaiDevelopmentMode", g_rec.psaiAttribute);
    return app::cl_HeadlessPlatform::Init(settings);
  }
  bool Shutdown() override {
    g_rec.calls.push_back("platform Shutdown");
    // Asked before the base class shuts down, while the sound system can still tell its state;
    // without a sound system the record keeps false and 0.
    if (sfx::cl_SoundSystem* sound = sfx::GetSoundSystem()) {
      g_rec.soundOn = sound->IsInitialised();
      g_rec.soundChannels = sound->ChannelCount();
    }
    return app::cl_HeadlessPlatform::Shutdown();
  }
  ~RecordingPlatform() override { g_rec.calls.push_back("platform released"); }
};

// The game frame of the program with the test's resource type and clock; it ends the
// run once the first state is chosen, as the program does without a display.
cl_GameFrame::Config TestConfig() {
  cl_GameFrame::Config config;
  // Reads the record at call time, so the clock follows the imports as they happen.
  config.ticks = [] { return g_rec.now; };
  return config;
}

class TestFrame : public cl_GameFrame {
 public:
  TestFrame() : cl_GameFrame(TestConfig()) { SetQuitWhenStarted(true); }
  ~TestFrame() override {
    // The frame is gone once RunProgram returns, so its count has to be saved in the destructor.
    g_rec.loadingFrames = GetLoadingFrames();
    g_rec.calls.push_back("application released");
  }
  // Registers "Text" before the frame is constructed, so the type is known by the time the frame
  // loads its resource list. It needs the system and its resource manager to exist already.
  static base::cl_Module* Create() {
    base::cl_System::Get()->GetResourceMgr()->RegisterType("Text", new TextType());
    return new TestFrame();
  }
};

bool ConfigSaved() { return fs::exists(g_userFolder + "/config.xml"); }

// Hooks that mostly just record. The option hooks also call the game's real functions, because the
// developer file test depends on what those do with the settings.
app::StartupHooks RecordingHooks() {
  app::StartupHooks h;
  h.createPlatform = []() -> base::i_Platform* { return new RecordingPlatform(); };
  h.createApplication = &TestFrame::Create;
  h.registerGameOptions = [](base::Variant* tweakables, base::Variant* developer) {
    g_rec.registerCalled = true;
    // A null developer tree is how start-up says that no developer file counted.
    g_rec.developerTree = developer != nullptr;
    RegisterGameOptions(tweakables, developer);
  };
  h.isDeveloperFlagOn = &IsGameDeveloperFlagOn;
  h.showSplash = [](const char*, const char* image) {
    g_rec.calls.push_back(std::string("splash ") + image);
  };
  h.closeSplash = [] { g_rec.calls.push_back("splash closed"); };
  h.openLocaArchives = [] { g_rec.calls.push_back("loca archives"); };
  // Reports success without connecting to anything, so start-up goes on as if the link were up.
  h.connectDeveloperLink = [](const char* program, float, const char*, int) {
    g_rec.calls.push_back(std::string("link ") + program);
    return true;
  };
  h.closeDeveloperLink = [] {
    g_rec.calls.push_back("link closed");
    g_rec.configSavedAtLinkClose = ConfigSaved();
  };
  h.startScripts = [] { g_rec.calls.push_back("scripts"); };
  h.showCursor = [](bool) { g_rec.calls.push_back("cursor"); };
  h.releaseOverlay = [] {
    g_rec.calls.push_back("overlay released");
    g_rec.configSavedAtOverlay = ConfigSaved();
  };
  return h;
}

// A private home, documents, runtime and cache folder, and a working folder
// holding the shipped files, for each test.
class Startup : public ::testing::Test {
 protected:
  // The random suffix keeps parallel runs apart. The runtime folder is limited to its owner, as
  // the XDG rules ask, and the working folder becomes the data copy because the program looks for
  // its data there.
  void SetUp() override {
    std::random_device rd;
    m_root = fs::temp_directory_path() / ("quarvel_startup_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "run");
    fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(QUARVEL_TEST_DATA, m_root / "work", fs::copy_options::recursive);
    setenv("HOME", (m_root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    m_oldCwd = fs::current_path();
    fs::current_path(m_root / "work");
    g_userFolder = (m_root / "home/Documents/Quarvel").string();
    g_rec = Record();
    g_rec.platform.maxFrames = 200;
    // The game options are global and would otherwise carry over from the test before.
    ResetGameOptions();
  }
  void TearDown() override {
    // Leaves the folder before it is deleted; the error code keeps a failed clean-up from
    // throwing.
    fs::current_path(m_oldCwd);
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
  // The path needs a parent folder, which is created if absent; an existing file is replaced.
  void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  fs::path m_root;
  fs::path m_oldCwd;
};

TEST_F(Startup, NormalRunMakesTheUserFolderLoadsOverFramesAndSavesOptions) {
  EXPECT_EQ(app::RunProgram(RecordingHooks()), app::EXIT_NORMAL);
  EXPECT_TRUE(fs::is_directory(g_userFolder + "/Savegames"));
  EXPECT_TRUE(fs::is_directory(g_userFolder + "/Screenshots"));
  EXPECT_TRUE(ConfigSaved());

  // The resource list loaded as tasks, a few per frame within the budget.
  EXPECT_GT(g_rec.loadingFrames, 1);
  EXPECT_TRUE(base::FileHasVersion("texts.pak", base::PACK_VERSION));
  EXPECT_TRUE(base::FileHasVersion("texts.arc", base::PACK_VERSION));
  // Three entries come from the packs and two are loose, so a first run imports five and moves the
  // clock by 5 x 8 = 40.
  EXPECT_EQ(g_rec.imports, 5);
  // Sound ran on the null output with its twelve channels.
  EXPECT_TRUE(g_rec.soundOn);
  EXPECT_EQ(g_rec.soundChannels, 12u);

  const std::string work = fs::current_path().string();
  // "splash closed" is expected twice: once when the platform is up and again at the very end of
  // teardown.
  const std::vector<std::string> expected = {"splash " + work + "/loca/splash.bmp",
                                             "loca archives",
                                             "platform Init",
                                             "splash closed",
                                             "scripts",
                                             "cursor",
                                             "overlay released",
                                             "application released",
                                             "platform Shutdown",
                                             "platform released",
                                             "link closed",
                                             "splash closed"};
  EXPECT_EQ(g_rec.calls, expected);
  EXPECT_FALSE(g_rec.configSavedAtOverlay);
  EXPECT_TRUE(g_rec.configSavedAtLinkClose);

  // The next run reads both packs back without importing them again.
  g_rec = Record();
  // The reset above also cleared the frame limit, so it is set again before the second run.
  g_rec.platform.maxFrames = 200;
  EXPECT_EQ(app::RunProgram(RecordingHooks()), app::EXIT_NORMAL);
  EXPECT_EQ(g_rec.imports, 2);  // only the two loose entries
}

TEST_F(Startup, FailedInitialisationStillSavesOptionsAndTakesAllDown) {
  g_rec.platform.failInit = true;
  EXPECT_EQ(app::RunProgram(RecordingHooks()), app::EXIT_INIT_FAILED);
  EXPECT_TRUE(ConfigSaved());
  // "scripts" and "cursor" are absent because start-up stops at Init, and the splash closes just
  // once, at the end; the rest of teardown matches a normal run.
  const std::vector<std::string> expected = {"splash " + fs::current_path().string() + "/loca/splash.bmp",
                                             "loca archives",
                                             "platform Init",
                                             "overlay released",
                                             "application released",
                                             "platform Shutdown",
                                             "platform released",
                                             "link closed",
                                             "splash closed"};
  EXPECT_EQ(g_rec.calls, expected);
}

TEST_F(Startup, SecondInstanceEndsAtOnceAndTouchesNothing) {
  sys::InstanceLock first;
  // Held by this process until the test ends, so RunProgram finds the name taken.
  ASSERT_EQ(first.Acquire(app::INSTANCE_NAME), sys::InstanceLock::Result::Acquired);
  EXPECT_EQ(app::RunProgram(RecordingHooks()), app::EXIT_SECOND_INSTANCE);
  // Not even the splash was shown, so the lock is tried before the first hook.
  EXPECT_TRUE(g_rec.calls.empty());
  EXPECT_FALSE(fs::exists(m_root / "home/Documents"));
}

TEST_F(Startup, DeveloperFileCountsOnlyWithTweakablesAndVersionTwo) {
  struct Case {
    const char* name;
    bool tweakables;
    const char* devFile;  // null: no file
    bool registered;
    bool developerTree;
    bool flagsOn;
  };
  // Without tweakables the register hook isn't called at all. With them it is called in each case,
  // but gets a developer tree just for a readable file of version 2; a broken file counts like
  // none.
  const Case cases[] = {
      {"version 2 with tweakables", true,
       "<Dev Version=\"2\" Debug_ConnectZUZ=\"1\" PsaiDevelopmentMode=\"1\"/>", true, true, true},
      {"no tweakables: file ignored", false,
       "<Dev Version=\"2\" Debug_ConnectZUZ=\"1\" PsaiDevelopmentMode=\"1\"/>", false, false, false},
      {"version 1", true, "<Dev Version=\"1\" Debug_ConnectZUZ=\"1\" PsaiDevelopmentMode=\"1\"/>", true,
       false, false},
      {"no version", true, "<Dev Debug_ConnectZUZ=\"1\" PsaiDevelopmentMode=\"1\"/>", true, false, false},
      {"broken file", true, "<Dev Version=\"2\" Debug_ConnectZUZ=\"1\"", true, false, false},
      {"no file", true, nullptr, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the config and developer file of the case before, which would otherwise decide this
    // one.
    fs::remove_all(m_root / "home/Documents");
    // This is the version of the user's options, not of the developer file. It is 2 so that the
    // file isn't set aside for the shipped options, which would lose the tweakables.
    std::string config = "<Config><Options><version Value=\"2\"/></Options>";
    if (c.tweakables) config += "<Tweakables WalkSpeed=\"2\"/>";
    Put(g_userFolder + "/config.xml", config + "</Config>");
    if (c.devFile) Put(g_userFolder + "/dev_config.xml", c.devFile);
    g_rec = Record();
    g_rec.platform.maxFrames = 200;
    ResetGameOptions();
    EXPECT_EQ(app::RunProgram(RecordingHooks()), app::EXIT_NORMAL);
    EXPECT_EQ(g_rec.registerCalled, c.registered);
    EXPECT_EQ(g_rec.developerTree, c.developerTree);
    // With the flags off the attribute is expected to be there as 0, not absent.
    EXPECT_EQ(g_rec.psaiAttribute, c.flagsOn ? 1 : 0);
    EXPECT_EQ(std::count(g_rec.calls.begin(), g_rec.calls.end(), "link VEMRA"), c.flagsOn ? 1 : 0);
  }
}

TEST_F(Startup, UserOptionsBelowVersionTwoGiveWayToTheShippedOnes) {
  // 1.9 is just under the limit of 2, so the width of 1234 must not survive; the saved file is
  // expected to hold the shipped 800 and version 2.
  Put(g_userFolder + "/config.xml",
      "<Config><Options><version Value=\"1.9\"/><Gfx><Width Value=\"1234\"/></Gfx></Options></Config>");
  EXPECT_EQ(app::RunProgram(RecordingHooks()), app::EXIT_NORMAL);
  base::Variant saved;
  ASSERT_TRUE(base::Variant::LoadXml(saved, (g_userFolder + "/config.xml").c_str()));
  float width = 0, version = 0;
  ASSERT_TRUE(base::Variant::Path(&saved, "Options/Gfx/Width/")->GetAttributeFloat("Value", width));
  ASSERT_TRUE(base::Variant::Path(&saved, "Options/version/")->GetAttributeFloat("Value", version));
  EXPECT_EQ(width, 800.0f);
  EXPECT_EQ(version, 2.0f);
}

// The program itself, run as the player would start it.
int RunQuarvel() {
  // std::system gives a wait status, not an exit code; -1 stands for a program that didn't end by
  // itself, so it can't match an expected 0.
  const int status = std::system(QUARVEL_BINARY);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Startup, TheProgramQuitsWithZeroAndASecondCopyLeavesAtOnce) {
  {
    // The inner scope frees the lock before the second start. Both starts exit with 0, so the
    // absent Documents folder is what shows that the first one left early.
    sys::InstanceLock first;
    ASSERT_EQ(first.Acquire(app::INSTANCE_NAME), sys::InstanceLock::Result::Acquired);
    EXPECT_EQ(RunQuarvel(), 0);
    EXPECT_FALSE(fs::exists(m_root / "home/Documents"));
  }
  EXPECT_EQ(RunQuarvel(), 0);
  EXPECT_TRUE(ConfigSaved());
  EXPECT_TRUE(fs::is_directory(g_userFolder + "/Savegames"));
}

}  // namespace

}  // namespace startup_test
