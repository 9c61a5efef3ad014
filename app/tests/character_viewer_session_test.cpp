// The editor's character viewer over the running demo, end to end in-process (SDL's
// offscreen window, OpenGL on llvmpipe, OpenAL Soft's loopback device, a copy of
// data/), input pushed as the window system sends it: the menu opens it on "male",
// who stands in colour on the grid in the pixels read back; 2 walks and 1 idles, S
// shows the skeleton, the Left arrow turns the camera, Up steps the texture level 1,
// 2, 0 and his textures with it, T plays the speech sample and the lip-sync moves the
// mouth away from the idle pose, and D writes the actor's data file anew and shows
// him again. "New Character" offers the free actor folder, its set-up comes with the
// folder's mesh and skeleton chosen and "Import" adds a sorted entry; "Delete
// Character" asks first and "Yes" drops the entry and shows the first actor left.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/character_viewer.h"
#include "editor/dialog_box.h"
#include "editor/new_character.h"
#include "editor/setup_character.h"
#include "editor/editor_state.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character_face.h"
#include "game/character_mouth.h"
#include "game/game_options.h"
#include "game/session.h"
#include "graphics/animation.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "platform/sound_system.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace character_viewer_session_test {

namespace fs = std::filesystem;

namespace {

// Drives the character viewer through a fixed script and judges the outcome afterwards. Steps
// builds a list of pairs, a condition to wait for and an action to take, and the frame works
// through it while the demo runs. The actions push input or events and note what they find in
// g_seen, while ViewerFrame::Observe catches what passes between steps, such as speech. A result
// usually shows only in a later step than the input that causes it, so the order of the steps
// matters. The test body reads g_seen once the program has ended, then loads the saved character
// list into a fresh manager.
constexpr int kWidth = 640, kHeight = 360;
using F = demotest::SteppedFrame;

// Most defaults are values the checks reject, so a step that never ran shows up as a failure and
// not as a pass.
struct Seen {
  int colourPixels = 0, gridPixels = 0;
  int walkMode = -1, idleMode = -1;
  bool skeleton = false;
  float yawBefore = 0, yawAfter = 0;
  std::vector<int> levels, widths;
  // Starts true because each texture level ANDs its finding into it; the levels check covers the
  // case that no pass ran.
  bool labelKept = true;
  bool sample = false, mouthPlaying = false;
  float mouthMoved = 0;
  fs::file_time_type dataBefore, dataAfter;
  bool shownAgain = false;
  std::string freeFolders, meshChosen, skeletonChosen, labelsAfterImport;
  std::string question, labelsAfterDelete, firstLeft, shownAfterDelete;
  bool barrelShown = false, actorAfterDelete = false;
  // Names of the buttons that could not be found, each followed by a space; the test expects it to
  // stay empty.
  std::string missed;
};
Seen g_seen;
// Borrowed from the test's local capture and set only around the run, so only code that runs as
// part of the demo may use it.
testutil::TraceCapture* g_trace = nullptr;
fs::path g_work;

// Sends press and release together, a tap. A key that must stay down across steps goes through
// platformtest::PushKey directly, as the Left arrow does.
void PushKey(SDL_Scancode key) {
  platformtest::PushKey(key, true);
  platformtest::PushKey(key, false);
}
cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
base::cl_Window* Top(const char* label) {
  return cl_Editor::GetGUI() ? cl_Editor::GetGUI()->FindChildByLabel(label) : nullptr;
}
// Null while the viewer is closed. Many actions dereference it unchecked, so they must come after
// the step that waits for it and before Escape closes it.
cl_CharacterViewer* Viewer() { return dynamic_cast<cl_CharacterViewer*>(Top("CharacterViewer")); }
bool Always(F&) { return true; }

// Pixels of the middle of the view below the overlay text: colours (the textured
// figure; the background is one blue-grey, grid and text plain grey) and the grid's
// greys.
void CountPixels() {
  std::vector<uint32_t> pixels;
  // A failed read leaves both counts at zero, which fails the checks for figure and grid.
  if (!testdevice::ReadRgb(pixels, kWidth, kHeight)) return;
  // With a 640 by 360 window this covers x 240 to 429 and y 100 to 339, that is 190 by 240 or
  // 45600 pixels.
  for (int y = 100; y < kHeight - 20; ++y)
    for (int x = 240; x < kWidth - 210; ++x) {
      const uint32_t p = pixels[size_t(y) * kWidth + size_t(x)];
      const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
      const int high = std::max({r, g, b}), low = std::min({r, g, b});
      // The background must go first: its blue of 60 differs from its red and green of 40, so the
      // next test would count it as colour.
      if (r == 40 && g == 40 && b == 60) continue;
      if (high != low) ++g_seen.colourPixels;
      // Equal channels from 50 to 210 count as grid, so 128, 128, 128 does, while near-black and
      // near-white pixels count as neither.
      if (high == low && high >= 50 && high <= 210) ++g_seen.gridPixels;
    }
}

// The "label"s of the character list on disk, in file order.
std::string ListedLabels() {
  // Reads the file and not the manager in memory, so the result proves that an import or a delete
  // was saved. The text for a failed load matches no expected list.
  base::Variant list;
  if (!base::Variant::LoadXml(list, (g_work / "characters/characters.xml").c_str())) return "unreadable";
  std::string out;
  for (int i = 0; i < list.Count(); ++i)
    if (const base::Variant* label = list.ChildAt(i)->FindAttribute("label"))
      out.append(out.empty() ? "" : " ").append(label->AsCString());
  return out;
}

// A command row's click as the viewer hears it.
void Command(const char* event, const char* label) {
  // Hands the event straight to the viewer without a mouse click, so the viewer must be open.
  base::Variant e = MakeListEvent(event, label, 0.0f);
  Viewer()->OnEvent(e);
}

// A null dialog and a missing button end the same way: the name goes to g_seen.missed and the run
// carries on, so the final check can name it.
void Press(base::cl_Window* dialog, const char* button) {
  if (base::cl_Window* b = dialog ? dialog->FindByName(button) : nullptr)
    b->Activate();
  else
    g_seen.missed += std::string(button) + " ";
}

// How far the lip-sync moves the bones of the idle pose at the character's time.
float MouthDistance(cl_ViewerCharacter& c) {
  CharacterFace* face = c.GetFace();
  base::cl_Skeleton* skeleton = c.GetActor() ? c.GetActor()->GetSkeleton() : nullptr;
  // Without a face, a mouth or a skeleton there is nothing to compare, and zero stays below the
  // test's threshold.
  if (!face || !face->GetMouth() || !skeleton) return 0.0f;
  base::Pose idle, spoken;
  base::ResetPose(idle, skeleton->bones.size());
  base::AnimationSample(idle, c.GetActor()->GetAnimation("idle"), c.time);
  // Both poses start from the same sample at the same time, so whatever differs after Apply comes
  // from the mouth and not from the idle animation.
  spoken = idle;
  face->GetMouth()->Apply(spoken);
  float most = 0.0f;
  for (size_t i = 0; i < idle.size(); ++i) {
    const base::Quaternion &a = idle[i].rotation, &b = spoken[i].rotation;
    // Keeps the largest single change, not a sum: if one bone's rotation x goes from 0.10 to 0.13
    // and nothing else moves, the result is about 0.03. Rotation parts and translation lengths
    // share the maximum, so it only tells movement from none.
    most = std::max({most, std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w),
                     (idle[i].translation - spoken[i].translation).Length()});
  }
  return most;
}

// Watches for states that come and go during the speech. What it has seen once stays recorded, so
// the steps need not hit the right moment.
class ViewerFrame : public editordrive::ReadingFrame {
 public:
  void Observe() override {
    cl_CharacterViewer* v = Viewer();
    // The viewer is absent before it opens and after it closes, and its character may have no
    // face.
    if (!v || !v->Character().GetFace()) return;
    if (const sfx::cl_SoundSystem* sound = sfx::cl_SoundSystem::GetInstance())
      if (const sfx::SoundInstance* s = sound->FindSound("voice"))
        if (s->file == "sfx/editor/editortest.ogg" && s->voice >= 0) g_seen.sample = true;
    // The maximum over the whole speech is kept, since the mouth may be close to the idle pose at
    // any one moment.
    if (CharacterMouth* mouth = v->Character().GetFace()->GetMouth(); mouth && mouth->IsPlaying()) {
      g_seen.mouthPlaying = true;
      g_seen.mouthMoved = std::max(g_seen.mouthMoved, MouthDistance(v->Character()));
    }
  }
};

// Adds steps that do nothing, which gives the program time to act on earlier input.
void Wait(std::vector<F::Step>& steps, int frames) {
  for (int i = 0; i < frames; ++i) steps.push_back({Always, [](F&) {}});
}

std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      {[](F& f) {
         // The top state may be something other than a session, hence the cast and the null test.
         // F1 waits until the scene is there, loading is over and the demo has traced its entry.
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && !f.HasLoadingTasks() && g_trace->Contains("demo scene entered");
       },
       [](F&) { PushKey(SDL_SCANCODE_F1); }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F&) {
         // The pointer moves to the spot first, then the right button goes down and up there to
         // bring up the menu that the next step waits for.
         platformtest::PushMotion(200, 120, 1, 1);
         platformtest::PushButton(SDL_BUTTON_RIGHT, true, 200, 120);
         platformtest::PushButton(SDL_BUTTON_RIGHT, false, 200, 120);
       }},
      {[](F&) { return Top("TestMenu") != nullptr; },
       [](F&) {
         if (!editordrive::ClickButton(Top("TestMenu"), "CharacterViewer", kWidth, kHeight))
           g_seen.missed += "CharacterViewer ";
       }},
      {[](F&) { return Viewer() != nullptr; }, [](F&) { PushKey(SDL_SCANCODE_O); }},  // axes off: colour is him
  };
  Wait(steps, 3);
  // Only hands CountPixels over for the frame to call; the step itself reads no pixels. The
  // waiting steps before it let the view be drawn without its axes.
  steps.push_back({Always, [](F& f) { editordrive::ReadingFrame::Of(f).m_read = CountPixels; }});
  steps.push_back({Always, [](F&) { PushKey(SDL_SCANCODE_2); }});
  steps.push_back({Always, [](F&) {
                     // Reads the effect of the 2 pushed one step earlier, and must do so before 1
                     // changes the mode again.
                     g_seen.walkMode = Viewer()->Character().mode;
                     PushKey(SDL_SCANCODE_1);
                   }});
  steps.push_back({Always, [](F&) {
                     g_seen.idleMode = Viewer()->Character().mode;
                     PushKey(SDL_SCANCODE_S);
                   }});
  steps.push_back({Always, [](F&) {
                     g_seen.skeleton = Viewer()->showSkeleton;
                     g_seen.yawBefore = Viewer()->yaw;
                     // Only the press is sent, so the key stays down through the five empty steps
                     // until the release below. The test asks that the yaw grew, not by how much.
                     platformtest::PushKey(SDL_SCANCODE_LEFT, true);
                   }});
  Wait(steps, 5);
  steps.push_back({Always, [](F&) {
                     platformtest::PushKey(SDL_SCANCODE_LEFT, false);
                     g_seen.yawAfter = Viewer()->yaw;
                   }});
  // Three presses go once round the levels 1, 2 and 0. The expected widths halve with each level:
  // 256 at level 0, 128 at level 1 and 64 at level 2.
  for (int i = 0; i < 3; ++i) {
    steps.push_back({Always, [](F&) { PushKey(SDL_SCANCODE_UP); }});
    steps.push_back({Always, [](F&) {
                       g_seen.levels.push_back(GetCharacterViewerLOD());
                       const cl_Actor* male = Viewer()->Character().GetActor();
                       const gfx::cl_Texture* t =
                           male && male->model ? male->model->textures.Find("texture0") : nullptr;
                       // A missing actor, model or texture records 0, which matches no expected
                       // width.
                       g_seen.widths.push_back(t ? int(t->GetWidth()) : 0);
                       g_seen.labelKept = g_seen.labelKept && Viewer()->GetActorLabel() == "male" &&
                                          Viewer()->Character().GetActor() != nullptr;
                     }});
  }
  steps.push_back({Always, [](F&) { PushKey(SDL_SCANCODE_T); }});
  // Leaves the speech time to run while Observe looks for the sample and the moving mouth.
  Wait(steps, 30);
  steps.push_back({Always, [](F&) {
                     std::error_code ec;
                     // Taken before D is pushed, as the comparison needs the old time. The error
                     // code overload keeps a missing file from throwing; a file missing afterwards
                     // yields the smallest time and fails the check.
                     g_seen.dataBefore = fs::last_write_time(g_work / "data/male.dat", ec);
                     PushKey(SDL_SCANCODE_D);
                   }});
  Wait(steps, 3);
  steps.push_back({Always, [](F&) {
                     std::error_code ec;
                     g_seen.dataAfter = fs::last_write_time(g_work / "data/male.dat", ec);
                     g_seen.shownAgain =
                         Viewer()->GetActorLabel() == "male" && Viewer()->Character().GetActor() != nullptr;
                     Command("Character", "New");
                   }});
  steps.push_back({[](F&) { return Top("NewCharacter") != nullptr; },
                   [](F&) {
                     base::cl_Window* dialog = Top("NewCharacter");
                     base::cl_Window* names = dialog->FindByName("CharacterNames");
                     for (int i = 0; names && i < names->m_value.Count(); ++i)
                       g_seen.freeFolders.append(g_seen.freeFolders.empty() ? "" : " ")
                           .append(names->m_value.ChildAt(i)->FindAttribute("label")->AsCString());
                     // The free folders are noted before one is picked, and the pick must come
                     // before Ok, which acts on the selection.
                     if (names) names->SelectByLabel("buoy", true);
                     Press(dialog, "Ok");
                   }});
  steps.push_back({[](F&) { return Top("SetupCharacter") != nullptr; },
                   [](F&) {
                     auto* setup = dynamic_cast<cl_SetupCharacterDialog*>(Top("SetupCharacter"));
                     if (!setup) return;
                     // Read before Import and without the test choosing anything, so these are the
                     // dialog's own defaults for the folder.
                     g_seen.meshChosen = setup->GetMesh().CStr();
                     g_seen.skeletonChosen = setup->GetSkeleton().CStr();
                     Press(setup, "Import");
                   }});
  steps.push_back({[](F&) { return Top("SetupCharacter") == nullptr; },
                   [](F&) {
                     g_seen.labelsAfterImport = ListedLabels();
                     // Puts the barrel on show first, because the delete command that follows
                     // names no actor and applies to the one shown.
                     Command("Actor", "barrel");
                   }});
  steps.push_back({Always, [](F&) {
                     g_seen.barrelShown =
                         Viewer()->GetActorLabel() == "barrel" && Viewer()->Character().GetActor() != nullptr;
                     Command("Character", "Delete");
                   }});
  steps.push_back({[](F&) { return Top("DialogBox") != nullptr; },
                   [](F&) {
                     base::cl_Window* dialog = Top("DialogBox");
                     // The question is copied before the button is pressed, since the answer
                     // closes the dialog.
                     if (base::cl_Window* text = dialog->FindByName("text")) g_seen.question = text->m_text.CStr();
                     Press(dialog, "button0");
                   }});
  steps.push_back({[](F&) { return Top("DialogBox") == nullptr; },
                   [](F&) {
                     g_seen.labelsAfterDelete = ListedLabels();
                     if (cl_ActorManager* manager = cl_ActorManager::GetInstance())
                       manager->ForEachActor([](cl_Actor& actor) {
                         // Only the first actor visited gets recorded; the empty test skips the
                         // rest. The viewer is compared with this label, so the test fixes no
                         // particular actor.
                         if (g_seen.firstLeft.empty()) g_seen.firstLeft = actor.GetLabel().CStr();
                       });
                     g_seen.shownAfterDelete = Viewer()->GetActorLabel().CStr();
                     g_seen.actorAfterDelete = Viewer()->Character().GetActor() != nullptr;
                   }});
  Wait(steps, 3);  // drawn with the actor now on show
  steps.push_back({Always, [](F&) { PushKey(SDL_SCANCODE_ESCAPE); }});
  // Quits only once the viewer is gone, so an Escape that does not close it stalls the run and
  // fails the test.
  steps.push_back({[](F&) { return Viewer() == nullptr; },
                   [](F&) { base::cl_System::Get()->SetQuit(true); }});
  return steps;
}

TEST(CharacterViewerSession, ShowsSpeaksAndRebuildsTheDefaultActor) {
  demotest::DemoCopy demo;
  g_work = demo.work();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  // Runs the whole program and returns when it has ended, so g_work, g_seen and g_trace must be
  // set before this call.
  EXPECT_EQ(editordrive::RunEditorDemo(demo, kWidth, kHeight, &editordrive::MakeSteppedFrame<ViewerFrame, Steps>), app::EXIT_NORMAL);
  g_trace = nullptr;
  // After a stall the later steps never ran, so the test stops here with the step number and the
  // trace instead of listing follow-on failures.
  ASSERT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  EXPECT_GT(g_seen.colourPixels, 200) << "the figure in colour";
  EXPECT_GT(g_seen.gridPixels, 100) << "the grid";
  EXPECT_EQ(g_seen.walkMode, cl_ViewerCharacter::WALK);
  EXPECT_EQ(g_seen.idleMode, cl_ViewerCharacter::IDLE);
  EXPECT_TRUE(g_seen.skeleton);
  EXPECT_GT(g_seen.yawAfter, g_seen.yawBefore);
  EXPECT_EQ(g_seen.levels, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(g_seen.widths, (std::vector<int>{128, 64, 256})) << "male's textures read at each level";
  EXPECT_TRUE(g_seen.labelKept);
  EXPECT_TRUE(g_seen.sample) << "the speech sample plays";
  EXPECT_TRUE(g_seen.mouthPlaying);
  EXPECT_GT(g_seen.mouthMoved, 1e-3f) << "the lip-sync moves the mouth";
  EXPECT_GT(g_seen.dataAfter, g_seen.dataBefore) << "D writes the data file anew";
  EXPECT_TRUE(g_seen.shownAgain);

  EXPECT_EQ(g_seen.freeFolders, "buoy") << "the one actor folder without an entry";
  EXPECT_EQ(g_seen.meshChosen, "buoy_mesh.xml");
  EXPECT_EQ(g_seen.skeletonChosen, "buoy_skeleton.xml");
  // The comments above the lantern and the barrel stay where they are, so each run of
  // entries between them is sorted on its own.
  EXPECT_EQ(g_seen.labelsAfterImport, "female male lantern barrel buoy") << "added in label order";
  EXPECT_TRUE(g_seen.barrelShown);
  EXPECT_EQ(g_seen.question, "Do you really want to delete the character\n'barrel'?");
  EXPECT_EQ(g_seen.labelsAfterDelete, "female male lantern buoy");
  // These two checks give the comparison below its meaning: two empty labels would also be equal,
  // and so would two that still name the deleted actor.
  EXPECT_NE(g_seen.firstLeft, "");
  EXPECT_NE(g_seen.firstLeft, "barrel");
  EXPECT_EQ(g_seen.shownAfterDelete, g_seen.firstLeft) << "the first actor left is shown";
  EXPECT_TRUE(g_seen.actorAfterDelete);

  // The next start's actor manager reads the imported entry and not the deleted one.
  cl_ActorManager next;
  // The path is relative, so the working folder must still be the demo copy at this point.
  ASSERT_TRUE(next.LoadCharacterList("characters/characters.xml"));
  EXPECT_NE(next.PeekActor("buoy"), nullptr);
  EXPECT_EQ(next.PeekActor("barrel"), nullptr);
  cl_Actor* buoy = next.FindActor("buoy");
  ASSERT_NE(buoy, nullptr);
  // An entry in the list is not enough: the imported actor must also come with a model.
  EXPECT_NE(buoy->model, nullptr) << trace.All();
}

}  // namespace

}  // namespace character_viewer_session_test
