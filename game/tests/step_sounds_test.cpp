// Footstep sounds: the table's slots, the key colours, the ground look-up through a
// scene's step mask, and the steps played on the loopback sound device.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/step_sounds.h"
#include "platform/tests/sound_fixture.h"

namespace step_sounds_test {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fills every slot with its own number as the left sound's name.
void FillSlots(StepSoundTable& table) {
  for (int i = 0; i < StepSoundTable::kEntryCount; ++i)
    table.SetEntry(i, std::to_string(i).c_str(), 0.0f, 1.0f, "r", 0.0f, 1.0f);
}
int Slot(const StepSoundTable& table, const StepSoundEntry& e) { return int(&e - table.entries); }

TEST(StepSoundTableTest, Slots) {
  StepSoundTable table;
  EXPECT_FALSE(table.entries[0].enabled);
  EXPECT_EQ(table.entries[0].leftValue, 0.15f);
  EXPECT_EQ(table.entries[0].rightValue, 0.65f);
  EXPECT_EQ(table.entries[5].rightValue, 0.0f);
  EXPECT_EQ(table.value, 0xffffffffu);

  table.SetEntry(12, "stone_l", 0.25f, 0.5f, "stone_r", 0.75f, 0.6f);
  const StepSoundEntry& last = table.entries[12];
  EXPECT_TRUE(last.enabled);
  EXPECT_EQ(last.leftSound, "stone_l");
  EXPECT_EQ(last.rightSound, "stone_r");
  EXPECT_EQ(last.leftValue, 0.25f);
  EXPECT_EQ(last.leftVolume, 0.5f);
  EXPECT_EQ(last.rightValue, 0.75f);
  EXPECT_EQ(last.rightVolume, 0.6f);

  // Outside the table nothing changes, nor does anything in it.
  StepSoundTable before = table;
  for (int index : {13, -1, 1000, std::numeric_limits<int>::min()}) {
    table.SetEntry(index, "x", 1, 1, "y", 1, 1);
    EXPECT_EQ(table.Entry(index), nullptr);
  }
  for (int i = 0; i < StepSoundTable::kEntryCount; ++i) {
    EXPECT_EQ(table.entries[i].enabled, before.entries[i].enabled) << i;
    EXPECT_EQ(table.entries[i].leftSound, before.entries[i].leftSound) << i;
  }
  table.SetEntry(3, nullptr, 0, 1, nullptr, 0, 1);
  EXPECT_TRUE(table.entries[3].enabled);
  EXPECT_EQ(table.entries[3].leftSound, "");
}

TEST(StepSoundTableTest, KeyColours) {
  struct Case {
    uint32_t colour;
    int slot;
  };
  for (const Case& c : {Case{0xff000000, 1}, Case{0xffff0000, 2}, Case{0xff00ff00, 3}, Case{0xff0000ff, 4},
                        Case{0xffffff00, 5}, Case{0xffff00ff, 6}, Case{0xff00ffff, 7}, Case{0xffffffff, 8},
                        Case{0xff800000, 9}, Case{0xff008000, 10}, Case{0xff000080, 11}, Case{0xff808000, 12},
                        Case{0xff7f0000, 0}, Case{0x00ff0000, 0}, Case{0xfffe0000, 0}, Case{0xff808080, 0}}) {
    EXPECT_EQ(StepSoundTable::SlotForColour(c.colour), c.slot) << std::hex << c.colour;
  }
  StepSoundTable table;
  FillSlots(table);
  EXPECT_EQ(table.EntryForColour(0xffff0000).leftSound, "2");
  EXPECT_EQ(table.EntryForColour(0xff7f0000).leftSound, "0");
}

// A scene of 1280 x 720 seen along +z from 100 in front of the origin, with a step
// mask of 4 x 2 pixels over 2 virtual-screen units of height.
class StepMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.width = 1280, scene.height = 720;
    scene.camera.SetViewport(0, 0, 1280, 720);
    scene.camera.position = {0, 0, -100};
    scene.camera.UpdateProjection();
    FillSlots(table);
  }
  cl_Layer* AddMask() {
    auto* mask = new cl_Layer(&scene);
    mask->label = "stepmask";
    mask->h = 2;
    EXPECT_TRUE(mask->stepPixels.Create(4, 2));
    Paint(mask, 0, 1, 0xff0000ff);  // blue
    Paint(mask, 2, 1, 0xffff0000);  // red
    Paint(mask, 3, 1, 0xff7f0000);  // nearly red
    scene.specialFx.emplace_back(mask);
    return mask;
  }
  static void Paint(cl_Layer* mask, int x, int y, uint32_t argb) {
    uint8_t* p = mask->stepPixels.Pixel(x, y);
    p[0] = uint8_t(argb), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb >> 16);
  }
  int At(const Vector3& p) { return Slot(table, table.EntryAt(&scene, p)); }

  cl_Scene scene;
  StepSoundTable table;
};

TEST_F(StepMaskTest, NoMaskGivesTheDefault) {
  EXPECT_EQ(At({0, -10, 0}), 0);
  EXPECT_EQ(Slot(table, table.EntryAt(nullptr, {0, 0, 0})), 0);
  auto* fog = new cl_Layer(&scene);
  fog->label = "fogmap";
  scene.specialFx.emplace_back(fog);
  EXPECT_EQ(At({0, -10, 0}), 0);
}

TEST_F(StepMaskTest, GroundUnderThePosition) {
  AddMask();
  EXPECT_EQ(At({0, -10, 0}), 2);  // the middle of the screen: column 2, row 1
  EXPECT_FLOAT_EQ(table.lastX, 2.0f);
  EXPECT_EQ(At({-50, -10, 0}), 4);
  EXPECT_EQ(At({50, -10, 0}), 0);    // 0xFF7F0000 is no key colour
  EXPECT_EQ(At({-20, 10, 0}), 1);    // the unpainted upper row is black
  EXPECT_EQ(At({-200, -10, 0}), 0);  // off the screen

  table.overrideEntry = &table.entries[7];
  EXPECT_EQ(At({-200, -10, 0}), 7);
  for (const Vector3& bad :
       {Vector3(kNaN, 0, 0), Vector3(0, kInf, 0), Vector3(0, 0, -kInf), Vector3(0, 0, -100)})
    EXPECT_EQ(At(bad), 7);
}

TEST_F(StepMaskTest, PointsOnTheMask) {
  cl_Layer* mask = AddMask();
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, 2.9f, 1.9f)), 2);
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, 4.0f, 1.0f)), 1);  // right of the image: black
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, 1.0f, 2.0f)), 1);  // below it
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, 1e30f, 1.0f)), 1);

  // The layer's y shifts the rows; its x only bounds the columns.
  mask->y = 1;
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, 2.5f, 2.5f)), 2);
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, 2.5f, 0.5f)), 0);  // above the layer
  mask->y = 0;
  mask->x = -5;
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, -3.0f, 1.0f)), 1);  // left of the image: black
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, -6.0f, 1.0f)), 0);
  EXPECT_EQ(Slot(table, table.EntryAtMaskPoint(*mask, kNaN, 1.0f)), 0);
}

class FootstepTest : public soundtest::SoundTest {};

TEST_F(FootstepTest, PlaysTheEntryScaledByTheWalkWeight) {
  Start();
  StepSoundTable table;
  EXPECT_FALSE(PlayFootstep(table, nullptr, {}, 1.0f, true));  // not filled yet: silent
  EXPECT_EQ(system->FindSound("walk1"), nullptr);

  table.SetEntry(0, "tone.wav", 0.0f, 0.8f, "short.wav", 0.0f, 0.6f);
  struct Case {
    float weight;
    bool left;
    const char* name;
    const char* file;
    float volume;
  };
  for (const Case& c :
       {Case{0.5f, true, "walk1", "tone.wav", 0.4f}, Case{1.0f, false, "walk2", "short.wav", 0.6f},
        Case{3.0f, true, "walk1", "tone.wav", 0.8f}, Case{-1.0f, false, "walk2", "short.wav", 0.0f},
        Case{kNaN, true, "walk1", "tone.wav", 0.0f}}) {
    EXPECT_TRUE(PlayFootstep(table, nullptr, {}, c.weight, c.left)) << c.weight;
    const sfx::SoundInstance* s = system->FindSound(c.name);
    ASSERT_NE(s, nullptr) << c.weight;
    EXPECT_EQ(s->file, c.file);
    EXPECT_FLOAT_EQ(s->volume, c.volume) << c.weight;
  }
  // Volumes a script set beyond the device's range are held to it.
  table.SetEntry(0, "tone.wav", 0.0f, 7.0f, "short.wav", 0.0f, kNaN);
  EXPECT_TRUE(PlayFootstep(table, nullptr, {}, 1.0f, true));
  EXPECT_EQ(system->FindSound("walk1")->volume, 1.0f);
  EXPECT_TRUE(PlayFootstep(table, nullptr, {}, 1.0f, false));
  EXPECT_EQ(system->FindSound("walk2")->volume, 0.0f);
  Run(0.1);
}

}  // namespace

}  // namespace step_sounds_test
