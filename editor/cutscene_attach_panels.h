#pragma once
// What a staged character carries: the manager lists the bones that hold a prop or a
// particle system and, for the chosen bone, those props and systems; two small modal
// choosers collect one prop or one system and hand it back. Every change goes through
// the game's own detach and attach under the typed label, so one label is one
// attachment whatever bone it hung on before.
//
// The panels keep the character's label, not the character: they find it on the stage
// at each use, so a character removed meanwhile leaves nothing dangling.

#include "editor/cutscene_panel_interface.h"
#include "foundation/string.h"

class cl_Character;
class cl_Stage;

namespace cutscene_attach {

inline constexpr const char* kMoveWithChar = "Move With Char";
inline constexpr const char* kMoveNotWithChar = "Move Not With Char";
inline constexpr const char* kParticlePrefix = "particles/";

}  // namespace cutscene_attach

// The part the three panels share: the stage and the edited character's label.
class cl_CutsceneCharacterPanel : public i_CutsceneEditorPanelInterface {
 public:
  cl_CutsceneCharacterPanel(base::cl_Window* owner, cl_Stage* stage, const char* characterLabel,
                            const char* layout);

  // The character of that label on the stage now, or null.
  cl_Character* GetCharacter() const;
  const base::String& GetCharacterLabel() const { return m_characterLabel; }
  cl_Stage* GetStage() const { return m_stage; }

 protected:
  // Every bone name of the character's skeleton, in skeleton order.
  void FillBones(base::Variant& list) const;

  cl_Stage* m_stage = nullptr;  // not owned
  base::String m_characterLabel;
};

class cl_HandheldManagerPanel : public cl_CutsceneCharacterPanel {
 public:
  cl_HandheldManagerPanel(base::cl_Window* owner, cl_Stage* stage,
                          const char* layout = "CutsceneEditorHandheldManager");

  void Update(float dt) override;
  bool OnEvent(base::Variant& event) override;
  void FillList(base::Variant& list, const char* listName) override;

 private:
  void RefreshAll();
  void OpenHandheldChooser(bool edit);
  void OpenParticleChooser(bool edit);
  bool AddHandheld(const base::Variant& event);
  bool AddParticle(const base::Variant& event);
  void NotifyOwner();
};

class cl_ChooseHandheldPanel : public cl_CutsceneCharacterPanel {
 public:
  cl_ChooseHandheldPanel(base::cl_Window* owner, cl_Stage* stage, const char* characterLabel,
                         const char* layout = "CutsceneEditorChooseHandheld");

  void Preset(const base::String& bone, const base::String& label, const base::String& actor, float scale);
  void Update(float dt) override;
  bool OnEvent(base::Variant& event) override;
  void FillList(base::Variant& list, const char* listName) override;
};

class cl_ChooseParticlePanel : public cl_CutsceneCharacterPanel {
 public:
  cl_ChooseParticlePanel(base::cl_Window* owner, cl_Stage* stage, const char* characterLabel,
                         const char* layout = "CutsceneEditorChooseParticle");

  // `file` is the attached file ("particles/" + the entry); a shorter one selects none.
  void Preset(const base::String& bone, const base::String& label, const base::String& file, int mode);
  void Update(float dt) override;
  bool OnEvent(base::Variant& event) override;
  void FillList(base::Variant& list, const char* listName) override;
};
