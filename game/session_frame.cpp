// The session's frame: the update with its capped step, the drawing of the stage and
// the hud, and the input: clicks that pick, walk, stop or skip, the screenshot key and
// the developer keys.
#include <cstdio>
#include <string>

#include "foundation/file_helpers.h"
#include "foundation/module.h"
#include "foundation/pixel_buffer.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/developer_keys.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "graphics/freetype_font.h"
#include "gui/gui_module.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

// DirectInput scan codes of the keys the session reads.
enum Key : uint8_t {
  KEY_ESCAPE = 1,
  KEY_1 = 2,
  KEY_2 = 3,
  KEY_3 = 4,
  KEY_6 = 7,
  KEY_TAB = 15,
  KEY_R = 19,
  KEY_LCONTROL = 29,
  KEY_LSHIFT = 42,
  KEY_LALT = 56,
  KEY_SPACE = 57,
  KEY_F1 = 59,
  KEY_F2 = 60,
  KEY_F3 = 61,
  KEY_F4 = 62,
  KEY_F7 = 65,
  KEY_PRINT_SCREEN = 183,
};

constexpr uint8_t kLeft = 0, kRight = 1;
// Seconds during which HandleEvent swallows mouse buttons after a skip, so that the clicks that
// follow it do not reach the hud or the stage.
constexpr float kClickBlock = 0.25f;
constexpr float kDeveloperWalkLimit = 5.0f;

bool IsKeyDown(int32_t key) { return base::cl_System::IsKeyDown(key); }

// Null when the stage, its player or the player's movement control is missing; callers must test
// the result.
cl_MovementCtrl* PlayerMovement(cl_Stage* stage) {
  cl_Character* player = stage ? stage->GetPlayer() : nullptr;
  return player ? player->GetMovementCtrl() : nullptr;
}

}  // namespace

// The one instance is built on the first call and outlives the sessions, so the game speed, the
// press times and the log counters carry over from one session to the next.
SessionGlobals& GetSessionGlobals() {
  static SessionGlobals globals;
  return globals;
}

// ---- update -------------------------------------------------------------------------------

void cl_Session::Update(float timeFactor, float dt) {
  (void)timeFactor;
  SessionGlobals& globals = GetSessionGlobals();
  if (gui) gui->Update(timeFactor, dt);
  WriteFpsLog(dt);
  // Counted in the unscaled dt, so neither the developer pause nor the game speed stretches the
  // block; it stops at exactly 0.
  clickBlock = clickBlock > dt ? clickBlock - dt : 0.0f;
  if (screenshotNotice > 0.0f) screenshotNotice -= dt;

  // The speed is applied before the cap, so a high game speed cannot push a normal step past
  // kMaxStep. The warning shows the scaled value before it is cut.
  float step = dt * globals.gameSpeed;
  if (step > kLongFrame) base::Trace("warning: timedelta=%.02f", step);
  if (step > kMaxStep) step = kMaxStep;
  if (!HasGameProperty(nullptr, PROP_GUI_ONLY)) {
    // The pause holds only while the overlay is shown. A forced step is applied after both the
    // pause and the cap and replaces them: with the game paused, KEY_1 still advances it by a full
    // second, once, because the value is cleared on use.
    if (GetStageDisplay().debugOverlay && globals.developerPause) step = 0.0f;
    if (forcedStep > 0.000001f) {
      step = forcedStep;
      forcedStep = 0.0f;
    }
    gameTime += step;
    if (GetScene()) {
      AdvanceLayerTranslations(step);
      stage->Update(step);
      actionMgr.Update(step);
    }
  }

  // The game is over once the fade is dark: the next state follows.
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  // Only the presence of "over" counts, not its value. BeginFromSavegame uses the same path after
  // a failed load: it sets "over" and nextState and fades out.
  if (frame && !nextState.IsEmpty() && gameProperties.count("over") &&
      frame->GetFade().state == ScreenFade::DARK) {
    // The name is copied before nextState is cleared, because the copy is what ChangeModule
    // receives. Clearing it first also means that the change is tried once and not on every dark
    // frame.
    const std::string next = nextState.CStr();
    nextState = "";
    // A state this build does not have would leave an empty stack: the menu instead.
    if (!frame->ChangeModule(next.c_str()) && next != "MainMenu") frame->ChangeModule("MainMenu");
  }
}

void cl_Session::WriteFpsLog(float dt) {
  SessionGlobals& globals = GetSessionGlobals();
  // The seconds add up even while the log is off, so the first line after switching it on can come
  // at once, covering the whole time since the last one. An interval of 0 or less counts as 10.
  globals.fpsLogSeconds += dt;
  const int logTime = g_Debug_FPS_LogTime > 0 ? g_Debug_FPS_LogTime : 10;
  if (!g_Debug_FPS_Log || globals.fpsLogSeconds <= float(logTime)) return;
  // The time that really passed is added, not the interval: with an interval of 10 and 10.02
  // seconds gathered, the total grows by 10.02.
  globals.fpsLogTotal += globals.fpsLogSeconds;
  globals.fpsLogSeconds = 0.0f;
  FILE* log = std::fopen("fpslog.logfile", "a");
  if (!log) return;
  const cl_Scene* scene = GetScene();
  std::fprintf(log, "Time: %f, Scene: %s, FPS: %i \n", double(globals.fpsLogTotal),
               scene ? scene->label.CStr() : "", int(base::cl_System::GetFPS()));
  std::fclose(log);
}

// ---- drawing ------------------------------------------------------------------------------

void cl_Session::Render() {
  grSetMipLodBias(GetSessionGlobals().sharpen ? -1.0f : 0.0f);
  if (!sceneRenderDisabled && GetScene()) {
    stage->UpdatePanFollow();
    stage->scene->UpdateViewport();
    const ScreenRect r = GetScreenToVirtualScale();
    stage->Render(r.left, r.top, r.right, r.bottom);
    if (GetStageDisplay().debugOverlay) {
      if (auto* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system")) font->MakeCurrent();
      float position[2] = {10.0f, 50.0f};
      actionMgr.DrawInfo(position);
      position[1] += 10.0f;
      stage->DrawInfo(position);
    }
  }
  // Drawn after the stage so that it lies on top, and also when scene rendering is disabled.
  if (gui) gui->Render();
}

// ---- input --------------------------------------------------------------------------------

bool cl_Session::HandleEvent(base::InputEvent event) {
  using E = base::InputEvent;
  const bool button = event.type == E::BUTTON_DOWN || event.type == E::BUTTON_UP;
  // Presses and releases are both swallowed; keys and other events still pass.
  if (clickBlock > 0.0f && button) return true;
  // An active widget takes every event that gets this far, so the developer toggles and the
  // session's keys do not work while there is one.
  if (gui && gui->GetActiveWidget()) {
    gui->HandleEvent(event);
    return true;
  }
  if (event.type == E::KEY_DOWN && ApplyDeveloperToggleKey(event.key)) return true;
  if (HasGameProperty(nullptr, PROP_NO_INPUT)) return false;
  if (HasGameProperty(nullptr, PROP_GUI_ONLY)) {
    if (gui) gui->HandleEvent(event);
    return true;
  }
  if (event.type == E::KEY_DOWN) {
    if (gui && gui->HandleEvent(event)) return true;
    return OnKeyDown(event.key, event.character);
  }
  if (event.type == E::BUTTON_DOWN) {
    OnMouseButtonDown(event);
    return false;
  }
  if (gui) {
    // While a sequence runs the hud gets no ordinary event here, only a hover update with no
    // widget.
    if (actionMgr.IsSequenceRunning())
      gui->UpdateHover(nullptr, event);
    else
      gui->HandleEvent(event);
  }
  return false;
}

// Runs the whole system forward inside the current call, in slices of kMaxStep, until done holds
// or limit seconds have been asked for. The test comes before each slice, so nothing runs if it
// holds already. done is a plain function pointer: it cannot capture and must read what it needs
// from the session.
void cl_Session::StepUntil(float limit, bool (*done)(cl_Session&)) {
  base::cl_System* system = base::cl_System::Get();
  if (!system) return;
  // Each step may end this session (a script quits or changes the state): it stays
  // alive until the loop is over.
  ahead::tRefPtr<cl_Session> hold(this);
  for (float stepped = 0.0f; stepped < limit && !done(*this); stepped += kMaxStep)
    system->Update(1.0f, kMaxStep);
}

// Offers the press in a fixed order: skip, running sequence, hud, picked object, ground. True
// means that the press was used.
bool cl_Session::OnMouseButtonDown(const base::InputEvent& event) {
  SessionGlobals& globals = GetSessionGlobals();
  globals.previousPressTime = globals.lastPressTime;
  // Any two presses count, whatever their buttons: a right press followed by a left one within
  // kDoubleClickMs makes the left one a double click.
  const bool doubleClick = event.time - globals.previousPressTime < kDoubleClickMs;
  if (skipEnabled && event.button == kLeft && doubleClick) {
    // Stored here as well, because this branch returns before the common assignment below.
    globals.lastPressTime = event.time;
    StepUntil(kSkipWindow, [](cl_Session& s) { return !s.skipEnabled; });
    skipEnabled = false;
    return true;
  }
  globals.lastPressTime = event.time;

  // A left press blocks further clicks only if something was skipped. A right press blocks them in
  // either case, and tries to stop a stoppable move when nothing was skipped.
  if (actionMgr.IsSequenceRunning()) {
    if (event.button == kLeft) {
      if (actionMgr.SkipCurrent(doubleClick)) clickBlock = kClickBlock;
    } else if (event.button == kRight) {
      if (!actionMgr.SkipCurrent(doubleClick)) actionMgr.CheckStoppableMove();
      clickBlock = kClickBlock;
    }
    return true;
  }

  if (gui && gui->HandleEvent(event)) return true;
  if (actionMgr.cutsceneMode || !stage || (actionMgr.IsSceneScriptRunning() && !actionMgr.stopAllowed))
    return false;
  const Vector2 point(float(event.x), float(event.y));
  base::String label;
  const bool picked = stage->PickObject(point, label);
  if (event.button == kLeft) {
    if (picked) {
      // With objects disabled the press still counts as used, so it does not fall through and send
      // the player walking to the ground behind the object.
      if (!HasGameProperty(nullptr, PROP_NO_OBJECTS)) TriggerObject(label.CStr());
      return true;
    }
    Vector3 hit;
    cl_MovementCtrl* movement = PlayerMovement(stage);
    if (!stage->scene || !stage->scene->RayIntersect(point, hit, true, true) ||
        HasGameProperty(nullptr, PROP_NO_WALK) || !movement)
      return false;
    if (g_Debug_KeysEnabled && doubleClick) {
      // The walk the first click started runs on at speed.
      StepUntil(kDeveloperWalkLimit, [](cl_Session& s) {
        // Looked up again on each test, because a step may replace the stage or the player; a
        // missing one ends the wait.
        cl_MovementCtrl* m = PlayerMovement(s.stage);
        return !m || m->GetMotionState() != MotionState::Walking;
      });
      return true;
    }
    movement->WalkToPoint(hit, nullptr, true, false);
    return true;
  }
  if (event.button == kRight) {
    if (picked) {
      if (!HasGameProperty(nullptr, PROP_NO_OBJECTS)) RightClickObject(label.CStr());
      return true;
    }
    if (HasGameProperty(nullptr, PROP_NO_WALK)) return false;
    if (cl_MovementCtrl* movement = PlayerMovement(stage)) movement->Stop();
    return true;
  }
  return false;
}

// Skipping a cutscene comes before the developer keys. A developer key that ends in break rather
// than return true is reported as not used.
bool cl_Session::OnKeyDown(uint8_t key, uint16_t character) {
  (void)character;
  if (actionMgr.cutsceneMode && (key == KEY_ESCAPE || key == KEY_TAB)) {
    actionMgr.SkipSequence();
    return true;
  }
  if (g_Debug_KeysEnabled) {
    SessionGlobals& globals = GetSessionGlobals();
    switch (key) {
      case KEY_1:
        forcedStep = 1.0f;
        break;
      case KEY_2:
        forcedStep = 0.1f;
        break;
      case KEY_3:
        forcedStep = 1.0f / 60.0f;
        break;
      case KEY_6:
        if (GetScene()) ResetCurrentSceneZoom();
        break;
      case KEY_R:
        if (IsKeyDown(KEY_LCONTROL) && IsKeyDown(KEY_LALT) && !IsKeyDown(KEY_LSHIFT)) {
          OpenEditorCutscenes();
          return true;
        }
        break;
      case KEY_LALT:
        globals.developerPause = !globals.developerPause;
        return true;
      case KEY_F1:
        if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->PushModule("Editor");
        SetCursorWithTransition("default");
        return true;
      case KEY_F2: {
        bool& overlay = GetStageDisplay().debugOverlay;
        overlay = !overlay;
        // Otherwise the pause would lie dormant while the overlay is hidden and freeze the game
        // again when it is next shown.
        if (!overlay) globals.developerPause = false;
        return true;
      }
      case KEY_F3:
        // Halving and doubling are exact in floating point, so KEY_F3 followed by KEY_F4 restores
        // the speed: 1.0 to 0.5 to 1.0.
        globals.gameSpeed *= 0.5f;
        return true;
      case KEY_F4:
        globals.gameSpeed *= 2.0f;
        return true;
      case KEY_F7:
        globals.sharpen = !globals.sharpen;
        return true;
      default:
        break;
    }
  }
  if (key == KEY_PRINT_SCREEN) {
    screenshotNotice = 3.0f;
    TakeScreenshot();
    return true;
  }
  return false;
}

// ---- screenshots --------------------------------------------------------------------------

std::string cl_Session::NextScreenshotName(const char* folder, const char* prefix) {
  char name[1024];
  // Takes the first free number, so a deleted picture's number is used again. Three digits are the
  // minimum width: 7 gives 007, and 1000 gives 1000.
  for (uint32_t n = 0;; ++n) {
    std::snprintf(name, sizeof name, "%s/%s%03u.bmp", folder, prefix, n);
    if (!base::FileExists(name)) return name;
  }
}

// The name is stored in written only on success; after a failure the caller's string is unchanged.
bool cl_Session::TakeScreenshot(std::string* written) {
  const std::string folder = std::string(base::cl_System::GetUserFolder().CStr()) + "/Screenshots";
  base::EagerMkdir(folder.c_str());
  const int32_t width = base::cl_System::GetScreenWidth(), height = base::cl_System::GetScreenHeight();
  base::PixelBuffer24 image;
  win32dx9::CaptureRect rect;
  rect.right = width;
  rect.bottom = height;
  // The order matters: the size is checked before the image is created, and the image exists
  // before the capture fills it.
  if (width <= 0 || height <= 0 || !image.Create(width, height) || !grCaptureWindowImage(image, rect)) {
    base::Trace("error: the screenshot could not be taken");
    return false;
  }
  const std::string name = NextScreenshotName(folder.c_str(), "Quarvel_");
  if (!image.SaveBmp(name.c_str())) {
    base::Trace("error: the screenshot could not be written to %s", name.c_str());
    return false;
  }
  base::Trace("Screenshot %s", name.c_str());
  if (written) *written = name;
  return true;
}
