// The logo sequence on a real screen module: items shown by time, skipped by clicks
// and keys that come in through the module as the player's would, the movie's end, the
// speech line, the overlap of two frames and the one "logos_end"; and documents that
// are broken or hostile, each of which still ends.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game_api/logos.h"
#include "game_api/tests/screens_fixture.h"
#include "gui/gui_module.h"
#include "platform/tests/movie_clock.h"

namespace logos_test {

namespace {

// The player hook takes a plain function pointer with no data of its own, so what was spoken is
// kept in this one list. It outlives a test, which is why SetUp clears it.
std::vector<std::string>& Spoken() {
  static std::vector<std::string> lines;
  return lines;
}

// Records the call as "speaker/label", for instance "keeper/#keeper_greet". The 1.0 it returns
// does not hold the sequence up: in the speech test a picture is showing 0.05 s after the start.
float Speak(const char* speaker, const char* label) {
  Spoken().push_back(std::string(speaker) + "/" + label);
  return 1.0f;
}

class LogosTest : public screentest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before anything is built on it.
    if (HasFatalFailure()) return;
    Spoken().clear();
    // The hook is static and would outlast the test; TearDown sets it back to null.
    Logos::SetSpeechPlayer(&Speak);
    Picture("logo_a.tga", 64, 32, 0xFFFF0000);
    Picture("logo_b.tga", 64, 32, 0xFF0000FF);
    // The screen as a menu state has it: keys go to its active widget, else its frame.
    module = new ahead::GuiModule;
    // The size fixes the numbers used below: the middle of 1280 x 720 is 640, 360, where pictures
    // are expected and where Click presses.
    screen = module->Create("no_such_menu", 1280.0f, 720.0f, 1280.0f, 720.0f);
    ASSERT_NE(screen, nullptr);
    screen->AddListener(log.Get());
    root = screen->GetFirstChild();
  }
  void TearDown() override {
    // The fixture's own references go first, then the module is shut down and released. The plain
    // pointer "screen" must not be used after that.
    logos.Reset();
    root.Reset();
    if (module) module->Shutdown();
    module.Reset();
    Logos::SetSpeechPlayer(nullptr);
    ScreenTest::TearDown();
  }

  // The items go into the root element as they are, so they must be well-formed XML. The widget
  // stays owned by "logos"; the pointer returned is null if no Logos was made, which the tests
  // check first.
  Logos* Start(const std::string& items) {
    WriteText("logos.xml", "<logos>" + items + "</logos>");
    logos = Make("Logos", "logos.xml");
    return dynamic_cast<Logos*>(logos.Get());
  }
  // Null until a Logos has been made. Shown and most tests use the result unchecked, so a
  // successful Start or Make must come before them.
  Logos* L() const { return dynamic_cast<Logos*>(logos.Get()); }
  // What the current frame shows: its picture's or movie's name, "" for an empty
  // frame, "(none)" without a frame.
  std::string Shown() const {
    ahead::GuiWidget* frame = L()->GetFrame();
    if (!frame) return "(none)";
    ahead::GuiWidget* child = frame->GetFirstChild();
    if (!child) return "";
    for (const char* name : {"texture", "movie"})
      if (const CSS::Var* v = child->Properties().FindMember(name))
        return v->GetCString() ? v->GetCString() : "";
    // A frame with a child that has neither property; kept apart from "" so that an unexpected
    // widget does not pass for an empty frame.
    return "?";
  }
  void Key(uint8_t key) {
    base::InputEvent event;
    event.type = base::InputEvent::KEY_DOWN;
    event.key = key;
    // The answer is whether the event was taken. Answers pile up over the whole test, in the order
    // of the keys.
    keyAnswers.push_back(module->HandleEvent(event));
  }
  void Click() {
    // Press and release follow each other with no update between them, so a click costs no
    // sequence time.
    for (uint8_t type : {base::InputEvent::BUTTON_DOWN, base::InputEvent::BUTTON_UP}) {
      base::InputEvent event;
      event.type = type;
      event.x = 640, event.y = 360;
      module->HandleEvent(event);
    }
  }
  // Counts the sequence's direct children: two while items overlap, none once the last frame has
  // been removed.
  size_t Frames() const {
    size_t n = 0;
    for (ahead::GuiWidget* c = logos->GetFirstChild(); c; c = c->GetNext()) ++n;
    return n;
  }

  ahead::tRefPtr<ahead::GuiModule> module;
  ahead::GuiWidget* screen = nullptr;
  // A counted reference, so the widget can still be asked about its end whatever its parent does.
  ahead::tRefPtr<ahead::GuiWidget> logos;
  std::vector<bool> keyAnswers;
};

TEST_F(LogosTest, APictureWithoutTimeStaysFiveSecondsAndTheEndIsSentOnce) {
  ASSERT_NE(Start("<image file=\"logo_a.tga\"/><image file=\"logo_b.tga\" time=\"1\"/>"), nullptr);
  Run(0.02f);
  EXPECT_EQ(Shown(), "logo_a.tga");
  EXPECT_EQ(L()->GetFrame()->GetXSize(), 1280.0f);
  ahead::GuiWidget* picture = L()->GetFrame()->GetFirstChild();
  // Half of 1280 x 720; with the anchor at 0.5 the picture's own middle lies on that point.
  EXPECT_EQ(picture->GetFloatValue("xpos", 0), 640.0f);
  EXPECT_EQ(picture->GetFloatValue("ypos", 0), 360.0f);
  EXPECT_EQ(picture->GetFloatValue("xanchor", 0), 0.5f);
  // 0.02 + 4.95 = 4.97 s, just short of the five seconds; the next 0.05 s makes it 5.02 s.
  Run(4.95f);
  EXPECT_EQ(Shown(), "logo_a.tga") << "still before 5 s";
  Run(0.05f);
  EXPECT_EQ(Shown(), "logo_b.tga");
  EXPECT_TRUE(log->notes.empty());
  Run(1.0f);
  EXPECT_EQ(log->notes, std::vector<std::string>{"logos_end"});
  EXPECT_TRUE(L()->HasEnded());
  // Long enough for a second note to show up if one were sent, and for the last frame to fade and
  // be removed.
  Run(2.0f);
  EXPECT_EQ(log->notes.size(), 1u) << "sent once";
  EXPECT_EQ(Frames(), 0u) << "the last frame faded out and went";
}

// A click counts once "mintime" is over and moves on within 0.01 s; Return and Escape
// move on at once; every other key is taken and changes nothing.
TEST_F(LogosTest, ClicksAndKeysSkipOnlyAfterTheMinimumTime) {
  // With 60 s for each picture none can run out during the test, so each change seen comes from a
  // click or a key.
  ASSERT_NE(Start("<image file=\"logo_a.tga\" mintime=\"3\" time=\"60\"/>"
                  "<image file=\"logo_b.tga\" time=\"60\"/><image file=\"logo_a.tga\" time=\"60\"/>"
                  "<image file=\"logo_b.tga\" time=\"60\"/>"),
            nullptr);
  Run(1.0f);
  Click();
  Run(0.05f);
  EXPECT_EQ(Shown(), "logo_a.tga") << "a click after 1 s of 3 does nothing";
  // 1.05 s have passed, so this brings the picture to 3.05 s, just over its "mintime" of 3.
  Run(2.0f);
  Click();
  Run(0.02f);
  EXPECT_EQ(Shown(), "logo_b.tga") << "a click after 3 s moves on";
  // This picture and the next have no "mintime"; each gets a little over 1 s before its skip key
  // comes.
  Run(1.0f);
  Key(30);  // A
  Key(57);  // space
  Run(0.05f);
  EXPECT_EQ(Shown(), "logo_b.tga");
  Key(Logos::kKeyReturn);
  Run(0.01f);
  EXPECT_EQ(Shown(), "logo_a.tga");
  Run(1.05f);
  Key(Logos::kKeyEscape);
  Run(0.01f);
  EXPECT_EQ(Shown(), "logo_b.tga");
  // The four are A, space, Return and the first Escape. The Escape below is pressed after this
  // check and is not counted here.
  EXPECT_EQ(keyAnswers, (std::vector<bool>{true, true, true, true})) << "every key is taken";
  EXPECT_EQ(module->GetActiveWidget(), logos.Get()) << "the sequence holds the keyboard";
  Run(1.05f);
  // Skips the fourth and last picture; with nothing left to show, the end is sent.
  Key(Logos::kKeyEscape);
  Run(1.0f);
  EXPECT_EQ(log->notes, std::vector<std::string>{"logos_end"});
  EXPECT_EQ(module->GetActiveWidget(), nullptr) << "and gives it back at its end";
}

TEST_F(LogosTest, SpeechLinesNeedSpeakerAndLabelAndLastAMoment) {
  // Only the first line is complete. The second lacks a label and the third a speaker, so neither
  // reaches Speak and the list stays at one entry.
  ASSERT_NE(Start("<speak speaker=\"keeper\" label=\"#keeper_greet\"/><speak speaker=\"keeper\"/>"
                  "<speak label=\"#x\"/><image file=\"logo_a.tga\"/>"),
            nullptr);
  Run(0.02f);
  EXPECT_EQ(Spoken(), std::vector<std::string>{"keeper/#keeper_greet"});
  // A speech line has a frame with nothing in it, which is "" and not "(none)".
  EXPECT_EQ(Shown(), "");
  Run(0.03f);
  EXPECT_EQ(Shown(), "logo_a.tga") << "the lines without a label or speaker moved on after 0.01 s each";
  EXPECT_EQ(Spoken().size(), 1u);
}

TEST_F(LogosTest, TwoItemsOverlapHalfASecondAndTheOldFrameGoesAfter055) {
  ASSERT_NE(Start("<image file=\"logo_a.tga\" time=\"1\"/><image file=\"logo_b.tga\" time=\"5\"/>"), nullptr);
  Run(0.6f);
  // Held by reference because the sequence lets go of the frame later, and its alpha and parent
  // are still read then.
  ahead::tRefPtr<ahead::GuiWidget> first(L()->GetFrame());
  EXPECT_FLOAT_EQ(first->GetAlpha(), 1.0f) << "faded in over 0.5 s";
  Run(0.45f);
  ahead::tRefPtr<ahead::GuiWidget> second(L()->GetFrame());
  ASSERT_NE(first.Get(), second.Get());
  // The change comes at about 1.01 s, so at 1.27 s the overlap is 0.26 s old: 0.26 / 0.5 puts the
  // new frame near 0.52 and the old one near 0.48, inside the tolerance of 0.03.
  Run(0.22f);
  EXPECT_NEAR(first->GetAlpha(), 0.5f, 0.03f);
  EXPECT_NEAR(second->GetAlpha(), 0.5f, 0.03f);
  EXPECT_EQ(Frames(), 2u);
  Run(0.26f);
  EXPECT_EQ(first->GetAlpha(), 0.0f);
  // The fade is over at 0.5 s but removal waits until 0.55 s, so for a moment an invisible frame
  // is still a child.
  EXPECT_EQ(first->GetParent(), logos.Get()) << "not yet removed at 0.52 s";
  Run(0.05f);
  EXPECT_EQ(first->GetParent(), nullptr) << "removed after 0.55 s";
  EXPECT_EQ(Frames(), 1u);
  EXPECT_EQ(second->GetAlpha(), 1.0f);
}

TEST_F(LogosTest, AMovieEndsByItsEndOrByEscapeOnceItsMinimumIsOver) {
  // Movie time moves only when the test moves it. It stands still until the loop below, so the
  // first movie cannot end by playing.
  movietest::ManualMovieClock clock;
  std::filesystem::copy_file(std::filesystem::path(QUARVEL_TEST_MOVIES) / "colors.mkv", "colors.mkv");
  ASSERT_NE(Start("<movie file=\"colors.mkv\" mintime=\"0.5\"/><movie file=\"colors.mkv\"/>"
                  "<image file=\"logo_a.tga\"/>"),
            nullptr);
  Run(0.02f);
  EXPECT_EQ(Shown(), "colors.mkv");
  EXPECT_LE(L()->GetTime(), 0.0f) << "a movie has no time of its own";
  Key(Logos::kKeyEscape);
  Run(0.02f);
  EXPECT_EQ(Shown(), "colors.mkv") << "not before 0.5 s";
  // Both movies have the same file name, so Shown cannot tell them apart; the frames can. Holding
  // the first also keeps its address from being reused by the second.
  ahead::tRefPtr<ahead::GuiWidget> first(L()->GetFrame());
  Run(0.5f);
  Key(Logos::kKeyEscape);
  Run(0.01f);
  ASSERT_NE(L()->GetFrame(), first.Get()) << "Escape ends the movie at once";
  EXPECT_EQ(Shown(), "colors.mkv");
  // The second plays to its end.
  for (int i = 0; i < 400 && Shown() == "colors.mkv"; ++i) {
    // The clock goes on by 50 for each update of 0.05 s, keeping the two in step. After 400
    // passes, 20 s, the loop gives up, so a movie that never ends fails the check below instead of
    // hanging.
    movietest::ManualMovieClock::Now() += 50;
    root->Update(1.0f, 0.05f);
    screen->Draw(0.0f, 0.0f, 1.0f, 1.0f);  // a movie plays from its first drawing
  }
  EXPECT_EQ(Shown(), "logo_a.tga");
}

struct BadCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string document;
  const char* trace;  // a fragment the trace must hold, or ""
};

class LogosBadInput : public LogosTest, public ::testing::WithParamInterface<BadCase> {};

std::string Repeat(const std::string& item, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += item;
  return out;
}

// Each ends with one "logos_end" in bounded time, the player skipping whatever waits
// for a skip; a missing or broken file ends at the first update.
TEST_P(LogosBadInput, EndsWithATrace) {
  // Opened before the widget is made, so that complaints about loading are caught as well as those
  // from the updates.
  testutil::TraceCapture trace;
  // Written directly and not through Start, which would wrap the text in a sound root element and
  // spoil the cases about the root.
  WriteText("logos.xml", GetParam().document);
  logos = Make("Logos", "logos.xml");
  ASSERT_NE(L(), nullptr);
  // The bound is 20000 x 0.25 = 5000 s of sequence time, so even the huge times must be cut to
  // less than that.
  for (int i = 0; i < 20000 && !L()->HasEnded(); ++i) {
    Key(Logos::kKeyEscape);
    root->Update(1.0f, 0.25f);
  }
  EXPECT_TRUE(L()->HasEnded());
  EXPECT_EQ(log->notes, std::vector<std::string>{"logos_end"});
  // An empty fragment asks for nothing; the case then only has to end.
  if (*GetParam().trace) {
    EXPECT_TRUE(trace.Contains(GetParam().trace)) << trace.All();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, LogosBadInput,
    ::testing::Values(
        BadCase{"Empty", "<logos/>", ""}, BadCase{"NoRoot", "", "unable to load"},
        BadCase{"Malformed", "<logos><image file=\"a\"></logos>", "unable to load"},
        BadCase{"TooDeep", Repeat("<a>", 300) + Repeat("</a>", 300), "nested too deeply"},
        BadCase{"NaNTimes", "<logos><image file=\"logo_a.tga\" time=\"nan\" mintime=\"inf\"/></logos>",
                "is no time"},
        BadCase{"NegativeTimes", "<logos><image time=\"-5\" mintime=\"-1\"/></logos>", "is no time"},
        BadCase{"HugeTimes", "<logos><image time=\"1e30\" mintime=\"1e30\"/></logos>", "cut to"},
        BadCase{"UnknownItemsWaitForASkip", "<logos><what/><movie/><movie file=\"none.bik\"/></logos>",
                "Unable to init video"},
        BadCase{"ThousandsOfItems",
                "<logos>" + Repeat("<image time=\"0.1\" mintime=\"0\"/>", 3000) + "</logos>", ""}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(LogosTest, WithoutAParentNothingIsSentAndWithoutXmlNothingIsMade) {
  WriteText("logos.xml", "<logos><image file=\"logo_a.tga\" time=\"0.1\"/></logos>");
  gamescreens::Props props;
  props.String("xml", "logos.xml").Float("xsize", 100.0f).Float("ysize", 100.0f);
  ahead::tRefPtr<ahead::GuiWidget> alone = ahead::CreateGuiElementFromObject("Logos", props.Get(), nullptr);
  ASSERT_TRUE(alone);
  // 100 x 0.05 = 5 s, far more than the picture's 0.1 s.
  for (int i = 0; i < 100; ++i) alone->Update(1.0f, 0.05f);
  EXPECT_TRUE(dynamic_cast<Logos*>(alone.Get())->HasEnded());
  // The log listens on the screen, and this widget was made without a parent, so its end has no
  // way there.
  EXPECT_TRUE(log->notes.empty());
  gamescreens::Props none;
  // "xml" is present but is a number, which counts as no document: no widget is made at all.
  none.Int("xml", 3);
  EXPECT_FALSE(ahead::CreateGuiElementFromObject("Logos", none.Get(), root.Get()));
  gamescreens::Props outside;
  // Unlike a missing "xml", a path that climbs out of the data folder still gives a widget, only
  // without items.
  outside.String("xml", "../logos.xml");
  testutil::TraceCapture trace;
  ahead::tRefPtr<ahead::GuiWidget> refused =
      ahead::CreateGuiElementFromObject("Logos", outside.Get(), root.Get());
  ASSERT_TRUE(refused) << "a document that does not load leaves the sequence empty";
  EXPECT_TRUE(trace.Contains("is no file of the data folder"));
}

}  // namespace

}  // namespace logos_test
