// The effects the engine names, written as GLSL programs of ours. Screen-space effects
// take positions in target pixels (the 2D batches' x and y) and map them with the
// viewport as pretransformed vertices are mapped.
#include "backend/gpu_effect_pass.h"

namespace gpu::detail {

namespace {

// The half pixel is added because positions put pixel centres on whole numbers while OpenGL puts
// them on halves: in a viewport 800 wide at 0, x = 0 maps to 0.5 / 800 * 2 - 1 = -0.99875, the
// centre of the first column. The y axis is not negated, so row 0 lands at the bottom of clip
// space, which is where this backend keeps the top row of a target. a_diffuse is declared but does
// not reach the fragment stage.
const char* kScreenVertex2T = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec2 a_tex0;
layout(location = 4) in vec2 a_tex1;
uniform vec4 u_viewport;
out vec2 v_tex0;
out vec2 v_tex1;
void main() {
  vec2 ndc = (a_pos.xy + vec2(0.5) - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;
  gl_Position = vec4(ndc, 0.0, 1.0);
  v_tex0 = a_tex0;
  v_tex1 = a_tex1;
}
)";

// Same mapping with a third coordinate set, for the water pass: it reads the mask through v_tex0
// and both the waves and the reflection through v_tex2. The out names must equal the in names of
// the fragment program, because GLSL links them by name.
const char* kScreenVertex3T = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec2 a_tex0;
layout(location = 4) in vec2 a_tex1;
layout(location = 5) in vec2 a_tex2;
uniform vec4 u_viewport;
out vec2 v_tex0;
out vec2 v_tex1;
out vec2 v_tex2;
void main() {
  vec2 ndc = (a_pos.xy + vec2(0.5) - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;
  gl_Position = vec4(ndc, 0.0, 1.0);
  v_tex0 = a_tex0;
  v_tex1 = a_tex1;
  v_tex2 = a_tex2;
}
)";

// Water: two lookups of the wave normal map at scrolling offsets and scales bend the
// reflection lookup and light a specular spot; the mask's alpha says where water is.
const char* kWaterFragment = R"(#version 330 core
uniform sampler2D MaskTexture;
uniform sampler2D WaveTexture;
uniform sampler2D ReflectionTexture;
uniform float TexScale0, TexScale1;
uniform vec2 TexOff0, TexOff1;
uniform float ScaleFactor1, ScaleFactor2;
uniform float SpecSize, SpecIntensity;
uniform vec3 SpecColor;
uniform float DistTexelWidth, DistTexelHeight;
in vec2 v_tex0;
in vec2 v_tex1;
in vec2 v_tex2;
out vec4 o_color;
void main() {
  vec4 mask = texture(MaskTexture, v_tex0);
  vec2 at = v_tex2 * 2.0;
  vec3 n0 = texture(WaveTexture, at * ScaleFactor1 + TexOff0).xyz * 2.0 - 1.0;
  vec3 n1 = texture(WaveTexture, at * ScaleFactor2 + TexOff1).xyz * 2.0 - 1.0;
  vec3 n = normalize(n0 * (1.0 + 0.25 * TexScale0) + n1 * (1.0 + 0.25 * TexScale1));
  vec2 bend = n.xy * vec2(DistTexelWidth, DistTexelHeight) * 8.0;
  vec3 reflection = texture(ReflectionTexture, v_tex2 + bend).rgb;
  vec3 h = normalize(vec3(0.35, -0.35, 1.0));
  float spot = pow(max(dot(n, h), 0.0), 4.0 + 60.0 * (1.0 - clamp(SpecSize, 0.0, 1.0)));
  o_color = vec4(reflection + SpecColor * spot * SpecIntensity, mask.a);
}
)";

// Dynamic light: the picture's normals (rgb) and depth (alpha), lit toward the light
// whose direction and falloff the sphere texture gives around the light's position.
const char* kDynLightCommon = R"(#version 330 core
uniform sampler2D NrmlZTexture;
uniform sampler2D LightSrcTexture;
uniform float LightZScale, LightZPos;
uniform vec3 LightColor, AmbientColor, DbgDirLight;
in vec2 v_tex0;
in vec2 v_tex1;
out vec4 o_color;
float Diffuse(vec4 nz) {
  vec4 s = texture(LightSrcTexture, v_tex1);
  vec3 n = normalize(nz.rgb * 2.0 - 1.0);
  vec3 l = vec3(s.rg * 2.0 - 1.0, max(s.b * 2.0 - 1.0, 0.0) + max(LightZPos - nz.a * LightZScale, 0.0));
  float len = length(l);
  if (len <= 0.0) return 0.0;
  return max(dot(n, l / len), 0.0) * s.a * max(s.b * 2.0 - 1.0, 0.0);
}
)";

// kDynLightCommon has to come first because its #version line must open the program. The body
// continues inside main, where nz is already sampled, so it can use nz, Diffuse and the uniforms;
// it must set o_color and must not close the brace, which is added here.
std::string DynLightFragment(const char* body) {
  return std::string(kDynLightCommon) + "void main() {\n  vec4 nz = texture(NrmlZTexture, v_tex0);\n" + body +
         "}\n";
}

std::vector<EffectSampler> Samplers(std::initializer_list<EffectSampler> list) {
  return std::vector<EffectSampler>(list);
}

}  // namespace

// Each sampler name below repeats a sampler uniform of the GLSL above, so renaming one means
// renaming the other.
void RegisterBuiltinEffects() {
  {
    EffectPassSource pass;
    pass.vertex = kScreenVertex3T;
    pass.fragment = kWaterFragment;
    // The wave lookup wraps because scaling and scrolling carry its coordinates outside 0..1. The
    // bent reflection lookup can also leave the picture, and there it takes the border colour
    // instead of repeating edge texels.
    pass.samplers = Samplers({{"MaskTexture", 0, TextureAddress::Clamp, TextureFilter::Linear},
                              {"WaveTexture", 1, TextureAddress::Wrap, TextureFilter::Linear},
                              {"ReflectionTexture", 2, TextureAddress::Border, TextureFilter::Linear}});
    RegisterEffectSource("Shader\\WaterSingle.fx", {EffectTechniqueSource{"Water", {pass}}});
  }
  {
    // The bodies differ only in what they write to o_color: ambient plus light, depth as grey,
    // light alone, or the normals as colours. The last one falls back to a light along +z when
    // DbgDirLight has no length, since normalize of a zero vector is undefined, and its floor of
    // 0.25 keeps normals that face away visible.
    const struct {
      const char* name;
      const char* body;
    } techniques[] = {
        {"DynLight", "  o_color = vec4(AmbientColor + LightColor * Diffuse(nz), 1.0);\n"},
        {"DynLightViewZ", "  o_color = vec4(vec3(nz.a), 1.0);\n"},
        {"DynLightLghtOnly", "  o_color = vec4(LightColor * Diffuse(nz), 1.0);\n"},
        {"DynLightLghtNrml",
         "  vec3 d = length(DbgDirLight) > 0.0 ? normalize(DbgDirLight) : vec3(0.0, 0.0, 1.0);\n"
         "  o_color = vec4(nz.rgb * max(dot(normalize(nz.rgb * 2.0 - 1.0), d), 0.25), 1.0);\n"},
    };
    std::vector<EffectTechniqueSource> list;
    for (const auto& t : techniques) {
      EffectPassSource pass;
      pass.vertex = kScreenVertex2T;
      pass.fragment = DynLightFragment(t.body);
      // The techniques share one sampler list, although two of the bodies do not call Diffuse; in
      // those the GLSL compiler may drop LightSrcTexture as an inactive uniform.
      pass.samplers = Samplers({{"NrmlZTexture", 0, TextureAddress::Clamp, TextureFilter::Linear},
                                {"LightSrcTexture", 1, TextureAddress::Clamp, TextureFilter::Linear}});
      list.push_back(EffectTechniqueSource{t.name, {pass}});
    }
    RegisterEffectSource("Shader\\DynLight.fx", std::move(list));
  }
}

}  // namespace gpu::detail
