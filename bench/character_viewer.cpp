// The character viewer's frame on the headless device with a character list of 1 000
// generated entries over the five kinds, every folder open, and on show the demo figure
// with 300 clips: the update (playback, face, keys), the rows made anew when something
// asked for it and their values otherwise, the background, grid and lights, the figure
// posed and drawn, the overlay and every row on the screen. The peer is a plain loop
// in the same run that draws the same figure in its idle clip, the same grid and the
// rectangles and texts of rows built once. Counter "x_of_plain": our frame time over
// the loop's (medians of interleaved runs; at most 1.3 is the target); "rebuild_ms":
// one full rebuild of the lists (after a click on a row, a new actor or scrolling).
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/character_viewer.h"
#include "editor/orbit_view.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/resource_mgr.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"
#include "graphics/mesh_import.h"
#include "platform/model_draw.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kEntries = 1000, kClips = 300;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demo figure's skeleton with copies of its "wave" clip up to kClips clips.
std::string CrowdSkeleton(const std::string& male) {
  const size_t start = male.find("<animation name=\"wave\"");
  const size_t end = male.find("</animation>", start) + std::string("</animation>").size();
  const std::string wave = male.substr(start, end - start);
  std::string extra;
  int count = 0;
  for (size_t at = male.find("<animation name="); at != std::string::npos; at = male.find("<animation name=", at + 1))
    ++count;
  for (int i = count; i < kClips; ++i) {
    std::string clip = wave;
    clip.replace(0, std::string("<animation name=\"wave\"").size(),
                 "<animation name=\"clip_" + std::to_string(1000 + i) + "\"");
    extra += clip;
  }
  std::string out = male;
  out.insert(out.find("</animations>"), extra);
  return out;
}

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("character_viewer", kWidth, kHeight) {
    if (!ok) return;
    const fs::path work = folder / "work";
    fs::create_directories(work / "data");
    for (const char* part : {"editor", "fonts", "characters"})
      fs::copy(fs::path(QUARVEL_SOURCE_DIR "/data") / part, work / part,
               fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::current_path(work);
    std::ofstream("characters/male/crowd_skeleton.xml")
        << CrowdSkeleton(ReadText("characters/male/male_skeleton.xml"));
    std::string list = ReadText("characters/characters.xml");
    std::string entries =
        "  <Character label=\"crowd\" type=\"character\">\n"
        "    <Mesh file=\"characters/male/male.xml\"><Material label=\"Body\" texture=\"texture0\"/></Mesh>\n"
        "    <Skeleton file=\"characters/male/crowd_skeleton.xml\">"
        "<Subsets file=\"characters/male/male_subsets.xml\"/></Skeleton>\n"
        "    <Texture label=\"texture0\" file=\"characters/male/texture0.tga\" size=\"256\"/>\n"
        "  </Character>\n";
    const char* kinds[] = {"character", "handheld", "occluder", "animal", "misc"};
    for (int i = 0; i < kEntries; ++i)
      entries += "  <Character label=\"entry_" + std::to_string(kEntries * 7 - i * 7) + "\" type=\"" +
                 kinds[i % 5] + "\"/>\n";
    list.insert(list.rfind("</Characters>"), entries);
    std::ofstream("characters/characters.xml") << list;

    base::i_ResourceMgr* mgr = system->GetResourceMgr();
    gfx::RegisterImageResources(*mgr);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    UseSystemFont();
    actors = std::make_unique<cl_ActorManager>();
    ok = actors->LoadCharacterList("characters/characters.xml");
  }
  std::unique_ptr<cl_ActorManager> actors;
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// The same figure, grid and rows without the viewer: rows copied once from the viewer.
struct Plain {
  struct Row {
    float left, top, right, bottom;
    std::string text;
    bool frame;
  };
  explicit Plain(cl_CharacterViewer& viewer) : actor(viewer.Character().GetActor()) {
    for (base::cl_Window* w : viewer.Children()) {
      auto* r = static_cast<cl_SimpleWindow*>(w);
      if (r->m_bottom > 0.0f && r->m_bottom <= float(kHeight))
        rows.push_back({r->m_left, r->m_top, r->m_right, r->m_bottom, r->m_text.CStr(),
                        !(r->style & cl_SimpleWindow::NO_FRAME)});
    }
    camera.zNear = 20.0f;
    camera.zFar = 5000000.0f;
    editor::PlaceOrbitCamera(camera, 0.76f, -0.248f, 175.0f, 600.0f);
    base::ResetPose(pose, actor->GetSkeleton()->bones.size());
    idle = actor->GetAnimation("idle");
  }
  void Frame() {
    clock += kDt;
    if (idle && clock >= idle->length) clock -= idle->length;
    grSet2DMode();
    grDrawFilledRect(0.0f, 0.0f, float(kWidth), float(kHeight), 0xFF28283Cu);
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetAmbient(0xFF323250u);
    grSetSpecialLight6({0.0f, 0.0f, -1.0f}, 0x80C8C88Cu);
    editor::DrawGroundGrid();
    base::AnimationSample(pose, idle, clock);
    actor->GetSkeleton()->UpdateHierarchy(pose);
    actor->Draw(base::Matrix4::kIdentity, &camera);
    grPrint(220, 10, "Current actor: crowd\nCurrent LOD Level: 0\nUse D to build the .dat file\n", 0xFFFFFFFFu, 1.0f);
    grSet2DMode();
    for (const Row& r : rows) {
      if (r.frame) grDrawRect(int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom), 0xFF646464u);
      grPrint(int32_t(r.left + 3.0f), int32_t(r.top), r.text.c_str(), 0xFFC8C8C8u, 1.0f);
    }
  }
  cl_Actor* actor;
  std::vector<Row> rows;
  base::cl_Camera camera;
  base::Pose pose;
  const base::Animation* idle = nullptr;
  float clock = 0.0f;
};

void BM_CharacterViewerFrame(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no device or no character list");
    return;
  }
  auto root = std::make_unique<cl_SystemGUI>();
  cl_SystemGUI::SetDefault(root.get());
  auto* viewer = new cl_CharacterViewer();
  root->AddChild(viewer);
  viewer->SetActor("crowd");
  viewer->showAxes = false;
  for (bool& open : viewer->open) open = true;
  viewer->RebuildLists();
  if (!viewer->Character().GetActor() || viewer->Children().size() < size_t(kEntries + kClips)) {
    state.SkipWithError("the lists are not full");
    return;
  }
  viewer->Reposition(0.0f, 0.0f);
  Plain plain(*viewer);
  bench::CompareWindowFrames(state, p, *viewer, [&] { plain.Frame(); }, kDt, 10);
  std::vector<double> rebuilds;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    viewer->RebuildLists();
    rebuilds.push_back(bench::MsSince(start));
  }
  std::sort(rebuilds.begin(), rebuilds.end());
  state.counters["rebuild_ms"] = rebuilds[rebuilds.size() / 2];
  state.counters["rows"] = double(viewer->Children().size());
  root.reset();
  cl_SystemGUI::SetDefault(nullptr);
}
BENCHMARK(BM_CharacterViewerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
