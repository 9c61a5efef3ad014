/*
 * These tests take the platform through start-up, main loop and shutdown and check what can be
 * seen from outside: recorded frames, the SDL window, and the sound system's channels. Most call
 * Start with a piece of option XML, let Run return through a quit, and then compare. Where a test
 * needs a second configuration, it shuts the system down and clears the pointer before calling
 * Start again. CallLog and RecordingSoundModule store their results in static vectors that outlive
 * a test, so each user clears its vector first.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "backend/window.h"
#include "platform/psai_interface.h"
#include "platform/sound.h"
#include "platform/tests/platform_fixture.h"

namespace platform_test {

namespace {

using namespace platformtest;

// The fixture creates no system before Start, so the platform finds none. Init then has to return
// false and leave neither a window nor a graphics device behind. The platform belongs to the
// unique_ptr here, while Start hands its own to the system.
TEST_F(PlatformTest, InitRefusesWithoutSystemObject) {
  std::unique_ptr<base::i_Platform> platform(win32dx9::CreatePlatform());
  ASSERT_NE(platform, nullptr);
  base::Variant settings;
  EXPECT_EQ(base::cl_System::Get(), nullptr);
  EXPECT_FALSE(platform->Init(settings));
  EXPECT_FALSE(gpu::HasMainWindow());
  EXPECT_EQ(platform->GetGraphicsDevice(), nullptr);
}

TEST_F(PlatformTest, TimeFactorClimbsOverTheFirstSecondAndFrameTimeIsTrue) {
  struct Case {
    uint32_t start, step;
  };
  // 400 ms frames; and the same across a wrap of the 32-bit millisecond counter.
  for (const Case c : {Case{1000u, 400u}, Case{0xFFFFFE00u, 400u}}) {
    SCOPED_TRACE(c.start);
    ASSERT_TRUE(Start(kWindowed640));
    // Installed after Start, so the loop's first reading is exactly c.start. In the second case
    // the clock goes 0xFFFFFE00, 0xFFFFFF90, 0x120, and the unsigned difference is still 400
    // across the wrap.
    FakeClock::Install(c.start, c.step);
    QuitAfter(5);
    system->Run();
    // The first frame measures from the start of the loop, where no time passed.
    ASSERT_EQ(app->frameTimes.size(), 5u);
    // The factor is the running time in seconds capped at 1: 0, 0.4, 0.8, then 1.2 and 1.6 both
    // give 1. The frame time isn't scaled by it.
    const float factors[] = {0.0f, 0.4f, 0.8f, 1.0f, 1.0f};
    const float times[] = {0.0f, 0.4f, 0.4f, 0.4f, 0.4f};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(app->timeFactors[i], factors[i]) << i;
      EXPECT_FLOAT_EQ(app->frameTimes[i], times[i]) << i;
    }
    float timeFactor = -1, frameTime = -1;
    // After Run the platform still holds the values of the last frame.
    EXPECT_TRUE(Platform()->GetFrameTimes(&timeFactor, &frameTime));
    EXPECT_FLOAT_EQ(timeFactor, 1.0f);
    EXPECT_FLOAT_EQ(frameTime, 0.4f);
    // Four steps of 400 ms; unlike the factor, the total isn't capped.
    EXPECT_FLOAT_EQ(Platform()->GetTotalTime(), 1.6f);
    EXPECT_EQ(app->renderedFrames.size(), 5u);
    // Both steps are needed before the next round's Start, and they keep TearDown from shutting
    // down again.
    system->Shutdown();
    system = nullptr;
  }
}

TEST_F(PlatformTest, QuitFlagSetBeforeRunReturnsAtOnceWithoutPumping) {
  ASSERT_TRUE(Start(kWindowed640));
  system->SetQuit();
  // Serves as a marker: a loop that pumped even once would have taken this key out of the queue.
  PushKey(SDL_SCANCODE_A, true);
  system->Run();
  EXPECT_EQ(app->updates, 0);
  EXPECT_TRUE(app->renderedFrames.empty());
  SDL_PumpEvents();
  // With a null buffer and SDL_PEEKEVENT the call counts the queued key-downs and removes none.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
}

TEST_F(PlatformTest, ClosingTheWindowEndsTheLoopBeforeAnotherUpdate) {
  ASSERT_TRUE(Start(kWindowed640));
  app->onUpdate = [](int n) {
    // Pushed in the middle of frame 3, which is still drawn, hence the 3 at the end of
    // renderedFrames.
    if (n == 3) PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  };
  system->Run();
  // The close posts the quit, which the next pump finds before that frame's update.
  EXPECT_EQ(app->updates, 3);
  EXPECT_EQ(app->renderedFrames, (std::vector<int>{1, 2, 3}));
  // The loop ended through the quit message, which doesn't set the system's own quit flag.
  EXPECT_FALSE(system->IsQuit());
}

TEST_F(PlatformTest, WindowOptionGivesPopupOrCaptionedWindowOfExactClientSize) {
  struct Case {
    const char* window;  // the option's element, or "" for none
    bool borderless;
  };
  // A missing element counts the same as 0: both give the borderless window, and the value 1 gives
  // the caption.
  const Case cases[] = {{"", true}, {"<Window Value=\"0\"/>", true}, {"<Window Value=\"1\"/>", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    ASSERT_TRUE(Start(std::string("<AutoConfig Value=\"0\"/><Gfx>") + c.window +
                      "<Width Value=\"200\"/><Height Value=\"150\"/></Gfx>"));
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0, c.borderless);
    int w = 0, h = 0;
    // The client size leaves out caption and borders, so the captioned case would fail if its
    // frame were taken out of the 200 by 150.
    gpu::GetClientSize(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Quarvel");
    EXPECT_EQ(Graphics()->GetWidth(), 200);
    EXPECT_EQ(Graphics()->GetHeight(), 150);
    system->Shutdown();
    system = nullptr;
    // The window has to be gone before the next case, or that case could be measuring the old one.
    EXPECT_FALSE(gpu::HasMainWindow());
  }
}

TEST_F(PlatformTest, MissingDisplayOptionsFallBackToTheDesktop) {
  // There is no Gfx block at all, so width, height and window mode are all missing.
  ASSERT_TRUE(Start("<AutoConfig Value=\"0\"/>"));
  int dw = 0, dh = 0, rate = 0;
  ASSERT_TRUE(gpu::GetDesktopMode(&dw, &dh, &rate));
  int w = 0, h = 0;
  gpu::GetClientSize(&w, &h);
  EXPECT_EQ(w, dw);
  EXPECT_EQ(h, dh);
  EXPECT_EQ(base::cl_System::GetScreenWidth(), dw);
  EXPECT_EQ(base::cl_System::GetScreenHeight(), dh);
  EXPECT_TRUE(Graphics()->IsWindowed());
  // The values fallen back to aren't written to the user's folder.
  EXPECT_FALSE(std::filesystem::exists(SavedConfig()));
}

// ---- sound channels and the neighbours' start-up and shutdown steps ----

struct CallLog {
  static inline std::vector<std::string> calls;
};

// Channel blocks are set up in turn, and a block without its own option keeps the volume of the
// one before. With 0.8 for effects and 0.3 for ambient, the music channels inherit 0.8 and SPEECH
// inherits 0.3.
TEST_F(PlatformTest, SoundChannelsTakeTheVolumeOfTheBlockBeforeWhenAnOptionIsMissing) {
  CallLog::calls.clear();
  win32dx9::PlatformHooks hooks;
  hooks.crashReporterInit = [](const char* file) { CallLog::calls.push_back(std::string("crash ") + file); };
  hooks.resetScriptContext = [] { CallLog::calls.push_back("script reset"); };
  hooks.crashReporterShutdown = [] { CallLog::calls.push_back("crash shutdown"); };
  // The hooks must be in place before Start, since the first two logged calls come from start-up.
  win32dx9::SetPlatformHooks(hooks);

  ASSERT_TRUE(Start(std::string(kWindowed640) +
                    "<Sfx><SfxVolume Value=\"0.8\"/><AmbientVolume Value=\"0.3\"/></Sfx>"));
  struct Expect {
    const char* name;
    float volume;
    int32_t priority;
    bool freeSamples;
  };
  // A sample of the 12 channels, with at least one from each volume block.
  const Expect expected[] = {
      {"PLAYER", 0.8f, 1, true},    {"GUI", 0.8f, 0, false},      {"MUSIC", 0.8f, 0, false},
      {"MUSIC2", 0.8f, 0, false},   {"MUSIC_FX", 0.8f, 0, false}, {"AMBIENT", 0.3f, 1, false},
      {"AMBIENT6", 0.3f, 1, false}, {"SPEECH", 0.3f, 2, true},
  };
  sfx::cl_SoundSystem* sound = sfx::GetSoundSystem();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->ChannelCount(), 12u);
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const sfx::ChannelSettings& s = sfx::GetChannel(e.name);
    EXPECT_FLOAT_EQ(s.volume, e.volume);
    EXPECT_FLOAT_EQ(s.value, 0.5f);
    EXPECT_EQ(s.priority, e.priority);
    EXPECT_EQ(s.freeSamples != 0, e.freeSamples);
  }
  // The music factor is the music channels' volume × 0.7; no master option leaves
  // the master volume and the music's master factor alone.
  ASSERT_NE(sfx::cl_PSaiInterface::GetInstance(), nullptr);
  EXPECT_FLOAT_EQ(sfx::cl_PSaiInterface::GetInstance()->GetMusicFactor(), 0.8f * 0.7f);
  EXPECT_FLOAT_EQ(sfx::cl_PSaiInterface::GetInstance()->GetMasterFactor(), 0.0f);
  EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 1.0f);
  // Shuts down the platform alone, so the sound object still exists and can be inspected through
  // `sound`. It is gone after system->Shutdown below, which must therefore cope with a platform
  // that is already shut down.
  Platform()->Shutdown();
  // Shutdown leaves no channel and closes the output.
  EXPECT_EQ(sound->ChannelCount(), 0u);
  EXPECT_FALSE(sound->IsInitialised());
  EXPECT_FALSE(sound->HasUpdateThread());
  EXPECT_EQ(CallLog::calls, (std::vector<std::string>{"crash crash.log", "script reset", "crash shutdown"}));
  system->Shutdown();
  system = nullptr;
  EXPECT_EQ(sfx::GetSoundSystem(), nullptr);

  // With no channel volume given there is nothing to inherit, so SPEECH gets 1.0 and the music
  // factor is 1.0 × 0.7.
  ASSERT_TRUE(Start(std::string(kWindowed640) + "<Sfx><MasterVolume Value=\"0.5\"/></Sfx>"));
  EXPECT_FLOAT_EQ(sfx::GetChannel("SPEECH").volume, 1.0f);
  EXPECT_FLOAT_EQ(sfx::GetSoundSystem()->GetMasterVolume(), 0.5f);
  EXPECT_FLOAT_EQ(sfx::cl_PSaiInterface::GetInstance()->GetMasterFactor(), 0.5f);
  EXPECT_FLOAT_EQ(sfx::cl_PSaiInterface::GetInstance()->GetMusicFactor(), 0.7f);
}

// The sound system owns the module and may delete it before the test reads the results, so they
// are kept in a static vector.
struct RecordingSoundModule : sfx::i_SoundModule {
  static inline std::vector<float> updates;
  void Update(float dt) override { updates.push_back(dt); }
};

TEST_F(PlatformTest, SoundIsUpdatedEveryFrameWithTheFrameTime) {
  using Module = RecordingSoundModule;
  Module::updates.clear();
  ASSERT_TRUE(Start(kWindowed640));
  ASSERT_TRUE(sfx::GetSoundSystem()->IsInitialised());
  sfx::GetSoundSystem()->AddSoundModule(new Module());  // owned by the sound system
  FakeClock::Install(0, 20);
  QuitAfter(3);
  system->Run();
  // Vectors compare exactly, so 20 ms must convert to the very same float as 0.02f; the tolerance
  // of EXPECT_FLOAT_EQ doesn't apply here.
  EXPECT_EQ(Module::updates, (std::vector<float>{0.0f, 0.02f, 0.02f}));
}

}  // namespace

}  // namespace platform_test
