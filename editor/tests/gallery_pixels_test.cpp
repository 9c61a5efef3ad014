// The shipped "Gallery" panel on the real headless platform: the demo's layout, the
// DejaVu "system" font and the skin pictures from the data folder, input pushed into
// the window system's queue, pixels read back from what was drawn.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <typeindex>
#include <vector>

#include "editor/tests/toolkit_fixture.h"
#include "foundation/resource_mgr.h"
#include "graphics/freetype_font.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"
#include "graphics/texture.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace gallery_pixels_test {

namespace {

using base::cl_Window;
using toolkittest::RecordingPanel;

// A colour without alpha. With the equality and the stream operator below, a failed EXPECT_EQ on
// two pixels prints both as (r, g, b).
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
// Takes 0xAARRGGBB and drops the alpha: kBackground, 0xFF204060, becomes (32, 64, 96).
Rgb FromArgb(uint32_t c) { return Rgb{int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)}; }

constexpr uint32_t kBackground = 0xFF204060u;

// The application module: the root gets the input, its update and its drawing, and
// each drawn frame is read back.
class EditorModule : public base::cl_Module {
 public:
  void Update(float, float frameTime) override {
    // Counts from the module's construction and is not reset between runs; RunFrames works out its
    // stopping point from it.
    ++updates;
    if (root) root->Update(frameTime);
    // Called after the root's update, so a quit asked for by the callback comes when the root has
    // already had this frame's time.
    if (onUpdate) onUpdate(updates);
  }
  void Render() override {
    gpu::Device* device = grGetD3DDevice();
    grSet2DMode();
    // Gives pixels that no window covers a known colour. The minimized sheet's check relies on
    // seeing it where the frame was.
    device->Clear(0, nullptr, gpu::kClearTarget, kBackground, 1.0f, 0);
    if (root) root->Reposition(0.0f, 0.0f);
    std::vector<uint8_t> bgra;
    // Read into a local buffer and swapped in only on success, so a failed read-back leaves the
    // last good frame in pixels.
    if (testdevice::ReadBgra(bgra, width, height)) pixels.swap(bgra);
  }
  bool HandleEvent(base::InputEvent event) override {
    events.push_back(event);
    // The event is recorded above even without a root; the null test then makes the answer false
    // instead of calling through it.
    return root && root->HandleEvent(event);
  }
  Rgb At(int x, int y) const {
    // Four bytes a pixel, rows from the top, in the order blue, green, red, alpha, hence p[2] for
    // red. At a width of 640 the pixel (2, 1) starts at byte (640 + 2) * 4 = 2568. There is no
    // range check: a frame must have been read and the point must lie inside it.
    const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return Rgb{p[2], p[1], p[0]};
  }

  // Borrowed from the fixture, which clears it before destroying the root. Update, Render and
  // HandleEvent each accept null.
  cl_SystemGUI* root = nullptr;
  int width = 0, height = 0, updates = 0;
  std::vector<uint8_t> pixels;
  std::vector<base::InputEvent> events;
  std::function<void(int)> onUpdate;
};

// Holds the window, the module and the loaded panel for one test. Tests change a control or push
// input, call RunFrames so that it is handled and drawn, and then read pixels through At or the
// recorded events through panel.
class GalleryPixels : public testdevice::WindowTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // A copy of what the editor reads from the data folder: loading writes packs.
    m_cwd = std::filesystem::current_path();
    const std::filesystem::path work = folder / "work";
    std::filesystem::create_directories(work);
    for (const char* part : {"editor", "fonts"})
      std::filesystem::copy(std::filesystem::path(QUARVEL_SOURCE_DIR "/data") / part, work / part,
                            std::filesystem::copy_options::recursive);
    // Relative names such as "editor/GUI.xml" resolve inside the copy from here on. The working
    // directory belongs to the whole process, so TearDown has to put m_cwd back.
    std::filesystem::current_path(work);
    // A fatal failure inside a called function ends only that function; this wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(StartWindow(640, 480, false));
    platformtest::FakeClock::Install(0, 0);  // frames take no time: the caret stands still
    module = new EditorModule();
    // Taken from the device before any frame runs, because Render reads back with this size and At
    // indexes by it.
    module->width = int(Graphics()->GetWidth());
    module->height = int(Graphics()->GetHeight());
    system->SetApplicationModule(module.Get());
    // The skin pictures and the "system" font, as start-up loads them.
    base::i_ResourceMgr* mgr = system->GetResourceMgr();
    gfx::RegisterImageResources(*mgr);
    mgr->RegisterType("FreetypeFont", new base::tResourceType<gfx::cl_FreetypeFont>());
    ASSERT_TRUE(base::cl_System::LoadResourceGroup("editor/editor_resources.xml"));
    ASSERT_TRUE(base::cl_System::LoadResourceGroup(QUARVEL_TEST_DATA "/system_font.xml"));
    // The lookup is by name, so it has to follow the loading of the group that brings the font in.
    font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system");
    ASSERT_NE(font, nullptr);
    font->MakeCurrent();

    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    module->root = root.get();
    panel = new RecordingPanel();
    root->AddChild(panel);
    ASSERT_TRUE(panel->LoadChildren("editor/GUI.xml", "Gallery"));
    Fill();
    // pixels is filled only by a drawn frame, so these frames must run before a test may call At
    // or aim a click at a window's position.
    RunFrames(2);
  }
  void TearDown() override {
    // SetUp may have stopped early, and TearDown still runs then, hence the null tests. The
    // module's pointer goes before the root does, so that no callback can reach a destroyed root.
    if (module) module->root = nullptr;
    root.reset();
    if (system) system->SetApplicationModule(nullptr);
    module = nullptr;
    // The caches are reached through static functions and outlive the fixture; they are emptied
    // before the base class takes its window down.
    base::tResourceType<gfx::cl_FreetypeFont>::GetCache().clear();
    base::tResourceType<gfx::cl_Texture>::GetCache().clear();
    base::tResourceType<gfx::cl_Image>::GetCache().clear();
    std::filesystem::current_path(m_cwd);
    WindowTest::TearDown();
  }
  // Gives the first three entries one special state each: 0 is selected, 1 locked, 2 invisible.
  // The clip test needs the selected one, and "entry 3" is the first plain one to click. Twenty
  // entries make the list long enough to scroll.
  void Fill() {
    base::Variant list;
    list.SetElement("List");
    for (int i = 0; i < 20; ++i) base::AppendStringEntry(list, ("entry " + std::to_string(i)).c_str());
    list.ChildAt(0)->Attribute("selected")->SetInt(1);
    list.ChildAt(1)->Attribute("locked")->SetInt(1);
    list.ChildAt(2)->Attribute("invisible")->SetInt(1);
    Edit("List")->SetValue(list);
    base::Variant tree;
    tree.SetElement("Tree");
    tree.Attribute("label")->SetString("harbour");
    tree.Attribute("value")->SetString("harbour");
    base::AppendStringEntry(tree, "crate");
    base::AppendStringEntry(tree, "door");
    Edit("Tree")->SetValue(tree);
  }
  // Runs until the update count has grown by frames: with 2 updates done and frames 1, until is 3
  // and the next update asks for the quit. The callback stays installed afterwards, which is
  // harmless as it holds until by value and the next call replaces it.
  void RunFrames(int frames) {
    const int until = module->updates + frames;
    module->onUpdate = [this, until](int n) {
      if (n >= until) system->SetQuit();
    };
    // The previous run ended by setting this flag, so it is cleared before running again.
    system->SetQuit(false);
    system->Run();
  }
  cl_Window* Find(const char* label) { return panel->FindByName(label); }
  // The cast is unchecked: the label must name an edit control.
  base::cl_Edit* Edit(const char* label) { return static_cast<base::cl_Edit*>(Find(label)); }
  // A pushed left click at a window's point, one frame for each half.
  void PushClick(int x, int y) {
    // The motion goes first so that the pointer is at the spot when the button event arrives.
    platformtest::PushMotion(x, y, 0, 0);
    platformtest::PushButton(SDL_BUTTON_LEFT, true, x, y);
    RunFrames(1);
    platformtest::PushButton(SDL_BUTTON_LEFT, false, x, y);
    RunFrames(1);
  }
  // The offset counts from the window's top left corner as it is at the time of the call, so a
  // layout change needs a frame before the next click.
  void ClickIn(const cl_Window* w, int dx = 2, int dy = 2) { PushClick(int(w->m_left) + dx, int(w->m_top) + dy); }
  Rgb At(int x, int y) const { return module->At(x, y); }

  ahead::tRefPtr<EditorModule> module;
  std::unique_ptr<cl_SystemGUI> root;
  RecordingPanel* panel = nullptr;
  gfx::cl_FreetypeFont* font = nullptr;
  std::filesystem::path m_cwd;
};

// Collects the dynamic types in the loaded panel and demands that each registered type is among
// them; an extra type in the panel does not fail. After that, single pixels are probed at the
// corners of a few controls.
TEST_F(GalleryPixels, ShowsEveryTypeWithTheSkinsBevelsAndTheDefaultOutline) {
  std::set<std::type_index> shown;
  std::function<void(const cl_Window*)> walk = [&](const cl_Window* w) {
    shown.insert(typeid(*w));
    for (const cl_Window* c : w->Children()) walk(c);
  };
  walk(panel->GetChild(0));
  std::set<std::type_index> registered;
  for (const base::String& name : root->GetRegistrationOrder()) {
    std::unique_ptr<cl_Window> made(root->CreateWindow(name.CStr()));
    // typeid on a reference to a polymorphic object gives the class that was really created, not
    // cl_Window.
    const cl_Window& window = *made;
    registered.insert(typeid(window));
  }
  for (const std::type_index& t : registered) EXPECT_TRUE(shown.count(t)) << t.name();

  // The default button: outlined in black, then raised (white top left, black bottom
  // right, dark grey inside that, light grey fill).
  const cl_Window* ok = Find("Ok");
  // Right and bottom are exclusive: the button's last column is R - 1, and L - 1 is already
  // outside it, where the default outline lies.
  const int L = int(ok->m_left), T = int(ok->m_top), R = int(ok->m_right), B = int(ok->m_bottom);
  EXPECT_EQ(At(L - 1, T - 1), FromArgb(skin::kBlack));
  EXPECT_EQ(At(L, T), FromArgb(skin::kWhite));
  EXPECT_EQ(At(R - 1, B - 1), FromArgb(skin::kBlack));
  EXPECT_EQ(At(R - 2, B - 2), FromArgb(skin::kDarkGrey));
  EXPECT_EQ(At(L + 2, B - 3), FromArgb(skin::kLightGrey));
  const cl_Window* cancel = Find("Cancel");
  EXPECT_EQ(At(int(cancel->m_left) - 1, int(cancel->m_top) - 1), FromArgb(skin::kLightGrey));  // no outline
  // A sunken edit: dark grey top left, white bottom right, white inside.
  const cl_Window* name = Find("Name");
  const int nl = int(name->m_left), nt = int(name->m_top), nr = int(name->m_right), nb = int(name->m_bottom);
  EXPECT_EQ(At(nl, nt), FromArgb(skin::kDarkGrey));
  EXPECT_EQ(At(nr - 1, nb - 1), FromArgb(skin::kWhite));
  // Going in from the lower right corner: 1 pixel in is the white edge, 2 the light grey one, and
  // 4 is past the bevel in the white fill.
  EXPECT_EQ(At(nr - 2, nb - 2), FromArgb(skin::kLightGrey));
  EXPECT_EQ(At(nr - 4, nb - 4), FromArgb(skin::kWhite));
  // The chosen radio button's dot.
  const cl_Window* south = Find("South");
  EXPECT_EQ(At(int(south->m_left) + 7, int(south->m_top) + 7), FromArgb(skin::kRadioDot));
  EXPECT_STREQ(Find("Choice")->m_value.AsCString(), "South");
}

TEST_F(GalleryPixels, CaretShowsInTheFirstHalfOfEachSecond) {
  auto* entry = static_cast<base::cl_StringCtrl*>(Find("Name")->GetChild(0));
  // A click near the right end, behind the text, puts the caret after the last letter of "Keeper",
  // hence position 6.
  ClickIn(entry, int(entry->m_w) - 1, 4);
  ASSERT_EQ(cl_Window::GetFocusWindow(), entry);
  EXPECT_EQ(cl_Window::GetCaretPosition(), 6);
  // The caret's column is the entry's left edge plus the width of the text before it.
  const int c = int(entry->m_left + grGetTextWidth("Keeper", 1.0f)), y = int(entry->m_top) + 8;
  // Frames take no time here, so the timer still has this value when the frame is drawn: 0.2 falls
  // in the visible half, 0.7 in the hidden one.
  cl_Window::SetCaretTimer(0.2f);
  RunFrames(1);
  EXPECT_EQ(At(c, y), FromArgb(skin::kBlack));
  cl_Window::SetCaretTimer(0.7f);
  RunFrames(1);
  EXPECT_EQ(At(c, y), FromArgb(skin::kWhite));
}

TEST_F(GalleryPixels, EntryAboveTheClipShowsItsBackgroundButNoText) {
  base::cl_Edit* list = Edit("List");
  base::cl_ScrollArea* area = list->m_scrollArea;
  ASSERT_NE(area, nullptr);
  area->SetScroll(0.0f, 10.0f);  // the first entry's top goes above the clip
  RunFrames(1);
  const cl_Window* first = Find("entry 0");
  const int clipTop = int(area->m_client->m_clip.top);
  // Both conditions make the loop below meaningful: the entry must be cut at the top, and more
  // than three of its rows must remain to look at.
  ASSERT_LT(first->m_top, float(clipTop));
  ASSERT_GT(first->m_bottom, float(clipTop + 3));
  // Inside the clip: the selection's light grey across the whole width, no ink.
  for (int y = clipTop; y < int(first->m_bottom); ++y)
    for (int x = int(first->m_left); x < int(first->m_right); ++x)
      ASSERT_EQ(At(x, y), FromArgb(skin::kLightGrey)) << x << ", " << y;
  // Above the clip nothing of the entry shows: the edit's own bevel is untouched.
  EXPECT_EQ(At(int(first->m_left) + 2, int(list->m_top) + 1), FromArgb(skin::kDarkGrey));
  // The next entry prints.
  const cl_Window* second = Find("entry 1");
  // Each comparison adds 0 or 1, so this counts dark pixels; a few are enough to show that text
  // was drawn.
  int ink = 0;
  for (int y = int(second->m_top); y < int(second->m_bottom); ++y)
    for (int x = int(second->m_left); x < int(second->m_right); ++x) ink += At(x, y).r < 100;
  EXPECT_GT(ink, 10);
}

TEST_F(GalleryPixels, PictureIsShrunkToFitAndNeverEnlarged) {
  auto* image = static_cast<cl_SystemStaticImage*>(Find("Picture"));
  const int L = int(image->m_left), T = int(image->m_top), R = int(image->m_right);
  // Builds an opaque white square, so any pixel the picture covers reads back as plain white.
  auto picture = [](int size) {
    ahead::tRefPtr<gfx::cl_Image> p(new gfx::cl_Image());
    base::PixelBuffer32 white;
    white.Create(size, size);
    std::fill(white.data, white.data + size_t(size) * size_t(size) * 4, uint8_t(0xFF));
    EXPECT_TRUE(p->Build(white, 0, 0, size, size, false, true));
    return p;
  };
  // The event carries only a raw pointer; this reference keeps the picture alive while the widget
  // shows it.
  auto big = picture(96);
  base::Variant set;
  set.SetElement("SetImage");
  set.Attribute("ptr")->SetPointer(big.Get());
  image->OnEvent(set);
  RunFrames(1);
  EXPECT_EQ(At(L, T), FromArgb(skin::kWhite));
  EXPECT_EQ(At(R - 1, T + 20), FromArgb(skin::kWhite));
  EXPECT_EQ(At(R, T + 20), FromArgb(skin::kBlack));  // the border: nothing drawn past the widget
  auto small = picture(16);
  set.Attribute("ptr")->SetPointer(small.Get());
  image->OnEvent(set);
  RunFrames(1);
  // A 16 pixel picture covers offsets 0 to 15. White at 15 and something else at 16 show that it
  // was drawn at its own size.
  EXPECT_EQ(At(L + 15, T + 15), FromArgb(skin::kWhite));
  EXPECT_NE(At(L + 16, T + 12), FromArgb(skin::kWhite));  // the checkerboard shows beside it
  base::Variant clear;
  clear.SetElement("SetImage");
  // An event without "ptr" goes to the widget while both pictures still exist, before their
  // references are released.
  image->OnEvent(clear);
}

TEST_F(GalleryPixels, PushedInputGivesTheEventsAndAMinimizedSheet) {
  // Discards whatever was recorded while the panel was loaded and filled.
  panel->Take();
  ClickIn(Find("Ok"), 10, 8);
  EXPECT_EQ(panel->Take(), "ButtonPressed ctrl_label=Ok");
  // No Take follows this click or the next two, so the single SelectionChanged below also proves
  // that the disabled button, the check box and the radio button sent nothing.
  ClickIn(Find("Disabled"), 10, 8);
  ClickIn(Find("Check"));
  EXPECT_EQ(Find("Check")->m_value.AsInt(), 1);
  ClickIn(Find("North"));
  EXPECT_STREQ(Find("Choice")->m_value.AsCString(), "North");
  ClickIn(Find("entry 3"));
  EXPECT_EQ(panel->Take(), "SelectionChanged ctrl_label=List element_label=entry 3");
  // A drag of the slider's handle, past the end.
  auto* slider = static_cast<base::cl_Slider*>(Find("Slider"));
  // Grabs the handle 4 pixels inside its corner. Moving by 60 then gives m_x 60, as the handle
  // started at 0; moving by 500 stops where its right edge meets the slider's end.
  const int hx = int(slider->m_handle->m_left) + 4, hy = int(slider->m_handle->m_top) + 4;
  platformtest::PushMotion(hx, hy, 0, 0);
  platformtest::PushButton(SDL_BUTTON_LEFT, true, hx, hy);
  RunFrames(1);
  platformtest::PushMotion(hx + 60, hy, 60, 0);
  RunFrames(1);
  EXPECT_EQ(slider->m_handle->m_x, 60.0f);
  platformtest::PushMotion(hx + 500, hy, 440, 0);
  platformtest::PushButton(SDL_BUTTON_LEFT, false, hx + 500, hy);
  RunFrames(1);
  EXPECT_EQ(slider->m_handle->m_x, slider->m_w - slider->m_handle->m_w);
  // Keys into the name field.
  auto* entry = Find("Name")->GetChild(0);
  ClickIn(entry, int(entry->m_w) - 1, 4);
  platformtest::PushKey(SDL_SCANCODE_BACKSPACE, true);
  platformtest::PushKey(SDL_SCANCODE_BACKSPACE, false);
  platformtest::PushKey(SDL_SCANCODE_S, true);
  // The letter comes from the text event; the key press alone adds none, or the result would hold
  // two. Backspace takes the "r" off "Keeper" first, giving "Keepes".
  platformtest::PushText("s");
  platformtest::PushKey(SDL_SCANCODE_S, false);
  RunFrames(1);
  EXPECT_STREQ(Find("Name")->m_value.AsCString(), "Keepes");
  // The wheel over the list: a turn down shows later entries.
  const cl_Window* list = Find("List");
  platformtest::PushMotion(int(list->m_left) + 20, int(list->m_top) + 20, 0, 0);
  platformtest::PushWheel(-1);
  RunFrames(1);
  EXPECT_EQ(Edit("List")->m_scrollArea->m_scrollY, 60.0f);
  // Minimized: only the title bar stays.
  auto* sheet = static_cast<base::cl_Sheet*>(panel->GetChild(0));
  auto* bar = static_cast<base::cl_TitleBar*>(sheet->m_titleBar);
  // A point inside the frame and below the title bar: it must differ from the clear colour before
  // minimizing and equal it afterwards.
  const int fx = int(sheet->m_frame->m_left) + 30, fy = int(sheet->m_frame->m_top) + 30;
  EXPECT_NE(At(fx, fy), FromArgb(kBackground));
  ClickIn(bar->m_minimizeButton);
  RunFrames(1);
  EXPECT_EQ(sheet->m_minimized, 1);
  EXPECT_EQ(At(fx, fy), FromArgb(kBackground));
  EXPECT_EQ(At(int(bar->m_left) + 2, int(bar->m_top) + 10), FromArgb(skin::kBlack));
  EXPECT_EQ(panel->Take(), "");  // caption buttons send nothing
}

}  // namespace

}  // namespace gallery_pixels_test
