// The game's loading tasks: member calls with and without their copied argument, and
// the image task in both modes on a small TGA, with files that cannot be read.
#include "game/game_tasks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/resource.h"
#include "foundation/resource_mgr.h"
#include "foundation/system.h"
#include "foundation/tests/scratch_dir.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"

namespace game_tasks_test {

namespace {

// Stands in for the object whose members the tasks call. Text is stored as std::string, so what
// was passed can still be compared after the task and its own copy are gone.
struct Target {
  void Tick() { ++ticks; }
  void Go(const char* where) { seen.push_back(where); }
  int ticks = 0;
  std::vector<std::string> seen;
};

TEST(GameTasks, MethodCallsRunOnTheObjectWithTheirOwnCopyOfTheText) {
  Target target;
  // The clock handed to the scheduler reads 0 at every call, so the result cannot depend on real
  // time.
  base::cl_TaskScheduler scheduler([] { return 0u; });
  scheduler.AddTask(new base::tGenericTask_MethodCall<Target>(&target, &Target::Tick));
  std::string scene = "harbour";
  scheduler.AddTask(new base::tGenericTask_MethodCall_1Arg<Target>(&target, &Target::Go, scene.c_str()));
  // "changed" has seven characters like "harbour", so it normally lands in the same buffer. A task
  // that had kept only the pointer would then pass on "changed" instead of the text it was given.
  scene = "changed";
  while (scheduler.HasTasks()) scheduler.Run(1.0f, 0.0f);
  EXPECT_EQ(target.ticks, 1);
  EXPECT_EQ(target.seen, std::vector<std::string>{"harbour"});
}

TEST(GameTasks, SessionTasksGoToTheFrameAndNowhereWithoutOne) {
  Target target;
  // No frame has been created yet, so the call has to report false and the member is never run.
  // The check on `seen` at the end would show a stray "nowhere".
  EXPECT_FALSE(QueueSessionTask(&target, &Target::Go, "nowhere"));
  cl_GameFrame::Config config;
  config.startup = false;
  // QueueSessionTask is never told about this frame. Creating it is enough for the next call to
  // find it, so the order of these lines matters.
  ahead::tRefPtr<cl_GameFrame> frame(new cl_GameFrame(config));
  EXPECT_TRUE(QueueSessionTask(&target, &Target::Go, "scene_b"));
  // A pending task shows that the call was queued and did not run on the spot.
  EXPECT_TRUE(frame->HasLoadingTasks());
  while (frame->HasLoadingTasks()) frame->GetScheduler().Run(1.0f, 0.0f);
  EXPECT_EQ(target.seen, std::vector<std::string>{"scene_b"});
}

// A 4 x 2 32-bit TGA, top-left origin.
void WriteTga(const std::string& path) {
  // 18 bytes are the fixed TGA header. Fields left at zero mean no image ID and no colour map, so
  // the pixels follow directly.
  std::vector<uint8_t> b(18, 0);
  // Type 2 is uncompressed true colour. Width and height are 16-bit little-endian, so the low
  // bytes 4 and 2 suffice. 0x28 combines 8 alpha bits with the top-left origin bit.
  b[2] = 2, b[12] = 4, b[14] = 2, b[16] = 32, b[17] = 0x28;
  // Eight pixels of four bytes in the order blue, green, red, alpha, which makes a file of 18 + 32
  // = 50 bytes.
  for (int i = 0; i < 8; ++i) b.insert(b.end(), {0x10, 0x20, 0x30, 0xFF});
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a task opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The parameter is the `raw` argument of CreateImageLoadTask, so the same test body covers both
// modes.
class ImageTask : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    m_system = new base::cl_System();
    gfx::RegisterImageResources(*m_system->GetResourceMgr());
    WriteTga(m_dir / "small.tga");
    // These 13 characters are shorter than a TGA header.
    std::ofstream(m_dir / "broken.tga") << "not a picture";
  }
  void TearDown() override {
    // The cache is reached through a static call and is not tied to this fixture. Left filled, the
    // "Backdrop" of one mode would be found by the next. It is emptied while the system still
    // exists.
    base::tResourceType<gfx::cl_Image>::GetCache().clear();
    m_system = nullptr;
  }
  // Runs the task directly, without a scheduler, so its effect can be checked as soon as this
  // returns. The cost must be the same in both modes.
  static void Execute(const std::string& file, bool raw) {
    std::unique_ptr<base::i_Task> task(CreateImageLoadTask("Backdrop", file.c_str(), raw));
    EXPECT_FLOAT_EQ(task->m_cost, 5.0f);
    task->Execute();
  }
  testutil::ScratchDir m_dir;
  ahead::tRefPtr<base::cl_System> m_system;
};

TEST_P(ImageTask, LoadsTheFileIntoTheLabelledImage) {
  const bool raw = GetParam();
  Execute(m_dir / "small.tga", raw);
  gfx::cl_Image* image = base::tResourceType<gfx::cl_Image>::Find("Backdrop");
  // The pointer is dereferenced below, so the test has to end here if the label was not found.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 4);
  EXPECT_EQ(image->GetHeight(), 2);
  // A file that cannot be read leaves the same image as it was.
  const std::vector<std::string> bad =
      raw ? std::vector<std::string>{m_dir / "missing.tga", m_dir / "broken.tga"}
          : std::vector<std::string>{m_dir / "missing.tga"};
  // The broken file is tried in raw mode only. Comparing the pointers shows that the label still
  // leads to the same object, and the size shows that its content was not cleared before the read
  // failed.
  for (const std::string& file : bad) {
    Execute(file, raw);
    EXPECT_EQ(base::tResourceType<gfx::cl_Image>::Find("Backdrop"), image);
    EXPECT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->GetHeight(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ImageTask, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "raw" : "load"; });

// This is a plain TEST, so the fixture's system and its resource manager are not set up. The task
// must return quietly and leave no entry under its label.
TEST(GameTasks, ImageTaskWithoutResourceManagerDoesNothing) {
  std::unique_ptr<base::i_Task> task(CreateImageLoadTask("Nothing", "small.tga", false));
  task->Execute();
  EXPECT_EQ(base::tResourceType<gfx::cl_Image>::Find("Nothing"), nullptr);
}

}  // namespace

}  // namespace game_tasks_test
