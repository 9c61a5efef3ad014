#pragma once
// The running game: the state module ("Game", "Diary", "Transit", "Continue") that
// owns the stage with the current scene, the action manager, the game-state document
// with its tokens and object information, the game properties, the hud and the layer
// translations. Almost every game native reaches it through cl_Session::GetCurrent.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/module.h"
#include "foundation/pixel_buffer.h"
#include "foundation/refobj.h"
#include "foundation/string.h"
#include "game/action_mgr.h"

class TiXmlDocument;
class TiXmlElement;
class cl_Layer;
class cl_Scene;
class cl_Stage;
namespace ahead {
class GuiModule;
}
namespace CSS {
class t_Named;
class Thread;
class Var;
}

// One element sliding towards a target (TranslateLayer).
struct LayerTranslation {
  cl_Layer* element = nullptr;  // null when finished
  float targetX = 0.0f, targetY = 0.0f;
  float velocityX = 0.0f, velocityY = 0.0f;  // scene units a second
};

class cl_Session : public base::cl_State {
 public:
  // Game-property flags the session reads.
  enum PropertyFlag : uint32_t {
    PROP_GUI_ONLY = 1,      // input goes to the GUI only; the game stands still
    PROP_NO_WALK = 2,       // no click-walking, no right-click stop
    PROP_NO_OBJECTS = 4,    // no object scripts on click
    PROP_NO_INPUT = 8,      // all game input ignored
    PROP_CURSOR = 32,       // going off resets the cursor
    PROP_KEEP_CURSOR = 0x400,  // the action manager leaves the cursor alone
  };

  cl_Session();
  ~cl_Session() override;
  cl_Session(const cl_Session&) = delete;
  cl_Session& operator=(const cl_Session&) = delete;

  static cl_Session* GetCurrent();
  // Makes the session current (null: none); the hooks of the scene queries follow it.
  static void SetCurrent(cl_Session* session);
  cl_Scene* GetScene() const;

  // ---- state module ----
  void Activate() override;
  // Leaving the stack: the previous session becomes current again.
  void Shutdown() override;

  // ---- game properties ----
  // Null name: whether any property shares a bit with `bits`.
  bool HasGameProperty(const char* name, uint32_t bits) const;
  // Runs "property"::"SetProperty"/"RemoveProperty" for each bit that the combined
  // flags of all properties gain or lose; null name with `on` false removes all.
  void SetGameProperty(const char* name, uint32_t bits, bool on);
  void RemoveGameProperty(const char* name) { SetGameProperty(name, 0x7FFFFFFF, false); }
  uint32_t CombinedGameProperties() const;

  // ---- game state (game_state.cpp) ----
  void LoadInitialGameState();
  void MergeGameStateData();
  // Fills a script structure with the defaults of its "token"; false when it could not.
  bool TokenInit(CSS::t_Named* structure);
  TiXmlElement* FindObjectInfo(const char* scene, const char* label) const;
  bool SetObjectInfoValue(const char* scene, const char* label, const char* key, const CSS::Var& value);
  int32_t GetObjectInfoValue(const char* scene, const char* label, const char* key, int32_t defaultValue) const;
  uint32_t GetObjectColor(const char* label) const;
  bool FillObjectInfo(CSS::t_Named* structure, const char* scene, const char* label) const;
  // Screen position of a hotspot of the current scene, a character of the stage, else
  // the reference screen's centre.
  void GetObjectPosition(const char* label, float& x, float& y) const;
  // The diary's element "dairy" under the game-state root, made when missing.
  TiXmlElement* EnsureDiaryNode();
  TiXmlDocument& GetGameState() { return *gameState; }

  // The scene script on the stage, handed to the action manager (null when the
  // module lacks the function or there is no stage).
  ahead::tRefPtr<CSS::Thread> RunSceneScript(const char* function);

  // Savegames (savegame.cpp)
  // Save's results.
  enum SaveResult : int32_t { SAVE_WRITTEN = 0, SAVE_FAILED = 1, SAVE_REFUSED = 2 };
  // Writes "<name>.bmp", ".info" and ".xml" into the savegame folder; a name shorter
  // than two characters takes the next free numbered slot. `needsSave` is cleared only
  // when all three were written.
  int32_t Save(const char* name, const char* displayName);
  int32_t Autosave();
  int32_t Quicksave();
  bool CanQuickload() const;
  bool Quickload();
  // Checks the savegame, then resets the running game onto it and queues the scene
  // change and RestoreAfterLoad. False, with the game untouched and a trace naming the
  // file and the reason, for a refused savegame or while a load is queued.
  bool LoadSavegame(const char* name);
  void RestoreAfterLoad();
  void CreatePreview();
  std::unique_ptr<TiXmlElement> BuildSavegameInfo(const char* displayName);
  // Reads and checks a savegame without touching any session; the parsed document
  // goes to `out` when given. False with a trace naming the file and the reason.
  static bool CheckSavegame(const char* name, TiXmlDocument* out = nullptr);
  // A load (or scene change) waits in the frame's tasks: saving and loading wait too.
  bool IsChangeQueued() const { return loadQueued; }
  bool loadQueued = false;
  bool isSavegame = false;  // "IsSavegame": loaded from a savegame since the last scene change

  // Data model, in order.
  base::PixelBuffer24 preview;
  std::vector<LayerTranslation> layerTranslations;
  base::String nextState;  // the state the session changes to once over
  cl_ActionMgr actionMgr;
  float gameTime = 0.0f;
  float screenshotNotice = 0.0f;
  float forcedStep = 0.0f;
  float clickBlock = 0.0f;
  bool skipEnabled = false;
  std::unique_ptr<TiXmlDocument> gameState;
  cl_Session* previousSession = nullptr;
  ahead::tRefPtr<ahead::GuiModule> gui;
  cl_Stage* stage = nullptr;  // owned
  std::map<std::string, uint32_t> gameProperties;
  uint32_t nextSlot = 0;
  bool needsSave = false;
  bool sceneRenderDisabled = false;

 private:
  void StartPropertyScript(const char* function, uint32_t bit);
};

// The game-state files, as the content names them.
extern const char kInitialGameStateFile[];
extern const char kTokensFile[];
extern const char kSceneObjectsFile[];
