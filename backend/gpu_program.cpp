/*
 * Turns fixed-function drawing state into OpenGL programs and keeps them for reuse. A ProgramKey
 * is flattened to a byte string that looks up the cache; on a miss the same key drives the writing
 * of a vertex and a fragment shader, which are compiled, linked and stored with their uniform
 * locations. The two generated sources meet in the v_ variables, so both must derive the same set
 * from the vertex format. Anything in the key that changes the generated text must also be in the
 * byte string, or different states would share one program. Building and clearing need a current
 * OpenGL context.
 */
#include "backend/gpu_program.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace gpu::detail {

// Adds the prefix and the line end itself, so callers pass a message without a trailing newline.
void Trace(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::fputs("gpu: ", stderr);
  std::vfprintf(stderr, fmt, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// Written field by field so that struct padding and stages beyond stageCount cannot make equal
// states differ. Two stages give 6 + 2 * 8 = 22 bytes.
std::string ProgramKey::Bytes() const {
  std::string s;
  s.reserve(8 + 8 * kMaxTextureStages);
  // Keeps only the low eight bits, which is why fvf is put twice.
  auto put = [&s](uint32_t v) { s.push_back(char(v & 0xFF)); };
  put(fvf);
  put(fvf >> 8);
  put(stageCount);
  put(alphaFunc);
  put(fogMode);
  put(lighting);
  for (uint32_t i = 0; i < stageCount; ++i) {
    const StageKey& st = stages[i];
    for (uint8_t b : {st.colorOp, st.colorArg1, st.colorArg2, st.alphaOp, st.alphaArg1, st.alphaArg2,
                      st.texCoord, st.bound})
      put(b);
  }
  return s;
}

namespace {

uint32_t TexCount(uint32_t fvf) { return (fvf & kFvfTexCountMask) >> kFvfTexCountShift; }
// The position type is a field of several bits, so it is masked and compared rather than tested as
// a flag.
bool Pretransformed(uint32_t fvf) { return (fvf & kFvfPositionMask) == kFvfXyzRhw; }

std::string Num(uint32_t v) { return std::to_string(v); }
// A stage's texture sample "t<n>", appended rather than written "t" + Num(n): GCC 12
// misreads a literal put in front of a temporary string as an overlapping copy.
std::string Sample(uint32_t stage) {
  std::string name = "t";
  name += Num(stage);
  return name;
}

// Decides whether a stage needs its "t<n>" variable. It follows what Op will write: SelectArg1
// ignores a texture in the second argument, and BlendTextureAlpha reads the texture whatever the
// arguments are. An operation added to Op that reads the texture by itself needs a case here too,
// or the shader would use an undeclared name.
bool UsesTexture(const StageKey& st) {
  auto isTex = [](uint8_t a) { return (a & arg::SelectMask) == arg::Texture; };
  auto opUses = [&](uint8_t op, uint8_t a1, uint8_t a2) {
    if (op == uint8_t(TextureOp::Disable)) return false;
    if (op == uint8_t(TextureOp::BlendTextureAlpha)) return true;
    bool one = isTex(a1), two = isTex(a2);
    if (op == uint8_t(TextureOp::SelectArg1)) return one;
    if (op == uint8_t(TextureOp::SelectArg2)) return two;
    return one || two;
  };
  return opUses(st.colorOp, st.colorArg1, st.colorArg2) || opUses(st.alphaOp, st.alphaArg1, st.alphaArg2);
}

// GLSL for one stage argument.
std::string Arg(uint8_t a, uint32_t stage) {
  std::string v;
  switch (a & arg::SelectMask) {
    case arg::Diffuse:
      v = "v_diffuse";
      break;
    case arg::Current:
      v = "cur";
      break;
    case arg::Texture:
      v = Sample(stage);
      break;
    case arg::TFactor:
      v = "u_tfactor";
      break;
    default:
      v = "vec4(0.0)";
      break;  // no specular colour is carried
  }
  // Replication comes before the complement, so with both flags the result is one minus the alpha
  // in all four channels. The brackets let the text stand inside a larger expression.
  if (a & arg::AlphaReplicate) v = "vec4((" + v + ").a)";
  if (a & arg::Complement) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// Returns an expression that is neither clamped nor bracketed; FragmentSource does both before
// picking channels.
std::string Op(uint8_t op, const std::string& a1, const std::string& a2, uint32_t stage) {
  // mix(a2, a1, alpha) is a1 * alpha + a2 * (1 - alpha), so an alpha of 1 gives the first
  // argument.
  auto blend = [&](const std::string& alpha) { return "mix(" + a2 + ", " + a1 + ", " + alpha + ")"; };
  switch (TextureOp(op)) {
    case TextureOp::SelectArg1:
      return a1;
    case TextureOp::SelectArg2:
      return a2;
    case TextureOp::Modulate:
      return a1 + " * " + a2;
    case TextureOp::Modulate2x:
      return "2.0 * " + a1 + " * " + a2;
    case TextureOp::Modulate4x:
      return "4.0 * " + a1 + " * " + a2;
    case TextureOp::Add:
      return a1 + " + " + a2;
    case TextureOp::AddSigned:
      return a1 + " + " + a2 + " - vec4(0.5)";
    case TextureOp::AddSigned2x:
      return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case TextureOp::Subtract:
      return a1 + " - " + a2;
    case TextureOp::AddSmooth:
      // The sum less the product: 0.5 and 0.5 give 0.75, and inputs within 0..1 cannot exceed 1.
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case TextureOp::BlendDiffuseAlpha:
      return blend("v_diffuse.a");
    case TextureOp::BlendTextureAlpha:
      return blend(Sample(stage) + ".a");
    case TextureOp::BlendFactorAlpha:
      return blend("u_tfactor.a");
    case TextureOp::BlendCurrentAlpha:
      return blend("cur.a");
    default:
      // Disabled and unlisted operations pass the running colour on.
      return "cur";
  }
}

// The text refers to a8, which FragmentSource declares just before using it. Functions not listed
// let every pixel pass.
const char* CmpGlsl(uint8_t func) {
  switch (Cmp(func)) {
    case Cmp::Never:
      return "false";
    case Cmp::Less:
      return "a8 < u_alphaRef";
    case Cmp::Equal:
      return "a8 == u_alphaRef";
    case Cmp::LessEqual:
      return "a8 <= u_alphaRef";
    case Cmp::Greater:
      return "a8 > u_alphaRef";
    case Cmp::NotEqual:
      return "a8 != u_alphaRef";
    case Cmp::GreaterEqual:
      return "a8 >= u_alphaRef";
    default:
      return "true";
  }
}

}  // namespace

// Attributes are declared only when the vertex format has them. The matrix and viewport uniforms
// are declared regardless, and those a variant does not use may be dropped by the GLSL compiler.
std::string VertexSource(const ProgramKey& key) {
  const bool rhw = Pretransformed(key.fvf);
  const bool normal = key.fvf & kFvfNormal;
  const bool diffuse = key.fvf & kFvfDiffuse;
  const uint32_t texCount = TexCount(key.fvf);
  std::string s = "#version 330 core\n";
  // OpenGL fills a missing fourth component with 1, so a vec4 also suits three-component
  // positions; w is read only on the pretransformed path.
  s += "layout(location = 0) in vec4 a_pos;\n";
  if (normal) s += "layout(location = 1) in vec3 a_normal;\n";
  if (diffuse) s += "layout(location = 2) in vec4 a_diffuse;\n";
  for (uint32_t i = 0; i < texCount; ++i)
    s += "layout(location = " + Num(kAttrTex0 + i) + ") in vec2 a_tex" + Num(i) + ";\n";
  s += "uniform mat4 u_wvp;\nuniform mat4 u_world;\nuniform mat4 u_worldView;\n";
  s += "uniform vec4 u_viewport;\nuniform vec2 u_pixelOffset;\n";
  s += "out vec4 v_diffuse;\nout float v_fogDepth;\n";
  for (uint32_t i = 0; i < texCount; ++i) s += "out vec2 v_tex" + Num(i) + ";\n";
  if (key.lighting) {
    s += "uniform vec4 u_ambient, u_matDiffuse, u_matAmbient, u_matEmissive;\n";
    s += "uniform int u_lightCount;\n";
    s += "uniform int u_lightType[" + Num(kMaxLights) + "];\n";
    s += "uniform vec3 u_lightPos[" + Num(kMaxLights) + "], u_lightDir[" + Num(kMaxLights) + "];\n";
    s += "uniform vec4 u_lightDiffuse[" + Num(kMaxLights) + "], u_lightAmbient[" + Num(kMaxLights) + "];\n";
    s += "uniform vec4 u_lightAtten[" + Num(kMaxLights) + "];  // a0, a1, a2, range\n";
  }
  s += "void main() {\n";
  if (rhw) {
    // Screen pixels with the pixel centre on integers; OpenGL's centres lie on halves.
    s += "  float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;\n";
    s += "  vec2 ndc = (a_pos.xy + vec2(0.5) - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;\n";
    // The fourth input is 1/w. Multiplying the position by w is undone by OpenGL's divide but
    // leaves w for perspective-correct interpolation: an input of 0.5 gives w = 2. An input of 0
    // counts as w = 1 to avoid dividing by zero.
    s += "  gl_Position = vec4(ndc, a_pos.z * 2.0 - 1.0, 1.0) * w;\n";
    // Depth 0 gives a factor of 1 under both exponential fogs, which leaves the colour as it is.
    s += "  v_fogDepth = 0.0;\n";
  } else {
    // Row-vector matrices uploaded as they are read as their transposes, so M * v
    // here is v * M in the engine's maths. Clip depth 0..w becomes -w..w, the picture
    // is turned upside down so that row 0 of every target is the top, and the shift
    // puts the engine's pixel centres on OpenGL's.
    s += "  vec4 pos = vec4(a_pos.xyz, 1.0);\n";
    s += "  vec4 c = u_wvp * pos;\n";
    // The offset is multiplied by c.w so that after the divide it is the same shift at every
    // depth.
    s += "  gl_Position = vec4(c.x + u_pixelOffset.x * c.w, -c.y + u_pixelOffset.y * c.w,\n";
    s += "                     2.0 * c.z - c.w, c.w);\n";
    s += "  v_fogDepth = (u_worldView * pos).z;\n";
  }
  std::string source = diffuse ? "a_diffuse" : "vec4(1.0)";
  if (key.lighting) {
    s += "  vec3 wpos = (u_world * vec4(a_pos.xyz, 1.0)).xyz;\n";
    // Normalizing removes the scale of the world matrix. Without normals n is zero, so the diffuse
    // term vanishes and only ambient and emissive light remain.
    if (normal)
      s += "  vec3 n = normalize(mat3(u_world) * a_normal);\n";
    else
      s += "  vec3 n = vec3(0.0);\n";
    // A vertex colour takes the place of the material's diffuse colour, alpha included.
    s += "  vec4 md = " + std::string(diffuse ? "a_diffuse" : "u_matDiffuse") + ";\n";
    s += "  vec3 col = u_matEmissive.rgb + u_ambient.rgb * u_matAmbient.rgb;\n";
    s += "  for (int i = 0; i < u_lightCount; ++i) {\n";
    s += "    vec3 l; float att = 1.0;\n";
    // Type 3 shines along its direction at full strength; every other type is lit from its
    // position with attenuation.
    s += "    if (u_lightType[i] == 3) { l = normalize(-u_lightDir[i]); }\n";
    s += "    else {\n";
    s += "      vec3 d = u_lightPos[i] - wpos; float dist = length(d);\n";
    s += "      l = dist > 0.0 ? d / dist : vec3(0.0);\n";
    s += "      vec4 a = u_lightAtten[i];\n";
    s += "      float den = a.x + a.y * dist + a.z * dist * dist;\n";
    // Nothing beyond the range a.w. Within it, attenuation 1, 0, 0.25 at distance 2 gives den = 2
    // and att = 0.5; a den of zero or less counts as full strength instead of being divided by.
    s += "      att = dist > a.w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
    s += "    }\n";
    s += "    col += att * (u_lightAmbient[i].rgb * u_matAmbient.rgb +\n";
    s += "                  u_lightDiffuse[i].rgb * md.rgb * max(dot(n, l), 0.0));\n";
    s += "  }\n";
    // Alpha comes from the diffuse source alone; lights do not change it.
    s += "  v_diffuse = vec4(clamp(col, 0.0, 1.0), md.a);\n";
  } else {
    s += "  v_diffuse = " + source + ";\n";
  }
  for (uint32_t i = 0; i < texCount; ++i) s += "  v_tex" + Num(i) + " = a_tex" + Num(i) + ";\n";
  s += "}\n";
  return s;
}

std::string FragmentSource(const ProgramKey& key) {
  const uint32_t texCount = TexCount(key.fvf);
  std::string s = "#version 330 core\n";
  s += "in vec4 v_diffuse;\nin float v_fogDepth;\n";
  for (uint32_t i = 0; i < texCount; ++i) s += "in vec2 v_tex" + Num(i) + ";\n";
  s += "uniform vec4 u_tfactor;\nuniform int u_alphaRef;\n";
  s += "uniform vec4 u_fogColor;\nuniform vec3 u_fogParams;  // start, end, density\n";
  // The same two conditions guard the texture() calls below, so a sampler is declared exactly when
  // it is read.
  for (uint32_t i = 0; i < key.stageCount; ++i)
    if (key.stages[i].bound && UsesTexture(key.stages[i])) s += "uniform sampler2D s_tex" + Num(i) + ";\n";
  s += "out vec4 o_color;\n";
  s += "void main() {\n";
  // Before the first stage the running colour is the diffuse one, so an argument of Current in
  // stage 0 reads diffuse.
  s += "  vec4 cur = v_diffuse;\n";
  for (uint32_t i = 0; i < key.stageCount; ++i) {
    const StageKey& st = key.stages[i];
    if (UsesTexture(st)) {
      // A stage without a texture reads white, so that its operation passes the
      // other argument through.
      std::string t = "t" + Num(i);
      // A stage may name a coordinate set that the vertex format lacks. No such v_tex is declared
      // then, so the lookup falls back to the texture's corner.
      if (st.bound && st.texCoord < texCount)
        s += "  vec4 " + t + " = texture(s_tex" + Num(i) + ", v_tex" + Num(st.texCoord) + ");\n";
      else if (st.bound)
        s += "  vec4 " + t + " = texture(s_tex" + Num(i) + ", vec2(0.0));\n";
      else
        s += "  vec4 " + t + " = vec4(1.0);\n";
    }
    // Clamped after each stage, not just at the end: Modulate2x of 0.8 and 0.9 is 1.44 and goes on
    // as 1.0.
    std::string rgb =
        "clamp((" + Op(st.colorOp, Arg(st.colorArg1, i), Arg(st.colorArg2, i), i) + ").rgb, 0.0, 1.0)";
    // A stage whose alpha operation is off passes the alpha it was given.
    std::string alpha =
        st.alphaOp == uint8_t(TextureOp::Disable)
            ? std::string("cur.a")
            : "clamp((" + Op(st.alphaOp, Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), i) + ").a, 0.0, 1.0)";
    // Colour and alpha are set in one assignment so that both expressions read the previous
    // stage's result.
    s += "  cur = vec4(" + rgb + ", " + alpha + ");\n";
  }
  // Fog follows the last stage and leaves alpha alone, so the alpha test below is unaffected by
  // it.
  if (key.fogMode) {
    s += "  float d = abs(v_fogDepth);\n";
    switch (FogMode(key.fogMode)) {
      case FogMode::Linear:
        // With start 10 and end 50, a depth of 20 gives (50 - 20) / 40 = 0.75, so three quarters
        // of the colour stays. Equal start and end would divide by zero and mean no fog.
        s += "  float f = u_fogParams.y != u_fogParams.x ? (u_fogParams.y - d) / (u_fogParams.y - "
             "u_fogParams.x) : 1.0;\n";
        break;
      case FogMode::Exp:
        s += "  float f = exp(-u_fogParams.z * d);\n";
        break;
      default:
        s += "  float f = exp(-(u_fogParams.z * d) * (u_fogParams.z * d));\n";
        break;
    }
    s += "  cur.rgb = mix(u_fogColor.rgb, cur.rgb, clamp(f, 0.0, 1.0));\n";
  }
  if (key.alphaFunc) {
    // The reference is compared with the alpha as the 8-bit value it stands for.
    s += "  int a8 = int(floor(cur.a * 255.0 + 0.5));\n";
    // The function states which pixels pass, hence the negation before discard.
    s += "  if (!(" + std::string(CmpGlsl(key.alphaFunc)) + ")) discard;\n";
  }
  s += "  o_color = cur;\n";
  s += "}\n";
  return s;
}

namespace {

// Returns 0 after tracing the log and the source; otherwise the caller owns the shader and must
// delete it.
GLuint Compile(GLenum type, const std::string& source) {
  GLuint sh = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    Trace("shader does not compile: %s\n%s", log, text);
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

// Deletes OpenGL programs, so the context must still be current when the cache is destroyed.
ProgramCache::~ProgramCache() { Clear(); }

// Pointers that Get has returned are invalid after this. Entries for failed builds have id 0 and
// nothing to delete.
void ProgramCache::Clear() {
  for (auto& [k, p] : m_programs)
    if (p && p->id) glDeleteProgram(p->id);
  m_programs.clear();
}

// Returns null when the program cannot be built. The cache owns the result, which stays at its
// address until Clear, because the map holds it through a unique_ptr. `built` may be null and
// counts only new programs that linked.
const Program* ProgramCache::Get(const ProgramKey& key, uint32_t* built) {
  std::string bytes = key.Bytes();
  auto it = m_programs.find(bytes);
  if (it != m_programs.end()) return it->second->id ? it->second.get() : nullptr;

  auto p = std::make_unique<Program>();
  GLuint vs = Compile(GL_VERTEX_SHADER, VertexSource(key));
  // Skipped when the vertex shader failed, since the pair could not link anyway.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, FragmentSource(key)) : 0;
  if (vs && fs) {
    GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetProgramInfoLog(id, sizeof log, nullptr, log);
      Trace("program does not link: %s", log);
      glDeleteProgram(id);
    } else {
      p->id = id;
    }
  }
  // An attached shader is only marked for deletion and lives as long as the program that uses it,
  // so this is right after both success and failure.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (p->id) {
    if (built) ++*built;
    GLuint id = p->id;
    // Gives -1 for a name the program does not use, such as the light uniforms in an unlit one;
    // OpenGL ignores glUniform calls on location -1.
    auto loc = [id](const char* name) { return glGetUniformLocation(id, name); };
    p->wvp = loc("u_wvp");
    p->world = loc("u_world");
    p->worldView = loc("u_worldView");
    p->viewport = loc("u_viewport");
    p->pixelOffset = loc("u_pixelOffset");
    p->tfactor = loc("u_tfactor");
    p->alphaRef = loc("u_alphaRef");
    p->fogColor = loc("u_fogColor");
    p->fogParams = loc("u_fogParams");
    p->ambient = loc("u_ambient");
    p->matDiffuse = loc("u_matDiffuse");
    p->matAmbient = loc("u_matAmbient");
    p->matEmissive = loc("u_matEmissive");
    p->lightCount = loc("u_lightCount");
    p->lightType = loc("u_lightType");
    p->lightPos = loc("u_lightPos");
    p->lightDir = loc("u_lightDir");
    p->lightDiffuse = loc("u_lightDiffuse");
    p->lightAmbient = loc("u_lightAmbient");
    p->lightAtten = loc("u_lightAtten");
    // glUniform1i acts on the current program, so it has to be bound first, and it is still bound
    // on return. Sampler i is tied to texture unit i once, as the program keeps the value.
    glUseProgram(id);
    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
      GLint s = loc(("s_tex" + Num(i)).c_str());
      if (s >= 0) glUniform1i(s, GLint(i));
    }
  }
  // Taken before the move below empties p.
  const Program* result = p->id ? p.get() : nullptr;
  // Failed builds are stored too, so the same key does not compile and trace again on each call.
  m_programs.emplace(std::move(bytes), std::move(p));
  return result;
}

}  // namespace gpu::detail
