// Reads arbitrary XML as a particle definition, makes an instance and runs a few
// updates without a device: no crash, a pool within its cap, living particles that
// all sit in the pool.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/variant.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  base::Variant tree;
  if (!base::Variant::LoadXmlText(tree, text.c_str(), "fuzz")) return 0;
  gfx::cl_ParticleTemplateManager manager;
  gfx::cl_ParticleSystem* s = manager.Create("fuzz", tree, false);
  if (!s) return 0;
  for (int i = 0; i < 8; ++i) {
    s->Update(i == 3 ? 0.0f : 0.05f);
    if (s->PoolSize() > gfx::cl_ParticleSystem::kMaxPoolSize) std::abort();
    if (s->LivingCount() > s->PoolSize()) std::abort();
  }
  s->StopEmitters();
  s->Update(0.5f);
  s->IsFinished();
  s->IsOutdated();
  delete s;
  return 0;
}
