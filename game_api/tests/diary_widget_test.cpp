// The diary book on a real device (software OpenGL, offscreen window): leaves built
// from the session's diary, turned by notifications and page-gotos, items flowing from
// side to side, paper variants, and the turning leaf's quad read back in pixels.
#include <tinyxml.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/session.h"
#include "game/tests/stage_fixture.h"
#include "game_api/diary.h"
#include "game_api/diary_widget.h"
#include "game_api/game_widgets.h"
#include "gui/gui_picture_widgets.h"
#include "game_api/tests/scripted_device_fixture.h"
#include "gui/tests/gui_test_util.h"
#include "script/run/named.h"

namespace diary_widget_test {

namespace {

using gameapi::DiaryWidget;
using gameapi::GuiDiary;
using gameapi::GuiDiaryPage;

// Each test writes its pages as XML into the GuiDiary singleton, opens a book from them, drives it
// with notifications and updates, and then looks at the children of the right, left and turning
// stacks. Layouts and pages come before Open(), because the leaves are read straight after it. The
// current leaf and the layouts live in the singleton and outlast a book, so the fixture resets
// them on both ends. The flip tests go on from there: they hold one leaf at a fixed angle, draw
// the book and measure the pixels.
constexpr float kPi = 3.14159265f;

// A stream does not create directories, so the parents are made first; directories that already
// exist are left as they are.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A null parent counts as zero children, so a missing stack reads like an empty one.
size_t ChildCount(ahead::GuiWidget* parent) {
  size_t n = 0;
  for (ahead::GuiWidget* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNext()) ++n;
  return n;
}

std::vector<ahead::GuiWidget*> Children(ahead::GuiWidget* parent) {
  std::vector<ahead::GuiWidget*> out;
  for (ahead::GuiWidget* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNext()) out.push_back(c);
  return out;
}

// The last child of a stack is its uppermost leaf. Null means an empty stack or a last child that
// is not a diary page, so callers check before they dereference.
GuiDiaryPage* Top(ahead::GuiWidget* stack) {
  const std::vector<ahead::GuiWidget*> all = Children(stack);
  return all.empty() ? nullptr : dynamic_cast<GuiDiaryPage*>(all.back());
}

// A null widget, a missing member and a null string all read as "(none)", which keeps a null out
// of std::string and shows up plainly in a failed comparison.
std::string Text(ahead::GuiWidget* widget, const char* name) {
  const CSS::Var* cell = widget ? widget->Properties().FindMember(name) : nullptr;
  const char* text = cell ? cell->GetCString() : nullptr;
  return text ? text : "(none)";
}

class DiaryBookTest : public gameapitest::ScriptedDeviceTest {
 protected:
  void SetUp() override {
    ScriptedDeviceTest::SetUp();
    // A fatal failure inside the base SetUp returns only from that function, so without this check
    // the rest would run with no device.
    if (HasFatalFailure()) return;
    // Open() asks for "Diary" by name and items give their type as text, so the classes are
    // registered before a test creates an element.
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    RegisterGameWidgets(CSS::GetContext());
    // Paper of three variants, a plain one and a checker one split red | blue.
    const uint32_t tints[] = {0xFF804020, 0xFF208040, 0xFF204080};
    for (int v = 1; v <= 3; ++v)
      for (const char* side : {"front", "back"}) {
        // Taken by value into the lambda below. With v = 2 and side "back" the file is
        // diary/paper2_back.tga, which a layout reaches through the pattern "diary/paper%d_x": the
        // number replaces %d and the side replaces the final x.
        const uint32_t tint = tints[v - 1];
        WriteFile("diary/paper" + std::to_string(v) + "_" + side + ".tga",
                  guitest::Tga32(8, 8, [tint](int, int) { return tint; }));
      }
    for (const char* side : {"front", "back"})
      WriteFile(std::string("diary/plain_") + side + ".tga", guitest::Tga32(8, 8, [](int, int) { return 0xFFE0E0D0u; }));
    // The colour changes at column 64 of 128, exactly the side's middle, so the perspective test
    // can look for the place where that middle lands on screen.
    WriteFile("diary/check_front.tga",
              guitest::Tga32(128, 128, [](int x, int) { return x < 64 ? 0xFFFF0000u : 0xFF0000FFu; }));
    // The back is green, so drawing the wrong side would fail the checks for red.
    WriteFile("diary/check_back.tga", guitest::Tga32(128, 128, [](int, int) { return 0xFF00FF00u; }));
    session = new cl_Session();
    session->Activate();
    // The singleton may still hold the leaf an earlier book was left at.
    GuiDiary::Get().SetCurrentLeaf(0);
    // On a page of 600 x 300 these margins leave 600 - 30 - 40 = 530 across and 300 - 20 - 20 =
    // 260 down, the numbers the flow test counts with.
    Layout("plain", "diary/plain_x", 0, 30, 40, 20, 20);
  }
  void TearDown() override {
    // The book goes first, while the layouts, the session and the device it was built on still
    // exist; the base TearDown comes last for the same reason.
    book.Reset();
    GuiDiary::Get().ClearLayouts();
    GuiDiary::Get().SetCurrentLeaf(0);
    session.Reset();
    cl_Session::SetCurrent(nullptr);
    ScriptedDeviceTest::TearDown();
  }

  // A count of 0 goes with a texture name that has no %d in it. Defining a name again replaces its
  // layout, so do not keep a pointer from FindLayout across a second call for the same name.
  static void Layout(const char* name, const char* texture, int count, float inner, float outer, float top,
                     float bottom) {
    auto layout = std::make_unique<gameapi::DiaryLayout>();
    layout->texture = texture;
    layout->count = count;
    layout->innerMargin = inner, layout->outerMargin = outer, layout->topMargin = top, layout->bottomMargin = bottom;
    GuiDiary::Get().DefineLayout(name, std::move(layout));
  }
  // A page of 600 x 300 in the chapter, printed on `layout`.
  static TiXmlElement* Page(const char* chapter, const char* page, const char* layout = "plain",
                            const char* size = "~f_600", const char* height = "~f_300") {
    TiXmlElement* e = GuiDiary::FindOrCreatePage(GuiDiary::Get().FindOrCreateChapter(chapter), page);
    // The layout is plain text, while the sizes carry a type mark: "~f_600" is read as the float
    // 600.
    e->SetAttribute("layout", layout);
    e->SetAttribute("xsize", size);
    e->SetAttribute("ysize", height);
    return e;
  }
  // A plain frame item of the given height and attributes (name, typed text).
  static void Item(TiXmlElement* page, float height, std::vector<std::pair<const char*, std::string>> more = {}) {
    // InsertEndChild stores a copy and returns it; the attributes must be set on that copy, not on
    // the temporary.
    TiXmlElement* item = page->InsertEndChild(TiXmlElement("item"))->ToElement();
    item->SetAttribute("type", "~s_Frame");
    item->SetAttribute("ysize", ("~f_" + std::to_string(height)).c_str());
    // Set last, so an entry can override the defaults above: {"type", "~s_Diary"} turns the Frame
    // into a Diary.
    for (const auto& [name, value] : more) item->SetAttribute(name, value.c_str());
  }
  // The returned pointer is owned by `book`, so the next Open() or TearDown ends its life. A width
  // of 320 puts the spine at x = 160.
  DiaryWidget* Open() {
    ahead::tRefPtr<CSS::t_Named> props(new CSS::t_Named);
    props->GetOrCreateMember("color")->SetInt(0);
    props->GetOrCreateMember("xsize")->SetFloat(320.0f);
    props->GetOrCreateMember("ysize")->SetFloat(240.0f);
    book = ahead::CreateGuiElementFromObject("Diary", props.Get(), nullptr);
    return dynamic_cast<DiaryWidget*>(book.Get());
  }
  // Sends one of three shapes: the note alone, the note with an integer member, or the note with a
  // string member. When `chap` is given `page` is ignored, so ("goto_chap", "chap", 0, "b")
  // carries chap = "b" and no number.
  void Note(const char* note, const char* member = nullptr, int32_t page = 0, const char* chap = nullptr) {
    ahead::tRefPtr<CSS::t_Named> data(new CSS::t_Named);
    data->GetOrCreateMember("note")->SetString(note);
    if (member && chap) data->GetOrCreateMember(member)->SetString(chap);
    if (member && !chap) data->GetOrCreateMember(member)->SetInt(page);
    ahead::GuiEventData event;
    // The event gets a plain pointer; `data` keeps the object alive until SendEvent has returned.
    event.notify = data.Get();
    book->SendEvent(ahead::GUI_NOTIFY, book.Get(), event);
  }
  static int32_t Current() { return GuiDiary::Get().GetCurrentLeaf(); }

  ahead::tRefPtr<cl_Session> session;
  ahead::tRefPtr<ahead::GuiWidget> book;

 private:
};

TEST_F(DiaryBookTest, AnEmptyBookHasItsThreeFramesAtTheSpineAndTurnsNothing) {
  DiaryWidget* diary = Open();
  ASSERT_NE(diary, nullptr);
  const std::vector<ahead::GuiWidget*> frames = Children(diary);
  ASSERT_EQ(frames.size(), 3u);
  const char* names[] = {"front", "back", "anim"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Text(frames[i], "name"), names[i]);
    EXPECT_EQ(frames[i]->GetFloatValue("xpos", -1), 160.0f) << "half the book's width, in its own space";
    EXPECT_EQ(frames[i]->GetFloatValue("ypos", -1), 64.0f);
    EXPECT_EQ(ChildCount(frames[i]), 0u);
  }
  // With no leaves there is nothing to turn, and a goto must not leave a target behind either: -1
  // means that none is set.
  Note("page_next");
  Note("page_prev");
  Note("page_goto", "page", 3);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(diary->GetTarget(), -1);
  EXPECT_EQ(ChildCount(diary->GetTurning()), 0u);
}

// Six pages without items make six leaves. In each row right, left and turning add up to six, and
// once the leaves have landed the current leaf equals the count on the left.
TEST_F(DiaryBookTest, TurnsLeafByLeafAndReopensAtTheCurrentLeaf) {
  for (const char* p : {"p0", "p1", "p2", "p3", "p4", "p5"}) Page("c", p);
  DiaryWidget* diary = Open();
  ASSERT_NE(diary, nullptr);
  struct Step {
    const char* action;  // a note, or "land" for a quarter second of updates
    int32_t current;
    size_t right, left, turning;
  };
  const Step steps[] = {
      {"", 0, 6, 0, 0},
      {"page_next", 1, 5, 0, 1},  // current at once, before the turn ends
      {"page_prev", 1, 5, 0, 1},  // never against a forward turn
      {"page_next", 2, 4, 0, 2},  // a second leaf in the air
      {"land", 2, 4, 2, 0},
      {"page_prev", 1, 4, 1, 1},
      {"page_next", 1, 4, 1, 1},  // never against a backward turn
      {"land", 1, 5, 1, 0},
  };
  for (const Step& s : steps) {
    if (std::string(s.action) == "land") {
      // 25 updates of 0.01 s make a quarter second, long enough for both leaves in the air to
      // land.
      for (int i = 0; i < 25; ++i) diary->Update(1.0f, 0.01f);
    } else if (*s.action) {
      Note(s.action);
    }
    EXPECT_EQ(Current(), s.current) << s.action;
    EXPECT_EQ(ChildCount(diary->GetRightStack()), s.right) << s.action;
    EXPECT_EQ(ChildCount(diary->GetLeftStack()), s.left) << s.action;
    EXPECT_EQ(ChildCount(diary->GetTurning()), s.turning) << s.action;
  }
  // Lying leaves show the side that faces up.
  GuiDiaryPage* left = Top(diary->GetLeftStack());
  GuiDiaryPage* right = Top(diary->GetRightStack());
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->GetLeaf(), 0);
  EXPECT_EQ(right->GetLeaf(), 1);
  EXPECT_EQ(left->GetFirstChild(), left->GetBackSide());
  EXPECT_EQ(right->GetFirstChild(), right->GetFrontSide());
  // A lying leaf has a single child, the side that can be seen; the hidden one is not in the tree.
  EXPECT_EQ(ChildCount(left), 1u);

  // A new book opens where this one was left.
  diary = Open();
  // The leaf count is not passed along: the new book reads current leaf 1 from the singleton and
  // lays leaf 0 on the left.
  EXPECT_EQ(ChildCount(diary->GetLeftStack()), 1u);
  EXPECT_EQ(Top(diary->GetLeftStack())->GetLeaf(), 0);
  EXPECT_EQ(Top(diary->GetRightStack())->GetLeaf(), 1);
  EXPECT_EQ(Top(diary->GetLeftStack())->GetState(), GuiDiaryPage::LYING_LEFT);
}

TEST_F(DiaryBookTest, PageGotoStartsOneLeafPerIntervalAndChaptersAreFound) {
  for (const char* p : {"a0", "a1"}) Page("a", p);
  for (const char* p : {"b0", "b1", "b2", "b3"}) Page("b", p);
  DiaryWidget* diary = Open();
  ASSERT_NE(diary, nullptr);
  EXPECT_EQ(diary->GetChapterStarts().at("a"), 0);
  // Chapter starts are counted in leaves over the whole book: a0 and a1 take leaves 0 and 1, so
  // "b" begins at 2.
  EXPECT_EQ(diary->GetChapterStarts().at("b"), 2);

  Note("page_goto", "page", 5);
  EXPECT_EQ(Current(), 1) << "the first leaf turns at once";
  // Updates of 0.0125 s: one more leaf every second update.
  const int32_t expected[] = {2, 2, 3, 3, 4, 4, 5, 5, 5};
  for (int32_t want : expected) {
    // The goto has turned leaf 0 already. The next leaves start at 0.0125, 0.0375, 0.0625 and
    // 0.0875 s, which brings the current leaf to 5 on the seventh update while earlier leaves are
    // still in the air.
    diary->Update(1.0f, 0.0125f);
    EXPECT_EQ(Current(), want);
  }
  EXPECT_EQ(diary->GetTarget(), -1);

  const size_t turning = ChildCount(diary->GetTurning());
  // Going to the current leaf or to an unknown chapter starts no turn and sets no target.
  Note("page_goto", "page", 5);
  Note("goto_chap", "chap", 0, "nowhere");
  EXPECT_EQ(ChildCount(diary->GetTurning()), turning);
  EXPECT_EQ(diary->GetTarget(), -1);

  // A backward turn is refused while leaves move forward, so 0.3 s pass first to let them land.
  // The way back from 5 to 2 then takes three leaves.
  for (int i = 0; i < 30; ++i) diary->Update(1.0f, 0.01f);
  Note("goto_chap", "chap", 0, "b");
  for (int i = 0; i < 20; ++i) diary->Update(1.0f, 0.0125f);
  EXPECT_EQ(Current(), 2);
}

TEST_F(DiaryBookTest, ItemsFlowFromSideToSideAndAlign) {
  TiXmlElement* page = Page("c", "p");
  // A side has 260 of height from y = 20. Items of 100 stand at 20 and 120; a third would end at
  // 320, past the limit of 280, and moves to the next side. Five items thus split 2, 2 and 1.
  for (int i = 0; i < 5; ++i) Item(page, 100.0f);
  TiXmlElement* tall = Page("c", "q");
  // Taller than a whole side, it is still placed, alone, and the next item goes to the back.
  Item(tall, 500.0f);
  Item(tall, 100.0f);
  TiXmlElement* aligned = Page("c", "r");
  Item(aligned, 10.0f, {{"xsize", "~f_100"}, {"x_align", "~i_3"}});
  Item(aligned, 10.0f, {{"xsize", "~f_100"}, {"x_align", "~i_2"}});
  Item(aligned, 10.0f, {{"xsize", "~f_100"}, {"xoff", "~f_5"}});
  Item(aligned, 10.0f, {{"xsize", "~f_900"}});
  // A type the diary refuses is reported and takes no room: leaf 3 ends up with four items, not
  // five.
  Item(aligned, 10.0f, {{"type", "~s_Diary"}});
  // Must exist before Open(), since the message comes while the leaves are built.
  testutil::TraceCapture trace;
  DiaryWidget* diary = Open();
  ASSERT_NE(diary, nullptr);
  EXPECT_TRUE(trace.Contains("an item of type 'Diary' cannot stand in the diary")) << trace.All();

  std::vector<GuiDiaryPage*> leaves;
  // Children() lists the stack from the bottom up; inserting at the front reverses it, so
  // leaves[n] is leaf n.
  for (ahead::GuiWidget* w : Children(diary->GetRightStack())) leaves.insert(leaves.begin(), dynamic_cast<GuiDiaryPage*>(w));
  // p: 2 + 2 on leaf 0, 1 on leaf 1; q: 500 alone, then 100 on its back; r: one leaf.
  ASSERT_EQ(leaves.size(), 4u);
  const struct {
    size_t leaf;
    bool front;
    std::vector<float> ys;
  } sides[] = {
      {0, true, {20, 120}}, {0, false, {20, 120}}, {1, true, {20}}, {1, false, {}},
      {2, true, {20}},      {2, false, {20}},      {3, true, {20, 30, 40, 50}},
  };
  for (const auto& s : sides) {
    ahead::GuiWidget* side = s.front ? leaves[s.leaf]->GetFrontSide() : leaves[s.leaf]->GetBackSide();
    ASSERT_NE(side, nullptr);
    std::vector<float> ys;
    for (ahead::GuiWidget* item : Children(side)) ys.push_back(item->GetFloatValue("ypos", -1));
    EXPECT_EQ(ys, s.ys) << "leaf " << s.leaf << (s.front ? " front" : " back");
  }
  // Front: inner margin 30 at the spine, outer 40 at the free edge of 600.
  const std::vector<ahead::GuiWidget*> items = Children(leaves[3]->GetFrontSide());
  // Alignment 3 goes to the outer margin: 600 - 40 - 100 = 460. Alignment 2 centres in the 530 of
  // room: 30 + 430 / 2 = 245. With no alignment the item starts at the inner margin, here moved on
  // by xoff.
  EXPECT_EQ(items[0]->GetFloatValue("xpos", -1), 460.0f);
  EXPECT_EQ(items[1]->GetFloatValue("xpos", -1), 30.0f + (530.0f - 100.0f) * 0.5f);
  EXPECT_EQ(items[2]->GetFloatValue("xpos", -1), 35.0f);
  EXPECT_EQ(items[3]->GetFloatValue("xsize", -1), 530.0f) << "cut to the room between the margins";
  // On a back side the free edge is on the left, so the outer margin of 40 comes first.
  EXPECT_EQ(Children(leaves[0]->GetBackSide())[0]->GetFloatValue("xpos", -1), 40.0f);
  // Both sides keep one unit away from the spine: the front starts at 1, and the back at -(600 +
  // 1), ending at -1.
  EXPECT_EQ(leaves[0]->GetFrontSide()->GetFloatValue("xpos", -1), 1.0f);
  EXPECT_EQ(leaves[0]->GetBackSide()->GetFloatValue("xpos", -1), -601.0f);
}

TEST_F(DiaryBookTest, LayoutsGiveVariantsPreloadTheirPaperAndEndTheBookWhenMissing) {
  Layout("paper", "diary/paper%d_x", 3, 0, 0, 0, 0);
  const gameapi::DiaryLayout* paper = GuiDiary::Get().FindLayout("paper");
  // Three variants with a front and a back each give six textures, in the order variant 1 front,
  // variant 1 back, variant 2 front and so on.
  ASSERT_EQ(paper->textures.size(), 6u);
  std::vector<std::string> names;
  for (const auto& set : paper->textures) names.push_back(set->GetTexture(0)->GetName());
  const std::vector<std::string> wanted = {"diary/paper1_front.tga", "diary/paper1_back.tga",
                                           "diary/paper2_front.tga", "diary/paper2_back.tga",
                                           "diary/paper3_front.tga", "diary/paper3_back.tga"};
  EXPECT_EQ(names, wanted);
  ASSERT_EQ(GuiDiary::Get().FindLayout("plain")->textures.size(), 2u);

  // Redefined, the old paper is let go.
  ahead::WeakRef old(paper->textures[0]->GetTexture(0));
  // From here `paper` belongs to the replaced layout, so only the weak reference is looked at.
  Layout("paper", "diary/plain_x", 0, 0, 0, 0, 0);
  EXPECT_FALSE(old.IsAlive());
  Layout("paper", "diary/paper%d_x", 3, 0, 0, 0, 0);

  // The variants repeat over the leaves, so the fourth page is on paper 1 again.
  for (const char* p : {"p0", "p1", "p2", "p3"}) Page("c", p, "paper");
  Page("gone", "x", "undefined");
  Page("after", "y", "paper");
  DiaryWidget* diary = Open();
  ASSERT_NE(diary, nullptr);
  std::vector<std::string> fronts;
  for (ahead::GuiWidget* w : Children(diary->GetRightStack()))
    fronts.insert(fronts.begin(), Text(dynamic_cast<GuiDiaryPage*>(w)->GetFrontSide(), "texture"));
  const std::vector<std::string> variants = {"diary/paper1_front.tga", "diary/paper2_front.tga",
                                             "diary/paper3_front.tga", "diary/paper1_front.tga"};
  EXPECT_EQ(fronts, variants) << "the chapter after an undefined layout is not shown";
}

// The book with one checker leaf in the air at angle a, drawn at the top left.
class DiaryFlipTest : public DiaryBookTest {
 protected:
  // The leaf is in the turning stack after TurnForward(), and since nothing calls Update() it
  // keeps the angle set here. Null means that no leaf could be lifted; callers assert on it.
  GuiDiaryPage* Lift(float angle) {
    Layout("check", "diary/check_x", 0, 0, 0, 0, 0);
    Page("c", "p", "check", "~f_128", "~f_128");
    DiaryWidget* diary = Open();
    if (!diary || !diary->TurnForward()) return nullptr;
    GuiDiaryPage* leaf = Top(diary->GetTurning());
    leaf->SetAngle(angle);
    return leaf;
  }
  void DrawBook() {
    Clear();
    grSet2DMode();
    ahead::GuiMain::Get().SetGuiRenderStates();
    book->Draw(0.0f, 0.0f, 1.0f, 1.0f);
    Read();
  }
  // Rows of column x that are not black.
  int Height(int x) const {
    int n = 0;
    // At() gives the colour without alpha, so black is exactly 0 and each lit row adds one.
    for (int y = 0; y < guitest::kHeight; ++y) n += At(x, y) != 0;
    return n;
  }
  // The first column of row y, from x on, that is more blue than red.
  int FirstBlue(int y, int from, int to) const {
    for (int x = from; x < to; ++x) {
      const uint32_t c = At(x, y);
      // Comparing the channels instead of matching pure blue also copes with a column where
      // filtering mixes red and blue. With no such column the result is -1, far from the expected
      // boundary.
      if ((c & 0xFF) > (c >> 16 & 0xFF)) return x;
    }
    return -1;
  }
};

// At 45 degrees s is about 0.707 and c about 0.177. The side then spans about 160.2 to 250.7, and
// its height grows from 128 at the spine to 128 * (1 + 2c), about 173, at the free edge.
TEST_F(DiaryFlipTest, TheTurningSideStandsInPerspective) {
  const float a = kPi / 4;
  GuiDiaryPage* leaf = Lift(a);
  ASSERT_NE(leaf, nullptr);
  DrawBook();
  const float s = std::sin(a), c = 0.25f * std::cos(a), h = 128.0f;
  const float x0 = 160.0f + s - 0.5f, x1 = x0 + s * 128.0f;
  // The free edge grows by 2C*h over the spine's height.
  const int near = int(x0) + 2, far = int(x1) - 2;
  EXPECT_NEAR(Height(near), h + 2 * c * h * (float(near) - x0) / (x1 - x0), 2.0f);
  EXPECT_NEAR(Height(far), h + 2 * c * h * (float(far) - x0) / (x1 - x0), 2.0f);
  // The side's middle lands where 1/w puts it: nearer the spine than halfway.
  const float perspective = x0 + (x1 - x0) * 0.5f / (0.5f + 0.5f + c);
  const float affine = (x0 + x1) * 0.5f;
  // Row 128 is the spine's top at 64 plus half the page height. The expected boundary is 160.2 +
  // 90.5 * 0.5 / 1.177, about 198.7, against 205.5 for plain linear mapping; the gap of more than
  // 4 tells the two apart.
  const int boundary = FirstBlue(64 + 64, int(x0), int(x1) + 1);
  EXPECT_NEAR(float(boundary), perspective + 0.5f, 1.5f);
  EXPECT_GT(affine - float(boundary), 4.0f);
  EXPECT_EQ(At(int(x0) + 4, 128), 0xFF0000u);
}

TEST_F(DiaryFlipTest, ADeviceLossMidTurnMakesTheSidesPictureAnew) {
  GuiDiaryPage* leaf = Lift(kPi / 4);
  ASSERT_NE(leaf, nullptr);
  // The counter is static and runs on across leaves, so the test compares differences, not
  // absolute numbers.
  const uint32_t made = GuiDiaryPage::ImagesMade();
  DrawBook();
  DrawBook();
  EXPECT_EQ(GuiDiaryPage::ImagesMade(), made + 1) << "one picture per side and turn";
  ASSERT_TRUE(leaf->HasImage());

  Graphics()->EndFrame();
  // The frame was ended by hand, so the flag has to say so; the loop below sets it again from
  // BeginFrame().
  inFrame = false;
  device->SimulateDeviceLoss();
  Graphics()->EndFrame();
  // Getting the device back may take more than one attempt, so up to five frames are tried.
  for (int i = 0; i < 5 && !inFrame; ++i) inFrame = Graphics()->BeginFrame();
  ASSERT_TRUE(inFrame) << "the device came back: no picture held it";
  EXPECT_FALSE(leaf->HasImage());

  DrawBook();
  EXPECT_EQ(GuiDiaryPage::ImagesMade(), made + 2);
  // Column 165 lies just right of the spine, in the red half of the front, so the new picture has
  // real content and is not blank.
  EXPECT_EQ(At(165, 128), 0xFF0000u);
}

}  // namespace

}  // namespace diary_widget_test
