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
#include "foundation/vector.h"
#include "foundation/pixel_buffer.h"
#include "foundation/refobj.h"
#include "foundation/string.h"
#include "game/action_mgr.h"

class TiXmlDocument;
namespace base {
struct InputEvent;
}
class TiXmlElement;
class cl_Layer;
class cl_Scene;
class cl_Stage;
namespace ahead {
class GuiModule;
}
namespace CSS {
class Context;
class t_Named;
class Thread;
class Var;
}

// What the whole program shares of the sessions: the mouse press times, the game speed
// and the developer switches (pause, sharpen), the loaded-from-savegame flag and the
// frames-per-second log's clocks.
struct SessionGlobals {
  uint32_t lastPressTime = 0;
  uint32_t previousPressTime = 0;
  float gameSpeed = 1.0f;
  bool developerPause = false;
  bool sharpen = false;  // mip-map bias -1 instead of 0
  bool loadedFromSavegame = false;
  float fpsLogSeconds = 0.0f;
  float fpsLogTotal = 0.0f;
};
SessionGlobals& GetSessionGlobals();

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

  // A double click: the second press less than this after the first.
  static constexpr uint32_t kDoubleClickMs = 400;
  // The skip loop's limit of game time.
  static constexpr float kSkipWindow = 20.0f;
  // A frame step above this is traced; the step is capped at kMaxStep.
  static constexpr float kLongFrame = 0.5f;
  static constexpr float kMaxStep = 0.1f;
  // How a session made by the frame begins once pushed and current.
  // LOAD starts from the savegame named in place of the scene.
  enum class Begin { NONE, STARTUP, JUMP, LOAD };

  // ---- state module ----
  // Becomes current; a session made by the frame then runs its Startup or Jump, once.
  void Activate() override;
  // Leaving the stack: the previous session becomes current again.
  void Shutdown() override;
  void Update(float timeFactor, float dt) override;
  void Render() override;
  bool HandleEvent(base::InputEvent event) override;
  void BeginWith(Begin begin, const char* sceneName = "", const char* diaryFunction = nullptr);

  // ---- starting, scene changes ----
  bool Startup();
  bool Jump(const char* sceneName);
  // A new game state, then the savegame's load queued. A savegame refused by now (it
  // was checked before the state was made) ends the game towards the main menu, never
  // into a new game.
  bool BeginFromSavegame(const char* name);
  void CreateHud();
  // Queues ChangeScene and then RunEnterScripts on the frame's task list.
  void Transit(const char* sceneName, const char* functionName);
  // False, traced, when the name is refused or the scene loads neither way: the game
  // then stays in the scene it had (stage, characters, scripts and the scene the game
  // state records), and a Transit's enter scripts do not run.
  bool ChangeScene(const char* sceneName);
  // The scene loaded on a stage of its own beside whatever plays, which stays the
  // current stage and scene; null, traced, when the scene does not load.
  static std::unique_ptr<cl_Stage> LoadStageBeside(const char* sceneName);
  // The rest of a scene change: every script ends, the loaded stage replaces the old
  // one, the game state records its scene and its preparation scripts run.
  void EnterStage(std::unique_ptr<cl_Stage> next);
  void RunEnterScripts(const char* functionName);
  bool TriggerObject(const char* label);
  bool RightClickObject(const char* label);
  void DeleteStage();
  void SetStage(cl_Stage* newStage);

  // ---- layer translations ----
  void TranslateLayer(const char* label, float dx, float dy, float duration);
  void AdvanceLayerTranslations(float step);
  void RemoveLayerTranslations(bool finishedOnly);

  // ---- input ----
  bool OnMouseButtonDown(const base::InputEvent& event);
  bool OnKeyDown(uint8_t key, uint16_t character);
  // "<folder>/<prefix>NNN.bmp" with the first number from 0 whose file does not exist;
  // past 999 the numbers go on with more digits, so nothing is ever overwritten.
  static std::string NextScreenshotName(const char* folder, const char* prefix);
  // The window into "Screenshots" under the user folder; false, traced, on failure.
  bool TakeScreenshot(std::string* written = nullptr);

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

  // Savegames (savegame.cpp)
  // Save's results.
  enum SaveResult : int32_t { SAVE_WRITTEN = 0, SAVE_FAILED = 1, SAVE_REFUSED = 2 };
  // Writes "<name>.bmp", ".info" and ".xml" into the savegame folder; a name shorter
  // than two characters takes the next free numbered slot. `needsSave` is cleared only
  // when all three were written.
  int32_t Save(const char* name, const char* displayName);
  int32_t Autosave();
  int32_t Quicksave();
  static bool CanQuickload();
  bool Quickload();
  // Checks the savegame and loads its scene beside the running one, then resets the
  // running game onto it and queues the change to the loaded stage and
  // RestoreAfterLoad. False, with the game untouched and a trace naming the file and
  // the reason, for a refused savegame, one whose scene does not load, or while a load
  // is queued.
  bool LoadSavegame(const char* name);
  void RestoreAfterLoad();
  void CreatePreview();
  std::unique_ptr<TiXmlElement> BuildSavegameInfo(const char* displayName);
  // Reads and checks a savegame without touching any session; the parsed document
  // goes to `out` when given. False with a trace naming the file and the reason.
  static bool CheckSavegame(const char* name, TiXmlDocument* out = nullptr);
  // A savegame read, checked and its scene loaded on a stage of its own, beside
  // whatever plays: what a start from a savegame asks before any state is made (there
  // is no game to stay in when it fails), kept for the load that follows.
  struct LoadedSavegame {
    LoadedSavegame();
    ~LoadedSavegame();
    std::string name;
    std::unique_ptr<TiXmlDocument> document;
    std::unique_ptr<cl_Stage> stage;
  };
  // Null, traced with the file and the reason, for a refused savegame or one whose
  // scene does not load.
  static std::unique_ptr<LoadedSavegame> PreloadSavegame(const char* name);
  // The newest listed savegame that PreloadSavegame accepts (each refused one traced
  // and passed over); null for none.
  static std::unique_ptr<LoadedSavegame> PreloadNewestSavegame();
  // PreloadSavegame with the result dropped.
  static bool CheckSavegameLoads(const char* name);
  // Begins as Begin::LOAD of the preloaded savegame, whose scene is not loaded again.
  void BeginWithSavegame(std::unique_ptr<LoadedSavegame> savegame);
  // A load or a scene change waits in the frame's tasks: saving and loading wait too.
  bool IsChangeQueued() const;
  bool loadQueued = false;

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
  // The stage is lent, not owned (the editor's cutscene preview plays on the editor's
  // scene): scene changes and loads, which would delete it, are refused and traced.
  bool stageLent = false;

 private:
  // True, traced, when the stage is lent and `what` (naming `name`) must not replace it.
  bool RefusesStageChange(const char* what, const char* name) const;
  void StepUntil(float limit, bool (*done)(cl_Session&));
  void WriteFpsLog(float dt);
  Begin m_begin = Begin::NONE;
  std::string m_beginScene;
  const char* m_diaryFunction = nullptr;
  std::unique_ptr<LoadedSavegame> m_preloaded;  // the LOAD begin's, until it loads
  void StartPropertyScript(const char* function, uint32_t bit);
  // "Missions/CurrentScene" and "CurrentSceneFile" of the stage's scene.
  void RecordCurrentScene();
  void KeepSceneAfterFailedChange(const char* name);
  // The savegame's scene on a stage of its own; null, traced with the savegame's file.
  static std::unique_ptr<cl_Stage> LoadSavegameScene(const char* name, const char* scene);
};

// The game-state files, as the content names them.
extern const char kInitialGameStateFile[];
extern const char kTokensFile[];
extern const char kSceneObjectsFile[];
