#include "app/session_hooks.h"

#include <cstring>
#include <memory>
#include <string>

#include "foundation/trace.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/savegame.h"
#include "game/session.h"
#include "game/stage.h"

namespace app {

namespace {

base::cl_State* CreateSession(const char* stateName, const char* savegame) {
  // A refused savegame never silently becomes a new game: no state is pushed. Its scene
  // must load too: at start there is no scene to stay in. What the check loaded is the
  // session's to begin with.
  std::unique_ptr<cl_Session::LoadedSavegame> loaded;
  if (savegame && *savegame && !(loaded = cl_Session::PreloadSavegame(savegame))) return nullptr;
  auto* session = new cl_Session();
  if (std::strcmp(stateName, "Diary") == 0) {
    // The diary opens over the demo's first scene.
    session->BeginWith(cl_Session::Begin::JUMP, "demo", "CreateCompleteDiary");
  } else if (std::strcmp(stateName, "Transit") == 0) {
    session->BeginWith(cl_Session::Begin::JUMP, g_StartScene.c_str());
  } else if (loaded) {
    session->BeginWithSavegame(std::move(loaded));
  } else if (std::strcmp(stateName, "Continue") == 0) {
    // The newest savegame that loads; a refused one says why and the next is tried.
    std::unique_ptr<cl_Session::LoadedSavegame> newest = cl_Session::PreloadNewestSavegame();
    if (!newest) {
      base::Trace("cl_Session: no savegame to continue; a new game starts");
      session->BeginWith(cl_Session::Begin::STARTUP);
    } else {
      session->BeginWithSavegame(std::move(newest));
    }
  } else {
    session->BeginWith(cl_Session::Begin::STARTUP);
  }
  return session;
}

}  // namespace

void InstallSessionHooks() {
  GameFrameHooks hooks = GetGameFrameHooks();
  hooks.createSession = &CreateSession;
  SetGameFrameHooks(hooks);
}

}  // namespace app
