// Natives that change how the running scene looks: layer states kept in the game state,
// layer moves and order, the dynamic light, the camera's zoom and tracking, blur,
// shadows, the flash, switching the scene's drawing off, and the mouse cursors.
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_layer_kinds.h"
#include "game/script_api_shared.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "gui/gui_movie.h"
#include "platform/cursor_mgr.h"
#include "platform/movie_player.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// ---- layers ---------------------------------------------------------------------------------

void SetLayerState(t_Interface& call, Var&) {
  // Script arguments count from 1 here. A missing duration becomes -1, which makes the layer jump
  // to its value instead of fading.
  const char* layer = GetStringArg(call, 1, "default", true);
  const float value = GetFloatArg(call, 2, 0.0f, true);
  SetLayerStatePersistent(layer, value, GetFloatArg(call, 3, -1.0f, false));
}

void TranslateLayer(const char* layer, int32_t x, int32_t y, float time) {
  cl_Session* session = cl_Session::GetCurrent();
  // Only the time needs the finite check, because the two offsets arrive as integers. Without a
  // session the check is not reached, so nothing is reported either.
  if (session && AllFinite("TranslateLayer", {time})) session->TranslateLayer(layer, float(x), float(y), time);
}

void SetBackgroundLayerToFront(const char* layer) {
  if (cl_Scene* scene = RunningScene()) scene->SetBackgroundLayerToFront(layer);
}

int32_t GetVideoFrame(ahead::GuiWidget* widget) {
  // Three outcomes for the script: -1 for no widget, 0 for a widget that is not a movie, otherwise
  // the movie's current frame. A movie at its frame 0 therefore looks the same as a widget of
  // another kind.
  if (!widget) return -1;
  const auto* movie = dynamic_cast<const ahead::GuiMovie*>(widget);
  return movie ? int32_t(movie->GetFrame()) : 0;
}

// ---- camera and effects ---------------------------------------------------------------------

void ZoomOut() {
  if (cl_Scene* scene = RunningScene()) scene->zoom = 1.0f;
}

void TrackCharacter(bool on) {
  cl_Scene* scene = RunningScene();
  if (!scene) return;
  // Switching tracking on drops any zoom, while switching it off leaves the zoom as it is.
  if (on) scene->zoom = 1.0f;
  scene->trackCharacter = on;
}

void SetBlur(bool on) {
  // Blur and shadows are flags of the stage, not of the scene, so they need a session stage but no
  // running scene.
  if (cl_Stage* stage = GetSessionStage()) stage->blurEnabled = on;
}

void SetShadow(bool on) {
  if (cl_Stage* stage = GetSessionStage()) stage->shadowsEnabled = on;
}

void TriggerFlash(float value, float rate) {
  // Both numbers are checked before either is stored, so a bad rate leaves the running flash
  // untouched. The check also has to precede the sign test below, since NaN compares false with 0
  // and would slip through it.
  if (!AllFinite("TriggerFlash", {value, rate})) return;
  // A negative rate would make the flash grow without end instead of fading.
  if (rate < 0.0f) {
    ScriptErrorOutput("TriggerFlash: rate %g below 0 taken as 0.", double(rate));
    rate = 0.0f;
  }
  StageDisplay& display = GetStageDisplay();
  display.flashIntensity = value;
  display.flashDecayRate = rate;
}

void DisableSceneRender(bool on) {
  // The flag sits on the session, so a script can set it even while there is no scene.
  if (cl_Session* session = cl_Session::GetCurrent()) session->sceneRenderDisabled = on;
}

// ---- dynamic light --------------------------------------------------------------------------

base::Variant* LightNode() {
  // Colour, ambient and size have no copy here: the natives below read and write attributes of
  // this node in the scene's description. Both a missing scene and a scene without the node give
  // null, which each caller must test.
  cl_Scene* scene = RunningScene();
  return scene ? scene->description.FindChild("DynamicLight") : nullptr;
}

void SetDynamicLight(bool on) {
  // This switch is separate from the light's node. Turning the light off keeps its colours and
  // sizes, and they can be changed while it is off.
  if (cl_Scene* scene = RunningScene()) scene->hasDynamicLights = on;
}

bool GetDynamicLight() {
  const cl_Scene* scene = RunningScene();
  return scene && scene->hasDynamicLights;
}

// The order within each table matters: the setters pair names with arguments by position, and the
// getters pick a channel by the same index.
constexpr const char* kColours[] = {"ColorRed", "ColorGreen", "ColorBlue"};
constexpr const char* kAmbients[] = {"AmbientRed", "AmbientGreen", "AmbientBlue"};
constexpr const char* kSizes[] = {"LightSizeX", "LightSizeY", "LightSizeZ"};

void SetChannels(const char* const names[3], int32_t r, int32_t g, int32_t b) {
  base::Variant* node = LightNode();
  if (!node) return;
  const int32_t values[3] = {r, g, b};
  // Out of range values are clamped rather than refused: 300, -5, 128 are stored as 255, 0, 128.
  for (int i = 0; i < 3; ++i) node->Attribute(names[i])->SetInt(values[i] < 1 ? 0 : values[i] > 255 ? 255 : values[i]);
}

// What the stage draws for an absent colour attribute: full intensity.
int32_t GetChannel(const char* name) {
  const base::Variant* node = LightNode();
  // No light at all reads as 0, whereas a light that lacks the attribute reads as 255. A value
  // that came with the scene is returned as stored, without the setter's clamping.
  if (!node) return 0;
  int value = 255;
  node->GetAttributeInt(name, value);
  return value;
}

void SetDynamicLightColor(int32_t r, int32_t g, int32_t b) { SetChannels(kColours, r, g, b); }
void SetDynamicLightAmbient(int32_t r, int32_t g, int32_t b) { SetChannels(kAmbients, r, g, b); }
int32_t GetDynamicLightColorRed() { return GetChannel(kColours[0]); }
int32_t GetDynamicLightColorGreen() { return GetChannel(kColours[1]); }
int32_t GetDynamicLightColorBlue() { return GetChannel(kColours[2]); }
int32_t GetDynamicLightAmbientRed() { return GetChannel(kAmbients[0]); }
int32_t GetDynamicLightAmbientGreen() { return GetChannel(kAmbients[1]); }
int32_t GetDynamicLightAmbientBlue() { return GetChannel(kAmbients[2]); }

void SetDynamicLightSize(float x, float y, float z) {
  base::Variant* node = LightNode();
  // The finite check is needed before the clamp: NaN fails both of its comparisons and would be
  // stored as it is.
  if (!node || !AllFinite("SetDynamicLightSize", {x, y, z})) return;
  const float values[3] = {x, y, z};
  // Sizes are kept within 0 to 1, so 1.5, 0.25, -2 become 1, 0.25, 0.
  for (int i = 0; i < 3; ++i) node->Attribute(kSizes[i])->SetFloat(values[i] <= 0.0f ? 0.0f : values[i] > 1.0f ? 1.0f : values[i]);
}

float GetSize(const char* name) {
  const base::Variant* node = LightNode();
  // An absent size reads as 0, unlike an absent colour, which reads as full intensity.
  float value = 0.0f;
  if (node) node->GetAttributeFloat(name, value);
  // The attribute need not have come through the setter, so a value that is not finite is caught
  // here too and given to the script as 0.
  return std::isfinite(value) ? value : 0.0f;
}

float GetDynamicLightSizeX() { return GetSize(kSizes[0]); }
float GetDynamicLightSizeY() { return GetSize(kSizes[1]); }
float GetDynamicLightSizeZ() { return GetSize(kSizes[2]); }

// The stage draws with its own copies of the two scales; both follow the script.
void SetDynamicLightColorScale(float factor) {
  if (!AllFinite("SetDynamicLightColorScale", {factor})) return;
  // The getter answers from this global, not from the stage's settings, so code that changes one
  // must change the other. The factor is not clamped, and a negative one is stored too.
  g_DynamicLightColorScale = factor;
  GetStageLightSettings().intensity = factor;
}
float GetDynamicLightColorScale() { return g_DynamicLightColorScale; }

void SetDynamicLightSizeScale(float factor) {
  if (!AllFinite("SetDynamicLightSizeScale", {factor})) return;
  // Kept in two places like the colour scale, and likewise not clamped.
  g_DynamicLightSizeScale = factor;
  GetStageLightSettings().lightSizeFactor = factor;
}
float GetDynamicLightSizeScale() { return g_DynamicLightSizeScale; }

void SetDynamicLightSource(const char* name) {
  cl_Stage* stage = GetSessionStage();
  // The label is stored without looking for a light of that name. A null name keeps the previous
  // label.
  if (name && stage) stage->lightSourceLabel = name;
}

// ---- cursors --------------------------------------------------------------------------------

// A hot spot far outside any cursor image is a typing error; int conversion of it would
// not even be defined.
constexpr float kMaxHotSpot = 4096.0f;

bool GuiCreateCursor(const char* name, const char* textureSet, float hotX, float hotY, float frameTime, bool bounce,
                     int32_t loopCount) {
  // The finite check must come before the range test: NaN is not greater than the limit, so it
  // would pass that test and reach the integer conversion.
  if (!name || !textureSet || !AllFinite("GuiCreateCursor", {hotX, hotY, frameTime})) return false;
  // The limit applies to the magnitude, so negative hot spots down to -4096 are accepted, and
  // exactly 4096 still passes.
  if (std::fabs(hotX) > kMaxHotSpot || std::fabs(hotY) > kMaxHotSpot) {
    ScriptErrorOutput("GuiCreateCursor: hot spot (%g, %g) is outside any cursor.", double(hotX), double(hotY));
    return false;
  }
  // The conversion cuts the fraction off towards zero: a hot spot of 1.9 becomes 1 and -1.9
  // becomes -1.
  return win32dx9::GetCursorMgr().AddCursor(name, textureSet, int32_t(hotX), int32_t(hotY), frameTime, bounce,
                                            loopCount);
}

// True when the named cursor exists and is now shown. A name that is no text (a wrong
// argument) leaves the cursor alone rather than hiding it.
bool ForceCursor(const char* name) {
  if (!name) return false;
  win32dx9::cl_CursorMgr& cursors = win32dx9::GetCursorMgr();
  // The manager is asked to switch before the name is looked up, so an unknown name reaches it as
  // well. The script learns of that only from the false result.
  cursors.SetCursorWithTransition(name);
  return cursors.FindCursor(name);
}

bool GuiSetCursor(const char* name) {
  cl_Session* session = cl_Session::GetCurrent();
  // A cutscene (or any property that owns the cursor) keeps it.
  if (session && session->HasGameProperty(nullptr, cl_Session::PROP_CURSOR)) return false;
  return ForceCursor(name);
}

// Skips the ownership test of GuiSetCursor, so it changes the cursor even while a game property
// holds it.
bool GuiForceCursor(const char* name) { return ForceCursor(name); }

}  // namespace

// ---- shared with the scene natives -----------------------------------------------------------

cl_Scene* RunningScene() {
  cl_Session* session = cl_Session::GetCurrent();
  return session ? session->GetScene() : nullptr;
}

// Numbers that are not finite would be stored, drawn and saved as they are; the native
// refuses them and tells the script author which one it was.
bool AllFinite(const char* native, std::initializer_list<float> values) {
  // The number is the place in the list the caller passes, counted from 1, not the place among the
  // script's arguments. SetLayerState passes its value and duration, so a bad value is reported as
  // number 1 although it is the script's second argument.
  int32_t number = 0;
  for (float v : values) {
    ++number;
    if (!std::isfinite(v)) {
      ScriptErrorOutput("%s: number %d is not finite; nothing changed.", native, number);
      // Stops at the first bad number, so one call reports at most one.
      return false;
    }
  }
  return true;
}

void SetLayerStatePersistent(const char* layer, float value, float seconds) {
  cl_Session* session = cl_Session::GetCurrent();
  if (!session) return;
  cl_Scene* scene = session->GetScene();
  // Stays null without a scene, a layer name or a matching layer. Then nothing is stored or faded,
  // yet the session is still marked for saving below.
  cl_Layer* element = scene && layer ? scene->FindElement(layer) : nullptr;
  if (element && AllFinite("SetLayerState", {value, seconds})) {
    // Both names become parts of an XML path, so each has to be a valid XML name. A name that
    // fails is reported and not stored, but the layer still fades on screen.
    if (!base::IsXmlName(layer) || !base::IsXmlName(scene->label.CStr())) {
      ScriptErrorOutput("SetLayerState: '%.200s' cannot be kept in the game state.", layer);
    } else if (session->gameState && session->gameState->RootElement()) {
      Var state;
      state.SetFloat(value);
      // For the layer net in a scene labelled hall this gives Scenes/hall/Layers/net. The target
      // value is stored at once, so a save made during the fade holds the final state and not a
      // value in between.
      const std::string path = std::string("Scenes/") + scene->label.CStr() + "/Layers/" + layer;
      Var::ToXmlAttribute(session->gameState->RootElement(), path.c_str(), state);
    }
    // The fader jumps for -1 only; every duration up to 0 means "at once".
    element->fade.SetTarget(value, seconds > 0.0f ? seconds : -1.0f);
  }
  session->needsSave = true;
}

namespace {

// Each row ties a script name to its function. A typed row takes its argument handling from the
// C++ function's type, but the signature and sample are plain text, so a changed parameter list
// means changing both by hand. SetLayerState is the one list row, since it reads an optional
// duration itself.
const NativeRow kRows[] = {
    ListRow<&SetLayerState>("SetLayerState",
                            "void SetLayerState(string layer, float value, [float duration]...)",
                            "\"net\", 0.5, 1.0"),
    TypedRow<&TranslateLayer>("TranslateLayer", "void TranslateLayer(string, int, int, float)",
                              "\"net\", 10, 0, 0.5"),
    TypedRow<&SetBackgroundLayerToFront>("SetBackgroundLayerToFront",
                                         "void SetBackgroundLayerToFront(string)", "\"net\""),
    TypedRow<&GetVideoFrame>("GetVideoFrame", "int GetVideoFrame(GuiWidget)", "nil"),
    TypedRow<&ZoomOut>("ZoomOut", "void ZoomOut()", ""),
    TypedRow<&TrackCharacter>("TrackCharacter", "void TrackCharacter(bool)", "true"),
    TypedRow<&SetBlur>("SetBlur", "void SetBlur(bool)", "true"),
    TypedRow<&SetShadow>("SetShadow", "void SetShadow(bool)", "true"),
    TypedRow<&TriggerFlash>("TriggerFlash", "void TriggerFlash(float, float)", "1.0, 2.0"),
    TypedRow<&DisableSceneRender>("DisableSceneRender", "void DisableSceneRender(bool)", "true"),
    TypedRow<&SetDynamicLight>("SetDynamicLight", "void SetDynamicLight(bool)", "true"),
    TypedRow<&GetDynamicLight>("GetDynamicLight", "bool GetDynamicLight()", ""),
    TypedRow<&SetDynamicLightColor>("SetDynamicLightColor", "void SetDynamicLightColor(int, int, int)",
                                    "255, 200, 120"),
    TypedRow<&GetDynamicLightColorRed>("GetDynamicLightColorRed", "int GetDynamicLightColorRed()", ""),
    TypedRow<&GetDynamicLightColorGreen>("GetDynamicLightColorGreen", "int GetDynamicLightColorGreen()", ""),
    TypedRow<&GetDynamicLightColorBlue>("GetDynamicLightColorBlue", "int GetDynamicLightColorBlue()", ""),
    TypedRow<&SetDynamicLightAmbient>("SetDynamicLightAmbient", "void SetDynamicLightAmbient(int, int, int)",
                                      "40, 40, 60"),
    TypedRow<&GetDynamicLightAmbientRed>("GetDynamicLightAmbientRed", "int GetDynamicLightAmbientRed()", ""),
    TypedRow<&GetDynamicLightAmbientGreen>("GetDynamicLightAmbientGreen", "int GetDynamicLightAmbientGreen()",
                                           ""),
    TypedRow<&GetDynamicLightAmbientBlue>("GetDynamicLightAmbientBlue", "int GetDynamicLightAmbientBlue()",
                                          ""),
    TypedRow<&SetDynamicLightSize>("SetDynamicLightSize", "void SetDynamicLightSize(float, float, float)",
                                   "0.5, 0.5, 0.5"),
    TypedRow<&GetDynamicLightSizeX>("GetDynamicLightSizeX", "float GetDynamicLightSizeX()", ""),
    TypedRow<&GetDynamicLightSizeY>("GetDynamicLightSizeY", "float GetDynamicLightSizeY()", ""),
    TypedRow<&GetDynamicLightSizeZ>("GetDynamicLightSizeZ", "float GetDynamicLightSizeZ()", ""),
    TypedRow<&SetDynamicLightColorScale>("SetDynamicLightColorScale", "void SetDynamicLightColorScale(float)",
                                         "1.0"),
    TypedRow<&GetDynamicLightColorScale>("GetDynamicLightColorScale", "float GetDynamicLightColorScale()",
                                         ""),
    TypedRow<&SetDynamicLightSizeScale>("SetDynamicLightSizeScale", "void SetDynamicLightSizeScale(float)",
                                        "1.0"),
    TypedRow<&GetDynamicLightSizeScale>("GetDynamicLightSizeScale", "float GetDynamicLightSizeScale()", ""),
    TypedRow<&SetDynamicLightSource>("SetDynamicLightSource", "void SetDynamicLightSource(string)",
                                     "\"lamp\""),
    TypedRow<&GuiCreateCursor>("GuiCreateCursor",
                               "bool GuiCreateCursor(string, string, float, float, float, bool, int)",
                               "\"pointer\", \"cursors/pointer\", 1.0, 1.0, 0.1, false, 0"),
    TypedRow<&GuiSetCursor>("GuiSetCursor", "bool GuiSetCursor(string)", "\"default\""),
    TypedRow<&GuiForceCursor>("GuiForceCursor", "bool GuiForceCursor(string)", "\"default\""),
};

}  // namespace

// The span points at the static table and copies nothing, so it stays valid while the program
// runs.
std::span<const NativeRow> LookNativeRows() { return kRows; }

}  // namespace gameapi
