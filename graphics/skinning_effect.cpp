// The skinning effect "Shader\Skinning_FogSpecEnv.fx" as GLSL of ours: one source,
// each technique compiled from it with the defines of its name's flag bits, on its
// first use.
//
// What each bit looks like here:
// - every technique: the vertex is the weighted sum of up to four bone matrices of
//   "BoneWorld" (the fourth weight is 1 minus the three stored ones); stored normals
//   point inward and are turned back; the colour texture is lit by "AmbientLight" plus
//   the ordinary lights (directional: the light travels along its vector; point: it
//   fades linearly to nothing at its range);
// - CONST_COLOR: no texture, the lit colour is "AmbientLight" alone (magenta marks a
//   missing texture, the texture factor colours unlit models);
// - DIR_CLAMP / PNT_CLAMP: the clamp light adds its colour to the lit side, only below
//   "ClampLightHeight" (above it fading out over "ClampLightWidth"; height 0: everywhere);
// - DIR_SPEC / PNT_SPEC: a specular highlight in the specular light's colour, scaled
//   by the red channel of "SpecularTexture";
// - REFLECTION: the environment cube looked up along the reflected view ray, scaled
//   by "ReflectionTexture", added;
// - FOG: the colour pulled toward "FogColor" by its alpha, fully below "FogBaseHeight"
//   and fading out up to "FogHeight" (FogHeight 0: the same pull everywhere);
// - "AlphaPass" 0 draws opaque; 1 draws only texels of alpha 0.95 and over (with
//   depth); 2 only those below it (blended, without depth). "InvertNormal" 1 lights
//   the back faces of the second and fourth transparent passes.
// - "WaterClampInverse" non-zero drops what lies on the wrong side of
//   "WaterClampHeight".
// The debug techniques show the normal (or the reflected view ray) as a colour,
// masked by "DbgNormalFactor".
#include <string>
#include <vector>

#include "backend/gpu.h"
#include "graphics/model_draw.h"

namespace gfx {

namespace {

const char* kVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 3) in vec2 a_tex0;
layout(location = 7) in vec3 a_blend;
layout(location = 8) in vec4 a_indices;
uniform mat4 BoneWorld[25];
uniform mat4 ViewProjection;
uniform float InvertNormal;
uniform vec4 u_viewport;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_tex;
void main() {
  ivec4 b = clamp(ivec4(a_indices + 0.5), 0, 24);
  float w3 = 1.0 - a_blend.x - a_blend.y - a_blend.z;
  mat4 m = BoneWorld[b.x] * a_blend.x + BoneWorld[b.y] * a_blend.y + BoneWorld[b.z] * a_blend.z +
           BoneWorld[b.w] * w3;
  vec4 wp = m * vec4(a_pos, 1.0);
  vec3 n = -(mat3(m) * a_normal);
  if (InvertNormal > 0.5) n = -n;
  v_world = wp.xyz;
  v_normal = n;
  v_tex = a_tex0;
  vec4 c = ViewProjection * wp;
  vec2 px = 1.0 / max(u_viewport.zw, vec2(1.0));
  gl_Position = vec4(c.x + px.x * c.w, -c.y + px.y * c.w, 2.0 * c.z - c.w, c.w);
}
)";

const char* kFragment = R"(
uniform sampler2D ColorTexture;
uniform sampler2D SpecularTexture;
uniform sampler2D ReflectionTexture;
uniform samplerCube EnvironmentTexture;
uniform vec3 CameraPosition;
uniform vec3 AmbientLight;
uniform int NumLights;
uniform vec4 LightPosNrml[6];
uniform vec4 LightColor[6];
uniform float LightRange[6];
uniform vec4 SpecPosNrml;
uniform vec4 SpecColor;
uniform float SpecRange;
uniform vec4 ClampLightPosNrml;
uniform vec4 ClampLightColor;
uniform float ClampLightRange, ClampLightHeight, ClampLightWidth;
uniform float WaterClampHeight, WaterClampInverse;
uniform vec4 FogColor;
uniform float FogHeight, FogBaseHeight, GroundFogWeight;
uniform float AlphaPass;
uniform vec4 DbgNormalFactor;
in vec3 v_world;
in vec3 v_normal;
in vec2 v_tex;
out vec4 o_color;

// Direction toward the light and its strength at this point.
vec4 Toward(vec4 posNrml, float range, bool point) {
  if (!point) return vec4(-normalize(posNrml.xyz + vec3(0.0, 0.0, 1e-20)), 1.0);
  vec3 d = posNrml.xyz - v_world;
  float dist = length(d);
  float att = range > 0.0 ? clamp(1.0 - dist / range, 0.0, 1.0) : 1.0;
  return vec4(dist > 0.0 ? d / dist : vec3(0.0), att);
}

void main() {
  if (WaterClampInverse != 0.0 && (v_world.y - WaterClampHeight) * WaterClampInverse < 0.0) discard;
  vec3 n = normalize(v_normal);
  vec3 eye = normalize(CameraPosition - v_world);
#if defined(DBG_NORMALS)
  o_color = vec4((n * 0.5 + 0.5) * DbgNormalFactor.rgb, 1.0);
  return;
#elif defined(DBG_REFNORMALS)
  o_color = vec4((reflect(-eye, n) * 0.5 + 0.5) * DbgNormalFactor.rgb, 1.0);
  return;
#else
#ifdef CONST_COLOR
  vec4 base = vec4(1.0);
  vec3 light = AmbientLight;
#else
  vec4 base = texture(ColorTexture, v_tex);
  vec3 light = AmbientLight;
  for (int i = 0; i < NumLights && i < 6; ++i) {
    vec4 l = Toward(LightPosNrml[i], LightRange[i], LightRange[i] > 0.0);
    light += LightColor[i].rgb * max(dot(n, l.xyz), 0.0) * l.w;
  }
#endif
#if defined(DIR_CLAMP) || defined(PNT_CLAMP)
  {
#ifdef PNT_CLAMP
    vec4 l = Toward(ClampLightPosNrml, ClampLightRange, true);
#else
    vec4 l = Toward(ClampLightPosNrml, 0.0, false);
#endif
    float below = 1.0;
    if (ClampLightHeight > 0.0)
      below = clamp(1.0 - (v_world.y - ClampLightHeight) / max(ClampLightWidth, 1e-4), 0.0, 1.0);
    light += ClampLightColor.rgb * max(dot(n, l.xyz), 0.0) * l.w * below;
  }
#endif
  vec3 color = base.rgb * light;
#if defined(DIR_SPEC) || defined(PNT_SPEC)
  {
#ifdef PNT_SPEC
    vec4 l = Toward(SpecPosNrml, SpecRange, true);
#else
    vec4 l = Toward(SpecPosNrml, 0.0, false);
#endif
    float s = pow(max(dot(reflect(-l.xyz, n), eye), 0.0), 16.0) * l.w;
    color += SpecColor.rgb * s * texture(SpecularTexture, v_tex).r;
  }
#endif
#ifdef REFLECTION
  color += texture(EnvironmentTexture, reflect(-eye, n)).rgb * texture(ReflectionTexture, v_tex).rgb;
#endif
#ifdef FOG
  {
    float f = 1.0;
    if (FogHeight > 0.0) f = clamp((FogHeight - v_world.y) / max(FogHeight - FogBaseHeight, 1e-4), 0.0, 1.0);
    color = mix(color, FogColor.rgb, clamp(FogColor.a * f, 0.0, 1.0));
  }
#endif
  float alpha = base.a;
  if (AlphaPass < 0.5) alpha = 1.0;
  else if (AlphaPass < 1.5) { if (alpha < 0.95) discard; }
  else if (alpha >= 0.95) discard;
  o_color = vec4(clamp(color, 0.0, 1.0), alpha);
#endif
}
)";

std::string Defines(uint32_t flags) {
  std::string d = "#version 330 core\n";
  if (flags & SKIN_CONST_COLOR) d += "#define CONST_COLOR\n";
  if (flags & SKIN_DIR_CLAMP) d += "#define DIR_CLAMP\n";
  if (flags & SKIN_PNT_CLAMP) d += "#define PNT_CLAMP\n";
  if (flags & SKIN_DIR_SPEC) d += "#define DIR_SPEC\n";
  if (flags & SKIN_PNT_SPEC) d += "#define PNT_SPEC\n";
  if (flags & SKIN_REFLECTION) d += "#define REFLECTION\n";
  if (flags & SKIN_FOG) d += "#define FOG\n";
  return d;
}

gpu::EffectTechniqueSource Technique(const char* name, const std::string& defines, bool lazy) {
  gpu::EffectPassSource pass;
  pass.vertex = defines + kVertex;
  pass.fragment = defines + kFragment;
  pass.samplers = {{"ColorTexture", 0, gpu::TextureAddress::Wrap, gpu::TextureFilter::Linear},
                   {"SpecularTexture", 1, gpu::TextureAddress::Wrap, gpu::TextureFilter::Linear},
                   {"ReflectionTexture", 2, gpu::TextureAddress::Wrap, gpu::TextureFilter::Linear},
                   {"EnvironmentTexture", 3, gpu::TextureAddress::Clamp, gpu::TextureFilter::Linear}};
  gpu::EffectTechniqueSource t;
  t.name = name;
  t.passes.push_back(std::move(pass));
  t.lazy = lazy;
  return t;
}

}  // namespace

void RegisterSkinningEffect() {
  std::vector<gpu::EffectTechniqueSource> list;
  // "Skinned" is built with the effect, so that a source that does not compile is
  // found (and reported) when the effect is made; the others on first use.
  list.push_back(Technique("Skinned", Defines(0), false));
  for (uint32_t flags = 1; flags < 0x80; ++flags) {
    const char* name = SkinningTechniqueName(flags);
    if (std::string(name) == "Skinned") continue;
    list.push_back(Technique(name, Defines(flags), true));
  }
  list.push_back(Technique("SkinnedDbgNormals", Defines(0) + "#define DBG_NORMALS\n", true));
  list.push_back(Technique("SkinnedDbgRefNormals", Defines(0) + "#define DBG_REFNORMALS\n", true));
  gpu::RegisterEffectSource(kSkinningEffectFile, std::move(list));
}

}  // namespace gfx
