// The cutscene editor's still-pose preview on a stage cast by the test with the demo's
// real actors: a character held in the pose of its chosen animation at the time the
// "Progress" handle gives, drawn that way; choices per character across hiding; the
// parent actor's animations after the actor's own; characters of one actor sharing a
// skeleton; a hidden window that does nothing; a removed character left behind cleanly;
// a choice the actor lacks; and both cutscene panels over a layout file that lacks them.
#include "editor/animation_manager_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/choose_character_panel.h"
#include "editor/tests/cutscene_stage_fixture.h"
#include "editor/toolkit/buttons.h"
#include "editor/toolkit/containers.h"
#include "foundation/tests/trace_capture.h"
#include "graphics/animation.h"

namespace animation_manager_panel_test {

namespace {

using cutscenestage::CutsceneStageTest;

class AnimationManagerTest : public CutsceneStageTest {
 protected:
  void SetUp() override {
    CutsceneStageTest::SetUp();
    if (HasFatalFailure()) return;
    panel = new cl_AnimationManagerPanel(owner, stage.get(), "CutsceneEditorAnimationManager");
    owner->AddChild(panel);
    progress = dynamic_cast<base::cl_Slider*>(panel->FindByName("Progress"));
    ASSERT_TRUE(progress && progress->m_handle);
    Layout();
  }

  // What the character list does when a character is selected.
  void Select(const char* character) {
    base::Variant e = Event("CharacterChanged", {{"CharacterLabel", character}});
    EXPECT_TRUE(panel->OnEvent(e));
  }
  // A click on an animation of the list.
  void Pick(const char* animation) {
    panel->SetListSelection(animation);
    base::Variant e =
        Event("SelectionChanged", {{"ctrl_label", "AnimationList"}, {"element_label", animation}});
    panel->OnEvent(e);
  }
  // Drags the handle from its middle to screen x; returns whether the panel took it.
  bool DragTo(int x) {
    Layout();
    const base::cl_Window* h = progress->m_handle;
    const int y = int(h->m_top) + 8;
    bool taken = Input(toolkittest::Down(int(h->m_left) + 8, y));
    taken = Input(toolkittest::Move(x, y)) && taken;
    Input(toolkittest::Up(x, y));
    Layout();
    return taken;
  }
  // The screen x that puts the handle at `fraction` of its travel.
  int HandleX(float fraction) const {
    return int(progress->m_left + 8 + fraction * (progress->m_w - cl_AnimationManagerPanel::kHandleWidth));
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    const base::cl_Window* list = panel->FindByName("AnimationList");
    for (int i = 0; list && i < list->m_value.Count(); ++i) {
      base::String label;
      list->m_value.ChildAt(i)->GetAttributeString("label", label);
      out.emplace_back(label.CStr());
    }
    return out;
  }
  std::string Status() {
    base::String text;
    panel->FindByName("Status")->m_value.ToString(text);
    return text.CStr();
  }
  static std::vector<base::Matrix4> Matrices(const base::cl_Skeleton& skeleton) {
    std::vector<base::Matrix4> out;
    for (const base::Bone* bone : skeleton.bones) out.push_back(bone->matrix);
    return out;
  }
  // The skeleton's matrices for the actor's animation sampled at t.
  static std::vector<base::Matrix4> Sampled(cl_Actor& actor, const char* animation, float t) {
    base::cl_Skeleton& skeleton = *actor.GetSkeleton();
    base::Pose pose;
    base::ResetPose(pose, skeleton.bones.size());
    base::AnimationSample(pose, actor.GetAnimation(animation), t);
    skeleton.UpdateHierarchy(pose);
    return Matrices(skeleton);
  }
  // Whether the actor's skeleton stands in the animation's pose at t (the check
  // poses it itself, after taking what it holds).
  static bool Holds(cl_Actor& actor, const char* animation, float t) {
    const std::vector<base::Matrix4> now = Matrices(*actor.GetSkeleton());
    return now == Sampled(actor, animation, t);
  }
  float Time(const char* label) {
    const AnimationChoice* choice = panel->FindChoice(label);
    return choice ? choice->time : -1.0f;
  }
  base::cl_Window* Content() { return panel->GetChild(0); }

  cl_AnimationManagerPanel* panel = nullptr;  // the owner's
  base::cl_Slider* progress = nullptr;
};

TEST_F(AnimationManagerTest, HoldsTheHeroAtTheTimeOfWalkThatTheHandleGives) {
  EXPECT_TRUE(AnimationPreviewActive());
  EXPECT_EQ(progress->m_handle->m_w, cl_AnimationManagerPanel::kHandleWidth);
  Select("hero");
  std::vector<std::string> names;
  for (const auto& [name, animation] : hero->actor->GetSkeleton()->animations)
    names.emplace_back(name.CStr());
  EXPECT_EQ(Listed(), names);
  Pick("walk");
  const float length = hero->actor->GetAnimation("walk")->length;
  ASSERT_GT(length, 0.0f);

  // Dragged to 40 % of its travel: the time is 40 % of the walk.
  EXPECT_TRUE(DragTo(HandleX(0.4f)));
  const float fraction = progress->m_handle->m_x / (progress->m_w - cl_AnimationManagerPanel::kHandleWidth);
  EXPECT_NEAR(fraction, 0.4f, 0.02f);
  const float t = Time("hero");
  EXPECT_FLOAT_EQ(t, length * fraction);
  char shown[64];
  std::snprintf(shown, sizeof shown, "t=%.03fs (walk)", double(t));
  EXPECT_EQ(Status(), shown);

  // A move without the button held changes nothing.
  Input(toolkittest::Move(HandleX(0.9f), int(progress->m_top) + 8));
  EXPECT_EQ(Time("hero"), t);

  // The frame's update holds the skeleton in the walk at t, and drawing keeps it.
  root->Update(0.1f);
  base::cl_Skeleton& skeleton = *hero->actor->GetSkeleton();
  const std::vector<base::Matrix4> held = Matrices(skeleton);
  const std::vector<uint32_t> walking = Shot(*hero);
  EXPECT_GT(Lit(walking), 200u) << "the hero is in the picture";
  EXPECT_TRUE(Matrices(skeleton) == held) << "drawing leaves the held pose alone";
  EXPECT_TRUE(held == Sampled(*hero->actor, "walk", t));
  EXPECT_FALSE(held == Sampled(*hero->actor, "idle", 0.0f));

  Pick("idle");
  root->Update(0.1f);
  const std::vector<uint32_t> idle = Shot(*hero);
  EXPECT_GT(Differing(walking, idle), 100u) << "the walk shows as another figure than idle";

  // The handle's right end gives the whole length.
  Pick("walk");
  EXPECT_TRUE(DragTo(int(progress->m_right) + 40));
  EXPECT_EQ(progress->m_handle->m_x, progress->m_w - cl_AnimationManagerPanel::kHandleWidth);
  EXPECT_FLOAT_EQ(Time("hero"), length);
  std::snprintf(shown, sizeof shown, "t=%.03fs (walk)", double(length));
  EXPECT_EQ(Status(), shown);

  // A slider no wider than its handle stands at the start rather than divide by 0.
  progress->m_w = cl_AnimationManagerPanel::kHandleWidth;
  DragTo(int(progress->m_right) + 40);
  EXPECT_EQ(Time("hero"), 0.0f);
  EXPECT_EQ(Status(), "t=0.000s (walk)");
}

TEST_F(AnimationManagerTest, ChoicesComeBackPerCharacterAndAHiddenWindowDoesNothing) {
  Select("hero");
  Pick("walk");
  DragTo(HandleX(0.5f));
  const float heroTime = Time("hero");
  ASSERT_GT(heroTime, 0.0f);

  // The keeper's own animations in name order, then her parent's: "walk" is in both.
  Select("keeper");
  const std::vector<std::string> listed = Listed();
  ASSERT_GE(listed.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 4),
            (std::vector<std::string>{"female_idle", "female_run", "female_walk", "walk"}));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "walk"), 2);
  EXPECT_EQ(panel->GetListSelection(), "") << "nothing chosen for her yet";
  Pick("female_run");
  DragTo(HandleX(0.25f));
  const float keeperTime = Time("keeper");

  // Back to the hero: his choice is selected again with its time.
  Select("hero");
  EXPECT_EQ(panel->GetListSelection(), "walk");
  EXPECT_EQ(Time("hero"), heroTime);
  // Dragging the window by its title moves it and leaves his time alone, though the
  // handle stands where her time put it.
  auto* sheet = dynamic_cast<base::cl_Sheet*>(Content());
  ASSERT_TRUE(sheet && sheet->m_titleBar);
  const int tx = int(sheet->m_titleBar->m_left) + 4, ty = int(sheet->m_titleBar->m_top) + 4;
  Input(toolkittest::Down(tx, ty));
  Input(toolkittest::Move(tx - 30, ty + 20));
  Input(toolkittest::Up(tx - 30, ty + 20));
  Layout();
  EXPECT_EQ(sheet->m_x, 1000.0f - 30.0f) << "the window moved";
  EXPECT_EQ(Time("hero"), heroTime);

  // Hidden: no pose, no input, no preview; events of its list are not taken either.
  Content()->Show(false);
  base::cl_Skeleton& male = *hero->actor->GetSkeleton();
  const std::vector<base::Matrix4> rest = Sampled(*hero->actor, "idle", 0.0f);
  root->Update(0.1f);
  EXPECT_FALSE(AnimationPreviewActive());
  EXPECT_TRUE(Matrices(male) == rest);
  const float handleWas = progress->m_handle->m_x;
  EXPECT_FALSE(panel->HandleEvent(
      toolkittest::Down(int(progress->m_handle->m_left) + 8, int(progress->m_handle->m_top) + 8)));
  EXPECT_FALSE(DragTo(HandleX(1.0f)));
  EXPECT_EQ(progress->m_handle->m_x, handleWas);
  Pick("run");
  EXPECT_EQ(panel->FindChoice("hero")->animation, "walk");
  // The character list's selection still arrives, so showing the window shows her.
  Select("keeper");
  EXPECT_EQ(panel->GetCharacter(), keeper);
  EXPECT_EQ(panel->GetListSelection(), "female_run");

  // Shown again: the preview resumes with both choices as they were.
  Content()->Show(true);
  root->Update(0.1f);
  EXPECT_TRUE(AnimationPreviewActive());
  EXPECT_TRUE(Holds(*hero->actor, "walk", heroTime));
  EXPECT_TRUE(Holds(*keeper->actor, "female_run", keeperTime));
  EXPECT_EQ(panel->FindChoice("keeper")->animation, "female_run");
}

TEST_F(AnimationManagerTest, OneActorsCharactersTakeTheLastChoiceAndARemovedOneLeavesNothingBehind) {
  cl_Character* guard = stage->AddCharacter("male", "guard", false);
  ASSERT_NE(guard, nullptr);
  Select("hero");
  Pick("walk");
  DragTo(HandleX(0.5f));
  Select("guard");
  Pick("run");
  DragTo(HandleX(0.75f));
  const float heroTime = Time("hero"), guardTime = Time("guard");

  // The guard stands after the hero: the shared skeleton shows his run.
  root->Update(0.1f);
  EXPECT_TRUE(Holds(*guard->actor, "run", guardTime));

  // The guard goes while shown: the panel finds no character, and nothing it does
  // touches the one that went (AddressSanitizer watches).
  stage->RemoveCharacter("guard");
  EXPECT_EQ(panel->GetCharacter(), nullptr);
  root->Update(0.1f);
  EXPECT_TRUE(Holds(*hero->actor, "walk", heroTime));
  DragTo(HandleX(0.1f));
  panel->RefreshList(nullptr);
  EXPECT_TRUE(Listed().empty());
  Pick("idle");
  Select("guard");
  EXPECT_EQ(panel->GetCharacter(), nullptr);

  // A choice the hero's actor lacks (as when his label came back as another actor's
  // figure): he stands in "idle", and that is said once, not every frame.
  Select("hero");
  Pick("juggle");
  {
    testutil::TraceCapture trace;
    for (int i = 0; i < 3; ++i) root->Update(0.1f);
    EXPECT_EQ(trace.Count(), 1u) << trace.All();
    EXPECT_TRUE(trace.Contains("Actor male: anim juggle not found, using idle."));
  }
  EXPECT_TRUE(Holds(*hero->actor, "idle", heroTime));

  // The panel's end ends the preview.
  owner->RemoveChild(panel, false);
  EXPECT_FALSE(AnimationPreviewActive());
}

}  // namespace

namespace {

using CutscenePanelsWithoutLayoutTest = cutscenestage::CutsceneStageTest;

TEST_F(CutscenePanelsWithoutLayoutTest, AreEmptyAndDoNothing) {
  testutil::WriteText("editor/GUI.xml", "<GUI><Sheet label=\"Other\"/></GUI>");
  base::cl_Skeleton& male = *hero->actor->GetSkeleton();
  const std::vector<base::Matrix4> before = [&] {
    std::vector<base::Matrix4> m;
    for (const base::Bone* b : male.bones) m.push_back(b->matrix);
    return m;
  }();

  auto* poses = new cl_AnimationManagerPanel(owner, stage.get(), "CutsceneEditorAnimationManager");
  owner->AddChild(poses);
  EXPECT_EQ(poses->GetChildCount(), 0);
  EXPECT_FALSE(AnimationPreviewActive());
  base::Variant select = Event("CharacterChanged", {{"CharacterLabel", "hero"}});
  poses->OnEvent(select);
  root->Update(0.1f);
  EXPECT_FALSE(AnimationPreviewActive());
  EXPECT_FALSE(poses->HandleEvent(toolkittest::Move(10, 10)));
  for (size_t i = 0; i < male.bones.size(); ++i) EXPECT_EQ(male.bones[i]->matrix, before[i]);

  auto* chooser = new cl_ChooseCharacterPanel(owner, "CutsceneEditorChooseCharacter", stage.get());
  root->AddModal(chooser);
  EXPECT_EQ(chooser->GetChildCount(), 0);
  base::Variant press = Event("ButtonPressed", {{"ctrl_label", "SelectCharacter"}});
  EXPECT_TRUE(chooser->OnEvent(press));
  EXPECT_EQ(owner->Take(), "") << "no actor, no label: nothing to answer";
}

}  // namespace

}  // namespace animation_manager_panel_test
