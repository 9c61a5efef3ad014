#include "platform/psai_interface.h"

#include "backend/music.h"
#include "backend/sys/clock.h"
#include "foundation/trace.h"

namespace sfx {

namespace {
uint32_t g_readyTimeoutMs = 5000;
}

cl_PSaiInterface* cl_PSaiInterface::s_instance = nullptr;

void cl_PSaiInterface::SetReadyTimeoutMs(uint32_t ms) { g_readyTimeoutMs = ms; }

cl_PSaiInterface::cl_PSaiInterface() { s_instance = this; }

cl_PSaiInterface::~cl_PSaiInterface() {
  if (m_core) music::Core::Release(m_core);
  m_core = nullptr;
  if (s_instance == this) s_instance = nullptr;
}

int32_t cl_PSaiInterface::CoreErrorMode(int32_t errorMode) {
  if (errorMode == 0) return 0;
  if (errorMode == 2) return 3;
  return 1;
}

bool cl_PSaiInterface::Init(const char* soundtrack, int32_t errorMode) {
  if (m_core) return true;
  music::Core* core = nullptr;
  if (music::Core::Create(&core, soundtrack) != music::OK) {
    // A failed create never leaves a half-made core behind.
    if (core) music::Core::Release(core);
    base::Trace("music: soundtrack \"%s\" not found; the game runs without music",
                soundtrack ? soundtrack : "");
    return false;
  }
  if (!core) return false;
  core->setErrorHandling(CoreErrorMode(errorMode));
  core->setLogLevel(0);
  // The soundtrack gets a bounded time to become ready; then the game goes on
  // without music rather than hang at start-up.
  const uint32_t start = sys::Milliseconds();
  while (!core->isReadyToPlay()) {
    if (core->LoadFailed() || sys::Milliseconds() - start > g_readyTimeoutMs) {
      base::Trace("music: soundtrack \"%s\" could not be loaded; the game runs without music", soundtrack);
      music::Core::Release(core);
      return false;
    }
    core->update();
    sys::Sleep(1);
  }
  m_core = core;
  size_t segments = 0;
  for (const music::Theme& t : core->Themes()) segments += t.segments.size();
  base::Trace("music: soundtrack \"%s\": %zu themes, %zu segments, %d Hz", soundtrack, core->Themes().size(),
              segments, core->Rate());
  return true;
}

void cl_PSaiInterface::Update() {
  if (m_core) m_core->update();
}

bool cl_PSaiInterface::TriggerTheme(int32_t themeId, float intensity) {
  return m_core && m_core->triggerMusicTheme(themeId, intensity) == music::OK;
}

void cl_PSaiInterface::RetriggerCurrentTheme(float intensity) {
  if (m_core) m_core->triggerMusicTheme(m_core->getCurrentThemeId(), intensity);
}

void cl_PSaiInterface::SetVolume(float v) {
  m_scriptVolume = v;
  if (m_core) m_core->setVolume(Volume());
}

void cl_PSaiInterface::SetVolumeFactor2(float v) {
  m_masterFactor = v;
  if (m_core) m_core->setVolume(Volume());
}

void cl_PSaiInterface::SetVolumeFactor3(float v) {
  m_musicFactor = v;
  if (m_core) m_core->setVolume(Volume());
}

void cl_PSaiInterface::Stop(bool immediately) {
  if (m_core) m_core->stopMusic(immediately);
}

void cl_PSaiInterface::ReturnToBaseTheme(bool immediately) {
  if (m_core) m_core->returnToBaseTheme(immediately);
}

void cl_PSaiInterface::OnActivate() {
  if (m_core) m_core->setVolume(Volume());
}

void cl_PSaiInterface::OnDeactivate() {
  if (m_core) m_core->setVolume(0.0f);
}

}  // namespace sfx
