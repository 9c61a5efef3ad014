// A platform without window, drawing or input, with sound on whatever output there
// is (OpenAL Soft's null driver in tests): its main loop updates the
// system and renders the application module at a fixed frame time until the
// quit flag is set. Tests run start-up and shutdown on it, and the program uses
// it until the real platform is plugged in through the same factory hook.
#pragma once

#include <cstdint>

#include "foundation/system.h"

namespace sfx {
class cl_SoundSystem;
class cl_PSaiInterface;
}  // namespace sfx

namespace app {

class cl_HeadlessPlatform : public base::i_Platform {
 public:
  struct Config {
    bool failInit = false;           // Init answers false
    int32_t maxFrames = 1000000;     // the loop ends by itself after this many
    float frameTime = 1.0f / 60.0f;  // seconds per frame
  };

  cl_HeadlessPlatform();
  explicit cl_HeadlessPlatform(const Config& config);
  ~cl_HeadlessPlatform() override;

  bool Init(base::Variant& settings) override;
  bool Shutdown() override;
  void Run() override;
  bool GetFrameTimes(float* timeFactor, float* frameTime) override;
  float GetTotalTime() override { return m_totalTime; }
  base::i_InputDevice* GetInputDevice() override { return nullptr; }
  base::i_GraphicsDevice* GetGraphicsDevice() override;

  int32_t GetFramesRun() const { return m_frames; }
  bool WasInitialised() const { return m_initialised; }
  bool WasShutDown() const { return m_shutDown; }

 private:
  Config m_config;
  base::i_GraphicsDevice* m_graphics = nullptr;
  sfx::cl_SoundSystem* m_sound = nullptr;
  sfx::cl_PSaiInterface* m_music = nullptr;
  float m_timeFactor = 0.0f;
  float m_totalTime = 0.0f;
  int32_t m_frames = 0;
  bool m_initialised = false;
  bool m_shutDown = false;
};

}  // namespace app
