// Every row of the game and sound native tables, called by a script that the real
// compiler builds from the rows, on a session in the demo's harbour with the hero and
// the keeper: with the row's sample arguments, with none, with each argument of the
// wrong kind (a string for a number, a number for a string, nil, a structure, an array)
// and with one too many. Argument reports name the argument that was wrong; every
// script ends; the game still saves and loads afterwards. A new row is called without
// touching this file.
#include <regex>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/scene_layer_kinds.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/native_tables.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "testing/data_copy.h"

namespace native_table_test {

namespace {

namespace fs = std::filesystem;
using gameapi::NativeRow;
using sessiontest::SessionTest;
using sessiontest::TakeSaid;

std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : ", ") + arg;
  return out;
}

// One call of the script: its native, its arguments, and which argument (counted from
// 1) is of the wrong kind, 0 for none.
struct Call {
  const NativeRow* row;
  std::string args;
  int wrong;
};

std::vector<Call> CallsOf(const NativeRow& row) {
  const std::vector<std::string> sample = gameapi::SampleArguments(row);
  std::vector<Call> calls = {{&row, row.sample, 0}, {&row, "", 0}};
  std::vector<std::string> more = sample;
  more.push_back("1");
  calls.push_back({&row, Join(more), 0});
  for (size_t i = 0; i < sample.size(); ++i) {
    const bool text = sample[i][0] == '"';
    for (const char* other : {text ? "1" : "\"x\"", "none", "st", "arr"}) {
      std::vector<std::string> args = sample;
      args[i] = other;
      calls.push_back({&row, Join(args), int(i) + 1});
    }
  }
  return calls;
}

std::vector<const NativeRow*> AllRows() {
  std::vector<const NativeRow*> rows;
  for (std::span<const NativeRow> table : {gameapi::GameNativeTable(), gameapi::SoundNativeTable()})
    for (const NativeRow& row : table) rows.push_back(&row);
  return rows;
}

class NativeTableTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    fs::create_directories(dir.path() / "user");
    WriteContent(
        "<GameState><Missions CurrentScene=\"\" CurrentSceneFile=\"\"/><Values/><Scenes/></GameState>",
        "<Tokens><brass_key weight=\"2\"/></Tokens>", "<SceneObjects><HotSpotList/></SceneObjects>");
    session->LoadInitialGameState();
    for (const char* part : {"characters", "figure", "props", "particles", "pictures", "Scenes/demo"})
      datacopy::CopyDataPart(part, part, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The house as a bare room: transits there stay quick.
    stagetest::WriteScene("house", "<Locators><Locator label=\"entry\" x=\"0\" z=\"0\"/></Locators>");
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    fs::create_directories("scripts/menu");
    testutil::WriteText("scripts/menu/hud.cis", "function OnSceneLeave() {}\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("menu/hud.cis", true));
    cl_GameFrame::Config config;
    config.startup = false;
    frame = new cl_GameFrame(config);
    RegisterGameScriptFunctions(CSS::GetContext());
    ASSERT_TRUE(session->ChangeScene("demo"));
    RunTasks();
    ASSERT_NE(session->stage, nullptr);
    ASSERT_TRUE(session->stage->AddCharacter("male", "hero", true));
    ASSERT_TRUE(session->stage->AddCharacter("female", "keeper", true));
    session->stage->SetPlayerCharacter("hero");
    TakeSaid();
  }
  void TearDown() override {
    CSS::GetContext().StopAllThreads();
    if (session) session->actionMgr.Reset();
    frame.Reset();
    if (session) session->DeleteStage();
    // The light natives were called with every kind of argument: the scales the stage
    // draws with are the program's and go back to their defaults.
    GetStageLightSettings() = StageLightSettings();
    g_DynamicLightColorScale = g_DynamicLightSizeScale = 1.0f;
    SessionTest::TearDown();
  }
  void RunTasks() {
    for (int i = 0; i < 100 && frame->HasLoadingTasks(); ++i) frame->GetScheduler().Run(1.0f, 0.0f);
  }
  void Frame(float dt) {
    CSS::GetContext().UpdateThreads(dt);
    if (session->stage) session->stage->Update(dt);
    session->actionMgr.Update(dt);
  }
  std::vector<std::string> StageLabels() const {
    std::vector<std::string> labels;
    for (const char* label : {"hero", "keeper"})
      if (session->stage && session->stage->FindCharacter(label)) labels.push_back(label);
    return labels;
  }

  ahead::tRefPtr<cl_GameFrame> frame;
};

TEST(NativeTable, HoldsEachNativeOnceAndBindsEveryRowAsItsOwn) {
  EXPECT_EQ(gameapi::GameNativeTable().size(), 184u);
  EXPECT_EQ(gameapi::SoundNativeTable().size(), 38u);
  CSS::Context context;
  RegisterGameScriptFunctions(context);
  std::set<std::string> names;
  CSS::BinCode* natives = context.GetNatives();
  ASSERT_NE(natives, nullptr);
  for (const NativeRow* row : AllRows()) {
    SCOPED_TRACE(row->name);
    EXPECT_TRUE(names.insert(row->name).second) << "named twice";
    const CSS::Var* cell = natives->Members().FindMember(row->name);
    ASSERT_NE(cell, nullptr);
    ahead::tRefPtr<CSS::NativeFunction> made(row->make());
    const ahead::RefObj* bound = cell->GetBindObject();
    ASSERT_NE(bound, nullptr);
    const CSS::NativeFunction& own = *made;
    EXPECT_EQ(typeid(*bound), typeid(own)) << "bound by another row or another binder";
    EXPECT_EQ(row->list, typeid(own) == typeid(gameapi::ListNative));
    EXPECT_EQ(gameapi::FindNativeRow(row->name), row);
    // The reference shows the signature in a table cell: its own name, and no bar.
    const std::string signature = row->signature;
    EXPECT_NE(signature.find(std::string(" ") + row->name + "("), std::string::npos) << signature;
    EXPECT_EQ(signature.find('|'), std::string::npos) << signature;
  }
  EXPECT_EQ(gameapi::FindNativeRow("Debugout"), nullptr) << "the library's own";
}

TEST_F(NativeTableTest, EveryNativeTakesGoodBadMissingAndExtraArgumentsAndTheGameStillSaves) {
  std::vector<Call> calls;
  for (const NativeRow* row : AllRows())
    for (const Call& call : CallsOf(*row)) calls.push_back(call);
  std::string source;
  for (size_t i = 0; i < calls.size(); ++i)
    source +=
        "function c" + std::to_string(i) +
        "() { auto none; auto arr; SetSize(arr, 2); arr[0] = \"a\"; arr[1] = \"b\"; struct st; st.x = 1; "
        "struct obj; " +
        calls[i].row->name + "(" + calls[i].args + "); }\n";
  testutil::WriteText("scripts/table.cis", source);
  ASSERT_TRUE(CSS::GetContext().CompileFile("table.cis", true)) << ::testing::PrintToString(TakeSaid());

  // Each call starts on a thread of its own, so that one that waits holds up no other;
  // its arguments are read before Start returns, so the reports belong to it.
  const std::regex report("(wrong|invalid) parameter (-?[0-9]+)");
  std::vector<ahead::tRefPtr<CSS::Thread>> threads;
  std::set<std::string> reporting;
  for (size_t i = 0; i < calls.size(); ++i) {
    testutil::TraceCapture trace;
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    thread->Start("table", ("c" + std::to_string(i)).c_str());
    threads.push_back(thread);
    std::string said = trace.All();
    for (const std::string& line : TakeSaid()) said += line + "\n";
    const Call& call = calls[i];
    int first = 0;  // the lowest argument number reported
    for (std::sregex_iterator it(said.begin(), said.end(), report), end; it != end; ++it) {
      const bool listText = (*it)[1] == "wrong";
      EXPECT_EQ(listText, call.row->list) << call.row->name << "(" << call.args << "): " << said;
      const int number = std::stoi((*it)[2]);
      if (first == 0 || number < first) first = number;
    }
    // The wrong argument is the first one reported (an option list may then misread the
    // rest); good arguments report nothing.
    if (first != 0 && call.wrong > 0) {
      EXPECT_EQ(first, call.wrong) << call.row->name << "(" << call.args << "): " << said;
      reporting.insert(call.row->name);
    } else if (first != 0 && call.args == call.row->sample) {
      ADD_FAILURE() << call.row->name << "(" << call.args << ") reported good arguments: " << said;
    }
  }
  // The getters' texts reach the author from list-form natives that check their kinds.
  for (const char* name :
       {"AttachParticle", "SetLayerState", "Fade", "SFXPlaySound", "WalkTo", "RunTextureStrip"})
    EXPECT_TRUE(reporting.count(name)) << name;

  // No script waits for ever: a minute of game time ends them all.
  std::set<std::string> waiting;
  for (int frames = 0; frames <= 600; frames += 10) {
    waiting.clear();
    for (size_t i = 0; i < threads.size(); ++i) {
      const int32_t state = threads[i]->GetState();
      if (state == CSS::Thread::kRunning || state == CSS::Thread::kWaiting ||
          state == CSS::Thread::kSuspended)
        waiting.insert(std::string(calls[i].row->name) + "(" + calls[i].args + ")");
    }
    if (waiting.empty()) break;
    for (int i = 0; i < 10; ++i) Frame(0.1f);
  }
  EXPECT_TRUE(waiting.empty()) << ::testing::PrintToString(waiting);

  // Queued scene changes and loads end first; then a save and its load.
  RunTasks();
  ASSERT_NE(session->stage, nullptr);
  // A transit may have taken the game indoors, without the scene script that brings the
  // two in: they come along, so that the savegame has them to keep.
  for (const auto& [label, actor] : {std::pair{"hero", "male"}, std::pair{"keeper", "female"}})
    if (!session->stage->FindCharacter(label)) session->stage->AddCharacter(actor, label, true);
  session->needsSave = true;
  const std::vector<std::string> before = StageLabels();
  EXPECT_EQ(before, (std::vector<std::string>{"hero", "keeper"}));
  EXPECT_EQ(session->Save("after", "After the table"), cl_Session::SAVE_WRITTEN);
  EXPECT_TRUE(session->LoadSavegame("after"));
  RunTasks();
  ASSERT_NE(session->stage, nullptr);
  EXPECT_EQ(StageLabels(), before);
}

}  // namespace

}  // namespace native_table_test
