#include "foundation/module.h"

namespace base {

cl_StateHandlerModule::~cl_StateHandlerModule() { PopAllStates(); }

void cl_StateHandlerModule::PushState(cl_State* state) {
  if (!state) return;
  // Hold the newcomer before anything runs, so a Deactivate that drops the
  // caller's last reference cannot free it.
  ahead::tRefPtr<cl_State> hold(state);
  if (!m_states.empty()) m_states.front()->Deactivate();
  m_states.push_front(hold);
  state->Init();
  state->Activate();
}

bool cl_StateHandlerModule::PopState() {
  if (m_states.empty()) return false;
  ahead::tRefPtr<cl_State> top = m_states.front();
  top->Deactivate();
  top->Shutdown();
  Remove(top.Get());
  top = nullptr;
  if (!m_states.empty()) m_states.front()->Activate();
  return true;
}

void cl_StateHandlerModule::PopAllStates() {
  if (m_states.empty()) return;
  m_states.front()->Deactivate();
  while (!m_states.empty()) {
    ahead::tRefPtr<cl_State> top = m_states.front();
    top->Shutdown();
    Remove(top.Get());
  }
}

void cl_StateHandlerModule::Remove(cl_State* state) {
  // A Shutdown may have changed the stack; remove this very state wherever it is now.
  for (auto it = m_states.begin(); it != m_states.end(); ++it) {
    if (it->Get() == state) {
      m_states.erase(it);
      return;
    }
  }
}

cl_State* cl_StateHandlerModule::GetTopState() const {
  return m_states.empty() ? nullptr : m_states.front().Get();
}

void cl_StateHandlerModule::Update(float timeFactor, float frameTime) {
  if (cl_State* top = GetTopState()) top->Update(timeFactor, frameTime);
}

void cl_StateHandlerModule::Render() {
  if (cl_State* top = GetTopState()) top->Render();
}

bool cl_StateHandlerModule::HandleEvent(InputEvent event) {
  // The extra reference keeps a handler alive that pops its own state.
  ahead::tRefPtr<cl_State> top(GetTopState());
  return top ? top->HandleEvent(event) : false;
}

bool cl_StateHandlerModule::QueryFlag(uint32_t flag) {
  cl_State* top = GetTopState();
  return top ? top->QueryFlag(flag) : false;
}

}  // namespace base
