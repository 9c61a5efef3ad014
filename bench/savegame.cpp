// Quicksave and load check of a generated game (5 000 values, 200 hotspot entries, 20
// characters of which half hang on another; the preview made beforehand) in a temporary
// user folder, against pugixml serialising and parsing the same document with the same
// three-file write through sys::AtomicFile, interleaved in one run. Counter
// "x_of_pugixml": our median time over pugixml's (the goal: at most 2.0).
#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/savegame.h"
#include "game/session.h"
#include "game/stage.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"

namespace {

namespace fs = std::filesystem;

// Takes the vector by value, so sorting leaves the caller's samples in order. The vector must not
// be empty. With an even count the upper of the two middle values is returned: 30 samples give
// index 15, the 16th smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Members are destroyed in reverse order, after the destructor's body: session first, then stage,
// actors and system. The stage therefore has to stay declared before the session that points at
// it.
struct Game {
  fs::path folder;
  base::cl_System system;
  cl_ActorManager actors;
  cl_Stage stage;
  cl_Session session;
  bool ok = false;
  ~Game() {
    // Cleared first, so that the session's own teardown finds no stage to reach through this
    // pointer.
    session.stage = nullptr;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

void WriteText(const fs::path& path, const std::string& text) { sys::WriteFileAtomic(path.string(), text); }

// Builds the game on the first call and hands back the same object afterwards. ok turns true only
// when the last step, a real save, succeeds.
Game& Setup() {
  static Game game;
  // A folder that is already set marks an earlier attempt, so a setup that failed is not run again
  // over half-built state.
  if (game.ok || !game.folder.empty()) return game;
  base::SetTraceOutput([](const char*) {});
  // The process id keeps two runs at the same time out of each other's folder.
  game.folder = fs::temp_directory_path() / ("quarvel_bench_savegame_" + std::to_string(getpid()));
  for (const char* sub : {"data", "characters", "Scenes/quay", "scripts/scenes", "user"})
    fs::create_directories(game.folder / sub);
  // The relative paths below, for writing and for loading, all resolve against this folder, so
  // this has to come before them.
  fs::current_path(game.folder);
  WriteText("characters/characters.xml",
            "<Characters><Character label=\"walker\" type=\"character\"/><Character label=\"prop\" "
            "type=\"handheld\"/></Characters>");
  WriteText("Scenes/quay/ProjectFile.xml", "<Project name=\"quay\" w=\"1280\" h=\"720\"/>");
  WriteText("scripts/scenes/quay.cis", "function OnAlphaHack() { }\n");
  base::cl_System::SetUserFolder((game.folder / "user").c_str());
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  CSS::GetContext().Init(
      new CSS::Compiler, [](const char*) {}, nullptr);
  game.actors.LoadCharacterList("characters/characters.xml");
  game.stage.LoadScene("quay");

  TiXmlDocument& state = *game.session.gameState;
  state.Parse("<GameState><Missions CurrentScene=\"quay\" GameTime=\"~f_61.5\"/></GameState>");
  char path[64], value[32];
  for (int i = 0; i < 5000; ++i) {
    // 250 values share a parent, which spreads the 5000 over Values0 to Values19; value 251 lands
    // in Values1/value_251.
    std::snprintf(path, sizeof path, "Values%d/value_%d", i / 250, i);
    // The three kinds of text take turns: 0 gives ~i_0, 1 gives ~f_1.25 and 2 gives ~s_text 2.
    std::snprintf(value, sizeof value, i % 3 == 0 ? "~i_%d" : i % 3 == 1 ? "~f_%d.25" : "~s_text %d", i);
    base::XmlSetPathString(state, path, value);
  }
  for (int i = 0; i < 200; ++i) {
    // Twenty spots go to each of ten scenes, so spot 45 is under scene2.
    std::snprintf(path, sizeof path, "Objects/HotSpotList/scene%d/spot_%d/state", i / 20, i);
    base::XmlSetPathString(state, path, i % 2 ? "~i_1" : "~i_0");
  }
  for (int i = 0; i < 20; ++i) {
    const std::string label = "figure_" + std::to_string(i);
    cl_Character* c = game.stage.AddCharacter(i % 2 ? "prop" : "walker", label.c_str(), true);
    // Returning here leaves ok false, and the benchmark then reports an error instead of timing a
    // smaller game.
    if (!c) return game;
    c->locator.position = Vector3(float(i) * 10.0f, 0.0f, float(i));
    if (i % 2) game.stage.SetAttachment(c, true);
  }
  game.session.stage = &game.stage;
  game.session.SetGameProperty("visited", 1, true);
  game.session.preview.Create(320, 180);
  // Besides proving that saving works, this save leaves the three files that the peer's data is
  // read from.
  game.ok = game.session.Save("bench", "Bench") == cl_Session::SAVE_WRITTEN;
  return game;
}

// The peer: the same three files through AtomicFile, the ".xml" by pugixml.
bool PeerSave(const pugi::xml_document& document, const std::string& info, const std::string& bmp) {
  // The serialising is done here, inside the timed call, because our side also turns its document
  // into text on each save.
  std::ostringstream out;
  document.save(out, "    ", pugi::format_default, pugi::encoding_utf8);
  const std::string xml = out.str();
  sys::AtomicFile files[3];
  const std::string* bytes[3] = {&bmp, &info, &xml};
  const char* extensions[3] = {".bmp", ".info", ".xml"};
  // No file is committed until all three have been opened, written and finished, so a failure in
  // this loop returns before the first Commit.
  for (int i = 0; i < 3; ++i)
    if (!files[i].Open(SavegamePath("peer", extensions[i]).CStr()) ||
        !files[i].Write(bytes[i]->data(), bytes[i]->size()) || !files[i].Finish())
      return false;
  for (auto& f : files)
    if (!f.Commit()) return false;
  return true;
}

bool PeerCheck() {
  std::string text;
  if (!sys::ReadWholeFile(SavegamePath("peer", ".xml").CStr(), text)) return false;
  pugi::xml_document document;
  // pugixml returns null handles for missing nodes, and a missing attribute reads as 0, so a
  // document without the savegame element fails the version comparison rather than crashing.
  return document.load_buffer(text.data(), text.size()) &&
         document.first_child().child("savegame").attribute("version").as_int() == kSavegameVersion;
}

void BM_QuicksaveAndCheck(benchmark::State& state) {
  Game& game = Setup();
  if (!game.ok) {
    state.SkipWithError("the generated game could not be saved");
    return;
  }
  std::string info, bmp, xml;
  // The peer writes back the very bytes our save produced for the .info and .bmp files, so both
  // sides store equal contents there.
  sys::ReadWholeFile(SavegamePath("bench", ".info").CStr(), info);
  sys::ReadWholeFile(SavegamePath("bench", ".bmp").CStr(), bmp);
  sys::ReadWholeFile(SavegamePath("bench", ".xml").CStr(), xml);
  pugi::xml_document peerDocument;
  // Parsed once outside the loop, so PeerSave is charged for serialising and writing but not for
  // building its tree.
  peerDocument.load_buffer(xml.data(), xml.size());
  std::vector<double> ours, peer;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const bool saved = game.session.Save("bench", "Bench") == cl_Session::SAVE_WRITTEN;
    TiXmlDocument loaded;
    const bool checked = cl_Session::CheckSavegame("bench", &loaded);
    // t1 ends our span and starts the peer's. The results are checked only after t2, outside both
    // spans.
    auto t1 = Clock::now();
    const bool peerOk = PeerSave(peerDocument, info, bmp) && PeerCheck();
    auto t2 = Clock::now();
    if (!saved || !checked || !peerOk) {
      state.SkipWithError("a save or check failed");
      return;
    }
    ours.push_back(std::chrono::duration<double>(t1 - t0).count());
    peer.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["pugixml_ms"] = Median(peer) * 1e3;
  // This is the ratio of the two medians, not the median of the ratios per round.
  state.counters["x_of_pugixml"] = Median(ours) / Median(peer);
  state.counters["xml_kb"] = double(xml.size()) / 1024.0;
}
BENCHMARK(BM_QuicksaveAndCheck)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
