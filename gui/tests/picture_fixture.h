#pragma once
// The picture widgets' device tests: run inside the GUI fixtures folder (the texture-set
// pictures of tools/gui_fixtures under "sets/"), with the picture kinds registered and
// the GUI's error lines collected.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "gui/gui_main.h"
#include "gui/gui_picture_widgets.h"
#include "gui/tests/gui_test_util.h"

namespace guitest {

inline std::vector<std::string>& ErrorLines() {
  static std::vector<std::string> lines;
  return lines;
}

class PictureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(QUARVEL_TEST_DATA);
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    ErrorLines().clear();
    base::SetTraceOutput([](const char* text) {
      const std::string line(text);
      if (line.rfind("@GUI #Error ", 0) == 0) ErrorLines().push_back(line.substr(12, line.find('\n') - 12));
    });
  }
  void TearDown() override {
    base::SetTraceOutput(nullptr);
    std::filesystem::current_path(m_cwd);
    DeviceTest::TearDown();
  }
  // The one error line since the last call, or "" (more than one fails the test).
  static std::string TakeError() {
    std::vector<std::string> lines;
    lines.swap(ErrorLines());
    EXPECT_LE(lines.size(), 1u);
    return lines.empty() ? std::string() : lines.front();
  }
  // Whether each channel of two 0xRRGGBB colours is within `tolerance`.
  static bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
  }

 private:
  std::filesystem::path m_cwd;
};

// Name/value pairs for CreateGuiElement.
inline CSS::Var Str(const char* text) {
  CSS::Var v;
  v.SetString(text);
  return v;
}
inline CSS::Var Num(float value) {
  CSS::Var v;
  v.SetFloat(value);
  return v;
}
inline CSS::Var Int(int32_t value) {
  CSS::Var v;
  v.SetInt(value);
  return v;
}
inline CSS::Var Bool(bool value) {
  CSS::Var v;
  v.SetBool(value);
  return v;
}

}  // namespace guitest

namespace guitest {

// Writes each event it hears as one line: "button", "radio", "changing 0.5", ...
class EventLog : public ahead::GuiListener {
 public:
  bool OnButton(ahead::GuiWidget*) override { return Add("button"); }
  bool OnRadio(ahead::GuiWidget*) override { return Add("radio"); }
  bool OnSliderChanging(ahead::GuiWidget*, float value) override { return Add("changing " + Text(value)); }
  bool OnSliderChanged(ahead::GuiWidget*, float value) override { return Add("changed " + Text(value)); }
  bool OnMovieFinished(ahead::GuiWidget*) override { return Add("finished"); }
  std::string Take() {
    std::string out;
    out.swap(m_lines);
    return out;
  }

 private:
  static std::string Text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
  }
  bool Add(const std::string& line) {
    m_lines += (m_lines.empty() ? "" : ", ") + line;
    return false;
  }
  std::string m_lines;
};

inline base::InputEvent MouseEvent(uint8_t type, int x, int y, uint8_t button = 0) {
  base::InputEvent e;
  e.type = type;
  e.button = button;
  e.x = int16_t(x);
  e.y = int16_t(y);
  return e;
}

}  // namespace guitest
