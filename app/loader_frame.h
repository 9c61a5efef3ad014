// The application module until the game frame exists: it registers the archive
// resource type, queues "game_resources.xml" on its task scheduler, runs the
// scheduler once a frame while tasks are queued, and then asks the program to quit.
// It also registers the picture types and draws the demo's title picture and spark
// strip once they are loaded.
#pragma once

#include "foundation/module.h"
#include "foundation/task_scheduler.h"

namespace app {

class cl_LoaderFrame : public base::cl_StateHandlerModule {
 public:
  // Queues `resourceList` through the system's resource manager.
  explicit cl_LoaderFrame(const char* resourceList = "game_resources.xml",
                          base::cl_TaskScheduler::TickSource ticks = nullptr);

  void Update(float timeFactor, float frameTime) override;
  void Render() override;

  bool HasLoadingTasks() const { return m_scheduler.HasTasks(); }
  base::cl_TaskScheduler& GetScheduler() { return m_scheduler; }
  int32_t GetLoadingFrames() const { return m_loadingFrames; }
  // With a window the player closes, loading done is no reason to end.
  void SetQuitWhenLoaded(bool quit) { m_quitWhenLoaded = quit; }

  // The factory start-up takes; no reference is added.
  static base::cl_Module* Create();

 private:
  base::cl_TaskScheduler m_scheduler;
  int32_t m_loadingFrames = 0;
  bool m_quitWhenLoaded = true;

  // Text: the loading progress and a greeting in the "system" font.
  void RenderPictures();
  void RenderText();
  int32_t m_queuedTasks = 0;
  bool m_fontMadeCurrent = false;
};

}  // namespace app
