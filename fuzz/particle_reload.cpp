// Fuzzes the particle tool's hot reload: a valid effect is loaded, then the input's
// bytes become the changed file (its time moving on) and the chooser reloads it. The
// playing instance must survive every failure, and a new one must run a few frames.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "editor/particle_chooser_panel.h"
#include "foundation/trace.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

namespace {

const char* const kEffect =
    "<ParticleSystem><Emitter><Parameters><Runtime Value=\"-1\"/><MaxLivingParticles Value=\"8\"/>"
    "</Parameters></Emitter></ParticleSystem>";
const char* const kFile = "particles/e.xml";

void WriteFile(const void* data, size_t size) {
  std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

bool Prepare() {
  base::SetTraceOutput([](const char*) {});
  char pattern[] = "/tmp/fuzz_particle_reload.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  static std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);
  std::filesystem::create_directories("particles");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  (void)ready;
  static int64_t tick = 0;
  const auto base = std::filesystem::file_time_type::clock::now();
  gfx::ClearParticleTemplates();
  WriteFile(kEffect, std::char_traits<char>::length(kEffect));
  std::filesystem::last_write_time(kFile, base + std::chrono::seconds(++tick));
  cl_ParticleChooserPanel chooser(nullptr);
  if (!chooser.LoadParticle(kFile)) std::abort();
  gfx::cl_ParticleSystem* old = chooser.GetLoadedParticle()->instance;

  WriteFile(data, size);
  std::filesystem::last_write_time(kFile, base + std::chrono::seconds(++tick));
  const cl_ParticleChooserPanel::Reload result = chooser.ReloadIfOutdated();
  LoadedParticle* loaded = chooser.GetLoadedParticle();
  if (!loaded || !loaded->instance) std::abort();
  if (result != cl_ParticleChooserPanel::Reload::Done && loaded->instance != old) std::abort();
  if (result == cl_ParticleChooserPanel::Reload::Failed && chooser.ReloadIfOutdated() != cl_ParticleChooserPanel::Reload::None)
    std::abort();  // a failure is tried again only when the file changes again
  for (int i = 0; i < 3; ++i) loaded->instance->Update(0.1f);
  return 0;
}
