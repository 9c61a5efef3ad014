// The character side of the stage: adding, finding and removing characters, the
// player, screen boxes and picking, obstacles for walking, the per-scene character
// scripts and the savegame's "stage" element.
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/trace.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/script_functions.h"
#include "game/stage.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "script/run/bincode.h"
#include "script/run/context.h"

extern bool g_PARTICLESYSTEM_EditorMode;

namespace {

// Separate bits, since one byte per character holds both marks: a character with both has the
// value 3.
constexpr uint8_t kVertical = 1, kAttachment = 2;

// An attribute as a finite float; the default for a missing or textual one.
float FloatAttribute(const TiXmlElement* element, const char* name, float fallback, bool& bad) {
  // A missing "pos" or "rot" element arrives here as null and gives the default for each of its
  // attributes.
  if (!element) return fallback;
  double value = 0.0;
  const int result = element->QueryDoubleAttribute(name, &value);
  if (result == TIXML_NO_ATTRIBUTE) return fallback;
  // The limit lies just under the largest float, about 3.4e38, so the cast below cannot overflow.
  // "1e39" gives the default and sets `bad`; "abc" gives the default without setting it. `bad` is
  // never reset here, so one flag can gather several reads.
  if (result != TIXML_SUCCESS || !std::isfinite(value) || std::fabs(value) > 3.0e38) {
    bad = bad || result == TIXML_SUCCESS;  // a number that is not finite is worth a trace
    return fallback;
  }
  return float(value);
}

int IntAttribute(const TiXmlElement* element, const char* name, int fallback) {
  int value = fallback;
  if (element && element->QueryIntAttribute(name, &value) != TIXML_SUCCESS) return fallback;
  return value;
}

// Makes `to` a copy of `from`: attributes and children, the element's name kept.
void ReplaceContent(TiXmlElement& to, const TiXmlElement& from) {
  // TinyXML's Clear removes only the children, so the attributes need their own loop. Both steps
  // empty the target, so `from` must not be the same element as `to`.
  to.Clear();
  while (const TiXmlAttribute* a = to.FirstAttribute()) to.RemoveAttribute(a->Name());
  for (const TiXmlAttribute* a = from.FirstAttribute(); a; a = a->Next())
    to.SetAttribute(a->Name(), a->Value());
  for (const TiXmlNode* child = from.FirstChild(); child; child = child->NextSibling())
    to.InsertEndChild(*child);
}

}  // namespace

cl_Character* cl_Stage::AddCharacter(const char* actorLabel, const char* characterLabel,
                                     bool onSceneWalkMesh) {
  if (!IsElementName(characterLabel)) {
    base::Trace(
        "ERROR: Character '%s' was not created: a character label is a letter or '_' followed by "
        "letters, digits, '_', '-' or '.'",
        characterLabel ? characterLabel : "");
    return nullptr;
  }
  cl_ActorManager* actors = cl_ActorManager::GetInstance();
  // FindActor is called only for a label that PeekActor already knows; an unknown one goes
  // straight to the trace below.
  cl_Actor* actor = actors && actorLabel ? actors->PeekActor(actorLabel) : nullptr;
  if (actor) actor = actors->FindActor(actorLabel);
  if (!actor) {
    base::Trace("ERROR: Actor '%s' not found. Character '%s' was not created.", actorLabel ? actorLabel : "",
                characterLabel);
    return nullptr;
  }
  auto* character = new cl_Character;
  character->label = characterLabel;
  // The scale is kept twice: the field sizes the screen box, while the property is what the
  // savegame carries. Code that changes one has to change the other, as ResetCharacterScales does.
  if (scene) {
    character->scale = scene->characterScale;
    character->SetFloatProperty("scale", scene->characterScale);
  }
  // Without a scene, or when the caller wants the character off the mesh, set-up gets a null mesh.
  character->Setup(actor, onSceneWalkMesh && scene ? scene->walkMesh : nullptr);
  characters.push_back(character);
  return character;
}

void cl_Stage::RemoveCharacter(const char* label) {
  for (auto it = characters.begin(); it != characters.end(); ++it)
    if (base::SafeStrCmp((*it)->label.CStr(), label) == 0) {
      cl_Character* c = *it;
      // Taken out of the list first, so the loop over the others never visits the character about
      // to be deleted. The iterator is invalid from here on, which is why the function returns
      // after this one removal.
      characters.erase(it);
      if (player == c) player = nullptr;
      // Attachments to it would dangle.
      for (cl_Character* other : characters)
        for (auto& a : other->attachedObjects)
          if (a.character == c) a.character = nullptr;
      // Flags are stored by address. A later character allocated at the same address would
      // otherwise inherit them.
      m_flags.erase(c);
      delete c;
      return;
    }
}

cl_Character* cl_Stage::FindCharacter(const char* label) const {
  // Labels are not checked for duplicates when a character is added; the earliest in the list
  // answers for a shared one.
  for (cl_Character* c : characters)
    if (base::SafeStrCmp(c->label.CStr(), label) == 0) return c;
  return nullptr;
}

bool cl_Stage::SetPlayerCharacter(const char* label) {
  // An empty label clears the player and counts as success. An unknown one returns false and
  // leaves the present player in place.
  if (!label || !*label) {
    player = nullptr;
    return true;
  }
  cl_Character* c = FindCharacter(label);
  if (!c) return false;
  player = c;
  return true;
}

bool cl_Stage::HasFlag(const cl_Character* character, uint8_t flag) const {
  // Uses find rather than the index operator, so asking about a character adds no entry; one
  // without an entry has no flags.
  auto it = m_flags.find(character);
  return it != m_flags.end() && (it->second & flag);
}

void cl_Stage::SetFlag(const cl_Character* character, uint8_t flag, bool on) {
  uint8_t& f = m_flags[character];
  // Changes one bit and keeps the other: 1 with the attachment bit set becomes 3, and clearing the
  // vertical bit then leaves 2.
  f = on ? (f | flag) : (f & ~flag);
}

bool cl_Stage::IsVertical(const cl_Character* character) const { return HasFlag(character, kVertical); }
void cl_Stage::SetVertical(const cl_Character* character, bool on) { SetFlag(character, kVertical, on); }
bool cl_Stage::IsAttachment(const cl_Character* character) const { return HasFlag(character, kAttachment); }
void cl_Stage::SetAttachment(const cl_Character* character, bool on) { SetFlag(character, kAttachment, on); }

// Projects the eight corners of a box around the character and returns the screen rectangle that
// encloses them. Without a character or a scene the result is the zero rectangle.
StageRect cl_Stage::GetCharacterScreenRect(const cl_Character* c) const {
  StageRect rect;
  if (!c || !scene) return rect;
  float left = 30.0f, right = 30.0f, top = 160.0f, bottom = 0.0f;
  float value;
  // Each extent counts only when the one before it was given (the left one positive).
  if (c->GetFloatProperty("boundary_left", value) && value > 0.0f) {
    left = value;
    // The chain stops at the first missing extent: with boundary_right given but no boundary_top,
    // boundary_bottom is not read and the bottom stays 0.
    if (c->GetFloatProperty("boundary_right", right) && c->GetFloatProperty("boundary_top", top))
      c->GetFloatProperty("boundary_bottom", bottom);
  }
  const base::cl_Camera& camera = scene->camera;
  // The box is wide along the camera's X axis, so it always faces the viewer, and high along the
  // character's own up axis, so it leans with a tilted figure. Its third direction is the camera's
  // Y axis.
  const Vector3 across = camera.rotation.Rotate(Vector3(1, 0, 0));
  const Vector3 up = c->locator.rotation.Rotate(Vector3(0, 1, 0));
  const Vector3 depth = camera.rotation.Rotate(Vector3(0, 1, 0));
  const float s = c->scale;
  // The three bits of i choose one end of each extent. For i = 5 these are right, bottom and 30;
  // with default extents and scale 2 the corner lies 60 across, 0 up and 60 along the depth axis.
  for (int i = 0; i < 8; ++i) {
    const float h = (i & 1) ? right : -left;
    const float v = (i & 2) ? top : bottom;
    const float d = (i & 4) ? 30.0f : -15.0f;
    const Vector3 corner = c->locator.position + across * (s * h) + up * (s * v) + depth * (s * d);
    Vector2 p;
    float z;
    camera.WorldToScreen(p.x, p.y, z, corner);
    if (i == 0)
      rect = {p.x, p.y, p.x, p.y};
    else
      rect.Grow(p);
  }
  return rect;
}

bool cl_Stage::PickObject(const Vector2& point, base::String& label) {
  if (!scene) return false;
  // Character boxes are screen rectangles, so the screen point is tested against them;
  // hotspots are outlines in the scene.
  for (const cl_Character* c : characters) {
    // The player, ignored characters and hidden ones let the click through to whatever comes
    // later. Among the rest the first in list order wins, and any character wins over a hotspot.
    if (c == player || c->IsIgnored() || !c->visible) continue;
    if (GetCharacterScreenRect(c).Contains(point)) {
      label = c->label;
      return true;
    }
  }
  if (const SceneHotSpot* hotSpot = scene->FindHotSpotAt(scene->ScreenToScene(point))) {
    label = hotSpot->label;
    return true;
  }
  return false;
}

// Appends to `out` without clearing it. Height is dropped, and each circle gets the stage's one
// avoidance radius.
void cl_Stage::CollectObstacles(std::vector<Obstacle>& out, const char* excludeLabel) const {
  for (const cl_Character* c : characters)
    if (base::SafeStrCmp(c->label.CStr(), excludeLabel) != 0 && c->HasAvoidance())
      out.push_back({c->locator.position.x, c->locator.position.z, avoidanceRadius});
}

void cl_Stage::PrepareCharacters() {
  CSS::Context& context = CSS::GetContext();
  // A character's script may add or remove characters (a prop attached again): the
  // list is walked by the labels it had, each looked up again.
  std::vector<base::String> labels;
  labels.reserve(characters.size());
  for (const cl_Character* c : characters) labels.push_back(c->label);
  for (const base::String& label : labels) {
    cl_Character* c = FindCharacter(label.CStr());
    // An earlier script in this loop may have removed it. Characters that such a script adds are
    // not in `labels` and are not prepared in this pass.
    if (!c) continue;
    // Set up again only when the character stands on another mesh (set-up resets it).
    base::cl_Mesh* mesh = scene && !IsVertical(c) ? scene->walkMesh : nullptr;
    if (c->GetSceneWalkMesh() != mesh) c->Setup(c->actor, mesh);
    c->RebuildWalkMesh();
    const std::string module = CSS::GetSourceName(c->label.CStr());
    // The dialog script is compiled only while its module is unknown, so preparing the characters
    // again does not compile it again.
    if (!context.FindModule(module.c_str())) {
      char path[256];
      std::snprintf(path, sizeof path, "dialogs/%s.cis", c->label.CStr());
      context.CompileFile(path, false);
    }
    StartScriptFunction(module.c_str(), "PrepareCharacter");
  }
}

void cl_Stage::AttachCharactersToScene() {
  for (cl_Character* c : characters) {
    base::cl_Mesh* mesh = scene && !IsVertical(c) ? scene->walkMesh : nullptr;
    // The same mesh rule as in PrepareCharacters, but no scripts are started. The placement below
    // is done for every character, even where the mesh did not change.
    if (c->GetSceneWalkMesh() != mesh) c->Setup(c->actor, mesh);
    const base::cl_Locator at = c->locator;
    c->SetPosition(at, 1, Vector3());
  }
}

void cl_Stage::ResetCharacterScales() {
  for (cl_Character* c : characters)
    if (c->IsOccluder()) {
      c->scale = 1.0f;
      c->SetFloatProperty("scale", 1.0f);
    }
}

// ---- the savegame's "stage" element ---------------------------------------------

bool cl_Stage::IsElementName(const char* label) {
  if (!label || !*label) return false;
  // Plain ASCII ranges, so the answer does not depend on the locale and bytes above 127 are
  // refused. "guard_2" passes; "2nd" and "old man" do not.
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(label[0])) return false;
  for (const char* c = label + 1; *c; ++c)
    if (!letter(*c) && !(*c >= '0' && *c <= '9') && *c != '-' && *c != '.') return false;
  return true;
}

void cl_Stage::WriteXml(TiXmlElement& element) const {
  // No player is written as an empty name, which ReadXml turns back into none.
  element.SetAttribute("player", player ? player->label.CStr() : "");
  for (const cl_Character* c : characters) {
    // One placed on the stage by other means than AddCharacter may carry any label;
    // it is left out rather than make the savegame unreadable.
    if (!IsElementName(c->label.CStr())) {
      base::Trace("ERROR: Character '%s' is not saved: its label cannot name an XML element",
                  c->label.CStr());
      continue;
    }
    TiXmlElement node(c->label.CStr());
    node.SetAttribute("actor", c->actor ? c->actor->GetLabel().CStr() : "");
    node.SetAttribute("vertical", IsVertical(c) ? 1 : 0);
    TiXmlElement pos("pos");
    pos.SetDoubleAttribute("x", c->locator.position.x);
    pos.SetDoubleAttribute("y", c->locator.position.y);
    pos.SetDoubleAttribute("z", c->locator.position.z);
    node.InsertEndChild(pos);
    TiXmlElement rot("rot");
    // + 0.0 writes a negative zero as "0": a turn read back saves as it was read.
    rot.SetDoubleAttribute("x", c->locator.rotation.x + 0.0);
    rot.SetDoubleAttribute("y", c->locator.rotation.y + 0.0);
    rot.SetDoubleAttribute("z", c->locator.rotation.z + 0.0);
    rot.SetDoubleAttribute("w", c->locator.rotation.w + 0.0);
    node.InsertEndChild(rot);
    if (const TiXmlElement* properties = c->GetProperties()) {
      // Written under this fixed name whatever the source element is called, because ReadXml looks
      // it up by that name.
      TiXmlElement copy("Properties");
      ReplaceContent(copy, *properties);
      node.InsertEndChild(copy);
    }
    // InsertEndChild stores a clone. The node can therefore live on the stack, but it must be
    // complete by now, since later changes would not reach the copy.
    element.InsertEndChild(node);
  }
}

void cl_Stage::ReadXml(const TiXmlElement& element) {
  // Adds to the characters already present; nothing is cleared first. An element whose character
  // cannot be created is skipped and the rest still load.
  for (const TiXmlElement* node = element.FirstChildElement(); node; node = node->NextSiblingElement()) {
    const char* label = node->Value();
    const char* actor = node->Attribute("actor");
    const int vertical = IntAttribute(node, "vertical", 0);
    cl_Character* c = AddCharacter(actor ? actor : "", label, vertical == 0);
    if (!c) continue;
    if (vertical == 1) SetVertical(c, true);
    bool bad = false;
    const TiXmlElement* pos = node->FirstChildElement("pos");
    const TiXmlElement* rot = node->FirstChildElement("rot");
    base::cl_Locator at;
    at.position = Vector3(FloatAttribute(pos, "x", 0, bad), FloatAttribute(pos, "y", 0, bad),
                          FloatAttribute(pos, "z", 0, bad));
    at.rotation.x = FloatAttribute(rot, "x", 0, bad);
    at.rotation.y = FloatAttribute(rot, "y", 0, bad);
    at.rotation.z = FloatAttribute(rot, "z", 0, bad);
    // The default w of 1 makes a missing "rot" the identity turn, with a squared length of 1, so
    // it passes the test below without a trace.
    at.rotation.w = FloatAttribute(rot, "w", 1, bad);
    const float n = at.rotation.x * at.rotation.x + at.rotation.y * at.rotation.y +
                    at.rotation.z * at.rotation.z + at.rotation.w * at.rotation.w;
    // Written as a negation so that NaN fails too. All zeros is no turn and fails the lower bound;
    // a component of 1e20 is a valid float, but its square overflows to infinity and is caught by
    // the second test.
    if (!(n > 1e-12f) || !std::isfinite(n)) {
      at.rotation = Quaternion();
      bad = true;
    }
    if (bad)
      base::Trace("Stage: character '%s' has a place or turn that is not a number; defaults used", label);
    c->SetPosition(at, 1, Vector3());
    // The turn as it was written, not as the heading gives it back a rounding away: a
    // game saved again at once writes the same text.
    c->locator.rotation = at.rotation;
    const TiXmlElement* properties = node->FirstChildElement("Properties");
    if (properties && c->GetProperties()) {
      // This replaces every property, including the scale that AddCharacter stored, so the field
      // has to be brought into line afterwards. If the saved scale is missing or unusable, the
      // field keeps the scene's value.
      ReplaceContent(*c->GetProperties(), *properties);
      float scale;
      if (c->GetFloatProperty("scale", scale)) {
        if (std::isfinite(scale) && scale > 0.0f)
          c->scale = scale;
        else
          base::Trace("Stage: character '%s' has a scale that is no size; kept %g", label, double(c->scale));
      }
    }
    // The attachment records live in the property element, where the natives write
    // them; older elements may carry them beside it.
    for (const TiXmlElement* holder : {node, properties}) {
      // `properties` is null when the element has no such child.
      if (!holder) continue;
      for (const TiXmlElement* e = holder->FirstChildElement("AttachedObject"); e;
           e = e->NextSiblingElement("AttachedObject")) {
        AttachedObject a;
        const char* target = e->Attribute("character");
        a.label = target ? target : "";
        a.boneIndex = IntAttribute(e, "bone_index", -1);
        // An attachment's scale that is out of range becomes 1 without a trace; only the
        // character's place and turn are reported.
        bool ignored = false;
        a.scale = FloatAttribute(e, "scale", 1.0f, ignored);
        c->attachedObjects.push_back(a);
      }
      for (const TiXmlElement* e = holder->FirstChildElement("AttachedParticle"); e;
           e = e->NextSiblingElement("AttachedParticle")) {
        const char* file = e->Attribute("particle_filename");
        // The file name comes from the savegame, so it is checked before anything is opened. A
        // refused or unloadable file costs only this one record.
        if (!file || !IsSafeSceneFileName(file, "attached particle")) continue;
        gfx::cl_ParticleSystem* system = gfx::LoadParticleSystem(file, g_PARTICLESYSTEM_EditorMode);
        if (!system) continue;
        auto p = std::make_unique<AttachedParticle>();
        const char* particleLabel = e->Attribute("particle_label");
        p->label = particleLabel ? particleLabel : "";
        p->boneIndex = IntAttribute(e, "bone_index", -1);
        p->system = system;
        p->mode = IntAttribute(e, "particle_mode", 0);
        c->attachedParticles.push_back(std::move(p));
      }
    }
    // The mark may stand on the character's element or on its properties; a 1 in either place is
    // enough.
    if (IntAttribute(node, "is_attachment", 0) == 1 || IntAttribute(properties, "is_attachment", 0) == 1)
      SetAttachment(c, true);
  }
  // Attachments are bound by label only after the whole element is read, because a target may be
  // listed after the character that refers to it. One with no match keeps a null pointer.
  for (cl_Character* c : characters)
    for (auto& a : c->attachedObjects)
      if (!a.character) a.character = FindCharacter(a.label.CStr());
  // Also left until all characters exist. A name that matches none of them leaves the player as it
  // was before the read.
  const char* name = element.Attribute("player");
  if (!name || !*name)
    player = nullptr;
  else
    SetPlayerCharacter(name);
}
