// The logos and the credits end to end, in-process on the real platform (SDL's
// offscreen window, OpenGL on llvmpipe) in a copy of data/ with its logo sequence: the
// splash plays the logo picture, a click before its minimum time does nothing and one
// after it skips; Escape ends the movie; the splash then leads to the menu, whose
// "Credits" shows the credits' pages over it and returns to it at their end. The main
// loop's clock moves 40 ms a frame, so the seconds of the sequence pass in frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/image_file.h"
#include "foundation/tests/trace_capture.h"
#include "game_api/logos.h"
#include "game_api/xml_viewer.h"
#include "platform/platform.h"
#include "testing/device_fixture.h"

namespace logos_credits_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;

using demotest::SteppedFrame;
using F = SteppedFrame;
using demotest::FindWidget;

struct Seen {
  bool pictureShown = false, earlyClickIgnored = false, lateClickSkipped = false, movieShown = false;
  int framesAfterEscape = -1;
  bool logosGone = false;
  int gridPoints = 0, gridMatches = 0;  // the drawn logo against its picture file
  std::set<const void*> creditPages;
  bool creditsShown = false, creditsFading = false, creditsReturned = false;
  int logosNotes = 0;
};
Seen g_seen;

Logos* TheLogos(F& f) { return dynamic_cast<Logos*>(FindWidget(f.GetTopState(), "logos")); }

// What the logos' frame shows: the picture's or movie's name, "" for none.
std::string Shown(F& f) {
  Logos* logos = TheLogos(f);
  ahead::GuiWidget* frame = logos ? logos->GetFrame() : nullptr;
  ahead::GuiWidget* child = frame ? frame->GetFirstChild() : nullptr;
  if (!child) return "";
  for (const char* member : {"texture", "movie"})
    if (CSS::Var* v = child->Properties().FindMember(member)) return v->GetCString() ? v->GetCString() : "";
  return "";
}

// The 640 x 360 picture is drawn at half size in the middle of the 640 x 360 window:
// a grid of its points, away from its edges, read back against the file's pixels.
void CompareWithThePicture() {
  base::PixelBuffer32 picture;
  std::vector<uint32_t> window;
  if (!base::LoadImageFile("resources/gui/logos/quarvel_logo.tga", 0, picture) || picture.width != 640 ||
      !testdevice::ReadRgb(window, kWidth, kHeight))
    return;
  for (int py = 12; py < 360; py += 24)
    for (int px = 12; px < 640; px += 24) {
      const uint8_t* want = picture.Pixel(px, py);  // B, G, R, A
      const uint32_t got = window[size_t(90 + py / 2) * kWidth + size_t(160 + px / 2)];
      const int d = std::max({std::abs(int(got >> 16) - want[2]), std::abs(int((got >> 8) & 0xFF) - want[1]),
                              std::abs(int(got & 0xFF) - want[0])});
      ++g_seen.gridPoints;
      if (d <= 16) ++g_seen.gridMatches;
    }
}

void Escape() { demotest::PushKey(SDL_SCANCODE_ESCAPE); }

class Driven : public SteppedFrame {
 public:
  void Observe() override {
    if (Top() == "mainmenu")
      if (auto* viewer = dynamic_cast<XmlViewer*>(FindWidget(GetTopState(), "credits_viewer"))) {
        g_seen.creditsShown = true;
        ahead::GuiWidget* page = viewer->GetFrame();
        if (page && page->GetFirstChild()) g_seen.creditPages.insert(page);
        if (page && page->GetAlpha() > 0.05f && page->GetAlpha() < 0.95f) g_seen.creditsFading = true;
      }
  }
  void Render() override {
    cl_GameFrame::Render();
    if (m_read) m_read();
    m_read = nullptr;
  }
  std::function<void()> m_read;
  const void* m_frame = nullptr;  // compared only
};

Driven& D(F& f) { return static_cast<Driven&>(f); }

base::cl_Module* CreateDriven() {
  auto* frame = new Driven;
  frame->m_steps = {
      // The logo, faded in, a second before its minimum time is over: a click does nothing.
      {[](F& f) {
         Logos* l = TheLogos(f);
         return Shown(f) == "logos/quarvel_logo.tga" && l->GetFrame()->GetAlpha() >= 1.0f &&
                l->GetMinimumTime() > 1.0f && l->GetMinimumTime() < 2.0f;
       },
       [](F& f) {
         g_seen.pictureShown = true;
         D(f).m_frame = TheLogos(f)->GetFrame();
         D(f).m_read = &CompareWithThePicture;
         demotest::ClickLayout(640, 360);
       }},
      {[](F&) { return true; },
       [](F& f) { g_seen.earlyClickIgnored = TheLogos(f) && TheLogos(f)->GetFrame() == D(f).m_frame; }},
      // Its minimum time over: a click moves on to the movie.
      {[](F& f) { return TheLogos(f) && TheLogos(f)->GetMinimumTime() <= 0.0f; },
       [](F&) { demotest::ClickLayout(640, 360); }},
      {[](F& f) { return Shown(f) == "movie/logo.bik"; },
       [](F& f) {
         g_seen.lateClickSkipped = f.m_waited <= 6;
         g_seen.movieShown = true;
       }},
      // Escape once the movie's half second is over ends it at once.
      {[](F& f) { return TheLogos(f) && TheLogos(f)->GetMinimumTime() <= 0.0f; },
       [](F& f) {
         D(f).m_frame = TheLogos(f)->GetFrame();
         Escape();
       }},
      {[](F& f) { return !TheLogos(f) || TheLogos(f)->GetFrame() != D(f).m_frame; },
       [](F& f) { g_seen.framesAfterEscape = f.m_waited; }},
      // The speech line passes, the sequence ends and the splash takes clicks again.
      {[](F& f) { return f.Top() == "splash" && !TheLogos(f); },
       [](F&) {
         g_seen.logosGone = true;
         demotest::ClickLayout(640, 360);
       }},
      // "Credits" in the menu: the pages, then the menu again at their end.
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(640, 488); }},
      {[](F& f) { return f.Top() == "mainmenu" && FindWidget(f.GetTopState(), "credits_viewer"); },
       [](F&) {}},
      {[](F& f) { return f.Top() == "mainmenu" && !FindWidget(f.GetTopState(), "credits_panel"); },
       [](F&) {
         g_seen.creditsReturned = true;
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  frame->m_maxWait = 1000;
  return frame;
}

TEST(LogosAndCredits, TheSplashPlaysTheLogosAndTheMenuShowsTheCredits) {
  demotest::DemoCopy demo;
  demo.KeepLogos();
  // The demo's credits, each page a second and each fade a quarter of one.
  std::ifstream in(demo.work() / "xml/credits.xml");
  std::string credits((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* from : {"pagetime=\"5\"", "pagetime=\"6\"", "blend=\"1\""}) {
    const size_t at = credits.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    credits.replace(at, std::string(from).size(), from[0] == 'b' ? "blend=\"0.25\"" : "pagetime=\"1\"");
  }
  demo.Write(demo.work() / "xml/credits.xml", credits);
  demo.WriteConfig(kWidth, kHeight);
  std::ofstream(demo.user() / "dev_config.xml") << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\"/>";
  fs::current_path(demo.work());
  g_seen = Seen();
  testutil::TraceCapture trace;
  {
    const demotest::FrameClock clock(40);
    EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateDriven)), app::EXIT_NORMAL);
  }
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped after step " << demotest::g_lastSteps << "\n"
                                        << trace.All();
  EXPECT_FALSE(trace.Contains(".cis(")) << trace.All();

  EXPECT_TRUE(g_seen.pictureShown);
  // Points on an edge of the drawing may blend with their neighbours at half size.
  EXPECT_EQ(g_seen.gridPoints, 27 * 15);
  EXPECT_GE(g_seen.gridMatches, g_seen.gridPoints * 9 / 10) << "the logo as its picture file has it";
  EXPECT_TRUE(g_seen.earlyClickIgnored) << "a click before the minimum time does nothing";
  EXPECT_TRUE(g_seen.lateClickSkipped) << "a click after it moves on";
  EXPECT_TRUE(g_seen.movieShown);
  EXPECT_GE(g_seen.framesAfterEscape, 0);
  EXPECT_LE(g_seen.framesAfterEscape, 4) << "Escape ends the movie at once";
  EXPECT_TRUE(g_seen.logosGone);
  EXPECT_TRUE(g_seen.creditsShown);
  EXPECT_EQ(g_seen.creditPages.size(), 2u) << "both pages of xml/credits.xml";
  EXPECT_TRUE(g_seen.creditsFading) << "pages fade in";
  EXPECT_TRUE(g_seen.creditsReturned);
  ResetGameOptions();
}

}  // namespace

}  // namespace logos_credits_test
