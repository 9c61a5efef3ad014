#include "game_api/attach.h"

#include <tinyxml.h>

#include "foundation/string.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/script_api_shared.h"
#include "game/script_functions.h"
#include "game/stage.h"
#include "graphics/skeleton.h"

namespace {

int BoneIndex(const cl_Character& owner, const char* bone) {
  base::cl_Skeleton* skeleton = owner.actor ? owner.actor->GetSkeleton() : nullptr;
  return skeleton && bone ? int(skeleton->FindBoneIndex(bone)) : -1;
}

// Every "AttachedObject" element of the owner that names the object goes with the
// record, so the saved list and the live one never disagree.
void RemoveObjectElements(cl_Character& owner, const char* object) {
  TiXmlElement* properties = owner.GetProperties();
  if (!properties) return;
  TiXmlElement* element = properties->FirstChildElement("AttachedObject");
  while (element) {
    TiXmlElement* next = element->NextSiblingElement("AttachedObject");
    if (base::SafeStrCmp(element->Attribute("character"), object) == 0) {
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
    for (const AttachedObject& record : owner->attachedObjects)
      if (base::SafeStrCmp(record.label.CStr(), object) == 0) carried = true;
    if (!carried) {
      base::Trace("attaching '%s' to %s: a character of that label already stands on the stage\n", object,
                  ownerLabel);
      return false;
    }
    DetachObjectFromCharacter(ownerLabel, object);
  }
  cl_Character* prop = stage->AddCharacter(actor, object, false);
  if (!prop) return false;
  prop->SetIgnored(true);
  if (TiXmlElement* own = prop->GetProperties()) own->SetAttribute("is_attachment", 1);
  stage->SetAttachment(prop, true);
  AttachedObject record;
  record.label = object;
  record.boneIndex = BoneIndex(*owner, bone);
  record.scale = scale;
  record.character = prop;
  if (HasScriptFunction(object, "PrepareCharacter")) StartScriptFunction(object, "PrepareCharacter");
  // The script may have removed either.
  owner = stage->FindCharacter(ownerLabel);
  if (!owner || stage->FindCharacter(object) != prop) return false;
  owner->attachedObjects.push_back(record);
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
  for (auto it = records.begin(); it != records.end();)
    if (base::SafeStrCmp(it->label.CStr(), object) == 0) {
      it = records.erase(it);
      found = true;
    } else {
      ++it;
    }
  if (!found) {
    base::TraceTagged("script", "***Error*** detaching object '%s' from %s : Handheld not found at character",
                      object, ownerLabel);
    return false;
  }
  RemoveObjectElements(*owner, object);
  stage->RemoveCharacter(object);
  return true;
}
