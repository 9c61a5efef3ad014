// Game state, display and option natives: the frame's state stack, quitting, credits
// and loading work, the display modes, gamma and graphics quality, the options, the
// mouse, the clocks and the game speed. Reached while no frame exists (before start-up,
// during its destruction), the frame's natives do nothing and answer false.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "foundation/platform.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/actor_tasks.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/session.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "platform/render_state.h"
#include "script/run/named.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// Not held: the frame may be under construction (start-up scripts), when a reference
// taken and dropped here would free it. The stack holds its states itself.
cl_GameFrame* Frame() { return cl_GameFrame::GetInstance(); }

// ---- the state stack ----------------------------------------------------------------------
// A state popped by a script it runs goes on living while that script's step does:
// the frame holds the top state through each update and input event, which is where
// every such script runs.

void StatePush(t_Interface& call, Var& result) {
  result.SetBool(false);
  if (call.argc < 1) {
    ScriptErrorOutput("Missing parameters for GameState_Push");
    return;
  }
  const Var* name = call.GetArg(0);
  const char* text = name ? name->GetCString() : nullptr;
  if (!text) {
    ScriptErrorOutput("Expected module name at GameState_Push");
    return;
  }
  if (cl_GameFrame* frame = Frame()) result.SetBool(frame->PushModule(text));
}

bool StateChange(const char* name) {
  cl_GameFrame* frame = Frame();
  return frame && name && frame->ChangeModule(name);
}

bool StatePop() {
  cl_GameFrame* frame = Frame();
  return frame && frame->PopState();
}

void StateClear() {
  if (cl_GameFrame* frame = Frame()) frame->PopAllStates();
}

bool ShowCredits() {
  cl_GameFrame* frame = Frame();
  return frame && frame->TakeCreditsRequest();
}

void HasLoadingTasks(t_Interface&, Var& result) {
  cl_GameFrame* frame = Frame();
  result.SetBool(frame && frame->HasLoadingTasks());
}

bool IsBlending() {
  cl_GameFrame* frame = Frame();
  return frame && frame->GetFade().IsBlending();
}

void GameQuit(t_Interface&, Var&) {
  if (base::cl_System* system = base::cl_System::Get()) system->SetQuit(true);
}

void UnloadActors() {
  if (cl_GameFrame* frame = Frame()) frame->AddTask(CreateActorsUnloadTask());
}

// Asks the script context for the module's "Startup", which makes it load the module.
class DialogLookupTask : public base::i_Task {
 public:
  explicit DialogLookupTask(const char* module) : m_module(module) {}
  void Execute() override { CSS::GetContext().HasFunction(m_module.c_str(), "Startup"); }

 private:
  std::string m_module;
};

void LoadDialog(const char* module) {
  cl_GameFrame* frame = Frame();
  if (!frame || !module || !*module || CSS::GetContext().IsModuleLoaded(module)) return;
  frame->AddTask(new DialogLookupTask(module));
}

// ---- display ------------------------------------------------------------------------------

const base::GraphicsSettings::DisplayMode* Resolution(int32_t index) {
  const auto& modes = base::GetGraphicsSettings().displayModes;
  if (index < 0 || index >= int32_t(modes.size())) return nullptr;
  return &std::next(modes.begin(), index)->second;
}

// The rate at that position of the resolution's list; false when either is out of range.
bool RefreshRate(int32_t resolution, int32_t index, int32_t& rate) {
  const base::GraphicsSettings::DisplayMode* mode = Resolution(resolution);
  if (!mode || index < 0 || index >= int32_t(mode->refreshRates.size())) return false;
  rate = *std::next(mode->refreshRates.begin(), index);
  return true;
}

int32_t DisplayGetResolutionCount() { return int32_t(base::GetGraphicsSettings().displayModes.size()); }

Var DisplayGetResolution(int32_t index) {
  Var result;
  if (const base::GraphicsSettings::DisplayMode* mode = Resolution(index)) {
    char text[32];
    std::snprintf(text, sizeof text, "% 5dx% 5d", mode->width, mode->height);
    result.SetString(text);
  }
  return result;
}

int32_t DisplayGetFPSCount(int32_t index) {
  const base::GraphicsSettings::DisplayMode* mode = Resolution(index);
  return mode ? int32_t(mode->refreshRates.size()) : 0;
}

int32_t DisplayGetFPS(int32_t resolution, int32_t index) {
  int32_t rate = 0;
  return RefreshRate(resolution, index, rate) ? rate : 0;
}

// Writes an existing option only when its value differs; true when it was written.
bool ChangeOption(const char* name, float value) {
  float current = 0.0f;
  if (base::cl_System::GetOptionFloat(name, current) && current == value) return false;
  return base::cl_System::SetOptionFloat(name, value);
}

bool DisplaySet(int32_t resolution, int32_t index) {
  int32_t rate = 0;
  if (!RefreshRate(resolution, index, rate)) return false;
  const base::GraphicsSettings::DisplayMode* mode = Resolution(resolution);
  bool changed = ChangeOption("Gfx/Width/", float(mode->width));
  changed |= ChangeOption("Gfx/Height/", float(mode->height));
  changed |= ChangeOption("Gfx/RefreshRate/", float(rate));
  return changed;
}

int32_t CurrentResolutionIndex() {
  const int32_t width = int32_t(base::cl_System::GetOption("Gfx/Width/"));
  const int32_t height = int32_t(base::cl_System::GetOption("Gfx/Height/"));
  int32_t index = 0;
  for (const auto& [size, mode] : base::GetGraphicsSettings().displayModes) {
    if (mode.width == width && mode.height == height) return index;
    ++index;
  }
  return -1;
}

int32_t DisplayGetCurrentResolution() { return std::max(CurrentResolutionIndex(), 0); }

int32_t DisplayGetCurrentFPS() {
  const base::GraphicsSettings::DisplayMode* mode = Resolution(CurrentResolutionIndex());
  float wanted = 0.0f;
  if (!mode || !base::cl_System::GetOptionFloat("Gfx/RefreshRate", wanted)) return 0;
  int32_t index = 0;
  for (int32_t rate : mode->refreshRates) {
    if (float(rate) == wanted) return index;
    ++index;
  }
  return 0;
}

void DisplayUpdateGamma() {
  float gamma = 1.0f;
  base::cl_System::GetOptionFloat("Gfx/Gamma/", gamma);
  grSetGammaRamp(gamma);
}

void DisplaySetGFXQuality(int32_t quality) { base::cl_System::ApplyGfxQuality(quality); }

int32_t DisplayGetGFXQuality() {
  const float quality = base::cl_System::GetOption("Gfx/GfxQuality/");
  // A stored value that is no int in range reads as the lowest quality.
  return std::isfinite(quality) && std::fabs(quality) < 2.0e9f ? int32_t(quality) : 0;
}

// ---- options, mouse, clocks -----------------------------------------------------------------

float GetOptionValue(const char* name) {
  float value = 1.0f;
  return name && base::cl_System::GetOptionFloat(name, value) ? value : 1.0f;
}

bool SetOptionValue(const char* name, float value) { return name && base::cl_System::SetOptionFloat(name, value); }

float GetMouseX() { return float(base::cl_System::GetMouseX()); }
float GetMouseY() { return float(base::cl_System::GetMouseY()); }

Var GetMousePos() {
  ahead::tRefPtr<CSS::t_Named> position(new CSS::t_Named);
  position->GetOrCreateMember("x")->SetFloat(GetMouseX());
  position->GetOrCreateMember("y")->SetFloat(GetMouseY());
  Var result;
  result.SetExtension(position.Get());
  return result;
}

float GetSystemTime() { return base::GetTime(); }
float GetGameSpeed() { return GetSessionGlobals().gameSpeed; }

void SetGameSpeed(float factor) {
  // The session multiplies its frame time by it: no number, or one below zero, would
  // run time backwards or poison every clock.
  if (!std::isfinite(factor) || factor < 0.0f) {
    ScriptErrorOutput("SetGameSpeed: %f is no game speed.", double(factor));
    return;
  }
  GetSessionGlobals().gameSpeed = factor;
}

float GetSceneScaling() {
  const float width = float(base::cl_System::GetScreenWidth());
  const float height = float(base::cl_System::GetScreenHeight());
  if (width <= 0.0f || height <= 0.0f) return 1.0f;  // no screen yet
  return std::min(height / 720.0f, width / 1280.0f);
}

void Log(const char* text) { base::Trace("%s", text ? text : ""); }

const char* DebugGetStartScene() { return g_StartScene.c_str(); }

const NativeRow kRows[] = {
    TypedRow<&DebugGetStartScene>("DebugGetStartScene", "string DebugGetStartScene()", ""),
    TypedRow<&DisplayGetResolutionCount>("DisplayGetResolutionCount", "int DisplayGetResolutionCount()", ""),
    TypedRow<&DisplayGetResolution>("DisplayGetResolution", "value DisplayGetResolution(int)", "0"),
    TypedRow<&DisplayGetFPSCount>("DisplayGetFPSCount", "int DisplayGetFPSCount(int)", "0"),
    TypedRow<&DisplayGetFPS>("DisplayGetFPS", "int DisplayGetFPS(int, int)", "0, 0"),
    TypedRow<&DisplaySet>("DisplaySet", "bool DisplaySet(int, int)", "0, 0"),
    TypedRow<&DisplayGetCurrentResolution>("DisplayGetCurrentResolution", "int DisplayGetCurrentResolution()",
                                           ""),
    TypedRow<&DisplayGetCurrentFPS>("DisplayGetCurrentFPS", "int DisplayGetCurrentFPS()", ""),
    TypedRow<&DisplayUpdateGamma>("DisplayUpdateGamma", "void DisplayUpdateGamma()", ""),
    TypedRow<&DisplaySetGFXQuality>("DisplaySetGFXQuality", "void DisplaySetGFXQuality(int)", "2"),
    TypedRow<&DisplayGetGFXQuality>("DisplayGetGFXQuality", "int DisplayGetGFXQuality()", ""),
    ListRow<&HasLoadingTasks>("HasLoadingTasks", "bool HasLoadingTasks(value ignored...)", ""),
    TypedRow<&ShowCredits>("ShowCredits", "bool ShowCredits()", ""),
    TypedRow<&StatePop>("GameState_Pop", "bool GameState_Pop()", ""),
    ListRow<&StatePush>("GameState_Push", "bool GameState_Push(string state)", "\"Options\""),
    TypedRow<&StateChange>("GameState_Change", "bool GameState_Change(string)", "\"Game\""),
    TypedRow<&StateClear>("GameState_Clear", "void GameState_Clear()", ""),
    ListRow<&GameQuit>("Game_Quit", "void Game_Quit(value ignored...)", ""),
    TypedRow<&GetMousePos>("GetMousePos", "value GetMousePos()", ""),
    TypedRow<&GetMouseX>("GetMouseX", "float GetMouseX()", ""),
    TypedRow<&GetMouseY>("GetMouseY", "float GetMouseY()", ""),
    TypedRow<&UnloadActors>("UnloadActors", "void UnloadActors()", ""),
    TypedRow<&GetGameSpeed>("GetGameSpeed", "float GetGameSpeed()", ""),
    TypedRow<&SetGameSpeed>("SetGameSpeed", "void SetGameSpeed(float)", "1.0"),
    TypedRow<&LoadDialog>("LoadDialog", "void LoadDialog(string)", "\"keeper\""),
    TypedRow<&Log>("Log", "void Log(string)", "\"a line for the log\""),
    TypedRow<&GetOptionValue>("GetOptionValue", "float GetOptionValue(string)", "\"Sfx/MasterVolume\""),
    TypedRow<&SetOptionValue>("SetOptionValue", "bool SetOptionValue(string, float)",
                              "\"Sfx/MasterVolume\", 0.9"),
    TypedRow<&IsBlending>("IsBlending", "bool IsBlending()", ""),
    TypedRow<&GetSceneScaling>("GetSceneScaling", "float GetSceneScaling()", ""),
    TypedRow<&GetSystemTime>("GetSystemTime", "float GetSystemTime()", ""),
};

}  // namespace

std::span<const NativeRow> StateNativeRows() { return kRows; }

}  // namespace gameapi
