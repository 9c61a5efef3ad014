#include "game/game_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/archive.h"
#include "foundation/generic_tasks.h"
#include "foundation/resource.h"
#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/system.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "game/actor_tasks.h"
#include "game/game_options.h"
#include "game/game_text_parser.h"
#include "game/virtual_screen.h"
#include "graphics/freetype_font.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "graphics/texture_strip.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "gui/gui_texture.h"
#include "gui/gui_widget.h"
#include "platform/cursor_mgr.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "script/compile/compiler.h"
#include "script/debug/debugger.h"
#include "script/debug/devlink.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

cl_GameFrame* g_frame = nullptr;
GameFrameHooks g_hooks;

constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;

// Script messages and errors reach the trace only from warning level 1 on.
void ScriptMessage(const char* text) {
  if (g_Debug_ScriptWarningLevel >= 1 && text) base::TraceTagged("script", "%s", text);
}

void ScriptError(const char* text) {
  if (g_Debug_ScriptWarningLevel < 1 || !text) return;
  base::Trace("*******ScriptError*******");
  base::Trace("%s", text);
}

}  // namespace

// ---- fade ------------------------------------------------------------------------------

void ScreenFade::Set(bool dark, float seconds) {
  if (seconds > 0.0f) {
    duration = seconds;
    state = dark ? DARKENING : BRIGHTENING;
    return;
  }
  state = dark ? DARK : CLEAR;
  value = dark ? 1.0f : 0.0f;
}

void ScreenFade::Advance(float dt) {
  if (!(dt <= kMaxStep)) dt = 0.0f;  // also a frame time that is not a number
  if (state != DARKENING && state != BRIGHTENING) return;
  const float target = state == DARKENING ? 1.0f : 0.0f;
  const float step = duration > 0.0f ? dt / duration : 1.0f;
  const float distance = std::fabs(target - value);
  if (duration <= 0.0f || distance <= step)
    value = target;
  else
    value += target > value ? step : -step;
  if (value == target) state = state == DARKENING ? DARK : CLEAR;
}

uint32_t ScreenFade::GetColour() const {
  const float v = std::clamp(value, 0.0f, 1.0f);
  return uint32_t(v * 255.0f) << 24;
}

// ---- hooks -----------------------------------------------------------------------------

void SetGameFrameHooks(const GameFrameHooks& hooks) { g_hooks = hooks; }
const GameFrameHooks& GetGameFrameHooks() { return g_hooks; }

// ---- frame -----------------------------------------------------------------------------

cl_GameFrame::cl_GameFrame() : cl_GameFrame(Config()) {}

cl_GameFrame::cl_GameFrame(const Config& config)
    : base::cl_StateHandlerModule("GameFrame"), m_scheduler(config.ticks) {
  g_frame = this;
  if (config.startup) Startup(config);
}

cl_GameFrame::~cl_GameFrame() {
  // The editor's windows go while everything they may look at still stands.
  if (g_hooks.destroySystemGui) g_hooks.destroySystemGui(*this);
  // From here on states and natives that look for the frame find none.
  m_destroying = true;
  if (g_frame == this) g_frame = nullptr;
  m_mainMenuTexture = nullptr;
  m_pendingSavegame.clear();
  PopAllStates();
}

cl_GameFrame* cl_GameFrame::GetInstance() { return g_frame; }

bool cl_GameFrame::Startup(const Config& config) {
  // 1. The system GUI root (the editor's panels) comes with the editor.
  if (g_hooks.createSystemGui) g_hooks.createSystemGui(*this);
  // 2. The first second fades in from black.
  m_fade.state = ScreenFade::BRIGHTENING;
  m_fade.value = 1.0f;
  m_fade.duration = 1.0f;
  // 3, 4. The script context with its compiler and the debugger, which acts towards the
  // tool only while the developer link is up.
  CSS::Context& scripts = CSS::GetContext();
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  scripts.Init(new CSS::Compiler, &ScriptMessage, &ScriptError);
  // A game maker reads the errors: each with its calling lines and causes.
  scripts.SetExplainErrors(true);
  scripts.SetDebugger(new CSS::Debugger);
  // 5. The GUI's types, script types and natives; the game's (the state stack's among
  // them).
  ahead::GuiMain::Get().Init();
  if (g_hooks.registerScriptApi) g_hooks.registerScriptApi(scripts);
  // 6. The game's first script, which includes the others.
  scripts.IncludeFile("System/MainInclude.cis");
  // 7. The actor list.
  if (config.characterList) m_actors.LoadCharacterList(config.characterList);
  // 8. Display texts pass the game's parser.
  InstallGameTextParser();

  // 9, 10. Picture loaders and resource types. Every resource type the game loads is
  // registered here, in this one block.
  base::cl_System* system = base::cl_System::Get();
  base::i_ResourceMgr* mgr = system ? system->GetResourceMgr() : nullptr;
  // Meshes and skeletons by their files' extensions (models and the actors' imports).
  base::RegisterMeshImporters();
  if (mgr) {
    // ---- resource types ----
    gfx::RegisterImageResources(*mgr);  // "bmp", "tga", "dds"; "Texture", "Image", "TextureStrip"
    mgr->RegisterType("FreetypeFont", new base::tResourceType<gfx::cl_FreetypeFont>());
    mgr->RegisterType("Archive", new base::tResourceType<base::cl_FileArchive>());
    gfx::RegisterModelResourceType(*mgr);  // "Model", the skinning effect and the model hooks
    // ---- end of resource types ----
  } else {
    gfx::RegisterPictureLoaders();
  }

  // 11. The text table; the game goes on without it.
  if (!base::TextTable::Get().LoadFile("loca/loca.bin")) {
    base::Trace("ERROR: Cannot initialize Textsystem");
    base::Trace(
        "  loca/loca.bin is made from loca/texts.csv by tools/loca_builder; from the top of the "
        "source tree: cmake --build build/release --target loca_builder && "
        "build/release/tools/loca_builder data/loca/texts.csv data/loca/loca.bin");
  }
  // 12. The resource list as loading tasks.
  if (mgr && config.resourceList) mgr->QueueGroups(m_scheduler, config.resourceList);
  // 13. The two actors that stay loaded for the whole run, "male" first.
  m_scheduler.AddTask(CreateLoadCharacterTask("male"));
  m_scheduler.AddTask(CreateLoadCharacterTask("female"));
  // 14. Then the first state.
  m_scheduler.AddTask(new base::tGenericTask_MethodCall<cl_GameFrame>(this, &cl_GameFrame::ChooseStartState));
  m_queuedTasks = m_scheduler.GetTaskCount();
  return true;
}

void cl_GameFrame::ChooseStartState() {
  m_mainMenuTexture = ahead::GuiMain::Get().GetTexture("menu/Main.tga");
  m_started = true;
  if (!g_Debug_KeysEnabled) {
    PopAllStates();
    PushModule("Splash");
    return;
  }
  std::string name = g_QuickLaunch;
  if (name.empty()) name = g_NoSplash ? "MainMenu" : "Splash";
  PopAllStates();
  if (name == "Editor") PushModule("MainMenu");
  PushModule(name.c_str());
}

bool cl_GameFrame::PushGuiModule(const char* layout) {
  ahead::tRefPtr<ahead::GuiModule> module(new ahead::GuiModule());
  const ScreenSize screen = GetScreenSize();
  ahead::GuiWidget* root =
      module->Create(layout, screen.width, screen.height, kReferenceWidth, kReferenceHeight);
  // A menu script that built nothing (missing, broken, no "OnCreate") yields no screen.
  ahead::GuiWidget* design = root ? root->GetFirstChild() : nullptr;
  if (!root || m_destroying || !design || !design->GetFirstChild()) {
    base::Trace("GameFrame: the menu \"%s\" built no screen; nothing pushed", layout);
    module->Shutdown();
    return false;
  }
  root->Show(true);
  PushState(module.Get());
  return true;
}

bool cl_GameFrame::PushHookedState(base::cl_State* state, const char* name) {
  ahead::tRefPtr<base::cl_State> hold(state);
  if (!state) {
    base::Trace("GameFrame: the state \"%s\" is not available in this build; nothing pushed", name);
    return false;
  }
  if (m_destroying) return false;
  PushState(state);
  return true;
}

bool cl_GameFrame::PushModule(const char* name) {
  if (!name || m_destroying) return false;
  if (std::strcmp(name, "Splash") == 0) return PushGuiModule("guisplash");
  if (std::strcmp(name, "MainMenu") == 0) return PushGuiModule("guimainmenu");
  if (std::strcmp(name, "Credits") == 0) {
    m_creditsRequested = true;
    return PushGuiModule("guimainmenu");
  }
  if (std::strcmp(name, "Game") == 0 || std::strcmp(name, "Diary") == 0 ||
      std::strcmp(name, "Transit") == 0 || std::strcmp(name, "Continue") == 0) {
    std::string savegame;
    if (std::strcmp(name, "Game") == 0) savegame.swap(m_pendingSavegame);
    return PushHookedState(g_hooks.createSession ? g_hooks.createSession(name, savegame.c_str()) : nullptr,
                           name);
  }
  if (std::strcmp(name, "Editor") == 0) {
    if (!g_Debug_KeysEnabled) return false;
    return PushHookedState(g_hooks.createEditor ? g_hooks.createEditor() : nullptr, name);
  }
  if (std::strcmp(name, "Demo") == 0) return PushGuiModule("GuiDemo");
  base::Trace("GameFrame: unknown state \"%s\"", name);
  return false;
}

bool cl_GameFrame::ChangeModule(const char* name) {
  if (m_destroying) return false;
  PopAllStates();
  return PushModule(name);
}

bool cl_GameFrame::PushGame(const char* savegameName) {
  m_pendingSavegame = savegameName ? savegameName : "";
  return PushModule("Game");
}

void cl_GameFrame::AddTask(base::i_Task* task) {
  if (task) m_scheduler.AddTask(task);
}

bool cl_GameFrame::TakeCreditsRequest() {
  const bool requested = m_creditsRequested;
  m_creditsRequested = false;
  return requested;
}

bool cl_GameFrame::IsEditorActive() const { return g_hooks.isEditorActive && g_hooks.isEditorActive(); }

ahead::GuiTexture* cl_GameFrame::GetMainMenuTexture() const { return m_mainMenuTexture.Get(); }

void cl_GameFrame::Update(float timeFactor, float dt) {
  // While the debugger holds a script thread only the link and the threads run, the
  // threads by a fixed step.
  CSS::Context& scripts = CSS::GetContext();
  CSS::IDebugger* debugger = scripts.GetDebugger();
  if (debugger && debugger->IsPaused()) {
    ZUZ::Update();
    scripts.UpdateThreads(0.01f);
    return;
  }
  ZUZ::Update();
  scripts.UpdateThreads(dt);

  if (m_scheduler.HasTasks()) {
    // The states wait until everything queued has run.
    ++m_loadingFrames;
    m_scheduler.Run(timeFactor, dt);
  } else {
    m_fade.Advance(dt);
    if (base::cl_State* top = GetTopState()) {
      ahead::tRefPtr<base::cl_State> hold(top);
      top->Update(timeFactor, dt);
    } else if (auto* strip = base::tResourceType<gfx::cl_TextureStrip>::Find("TitleSpark")) {
      strip->Advance(dt);
    }
    if (m_started && m_quitWhenStarted)
      if (base::cl_System* system = base::cl_System::Get()) system->SetQuit(true);
  }
  // The cursor's animation; the sound system's per-frame update is the main loop's, once
  // a frame, so that fades and playlist timers keep their seconds.
  win32dx9::GetCursorMgr().Update(timeFactor, dt);
}

void cl_GameFrame::Render() {
  const bool screen = GetTopState() != nullptr;
  if (screen)
    base::cl_StateHandlerModule::Render();
  else
    RenderLoadingScreen();
  RenderFade();
  if (!screen) RenderProgress();
}

void cl_GameFrame::RenderFade() {
  if (m_fade.state == ScreenFade::CLEAR || !(m_fade.value > 0.0f)) return;
  const float width = float(base::cl_System::GetScreenWidth()),
              height = float(base::cl_System::GetScreenHeight());
  if (width <= 0.0f || height <= 0.0f) return;
  grDrawFilledRect(0.0f, 0.0f, width, height, m_fade.GetColour());
}

// With no state yet (loading, or no first screen could be built): the title picture
// with its spark strip and a greeting under the fade, the loading progress above it.
// The "system" font becomes current as soon as its entry has loaded.
gfx::cl_FreetypeFont* cl_GameFrame::SystemFont() {
  gfx::cl_FreetypeFont* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system");
  if (font && !m_fontMadeCurrent) {
    font->MakeCurrent();
    m_fontMadeCurrent = true;
  }
  return font;
}

void cl_GameFrame::RenderProgress() {
  if (!SystemFont() || base::cl_System::GetScreenWidth() <= 0 || base::cl_System::GetScreenHeight() <= 0)
    return;
  base::String progress;
  if (m_scheduler.HasTasks())
    progress.Format("Loading resources %d/%d", m_queuedTasks - m_scheduler.GetTaskCount(), m_queuedTasks);
  else
    progress.Format("Resources loaded: %d", m_queuedTasks);
  grPrintOutlined(16, 16, progress.CStr(), 0xFFFFFFFF, 0xFF000000, 1.0f);
}

void cl_GameFrame::RenderLoadingScreen() {
  const int32_t width = base::cl_System::GetScreenWidth(), height = base::cl_System::GetScreenHeight();
  if (width <= 0 || height <= 0) return;
  const float sw = float(width), sh = float(height);
  gfx::cl_Image* title = base::tResourceType<gfx::cl_Image>::Find("TitlePicture");
  if (title && title->IsInitialised() && title->GetWidth() > 0 && title->GetHeight() > 0) {
    const float scale = std::min(sw / float(title->GetWidth()), sh / float(title->GetHeight()));
    const float x = (sw - float(title->GetWidth()) * scale) / 2,
                y = (sh - float(title->GetHeight()) * scale) / 2;
    grSetBlendNone();
    grSetFilterLinear();
    title->Draw(x, y, scale);
    if (auto* strip = base::tResourceType<gfx::cl_TextureStrip>::Find("TitleSpark"))
      strip->Draw(x + 290.0f * scale, y + 470.0f * scale, 1.5f * scale);
  }

  gfx::cl_FreetypeFont* font = SystemFont();
  if (!font || m_scheduler.HasTasks()) return;

  const std::u16string greeting = FallbackText();
  const int32_t alignment = font->GetAlignment(), vAlignment = font->GetVAlignment();
  font->SetAlignment(gfx::cl_Font::ALIGN_CENTER);
  font->SetVAlignment(gfx::cl_Font::VALIGN_CENTER);
  const float boxWidth = float(std::min(width - 40, 520)), boxHeight = sh * 0.5f;
  font->Print((sw - boxWidth) * 0.5f, sh * 0.25f, boxWidth, boxHeight, greeting.c_str(), 0xFFE8E0C8, 1.0f);
  font->SetAlignment(alignment);
  font->SetVAlignment(vAlignment);
}

std::u16string cl_GameFrame::FallbackText() {
  std::u16string text =
      u"Welcome to Quarvel. The engine is running, but the game's first screen could not be "
      u"built: look at the trace for the menu scripts \"menu/guisplash.cis\" and "
      u"\"menu/guimainmenu.cis\".";
  if (g_Debug_ScriptWarningLevel < 1)
    text +=
        u" Script errors are not traced now: set Debug_ScriptWarningLevel=\"1\" in dev_config.xml "
        u"(see the guide).";
  return text;
}

base::cl_Module* CreateGameFrame() { return new cl_GameFrame(); }

void StartGameScripts() {
  CSS::Context& scripts = CSS::GetContext();
  const char* const kStarts[][2] = {{"gui", "LoadResources"}, {"diary", "DefineLayouts"}};
  for (const auto& start : kStarts) {
    if (!scripts.HasFunction(start[0], start[1])) {
      base::Trace("Script function %s::%s not found", start[0], start[1]);
      continue;
    }
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    thread->Start(start[0], start[1]);
  }
}
