// Fuzzes the sea chart's data: the input is "xml/portolan.xml" (any root, players,
// marks of any type, position and visibility). The screen is built from it without a
// device or pictures, turned round the horizon, every landmark clicked, and the ship
// mark dragged over and off the chart and let go.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "game_api/game_widgets.h"
#include "game_api/portolan.h"
#include "gui/gui_main.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_widget.h"
#include "script/run/context.h"
#include "script/run/named.h"

namespace {

// A scratch data folder for the chart file, gone at exit. The screen reads the file from
// the working folder, which is ours only while it is built: libFuzzer's own paths are
// relative to the folder it was started in.
struct Scratch {
  std::filesystem::path path;
  Scratch() : path(std::filesystem::temp_directory_path() / ("quarvel_fuzz_sea_chart_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path / "xml");
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    base::SetTraceOutput([](const char*) {});
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    RegisterGameWidgets(CSS::GetContext());
    return true;
  }();
  static Scratch scratch;
  (void)ready;
  if (FILE* out = std::fopen((scratch.path / "xml/portolan.xml").c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }

  ahead::tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  props->GetOrCreateMember("path")->SetString("gui/portolan/");
  props->GetOrCreateMember("xsize")->SetFloat(1280.0f);
  props->GetOrCreateMember("ysize")->SetFloat(720.0f);
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path);
  ahead::tRefPtr<ahead::GuiWidget> widget = ahead::CreateGuiElementFromObject("Portolan", props.Get(), nullptr);
  std::filesystem::current_path(started);
  auto* chart = dynamic_cast<gameapi::Portolan*>(widget.Get());
  if (chart) {
    // Round the horizon in eighths, clicking across the view at each.
    for (int step = 0; step < 8; ++step) {
      chart->SetHeading(45.0f * float(step) + float(size % 7));
      chart->Update(1.0f, 0.1f);
      for (int x = 362; x < 962; x += 60) chart->OnPress(chart->GetViewFrame(), float(x), 370.0f);
    }
    chart->ShowChart(true);
    const int points[][2] = {{640, 360}, {10, 10}, {5000, -5000}, {0, 0}, {1216, 656}};
    for (const auto& p : points) {
      chart->OnPress(chart->GetShipFrame(), 640.0f, 360.0f);
      chart->DragMark(float(p[0]), float(p[1]));
      chart->ReleaseMark();
    }
    ahead::GuiWidget::Close(widget.Get());
  }
  widget.Reset();
  return 0;
}
