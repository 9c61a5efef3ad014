#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "platform/cursor_mgr.h"
#include "platform/tests/draw_fixture.h"

namespace cursor_test {

namespace {

using drawtest::DrawTest;
using drawtest::Near;
using drawtest::Rgb;
using win32dx9::cl_CursorMgr;

// An animation of solid 4 x 4 frames: "ff0000,00ff00" is a red and a green frame. It
// ends after loopCount passes (0: never).
class TestImage : public win32dx9::i_CursorImage {
 public:
  explicit TestImage(const std::vector<uint32_t>& colors) {
    for (uint32_t c : colors) {
      gpu::Texture* t = nullptr;
      grGetD3DDevice()->CreateTexture(4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, &t);
      gpu::LockedRect lr;
      t->LockRect(0, &lr, nullptr, 0);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFF000000 | c;
      t->UnlockRect(0);
      frames.push_back(t);
    }
  }
  ~TestImage() override {
    for (gpu::Texture* t : frames) t->Release();
  }
  gpu::Texture* GetFrameTexture() override { return frames[size_t(frame)]; }
  int32_t GetFrame() const override { return frame; }
  void StartAnimation(float framesPerSecond, bool, int32_t loopCount) override {
    fps = framesPerSecond;
    loops = loopCount;
    time = 0;
    frame = 0;
    ++starts;
  }
  bool UpdateAnimation(float, float frameTime) override {
    time += frameTime;
    const int32_t n = int32_t(frames.size());
    const int32_t step = int32_t(std::floor(time * fps + 1e-4f));
    if (loops > 0 && step >= n * loops) {
      frame = n - 1;
      return true;
    }
    frame = step % n;
    return false;
  }

  std::vector<gpu::Texture*> frames;
  float fps = 0, time = 0;
  int32_t loops = 0, frame = 0, starts = 0;
};

win32dx9::i_CursorImage* LoadTestImage(const char* description) {
  std::vector<uint32_t> colors;
  std::stringstream in(description);
  std::string part;
  while (std::getline(in, part, ',')) colors.push_back(uint32_t(std::stoul(part, nullptr, 16)));
  if (colors.empty() || colors[0] == 0) return nullptr;  // "0": an image that does not load
  return new TestImage(colors);
}

class CursorTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    win32dx9::SetCursorImageLoader(&LoadTestImage);
    mgr = new cl_CursorMgr();
    SetSoftware(false);
  }
  void TearDown() override {
    delete mgr;
    win32dx9::SetCursorImageLoader(nullptr);
    DrawTest::TearDown();
  }
  void SetSoftware(bool on) { base::cl_System::SetOptionFloat("Game/SoftwareMouse", on ? 1.0f : 0.0f); }
  void MoveMouse(int x, int y) {
    base::InputEvent e;
    e.type = 4;
    e.x = int16_t(x);
    e.y = int16_t(y);
    system->HandleEvent(e);
  }
  TestImage* Image(const char* name) const {
    mgr->SetCursor(name);
    return static_cast<TestImage*>(mgr->GetCurrent()->image.Get());
  }
  cl_CursorMgr* mgr = nullptr;
};

TEST_F(CursorTest, TransitionPlaysOnceThenTheCursorLoops) {
  ASSERT_TRUE(mgr->AddCursor("take", "ff0000,00ff00", 0, 0, 10, false, 0));
  ASSERT_TRUE(mgr->AddCursor("take_transition", "0000ff,ffff00,00ffff", 0, 0, 10, false, 1));
  EXPECT_FALSE(mgr->AddCursor("broken", "0", 0, 0, 10, false, 0));
  EXPECT_FALSE(mgr->FindCursor("broken"));

  mgr->SetCursorWithTransition("take");
  const cl_CursorMgr::Cursor* transition = mgr->GetCurrent();
  ASSERT_NE(transition, nullptr);
  EXPECT_NE(mgr->GetFollowUp(), nullptr);
  // Three frames at 10 a second: the transition ends after 0.3 s.
  for (int i = 0; i < 2; ++i) mgr->Update(1, 0.1f);
  EXPECT_EQ(mgr->GetCurrent(), transition);
  mgr->Update(1, 0.1f);
  const cl_CursorMgr::Cursor* take = mgr->GetCurrent();
  EXPECT_NE(take, transition);
  EXPECT_EQ(mgr->GetFollowUp(), nullptr);
  // The cursor itself loops for ever.
  auto* image = static_cast<TestImage*>(take->image.Get());
  for (int i = 0; i < 25; ++i) mgr->Update(1, 0.1f);
  EXPECT_EQ(mgr->GetCurrent(), take);
  EXPECT_EQ(image->GetFrame(), 1);

  // Selecting the current cursor again goes on with its animation; with a
  // transition it starts over.
  const int32_t starts = image->starts;
  mgr->SetCursor("take");
  EXPECT_EQ(image->starts, starts);
  mgr->SetCursorWithTransition("take");
  EXPECT_EQ(mgr->GetCurrent(), transition);

  // A missing transition shows the cursor at once; a missing cursor changes nothing.
  mgr->SetCursor("take", "nothing");
  EXPECT_EQ(mgr->GetCurrent(), take);
  EXPECT_EQ(mgr->GetFollowUp(), nullptr);
  mgr->SetCursor("nothing");
  EXPECT_EQ(mgr->GetCurrent(), take);
  mgr->SetCursor(nullptr);
  EXPECT_EQ(mgr->GetCurrent(), nullptr);
}

TEST_F(CursorTest, TransitionLoopingForEverNeverHandsOver) {
  ASSERT_TRUE(mgr->AddCursor("a", "ff0000", 0, 0, 10, false, 0));
  ASSERT_TRUE(mgr->AddCursor("b", "00ff00,0000ff", 0, 0, 10, false, 0));
  mgr->SetCursor("a", "b");
  for (int i = 0; i < 50; ++i) mgr->Update(1, 0.1f);
  EXPECT_EQ(Image("b"), mgr->GetCurrent()->image.Get());
}

// The device's cursor image is built only when the frame shown changes; switching to
// the software cursor and back keeps the cursor and its frame.
TEST_F(CursorTest, HardwareImageRebuiltOnlyOnNewFramesAndKeptAcrossModeSwitches) {
  ASSERT_TRUE(mgr->AddCursor("arrow", "ff0000,00ff00", 1, 2, 10, false, 0));
  mgr->SetVisible(true);
  mgr->SetCursor("arrow");
  EXPECT_EQ(mgr->GetMode(), cl_CursorMgr::HARDWARE);
  for (int i = 0; i < 3; ++i) mgr->Draw();
  EXPECT_EQ(mgr->GetCursorImageUpdates(), 1u);
  mgr->Update(1, 0.1f);  // the next frame
  mgr->Draw();
  mgr->Draw();
  EXPECT_EQ(mgr->GetCursorImageUpdates(), 2u);

  // Software: drawn at the mouse position less the hot spot, in the frame's colour.
  SetSoftware(true);
  mgr->SetCursor("arrow");
  EXPECT_EQ(mgr->GetMode(), cl_CursorMgr::SOFTWARE);
  MoveMouse(41, 32);
  Clear(0xFF000000);
  mgr->Draw();
  EXPECT_TRUE(Near(Pixel(40, 30), Rgb{0, 255, 0}, 0));
  EXPECT_TRUE(Near(Pixel(43, 33), Rgb{0, 255, 0}, 0));
  EXPECT_TRUE(Near(Pixel(44, 30), Rgb{0, 0, 0}, 0));
  EXPECT_TRUE(Near(Pixel(39, 30), Rgb{0, 0, 0}, 0));

  // While the GUI drags, the cursor's corner is at the mouse whatever its hot spot.
  ahead::tRefPtr<win32dx9::i_CursorImage> drag(LoadTestImage("0000ff"));
  mgr->SetDragImage(drag.Get());
  Clear(0xFF000000);
  mgr->Draw();
  EXPECT_TRUE(Near(Pixel(41, 32), Rgb{0, 255, 0}, 0));
  EXPECT_TRUE(Near(Pixel(40, 31), Rgb{0, 0, 0}, 0));
  mgr->SetDragImage(nullptr);

  // Back to hardware: same cursor, same frame, no rebuild.
  SetSoftware(false);
  mgr->SetCursor("arrow");
  EXPECT_EQ(mgr->GetMode(), cl_CursorMgr::HARDWARE);
  EXPECT_EQ(mgr->GetCurrent()->image->GetFrame(), 1);
  mgr->Draw();
  EXPECT_EQ(mgr->GetCursorImageUpdates(), 2u);

  // Invisible: nothing drawn.
  mgr->SetVisible(false);
  SetSoftware(true);
  mgr->SetCursor("arrow");
  Clear(0xFF000000);
  mgr->Draw();
  EXPECT_TRUE(Near(Pixel(40, 30), Rgb{0, 0, 0}, 0));
}

}  // namespace

// Scripts' cursors hold pictures on the device; the game's end lets them all go first.
TEST_F(CursorTest, RemoveAllLetsEveryPictureGo) {
  ASSERT_TRUE(mgr->AddCursor("take", "ff0000", 0, 0, 10, false, 0));
  ASSERT_TRUE(mgr->AddCursor("take_transition", "0000ff,ffff00", 0, 0, 10, false, 1));
  mgr->SetCursorWithTransition("take");
  mgr->SetDragImage(new TestImage({0x00ff00}));
  ahead::tRefPtr<win32dx9::i_CursorImage> held(mgr->GetCurrent()->image);
  mgr->RemoveAll();
  EXPECT_EQ(mgr->GetCurrent(), nullptr);
  EXPECT_EQ(mgr->GetFollowUp(), nullptr);
  EXPECT_EQ(mgr->GetDragImage(), nullptr);
  EXPECT_FALSE(mgr->FindCursor("take"));
  EXPECT_EQ(held->RefCount(), 1) << "only this test still holds the picture";
  mgr->Update(1, 0.1f);
  mgr->Draw();  // nothing to draw, nothing held
}

}  // namespace cursor_test
