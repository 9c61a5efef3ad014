#pragma once
// The game screens' tests on a real device (software OpenGL, offscreen window): a
// scratch data folder with the GUI archive holding the credits' font, the GUI's own
// types and the game's registered, and a root frame of the design size whose listener
// writes down every note it hears.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/tests/scratch_dir.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_widgets.h"
#include "game_api/screen_document.h"
#include "gui/gui_main.h"
#include "game_api/tests/scripted_device_fixture.h"
#include "gui/tests/gui_test_util.h"
#include "script/run/named.h"

namespace screentest {

class NoteLog : public ahead::GuiListener {
 public:
  bool OnNotify(ahead::GuiWidget*, CSS::t_Named* data) override {
    const CSS::Var* note = data ? data->FindMember("note") : nullptr;
    notes.emplace_back(note && note->GetCString() ? note->GetCString() : "(none)");
    return true;
  }
  std::vector<std::string> notes;
};

inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path(name);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ScreenTest : public gameapitest::ScriptedDeviceTest {
 protected:
  void SetUp() override {
    ScriptedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("resources/gui/fonts");
    std::filesystem::create_directories("data");
    std::filesystem::copy_file(
        std::filesystem::path(QUARVEL_SOURCE_DIR) / "data/resources/gui/fonts/DejaVuSerif.ttf",
        "resources/gui/fonts/DejaVuSerif.ttf");
    ahead::GuiMain::Get().Init();
    RegisterGameWidgets(CSS::GetContext());
    gamescreens::Props props;
    props.Float("xsize", 1280.0f).Float("ysize", 720.0f);
    root = ahead::CreateGuiElementFromObject("Frame", props.Get(), nullptr);
    ASSERT_TRUE(root);
    log = new NoteLog;
    root->AddListener(log.Get());
  }
  void TearDown() override {
    root.Reset();
    log.Reset();
    ahead::GuiMain::Get().OpenArchive("", "");
    ScriptedDeviceTest::TearDown();
  }

  static void WriteText(const std::string& name, const std::string& text) {
    WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A flat picture as a file of the data folder.
  static void Picture(const std::string& name, int w, int h, uint32_t argb) {
    WriteBytes(name, guitest::Tga32(w, h, [argb](int, int) { return argb; }));
  }
  // Advances the tree by `seconds` in steps of `dt`.
  void Run(float seconds, float dt = 0.01f) {
    const long steps = std::lround(seconds / dt);
    for (long i = 0; i < steps; ++i) root->Update(1.0f, dt);
  }
  // Makes a widget of `type` under the root with "xml" and the design size.
  ahead::tRefPtr<ahead::GuiWidget> Make(const char* type, const char* xml) {
    gamescreens::Props props;
    props.String("xml", xml).Float("xsize", 1280.0f).Float("ysize", 720.0f);
    return ahead::CreateGuiElementFromObject(type, props.Get(), root.Get());
  }

  ahead::tRefPtr<ahead::GuiWidget> root;
  ahead::tRefPtr<NoteLog> log;

 private:
};

}  // namespace screentest
