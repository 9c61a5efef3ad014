// Texture sets and sprites over the fixture pictures: which files a name loads, the
// animation step (its huge, endless and broken steps too), piece geometry, drawing read
// back, masked hits, the cursor images made of sets, and the sprite's set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gui/gui_sprite.h"
#include "gui/gui_texture.h"
#include "gui/gui_texture_set.h"
#include "gui/tests/picture_fixture.h"
#include "platform/cursor_mgr.h"
#include "script/run/named.h"

namespace texture_set_test {

namespace {

using ahead::GuiSprite;
using ahead::GuiTextureSet;
using ahead::GuiWidget;
using ahead::tRefPtr;
using guitest::Num;
using guitest::Str;

class TextureSet : public guitest::PictureTest {};

// `mode` also gives the expected result of Load: NONE means that the name loads nothing and Load
// returns false.
struct LoadCase {
  const char* label;
  const char* name;
  int32_t mode;
  size_t textures;
};

class TextureSetLoad : public guitest::PictureTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(TextureSetLoad, FilesFollowTheName) {
  const LoadCase& c = GetParam();
  GuiTextureSet set;
  EXPECT_EQ(set.Load(c.name), c.mode != GuiTextureSet::NONE);
  EXPECT_EQ(set.GetMode(), c.mode);
  EXPECT_EQ(set.TextureCount(), c.textures);
}

// Names resolve against the fixtures folder, which PictureTest makes the current directory.
// Starting from a later frame still brings in the whole sequence: btn_S03 gives the same 6
// textures as btn_S00. A frame1 name in a folder of pieces loads the full set of nine or three,
// while a lone piece counts as a plain image.
const LoadCase kLoadCases[] = {
    {"AnimationBySuffix", "sets/btn_S00.tga", GuiTextureSet::ANIMATION, 6},
    {"AnimationFromALaterFrame", "sets/btn_S03.tga", GuiTextureSet::ANIMATION, 6},
    {"NineParts", "sets/nine/frame1.tga", GuiTextureSet::NINE_PARTS, 9},
    {"ThreeParts", "sets/three/frame1.tga", GuiTextureSet::THREE_PARTS, 3},
    {"OnePieceIsASingleImage", "sets/one/frame1.tga", GuiTextureSet::SINGLE, 1},
    {"MissingNameFallsBackToFrames", "sets/logo.tga", GuiTextureSet::ANIMATION, 2},
    {"SuffixWithoutDigitsIsAPlainImage", "sets/plain_S.tga", GuiTextureSet::SINGLE, 1},
    {"PlainImage", "sets/wide.tga", GuiTextureSet::SINGLE, 1},
    {"NothingThere", "sets/nothing.tga", GuiTextureSet::NONE, 0},
    {"NoDot", "sets/wide", GuiTextureSet::NONE, 0},
    {"DotFirst", ".tga", GuiTextureSet::NONE, 0},
    {"Empty", "", GuiTextureSet::NONE, 0},
    {"OutsideTheFolder", "../data/sets/wide.tga", GuiTextureSet::NONE, 0},
};
INSTANTIATE_TEST_SUITE_P(Names, TextureSetLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The step rule taken literally, one crossing at a time (for steps that stay small).
struct Reference {
  // Held as doubles: the hundreds of reflections in a long step then add far less rounding error
  // than floats would.
  double frame, fps;
  // Crossings left before the animation stops; 0 means endless.
  int32_t loops;
  bool bounce;
  // Moves the frame by dt * fps, then settles crossings until the frame is at least 0 and below
  // `count`. Returns whether the animation still runs. The sign of fps is the direction.
  bool Advance(double count, double dt) {
    // A finished run leaves loops at 0, which alone would mean endless, so fps 0 is what keeps it
    // stopped.
    if (fps == 0.0) return false;
    frame += dt * fps;
    // Each pass is one crossing. A bounce reflects once per pass, but the inner loops take all the
    // wraps of a step together, so a wrapping step uses up one loop however far it goes.
    while (frame >= count || frame < 0.0) {
      // The crossing that uses up the last loop neither wraps nor bounces. It parks the frame on
      // the end just crossed: with loops 1 and five frames, 4 + 1.2 = 5.2 stops on 4, and anything
      // below zero stops on 0.
      if (loops > 0 && --loops == 0) {
        frame = frame >= count ? count - 1.0 : 0.0;
        fps = 0.0;
        return false;
      }
      // With five frames a bounce at the top maps 5 to 4, and one at the bottom maps -0.5 to 0.5.
      // A long step can land beyond the opposite end, which the next pass counts as another
      // crossing.
      if (bounce) {
        if (frame >= count)
          frame = 2.0 * count - frame - 1.0;
        else
          frame = -frame;
        fps = -fps;
      } else if (frame >= count) {
        while (frame >= count) frame -= count;
      } else {
        while (frame < 0.0) frame += count;
      }
    }
    return true;
  }
};

// The set is given fps, bounce, loops and the start frame, then takes a single step of dt seconds.
// A negative fps runs backwards.
struct StepCase {
  const char* label;
  float fps;
  bool bounce;
  int32_t loops;
  float start;
  float dt;
};

class TextureSetStep : public guitest::PictureTest, public ::testing::WithParamInterface<StepCase> {};

// Five frames; the set must end where the rule, crossing by crossing, ends.
TEST_P(TextureSetStep, MatchesTheRuleCrossingByCrossing) {
  const StepCase& c = GetParam();
  GuiTextureSet set;
  ASSERT_TRUE(set.Load("sets/five_S00.tga"));
  ASSERT_EQ(set.TextureCount(), 5u);
  set.SetAnimation(c.fps, c.bounce, c.loops);
  set.SetFrame(c.start);
  // The reference starts from the same values as the set and supplies the expected results, so the
  // table lists none.
  Reference ref{c.start, c.fps, c.loops, c.bounce};
  const bool expected = ref.Advance(5.0, c.dt);
  EXPECT_EQ(set.Advance(c.dt), expected);
  // The frame gets a tolerance because float and double round differently. fps can only keep its
  // size, change sign or become 0, and loops is a whole number, so both must match exactly.
  EXPECT_NEAR(set.GetFrame(), ref.frame, 1e-3);
  EXPECT_EQ(set.GetFps(), float(ref.fps));
  EXPECT_EQ(set.GetLoops(), ref.loops);
}

// In the long forward cases frame 2 moves by 10 * 123.47 to 1236.7. Bounces alternate between the
// end and the start, so 7 loops run out on frame 4 and 8 loops on frame 0. Each pair of bounces
// takes off 9 frames; 274 crossings bring 1236.7 down to 3.7, so 500 loops leave 226. A wrapping
// step costs one loop, so 300 leave 299. In the last two cases 0 + 5 lands exactly on the count,
// which is already a crossing: it wraps to 0 or bounces to 4.
const StepCase kStepCases[] = {
    {"InsideTheFrames", 10, false, 0, 1.0f, 0.15f},
    {"BounceOverTheEnd", 10, true, 0, 4.0f, 0.12f},  // 5.2 -> 3.8, backwards
    {"WrapOverTheEnd", 10, false, 0, 4.0f, 0.12f},
    {"WrapBelowZero", -10, false, 0, 0.5f, 0.1f},
    {"BounceBelowZero", -10, true, 0, 0.5f, 0.1f},
    {"LoopsTwoFirstWrapGoesOn", 10, false, 2, 4.0f, 0.12f},
    {"LoopsOneStopsOnTheLastFrame", 10, false, 1, 4.0f, 0.12f},
    {"LoopsOneBackwardsStopsOnTheFirst", -10, false, 1, 0.5f, 0.1f},
    {"ManyWrapsAtOnce", 10, false, 0, 2.0f, 123.47f},
    {"ManyBouncesAtOnce", 10, true, 0, 2.0f, 123.47f},
    {"ManyBouncesBackwards", -10, true, 0, 2.0f, 57.31f},
    {"ManyWrapsBackwards", -7, false, 0, 2.0f, 57.31f},
    {"BouncesRunOutOverTheEnd", 10, true, 7, 2.0f, 123.47f},
    {"BouncesRunOutAtTheStart", 10, true, 8, 2.0f, 123.47f},
    {"BouncesRunOutBackwards", -10, true, 9, 2.0f, 57.31f},
    {"LoopsLeftAfterManyBounces", 10, true, 500, 2.0f, 123.47f},
    {"LoopsLeftAfterManyWraps", 10, false, 300, 2.0f, 123.47f},
    {"WrapsRunOut", 10, false, 100, 2.0f, 123.47f},
    {"ExactlyOnTheEnd", 10, false, 0, 0.0f, 0.5f},
    {"BounceExactlyOnTheEnd", 10, true, 0, 0.0f, 0.5f},
};
INSTANTIATE_TEST_SUITE_P(Steps, TextureSetStep, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TextureSet, HugeAndBrokenStepsEndAtOnce) {
  GuiTextureSet set;
  ASSERT_TRUE(set.Load("sets/five_S00.tga"));
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Endless: still running, on a frame.
  for (bool bounce : {false, true}) {
    // The step covers 1e31 frames. Taking 5 off such a float does not change it, so a loop like
    // the one in Reference would never finish. Only the range is checked, since rounding leaves no
    // exact frame to expect.
    set.SetAnimation(10, bounce, 0);
    EXPECT_TRUE(set.Advance(1e30f));
    EXPECT_GE(set.GetFrame(), 0.0f);
    EXPECT_LT(set.GetFrame(), 5.0f);
  }
  // Counted loops run out within one huge step, on the end the last crossing reached
  // (a wrap is one crossing however far it goes).
  set.SetAnimation(1e30f, false, 1);
  // One loop means that the first crossing already stops the animation, on the last frame.
  EXPECT_FALSE(set.Advance(1.0f));
  EXPECT_EQ(set.GetFrame(), 4.0f);
  EXPECT_EQ(set.GetFps(), 0.0f);
  // The stop above left fps at 0; SetAnimation gives the set a new rate and a new loop count.
  set.SetAnimation(10, true, 4);
  EXPECT_FALSE(set.Advance(1e30f));
  EXPECT_EQ(set.GetFrame(), 0.0f) << "the fourth crossing is at the start";
  // Steps that are not numbers stop the animation where it is.
  for (float bad : {nan, inf, -inf}) {
    // Each round sets the rate again because the round before left it at 0. Frame 2 is neither
    // end, so a stop by the loop rule, on 0 or 4, would show.
    set.SetAnimation(10, false, 0);
    set.SetFrame(2.0f);
    EXPECT_FALSE(set.Advance(bad));
    EXPECT_EQ(set.GetFps(), 0.0f);
    EXPECT_EQ(set.GetFrame(), 2.0f);
    EXPECT_FALSE(set.Advance(0.1f)) << "stays stopped";
  }
  set.SetAnimation(nan, false, 0);
  EXPECT_FALSE(set.Advance(0.1f));
  set.SetAnimation(inf, false, 0);
  EXPECT_FALSE(set.Advance(0.0f)) << "an endless rate times nothing is no frame";
  set.SetAnimation(0, false, 0);
  EXPECT_FALSE(set.Advance(0.1f)) << "fps 0 does not run";
  GuiTextureSet still;
  ASSERT_TRUE(still.Load("sets/wide.tga"));
  EXPECT_FALSE(still.Advance(0.1f)) << "only animations run";
}

TEST_F(TextureSet, LoopsTwoWrapsOnceThenStops) {
  GuiTextureSet set;
  ASSERT_TRUE(set.Load("sets/five_S00.tga"));
  // The first step goes from 0 to 5.2, wraps to 0.2 and uses one of the two loops. The next
  // reaches 3.2. The third would reach 6.2, and that second crossing stops the animation on frame
  // 4.
  set.SetAnimation(10, false, 2);
  EXPECT_TRUE(set.Advance(0.52f));
  EXPECT_NEAR(set.GetFrame(), 0.2f, 1e-4);
  EXPECT_TRUE(set.Advance(0.3f));
  EXPECT_FALSE(set.Advance(0.3f));
  EXPECT_EQ(set.GetFrame(), 4.0f);
  EXPECT_FALSE(set.Advance(0.3f));
  EXPECT_EQ(set.GetFrame(), 4.0f) << "stays on its end frame";
}

TEST_F(TextureSet, FramesAndAnimationProperties) {
  GuiTextureSet set;
  ASSERT_TRUE(set.Load("sets/five_S00.tga"));
  // SetFrame takes values from 0 up to but not including the frame count. For others it keeps the
  // old frame, so 5.0 and -0.5 both leave 2.5.
  set.SetFrame(2.5f);
  EXPECT_EQ(set.GetFrame(), 2.5f);
  set.SetFrame(5.0f);
  EXPECT_EQ(set.GetFrame(), 2.5f) << "the frame count itself is no frame";
  set.SetFrame(-0.5f);
  EXPECT_EQ(set.GetFrame(), 2.5f);
  // Frame 2.5 shows texture 2: the fraction is dropped.
  EXPECT_EQ(set.GetCurrentTexture(), set.GetTexture(2)->GetD3DTexture());

  tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  props->GetOrCreateMember("ani_fps")->SetFloat(5.0f);
  props->GetOrCreateMember("ani_bounce")->SetBool(true);
  props->GetOrCreateMember("ani_loops")->SetInt(2);
  props->GetOrCreateMember("ani_tile")->SetFloat(3.0f);
  set.ReadAnimation(*props);
  EXPECT_EQ(set.GetFps(), 5.0f);
  EXPECT_TRUE(set.GetBounce());
  EXPECT_EQ(set.GetLoops(), 2);
  EXPECT_EQ(set.GetFrame(), 3.0f);
  // ReadAnimation does not hold on to the old frame: a refused tile leaves 0, not the 3 from the
  // earlier read.
  props->GetOrCreateMember("ani_tile")->SetFloat(5.0f);
  set.ReadAnimation(*props);
  EXPECT_EQ(set.GetFrame(), 0.0f) << "a tile past the frames is ignored";
  // Without properties the defaults come back: 10 fps, no bounce, endless. Values from an earlier
  // read do not linger.
  tRefPtr<CSS::t_Named> none(new CSS::t_Named);
  set.ReadAnimation(*none);
  EXPECT_EQ(set.GetFps(), 10.0f);
  EXPECT_FALSE(set.GetBounce());
  EXPECT_EQ(set.GetLoops(), 0);
}

TEST_F(TextureSet, NaturalSizesAndNinePartGeometry) {
  GuiTextureSet nine, three, anim, colour, none;
  ASSERT_TRUE(nine.Load("sets/nine/frame0.tga"));
  ASSERT_TRUE(three.Load("sets/three/frame0.tga"));
  ASSERT_TRUE(anim.Load("sets/btn_S00.tga"));
  colour.SetColour(0xFF00FF00);
  // No size is negative, so the first checks would notice a call that wrote nothing.
  float w = -1, h = -1;
  EXPECT_TRUE(nine.GetNaturalSize(w, h));
  EXPECT_EQ(w, 12.0f);  // columns 4, 2, 6
  EXPECT_EQ(h, 10.0f);  // rows 3, 2, 5
  three.GetNaturalSize(w, h);
  EXPECT_EQ(w, 15.0f);
  EXPECT_EQ(h, 6.0f) << "the tallest of the three";
  anim.GetNaturalSize(w, h);
  EXPECT_EQ(w, 8.0f);
  colour.GetNaturalSize(w, h);
  EXPECT_EQ(w, 0.0f);
  none.GetNaturalSize(w, h);
  EXPECT_EQ(h, 0.0f);

  struct Expect {
    int piece;
    float x, y, w, h;
  };
  // 30 x 20: the middle column and row stretch.
  const Expect pieces[] = {{0, 0, 0, 4, 3},  {1, 4, 0, 20, 3},  {2, 24, 0, 6, 3},
                           {3, 0, 3, 4, 12}, {4, 4, 3, 20, 12}, {5, 24, 3, 6, 12},
                           {6, 0, 15, 4, 5}, {7, 4, 15, 20, 5}, {8, 24, 15, 6, 5}};
  // Pieces are numbered row by row. Corners keep their picture size and the middle takes the rest:
  // 30 - 4 - 6 = 20 across and 20 - 3 - 5 = 12 down. The right column therefore starts at 24 and
  // the bottom row at 15.
  for (const Expect& e : pieces) {
    const GuiTextureSet::Piece p = nine.GetPiece(e.piece, 30, 20);
    EXPECT_EQ(p.x, e.x) << e.piece;
    EXPECT_EQ(p.y, e.y) << e.piece;
    EXPECT_EQ(p.width, e.w) << e.piece;
    EXPECT_EQ(p.height, e.h) << e.piece;
  }
}

TEST_F(TextureSet, HitsFollowPiecesAndMasks) {
  GuiTextureSet nine;
  ASSERT_TRUE(nine.Load("sets/nine/frame0.tga"));
  // `unmasked` is the answer from the piece rectangles alone, `masked` the answer once pick masks
  // exist. The point 5, 4 is pixel 1, 1 of the centre piece, which starts at 4, 3; that pixel lies
  // in the clear column, so only the unmasked test hits.
  struct Case {
    const char* label;
    int x, y;
    bool unmasked, masked;
  };
  // The centre piece (2 x 2 picture at 4, 3, stretched to 20 x 12) is clear in its
  // right column; masks are read in picture pixels. Pieces include both their edges, so
  // the centre's first column belongs to the piece on its left.
  const Case cases[] = {
      {"corner", 1, 1, true, true},
      {"far corner edge included", 30, 20, true, true},
      {"outside", 31, 5, false, false},
      {"shared edge goes to the earlier piece", 4, 4, true, true},
      {"centre clear column", 5, 4, true, false},
      {"centre past the picture", 10, 4, true, false},
      {"bottom right piece", 27, 17, true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(nine.HitTest(30, 20, c.x, c.y), c.unmasked) << c.label;
  // Loading does not build the masks; until this call HitTest goes by rectangles, as the loop
  // above expects.
  nine.BuildPickMasks();
  for (const Case& c : cases) EXPECT_EQ(nine.HitTest(30, 20, c.x, c.y), c.masked) << c.label << " (masked)";
  GuiTextureSet colour, none;
  // Even a fully transparent colour is hit, and far outside the 1 x 1 size passed in.
  colour.SetColour(0);
  EXPECT_TRUE(colour.HitTest(1, 1, 500, 500)) << "a colour is hit everywhere";
  EXPECT_FALSE(none.HitTest(10, 10, 1, 1));
}

TEST_F(TextureSet, DrawsPiecesFramesAndColours) {
  GuiTextureSet nine, anim, colour;
  ASSERT_TRUE(nine.Load("sets/nine/frame0.tga"));
  ASSERT_TRUE(anim.Load("sets/btn_S00.tga"));
  // The arguments are position, size, scale and alpha. The set covers 10 to 70 across; less the
  // 4-pixel left and 6-pixel right columns, the centre runs from 14 to 64. Its two texel centres
  // lie at 26.5 and 51.5, where the checks below sample it; between them filtering may blend the
  // clear and opaque halves.
  nine.Draw(10, 10, 60, 40, 1.0f, 1.0f);
  anim.SetFrame(2.0f);
  anim.Draw(100, 10, 8, 8, 2.0f, 1.0f);  // 16 x 16 on screen
  // White at alpha 0x80, drawn at half alpha, leaves 0x40 in each channel over black.
  colour.SetColour(0x80FFFFFF);
  colour.Draw(150, 10, 10, 10, 1.0f, 0.5f);
  Read();
  EXPECT_TRUE(Near(At(11, 11), 0xFF0000)) << "top left corner";
  EXPECT_TRUE(Near(At(68, 11), 0x0000FF)) << "top right corner";
  EXPECT_TRUE(Near(At(40, 11), 0x00FF00)) << "top edge stretched";
  EXPECT_TRUE(Near(At(11, 30), 0xFFFF00)) << "left edge";
  // The centre's two texels stretch over 50 pixels: their centres land a quarter in.
  EXPECT_TRUE(Near(At(26, 30), 0x00FFFF)) << "opaque half of the centre";
  EXPECT_TRUE(Near(At(51, 30), 0x000000)) << "clear half of the centre";
  EXPECT_TRUE(Near(At(68, 48), 0xFF0000)) << "bottom right corner";
  EXPECT_TRUE(Near(At(114, 24), 0x0000FF)) << "frame 2, scaled";
  EXPECT_TRUE(Near(At(117, 27), 0x000000)) << "scale 2 ends at 16 pixels";
  EXPECT_TRUE(Near(At(155, 15), 0x404040, 1)) << "alpha 0x80 at half: 0x40 " << std::hex << At(155, 15);
}

// A cursor image that holds no texture, so it can stay in the manager after the device is gone.
class NoImage : public win32dx9::i_CursorImage {
 public:
  gpu::Texture* GetFrameTexture() override { return nullptr; }
  int32_t GetFrame() const override { return 0; }
  void StartAnimation(float, bool, int32_t) override {}
  bool UpdateAnimation(float, float) override { return false; }
};

TEST_F(TextureSet, CursorImagesAreTextureSets) {
  // AddCursor gets its pictures through the installed loader, so this comes first. A picture that
  // cannot be loaded makes AddCursor return false.
  ahead::InstallCursorImageLoader();
  win32dx9::cl_CursorMgr& cursors = win32dx9::GetCursorMgr();
  EXPECT_FALSE(cursors.AddCursor("gone", "sets/nothing.tga", 0, 0, 10, false, 0));
  ASSERT_TRUE(cursors.AddCursor("spin", "sets/five_S00.tga", 1, 2, 10, false, 0));
  ASSERT_TRUE(cursors.AddCursor("once", "sets/five_S00.tga", 0, 0, 10, false, 1));
  ASSERT_TRUE(cursors.AddCursor("still", "sets/wide.tga", 0, 0, 10, false, 0));
  // The second name is the transition: it becomes current at once, and the first waits as the
  // follow-up until the transition's animation ends.
  cursors.SetCursor("spin", "once");
  ASSERT_NE(cursors.GetCurrent(), nullptr);
  win32dx9::i_CursorImage* once = cursors.GetCurrent()->image.Get();
  // 0.25 s at 10 fps gives frame 2.5, reported as the whole frame 2. The next 0.3 s would reach
  // 5.5, past the five frames; that uses up the one loop and hands over to the follow-up.
  cursors.Update(1.0f, 0.25f);
  EXPECT_EQ(once->GetFrame(), 2);
  EXPECT_EQ(cursors.GetFollowUp() != nullptr, true) << "the transition still plays";
  cursors.Update(1.0f, 0.3f);  // past the end of its one loop
  EXPECT_EQ(cursors.GetFollowUp(), nullptr);
  ASSERT_NE(cursors.GetCurrent(), nullptr);
  win32dx9::i_CursorImage* spin = cursors.GetCurrent()->image.Get();
  EXPECT_NE(spin, once);
  EXPECT_NE(spin->GetFrameTexture(), nullptr);
  // Five seconds in all, or 50 frames: ten trips through the five pictures.
  for (int i = 0; i < 20; ++i) cursors.Update(1.0f, 0.25f);
  EXPECT_EQ(cursors.GetCurrent()->image.Get(), spin) << "an endless animation never ends";
  cursors.SetCursor(nullptr);
  // The manager lives on after this device: its cursors give their pictures back.
  win32dx9::SetCursorImageLoader([](const char*) -> win32dx9::i_CursorImage* { return new NoImage; });
  // Adding a known name again replaces its picture, here with one that holds no texture.
  for (const char* name : {"spin", "once", "still"}) cursors.AddCursor(name, "none", 0, 0, 0, false, 0);
  // The loader making NoImage objects is meant for this test only, so it is taken out again.
  win32dx9::SetCursorImageLoader(nullptr);
}

// ---- sprites ----------------------------------------------------------------------------

TEST_F(TextureSet, SpriteTakesTheNaturalSizeForMissingDimensions) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  tRefPtr<GuiWidget> sprite = ahead::CreateGuiElement(
      root.Get(),
      {{"type", Str("Sprite")}, {"texture", Str("sets/wide.tga")}, {"xsize", Num(0)}, {"ysize", Num(50)}});
  ASSERT_TRUE(sprite);
  // An xsize of 0 counts as missing and takes the picture's width, 64. The given ysize of 50
  // stays, so the width is not scaled to match it.
  EXPECT_EQ(sprite->GetXSize(), 64.0f);
  EXPECT_EQ(sprite->GetYSize(), 50.0f);
  EXPECT_EQ(TakeError(), "");
}

struct SpriteErrorCase {
  const char* label;
  std::vector<ahead::GuiPair> pairs;
  const char* error;
};

class SpriteErrors : public guitest::PictureTest, public ::testing::WithParamInterface<SpriteErrorCase> {};

TEST_P(SpriteErrors, GiveTheirMessageAndNoWidget) {
  const SpriteErrorCase& c = GetParam();
  // The type is the same for all cases and goes first; `c.pairs` holds only what differs.
  std::vector<ahead::GuiPair> pairs = {{"type", Str("Sprite")}};
  pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
  tRefPtr<GuiWidget> root(new GuiWidget);
  EXPECT_FALSE(ahead::CreateGuiElement(root.Get(), pairs));
  // A sprite that failed to set up must not stay behind as a child of its parent.
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  // TakeError also fails the test when more than one line was logged, so each failure must be
  // reported once.
  EXPECT_EQ(TakeError(), c.error);
}

// A texture value that is not a string gets the same message as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Sprites, SpriteErrors,
    ::testing::Values(
        SpriteErrorCase{"EmptyTexture", {{"texture", Str("")}}, "GuiSprite::Init - texture string is empty"},
        SpriteErrorCase{
            "NumberAsTexture", {{"texture", Num(3)}}, "GuiSprite::Init - texture string is empty"},
        SpriteErrorCase{"MissingPicture",
                        {{"texture", Str("sets/nothing.tga")}},
                        "GuiSprite::Init - Unable to load texture 'sets/nothing.tga'"},
        SpriteErrorCase{"NeitherTextureNorColour",
                        {{"xsize", Num(5)}},
                        "GuiSprite::Init - no 'texture' or 'color' defined at create sprite"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TextureSet, SpriteHoverLookAndAnimation) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  tRefPtr<GuiWidget> widget = ahead::CreateGuiElement(root.Get(), {{"type", Str("Sprite")},
                                                                   {"texture", Str("sets/btn_S00.tga")},
                                                                   {"hover", Str("sets/wide.tga")},
                                                                   {"xpos", Num(10)},
                                                                   {"ysize", Num(8)},
                                                                   {"xsize", Num(8)}});
  ASSERT_TRUE(widget);
  // The cast relies on the type name Sprite creating a GuiSprite.
  auto* sprite = static_cast<GuiSprite*>(widget.Get());
  ASSERT_NE(sprite->GetHoverSet(), nullptr);
  EXPECT_TRUE(sprite->IsPickable()) << "a hover look makes the sprite pickable";
  root->Update(1.0f, 0.25f);  // 10 fps: frame 2.5
  EXPECT_TRUE(sprite->IsAnimating());
  EXPECT_EQ(sprite->GetTextureSet().GetFrame(), 2.5f);
  // Replaces the default run of 10 fps. The frame is then set by hand, and with no Update before
  // the drawing, frame 1 is certain to be the one sampled.
  EXPECT_TRUE(sprite->InitAnimation(4, true, 1));
  sprite->SetAnimationFrame(1.0f);
  EXPECT_EQ(sprite->GetTextureSet().GetFrame(), 1.0f);
  root->Draw(0, 0, 1, 1);
  Read();
  EXPECT_TRUE(Near(At(13, 3), 0x00FF00)) << "frame 1";
  sprite->SetHover(true, 12, 3);
  // Wipes frame 1 off the target, so the next sample comes from the hover drawing alone.
  Clear();
  root->Draw(0, 0, 1, 1);
  Read();
  EXPECT_TRUE(Near(At(13, 3), 0xFFFF00)) << "the hover picture " << std::hex << At(13, 3);

  // A hover picture that is missing is reported; the sprite stays.
  tRefPtr<GuiWidget> plain = ahead::CreateGuiElement(
      root.Get(),
      {{"type", Str("Sprite")}, {"texture", Str("sets/wide.tga")}, {"hover", Str("sets/nothing.tga")}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(static_cast<GuiSprite*>(plain.Get())->GetHoverSet(), nullptr);
  EXPECT_EQ(TakeError(), "GuiSprite::Init - Unable to load hover texture 'sets/nothing.tga'");
}

TEST_F(TextureSet, HostileSpritePropertiesNeitherHangNorCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  tRefPtr<GuiWidget> root(new GuiWidget);
  const std::vector<std::vector<ahead::GuiPair>> hostile = {
      {{"xsize", Num(nan)}, {"ysize", Num(nan)}},
      {{"xsize", Num(1e9f)}, {"ysize", Num(1e9f)}},
      {{"ani_fps", Num(inf)}},
      {{"scale", Num(nan)}},
      {{"xpos", Num(-inf)}},
  };
  for (const auto& extra : hostile) {
    std::vector<ahead::GuiPair> pairs = {{"type", Str("Sprite")}, {"texture", Str("sets/nine/frame0.tga")}};
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    // Bad numbers do not stop creation. The sprite stays in the root after this handle goes, so
    // the Update, Draw and Pick calls below meet all of them.
    tRefPtr<GuiWidget> sprite = ahead::CreateGuiElement(root.Get(), pairs);
    ASSERT_TRUE(sprite);
    sprite->InitAnimation(inf, true, 0);
  }
  tRefPtr<GuiWidget> anim =
      ahead::CreateGuiElement(root.Get(), {{"type", Str("Sprite")}, {"texture", Str("sets/btn_S00.tga")}});
  ASSERT_TRUE(anim);
  // 1e38 times the 1e30 step below is beyond the float range, so the distance overflows to
  // infinity in float arithmetic.
  anim->InitAnimation(1e38f, true, 0);
  root->Update(1.0f, 1e30f);
  root->Update(1.0f, nan);
  root->Draw(0, 0, 1, 1);
  root->Pick(5, 5, GuiWidget::PICK_ANY);
  // Nothing is compared: getting here from the calls above is the result.
  SUCCEED();
}

}  // namespace

}  // namespace texture_set_test
