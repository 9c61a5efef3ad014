#pragma once
// Look-ups that the game natives, the game screens and the game world share: the
// running stage's characters, where a named object stands, the player's label.

#include "foundation/camera.h"
#include "foundation/string.h"

class cl_Character;
class cl_Stage;

// The running session's stage; null without session or stage.
cl_Stage* GetSessionStage();
// The character of that label on the running stage; null without session, stage or label.
cl_Character* FindStageCharacter(const char* label);
// The placement of a stage character of that name, else of a scene locator of that
// name, else the origin with no turn.
base::cl_Locator GetObjectTransform(const char* name);
// The other order: a scene locator first, then a stage character. False (and the
// origin) when neither has the name.
bool FindPlacementTransform(const char* name, base::cl_Locator& out);
// The label of the stage's player; "" without session, stage or player.
base::String GetPlayerCharacterName();
