#pragma once
// Props hung on a character's bone: the prop stands on the stage as a character of
// its own, the owner keeps a record and an "AttachedObject" element in its
// "Properties" so that savegames keep the attachment.

bool AttachObjectToCharacter(const char* owner, const char* bone, const char* object, const char* actor,
                             float scale);
bool DetachObjectFromCharacter(const char* owner, const char* object);

// Particle systems on a bone: a record with the system and an "AttachedParticle"
// element. Detaching without `atOnce` lets the particles die out (the stage drops the
// record when they are gone); the element goes at once either way, so a save made
// while they fade does not bring them back.
bool AttachParticleToCharacter(const char* owner, const char* bone, const char* file, const char* label,
                               int mode);
bool DetachParticleFromCharacter(const char* owner, const char* label, bool atOnce);
