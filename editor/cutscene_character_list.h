#pragma once
// The cutscene editor's cast: the characters on the preview stage, and for each
// character label what only the cutscene script records about it (its start locator
// and whether it is the player). It puts the cast at their start locators when the
// preview rewinds, opens the per-character tool panels (locators, props and
// particles, animations) as its own children, and reads a cutscene's set-up back.
//
// Tool panels are found by their layout name each time they are needed, and they find
// the character by label: a panel closed or a character removed leaves nothing
// dangling here.

#include <map>
#include <string>
#include <vector>

#include "editor/cutscene_panel_interface.h"
#include "editor/cutscene_script.h"

class cl_Stage;

struct CharacterEntry {
  std::string locator;  // start locator in the scene; empty: none
  bool player = false;
};

class cl_CharacterListPanel : public i_CutsceneEditorPanelInterface {
 public:
  static constexpr const char* kLocatorPanel = "CutsceneEditorChooseLocator";
  static constexpr const char* kHandheldPanel = "CutsceneEditorHandheldManager";
  static constexpr const char* kAnimationPanel = "CutsceneEditorAnimationManager";
  static constexpr const char* kChooseCharacter = "CutsceneEditorChooseCharacter";

  cl_CharacterListPanel(base::cl_Window* owner, cl_Stage* stage,
                        const char* panelName = "CutsceneEditorCharacterList");

  void RefreshList(const char* listName) override;
  // The stage's characters in stage order; attached props are not cast members.
  void FillList(base::Variant& list, const char* listName) override;
  void Update(float dt) override;
  bool OnEvent(base::Variant& event) override;

  // A new stage (not owned): tool panels bound to the old one close.
  void SetStage(cl_Stage* stage);
  cl_Stage* GetStage() const { return m_stage; }
  // Every character off the stage; the entries stay.
  void RemoveAllCharacters();
  // Each character at its entry's locator (the origin when it has none or the scene
  // lacks it); the last flagged character in stage order becomes the player.
  bool PlaceCharacters();
  // Casts a character with the default animations; false when the actor is unknown
  // or the label already stands on the stage.
  bool AddCharacterToStage(const char* label, const char* actor, bool player);
  void RemoveCharacterFromStage(const char* label);
  // Sets the label's flag; setting it clears every other entry's.
  void SetExclusivePlayer(const std::string& label, bool player);
  // Takes the start locators and player flags of the staged characters from the set-up
  // function of the file; nothing when the file or the function is missing.
  void ReadScriptCharacters(const char* filePath, const char* functionName);
  // Sends "CharacterChanged" to the open tool panels; the animation manager only with
  // `all`.
  void NotifyToolPanels(const std::string& label, bool all);

  // The entry of a label, made when missing.
  CharacterEntry& Entry(const std::string& label) { return m_entries[label]; }
  const std::map<std::string, CharacterEntry>& Entries() const { return m_entries; }
  // The entries as the script writer takes them.
  std::vector<cutscene_script::CastEntry> CastEntries() const;
  // The open tool panel of that layout name, or null.
  i_CutsceneEditorPanelInterface* FindToolPanel(const char* layout);

 private:
  // The selected character's label as text.
  std::string Selection();
  bool OnButton(const base::String& button);
  void ToggleTool(const char* layout);
  // Template files changed on disk: each parsed once, every instance on them made anew.
  void ReloadChangedParticles();

  cl_Stage* m_stage = nullptr;  // not owned
  std::map<std::string, CharacterEntry> m_entries;
  bool m_freeMoveShown = false;
};
