/*
 * Reads the savegame folder into a sorted list of entries and links that list to the menu script
 * that draws it. A screen is set up in a fixed order: the script module is compiled if not yet
 * there, the entries are listed, the listener is added, the script gets the names, and the entry
 * chosen last is pressed. The script's answers come back as notifications whose id is an index
 * into the same list, so the order handed over and the order kept must agree. The last index is
 * shared by all screens, while the entries belong to one.
 */
#include "game_api/save_load.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "backend/sys/date_text.h"
#include "backend/sys/files.h"
#include "backend/sys/folders.h"
#include "backend/sys/paths.h"
#include "foundation/file_helpers.h"
#include "foundation/string.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "game/savegame.h"
#include "game/session.h"
#include "gui/gui_main.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"
#include "script/run/var_string.h"
#include "script/run/var_xml.h"

namespace {

// Each new entry takes the next number, from 1 on. Relaxed order is enough, since only the
// uniqueness of the numbers counts and no other data is published with them.
std::atomic<uint64_t> g_nextCreation{1};

// A whole-number attribute, cut into 32 bits; `fallback` when absent or not a number.
int32_t IntAttribute(const TiXmlElement& element, const char* name, int32_t fallback) {
  // Text after the digits is ignored, so "12abc" gives 12. A value too large is held at the limit
  // rather than wrapped: 3000000000 gives 2147483647.
  const char* text = element.Attribute(name);
  if (!text) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) return fallback;
  return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// One fixed name for the running game's picture, so every listing with a session overwrites the
// one before.
std::string CurrentPicturePath() { return std::string(SavegameFolder().CStr()) + "/current.bmp"; }

// The path with everything from its last "." (after the last separator) replaced.
std::string WithExtension(const std::string& path, const char* extension) {
  return std::string(base::StripExtension(path.c_str()).CStr()) + extension;
}

CSS::Var ObjectValue(CSS::VarExtension* object) {
  CSS::Var value;
  value.SetExtension(object);
  return value;
}

CSS::Var UnicodeValue(const std::u16string& text) {
  CSS::Var value;
  value.SetExtension(new CSS::VarUnicode(text));
  return value;
}

CSS::Var StringValue(const std::string& text) {
  CSS::Var value;
  value.SetString(text.c_str());
  return value;
}

CSS::Var IntValue(int32_t n) {
  CSS::Var value;
  value.SetInt(n);
  return value;
}

// Runs one of the script's functions on a fresh thread; its result.
CSS::Var CallScript(const char* function, const CSS::Var* args, int32_t count) {
  // A function that cannot be started yields an empty value, which callers such as CreatePreview
  // take as "no widget".
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!thread->Start(GuiSaveLoad::kModule, function, false, args, count)) return CSS::Var();
  return thread->GetResult();
}

}  // namespace

// ---- entries ---------------------------------------------------------------------------

SavegameEntry::SavegameEntry() : creation(g_nextCreation.fetch_add(1, std::memory_order_relaxed)) {}

// The first differing field decides, from the year down: 9:05:00 comes before 8:59:59 of the same
// day, because the hours differ first and 9 is larger. Entries with equal times fall back to the
// creation number, which no two entries share, so the sorted order is fully determined.
bool IsListedBefore(const SavegameEntry& a, const SavegameEntry& b) {
  const int32_t left[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int32_t right[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (int i = 0; i < 6; ++i)
    if (left[i] != right[i]) return left[i] > right[i];
  return a.creation < b.creation;
}

// ---- listing ---------------------------------------------------------------------------

const CSS::ClassInfo GuiSaveLoad::s_Class = {"GuiSaveLoad", &ahead::GuiWidget::s_Class,
                                             []() -> CSS::VarExtension* { return new GuiSaveLoad; }};

ahead::GuiWidget* GuiSaveLoad::Create() { return new GuiSaveLoad; }

GuiSaveLoad::GuiSaveLoad() = default;

// The preview widget stays: it belongs to the tree the script put it in.
GuiSaveLoad::~GuiSaveLoad() = default;

int32_t& GuiSaveLoad::LastSelectedIndex() {
  // Starts at -1, meaning nothing was chosen yet; Init turns that into 0 when there are entries.
  static int32_t index = -1;
  return index;
}

// The returned pointer stays valid while the list holds the entry: the vector may grow and move
// its unique_ptrs, but not what they point to.
SavegameEntry* GuiSaveLoad::AddEntry(SavegameList& list, const char* infoPath, const TiXmlElement& info) {
  auto entry = std::make_unique<SavegameEntry>();
  // A field the file lacks counts 0, so that such a savegame sorts in a fixed place.
  entry->year = IntAttribute(info, "year", 0);
  entry->month = IntAttribute(info, "month", 0);
  entry->day = IntAttribute(info, "day", 0);
  entry->hour = IntAttribute(info, "hour", 0);
  entry->minute = IntAttribute(info, "minute", 0);
  entry->second = IntAttribute(info, "second", 0);
  const char* region = info.Attribute("region");
  entry->region = region ? region : "unknown";
  base::UnicodeString name;
  base::Utf8ToUnicode(info.Attribute("name") ? info.Attribute("name") : "", name);
  entry->displayName.assign(name.CStr(), size_t(name.Length()));
  // Without an info path the entry can only be saved to. Its path and slot name stay empty here,
  // and ListSavegames then fills in the picture as the path.
  if (!infoPath) {
    entry->flags = SavegameEntry::SAVABLE;
  } else {
    entry->flags = SavegameEntry::ON_DISK;
    entry->path = infoPath;
    // For "saves/slot3.info" the slot name is "slot3".
    entry->slotName = base::StripExtension(base::GetFileName(infoPath).CStr()).CStr();
  }
  list.push_back(std::move(entry));
  return list.back().get();
}

bool GuiSaveLoad::AddInfoFile(SavegameList& list, const std::string& path, std::string bytes,
                              bool sessionRuns) {
  TiXmlDocument document;
  if (!CSS::ParseXmlBytes(document, std::move(bytes))) return false;
  const TiXmlElement* info = document.FirstChildElement();
  if (!info) return false;
  // A missing version reads as 0 and is compared like any other number. An older savegame is still
  // listed and only carries the flag, which CreatePreview passes on to the script.
  const int32_t version = IntAttribute(*info, "version", 0);
  SavegameEntry* entry = AddEntry(list, path.c_str(), *info);
  if (version < kSavegameVersion) entry->flags |= SavegameEntry::OLD_VERSION;
  const base::String file = base::GetFileName(path.c_str());
  // Names starting with "quick" or "auto" are listed but never marked as savable, and without a
  // running session there is nothing to save, so no file gets the mark.
  if (sessionRuns && !base::StartsWith(file.CStr(), "quick") && !base::StartsWith(file.CStr(), "auto"))
    entry->flags |= SavegameEntry::SAVABLE;
  return true;
}

namespace {

// Sorting moves the owning pointers only, so a SavegameEntry pointer taken before remains good,
// but an index does not.
void SortList(SavegameList& list) {
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return IsListedBefore(*a, *b); });
}

}  // namespace

void GuiSaveLoad::AddSavegameFiles(SavegameList& list, bool sessionRuns) {
  const std::string folder = SavegameFolder().CStr();
  std::vector<sys::FolderEntry> files;
  sys::ListFolder(folder, files, "*.info");
  for (const sys::FolderEntry& file : files) {
    if (file.is_folder) continue;
    std::string bytes;
    // A file that cannot be read, or that AddInfoFile rejects, is passed over and the rest are
    // still listed.
    if (!sys::ReadWholeFile(file.path, bytes)) continue;
    AddInfoFile(list, folder + "/" + file.name, std::move(bytes), sessionRuns);
  }
}

// Appends to the list without clearing it; Init empties its own first.
void GuiSaveLoad::ListSavegames(SavegameList& list) {
  cl_Session* session = cl_Session::GetCurrent();
  if (session) {
    const std::string folder = SavegameFolder().CStr();
    // The picture is made before anything is written, then the folder is created and a read-only
    // mark taken off an earlier picture, since either could stop SaveBmp. A failed write is only
    // traced: the entry is still added.
    session->CreatePreview();
    const std::string picture = CurrentPicturePath();
    sys::CreateFolders(folder);
    sys::SetReadOnly(picture, false);
    if (!session->preview.SaveBmp(picture.c_str()))
      base::Trace("ERROR: the preview \"%s\" cannot be written", picture.c_str());
    // The file changed under the same name: the folder listing must see it anew.
    sys::ForgetFolderListing(folder);
    std::unique_ptr<TiXmlElement> info = session->BuildSavegameInfo(kNewSavegameName);
    if (info) AddEntry(list, nullptr, *info)->path = picture;
  }
  AddSavegameFiles(list, session != nullptr);
  SortList(list);
}

std::vector<std::string> ListSavegameSlots() {
  // Only what is on disk: no picture of a running game is made for this.
  SavegameList list;
  GuiSaveLoad::AddSavegameFiles(list, false);
  SortList(list);
  std::vector<std::string> slots;
  for (const auto& entry : list) slots.push_back(entry->slotName);
  return slots;
}

// ---- the screen ------------------------------------------------------------------------

bool GuiSaveLoad::Init(CSS::t_Named* properties) {
  // The order below matters. The module must be there before InitRequester and PressButton call
  // into it, and the listener must be attached before the press, because PressButton selects
  // nothing itself: m_selected is set only when a "select" note arrives.
  if (!GuiWidget::Init(properties)) return false;
  // Previews are pictures of the savegame folder: the GUI may read them from there.
  ahead::GuiMain::Get().SetPictureRoot(SavegameFolder().CStr());
  CSS::Context& context = CSS::GetContext();
  if (!context.FindModule(kModule))
    context.CompileFile((std::string("menu/") + kModule + ".cis").c_str(), true);
  // Cleared before the entries it points into are destroyed.
  m_selected = nullptr;
  m_entries.clear();
  ListSavegames(m_entries);
  AddListener(new SaveLoadNotifier(this));
  InitRequester();
  if (!m_entries.empty()) {
    int32_t& last = LastSelectedIndex();
    // The remembered index may come from a longer list: 5 with three entries left becomes 0. The
    // reference writes the corrected value back.
    if (last < 0 || last >= int32_t(m_entries.size())) last = 0;
    PressButton(last);
  }
  return true;
}

// Entry 2 has the button with tag 102. Delete may pass -1 for an emptied list, which looks for tag
// 99.
bool GuiSaveLoad::PressButton(int32_t index) {
  ahead::tRefPtr<CSS::t_Named> query(new CSS::t_Named);
  query->GetOrCreateMember("type")->SetString("Button");
  query->GetOrCreateMember("tag")->SetInt(index + kFirstButtonTag);
  GuiWidget* button = FindFirst(query.Get());
  if (!button) return false;
  const CSS::Var arg = ObjectValue(button);
  CallScript("OnButton", &arg, 1);
  return true;
}

void GuiSaveLoad::InitRequester() {
  // The names go over in list order, so a name's place in the array is the index that OnNotify
  // expects back as id.
  ahead::tRefPtr<CSS::VarArray> names(new CSS::VarArray);
  names->Resize(int32_t(m_entries.size()));
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (CSS::Var* cell = names->GetElement(int32_t(i)))
      cell->SetExtension(new CSS::VarUnicode(m_entries[i]->displayName));
  const CSS::Var args[] = {ObjectValue(this), ObjectValue(names.Get())};
  CallScript("InitRequester", args, 2);
}

void GuiSaveLoad::ClosePreview() {
  // The weak reference is empty when the script has already removed the preview; then there is
  // nothing to close.
  if (GuiWidget* preview = Preview()) GuiWidget::Close(preview);
  m_preview = nullptr;
}

void GuiSaveLoad::CreatePreview() {
  ClosePreview();
  if (!m_selected) return;
  const SavegameEntry& entry = *m_selected;
  // A savegame's path is its ".info" file with the picture beside it as ".bmp"; the new entry's
  // path already is the picture.
  const std::string picture =
      (entry.flags & SavegameEntry::ON_DISK) ? WithExtension(entry.path, ".bmp") : entry.path;
  std::string date, time;
  sys::FormatDateTime({entry.year, entry.month, entry.day, entry.hour, entry.minute, entry.second}, date,
                      time);
  const CSS::Var args[] = {ObjectValue(this),
                           StringValue(picture),
                           StringValue(date),
                           StringValue(time),
                           StringValue(entry.region),
                           StringValue(entry.slotName),
                           UnicodeValue(entry.displayName),
                           IntValue(int32_t(entry.flags))};
  // The script may let go of this widget during the call, and m_preview is still written
  // afterwards.
  ahead::tRefPtr<GuiSaveLoad> hold(this);
  const CSS::Var result = CallScript("CreatePreview", args, 8);
  if (GuiWidget* preview = result.GetExtension<GuiWidget>()) m_preview = preview;
}

void GuiSaveLoad::OnNotify(CSS::t_Named* message) {
  if (!message) return;
  const CSS::Var* note = message->FindMember("note");
  const CSS::Var* idValue = message->FindMember("id");
  const char* text = note ? note->GetCString() : nullptr;
  int32_t id = -1;
  // A message lacking the note or a numeric id is dropped, and the range check below lets Select
  // and Delete index the list directly.
  if (!text || !idValue || !idValue->ToInt(id)) return;
  if (id < 0 || id >= int32_t(m_entries.size())) return;
  if (std::strcmp(text, "select") == 0) {
    LastSelectedIndex() = id;
    // Selecting the same entry again keeps the preview that is already shown.
    if (m_entries[size_t(id)].get() == m_selected) return;
    m_selected = m_entries[size_t(id)].get();
    CreatePreview();
  } else if (std::strcmp(text, "delete") == 0) {
    Delete(id);
  }
}

void GuiSaveLoad::Delete(int32_t id) {
  SavegameEntry& entry = *m_entries[size_t(id)];
  // The new-savegame entry stands for no savegame: its picture is the screen's own.
  if (!(entry.flags & SavegameEntry::ON_DISK)) return;
  // The game state goes first: while it is there the savegame still loads, so the
  // entry stays and the other two files with it.
  const std::string state = WithExtension(entry.path, ".xml");
  sys::SetReadOnly(state, false);
  // A state file that is already gone counts as deleted; only one that still exists after the
  // attempt stops the deletion.
  if (!sys::DeleteFile(state) && sys::Exists(state)) {
    base::Trace("ERROR: savegame \"%s\" not deleted: \"%s\" cannot be removed", entry.slotName.c_str(),
                state.c_str());
    return;
  }
  for (const char* extension : {".info", ".bmp"}) {
    const std::string file = WithExtension(entry.path, extension);
    sys::SetReadOnly(file, false);
    sys::DeleteFile(file);
  }
  ahead::tRefPtr<GuiSaveLoad> hold(this);
  // Erasing destroys the entry, so the pointer to it goes first, and `entry` must not be used
  // after the erase.
  if (m_selected == &entry) m_selected = nullptr;
  m_entries.erase(m_entries.begin() + id);
  int32_t& last = LastSelectedIndex();
  // The next entry moves up into the gap. Of four entries, deleting 1 selects 1 again, deleting 3
  // selects 2, and deleting the only entry of a list gives -1.
  last = id < int32_t(m_entries.size()) ? id : id - 1;
  // Also drops a selection of some other entry, so that the "select" following the press builds a
  // new preview instead of returning early.
  m_selected = nullptr;
  if (PressButton(last)) return;
  // No button to press: the preview still on show is closed and the script told to hide its part.
  if (Preview()) {
    ClosePreview();
    CallScript("HidePreview", nullptr, 0);
  }
}

bool SaveLoadNotifier::OnNotify(ahead::GuiWidget* sender, CSS::t_Named* data) {
  // The sender is not looked at; the message alone says what to do.
  if (m_widget) m_widget->OnNotify(data);
  return false;
}
