/*
 * Hangs props and particle systems on characters and keeps two lists in step: the live records in
 * the owner and the matching child elements in its properties. Attaching looks the owner up on the
 * session's stage, clears an earlier attachment of the same label through the matching detach
 * function, then adds the record and the element. Detaching drops the records first and the
 * elements after them; for a prop it also takes the prop's character off the stage.
 */
#include "game_api/attach.h"

#include <tinyxml.h>

#include <memory>

#include "foundation/string.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene_io.h"
#include "game/script_api_shared.h"
#include "game/script_functions.h"
#include "game/stage.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "graphics/skeleton.h"

namespace {

// Gives -1 when the owner has no actor or skeleton, or when no bone is named. The attach functions
// store that value and do not refuse the call.
int BoneIndex(const cl_Character& owner, const char* bone) {
  base::cl_Skeleton* skeleton = owner.actor ? owner.actor->GetSkeleton() : nullptr;
  return skeleton && bone ? int(skeleton->FindBoneIndex(bone)) : -1;
}

// Every element of the kind that names the label goes with the records, so the saved
// list and the live one never disagree.
void RemoveElements(cl_Character& owner, const char* kind, const char* attribute, const char* label) {
  TiXmlElement* properties = owner.GetProperties();
  if (!properties) return;
  TiXmlElement* element = properties->FirstChildElement(kind);
  while (element) {
    // The next element is fetched first because RemoveChild deletes the current one, and its links
    // go with it.
    TiXmlElement* next = element->NextSiblingElement(kind);
    if (base::SafeStrCmp(element->Attribute(attribute), label) == 0) {
      properties->RemoveChild(element);
      base::TraceTagged("attach", "removed xml");
    }
    element = next;
  }
}

}  // namespace

bool AttachObjectToCharacter(const char* ownerLabel, const char* bone, const char* object, const char* actor,
                             float scale) {
  cl_Stage* stage = GetSessionStage();
  cl_Character* owner = stage && ownerLabel ? stage->FindCharacter(ownerLabel) : nullptr;
  if (!owner || !object || !actor) return false;
  // One label, one stage character: a prop of the same label goes first.
  if (stage->FindCharacter(object)) {
    bool carried = false;
    // Only a prop this owner already carries may be replaced. If the label belongs to another
    // character, or to a prop on a different owner, the call is refused and that character stays.
    for (const AttachedObject& record : owner->attachedObjects)
      if (base::SafeStrCmp(record.label.CStr(), object) == 0) carried = true;
    if (!carried) {
      base::Trace("attaching '%s' to %s: a character of that label already stands on the stage\n", object,
                  ownerLabel);
      return false;
    }
    // Takes away the old record, element and stage character together, so the label is free for
    // AddCharacter below.
    DetachObjectFromCharacter(ownerLabel, object);
  }
  cl_Character* prop = stage->AddCharacter(actor, object, false);
  if (!prop) return false;
  prop->SetIgnored(true);
  if (TiXmlElement* own = prop->GetProperties()) own->SetAttribute("is_attachment", 1);
  stage->SetAttachment(prop, true);
  // The record is filled now but joins the owner's list only after the script has run and both
  // characters have been checked again.
  AttachedObject record;
  record.label = object;
  record.boneIndex = BoneIndex(*owner, bone);
  record.scale = scale;
  record.character = prop;
  if (HasScriptFunction(object, "PrepareCharacter")) StartScriptFunction(object, "PrepareCharacter");
  // The script may have removed either.
  owner = stage->FindCharacter(ownerLabel);
  // The owner is looked up afresh since its old pointer may be stale. Comparing the prop by
  // pointer also catches a script that put a different character under the same label.
  if (!owner || stage->FindCharacter(object) != prop) return false;
  owner->attachedObjects.push_back(record);
  // The bone is saved as its index, not by name, so the element carries the same value as the live
  // record.
  if (TiXmlElement* properties = owner->GetProperties()) {
    TiXmlElement element("AttachedObject");
    element.SetAttribute("character", object);
    element.SetAttribute("bone_index", record.boneIndex);
    element.SetDoubleAttribute("scale", double(scale));
    properties->InsertEndChild(element);
  }
  return true;
}

bool DetachObjectFromCharacter(const char* ownerLabel, const char* object) {
  cl_Stage* stage = GetSessionStage();
  if (!stage || !object || !stage->FindCharacter(object)) return false;
  cl_Character* owner = ownerLabel ? stage->FindCharacter(ownerLabel) : nullptr;
  if (!owner) {
    base::TraceTagged("script", "***Error*** detaching object '%s' from %s : character not found", object,
                      ownerLabel ? ownerLabel : "");
    return false;
  }
  bool found = false;
  auto& records = owner->attachedObjects;
  // Runs through the whole list, so several records with one label all go. erase returns the next
  // position, which is why only the other branch advances.
  for (auto it = records.begin(); it != records.end();)
    if (base::SafeStrCmp(it->label.CStr(), object) == 0) {
      it = records.erase(it);
      found = true;
    } else {
      ++it;
    }
  // Without a record the character of that label is not this owner's prop, so it must stay on the
  // stage.
  if (!found) {
    base::TraceTagged("script", "***Error*** detaching object '%s' from %s : Handheld not found at character",
                      object, ownerLabel);
    return false;
  }
  RemoveElements(*owner, "AttachedObject", "character", object);
  // Last, when no record of this owner holds a pointer to the character any more.
  stage->RemoveCharacter(object);
  return true;
}

bool AttachParticleToCharacter(const char* ownerLabel, const char* bone, const char* file, const char* label,
                               int mode) {
  cl_Stage* stage = GetSessionStage();
  cl_Character* owner = stage && ownerLabel ? stage->FindCharacter(ownerLabel) : nullptr;
  if (!owner || !label || !file || !IsSafeSceneFileName(file, "attached particle")) return false;
  // Loaded before the old system is detached, so a file that fails to load leaves the existing
  // attachment as it was.
  gfx::cl_ParticleSystem* system = gfx::LoadParticleSystem(file, g_PARTICLESYSTEM_EditorMode);
  if (!system) return false;
  // One system under one label: a second attach replaces the first.
  for (const auto& record : owner->attachedParticles)
    if (base::SafeStrCmp(record->label.CStr(), label) == 0) {
      // The detach erases from the very list this loop walks, so the break must follow at once.
      // Passing true drops the old record now; a fading one would keep the label in use.
      DetachParticleFromCharacter(ownerLabel, label, true);
      break;
    }
  auto record = std::make_unique<AttachedParticle>();
  record->label = label;
  record->boneIndex = BoneIndex(*owner, bone);
  record->system = system;
  record->mode = mode;
  owner->attachedParticles.push_back(std::move(record));
  if (TiXmlElement* properties = owner->GetProperties()) {
    TiXmlElement element("AttachedParticle");
    element.SetAttribute("particle_filename", file);
    element.SetAttribute("particle_label", label);
    // The record was moved into the list above and the local pointer is empty, so the index is
    // worked out again.
    element.SetAttribute("bone_index", BoneIndex(*owner, bone));
    element.SetAttribute("particle_mode", mode);
    properties->InsertEndChild(element);
  }
  return true;
}

// Returns true once owner and label are given, even if no record matched.
bool DetachParticleFromCharacter(const char* ownerLabel, const char* label, bool atOnce) {
  cl_Character* owner = FindStageCharacter(ownerLabel);
  if (!owner || !label) return false;
  auto& records = owner->attachedParticles;
  for (auto it = records.begin(); it != records.end();) {
    // Three cases: other labels are passed over, a system that may fade has its emitters stopped
    // and keeps its record, and the rest are erased. A record without a system has nothing to fade
    // and goes at once.
    if (base::SafeStrCmp((*it)->label.CStr(), label) != 0) {
      ++it;
    } else if (!atOnce && (*it)->system) {
      (*it)->system->StopEmitters();
      ++it;
    } else {
      it = records.erase(it);
    }
  }
  RemoveElements(*owner, "AttachedParticle", "particle_label", label);
  return true;
}
