#pragma once
// Particle definition files: reading their values, the templates (parsed trees kept
// under their file names) and the instances made from them.
//
// A numeric parameter is a child element named after it, either with a "Value"
// attribute or with "Min" and "Max" children (each with a "Value"); the range form
// counts only when both read. Values that are not finite numbers do not read (a trace
// line says so).

#include <cstdint>
#include <map>

#include "foundation/string.h"
#include "foundation/variant.h"
#include "graphics/particle.h"
#include "graphics/particle_system.h"

namespace gfx {

// Drawn once: a range gives base::Random::Range (floats) or RangeInt (ints). False,
// with the value unchanged, when the element is missing.
bool ReadParticleFloat(const char* name, const base::Variant& element, float& value);
bool ReadParticleInt(const char* name, const base::Variant& element, int32_t& value);
// Stored as a range: with "Min" and "Max" both and the flag 1; else the flag 0 and
// "Value" (when it reads) in min. False, nothing changed, when the element is missing.
bool ReadParticleFloatRange(const char* name, const base::Variant& element, float& min, float& max,
                            uint8_t& flag);
bool ReadParticleIntRange(const char* name, const base::Variant& element, int32_t& min, int32_t& max,
                          uint8_t& flag);
// An attribute as a finite number; false (traced when present but unreadable).
bool ReadParticleAttribute(const base::Variant& element, const char* name, float& value);

class cl_ParticleTemplateManager {
 public:
  // Seeds the shared generator from the millisecond clock.
  cl_ParticleTemplateManager();
  ~cl_ParticleTemplateManager() { Clear(); }

  bool Add(const char* name, const base::Variant& tree);
  cl_ParticleSystem* Create(const char* name, const base::Variant& tree, bool editorMode);
  cl_ParticleSystem* Instantiate(const char* name, bool editorMode);
  void Remove(const char* name);
  void Clear() { m_templates.clear(); }
  bool Has(const char* name) const { return m_templates.count(name) != 0; }

  static cl_ParticleEmitter* ReadEmitter(const base::Variant& element, bool editorMode);

 private:
  std::map<base::String, base::Variant> m_templates;
};

// The program's one manager, made on first use.
cl_ParticleTemplateManager& GetParticleTemplateManager();

// The file is parsed on every call; the instance follows the template of that name
// (the parsed tree becomes it when the name is new). Null when the file does not
// parse or the template makes nothing. The caller owns the instance.
cl_ParticleSystem* LoadParticleSystem(const char* fileName, bool editorMode);
bool LoadParticleTemplate(const char* fileName);
void RemoveParticleTemplate(const char* name);
void ClearParticleTemplates();

}  // namespace gfx
