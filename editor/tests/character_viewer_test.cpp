/*
 * Drives the character viewer without a real device: synthetic key, mouse and list events go in,
 * and the tests read back its rows, public state and trace output. The fixture builds a GUI root
 * over a folder of demo actors and hangs one viewer in it. Events change the viewer's state at
 * once, but a change to the lists only marks them for rebuilding; the next Reposition, or a direct
 * RebuildLists, makes the new rows. Tests therefore send an event, lay out, and only then look
 * rows up by text or column.
 */
#include "editor/character_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/dialog_box.h"
#include "editor/tests/toolkit_fixture.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor.h"
#include "game/character_emotes.h"
#include "game/character_face.h"
#include "game/game_options.h"
#include "game/tests/character_fixture.h"

namespace character_viewer_test {

namespace {

using base::InputEvent;

// Three entries that are never loaded: two "character" ones and one without "type".
const char* const kEntries =
    "  <Character label=\"b\" type=\"character\"/>\n"
    "  <Character label=\"A\"/>\n"
    "  <Character label=\"a\" type=\"character\"/>\n"
    "  <Character label=\"crate\" type=\"misc\"/>\n";

class CharacterViewerTest : public ::testing::Test {
 protected:
  // The layout file is copied to a path relative to the working directory before the viewer is
  // created. copy_file without options throws when the target exists, so each test needs a
  // directory that does not hold one yet.
  void SetUp() override {
    std::filesystem::create_directories("editor");
    std::filesystem::copy_file(std::filesystem::path(QUARVEL_SOURCE_DIR) / "data/editor/GUI.xml", "editor/GUI.xml");
    base::cl_System::SetScreenSize(1280, 720);
    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    font.MakeCurrent();
    viewer = new cl_CharacterViewer();
    root->AddChild(viewer);
  }
  // Members are destroyed in reverse order of declaration, which would end the font before the
  // root. Resetting the root here makes the windows go while the font still exists. The LOD level
  // is reached through free functions rather than the viewer, so it is put back by hand for the
  // next test.
  void TearDown() override {
    root.reset();
    SetCharacterViewerLOD(0);
  }
  // The texts of the rows at x (the left column's folders at 10, their entries at 26).
  std::vector<std::string> Column(float x) {
    // Texts are gathered in child order, so comparing the result with a list checks the sequence
    // of the rows as well as their presence.
    std::vector<std::string> out;
    for (base::cl_Window* w : viewer->Children())
      if (w->m_x == x) out.emplace_back(w->m_text.CStr());
    return out;
  }
  // Returns the first child with this text, or null. The cast is unchecked, so the text must
  // belong to a cl_SimpleWindow. Look a row up again after a rebuild instead of keeping the
  // pointer.
  cl_SimpleWindow* Row(const char* text) {
    for (base::cl_Window* w : viewer->Children())
      if (w->m_text == text) return static_cast<cl_SimpleWindow*>(w);
    return nullptr;
  }
  // Taking the event by value gives OnEvent a named object to work on, so callers can pass the
  // result of MakeListEvent directly.
  bool Send(base::Variant event) { return viewer->OnEvent(event); }
  void Key(uint8_t scan) { viewer->HandleEvent(toolkittest::Key(scan)); }
  // A drag step with these buttons held (in the system's state, as the device leaves it).
  void Drag(int button, int dx, int dy, uint16_t modifiers = 0) {
    // The button goes to the system and only the movement goes to the viewer. The release at the
    // end keeps a held button from leaking into the next case.
    base::cl_System::Get()->HandleEvent(toolkittest::Mouse(InputEvent::BUTTON_DOWN, 640, 400, uint8_t(button)));
    InputEvent move = toolkittest::Move(640, 400);
    // Steps must fit 16 bits signed, -32768 to 32767; the 5000 used by the limit tests does.
    move.dx = int16_t(dx);
    move.dy = int16_t(dy);
    move.modifiers = modifiers;
    viewer->HandleEvent(move);
    base::cl_System::Get()->HandleEvent(toolkittest::Mouse(InputEvent::BUTTON_UP, 640, 400, uint8_t(button)));
  }

  // Declared first so that the demo folder is set up before the other members and outlives them.
  chartest::DemoFolder folder{kEntries};
  std::unique_ptr<cl_SystemGUI> root;
  toolkittest::FixedFont font;
  cl_CharacterViewer* viewer = nullptr;
};

TEST_F(CharacterViewerTest, StartsWithTheDefaultActorAndItsLists) {
  EXPECT_EQ(viewer->GetActorLabel(), "male");
  ASSERT_NE(viewer->Character().GetActor(), nullptr);
  EXPECT_NE(viewer->Character().GetFace(), nullptr);
  // Characters open in byte order (the entry without "type" among them), every other
  // folder closed.
  const std::vector<std::string> folders = {"Characters", "Handhelds", "Occluders", "Animals",
                                            "Miscs",      "Animations", "Emotes"};
  // "A", "a" and "b" come from kEntries, while "crate" is absent because its type is "misc". Upper
  // case sorts first in byte order: 'A' is 65, 'a' is 97.
  const std::vector<std::string> characters = {"A", "a", "b", "female", "male"};
  EXPECT_EQ(Column(10.0f), folders);
  EXPECT_EQ(Column(26.0f), characters);
  // Entries start one 20 pixel step below their folder at 40: "A" is at 60 and "male", index 4, at
  // 60 + 80 = 140.
  for (size_t i = 0; i < characters.size(); ++i) {
    cl_SimpleWindow* row = Row(characters[i].c_str());
    EXPECT_FLOAT_EQ(row->m_y, 60.0f + 20.0f * float(i)) << characters[i];
    EXPECT_EQ(row->m_label, "actor");
  }
  EXPECT_FLOAT_EQ(Row("Characters")->m_y, 40.0f);
  EXPECT_EQ(Row("Characters")->style, cl_SimpleWindow::OPEN_FOLDER);
  EXPECT_EQ(Row("Miscs")->style, cl_SimpleWindow::CLOSED_FOLDER);
  // The right column.
  const float right = 1280.0f - 192.0f - 8.0f;
  const std::vector<std::string> commands = {"New Character", "Edit Character", "Delete Character", "Loop On",
                                             "Speed", "Blend Time", "Progress", "Pelvis Marker Off", "FPS"};
  EXPECT_EQ(Column(right), commands);
  // The slider spans the current clip in its own length; without a clip the range falls back to 1
  // so that it is not empty.
  EXPECT_FLOAT_EQ(Row("Progress")->rangeMax, viewer->Character().GetAnimation()
                                                 ? viewer->Character().GetAnimation()->length
                                                 : 1.0f);
}

TEST_F(CharacterViewerTest, RowClicksRebuildAtTheNextDrawing) {
  cl_SimpleWindow* folderRow = Row("Miscs");
  ASSERT_NE(folderRow, nullptr);
  // Settles the layout first, because the click below is aimed with the row's m_left and m_top.
  viewer->Reposition(0.0f, 0.0f);
  const size_t before = viewer->Children().size();
  // The click answers through the row; the row is still there afterwards.
  EXPECT_TRUE(folderRow->HandleEvent(toolkittest::Down(int(folderRow->m_left) + 30, int(folderRow->m_top) + 5)));
  EXPECT_TRUE(viewer->RebuildPending());
  // An unchanged child count shows that the click only marked the lists. Rebuilding inside the
  // handler would replace the row whose HandleEvent is still running.
  EXPECT_EQ(viewer->Children().size(), before);
  EXPECT_EQ(folderRow->m_text, "Miscs");
  viewer->Reposition(0.0f, 0.0f);
  EXPECT_FALSE(viewer->RebuildPending());
  EXPECT_NE(Row("crate"), nullptr) << "the misc folder is open now";
  EXPECT_EQ(Row("Miscs")->style, cl_SimpleWindow::OPEN_FOLDER);
}

TEST_F(CharacterViewerTest, ScrollingMovesTheLeftColumn) {
  ASSERT_TRUE(Send(MakeListEvent("AnimList", "", 0.0f)));
  viewer->RebuildLists();
  cl_SimpleScrollBar& bar = viewer->ScrollBar();
  // Without overflow the expected scroll offset would not be positive, and the last check would no
  // longer show any movement.
  ASSERT_GT(bar.contentExtent, bar.visibleExtent) << "male's clips fill more than the screen";
  EXPECT_FLOAT_EQ(Row("Characters")->m_y, 40.0f);
  // The position is a fraction of the hidden part. At 1 the column moves up by content minus
  // visible extent: with 1000 of content and 600 visible, a row at 40 would land at 40 - 400 =
  // -360.
  bar.position = 1.0f;
  viewer->Reposition(0.0f, 0.0f);
  EXPECT_FLOAT_EQ(Row("Characters")->m_y, 40.0f - (bar.contentExtent - bar.visibleExtent));
}

TEST_F(CharacterViewerTest, ParentClipsFollowTheActorsOwn) {
  ASSERT_TRUE(Send(MakeListEvent("Actor", "female", 0.0f)));
  ASSERT_TRUE(Send(MakeListEvent("AnimList", "", 0.0f)));
  viewer->RebuildLists();
  EXPECT_EQ(viewer->GetActorLabel(), "female");
  cl_SimpleWindow* own = Row("[female:]");
  cl_SimpleWindow* parent = Row("[male:]");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_LT(own->m_y, parent->m_y);
  EXPECT_EQ(own->style, cl_SimpleWindow::NO_FRAME);
  // Below each heading the clips in byte order.
  std::vector<std::string> clips;
  // Keeps the entries below the parent's heading whose value is an "Anim" element. GetName is
  // tested for null before a std::string is built from it, since constructing one from null is
  // undefined.
  for (base::cl_Window* w : viewer->Children())
    if (w->m_y > parent->m_y && w->m_x == 26.0f && w->m_value.GetName() &&
        std::string(w->m_value.GetName()) == "Anim")
      clips.emplace_back(w->m_text.CStr());
  // An empty list counts as sorted, so the order check needs at least one clip to mean anything.
  ASSERT_FALSE(clips.empty());
  EXPECT_TRUE(std::is_sorted(clips.begin(), clips.end()));
}

TEST_F(CharacterViewerTest, UnknownActorsKeepTheOneOnShow) {
  ASSERT_TRUE(Send(MakeListEvent("Actor", "female", 0.0f)));
  testutil::TraceCapture trace;
  EXPECT_FALSE(viewer->SetActor("nobody"));
  EXPECT_TRUE(trace.Contains("ERROR: Actor nobody not found."));
  EXPECT_EQ(viewer->GetActorLabel(), "female");
  ASSERT_NE(viewer->Character().GetActor(), nullptr);
  EXPECT_NE(viewer->Character().GetActor()->GetSkeleton(), nullptr);
  // No expectation follows: the point is that updating and laying out still run after the refused
  // actor.
  viewer->Update(0.1f);
  viewer->Reposition(0.0f, 0.0f);
}

TEST_F(CharacterViewerTest, Keys) {
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    int mode;
    int lod;
    bool skeleton, axes;
  } cases[] = {
      {"2 walks", {0x03}, cl_ViewerCharacter::WALK, 0, false, true},
      {"1 idles", {0x03, 0x02}, cl_ViewerCharacter::IDLE, 0, false, true},
      {"3 plays once", {0x04}, cl_ViewerCharacter::ONCE, 0, false, true},
      {"4 loops", {0x05}, cl_ViewerCharacter::LOOP, 0, false, true},
      {"S shows the skeleton", {0x1F}, cl_ViewerCharacter::IDLE, 0, true, true},
      {"O hides the axes", {0x18}, cl_ViewerCharacter::IDLE, 0, false, false},
      {"Up once", {0xC8}, cl_ViewerCharacter::IDLE, 1, false, true},
      {"Up twice", {0xC8, 0xC8}, cl_ViewerCharacter::IDLE, 2, false, true},
      {"Up three times wraps", {0xC8, 0xC8, 0xC8}, cl_ViewerCharacter::IDLE, 0, false, true},
      {"Backspace resets", {0x1F, 0xC8, 0x0E}, cl_ViewerCharacter::IDLE, 0, false, true},
  };
  // Fixes where ArrowUp wraps: with a maximum of 2 the level goes 0, 1, 2 and back to 0, as the
  // three "Up" cases expect.
  g_Debug_Max_LODLevel = 2;
  for (const Case& c : cases) {
    // Cases share one viewer, so its state and the play mode are both put back before the keys are
    // sent. "1 idles" presses 2 first, since idling from idle would prove nothing.
    viewer->ResetViewerState();
    viewer->Character().PlayIdle(false);
    for (uint8_t k : c.keys) Key(k);
    EXPECT_EQ(viewer->Character().mode, c.mode) << c.name;
    EXPECT_EQ(GetCharacterViewerLOD(), c.lod) << c.name;
    EXPECT_EQ(viewer->showSkeleton, c.skeleton) << c.name;
    EXPECT_EQ(viewer->showAxes, c.axes) << c.name;
    EXPECT_EQ(viewer->GetActorLabel(), "male") << c.name << ": the actor is shown again";
  }
  // W: walking in place; switching it off brings the character home at once.
  viewer->Character().position = base::Vector3(5.0f, 0.0f, 7.0f);
  Key(0x11);
  EXPECT_TRUE(viewer->Character().walking);
  EXPECT_FLOAT_EQ(viewer->Character().position.z, 7.0f);
  Key(0x11);
  EXPECT_FALSE(viewer->Character().walking);
  EXPECT_FLOAT_EQ(viewer->Character().position.z, 0.0f);
  // Esc closes the viewer.
  Key(0x01);
  // The search comes after a root update, the point at which closed windows leave the tree. The
  // viewer pointer is not used again after this.
  root->Update(0.0f);
  EXPECT_EQ(root->FindChildByLabel("CharacterViewer"), nullptr);
}

// Distance starts at 600 after a reset. A middle drag of -5000 therefore gives 600 + 5000 = 5600,
// while the same drag with Ctrl stops at 800. With fog or clamp editing on, Ctrl drags change
// those values and the distance stays 600.
TEST_F(CharacterViewerTest, DragsKeepTheirLimits) {
  struct Case {
    const char* name;
    int button;
    int dx, dy;
    uint16_t modifiers;
    bool fog, clamp;
    float distance, fogWeight, fogHeight, clampWidth;
  } cases[] = {
      {"Ctrl drag up moves away, at most 800", 0, 0, -5000, InputEvent::CONTROL, false, false, 800.0f, 0, 0, 0},
      {"Ctrl drag down comes near, at least 140", 0, 0, 5000, InputEvent::CONTROL, false, false, 140.0f, 0, 0, 0},
      {"middle drag without the Ctrl limits", 2, 0, -5000, 0, false, false, 5600.0f, 0, 0, 0},
      {"middle drag never reaches the centre", 2, 0, 5000, 0, false, false, 1.0f, 0, 0, 0},
      {"fog weight and height stay in range", 0, -5000, 5000, InputEvent::CONTROL, true, false, 600.0f, 1.0f, 0.0f, 0},
      {"fog weight never below 0", 0, 5000, 0, InputEvent::CONTROL, true, false, 600.0f, 0.0f, 10.0f, 0},
      {"clamp width never below 0.1", 0, -5000, 0, InputEvent::CONTROL, false, true, 600.0f, 0, 0, 0.1f},
  };
  for (const Case& c : cases) {
    viewer->ResetViewerState();
    viewer->fogEditing = c.fog;
    viewer->clampEditing = c.clamp;
    viewer->fogWeight = 0.5f;
    // Starting at 10 leaves room to move down to the lower limits, and shows that a drag with dy 0
    // leaves the fog height alone.
    viewer->fogHeight = viewer->clampWidth = 10.0f;
    Drag(c.button, c.dx, c.dy, c.modifiers);
    EXPECT_FLOAT_EQ(viewer->distance, c.distance) << c.name;
    if (c.fog) {
      EXPECT_FLOAT_EQ(viewer->fogWeight, c.fogWeight) << c.name;
      EXPECT_FLOAT_EQ(viewer->fogHeight, c.fogHeight) << c.name;
    }
    if (c.clamp) {
      EXPECT_FLOAT_EQ(viewer->clampWidth, c.clampWidth) << c.name;
    }
    // The camera is built at each limit because a distance of 0 would leave no view direction to
    // derive a rotation from.
    viewer->BuildCamera();
    EXPECT_TRUE(std::isfinite(viewer->GetCamera().rotation.w)) << c.name;
  }
}

TEST_F(CharacterViewerTest, SlidersAndToggles) {
  struct Case {
    const char* name;
    base::Variant event;
    float speed, blend;
    bool loop;
  } cases[] = {
      {"speed", MakeListEvent("Set", "AnimSpeed", 1.5f), 1.5f, 0.33f, true},
      {"blend time", MakeListEvent("Set", "BlendTime", 0.2f), 1.0f, 0.2f, true},
      {"FPS changes nothing", MakeListEvent("Set", "FPS", 7.0f), 1.0f, 0.33f, true},
      {"unknown label changes nothing", MakeListEvent("Set", "Colour", 7.0f), 1.0f, 0.33f, true},
      {"loop off", MakeListEvent("Toggle", "Loop", 0.0f), 1.0f, 0.33f, false},
  };
  for (const Case& c : cases) {
    viewer->ResetViewerState();
    // A value set by hand, so a case that should leave the blend time alone can be told from one
    // that writes it.
    viewer->Character().blendTime = 0.33f;
    EXPECT_TRUE(Send(c.event)) << c.name;
    EXPECT_FLOAT_EQ(viewer->speed, c.speed) << c.name;
    EXPECT_FLOAT_EQ(viewer->Character().blendTime, c.blend) << c.name;
    EXPECT_EQ(viewer->loop, c.loop) << c.name;
  }
  // Relies on "loop off" being the last case in the table, because the mode is whatever the final
  // pass left behind.
  EXPECT_EQ(viewer->Character().mode, cl_ViewerCharacter::ONCE) << "loop off plays once";
  viewer->Reposition(0.0f, 0.0f);
  EXPECT_NE(Row("Loop Off"), nullptr);

  // An emote slider holds its value through the face's updates.
  CharacterEmotes* emotes = viewer->Character().GetFace()->GetEmotes();
  ASSERT_FALSE(emotes->GetLayers().empty());
  const char* emote = emotes->GetLayers().front()->label.CStr();
  EXPECT_TRUE(Send(MakeListEvent("Emote", emote, 0.75f)));
  for (int i = 0; i < 5; ++i) viewer->Update(0.1f);
  EXPECT_FLOAT_EQ(emotes->Find(emote)->weight, 0.75f);
  // An emote that does not exist still counts as a handled event, like the unknown "Set" label
  // above.
  EXPECT_TRUE(Send(MakeListEvent("Emote", "no such emote", 0.5f)));

  // A slider's value follows without new rows: the row being dragged stays.
  viewer->Reposition(0.0f, 0.0f);
  cl_SimpleWindow* speedRow = Row("Speed");
  ASSERT_NE(speedRow, nullptr);
  EXPECT_TRUE(Send(MakeListEvent("Set", "AnimSpeed", 0.5f)));
  EXPECT_FALSE(viewer->RebuildPending());
  viewer->Reposition(0.0f, 0.0f);
  // Comparing pointers, not texts, proves that the row was updated in place; a rebuilt row could
  // carry the same text.
  EXPECT_EQ(Row("Speed"), speedRow);
  float shown = 0.0f;
  speedRow->m_value.GetAttributeFloat("value", shown);
  EXPECT_FLOAT_EQ(shown, 0.5f);
  base::Variant notElement;
  EXPECT_FALSE(viewer->OnEvent(notElement));
}

TEST_F(CharacterViewerTest, DeletingAsksFirst) {
  base::Variant del = MakeListEvent("Character", "Delete", 0.0f);
  EXPECT_TRUE(Send(del));
  auto* dialog = dynamic_cast<cl_DialogBox*>(root->FindChildByLabel("DialogBox"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->FindByName("TitleBar")->m_text, "Delete Character");
  EXPECT_EQ(dialog->FindByName("text")->m_text, "Do you really want to delete the character\n'male'?");
  // "No" changes nothing; "Yes" takes the entry out and shows the first actor left.
  dialog->FindByName("button1")->Activate();
  EXPECT_EQ(viewer->GetActorLabel(), "male");
  // Lets the answered dialog leave the tree, so that the next search by label finds the second
  // one.
  root->Update(0.0f);
  Send(del);
  root->FindChildByLabel("DialogBox")->FindByName("button0")->Activate();
  EXPECT_NE(viewer->GetActorLabel(), "male");
  EXPECT_FALSE(viewer->GetActorLabel().IsEmpty());
  ASSERT_NE(viewer->Character().GetActor(), nullptr);
  viewer->Update(0.1f);
  viewer->Reposition(0.0f, 0.0f);
}

TEST_F(CharacterViewerTest, WithoutAnActor) {
  // Must be set before the viewer is created, as its actor is already decided when the checks
  // begin. The fixture's own viewer was built earlier and keeps "male".
  g_Debug_CharacterViewerInitActor = "nobody";
  auto* empty = new cl_CharacterViewer();
  root->AddChild(empty);
  EXPECT_EQ(empty->Character().GetActor(), nullptr);
  EXPECT_EQ(empty->OverlayText(),
            "Current actor: none\nCurrent LOD Level: 0 (Use ArrowUp to toggle)\nUse D to build the .dat file\n");
  // Keys that act on an actor or its display must be harmless with none; the test only needs them
  // to return.
  for (uint8_t key : {0x03, 0x20, 0x14, 0x1F, 0xC8}) empty->HandleEvent(toolkittest::Key(key));
  base::Variant edit = MakeListEvent("Character", "Edit", 0.0f), del = MakeListEvent("Character", "Delete", 0.0f);
  empty->OnEvent(edit);
  empty->OnEvent(del);
  EXPECT_EQ(root->FindChildByLabel("DialogBox"), nullptr);
  empty->Update(0.5f);
  empty->Reposition(0.0f, 0.0f);
  // Searched by hand because Row looks through the fixture's viewer, not this one.
  cl_SimpleWindow* progress = nullptr;
  for (base::cl_Window* w : empty->Children())
    if (w->m_text == "Progress") progress = static_cast<cl_SimpleWindow*>(w);
  ASSERT_NE(progress, nullptr);
  EXPECT_FLOAT_EQ(progress->rangeMax, 1.0f);
}

TEST(CharacterViewerHelpers, MakeListEvent) {
  base::Variant e = MakeListEvent("Anim", "walk", 0.5f);
  base::String label;
  float value = 0.0f;
  EXPECT_STREQ(e.GetName(), "Anim");
  EXPECT_TRUE(e.GetAttributeString("label", label));
  EXPECT_EQ(label, "walk");
  EXPECT_TRUE(e.GetAttributeFloat("value", value));
  EXPECT_FLOAT_EQ(value, 0.5f);
}

}  // namespace

}  // namespace character_viewer_test
