#include "editor/animation_manager_panel.h"

#include <algorithm>
#include <vector>

#include "editor/toolkit/buttons.h"
#include "foundation/system.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/stage.h"
#include "graphics/animation.h"

cl_AnimationManagerPanel::cl_AnimationManagerPanel(base::cl_Window* owner, cl_Stage* stage,
                                                   const char* panelName)
    : i_CutsceneEditorPanelInterface(owner, panelName), m_stage(stage) {
  m_listName = "AnimationList";
  // A layout without the panel's window shows nothing and so holds no pose.
  SetAnimationPreviewActive(IsContentVisible());
}

cl_AnimationManagerPanel::~cl_AnimationManagerPanel() { SetAnimationPreviewActive(false); }

void cl_AnimationManagerPanel::SetStage(cl_Stage* stage) {
  m_stage = stage;
  m_character = "";
  RefreshList(nullptr);
}

bool cl_AnimationManagerPanel::IsContentVisible() const {
  const base::cl_Window* content = GetChild(0);
  return content && !content->HasFlag(HIDDEN);
}

void cl_AnimationManagerPanel::SetCharacter(const char* label) {
  if (!m_stage) return;
  m_character = m_stage->FindCharacter(label) ? label : "";
  RefreshList(nullptr);
}

cl_Character* cl_AnimationManagerPanel::GetCharacter() const {
  return m_stage && !m_character.IsEmpty() ? m_stage->FindCharacter(m_character.CStr()) : nullptr;
}

const AnimationChoice* cl_AnimationManagerPanel::FindChoice(const char* label) const {
  const auto it = m_choices.find(base::String(label));
  return it == m_choices.end() ? nullptr : &it->second;
}

namespace {

// Calls f with the skeleton of the actor and then of each parent actor in turn; a
// parent chain that comes back on itself is walked once. Stops when f answers true.
template <class F>
void WalkSkeletons(cl_Actor* actor, F f) {
  std::vector<cl_Actor*> walked;
  for (; actor && std::find(walked.begin(), walked.end(), actor) == walked.end();
       actor = actor->GetParentActor()) {
    walked.push_back(actor);
    base::cl_Skeleton* skeleton = actor->GetSkeleton();
    if (skeleton && f(*skeleton)) return;
  }
}

base::Animation* FindQuietly(cl_Actor* actor, const base::String& name) {
  base::Animation* found = nullptr;
  WalkSkeletons(
      actor, [&](base::cl_Skeleton& skeleton) { return (found = skeleton.FindAnimation(name)) != nullptr; });
  return found;
}

}  // namespace

void cl_AnimationManagerPanel::FillList(base::Variant& list, const char*) {
  cl_Character* character = GetCharacter();
  // A name in both an actor and its parent is listed under each.
  WalkSkeletons(character ? character->actor : nullptr, [&list](base::cl_Skeleton& skeleton) {
    for (const auto& [name, animation] : skeleton.animations) base::AppendStringEntry(list, name.CStr());
    return false;
  });
}

base::Animation* cl_AnimationManagerPanel::ChosenAnimation(cl_Actor& actor, AnimationChoice& choice) {
  if (base::Animation* found = FindQuietly(&actor, choice.animation)) return found;
  // The actor lacks it (the label now stands for another actor): "idle" as the game
  // world answers, said once rather than every frame.
  if (!choice.fallbackTraced) {
    choice.fallbackTraced = true;
    return actor.GetAnimation(choice.animation.CStr());
  }
  return FindQuietly(&actor, base::String("idle"));
}

void cl_AnimationManagerPanel::Update(float dt) {
  const bool visible = IsContentVisible();
  SetAnimationPreviewActive(visible);
  if (!visible) return;
  if (m_stage) {
    for (cl_Character* character : m_stage->characters) {
      const auto choice = m_choices.find(character->label);
      if (choice == m_choices.end() || choice->second.animation.IsEmpty() || !character->actor) continue;
      base::cl_Skeleton* skeleton = character->actor->GetSkeleton();
      base::Animation* animation = skeleton ? ChosenAnimation(*character->actor, choice->second) : nullptr;
      if (!animation) continue;
      base::ResetPose(m_pose, skeleton->bones.size());
      base::AnimationSample(m_pose, animation, choice->second.time);
      skeleton->UpdateHierarchy(m_pose);
    }
  }
  i_CutsceneEditorPanelInterface::Update(dt);
}

void cl_AnimationManagerPanel::TakeTimeFromHandle(const base::cl_Slider& progress) {
  // A slider no wider than its handle has no travel: it stands at the start.
  const float travel = progress.m_w - kHandleWidth;
  const float handle = progress.m_handle ? progress.m_handle->m_x : 0.0f;
  const float fraction = travel > 0.0f ? std::clamp(handle / travel, 0.0f, 1.0f) : 0.0f;
  cl_Character* character = GetCharacter();
  if (!character || !character->actor) return;
  base::String text;
  const base::String name = GetListSelection(nullptr);
  // Without a selected animation there is no time to show (the actor would answer
  // "idle" for the empty name).
  base::Animation* animation = name.IsEmpty() ? nullptr : character->actor->GetAnimation(name.CStr());
  if (animation) {
    const float t = animation->length * fraction;
    text.Format("t=%.03fs (%s)", double(t), name.CStr());
    m_choices[character->label].time = t;
  }
  if (base::cl_Window* status = FindByName("Status")) status->m_value.SetString(text.CStr());
}

bool cl_AnimationManagerPanel::HandleEvent(const base::InputEvent& event) {
  if (!IsContentVisible()) return false;
  // The handle takes the move first, so the time shown is where the handle now stands.
  const bool taken = i_CutsceneEditorPanelInterface::HandleEvent(event);
  // Only a drag of the handle sets the time: dragging the window or the list's scroll
  // bar leaves the character's time as it was.
  auto* progress = dynamic_cast<base::cl_Slider*>(FindByName("Progress"));
  if (event.type == base::InputEvent::MOUSE_MOVE && base::cl_System::IsButtonDown(0) && progress &&
      progress->m_handle && progress->m_handle->m_dragging)
    TakeTimeFromHandle(*progress);
  return taken;
}

bool cl_AnimationManagerPanel::OnEvent(base::Variant& event) {
  const char* name = event.GetName();
  if (base::SafeStrCmp(name, "CharacterChanged") == 0) {
    // Taken while hidden too, so that showing the window again shows the character
    // selected meanwhile.
    base::String label;
    if (!event.GetAttributeString("CharacterLabel", label)) return true;
    SetCharacter(label.CStr());
    SetListSelection(m_choices[label].animation, nullptr);
    return true;
  }
  if (!IsContentVisible()) return false;
  if (base::SafeStrCmp(name, "SelectionChanged") == 0) {
    base::String list, element;
    event.GetAttributeString("ctrl_label", list);
    if (list == m_listName) {
      cl_Character* character = GetCharacter();
      if (character && event.GetAttributeString("element_label", element)) {
        AnimationChoice& choice = m_choices[character->label];
        choice.animation = element;
        choice.fallbackTraced = false;
      }
    }
  }
  return false;
}
