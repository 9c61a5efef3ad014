// Game values, attributes and object natives. Values live as typed attribute texts in
// the session's game-state document, so every one travels with the savegames. Reading
// never adds to that document: a path that names nothing gives nil.

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/random.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "foundation/xml.h"
#include "game/scene.h"
#include "game/script_functions.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "script/run/named.h"
#include "script/run/var_xml.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

constexpr char kMissions[] = "Missions/";
constexpr char kObjects[] = "Objects/";
// Deeper keys would nest the game state past what a savegame may hold.
constexpr int kMaxKeyParts = 32;

TiXmlDocument* GameState() {
  cl_Session* session = cl_Session::GetCurrent();
  return session && session->gameState ? session->gameState.get() : nullptr;
}

// The element that holds the attribute at the end of the path, found without adding
// anything; null when the path names no element.
TiXmlElement* FindHolder(TiXmlDocument& document, const std::string& path) {
  if (path.find('/') == std::string::npos) return nullptr;
  return base::XmlFindPathElement(document, path.c_str());
}

// Every element name of a key must be one an XML file can hold, else the next
// savegame could not be read back.
bool IsStorableKey(const char* key) {
  if (!key) return false;
  int parts = 0;
  std::string part;
  for (const char* p = key;; ++p) {
    if (*p == '/' || !*p) {
      if (part.empty() || ++parts > kMaxKeyParts || !cl_Stage::IsElementName(part.c_str())) return false;
      if (!*p) return true;
      part.clear();
    } else {
      part += *p;
    }
  }
}

// The attribute at the path decoded, searching the holder's parents when it lacks it.
Var ReadInherited(const std::string& path) {
  Var result;
  TiXmlDocument* document = GameState();
  TiXmlElement* holder = document ? FindHolder(*document, path) : nullptr;
  if (!holder) return result;
  std::string attribute(1, '/');
  attribute.append(path, path.rfind('/') + 1);
  if (attribute.size() > 1) Var::FromXmlPathInherited(holder, attribute.c_str(), result);
  return result;
}

// ---- values ---------------------------------------------------------------------------------

void SetValue(t_Interface& call, Var&) {
  const char* key = GetStringArg(call, 1, "default", true);
  cl_Session* session = cl_Session::GetCurrent();
  if (!session || !session->gameState) return;
  if (const Var* value = call.GetArg(1)) {
    if (!IsStorableKey(key)) {
      ScriptErrorOutput("SetValue: '%.200s' cannot name a game value; nothing stored.", key);
    } else if (!Var::ToXmlAttribute(session->gameState->RootElement(), (kMissions + std::string(key)).c_str(),
                                    *value)) {
      ScriptErrorOutput("SetValue: the value of '%.200s' cannot be stored.", key);
    }
  }
  session->needsSave = true;
}

Var GetValue(const char* key) {
  Var result;
  TiXmlDocument* document = GameState();
  if (!document || !key) return result;
  const std::string path = kMissions + std::string(key);
  TiXmlElement* holder = FindHolder(*document, path);
  const char* text = holder ? holder->Attribute(path.substr(path.rfind('/') + 1).c_str()) : nullptr;
  if (text) Var::FromXmlText(text, result);
  return result;
}

Var GetGameValue(const char* path) {
  Var result;
  if (!path) return result;
  if (std::strncmp(path, kObjects, sizeof kObjects - 1) != 0) return ReadInherited(path);
  // The whole element; a path without its closing "/" names the element all the same.
  std::string elementPath = path;
  if (elementPath.back() != '/') elementPath += '/';
  TiXmlDocument* document = GameState();
  if (TiXmlElement* element = document ? FindHolder(*document, elementPath) : nullptr)
    CSS::FromXmlElement(element, result);
  return result;
}

// ---- the attribute cursor -------------------------------------------------------------------
// "_int" is the attribute's position in its element, "_path" the element's path and
// "key" its name: each step checks all three against the document, so a cursor that
// went stale or was made up by a script reads nothing it should not.

Var Cursor(const TiXmlAttribute* attribute, int32_t index, const char* path) {
  ahead::tRefPtr<CSS::t_Named> cursor(new CSS::t_Named);
  cursor->GetOrCreateMember("key")->SetString(attribute->Name());
  Var::FromXmlText(attribute->Value(), *cursor->GetOrCreateMember("value"));
  cursor->GetOrCreateMember("_int")->SetInt(index);
  cursor->GetOrCreateMember("_path")->SetString(path);
  Var result;
  result.SetExtension(cursor.Get());
  return result;
}

Var GameGetFirstAttribute(const char* path) {
  TiXmlDocument* document = GameState();
  TiXmlElement* element = document && path ? FindHolder(*document, path) : nullptr;
  const TiXmlAttribute* first = element ? element->FirstAttribute() : nullptr;
  return first ? Cursor(first, 0, path) : Var();
}

void GameGetNextAttribute(t_Interface& call, Var& result) {
  const Var* arg = call.GetArg(0);
  CSS::t_Named* cursor = arg ? arg->GetExtension<CSS::t_Named>() : nullptr;
  if (!cursor) {
    ScriptErrorOutput("GameGetNextAttribute: Expecting struct from 'GameGetFirstAttribute' as first parameter");
    return;
  }
  const Var* index = cursor->FindMember("_int");
  const Var* pathMember = cursor->FindMember("_path");
  const Var* keyMember = cursor->FindMember("key");
  const char* path = pathMember ? pathMember->GetCString() : nullptr;
  const char* key = keyMember ? keyMember->GetCString() : nullptr;
  TiXmlDocument* document = GameState();
  TiXmlElement* element = document && path ? FindHolder(*document, path) : nullptr;
  const TiXmlAttribute* at = nullptr;
  if (element && index && index->IsInt() && index->GetInt() >= 0 && key) {
    at = element->FirstAttribute();
    for (int32_t i = 0; at && i < index->GetInt(); ++i) at = at->Next();
    if (at && std::strcmp(at->Name(), key) != 0) at = nullptr;
  }
  if (!at) {
    ScriptErrorOutput("GameGetNextAttribute: Invalid struct found. GameGetFirstAttribute' not called s?");
    return;
  }
  if (const TiXmlAttribute* next = at->Next()) result = Cursor(next, index->GetInt() + 1, path);
}

// ---- configuration, chance ------------------------------------------------------------------

void Random(t_Interface& call, Var& result) {
  const int32_t n = GetIntArg(call, 1, -1, call.argc >= 1);
  if (n == -1) {
    // The generator's float reaches 1.0 for its highest words; the range ends below.
    result.SetFloat(std::min(base::Random::Float(), std::nextafter(1.0f, 0.0f)));
    return;
  }
  // No range to draw from: 0, never a division by it.
  result.SetInt(n > 0 ? std::min(base::Random::Int(n), n - 1) : 0);
}

Var GetConfig(const char* elementName, const char* attributeName) {
  Var result;
  if (!elementName || !attributeName) return result;
  const base::Variant* element = base::cl_System::GetSettings().FindChild(elementName);
  const base::Variant* attribute = element ? element->FindAttribute(attributeName) : nullptr;
  if (!attribute) return result;
  if (attribute->IsInt() || attribute->IsFloat() || attribute->IsDouble())
    result.SetFloat(attribute->AsFloat());
  else if (attribute->IsString() && attribute->AsCString())
    result.SetString(attribute->AsCString());
  return result;
}

// ---- objects --------------------------------------------------------------------------------

Var FindObject(float x, float y) {
  Var result;
  cl_Session* session = cl_Session::GetCurrent();
  base::String label;
  if (session && session->stage && session->stage->PickObject(Vector2(x, y), label)) result.SetString(label.CStr());
  return result;
}

void InitObjectValues(t_Interface& call, Var& result) {
  result.SetBool(false);
  // A variable declared as a structure and holding none gets a new one when read.
  const Var* target = call.GetArg(0);
  CSS::t_Named* structure = target ? target->GetExtension<CSS::t_Named>() : nullptr;
  if (!structure) {
    ScriptErrorOutput("InitObjectValues: Struct missing as first parameter");
    return;
  }
  structure->Clear();
  cl_Session* session = cl_Session::GetCurrent();
  cl_Scene* scene = session ? session->GetScene() : nullptr;
  const Var* selector = call.GetArg(1);
  if (!scene || !selector) return;
  if (selector->IsNumber()) {
    int32_t index = -1;
    selector->ToInt(index);
    result.SetBool(scene->FillObjectValueByIndex(structure, index));
    return;
  }
  if (const char* name = selector->GetCString()) result.SetBool(scene->FillObjectValueByName(structure, name));
}

void SetHotspotState(const char* label, Var* value) {
  cl_Session* session = cl_Session::GetCurrent();
  if (!session || !session->gameState) return;
  // The scene's module names its hotspots' entries: the pick reads them there.
  const char* scene = session->stage ? session->stage->GetModuleName().CStr() : "";
  if (!session->FindObjectInfo(scene, label)) {
    base::Trace("Error: Unable to find object info for %s::%.200s", scene, label ? label : "");
  } else if (!value || !session->SetObjectInfoValue(scene, label, "state", *value)) {
    ScriptErrorOutput("SetHotspotState: no state to keep for '%.200s'.", label);
  }
  session->needsSave = true;
  StartScriptFunction("hudhotspots", "OnHotspotChange");
}

Var GetSceneName() {
  Var result;
  cl_Session* session = cl_Session::GetCurrent();
  if (session && session->stage && session->stage->scene) result.SetString(session->stage->scene->label.CStr());
  return result;
}

const NativeRow kRows[] = {
    TypedRow<&SetHotspotState>("SetHotspotState", "void SetHotspotState(string, value)", "\"crate\", 1"),
    ListRow<&InitObjectValues>(
        "InitObjectValues", "bool InitObjectValues(struct target, int/string object...)", "obj, \"crate\""),
    TypedRow<&FindObject>("FindObject", "value FindObject(float, float)", "640.0, 360.0"),
    TypedRow<&GetValue>("GetValue", "value GetValue(string)", "\"crate.state\""),
    ListRow<&SetValue>("SetValue", "void SetValue(string key, value v...)", "\"crate.state\", 1"),
    TypedRow<&GetGameValue>("GetGameValue", "value GetGameValue(string)", "\"Missions/keeper_met\""),
    ListRow<&Random>("Random", "value Random([int n]...)", "6"),
    TypedRow<&GameGetFirstAttribute>("GameGetFirstAttribute", "value GameGetFirstAttribute(string)",
                                     "\"Missions/\""),
    ListRow<&GameGetNextAttribute>("GameGetNextAttribute", "value GameGetNextAttribute(struct cursor...)",
                                   "GameGetFirstAttribute(\"Missions/\")"),
    TypedRow<&GetConfig>("GetConfig", "value GetConfig(string, string)", "\"Gfx\", \"Width\""),
    TypedRow<&GetSceneName>("GetSceneName", "value GetSceneName()", ""),
};

}  // namespace

std::span<const NativeRow> ValueNativeRows() { return kRows; }

}  // namespace gameapi
