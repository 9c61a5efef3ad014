// Actors: the table read from the character list, records along their parent chains,
// the compiled data files and texture sets byte by byte, the loading tasks in queue
// order, and damaged lists and files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/packed_tree.h"
#include "foundation/resource.h"
#include "foundation/task_scheduler.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor_tasks.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/stage.h"
#include "game/tests/actor_fixture.h"
#include "graphics/animation.h"
#include "graphics/dxt_convert.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "tools/picture_writer.h"

namespace actor_test {

namespace {

using actortest::ActorTest;
using testutil::ReadBytes;
namespace fs = std::filesystem;

// A picture of w x h in one ARGB colour.
void Picture(const std::string& path, int w, int h, uint32_t argb) {
  // The path is relative to the scratch folder that SetUp made current, so a test's pictures land
  // beside the copied demo files.
  picture_writer::WriteTga(path, picture_writer::Picture(w, h, argb));
}

// An actor of textures alone (no mesh, no skeleton).
std::string TextureActor(const char* label, const std::string& textures) {
  // Attributes are written in single quotes here and in the tests' entries; List turns each of
  // them into a double quote before the scanner reads the file.
  return std::string("<Character label='") + label + "'>" + textures + "</Character>";
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // Least significant byte first: the bytes 08 00 04 00 give 0x40008. There is no bounds check, so
  // a caller first makes sure that b holds at least at + 4 bytes.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// ---- the table ------------------------------------------------------------------------

struct DescriptionCase {
  // Becomes the test's suffix through the name lambda of the suite, so it must be unique and made
  // of letters and digits, as GoogleTest demands.
  const char* name;
  // Pasted as it stands into the Character tag after the label, in single quotes like the other
  // entries.
  const char* attributes;
  const char* type;
  bool rotate;
};

// Joins the working folder of ActorTest with a case parameter, so each case runs in a new scratch
// folder with its own list.
class ActorDescriptionTest : public ActorTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(ActorDescriptionTest, TypeAndTurn) {
  const DescriptionCase& c = GetParam();
  cl_ActorManager& m = List(std::string("<Character label='a' ") + c.attributes + "/>");
  // PeekActor looks the entry up without loading it, which the check of `loaded` below relies on;
  // FindActor would load it.
  cl_Actor* a = m.PeekActor("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->type.CStr()), c.type);
  EXPECT_EQ(a->rotate, c.rotate);
  EXPECT_FALSE(a->loaded);
}

// Without needsrotation, occluder and misc do not turn and other types do. A needsrotation of 1
// flips that default: a character gets false, an occluder true. A value of 0 leaves the default
// alone. Types compare by exact case, so "Occluder" is kept as written but counts as one of the
// other types and turns.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActorDescriptionTest,
    ::testing::Values(DescriptionCase{"NoType", "", "character", true},
                      DescriptionCase{"Occluder", "type='occluder'", "occluder", false},
                      DescriptionCase{"Misc", "type='misc'", "misc", false},
                      DescriptionCase{"Animal", "type='animal'", "animal", true},
                      DescriptionCase{"CharacterNeedsRotation", "needsrotation='1'", "character", false},
                      DescriptionCase{"OccluderNeedsRotation", "type='occluder' needsrotation='1'",
                                      "occluder", true},
                      DescriptionCase{"NeedsRotationZero", "needsrotation='0'", "character", true},
                      DescriptionCase{"CaseMatters", "type='Occluder'", "Occluder", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActorTest, DuplicatesKeepTheFirstAndUnsafeLabelsAreLeftOut) {
  // Opened before List, because the complaints about entries are written while the list is being
  // read.
  testutil::TraceCapture trace;
  cl_ActorManager& m = List(
      "<Character label='a' type='misc'/><Character label='a' type='occluder'/>"
      "<Character label='../up'/><Character label='sub/dir'/><Character label=''/>"
      "<Character label='b'/>");
  // Six entries go in and two stay: the first "a" and "b". The second "a" is a duplicate, and
  // "../up", "sub/dir" and the empty label cannot become the name of a file in "data/".
  EXPECT_EQ(m.GetActorCount(), 2u);
  // The first "a" is misc and the second an occluder, so the type shows which of the two was kept.
  EXPECT_EQ(std::string(m.PeekActor("a")->type.CStr()), "misc");
  EXPECT_TRUE(trace.Contains("actor a is listed twice"));
  EXPECT_TRUE(trace.Contains("'../up' cannot name a data file"));
  EXPECT_EQ(cl_ActorManager::GetInstance(), &m);
}

TEST_F(ActorTest, AMissingListLeavesTheTableEmpty) {
  testutil::TraceCapture trace;
  // A manager on the stack instead of List, because List writes a well-formed file and ignores
  // what LoadCharacterList returns.
  cl_ActorManager m;
  EXPECT_FALSE(m.LoadCharacterList("characters/none.xml"));
  EXPECT_EQ(m.GetActorCount(), 0u);
  EXPECT_EQ(m.FindActor("male"), nullptr);
  EXPECT_TRUE(trace.Contains("ERROR: Actor male not found."));
  // Neither element is closed. The entry "a" could be read before the error shows, yet the count
  // must stay 0: a list that fails to parse adds nothing.
  testutil::WriteText("characters/broken.xml", "<Characters><Character label='a'>");
  EXPECT_FALSE(m.LoadCharacterList("characters/broken.xml"));
  EXPECT_EQ(m.GetActorCount(), 0u);
}

TEST_F(ActorTest, GenderAlongTheChain) {
  // "malefactor" shows that the label need not be exactly "male". "femalemale" contains both words
  // and must come out female. "kid" and "girl" say nothing themselves and take the answer of their
  // parent, and "rock" has neither word nor parent, which gives 0.
  cl_ActorManager& m = List(
      "<Character label='female'/><Character label='male'/><Character label='malefactor'/>"
      "<Character label='kid' parent='male'/><Character label='girl' parent='female'/>"
      "<Character label='rock' type='misc'/><Character label='femalemale'/>");
  const std::pair<const char*, int> cases[] = {{"female", -1}, {"male", 1}, {"malefactor", 1}, {"kid", 1},
                                               {"girl", -1},   {"rock", 0}, {"femalemale", -1}};
  for (const auto& [label, gender] : cases) EXPECT_EQ(m.FindActor(label)->GetGender(), gender) << label;
}

TEST_F(ActorTest, ClipsAndSubsetsComeFromTheParent) {
  testutil::TraceCapture trace;
  cl_ActorManager& m = DemoList();
  cl_Actor* female = m.FindActor("female");
  cl_Actor* male = m.FindActor("male");
  ASSERT_NE(female, nullptr);
  ASSERT_NE(male, nullptr);
  ASSERT_NE(female->skeleton.Get(), nullptr) << "she has bones of her own";
  // Her own skeleton has no "walk", so the clip that GetAnimation returns next must have come from
  // the parent.
  EXPECT_EQ(female->skeleton->FindAnimation(base::String("walk")), nullptr);
  base::Animation* walk = female->GetAnimation("walk");
  ASSERT_NE(walk, nullptr);
  // The pointers are compared: the child plays the parent's own clip object, not a copy of it.
  EXPECT_EQ(walk, male->GetSkeleton()->FindAnimation(base::String("walk")));
  EXPECT_NEAR(walk->length, 1.0f, 1e-5f);
  EXPECT_NEAR(walk->rootMotion.z, 120.0f, 0.5f) << "travel along +z, moved out of the keys";

  // Dropped so that the messages checked below can come from the two failed lookups alone.
  trace.Clear();
  base::Animation* missing = female->GetAnimation("juggle");
  // A missing clip is replaced by "idle", looked up along the same parent chain, so callers get
  // something to play. A missing subset has no such substitute and gives null.
  EXPECT_EQ(missing, male->GetSkeleton()->FindAnimation(base::String("idle")));
  EXPECT_TRUE(trace.Contains("Actor female: anim juggle not found, using idle."));
  EXPECT_EQ(female->FindSubset("tail"), nullptr);
  EXPECT_TRUE(trace.Contains("ERROR: subset tail not found for actor female."));
  EXPECT_EQ(female->GetGender(), -1);
}

TEST_F(ActorTest, TheDemoClipsTurnAndStepTheirWay) {
  // Seen from above, clockwise turns the face from +z towards +x (headings grow).
  cl_Actor* male = DemoList().FindActor("male");
  base::cl_Skeleton* skeleton = male->GetSkeleton();
  base::Pose pose;
  // The second value is the expected x of the turned +z axis: +1 after a clockwise quarter turn,
  // -1 after the other.
  const std::pair<const char*, float> turns[] = {{"turn_cw_90", 1.0f}, {"turn_ccw_90", -1.0f}};
  for (const auto& [clip, side] : turns) {
    base::Animation* a = male->GetAnimation(clip);
    ASSERT_NE(a, nullptr) << clip;
    // Reset for each clip, so that bones which the second clip does not move cannot keep values
    // from the first.
    base::ResetPose(pose, skeleton->bones.size());
    // Sampled just before the end. If the turn is even, 0.999 of 90 degrees is 89.91 degrees,
    // whose cosine is about 0.0016, well inside the tolerance of 0.02 below.
    base::AnimationSample(pose, a, a->length * 0.999f);
    skeleton->UpdateHierarchy(pose);
    // Row 2 of the matrix is the direction that local +z takes, so its x and z say where the root
    // faces after the turn.
    const base::Matrix4& root = skeleton->bones[0]->matrix;
    EXPECT_NEAR(root.m[2][0], side, 0.02f) << clip << ": where +z ends up";
    EXPECT_NEAR(root.m[2][2], 0.0f, 0.02f) << clip;
  }
  EXPECT_GT(male->GetAnimation("sidestep_r")->rootMotion.x, 30.0f) << "the right is +x";
  EXPECT_LT(male->GetAnimation("sidestep_l")->rootMotion.x, -30.0f);
  EXPECT_NEAR(male->GetAnimation("run")->rootMotion.z, 280.0f, 0.5f);
  // The importer writes a letter after "_" in capitals, so "Game_Wrist_l" is found as
  // the import names it.
  for (const char* bone :
       {"Game_Hip", "Game_Head", "Game_Ankle_L", "Game_Ankle_R", "Game_Wrist_l", "Game_Wrist_r", "R_Hand"}) {
    base::String name(bone);
    // Applies the importer's naming to the expected name: "Game_Wrist_l" becomes "Game_Wrist_L",
    // while "Game_Ankle_L" stays as it is.
    base::CapitalizeAfterUnderscores(name);
    EXPECT_NE(skeleton->FindBone(name.CStr()), nullptr) << bone;
  }
}

TEST_F(ActorTest, UnloadKeepsMaleAndFemaleAndReadsOthersBackFromTheirFiles) {
  // "dad" uses the male's source files under another label, so it gets a data file of its own and,
  // unlike male and female, is not exempt from the unload.
  cl_ActorManager& m = List(std::string(actortest::kMaleEntry) +
                            "<Character label='female' parent='male'/><Character label='dad'>"
                            "<Mesh file='characters/male/male.xml'/>"
                            "<Skeleton file='characters/male/male_skeleton.xml'/></Character>");
  for (const char* label : {"male", "female", "dad"}) ASSERT_NE(m.FindActor(label), nullptr);
  ASSERT_TRUE(fs::exists("data/dad.dat"));
  // Taken after the three imports, so an equal count at the end of the test proves that bringing
  // dad back converted no picture.
  const unsigned converted = gfx::GetConversionCount();
  m.UnloadActors();
  EXPECT_TRUE(m.PeekActor("male")->loaded);
  EXPECT_TRUE(m.PeekActor("female")->loaded);
  // The unload empties an actor but keeps its entry in the table: the pointer stays valid, and the
  // later FindActor must return the same object filled again.
  cl_Actor* dad = m.PeekActor("dad");
  EXPECT_FALSE(dad->loaded);
  EXPECT_EQ(dad->model, nullptr);
  EXPECT_EQ(dad->skeleton.Get(), nullptr);

  // Started after the first import, so an "Initializing character" found here could only mean that
  // dad was imported a second time.
  testutil::TraceCapture trace;
  ASSERT_EQ(m.FindActor("dad"), dad);
  EXPECT_TRUE(dad->loaded);
  EXPECT_NE(dad->model, nullptr);
  EXPECT_NE(dad->skeleton.Get(), nullptr);
  EXPECT_FALSE(trace.Contains("Initializing character")) << "read from its data file";
  EXPECT_EQ(gfx::GetConversionCount(), converted);
}

TEST_F(ActorTest, AParentsUnloadLeavesItsChildrenWholeAndAParentChainThatComesBackStops) {
  // "kid" has no skeleton of its own and depends on dad's. "a" and "b" name each other as parent,
  // which makes a chain without an end.
  cl_ActorManager& m = List(
      "<Character label='dad'><Skeleton file='characters/male/male_skeleton.xml'/></Character>"
      "<Character label='kid' parent='dad'/>"
      "<Character label='a' parent='b'/><Character label='b' parent='a'/>");
  cl_Actor* kid = m.FindActor("kid");
  // A raw pointer that keeps nothing alive. Using it after the unload is valid only because the
  // kid shares ownership of the skeleton.
  base::cl_Skeleton* held = kid->GetSkeleton();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held, m.PeekActor("dad")->skeleton.Get());
  m.UnloadActors();
  // The dad's skeleton went with his unload; the kid still holds it.
  EXPECT_EQ(m.PeekActor("dad")->skeleton.Get(), nullptr);
  EXPECT_EQ(kid->GetSkeleton(), held);
  // Looks inside the skeleton as well, since an equal pointer alone would not show that its clips
  // are still there.
  EXPECT_NE(held->FindAnimation(base::String("walk")), nullptr);

  testutil::TraceCapture trace;
  cl_Actor* a = m.FindActor("a");
  ASSERT_NE(a, nullptr);
  // Each lookup that walks up the parents must end on the loop from a to b and back, and answer as
  // if nothing was found: null for skeleton, clip and subset, 0 for gender.
  EXPECT_EQ(a->GetSkeleton(), nullptr);
  EXPECT_EQ(a->GetAnimation("walk"), nullptr);
  EXPECT_EQ(a->GetGender(), 0);
  EXPECT_EQ(a->FindSubset("upper"), nullptr);
  EXPECT_TRUE(trace.Contains("its parent chain stops here") || trace.Contains("comes back to"));
}

TEST_F(ActorTest, UnloadKeepsWhatTheStagesCharactersPlay) {
  cl_ActorManager& m = List(
      "<Character label='dad'><Skeleton file='characters/male/male_skeleton.xml'/></Character>"
      "<Character label='kid' parent='dad'/><Character label='other' parent='dad'/>");
  cl_Actor* kid = m.FindActor("kid");
  ASSERT_NE(m.FindActor("other"), nullptr);
  ASSERT_NE(kid->GetAnimation("walk"), nullptr);
  cl_Stage stage;
  auto* c = new cl_Character();
  c->actor = kid;
  stage.characters.push_back(c);
  // UnloadActors spares the actors of the characters on the current stage and the parents of those
  // actors, so the stage must be current during the call.
  SetCurrentStage(&stage);
  m.UnloadActors();
  // Cleared while the stage still exists, so that the global does not go on pointing at a local
  // object after the test.
  SetCurrentStage(nullptr);
  // The kid is on the stage, and its parent with it; the other goes.
  EXPECT_TRUE(kid->loaded);
  EXPECT_TRUE(m.PeekActor("dad")->loaded);
  EXPECT_NE(m.PeekActor("dad")->skeleton.Get(), nullptr);
  // Shows that the stage made the difference: "other" has the same parent and was loaded the same
  // way, but no character uses it.
  EXPECT_FALSE(m.PeekActor("other")->loaded);
}

TEST_F(ActorTest, AParentOfAnotherBoneCountIsRefused) {
  testutil::TraceCapture trace;
  // The importer gives a child with fewer bones its parent's bones: only more bones
  // than the parent's do not fit.
  cl_ActorManager& m = List(
      "<Character label='fig'><Skeleton file='figure/figure_skeleton.xml'/></Character>"
      "<Character label='odd' parent='fig'><Skeleton file='characters/male/male_skeleton.xml'/></Character>");
  cl_Actor* odd = m.FindActor("odd");
  ASSERT_NE(odd, nullptr);
  ASSERT_NE(odd->skeleton.Get(), nullptr);
  // On a refusal there is no parent skeleton at all, so lookups stay within the actor's own bones
  // and clips. That is why "run" is still found below.
  EXPECT_EQ(odd->GetParentSkeleton(), nullptr);
  EXPECT_TRUE(trace.Contains("Cannot set fig as Parent to odd because the Number of Bones is different."));
  EXPECT_EQ(odd->GetSkeleton(), odd->skeleton.Get()) << "the actor keeps its own skeleton";
  EXPECT_NE(odd->GetAnimation("run"), nullptr);
}

// ---- tasks ---------------------------------------------------------------------------------

TEST_F(ActorTest, TasksRunInQueueOrder) {
  cl_ActorManager& m =
      List(std::string(actortest::kMaleEntry) +
           "<Character label='female' parent='male'/>"
           "<Character label='box'><Skeleton file='figure/figure_skeleton.xml'/></Character>");
  uint32_t now = 0;
  // The clock is injected and stays at 0, so the scheduler sees no time pass and the order of work
  // follows from the queue alone.
  base::cl_TaskScheduler scheduler([&now] { return now; });
  base::i_Task* male = CreateLoadCharacterTask("male");
  // Loading through a character task is rated at five times the cost of a plain actor load, which
  // is 1 below.
  EXPECT_EQ(male->m_cost, 5.0f);
  scheduler.AddTask(male);
  scheduler.AddTask(CreateLoadCharacterTask("female"));
  // Begins before the box task is made, because "CreateActorLoadTask for box" is written on
  // creation, while the "Load ..." lines come when the tasks run.
  testutil::TraceCapture trace;
  base::i_Task* load = CreateActorLoadTask("box");
  EXPECT_EQ(load->m_cost, 1.0f);
  EXPECT_TRUE(trace.Contains("CreateActorLoadTask for box"));
  scheduler.AddTask(load);
  // Finds the box already loaded by the task before it and must not load it again.
  scheduler.AddTask(CreateActorLoadTask("box"));
  // Goes through the same queue, so it takes effect after the two loads before it and before the
  // load that follows.
  scheduler.AddTask(CreateActorsUnloadTask());
  scheduler.AddTask(CreateActorLoadTask("box"));
  // An unknown label must end in an error message and let the queue run empty.
  scheduler.AddTask(CreateActorLoadTask("nobody"));
  while (scheduler.HasTasks()) scheduler.Run(1.0f, 0.0f);

  const std::string all = trace.All();
  const size_t male_at = all.find("Load male"), female_at = all.find("Load female");
  ASSERT_NE(male_at, std::string::npos);
  ASSERT_NE(female_at, std::string::npos);
  EXPECT_LT(male_at, female_at);
  // Two loads load once; the unload and the load after it read the file again.
  size_t loads = 0;
  // Counts the loads that ran. The message on creation says "LoadTask for box", which does not
  // contain "Load box", so it is not counted.
  for (size_t at = all.find("Load box"); at != std::string::npos; at = all.find("Load box", at + 1)) ++loads;
  EXPECT_EQ(loads, 2u);
  EXPECT_TRUE(m.PeekActor("box")->loaded);
  EXPECT_TRUE(trace.Contains("ERROR: Actor nobody not found."));
}

// ---- data files -----------------------------------------------------------------------------

TEST_F(ActorTest, TheDataFileLayoutByHand) {
  Picture("characters/skin.tga", 8, 4, 0xFF808080);
  cl_ActorManager& m =
      List(TextureActor("tiny", "<Texture label='skin' file='characters/skin.tga' size='8'/>"));
  ASSERT_NE(m.FindActor("tiny"), nullptr);
  const std::vector<uint8_t> b = ReadBytes("data/tiny.dat");
  // 44 is the 5-byte header plus the 39 bytes of names, flags, level count and three offsets; the
  // texture lists must follow.
  ASSERT_GT(b.size(), 44u);
  EXPECT_EQ(U32(b, 0), 0x40008u);
  EXPECT_EQ(b[4], 1) << "complete";
  // The header is 4 bytes of version and 1 complete flag. Positions in the file's tables count
  // from here, not from the start of the file.
  const uint8_t* body = b.data() + 5;
  // label "tiny", three empty names, no skeleton, no model, texture lists inside.
  const uint8_t names[] = {4, 0, 0, 0, 't', 'i', 'n', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(body, names, sizeof names), 0);
  EXPECT_EQ(U32(b, 5 + 23), 3u) << "N = Debug_Max_LODLevel + 1";
  const uint32_t offsets[3] = {U32(b, 5 + 27), U32(b, 5 + 31), U32(b, 5 + 35)};
  // The table starts at 27 and has three offsets of 4 bytes: 27 + 12 = 39.
  EXPECT_EQ(offsets[0], 39u) << "right after the table";

  // Each offset is where its list begins: reading list i ends where list i + 1 begins.
  base::File file;
  ASSERT_NE(file.OpenVersioned("data/tiny.dat", base::File::READING, 0x40008), 0u);
  const int widths[3] = {8, 4, 2};
  for (int level = 0; level < 3; ++level) {
    // Seek and Tell leave out the 5-byte header, so the stored offset is passed unchanged and the
    // final size check adds 5.
    file.Seek(int32_t(offsets[level]));
    gfx::TextureList list;
    ASSERT_TRUE(list.Read(file)) << level;
    ASSERT_NE(list.Find("skin"), nullptr);
    EXPECT_EQ(list.Find("skin")->GetWidth(), widths[level]) << "halved per level";
    // A texture's name is its source path; the label "skin" is the separate key by which the list
    // finds it.
    EXPECT_EQ(std::string(list.Find("skin")->GetName().CStr()), "characters/skin.tga");
    if (level < 2) {
      EXPECT_EQ(uint32_t(file.Tell()), offsets[level + 1]);
    }
  }
  EXPECT_EQ(size_t(file.Tell()) + 5, b.size()) << "the last list ends the file";
}

TEST_F(ActorTest, ImportsWriteTheSameBytesAndAReadConvertsNothing) {
  DemoList();
  ASSERT_NE(manager->FindActor("male"), nullptr);
  const std::vector<uint8_t> first = ReadBytes("data/male.dat");
  ASSERT_FALSE(first.empty());
  manager->ExportDefaultActor();
  // Equal bytes mean that an import depends on its sources alone; nothing that varies from run to
  // run may get into the file.
  EXPECT_EQ(ReadBytes("data/male.dat"), first) << "an import writes the same file again";

  const unsigned converted = gfx::GetConversionCount();
  // A second manager with nothing loaded. The file from the first import is there now, so
  // FindActor reads it and the conversion count must not move.
  DemoList();
  cl_Actor* male = manager->FindActor("male");
  EXPECT_EQ(gfx::GetConversionCount(), converted);
  ASSERT_NE(male->model, nullptr);
  ASSERT_NE(male->skeleton.Get(), nullptr);
  // The imported mesh is not part of the data file, so a null mesh tells a read actor from an
  // imported one.
  EXPECT_EQ(male->mesh.Get(), nullptr) << "no mesh without an import";
  EXPECT_NE(male->model->textures.Find("texture0"), nullptr);
  EXPECT_EQ(male->GetTextureSize(), 256);
  EXPECT_EQ(std::string(male->GetInfoText().CStr()),
            "Actor: male\nDatFileName: data/male.dat\nMeshFileName: characters/male/male.xml\n"
            "SkeletonFilename: characters/male/male_skeleton.xml\nSkeletonBonesCnt: 33\nTextures:\n"
            " texture0, characters/male/texture0.tga\n");
  // What was read is what was written: the skeleton's record again.
  base::File out;
  // Writes the skeleton that was read into a container of its own, to get its record as plain
  // bytes for the search below.
  ASSERT_EQ(out.OpenVersioned("data/skeleton.bin", base::File::WRITING, 1), 1u);
  EXPECT_TRUE(male->skeleton->WriteCache(out));
  out.CloseComplete(1);
  const std::vector<uint8_t> skeleton = ReadBytes("data/skeleton.bin");
  const std::vector<uint8_t> within(first.begin() + 5, first.end());
  // The 5 header bytes are skipped on both sides, since the two containers have different
  // versions. What is left must occur in the actor's file as one unbroken run.
  EXPECT_NE(std::search(within.begin(), within.end(), skeleton.begin() + 5, skeleton.end()), within.end());
}

struct LevelCase {
  const char* name;
  // The user's CharacterLOD setting, which may be fractional or out of range.
  float option;
  bool separate;
  // The highest level written at import; -1 writes none.
  int maxLevel;
  int expected;  // texture width of the chosen level (64 at level 0); 0: no textures
};

class ActorLevelTest : public ActorTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ActorLevelTest, TheChosenLevel) {
  const LevelCase& c = GetParam();
  // The globals and the option are set before the first List, because the import writes its levels
  // by them and the load then picks one.
  g_LOD_SeparateFilesForCharacters = c.separate;
  g_Debug_Max_LODLevel = c.maxLevel;
  SetCharacterLOD(c.option);
  Picture("characters/skin.tga", 64, 64, 0xFF406080);
  const std::string entry =
      "<Character label='box'><Mesh file='characters/male/male.xml'>"
      "<Material label='Body' texture='skin'/></Mesh>"
      "<Skeleton file='characters/male/male_skeleton.xml'/>"
      "<Texture label='skin' file='characters/skin.tga' size='64'/></Character>";
  // Imported, then read from the file.
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass has a new manager. The first finds no data file and imports; the second finds the
    // file of the first. Both must choose the same level.
    cl_ActorManager& m = List(entry);
    cl_Actor* box = m.FindActor("box");
    ASSERT_NE(box->model, nullptr);
    gfx::cl_Texture* t = box->model->textures.Find("skin");
    // With no levels the model is still there but has no "skin", and the width check must be
    // skipped.
    if (c.expected == 0) {
      EXPECT_EQ(t, nullptr) << pass;
      continue;
    }
    ASSERT_NE(t, nullptr) << pass;
    EXPECT_EQ(t->GetWidth(), c.expected) << pass;
  }
  // The files box_0.dat, box_1.dat and so on exist exactly when separate files are asked for. With
  // maxLevel -1 the loop does not run.
  for (int level = 0; level <= c.maxLevel; ++level)
    EXPECT_EQ(fs::exists("data/box_" + std::to_string(level) + ".dat"), c.separate) << level;
}

// The width is 64 halved once per level. An option of 0.5 gives level 0 and 64; 5.0 is held to
// level 2 and gives 16; -3 is raised to 0. With maxLevel 0 an option of 2 still gives 64.
INSTANTIATE_TEST_SUITE_P(Cases, ActorLevelTest,
                         ::testing::Values(LevelCase{"Half", 0.5f, false, 2, 64},
                                           LevelCase{"One", 1.0f, false, 2, 32},
                                           LevelCase{"FiveInside", 5.0f, false, 2, 16},
                                           LevelCase{"FiveSeparate", 5.0f, true, 2, 16},
                                           LevelCase{"OneSeparate", 1.0f, true, 2, 32},
                                           LevelCase{"Negative", -3.0f, false, 2, 64},
                                           LevelCase{"OnlyLevelZero", 2.0f, false, 0, 64},
                                           LevelCase{"NoLevels", 0.0f, false, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActorTest, ReloadingTexturesTakesTheLevelChosenNowAndKeepsTheSkeleton) {
  g_Debug_Max_LODLevel = 2;
  SetCharacterLOD(0.0f);
  Picture("characters/skin.tga", 64, 64, 0xFF406080);
  cl_ActorManager& m = List(
      "<Character label='box'><Mesh file='characters/male/male.xml'><Material label='Body' texture='skin'/></Mesh>"
      "<Skeleton file='characters/male/male_skeleton.xml'/>"
      "<Texture label='skin' file='characters/skin.tga' size='64'/></Character><Character label='idle'/>");
  cl_Actor* box = m.FindActor("box");
  ASSERT_NE(box->model, nullptr);
  // Kept from before the reloads: characters may hold pointers to this skeleton and its clips, so
  // a reload must leave the same objects in place.
  base::cl_Skeleton* skeleton = box->GetSkeleton();
  const base::Animation* walk = box->GetAnimation("walk");
  struct Case {
    float option;
    // The last step goes from 16 back to 64, which cannot be made from the small texture in
    // memory, so the level has to come from the file again.
    int width;
  } cases[] = {{1.0f, 32}, {2.0f, 16}, {0.0f, 64}};
  for (const Case& c : cases) {
    SetCharacterLOD(c.option);
    ASSERT_TRUE(box->ReloadTextures()) << c.option;
    ASSERT_NE(box->model->textures.Find("skin"), nullptr);
    EXPECT_EQ(box->model->textures.Find("skin")->GetWidth(), c.width) << c.option;
    EXPECT_EQ(box->GetSkeleton(), skeleton);
    EXPECT_EQ(box->GetAnimation("walk"), walk);
  }
  // Nothing to read: nothing changes.
  gfx::cl_Model* model = box->model;
  fs::remove("data/box.dat");
  // The file is gone, so the call reports failure, and the old model must stay in use rather than
  // be dropped first.
  EXPECT_FALSE(box->ReloadTextures());
  EXPECT_EQ(box->model, model);
  EXPECT_FALSE(m.PeekActor("idle")->ReloadTextures()) << "not loaded";
}

TEST_F(ActorTest, ARebuildLeavesTheClipsInUseWhole) {
  // Covers both shapes of actor: "male" with mesh, skeleton and texture, and "dad" with a skeleton
  // alone.
  cl_ActorManager& m = List(std::string(actortest::kMaleEntry) + "<Character label='dad'>"
                            "<Skeleton file='characters/male/male_skeleton.xml'/></Character>");
  for (const char* label : {"male", "dad"}) {
    cl_Actor* actor = m.FindActor(label);
    ASSERT_NE(actor, nullptr);
    // A character on the stage plays this clip while the editor rebuilds the actor.
    const base::Animation* walk = actor->GetAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // Rebuilds the actor from its sources while `walk` still points into the old clips. They must
    // outlive the import, or the next lines would read freed memory.
    actor->Import();
    EXPECT_EQ(std::string(walk->name.CStr()), "walk") << label;
    EXPECT_GT(walk->length, 0.0f) << label;
    EXPECT_NE(actor->GetAnimation("walk"), nullptr) << label;
  }
}

TEST_F(ActorTest, TheEditorsViewerChoosesTheLevelWhileTheEditorIsActive) {
  SetCharacterLOD(2.0f);
  SetCharacterViewerLOD(1);
  // The viewer's choice of 1 is already set but has no say yet.
  EXPECT_EQ(ChooseCharacterLOD(), 2) << "no editor: the user's option";
  GameFrameHooks hooks;
  hooks.isEditorActive = [] { return true; };
  SetGameFrameHooks(hooks);
  cl_GameFrame::Config config;
  config.startup = false;
  {
    // The viewer's level counts only inside this block, where a frame exists and the hook reports
    // an active editor.
    cl_GameFrame frame(config);
    EXPECT_EQ(ChooseCharacterLOD(), 1);
    SetCharacterViewerLOD(7);
    EXPECT_EQ(ChooseCharacterLOD(), 2) << "clamped to Debug_Max_LODLevel";
    SetCharacterViewerLOD(-1);
    EXPECT_EQ(ChooseCharacterLOD(), 0);
  }
  // The hooks are global, so an empty set is put back; otherwise later tests would see an active
  // editor.
  SetGameFrameHooks(GameFrameHooks());
  SetCharacterViewerLOD(0);
  // The user's own setting is still 2: the viewer overrode it for a while without writing to it.
  EXPECT_EQ(GetCharacterLODSetting(), 2);
}

struct ConversionCase {
  const char* name;
  int width, height;
  const char* size;  // the attribute, or null
  uint32_t argb;
  // Expected widths at levels 0, 1 and 2.
  int widths[3];
  const char* fourCC;
};

class ActorConversionTest : public ActorTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ActorConversionTest, SizesAndAlpha) {
  const ConversionCase& c = GetParam();
  Picture("characters/t.tga", c.width, c.height, c.argb);
  // With a null size the attribute is left out altogether, which is a different case from an empty
  // or unusable value.
  const std::string size = c.size ? std::string(" size='") + c.size + "'" : "";
  // Named like the hand-counted actor, so that its table lies where that one's does.
  List(TextureActor("tiny", "<Texture label='t' file='characters/t.tga'" + size + "/>"));
  ASSERT_NE(manager->FindActor("tiny"), nullptr);
  base::File file;
  ASSERT_NE(file.OpenVersioned("data/tiny.dat", base::File::READING, 0x40008), 0u);
  const std::vector<uint8_t> b = ReadBytes("data/tiny.dat");
  for (int level = 0; level < 3; ++level) {
    // For the label "tiny" the offset table begins at 27 of the body, with 4 bytes per level: the
    // offset of level 2 is at 5 + 27 + 8 = 40 in the file.
    file.Seek(int32_t(U32(b, 5 + 27 + 4 * size_t(level))));
    gfx::TextureList list;
    ASSERT_TRUE(list.Read(file));
    const gfx::cl_Texture* t = list.Find("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), c.widths[level]) << level;
    const base::Blob& dds = t->GetFileData();
    // In a DDS file the four-character format code takes bytes 84 to 87, so there must be more
    // than 88 bytes before it is read.
    ASSERT_GT(dds.size, 88u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dds.data) + 84, 4), c.fourCC) << level;
  }
}

// The size sets the longer edge at level 0 and each further level halves it: 64 x 32 with size 32
// gives widths 32, 16, 8. Without a usable size ("1e9" and "-5" count as none) all three levels
// keep the picture's own 32. A picture with alpha 0 throughout is stored as opaque DXT1, while
// alpha 0x80 needs DXT5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActorConversionTest,
    ::testing::Values(
        ConversionCase{"Size512", 64, 64, "512", 0xFF204060, {512, 256, 128}, "DXT1"},
        ConversionCase{"NoSizeKeepsItsOwn", 32, 16, nullptr, 0xFF204060, {32, 32, 32}, "DXT1"},
        ConversionCase{"LongerEdge", 64, 32, "32", 0xFF204060, {32, 16, 8}, "DXT1"},
        ConversionCase{"HostileSizeKeepsItsOwn", 32, 16, "1e9", 0xFF204060, {32, 32, 32}, "DXT1"},
        ConversionCase{"NegativeSizeKeepsItsOwn", 32, 16, "-5", 0xFF204060, {32, 32, 32}, "DXT1"},
        ConversionCase{"AlphaZeroIsNoAlpha", 16, 16, nullptr, 0x00204060, {16, 16, 16}, "DXT1"},
        ConversionCase{"HalfAlphaKeepsIt", 16, 16, nullptr, 0x80204060, {16, 16, 16}, "DXT5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActorTest, LabelsAndTexturesStayPairedAfterAnUnreadableImage) {
  testutil::TraceCapture trace;
  Picture("characters/b.tga", 8, 8, 0xFF00FF00);
  // Three of the four textures drop out: a missing file, one without a label, and a path outside
  // the folder. The good one stands between them, so a label list that ran out of step with the
  // texture list would show up in "b".
  cl_ActorManager& m = List(
      "<Character label='pair'><Mesh file='characters/male/male.xml'><Material label='Body' "
      "texture='b'/></Mesh>"
      "<Skeleton file='characters/male/male_skeleton.xml'/>"
      "<Texture label='a' file='characters/missing.tga'/><Texture file='characters/b.tga'/>"
      "<Texture label='b' file='characters/b.tga'/><Texture label='c' file='../outside.tga'/></Character>");
  cl_Actor* pair = m.FindActor("pair");
  ASSERT_NE(pair->model, nullptr);
  EXPECT_TRUE(trace.Contains("Can't read characters/missing.tga"));
  EXPECT_TRUE(trace.Contains("Character pair has texture without label"));
  EXPECT_TRUE(trace.Contains("Can't read ../outside.tga"));
  EXPECT_EQ(pair->model->textures.Find("a"), nullptr);
  EXPECT_EQ(pair->model->textures.Find("c"), nullptr);
  ASSERT_NE(pair->model->textures.Find("b"), nullptr);
  EXPECT_EQ(std::string(pair->model->textures.Find("b")->GetName().CStr()), "characters/b.tga");
  // The entry without a label names the readable b.tga, so the count shows that it was not stored
  // either.
  EXPECT_EQ(pair->model->textures.Textures().size(), 1u);
}

TEST_F(ActorTest, PathsLeavingTheDataFolderAreRefused) {
  testutil::TraceCapture trace;
  // One path is absolute. The other climbs: "characters/.." is back at the working folder and the
  // next ".." leaves it.
  cl_ActorManager& m = List(
      "<Character label='bad'><Mesh file='/etc/passwd'/><Skeleton file='characters/../../x_skeleton.xml'/>"
      "</Character>");
  cl_Actor* bad = m.FindActor("bad");
  // The actor itself is still found; refusing its files leaves it without model and skeleton.
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->model, nullptr);
  EXPECT_EQ(bad->skeleton.Get(), nullptr);
  EXPECT_TRUE(trace.Contains("mesh /etc/passwd lies outside the data folder"));
  EXPECT_TRUE(trace.Contains("lies outside the data folder"));
  EXPECT_TRUE(IsSafeContentPath("characters/male/male.xml"));
  // Backslashes count as separators, so the same path is accepted in this form, and ".." behind
  // backslashes is caught as well.
  EXPECT_TRUE(IsSafeContentPath("characters\\male\\male.xml"));
  EXPECT_FALSE(IsSafeContentPath("characters\\..\\..\\x"));
  EXPECT_FALSE(IsSafeContentPath("C:\\x"));
  EXPECT_FALSE(IsSafeContentPath(""));
}

TEST_F(ActorTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
  Picture("characters/skin.tga", 8, 8, 0xFF808080);
  const std::string entry = TextureActor("tiny", "<Texture label='skin' file='characters/skin.tga'/>");
  List(entry);
  manager->FindActor("tiny");
  const std::vector<uint8_t> old = ReadBytes("data/tiny.dat");
  ASSERT_FALSE(old.empty());
  Picture("characters/skin.tga", 16, 16, 0xFF102030);  // a changed source

  testutil::TraceCapture trace;
  List(entry);
  // Peeked, not found: FindActor would read the old data file, while the test wants the import
  // itself to run and fail.
  cl_Actor* tiny = manager->PeekActor("tiny");
  // Lets the write fail partway, after some of the file has gone out.
  base::File::InjectWriteFailureAfter(40);
  EXPECT_FALSE(tiny->Import());
  // Switched off before the checks and the next import, which has to succeed.
  base::File::InjectWriteFailureAfter(-1);
  EXPECT_TRUE(trace.Contains("Can't write data/tiny.dat"));
  // The new data goes to "tiny.dat.tmp" first, so a failed write leaves the old file byte for byte
  // as it was, and the temporary file is removed.
  EXPECT_EQ(ReadBytes("data/tiny.dat"), old);
  EXPECT_FALSE(fs::exists("data/tiny.dat.tmp"));

  // A folder that cannot be written: the user cache takes the file, and readers find it.
  fs::remove("data/tiny.dat");
  fs::permissions("data", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  // Root may write in spite of the permissions, so what follows is checked only if the folder
  // really refuses.
  const bool folderLocked = ::access("data", W_OK) != 0;  // not for root
  EXPECT_TRUE(tiny->Import());
  // Restored at once, so that the checks can look into the folder and the scratch folder can be
  // removed afterwards.
  fs::permissions("data", fs::perms::owner_all, fs::perm_options::replace);
  if (folderLocked) {
    EXPECT_FALSE(fs::exists("data/tiny.dat"));
    // Readers ask for the same "data/" name and get the copy in the user cache, which SetUp placed
    // inside the scratch folder.
    EXPECT_FALSE(base::FindCompleteContainer("data/tiny.dat", 0x40008).IsEmpty());
  }
}

// ---- damaged files ------------------------------------------------------------------------

TEST_F(ActorTest, EveryCutOfADataFileIsImportedAgain) {
  Picture("characters/skin.tga", 8, 8, 0xFF808080);
  const std::string entry =
      "<Character label='box'><Mesh file='figure/figure.xml'><Material label='Cloth' texture='skin'/>"
      "<Material label='Skin' texture='skin'/></Mesh><Skeleton file='figure/figure_skeleton.xml'/>"
      "<Texture label='skin' file='characters/skin.tga'/></Character>";
  List(entry);
  ASSERT_NE(manager->FindActor("box"), nullptr);
  const std::vector<uint8_t> whole = ReadBytes("data/box.dat");
  ASSERT_GT(whole.size(), 100u);

  // Cut at every length (in strides over the long records), complete flag set.
  std::vector<size_t> cuts;
  // Every length from 5 to 63 covers the header's end, names, flags and tables byte by byte. It
  // starts at 5 because the complete flag at index 4 has to exist.
  for (size_t n = 5; n < 64; ++n) cuts.push_back(n);
  // The stride keeps this to 40 further cuts at most: a file of 1000 bytes is cut every 26.
  for (size_t n = 64; n < whole.size(); n += whole.size() / 40 + 1) cuts.push_back(n);
  testutil::TraceCapture trace;
  for (size_t n : cuts) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    // The flag claims that the file is complete, so the reader has to notice the missing bytes
    // while reading the records.
    cut[4] = 1;
    testutil::WriteBytes("data/box.dat", cut);
    List(entry);
    cl_Actor* box = manager->FindActor("box");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->model, nullptr) << n;
    const std::vector<uint8_t> again = ReadBytes("data/box.dat");
    // Gives the index of the first difference. This form of mismatch stops at the end of the
    // shorter file, so a file that is still cut gives its own length, not the whole one.
    const size_t differ =
        size_t(std::mismatch(again.begin(), again.end(), whole.begin(), whole.end()).first - again.begin());
    ASSERT_EQ(differ, whole.size()) << "imported and written again after a cut at " << n << " of "
                                    << whole.size() << "; now " << again.size();
  }
  EXPECT_TRUE(trace.Contains("importing box again"));
}

TEST_F(ActorTest, CountsAndOffsetsBeyondTheFileAreDamage) {
  Picture("characters/skin.tga", 8, 8, 0xFF808080);
  const std::string entry = TextureActor("tiny", "<Texture label='skin' file='characters/skin.tga'/>") +
                            "<Character label='big'><Mesh file='figure/figure.xml'/></Character>";
  List(entry);
  manager->FindActor("tiny");
  const std::vector<uint8_t> whole = ReadBytes("data/tiny.dat");
  struct Patch {
    size_t at;
    uint32_t value;
  };
  // Positions count from the 5-byte header. In order: the label's length, the length of the first
  // empty name, a skeleton flag that is neither 0 nor 1, the level count, a first offset far past
  // the end, a first offset of 3 that points back into the names before the table, and another
  // version number.
  const Patch patches[] = {{5, 0xFFFFFFF0u},      {5 + 8, 0x7FFFFFFFu},  {5 + 20, 0x02u},
                           {5 + 23, 0x10000000u}, {5 + 27, 0xFFFFFF00u}, {5 + 27, 3u},
                           {0, 0x40007u}};
  testutil::TraceCapture trace;
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = whole;
    // The flag is a single byte. A four-byte patch at 20 would also change the two flags after it
    // and the first byte of the level count.
    if (p.at == 5 + 20)
      bad[p.at] = uint8_t(p.value);  // the skeleton flag
    else
      for (int i = 0; i < 4; ++i) bad[p.at + size_t(i)] = uint8_t(p.value >> (8 * i));
    testutil::WriteBytes("data/tiny.dat", bad);
    List(entry);
    ASSERT_NE(manager->FindActor("tiny"), nullptr);
    // The damage must lead to a new import, which puts the original bytes back.
    EXPECT_EQ(ReadBytes("data/tiny.dat"), whole) << "patched at " << p.at;
  }
  // A file holding another actor is not read as this one.
  fs::copy_file("data/tiny.dat", "data/big.dat", fs::copy_options::overwrite_existing);
  trace.Clear();
  List(entry);
  // "big" has not been loaded before, so the copied file is the first one found under its name.
  // The label inside says "tiny", which gives it away.
  ASSERT_NE(manager->FindActor("big"), nullptr);
  EXPECT_TRUE(trace.Contains("it holds another actor"));
}

// ---- the demo's content and the guide ---------------------------------------------------

TEST(ActorContent, NoSceneSharesAnActorsLabel) {
  // Compiled scenes and actors share "data/", and names match without regard to case.
  auto lower = [](std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The repository's own data, not a scratch copy; this test does without the fixture and changes
  // nothing.
  const fs::path data = fs::path(QUARVEL_SOURCE_DIR) / "data";
  base::PackedTree list;
  ASSERT_TRUE(base::PackedTree::LoadXml(list, (data / "characters/characters.xml").c_str()));
  std::vector<std::string> actors;
  for (base::PackedTree::Node node : base::EntryChildren(list.Root()))
    actors.push_back(lower(base::EntryAttribute(node, "label").CStr()));
  // Pins the demo's labels in list order, so adding an actor means updating this line.
  EXPECT_EQ(actors, (std::vector<std::string>{"male", "female", "lantern", "barrel"}));
  for (const auto& entry : fs::directory_iterator(data / "Scenes")) {
    const std::string scene = lower(entry.path().filename().string());
    EXPECT_EQ(std::count(actors.begin(), actors.end(), scene), 0) << scene;
    // Nor an actor's texture set, "<label>_<level>.dat".
    const size_t cut = scene.rfind('_');
    // True if the part after the last "_" is digits and not empty. A scene "male_2" is cut into
    // "male" and "2" and refused, as it would collide with the male's texture set for level 2.
    const bool level = cut != std::string::npos && cut + 1 < scene.size() &&
                       scene.find_first_not_of("0123456789", cut + 1) == std::string::npos;
    EXPECT_FALSE(level && std::count(actors.begin(), actors.end(), scene.substr(0, cut))) << scene;
  }
}

TEST_F(ActorTest, TheGuidesExampleEntryLoads) {
  // Read by its full path, since the working folder is the scratch folder here.
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/docs/making-a-game.md");
  const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t section = guide.find("## Actors");
  ASSERT_NE(section, std::string::npos);
  // Searched from the "## Actors" heading on, so that an earlier mention of the tag in the guide
  // is not taken for the example.
  const size_t from = guide.find("<Characters>", section), to = guide.find("</Characters>", section);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The closing tag has 13 characters; adding them takes it into the copied text.
  testutil::WriteText("characters/guide.xml", guide.substr(from, to + 13 - from));
  // The sailor's sources: the demo's male under his name.
  for (const char* file : {"male.xml", "male_skeleton.xml", "male_event.xml", "texture0.tga"}) {
    std::string name = file;
    // A leading "male" is replaced: "male_skeleton.xml" becomes "sailor_skeleton.xml", while
    // "texture0.tga" keeps its name.
    if (name.rfind("male", 0) == 0) name = "sailor" + name.substr(4);
    fs::create_directories("characters/sailor");
    fs::copy_file(std::string("characters/male/") + file, "characters/sailor/" + name);
  }
  // Made directly instead of through List, which would wrap the text in a second Characters
  // element and change its quotes.
  manager = std::make_unique<cl_ActorManager>();
  ASSERT_TRUE(manager->LoadCharacterList("characters/guide.xml"));
  cl_Actor* sailor = manager->FindActor("sailor");
  ASSERT_NE(sailor, nullptr);
  EXPECT_EQ(std::string(sailor->parentLabel.CStr()), "male");
  ASSERT_NE(sailor->model, nullptr);
  EXPECT_NE(sailor->model->textures.Find("texture0"), nullptr);
  ASSERT_NE(sailor->GetAnimation("walk"), nullptr);
  // The sailor's sources are copies of the male's, so the walk must cover the same 120 units along
  // +z.
  EXPECT_NEAR(sailor->GetAnimation("walk")->rootMotion.z, 120.0f, 0.5f);
  EXPECT_EQ(sailor->GetTextureSize(), 256);
  EXPECT_TRUE(fs::exists("data/sailor.dat"));
}

}  // namespace

}  // namespace actor_test
