// GUI drawing on the headless device, read back: the tree's scale, alpha, order and
// culling, textured quads and their rotation, the draw-mode cache, the texture cache,
// pick masks of loaded pictures, and the off-screen picture of a drag.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gui_module.h"
#include "gui/gui_texture.h"
#include "gui/tests/gui_test_util.h"
#include "platform/cursor_mgr.h"

namespace gui_draw_test {

namespace {

using ahead::GuiMain;
using ahead::GuiTexture;
using ahead::GuiWidget;
using ahead::tRefPtr;
using guitest::Rect;

// Tests draw first, then call Read() to fetch the frame, and only then ask At() for pixels.
class GuiDraw : public guitest::DeviceTest {};

TEST_F(GuiDraw, TreeScaleAlphaOrderAndCulling) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  auto red = Rect(root.Get(), 10, 10, 40, 20, 0xFFFF0000);
  auto green = Rect(red.Get(), 5, 5, 10, 10, 0xFF00FF00);  // on top of its parent
  red->SetFloatValue("scale", 2.0f);                       // 80 x 40, child 20 x 20 at (20, 20)
  // White at half alpha over the black target gives about 0x80 per channel, which is what its
  // probe expects.
  auto half = Rect(root.Get(), 200, 10, 20, 20, 0xFFFFFFFF);
  half->SetFloatValue("alpha", 0.5f);
  auto gone = Rect(root.Get(), 200, 100, 20, 20, 0xFFFFFFFF);
  gone->SetFloatValue("scale", 0.0f);
  // Clipping parent 100 x 50 at (100, 150): one child touches its right edge.
  auto clipper = Rect(root.Get(), 100, 150, 100, 50, 0xFF0000FF);
  clipper->SetBoolValue("clip", true);
  // Its left edge is at 100 + 100 = 200, exactly the parent's right edge. Sharing an edge does not
  // count as overlap, so it is not drawn.
  auto touching = Rect(clipper.Get(), 100, 0, 10, 10, 0xFFFFFF00);
  // Covers x 195 to 205, so half of it lies beyond the parent. Clipping decides about whole
  // children and does not cut pixels, hence the probe at x 203, outside the parent, still finds
  // its colour.
  auto partly = Rect(clipper.Get(), 95, 20, 10, 10, 0xFF00FFFF);
  root->Draw(0, 0, 1, 1);
  Read();
  struct Probe {
    const char* name;
    int x, y;
    uint32_t rgb;
  };
  // The probes for the scaled parent lie just inside and just outside its far corner at (90, 50).
  const Probe probes[] = {
      {"scaled parent", 12, 12, 0xFF0000},
      {"scaled parent far corner", 88, 48, 0xFF0000},
      {"outside scaled parent", 92, 52, 0x000000},
      {"child on top", 25, 25, 0x00FF00},
      {"child scaled with parent", 38, 38, 0x00FF00},
      {"half alpha", 210, 20, 0x808080},
      {"scale zero hides", 210, 110, 0x000000},
      {"touching edge culled", 203, 155, 0x000000},
      {"partly visible drawn whole", 203, 175, 0x00FFFF},
  };
  for (const Probe& p : probes) {
    const uint32_t got = At(p.x, p.y);
    // Allows two levels per channel for rounding in the scaling and blending.
    const auto near = [](uint32_t a, uint32_t b) {
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
      return true;
    };
    EXPECT_TRUE(near(got, p.rgb)) << p.name << ": " << std::hex << got;
  }
}

TEST_F(GuiDraw, SameModeQuadsSetNoStates) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  for (int i = 0; i < 5; ++i) Rect(root.Get(), float(i * 20), 0, 10, 10, 0xFF336699);
  GuiMain& gui = GuiMain::Get();
  gui.SetGuiRenderStates();
  // Zeroed after the GUI's states are set, so that setup is not counted with the drawing.
  gui.ResetStateChanges();
  root->Draw(0, 0, 1, 1);
  EXPECT_EQ(gui.StateChanges(), 1u) << "one mode change for five quads";

  // Its contents do not matter, since only state changes are counted and nothing is read back.
  tRefPtr<GuiTexture> tex(new GuiTexture(16, 16, gpu::Format::A8R8G8B8));
  gui.ResetStateChanges();
  tex->DrawQuad(0, 0, -1, -1, 1.0f);  // texture bound, mode entered
  // Entering the mode and binding the texture may cost any number of changes. What the test holds
  // fixed is that further quads with the same texture and alpha add none.
  const uint32_t first = gui.StateChanges();
  tex->DrawQuad(20, 0, -1, -1, 1.0f);
  tex->DrawQuad(40, 0, -1, -1, 1.0f);
  EXPECT_EQ(gui.StateChanges(), first);
  tex->DrawQuad(60, 0, -1, -1, 0.5f);
  EXPECT_EQ(gui.StateChanges(), first + 1) << "only the factor's alpha";
}

TEST_F(GuiDraw, TexturedQuadsAndRotation) {
  // 20 x 10: left half red, right half green, all opaque.
  const auto bytes = guitest::Tga32(20, 10, [](int x, int) { return x < 10 ? 0xFFFF0000u : 0xFF00FF00u; });
  tRefPtr<GuiTexture> tex(new GuiTexture);
  ASSERT_TRUE(tex->LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_EQ(tex->GetWidth(), 20.0f);
  EXPECT_EQ(tex->GetHeight(), 10.0f);
  // A size of -1 means the picture's own: the quad covers x 10 to 30 and y 10 to 20.
  tex->DrawQuad(10, 10, -1, -1, 1.0f);  // own size
  // Zero is a real width and must not be taken for "own size" as -1 is.
  tex->DrawQuad(10, 40, 0, 10, 1.0f);   // width 0: nothing visible
  // About its centre at (100, 100), turned 90 degrees: 10 wide and 20 high, red on top.
  tex->DrawRotated(100, 100, -1, -1, 0.5f, 0.5f, 1.0f, 90.0f);
  Read();
  EXPECT_EQ(At(12, 15), 0xFF0000u);
  EXPECT_EQ(At(27, 15), 0x00FF00u);
  EXPECT_EQ(At(31, 15), 0x000000u);
  EXPECT_EQ(At(11, 45), 0x000000u);
  // The turn is clockwise on screen, so the red left half comes out on top. The quad now covers x
  // 95 to 105 and y 90 to 110.
  EXPECT_EQ(At(100, 94), 0xFF0000u);
  EXPECT_EQ(At(100, 106), 0x00FF00u);
  // This pixel would be covered without the turn, when the quad would span x 90 to 110.
  EXPECT_EQ(At(108, 100), 0x000000u) << "the long side now stands upright";
  EXPECT_EQ(At(100, 112), 0x000000u);
}

TEST_F(GuiDraw, TextureCacheAndMasksOfLoadedPictures) {
  const auto cwd = std::filesystem::current_path();
  // Texture names are resolved against the working directory, so the test moves to its own folder
  // and returns at the end.
  std::filesystem::current_path(folder);
  std::filesystem::create_directories("pics");
  // The two left columns are opaque and the two right ones transparent, which gives the pick mask
  // an edge between x 1 and x 2.
  const auto tga = guitest::Tga32(4, 2, [](int x, int) { return x < 2 ? 0xFF000000u : 0x00000000u; });
  std::ofstream("pics/a.tga", std::ios::binary)
      .write(reinterpret_cast<const char*>(tga.data()), long(tga.size()));
  const auto bmp = guitest::Bmp24(3, 3, 0x123456);
  std::ofstream("pics/b.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), long(bmp.size()));
  std::ofstream("pics/bad.tga", std::ios::binary) << "not a picture";
  GuiMain& gui = GuiMain::Get();

  // The counter runs on between tests, so the checks below are relative to this value.
  const uint32_t reads = gui.TextureReads();
  {
    tRefPtr<GuiTexture> a = gui.GetTexture("pics/a.tga");
    ASSERT_TRUE(a);
    // The cache hands out the same object while someone holds it but does not keep it alive: once
    // the block ends, the next request reads the file again.
    EXPECT_EQ(gui.GetTexture("pics/a.tga").Get(), a.Get()) << "one object while held";
    EXPECT_EQ(gui.TextureReads(), reads + 1);
    const ahead::PickMask* mask = a->GetPickMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->Test(1, 1));
    EXPECT_FALSE(mask->Test(2, 1));
  }
  EXPECT_TRUE(gui.GetTexture("pics/a.tga")) << "reloaded after the last release";
  EXPECT_EQ(gui.TextureReads(), reads + 2);

  tRefPtr<GuiTexture> b = gui.GetTexture("pics/b.bmp");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetPickMask(), nullptr) << "24-bit pictures count as opaque";

  EXPECT_FALSE(gui.GetTexture("pics/bad.tga"));
  EXPECT_FALSE(gui.GetTexture("pics/bad.tga"));
  EXPECT_FALSE(gui.GetTexture("pics/missing.tga"));
  EXPECT_FALSE(gui.GetTexture("pics/missing.tga"));
  EXPECT_FALSE(gui.GetTexture("../outside.tga"));
  EXPECT_FALSE(gui.GetTexture("/etc/passwd"));
  // Two reads came from a.tga and one from b.bmp. The four names that fail add one each, although
  // two of them were asked for twice: 2 + 1 + 4 = 7.
  EXPECT_EQ(gui.TextureReads(), reads + 7) << "a failed name is never read again";

  // Another archive starts the cache again: a name that failed before is read from it.
  std::filesystem::create_directories("src/pics");
  std::filesystem::copy_file("pics/a.tga", "src/pics/later.tga");
  // This request fails and is remembered as failed. Without it, the load after OpenArchive() would
  // not show that the memory of failed names was cleared.
  EXPECT_FALSE(gui.GetTexture("pics/later.tga"));
  EXPECT_TRUE(gui.OpenArchive("gui.dat2", "src"));
  EXPECT_TRUE(gui.GetTexture("pics/later.tga"));
  EXPECT_TRUE(gui.GetTexture("pics/b.bmp")) << "files outside the archive are still read";
  gui.OpenArchive("", "");
  std::filesystem::current_path(cwd);
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Fixture(const char* name) {
  std::ifstream in(std::string(QUARVEL_TEST_DATA "/") + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(GuiDraw, PicturesSavedByImageEditors) {
  // Written by tools/gui_fixtures: a bottom-up 32-bit TGA and a 24-bit BMP.
  const auto tga = Fixture("round_button.tga");
  tRefPtr<GuiTexture> button(new GuiTexture);
  ASSERT_TRUE(button->LoadFromMemory(tga.data(), tga.size()));
  EXPECT_EQ(button->GetWidth(), 48.0f);
  EXPECT_EQ(button->GetHeight(), 24.0f);
  // Halving 48 x 24 down to a single pixel passes widths 48, 24, 12, 6, 3 and 1, which makes six
  // levels.
  EXPECT_EQ(button->GetD3DTexture()->LevelCount(), 6u) << "a full mip chain";
  const ahead::PickMask* mask = button->GetPickMask();
  ASSERT_NE(mask, nullptr);
  EXPECT_TRUE(mask->Test(24, 12));
  EXPECT_FALSE(mask->Test(0, 0));
  EXPECT_FALSE(mask->Test(47, 23));
  // Column 48 is one past the last. A position outside the picture must answer false.
  EXPECT_FALSE(mask->Test(48, 12));

  const auto bmp = Fixture("panel.bmp");
  tRefPtr<GuiTexture> panel(new GuiTexture);
  ASSERT_TRUE(panel->LoadFromMemory(bmp.data(), bmp.size()));
  EXPECT_EQ(panel->GetWidth(), 30.0f);
  EXPECT_EQ(panel->GetPickMask(), nullptr) << "no alpha: the rectangle hits";
  panel->DrawQuad(10, 10, -1, -1, 1.0f);
  Read();
  EXPECT_EQ(At(20, 20), 0x405060u);

  tRefPtr<GuiTexture> broken(new GuiTexture);
  // Twenty bytes hold the 18-byte TGA header but almost none of the pixels, so the load has to
  // notice that the data is short.
  EXPECT_FALSE(broken->LoadFromMemory(tga.data(), 20));
  broken->DrawQuad(0, 0, -1, -1, 1.0f);  // nothing to draw, nothing happens
}

// Records the order of the calls as words with a space after each, so one string comparison checks
// which calls came and in what order. Each handler returns false.
class DragListener : public ahead::GuiListener {
 public:
  std::string log;
  bool OnDragEnd(GuiWidget*, int button, float, float) override {
    log += "end ";
    return false;
  }
  bool OnDragCancel(GuiWidget*) override {
    log += "cancel ";
    return false;
  }
  bool OnMouseButtonDown(GuiWidget*, int, float, float) override {
    log += "down ";
    return false;
  }
};

TEST_F(GuiDraw, DragPictureCoversTheWidgetOnly) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  auto w = Rect(root.Get(), 40, 30, 100, 30, 0xFFFF0000);
  // An anchor would normally shift the widget. The off-screen picture must still have it in the
  // corner, and the property must read 0.5 again afterwards.
  w->SetFloatValue("xanchor", 0.5f);
  tRefPtr<GuiTexture> picture = GuiMain::Get()._RenderOffsreen(w.Get(), 1.0f);
  ASSERT_TRUE(picture);
  ASSERT_NE(picture->GetD3DTexture(), nullptr);
  EXPECT_EQ(picture->GetD3DTexture()->Width(), 128u);
  EXPECT_EQ(picture->GetD3DTexture()->Height(), 64u);
  // The buffer is larger than the widget, so the texture carries the used part: 100 of 128 columns
  // and 30 of 64 rows.
  EXPECT_FLOAT_EQ(picture->GetU(), 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(picture->GetV(), 30.0f / 64.0f);
  EXPECT_FLOAT_EQ(w->GetFloatValue("xanchor", 0), 0.5f) << "anchors restored";
  // The whole buffer, as the cursor draws it: the widget in its corner, nothing else.
  picture->DrawQuadUV(0, 0, 128, 64, 1.0f, 0, 1, 0, 1);
  Read();
  // The first two pixels lie just inside the widget's 100 x 30 corner. The next two lie just right
  // of it and just below it, where the buffer must be empty.
  EXPECT_EQ(At(1, 1), 0xFF0000u);
  EXPECT_EQ(At(98, 28), 0xFF0000u);
  EXPECT_EQ(At(102, 10), 0x000000u);
  EXPECT_EQ(At(10, 33), 0x000000u);

  // Sizes that cannot make a buffer.
  for (float size : {std::nanf(""), 1e30f * 1e30f, 40000.0f}) {
    w->SetSize(size, 30);
    EXPECT_FALSE(GuiMain::Get()._RenderOffsreen(w.Get(), 1.0f)) << size;
  }
}

TEST_F(GuiDraw, DragEndsByPressCancelAndPictureLoss) {
  tRefPtr<ahead::GuiModule> module(new ahead::GuiModule);
  GuiWidget* frame = module->Create("none", guitest::kWidth, guitest::kHeight, 320, 240);
  ASSERT_NE(frame, nullptr);
  auto w = Rect(frame->GetFirstChild(), 10, 10, 100, 30, 0xFFFF0000);
  auto* listener = new DragListener;
  w->AddListener(listener);
  GuiMain& gui = GuiMain::Get();
  // The same press serves both drags below; what differs is the state of the drag when it arrives.
  base::InputEvent press;
  press.type = base::InputEvent::BUTTON_DOWN;
  press.x = 20, press.y = 20;

  ASSERT_TRUE(gui.DragWidget(w.Get(), 1.0f));
  EXPECT_TRUE(gui.IsDragging());
  EXPECT_NE(win32dx9::GetCursorMgr().GetDragImage(), nullptr);
  // The drag takes the event before the widgets see it, so the log holds no "down".
  EXPECT_TRUE(module->HandleEvent(press));
  EXPECT_EQ(listener->log, "end ") << "the press ends the drag and reaches no widget";
  EXPECT_FALSE(gui.IsDragging());
  EXPECT_EQ(win32dx9::GetCursorMgr().GetDragImage(), nullptr);

  // The picture cleared behind the GUI's back (a savegame load): the next event cancels.
  listener->log.clear();
  ASSERT_TRUE(gui.DragWidget(w.Get(), 1.0f));
  win32dx9::GetCursorMgr().SetDragImage(nullptr);
  module->HandleEvent(press);
  // The lost picture cancels the drag first, and then the press goes on to the widget as an
  // ordinary one. Both words in this order show that the event was not swallowed.
  EXPECT_EQ(listener->log, "cancel down ");
  EXPECT_FALSE(gui.IsDragging());

  // A device loss cancels through the device's reset step.
  listener->log.clear();
  ASSERT_TRUE(gui.DragWidget(w.Get(), 1.0f));
  // The open frame is closed before the loss is simulated, and the flag is kept in step by hand.
  Graphics()->EndFrame();
  inFrame = false;
  device->SimulateDeviceLoss();
  Graphics()->EndFrame();
  // The device may need several attempts before a frame can begin again. The loop stops at the
  // first success or after five tries.
  for (int i = 0; i < 5 && !inFrame; ++i) inFrame = Graphics()->BeginFrame();
  // No event was sent this time, so the cancel can only have come from the reset of the device.
  EXPECT_EQ(listener->log, "cancel ");
  EXPECT_FALSE(gui.IsDragging());
  module->Shutdown();
}

}  // namespace

}  // namespace gui_draw_test
