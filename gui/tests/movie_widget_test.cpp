// The movie widget over the platform's player and the test movies: fitting the
// rectangle to the movie, drawing its frames, the end announced once, looping, and the
// set-up's refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gui/gui_movie.h"
#include "gui/tests/picture_fixture.h"
#include "platform/movie_player.h"
#include "platform/tests/movie_clock.h"

namespace movie_widget_test {

namespace {

using ahead::GuiMovie;
using ahead::GuiWidget;
using ahead::tRefPtr;
using guitest::Num;
using guitest::Str;

// A reference to the manual clock's own counter: adding to it is how the tests let time pass for
// the player.
uint64_t& g_now = movietest::ManualMovieClock::Now();

class MovieWidget : public guitest::PictureTest {
 protected:
  // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be checked
  // here before going on. The clock is in place before any movie opens, and the folder change lets
  // tests name movies by file name alone.
  void SetUp() override {
    PictureTest::SetUp();
    if (HasFatalFailure()) return;
    clock.emplace();
    std::filesystem::current_path(QUARVEL_TEST_MOVIES);
    root = new GuiWidget;
    log = new guitest::EventLog;
    root->AddListener(log.Get());
  }
  void TearDown() override {
    // The widgets and their players go first, while the clock they run on still exists; the device
    // goes last.
    root.Reset();
    clock.reset();
    PictureTest::TearDown();
  }
  // Creates the movie under root, whose listener records the events in log. A refused set-up gives
  // a null pointer.
  tRefPtr<GuiWidget> Make(std::vector<ahead::GuiPair> pairs) {
    pairs.insert(pairs.begin(), {"type", Str("Movie")});
    return ahead::CreateGuiElement(root.Get(), pairs);
  }

  // Optional so that SetUp and TearDown decide exactly when the clock exists.
  std::optional<movietest::ManualMovieClock> clock;
  tRefPtr<GuiWidget> root;
  tRefPtr<guitest::EventLog> log;
};

struct FitCase {
  const char* label;
  float w, h;
  bool aspectFalse;
  float wantX, wantY, wantW, wantH;
};

class MovieFit : public MovieWidget, public ::testing::WithParamInterface<FitCase> {};

// "numbered.mkv" is 64 x 48, the shape of 640 x 480.
TEST_P(MovieFit, KeepsTheMoviesShape) {
  const FitCase& c = GetParam();
  std::vector<ahead::GuiPair> pairs = {
      {"movie", Str("numbered.mkv")}, {"xsize", Num(c.w)}, {"ysize", Num(c.h)}};
  // The property is passed only to switch the fitting off; the other cases rely on its default.
  if (c.aspectFalse) pairs.push_back({"aspect", guitest::Bool(false)});
  tRefPtr<GuiWidget> w = Make(pairs);
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->GetFloatValue("xpos", -1), c.wantX, 0.01);
  EXPECT_NEAR(w->GetFloatValue("ypos", -1), c.wantY, 0.01);
  EXPECT_NEAR(w->GetXSize(), c.wantW, 0.01);
  EXPECT_NEAR(w->GetYSize(), c.wantH, 0.01);
}

const FitCase kFitCases[] = {
    {"WiderWidgetNarrowsAndCentres", 800, 400, false, 133.33f, 0, 533.33f, 400},
    {"AspectFalseKeepsTheSize", 800, 400, true, 0, 0, 800, 400},
    {"TallerWidgetLowersAndCentres", 800, 900, false, 0, 150, 800, 600},
    {"SameShapeUnchanged", 128, 96, false, 0, 0, 128, 96},
    {"NoSizeTakesTheMovies", 0, 0, false, 0, 0, 64, 48},
    {"OneSideTakesTheMovies", 0, 96, false, 0, 24, 64, 48},
};
INSTANTIATE_TEST_SUITE_P(Movies, MovieFit, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MovieWidget, PlaysFromTheFirstDrawingAndAnnouncesTheEndOnce) {
  tRefPtr<GuiWidget> w = Make({{"movie", Str("numbered.mkv")}});
  ASSERT_TRUE(w);
  auto* widget = static_cast<GuiMovie*>(w.Get());
  EXPECT_EQ(widget->GetPlayer()->GetState(), uint32_t(BinkVideoPlayer::WAITING));
  // Updating alone neither starts the movie nor reports anything; the first Draw does the
  // starting.
  root->Update(1, 0.1f);
  EXPECT_EQ(log->Take(), "");
  root->Draw(0, 0, 1, 1);
  Read();
  // The mask keeps the green channel, so 0x8000 is half brightness.
  EXPECT_GT(At(4, 12) & 0xFF00, 0x8000u) << "frame 1 shows bit 0";
  EXPECT_LT(At(12, 12) & 0xFF00, 0x8000u);
  EXPECT_EQ(widget->GetFrame(), 1u);
  // Goes on well past the end, so that an end announced again on later updates would show up in
  // the log.
  for (int i = 0; i < 40; ++i) {
    g_now += 100;
    root->Update(1, 0.1f);
    root->Draw(0, 0, 1, 1);
  }
  EXPECT_EQ(widget->GetPlayer()->GetState(), uint32_t(BinkVideoPlayer::FINISHED));
  EXPECT_EQ(log->Take(), "finished");
}

TEST_F(MovieWidget, LoopPresentLoopsWhateverItsValue) {
  // The property is there but false, and the movie still loops: its presence counts, not its
  // value. Unlike the movie above, this one plays before anything is drawn.
  tRefPtr<GuiWidget> w = Make({{"movie", Str("colors.mkv")}, {"loop", guitest::Bool(false)}});
  ASSERT_TRUE(w);
  auto* widget = static_cast<GuiMovie*>(w.Get());
  EXPECT_EQ(widget->GetPlayer()->GetLoopMode(), uint32_t(BinkVideoPlayer::LOOP));
  EXPECT_EQ(widget->GetPlayer()->GetState(), uint32_t(BinkVideoPlayer::PLAYING)) << "starts at once";
  for (int i = 0; i < 60; ++i) {
    g_now += 100;
    root->Update(1, 0.1f);
    root->Draw(0, 0, 1, 1);
  }
  EXPECT_EQ(widget->GetPlayer()->GetState(), uint32_t(BinkVideoPlayer::PLAYING));
  EXPECT_EQ(log->Take(), "");
}

// An empty error means that the set-up refuses without reporting anything.
struct RefusalCase {
  const char* label;
  std::vector<ahead::GuiPair> pairs;
  const char* error;
};

class MovieRefusals : public MovieWidget, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MovieRefusals, GiveNoWidget) {
  EXPECT_FALSE(Make(GetParam().pairs));
  // A refused movie must not leave a half-made widget under root.
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  EXPECT_EQ(TakeError(), GetParam().error);
}

// Names that are absent, too short or not strings are turned down silently; the others get as far
// as opening the video and report the name. The path with ".." is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Movies, MovieRefusals,
    ::testing::Values(
        RefusalCase{"NoName", {}, ""}, RefusalCase{"ShortName", {{"movie", Str("ab")}}, ""},
        RefusalCase{"NameNotAString", {{"movie", Num(12345)}}, ""},
        RefusalCase{"Missing",
                    {{"movie", Str("missing.bik")}},
                    "GuiMovie::Init - Unable to init video 'missing.bik'"},
        RefusalCase{"NotAMovie", {{"movie", Str("made")}}, "GuiMovie::Init - Unable to init video 'made'"},
        RefusalCase{"OutsideTheFolder",
                    {{"movie", Str("../test_movies/colors.mkv")}},
                    "GuiMovie::Init - Unable to init video '../test_movies/colors.mkv'"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace movie_widget_test
