// The cutscene editor's "ScriptPlay" from stopped over the demo harbour: a 120 s
// cutscene of four demo characters walking and waiting, measured at a step of 1/60 s
// (the run to its end, then started again), against a plain loop in the same run that
// makes the same UpdateThreads and cl_Session::Update calls on the same preview until
// the same function ends. x_of_plain_loop is our time over the plain loop's;
// script_over_wall is the script time the measure covers per second of wall time.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "bench/stage_frame.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "editor/cutscene_editor_panel.h"
#include "editor/editor_state.h"
#include "editor/toolkit/system_gui.h"
#include "game/actor_manager.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/game_natives.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr float kFrame = 1.0f / 60.0f;

// Four walkers and a clock of 40 waits of 3 s: 120 s of script time.
const char* const kCutscenes =
    "\nfunction bench_InitCharacter()\n{\n"
    "\tAddCharacter(\"a\",\"male\",\"start\")\n"
    "\tAddCharacter(\"b\",\"female\",\"keeper_a\")\n"
    "\tAddCharacter(\"c\",\"male\",\"keeper_b\")\n"
    "\tAddCharacter(\"d\",\"female\",\"door\")\n"
    "}\n\nfunction bench_InitValues()\n{\n}\n\n"
    "function bench()\n{\n"
    "\tint i = 0;\n"
    "\twhile (i < 40) {\n"
    "\t\tif (i % 2 == 0) {\n"
    "\t\t\tWalkToNoWait(\"a\", \"keeper_b\");\n"
    "\t\t\tWalkToNoWait(\"b\", \"door\");\n"
    "\t\t\tWalkToNoWait(\"c\", \"start\");\n"
    "\t\t\tWalkToNoWait(\"d\", \"keeper_a\");\n"
    "\t\t} else {\n"
    "\t\t\tWalkToNoWait(\"a\", \"start\");\n"
    "\t\t\tWalkToNoWait(\"b\", \"keeper_a\");\n"
    "\t\t\tWalkToNoWait(\"c\", \"keeper_b\");\n"
    "\t\t\tWalkToNoWait(\"d\", \"door\");\n"
    "\t\t}\n"
    "\t\tSleep(3.0);\n"
    "\t\ti = i + 1;\n"
    "\t}\n}\n";

struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem("cutscene_preview", 1280, 720) {
    if (!ok) return;
    bench::PrepareDemoStage(folder, {"characters", "Scenes", "particles", "pictures", "Shader", "xml", "editor"});
    fs::create_directories(folder / "scripts/System");
    std::ofstream(folder / "scripts/System/editor_cutscenes.cis", std::ios::binary) << kCutscenes;
    // The scene script's "action" property runs here as in the game.
    std::error_code ec;
    fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/scripts/property.cis", folder / "scripts/property.cis",
             fs::copy_options::overwrite_existing, ec);
    old = fs::current_path();
    fs::current_path(folder);
    ok = actors.LoadCharacterList("characters/characters.xml");
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    CSS::GetContext().Init(new CSS::Compiler, [](const char* text) { std::fprintf(stderr, "%s\n", text); },
                           nullptr);
    RegisterGameScriptFunctions(CSS::GetContext());
    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    editor = new cl_Editor();
    ok = ok && editor->OpenScene("demo");
    if (!ok) return;
    panel = new cl_CutsceneEditorPanel();
    root->AddChild(panel);
    panel->Open();
    // The mean frame time becomes the fast runs' step.
    for (int i = 0; i < 10; ++i) panel->Update(kFrame);
    Send("InitScript", "bench_InitCharacter");
    ok = panel->GetStage() && panel->GetStage()->characters.size() == 4;
  }
  ~Setup() {
    if (root) root->DeleteChildren();
    if (editor) editor->DeleteScene();  // its textures go before the device
    editor = nullptr;
    cl_SystemGUI::SetDefault(nullptr);
    fs::current_path(old);
  }
  void Send(const char* name, const char* function) {
    base::Variant e;
    e.SetElement(name);
    e.Attribute("ScriptFile")->SetString("System/editor_cutscenes.cis");
    e.Attribute("ScriptFunction")->SetString(function);
    panel->OnEvent(e);
  }
  // The plain loop: the function on a thread as the scene script, stepped to its end.
  void PlainRun() {
    cl_Session* session = panel->GetSession();
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    if (!thread->Start(cl_CutsceneEditorPanel::kModule, "bench")) return;
    session->actionMgr.StartSceneScript(thread.Get());
    thread = nullptr;
    const float step = panel->GetStep();
    while (session->actionMgr.IsSceneScriptRunning()) {
      CSS::GetContext().UpdateThreads(step);
      session->Update(1.0f, step);
    }
  }

  fs::path old;
  cl_ActorManager actors;
  std::unique_ptr<cl_SystemGUI> root;
  ahead::tRefPtr<cl_Editor> editor;
  cl_CutsceneEditorPanel* panel = nullptr;  // the root's
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_CutscenePlay(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device, demo scene or preview characters");
    return;
  }
  double ours = 0, peer = 0, scriptSeconds = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool runOurs = (turn == 0) == oursFirst;
      // Both start from the cast's places with nothing running.
      s.Send("ScriptRewind", "bench");
      const float before = s.panel->GetScriptTime();
      const auto start = Clock::now();
      if (runOurs)
        s.Send("ScriptPlay", "bench");
      else
        s.PlainRun();
      (runOurs ? ours : peer) += bench::MsSince(start);
      if (runOurs) scriptSeconds += double(s.panel->GetScriptTime() - before);
      s.Send("ScriptStop", "bench");
    }
    oursFirst = !oursFirst;
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["plain_loop_ms"] = peer / n;
  state.counters["x_of_plain_loop"] = ours / peer;
  state.counters["script_over_wall"] = scriptSeconds / (ours / 1000.0);
  state.counters["run_length_s"] = s.panel->GetRunLength();
}
BENCHMARK(BM_CutscenePlay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
