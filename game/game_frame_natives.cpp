// The script natives of the game frame: the state stack, the credits request, the
// loading queue, the fade and quitting. Reached while no frame exists (before start-up,
// during its destruction), they do nothing and answer false.
#include "foundation/system.h"
#include "game/game_frame.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/natives.h"

namespace {

using CSS::t_Interface;
using CSS::Var;
using Body = void (*)(t_Interface& call, Var& result);

class FrameNative : public CSS::NativeFunction {
 public:
  explicit FrameNative(Body body) : m_body(body) {}
  void Call(t_Interface& call, Var& result) override { m_body(call, result); }

 private:
  Body m_body;
};

// Not held: the frame may be under construction (start-up scripts), when a reference
// taken and dropped here would free it. The stack holds its states itself.
cl_GameFrame* Frame() { return cl_GameFrame::GetInstance(); }

void StatePush(t_Interface& call, Var& result) {
  result.SetBool(false);
  if (call.argc < 1) {
    CSS::GetContext().Output("Missing parameters for GameState_Push");
    return;
  }
  const Var* name = call.GetArg(0);
  const char* text = name ? name->GetCString() : nullptr;
  if (!text) {
    CSS::GetContext().Output("Expected module name at GameState_Push");
    return;
  }
  if (cl_GameFrame* frame = Frame()) result.SetBool(frame->PushModule(text));
}

void StateChange(t_Interface& call, Var& result) {
  result.SetBool(false);
  const Var* name = call.GetArg(0);
  const char* text = name ? name->GetCString() : nullptr;
  if (!text) return;
  if (cl_GameFrame* frame = Frame()) result.SetBool(frame->ChangeModule(text));
}

void StatePop(t_Interface&, Var& result) {
  cl_GameFrame* frame = Frame();
  result.SetBool(frame && frame->PopState());
}

void StateClear(t_Interface&, Var&) {
  if (cl_GameFrame* frame = Frame()) frame->PopAllStates();
}

void ShowCredits(t_Interface&, Var& result) {
  cl_GameFrame* frame = Frame();
  result.SetBool(frame && frame->TakeCreditsRequest());
}

void HasLoadingTasks(t_Interface&, Var& result) {
  cl_GameFrame* frame = Frame();
  result.SetBool(frame && frame->HasLoadingTasks());
}

void IsBlending(t_Interface&, Var& result) {
  cl_GameFrame* frame = Frame();
  result.SetBool(frame && frame->GetFade().IsBlending());
}

void GameQuit(t_Interface&, Var&) {
  if (base::cl_System* system = base::cl_System::Get()) system->SetQuit(true);
}

}  // namespace

void RegisterGameFrameNatives(CSS::Context& context) {
  static const struct {
    const char* name;
    Body body;
  } kNatives[] = {
      {"GameState_Push", &StatePush}, {"GameState_Change", &StateChange},
      {"GameState_Pop", &StatePop},   {"GameState_Clear", &StateClear},
      {"ShowCredits", &ShowCredits},  {"HasLoadingTasks", &HasLoadingTasks},
      {"IsBlending", &IsBlending},    {"Game_Quit", &GameQuit},
  };
  for (const auto& n : kNatives) context.BindFunction(n.name, new FrameNative(n.body));
}
