#include "editor/toolkit/gui_root.h"

#include <algorithm>
#include <cmath>

#include "foundation/trace.h"

namespace base {

namespace {

cl_GUI* g_defaultRoot = nullptr;

// Every live root: a dying window is taken out of all their lists.
std::vector<cl_GUI*>& Roots() {
  static std::vector<cl_GUI*> roots;
  return roots;
}

void EraseAll(std::vector<cl_Window*>& list, const cl_Window* window) {
  list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

}  // namespace

cl_GUI::cl_GUI() { Roots().push_back(this); }

cl_GUI::~cl_GUI() {
  auto& roots = Roots();
  roots.erase(std::remove(roots.begin(), roots.end(), this), roots.end());
  if (g_defaultRoot == this) g_defaultRoot = nullptr;
  m_modals.clear();
  // Queued windows in a tree go with it; a detached one has nobody else to delete it.
  while (!m_pendingClose.empty()) {
    cl_Window* window = m_pendingClose.front();
    m_pendingClose.erase(m_pendingClose.begin());
    if (!window->m_parent) delete window;
  }
  // The window part then deletes every window still in the tree.
  DeleteChildren();
}

cl_GUI* cl_GUI::GetDefault() { return g_defaultRoot; }
void cl_GUI::SetDefault(cl_GUI* root) { g_defaultRoot = root; }

void cl_GUI::ForgetWindow(cl_Window* window) {
  for (cl_GUI* root : Roots()) {
    EraseAll(root->m_pendingClose, window);
    EraseAll(root->m_modals, window);
  }
}

void cl_GUI::AddModal(cl_Window* window) {
  if (!window || window == this || !AddChild(window)) return;
  EraseAll(m_modals, window);
  m_modals.insert(m_modals.begin(), window);
}

cl_Window* cl_GUI::CreateWindow(const char* type) { return type ? m_factory.Create(String(type)) : nullptr; }

void cl_GUI::QueueClose(cl_Window* window) {
  if (!window) return;
  // The root lives as long as its host; it never deletes itself.
  if (window == this || (window->GetGUI() == window)) {
    Trace("GUI: a root window is not closed");
    return;
  }
  m_pendingClose.push_back(window);
  EraseAll(m_modals, window);
}

void cl_GUI::Update(float dt) {
  while (!m_pendingClose.empty()) {
    cl_Window* window = m_pendingClose.front();
    m_pendingClose.erase(m_pendingClose.begin());
    // Queued windows are alive (a destroyed one leaves the queue), so the window's
    // own parent deletes it; a detached one is deleted here rather than leaked.
    if (cl_Window* parent = window->m_parent)
      parent->RemoveChild(window, false);
    else
      delete window;
  }
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Update(dt);
  float timer = std::fmod(GetCaretTimer() + (std::isfinite(dt) ? dt : 0.0f), 1.0f);
  if (!(timer >= 0.0f)) timer = 0.0f;
  SetCaretTimer(timer);
}

void cl_GUI::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  UpdateRect(px, py);
  DrawChildren(px, py);
}

bool cl_GUI::HandleEvent(const InputEvent& event) {
  if (!m_modals.empty()) {
    // Even a disabled or hidden modal window gets the event; nothing else does.
    m_modals.front()->HandleEvent(event);
    return true;
  }
  if (event.type == InputEvent::BUTTON_DOWN && event.button == 1) DeleteChildrenIf(&cl_Window::IsPopup);
  return DispatchToChildren(event);
}

}  // namespace base
