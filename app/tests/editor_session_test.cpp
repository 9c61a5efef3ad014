// The editor over the running demo, end to end in-process on the real platform (SDL's
// offscreen window, OpenGL on llvmpipe) in a copy of data/ with a temporary user folder
// whose developer settings switch the keys on, all input pushed as the window system
// sends it: F1 pushes the editor, a right click opens its menu at the pointer, the
// manager lists the demo's scenes and opens "demo" in the scene editor, each toggle key
// flips the status line and the drawing, a Ctrl-drag, a nudge, a hotspot vertex drag
// and a y-sort drag each write only what they moved, "Compile" writes "Data/demo.dat",
// "Exit" returns to the game as it was, a second F1 finds nothing of the first editor,
// and the game then loads the scene from the compiled file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/editor_hooks.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/editor_state.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/video_layer.h"
#include "platform/graphics_device.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace editor_session_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;
// The status line's rows in the back buffer; the scene's drawing is below them.
constexpr int kStatusRows = 16;

using F = demotest::SteppedFrame;

// The back buffer as drawn, and what the editor said then.
struct Shot {
  std::vector<uint32_t> pixels;
  std::string status;
  bool occluders = false;
  bool Same(const Shot& o, int from, int to) const {
    return std::equal(pixels.begin() + from * kWidth, pixels.begin() + to * kWidth,
                      o.pixels.begin() + from * kWidth);
  }
  bool SameScene(const Shot& o) const { return Same(o, kStatusRows, kHeight); }
  bool SameStatusLine(const Shot& o) const { return Same(o, 0, kStatusRows); }
};

std::vector<uint32_t> ReadBackBuffer() {
  std::vector<uint32_t> pixels;
  if (!testdevice::ReadRgb(pixels, kWidth, kHeight)) pixels.assign(size_t(kWidth) * kHeight, 0);
  return pixels;
}

// The toggle keys, each pressed twice: once on, once off again. O switches the
// characters' colour passes, which the editor's view of the scene does not draw.
struct Toggle {
  SDL_Scancode key;
  const char* status;  // its switch on the status line ("" when it has none)
  bool drawn;          // the editor's view changes with it
};
const Toggle kToggles[] = {
    {SDL_SCANCODE_H, "Show HotSpots=1", true}, {SDL_SCANCODE_N, "Show NavMesh=1", true},
    {SDL_SCANCODE_L, "Show Locators=1", true}, {SDL_SCANCODE_B, "Show Boundaries=1", true},
    {SDL_SCANCODE_S, "Show Stepmask=1", true}, {SDL_SCANCODE_O, "", false},
};
constexpr size_t kToggleCount = std::size(kToggles);

struct Seen {
  bool editorOnTop = false;
  bool menuAtPointer = false;
  int listedScenes = 0;
  bool treeShown = false;
  std::vector<Shot> shots;  // 0 all off, then after each press of the table
  cl_Session* gameSession = nullptr;
  cl_Scene* gameScene = nullptr;
  Vector3 heroAt;
  std::string afterDrag, afterNudge, afterHotspot, afterYSort;
  ino_t beforeNudge = 0, nudged = 0, settled = 0;
  std::string houseBefore, houseAfter;
  ino_t houseInodeBefore = 0, houseInodeAfter = 0;
  bool backInGame = false, sameSession = false, sameCurrent = false, sameScene = false, sameHero = false;
  float gameCrateWidth = 0;
  bool secondEditorClean = false;
  bool menuClosed = false;
  std::string missedClicks;
  bool compiledLoaded = false;
  float compiledCrateWidth = 0;
  int32_t compiledBollardSort = 0;
  Vector2 compiledVertex;
};
Seen g_seen;

testutil::TraceCapture* g_trace = nullptr;
fs::path g_work;
Vector2 g_pointer;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
ino_t Inode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}
fs::path Project() { return g_work / "Scenes/demo/ProjectFile.xml"; }

void PushKey(SDL_Scancode key) {
  platformtest::PushKey(key, true);
  platformtest::PushKey(key, false);
}

cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }

// A pushed click on the button of that "ctrl_label"; one that is not there or not on
// the screen is noted as missed.
void ClickButton(base::cl_Window* window, const char* label) {
  if (!editordrive::ClickButton(window, label, kWidth, kHeight)) g_seen.missedClicks += std::string(label) + " ";
}

void RightClick(int x, int y) {
  platformtest::PushMotion(x, y, 1, 1);
  platformtest::PushButton(SDL_BUTTON_RIGHT, true, x, y);
  platformtest::PushButton(SDL_BUTTON_RIGHT, false, x, y);
}

base::cl_Window* Top(const char* label) { return cl_Editor::GetGUI()->FindChildByLabel(label); }

// Where a scene point of the edited scene is on the screen.
Vector2 OnScreen(F& f, float x, float y) { return Editor(f)->GetScene()->SceneToScreen({x, y}); }

class EditorFrame : public demotest::SteppedFrame {
 public:
  // Frozen, the scene stands still (its sea, rain and smoke move with time), so that
  // two pictures differ only by what the keys switched.
  void Update(float timeFactor, float dt) override { SteppedFrame::Update(timeFactor, m_frozen ? 0.0f : dt); }
  void Render() override {
    cl_GameFrame::Render();
    if (m_read) m_read();
    m_read = nullptr;
  }
  std::function<void()> m_read;
  bool m_frozen = false;
};
EditorFrame& Of(F& f) { return static_cast<EditorFrame&>(f); }

// Frozen or thawed; movies run on their own clock, so the scene's video layers pause too.
void Freeze(F& f, bool frozen) {
  Of(f).m_frozen = frozen;
  if (cl_Scene* scene = Editor(f)->GetScene())
    for (const auto& layer : scene->stageElements)
      if (auto* video = dynamic_cast<cl_VideoLayer*>(layer.get()))
        video->HandleCommand(frozen ? "pause" : "play");
}

bool Always(F&) { return true; }

// A press with the pointer moved there first; the move and the release come a frame
// later (the pointer is read once a frame).
std::vector<F::Step> DragSteps(std::function<Vector2(F&)> from, int dx, int dy,
                               std::function<void(F&)> before = {}) {
  return {
      {Always,
       [from, before](F& f) {
         if (before) before(f);
         g_pointer = from(f);
         platformtest::PushMotion(int(g_pointer.x), int(g_pointer.y), 1, 1);
         platformtest::PushButton(SDL_BUTTON_LEFT, true, int(g_pointer.x), int(g_pointer.y));
       }},
      {Always,
       [dx, dy](F&) {
         platformtest::PushMotion(int(g_pointer.x) + dx, int(g_pointer.y) + dy, dx, dy);
         platformtest::PushButton(SDL_BUTTON_LEFT, false, int(g_pointer.x) + dx, int(g_pointer.y) + dy);
       }},
  };
}

base::Variant* Element(base::Variant& project, const char* category, const char* label) {
  base::Variant* node = project.FindChild(category);
  return node ? node->FindChildWhere("label", label) : nullptr;
}

std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks() &&
                g_trace->Contains("demo scene entered");
       },
       [](F& f) {
         g_seen.gameSession = dynamic_cast<cl_Session*>(f.GetTopState());
         g_seen.gameScene = g_seen.gameSession->stage->scene;
         if (cl_Character* hero = g_seen.gameSession->stage->GetPlayer())
           g_seen.heroAt = hero->locator.position;
         PushKey(SDL_SCANCODE_F1);
       }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F&) {
         g_seen.editorOnTop = true;
         RightClick(200, 120);
       }},
      {[](F&) { return Top("TestMenu") != nullptr; },
       [](F&) {
         base::cl_Window* menu = Top("TestMenu");
         g_seen.menuAtPointer = menu->m_x == float(base::cl_System::GetMouseX()) &&
                                menu->m_y == float(base::cl_System::GetMouseY());
         ClickButton(menu, "Manager");
       }},
      {[](F&) { return Top("Scene Manager") != nullptr; },
       [](F&) {
         g_seen.menuClosed = Top("TestMenu") == nullptr;
         base::cl_Window* manager = Top("Scene Manager");
         base::cl_Window* list = manager->FindByName("SceneList");
         g_seen.listedScenes = list ? list->m_value.Count() : 0;
         list->SelectByLabel("demo", true);
         ClickButton(manager, "Edit");
       }},
      {[](F& f) { return Editor(f)->GetScene() && Top("Scene Editor"); },
       [](F& f) {
         base::cl_Window* panel = Top("Scene Editor");
         g_seen.treeShown = panel->FindByName("ResourceList")->m_value.Count() == 14;
         // The panel moves aside so that the scene shows whole.
         panel->Show(false);
         Freeze(f, true);
       }},
  };
  // Each key twice, a picture after each press (and one before the first).
  for (size_t i = 0; i <= 2 * kToggleCount; ++i)
    steps.push_back({Always, [i](F& f) {
                       const std::string status = Editor(f)->GetStatusText();
                       const bool occluders = GetCharacterDeveloperDisplay().showOccluders;
                       Of(f).m_read = [status, occluders] {
                         g_seen.shots.push_back({ReadBackBuffer(), status, occluders});
                       };
                       if (i < 2 * kToggleCount) PushKey(kToggles[i / 2].key);
                     }});

  // Ctrl-drag the crate's bottom-right corner 20 pixels right and 10 down. Keys and
  // pointer are read apart: Ctrl is down a frame before the press.
  steps.push_back({Always, [](F& f) {
                     Freeze(f, false);
                     Editor(f)->SetSelection("StageElements", "crate");
                     platformtest::PushKey(SDL_SCANCODE_LCTRL, true);
                   }});
  for (F::Step& s : DragSteps(
           [](F& f) {
             cl_Layer* crate = Editor(f)->GetScene()->FindElementInCategory("StageElements", "crate");
             return OnScreen(f, (crate->bounds[0] + crate->bounds[2]) / 2,
                             (crate->bounds[1] + crate->bounds[3]) / 2);
           },
           20, 10))
    steps.push_back(s);
  // A nudge to the right: written once.
  steps.push_back({Always, [](F&) {
                     platformtest::PushKey(SDL_SCANCODE_LCTRL, false);
                     g_seen.afterDrag = ReadFile(Project());
                     g_seen.beforeNudge = Inode(Project());
                     PushKey(SDL_SCANCODE_RIGHT);
                   }});
  steps.push_back({Always, [](F&) {
                     g_seen.afterNudge = ReadFile(Project());
                     g_seen.nudged = Inode(Project());
                   }});
  // The crate hotspot's second vertex, 10 pixels right and 6 down.
  for (F::Step& s : DragSteps([](F& f) { return OnScreen(f, 1530, 258); }, 10, 6,
                              [](F& f) {
                                g_seen.settled = Inode(Project());
                                Editor(f)->SetSelection("HotSpots", "crate");
                              }))
    steps.push_back(s);
  // The bollard's y-sort line, 10 pixels down.
  for (F::Step& s : DragSteps([](F& f) { return OnScreen(f, 720, 513); }, 0, 10,
                              [](F& f) {
                                g_seen.afterHotspot = ReadFile(Project());
                                Editor(f)->SetSelection("StageElements", "bollard");
                              }))
    steps.push_back(s);
  steps.push_back({Always, [](F&) {
                     g_seen.afterYSort = ReadFile(Project());
                     Top("Scene Editor")->Show(true);
                   }});
  steps.push_back({Always, [](F&) { ClickButton(Top("Scene Editor"), "Compile"); }});
  steps.push_back({Always, [](F& f) {
                     // Another scene, opened and saved unchanged.
                     g_seen.houseBefore = ReadFile(g_work / "Scenes/house/ProjectFile.xml");
                     g_seen.houseInodeBefore = Inode(g_work / "Scenes/house/ProjectFile.xml");
                     if (Editor(f)->OpenScene("house")) Editor(f)->SaveProjectFile();
                     g_seen.houseAfter = ReadFile(g_work / "Scenes/house/ProjectFile.xml");
                     g_seen.houseInodeAfter = Inode(g_work / "Scenes/house/ProjectFile.xml");
                     RightClick(200, 100);
                   }});
  // "Exit" from the menu: the editor leaves at its next update.
  steps.push_back(
      {[](F&) { return Top("TestMenu") != nullptr; }, [](F&) { ClickButton(Top("TestMenu"), "Exit"); }});
  steps.push_back({[](F& f) { return dynamic_cast<cl_Session*>(f.GetTopState()) != nullptr; },
                   [](F& f) {
                     g_seen.backInGame = true;
                     cl_Session* session = g_seen.gameSession;
                     g_seen.sameSession = f.GetTopState() == session;
                     g_seen.sameCurrent = cl_Session::GetCurrent() == session;
                     g_seen.sameScene = session->stage->scene == g_seen.gameScene;
                     cl_Character* hero = session->stage->GetPlayer();
                     g_seen.sameHero = hero && hero->locator.position.x == g_seen.heroAt.x &&
                                       hero->locator.position.z == g_seen.heroAt.z;
                     if (cl_Layer* crate =
                             session->stage->scene->FindElementInCategory("StageElements", "crate"))
                       g_seen.gameCrateWidth = crate->w;
                     PushKey(SDL_SCANCODE_F1);
                   }});
  // A second F1 finds a fresh editor: no scene, none of the first one's windows.
  steps.push_back({[](F& f) { return Editor(f) != nullptr; },
                   [](F& f) {
                     g_seen.secondEditorClean = !Editor(f)->GetScene();
                     for (const char* label : {"Scene Editor", "Scene Manager", "TestMenu"})
                       g_seen.secondEditorClean &= Top(label) == nullptr;
                     RightClick(200, 100);
                   }});
  steps.push_back(
      {[](F&) { return Top("TestMenu") != nullptr; }, [](F&) { ClickButton(Top("TestMenu"), "Exit"); }});
  steps.push_back({[](F& f) { return f.GetTopState() == g_seen.gameSession; },
                   [](F&) {
                     // Without its XML the scene can only come from the compiled file.
                     fs::rename(Project(), g_work / "ProjectFile.xml.aside");
                     g_seen.gameSession->Transit("demo", nullptr);
                   }});
  steps.push_back({[](F& f) {
                     return dynamic_cast<cl_Session*>(f.GetTopState()) && !f.HasLoadingTasks() &&
                            f.GetFade().state == ScreenFade::CLEAR &&
                            demotest::CountOf(g_trace->All(), "demo scene entered") == 2;
                   },
                   [](F&) {
                     cl_Scene* scene = g_seen.gameSession->stage->scene;
                     g_seen.compiledLoaded = scene->label == "demo";
                     if (cl_Layer* crate = scene->FindElementInCategory("StageElements", "crate"))
                       g_seen.compiledCrateWidth = crate->w;
                     if (cl_Layer* bollard = scene->FindElementInCategory("StageElements", "bollard"))
                       g_seen.compiledBollardSort = bollard->ysort;
                     for (auto& h : scene->hotSpots)
                       if (h->label == "crate" && h->area.points.size() > 1)
                         g_seen.compiledVertex = h->area.points[1];
                     fs::rename(g_work / "ProjectFile.xml.aside", Project());
                     base::cl_System::Get()->SetQuit(true);
                   }});
  return steps;
}

base::cl_Module* CreateEditorFrame() {
  auto* frame = new EditorFrame;
  frame->m_maxFrames = 6000;
  frame->m_steps = Steps();
  return frame;
}

// The project file as `before` with those attributes of one element taken from `after`
// equals `after`: nothing else changed.
void ExpectOnlyChanged(const std::string& before, const std::string& after, const char* category,
                       const char* label, std::initializer_list<const char*> names, const char* what) {
  base::Variant was, now;
  ASSERT_TRUE(base::Variant::LoadXmlText(was, before.c_str())) << what;
  ASSERT_TRUE(base::Variant::LoadXmlText(now, after.c_str())) << what;
  base::Variant* a = Element(was, category, label);
  base::Variant* b = Element(now, category, label);
  ASSERT_TRUE(a && b) << what;
  for (const char* name : names) *a->Attribute(name) = *b->FindAttribute(name);
  base::Text x, y;
  base::Variant::WriteXmlNode(x, was, 0);
  base::Variant::WriteXmlNode(y, now, 0);
  EXPECT_STREQ(y.CStr(), x.CStr()) << what;
  EXPECT_NE(before, after) << what << " wrote nothing";
}

float AttrOf(const std::string& text, const char* category, const char* label, const char* name) {
  base::Variant v;
  float f = -1.0f;
  if (base::Variant::LoadXmlText(v, text.c_str()))
    if (base::Variant* e = Element(v, category, label)) e->GetAttributeFloat(name, f);
  return f;
}

TEST(EditorSession, F1OpensTheEditorOverTheDemoWhereTheSceneIsEditedCompiledAndLeft) {
  demotest::DemoCopy demo;
  g_work = demo.work();
  const std::string projectBefore = ReadFile(Project());
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  EXPECT_EQ(editordrive::RunEditorDemo(demo, kWidth, kHeight, &CreateEditorFrame), app::EXIT_NORMAL);
  g_trace = nullptr;
  ASSERT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << trace.All();
  EXPECT_TRUE(g_seen.editorOnTop);
  EXPECT_TRUE(g_seen.menuAtPointer);
  EXPECT_TRUE(g_seen.menuClosed) << "its button closes the menu";
  EXPECT_EQ(g_seen.missedClicks, "");
  EXPECT_EQ(g_seen.listedScenes, 2);
  EXPECT_TRUE(g_seen.treeShown);

  // Each key switches its status entry and what is drawn, and switches both back.
  ASSERT_EQ(g_seen.shots.size(), 2 * kToggleCount + 1);
  EXPECT_EQ(g_seen.shots[0].status,
            "Show HotSpots=0 Show NavMesh=0 Show Locators=0 Show Boundaries=0 Show Stepmask=0");
  for (size_t k = 0; k < kToggleCount; ++k) {
    const Toggle& t = kToggles[k];
    const Shot &off = g_seen.shots[2 * k], &on = g_seen.shots[2 * k + 1], &again = g_seen.shots[2 * k + 2];
    SCOPED_TRACE(SDL_GetScancodeName(t.key));
    if (*t.status) {
      EXPECT_NE(on.status.find(t.status), std::string::npos) << on.status;
      EXPECT_FALSE(on.SameStatusLine(off)) << "the status line is drawn anew";
    } else {
      EXPECT_EQ(on.status, off.status);
      EXPECT_TRUE(on.occluders);
    }
    EXPECT_EQ(!on.SameScene(off), t.drawn);
    EXPECT_EQ(again.status, off.status);
    EXPECT_TRUE(again.SameScene(off) && again.SameStatusLine(off)) << "the second press undoes the first";
  }

  // The Ctrl-drag: only the crate's placement, its corner under the pointer (20 pixels
  // on a half-size view are 40 scene units).
  ExpectOnlyChanged(projectBefore, g_seen.afterDrag, "StageElements", "crate",
                    {"xoffset", "yoffset", "w", "h"}, "Ctrl-drag");
  EXPECT_NEAR(AttrOf(g_seen.afterDrag, "StageElements", "crate", "w"), 266.0f, 2.0f);
  EXPECT_NEAR(AttrOf(g_seen.afterDrag, "StageElements", "crate", "h"), 212.0f, 2.0f);
  // The nudge: one unit right, written once.
  ExpectOnlyChanged(g_seen.afterDrag, g_seen.afterNudge, "StageElements", "crate", {"xoffset"}, "nudge");
  EXPECT_EQ(AttrOf(g_seen.afterNudge, "StageElements", "crate", "xoffset"),
            AttrOf(g_seen.afterDrag, "StageElements", "crate", "xoffset") + 1.0f);
  EXPECT_NE(g_seen.nudged, g_seen.beforeNudge);
  EXPECT_EQ(g_seen.settled, g_seen.nudged) << "the key's release writes nothing";
  // The hotspot vertex: only its second point, 20 and 12 units on.
  {
    base::Variant was, now;
    ASSERT_TRUE(base::Variant::LoadXmlText(was, g_seen.afterNudge.c_str()));
    ASSERT_TRUE(base::Variant::LoadXmlText(now, g_seen.afterHotspot.c_str()));
    base::Variant* point = Element(now, "HotSpots", "crate")->ChildAt(1);
    float x = 0, y = 0;
    point->GetAttributeFloat("x", x);
    point->GetAttributeFloat("y", y);
    EXPECT_NEAR(x, 1550.0f, 2.0f);
    EXPECT_NEAR(y, 270.0f, 2.0f);
    base::Variant* old = Element(was, "HotSpots", "crate")->ChildAt(1);
    *old->Attribute("x") = *point->FindAttribute("x");
    *old->Attribute("y") = *point->FindAttribute("y");
    base::Text a, b;
    base::Variant::WriteXmlNode(a, was, 0);
    base::Variant::WriteXmlNode(b, now, 0);
    EXPECT_STREQ(b.CStr(), a.CStr()) << "hotspot vertex drag";
  }
  // The y-sort line: only the bollard's "ysort", 20 units lower.
  ExpectOnlyChanged(g_seen.afterHotspot, g_seen.afterYSort, "StageElements", "bollard", {"ysort"},
                    "y-sort drag");
  EXPECT_EQ(AttrOf(g_seen.afterYSort, "StageElements", "bollard", "ysort"), 533.0f);
  EXPECT_EQ(ReadFile(Project()), g_seen.afterYSort) << "compiling and leaving write nothing more";

  // "Data" is the data folder's "data" (names resolve in any case).
  EXPECT_TRUE(fs::exists(demo.work() / "data/demo.dat"));
  EXPECT_EQ(g_seen.houseAfter, g_seen.houseBefore);
  EXPECT_EQ(g_seen.houseInodeAfter, g_seen.houseInodeBefore) << "an unchanged scene is not written";

  // Back in the game as it was: its session, its scene without the editor's changes,
  // the hero where he stood.
  EXPECT_TRUE(g_seen.backInGame);
  EXPECT_TRUE(g_seen.sameSession);
  EXPECT_TRUE(g_seen.sameCurrent);
  EXPECT_TRUE(g_seen.sameScene);
  EXPECT_TRUE(g_seen.sameHero);
  EXPECT_EQ(g_seen.gameCrateWidth, 226.0f);
  EXPECT_TRUE(g_seen.secondEditorClean);

  // The game loaded the scene again from "Data/demo.dat", edits and all.
  EXPECT_TRUE(g_seen.compiledLoaded) << trace.All();
  EXPECT_FALSE(trace.Contains("has neither"));
  EXPECT_NEAR(g_seen.compiledCrateWidth, 266.0f, 2.0f);
  EXPECT_EQ(g_seen.compiledBollardSort, 533);
  EXPECT_NEAR(g_seen.compiledVertex.x, 1550.0f, 2.0f);
  EXPECT_EQ(demotest::CountOf(trace.All(), "demo scene entered"), 2u);
}

}  // namespace

}  // namespace editor_session_test
