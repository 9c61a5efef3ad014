#pragma once
// The cutscene editor's panels on the demo's harbour: the shared demo stage with a
// session and the game natives, a skinned root on software OpenGL and a stand-in owner
// that writes down what the panels tell it; trace lines are collected.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/sys/files.h"
#include "editor/tests/toolkit_fixture.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/trace.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/game_natives.h"
#include "platform/tests/platform_fixture.h"
#include "testing/demo_stage_fixture.h"

namespace cutscenedemo {

using demostage::kHeight;
using demostage::kWidth;

inline std::string& Traces() {
  static std::string traces;
  return traces;
}

class CutsceneDemoTest : public demostage::DemoStageTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDemo(false));
    RegisterGameScriptFunctions(CSS::GetContext());
    ASSERT_NO_FATAL_FAILURE(LoadDemoStage(true));
    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    font.MakeCurrent();
    owner = new toolkittest::RecordingPanel();
    root->AddChild(owner);
    base::SetTraceOutput([](const char* text) { Traces() += text; });
    Traces().clear();
  }
  void TearDown() override {
    sys::ClearAtomicFaults();
    base::SetTraceOutput(nullptr);
    if (app) app->onUpdate = nullptr;
    root.reset();
    DemoStageTest::TearDown();
  }

  static bool Press(base::cl_Window* panel, const char* label) {
    base::Variant e;
    e.SetElement("ButtonPressed");
    e.Attribute("ctrl_label")->SetString(label);
    return panel->OnEvent(e);
  }
  static bool Send(base::cl_Window* panel, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> texts) {
    base::Variant e;
    e.SetElement(name);
    for (const auto& [key, value] : texts) e.Attribute(key)->SetString(value);
    return panel->OnEvent(e);
  }
  // The labels of a list control's entries, in order.
  static std::vector<std::string> Entries(base::cl_Window* panel, const char* list) {
    std::vector<std::string> out;
    base::cl_Window* control = panel->FindByName(list);
    for (int i = 0; control && i < control->m_value.Count(); ++i) {
      base::String label;
      if (control->m_value.ChildAt(i)->GetAttributeString("label", label)) out.emplace_back(label.CStr());
    }
    return out;
  }

  std::unique_ptr<cl_SystemGUI> root;
  toolkittest::FixedFont font;
  toolkittest::RecordingPanel* owner = nullptr;  // the root's
};

}  // namespace cutscenedemo
