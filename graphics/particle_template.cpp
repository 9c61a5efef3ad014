/*
 * Turns parsed definition trees into running particle systems. A tree is kept as a template under
 * a name; instantiating it builds an emitter from each emitter element, then sizes the pool and
 * records the file times. Numeric ranges are either drawn once while reading or stored with a flag
 * that marks them as ranges. The random generator is shared, so a template's seed has to be
 * applied before its emitters are read if their draws are to repeat.
 */
#include "graphics/particle_template.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "backend/sys/clock.h"
#include "foundation/random.h"
#include "foundation/trace.h"
#include "graphics/particle_affector.h"
#include "graphics/particle_emitter_type.h"
#include "graphics/particle_renderer.h"

namespace gfx {

// ---- Values -----------------------------------------------------------------------

bool ReadParticleAttribute(const base::Variant& element, const char* name, float& value) {
  const base::Variant* a = element.FindAttribute(name);
  if (!a) return false;
  double v;
  if (a->IsString()) {
    int kind = 0, length = 0;
    const char* text = a->AsCString();
    // Text is classified before it is converted, so a word such as "fast" is refused with a trace
    // and the caller's value stays as it was.
    if (!text || !base::ClassifyNumber(base::SkipSpace(text), kind, length) || kind == base::kNotANumber) {
      base::Trace("particles: \"%s\" is not a number: \"%s\"\n", name, text ? text : "");
      return false;
    }
    v = a->AsDouble();
  } else if (a->IsInt() || a->IsFloat() || a->IsDouble()) {
    v = a->AsDouble();
  } else {
    base::Trace("particles: \"%s\" is not a number\n", name);
    return false;
  }
  // The finite test is made on the float, not the double: 1e39 is a finite double but becomes
  // infinite as a float.
  const float f = float(v);
  if (!std::isfinite(f)) {
    base::Trace("particles: \"%s\" is out of range\n", name);
    return false;
  }
  value = f;
  return true;
}

namespace {

bool ReadIntAttribute(const base::Variant& element, const char* name, int32_t& value) {
  float f;
  if (!ReadParticleAttribute(element, name, f)) return false;
  // The number passes through a float first, so integers beyond 16777216 may be rounded: 16777217
  // arrives as 16777216.
  value = ParticleTrunc(f);
  return true;
}

// The "Min" and "Max" values of a parameter element, when both read.
template <class T, class R>
bool ReadMinMax(const base::Variant& e, T& min, T& max, R read) {
  const base::Variant* lo = e.FindChild("Min");
  const base::Variant* hi = e.FindChild("Max");
  // Min may already be written when Max fails to read, so callers pass local variables and use
  // them only on success.
  return lo && hi && read(*lo, "Value", min) && read(*hi, "Value", max);
}

}  // namespace

// True means that the element exists, not that a number was read: with an unreadable "Value" the
// caller's default stays in place and the result is still true.
bool ReadParticleFloat(const char* name, const base::Variant& element, float& value) {
  const base::Variant* e = element.FindChild(name);
  if (!e) return false;
  float min, max;
  if (ReadMinMax(*e, min, max, ReadParticleAttribute))
    value = base::Random::Range(min, max);
  else
    ReadParticleAttribute(*e, "Value", value);
  return true;
}

bool ReadParticleInt(const char* name, const base::Variant& element, int32_t& value) {
  const base::Variant* e = element.FindChild(name);
  if (!e) return false;
  int32_t min, max;
  // Both limits are turned into integers before the draw, so the generator never sees their
  // fractions.
  if (ReadMinMax(*e, min, max, ReadIntAttribute))
    value = base::Random::RangeInt(min, max);
  else
    ReadIntAttribute(*e, "Value", value);
  return true;
}

// The single-value form leaves max as it was, so whoever uses the pair has to look at the flag
// before reading max.
bool ReadParticleFloatRange(const char* name, const base::Variant& element, float& min, float& max,
                            uint8_t& flag) {
  const base::Variant* e = element.FindChild(name);
  if (!e) return false;
  float lo, hi;
  if (ReadMinMax(*e, lo, hi, ReadParticleAttribute)) {
    min = lo, max = hi, flag = 1;
  } else {
    flag = 0;
    ReadParticleAttribute(*e, "Value", min);
  }
  return true;
}

bool ReadParticleIntRange(const char* name, const base::Variant& element, int32_t& min, int32_t& max,
                          uint8_t& flag) {
  const base::Variant* e = element.FindChild(name);
  if (!e) return false;
  int32_t lo, hi;
  // The limits are read into locals, so a broken range does not leave half of itself in the
  // caller's pair.
  if (ReadMinMax(*e, lo, hi, ReadIntAttribute)) {
    min = lo, max = hi, flag = 1;
  } else {
    flag = 0;
    ReadIntAttribute(*e, "Value", min);
  }
  return true;
}

// ---- Emitters ---------------------------------------------------------------------

cl_ParticleEmitter* cl_ParticleTemplateManager::ReadEmitter(const base::Variant& element, bool editorMode) {
  // The new emitter belongs to the caller. Its child elements are applied in document order, so of
  // two blend modes that both name a type the last one decides.
  auto* emitter = new cl_ParticleEmitter();
  const int n = element.Count();
  for (int i = 0; i < n; ++i) {
    const base::Variant* c = element.ChildAt(i);
    if (!c || !c->IsElement() || !c->GetName()) continue;
    const char* tag = c->GetName();
    base::String type;
    if (!std::strcmp(tag, "EmitterType")) {
      if (!c->GetAttributeString("Type", type)) continue;
      i_ParticleEmitterType* shape = i_ParticleEmitterType::Create(type.CStr());
      shape->Read(*c);
      emitter->SetShape(shape);
    } else if (!std::strcmp(tag, "RenderMode")) {
      if (!c->GetAttributeString("Type", type)) continue;
      // Any type other than "Billboard" selects the point renderer. Only modes 0 and 1 are asked
      // for here, so the result is not null.
      i_ParticleRenderer* r = CreateParticleRenderer(type == "Billboard" ? 1 : 0);
      r->Read(*c);
      emitter->SetRenderer(r);
    } else if (!std::strcmp(tag, "BlendMode")) {
      // A type other than "Additive" switches additive blending off, while a missing type leaves
      // the emitter's setting alone.
      if (c->GetAttributeString("Type", type)) emitter->additive = type == "Additive" ? 1 : 0;
    } else if (!std::strcmp(tag, "Parameters")) {
      emitter->ReadParameters(*c, editorMode);
    } else if (!std::strcmp(tag, "Particle")) {
      emitter->ReadParticle(*c);
    } else if (!std::strcmp(tag, "Affector")) {
      emitter->ReadAffector(*c);
    }
  }
  return emitter;
}

// ---- Templates --------------------------------------------------------------------

namespace {

bool HasChildElements(const base::Variant& tree) { return tree.IsElement() && tree.Count() > 0; }

}  // namespace

// The manager is made on first use, so a seed given to the shared generator before that moment is
// replaced here.
cl_ParticleTemplateManager::cl_ParticleTemplateManager() { base::Random::Seed(int32_t(sys::Milliseconds())); }

// Replaces a template already kept under the name, unlike Create, which prefers the kept one. A
// tree without children is refused and leaves the old template in place.
bool cl_ParticleTemplateManager::Add(const char* name, const base::Variant& tree) {
  if (!HasChildElements(tree)) return false;
  m_templates[base::String(name)] = tree;
  return true;
}

cl_ParticleSystem* cl_ParticleTemplateManager::Create(const char* name, const base::Variant& tree,
                                                      bool editorMode) {
  if (!HasChildElements(tree)) return nullptr;
  // A template already kept under the name wins and the passed tree is ignored. To take up an
  // edited file, remove the template or replace it with Add first.
  if (cl_ParticleSystem* s = Instantiate(name, editorMode)) return s;
  m_templates[base::String(name)] = tree;
  return Instantiate(name, editorMode);
}

cl_ParticleSystem* cl_ParticleTemplateManager::Instantiate(const char* name, bool editorMode) {
  auto it = m_templates.find(base::String(name));
  if (it == m_templates.end()) return nullptr;
  const base::Variant& root = it->second;
  auto* system = new cl_ParticleSystem();
  float seed;
  // The seed comes before the emitters because reading them draws random values. Without a "Seed"
  // attribute the generator simply runs on, and two instances may differ.
  if (ReadParticleAttribute(root, "Seed", seed)) base::Random::Seed(ParticleTrunc(seed));
  const int n = root.Count();
  for (int i = 0; i < n; ++i) {
    const base::Variant* c = root.ChildAt(i);
    if (c && c->IsElement() && c->GetName() && !std::strcmp(c->GetName(), "Emitter"))
      system->AddEmitter(ReadEmitter(*c, editorMode));
  }
  // The pool is built after the loop because its size is the sum of all the emitters' limits.
  system->BuildParticlePool();
  // The name is set before the source times are recorded, since the definition file's time is
  // looked up by it.
  system->name = name;
  system->RecordSourceTimes();
  return system;
}

void cl_ParticleTemplateManager::Remove(const char* name) { m_templates.erase(base::String(name)); }

cl_ParticleTemplateManager& GetParticleTemplateManager() {
  static cl_ParticleTemplateManager manager;
  return manager;
}

cl_ParticleSystem* LoadParticleSystem(const char* fileName, bool editorMode) {
  base::Variant tree;
  if (!fileName || !base::Variant::LoadXml(tree, fileName)) return nullptr;
  return GetParticleTemplateManager().Create(fileName, tree, editorMode);
}

// Prepares a template without making an instance. Since Add replaces, this also refreshes a
// template whose file has changed.
bool LoadParticleTemplate(const char* fileName) {
  base::Variant tree;
  if (!fileName || !base::Variant::LoadXml(tree, fileName)) return false;
  return GetParticleTemplateManager().Add(fileName, tree);
}

void RemoveParticleTemplate(const char* name) { GetParticleTemplateManager().Remove(name); }

void ClearParticleTemplates() { GetParticleTemplateManager().Clear(); }

}  // namespace gfx
