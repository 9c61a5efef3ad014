#pragma once
// The savegame browser ("SaveLoad"): the savegames of the user's savegame folder, newest
// first, plus an entry for saving the running game. The menu script "hudsaveload" draws
// everything from what the widget hands over: the requester's buttons, the preview of
// the selected entry; it writes and loads savegames itself. The widget lists, selects,
// and deletes a savegame's three files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "gui/gui_listener.h"
#include "gui/gui_widget.h"

class TiXmlElement;

// One listed savegame.
struct SavegameEntry {
  enum Flags : uint32_t { ON_DISK = 1, SAVABLE = 2, OLD_VERSION = 4 };

  SavegameEntry();

  std::string path;      // the ".info" file; "current.bmp" for the new-savegame entry
  std::string slotName;  // the ".info" name without folder and extension; empty for the new entry
  std::u16string displayName;
  std::string region;
  int32_t year = 0, day = 0, hour = 0, minute = 0, month = 0, second = 0;
  uint32_t flags = 0;
  // Given at creation: orders entries of the same second.
  uint64_t creation = 0;
};

using SavegameList = std::vector<std::unique_ptr<SavegameEntry>>;

// True when `a` is shown before `b`: newer first (year, month, day, hour, minute,
// second), then the entry made first.
bool IsListedBefore(const SavegameEntry& a, const SavegameEntry& b);

class GuiSaveLoad : public ahead::GuiWidget {
 public:
  static const CSS::ClassInfo s_Class;  // "GuiSaveLoad"
  static constexpr const char* kModule = "hudsaveload";
  static constexpr const char* kNewSavegameName = "New Savegame    ";
  static constexpr int32_t kFirstButtonTag = 100;

  static ahead::GuiWidget* Create();
  GuiSaveLoad();
  ~GuiSaveLoad() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  bool Init(CSS::t_Named* properties) override;

  // The savegames, sorted; with a running session first a new-savegame entry over a
  // fresh "current.bmp".
  static void ListSavegames(SavegameList& list);
  // The ".info" files of the savegame folder, unsorted.
  static void AddSavegameFiles(SavegameList& list, bool sessionRuns);
  // An entry from an information element, appended; `infoPath` null for the new entry.
  static SavegameEntry* AddEntry(SavegameList& list, const char* infoPath, const TiXmlElement& info);
  // One ".info" file's bytes as the listing reads them: false (nothing added) for one
  // it skips. `sessionRuns` decides whether a numbered slot may be saved over.
  static bool AddInfoFile(SavegameList& list, const std::string& path, std::string bytes, bool sessionRuns);

  // "select" and "delete" with an "id"; anything else is ignored.
  void OnNotify(CSS::t_Named* message);
  void CreatePreview();
  void InitRequester();

  const SavegameList& Entries() const { return m_entries; }
  const SavegameEntry* Selected() const { return m_selected; }
  ahead::GuiWidget* Preview() const { return static_cast<ahead::GuiWidget*>(m_preview.Get()); }
  // Shared by every screen and kept while the program runs: a reopened screen
  // selects the entry chosen last.
  static int32_t& LastSelectedIndex();

 private:
  // Finds entry `index`'s button and hands it to the script's "OnButton"; false when
  // there is no such button.
  bool PressButton(int32_t index);
  void Delete(int32_t id);
  void ClosePreview();

  SavegameList m_entries;
  SavegameEntry* m_selected = nullptr;
  ahead::WeakRef m_preview;
};

class SaveLoadNotifier : public ahead::GuiListener {
 public:
  explicit SaveLoadNotifier(GuiSaveLoad* widget) : m_widget(widget) {}
  bool OnNotify(ahead::GuiWidget* sender, CSS::t_Named* data) override;

 private:
  GuiSaveLoad* m_widget;  // the widget owns this listener
};

// The savegame slots as the screen lists them, newest first, without the new entry:
// what "Continue" tries in turn.
std::vector<std::string> ListSavegameSlots();
