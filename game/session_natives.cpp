// The script natives the first playable scene needs of the session: "Transit" and
// "Fade", "AddCharacter" and "SetPlayerCharacter". A wrong or missing argument is
// reported and the native goes on with its default.
#include <cstdarg>
#include <cstdio>

#include "foundation/trace.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "platform/sound.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/natives.h"
#include "script/run/thread.h"

namespace {

using CSS::t_Interface;
using CSS::Var;
using Body = void (*)(t_Interface& call, Var& result);

// Wraps a plain function as a native object, so that one class serves every entry of the table
// below.
class SessionNative : public CSS::NativeFunction {
 public:
  explicit SessionNative(Body body) : m_body(body) {}
  void Call(t_Interface& call, Var& result) override { m_body(call, result); }

 private:
  Body m_body;
};

// With a debugger the message names the calling script's line; else it is traced.
void ReportArgument(t_Interface& call, const char* format, int number) {
  // The format must hold exactly one %d, which takes the argument's number.
  char text[256];
  std::snprintf(text, sizeof text, format, number);
  CSS::Context& context = CSS::GetContext();
  if (context.GetDebugger() && call.GetSourceFile())
    context.ReportErrorText(call.GetSourceFile(), call.GetLine(), text);
  else
    base::Trace("%s", text);
}

// The natives' own faults: to the script output with a debugger, else traced.
void ScriptErrorOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ScriptErrorOutput(const char* format, ...) {
  // A longer message is cut to 511 characters and the terminator.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CSS::Context& context = CSS::GetContext();
  if (context.GetDebugger())
    context.Output(text);
  else
    base::TraceTagged("Script", "%s", text);
}

// number counts from 1, as in the message, while GetArg counts from 0. A missing argument and one
// of the wrong type both give the fallback; optional arguments pass report as false and fall back
// silently.
const char* StringArg(t_Interface& call, int number, const char* fallback, bool report) {
  const Var* value = call.GetArg(number - 1);
  const char* text = value ? value->GetCString() : nullptr;
  if (text) return text;
  if (report) ReportArgument(call, "wrong parameter %d - 'string' expected.", number);
  return fallback;
}

int32_t IntArg(t_Interface& call, int number, int32_t fallback, bool report) {
  const Var* value = call.GetArg(number - 1);
  if (value && value->IsNumber()) return value->GetInt();
  if (report) ReportArgument(call, "wrong parameter %d - 'integer' expected.", number);
  return fallback;
}

float FloatArg(t_Interface& call, int number, float fallback, bool report) {
  const Var* value = call.GetArg(number - 1);
  if (value && value->IsNumber()) return value->GetFloat();
  if (report) ReportArgument(call, "wrong parameter %d - 'float' expected.", number);
  return fallback;
}

bool BoolArg(t_Interface& call, int number, bool fallback, bool report) {
  const Var* value = call.GetArg(number - 1);
  if (value && value->IsBool()) return value->GetBool();
  if (report) ReportArgument(call, "wrong parameter %d - 'boolean' expected.", number);
  return fallback;
}

// Leaves a skipping sequence: back to running (or idle) with the fade cleared at once.
void StopSkip(cl_Session& session) {
  cl_ActionMgr& actions = session.actionMgr;
  // Does nothing unless a skip is under way, so the natives can call it every time.
  if (actions.state != cl_ActionMgr::STATE_SKIPPING_SEQUENCE) return;
  actions.state = actions.IsSequenceRunning() || !actions.GetActions().empty() ? cl_ActionMgr::STATE_SEQUENCE_RUNNING
                                                                               : cl_ActionMgr::STATE_IDLE;
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(false, 0.0f);
}

// A first argument other than 0 fades out, 0 fades in; the second is the duration. Fade(1, 0.5)
// darkens over half a second, and without a second argument the change is immediate.
void Fade(t_Interface& call, Var&) {
  const bool out = IntArg(call, 1, 0, true) != 0;
  const float duration = call.argc >= 2 ? FloatArg(call, 2, 0.0f, false) : 0.0f;
  // Must come before the requested fade: StopSkip sets a cleared fade of its own, which would
  // otherwise overwrite the one asked for here.
  if (cl_Session* session = cl_Session::GetCurrent()) StopSkip(*session);
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(out, duration);
}

void Transit(t_Interface& call, Var&) {
  const char* scene = StringArg(call, 1, "default", true);
  // Name of a scene function to run after the new scene's enter scripts; null means none.
  const char* second = call.argc >= 2 ? StringArg(call, 2, nullptr, false) : nullptr;
  (void)(call.argc >= 3 && BoolArg(call, 3, true, false));  // read; the scene change has no use for it
  cl_Session* session = cl_Session::GetCurrent();
  if (session) StopSkip(*session);
  // The calling script ends here.
  if (call.thread) call.thread->SetResult(nullptr);
  // Tested only after the thread's result is set, so the calling script ends even when there is no
  // session.
  if (!session) return;
  session->actionMgr.CheckStoppableMove();
  sfx::RemoveAllFx();
  // This only queues the change: the session copies both names into a request and the frame's
  // tasks carry it out later, so the stage is not replaced inside this call.
  session->Transit(scene, second);
}

void AddCharacter(t_Interface& call, Var&) {
  const char* label = StringArg(call, 1, "default", true);
  const char* actor = StringArg(call, 2, "default", true);
  const char* locatorName = StringArg(call, 3, "default", true);
  const bool onWalkMesh = call.argc >= 4 ? BoolArg(call, 4, true, false) : true;
  cl_Session* session = cl_Session::GetCurrent();
  cl_Stage* stage = session ? session->stage : nullptr;
  if (!stage) {
    ScriptErrorOutput("AddCharacter: no stage.");
    return;
  }
  // If the name matches nothing, this default locator is used: the fault is reported and the
  // character is still created.
  base::cl_Locator at;
  bool found = false;
  // A scene locator wins over a character of the same name. With a character's name, the new one
  // is placed where that character stands.
  if (SceneLocator* locator = stage->scene ? stage->scene->FindLocator(locatorName) : nullptr) {
    at = locator->locator;
    found = true;
  } else if (cl_Character* other = stage->FindCharacter(locatorName)) {
    at = other->locator;
    found = true;
  }
  if (!found) ScriptErrorOutput("AddCharacter: could not find locator %s.", locatorName);
  // The stage takes the actor before the label, the reverse of the script's order.
  cl_Character* character = stage->AddCharacter(actor, label, onWalkMesh);
  if (!character) {
    ScriptErrorOutput("Could not create %s (Actor=%s).", label, actor);
    return;
  }
  character->SetPosition(at, 1, Vector3());
  // Done after the placement, so that the character starts at rest in its new position.
  if (cl_MovementCtrl* movement = character->GetMovementCtrl()) movement->HardStop();
  CSS::Context& context = CSS::GetContext();
  // The module is named after the label, so a second character with the same label uses the module
  // already there instead of compiling it again. A label "guard" loads "dialogs/guard.cis".
  if (!context.FindModule(label)) {
    char script[300];
    std::snprintf(script, sizeof script, "dialogs/%s.cis", label);
    // A character without a dialog script is common: no report for a missing file.
    context.CompileFile(script, false);
  }
  // Asked after the compile, because the function may come from the file just loaded. Without a
  // script, or without this function in it, no thread is started.
  if (context.HasFunction(label, "PrepareCharacter")) {
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    thread->Start(label, "PrepareCharacter");
  }
}

void SetPlayerCharacter(t_Interface& call, Var&) {
  const Var* value = call.GetArg(0);
  // A missing argument or one without text becomes an empty label, which is handed to the stage
  // without a report.
  const char* label = value && value->GetCString() ? value->GetCString() : "";
  cl_Session* session = cl_Session::GetCurrent();
  if (session && session->stage) session->stage->SetPlayerCharacter(label);
}

}  // namespace

void RegisterSessionNatives(CSS::Context& context) {
  // A new native needs a function with the Body signature and a row here; the name is what scripts
  // call.
  static const struct {
    const char* name;
    Body body;
  } kNatives[] = {
      {"Transit", &Transit},
      {"Fade", &Fade},
      {"AddCharacter", &AddCharacter},
      {"SetPlayerCharacter", &SetPlayerCharacter},
  };
  // Each call creates new wrapper objects for the given context, and no pointer to them is kept
  // here.
  for (const auto& n : kNatives) context.BindFunction(n.name, new SessionNative(n.body));
}
