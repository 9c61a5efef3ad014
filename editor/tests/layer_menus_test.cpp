// The layer property panels as the scene editor's "Edit" opens them: what each fills
// from the layer, what its "Ok" writes, the strip panel acting on the running strip and
// finding its layer again, and the project file kept whole when writing fails.

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "backend/sys/files.h"
#include "editor/layer_menus.h"
#include "editor/tests/editor_fixture.h"
#include "editor/toolkit/buttons.h"
#include "game/scene_layer_kinds.h"
#include "graphics/texture_strip.h"

namespace editortest {

namespace layer_menus_test {
namespace {

// One layer of each kind; the strip has no frames, which its panel does not need.
const char* const kLayers =
    "<Project name=\"s\" w=\"1920\" h=\"720\">"
    "<HeavenElements><ScrollingLayer label=\"sky\" file=\"sky.tga\" w=\"1920\" h=\"300\" scroll=\"1\""
    " scroll_step=\"0.4\"/><ScrollingLayer label=\"bare\" file=\"sky.tga\" w=\"100\" "
    "h=\"100\"/></HeavenElements>"
    "<BackgroundElements><Layer label=\"back\" file=\"none.tga\" w=\"1920\" h=\"720\"/></BackgroundElements>"
    "<StageElements>"
    "<Layer label=\"a\" file=\"a.tga\" x=\"100\" y=\"100\" w=\"100\" h=\"100\" use_background_pixels=\"1\"/>"
    "<VideoLayer label=\"fire\" file=\"fire.bik\" x=\"10\" y=\"10\" w=\"64\" h=\"64\" playmode=\"2\""
    " min_time=\"1\" max_time=\"2\"/>"
    "<VideoLayer label=\"odd\" file=\"fire.bik\" x=\"10\" y=\"10\" w=\"64\" h=\"64\" playmode=\"7\"/>"
    "<TextureStripLayer label=\"flag\" file=\"flag.tst\" playmode=\"1\" frame_step=\"0.12\" use_blur=\"0\""
    " min_time=\"0.5\" max_time=\"1.5\"/>"
    "<Layer label=\"held\" file=\"a.tga\" w=\"10\" h=\"10\" locked=\"1\"/>"
    "</StageElements>"
    "<ForegroundElements/><SpecialFX/><EnvironmentMap/><NavMeshes/><Lights/><DynamicLight/><Locators/>"
    "<HotSpots/><Particles/><FrontFogElements/><Rain/></Project>";

// Fixture for the property panels: each test gets a project holding the elements of kLayers and an
// open scene editor, and drives the panels by control name and button label as a user would.
class LayerMenuTest : public EditorTest {
 protected:
  // The project file must be on disk before the scene editor opens, since the scene is built from
  // it. A fatal failure here keeps the test body from running, so the tests use panel without
  // checking it.
  void SetUp() override {
    EditorTest::SetUp();
    Write("Scenes/s/ProjectFile.xml", kLayers);
    panel = OpenSceneEditor();
    ASSERT_NE(panel, nullptr);
  }
  // Write faults are armed through free functions and not on the fixture, so one left armed would
  // outlive its test. They are cleared before the base class takes its own state down.
  void TearDown() override {
    sys::ClearAtomicFaults();
    EditorTest::TearDown();
  }
  // "Edit" on the element, as the scene editor's button does; the open panel of that
  // label afterwards.
  base::cl_Window* EditOn(const char* category, const char* label, const char* panelLabel) {
    // "Edit" acts on the selection, so it is set first. The result is null when no panel of that
    // label is open afterwards, as for a locked layer. A second "Edit" closes an open panel of
    // that kind, so run Frame() before checking that it has gone.
    editor->SetSelection(category, label);
    Button(panel, "Edit");
    return root->FindChildByLabel(panelLabel);
  }
  // Puts text straight into the control's value, as if typed; nothing is written to the layer
  // until "Ok". The assertion ends only this helper, not the calling test, which runs on with the
  // control unset.
  static void Set(base::cl_Window* menu, const char* control, const char* text) {
    base::cl_Window* c = menu->FindByName(control);
    ASSERT_NE(c, nullptr) << control;
    c->m_value.SetString(text);
  }
  static std::string Value(base::cl_Window* menu, const char* control) {
    base::cl_Window* c = menu->FindByName(control);
    if (!c) return "<none>";
    base::String s;
    c->m_value.ToString(s);
    return s.CStr();
  }
  // A click on a radio button of the menu's "playmode" group.
  static void Choose(base::cl_Window* menu, const char* mode) {
    // The cast makes sure that the name belongs to a radio button. Choosing goes through the
    // button; Set on "playmode" writes the group's value directly, which is how the tests hand it
    // modes that have no button.
    auto* button = dynamic_cast<base::cl_RadioButton*>(menu->FindByName(mode));
    ASSERT_NE(button, nullptr) << mode;
    button->Choose();
  }
  // Looks the strip up afresh on each call, because the layer can be removed and added again. The
  // cast relies on "flag" being a TextureStripLayer in kLayers. Null means that the layer is gone.
  gfx::cl_TextureStrip* Strip() {
    auto* layer = static_cast<cl_TextureStripLayer*>(
        editor->GetScene()->FindElementInCategory("StageElements", "flag"));
    return layer ? layer->strip : nullptr;
  }
  // Parses the project file from disk, so it shows what was saved and not what the editor holds in
  // memory. It returns a copy because the parsed tree ends with the call; an unknown category or
  // label gives an empty Variant.
  base::Variant FileElement(const char* category, const char* label) {
    base::Variant project = ReadTree("Scenes/s/ProjectFile.xml");
    base::Variant* c = project.FindChild(category);
    base::Variant* e = c ? c->FindChildWhere("label", label) : nullptr;
    return e ? *e : base::Variant();
  }

  // Borrowed from the window tree. Deleting and reopening the scene closes this window, so it must
  // not be used after that.
  cl_SceneEditorPanel* panel = nullptr;
};

// The start value is one that no test expects, so an attribute that could not be read shows up as
// a mismatch instead of passing for 0.
float FileAttr(const base::Variant& element, const char* name) {
  float v = -12345.0f;
  element.GetAttributeFloat(name, v);
  return v;
}

TEST_F(LayerMenuTest, EditOpensThePanelOfTheLayersKindFilledFromItsDescription) {
  struct Case {
    const char* category;
    const char* label;
    const char* panel;
    std::vector<std::pair<const char*, const char*>> values;  // control, shown value
  };
  // "bare" has no scroll attributes and "odd" no times, so these rows also pin what a panel shows
  // for an absent attribute: 0.
  const Case cases[] = {
      {"HeavenElements", "sky", "HeavenEditor", {{"Scroll", "1"}, {"speedvalue", "0.4"}}},
      {"HeavenElements", "bare", "HeavenEditor", {{"Scroll", "0"}, {"speedvalue", "0"}}},
      {"StageElements", "a", "LayerEditor", {{"UseBackgroundPixel", "1"}}},
      {"BackgroundElements", "back", "LayerEditor", {{"UseBackgroundPixel", "0"}}},
      {"StageElements",
       "fire",
       "VideoEditor",
       {{"singleshot", "0"},
        {"loop", "0"},
        {"random", "1"},
        {"playmode", "random"},
        {"min_time", "1"},
        {"max_time", "2"}}},
      // A mode no button shows: none is chosen, and the group names none.
      {"StageElements",
       "odd",
       "VideoEditor",
       {{"singleshot", "0"}, {"loop", "0"}, {"random", "0"}, {"playmode", ""}, {"min_time", "0"}}},
      {"StageElements",
       "flag",
       "TextureStripEditor",
       {{"loop", "1"},
        {"stop", "0"},
        {"playmode", "loop"},
        {"use_blur", "0"},
        {"speedvalue", "0.120000"},
        {"min_time", "0.500000"},
        {"max_time", "1.500000"}}},
  };
  for (const Case& c : cases) {
    base::cl_Window* menu = EditOn(c.category, c.label, c.panel);
    ASSERT_NE(menu, nullptr) << c.label;
    EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN)) << "the scene editor stays";
    for (const auto& [control, want] : c.values) {
      const std::string got = Value(menu, control);
      char* end = nullptr;
      const float number = std::strtof(want, &end);
      // An expected text that parses to its end is compared as a number, so "0.4" matches
      // "0.400000". "random" stops the parse at its first letter and is compared as text. The
      // check for an empty text is needed because "" also counts as parsed to its end.
      if (*want && !*end) {
        EXPECT_FLOAT_EQ(std::strtof(got.c_str(), nullptr), number) << c.label << " " << control << " " << got;
      } else {
        EXPECT_EQ(got, want) << c.label << " " << control;
      }
    }
    // The numeric comparison above would accept 0.12 as well, so the exact text is checked
    // separately.
    if (std::string(c.panel) == "TextureStripEditor") {
      EXPECT_EQ(Value(menu, "speedvalue"), "0.120000") << "written as %f";
    }
    // The next row may open the same kind of panel, as "fire" and "odd" do. With this one still
    // open, "Edit" would close it instead of opening the next.
    menu->Close();
    Frame();
  }
  // Locked elements open nothing.
  EXPECT_EQ(EditOn("StageElements", "held", "LayerEditor"), nullptr);
}

TEST_F(LayerMenuTest, OkWritesTheControlsIntoTheDescriptionAndTheFile) {
  struct Case {
    const char* name;
    const char* category;
    const char* label;
    const char* panel;
    std::function<void(base::cl_Window*)> set;
    // Compared exactly, so the fractions used are ones a float holds without rounding, such as
    // 0.25 and 3.5.
    std::vector<std::pair<const char*, float>> want;  // attribute, value in memory and file
  };
  // The rows run in order on one project, and each builds on what the earlier ones saved. "fire"
  // starts with playmode 2; "video loop" makes it 1, and the two rows after it expect 1 because
  // neither "sometimes" nor "stop" is a mode the video panel takes. Text that is no number, such
  // as "fast", "" or "nan", is written as 0.
  const Case cases[] = {
      {"scroll 5 is on",
       "HeavenElements",
       "bare",
       "HeavenEditor",
       [](base::cl_Window* m) { Set(m, "Scroll", "5"), Set(m, "speedvalue", "0.25"); },
       {{"scroll", 1}, {"scroll_step", 0.25f}}},
      {"scroll -1 is off",
       "HeavenElements",
       "sky",
       "HeavenEditor",
       [](base::cl_Window* m) { Set(m, "Scroll", "-1"), Set(m, "speedvalue", "fast"); },
       {{"scroll", 0}, {"scroll_step", 0.0f}}},
      {"background pixels as given",
       "StageElements",
       "a",
       "LayerEditor",
       [](base::cl_Window* m) { Set(m, "UseBackgroundPixel", "2"); },
       {{"use_background_pixels", 2}}},
      {"video loop",
       "StageElements",
       "fire",
       "VideoEditor",
       [](base::cl_Window* m) { Choose(m, "loop"), Set(m, "min_time", "3.5"), Set(m, "max_time", ""); },
       {{"playmode", 1}, {"min_time", 3.5f}, {"max_time", 0.0f}}},
      {"video unknown mode kept",
       "StageElements",
       "fire",
       "VideoEditor",
       [](base::cl_Window* m) {
         // Only the mode is refused: the times entered with it are still written by the same "Ok".
         Set(m, "playmode", "sometimes"), Set(m, "min_time", "4"), Set(m, "max_time", "9");
       },
       {{"playmode", 1}, {"min_time", 4.0f}, {"max_time", 9.0f}}},
      {"video has no stop",
       "StageElements",
       "fire",
       "VideoEditor",
       [](base::cl_Window* m) { Set(m, "playmode", "stop"); },
       {{"playmode", 1}}},
      {"video single shot",
       "StageElements",
       "fire",
       "VideoEditor",
       [](base::cl_Window* m) { Choose(m, "singleshot"), Set(m, "min_time", "nan"); },
       {{"playmode", 0}, {"min_time", 0.0f}}},
  };
  for (const Case& c : cases) {
    base::cl_Window* menu = EditOn(c.category, c.label, c.panel);
    ASSERT_NE(menu, nullptr) << c.name;
    c.set(menu);
    EXPECT_FALSE(Button(menu, "Ok")) << c.name;
    // Read after "Ok" and before the panel closes, so the save must come from the button itself.
    const base::Variant written = FileElement(c.category, c.label);
    for (const auto& [attribute, value] : c.want) {
      EXPECT_EQ(Attr(c.category, c.label, attribute), value) << c.name << " " << attribute;
      EXPECT_EQ(FileAttr(written, attribute), value) << c.name << " " << attribute << " in the file";
    }
    EXPECT_EQ(editor->GetSaveError(), "");
    menu->Close();
    Frame();
  }
  // The scene's layers were made again from the changed descriptions.
  auto* sky =
      static_cast<cl_ScrollingLayer*>(editor->GetScene()->FindElementInCategory("HeavenElements", "sky"));
  // Looked up only after the loop, since a layer pointer taken before an "Ok" could belong to a
  // layer that has since been replaced.
  ASSERT_NE(sky, nullptr);
  EXPECT_FALSE(sky->scroll);
  auto* bare =
      static_cast<cl_ScrollingLayer*>(editor->GetScene()->FindElementInCategory("HeavenElements", "bare"));
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->scroll);
  EXPECT_EQ(bare->scroll_step, 0.25f);
}

// The panel is filled before the layer moves. If "Ok" wrote back the whole description as it stood
// at opening, the move would be lost; it may write only the attributes that the panel's controls
// stand for.
TEST_F(LayerMenuTest, OkKeepsWhatChangedWhileThePanelStoodOpen) {
  base::cl_Window* menu = EditOn("StageElements", "a", "LayerEditor");
  ASSERT_NE(menu, nullptr);
  editor->SetSelection("StageElements", "a");
  ASSERT_TRUE(editor->NudgeSelected(205, 0));  // one step right
  const float moved = Attr("StageElements", "a", "xoffset");
  // With an offset of zero, the checks after "Ok" could not tell a kept move from one that was
  // reset.
  ASSERT_NE(moved, 0.0f);
  Set(menu, "UseBackgroundPixel", "0");
  Button(menu, "Ok");
  EXPECT_EQ(Attr("StageElements", "a", "xoffset"), moved);
  EXPECT_EQ(Attr("StageElements", "a", "use_background_pixels"), 0.0f);
  EXPECT_EQ(FileAttr(FileElement("StageElements", "a"), "xoffset"), moved);
}

TEST_F(LayerMenuTest, ASecondEditClosesTheOpenPanelInsteadOfOpeningAnother) {
  ASSERT_NE(EditOn("StageElements", "a", "LayerEditor"), nullptr);
  // Another layer of the same kind: the open panel goes, none comes.
  EditOn("BackgroundElements", "back", "LayerEditor");
  // The lookup comes after a frame, so that the closing has taken effect.
  Frame();
  EXPECT_EQ(root->FindChildByLabel("LayerEditor"), nullptr);
  // Panels of other kinds stand side by side.
  ASSERT_NE(EditOn("StageElements", "a", "LayerEditor"), nullptr);
  ASSERT_NE(EditOn("StageElements", "flag", "TextureStripEditor"), nullptr);
  EXPECT_NE(root->FindChildByLabel("LayerEditor"), nullptr);
  // Closing goes by the kind of panel: the second "Edit" on the strip takes the strip panel away
  // and leaves the layer panel open.
  EditOn("StageElements", "flag", "TextureStripEditor");
  Frame();
  EXPECT_EQ(root->FindChildByLabel("TextureStripEditor"), nullptr);
  EXPECT_NE(root->FindChildByLabel("LayerEditor"), nullptr);
}

// Unlike the scrolling layers, which are made again after "Ok", the strip is changed in place: the
// pointer taken before the click is read again after it. Each row must therefore show up in the
// running strip, in the description and in the file.
TEST_F(LayerMenuTest, TheStripPanelPlaysTheRunningStripAsChosenAndSavesItself) {
  struct Case {
    const char* name;
    const char* mode;  // the group's value
    const char* step;
    const char* blur;
    // The strip's own mode constants are also the numbers stored in the playmode attribute, so
    // renumbering them would change the meaning of saved projects.
    int wantMode;  // in the strip and the description
    bool wantPlaying;
  };
  const Case cases[] = {
      {"stop rewinds and stops", "stop", "0.3", "1", gfx::cl_TextureStrip::STOPPED, false},
      {"loop", "loop", "0.5", "0", gfx::cl_TextureStrip::LOOP, true},
      {"unknown keeps the mode and the place", "backwards", "0.7", "0", gfx::cl_TextureStrip::LOOP, true},
      {"single shot", "singleshot", "0.2", "1", gfx::cl_TextureStrip::ONCE, true},
      {"random plays the run out", "random", "0.2", "1", gfx::cl_TextureStrip::RANDOM, true},
  };
  for (const Case& c : cases) {
    base::cl_Window* menu = EditOn("StageElements", "flag", "TextureStripEditor");
    ASSERT_NE(menu, nullptr) << c.name;
    gfx::cl_TextureStrip* strip = Strip();
    strip->Start(gfx::cl_TextureStrip::LOOP, 0.1f);  // playing, whatever the frameless update did
    // A place other than 0 makes the rewind visible: "stop" must bring 2.5 back to 0, while the
    // other rows, the unknown mode among them, must leave it at 2.5.
    strip->SetPosition(2.5f);
    strip->SetVisible(true, true);  // mid fade-in: a new mode stands steady
    Set(menu, "playmode", c.mode);
    Set(menu, "speedvalue", c.step);
    Set(menu, "use_blur", c.blur);
    Set(menu, "min_time", "0.25");
    Set(menu, "max_time", "4");
    Button(menu, "Ok");
    EXPECT_EQ(strip->GetPlayMode(), c.wantMode) << c.name;
    EXPECT_EQ(strip->IsPlaying(), c.wantPlaying) << c.name;
    EXPECT_FLOAT_EQ(strip->GetSpeed(), std::stof(c.step)) << c.name;
    EXPECT_EQ(strip->GetUseBlur(), std::string(c.blur) == "1") << c.name;
    EXPECT_EQ(strip->GetPosition(), c.wantMode == gfx::cl_TextureStrip::STOPPED ? 0.0f : 2.5f) << c.name;
    if (c.wantMode != gfx::cl_TextureStrip::RANDOM) {
      // Taking a known mode ends the fade-in at full alpha, 255. An unknown one changes step and
      // blur but leaves the fade running. Random mode is left out of these checks.
      if (std::string(c.mode) != "backwards") {
        EXPECT_EQ(strip->GetFadeState(), gfx::cl_TextureStrip::STEADY) << c.name;
        EXPECT_EQ(strip->GetAlpha(), 255.0f) << c.name;
      } else {
        EXPECT_EQ(strip->GetFadeState(), gfx::cl_TextureStrip::FADING_IN) << "the fade goes on";
      }
    }
    const base::Variant written = FileElement("StageElements", "flag");
    EXPECT_EQ(FileAttr(written, "playmode"), float(c.wantMode)) << c.name;
    EXPECT_FLOAT_EQ(FileAttr(written, "frame_step"), std::stof(c.step)) << c.name;
    EXPECT_EQ(FileAttr(written, "use_blur"), std::stof(c.blur)) << c.name;
    EXPECT_EQ(FileAttr(written, "min_time"), 0.25f) << c.name;
    EXPECT_EQ(FileAttr(written, "max_time"), 4.0f) << c.name;
    EXPECT_EQ(Attr("StageElements", "flag", "playmode"), float(c.wantMode)) << c.name;
    menu->Close();
    Frame();
  }
}

// The panel remembers its layer by category and label and not by pointer, so it can stay open
// while the layer is removed and replaced.
TEST_F(LayerMenuTest, TheStripPanelFindsItsLayerByLabelAndGoesWithTheScene) {
  base::cl_Window* menu = EditOn("StageElements", "flag", "TextureStripEditor");
  ASSERT_NE(menu, nullptr);
  // The layer is removed: "Ok" changes nothing and says so.
  editor->SetSelection("StageElements", "flag");
  Button(panel, "Remove");
  // Taken after "Remove", so that the removal itself is not counted as a change made by "Ok".
  const std::string before = Project();
  // Cleared so that the message found below can only come from this "Ok".
  Traces().clear();
  Set(menu, "playmode", "stop");
  Button(menu, "Ok");
  EXPECT_EQ(Project(), before);
  EXPECT_NE(Traces().find("texture strip flag of StageElements is not in the edited scene"),
            std::string::npos)
      << Traces();

  // Put back under the same label, it is found again: a new strip, not the old one.
  base::Variant add;
  // The event names the category in an attribute and carries the new layer's description as its
  // child element.
  add.SetElement("AddElement");
  add.Attribute("category")->SetString("StageElements");
  base::Variant& node = add.AppendElement("TextureStripLayer");
  node.Attribute("label")->SetString("flag");
  node.Attribute("file")->SetString("flag.tst");
  panel->OnEvent(add);
  // The same panel is still open and its mode control still holds "stop" from before. The new
  // description names no playmode, so the stopped mode checked below comes from the panel.
  Button(menu, "Ok");
  ASSERT_NE(Strip(), nullptr);
  EXPECT_EQ(Strip()->GetPlayMode(), gfx::cl_TextureStrip::STOPPED);

  // Another scene (here the same one reloaded) closes it with the scene editor.
  editor->DeleteScene();
  ASSERT_TRUE(Open());
  Frame();
  EXPECT_EQ(root->FindChildByLabel("TextureStripEditor"), nullptr);
  EXPECT_EQ(root->FindChildByLabel("Scene Editor"), nullptr);
}

// ---- failed writes ----

TEST_F(LayerMenuTest, AFailedSaveKeepsTheFileShowsTheFailureAndWritesTheChangeLater) {
  struct Panel {
    const char* category;
    const char* label;
    const char* panel;
    std::function<void(base::cl_Window*, int)> set;  // the n-th distinct change
    const char* attribute;
  };
  const Panel panels[] = {
      {"HeavenElements", "sky", "HeavenEditor",
       [](base::cl_Window* m, int n) { Set(m, "speedvalue", std::to_string(n + 1).c_str()); }, "scroll_step"},
      {"StageElements", "a", "LayerEditor",
       [](base::cl_Window* m, int n) { Set(m, "UseBackgroundPixel", std::to_string(n + 1).c_str()); },
       "use_background_pixels"},
      {"StageElements", "fire", "VideoEditor",
       [](base::cl_Window* m, int n) { Set(m, "min_time", std::to_string(n + 1).c_str()); }, "min_time"},
      {"StageElements", "flag", "TextureStripEditor",
       [](base::cl_Window* m, int n) { Set(m, "speedvalue", std::to_string(n + 1).c_str()); }, "frame_step"},
  };
  struct Fault {
    const char* name;
    // Only the read-only folder needs undoing here; the injected faults are cleared by
    // ClearAtomicFaults after each round.
    std::function<void()> on, off;
  };
  std::vector<Fault> faults = {
      {"write halfway", [] { sys::InjectAtomicFault(sys::AtomicStep::Write, 1, 40, true); }, [] {}},
      {"sync", [] { sys::InjectAtomicFault(sys::AtomicStep::Sync, 1, 0, true); }, [] {}},
      {"rename", [] { sys::InjectAtomicFault(sys::AtomicStep::Rename, 1, 0, true); }, [] {}},
  };
  // The folder's own permissions bind everybody but the superuser.
  if (geteuid() != 0)
    faults.push_back({"read-only folder", [&] { ReadOnly(true); }, [&] { ReadOnly(false); }});
  // Runs on across all panels and faults, so no value is written twice. With three faults the
  // first panel writes 1 to 3 and the second 4 to 6, which also keeps clear of the 1 that "a"
  // starts with.
  int n = 0;
  for (const Panel& p : panels) {
    for (const Fault& f : faults) {
      const std::string name = std::string(p.panel) + ", " + f.name;
      base::cl_Window* menu = EditOn(p.category, p.label, p.panel);
      ASSERT_NE(menu, nullptr) << name;
      const std::string before = Project();
      f.on();
      // The control gets n + 1 and n is then raised, so from here on n is the value just entered:
      // the first round enters "1" and leaves n at 1.
      p.set(menu, n++);
      Button(menu, "Ok");
      // The folder must be writable again before "Up" below, which has to save without an error.
      f.off();
      sys::ClearAtomicFaults();
      EXPECT_EQ(Project(), before) << name;
      EXPECT_NE(editor->GetSaveError().find("ProjectFile.xml"), std::string::npos) << name;
      // Memory and file differ at this point: the description has the new value, the file still
      // the old one.
      EXPECT_EQ(Attr(p.category, p.label, p.attribute), float(n)) << name << ": kept in memory";
      // Writing works again: the next saving change writes the kept one with it.
      editor->SetSelection("StageElements", "held");
      // Moving "held" touches no attribute under test, so the new value can reach the file only
      // from the description kept in memory. The order of the layers does not matter, as
      // FileElement finds them by label.
      Button(panel, "Up");
      EXPECT_EQ(editor->GetSaveError(), "") << name;
      EXPECT_EQ(FileAttr(FileElement(p.category, p.label), p.attribute), float(n)) << name;
      menu->Close();
      Frame();
    }
  }
  // Counts what is left in the scene's folder after all the failed and repeated saves; the one
  // file expected is ProjectFile.xml.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "Scenes/s"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary left behind";
}

}  // namespace
}  // namespace layer_menus_test

}  // namespace editortest
