// The locator dialog's animation list: filled when a character is chosen, and left as
// it is (entries and selection) while the phase trackbar moves the preview's clip.

#include <memory>
#include <string>

#include "editor/place_locator_tool.h"
#include "editor/tests/placing_fixture.h"
#include "game/actor_manager.h"
#include "graphics/mesh_import.h"

namespace locator_animation_list_test {

namespace {

using placingtest::Command;

// Builds one animation as skeleton XML, with a single track for the bone "Root" and two keyframes
// of the same pose, at 0 and at the full length. Only the name and the length differ between
// clips, and the bone name has to match the one bone SetUp writes.
std::string Clip(const char* name, float length) {
  auto key = [](float t) {
    return "<keyframe time=\"" + std::to_string(t) +
           "\"><translate x=\"0\" y=\"0\" z=\"0\"/><rotate angle=\"0\"><axis x=\"0\" y=\"1\" z=\"0\"/></rotate>"
           "</keyframe>";
  };
  return "<animation name=\"" + std::string(name) + "\" length=\"" + std::to_string(length) +
         "\"><tracks><track bone=\"Root\"><keyframes>" + key(0.0f) + key(length) + "</keyframes></track></tracks></animation>";
}

class LocatorAnimationListTest
    : public placingtest::PlacingTest<cl_PlaceLocatorTool, SceneLocator, &PlaceLocatorDialogProc> {
 protected:
  void SetUp() override {
    PlacingTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // set-up would go on over a half-built fixture.
    if (HasFatalFailure()) return;
    Write("characters/cast_skeleton.xml",
          "<skeleton><bones><bone id=\"0\" name=\"Root\"><position x=\"0\" y=\"0\" z=\"0\"/>"
          "<rotation angle=\"0\"><axis x=\"0\" y=\"1\" z=\"0\"/></rotation></bone></bones>"
          "<bonehierarchy/><animations>" +
              Clip("idle", 1.0f) + Clip("wave", 0.5f) + "</animations></skeleton>");
    Write("characters/cast.xml",
          "<Characters><Character label=\"cast\" type=\"misc\">"
          "<Skeleton file=\"characters/cast_skeleton.xml\"/></Character></Characters>");
    base::RegisterMeshImporters();
    actors = std::make_unique<cl_ActorManager>();
    ASSERT_TRUE(actors->LoadCharacterList("characters/cast.xml"));
  }
  void TearDown() override {
    // The base fixture is torn down while the actor manager still exists; the manager goes last.
    PlacingTest::TearDown();
    actors.reset();
  }
  // Picks the entry of a list as the user does; false when it is not listed.
  bool Pick(int list, const char* text) {
    dialog::Dialog* d = tool->GetDialog();
    for (int i = 0; i < dialog::ListCount(d, list); ++i) {
      char entry[64];
      dialog::ListGetText(d, list, i, entry, sizeof entry);
      if (std::string(entry) != text) continue;
      dialog::ListSetSelected(d, list, i, true);
      // The test sends the selection notice itself after marking the entry, so that the dialog
      // procedure acts on the choice.
      Send(dialog::Message::Command, Command(list, dialog::kSelChange));
      return true;
    }
    return false;
  }
  // Gives the selected entry's text, or "" when the list reports a negative index, that is, no
  // selection.
  std::string Current(int list) {
    dialog::Dialog* d = tool->GetDialog();
    char entry[64] = "";
    const int index = dialog::ListCurrent(d, list);
    if (index >= 0) dialog::ListGetText(d, list, index, entry, sizeof entry);
    return entry;
  }

  std::unique_ptr<cl_ActorManager> actors;
};

TEST_F(LocatorAnimationListTest, ThePhaseTrackbarLeavesTheListAndItsSelection) {
  Start();
  ASSERT_NE(tool->GetDialog(), nullptr);
  ASSERT_TRUE(Pick(1001, "cast"));
  ASSERT_EQ(dialog::ListCount(tool->GetDialog(), 1002), 2);
  ASSERT_TRUE(Pick(1002, "wave"));
  EXPECT_EQ(tool->GetAnimationName(), "wave");
  // The positions are percentages of the chosen clip, so with "wave" at 0.5 s position 50 means
  // 0.25 s. The row ends at 20, which is 0.1 s and the reason the text checked after the loop is
  // "0.10".
  for (int position : {50, 100, 0, 20}) {
    // The low 16 bits carry the scroll code and the bits above them the position; the shift binds
    // tighter than the bitwise or.
    Send(dialog::Message::HScroll, uintptr_t(dialog::kThumbTrack) | uintptr_t(position) << 16, 1004);
    EXPECT_NEAR(tool->GetAnimationTime(), 0.5f * float(position) / 100.0f, 1e-5f) << position;
    EXPECT_EQ(dialog::ListCount(tool->GetDialog(), 1002), 2) << position;
    EXPECT_EQ(Current(1002), "wave") << "the selection stays at " << position;
  }
  EXPECT_EQ(Text(1005), "0.10");
  // Another character fills the list anew.
  ASSERT_TRUE(Pick(1001, "cast"));
  // Two again and not four: the old entries are cleared before the new ones are added.
  EXPECT_EQ(dialog::ListCount(tool->GetDialog(), 1002), 2);
  EXPECT_EQ(Current(1002), "");
}

}  // namespace

}  // namespace locator_animation_list_test
