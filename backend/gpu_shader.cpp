// Vertex declarations and pixel shaders: GLSL fragment bodies of ours linked with the
// vertex stage the device generates for a vertex format.
#include "backend/gpu_shader.h"

#include <epoxy/gl.h>

#include <string>
#include <unordered_map>

#include "backend/gpu_program.h"

namespace gpu {

// Holds one linked program per vertex format, since the vertex stage varies with the format while
// the compiled fragment shader is shared by all of them.
struct PixelShaderPrograms {
  std::unordered_map<uint32_t, GLuint> byFvf;  // 0: did not link
};

namespace {

// What is set on the one current device.
struct ShaderState {
  const Device* device = nullptr;
  PixelShader* shader = nullptr;  // holds a reference
  float constants[kMaxPixelShaderConstants][4] = {};
};
ShaderState g_state;

// Binds the shared state to this device before returning it. A switch of device releases the old
// shader and zeroes the constants, so nothing carries over from one device to the next.
ShaderState& StateOf(const Device* device) {
  if (g_state.device != device) {
    if (g_state.shader) g_state.shader->Release();
    g_state = ShaderState{};
    g_state.device = device;
  }
  return g_state;
}

// GLSL wants the version directive ahead of any other code, so the caller's text is appended after
// this prelude and must not bring its own directive or redeclare these names.
const char* kPrelude = R"(#version 330 core
uniform sampler2D s0, s1, s2, s3;
uniform vec4 c[32];
in vec4 v_diffuse;
in vec2 v_tex0, v_tex1, v_tex2, v_tex3;
out vec4 o_color;
)";
// The array size 32 in the prelude is plain text and cannot follow the constant, so this ties the
// two together.
static_assert(kMaxPixelShaderConstants == 32);

GLuint CompileShader(GLenum type, const std::string& source) {
  GLuint id = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(id, 1, &text, nullptr);
  glCompileShader(id);
  GLint ok = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(id, sizeof log, nullptr, log);
    detail::Trace("pixel shader does not compile: %s", log);
    // Deleting the failed object here means a return of 0 leaves the caller nothing to free.
    glDeleteShader(id);
    return 0;
  }
  return id;
}

// The vertex stage of the generated programs declares only the texture pairs the
// format has; the shader's interface wants all four.
std::string VertexStageFor(uint32_t fvf) {
  // Only the format is filled in; stages, alpha test, fog and lighting keep their off values.
  detail::ProgramKey key;
  key.fvf = fvf;
  std::string s = detail::VertexSource(key);
  const uint32_t tex = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  std::string extra;
  // For a format with one texture pair this declares v_tex1 to v_tex3, and the second loop sets
  // them to zero in main. A format with all four pairs adds nothing.
  for (uint32_t i = tex; i < kMaxTextureStages; ++i) extra += "out vec2 v_tex" + std::to_string(i) + ";\n";
  const size_t main = s.find("void main()");
  if (main == std::string::npos) return s;
  s.insert(main, extra);
  std::string zero;
  for (uint32_t i = tex; i < kMaxTextureStages; ++i)
    zero += "  v_tex" + std::to_string(i) + " = vec2(0.0);\n";
  // The position is searched again because the declarations just inserted have moved main. The
  // assignments go in after the end of that line, so the generated source must open the body's
  // brace on the same line.
  s.insert(s.find('\n', s.find("void main()")) + 1, zero);
  return s;
}

}  // namespace

PixelShader::PixelShader(Device* device, uint32_t fragmentShader)
    : Resource(device, Pool::Managed), m_fragment(fragmentShader), m_programs(new PixelShaderPrograms) {}

// Without a device no GL call is made. Otherwise the programs go first, because GL keeps a deleted
// shader alive for as long as a program still has it attached.
PixelShader::~PixelShader() {
  if (!m_device) return;
  for (auto& [fvf, id] : m_programs->byFvf)
    if (id) glDeleteProgram(id);
  glDeleteShader(m_fragment);
}

// Links on the first draw with a format and answers from the map afterwards. Failures are stored
// as 0 too, so a bad combination is compiled and traced once rather than on every draw.
uint32_t PixelShader::ProgramFor(uint32_t fvf) {
  auto it = m_programs->byFvf.find(fvf);
  if (it != m_programs->byFvf.end()) return it->second;
  GLuint id = 0;
  if (m_device && VertexSize(fvf)) {
    GLuint vs = CompileShader(GL_VERTEX_SHADER, VertexStageFor(fvf));
    if (vs) {
      id = glCreateProgram();
      glAttachShader(id, vs);
      glAttachShader(id, m_fragment);
      glLinkProgram(id);
      // The shader is still attached, so GL only marks it here and frees it together with the
      // program.
      glDeleteShader(vs);
      GLint ok = 0;
      glGetProgramiv(id, GL_LINK_STATUS, &ok);
      if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(id, sizeof log, nullptr, log);
        detail::Trace("pixel shader does not link: %s", log);
        glDeleteProgram(id);
        id = 0;
      }
    }
  }
  m_programs->byFvf[fvf] = id;
  return id;
}

Result CreateVertexDeclaration(Device* device, const VertexElement* elements, uint32_t count,
                               VertexDeclaration** out) {
  if (!device || !out || (!elements && count)) return Result::InvalidCall;
  *out = nullptr;
  // Position first, then normal, colour and texture pairs 0, 1, ... packed in order.
  uint32_t fvf = 0, offset = 0, i = 0;
  // Tests whether the next element is exactly the one expected at the running offset. Past the end
  // it is false, so an empty list fails at the position test.
  auto is = [&](DeclUsage usage, DeclType type, uint8_t index) {
    return i < count && elements[i].stream == 0 && elements[i].offset == offset &&
           elements[i].usage == usage && elements[i].type == type && elements[i].usageIndex == index;
  };
  if (is(DeclUsage::PositionT, DeclType::Float4, 0)) {
    fvf = kFvfXyzRhw, offset = 16, ++i;
  } else if (is(DeclUsage::Position, DeclType::Float3, 0)) {
    fvf = kFvfXyz, offset = 12, ++i;
  } else {
    return Result::InvalidCall;
  }
  if (is(DeclUsage::Normal, DeclType::Float3, 0)) fvf |= kFvfNormal, offset += 12, ++i;
  if (is(DeclUsage::Color, DeclType::Color, 0)) fvf |= kFvfDiffuse, offset += 4, ++i;
  uint32_t tex = 0;
  // Position, colour and one texture pair must lie at offsets 0, 12 and 16. The usage index has to
  // equal tex, so pair 1 without pair 0 ends the loop at once.
  while (tex < kMaxTextureStages && is(DeclUsage::TexCoord, DeclType::Float2, uint8_t(tex)))
    ++tex, offset += 8, ++i;
  // Anything left over was out of order, padded, of another type or on another stream, and the
  // whole declaration is refused.
  if (i != count) return Result::InvalidCall;
  fvf |= tex << kFvfTexCountShift;
  *out = new VertexDeclaration(device, fvf);
  return Result::Ok;
}

Result SetVertexDeclaration(Device* device, VertexDeclaration* declaration) {
  if (!device || !declaration) return Result::InvalidCall;
  return device->SetFVF(declaration->Fvf());
}

Result CreatePixelShader(Device* device, const char* glsl, PixelShader** out) {
  if (!device || !glsl || !out) return Result::InvalidCall;
  *out = nullptr;
  // Compile errors surface here, while link errors show up only when ProgramFor first meets a
  // vertex format.
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER, std::string(kPrelude) + glsl);
  if (!fs) return Result::InvalidCall;
  *out = new PixelShader(device, fs);
  return Result::Ok;
}

Result SetPixelShader(Device* device, PixelShader* shader) {
  if (!device) return Result::InvalidCall;
  ShaderState& s = StateOf(device);
  // The new reference is taken before the old one is dropped, so setting the shader that is
  // already set cannot destroy it. A null shader just clears the slot.
  if (shader) shader->AddRef();
  if (s.shader) s.shader->Release();
  s.shader = shader;
  return Result::Ok;
}

PixelShader* GetPixelShader(Device* device) { return device ? StateOf(device).shader : nullptr; }

Result SetPixelShaderConstantF(Device* device, uint32_t first, const float* values, uint32_t count) {
  // Subtracting instead of adding avoids wraparound with a huge count: first 30 and count 3 fails
  // because 3 > 2. The test of first comes earlier, so the subtraction cannot go below zero.
  if (!device || !values || first >= kMaxPixelShaderConstants || count > kMaxPixelShaderConstants - first)
    return Result::InvalidCall;
  ShaderState& s = StateOf(device);
  // Values are only stored here; UsePixelShader uploads them, so they outlast a change of shader
  // or vertex format.
  for (uint32_t r = 0; r < count; ++r)
    for (int k = 0; k < 4; ++k) s.constants[first + r][k] = values[r * 4 + k];
  return Result::Ok;
}

namespace detail {

PixelShader* ActivePixelShader(const Device* device) {
  // Compares without going through StateOf, so asking about another device leaves the state as it
  // is.
  return g_state.device == device ? g_state.shader : nullptr;
}

uint32_t UsePixelShader(Device* device, uint32_t fvf, const Viewport& vp) {
  PixelShader* shader = ActivePixelShader(device);
  if (!shader) return 0;
  GLuint id = shader->ProgramFor(fvf);
  if (!id) return 0;
  // The glUniform calls below act on the current program, so this has to come first. A name the
  // linker dropped has location -1, which GL ignores.
  glUseProgram(id);
  static const char* kSamplers[] = {"s0", "s1", "s2", "s3"};
  for (GLint i = 0; i < GLint(kMaxTextureStages); ++i) glUniform1i(glGetUniformLocation(id, kSamplers[i]), i);
  // Uniforms belong to a program, and each format has its own, so all the constants are sent on
  // each use.
  glUniform4fv(glGetUniformLocation(id, "c"), GLsizei(kMaxPixelShaderConstants), &g_state.constants[0][0]);
  glUniform4f(glGetUniformLocation(id, "u_viewport"), float(vp.x), float(vp.y), float(vp.width),
              float(vp.height));
  return id;
}

void ForgetPixelShaderState(const Device* device) {
  if (g_state.device != device) return;
  // This may drop the last reference and run the destructor's GL calls, so the context must still
  // be current.
  if (g_state.shader) g_state.shader->Release();
  g_state = ShaderState{};
}

}  // namespace detail

}  // namespace gpu
