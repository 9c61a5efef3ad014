// The session's life on the state stack, its game properties and the hooks through
// which the scene's object queries reach its game state.
#include "game/session.h"

#include <tinyxml.h>

#include "foundation/device.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/dynamic_light.h"
#include "graphics/image_fx_water.h"
#include "gui/gui_module.h"
#include "platform/sound.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace {

cl_Session* g_current = nullptr;

int32_t HookObjectInfoValue(const char* module, const char* label, const char* key, int32_t defaultValue) {
  const cl_Session* session = cl_Session::GetCurrent();
  return session ? session->GetObjectInfoValue(module, label, key, defaultValue) : defaultValue;
}

bool HookFillObjectInfo(CSS::t_Named* structure, const char* module, const char* label) {
  const cl_Session* session = cl_Session::GetCurrent();
  return session && session->FillObjectInfo(structure, module, label);
}

void InstallSessionHooks() {
  if (GetSceneHooks().fillObjectInfo == &HookFillObjectInfo) return;
  SceneHooks hooks = GetSceneHooks();
  hooks.getObjectInfoValue = &HookObjectInfoValue;
  hooks.fillObjectInfo = &HookFillObjectInfo;
  SetSceneHooks(hooks);
}

// Highest single bit that the property loops visit: every bit of a 31-bit mask.
constexpr uint64_t kLastBit = 0x40000000u;

}  // namespace

cl_Session::cl_Session() : actionMgr(this), gameState(std::make_unique<TiXmlDocument>()) {}

cl_Session::~cl_Session() {
  if (stage) {
    delete stage;
    stage = nullptr;
    actionMgr.FinishBackground();
    // The water effect and its wave picture, and the dynamic light's effect and its
    // light picture, are shared by every scene: with the last stage they go too, before
    // the graphics device does.
    gfx::ReleaseWaterResources();
    gfx::ReleaseDynLightResources();
  }
  gameProperties.clear();
  gui.Reset();
  // A session that goes while current must not stay reachable.
  if (g_current == this) SetCurrent(previousSession);
}

cl_Session* cl_Session::GetCurrent() { return g_current; }

void cl_Session::SetCurrent(cl_Session* session) {
  g_current = session;
  if (session) InstallSessionHooks();
}

cl_Scene* cl_Session::GetScene() const { return stage ? stage->scene : nullptr; }

void cl_Session::Activate() {
  if (g_current != this) {
    previousSession = g_current;
    SetCurrent(this);
  }
  // A session made by the frame begins once it is on the stack and current.
  const Begin begin = m_begin;
  m_begin = Begin::NONE;
  if (begin == Begin::STARTUP) Startup();
  if (begin == Begin::LOAD) BeginFromSavegame(m_beginScene.c_str());
  if (begin != Begin::JUMP) return;
  Jump(m_beginScene.c_str());
  if (m_diaryFunction) {
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    thread->Start("diary", m_diaryFunction);
  }
}

void cl_Session::Shutdown() {
  gui.Reset();
  base::TraceTagged("cl_Session", "Shutdown channels");
  SetCurrent(previousSession);
  sfx::StopChannel("PLAYER", 0.0f);
  // The platform has no "ATHMO" channel: the six ambient ones are all there is.
  for (const char* channel : {"AMBIENT", "AMBIENT2", "AMBIENT3", "AMBIENT4", "AMBIENT5", "AMBIENT6"}) {
    sfx::StopChannel(channel, 0.0f);
    sfx::ClearPlaylist(2, channel, true, 0.0f);
  }
  CSS::GetContext().StopAllThreads();
}

// ---- game properties ---------------------------------------------------------------------

uint32_t cl_Session::CombinedGameProperties() const {
  uint32_t flags = 0;
  for (const auto& property : gameProperties) flags |= property.second;
  return flags;
}

bool cl_Session::HasGameProperty(const char* name, uint32_t bits) const {
  if (!name) return (CombinedGameProperties() & bits) != 0;
  auto it = gameProperties.find(name);
  return it != gameProperties.end() && (it->second & bits) != 0;
}

void cl_Session::SetGameProperty(const char* name, uint32_t bits, bool on) {
  if (on) {
    if (!name) {
      base::Trace("ERROR: cl_Session::SetGameProperty - a property needs a name");
      return;
    }
    const uint32_t before = CombinedGameProperties();
    gameProperties[name] |= bits;
    for (uint64_t b = 1; b <= kLastBit && b <= bits; b <<= 1)
      if ((bits & b) && !(before & b)) StartPropertyScript("SetProperty", uint32_t(b));
    return;
  }
  uint32_t before;
  if (!name) {
    before = CombinedGameProperties();
    gameProperties.clear();
  } else {
    auto it = gameProperties.find(name);
    if (it == gameProperties.end()) return;
    before = it->second;
    it->second &= ~bits;
    if (!it->second) gameProperties.erase(it);
  }
  const uint32_t after = CombinedGameProperties();
  for (uint64_t b = 1; b <= kLastBit && b <= bits; b <<= 1) {
    if (!(before & b) || (after & b)) continue;
    StartPropertyScript("RemoveProperty", uint32_t(b));
    if (b == PROP_CURSOR) {
      SetCursorWithTransition("default");
      // Hover states under the mouse refresh with the cursor.
      base::cl_System* system = base::cl_System::Get();
      if (system && system->GetInputDevice()) system->GetInputDevice()->PushMouseMoveEvent();
    }
  }
}

void cl_Session::StartPropertyScript(const char* function, uint32_t bit) {
  CSS::Var argument;
  argument.SetInt(static_cast<int32_t>(bit));
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start("property", function, false, &argument, 1);
}
