// GUI screens driven by menu scripts through the real interpreter, with input pushed as
// SDL events through the platform's input path; the GUI's script functions called from a
// script, results and messages together.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>
#include <vector>

#include "foundation/trace.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "gui/gui_widget.h"
#include "platform/tests/platform_fixture.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"

namespace gui_script_test {

namespace {

using ahead::GuiWidget;
using ahead::tRefPtr;

// One log for script output and trace lines. The two callbacks capture nothing, so they reach it
// through this function.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

std::string Joined() {
  std::string out;
  for (const std::string& l : Lines()) out += l + "\n";
  return out;
}

// A fresh script context whose output, and the trace lines tagged "script", are logged.
class ScriptContext {
 public:
  // The context is global, so what an earlier test loaded is reset first. The log is cleared after
  // that reset and before Init, so it holds only lines from the new context.
  ScriptContext() {
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    Lines().clear();
    context.Init(
        new CSS::Compiler, [](const char* text) { Lines().push_back(text); }, nullptr);
    ahead::GuiMain::Get().RegisterScriptInterface(context);
    // Trace lines go into the same log with "! " in front, so a test sees messages and script
    // output in the order they happened. Other tags are dropped.
    base::SetTraceLogHook([](const char* tag, const char* text) {
      if (std::string(tag) == "script") Lines().push_back(std::string("! ") + text);
    });
  }
  // The hook goes first, so nothing traced during the reset reaches the log. Outputs and compiler
  // are taken away only once the reset is over.
  ~ScriptContext() {
    base::SetTraceLogHook(nullptr);
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetOutputs(nullptr, nullptr);
    context.SetCompiler(nullptr);
  }
  // Needs a live ScriptContext, whose constructor installs the compiler the cast relies on.
  // Top-level statements also run in this call, so output can appear before any thread is started.
  static bool Compile(const std::string& name, const std::string& text) {
    return static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler())
               ->CompileText(name.c_str(), text.c_str()) == 0;
  }
  static bool CompileFile(const std::string& name) {
    FILE* f = std::fopen((std::string(QUARVEL_TEST_DATA "/") + name).c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return Compile(name, text);
  }
};

class GuiScreen : public platformtest::PlatformTest {
 protected:
  // The base fixture has to be set up before Start. The fixed 320 x 240 window matches the screen
  // size the test uses, so pushed positions are widget positions.
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_TRUE(
        Start("<AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/><Window Value=\"1\"/>"
              "<Width Value=\"320\"/><Height Value=\"240\"/><Multisampling Value=\"0\"/></Gfx>"));
  }
  // Runs two frames so the pushed events travel the input path, then hands them on.
  void Deliver(ahead::GuiModule& module) {
    // Events from the last call are dropped, and the quit flag it left set is cleared; otherwise
    // Run would have that old request to stop still standing.
    app->events.clear();
    system->SetQuit(false);
    // The update counter keeps growing between calls, so the stop is relative: starting at 10, the
    // callback asks to quit at 12.
    const int until = app->updates + 2;
    app->onUpdate = [this, until](int n) {
      if (n >= until) system->SetQuit();
    };
    system->Run();
    // Events are collected during Run and handed over after it returns, so script handlers run
    // outside the frame loop.
    for (const base::InputEvent& e : app->events) module.HandleEvent(e);
  }
};

TEST_F(GuiScreen, MenuScriptReceivesRoutedEvents) {
  ScriptContext scripts;
  ASSERT_TRUE(ScriptContext::CompileFile("menu/inner.cis"));
  ASSERT_TRUE(ScriptContext::CompileFile("menu/test.cis"));
  tRefPtr<ahead::GuiModule> module(new ahead::GuiModule);
  GuiWidget* frame = module->Create("test", 320, 240, 320, 240);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Joined(), "created\n") << "nothing raised during OnCreate reaches the script";
  Lines().clear();

  using platformtest::PushButton;
  using platformtest::PushMotion;
  using platformtest::PushWheel;
  // Press the button, slide onto "plain", release there, move again.
  PushMotion(30, 30, 30, 30);
  Deliver(*module);
  PushButton(SDL_BUTTON_LEFT, true, 30, 30);
  Deliver(*module);
  PushMotion(130, 30, 100, 0);
  Deliver(*module);
  PushButton(SDL_BUTTON_LEFT, false, 130, 30);
  Deliver(*module);
  PushMotion(131, 30, 1, 0);
  Deliver(*module);
  // Nothing new is pushed here; two more frames run to pick up an event still on its way.
  Deliver(*module);
  // While the button is held, sliding off it sends "leave", but "plain" is not entered yet. The
  // release still names the button it began on, and "enter plain" follows only after that. The
  // inner handler stops the press, so there is no "frame down button".
  EXPECT_EQ(Joined(),
            "enter button\n"
            "inner down button\n"
            "leave button\n"
            "frame up button\n"
            "enter plain\n");

  Lines().clear();
  PushButton(SDL_BUTTON_LEFT, true, 131, 30);
  Deliver(*module);  // int 1 does not stop
  PushButton(SDL_BUTTON_LEFT, false, 131, 30);
  Deliver(*module);
  PushMotion(230, 30, 99, 0);
  Deliver(*module);
  PushButton(SDL_BUTTON_LEFT, true, 230, 30);
  Deliver(*module);  // a sleeping handler answers false
  PushButton(SDL_BUTTON_LEFT, false, 230, 30);
  Deliver(*module);
  Deliver(*module);
  // On "plain" the inner handler's answer of 1 doesn't stop the press, so the frame gets it too.
  // The same happens on "sleepy", whose handler is asleep and so has no answer yet.
  EXPECT_EQ(Joined(),
            "inner down plain\n"
            "frame down plain\n"
            "frame up plain\n"
            "leave plain\n"
            "enter sleepy\n"
            "inner down sleepy\n"
            "frame down sleepy\n"
            "frame up sleepy\n");
  Lines().clear();
  // Sleeping script threads go on only when updated; 0.2 is long enough for the handler to finish
  // and print.
  CSS::GetContext().UpdateThreads(0.2f);
  EXPECT_EQ(Joined(), "inner woke\n");

  // The wheel goes to the topmost "wheel" widget under the mouse, else the screen frame.
  Lines().clear();
  PushMotion(130, 30, -100, 0);
  Deliver(*module);
  PushWheel(1);
  Deliver(*module);
  PushMotion(30, 30, -100, 0);
  Deliver(*module);
  PushWheel(-1);
  Deliver(*module);
  Deliver(*module);
  // At 130 the wheel finds "plain". At 30 the button is under the mouse but takes no wheel, so the
  // frame gets the event with NULL as its widget.
  EXPECT_EQ(Joined(),
            "leave sleepy\n"
            "enter plain\n"
            "wheel plain 1\n"
            "leave plain\n"
            "enter button\n"
            "wheel NULL -1\n");

  // Keys reach the script until a widget is active.
  Lines().clear();
  platformtest::PushKey(SDL_SCANCODE_A, true);
  Deliver(*module);
  Deliver(*module);
  // The script sees 30 although SDL_SCANCODE_A is 4: key codes are translated on the input path.
  EXPECT_EQ(Joined(), "key 30.000000\n");
  Lines().clear();
  // With a widget active, neither the release nor the press of the key prints a line.
  module->SetActiveWidget(frame->GetFirstChild()->GetFirstChild());
  platformtest::PushKey(SDL_SCANCODE_A, false);
  Deliver(*module);
  platformtest::PushKey(SDL_SCANCODE_A, true);
  Deliver(*module);
  Deliver(*module);
  EXPECT_EQ(Joined(), "");

  ahead::GuiEventData data;
  EXPECT_FALSE(frame->SendEvent(ahead::GUI_NOTIFY, frame, data));
  EXPECT_EQ(Joined(), "notify NULL\n");
  // The screen is shut down while the script context still exists. Locals are destroyed in reverse
  // order, so the module is also released before scripts.
  module->Shutdown();
}

TEST(GuiNatives, ResultsAndMessages) {
  ScriptContext scripts;
  const char* source = R"(
widget root = GuiCreate(NULL, "type", "Frame", "xpos", 1);
Debugout("orphan ", IsNil(root));
widget top = GuiCreate(NULL, "type", "Frame");
Debugout("no pairs ", IsNil(top));
)";
  // Both calls pass NULL as the parent and give nil without a trace line. The code is at top
  // level, so it has already run when Compile returns.
  ASSERT_TRUE(ScriptContext::Compile("natives_a.cis", source)) << Joined();
  EXPECT_EQ(Joined(), "orphan 1\nno pairs 1\n");

  // A tree held from C++, handed to a script as a global.
  tRefPtr<GuiWidget> held(new GuiWidget);
  // The root needs a size and "pick" for GuiPick to find anything below it. The reference in held
  // keeps it alive while the script uses it.
  held->SetSize(300, 200);
  held->SetBoolValue("pick", true);
  held->SetFloatValue("name", 0);
  Lines().clear();
  ASSERT_TRUE(ScriptContext::Compile(
      "natives_b.cis",
      "widget root; function Run() {\n"
      "widget a = GuiCreate(root, \"type\", \"Frame\", \"xsize\", 10, \"ysize\", 10, \"pick\", true, "
      "\"tag\", \"a\");\n"
      "widget b = GuiCreate(root, \"type\", \"Frame\", \"tag\", \"b\", \"xpos\", 50, \"dangling\");\n"
      "Debugout(\"first \", GuiGetValue(GuiGetChild(root), \"tag\"), \" next \", GuiGetValue(GuiGetNext(a), "
      "\"tag\"));\n"
      "Debugout(\"parent \", GuiGetParent(a) == root, \" xsize \", GuiGetValue(b, \"xsize\"), \" unset \", "
      "IsNil(GuiGetValue(b, \"colour\")));\n"
      "Debugout(\"dangling \", IsNil(GuiGetValue(b, \"dangling\")));\n"
      "GuiMoveFront(a);\n"
      "Debugout(\"front \", GuiGetValue(GuiGetChild(root), \"tag\"));\n"
      "GuiChangeParent(a, root);\n"
      "Debugout(\"same parent \", GuiGetValue(GuiGetChild(root), \"tag\"));\n"
      "widget c = GuiCreate(a, \"type\", \"Frame\", \"tag\", \"c\"); GuiChangeParent(c, root);\n"
      "Debugout(\"new parent \", GuiGetValue(GuiGetChild(root), \"tag\"), \" left \", "
      "IsNil(GuiGetChild(a)));\n"
      "GuiSetValue(b, \"colour\", 5);\n"
      "Debugout(\"set \", GuiGetValue(b, \"colour\"), \" remove \", GuiRemoveValue(b, \"colour\"), "
      "GuiRemoveValue(b, \"colour\"), GuiRemoveValue(b, \"xpos\"));\n"
      "Debugout(\"find \", GuiGetValue(GuiFindFirst(root, \"tag\", \"b\"), \"xpos\"), \" none \", "
      "IsNil(GuiFindFirst(root, \"tag\", \"zz\")));\n"
      "Debugout(\"pick \", GuiGetValue(GuiPick(root, 5.9, 5.9), \"tag\"), \" miss \", IsNil(GuiPick(root, "
      "5000000000.0, 0)));\n"
      "GuiPick(root, 1); GuiPick(NULL, 1, 2);\n"
      "Debugout(\"track \", GuiTrackMouseMovement(a, true), GuiTrackMouseMovement(NULL, true));\n"
      "Debugout(\"anims \", GuiIsAnimationRunning(a), GuiStopAllAnims(a, true), GuiStopAllAnims(a));\n"
      "Debugout(\"focus \", GuiSetKeyboardFocus(a), \" dragging \", GuiIsDragging());\n"
      "GuiDragWidget(); GuiDragWidget(NULL);\n"
      "GuiChangeText(a); GuiChangeText(NULL, \"x\"); GuiChangeText(a, \"x\"); GuiSendUserMessage(a); "
      "GuiSendUserMessage(NULL, 1);\n"
      "GuiCreateByStruct(root);\n"
      "Debugout(\"xml \", IsNil(LoadXML(\"missing.xml\")));\n"
      "FindXmlNode(NULL, \"a\");\n"
      "Debugout(\"destroy \", GuiDestroy(b), GuiDestroy(NULL), IsNil(b));\n"
      "}\n"))
      << Joined();
  // The module is named after the file without its extension.
  ASSERT_TRUE(CSS::GetContext().FindModule("natives_b"));
  CSS::Var* cell = CSS::GetContext().FindModule("natives_b")->GetMember("root");
  ASSERT_NE(cell, nullptr);
  // The global must be filled before Run starts, since the function uses root from its first line.
  cell->SetExtension(held.Get());
  tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // Run never sleeps, so Start carries it to its end and the log is complete without
  // UpdateThreads.
  ASSERT_TRUE(thread->Start("natives_b", "Run"));
  // GuiMoveFront puts a last among the children, so b becomes the first child; c, given a new
  // parent, comes first. "remove 100" is one success, then two refusals: the value is already
  // gone, and xpos can't be removed. A message from an argument's call comes before the line it
  // belongs to, as with "anims". GuiPick at 5000000000 is beyond 32 bits and must still miss.
  EXPECT_EQ(Joined(),
            "first a next b\n"
            "parent 1 xsize -1.000000 unset 1\n"
            "dangling 1\n"
            "front b\n"
            "same parent b\n"
            "new parent c left 1\n"
            "set 5 remove 100\n"
            "find 50 none 1\n"
            "pick a miss 1\n"
            "! Function GuiPick need 3 parameters (widget root, float xpos, float ypos)\n"
            "! Function GuiPick need a widget as first parameters\n"
            "track 10\n"
            "! GuiStopAllAnims need 2 parameters. bool GuiStopAllAnims(widget widget, bool cancel);\n"
            "anims 010\n"
            "focus 0 dragging 0\n"
            "! Falsche Parameter: void GuiDragWidget(widget wid, [float scale])\n"
            "! Invalid parameters. void GuiChangeText(widget wid, string/unicode text)\n"
            "! Invalid first parameters. void GuiChangeText(widget wid, string/unicode text)\n"
            "! Invalid first parameters for GuiChangeText - need a Text widget\n"
            "! Missing parameters. void GuiSendUserMessage(widget wid, auto value)\n"
            "! Invalid first parameters. void GuiSendUserMessage(widget wid, auto value)\n"
            "! Syntax : widget GuiCreateByStruct(widget parent_node, struct data)\n"
            "xml 1\n"
            "! Invalid parameter 1 at FindXmlNode (xml = NULL)\n"
            "! struct FindXmlNode(xmldoc doc, string path)\n"
            "destroy 111\n");
}

}  // namespace

namespace {

TEST(GuiNatives, XmlDocumentsFromTheArchive) {
  ScriptContext scripts;
  // The process id keeps test binaries running side by side out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quarvel_gui_xml_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "src");
  // Two items in this order tell the lookups apart. FindXmlNode takes the first one, so it prints
  // b and 5, while xml_tag "a" picks the second by its image, and x1 and y1 become the widget's
  // position 12, 34.
  std::ofstream(dir / "src" / "layout.xml", std::ios::binary)
      << "<layout>\r\n <item image=\"b\" x1=\"5\" y1=\"6\"/>\r\n <item image=\"a\" x1=\"12\" "
         "y1=\"34\"/>\r\n</layout>\r\n";
  // The item is never closed, so the document is malformed and LoadXML has to give nil.
  std::ofstream(dir / "src" / "broken.xml", std::ios::binary) << "<layout><item></layout>";
  ASSERT_TRUE(ahead::GuiMain::Get().OpenArchive((dir / "gui.dat2").c_str(), (dir / "src").c_str()));
  tRefPtr<GuiWidget> held(new GuiWidget);
  ASSERT_TRUE(ScriptContext::Compile(
      "xml_a.cis",
      "widget root; function Run() {\n"
      "xmldoc doc = LoadXML(\"layout.xml\");\n"
      "struct s = FindXmlNode(doc, \"item\");\n"
      "Debugout(\"node \", s.image, \" \", s.x1, \" none \", IsNil(FindXmlNode(doc, \"nothing\")));\n"
      "widget w = GuiCreate(root, \"type\", \"Frame\", \"use_xml\", doc, \"xml_tag\", \"a\");\n"
      "Debugout(\"placed \", GuiGetValue(w, \"xpos\"), \" \", GuiGetValue(w, \"ypos\"));\n"
      "Debugout(\"broken \", IsNil(LoadXML(\"broken.xml\")), \" outside \", "
      "IsNil(LoadXML(\"../src/layout.xml\")));\n"
      "FindXmlNode(doc);\n"
      "}\n"))
      << Joined();
  // As in the test above, the script's root is set between compiling and starting the thread.
  CSS::GetContext().FindModule("xml_a")->GetMember("root")->SetExtension(held.Get());
  tRefPtr<CSS::Thread> thread(new CSS::Thread);
  ASSERT_TRUE(thread->Start("xml_a", "Run"));
  // The path that climbs out with ".." gives nil even though a layout.xml exists in the source
  // directory.
  EXPECT_EQ(Joined(),
            "node b 5 none 1\n"
            "placed 12.000000 34.000000\n"
            "broken 1 outside 1\n"
            "! Invalid parameter at FindXmlNode\n"
            "! struct FindXmlNode(xmldoc doc, string path)\n");
  // The GUI manager lets go of this archive before its files are deleted. Passing an error code
  // makes a failed removal harmless to the test, as remove_all then doesn't throw.
  ahead::GuiMain::Get().OpenArchive("", "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

}  // namespace gui_script_test
