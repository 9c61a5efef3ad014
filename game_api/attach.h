#pragma once
// Props hung on a character's bone: the prop stands on the stage as a character of
// its own, the owner keeps a record and an "AttachedObject" element in its
// "Properties" so that savegames keep the attachment.

bool AttachObjectToCharacter(const char* owner, const char* bone, const char* object, const char* actor,
                             float scale);
bool DetachObjectFromCharacter(const char* owner, const char* object);
