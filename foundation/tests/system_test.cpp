/*
 * Exercises cl_System from settings to shutdown: which config file is loaded, how options are
 * read, changed and saved, how frames and input events update its state, and how it starts, stops
 * and reports errors. The SystemTest fixture moves the process into a scratch folder with a
 * shipped config and a user folder, so loading has two sources to choose from. Static calls answer
 * from state tied to the live object, and some tests destroy it to check the answers given without
 * one. The plain tests at the end use fake devices and hooks, so no display is needed and no exit
 * happens.
 */
#include "foundation/system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "foundation/resource_mgr.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/text_table.h"

namespace system_test {

using namespace base;
using testutil::ScratchDir;

namespace {

// The values are chosen to make changes visible. Version 1 and AutoConfig 0 differ from what
// loading stamps in, the width has a fraction to lose, Gamma has a second attribute, and Other is
// a node that only a whole-tree save would keep.
const char* kShipped = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Options>
    <version Value="1"/>
    <AutoConfig Value="0"/>
    <Gfx>
      <Fullscreen Value="1"/>
      <Width Value="1280.7"/>
      <Height Value="720"/>
      <Gamma Value="1.2" Min="0.5"/>
      <GfxQuality Value="1"/>
      <NPCLOD Value="0"/>
      <CharacterLOD Value="0"/>
      <Multisampling Value="0"/>
      <Reflections Value="0"/>
    </Gfx>
    <Sfx><MusicVolume Value="0.8"/></Sfx>
  </Options>
  <Tweakables Movement_WalkStopDist="0.3"/>
  <Other keep="yes"/>
</Config>
)";

// Marker occurs only in user copies, so finding it tells which file was loaded. A null version
// leaves the version element out.
std::string UserCopy(const char* version, const char* marker) {
  std::string v = version ? std::string("<version Value=\"") + version + "\"/>" : "";
  return std::string("<Config><Options>") + v + "<Marker Value=\"" + marker + "\"/></Options></Config>";
}

// A system object whose working folder is a fresh folder holding the shipped
// "config.xml", and whose user folder is a sub-folder of it.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd = std::filesystem::current_path();
    // The tests name the shipped file by the relative path "config.xml", so it is found through
    // the working folder.
    std::filesystem::current_path(dir.path());
    testutil::WriteText(dir / "config.xml", kShipped);
    std::filesystem::create_directories(dir / "user");
    system = std::make_unique<cl_System>();
    cl_System::SetUserFolder((dir / "user").c_str());
  }
  // The system goes first, while its files still exist. The process then leaves the scratch
  // folder, because dir removes that folder when the fixture is destroyed after this.
  void TearDown() override {
    system.reset();
    std::filesystem::current_path(oldCwd);
  }
  std::string UserConfig() const { return dir / "user/config.xml"; }

  ScratchDir dir;
  std::filesystem::path oldCwd;
  std::unique_ptr<cl_System> system;
};

// With 2 passed to LoadSettings, a user copy counts from version 2 on: 3.5 is accepted, 1.9 is
// not. In every other case the shipped file is loaded and stamped with version 2 and AutoConfig 1,
// though it holds 1 and 0 on disk.
TEST_F(SystemTest, LoadsTheUserCopyOrTheStampedShippedCopy) {
  struct Case {
    const char* name;
    const char* userFile;  // null: none
    bool userUsed;
  } cases[] = {
      {"current user copy", "2", true}, {"newer user copy", "3.5", true},
      {"old user copy", "1.9", false},  {"user copy without version", nullptr, false},
      {"no user copy", "none", false},  {"damaged user copy", "broken", false},
  };
  for (const Case& c : cases) {
    // The file from the previous case would otherwise decide this one.
    std::filesystem::remove(UserConfig());
    // "broken" and "none" are markers, not versions. The damaged file carries a sufficient version
    // but never closes its elements, so it must be refused for its form alone.
    if (std::string(c.userFile ? c.userFile : "") == "broken")
      testutil::WriteText(UserConfig(), "<Config><Options><version Value=\"2\"/>");
    else if (!c.userFile || std::string(c.userFile) != "none")
      testutil::WriteText(UserConfig(), UserCopy(c.userFile, "7"));
    ASSERT_TRUE(cl_System::LoadSettings("config.xml", 2, 2)) << c.name;
    if (c.userUsed) {
      EXPECT_EQ(cl_System::GetOption("Marker"), 7.0f) << c.name;
    } else {
      EXPECT_EQ(cl_System::GetOption("version"), 2.0f) << c.name;
      EXPECT_EQ(cl_System::GetOption("AutoConfig"), 1.0f) << c.name;
      EXPECT_EQ(cl_System::FindOption("Marker"), nullptr) << c.name;
      // Tweakables lies outside Options, so this shows that the whole file was loaded.
      EXPECT_NE(Variant::Path(&cl_System::GetSettings(), "Tweakables"), nullptr);
    }
  }

  // Neither copy: false, an empty tree, and every option missing.
  std::filesystem::remove(UserConfig());
  std::filesystem::remove(dir / "config.xml");
  EXPECT_FALSE(cl_System::LoadSettings(nullptr, 2, 2));
  // A failed read must leave the caller's value alone, so callers can put a default in it first.
  float v = 5.0f;
  EXPECT_FALSE(cl_System::GetOptionFloat("Gfx/Width", v));
  EXPECT_EQ(v, 5.0f);
  EXPECT_FALSE(cl_System::SetOptionFloat("Gfx/Width", 1.0f));
}

TEST_F(SystemTest, OptionsByPath) {
  ASSERT_TRUE(cl_System::LoadSettings(nullptr, 2, 2));
  EXPECT_FLOAT_EQ(cl_System::GetOption("Gfx/Width"), 1280.7f);
  // A trailing slash makes no difference to the path.
  EXPECT_EQ(cl_System::GetOption("Gfx/Width/"), cl_System::GetOption("Gfx/Width"));
  // A missing option reads as 0, the same as a stored 0; GetOptionFloat tells the two apart by its
  // result.
  EXPECT_EQ(cl_System::GetOption("Gfx/Nothing"), 0.0f);
  EXPECT_EQ(cl_System::GetOption(nullptr), 0.0f);

  // A path may name an attribute or stop at the element, and FindOption returns whichever node it
  // reaches.
  Variant* gamma = cl_System::FindOption("Gfx/Gamma/Value");
  ASSERT_NE(gamma, nullptr);
  EXPECT_FLOAT_EQ(gamma->AsFloat(), 1.2f);
  Variant* gammaElement = cl_System::FindOption("Gfx/Gamma");
  ASSERT_NE(gammaElement, nullptr);
  EXPECT_TRUE(gammaElement->IsElement());
  EXPECT_EQ(cl_System::FindOption(nullptr), nullptr);

  EXPECT_TRUE(cl_System::SetOptionFloat("Sfx/MusicVolume/", 0.25f));
  EXPECT_EQ(cl_System::GetOption("Sfx/MusicVolume"), 0.25f);
  EXPECT_FALSE(cl_System::SetOptionFloat("Sfx/NewVolume", 1.0f)) << "options are never created";
  EXPECT_EQ(Variant::Path(&cl_System::GetSettings(), "Options/Sfx/NewVolume"), nullptr);

  system->LoadDisplayOptions();
  EXPECT_TRUE(cl_System::IsFullscreen());
  // The width of 1280.7 is cut to a whole number, not rounded to 1281.
  EXPECT_EQ(cl_System::GetScreenWidth(), 1280);
  EXPECT_EQ(cl_System::GetScreenHeight(), 720);
}

TEST_F(SystemTest, SavesWholeOrNotAtAll) {
  ASSERT_TRUE(cl_System::LoadSettings(nullptr, 2, 2));
  ASSERT_TRUE(cl_System::SetOptionFloat("Gfx/Width", 1024.0f));
  // A read-only user copy is still overwritten.
  testutil::WriteText(UserConfig(), "old");
  std::filesystem::permissions(UserConfig(), std::filesystem::perms::owner_read);
  ASSERT_TRUE(cl_System::SaveSettings("config.xml"));
  ASSERT_TRUE(cl_System::LoadSettings(nullptr, 2, 2));
  EXPECT_EQ(cl_System::GetOption("Gfx/Width"), 1024.0f) << "the saved user copy is read back";
  EXPECT_EQ(cl_System::GetOption("AutoConfig"), 1.0f);
  EXPECT_NE(Variant::Path(&cl_System::GetSettings(), "Other"), nullptr) << "unknown nodes are kept";
  // GetOption gives 0 for a path that ends at Min, so the attribute is read directly below to show
  // that its text survived the save.
  EXPECT_FLOAT_EQ(cl_System::GetOption("Gfx/Gamma/Min"), 0.0f);
  String min;
  ASSERT_TRUE(cl_System::FindOption("Gfx/Gamma")->GetAttributeString("Min", min));
  EXPECT_STREQ(min.CStr(), "0.5");

  // A save that fails half-way (the disk fills up) leaves the old file whole.
  const std::vector<uint8_t> saved = testutil::ReadBytes(UserConfig());
  // The file must be well over the 64 bytes allowed below, so that the write is certain to be cut
  // short.
  ASSERT_GT(saved.size(), 300u);
  ASSERT_TRUE(cl_System::SetOptionFloat("Gfx/Width", 640.0f));
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
  // it lets the write fail with an error that SaveSettings can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  rlimit small = oldLimit;
  // Only the soft limit is lowered, because a process without privileges can raise that again up
  // to the hard limit.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  testutil::TraceCapture trace;
  bool ok = cl_System::SaveSettings("config.xml");
  // The limit and the handler are put back before any check, so that the test's own output is not
  // cut at 64 bytes.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(trace.Contains("ERROR: Cannot save")) << trace.All();
  EXPECT_EQ(testutil::ReadBytes(UserConfig()), saved);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "user"))
    EXPECT_EQ(entry.path().filename(), "config.xml") << "no temporary file is left behind";

  // The folder does not exist and saving does not create it, so the save fails.
  cl_System::SetUserFolder((dir / "missing/folder").c_str());
  EXPECT_FALSE(cl_System::SaveSettings(nullptr));
}

TEST_F(SystemTest, GfxQualityPresets) {
  ASSERT_TRUE(cl_System::LoadSettings(nullptr, 2, 2));
  // For qualities 0 to 2 the expected Multisampling is half the available levels, rounded down,
  // and at most the quality itself: 4 levels give 2 at quality 2 but 1 at quality 1, and a single
  // level gives 0. Quality 7 gets the presets of quality 1, while GfxQuality still records the 7.
  struct Case {
    int32_t level, levels;
    float npc, character, multisampling, reflections;
  } cases[] = {
      {2, 4, 1, 1, 2, 1},    {2, 2, 1, 1, 1, 1},    {2, 1, 1, 1, 0, 1}, {2, 0, 1, 1, 0, 1},
      {1, 4, 0, 0.5f, 1, 1}, {1, 0, 0, 0.5f, 0, 1}, {0, 4, 0, 0, 0, 0}, {7, 4, 0, 0.5f, 1, 1},
  };
  // The graphics settings are global and outlive this test, so the value is put back at the end.
  const int32_t saved = GetGraphicsSettings().multisampleQualityLevels;
  for (const Case& c : cases) {
    GetGraphicsSettings().multisampleQualityLevels = c.levels;
    cl_System::ApplyGfxQuality(c.level);
    EXPECT_EQ(cl_System::GetOption("Gfx/GfxQuality"), float(c.level));
    EXPECT_EQ(cl_System::GetOption("Gfx/NPCLOD"), c.npc) << c.level << "/" << c.levels;
    EXPECT_EQ(cl_System::GetOption("Gfx/CharacterLOD"), c.character) << c.level << "/" << c.levels;
    EXPECT_EQ(cl_System::GetOption("Gfx/Multisampling"), c.multisampling) << c.level << "/" << c.levels;
    EXPECT_EQ(cl_System::GetOption("Gfx/Reflections"), c.reflections) << c.level << "/" << c.levels;
  }
  GetGraphicsSettings().multisampleQualityLevels = saved;
}

// Counts updates and keeps a copy of each event, so a test can see what the system passes on.
struct RecordingModule : cl_Module {
  int updates = 0;
  std::vector<InputEvent> events;
  void Update(float, float) override { ++updates; }
  bool HandleEvent(InputEvent e) override {
    events.push_back(e);
    return true;
  }
};

TEST_F(SystemTest, FrameClockAndInputState) {
  ahead::tRefPtr<RecordingModule> module(new RecordingModule);
  system->SetApplicationModule(module.Get());
  // The clock is measured from here, since its starting value is not assumed to be zero.
  const float start = GetTime();
  // The frame window closes only when its sum exceeds 1.0. Two steps of 0.5 reach exactly 1.0 and
  // leave it open; the third makes 1.5, so the three frames counted become the rate.
  for (int i = 0; i < 2; ++i) {
    system->CountFrame();
    system->Update(1.0f, 0.5f);
    EXPECT_EQ(cl_System::GetFPS(), 0) << "a sum of exactly 1.0 does not close the window";
  }
  system->CountFrame();
  system->Update(1.0f, 0.5f);
  EXPECT_EQ(cl_System::GetFPS(), 3);
  system->Update(1.0f, 0.4f);
  EXPECT_EQ(cl_System::GetFPS(), 3) << "the window goes on at 0.5 + 0.4";
  // Time follows the second argument of Update: 3 * 0.5 + 0.4 = 1.9. The first arguments would add
  // up to 4.
  EXPECT_FLOAT_EQ(GetTime() - start, 1.9f);
  EXPECT_EQ(module->updates, 4);

  InputEvent down;
  down.type = InputEvent::BUTTON_DOWN;
  down.button = 1;
  down.x = 10;
  down.y = 20;
  system->HandleEvent(down);
  InputEvent move;
  move.type = InputEvent::MOUSE_MOVE;
  move.x = 30;
  move.y = 40;
  move.wheel = -120;
  system->HandleEvent(move);
  EXPECT_TRUE(cl_System::IsButtonDown(1));
  EXPECT_EQ(cl_System::GetMouseX(), 30);
  EXPECT_EQ(cl_System::GetMouseY(), 40);
  EXPECT_EQ(cl_System::GetMouseZ(), -120);
  // A button number out of range changes no state, but the event still reaches the module. It is
  // the third of the four events counted below.
  InputEvent bad;
  bad.type = InputEvent::BUTTON_DOWN;
  bad.button = 9;
  system->HandleEvent(bad);
  EXPECT_FALSE(cl_System::IsButtonDown(9));
  EXPECT_FALSE(cl_System::IsButtonDown(-1));
  InputEvent up = down;
  up.type = InputEvent::BUTTON_UP;
  system->HandleEvent(up);
  EXPECT_FALSE(cl_System::IsButtonDown(1));
  EXPECT_EQ(module->events.size(), 4u) << "every event is forwarded";

  cl_System::SetScreenSize(800, 600);
  EXPECT_EQ(cl_System::GetScreenWidth(), 800);
  system.reset();
  cl_System::SetScreenSize(1, 1);  // no system: nothing happens
  // Without a system the width reads -1 and keys read as up.
  EXPECT_EQ(cl_System::GetScreenWidth(), -1);
  EXPECT_FALSE(cl_System::IsKeyDown(5));
}

// Keys and synthetic moves (sequence 0) carry the pointer position as it is kept, a
// default 0 until the mouse has said where the pointer is.
TEST_F(SystemTest, ThePointerPositionCountsOnceAMouseRecordReportedIt) {
  EXPECT_FALSE(IsMousePositionReported());
  InputEvent key;
  key.type = InputEvent::KEY_DOWN;
  key.key = 30;
  // A non-zero sequence is not enough by itself: this is a key record, so it says nothing about
  // the pointer.
  key.sequence = 5;
  system->HandleEvent(key);
  InputEvent move;
  move.type = InputEvent::MOUSE_MOVE;
  system->HandleEvent(move);
  EXPECT_FALSE(IsMousePositionReported());
  for (uint8_t type : {InputEvent::BUTTON_DOWN, InputEvent::MOUSE_MOVE, InputEvent::MOUSE_WHEEL}) {
    // The flag stays set once a mouse record has arrived, so each type needs a new system to prove
    // that it sets the flag alone.
    system.reset();
    system = std::make_unique<cl_System>();
    EXPECT_FALSE(IsMousePositionReported()) << "a new system knows nothing yet";
    InputEvent record;
    record.type = type;
    record.sequence = 6;
    system->HandleEvent(record);
    EXPECT_TRUE(IsMousePositionReported()) << int(type);
  }
  system.reset();
  EXPECT_FALSE(IsMousePositionReported());
}

// The name is the first word without its leading '#': "#intro_01 Hello" gives intro_01. The second
// call reuses the output string and must replace its content, not add to it.
TEST(System, SpeechFileNames) {
  String out;
  ASSERT_TRUE(cl_System::GetSpeechFileName("hero", "#intro_01 Hello", out));
  EXPECT_STREQ(out.CStr(), "[SPEECH]/hero/intro_01.ogg");
  cl_System::GetSpeechFileName("hero", "intro_01", out);
  EXPECT_STREQ(out.CStr(), "[SPEECH]/hero/intro_01.ogg");
}

// A platform whose parts can be left out or made to fail.
struct FakeGraphics : i_GraphicsDevice {
  bool initResult = true;
  bool Init() override { return initResult; }
  int32_t GetWidth() override { return 640; }
  int32_t GetHeight() override { return 480; }
  bool BeginFrame() override { return true; }
  bool EndFrame() override { return true; }
  bool PrepareDisplay() override { return true; }
  void AutoConfigure() override {}
  String GetErrorText() override { return String(); }
};

struct FakeInput : i_InputDevice {
  int inits = 0;
  // Counts the call and then reports failure. The "everything" case still expects success, so a
  // failing input device must not stop the system from starting.
  bool Init() override { return ++inits, false; }
  void PushMouseMoveEvent() override {}
  bool PopEvent(InputEvent&) override { return false; }
  // One key alone is down, so a true answer for 42 shows that the question reached this device.
  bool IsKeyDown(int32_t key) override { return key == 42; }
  void OnActivate(bool) override {}
};

// Owns its two devices and deletes them. The shutdown counter belongs to the test, so it can be
// read after the platform is gone, and it must be set before Shutdown runs.
struct FakePlatform : i_Platform {
  bool initResult = true;
  FakeGraphics* graphics = nullptr;
  FakeInput* input = nullptr;
  int* shutdowns = nullptr;
  ~FakePlatform() override {
    delete graphics;
    delete input;
  }
  bool Init(Variant&) override { return initResult; }
  bool Shutdown() override { return ++*shutdowns, true; }
  void Run() override {}
  i_InputDevice* GetInputDevice() override { return input; }
  i_GraphicsDevice* GetGraphicsDevice() override { return graphics; }
};

// A platform and a working graphics device are required, an input device is optional. Each failing
// row breaks one requirement and leaves the others met.
TEST(System, InitNeedsAPlatformAndAGraphicsDevice) {
  struct Case {
    const char* name;
    bool platform, platformInit, graphics, graphicsInit, input, result;
  } cases[] = {
      {"no platform", false, true, true, true, true, false},
      {"platform fails", true, false, true, true, true, false},
      {"no graphics device", true, true, false, true, true, false},
      {"graphics device fails", true, true, true, false, true, false},
      {"no input device", true, true, true, true, false, true},
      {"everything", true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    int shutdowns = 0;
    cl_System system;
    FakePlatform* platform = nullptr;
    if (c.platform) {
      platform = new FakePlatform;
      platform->shutdowns = &shutdowns;
      platform->initResult = c.platformInit;
      if (c.graphics) {
        platform->graphics = new FakeGraphics;
        platform->graphics->initResult = c.graphicsInit;
      }
      if (c.input) platform->input = new FakeInput;
      ASSERT_TRUE(system.SetPlatform(platform));
      EXPECT_EQ(platform->GetOwner(), &system);
    }
    Variant settings;
    EXPECT_EQ(system.Init(settings), c.result) << c.name;
    if (c.result && c.input) {
      EXPECT_EQ(platform->input->inits, 1);
      EXPECT_TRUE(cl_System::IsKeyDown(42));
    }
    // The resource manager exists even after a failed Init, and Shutdown must then clean up in the
    // same way.
    EXPECT_NE(system.GetResourceMgr(), nullptr);
    EXPECT_TRUE(system.Shutdown());
    EXPECT_EQ(system.GetResourceMgr(), nullptr);
    EXPECT_EQ(system.GetPlatform(), nullptr);
    // The platform is shut down exactly once, even when its own Init failed.
    EXPECT_EQ(shutdowns, c.platform ? 1 : 0) << c.name;
  }
}

// The hooks below are lambdas without captures, so they leave their results in globals.
int g_exitCode = 0;
int g_boxes = 0;
std::string g_caption, g_text;

TEST(System, ErrorBoxes) {
  // The hook takes the place of the real exit, which lets the test go on after a fatal error.
  SetExitHook([](int code) { g_exitCode = code; });
  SetMessageBoxHook([](const char* caption, const char* text, bool) {
    ++g_boxes;
    g_caption = caption;
    g_text = text;
  });
  // Static, so that the lambda can read it without a capture while the test switches it.
  static bool showBoxes = false;
  SetDeveloperFlagHook([](const char* name) { return showBoxes && std::string(name) == "Debug_ShowMsgBox"; });

  testutil::TraceCapture trace;
  ErrorBox("disk %d is %s", 2, "full");
  EXPECT_TRUE(trace.Contains("disk 2 is full"));
  EXPECT_EQ(g_boxes, 0) << "boxes only with Debug_ShowMsgBox";
  showBoxes = true;
  ErrorBox("%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(g_caption, "Error");
  EXPECT_EQ(g_text.size(), 5000u) << "messages have no fixed limit";
  // The flag is still on, so this adds a second box before the exit code is checked.
  FatalErrorBox("fatal");
  EXPECT_EQ(g_exitCode, 1);
  EXPECT_EQ(g_boxes, 2);

  // The player's error: localised caption, the system shut down first, exit -1.
  std::vector<uint8_t> table;
  // One row with one language is enough to supply the translated caption.
  ASSERT_TRUE(BuildTextTable({}, {TextTableRow{"ErrorMsg_Header", {"Fehler"}}}, table));
  ASSERT_TRUE(TextTable::Get().LoadMemory(table.data(), table.size()));
  // With the flag off again, a third box proves that the player's error does not depend on it.
  showBoxes = false;
  {
    cl_System system;
    cl_System::ErrorBox(u"Kein Speicher \u20AC");
    EXPECT_EQ(system.GetResourceMgr(), nullptr) << "shut down";
  }
  EXPECT_EQ(g_boxes, 3) << "always shown";
  EXPECT_EQ(g_caption, "Fehler");
  // The hook receives UTF-8: the euro sign, one UTF-16 unit, arrives as three bytes.
  EXPECT_EQ(g_text, "Kein Speicher \xE2\x82\xAC");
  EXPECT_EQ(g_exitCode, -1);

  // The text table and the hooks are shared by the whole process, so later tests would otherwise
  // still see them.
  TextTable::Get().Clear();
  SetExitHook(nullptr);
  SetMessageBoxHook(nullptr);
  SetDeveloperFlagHook(nullptr);
}

}  // namespace

}  // namespace system_test
