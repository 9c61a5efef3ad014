// Effects: GLSL programs of ours registered under effect file names, with techniques,
// passes and parameters set by name.
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_map>

#include "backend/gpu.h"
#include "backend/gpu_effect_pass.h"

namespace gpu {

namespace detail {
namespace {
// The effect pass that draws go through, shared by all effects, so one pass at most is open at a
// time. BeginPass sets it once the pass state is filled in; EndPass and the destructor clear it,
// but only when it points at their own state. It borrows a pointer into that effect's Impl.
const EffectPassState* g_activePass = nullptr;
}
const EffectPassState* ActiveEffectPass() { return g_activePass; }
}  // namespace detail

namespace {

// Folds a file name so that case and slash direction do not matter: "FX\Water.FX" becomes
// "fx/water.fx". Null gives the empty key. The cast to unsigned char is needed because tolower is
// undefined for negative char values.
std::string Key(const char* fileName) {
  std::string k = fileName ? fileName : "";
  for (char& c : k) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

std::map<std::string, std::vector<EffectTechniqueSource>>& Registry() {
  static std::map<std::string, std::vector<EffectTechniqueSource>> registry;
  static bool builtins = false;
  if (!builtins) {
    // Set before the call, since registering a builtin through RegisterEffectSource comes back
    // into Registry(); it then gets the map instead of recursing.
    builtins = true;
    detail::RegisterBuiltinEffects();
  }
  return registry;
}

// One counter for all effects, so two effects do not hand the device the same serial.
uint32_t g_serial = 0;

// Returns 0 on failure, with the shader already deleted and the driver's message appended to log;
// otherwise the caller owns the shader.
GLuint Compile(GLenum kind, const std::string& source, std::string& log) {
  GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buffer[4096] = {};
    glGetShaderInfoLog(s, sizeof buffer, nullptr, buffer);
    log += buffer;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Floats taken by one array element of a uniform type. Apply divides by it, so 0 must be caught
// first.
uint32_t Components(GLenum type) {
  switch (type) {
    case GL_FLOAT:
      return 1;
    case GL_FLOAT_VEC2:
      return 2;
    case GL_FLOAT_VEC3:
      return 3;
    case GL_FLOAT_VEC4:
      return 4;
    case GL_FLOAT_MAT3:
      return 9;
    case GL_FLOAT_MAT4:
      return 16;
    case GL_INT:
    case GL_BOOL:
      return 1;
    default:
      return 0;  // samplers and what effects do not set
  }
}

}  // namespace

// Lives on the heap behind m_impl, so the addresses kept in state.owner and g_activePass stay
// valid for the effect's life.
struct Effect::Impl {
  struct Uniform {
    std::string name;
    GLint location = -1;
    GLenum type = 0;
    // Array length as GL reports it; 1 for a plain uniform.
    GLint size = 1;
  };
  struct Pass {
    GLuint program = 0;
    std::vector<Uniform> uniforms;
    std::vector<EffectSampler> samplers;
  };
  struct Technique {
    std::string name;
    std::vector<Pass> passes;
    std::unique_ptr<EffectTechniqueSource> pending;  // a lazy technique not built yet
    bool failed = false;                             // a lazy one that did not build
  };
  // A parameter holds floats, a texture or a cube texture, one kind at a time: each setter drops
  // what the others stored.
  struct Value {
    std::vector<float> floats;
    Texture* texture = nullptr;  // one reference held
    CubeTexture* cube = nullptr;
  };
  std::vector<Technique> techniques;
  size_t technique = 0;
  // Keyed by parameter name and shared by all techniques and passes, so values outlast a change of
  // either.
  std::unordered_map<std::string, Value> values;
  bool begun = false;
  // Index of the open pass, or -1 between passes.
  int32_t pass = -1;
  std::string lastError;
  detail::EffectPassState state;

  const Pass* CurrentPass() const {
    if (pass < 0 || technique >= techniques.size()) return nullptr;
    const Technique& t = techniques[technique];
    return size_t(pass) < t.passes.size() ? &t.passes[size_t(pass)] : nullptr;
  }
  // Gives back the texture references but leaves the floats alone.
  void Clear(Value& v) {
    if (v.texture) v.texture->Release();
    if (v.cube) v.cube->Release();
    v.texture = nullptr;
    v.cube = nullptr;
  }

  static void Apply(const detail::EffectPassState& state) {
    const auto* impl = static_cast<const Impl*>(state.owner);
    const Pass* p = impl->CurrentPass();
    if (!p) return;
    for (const Uniform& u : p->uniforms) {
      auto it = impl->values.find(u.name);
      // A parameter without floats is skipped, so the uniform keeps the value last stored in the
      // program.
      if (it == impl->values.end() || it->second.floats.empty()) continue;
      const std::vector<float>& f = it->second.floats;
      const uint32_t comps = Components(u.type);
      if (comps == 0) continue;
      // Sends whole elements only, and no more than the shader declares: 10 floats for a vec4[8]
      // give min(8, 10 / 4) = 2 elements, and the last two floats are not sent.
      const GLsizei count = GLsizei(std::min<size_t>(size_t(u.size), f.size() / comps));
      if (count == 0) continue;
      switch (u.type) {
        case GL_FLOAT:
          glUniform1fv(u.location, count, f.data());
          break;
        case GL_FLOAT_VEC2:
          glUniform2fv(u.location, count, f.data());
          break;
        case GL_FLOAT_VEC3:
          glUniform3fv(u.location, count, f.data());
          break;
        case GL_FLOAT_VEC4:
          glUniform4fv(u.location, count, f.data());
          break;
        case GL_FLOAT_MAT3:
          // GL_FALSE means no transpose: the first three floats become the first column in GLSL.
          // The 4x4 case works alike, with four.
          glUniformMatrix3fv(u.location, count, GL_FALSE, f.data());
          break;
        case GL_FLOAT_MAT4:
          glUniformMatrix4fv(u.location, count, GL_FALSE, f.data());
          break;
        case GL_INT:
        case GL_BOOL:
          // Integers and booleans are stored as floats and truncated here; only the first element
          // is sent.
          glUniform1i(u.location, GLint(f[0]));
          break;
        default:
          break;
      }
    }
  }
};

// Registering a name again replaces its techniques; effects already created keep what they built
// or copied.
void RegisterEffectSource(const char* fileName, std::vector<EffectTechniqueSource> techniques) {
  Registry()[Key(fileName)] = std::move(techniques);
}

bool IsEffectRegistered(const char* fileName) { return Registry().count(Key(fileName)) != 0; }

Effect::Effect(Device* device) : Resource(device, Pool::Managed), m_impl(std::make_unique<Impl>()) {
  m_impl->state.owner = m_impl.get();
  m_impl->state.apply = &Impl::Apply;
}

Effect::~Effect() {
  if (detail::g_activePass == &m_impl->state) detail::g_activePass = nullptr;
  // Queued draws may still need the textures and programs released below, so they go out first.
  if (m_device) m_device->FlushDraws();
  for (auto& [name, v] : m_impl->values) m_impl->Clear(v);
  if (m_device)
    for (Impl::Technique& t : m_impl->techniques)
      for (Impl::Pass& p : t.passes)
        if (p.program) glDeleteProgram(p.program);
}

// Compiles and links every pass; the log of what failed (empty when all built).
static std::string BuildTechnique(const EffectTechniqueSource& ts, Effect::Impl::Technique& t) {
  // The device tracks the program in use: leave it as it was.
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  std::string log;
  {
    for (size_t pi = 0; pi < ts.passes.size(); ++pi) {
      const EffectPassSource& ps = ts.passes[pi];
      std::string passLog;
      GLuint vs = Compile(GL_VERTEX_SHADER, ps.vertex, passLog);
      // Skipped when the vertex shader failed, so the log then holds that error alone.
      GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, ps.fragment, passLog) : 0;
      GLuint program = 0;
      if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // Attribute locations take effect at link time, so they must be bound before
        // glLinkProgram. Texture coordinates start at 3, and the two blend attributes follow the
        // last stage.
        glBindAttribLocation(program, 0, "a_pos");
        glBindAttribLocation(program, 1, "a_normal");
        glBindAttribLocation(program, 2, "a_diffuse");
        for (GLuint i = 0; i < kMaxTextureStages; ++i)
          glBindAttribLocation(program, 3 + i, ("a_tex" + std::to_string(i)).c_str());
        glBindAttribLocation(program, 3 + kMaxTextureStages, "a_blend");
        glBindAttribLocation(program, 4 + kMaxTextureStages, "a_indices");
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
          char buffer[4096] = {};
          glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
          passLog += buffer;
          glDeleteProgram(program);
          program = 0;
        }
      }
      // A shader attached to a linked program is only marked here; GL frees it along with the
      // program.
      if (vs) glDeleteShader(vs);
      if (fs) glDeleteShader(fs);
      if (!program) {
        // The heading makes the log non-empty even if the driver gave no message, and callers take
        // an empty log for success. The loop goes on, to gather the errors of later passes too.
        log += ts.name + " pass " + std::to_string(pi) + ":\n" + passLog;
        continue;
      }
      Effect::Impl::Pass p;
      p.program = program;
      p.samplers = ps.samplers;
      GLint count = 0;
      glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
      // glUniform1i below writes to the program in use.
      glUseProgram(program);
      for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        Effect::Impl::Uniform u;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &u.size, &u.type, name);
        u.name = name;
        // GL reports an array as "name[0]"; the suffix is cut so that setters can use the plain
        // name.
        if (auto b = u.name.find('['); b != std::string::npos) u.name.resize(b);
        u.location = glGetUniformLocation(program, name);
        // Uniforms without a location, such as members of uniform blocks, cannot be set by
        // glUniform calls.
        if (u.location < 0) continue;
        p.uniforms.push_back(u);
      }
      // Sampler units are fixed once here and stay in the program; Apply does not touch them.
      for (const EffectSampler& smp : ps.samplers) {
        const GLint loc = glGetUniformLocation(program, smp.name.c_str());
        if (loc >= 0 && smp.unit < kMaxTextureStages) glUniform1i(loc, GLint(smp.unit));
      }
      t.passes.push_back(std::move(p));
    }
  }
  glUseProgram(GLuint(previous));
  return log;
}

Effect* Effect::Create(Device* device, const char* fileName, std::string* errors) {
  auto fail = [errors](const std::string& why) -> Effect* {
    if (errors) *errors = why;
    return nullptr;
  };
  if (!device) return fail("no device");
  auto it = Registry().find(Key(fileName));
  if (it == Registry().end()) return fail(std::string(fileName ? fileName : "") + ": no such effect");
  device->FlushDraws();
  auto* e = new Effect(device);
  std::string log;
  for (const EffectTechniqueSource& ts : it->second) {
    Impl::Technique t;
    t.name = ts.name;
    // A lazy technique keeps its own copy of the source and is compiled when SetTechnique first
    // picks it, so its errors do not make Create fail.
    if (ts.lazy)
      t.pending = std::make_unique<EffectTechniqueSource>(ts);
    else
      log += BuildTechnique(ts, t);
    e->m_impl->techniques.push_back(std::move(t));
  }
  if (!log.empty()) {
    // Passes that did build belong to the effect, whose destructor deletes their programs.
    e->Release();
    return fail(log);
  }
  return e;
}

// Refused while a pass is open. With duplicate names the first one counts, and on failure the
// current technique stays selected.
bool Effect::SetTechnique(const char* name) {
  if (m_impl->pass >= 0 || !name) return false;
  for (size_t i = 0; i < m_impl->techniques.size(); ++i) {
    Impl::Technique& t = m_impl->techniques[i];
    if (t.name != name) continue;
    if (t.pending) {
      if (!m_device) return false;
      m_device->FlushDraws();
      // Moving the source out means a single build attempt; after a failure the failed flag
      // answers later calls.
      const std::unique_ptr<EffectTechniqueSource> source = std::move(t.pending);
      const std::string log = BuildTechnique(*source, t);
      if (!log.empty()) {
        m_impl->lastError = log;
        // Some passes may have built before or after the one that failed; a partial technique is
        // not kept.
        for (Impl::Pass& p : t.passes)
          if (p.program) glDeleteProgram(p.program);
        t.passes.clear();
        t.failed = true;
      }
    }
    if (t.failed) return false;
    m_impl->technique = i;
    return true;
  }
  return false;
}

// Log of the latest lazy technique that failed to build; a later success does not clear it.
const std::string& Effect::GetLastError() const { return m_impl->lastError; }

const char* Effect::GetTechnique() const {
  return m_impl->technique < m_impl->techniques.size() ? m_impl->techniques[m_impl->technique].name.c_str()
                                                       : "";
}

// Accepts names no shader uses, and still returns true. Null values are allowed with a count of 0,
// which stores an empty parameter that Apply skips.
bool Effect::SetFloatArray(const char* name, const float* values, uint32_t count) {
  if (!name || (!values && count)) return false;
  Impl::Value& v = m_impl->values[name];
  m_impl->Clear(v);
  v.floats.assign(values, values + count);
  Refresh();
  return true;
}

bool Effect::SetFloat(const char* name, float value) { return SetFloatArray(name, &value, 1); }

bool Effect::SetVector(const char* name, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  return SetFloatArray(name, v, 4);
}

// Passes the 16 floats in memory order, starting at m[0][0].
bool Effect::SetMatrix(const char* name, const Matrix& m) { return SetFloatArray(name, &m.m[0][0], 16); }

bool Effect::SetTexture(const char* name, Texture* texture) {
  if (!name) return false;
  Impl::Value& v = m_impl->values[name];
  // Taken before Clear, so setting the texture already held cannot drop its last reference.
  if (texture) texture->AddRef();
  m_impl->Clear(v);
  v.floats.clear();
  v.texture = texture;
  // The pass state holds uncounted pointers, so it must be rebuilt after Clear may have released
  // the old texture.
  Refresh();
  return true;
}

bool Effect::SetCubeTexture(const char* name, CubeTexture* texture) {
  if (!name) return false;
  Impl::Value& v = m_impl->values[name];
  if (texture) texture->AddRef();
  m_impl->Clear(v);
  v.floats.clear();
  v.cube = texture;
  Refresh();
  return true;
}

// Makes the pass state the device reads agree with the pass and the parameters.
void Effect::Refresh() {
  detail::EffectPassState& s = m_impl->state;
  // A new serial on every call, even if nothing differs, keeps earlier draws apart from later
  // ones.
  s.serial = ++g_serial;
  const Impl::Pass* p = m_impl->CurrentPass();
  s.program = p ? p->program : 0;
  // Units the pass does not fill must read null, not the textures of an earlier pass.
  std::fill(std::begin(s.textures), std::end(s.textures), nullptr);
  std::fill(std::begin(s.cubes), std::end(s.cubes), nullptr);
  if (!p) return;
  for (const EffectSampler& smp : p->samplers) {
    if (smp.unit >= kMaxTextureStages) continue;
    auto it = m_impl->values.find(smp.name);
    if (it == m_impl->values.end()) continue;
    s.textures[smp.unit] = it->second.texture;
    s.cubes[smp.unit] = it->second.cube;
  }
}

// Begin and End bracket the passes; a second Begin before End is refused. The count is that of the
// technique selected now.
Result Effect::Begin(uint32_t* passes) {
  if (m_impl->begun || m_impl->technique >= m_impl->techniques.size()) return Result::InvalidCall;
  m_impl->begun = true;
  if (passes) *passes = uint32_t(m_impl->techniques[m_impl->technique].passes.size());
  return Result::Ok;
}

Result Effect::BeginPass(uint32_t pass) {
  if (!m_impl->begun || m_impl->pass >= 0) return Result::InvalidCall;
  if (pass >= m_impl->techniques[m_impl->technique].passes.size()) return Result::InvalidCall;
  if (detail::g_activePass && detail::g_activePass != &m_impl->state) return Result::InvalidCall;
  // Must precede CurrentPass() and Refresh(), which both look the pass up by this index.
  m_impl->pass = int32_t(pass);
  if (m_device) {
    for (const EffectSampler& s : m_impl->CurrentPass()->samplers) {
      if (s.unit >= kMaxTextureStages) continue;
      // These go to the device itself and are not put back by EndPass.
      m_device->SetSamplerState(s.unit, SamplerState::AddressU, uint32_t(s.address));
      m_device->SetSamplerState(s.unit, SamplerState::AddressV, uint32_t(s.address));
      m_device->SetSamplerState(s.unit, SamplerState::AddressW, uint32_t(s.address));
      m_device->SetSamplerState(s.unit, SamplerState::MagFilter, uint32_t(s.filter));
      m_device->SetSamplerState(s.unit, SamplerState::MinFilter, uint32_t(s.filter));
      m_device->SetSamplerState(s.unit, SamplerState::MipFilter, uint32_t(s.filter));
    }
  }
  // Fills in program and textures before the device can see the state through g_activePass.
  Refresh();
  detail::g_activePass = &m_impl->state;
  return Result::Ok;
}

Result Effect::CommitChanges() {
  if (m_impl->pass < 0) return Result::InvalidCall;
  Refresh();
  return Result::Ok;
}

Result Effect::EndPass() {
  if (m_impl->pass < 0) return Result::InvalidCall;
  m_impl->pass = -1;
  if (detail::g_activePass == &m_impl->state) detail::g_activePass = nullptr;
  // With pass at -1 this leaves program 0 and no textures in the state.
  Refresh();
  return Result::Ok;
}

Result Effect::End() {
  if (!m_impl->begun) return Result::InvalidCall;
  // Closes a pass left open, so that g_activePass does not outlast the Begin/End pair.
  if (m_impl->pass >= 0) EndPass();
  m_impl->begun = false;
  return Result::Ok;
}

}  // namespace gpu
