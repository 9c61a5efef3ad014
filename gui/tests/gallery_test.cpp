// End to end: the demo's gallery menu script builds its widgets from the demo's GUI
// archive through the real interpreter; clicks and keys pushed as SDL events drive it,
// and the frames read back match references drawn from the same pictures, texts and
// movie. The animators move their widgets between frames and the movie plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/movie.h"
#include "backend/snd.h"
#include "foundation/trace.h"
#include "gui/gui_animators.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "gui/gui_movie.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_text.h"
#include "gui/gui_texture.h"
#include "gui/gui_texture_set.h"
#include "gui/gui_widget.h"
#include "gui/tests/picture_fixture.h"
#include "platform/graphics_device.h"
#include "platform/movie_player.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "testing/device_fixture.h"

namespace gallery_test {

namespace {

using ahead::GuiWidget;
using ahead::tRefPtr;

// Positions in the tests below are pixels of this half-size frame, so a widget placed at design
// (100, 100) with size 120 x 36 is looked for at (50, 50) with size 60 x 18.
constexpr int kW = 640, kH = 360;  // the 1280 x 720 design at half size

// The movies' clock, moved by hand: frames follow it.
uint64_t g_now = 0;
// Counts in milliseconds: the second test adds seconds times 1000 to g_now. Nothing else moves it,
// so a movie cannot advance because a test runs slowly.
uint64_t TestClock() { return g_now; }

// Script output collects here, messages joined by a line break with none at the end, so a single
// message compares equal to its bare text.
std::string& Log() {
  static std::string log;
  return log;
}

// Swapping leaves the shared log empty, so each check sees only what was written since the
// previous call. Comparing with an empty string therefore proves silence since then.
std::string TakeLog() {
  std::string out;
  out.swap(Log());
  return out;
}

// Largest gap per colour channel when a pixel is compared with a colour written in the test. It is
// wider than kTolerance, which compares two frames drawn by the same device.
constexpr int kSampleTolerance = 8;

// Runs the whole chain for each test: platform, archive, widget types, movie clock, script
// context, then the module whose script builds the widgets. Tests push SDL events through
// Deliver(), advance time with module->Update() and compare Screen() with Reference().
class Gallery : public platformtest::PlatformTest {
 protected:
  // The order matters: the archive, the widget and animator types, the clock and the script
  // interface must be in place before Create() builds the gallery, because the script draws on
  // them at that point.
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_TRUE(
        Start("<AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/><Window Value=\"1\"/>"
              "<Width Value=\"640\"/><Height Value=\"360\"/><Multisampling Value=\"0\"/></Gfx>"));
    // Saved before the change so that TearDown can restore it. The archive source and the movie
    // are named by paths relative to the data folder.
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
    ahead::GuiMain& gui = ahead::GuiMain::Get();
    ASSERT_TRUE(gui.OpenArchive((folder / "gui.dat2").c_str(), "resources/gui"));
    ahead::RegisterPictureWidgets(gui);
    ahead::RegisterTextAndAnimatorTypes();
    // The current hooks are read, one field is replaced and the set is written back, so hooks
    // installed earlier by the platform stay in force.
    win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
    hooks.releaseMovieResources = &BinkVideoPlayer::ReleaseAllDeviceResources;
    win32dx9::SetDeviceHooks(hooks);
    // Set before the script creates its movie, so that the movie's first reading of time already
    // comes from the test clock.
    g_now = 10000;
    movie::SetClock(&TestClock);
    snd::Close();  // movie frames follow the clock set here
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    // Drops anything an earlier test left in the static log, since the check after Create()
    // expects it to be empty.
    TakeLog();
    // The callback puts a line break only between messages: "a" followed by "b" gives two lines,
    // while "a" alone stays "a".
    context.Init(
        new CSS::Compiler, [](const char* text) { Log() += std::string(Log().empty() ? "" : "\n") + text; },
        nullptr);
    gui.RegisterScriptInterface(context);
    module = new ahead::GuiModule;
    // The first pair is the screen size and the second the design size. Their ratio of 0.5 is the
    // scale at which script coordinates reach the screen.
    ASSERT_NE(module->Create("GuiGallery", kW, kH, 1280, 720), nullptr);
    ASSERT_EQ(TakeLog(), "") << "the script builds without a word";
  }
  // GoogleTest calls this even when an assertion stopped SetUp early, hence the test for a null
  // module. The module is shut down and released before the context that ran its script is reset.
  void TearDown() override {
    if (module) module->Shutdown();
    module.Reset();
    movie::SetClock(nullptr);
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    // Detaches the callback that writes to Log(), so later script output cannot land in another
    // test's log.
    context.SetOutputs(nullptr, nullptr);
    context.SetCompiler(nullptr);
    std::filesystem::current_path(m_cwd);
    PlatformTest::TearDown();
  }

  // Two platform frames carry the pushed events along the input path to the screen.
  void Deliver() {
    // Events of an earlier call must go, or the loop at the end would hand them to the module a
    // second time.
    app->events.clear();
    // The previous call left the quit flag set. Without clearing it, Run() would be told to stop
    // from the start.
    system->SetQuit(false);
    // The limit is relative to the updates already done: with 7 behind it, the run is ended once
    // the callback reports 9.
    const int until = app->updates + 2;
    app->onUpdate = [this, until](int n) {
      if (n >= until) system->SetQuit();
    };
    system->Run();
    // The module receives the collected events in order, after the run has ended. This does not
    // advance the module's time, so a test calls Update() itself before it looks at animated
    // results.
    for (const base::InputEvent& e : app->events) module->HandleEvent(e);
  }
  // Takes screen pixels. Motion, press and release are delivered separately, so the widget under
  // the pointer is known before the button goes down. The pointer stays there afterwards, which is
  // why a clicked radio shows its hover look.
  void Click(int x, int y) {
    platformtest::PushMotion(x, y, 1, 0);
    Deliver();
    platformtest::PushButton(SDL_BUTTON_LEFT, true, x, y);
    Deliver();
    platformtest::PushButton(SDL_BUTTON_LEFT, false, x, y);
    Deliver();
  }

  // Draws one frame with `draw` and reads it back.
  template <class F>
  std::vector<uint8_t> Frame(F draw) {
    // Screens and references both pass through here, so they start from the same opaque black
    // target and the same render states. The pixels are read before EndFrame(), while the drawn
    // frame is still the current one.
    std::vector<uint8_t> pixels;
    gpu::Device* device = grGetD3DDevice();
    EXPECT_TRUE(Graphics()->BeginFrame());
    grSet2DMode();
    device->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0);
    ahead::GuiMain::Get().SetGuiRenderStates();
    draw();
    EXPECT_TRUE(testdevice::ReadBgra(pixels, kW, kH));
    Graphics()->EndFrame();
    return pixels;
  }
  // Renders without updating: two calls in a row show the same moment, and a change of state has
  // to be followed by module->Update() first where the test depends on it.
  std::vector<uint8_t> Screen() {
    return Frame([this] { module->Render(); });
  }
  // The reference: the backdrop, the panel and then the piece, all at half size.
  template <class F>
  std::vector<uint8_t> Reference(F piece) {
    // The positions passed to Draw() here are already pixels, while the sizes are design units
    // scaled by 0.5. The panel therefore covers 280 x 300 pixels from (30, 30), that is x 30 to
    // 310 and y 30 to 330, and the texts at x 330 lie on the bare backdrop.
    return Frame([&] {
      ahead::GuiTextureSet backdrop, panel;
      backdrop.SetColour(0xFF182028);
      backdrop.Draw(0, 0, 1280, 720, 0.5f, 1.0f);
      EXPECT_TRUE(panel.Load("gallery/frame0.tga"));
      panel.Draw(30, 30, 560, 600, 0.5f, 1.0f);
      piece();
    });
  }
  // The largest channel difference inside a screen rectangle.
  static int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int w,
                        int h) {
    // The alpha byte is skipped. The rectangle is not clipped, so it must lie inside the 640 x 360
    // frame. Pixel (50, 50) starts at byte (50 * 640 + 50) * 4 = 128200.
    int worst = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        for (int c = 0; c < 3; ++c) {
          const size_t i = (size_t(y) * kW + size_t(x)) * 4 + size_t(c);
          worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
    return worst;
  }
  // The frame holds blue, green, red, alpha in that order. The bytes 28 20 18 FF become 0x182028,
  // the form in which the tests write colours.
  static uint32_t Rgb(const std::vector<uint8_t>& p, int x, int y) {
    const uint8_t* q = &p[(size_t(y) * kW + size_t(x)) * 4];
    return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
  }
  // A pixel against a colour of the widget's picture where it is flat, so that a blank
  // texture on both sides of a comparison still fails.
  struct Sample {
    const char* label;
    int x, y;
    // Red, green and blue only, as Rgb() returns them; there is no alpha byte.
    uint32_t rgb;
  };
  // Takes the worst channel instead of a sum: 0x3A6098 against 0x3A6492 gives 6, from a green gap
  // of 4 and a blue gap of 6. Bits above the low 24 do not count.
  static int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
      worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return worst;
  }
  static void ExpectSamples(const std::vector<uint8_t>& screen, std::initializer_list<Sample> samples) {
    // The checks are non-fatal, so one run reports each sample that is off, with its label and
    // both colours in hexadecimal.
    for (const Sample& s : samples) {
      const uint32_t got = Rgb(screen, s.x, s.y);
      EXPECT_LE(Distance(got, s.rgb), kSampleTolerance) << s.label << " at " << s.x << "," << s.y << ": " << std::hex << got
                                         << " instead of " << s.rgb;
    }
  }
  // Whether a screen rectangle holds a pixel near `rgb` (a text's fill or outline).
  static bool Holds(const std::vector<uint8_t>& screen, int x0, int y0, int w, int h, uint32_t rgb) {
    // Smoothed glyph edges make the place of a pure text colour hard to predict, so one matching
    // pixel anywhere in the rectangle is enough.
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (Distance(Rgb(screen, x, y), rgb) <= kSampleTolerance) return true;
    return false;
  }
  // Searches the module's tree for the first widget whose properties match the query, here the
  // name alone. The result is null when there is none, and it is a plain pointer, so it should not
  // be kept beyond the widget's life.
  GuiWidget* Named(const char* name) {
    tRefPtr<CSS::t_Named> query(new CSS::t_Named);
    query->GetOrCreateMember("name")->SetString(name);
    return module->GetFrame()->FindFirst(query.Get());
  }
  // A texture set drawn where the gallery puts it (design units).
  static void DrawSet(const char* name, float x, float y, float w, float h, float frame = 0.0f) {
    ahead::GuiTextureSet set;
    EXPECT_TRUE(set.Load(name)) << name;
    set.SetFrame(frame);
    set.Draw(x * 0.5f, y * 0.5f, w, h, 0.5f, 1.0f);
  }

  tRefPtr<ahead::GuiModule> module;
  std::filesystem::path m_cwd;
};

// Largest channel gap allowed between a screen and its reference, leaving room for rounding only.
constexpr int kTolerance = 2;

TEST_F(Gallery, ClicksAndKeysDriveTheWidgetsAndFramesMatchTheirPieces) {
  // Zero seconds pass, so the animators and the spinner are still at their starting state in the
  // first frame.
  module->Update(1.0f, 0.0f);
  std::vector<uint8_t> screen = Screen();
  // Every kind in its place: button, deactivated button, radio on, spinner, bar, arrow.
  std::vector<uint8_t> ref = Reference([] {
    DrawSet("gallery/btn.tga", 100, 100, 120, 36);
    DrawSet("gallery/btnDeactivated.tga", 100, 160, 120, 36);
    DrawSet("gallery/optOff.tga", 100, 220, 24, 24);
    DrawSet("gallery/optOn.tga", 140, 220, 24, 24);
    DrawSet("gallery/spin_S00.tga", 100, 280, 32, 32);
    DrawSet("gallery/btnDeactivated.tga", 160, 280, 120, 36);
  });
  struct Region {
    const char* label;
    int x, y, w, h;
  };
  // These are the DrawSet() rectangles above divided by two: (160, 280) with 120 x 36 becomes (80,
  // 140) with 60 x 18.
  const Region regions[] = {{"button", 50, 50, 60, 18},     {"deactivated", 50, 80, 60, 18},
                            {"radio off", 50, 110, 12, 12}, {"radio on", 70, 110, 12, 12},
                            {"spinner", 50, 140, 16, 16},   {"hover sprite", 80, 140, 60, 18}};
  for (const Region& r : regions)
    EXPECT_LE(Difference(screen, ref, r.x, r.y, r.w, r.h), kTolerance) << r.label;
  // The reference draws nothing at this place, so the bare panel has to show through here.
  EXPECT_LE(Difference(screen, ref, 130, 50, 18, 18), kTolerance) << "the lamp is off";
  // The bar samples lie on either side of the quarter mark at x 75. The lamp sample has the
  // panel's own colour because the lamp is not visible yet.
  ExpectSamples(screen, {{"backdrop", 310, 20, 0x182028},
                         {"panel", 200, 300, 0x202838},
                         {"button body", 56, 59, 0x3A6098},
                         {"deactivated body", 56, 89, 0x606060},
                         {"radio off fill", 56, 116, 0x303A48},
                         {"radio on dot", 76, 116, 0xF0F0F0},
                         {"spinner hub", 58, 148, 0x3A3A50},
                         {"spinner spoke", 63, 148, 0xFFD040},
                         {"hover sprite body", 86, 149, 0x606060},
                         {"bar full", 55, 244, 0x40A840},
                         {"bar empty", 130, 244, 0x283038},
                         {"arrow shaft", 224, 150, 0xF0C040},
                         {"slider knob", 77, 217, 0xBFBFBF},
                         {"tilted colour over the panel", 230, 240, 0xB06A32},
                         {"lamp off", 139, 59, 0x202838}});
  {
    // The bar a quarter full, the arrow level.
    std::vector<uint8_t> bar = Reference([] {
      // The bar is 100 pixels wide. A quarter gives 25 pixels of the full picture using its first
      // quarter, then 75 pixels of the empty one from u 0.25 on. Each picture is cut, not
      // squeezed.
      tRefPtr<ahead::GuiTexture> full = ahead::GuiMain::Get().GetTexture("gallery/bar_full.tga");
      tRefPtr<ahead::GuiTexture> empty = ahead::GuiMain::Get().GetTexture("gallery/bar_empty.tga");
      // A failed assertion inside this lambda leaves only the lambda; the test goes on and the
      // comparisons below then report the missing pieces.
      ASSERT_TRUE(full && empty);
      full->DrawQuadUV(50, 240, 25, 8, 1.0f, 0, 0.25f, 0, 1);
      empty->DrawQuadUV(75, 240, 75, 8, 1.0f, 0.25f, 1, 0, 1);
      tRefPtr<ahead::GuiTexture> arrow = ahead::GuiMain::Get().GetTexture("gallery/arrow.tga");
      ASSERT_TRUE(arrow);
      // The point is the picture's centre: 24 x 8 around (230, 150) covers x 218 to 242 and y 146
      // to 154, the rectangle compared below.
      arrow->DrawRotated(230, 150, 24, 8, 0.5f, 0.5f, 1.0f, 0.0f);
    });
    EXPECT_LE(Difference(screen, bar, 50, 240, 100, 8), kTolerance) << "bar";
    EXPECT_LE(Difference(screen, bar, 218, 146, 24, 8), kTolerance) << "arrow";
  }

  // The button lights the lamp; the first radio turns on (and shows its hover look).
  Click(80, 59);
  // The whole log is compared, so press and release together must produce exactly one message.
  EXPECT_EQ(TakeLog(), "button button 1");
  Click(56, 116);
  EXPECT_EQ(TakeLog(), "radio radio1 1");
  module->Update(1.0f, 0.0f);
  screen = Screen();
  // Compared exactly, without tolerance. The same pixel showed the panel's colour before the
  // click.
  EXPECT_EQ(Rgb(screen, 139, 59), 0x40E040u) << "the lamp is on";
  // The pointer still rests on the radio after Click(), so the hover picture is the right
  // reference, not optOn.
  ref = Reference([] { DrawSet("gallery/optOnHover.tga", 100, 220, 24, 24); });
  EXPECT_LE(Difference(screen, ref, 50, 110, 12, 12), kTolerance) << "radio on, hovered";
  EXPECT_EQ(static_cast<int>(Named("radio1")->GetFloatValue("radio", -1)), 1);

  // Pressing at the slider's right end fills the bar; the release reports the value.
  Click(149, 217);
  EXPECT_EQ(TakeLog(), "slider 1.000000");
  module->Update(1.0f, 0.0f);
  screen = Screen();
  // At half size this is the same rectangle that the two bar pieces covered before, now filled by
  // the full picture alone.
  ref = Reference([] { DrawSet("gallery/bar_full.tga", 100, 480, 200, 16); });
  EXPECT_LE(Difference(screen, ref, 50, 240, 100, 8), kTolerance) << "bar full";
  // The knob is the slider's first child, and its position is in design units relative to the
  // tree, not in screen pixels.
  EXPECT_EQ(Named("slider")->GetFirstChild()->GetFloatValue("xpos", -1), 184.0f) << "knob at the end";

  // The left arrow key moves it back a quarter; the arrow turns a quarter in a second.
  platformtest::PushKey(SDL_SCANCODE_LEFT, true);
  Deliver();
  platformtest::PushKey(SDL_SCANCODE_LEFT, false);
  Deliver();
  // 203 is the code the script receives for the left arrow key, printed as a float. Only the press
  // is reported, although press and release were both delivered.
  EXPECT_EQ(TakeLog(), "key 203.000000");
  // The first step with time in it. The earlier updates all passed zero seconds, so one second is
  // the total age of the spinner and of the arrow's turn.
  module->Update(1.0f, 1.0f);
  screen = Screen();
  EXPECT_FLOAT_EQ(Named("bar")->GetFloatValue("value", -1), 0.75f);
  ref = Reference([] {
    tRefPtr<ahead::GuiTexture> full = ahead::GuiMain::Get().GetTexture("gallery/bar_full.tga");
    tRefPtr<ahead::GuiTexture> empty = ahead::GuiMain::Get().GetTexture("gallery/bar_empty.tga");
    // Three quarters full: 75 pixels from x 50, then the empty picture from x 125 for the
    // remaining 25.
    full->DrawQuadUV(50, 240, 75, 8, 1.0f, 0, 0.75f, 0, 1);
    empty->DrawQuadUV(125, 240, 25, 8, 1.0f, 0.75f, 1, 0, 1);
    tRefPtr<ahead::GuiTexture> arrow = ahead::GuiMain::Get().GetTexture("gallery/arrow.tga");
    arrow->DrawRotated(230, 150, 24, 8, 0.5f, 0.5f, 1.0f, 90.0f);
    // One second at ten frames a second is ten frames, and 10 modulo 4 leaves frame 2.
    DrawSet("gallery/spin_S00.tga", 100, 280, 32, 32, 2.0f);  // 10 frames a second, 4 frames
  });
  EXPECT_LE(Difference(screen, ref, 50, 240, 100, 8), kTolerance) << "bar three quarters";
  // Turned by 90 degrees, the 24 x 8 arrow covers x 226 to 234 and y 138 to 162. The rectangle
  // adds four pixels on each side, so an arrow that is still level fails.
  EXPECT_LE(Difference(screen, ref, 222, 138, 16, 24), kTolerance) << "arrow upright";
  EXPECT_LE(Difference(screen, ref, 50, 140, 16, 16), kTolerance) << "spinner frame 2";
}

// The gallery's texts, built again outside the script from the same properties under a
// root at the module's scale.
struct TextPieces {
  // The scale sits on the root, so the pieces below the design widget can use the script's own
  // design units unchanged.
  TextPieces() {
    root = new GuiWidget;
    root->SetFloatValue("scale", 0.5f);
    design = new GuiWidget;
    design->SetParent(root.Get(), false);
  }
  // The local reference ends with the call. The returned pointer stays valid because the widget
  // hangs in the tree under the design widget, and so only as long as this object lives.
  GuiWidget* Add(std::vector<ahead::GuiPair> pairs) {
    tRefPtr<GuiWidget> w = ahead::CreateGuiElement(design.Get(), pairs);
    EXPECT_TRUE(w);
    return w.Get();
  }
  tRefPtr<GuiWidget> root, design;
};

using guitest::Int;
using guitest::Num;
using guitest::Str;

// An empty string stands for the untouched gallery: the field is blank and the line below shows
// its prompt. Otherwise the same text appears in both. The property values must agree with the
// script's, or the comparison fails without any fault in drawing.
void AddTexts(TextPieces& p, const char* typed) {
  p.Add({{"type", Str("Text")},
         {"text", Str("Widget gallery")},
         {"font", Str("DejaVuSans.ttf")},
         {"size", Num(48)},
         {"xpos", Num(660)},
         {"ypos", Num(60)},
         {"xsize", Num(560)},
         {"ysize", Num(64)},
         {"color", Int(int32_t(0xFFFFFFFF))},
         {"outline", Num(192)},
         {"outline_color", Int(int32_t(0xFF3070D0))}});
  p.Add({{"type", Str("Text")},
         {"font", Str("DejaVuSans.ttf")},
         {"size", Num(20)},
         {"xpos", Num(660)},
         {"ypos", Num(130)},
         {"xsize", Num(560)},
         {"ysize", Num(84)},
         {"multiline", guitest::Bool(true)},
         {"linebreak", guitest::Bool(true)},
         {"color", Int(int32_t(0xFFE0E0E0))},
         {"text",
          Str("Wrapped: this paragraph breaks into lines at its spaces, so that every line fits the width "
              "of its box.")}});
  p.Add({{"type", Str("Text")},
         {"font", Str("DejaVuSans.ttf")},
         {"size", Num(20)},
         {"xpos", Num(660)},
         {"ypos", Num(220)},
         {"xsize", Num(560)},
         {"ysize", Num(84)},
         {"multiline", guitest::Bool(true)},
         {"linebreak", guitest::Bool(true)},
         {"x_align", Num(2)},
         {"color", Int(int32_t(0xFFE0E0A0))},
         {"text",
          Str("Justified: the spaces of every line but the last one are stretched until the line reaches "
              "the right edge.")}});
  // The field's box has to be added before the field's text, since later siblings are drawn on
  // top.
  p.Add({{"type", Str("Sprite")},
         {"color", Int(int32_t(0xFF303848))},
         {"xpos", Num(660)},
         {"ypos", Num(320)},
         {"xsize", Num(400)},
         {"ysize", Num(36)}});
  // The text lies inside the box with a margin of 8 units at the sides and 2 above and below: 660
  // + 8 = 668 and 320 + 2 = 322.
  p.Add({{"type", Str("Text")},
         {"input", guitest::Bool(true)},
         {"text", Str(typed)},
         {"font", Str("DejaVuSans.ttf")},
         {"size", Num(24)},
         {"xpos", Num(668)},
         {"ypos", Num(322)},
         {"xsize", Num(384)},
         {"ysize", Num(32)},
         {"color", Int(int32_t(0xFFFFFFFF))}});
  p.Add({{"type", Str("Text")},
         {"text", Str(*typed ? typed : "Type in the field, then press Return")},
         {"font", Str("DejaVuSans.ttf")},
         {"size", Num(20)},
         {"xpos", Num(660)},
         {"ypos", Num(362)},
         {"xsize", Num(560)},
         {"ysize", Num(30)},
         {"color", Int(int32_t(0xFFA0C0E0))}});
}

TEST_F(Gallery, TextsFieldAnimatorsAndMovieFollowTheScript) {
  struct Region {
    const char* label;
    int x, y, w, h;
  };
  // Screen rectangles (half the design's units).
  const Region heading{"outlined heading", 330, 30, 280, 32}, wrapped{"wrapped text", 330, 65, 280, 42},
      justified{"justified text", 330, 110, 280, 42}, field{"edit field", 330, 160, 200, 18},
      echo{"echo line", 330, 181, 280, 15}, movieArea{"movie", 330, 270, 128, 72};
  // A second player on the same file serves as the movie's reference. It has to be stepped
  // together with the module, or the two would show different frames.
  BinkVideoPlayer refMovie;
  ASSERT_TRUE(refMovie.Open("movies/gallery.mkv", true));
  refMovie.Play(BinkVideoPlayer::LOOP);
  // The clock moves before the updates, so the module's movie and the reference player both see
  // the new time. A step of 4.5 adds 4500 to it.
  auto step = [&](float seconds) {
    g_now += uint64_t(seconds * 1000.0f);
    module->Update(1.0f, seconds);
    refMovie.Update(seconds);
  };

  // A step without time brings up the movie's first frame while the animators stay at their start.
  step(0.0f);
  const std::vector<uint8_t> first = Screen();
  {
    TextPieces pieces;
    AddTexts(pieces, "");
    const std::vector<uint8_t> ref = Reference([&] {
      pieces.root->Draw(0, 0, 1, 1);
      // The texts were drawn just before on the same device, so the draw mode is set again for the
      // movie.
      ahead::SetGuiBlackMode();
      refMovie.Render(330, 270, 128, 72, 1.0f);
    });
    for (const Region& r : {heading, wrapped, justified, field, echo, movieArea})
      EXPECT_LE(Difference(first, ref, r.x, r.y, r.w, r.h), kTolerance) << r.label;
  }
  // The cast is unchecked: it relies on the gallery giving this name to a movie widget. The
  // assertion below catches only a missing one.
  auto* movie = static_cast<ahead::GuiMovie*>(Named("movie"));
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->GetFrame(), 1u);
  EXPECT_EQ(Rgb(first, 340, 211), 0xE0A030u) << "the shuttle at its start";
  // The texts in their colours, the field's box, the movie's picture.
  EXPECT_TRUE(Holds(first, heading.x, heading.y, heading.w, heading.h, 0xFFFFFF)) << "heading fill";
  EXPECT_TRUE(Holds(first, heading.x, heading.y, heading.w, heading.h, 0x3070D0)) << "heading outline";
  EXPECT_TRUE(Holds(first, wrapped.x, wrapped.y, wrapped.w, wrapped.h, 0xE0E0E0)) << wrapped.label;
  EXPECT_TRUE(Holds(first, justified.x, justified.y, justified.w, justified.h, 0xE0E0A0)) << justified.label;
  EXPECT_TRUE(Holds(first, echo.x, echo.y, echo.w, echo.h, 0xA0C0E0)) << echo.label;
  // The field itself is blank at this point, so its box is sampled in place of a text colour.
  ExpectSamples(first, {{"field box", 520, 170, 0x303848}, {"the movie's tower", 350, 295, 0xBFBFBF}});

  // A click on the field and keys pushed into SDL type in it; Return writes the text,
  // which the script shows below the field.
  Click(340, 168);
  auto* text = static_cast<ahead::GuiText*>(Named("field"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(module->GetActiveWidget(), text);
  // As from a real keyboard, each letter comes as a key event and a text event. The line must read
  // "Hi" afterwards, so only one event of each pair may insert a character.
  platformtest::PushKey(SDL_SCANCODE_H, true);
  platformtest::PushText("H");
  platformtest::PushKey(SDL_SCANCODE_H, false);
  platformtest::PushKey(SDL_SCANCODE_I, true);
  platformtest::PushText("i");
  platformtest::PushKey(SDL_SCANCODE_I, false);
  Deliver();
  ASSERT_EQ(text->GetLineCount(), 1);
  EXPECT_TRUE(text->GetLines()[0].chars == u"Hi");
  platformtest::PushKey(SDL_SCANCODE_LEFT, true);
  platformtest::PushKey(SDL_SCANCODE_LEFT, false);
  Deliver();
  EXPECT_EQ(TakeLog(), "") << "arrows edit the field and leave the slider";
  // Two characters were typed, so the caret stood at 2 and the arrow moved it to 1.
  EXPECT_EQ(text->GetCaret(), 1);
  platformtest::PushKey(SDL_SCANCODE_RETURN, true);
  platformtest::PushKey(SDL_SCANCODE_RETURN, false);
  Deliver();
  // Return ends the editing: the module has no active widget any more, and keys no longer go to
  // the field.
  EXPECT_EQ(module->GetActiveWidget(), nullptr);

  // One second on: the shuttle has slid a third of its way, the fader and the zoomer
  // reached their ends and turned, the timer hid the light, the movie moved on.
  step(1.0f);
  const std::vector<uint8_t> later = Screen();
  {
    TextPieces pieces;
    AddTexts(pieces, "Hi");
    const std::vector<uint8_t> ref = Reference([&] {
      pieces.root->Draw(0, 0, 1, 1);
      ahead::SetGuiBlackMode();
      refMovie.Render(330, 270, 128, 72, 1.0f);
    });
    // Only the parts that changed are compared again; the heading and the two paragraphs do not
    // depend on time or input.
    for (const Region& r : {field, echo, movieArea})
      EXPECT_LE(Difference(later, ref, r.x, r.y, r.w, r.h), kTolerance) << r.label;
  }
  EXPECT_GT(Difference(first, later, field.x, field.y, field.w, field.h), 100) << "the typed text shows";
  EXPECT_GT(Difference(first, later, echo.x, echo.y, echo.w, echo.h), 100) << "and below the field";
  // The whole way is 520 units in three seconds. After one second the shuttle is at 833.3, about
  // pixel 417, so the sample at x 426 hits it and the one at x 340 shows the backdrop again.
  EXPECT_NEAR(Named("shuttle")->GetFloatValue("xpos", -1), 660.0f + 520.0f / 3.0f, 0.01f);
  EXPECT_EQ(Rgb(later, 340, 211), 0x182028u) << "the shuttle left its start";
  EXPECT_EQ(Rgb(later, 426, 211), 0xE0A030u) << "and shows further on";
  EXPECT_FLOAT_EQ(Named("fader")->GetFloatValue("alpha", -1), 0.2f);
  // The fade-out has ended and left the widget, so the one animator counted here is the fade that
  // followed it.
  EXPECT_EQ(Named("fader")->AnimatorCount(), 1u) << "fading back in";
  EXPECT_FLOAT_EQ(Named("zoomed")->GetFloatValue("scale", -1), 1.25f);
  EXPECT_FALSE(Named("blinker")->GetBoolValue("show", true));
  EXPECT_GT(movie->GetFrame(), 5u);
  // Both players were opened, stepped and clocked alike, so their frame numbers must agree
  // exactly.
  EXPECT_EQ(movie->GetFrame(), refMovie.GetCurrentFrame());
  EXPECT_GT(Difference(first, later, movieArea.x, movieArea.y, movieArea.w, movieArea.h), 40)
      << "the movie plays";

  // The note goes after five seconds.
  ASSERT_NE(Named("note"), nullptr);
  // Together with the second already passed this makes 5.5, beyond the note's five.
  step(4.5f);
  EXPECT_EQ(Named("note"), nullptr);
  EXPECT_EQ(TakeLog(), "");
}

}  // namespace

}  // namespace gallery_test
