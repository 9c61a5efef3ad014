/*
 * Turns script calls into chapters, pages and items stored as XML in the current session, and
 * keeps the page layouts in memory beside them. A native gathers its name and value arguments into
 * a struct, the store finds or creates the chapter and page elements, and the struct's members
 * become attributes. The XML root is fetched from the session on use, while layouts sit in a map
 * on the single GuiDiary object and need no session. Page and item changes are marked for saving
 * by the natives, not by the store methods they call.
 */
#include "game_api/diary.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/session.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "gui/gui_texture_set.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/named.h"
#include "script/run/natives.h"

namespace gameapi {

namespace {

// The length of a "%d"/"%i" conversion at `p` (flags and a width of up to two digits),
// 0 when it is not one.
size_t IntConversion(const char* p) {
  // `p` stands on the '%', so "%03d" skips the flag 0, takes the width 3 and returns 4. The end of
  // the text is tested before strchr because strchr also finds the terminating zero.
  const char* q = p + 1;
  while (*q && std::strchr("-+ 0#", *q)) ++q;
  for (int digits = 0; digits < 2 && std::isdigit(static_cast<unsigned char>(*q)); ++digits) ++q;
  return (*q == 'd' || *q == 'i') ? size_t(q - p + 1) : 0;
}

// A script's texture is a printf pattern only when it converts at most one integer;
// anything else (%s, %n, two numbers) would read arguments that are not there.
bool IsSafePattern(const std::string& text) {
  int conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // At the last character this reads the string's terminating zero, so a lone '%' at the end
    // falls through to IntConversion and is refused.
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    const size_t length = IntConversion(text.c_str() + i);
    if (length == 0 || ++conversions > 1) return false;
    i += length - 1;
  }
  return true;
}

void FlagChanged(cl_Session& session) { session.needsSave = true; }

// Pairs of name and value from argument `first` on, into a new struct; a later pair
// of the same name replaces the value, a name that is not text is passed over.
ahead::tRefPtr<CSS::t_Named> CollectPairs(const CSS::t_Interface& call, int32_t first) {
  ahead::tRefPtr<CSS::t_Named> members(new CSS::t_Named);
  // A last name without a value is dropped: with `first` 2 and five arguments, only 2 and 3 form a
  // pair.
  for (int32_t i = first; i + 1 < call.argc; i += 2) {
    const CSS::Var* name = call.GetArg(i);
    const CSS::Var* value = call.GetArg(i + 1);
    const char* text = name ? name->GetCString() : nullptr;
    if (!text || !value) continue;
    if (CSS::Var* cell = members->GetOrCreateMember(text)) cell->Assign(*value);
  }
  return members;
}

const char* MemberText(CSS::t_Named* members, const char* name) {
  const CSS::Var* cell = members ? members->FindMember(name) : nullptr;
  return cell ? cell->GetCString() : nullptr;
}

// Sets one attribute per member; `typed` keeps the value's kind in the text.
void SetAttributes(TiXmlElement* element, CSS::t_Named* members, bool typed) {
  for (const auto& [name, value] : members->Members()) {
    if (!base::IsXmlName(name.c_str())) {
      base::Trace("GuiDiary - attribute '%s' is not a name a savegame can hold\n", name.c_str());
      continue;
    }
    std::string text;
    if (typed) {
      if (!CSS::Var::ToXmlText(value, text)) continue;
    } else {
      text = value.ToText();
    }
    element->SetAttribute(name.c_str(), text.c_str());
  }
}

// ---- natives ------------------------------------------------------------------------------

void DiaryDefineLayout(const char* name, const char* texture, int count, float inner, float outer, float top,
                       float bottom) {
  if (!name) return;
  auto layout = std::make_unique<DiaryLayout>();
  layout->texture = texture ? texture : "";
  if (count < 0) count = 0;
  if (count > kMaxDiaryVariants) {
    base::Trace("DiaryDefineLayout - '%s' asks for %d variants; %d are used\n", name, count, kMaxDiaryVariants);
    count = kMaxDiaryVariants;
  }
  layout->count = count;
  layout->innerMargin = inner;
  layout->outerMargin = outer;
  layout->topMargin = top;
  layout->bottomMargin = bottom;
  GuiDiary::Get().DefineLayout(name, std::move(layout));
}

void DiaryCreateChapter(const char* name) {
  if (name) GuiDiary::Get().CreateChapter(name);
}

bool DiaryCreatePage(CSS::t_Interface& call) {
  cl_Session* session = cl_Session::GetCurrent();
  if (call.argc < 2 || !session) return false;
  // Set before the store runs, because CreatePage can add a chapter and still return false when
  // the page name is refused.
  FlagChanged(*session);
  ahead::tRefPtr<CSS::t_Named> page = CollectPairs(call, 0);
  return GuiDiary::Get().CreatePage(page.Get());
}

bool DiaryAdd(CSS::t_Interface& call) {
  cl_Session* session = cl_Session::GetCurrent();
  // Chapter, page and one name with its value make four arguments, the least that gives an item a
  // member.
  if (call.argc <= 3 || !session) return false;
  const CSS::Var* chapterArg = call.GetArg(0);
  const CSS::Var* pageArg = call.GetArg(1);
  const char* chapter = chapterArg ? chapterArg->GetCString() : nullptr;
  const char* page = pageArg ? pageArg->GetCString() : nullptr;
  if (!chapter || !page) {
    ScriptErrorOutput("Invalid chapter or page specified");
    return false;
  }
  // Copies: the struct's values may be the very cells the names came from.
  const std::string chapterName = chapter, pageName = page;
  ahead::tRefPtr<CSS::t_Named> item = CollectPairs(call, 2);
  FlagChanged(*session);
  return GuiDiary::Get().AddItem(chapterName.c_str(), pageName.c_str(), item.Get());
}

}  // namespace

// ---- layouts -------------------------------------------------------------------------------

std::string DiaryLayout::VariantName(int32_t variant) const {
  if (!IsSafePattern(texture)) return texture;
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, texture.c_str(), variant);
  // snprintf returns the length the whole text would have had, so 512 or more means it was cut;
  // the unformatted texture is used instead of a shortened name.
  return n >= 0 && size_t(n) < sizeof buffer ? std::string(buffer) : texture;
}

std::string DiaryLayout::LeafName(int32_t leaf) const {
  if (count <= 0) return texture;
  // Negative leaves count as 0, because -1 % 3 is -1 and would give variant 0, below the first.
  // With count 3, leaf 5 gives variant 3 and leaf 6 starts again at 1.
  const int32_t n = leaf < 0 ? 0 : leaf;
  return VariantName(n % count + 1);
}

std::string DiarySideName(const std::string& name, bool front) {
  // Everything from the last underscore on is replaced, extension included: "paper_01_x.tga"
  // becomes "paper_01_front.tga".
  const size_t cut = name.rfind('_');
  if (cut == std::string::npos) return name;
  return name.substr(0, cut) + (front ? "_front.tga" : "_back.tga");
}

// A key with no title after it loses only the '#', and null gives an empty string. The chapter
// methods store and compare names in this form, so "#ch1 Arrival" and "#ch1" mean one chapter.
std::string StripTextKey(const char* name) {
  if (!name) return std::string();
  if (name[0] != '#') return name;
  const char* end = std::strchr(name + 1, ' ');
  return end ? std::string(name + 1, end) : std::string(name + 1);
}

// ---- the store --------------------------------------------------------------------------

GuiDiary& GuiDiary::Get() {
  static GuiDiary* diary = new GuiDiary;
  return *diary;
}

TiXmlElement* GuiDiary::Root() {
  cl_Session* session = cl_Session::GetCurrent();
  return session ? session->EnsureDiaryNode() : nullptr;
}

TiXmlElement* GuiDiary::CreateChapter(const char* name) {
  TiXmlElement* root = Root();
  cl_Session* session = cl_Session::GetCurrent();
  // A root exists only with a session, so this test also guards the use of `session` below.
  if (!root || !name) return nullptr;
  // InsertEndChild stores a copy of the temporary and returns that copy, which is the element to
  // fill in. No search comes first: a repeated name adds a second chapter, and FindOrCreateChapter
  // then returns the earlier one.
  TiXmlElement* chapter = root->InsertEndChild(TiXmlElement("chapter"))->ToElement();
  chapter->SetAttribute("name", StripTextKey(name).c_str());
  FlagChanged(*session);
  return chapter;
}

TiXmlElement* GuiDiary::FindOrCreateChapter(const char* name) {
  TiXmlElement* root = Root();
  if (!root || !name) return nullptr;
  const std::string key = StripTextKey(name);
  for (TiXmlElement* e = root->FirstChildElement("chapter"); e; e = e->NextSiblingElement("chapter")) {
    const char* existing = e->Attribute("name");
    if (existing && key == existing) return e;
  }
  TiXmlElement* chapter = root->InsertEndChild(TiXmlElement("chapter"))->ToElement();
  chapter->SetAttribute("name", key.c_str());
  return chapter;
}

TiXmlElement* GuiDiary::FindOrCreatePage(TiXmlElement* chapter, const char* page) {
  if (!chapter || !page) return nullptr;
  if (!base::IsXmlNameTail(page)) {
    base::Trace("GuiDiary - page name '%s' is not a name a savegame can hold\n", page);
    return nullptr;
  }
  // The prefix supplies the start of the element name, since XML names cannot begin with a digit;
  // page "3" is kept as page_3.
  const std::string element = std::string("page_") + page;
  if (TiXmlElement* found = chapter->FirstChildElement(element.c_str())) return found;
  return chapter->InsertEndChild(TiXmlElement(element.c_str()))->ToElement();
}

bool GuiDiary::CreatePage(CSS::t_Named* page) {
  const char* chapter = MemberText(page, "chapter");
  const char* name = MemberText(page, "name");
  if (!chapter || !name) {
    base::Trace("GuiDiary::CreatePage - chapter or name is missing\n");
    return false;
  }
  TiXmlElement* element = FindOrCreatePage(FindOrCreateChapter(chapter), name);
  if (!element) return false;
  // On a page that already exists this overwrites attributes of the same name and leaves the
  // others.
  SetAttributes(element, page, false);
  return true;
}

bool GuiDiary::AddItem(const char* chapter, const char* page, CSS::t_Named* item) {
  TiXmlElement* element = FindOrCreatePage(FindOrCreateChapter(chapter), page);
  if (!element || !item) return false;
  // Items are appended without a search, so equal calls give repeated items, and their order here
  // is the order in which the book lays them out.
  TiXmlElement* added = element->InsertEndChild(TiXmlElement("item"))->ToElement();
  SetAttributes(added, item, true);
  return true;
}

void GuiDiary::DefineLayout(const char* name, std::unique_ptr<DiaryLayout> layout) {
  if (!name || !layout) return;
  // The old paper goes first, so that what the new layout names is read anew.
  m_layouts.erase(name);
  const int32_t variants = layout->count > 0 ? layout->count : 1;
  for (int32_t i = 1; i <= variants; ++i) {
    const std::string picture = layout->count > 0 ? layout->VariantName(i) : layout->texture;
    for (bool front : {true, false}) {
      ahead::tRefPtr<ahead::GuiTextureSet> set(new ahead::GuiTextureSet);
      // A side that fails to load is left out and the layout is stored all the same; count 2 holds
      // up to four sets.
      if (set->Load(DiarySideName(picture, front).c_str())) layout->textures.push_back(set);
    }
  }
  m_layouts[name] = std::move(layout);
}

// The pointer belongs to the map and dies when the same name is defined again or ClearLayouts
// runs. Null is accepted because callers pass an XML attribute that may be absent.
const DiaryLayout* GuiDiary::FindLayout(const char* name) const {
  if (!name) return nullptr;
  auto it = m_layouts.find(name);
  return it == m_layouts.end() ? nullptr : it->second.get();
}

namespace {

// The diary's typed natives take an argument that does not convert as 0, 0.0 or null,
// without a word: layouts are defined at start-up, where a message helps no one.
void DefineLayoutQuietly(CSS::t_Interface& call, CSS::Var& result) {
  // Positions count from 1 here, unlike GetArg in the natives above, which counts from 0.
  DiaryDefineLayout(GetStringArg(call, 1, nullptr, false), GetStringArg(call, 2, nullptr, false),
                    GetIntArg(call, 3, 0, false), GetFloatArg(call, 4, 0.0f, false),
                    GetFloatArg(call, 5, 0.0f, false), GetFloatArg(call, 6, 0.0f, false),
                    GetFloatArg(call, 7, 0.0f, false));
  result.Reset();
}

void CreateChapterQuietly(CSS::t_Interface& call, CSS::Var& result) {
  DiaryCreateChapter(GetStringArg(call, 1, nullptr, false));
  result.Reset();
}

}  // namespace

void RegisterDiaryNatives(CSS::Context& context) {
  context.BindFunction("DiaryDefineLayout", new ListNative(&DefineLayoutQuietly));
  context.BindFunction("DiaryCreateChapter", new ListNative(&CreateChapterQuietly));
  CSS::RegisterFunction(context, "DiaryCreatePage", &DiaryCreatePage);
  CSS::RegisterFunction(context, "DiaryAdd", &DiaryAdd);
}

}  // namespace gameapi
