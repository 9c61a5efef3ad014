// The game-state document of a session: built from the three content files, brought up
// to date when a savegame is older than them, and read for tokens and object
// information (tooltips, colours, hotspot states).
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/file_helpers.h"
#include "foundation/resource.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "graphics/freetype_font.h"
#include "script/run/named.h"
#include "script/run/var.h"
#include "script/run/var_string.h"
#include "script/run/var_xml.h"

const char kInitialGameStateFile[] = "xml/initialgamestate.xml";
const char kTokensFile[] = "xml/Tokens.xml";
const char kSceneObjectsFile[] = "xml/SceneObjects.xml";

namespace {

// The root a document gets when its own file did not load, so that the other files
// still find their place.
const char kStateRoot[] = "GameState";

// Loads a content file into `document`; on failure the two error lines under `tag`,
// naming the file as `shownName`, and the document is left as it was.
bool LoadContentFile(TiXmlDocument& document, const char* path, const char* shownName, const char* tag) {
  // Parsed into a local document first, so that a file that breaks off halfway cannot replace what
  // the caller already has.
  TiXmlDocument loaded;
  if (CSS::LoadXmlFile(loaded, path) && !loaded.Error() && loaded.RootElement()) {
    document = loaded;
    return true;
  }
  base::TraceTagged(tag, "ERROR: unable to load '%s'", shownName);
  // The fallback text also serves a file that parsed without an error but holds no root element.
  base::TraceTagged(tag, "tinyxml error description: %s",
                    loaded.Error() && loaded.ErrorDesc() ? loaded.ErrorDesc() : "Failed to open file");
  return false;
}

// The file's last-write time as FILETIME halves, each as a signed 32-bit number; 0 for
// a file that cannot be read.
void FileTimeHalves(const char* path, int32_t& low, int32_t& high) {
  uint64_t time = 0;
  // Zeroed again on failure, so the result does not depend on what the failed call left in `time`.
  if (!base::GetFileTime(path, time)) time = 0;
  // Split because the halves are stored as int attributes; the cast to signed keeps the bits, so a
  // stored half compares equal later. A low half of 0x80000000 becomes -2147483648.
  low = static_cast<int32_t>(static_cast<uint32_t>(time & 0xFFFFFFFFu));
  high = static_cast<int32_t>(static_cast<uint32_t>(time >> 32));
}

// A missing or non-numeric attribute reads as 0, the same value FileTimeHalves gives for an
// unreadable file. A document without stamps therefore differs from any readable file with a real
// time and gets merged.
int32_t IntAttribute(const TiXmlElement* element, const char* name) {
  int value = 0;
  if (!element || element->QueryIntAttribute(name, &value) != TIXML_SUCCESS) return 0;
  return value;
}

// Matches '~', any one character, then '_', as in "~x_5". The tests run left to right and stop at
// the terminator, so short texts are not read past their end.
bool IsTypedValue(const char* value) { return value && value[0] == '~' && value[1] && value[2] == '_'; }

// The file's attributes win over plain old values: "red" becomes "blue" if the file says so, while
// "~x_1" stays. Attributes that only the target has are not touched.
void MergeAttributes(const TiXmlElement& source, TiXmlElement& target) {
  for (const TiXmlAttribute* a = source.FirstAttribute(); a; a = a->Next()) {
    const char* old = target.Attribute(a->Name());
    if (!old) {
      base::TraceTagged("data", "Attribute %s::%s missing - adding value", target.Value(), a->Name());
      target.SetAttribute(a->Name(), a->Value());
    } else if (!IsTypedValue(old) && std::strcmp(old, a->Value()) != 0) {
      // What the scripts stored keeps its value; content values follow the file.
      base::TraceTagged("data", "Change attribute %s::%s from %s to %s - adding value", target.Value(),
                        a->Name(), old, a->Value());
      target.SetAttribute(a->Name(), a->Value());
    }
  }
}

// Declared ahead because MergeChild and MergeElement call each other, one level deeper each time.
void MergeElement(const TiXmlElement& source, TiXmlElement& target);

// Merges `source` into the child of `parent` with its name, or appends a copy of it when
// the parent has none.
void MergeChild(const TiXmlElement& source, TiXmlElement& parent) {
  // The element name is the only key, so source siblings that share a name all merge into the
  // first match.
  TiXmlElement* match = parent.FirstChildElement(source.Value());
  if (!match) {
    base::TraceTagged("data", "Entry %s not found - insert new node", source.Value());
    // TinyXML inserts a copy of the whole subtree, so the source document may be destroyed
    // afterwards.
    parent.InsertEndChild(source);
    return;
  }
  MergeAttributes(source, *match);
  MergeElement(source, *match);
}

// Walks the source only, so nothing is ever removed from the target, and only elements are merged,
// not text between them.
void MergeElement(const TiXmlElement& source, TiXmlElement& target) {
  for (const TiXmlElement* child = source.FirstChildElement(); child; child = child->NextSiblingElement())
    MergeChild(*child, target);
}

// A label that names exactly one element of a path.
bool IsPathPart(const char* text) { return text && *text && !std::strchr(text, '/'); }

CSS::Var UnicodeValue(const char16_t* text, int32_t length) {
  CSS::Var value;
  value.SetExtension(new CSS::VarUnicode(std::u16string(text, static_cast<size_t>(length))));
  return value;
}

CSS::Var LocalisedText(const char* key) {
  base::UnicodeString text;
  base::TextTable::Get().GetText(key, text);
  return UnicodeValue(text.CStr(), text.Length());
}

// A member that nearer levels have not filled yet.
bool IsUnset(const CSS::Var& value) {
  // Nil, false and zero count as empty. A string counts as filled even when it has no characters,
  // because no test here matches it.
  if (value.IsNil()) return true;
  if (value.IsBool()) return !value.GetBool();
  if (value.IsInt()) return value.GetInt() == 0;
  if (value.IsFloat()) return value.GetFloat() == 0.0f;
  return false;
}

}  // namespace

// ---- building and merging --------------------------------------------------------------

void cl_Session::LoadInitialGameState() {
  // On failure the document keeps what it had; one without a root then gets a bare one, so that
  // the steps below have something to hang their nodes on.
  LoadContentFile(*gameState, kInitialGameStateFile, kInitialGameStateFile, "token");
  if (!gameState->RootElement()) gameState->InsertEndChild(TiXmlElement(kStateRoot));
  // Points into gameState, so it has to be fetched after the load above, which replaces the
  // document's nodes.
  TiXmlElement* objects = base::XmlPathElement(*gameState, "Objects/");

  TiXmlDocument tokens;
  if (LoadContentFile(tokens, kTokensFile, "xml/tokens.xml", "data") && objects) {
    // The file's root goes in whole under its own name, and TokenInit looks under
    // "Objects/Tokens/", so that root has to be called "Tokens".
    objects->InsertEndChild(*tokens.RootElement());
    int32_t low, high;
    // The stamp is written only after a successful load. It travels with the document, and
    // MergeGameStateData compares it with the file to decide whether content has changed since.
    FileTimeHalves(kTokensFile, low, high);
    objects->SetAttribute("tokens_lo", low);
    objects->SetAttribute("tokens_hi", high);
  }

  TiXmlDocument sceneObjects;
  if (LoadContentFile(sceneObjects, kSceneObjectsFile, kSceneObjectsFile, "data") && objects) {
    // Only these two lists are taken over, each from directly below the file's root; an absent one
    // is skipped.
    for (const char* list : {"CharList", "HotSpotList"})
      if (const TiXmlElement* e = sceneObjects.RootElement()->FirstChildElement(list))
        objects->InsertEndChild(*e);
    int32_t low, high;
    FileTimeHalves(kSceneObjectsFile, low, high);
    objects->SetAttribute("scene_lo", low);
    objects->SetAttribute("scene_hi", high);
  }
  EnsureDiaryNode();
  if (gfx::cl_FreetypeFont* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system"))
    font->MakeCurrent();
}

void cl_Session::MergeGameStateData() {
  if (!gameState->RootElement()) gameState->InsertEndChild(TiXmlElement(kStateRoot));
  TiXmlElement* objects = base::XmlPathElement(*gameState, "Objects/");
  if (!objects) return;
  int32_t low, high;
  FileTimeHalves(kTokensFile, low, high);
  // Any difference starts a merge, whether the file is newer or older. If the file has become
  // unreadable its halves are 0, the load below fails with its trace, and the document stays as it
  // is.
  if (low != IntAttribute(objects, "tokens_lo") || high != IntAttribute(objects, "tokens_hi")) {
    base::TraceTagged("data", "Merge needed for '%s'", kTokensFile);
    TiXmlDocument tokens;
    if (LoadContentFile(tokens, kTokensFile, "xml/tokens.xml", "data"))
      MergeChild(*tokens.RootElement(), *objects);
  }
  FileTimeHalves(kSceneObjectsFile, low, high);
  if (low != IntAttribute(objects, "scene_lo") || high != IntAttribute(objects, "scene_hi")) {
    base::TraceTagged("data", "Merge needed for '%s'", kSceneObjectsFile);
    TiXmlDocument sceneObjects;
    if (LoadContentFile(sceneObjects, kSceneObjectsFile, kSceneObjectsFile, "data")) {
      // Each list is merged into the child of "Objects" with the same name, or added whole if the
      // document lacks it.
      for (const char* list : {"CharList", "HotSpotList"})
        if (const TiXmlElement* e = sceneObjects.RootElement()->FirstChildElement(list))
          MergeChild(*e, *objects);
    }
  }
}

// Returns the existing node or a new one; either way it belongs to the document and is valid only
// as long as that keeps it.
TiXmlElement* cl_Session::EnsureDiaryNode() {
  TiXmlElement* root = gameState->RootElement();
  if (!root) root = gameState->InsertEndChild(TiXmlElement(kStateRoot))->ToElement();
  // The lookup and the insertion must use the same spelling, "dairy"; otherwise each call would
  // add another node.
  TiXmlElement* diary = root->FirstChildElement("dairy");
  // InsertEndChild returns the copy inside the document, not the temporary passed in.
  if (!diary) diary = root->InsertEndChild(TiXmlElement("dairy"))->ToElement();
  return diary;
}

// ---- tokens ------------------------------------------------------------------------------

bool cl_Session::TokenInit(CSS::t_Named* structure) {
  // Expects the structure's "token" member to name an entry, and copies that entry's attributes
  // into members of the same names. Every failure is traced and returns false before the structure
  // is changed.
  if (!structure) {
    base::TraceTagged("token", "Error: cl_Session::TokenInit - Invalid token given");
    return false;
  }
  const CSS::Var* member = structure->FindMember("token");
  const char* token = member ? member->GetCString() : nullptr;
  if (!token) {
    base::TraceTagged("token",
                      "Error: cl_Session::TokenInit - Invalid token given. Property 'token' is missing");
    return false;
  }
  const std::string name = token;  // the member may be overwritten below
  // A name with a slash would be read as several path levels and could reach some other element,
  // so it is treated as not found.
  TiXmlElement* element = IsPathPart(token)
                              ? base::XmlFindPathElement(*gameState, ("Objects/Tokens/" + name + "/").c_str())
                              : nullptr;
  if (!element) {
    base::TraceTagged("token", "Error: cl_Session::TokenSetDefaultValues - token '%s' not found.",
                      name.c_str());
    return false;
  }
  structure->GetOrCreateMember("label")->SetString(name.c_str());
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    // Only warns; the value is replaced all the same. An attribute called "label" would always
    // warn, because that member has just been set.
    if (structure->FindMember(a->Name()))
      base::TraceTagged(
          "token",
          "warning: cl_Session::TokenInit - Overwriting attribute '%s' in token '%s' with value "
          "from Tokens.xml.",
          a->Name(), name.c_str());
    CSS::Var* target = structure->GetOrCreateMember(a->Name());
    if (std::strcmp(a->Name(), "tooltip") == 0) {
      // A leading '#' marks a key of the text table; other tooltips are literal UTF-8 text. Both
      // end up as Unicode values, unlike the remaining attributes, which become plain strings.
      if (a->Value()[0] == '#') {
        target->Assign(LocalisedText(a->Value()));
      } else {
        const std::u16string text = base::Utf8ToU16(a->Value());
        target->Assign(UnicodeValue(text.data(), static_cast<int32_t>(text.size())));
      }
    } else {
      target->SetString(a->Value());
    }
  }
  return true;
}

// ---- object information ---------------------------------------------------------------------

TiXmlElement* cl_Session::FindObjectInfo(const char* scene, const char* label) const {
  // Hotspots of the scene come first, then characters. For scene "harbour" and label "door" it
  // tries "Objects/HotSpotList/harbour/door/" and then "Objects/CharList/door/". A null or
  // unusable scene goes straight to the characters.
  if (!IsPathPart(label)) return nullptr;
  if (IsPathPart(scene)) {
    const std::string path = std::string("Objects/HotSpotList/") + scene + "/" + label + "/";
    if (TiXmlElement* e = base::XmlFindPathElement(*gameState, path.c_str())) return e;
  }
  return base::XmlFindPathElement(*gameState, (std::string("Objects/CharList/") + label + "/").c_str());
}

bool cl_Session::SetObjectInfoValue(const char* scene, const char* label, const char* key,
                                    const CSS::Var& value) {
  TiXmlElement* entry = FindObjectInfo(scene, label);
  std::string text;
  // Everything that can fail is checked before the write, so a false result means that neither the
  // entry nor needsSave has changed.
  if (!entry || !key || !*key || !CSS::Var::ToXmlText(value, text)) return false;
  // An attribute, never a child: the hotspot pick reads "state" from there.
  entry->SetAttribute(key, text.c_str());
  needsSave = true;
  return true;
}

int32_t cl_Session::GetObjectInfoValue(const char* scene, const char* label, const char* key,
                                       int32_t defaultValue) const {
  const TiXmlElement* entry = FindObjectInfo(scene, label);
  const char* text = entry && key ? entry->Attribute(key) : nullptr;
  // The default stands in for a missing entry, a missing attribute, a text that cannot be
  // converted and a string that does not start with a number.
  if (!text) return defaultValue;
  CSS::Var value;
  if (!CSS::Var::FromXmlText(text, value)) return defaultValue;
  if (const char* string = value.GetCString()) {
    // A plain content value ("0") counts as its number.
    char* end = nullptr;
    // Trailing characters are ignored: "12abc" gives 12, "abc" the default.
    const long number = std::strtol(string, &end, 10);
    return end != string ? static_cast<int32_t>(number) : defaultValue;
  }
  return value.GetInt();
}

uint32_t cl_Session::GetObjectColor(const char* label) const {
  // Without a scene only the character list is searched, so a hotspot's colour is not found here.
  const TiXmlElement* entry = FindObjectInfo(nullptr, label);
  const char* text = entry ? entry->Attribute("color") : nullptr;
  // White, for an unknown label as well as for an entry without a colour.
  if (!text) return 0xFFFFFFu;
  uint32_t colour = 0;
  // Reads up to six hex digits and stops at the first other character, the terminator included.
  // "ff8000" gives 0xFF8000, "ff" gives 0x0000FF, and "#ff8000" gives 0 because the first
  // character already ends the loop.
  for (int i = 0; i < 6; ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = uint32_t(c - 'A' + 10);
    else
      break;
    colour = colour * 16 + digit;
  }
  return colour;
}

bool cl_Session::FillObjectInfo(CSS::t_Named* structure, const char* scene, const char* label) const {
  if (!structure) return false;
  const TiXmlElement* entry = FindObjectInfo(scene, label);
  // An unknown object still yields a usable structure with placeholder texts and returns true;
  // only a null structure returns false.
  if (!entry) {
    structure->GetOrCreateMember("tooltip")->SetString("<missing object>");
    structure->GetOrCreateMember("pick")->SetInt(1);
    structure->GetOrCreateMember("label")->SetString("<entry missing>");
    return true;
  }
  // Set before the walk: a string counts as filled, so no "label" attribute on any level can
  // replace it.
  structure->GetOrCreateMember("label")->SetString(label);
  // Nearer levels win: a member is filled only while it is still empty.
  for (const TiXmlNode* node = entry; node; node = node->Parent()) {
    const TiXmlElement* level = node->ToElement();
    // The walk climbs through the list and "Objects" up to the root element, and ends at the
    // document node, which is not an element. Attributes on those outer levels thus act as
    // defaults for every object below them.
    if (!level) break;
    for (const TiXmlAttribute* a = level->FirstAttribute(); a; a = a->Next()) {
      CSS::Var* member = structure->GetOrCreateMember(a->Name());
      // Members the caller filled beforehand are kept too. A typed zero or false from a near
      // level, however, gives way to a farther level's value.
      if (!IsUnset(*member)) continue;
      // Content tooltips are keys of the text table; one stored by a script is already a value and
      // is decoded like any other attribute.
      if (std::strcmp(a->Name(), "tooltip") == 0 && !IsTypedValue(a->Value())) {
        member->Assign(LocalisedText(a->Value()));
      } else {
        CSS::Var value;
        CSS::Var::FromXmlText(a->Value(), value);
        member->Assign(value);
      }
    }
  }
  // Written after the walk, so it overrides any "pick" attribute.
  structure->GetOrCreateMember("pick")->SetInt(1);
  return true;
}

void cl_Session::GetObjectPosition(const char* label, float& x, float& y) const {
  // The centre of the reference resolution is the answer whenever there is no label, stage, scene
  // or matching object.
  const ScreenSize reference = GetReferenceResolution();
  x = reference.width * 0.5f;
  y = reference.height * 0.5f;
  if (!label || !stage || !stage->scene) return;
  cl_Scene& scene = *stage->scene;
  // A hotspot takes precedence over a character with the same label.
  if (const SceneHotSpot* spot = scene.FindHotSpot(label)) {
    const Vector2 centre = spot->GetCentre();
    const float s = GetVirtualScreenScale();
    const ScreenRect area = GetScreenToVirtualScale();
    // Scene to screen: subtract the view's origin, scale, then add the area's offset. With centre
    // 500, view 100, scale 1.5 and left 40 this gives 400 * 1.5 + 40 = 640.
    x = (centre.x - scene.viewX) * s + area.left;
    y = (centre.y - scene.viewY) * s + area.top;
    return;
  }
  if (const cl_Character* character = stage->FindCharacter(label)) {
    // Taken as a screen rectangle already, so only its middle is computed, with no view offset or
    // scale.
    const StageRect box = stage->GetCharacterScreenRect(character);
    x = (box.left + box.right) * 0.5f;
    y = (box.top + box.bottom) * 0.5f;
  }
}
