#pragma once
// A skinned root without a device: layouts from text, a panel that writes down every
// event it hears, input events by hand, and a font that measures 7 pixels a character
// so that automatic sizes are known.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/toolkit/skin.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/packed_tree.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "platform/draw.h"

namespace toolkittest {

using base::cl_Window;
using base::InputEvent;

// Every character 7 pixels wide; draws nothing.
class FixedFont : public win32dx9::i_Font {
 public:
  static constexpr int kAdvance = 7;
  void Print(float, float, const char*, uint32_t, float) override {}
  void PrintUnicode(float, float, const char16_t*, uint32_t, float) override {}
  int32_t GetTextWidth(const char* text, float) override { return kAdvance * int32_t(std::strlen(text)); }
  int32_t GetWideTextWidth(const char16_t* text, float) override {
    int32_t n = 0;
    while (text[n]) ++n;
    return kAdvance * n;
  }
  int32_t GetTextHeight(const char*, float) override { return 14; }
};

// A panel that keeps a line per event: the name, then each attribute as name=value.
class RecordingPanel : public base::cl_Panel {
 public:
  bool OnEvent(base::Variant& event) override {
    std::string line = event.GetName() ? event.GetName() : "";
    for (int i = 0; i < event.AttributeCount(); ++i) {
      base::String v;
      event.AttributeAt(i)->ToString(v);
      line += std::string(" ") + event.AttributeName(i) + "=" + v.CStr();
    }
    log.push_back(line);
    if (onEvent) onEvent(event);
    return true;
  }
  std::string Take() {
    std::string out;
    for (const std::string& l : log) out += (out.empty() ? "" : "; ") + l;
    log.clear();
    return out;
  }
  std::vector<std::string> log;
  std::function<void(base::Variant&)> onEvent;
};

inline InputEvent Mouse(uint8_t type, int x, int y, uint8_t button = 0, uint16_t modifiers = 0) {
  InputEvent e;
  e.type = type;
  e.x = int16_t(x);
  e.y = int16_t(y);
  e.button = button;
  e.modifiers = modifiers;
  return e;
}
inline InputEvent Down(int x, int y, uint16_t modifiers = 0) {
  return Mouse(InputEvent::BUTTON_DOWN, x, y, 0, modifiers);
}
inline InputEvent Up(int x, int y) { return Mouse(InputEvent::BUTTON_UP, x, y); }
inline InputEvent Move(int x, int y) { return Mouse(InputEvent::MOUSE_MOVE, x, y); }
inline InputEvent Wheel(int x, int y, int steps) {
  InputEvent e = Mouse(InputEvent::MOUSE_WHEEL, x, y);
  e.wheelStep = int16_t(steps);
  return e;
}
inline InputEvent Key(uint8_t scan, uint16_t character = 0, bool down = true) {
  InputEvent e;
  e.type = down ? InputEvent::KEY_DOWN : InputEvent::KEY_UP;
  e.key = scan;
  e.character = down ? character : 0;
  return e;
}

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    font.MakeCurrent();
    cl_Window::SetCaretTimer(0.0f);
    cl_Window::SetCaretPosition(-1);
    base::SetTraceOutput([](const char* text) { Traces() += text; });
    Traces().clear();
  }
  void TearDown() override {
    base::SetTraceOutput(nullptr);
    root.reset();
  }
  static std::string& Traces() {
    static std::string traces;
    return traces;
  }

  // A recording panel on the root built from the panel of that label in the layout text.
  RecordingPanel* Build(const std::string& layout, const char* label = "P") {
    auto* panel = new RecordingPanel();
    root->AddChild(panel);
    base::PackedTree tree;
    EXPECT_TRUE(tree.ScanXml(layout.c_str(), layout.size())) << layout;
    panel->LoadChildrenFrom(tree.Root(), label);
    Frame();
    return panel;
  }
  // One frame: update, then layout and drawing.
  void Frame(float dt = 0.0f) {
    root->Update(dt);
    root->Reposition(0.0f, 0.0f);
  }
  bool Send(const InputEvent& e) { return root->HandleEvent(e); }
  void Click(int x, int y, uint16_t modifiers = 0) {
    Send(Down(x, y, modifiers));
    Send(Up(x, y));
  }

  std::unique_ptr<cl_SystemGUI> root;
  FixedFont font;
};

}  // namespace toolkittest
