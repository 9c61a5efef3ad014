#pragma once
// The cutscene editor's panels on the demo's harbour: a copy of the data folder, the
// real actors, compiler and game natives, a session whose stage holds the "demo"
// scene, a skinned root on software OpenGL and a stand-in owner that writes down what
// the panels tell it; trace lines are collected.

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
#include "game/actor_manager.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/demo_draw_fixture.h"
#include "game_api/game_natives.h"
#include "platform/tests/platform_fixture.h"

namespace cutscenedemo {

constexpr int kWidth = 640, kHeight = 360;

inline std::string& Traces() {
  static std::string traces;
  return traces;
}

class CutsceneDemoTest : public demodraw::DemoDrawTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWindow(kWidth, kHeight, false));
    ASSERT_NO_FATAL_FAILURE(EnterDemoFolder(
        {"characters", "props", "Scenes", "scripts", "particles", "pictures", "Shader", "editor"}));
    RegisterGameScriptFunctions(CSS::GetContext());
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    session = new cl_Session();
    session->Activate();
    stage = std::make_unique<cl_Stage>();
    ASSERT_TRUE(stage->LoadScene("demo"));
    session->stage = stage.get();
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
    if (session) {
      session->stage = nullptr;  // the fixture's
      session.Reset();
    }
    cl_Session::SetCurrent(nullptr);
    stage.reset();
    actors.reset();
    DemoDrawTest::TearDown();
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

  std::unique_ptr<cl_ActorManager> actors;
  ahead::tRefPtr<cl_Session> session;
  std::unique_ptr<cl_Stage> stage;
  std::unique_ptr<cl_SystemGUI> root;
  toolkittest::FixedFont font;
  toolkittest::RecordingPanel* owner = nullptr;  // the root's
};

}  // namespace cutscenedemo
