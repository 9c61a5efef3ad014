// Modeless dialogs: layout from the template, the messages the procedure gets for
// pushed clicks, drags and typing, what the game's devices still see, and the pixels
// the dialog leaves in the back buffer, also after a device reset.
#include "backend/dialog.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/gpu.h"
#include "backend/input.h"
#include "backend/window.h"

namespace dialog_test {

namespace {

constexpr uint32_t kW = 640, kH = 480;

const dialog::ControlTemplate kControls[] = {
    {1, dialog::ControlKind::DefaultButton, "OK", 10, 200, 50, 14},
    {1000, dialog::ControlKind::CheckBox, "Topmost", 100, 5, 43, 8},
    {1001, dialog::ControlKind::Edit, "", 10, 20, 120, 15},
    {1002, dialog::ControlKind::MultiListBox, "", 10, 40, 100, 60},
    {1003, dialog::ControlKind::Trackbar, "", 50, 110, 200, 20},
    {1004, dialog::ControlKind::TextBox, "Red", 10, 110, 40, 20},
    {1013, dialog::ControlKind::RadioButton, "A", 150, 20, 50, 8},
    {1014, dialog::ControlKind::RadioButton, "B", 150, 30, 50, 8},
    {1022, dialog::ControlKind::TextBox, "", 120, 150, 40, 40},
};
const dialog::DialogTemplate kTemplate = {"Probe", 300, 220, kControls, int(std::size(kControls))};

struct Sent {
  dialog::Message message;
  int id, code, position;
};
std::vector<Sent> g_sent;
uint32_t g_swatch = 0x00FF00;

dialog::DialogResult Proc(dialog::Dialog*, dialog::Message m, uintptr_t w, intptr_t l) {
  switch (m) {
    case dialog::Message::Command:
      g_sent.push_back({m, dialog::CommandId(w), dialog::CommandCode(w), 0});
      return 1;
    case dialog::Message::HScroll:
      g_sent.push_back({m, int(l), dialog::ScrollCode(w), dialog::ScrollPosition(w)});
      return 1;
    case dialog::Message::ColourStatic:
      if (l != 1022) return 0;
      return dialog::SolidColour(uint8_t(g_swatch >> 16), uint8_t(g_swatch >> 8), uint8_t(g_swatch));
    default:
      return 0;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu::CreateMainWindow("dialog test", 0, 0, kW, kH, false));
    gpu::PresentParams p;
    p.width = kW;
    p.height = kH;
    p.vsync = false;
    gpu::Result r;
    dev = gpu::Device::Create(p, &r);
    ASSERT_NE(dev, nullptr);
    Pump();
    ASSERT_EQ(keyboard.Acquire(), input::Result::Ok);
    ASSERT_EQ(mouse.Acquire(), input::Result::Ok);
    g_sent.clear();
    g_swatch = 0x00FF00;
    dlg = dialog::OpenDialog(kTemplate, &Proc, 0);
    ASSERT_NE(dlg, nullptr);
    Frame();
  }
  void TearDown() override {
    dialog::CloseDialog(dlg);
    delete dev;
    gpu::DestroyMainWindow();
  }

  static void Pump() {
    input::Message m;
    while (input::PeekMessage(&m)) {
    }
  }
  // One frame as the game makes it: pump, a grey scene, present.
  void Frame() {
    Pump();
    dev->BeginScene();
    dev->Clear(0, nullptr, gpu::kClearTarget, 0xFF202020, 1.0f, 0);
    dev->EndScene();
    dev->Present();
  }
  uint32_t PixelAt(int x, int y) {
    gpu::Surface* back = nullptr;
    dev->GetRenderTarget(0, &back);
    std::vector<uint32_t> px(size_t(kW) * kH);
    EXPECT_EQ(dev->ReadPixels(back, nullptr, px.data(), int32_t(kW * 4)), gpu::Result::Ok);
    back->Release();
    return px[size_t(y) * kW + size_t(x)] & 0xFFFFFF;
  }
  void Centre(int id, int* x, int* y) {
    int l = 0, t = 0, w = 0, h = 0;
    ASSERT_TRUE(dialog::GetItemRect(dlg, id, &l, &t, &w, &h));
    *x = l + w / 2;
    *y = t + h / 2;
  }
  static void Button(bool down, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  static void Move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = 1;
    SDL_PushEvent(&e);
  }
  void Click(int id) {
    int x = 0, y = 0;
    Centre(id, &x, &y);
    Move(x, y);
    Button(true, x, y);
    Button(false, x, y);
    Frame();
  }
  static void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
  }
  static void Text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, t, sizeof e.text.text);
    SDL_PushEvent(&e);
  }
  // Keys (down and up) and button presses the game's devices received since the last call.
  std::vector<uint32_t> Offsets(input::Device& d) {
    std::vector<uint32_t> out;
    input::Record r[64];
    uint32_t n = 64;
    d.GetDeviceData(r, &n);
    for (uint32_t i = 0; i < n; ++i)
      if (&d == &keyboard || (r[i].offset >= input::kMouseButton0 && r[i].data == input::kPressed))
        out.push_back(r[i].offset);
    return out;
  }

  gpu::Device* dev = nullptr;
  input::Device keyboard{input::DeviceKind::Keyboard}, mouse{input::DeviceKind::Mouse};
  dialog::Dialog* dlg = nullptr;
};

TEST_F(DialogTest, LaysControlsOutInDialogUnitsFromTheTopLeft) {
  dialog::MoveDialog(dlg, 0, 0);
  Frame();
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(dialog::GetDialogRect(dlg, &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 450);  // 300 units of 1.5 pixels
  ASSERT_TRUE(dialog::GetItemRect(dlg, 1003, &x, &y, &w, &h));
  EXPECT_EQ(x, 75);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 32);  // 20 units of 1.625 pixels
  EXPECT_FALSE(dialog::GetItemRect(dlg, 4242, &x, &y, &w, &h));
  EXPECT_EQ(dialog::OpenDialogCount(), 1);
}

TEST_F(DialogTest, ClicksSendCommandsAndNeverReachTheGame) {
  Offsets(mouse);
  Click(1);
  Click(1000);
  Click(1014);
  ASSERT_EQ(g_sent.size(), 3u) ;
  EXPECT_EQ(g_sent[0].id, 1);
  EXPECT_EQ(g_sent[1].id, 1000);
  EXPECT_TRUE(dialog::IsButtonChecked(dlg, 1000));
  EXPECT_EQ(g_sent[2].id, 1014);
  EXPECT_TRUE(dialog::IsButtonChecked(dlg, 1014));
  Click(1013);
  EXPECT_TRUE(dialog::IsButtonChecked(dlg, 1013));
  EXPECT_FALSE(dialog::IsButtonChecked(dlg, 1014));  // one of the run at a time
  // The game saw no press (releases pass, so that nothing stays held there).
  EXPECT_TRUE(Offsets(mouse).empty());

  // A press beside the dialog is the game's.
  Button(true, kW - 10, kH - 10);
  Button(false, kW - 10, kH - 10);
  Frame();
  EXPECT_EQ(Offsets(mouse), std::vector<uint32_t>{input::kMouseButton0});
  EXPECT_EQ(g_sent.size(), 4u);
}

TEST_F(DialogTest, DisabledControlsTakeNothing) {
  ASSERT_TRUE(dialog::EnableItem(dlg, 1003, false));
  ASSERT_TRUE(dialog::EnableItem(dlg, 1000, false));
  Click(1003);
  Click(1000);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_FALSE(dialog::IsButtonChecked(dlg, 1000));
  EXPECT_EQ(dialog::TrackbarGetPos(dlg, 1003), 0);
}

TEST_F(DialogTest, APressOnTheTrackDragsTheThumbFromThere) {
  ASSERT_TRUE(dialog::TrackbarSetRange(dlg, 1003, 0, 255));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(dialog::GetItemRect(dlg, 1003, &x, &y, &w, &h));
  const int cy = y + h / 2;
  Move(x + w / 2, cy);
  Button(true, x + w / 2, cy);
  Frame();
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].code, dialog::kThumbTrack);
  EXPECT_NEAR(g_sent[0].position, 128, 1);
  Move(x + w + 40, cy);  // past the end: held at the maximum
  Frame();
  Button(false, x + w + 40, cy);
  Frame();
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[1].position, 255);
  EXPECT_EQ(g_sent[2].code, dialog::kThumbPosition);
  EXPECT_EQ(g_sent[2].id, 1003);
  EXPECT_EQ(dialog::TrackbarGetPos(dlg, 1003), 255);
}

TEST_F(DialogTest, ListsKeepTheirOrderAndToggleEntries) {
  for (const char* name : {"b.tga", "C.tga", "a.tga"}) dialog::ListAddString(dlg, 1002, name);
  char text[8];
  dialog::ListGetText(dlg, 1002, 1, text, sizeof text);
  EXPECT_STREQ(text, "b.tga");
  ASSERT_TRUE(dialog::ListSetSelected(dlg, 1002, 2, true));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(dialog::GetItemRect(dlg, 1002, &x, &y, &w, &h));
  Move(x + 20, y + 6);  // the first entry
  Button(true, x + 20, y + 6);
  Button(false, x + 20, y + 6);
  Frame();
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].code, dialog::kSelChange);
  int selected[4];
  ASSERT_EQ(dialog::ListSelectedItems(dlg, 1002, selected, 4), 2);
  EXPECT_EQ(selected[0], 0);
  EXPECT_EQ(selected[1], 2);
  EXPECT_EQ(dialog::ListSelectedItems(dlg, 1002, selected, 1), 1);
}

TEST_F(DialogTest, TypingGoesToTheFocusedFieldAloneAndIsCut) {
  Click(1001);
  Offsets(keyboard);
  g_sent.clear();
  Key(SDL_SCANCODE_W, true);
  Text("w");
  Key(SDL_SCANCODE_W, false);
  Text("\xC3\xA9");  // typed as UTF-8, read as the engine's Windows-1252
  Frame();
  char text[300];
  dialog::GetItemText(dlg, 1001, text, sizeof text);
  EXPECT_STREQ(text, "w\xE9");
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ(g_sent.back().code, dialog::kEditChange);
  const std::vector<uint32_t> keys = Offsets(keyboard);
  EXPECT_EQ(keys, std::vector<uint32_t>{input::key::W});  // its release only

  // Set from the program: no notification, and no more than 255 characters.
  g_sent.clear();
  dialog::SetItemText(dlg, 1001, std::string(300, 'x').c_str());
  EXPECT_EQ(dialog::GetItemText(dlg, 1001, text, sizeof text), 255);
  EXPECT_TRUE(g_sent.empty());

  // Once the focus leaves the field the keys are the game's again.
  Button(true, kW - 10, kH - 10);
  Button(false, kW - 10, kH - 10);
  Frame();
  Key(SDL_SCANCODE_W, true);
  Key(SDL_SCANCODE_W, false);
  Frame();
  EXPECT_EQ(Offsets(keyboard).size(), 2u);
}

TEST_F(DialogTest, DrawsOverTheFrameKeepsTheDeviceStateAndSurvivesAReset) {
  int x = 0, y = 0;
  Centre(1022, &x, &y);
  Frame();
  EXPECT_EQ(PixelAt(x, y), 0x00FF00u);
  EXPECT_EQ(PixelAt(kW - 5, kH - 5), 0x202020u);  // the scene beside it
  g_swatch = 0x3366CC;
  Frame();
  EXPECT_EQ(PixelAt(x, y), 0x3366CCu);

  // The device draws as before: a clear of the viewport only, no blending left on.
  gpu::Viewport vp{0, 0, 8, 8, 0.0f, 1.0f};
  dev->SetViewport(vp);
  dev->Clear(0, nullptr, gpu::kClearTarget, 0xFF0000FF, 1.0f, 0);
  EXPECT_EQ(PixelAt(2, 2), 0x0000FFu);
  EXPECT_EQ(dev->GetRenderState(gpu::RenderState::AlphaBlendEnable), 0u);
  vp.width = kW;
  vp.height = kH;
  dev->SetViewport(vp);

  dev->SimulateDeviceLoss();
  EXPECT_EQ(dev->Present(), gpu::Result::DeviceLost);
  ASSERT_EQ(dev->Reset(dev->GetPresentParams()), gpu::Result::Ok);
  g_swatch = 0xFF0000;
  Frame();
  EXPECT_EQ(PixelAt(x, y), 0xFF0000u);
}

TEST_F(DialogTest, ClosingFromItsOwnAnswerIsSafe) {
  static dialog::Dialog* self = nullptr;
  self = dialog::OpenDialog(
      kTemplate,
      [](dialog::Dialog* d, dialog::Message m, uintptr_t w, intptr_t) -> dialog::DialogResult {
        if (m == dialog::Message::Command && dialog::CommandId(w) == 1) dialog::CloseDialog(d);
        return 0;
      },
      0);
  ASSERT_NE(self, nullptr);
  dialog::CloseDialog(dlg);
  dlg = self;
  Frame();
  Click(1);
  EXPECT_EQ(dialog::OpenDialogCount(), 0);
  dlg = nullptr;
  Frame();
  EXPECT_EQ(PixelAt(20, 20), 0x202020u);
}

}  // namespace

}  // namespace dialog_test
