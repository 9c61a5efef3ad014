#include "app/headless_platform.h"
#include "platform/platform.h"
#include "platform/psai_interface.h"
#include "platform/sound.h"

namespace app {

namespace {

// A graphics device that draws nothing: every frame may be "drawn".
class cl_HeadlessGraphicsDevice : public base::i_GraphicsDevice {
 public:
  int32_t GetWidth() override { return base::cl_System::GetScreenWidth(); }
  int32_t GetHeight() override { return base::cl_System::GetScreenHeight(); }
  bool BeginFrame() override { return true; }
  bool EndFrame() override { return true; }
  bool PrepareDisplay() override { return true; }
  void AutoConfigure() override {}
  base::String GetErrorText() override { return base::String(); }
};

}  // namespace

cl_HeadlessPlatform::cl_HeadlessPlatform() : cl_HeadlessPlatform(Config()) {}

cl_HeadlessPlatform::cl_HeadlessPlatform(const Config& config) : m_config(config) {
  m_sound = new sfx::cl_SoundSystem();
  m_music = new sfx::cl_PSaiInterface();
}

cl_HeadlessPlatform::~cl_HeadlessPlatform() {
  delete m_music;
  delete m_sound;
  if (m_graphics) m_graphics->Release();
}

bool cl_HeadlessPlatform::Init(base::Variant& settings) {
  if (m_config.failInit || !GetOwner()) return false;
  GetOwner()->LoadDisplayOptions();
  if (!m_graphics) {
    m_graphics = new cl_HeadlessGraphicsDevice();
    m_graphics->AddRef();
  }
  sfx::Startup(settings);
  win32dx9::CreateSoundChannels();
  m_initialised = true;
  return true;
}

bool cl_HeadlessPlatform::Shutdown() {
  sfx::Shutdown(0.0f);
  m_shutDown = true;
  return true;
}

base::i_GraphicsDevice* cl_HeadlessPlatform::GetGraphicsDevice() { return m_graphics; }

void cl_HeadlessPlatform::Run() {
  base::cl_System* system = GetOwner();
  if (!system) return;
  double factor = 0.0;
  m_totalTime = 0.0f;
  while (!system->IsQuit() && m_frames < m_config.maxFrames) {
    // The time factor climbs to 1 over the first second, as in the real loop.
    factor += m_config.frameTime;
    if (factor > 1.0) factor = 1.0;
    m_timeFactor = static_cast<float>(factor);
    m_totalTime += m_config.frameTime;
    system->Update(m_timeFactor, m_config.frameTime);
    if (m_graphics && m_graphics->BeginFrame()) {
      if (base::cl_Module* module = system->GetApplicationModule()) module->Render();
      m_graphics->EndFrame();
      system->CountFrame();
    }
    sfx::Update(m_config.frameTime);
    sfx::PSaiUpdate();
    ++m_frames;
  }
}

bool cl_HeadlessPlatform::GetFrameTimes(float* timeFactor, float* frameTime) {
  if (timeFactor) *timeFactor = m_timeFactor;
  if (frameTime) *frameTime = m_config.frameTime;
  return true;
}

}  // namespace app
