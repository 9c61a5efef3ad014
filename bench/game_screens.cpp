// The game screens' hot paths.
// (a) The savegame browser's listing: GuiSaveLoad::ListSavegames over 200 savegames in a
// temporary user folder, against a plain opendir/fopen/TinyXML loop reading the same
// ".info" files and sorting the six date fields with std::sort, interleaved in one run.
// Counter "x_of_plain_listing": our median time over the plain loop's (the goal: at
// most 1.2).
// (b) The diary's frame: a book with ten leaves in the air, drawn on the headless device
//     (each leaf one perspective quad of its side's off-screen picture), against a plain
//     loop that draws the same ten quads from pictures made beforehand with
//     AddBitmapVertexRhw.
//     Counters: "x_of_plain_quads" (our frame time over the loop's, medians of interleaved
//     runs; at most 1.5 is the target), "pictures_per_side_turn" (off-screen pictures made
//     while ten leaves turn over completely, per side turned: at most 1, never a side drawn
//     off-screen twice in a turn) and the OpenGL draws of a frame for each.

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string>
#include <tinyxml.h>
#include <unistd.h>
#include <vector>

#include "backend/sys/files.h"
#include "bench/bench_platform.h"
#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/savegame.h"
#include "game/session.h"
#include "game_api/diary.h"
#include "game_api/diary_widget.h"
#include "game_api/game_widgets.h"
#include "game_api/save_load.h"
#include "gui/gui_main.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_texture.h"
#include "platform/vertex_batch.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "tools/picture_writer.h"

namespace {

namespace fs = std::filesystem;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Folder {
  base::cl_System system;  // holds the user folder
  fs::path root;
  std::string savegames;
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// 200 savegames' ".info" files (and their other two files, which the listing passes over).
Folder& Setup() {
  static Folder folder;
  if (!folder.root.empty()) return folder;
  base::SetTraceOutput([](const char*) {});
  folder.root = fs::temp_directory_path() / ("quarvel_bench_screens_" + std::to_string(getpid()));
  fs::create_directories(folder.root / "Savegames");
  base::cl_System::SetUserFolder(folder.root.c_str());
  folder.savegames = SavegameFolder().CStr();
  for (int i = 0; i < 200; ++i) {
    char info[400];
    std::snprintf(info, sizeof info,
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<savegame name=\"Savegame %d\" "
                  "game_time=\"%d.5\" year=\"%d\" month=\"%d\" day=\"%d\" hour=\"%d\" minute=\"%d\" "
                  "second=\"%d\" scene=\"demo\" region=\"harbour\" version=\"20111202\" />\n",
                  i, i * 7, 2010 + i % 3, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    const std::string base = folder.savegames + "/" + NumberedSlotName(uint32_t(i)).CStr();
    sys::WriteFileAtomic(base + ".info", std::string(info));
    sys::WriteFileAtomic(base + ".xml", std::string("<GameState/>"));
    sys::WriteFileAtomic(base + ".bmp", std::string("BM"));
  }
  return folder;
}

// The peer: the same files read as plainly as it gets.
struct PlainEntry {
  std::string path;
  std::array<int, 6> date{};
  std::string region, name;
};

size_t PlainListing(const std::string& folder, std::vector<PlainEntry>& out) {
  out.clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    if (n < 5 || std::strcmp(e->d_name + n - 5, ".info") != 0) continue;
    const std::string path = folder + "/" + e->d_name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    std::string bytes;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
    std::fclose(f);
    TiXmlDocument document;
    document.Parse(bytes.c_str());
    const TiXmlElement* info = document.FirstChildElement();
    if (!info) continue;
    PlainEntry entry;
    entry.path = path;
    const char* fields[6] = {"year", "month", "day", "hour", "minute", "second"};
    for (int i = 0; i < 6; ++i) info->QueryIntAttribute(fields[i], &entry.date[size_t(i)]);
    entry.region = info->Attribute("region") ? info->Attribute("region") : "unknown";
    entry.name = info->Attribute("name") ? info->Attribute("name") : "";
    out.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const PlainEntry& a, const PlainEntry& b) { return a.date > b.date; });
  return out.size();
}

void BM_ListSavegames(benchmark::State& state) {
  Folder& folder = Setup();
  std::vector<double> ours, plain;
  std::vector<PlainEntry> peer;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SavegameList list;
    GuiSaveLoad::ListSavegames(list);
    const double a = bench::MsSince(t0);
    auto t1 = std::chrono::steady_clock::now();
    const size_t plainCount = PlainListing(folder.savegames, peer);
    const double b = bench::MsSince(t1);
    if (list.size() != 200 || plainCount != 200) {
      state.SkipWithError(("the listing found " + std::to_string(list.size()) + " and " +
                           std::to_string(plainCount) + " of the 200 savegames")
                              .c_str());
      return;
    }
    ours.push_back(a);
    plain.push_back(b);
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["plain_ms"] = Median(plain);
  state.counters["x_of_plain_listing"] = Median(ours) / Median(plain);
}
BENCHMARK(BM_ListSavegames)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

using gameapi::DiaryWidget;
using gameapi::GuiDiary;
using gameapi::GuiDiaryPage;

constexpr int kLeaves = 10;
constexpr float kPi = 3.14159265f;

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("game_screens_diary", 640, 480) {
    if (!ok) return;
    std::filesystem::current_path(folder);
    // Two sides of 256 x 256, drawn with a few horizontal rules as diary paper is.
    for (const char* side : {"front", "back"})
      picture_writer::WriteTga(std::string("diary/paper_") + side + ".tga", 256, 256, [](int, int y) {
        return y % 24 == 0 ? picture_writer::Rgb(150, 170, 200) : picture_writer::Rgb(240, 232, 210);
      });
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    RegisterGameWidgets(CSS::GetContext());
    auto layout = std::make_unique<gameapi::DiaryLayout>();
    layout->texture = "diary/paper_x";
    layout->innerMargin = layout->outerMargin = layout->topMargin = layout->bottomMargin = 16.0f;
    GuiDiary::Get().DefineLayout("paper", std::move(layout));
    session = new cl_Session();
    session->Activate();
    for (int i = 0; i < kLeaves; ++i) {
      std::string name = "p";
      name += std::to_string(i);
      TiXmlElement* page = GuiDiary::FindOrCreatePage(GuiDiary::Get().FindOrCreateChapter("c"), name.c_str());
      page->SetAttribute("layout", "paper");
    }
  }
  ~Platform() {
    GuiDiary::Get().ClearLayouts();
    session.Reset();
    cl_Session::SetCurrent(nullptr);
  }
  ahead::tRefPtr<cl_Session> session;
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// A book whose ten leaves have all begun to turn, each at its own angle.
ahead::tRefPtr<ahead::GuiWidget> OpenBook() {
  GuiDiary::Get().SetCurrentLeaf(0);
  ahead::tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  props->GetOrCreateMember("color")->SetInt(0);
  props->GetOrCreateMember("xsize")->SetFloat(600.0f);
  props->GetOrCreateMember("ysize")->SetFloat(400.0f);
  ahead::tRefPtr<ahead::GuiWidget> book = ahead::CreateGuiElementFromObject("Diary", props.Get(), nullptr);
  auto* diary = dynamic_cast<DiaryWidget*>(book.Get());
  for (int i = 0; diary && i < kLeaves; ++i) diary->TurnForward();
  return book;
}

std::vector<GuiDiaryPage*> Turning(ahead::GuiWidget* book) {
  std::vector<GuiDiaryPage*> leaves;
  auto* diary = dynamic_cast<DiaryWidget*>(book);
  for (ahead::GuiWidget* c = diary ? diary->GetTurning()->GetFirstChild() : nullptr; c; c = c->GetNext())
    leaves.push_back(dynamic_cast<GuiDiaryPage*>(c));
  return leaves;
}

// The ten quads as the book draws them, with the pictures made once beforehand.
struct PlainQuads {
  std::vector<ahead::tRefPtr<ahead::GuiTexture>> pictures;
  std::vector<gameapi::FlipQuad> quads;
};

PlainQuads MakePlain(ahead::GuiWidget* book) {
  PlainQuads plain;
  float bx = 0, by = 0;
  book->GetPosition(bx, by);
  for (GuiDiaryPage* leaf : Turning(book)) {
    ahead::GuiWidget* side = leaf->GetAngle() > 0.0f ? leaf->GetFrontSide() : leaf->GetBackSide();
    ahead::tRefPtr<ahead::GuiTexture> picture = ahead::GuiMain::Get()._RenderOffsreen(side, 1.0f);
    if (!picture) continue;
    gameapi::FlipQuad quad;
    gameapi::MakeFlipQuad(bx + book->GetXSize() * 0.5f, by + 64.0f, 1.0f, leaf->GetAngle(), side->GetXSize(),
                          side->GetYSize(), picture->GetU(), picture->GetV(), quad);
    plain.pictures.push_back(picture);
    plain.quads.push_back(quad);
  }
  return plain;
}

uint32_t OursFrame(Platform& p, ahead::GuiWidget* book) {
  p.Begin2DFrame();
  ahead::SetGuiRenderStates();
  book->Draw(0, 0, 1, 1);
  return p.FinishFrame();
}

uint32_t PlainFrame(Platform& p, const PlainQuads& plain) {
  p.Begin2DFrame();
  ahead::SetGuiRenderStates();
  for (size_t i = 0; i < plain.quads.size(); ++i) {
    const gameapi::FlipQuad& q = plain.quads[i];
    ahead::SetGuiDrawMode(plain.pictures[i]->GetD3DTexture());
    win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
    if (!batch || !batch->AddQuad()) continue;
    for (int k = 0; k < 4; ++k) win32dx9::AddBitmapVertexRhw(q.x[k], q.y[k], q.rhw[k], q.u[k], q.v[k], 0xFFFFFFFF);
    batch->Flush();
  }
  return p.FinishFrame();
}

void BM_DiaryTurningFrame(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  ahead::tRefPtr<ahead::GuiWidget> book = OpenBook();
  const std::vector<GuiDiaryPage*> leaves = Turning(book.Get());
  if (leaves.size() != size_t(kLeaves)) {
    state.SkipWithError("the book did not turn its leaves");
    return;
  }
  for (size_t i = 0; i < leaves.size(); ++i) leaves[i]->SetAngle(kPi / 2 - 0.3f * float(i) - 0.1f);
  const PlainQuads plain = MakePlain(book.Get());
  for (auto _ : state) OursFrame(p, book.Get());

  const int frames = 5;
  uint32_t oursDraws = 0, plainDraws = 0;
  bench::Seconds([&] { oursDraws = OursFrame(p, book.Get()); }, frames);
  bench::Seconds([&] { plainDraws = PlainFrame(p, plain); }, frames);
  bench::CompareFrames(state, [&] { OursFrame(p, book.Get()); }, [&] { PlainFrame(p, plain); }, frames);
  state.counters["x_of_plain_quads"] = state.counters["x_of_plain"];
  state.counters.erase("x_of_plain");
  state.counters["ours_gl_draws"] = oursDraws;
  state.counters["plain_gl_draws"] = plainDraws;

  // Ten leaves over completely, one frame drawn per step: each side's picture is made
  // once (the front while it rises, the back while it falls).
  ahead::tRefPtr<ahead::GuiWidget> again = OpenBook();
  const uint32_t before = GuiDiaryPage::ImagesMade();
  auto* diary = dynamic_cast<DiaryWidget*>(again.Get());
  for (int step = 0; step < 40 && diary->GetTurning()->GetFirstChild(); ++step) {
    diary->Update(1.0f, 0.01f);
    OursFrame(p, again.Get());
  }
  state.counters["pictures_per_side_turn"] = double(GuiDiaryPage::ImagesMade() - before) / (2.0 * kLeaves);
}
BENCHMARK(BM_DiaryTurningFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
