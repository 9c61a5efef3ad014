// Fuzzes the logo sequence and the credits viewer with arbitrary XML: the input is
// written as the data folder's "logos.xml" and "credits.xml", each screen is made
// under a parent and run headless, the player pressing Escape and clicking all along,
// until its end note. A screen that does not end in a bounded number of steps, each
// longer than any item or page may last, is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "game_api/game_widgets.h"
#include "game_api/logos.h"
#include "game_api/screen_document.h"
#include "game_api/xml_viewer.h"
#include "gui/gui_animators.h"
#include "gui/gui_main.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_widget.h"
#include "script/run/context.h"
#include "script/run/named.h"

namespace {

class EndLog : public ahead::GuiListener {
 public:
  bool OnNotify(ahead::GuiWidget*, CSS::t_Named* data) override {
    ++notes;
    return true;
  }
  int notes = 0;
};

void Write(const char* name, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(name, "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// Runs the screen to its end: a few short steps that fade, then steps longer than
// any time a document can give, each with a click and Escape.
void RunToEnd(const char* type, const char* file, size_t size) {
  ahead::tRefPtr<ahead::GuiWidget> parent(new ahead::GuiWidget);
  parent->SetSize(1280.0f, 720.0f);
  ahead::tRefPtr<EndLog> log(new EndLog);
  parent->AddListener(log.Get());
  gamescreens::Props props;
  props.String("xml", file).Float("xsize", 1280.0f).Float("ysize", 720.0f);
  ahead::tRefPtr<ahead::GuiWidget> screen =
      ahead::CreateGuiElementFromObject(type, props.Get(), parent.Get());
  if (!screen) return;
  base::InputEvent escape;
  escape.type = base::InputEvent::KEY_DOWN;
  escape.key = Logos::kKeyEscape;
  ahead::GuiEventData click;
  // Every item or page is an element of at least four bytes.
  const size_t bound = 10 + 3 * (size / 4);
  for (size_t step = 0; step < bound && log->notes == 0; ++step) {
    const float dt = step < 5 ? 0.3f : 2.0f * gamescreens::kMaxSeconds;
    screen->HandleInput(escape);
    ahead::GuiWidget* frame = screen->GetFirstChild();
    (frame ? frame : screen.Get())->SendEvent(ahead::GUI_MOUSE_DOWN, frame, click);
    parent->Update(1.0f, dt);
  }
  if (log->notes != 1) std::abort();
  ahead::GuiWidget::Close(screen.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    base::SetTraceOutput([](const char*) {});
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    ahead::RegisterTextAndAnimatorTypes();
    RegisterGameWidgets(CSS::GetContext());
    return true;
  }();
  (void)ready;
  // The documents are files of a data folder of our own; libFuzzer's own paths stay
  // relative to the folder it was started in.
  static const std::filesystem::path folder = [] {
    std::filesystem::path f = std::filesystem::temp_directory_path() / "quarvel_fuzz_screens";
    std::filesystem::create_directories(f);
    return f;
  }();
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  Write("logos.xml", data, size);
  RunToEnd("Logos", "logos.xml", size);
  Write("credits.xml", data, size);
  // The credits are made only from a document that loads with a page list.
  RunToEnd("XmlViewer", "credits.xml", size);
  std::filesystem::current_path(started);
  return 0;
}
