#pragma once
// The cutscene editor's still-pose preview: the developer picks one of the selected
// character's animations and drags "Progress" to a time; while the panel's window is
// shown, every staged character with a chosen animation is held in that pose (drawing
// leaves the skeletons alone, AnimationPreviewActive). Characters sharing an actor
// share its skeleton, so the last of them on the stage decides its pose.

#include <map>

#include "editor/cutscene_panel_interface.h"
#include "graphics/skeleton.h"

class cl_Actor;
class cl_Character;
class cl_Stage;
namespace base {
class cl_Slider;
}

// The pose chosen for one character label.
struct AnimationChoice {
  base::String animation;       // empty: none
  float time = 0.0f;            // seconds into the animation
  bool fallbackTraced = false;  // the actor lacks it, and that was said
};

class cl_AnimationManagerPanel : public i_CutsceneEditorPanelInterface {
 public:
  // The width of the "Progress" handle: the handle's travel is the slider's width
  // less this.
  static constexpr float kHandleWidth = 16.0f;

  cl_AnimationManagerPanel(base::cl_Window* owner, cl_Stage* stage, const char* panelName);
  ~cl_AnimationManagerPanel() override;

  // The stage the poses are set on (not owned; the owner hands over a new one).
  void SetStage(cl_Stage* stage);
  // The character shown: the stage's character of that label, none when absent.
  void SetCharacter(const char* label);
  // The shown character, looked up by label each time: removing it from the stage
  // leaves nothing behind here.
  cl_Character* GetCharacter() const;
  // The choice of a label; null when none was made.
  const AnimationChoice* FindChoice(const char* label) const;
  // Whether the layout window exists and is shown.
  bool IsContentVisible() const;

  // The animations of the character's actor, then of each parent actor in turn.
  void FillList(base::Variant& list, const char* listName) override;
  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

 private:
  // The animation of the choice along the actor's chain, else "idle".
  base::Animation* ChosenAnimation(cl_Actor& actor, AnimationChoice& choice);
  // Sets the time of the character's choice from where the handle stands.
  void TakeTimeFromHandle(const base::cl_Slider& progress);

  cl_Stage* m_stage;
  base::String m_character;  // label; empty when none
  std::map<base::String, AnimationChoice, base::String> m_choices;
  base::Pose m_pose;  // scratch, kept between frames
};
