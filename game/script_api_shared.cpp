/*
 * Resolves names against the stage the current session holds at the moment of the call, keeping no
 * pointer between calls. A missing session, stage or name becomes null in the two searches, which
 * the transform look-ups combine in opposite orders, so a name borne by both a character and a
 * locator can give two different places.
 */
#include "game/script_api_shared.h"

#include "game/character.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"

cl_Stage* GetSessionStage() {
  cl_Session* session = cl_Session::GetCurrent();
  return session ? session->stage : nullptr;
}

cl_Character* FindStageCharacter(const char* label) {
  cl_Stage* stage = GetSessionStage();
  return stage && label ? stage->FindCharacter(label) : nullptr;
}

namespace {

const SceneLocator* FindSceneLocator(const char* name) {
  cl_Stage* stage = GetSessionStage();
  return stage && stage->scene && name ? stage->scene->FindLocator(name) : nullptr;
}

}  // namespace

// A miss returns the same value as an object standing unturned at the origin;
// FindPlacementTransform's result tells the two apart.
base::cl_Locator GetObjectTransform(const char* name) {
  if (const cl_Character* character = FindStageCharacter(name)) return character->locator;
  if (const SceneLocator* locator = FindSceneLocator(name)) return locator->locator;
  return base::cl_Locator();
}

bool FindPlacementTransform(const char* name, base::cl_Locator& out) {
  out = base::cl_Locator();
  if (const SceneLocator* locator = FindSceneLocator(name)) {
    out = locator->locator;
    return true;
  }
  if (const cl_Character* character = FindStageCharacter(name)) {
    out = character->locator;
    return true;
  }
  return false;
}

base::String GetPlayerCharacterName() {
  cl_Stage* stage = GetSessionStage();
  const cl_Character* player = stage ? stage->GetPlayer() : nullptr;
  return player ? player->label : base::String("");
}
