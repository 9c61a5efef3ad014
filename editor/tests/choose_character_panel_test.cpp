// The cutscene editor's character chooser over the demo's actors and a stage on which
// "hero" and "keeper" stand: the actors in the manager's order, and what
// "SelectCharacter" answers for each way of filling the dialog in.
#include "editor/choose_character_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/tests/cutscene_stage_fixture.h"
#include "editor/toolkit/buttons.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/tests/trace_capture.h"

namespace choose_character_panel_test {

namespace {

using cutscenestage::CutsceneStageTest;

class ChooseCharacterTest : public CutsceneStageTest {
 protected:
  // The chooser is handed to the root as a modal and never deleted here; the returned pointer is
  // only for use until the root's update after closing.
  cl_ChooseCharacterPanel* Open() {
    auto* chooser = new cl_ChooseCharacterPanel(owner, "CutsceneEditorChooseCharacter", stage.get());
    root->AddModal(chooser);
    return chooser;
  }
  // Compares addresses without touching the window, so it answers for a chooser that has just
  // closed as well.
  static bool IsOpen(cl_SystemGUI& gui, base::cl_Window* window) {
    const auto& modals = gui.GetModals();
    return std::find(modals.begin(), modals.end(), window) != modals.end();
  }
};

TEST_F(ChooseCharacterTest, ListsTheActorsInTheManagersOrder) {
  cl_ChooseCharacterPanel* chooser = Open();
  base::cl_Window* list = chooser->FindByName("CharacterList");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> shown;
  for (int i = 0; i < list->m_value.Count(); ++i) {
    base::String label;
    list->m_value.ChildAt(i)->GetAttributeString("label", label);
    shown.emplace_back(label.CStr());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"barrel", "female", "lantern", "male"}));
}

// One way of filling the dialog in and its outcome. An empty answer means refusal, and a trace
// text is checked only when it is not empty, so the two cases with a missing field claim nothing
// about the trace.
struct ChoiceCase {
  const char* name;
  const char* actor;   // selected in the list; "" for none
  const char* label;   // typed
  int player;          // the check box
  const char* answer;  // what the owner hears; "" for nothing, the dialog staying open
  const char* trace;   // a line that says why; "" for none
};

TEST_F(ChooseCharacterTest, SelectCharacterAnswersAValidChoiceOnceAndCloses) {
  const ChoiceCase cases[] = {
      {"no actor selected", "", "guard", 0, "", ""},
      {"no label typed", "male", "", 1, "", ""},
      {"a label already on the stage", "male", "hero", 0, "",
       "'hero' refused: a character of that label is on"},
      {"a label that cannot name a character", "male", "gu\"ard", 0, "",
       "'gu\"ard' refused: a label is a letter"},
      {"an ordinary character", "male", "guard", 0,
       "CharacterChosen CharacterLabel=guard ActorLabel=male PlayerCharacter=0", ""},
      {"the player character", "female", "sailor", 1,
       "CharacterChosen CharacterLabel=sailor ActorLabel=female PlayerCharacter=1", ""},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    cl_ChooseCharacterPanel* chooser = Open();
    chooser->SetListSelection(c.actor);
    // Makes sure the selection took, so that a refusal below comes from the field under test and
    // not from a label the list lacks.
    ASSERT_EQ(chooser->GetListSelection(), c.actor);
    chooser->FindByName("CharacterLabel")->m_value.SetString(c.label);
    auto* box = dynamic_cast<base::cl_CheckBox*>(chooser->FindByName("PlayerCharacter"));
    ASSERT_NE(box, nullptr);
    // The tick is written to the value the box is bound to, without simulating a click.
    box->m_bound->SetInt(c.player);

    base::Variant press = Event("ButtonPressed", {{"ctrl_label", "SelectCharacter"}});
    // Capturing starts after the dialog is filled in, so only lines traced by the press can match.
    testutil::TraceCapture trace;
    // True even for a refused choice: the button belongs to the chooser, whatever comes of it.
    EXPECT_TRUE(chooser->OnEvent(press));
    if (*c.trace) {
      EXPECT_TRUE(trace.Contains(c.trace));
    }
    EXPECT_EQ(owner->Take(), c.answer);
    const bool answered = *c.answer != 0;
    EXPECT_EQ(IsOpen(*root, chooser), !answered);
    // A refused chooser stays open and has to be closed by hand, or it would still be there in the
    // next case and spoil the child count.
    if (!answered) chooser->Close();
    root->Update(0.0f);
    EXPECT_EQ(root->GetChildCount(), 1) << "the chooser is gone at the root's next update";
  }
}

TEST_F(ChooseCharacterTest, CancelClosesWithoutAnAnswerAndOtherButtonsAreNotTaken) {
  cl_ChooseCharacterPanel* chooser = Open();
  chooser->SetListSelection("male");
  chooser->FindByName("CharacterLabel")->m_value.SetString("guard");
  base::Variant other = Event("ButtonPressed", {{"ctrl_label", "Elsewhere"}});
  // False leaves the event to others. The button's label and the event's name are tried
  // separately: first a foreign button, then an event that is not a press.
  EXPECT_FALSE(chooser->OnEvent(other));
  base::Variant notAButton = Event("SelectionChanged", {{"ctrl_label", "CharacterList"}});
  EXPECT_FALSE(chooser->OnEvent(notAButton));
  EXPECT_TRUE(IsOpen(*root, chooser));

  // Cancel clicked for real: the modal takes the click.
  Layout();
  base::cl_Window* cancel = chooser->FindByName("Cancel");
  ASSERT_NE(cancel, nullptr);
  // Aims five pixels inside the button's corner, which is only known once Layout has run.
  const int x = int(cancel->m_left) + 5, y = int(cancel->m_top) + 5;
  Input(toolkittest::Down(x, y));
  Input(toolkittest::Up(x, y));
  EXPECT_EQ(owner->Take(), "");
  // Closing takes the chooser off the modal list at once, while the window itself stays a child
  // until the root updates, hence the two separate checks.
  EXPECT_FALSE(IsOpen(*root, chooser));
  root->Update(0.0f);
  EXPECT_EQ(root->GetChildCount(), 1);
}

}  // namespace

}  // namespace choose_character_panel_test
