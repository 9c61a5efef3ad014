#pragma once
// The one adapter between the game and the adaptive-music core: it creates the core
// from the soundtrack, forwards themes, intensities and stops, keeps the music volume
// as the product of three factors, silences the music while the window is inactive
// and drives the core's update once per frame.

#include <cstdint>

#include "platform/input_device.h"

namespace music {
class Core;
}

namespace sfx {

class cl_PSaiInterface : public win32dx9::i_ActivateMessageHandler {
 public:
  cl_PSaiInterface();
  ~cl_PSaiInterface() override;

  static cl_PSaiInterface* GetInstance() { return s_instance; }

  // Error mode: 0 strict, 2 silent, anything else lenient (see the core's modes).
  bool Init(const char* soundtrack, int32_t errorMode);
  void Update();
  bool TriggerTheme(int32_t themeId, float intensity);
  void RetriggerCurrentTheme(float intensity);
  void SetVolume(float v);
  void SetVolumeFactor2(float v);
  void SetVolumeFactor3(float v);
  void Stop(bool immediately);
  void ReturnToBaseTheme(bool immediately);
  void OnActivate() override;
  void OnDeactivate() override;

  music::Core* GetCore() const { return m_core; }
  float GetMusicFactor() const { return m_musicFactor; }
  float GetMasterFactor() const { return m_masterFactor; }
  float GetScriptVolume() const { return m_scriptVolume; }
  float Volume() const { return m_musicFactor * m_scriptVolume * m_masterFactor; }
  // The core's error handling for an adapter error mode.
  static int32_t CoreErrorMode(int32_t errorMode);
  // How long Init waits for the soundtrack before going on without music.
  static void SetReadyTimeoutMs(uint32_t ms);

 private:
  static cl_PSaiInterface* s_instance;
  music::Core* m_core = nullptr;
  float m_musicFactor = 0.0f;
  float m_masterFactor = 0.0f;
  float m_scriptVolume = 0.0f;
};

}  // namespace sfx
