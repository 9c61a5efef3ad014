// The cutscene editor's cast and cutscene list on the demo's harbour: a copy of the
// data folder, the real actors, compiler and game natives on the session's stage, the
// character list and the script manager over a stand-in main panel that runs a set-up
// to its end as the real one does. The cast goes into the script file and comes back
// the same; the file stays the developer's (outside changes listed, failed writes
// leaving it whole).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "editor/cutscene_attach_panels.h"
#include "editor/cutscene_character_list.h"
#include "editor/cutscene_script.h"
#include "editor/cutscene_script_manager.h"
#include "editor/tests/cutscene_demo_fixture.h"
#include "editor/toolkit/buttons.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/attach.h"
#include "game_api/game_natives.h"
#include "graphics/particle_system.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace cutscene_cast_test {

namespace {

namespace cs = cutscene_script;

// A relative path, so it is resolved against the working directory, which has to be the fixture's
// copy of the data folder while these tests run.
constexpr const char* kFile = "scripts/System/editor_cutscenes.cis";

// Opened in binary so that line ends survive and the tests can compare the file byte for byte. A
// file that cannot be opened reads as an empty string.
std::string ReadFile(const char* path = kFile) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the main panel does with "InitScript": the file compiled afresh, the set-up
// run to its end on the current stage.
bool RunSetup(const char* function) {
  CSS::Context& context = CSS::GetContext();
  context.RemoveModule(cs::kModuleName);
  if (context.GetCompiler()->CompileFile(kFile) != 0) return false;
  // The reference keeps the thread object alive after the context has finished with it, so its
  // state can still be read below.
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!thread->Start(cs::kModuleName, function)) return false;
  // At most 100 steps of 0.1, which is 10 seconds of script time. A set-up that never ends
  // therefore makes the function return false instead of hanging the test.
  for (int i = 0; i < 100 && thread->GetState() != CSS::Thread::kFinished; ++i) context.UpdateThreads(0.1f);
  return thread->GetState() == CSS::Thread::kFinished;
}

using cutscenedemo::Traces;

// Joins the two panels through a recording owner. The script manager asks for a set-up with
// "InitScript"; the owner's handler compiles and runs it on the stage and keeps the outcome in
// setupRan, and the manager works with the character list it was given.
class CutsceneCast : public cutscenedemo::CutsceneDemoTest {
 protected:
  void SetUp() override {
    CutsceneDemoTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // lines below would use an owner and a stage that may not exist.
    if (HasFatalFailure()) return;
    owner->onEvent = [this](base::Variant& e) {
      base::String function;
      if (base::SafeStrCmp(e.GetName(), "InitScript") == 0 && e.GetAttributeString("ScriptFunction", function))
        setupRan = RunSetup(function.CStr());
    };
    list = new cl_CharacterListPanel(owner, stage.get());
    root->AddChild(list);
    scripts = new cl_ScriptManagerPanel(owner, nullptr, list);
    root->AddChild(scripts);
    // The manager refuses to save until it has heard "SetSession", so this has to be sent before
    // any test saves a cast.
    base::Variant set;
    set.SetElement("SetSession");
    scripts->OnEvent(set);
  }

  static base::Variant Event(const char* name, std::initializer_list<std::pair<const char*, const char*>> texts) {
    base::Variant e;
    e.SetElement(name);
    for (const auto& [key, value] : texts) e.Attribute(key)->SetString(value);
    return e;
  }
  // Sends the answer of the character dialog. The player flag is added separately as an integer
  // because Event writes only strings.
  void Cast(const char* label, const char* actor, bool player) {
    base::Variant e = Event("CharacterChosen", {{"CharacterLabel", label}, {"ActorLabel", actor}});
    e.Attribute("PlayerCharacter")->SetInt(player ? 1 : 0);
    list->OnEvent(e);
  }
  // Moves the selection, then sends the event that goes with it. The event makes the panel load
  // the entry's player flag into the check box and tell the open tools. Without it the box would
  // keep the previous entry's value, and the next Update would write that into the newly selected
  // one.
  void Select(const char* label) {
    list->SetListSelection(label);
    base::Variant e = Event("SelectionChanged", {{"ctrl_label", "CharacterList"}, {"element_label", label}});
    list->OnEvent(e);
  }
  // The locator event names no character: it applies to the selected one, so the selection has to
  // come first.
  void PlaceAt(const char* label, const char* locator) {
    Select(label);
    base::Variant e = Event("SelectLocator", {{"LocatorLabel", locator}});
    list->OnEvent(e);
  }
  // Success is read from the selection, which moves to a newly added cutscene. A refused name that
  // is selected already, such as "harbour", would also give true, so the name test looks at the
  // trace lines instead.
  bool AddCutscene(const char* name) {
    base::Variant e = Event("AddScriptFunction", {{"label", name}});
    scripts->OnEvent(e);
    return scripts->GetListSelection() == name;
  }
  // The cast as the script file would hold it.
  std::string CastText() { return cs::GenerateSetup("x", cs::CastFromStage(*stage, list->CastEntries())); }
  // Compares only x and z, so a difference in height does not count. The squared limit 1e-4 allows
  // a distance of 0.01. A missing character or locator gives false.
  bool AtLocator(const char* character, const char* locator) {
    cl_Character* c = stage->FindCharacter(character);
    SceneLocator* l = stage->scene->FindLocator(locator);
    if (!c || !l) return false;
    const Vector3 d = c->locator.position - l->locator.position;
    return d.x * d.x + d.z * d.z < 1e-4f;
  }

  cl_CharacterListPanel* list = nullptr;
  cl_ScriptManagerPanel* scripts = nullptr;
  bool setupRan = false;
};

// ---- the round trip ---------------------------------------------------------------------

TEST_F(CutsceneCast, CastSavedIntoANewCutsceneComesBackTheSame) {
  Cast("sailor", "male", true);
  Cast("guard", "female", false);
  PlaceAt("sailor", "start");
  PlaceAt("guard", "keeper_a");
  // The attached lantern becomes a character on the stage under its own label, which is why the
  // particle can then be hung on "lantern". The list still shows only the two cast members.
  ASSERT_TRUE(AttachObjectToCharacter("guard", "R_Hand", "lantern", "lantern", 0.8f));
  ASSERT_TRUE(AttachParticleToCharacter("lantern", "Handle", "particles/sparks.xml", "sparks", 0));
  EXPECT_EQ(Entries(list, "CharacterList"), (std::vector<std::string>{"sailor", "guard"}));

  const std::string before = ReadFile();
  ASSERT_TRUE(AddCutscene("t"));
  scripts->SetListSelection("t");
  ASSERT_TRUE(scripts->SaveCharacterList());
  // Written out by hand to pin the format: the player line directly follows its character,
  // attachments come after the character that carries them and in the order they depend on, and
  // the scale has six decimals. Run in this order, each line finds what it refers to already on
  // the stage.
  const std::string setup =
      "function t_InitCharacter()\n{\n"
      "\tAddCharacter(\"sailor\",\"male\",\"start\")\n"
      "\tSetPlayerCharacter(\"sailor\")\n"
      "\tAddCharacter(\"guard\",\"female\",\"keeper_a\")\n"
      "\tAttachObject(\"guard\",\"R_Hand\",\"lantern\",\"lantern\",0.800000)\n"
      "\tAttachParticle(\"lantern\",\"Handle\",\"particles/sparks.xml\",\"sparks\",0)\n"
      "}\n\n";
  std::string expected = before + cs::NewCutsceneText("t");
  cs::ReplaceSetup(expected, "t", setup);
  const std::string saved = ReadFile();
  EXPECT_EQ(saved, expected);
  // The expected text was itself built with ReplaceSetup, so the comparison above would also pass
  // if that function left the block out on both sides. This looks for the handwritten block
  // itself.
  EXPECT_NE(saved.find(setup), std::string::npos);
  EXPECT_EQ(scripts->GetListSelection(), "t");
  // Taken before clearing, so that the cast after loading can be compared with it as script text,
  // attachments included.
  const std::string cast = CastText();

  // Cleared and loaded: the set-up run by the natives, the entries read back.
  Press(scripts, "ClearCharacterList");
  EXPECT_TRUE(stage->characters.empty());
  EXPECT_TRUE(Entries(list, "CharacterList").empty());
  Press(scripts, "LoadCharacterList");
  EXPECT_TRUE(setupRan) << Traces();
  EXPECT_EQ(Entries(list, "CharacterList"), (std::vector<std::string>{"sailor", "guard"}));
  EXPECT_EQ(CastText(), cast);
  EXPECT_EQ(list->Entry("sailor").locator, "start");
  EXPECT_TRUE(list->Entry("sailor").player);
  EXPECT_EQ(list->Entry("guard").locator, "keeper_a");
  EXPECT_FALSE(list->Entry("guard").player);
  EXPECT_TRUE(AtLocator("sailor", "start"));
  EXPECT_TRUE(AtLocator("guard", "keeper_a"));
  EXPECT_EQ(stage->player, stage->FindCharacter("sailor"));
  cl_Character* lantern = stage->FindCharacter("lantern");
  ASSERT_NE(lantern, nullptr);
  ASSERT_EQ(lantern->attachedParticles.size(), 1u);
  EXPECT_EQ(lantern->attachedParticles[0]->mode, 0);

  // Saving again changes nothing.
  ASSERT_TRUE(scripts->SaveCharacterList());
  EXPECT_EQ(ReadFile(), saved);

  // A rewind puts them back at their starts, the player as flagged.
  stage->FindCharacter("guard")->locator.position.x += 3.0f;
  stage->player = nullptr;
  EXPECT_TRUE(list->PlaceCharacters());
  EXPECT_TRUE(AtLocator("guard", "keeper_a"));
  EXPECT_EQ(stage->player, stage->FindCharacter("sailor"));
}

TEST_F(CutsceneCast, HarbourLoadedAndSavedLeavesTheFileAsItWas) {
  const std::string before = ReadFile();
  scripts->SetListSelection("harbour");
  Press(scripts, "LoadCharacterList");
  ASSERT_TRUE(setupRan) << Traces();
  EXPECT_EQ(Entries(list, "CharacterList"), (std::vector<std::string>{"hero", "keeper"}));
  // Her own script hangs the lantern she carries: one lantern, however often.
  int lanterns = 0;
  for (cl_Character* c : stage->characters) lanterns += c->label == "lantern";
  EXPECT_EQ(lanterns, 1);
  ASSERT_TRUE(scripts->SaveCharacterList());
  // Loading and saving must be neutral to the byte: the regenerated block has to equal the one
  // already in the file, and the text around it has to stay as it is.
  EXPECT_EQ(ReadFile(), before);
  // The demo's set-up is the editor's own text.
  const std::optional<cs::Block> block = cs::FindBlock(before, "harbour_InitCharacter");
  ASSERT_TRUE(block);
  // CastText generates its block under the name "x". "function " takes positions 0 to 8, so the x
  // at position 9 is replaced by the real function name before comparing.
  EXPECT_EQ(before.substr(block->start, block->end - block->start), CastText().replace(9, 1, "harbour_InitCharacter"));
}

// ---- the file stays the developer's ----------------------------------------------------

TEST_F(CutsceneCast, AnOutsideReplacementWithinTheSameSecondIsListedWithTheSelectionKept) {
  namespace fs = std::filesystem;
  scripts->SetListSelection("harbour");
  const fs::file_time_type listed = fs::last_write_time(kFile);
  {
    // The inner scope closes the stream before the time is set below; a later flush would give the
    // file a new time and spoil the one microsecond difference.
    std::ofstream out("scripts/System/replacement.cis", std::ios::binary);
    out << ReadFile() << "function other()\r\n{\r\n}\r\n";
  }
  // The same second, another microsecond: only the full-precision time tells them apart.
  fs::last_write_time("scripts/System/replacement.cis", listed + std::chrono::microseconds(1));
  fs::rename("scripts/System/replacement.cis", kFile);
  // The replaced file goes unnoticed until Update looks at it. The list holds cutscenes only:
  // harbour_InitCharacter is in the file as well but is not shown.
  EXPECT_EQ(Entries(scripts, "FunctionList"), std::vector<std::string>{"harbour"});
  scripts->Update(0.0f);
  EXPECT_EQ(Entries(scripts, "FunctionList"), (std::vector<std::string>{"harbour", "other"}));
  EXPECT_EQ(scripts->GetListSelection(), "harbour");
}

TEST_F(CutsceneCast, AFailedSaveLeavesTheFileAndTheListAndSaysSo) {
  Cast("sailor", "male", true);
  const std::string before = ReadFile();
  scripts->SetListSelection("harbour");
  // Makes the write step of the atomic save fail, so the save breaks off part way. The fixture's
  // TearDown clears the fault again, so later tests are not affected.
  sys::InjectAtomicFault(sys::AtomicStep::Write, 1, 10);
  EXPECT_FALSE(scripts->SaveCharacterList());
  EXPECT_EQ(ReadFile(), before);
  EXPECT_NE(Traces().find("ERROR"), std::string::npos);
  // A broken save must also take its temporary file away: whatever is left in the folder with
  // another extension fails here.
  for (const auto& entry : std::filesystem::directory_iterator("scripts/System"))
    EXPECT_EQ(entry.path().extension(), ".cis") << entry.path();
}

TEST_F(CutsceneCast, NamesAreCheckedAndCancelKeepsTheSelection) {
  const std::string before = ReadFile();
  scripts->SetListSelection("harbour");
  // In turn: a name already in the file, one starting with a digit, one with a space, one with the
  // ending of a set-up function, a keyword of the script language and an empty name.
  for (const char* bad : {"harbour", "1x", "my name", "a_InitValues", "function", ""}) {
    // Cleared on each round so that the message found below belongs to this name and not to the
    // one before.
    Traces().clear();
    AddCutscene(bad);
    EXPECT_NE(Traces().find("not added"), std::string::npos) << bad;
    EXPECT_EQ(scripts->GetListSelection(), "harbour") << bad;
    EXPECT_EQ(ReadFile(), before) << bad;
  }
  // The dialog cancelled: an answer without "label".
  base::Variant cancelled = Event("AddScriptFunction", {});
  scripts->OnEvent(cancelled);
  EXPECT_EQ(scripts->GetListSelection(), "harbour");
  EXPECT_EQ(ReadFile(), before);
  // Saving before the main panel has named the session writes nothing.
  auto* early = new cl_ScriptManagerPanel(owner, nullptr, list);
  root->AddChild(early);
  early->SetListSelection("harbour");
  // With a cutscene selected and a character cast, the session is the only thing this panel lacks,
  // so the refusal below can be put down to that.
  Cast("sailor", "male", false);
  EXPECT_FALSE(early->SaveCharacterList());
  EXPECT_EQ(ReadFile(), before);
}

// ---- the panels --------------------------------------------------------------------------

TEST_F(CutsceneCast, PlayerFlagsAndFreeMove) {
  Cast("a", "male", false);
  Cast("b", "male", false);
  Cast("c", "female", true);
  EXPECT_EQ(stage->player, stage->FindCharacter("c"));
  base::cl_Window* box = list->FindByName("IsPlayerCharacter");
  ASSERT_NE(box, nullptr);
  Select("a");
  EXPECT_EQ(list->GetControlValue("IsPlayerCharacter"), "0");
  // The box is not reported by an event: Update reads its value and writes it into the selected
  // entry. The tests therefore set the value directly and call Update once.
  box->m_value.SetInt(1);
  list->Update(0.0f);
  EXPECT_TRUE(list->Entry("a").player);
  EXPECT_FALSE(list->Entry("c").player);  // checking one clears the others
  Select("b");
  // The box of "b" was clear already, so writing 0 again must not touch the flag that "a" holds.
  box->m_value.SetInt(0);
  list->Update(0.0f);
  Select("a");
  EXPECT_EQ(list->GetControlValue("IsPlayerCharacter"), "1");
  box->m_value.SetInt(0);
  list->Update(0.0f);
  EXPECT_FALSE(list->Entry("a").player);
  // Nothing selected: the box is ignored, the flags stay, removing is off.
  list->SetListSelection("c");
  box->m_value.SetInt(1);
  list->Update(0.0f);
  // With the selection empty there is no entry to write to, so the cleared box below must not
  // reach "c", which was flagged just before.
  list->SetListSelection("");
  box->m_value.SetInt(0);
  list->Update(0.0f);
  EXPECT_TRUE(list->Entry("c").player);
  EXPECT_TRUE(list->FindByName("RemoveCharacter")->HasFlag(base::cl_Window::DISABLED));
  // Removing the player leaves the stage without one.
  stage->player = stage->FindCharacter("c");
  list->RemoveCharacterFromStage("c");
  EXPECT_EQ(stage->player, nullptr);

  base::cl_Window* freeMove = list->FindByName("FreeMove");
  freeMove->m_value.SetInt(1);
  owner->log.clear();
  // The box is read on each Update, but a message goes out only when its state changes: three
  // updates with the box on give one message, and two with it off give one more.
  for (int i = 0; i < 3; ++i) list->Update(0.0f);
  EXPECT_EQ(owner->Take(), "FreeMove State=1");
  freeMove->m_value.SetInt(0);
  list->Update(0.0f);
  list->Update(0.0f);
  EXPECT_EQ(owner->Take(), "FreeMove State=0");
}

TEST_F(CutsceneCast, CastingRefusesALabelOnStageAndSetsTheDefaultAnimations) {
  Cast("a", "male", true);
  Traces().clear();
  Cast("a", "female", false);
  EXPECT_NE(Traces().find("on the stage already"), std::string::npos);
  // The second choice named the actor "female", so "male" shows that the character already on the
  // stage was not replaced.
  EXPECT_EQ(stage->FindCharacter("a")->actor->label, "male");
  EXPECT_TRUE(list->Entry("a").player);  // the refused choice leaves the entry alone
  // An unknown actor casts nothing but still writes the flag.
  Cast("z", "nobody", true);
  EXPECT_EQ(stage->FindCharacter("z"), nullptr);
  EXPECT_TRUE(list->Entry("z").player);
  // Without a stage nothing happens.
  list->SetStage(nullptr);
  EXPECT_FALSE(list->AddCharacterToStage("b", "male", false));
  EXPECT_TRUE(Entries(list, "CharacterList").empty());
  list->SetStage(stage.get());
  // Setting the stage again rebuilds the list from the characters standing on it. "z" has an entry
  // with a flag but no character, so it does not appear.
  EXPECT_EQ(Entries(list, "CharacterList"), std::vector<std::string>{"a"});
}

TEST_F(CutsceneCast, ReadingASetUpTakesLocatorsAndThePlayerOfThatFunctionOnly) {
  Cast("a", "male", false);
  Cast("b", "female", false);
  list->Entry("b").locator = "kept";
  // The same characters appear in three functions with different locators. Only the middle one may
  // be read: "wrong" comes from the function before it and "later" from the one after. The header
  // inside a comment must not be taken for a new function, because the player line follows it. The
  // last function has no line end after its brace.
  const std::string text =
      "function X_InitCharacter()\r\n{\r\n\tAddCharacter(\"a\",\"male\",\"wrong\")\r\n}\r\n"
      "function S_InitCharacter()\r\n{\r\n"
      "\tAddCharacter(\"a\",\"male\",\"start\")\r\n"
      "\t// function S_InitCharacter() in a comment cuts nothing\r\n"
      "\tSetPlayerCharacter(\"a\")\r\n"
      "\tAddCharacter(\"b\",\"female\")\r\n}\r\n"
      "function S()\r\n{\r\n\tAddCharacter(\"b\",\"female\",\"later\")\r\n}";
  ASSERT_TRUE(sys::WriteFileAtomic("cast.cis", text));
  list->ReadScriptCharacters("cast.cis", "S_InitCharacter");
  EXPECT_EQ(list->Entry("a").locator, "start");
  EXPECT_TRUE(list->Entry("a").player);
  EXPECT_EQ(list->Entry("b").locator, "kept");  // the two-argument form keeps it
  // A missing file or function changes nothing.
  list->ReadScriptCharacters("missing.cis", "S_InitCharacter");
  list->ReadScriptCharacters("cast.cis", "Q_InitCharacter");
  EXPECT_EQ(list->Entry("a").locator, "start");
}

TEST_F(CutsceneCast, ToolPanelsToggleAndHearTheSelection) {
  Cast("a", "male", false);
  Cast("b", "female", false);
  Select("b");
  Press(list, "HandheldToggle");
  Press(list, "LocatorToggle");
  Press(list, "AnimationToggle");
  auto* handheld = dynamic_cast<cl_HandheldManagerPanel*>(list->FindToolPanel(cl_CharacterListPanel::kHandheldPanel));
  ASSERT_NE(handheld, nullptr);
  ASSERT_NE(list->FindToolPanel(cl_CharacterListPanel::kLocatorPanel), nullptr);
  ASSERT_NE(list->FindToolPanel(cl_CharacterListPanel::kAnimationPanel), nullptr);
  // "b" was selected before the tool was opened, so a new tool has to be given the current
  // selection; the next lines check that an open one follows a change.
  EXPECT_EQ(handheld->GetCharacterLabel(), "b");
  Select("a");
  EXPECT_EQ(handheld->GetCharacterLabel(), "a");
  // Removing the character leaves the tool looking it up by label: nothing dangles.
  list->RemoveCharacterFromStage("a");
  // The tool keeps the label and not a pointer, so after the removal the lookup gives null instead
  // of a character that no longer exists.
  EXPECT_EQ(handheld->GetCharacter(), nullptr);
  Press(list, "HandheldToggle");
  Press(list, "LocatorToggle");
  EXPECT_EQ(list->FindToolPanel(cl_CharacterListPanel::kHandheldPanel), nullptr);
  EXPECT_EQ(list->FindToolPanel(cl_CharacterListPanel::kLocatorPanel), nullptr);
  // The animation manager is only hidden and shown again.
  base::cl_Window* animations = list->FindByName(cl_CharacterListPanel::kAnimationPanel);
  Press(list, "AnimationToggle");
  EXPECT_TRUE(animations->HasFlag(base::cl_Window::HIDDEN));
  Press(list, "AnimationToggle");
  EXPECT_FALSE(animations->HasFlag(base::cl_Window::HIDDEN));
  // The same pointer as before the two presses shows that the window was kept through hiding,
  // unlike the handheld and locator tools, which are gone after their second press.
  EXPECT_EQ(list->FindByName(cl_CharacterListPanel::kAnimationPanel), animations);
}

TEST_F(CutsceneCast, ChangedParticleTemplatesAreReloadedForEveryCarrier) {
  Cast("a", "male", false);
  Cast("b", "female", false);
  ASSERT_TRUE(AttachParticleToCharacter("a", "R_Hand", "particles/sparks.xml", "s1", 0));
  ASSERT_TRUE(AttachParticleToCharacter("b", "R_Hand", "particles/sparks.xml", "s2", 1));
  gfx::cl_ParticleSystem* first = stage->FindCharacter("a")->attachedParticles[0]->system;
  list->Update(0.0f);
  EXPECT_EQ(stage->FindCharacter("a")->attachedParticles[0]->system, first);  // nothing changed yet
  namespace fs = std::filesystem;
  // Moving the file time forward by two seconds is enough to make the template count as changed;
  // its content stays the same, so the reload is sure to find a valid file.
  fs::last_write_time("particles/sparks.xml", fs::last_write_time("particles/sparks.xml") + std::chrono::seconds(2));
  ASSERT_TRUE(first->IsOutdated());
  // The reload may put a new system in place of the old one, so "first" is not used after this
  // line; the loop reads each record again through its character.
  list->Update(0.0f);
  for (const char* label : {"a", "b"}) {
    AttachedParticle& record = *stage->FindCharacter(label)->attachedParticles[0];
    ASSERT_NE(record.system, nullptr) << label;
    EXPECT_FALSE(record.system->IsOutdated()) << label;
    EXPECT_EQ(record.system->name, "particles/sparks.xml");
  }
  // The record's own mode has to survive the exchange of the system: "b" was attached with mode 1,
  // "a" with mode 0.
  EXPECT_EQ(stage->FindCharacter("b")->attachedParticles[0]->mode, 1);
}

TEST_F(CutsceneCast, TransportAndTheProgressSlider) {
  owner->log.clear();
  Press(scripts, "Play");  // nothing selected: still sent, with an empty function
  EXPECT_EQ(owner->Take(), std::string("ScriptPlay ScriptFile=") + kFile + " ScriptFunction=");
  scripts->SetListSelection("harbour");
  for (const char* button : {"Rewind", "Pause", "Stop", "Forward"}) Press(scripts, button);
  EXPECT_EQ(owner->log.size(), 4u);
  EXPECT_EQ(owner->log[3], std::string("ScriptForward ScriptFile=") + kFile + " ScriptFunction=harbour");
  owner->log.clear();

  auto* progress = dynamic_cast<base::cl_Slider*>(scripts->FindByName("Progress"));
  ASSERT_TRUE(progress && progress->m_handle);
  // The handle's left edge can move only over the slider's width less the handle's own, so a value
  // of 0.5 puts it at half of this travel and not at half the width.
  const float travel = progress->m_w - cl_ScriptManagerPanel::kHandleWidth;
  base::Variant value;
  value.SetElement("UpdateScriptProgressSlider");
  value.Attribute("Value")->SetFloat(0.5f);
  scripts->OnEvent(value);
  EXPECT_FLOAT_EQ(progress->m_handle->m_x, travel * 0.5f);

  grSet2DMode();
  // The press below is aimed with the handle's screen position, which is out of date until the
  // windows are laid out again after the handle has moved.
  root->Reposition(0.0f, 0.0f);
  base::InputEvent press;
  press.type = base::InputEvent::BUTTON_DOWN;
  press.x = int16_t(progress->m_handle->m_left + 4);
  press.y = int16_t(progress->m_handle->m_top + 4);
  scripts->HandleEvent(press);
  ASSERT_TRUE(scripts->IsDragging());
  value.Attribute("Value")->SetFloat(0.9f);
  scripts->OnEvent(value);  // the drag holds the handle
  // Stands in for the pointer's movement. A quarter of the travel is reported on release as
  // Frame=0.25, a share of the whole length and not a frame number.
  progress->m_handle->m_x = travel * 0.25f;
  base::InputEvent release = press;
  release.type = base::InputEvent::BUTTON_UP;
  scripts->HandleEvent(release);
  // The second release comes when no drag is going on and must send nothing, so the log still
  // holds a single "ScriptSkip".
  scripts->HandleEvent(release);
  ASSERT_EQ(owner->log.size(), 1u) << owner->Take();
  EXPECT_EQ(owner->log[0], std::string("ScriptSkip ScriptFile=") + kFile + " ScriptFunction=harbour Frame=0.25");
  EXPECT_FALSE(scripts->IsDragging());
}

}  // namespace

}  // namespace cutscene_cast_test
