// The cutscene editor's attachment and locator panels on the demo's harbour: a copy of
// the data folder, the real actors ("female" with her "R_Hand", the "lantern" prop),
// the game's own attach natives on the session's stage, a window on software OpenGL
// whose pushed mouse input reaches the placing panel, and a stand-in owner that writes
// down what the panels tell it.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "editor/cutscene_attach_panels.h"
#include "editor/cutscene_locator_panels.h"
#include "editor/cutscene_panel_fields.h"
#include "editor/tests/cutscene_demo_fixture.h"
#include "editor/tests/toolkit_fixture.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/game_natives.h"
#include "graphics/skeleton.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"

namespace cutscene_panels_test {

namespace {

using toolkittest::RecordingPanel;

using cutscenedemo::kHeight;
using cutscenedemo::kWidth;
using cutscenedemo::Traces;
constexpr float kPi = 3.14159265f;

class CutscenePanels : public cutscenedemo::CutsceneDemoTest {
 protected:
  // A failed ASSERT in the base set-up returns from that function alone, so the check is needed
  // before the stage is used. Every test then starts with the character "guard", made from the
  // actor "female".
  void SetUp() override {
    CutsceneDemoTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(stage->AddCharacter("female", "guard", true), nullptr);
  }

  // Sends the event a chooser would send, without opening one. The scale is a float attribute, so
  // infinite values and NaN can be passed too. The result says that the event was handled, not
  // that a prop was attached: a refused label also gives true.
  static bool AddProp(base::cl_Window* manager, const char* bone, const char* label, float scale) {
    base::Variant e;
    e.SetElement("HandheldAdded");
    e.Attribute("BoneLabel")->SetString(bone);
    e.Attribute("HandheldLabel")->SetString(label);
    e.Attribute("HandheldActorLabel")->SetString("lantern");
    e.Attribute("HandheldScale")->SetFloat(scale);
    return manager->OnEvent(e);
  }

  static std::string Value(i_CutsceneEditorPanelInterface* panel, const char* control) {
    return panel->GetControlValue(control).CStr();
  }
  // A control that does not exist counts as not enabled. EXPECT_FALSE would therefore also pass on
  // a misspelt name, so names deserve care there.
  static bool Enabled(base::cl_Window* panel, const char* control) {
    base::cl_Window* w = panel->FindByName(control);
    return w && !w->HasFlag(base::cl_Window::DISABLED);
  }
  template <class T>
  T* Modal() {
    // Returns the first modal window of the wanted type, or null if there is none. When a test
    // opens a second panel of the same type, the earlier one has to be gone first or the result
    // may be the wrong one.
    for (base::cl_Window* w : root->GetModals())
      if (auto* t = dynamic_cast<T*>(w)) return t;
    return nullptr;
  }
  // A closed window stays alive in the queue until the root updates, so a test can still read its
  // controls after this returns true.
  bool Closing(base::cl_Window* w) {
    for (base::cl_Window* p : root->GetPendingCloses())
      if (p == w) return true;
    return false;
  }
  cl_Character* Guard() { return stage->FindCharacter("guard"); }
  // Attached objects store a bone index. Turning it back into a name keeps the expectations
  // independent of the skeleton's order, and an index without a bone gives an empty name.
  const char* BoneOf(const cl_Character& c, int index) {
    const base::Bone* bone = c.actor->GetSkeleton()->GetBone(index);
    return bone ? bone->name.CStr() : "";
  }
  // The manager starts without a character, so it is told about "guard" by the same event the
  // character list sends. Tests of the state before that build the manager themselves.
  cl_HandheldManagerPanel* Manager() {
    auto* manager = new cl_HandheldManagerPanel(owner, stage.get());
    root->AddChild(manager);
    Send(manager, "CharacterChanged", {{"CharacterLabel", "guard"}});
    return manager;
  }

  // Frames of the program's own loop: pushed window events reach the system, then the
  // GUI root updates.
  void RunFrames(int frames) {
    // The target is counted from the updates already done: after 7 updates, a call with 2 runs
    // until the ninth. Capturing it by value keeps the callback valid after this function returns,
    // and the quit request left by the previous run is cleared before the loop starts.
    const int until = app->updates + frames;
    app->onUpdate = [this, until](int n) {
      root->Update(0.0f);
      if (n >= until) system->SetQuit();
    };
    system->SetQuit(false);
    system->Run();
  }
  void PushButton(uint8_t button, bool down, int x, int y) {
    // Each button change gets a frame of its own, so the panels see a press and its release in
    // separate updates, as they would from a real mouse.
    platformtest::PushButton(button, down, x, y);
    RunFrames(1);
  }
  // A pointer move (one with no movement is no event at all).
  void MoveTo(int x, int y) {
    // The event carries the new place and the distance from the present one, which is taken from
    // the system's mouse position. From (320, 300) to (320, 280) the distance is (0, -20).
    platformtest::PushMotion(x, y, x - base::cl_System::GetMouseX(), y - base::cl_System::GetMouseY());
    RunFrames(1);
  }
  // The screen point of a ground point in the scene's view.
  Vector2 ScreenOf(const Vector3& p) {
    float x = 0.0f, y = 0.0f, depth = 0.0f;
    // Projects with the scene's own camera, the reverse of the ray a click sends into the scene.
    // Tests can thus name a ground point and click where it appears.
    stage->scene->camera.WorldToScreen(x, y, depth, p);
    return {x, y};
  }
  // Returns the saved project file byte for byte, so that comparing two readings shows whether
  // anything was written in between.
  std::string ProjectFile() {
    std::ifstream in("Scenes/demo/ProjectFile.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

};

// ---- props and particles --------------------------------------------------------------------

TEST_F(CutscenePanels, ManagerWithoutCharacterListsNothingAndOffersNoAdd) {
  auto* manager = new cl_HandheldManagerPanel(owner, stage.get());
  root->AddChild(manager);
  ASSERT_TRUE(AddProp(manager, "R_Hand", "lamp", 1.0f));  // handled, but there is no one to carry it
  EXPECT_EQ(stage->FindCharacter("lamp"), nullptr);
  manager->Update(0.0f);
  for (const char* list : {"BoneList", "HandheldList", "ParticleList"})
    EXPECT_TRUE(Entries(manager, list).empty());
  for (const char* button : {"AddHandheld", "AddParticle", "EditHandheld", "RemoveHandheld"})
    EXPECT_FALSE(Enabled(manager, button)) << button;
  Send(manager, "CharacterChanged", {{"CharacterLabel", "guard"}});
  // The buttons follow the character in Update and not when the event arrives, so a frame has to
  // pass first. "EditHandheld" stays off because no prop is selected.
  manager->Update(0.0f);
  EXPECT_TRUE(Enabled(manager, "AddHandheld"));
  EXPECT_TRUE(Enabled(manager, "AddParticle"));
  EXPECT_FALSE(Enabled(manager, "EditHandheld"));
}

TEST_F(CutscenePanels, PropThroughTheChooserHangsOnTheBoneAndTellsTheOwner) {
  cl_HandheldManagerPanel* manager = Manager();
  ASSERT_TRUE(Press(manager, "AddHandheld"));
  auto* chooser = Modal<cl_ChooseHandheldPanel>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(Entries(chooser, "HandheldList"), std::vector<std::string>{"lantern"});  // handheld actors only
  const std::vector<std::string> bones = Entries(chooser, "BoneList");
  // The chooser offers the whole skeleton, whereas the manager's own list holds just the bones
  // that carry something, as the end of this test shows.
  ASSERT_EQ(bones.size(), Guard()->actor->GetSkeleton()->bones.size());
  EXPECT_EQ(bones.front(), "Root");
  EXPECT_EQ(Value(chooser, "HandheldScale"), "1");
  chooser->Update(0.0f);
  EXPECT_FALSE(Enabled(chooser, "SelectHandheld"));  // no label yet

  chooser->SetListSelection("R_Hand", "BoneList");
  chooser->SetListSelection("lantern", "HandheldList");
  cutscene_fields::SetText(*chooser, "HandheldLabel", "lamp");
  cutscene_fields::SetText(*chooser, "HandheldScale", "0.8");
  chooser->Update(0.0f);
  EXPECT_TRUE(Enabled(chooser, "SelectHandheld"));
  // The chooser does not touch the stage. It sends its choice to the manager that opened it, which
  // attaches the prop through the game's native, refills its lists and sends "Refresh" to the
  // owner.
  ASSERT_TRUE(Press(chooser, "SelectHandheld"));
  EXPECT_TRUE(Closing(chooser));

  ASSERT_EQ(Guard()->attachedObjects.size(), 1u);
  const AttachedObject& prop = Guard()->attachedObjects[0];
  EXPECT_STREQ(BoneOf(*Guard(), prop.boneIndex), "R_Hand");
  EXPECT_FLOAT_EQ(prop.scale, 0.8f);
  // A prop is a stage character in its own right, found under the label typed in, with the chosen
  // actor behind it. That is why removing a prop also has to take this character off the stage.
  ASSERT_NE(stage->FindCharacter("lamp"), nullptr);
  EXPECT_EQ(stage->FindCharacter("lamp")->actor->GetLabel(), "lantern");
  EXPECT_EQ(owner->Take(), "Refresh");
  EXPECT_EQ(Entries(manager, "BoneList"), std::vector<std::string>{"R_Hand"});
}

TEST_F(CutscenePanels, ScaleTextOfTheChooser) {
  // An empty field means the default of 1, while text that is no number reads as 0. The two must
  // not be mixed up, since a scale of 0 is what the chooser really sends for "abc".
  const struct {
    const char* text;
    float scale;
  } kCases[] = {{"", 1.0f}, {"abc", 0.0f}, {"2.5", 2.5f}, {"0.8", 0.8f}};
  for (const auto& c : kCases) {
    auto* chooser = new cl_ChooseHandheldPanel(owner, stage.get(), "guard");
    root->AddChild(chooser);
    cutscene_fields::SetText(*chooser, "HandheldLabel", "lamp");
    cutscene_fields::SetText(*chooser, "HandheldScale", c.text);
    // Starting from -1, which no case expects, shows up a press that sent no scale. The hook holds
    // a reference to this local, so it is replaced in each round and removed after the loop.
    float sent = -1.0f;
    owner->onEvent = [&sent](base::Variant& e) { e.GetAttributeFloat("HandheldScale", sent); };
    ASSERT_TRUE(Press(chooser, "SelectHandheld"));
    EXPECT_FLOAT_EQ(sent, c.scale) << "'" << c.text << "'";
  }
  owner->onEvent = nullptr;
}

TEST_F(CutscenePanels, BoneListedOnceAndItsSelectionListsWhatItCarries) {
  cl_HandheldManagerPanel* manager = Manager();
  ASSERT_TRUE(AddProp(manager, "R_Hand", "lamp", 1.0f));
  ASSERT_TRUE(AddProp(manager, "R_Hand", "lamp2", 0.5f));
  ASSERT_TRUE(Send(manager, "ParticleAdded",
                   {{"BoneLabel", "R_Hand"},
                    {"ParticleLabel", "glow"},
                    {"ParticleFile", "sparks.xml"},
                    {"ParticleMode", "Move With Char"}}));
  ASSERT_TRUE(Send(manager, "ParticleAdded",
                   {{"BoneLabel", "L_Hand"},
                    {"ParticleLabel", "smoke"},
                    {"ParticleFile", "smoke.xml"},
                    {"ParticleMode", "Move Not With Char"}}));
  EXPECT_EQ(Entries(manager, "BoneList"), (std::vector<std::string>{"R_Hand", "L_Hand"}));
  manager->SetListSelection("R_Hand", "BoneList");
  // Selecting in code does not refill the other lists; the "SelectionChanged" event does. A user's
  // click brings both, so the test sends the event after the selection.
  Send(manager, "SelectionChanged", {{"ctrl_label", "BoneList"}});
  EXPECT_EQ(Entries(manager, "HandheldList"), (std::vector<std::string>{"lamp", "lamp2"}));
  EXPECT_EQ(Entries(manager, "ParticleList"), std::vector<std::string>{"glow"});
  // The particles' files and modes as the game took them.
  ASSERT_EQ(Guard()->attachedParticles.size(), 2u);
  // The mode text becomes a number on the way into the game: "Move With Char" is 1 and "Move Not
  // With Char" is 0. The file name likewise gains its folder, so "sparks.xml" is stored as
  // "particles/sparks.xml".
  EXPECT_EQ(Guard()->attachedParticles[0]->mode, 1);
  EXPECT_EQ(Guard()->attachedParticles[1]->mode, 0);
  const TiXmlElement* element = Guard()->GetProperties()->FirstChildElement("AttachedParticle");
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->Attribute("particle_filename"), "particles/sparks.xml");

  // Removing both props leaves the bone listed for its particle; removing that too
  // takes the bone out.
  for (const char* prop : {"lamp", "lamp2"}) {
    manager->SetListSelection(prop, "HandheldList");
    manager->Update(0.0f);
    EXPECT_TRUE(Enabled(manager, "RemoveHandheld"));
    ASSERT_TRUE(Press(manager, "RemoveHandheld"));
  }
  // The prop's stage character has to go with the attachment. The bone stays listed because "glow"
  // still hangs on it; a list built from props alone would drop it too early.
  EXPECT_EQ(stage->FindCharacter("lamp"), nullptr);
  EXPECT_EQ(Entries(manager, "BoneList"), (std::vector<std::string>{"R_Hand", "L_Hand"}));
  manager->SetListSelection("R_Hand", "BoneList");
  Send(manager, "SelectionChanged", {{"ctrl_label", "BoneList"}});
  manager->SetListSelection("glow", "ParticleList");
  ASSERT_TRUE(Press(manager, "RemoveParticle"));
  EXPECT_EQ(Entries(manager, "BoneList"), std::vector<std::string>{"L_Hand"});
}

TEST_F(CutscenePanels, ReusedLabelMovesThePropAndEditPresetsIt) {
  cl_HandheldManagerPanel* manager = Manager();
  ASSERT_TRUE(AddProp(manager, "R_Hand", "lamp", 0.8f));
  ASSERT_TRUE(AddProp(manager, "L_Hand", "lamp", 1.5f));
  // A label names one prop per character, so the second event replaces the first one instead of
  // adding to it. Bone, scale and the bone list all follow the new place, and the stage must not
  // keep a second "lamp".
  ASSERT_EQ(Guard()->attachedObjects.size(), 1u);
  EXPECT_STREQ(BoneOf(*Guard(), Guard()->attachedObjects[0].boneIndex), "L_Hand");
  EXPECT_FLOAT_EQ(Guard()->attachedObjects[0].scale, 1.5f);
  int lamps = 0;
  for (cl_Character* c : stage->characters) lamps += c->label == "lamp";
  EXPECT_EQ(lamps, 1);
  EXPECT_EQ(Entries(manager, "BoneList"), std::vector<std::string>{"L_Hand"});

  manager->SetListSelection("L_Hand", "BoneList");
  Send(manager, "SelectionChanged", {{"ctrl_label", "BoneList"}});
  manager->SetListSelection("lamp", "HandheldList");
  // Editing opens the same chooser with the fields filled from the attached prop. Since a used
  // label replaces, confirming it under the same label changes the prop in place.
  ASSERT_TRUE(Press(manager, "EditHandheld"));
  auto* chooser = Modal<cl_ChooseHandheldPanel>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(Value(chooser, "HandheldLabel"), "lamp");
  EXPECT_EQ(Value(chooser, "HandheldScale"), "1.5");
  EXPECT_EQ(std::string(chooser->GetListSelection("BoneList").CStr()), "L_Hand");
  EXPECT_EQ(std::string(chooser->GetListSelection("HandheldList").CStr()), "lantern");
}

TEST_F(CutscenePanels, UnsafeLabelsAndScalesAreRefusedMissingAttributesUnhandled) {
  cl_HandheldManagerPanel* manager = Manager();
  // These labels would end or alter the string they are written into: a quote, a bracket, a
  // backslash and control characters. The empty label is refused along with them, as it could not
  // be found again.
  const char* const kLabels[] = {"a\"b", "a)b", "a\\b", "a\nb", "", "tab\there"};
  for (const char* label : kLabels) {
    // The trace is emptied for each label, so a message left by the one before cannot satisfy the
    // check.
    Traces().clear();
    EXPECT_TRUE(AddProp(manager, "R_Hand", label, 1.0f));
    EXPECT_TRUE(Send(manager, "ParticleAdded",
                     {{"BoneLabel", "R_Hand"},
                      {"ParticleLabel", label},
                      {"ParticleFile", "sparks.xml"},
                      {"ParticleMode", "Move With Char"}}));
    EXPECT_NE(Traces().find("cannot be written into a script string"), std::string::npos) << label;
  }
  // Infinity and NaN have no form that a script could read back as a number, so they are refused
  // as well. Nothing may be attached, and the owner hears nothing.
  for (float scale : {INFINITY, -INFINITY, NAN}) EXPECT_TRUE(AddProp(manager, "R_Hand", "lamp", scale));
  EXPECT_TRUE(Guard()->attachedObjects.empty());
  EXPECT_TRUE(Guard()->attachedParticles.empty());
  EXPECT_EQ(owner->Take(), "");

  // An event without its scale, or without its file and mode, is reported as unhandled. A refused
  // value above was handled: the difference is between an event that is incomplete and one that is
  // understood and turned down.
  EXPECT_FALSE(Send(manager, "HandheldAdded",
                    {{"BoneLabel", "R_Hand"}, {"HandheldLabel", "lamp"}, {"HandheldActorLabel", "lantern"}}));
  EXPECT_FALSE(Send(manager, "ParticleAdded", {{"BoneLabel", "R_Hand"}, {"ParticleLabel", "glow"}}));
  EXPECT_FALSE(Press(manager, "Nothing"));
  EXPECT_FALSE(Send(manager, "Unknown", {}));
}

TEST_F(CutscenePanels, ParticleChooserListsPresetsAndAnswers) {
  cl_HandheldManagerPanel* manager = Manager();
  ASSERT_TRUE(Send(manager, "ParticleAdded",
                   {{"BoneLabel", "R_Hand"},
                    {"ParticleLabel", "glow"},
                    {"ParticleFile", "sparks.xml"},
                    {"ParticleMode", "Move With Char"}}));
  manager->SetListSelection("R_Hand", "BoneList");
  Send(manager, "SelectionChanged", {{"ctrl_label", "BoneList"}});

  // "AddParticle" preselects the manager's bone; no template file is offered.
  ASSERT_TRUE(Press(manager, "AddParticle"));
  auto* chooser = Modal<cl_ChooseParticlePanel>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(std::string(chooser->GetListSelection("BoneList").CStr()), "R_Hand");
  EXPECT_EQ(std::string(chooser->GetListSelection("ParticleMode").CStr()), "Move Not With Char");
  const std::vector<std::string> files = Entries(chooser, "ParticleList");
  EXPECT_NE(std::find(files.begin(), files.end(), "sparks.xml"), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), "Template.xml"), files.end());
  EXPECT_EQ(Entries(chooser, "ParticleMode"),
            (std::vector<std::string>{"Move Not With Char", "Move With Char"}));

  // "EditParticle" presets the attached one; a file name shorter than the folder selects none.
  manager->SetListSelection("glow", "ParticleList");
  ASSERT_TRUE(Press(manager, "EditParticle"));
  auto* edit = Modal<cl_ChooseParticlePanel>();
  ASSERT_NE(edit, chooser);
  EXPECT_EQ(std::string(edit->GetListSelection("ParticleList").CStr()), "sparks.xml");
  EXPECT_EQ(std::string(edit->GetListSelection("ParticleMode").CStr()), "Move With Char");
  EXPECT_EQ(Value(edit, "ParticleLabel"), "glow");
  // "particles/" leaves no name behind the folder, and "spark" and "x" are shorter than its 10
  // characters. "elsewhere/" is just as long as the folder, so cutting 10 characters off would
  // leave the listed "sparks.xml"; the folder itself has to be compared.
  for (const char* shortName : {"particles/", "spark", "x", "elsewhere/sparks.xml"}) {
    edit->Preset("R_Hand", "glow", shortName, 1);
    EXPECT_EQ(std::string(edit->GetListSelection("ParticleList").CStr()), "") << shortName;
  }

  edit->SetListSelection("smoke.xml", "ParticleList");
  edit->SetListSelection("Move Not With Char", "ParticleMode");
  // Adding "glow" and opening the choosers may have written to the log, so it is emptied to make
  // the last check speak for this press alone.
  owner->log.clear();
  ASSERT_TRUE(Press(edit, "SelectParticle"));
  ASSERT_EQ(Guard()->attachedParticles.size(), 1u);  // the same label replaced
  EXPECT_EQ(Guard()->attachedParticles[0]->mode, 0);
  EXPECT_STREQ(
      Guard()->GetProperties()->FirstChildElement("AttachedParticle")->Attribute("particle_filename"),
      "particles/smoke.xml");
  EXPECT_EQ(owner->Take(), "");  // particles tell the owner nothing
}

TEST_F(CutscenePanels, RemovedCharacterLeavesNothingDangling) {
  cl_HandheldManagerPanel* manager = Manager();
  ASSERT_TRUE(AddProp(manager, "R_Hand", "lamp", 1.0f));
  ASSERT_TRUE(Press(manager, "AddHandheld"));
  auto* chooser = Modal<cl_ChooseHandheldPanel>();
  ASSERT_NE(chooser, nullptr);
  // The panels were opened while the character was there. They have to look it up by label on use,
  // as a kept pointer would now lead to a deleted object.
  stage->RemoveCharacter("guard");
  ASSERT_EQ(Guard(), nullptr);
  manager->Update(0.0f);
  EXPECT_FALSE(Enabled(manager, "AddHandheld"));
  // The calls return true because the events are understood, yet with no one to carry the prop
  // nothing may be created. The chooser opened earlier gets the same treatment further down.
  EXPECT_TRUE(AddProp(manager, "R_Hand", "lamp2", 1.0f));
  manager->SetListSelection("lamp", "HandheldList");
  EXPECT_TRUE(Press(manager, "RemoveHandheld"));
  EXPECT_TRUE(Press(manager, "EditHandheld"));
  cutscene_fields::SetText(*chooser, "HandheldLabel", "lamp3");
  EXPECT_TRUE(Press(chooser, "SelectHandheld"));
  EXPECT_EQ(stage->FindCharacter("lamp2"), nullptr);
  EXPECT_EQ(stage->FindCharacter("lamp3"), nullptr);
  // Naming the removed character again must not bring old entries back: the lookup finds no one
  // and the lists come out empty.
  Send(manager, "CharacterChanged", {{"CharacterLabel", "guard"}});
  EXPECT_TRUE(Entries(manager, "BoneList").empty());
}

// ---- locators ---------------------------------------------------------------------------------

class LocatorPanels : public CutscenePanels {
 protected:
  cl_ChooseLocatorPanel* Chooser(const char* character = "guard") {
    auto* chooser = new cl_ChooseLocatorPanel(owner, stage.get(), character);
    root->AddChild(chooser);
    return chooser;
  }
  // Opens the placing panel through the chooser's own button, which hides the chooser's gizmo and
  // passes on what is selected. The checks are of the kind that continues, since ASSERT cannot be
  // used in a function that returns a value.
  cl_AddLocatorPanel* Open(cl_ChooseLocatorPanel* chooser, const char* button) {
    EXPECT_TRUE(Press(chooser, button));
    auto* placing = Modal<cl_AddLocatorPanel>();
    EXPECT_NE(placing, nullptr);
    return placing;
  }
  static float HeadingDegrees(const base::cl_Locator& l) {
    // Turns the forward direction (0, 0, 1) by the rotation and reads the heading from where it
    // points. A negative yaw is moved up by a full turn, so -90 is reported as 270.
    float h = l.rotation.Rotate({0.0f, 0.0f, 1.0f}).GetYaw() * 180.0f / kPi;
    return h < 0.0f ? h + 360.0f : h;
  }
  // Types into a field as the user would: its entry has the focus.
  static void Type(cl_AddLocatorPanel* panel, const char* field, const char* text) {
    // Focus decides which way a number field works: while its entry has the focus, Update takes
    // the typed text in; without it, Update writes the locator's value back and the typed text is
    // lost.
    panel->FindByName(field)->GetChild(0)->SetFocus();
    cutscene_fields::SetText(*panel, field, text);
  }
  // The saved project file's "Locators" elements of that label, and one's number.
  static std::vector<base::Variant> Saved(const char* label) {
    // Reads the file back from disk and not the scene in memory, so it shows what was really
    // saved. Elements are copied because the loaded tree ends with this function. A list is
    // returned so that a label saved twice is noticed, and a file that does not load gives none.
    base::Variant saved;
    std::vector<base::Variant> out;
    const base::Variant* locators =
        base::Variant::LoadXml(saved, "Scenes/demo/ProjectFile.xml") ? saved.FindChild("Locators") : nullptr;
    for (int i = 0; locators && i < locators->Count(); ++i) {
      base::String name;
      if (locators->ChildAt(i)->GetAttributeString("label", name) && name == label)
        out.push_back(*locators->ChildAt(i));
    }
    return out;
  }
  static float Number(const base::Variant& element, const char* name) {
    // The odd starting value marks a missing attribute. Starting at 0 would let a missing "pitch"
    // or "roll" pass for one that was saved as 0.
    float v = -12345.0f;
    element.GetAttributeFloat(name, v);
    return v;
  }
  // Moves the focus to the label field, which holds no number, so that the next Update shows the
  // stored values in the number fields.
  static void Unfocus(cl_AddLocatorPanel* panel) {
    panel->FindByName("LocatorLabel")->GetChild(0)->SetFocus();
  }
};

TEST_F(LocatorPanels, ChooserListsSelectsAndRemovesInMemoryOnly) {
  const std::string before = ProjectFile();
  cl_ChooseLocatorPanel* chooser = Chooser();
  EXPECT_EQ(Entries(chooser, "LocatorList"),
            (std::vector<std::string>{"start", "door", "keeper_a", "keeper_b"}));
  Send(chooser, "CharacterChanged", {{"LocatorLabel", "keeper_a"}, {"CharacterLabel", "guard"}});
  EXPECT_EQ(chooser->GetChosenLocator(), "keeper_a");
  EXPECT_EQ(std::string(chooser->GetListSelection().CStr()), "keeper_a");
  // Selecting a row and choosing a locator are separate: the chosen one changes, and the owner is
  // told, when "SelectLocator" is pressed. Until then "keeper_a" remains the character's locator.
  chooser->SetListSelection("start");
  ASSERT_TRUE(Press(chooser, "SelectLocator"));
  EXPECT_EQ(owner->Take(), "SelectLocator LocatorLabel=start");
  EXPECT_EQ(chooser->GetChosenLocator(), "start");

  chooser->SetListSelection("keeper_b");
  ASSERT_TRUE(Press(chooser, "RemoveLocator"));
  EXPECT_EQ(stage->scene->FindLocator("keeper_b"), nullptr);
  EXPECT_EQ(Entries(chooser, "LocatorList"), (std::vector<std::string>{"start", "door", "keeper_a"}));
  // A locator the scene no longer has opens as a new one.
  cl_AddLocatorPanel* placing = Open(chooser, "EditLocator");
  EXPECT_FALSE(placing->IsEditing());
  EXPECT_EQ(Value(placing, "LocatorLabel"), "");
  // Removal changes the scene in memory alone. The file is written by "Ok" in the placing panel,
  // so it must still match the copy taken at the start.
  EXPECT_EQ(ProjectFile(), before);
}

TEST_F(LocatorPanels, PushedClickPlacesWhereTheRayHitsAndOkSaves) {
  cl_ChooseLocatorPanel* chooser = Chooser();
  cl_AddLocatorPanel* placing = Open(chooser, "AddLocator");
  EXPECT_FALSE(chooser->IsGizmoShown());
  EXPECT_FALSE(placing->IsEditing());
  RunFrames(1);
  EXPECT_FALSE(Enabled(placing, "Ok"));

  PushButton(SDL_BUTTON_LEFT, true, 320, 300);
  PushButton(SDL_BUTTON_LEFT, false, 320, 300);
  Vector3 hit;
  // The expected point comes from the same kind of ray, sent from the mouse position the system
  // reports, so the test does not depend on the camera's numbers. Its height is left out, as
  // placing changes x and z.
  ASSERT_TRUE(stage->scene->RayIntersect(
      {float(base::cl_System::GetMouseX()), float(base::cl_System::GetMouseY())}, hit, true, false));
  const Vector3 placed = placing->GetLocator().position;
  EXPECT_NEAR(placed.x, hit.x, 0.01f);
  EXPECT_NEAR(placed.z, hit.z, 0.01f);
  EXPECT_FLOAT_EQ(placed.y, 0.0f);  // the height stays
  // The field holds a rounded text of the number, so the tolerance grows a little with the size of
  // the coordinate.
  EXPECT_NEAR(std::strtof(Value(placing, "LocatorPosX").c_str(), nullptr), hit.x,
              0.01f + std::fabs(hit.x) * 1e-5f);

  // The right button turns it to face the pointer: east, north, west, south of it.
  const struct {
    float dx, dz, heading;
  } kTurns[] = {
      {150.0f, 0.0f, 90.0f}, {0.0f, 150.0f, 0.0f}, {-150.0f, 0.0f, 270.0f}, {0.0f, -150.0f, 180.0f}};
  for (const auto& t : kTurns) {
    const Vector2 at = ScreenOf({placed.x + t.dx, 0.0f, placed.z + t.dz});
    PushButton(SDL_BUTTON_RIGHT, true, int(std::lround(at.x)), int(std::lround(at.y)));
    PushButton(SDL_BUTTON_RIGHT, false, int(std::lround(at.x)), int(std::lround(at.y)));
    const float h = HeadingDegrees(placing->GetLocator());
    // Brings the difference into the range from -180 to 180 before comparing, so that 359 against
    // 0 counts as -1: 359 + 540 = 899, which leaves 179, and less 180 is -1. Three degrees allow
    // for rounding the target to whole pixels.
    EXPECT_NEAR(std::fmod(h - t.heading + 540.0f, 360.0f) - 180.0f, 0.0f, 3.0f) << t.dx << "," << t.dz;
  }
  const Vector3 turned = placing->GetLocator().position;
  EXPECT_NEAR(turned.x, placed.x, 0.01f);  // turning does not move it

  // The middle button lifts it by the pointer's rise.
  MoveTo(320, 300);
  PushButton(SDL_BUTTON_MIDDLE, true, 320, 300);
  MoveTo(320, 280);
  PushButton(SDL_BUTTON_MIDDLE, false, 320, 280);
  EXPECT_NEAR(placing->GetLocator().position.y, 20.0f, 0.01f);

  cutscene_fields::SetText(*placing, "LocatorLabel", "pier");
  RunFrames(1);
  EXPECT_TRUE(Enabled(placing, "Ok"));
  const float heading = HeadingDegrees(placing->GetLocator());
  ASSERT_TRUE(Press(placing, "Ok"));
  EXPECT_TRUE(Closing(placing));
  const SceneLocator* stored = stage->scene->FindLocator("pier");
  ASSERT_NE(stored, nullptr);
  EXPECT_NEAR(stored->locator.position.x, placed.x, 0.01f);
  EXPECT_NEAR(stored->locator.position.y, 20.0f, 0.01f);
  EXPECT_NEAR(HeadingDegrees(stored->locator), heading, 0.01f);
  const std::string file = ProjectFile();
  EXPECT_NE(file.find("label=\"pier\""), std::string::npos);
  const std::vector<base::Variant> pier = Saved("pier");
  ASSERT_EQ(pier.size(), 1u);
  EXPECT_EQ(Number(pier[0], "pitch"), 0.0f);
  EXPECT_EQ(Number(pier[0], "roll"), 0.0f);
  // The file stores radians and may hold the same heading a full turn apart, such as -90 for 270.
  // The remainder by 360 makes the two equal.
  EXPECT_NEAR(std::remainder(Number(pier[0], "yaw") * 180.0f / kPi - heading, 360.0f), 0.0f,
              0.01f);  // radians
  // The chooser lists it, selected, and shows its gizmo again.
  EXPECT_EQ(std::string(chooser->GetListSelection().CStr()), "pier");
  EXPECT_TRUE(chooser->IsGizmoShown());
}

TEST_F(LocatorPanels, SelectedLocatorShowsItsGizmoUnlessPlacing) {
  cl_ChooseLocatorPanel* chooser = Chooser();
  chooser->SetListSelection("keeper_a");
  // Drawn for real: the lines of the gizmo around the locator's place on the screen.
  auto shot = [this] {
    EXPECT_TRUE(Graphics()->BeginFrame());
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer, 0xFF000000, 1.0f, 0);
    grSet2DMode();
    root->Reposition(0.0f, 0.0f);
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(testdevice::ReadRgb(pixels, kWidth, kHeight));
    EXPECT_TRUE(Graphics()->EndFrame());
    return pixels;
  };
  const Vector2 at = ScreenOf(stage->scene->FindLocator("keeper_a")->locator.position);
  auto litNear = [&](const std::vector<uint32_t>& pixels) {
    int lit = 0;
    // Looks at a square of 40 pixels to each side of the locator, cut to the picture's edges so
    // that the index stays inside. The mask drops the alpha byte, which the clear colour sets too.
    for (int y = std::max(0, int(at.y) - 40); y < std::min(kHeight, int(at.y) + 40); ++y)
      for (int x = std::max(0, int(at.x) - 40); x < std::min(kWidth, int(at.x) + 40); ++x)
        lit += (pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu) != 0;
    return lit;
  };
  EXPECT_GT(litNear(shot()), 0);
  Open(chooser, "AddLocator");
  EXPECT_FALSE(chooser->IsGizmoShown());
  Modal<cl_AddLocatorPanel>()->Show(false);  // its own axis model is not loaded here
  EXPECT_EQ(litNear(shot()), 0);
}

TEST_F(LocatorPanels, PointerOverThePanelPlacesNothing) {
  cl_ChooseLocatorPanel* chooser = Chooser();
  cl_AddLocatorPanel* placing = Open(chooser, "AddLocator");
  base::cl_Window* area = placing->FindByName(cl_AddLocatorPanel::kLayout);
  ASSERT_NE(area, nullptr);
  // Where the panel would stand on this screen, with the ground behind it.
  area->m_left = 300, area->m_top = 280, area->m_right = 340, area->m_bottom = 320;
  // Both forms of the rectangle are set by hand, since no layout pass has placed the panel here.
  // It covers 300 to 340 across and 280 to 320 down, and the points tried are its middle and two
  // opposite corners, so the edges count as inside.
  area->m_x = 300, area->m_y = 280, area->m_w = 40, area->m_h = 40;
  for (const auto& [x, y] : {std::pair{320, 300}, std::pair{300, 280}, std::pair{340, 320}}) {
    PushButton(SDL_BUTTON_LEFT, true, x, y);
    PushButton(SDL_BUTTON_LEFT, false, x, y);
    EXPECT_EQ(placing->GetLocator().position.x, 0.0f) << x << "," << y;
    EXPECT_EQ(placing->GetLocator().position.z, 0.0f);
  }
}

TEST_F(LocatorPanels, TypedHeadingsBecomePureTurnsShownWithin360) {
  cl_AddLocatorPanel* placing = Open(Chooser(), "AddLocator");
  // The stored yaw lies within half a turn either way while the shown text runs from 0 to below
  // 360. So 270 is stored as a quarter turn back, -90 is shown as 270, and 450 as 90 because a
  // full turn falls away.
  const struct {
    const char* typed;
    const char* shown;
    float yaw;  // radians, as stored
  } kCases[] = {{"0", "0", 0.0f},         {"90", "90", kPi / 2},    {"180", "180", kPi},
                {"270", "270", -kPi / 2}, {"-90", "270", -kPi / 2}, {"450", "90", kPi / 2},
                {"abc", "0", 0.0f}};
  for (const auto& c : kCases) {
    Type(placing, "LocatorRotY", c.typed);
    placing->Update(0.0f);
    const base::Quaternion& q = placing->GetLocator().rotation;
    // x and z of the quaternion must be exactly 0, which makes the rotation a turn about the
    // upright axis with no tilt.
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    Unfocus(placing);
    placing->Update(0.0f);
    EXPECT_EQ(Value(placing, "LocatorRotY"), c.shown) << c.typed;
    // Compared by the remainder of a full turn, since half a turn may come back as plus or minus
    // pi and both mean the same heading.
    EXPECT_NEAR(std::fabs(std::remainder(q.Rotate({0.0f, 0.0f, 1.0f}).GetYaw() - c.yaw, 2 * kPi)), 0.0f,
                1e-3f)
        << c.typed;
  }
  // Typed positions go in; a number that is none keeps the coordinate.
  Type(placing, "LocatorPosX", "125.5");
  placing->Update(0.0f);
  // "inf" does parse as a number, so the panel has to test for a finite one. z keeps its 0 while x
  // has taken the 125.5 typed before.
  Type(placing, "LocatorPosZ", "inf");
  placing->Update(0.0f);
  EXPECT_FLOAT_EQ(placing->GetLocator().position.x, 125.5f);
  EXPECT_FLOAT_EQ(placing->GetLocator().position.z, 0.0f);
}

TEST_F(LocatorPanels, EditingTheChosenLocatorCarriesTheCharacterAndCancelPutsItBack) {
  cl_ChooseLocatorPanel* chooser = Chooser();
  // This makes "keeper_a" the locator the character stands on. The placing panel moves the
  // character along when that locator is edited, and leaves it alone for others.
  Send(chooser, "CharacterChanged", {{"LocatorLabel", "keeper_a"}, {"CharacterLabel", "guard"}});
  const SceneLocator* stored = stage->scene->FindLocator("keeper_a");
  ASSERT_NE(stored, nullptr);
  Guard()->SetPosition(stored->locator, 1, Vector3());
  const Vector3 home = Guard()->locator.position;

  // Another locator moves, the character stays.
  chooser->SetListSelection("keeper_b");
  cl_AddLocatorPanel* other = Open(chooser, "EditLocator");
  EXPECT_TRUE(other->IsEditing());
  EXPECT_EQ(Value(other, "LocatorLabel"), "keeper_b");
  PushButton(SDL_BUTTON_LEFT, true, 320, 300);
  PushButton(SDL_BUTTON_LEFT, false, 320, 300);
  EXPECT_NEAR(Guard()->locator.position.x, home.x, 0.01f);
  ASSERT_TRUE(Press(other, "Cancel"));
  // The frame removes the cancelled panel. Without it, the search for the modal window after the
  // next "EditLocator" could find the old one.
  RunFrames(1);

  chooser->SetListSelection("keeper_a");
  cl_AddLocatorPanel* placing = Open(chooser, "EditLocator");
  EXPECT_NEAR(placing->GetLocator().position.x, stored->locator.position.x, 0.01f);
  PushButton(SDL_BUTTON_LEFT, true, 320, 300);
  PushButton(SDL_BUTTON_LEFT, false, 320, 300);
  EXPECT_NEAR(Guard()->locator.position.x, placing->GetLocator().position.x, 0.01f);
  // The click must have carried the character a visible distance. Otherwise the checks after
  // "Cancel" would pass without anything having been put back.
  EXPECT_GT(std::fabs(Guard()->locator.position.x - home.x), 1.0f);
  owner->log.clear();
  ASSERT_TRUE(Press(placing, "Cancel"));
  EXPECT_TRUE(Closing(placing));
  EXPECT_NEAR(Guard()->locator.position.x, home.x, 0.01f);
  EXPECT_NEAR(Guard()->locator.position.z, home.z, 0.01f);
  EXPECT_TRUE(chooser->IsGizmoShown());
  EXPECT_EQ(std::string(chooser->GetListSelection().CStr()), "keeper_a");
  RunFrames(1);

  // The character going while the panel is open leaves it working on nothing.
  placing = Open(chooser, "EditLocator");
  // The panel was opened for a character that is now gone. Both moving the locator and restoring
  // on "Cancel" have to cope with finding no one under that label.
  stage->RemoveCharacter("guard");
  PushButton(SDL_BUTTON_LEFT, true, 330, 300);
  PushButton(SDL_BUTTON_LEFT, false, 330, 300);
  ASSERT_TRUE(Press(placing, "Cancel"));
}

TEST_F(LocatorPanels, OkUnderAnExistingLabelMovesThatLocator) {
  cl_AddLocatorPanel* placing = Open(Chooser(), "AddLocator");
  Type(placing, "LocatorPosX", "42");
  placing->Update(0.0f);
  cutscene_fields::SetText(*placing, "LocatorLabel", "keeper_a");
  ASSERT_TRUE(Press(placing, "Ok"));
  // "Ok" looks the label up first: an existing locator is moved, and a second one of the same name
  // must appear neither in the scene nor in the file, where a lookup by label would reach just one
  // of them.
  int count = 0;
  for (const auto& l : stage->scene->locators) count += l->label == "keeper_a";
  EXPECT_EQ(count, 1);
  EXPECT_FLOAT_EQ(stage->scene->FindLocator("keeper_a")->locator.position.x, 42.0f);
  const std::vector<base::Variant> saved = Saved("keeper_a");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(Number(saved[0], "x"), 42.0f);
}

TEST_F(LocatorPanels, MovingAnAreaLocatorKeepsItsPointsAndSector) {
  cl_ChooseLocatorPanel* chooser = Chooser();
  chooser->SetListSelection("door");
  cl_AddLocatorPanel* placing = Open(chooser, "EditLocator");
  ASSERT_TRUE(placing->IsEditing());
  // Only x is changed. Writing the locator again has to carry over what the placing panel does not
  // show, which is the radius of 60 and the area's four points, both in the file and in memory.
  Type(placing, "LocatorPosX", "-290");
  placing->Update(0.0f);
  ASSERT_TRUE(Press(placing, "Ok"));
  const std::vector<base::Variant> door = Saved("door");
  ASSERT_EQ(door.size(), 1u);
  EXPECT_EQ(Number(door[0], "x"), -290.0f);
  EXPECT_EQ(Number(door[0], "radius"), 60.0f);
  EXPECT_EQ(Number(door[0], "pitch"), 0.0f);
  EXPECT_EQ(door[0].Count(), 4);  // the area's points
  EXPECT_EQ(stage->scene->FindLocator("door")->area.GetCount(), 4);
}

TEST_F(LocatorPanels, FailedSaveShowsAndKeepsTheOldFile) {
  const std::string before = ProjectFile();
  cl_ChooseLocatorPanel* chooser = Chooser();
  cl_AddLocatorPanel* placing = Open(chooser, "AddLocator");
  cutscene_fields::SetText(*placing, "LocatorLabel", "pier");
  // The save is made to fail at two stages, while the new content is written and while it is put
  // in place of the old file. Either way the old file must stay whole and the panel open, with the
  // reason in its status line.
  for (sys::AtomicStep step : {sys::AtomicStep::Write, sys::AtomicStep::Rename}) {
    sys::InjectAtomicFault(step, 1, 10);
    Traces().clear();
    ASSERT_TRUE(Press(placing, "Ok"));
    // The fault is lifted before the checks, so it cannot spill into the next round or into the
    // save that has to succeed at the end.
    sys::ClearAtomicFaults();
    EXPECT_EQ(ProjectFile(), before);
    EXPECT_FALSE(Closing(placing));
    EXPECT_NE(Value(placing, "LocatorStatus").find("cannot write Scenes/demo/ProjectFile.xml"),
              std::string::npos);
    EXPECT_NE(Traces().find("cannot write"), std::string::npos);
  }
  // A failed save must clear away its temporary file; left behind, it would lie in the scene's
  // folder beside the real one.
  for (const auto& entry : std::filesystem::directory_iterator("Scenes/demo"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // Once the disk takes it, "Ok" again stores the one locator.
  ASSERT_TRUE(Press(placing, "Ok"));
  EXPECT_TRUE(Closing(placing));
  EXPECT_NE(ProjectFile().find("label=\"pier\""), std::string::npos);
  // Three presses of "Ok" under one label, two of them failed, must end in a single locator. A
  // failed save that left its entry behind and added another on the next try would raise this
  // count.
  int count = 0;
  for (const auto& l : stage->scene->locators) count += l->label == "pier";
  EXPECT_EQ(count, 1);
}

TEST_F(LocatorPanels, UnsafeLocatorLabelIsRefused) {
  const std::string before = ProjectFile();
  cl_AddLocatorPanel* placing = Open(Chooser(), "AddLocator");
  // Refusal happens before anything is stored: the scene gets no locator, the file keeps its
  // bytes, and the panel stays open so that the label can be corrected.
  for (const char* label : {"a\"b", "a)b", "a\\b"}) {
    cutscene_fields::SetText(*placing, "LocatorLabel", label);
    ASSERT_TRUE(Press(placing, "Ok"));
    EXPECT_EQ(stage->scene->FindLocator(label), nullptr);
    EXPECT_FALSE(Closing(placing));
  }
  EXPECT_EQ(ProjectFile(), before);
}

}  // namespace

}  // namespace cutscene_panels_test
