#pragma once
// The editor over scene "s" seen from above (so that the pointer meets the ground),
// with a placing tool opened for a recording owner, keys and buttons held through a
// stand-in system, and the tool's dialog messages sent as the dialog sends them.

#include <string>
#include <vector>

#include "backend/dialog.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/held_input.h"

namespace placingtest {

// Keeps every event it is sent.
class Recorder : public base::cl_Panel {
 public:
  bool OnEvent(base::Variant& event) override {
    events.push_back(event);
    return true;
  }
  std::vector<base::Variant> events;
};

inline uintptr_t Command(int id, int code = dialog::kClicked) { return uintptr_t(id) | uintptr_t(code) << 16; }

template <class Tool, class Record, dialog::DialogProc Proc>
class PlacingTest : public editortest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_TRUE(Open());
    base::cl_Camera& camera = editor->GetScene()->camera;
    camera.position = {0.0f, 400.0f, -300.0f};
    camera.rotation = base::Quaternion::FromYawPitchRoll(0.0f, 0.7f, 0.0f);
    camera.UpdateProjection();
  }
  void TearDown() override {
    root->Update(0.0f);  // the closed tool goes
    EditorTest::TearDown();
  }
  Tool* Start(Record* record = nullptr) {
    owner = new Recorder();
    root->AddChild(owner);
    owner->Show(false);
    tool = Tool::Create(owner, record);
    root->AddModal(tool);
    return tool;
  }
  dialog::DialogResult Send(dialog::Message m, uintptr_t w, intptr_t l = 0) { return Proc(tool->GetDialog(), m, w, l); }
  // Text typed into an edit field.
  void Type(int id, const char* text) {
    dialog::SetItemText(tool->GetDialog(), id, text);
    Send(dialog::Message::Command, Command(id, dialog::kEditChange));
  }
  std::string Text(int id) {
    char t[300];
    dialog::GetItemText(tool->GetDialog(), id, t, sizeof t);
    return t;
  }
  // The element the owner was sent last.
  base::Variant* Sent() { return owner->events.empty() ? nullptr : owner->events.back().ChildAt(0); }

  heldinput::HeldInput input;
  Recorder* owner = nullptr;
  Tool* tool = nullptr;
};

}  // namespace placingtest
