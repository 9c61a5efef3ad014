/*
 * Draws static models with fixed texture stages and skinned ones through one shared effect.
 * DrawSkinnedModel obtains the effect and sets what holds for the whole model, such as camera,
 * lights, fog and matrices, and then DrawSkinnedPart adds the bones, textures and technique of one
 * part and issues its draw. The effect, its current technique and the textures last bound are kept
 * in globals without locking, so that repeated settings can be skipped; they have to be dropped or
 * reset whenever the effect may have changed. The platform layer reaches the draw functions
 * through hooks installed here.
 */
#include "graphics/model_draw.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "backend/gpu.h"
#include "foundation/camera.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "graphics/effect_error.h"
#include "graphics/model.h"
#include "graphics/resource_lookup.h"
#include "graphics/skeleton.h"
#include "graphics/texture.h"
#include "platform/graphics_device.h"
#include "platform/model_draw.h"
#include "platform/render_state.h"

namespace gfx {

namespace {

using gpu::RenderState;

// ---- Technique names ----------------------------------------------------------------

struct NameTable {
  // Indexed directly by the seven technique flag bits. The offered list points into these strings,
  // and a short string may keep its text inside the object, so a table must not be copied or moved
  // once it is built.
  std::string names[128];
  std::vector<const char*> offered;
  NameTable() {
    for (uint32_t f = 0; f < 128; ++f) {
      std::string& n = names[f];
      n = "Skinned";
      // A clamp or specular light is either directional or a point light, so a set with both bits
      // of a pair has no technique of its own and keeps the plain name.
      const bool bothClamp = (f & 0x06) == 0x06, bothSpec = (f & 0x18) == 0x18;
      // Constant colour has a name only by itself; combined with other flags it also falls back to
      // the plain name.
      if (f == SKIN_CONST_COLOR) {
        n += "ConstColor";
      } else if (f != 0 && !(f & SKIN_CONST_COLOR) && !bothClamp && !bothSpec) {
        // The order of these pieces is part of the technique's name: directional clamp with fog
        // gives SkinnedDirClampFog.
        if (f & SKIN_DIR_CLAMP) n += "DirClamp";
        if (f & SKIN_PNT_CLAMP) n += "PntClamp";
        if (f & SKIN_DIR_SPEC) n += "DirSpec";
        if (f & SKIN_PNT_SPEC) n += "PntSpec";
        if (f & SKIN_REFLECTION) n += "Ref";
        if (f & SKIN_FOG) n += "Fog";
      }
      if (n != "Skinned") offered.push_back(n.c_str());
    }
    // Added once at the front, because flag set 0 and the fallback sets all share this name and
    // were left out in the loop.
    offered.insert(offered.begin(), "Skinned");
    offered.push_back("SkinnedDbgNormals");
    offered.push_back("SkinnedDbgRefNormals");
  }
};
const NameTable& Names() {
  // Built on first use and then never moved, which keeps the name pointers handed out valid until
  // the program ends.
  static const NameTable table;
  return table;
}

// ---- The shared effect and what was last handed to it ------------------------------

gpu::Effect* g_effect = nullptr;
bool g_effectFailed = false;
// Must be cleared together with the effect: a stale name would make SetSkinningTechnique skip the
// call on a newly made one.
std::string g_technique;
// What the effect was last given for each texture parameter. They are reset at the start of a
// skinned draw, so a skipped binding relies only on earlier parts of the same model.
const cl_Texture* g_colorTexture = nullptr;
const cl_Texture* g_specularTexture = nullptr;
const cl_Texture* g_reflectionTexture = nullptr;
const cl_CubeTexture* g_environmentTexture = nullptr;
float g_boneWorld[kMaxPartitionBones * 16];
SkinningStats g_stats;

bool g_normalDisplayEnabled = false;
bool g_normalDisplay = false, g_refNormalDisplay = false;
bool g_latchNormals = false, g_latchRefNormals = false;
std::set<const cl_Model*> g_warnedPalettes;

// Splits a colour with alpha in its top byte into red, green, blue and alpha from 0 to 1:
// 0x80FF0000 becomes 1, 0, 0 and about 0.5.
void ColorVector(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float((c >> 24) & 0xFF) / 255.0f;
}
// Alpha is ignored, so 0xFF000000 counts as no colour and a light set to it as off.
bool HasColor(uint32_t c) { return (c & 0x00FFFFFF) != 0; }

// The model's own textures win over a shared resource of the same name. A null or empty name gives
// null without a lookup.
const cl_Texture* ResolveTexture(const cl_Model& model, const char* name) {
  if (!name || !*name) return nullptr;
  if (const cl_Texture* t = model.textures.Find(name)) return t;
  return base::GetResource<cl_Texture>(name);
}
cl_Texture* ResolveTexture(const TextureList* list, const char* name) {
  if (!name || !*name) return nullptr;
  if (list)
    if (cl_Texture* t = list->Find(name)) return t;
  return base::GetResource<cl_Texture>(name);
}

void SetAmbient(float r, float g, float b) {
  const float v[3] = {r, g, b};
  g_effect->SetFloatArray("AmbientLight", v, 3);
}
void SetAmbientFromState() {
  float c[4];
  ColorVector(win32dx9::GetRenderStateBlock().lights.ambient, c);
  SetAmbient(c[0], c[1], c[2]);
}

// Binds one of the part's textures when it differs from the last one bound; false
// when the name does not resolve.
bool BindTexture(const cl_Model& model, const char* name, const char* parameter, const cl_Texture*& cached) {
  const cl_Texture* t = ResolveTexture(model, name);
  if (!t) return false;
  const_cast<cl_Texture*>(t)->EnsureCreated();
  if (t->GetD3DTexture() && t != cached) {
    g_effect->SetTexture(parameter, t->GetD3DTexture());
    ++g_stats.textureSets;
  }
  cached = t;
  return true;
}

// True once per press however long the key is held. The check runs for each part drawn, so without
// the latch a single press would toggle the display again and again.
bool KeyEdge(int32_t key, bool& latch) {
  const bool down = base::cl_System::IsKeyDown(key);
  const bool edge = down && !latch;
  latch = down;
  return edge;
}

void SetCull(gpu::Cull cull) {
  if (gpu::Device* d = grGetD3DDevice()) d->SetRenderState(RenderState::CullMode, uint32_t(cull));
}

}  // namespace

// The mask keeps an unexpected higher bit from indexing past the table.
const char* SkinningTechniqueName(uint32_t flags) { return Names().names[flags & 0x7F].c_str(); }

const char* const* SkinningTechniqueNames(uint32_t* count) {
  if (count) *count = uint32_t(Names().offered.size());
  return Names().offered.data();
}

SkinningStats& GetSkinningStats() { return g_stats; }
void SetNormalDisplayEnabled(bool on) { g_normalDisplayEnabled = on; }

void SetSkinningTechnique(const char* name) {
  // Parts in a row often share a technique, and the name comparison spares the effect a repeated
  // call.
  if (!g_effect || !name || g_technique == name) return;
  // On failure the remembered name stays, since the effect keeps its earlier technique, and the
  // next request for this one tries again.
  if (!g_effect->SetTechnique(name)) {
    base::Trace("Skinning: technique %s is not available\n", name);
    return;
  }
  g_technique = name;
  ++g_stats.techniqueSets;
}

const char* GetSkinningTechnique() { return g_technique.c_str(); }

// Can be called with no effect loaded. The failure flag is left alone; only the full reset below
// clears it.
void ReleaseSkinningEffect() {
  if (g_effect) g_effect->Release();
  g_effect = nullptr;
  g_technique.clear();
}

// Goes further than a release: it also forgets an earlier failure, so loading is tried afresh, and
// it switches the normal displays off and lets palette warnings appear again.
void ResetSkinningEffect() {
  ReleaseSkinningEffect();
  g_effectFailed = false;
  g_normalDisplay = g_refNormalDisplay = g_latchNormals = g_latchRefNormals = false;
  g_warnedPalettes.clear();
}

void InstallSkinningEffectRelease() {
  win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
  // Works on a copy of the current hooks and fills only this one, so the other hooks and a release
  // function already set are kept.
  if (!hooks.releaseSkinningEffect) {
    hooks.releaseSkinningEffect = &ReleaseSkinningEffect;
    win32dx9::SetDeviceHooks(hooks);
  }
  InstallModelDrawHooks();
}

void InstallModelDrawHooks() {
  win32dx9::ModelDrawHooks hooks;
  hooks.drawMeshBuffers = &DrawMeshBuffers;
  hooks.drawSkinnedModel = &DrawSkinnedModel;
  win32dx9::SetModelDrawHooks(hooks);
}

// ---- Static models ---------------------------------------------------------------

void ApplyMeshMaterial(const base::Variant* material, const TextureList* textures) {
  gpu::Device* d = grGetD3DDevice();
  // A material that is absent, is not a Material element or names no shader leaves the device
  // state as it is.
  if (!d || !material || !material->IsElement() || !material->GetName() ||
      std::strcmp(material->GetName(), "Material") != 0)
    return;
  base::String shader;
  if (!material->GetAttributeString("shader", shader)) return;
  using gpu::TextureOp;
  using gpu::TextureStageState;
  // The blend factors matter only while blending is on, so they are left alone when it is switched
  // off.
  auto blend = [d](bool on) {
    d->SetRenderState(RenderState::AlphaBlendEnable, on);
    if (on) {
      d->SetRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
      d->SetRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    }
  };
  // Stage 0 modulates the given argument by the diffuse colour; stage 1 is off.
  auto modulate = [d](uint32_t arg) {
    d->SetTextureStageState(0, TextureStageState::ColorOp, uint32_t(TextureOp::Modulate));
    d->SetTextureStageState(0, TextureStageState::ColorArg1, arg);
    d->SetTextureStageState(0, TextureStageState::ColorArg2, gpu::arg::Diffuse);
    d->SetTextureStageState(0, TextureStageState::AlphaOp, uint32_t(TextureOp::Modulate));
    d->SetTextureStageState(0, TextureStageState::AlphaArg1, arg);
    d->SetTextureStageState(0, TextureStageState::AlphaArg2, gpu::arg::Diffuse);
    d->SetTextureStageState(1, TextureStageState::ColorOp, uint32_t(TextureOp::Disable));
  };
  // The only shader here that samples a texture. An alpha attribute of exactly 1 turns blending on
  // and culling off, so both sides of a see-through surface show.
  if (shader == "lambert") {
    int alpha = 0;
    material->GetAttributeInt("alpha", alpha);
    modulate(gpu::arg::Texture);
    blend(alpha == 1);
    d->SetRenderState(RenderState::CullMode, uint32_t(alpha == 1 ? gpu::Cull::None : gpu::Cull::CCW));
    base::String name;
    if (material->GetAttributeString("texture", name))
      if (cl_Texture* t = ResolveTexture(textures, name.CStr())) {
        t->EnsureCreated();
        if (t->GetD3DTexture()) d->SetTexture(0, t->GetD3DTexture());
      }
    return;
  }
  // A shader name not handled below draws opaque white.
  uint32_t color = 0xFFFFFFFFu;
  if (shader == "diffusecolor") {
    // Missing attributes count as 255, and each value is cut to its low byte, so 256 becomes 0.
    // For r 255, g 128, b 0 and a 128 the colour is 0x80FF8000, and its alpha of 128 turns
    // blending on.
    int r = 255, g = 255, b = 255, a = 255;
    material->GetAttributeInt("r", r);
    material->GetAttributeInt("g", g);
    material->GetAttributeInt("b", b);
    material->GetAttributeInt("a", a);
    color =
        uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
  } else if (shader == "color") {
    color = 0xFFFF0000u;
  }
  // The stage set up on the next line takes its colour from this state instead of a texture.
  d->SetRenderState(RenderState::TextureFactor, color);
  modulate(gpu::arg::TFactor);
  blend((color >> 24) < 255);
}

uint32_t DrawMeshBuffers(const cl_Model* model) {
  gpu::Device* d = grGetD3DDevice();
  if (!d || !model) return 0;
  d->SetRenderState(RenderState::CullMode, uint32_t(gpu::Cull::None));
  if (!model->format.fvfFlag || !model->vertices.GetD3DBuffer() || !model->indices.GetD3DBuffer()) return 0;
  d->SetFVF(model->vertices.GetFVF());
  d->SetStreamSource(0, model->vertices.GetD3DBuffer(), 0, model->vertices.GetStride());
  d->SetIndices(model->indices.GetD3DBuffer());
  uint32_t sum = 0;
  for (const ModelPart& part : model->parts) {
    ApplyMeshMaterial(&part.material, &model->textures);
    if (!part.primitiveCount) continue;
    // Indices count from the start of the shared vertex buffer, so each part passes a base of 0
    // and the whole vertex count.
    const gpu::Result r =
        d->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, model->vertices.GetCount(),
                                part.firstIndex, part.primitiveCount);
    // A failed part is traced and left out of the returned sum, and the remaining parts are still
    // drawn.
    if (!gpu::Succeeded(r)) {
      base::Trace("%s: %s\n", gpu::ResultName(r), gpu::ResultDescription(r));
      continue;
    }
    sum += part.primitiveCount;
  }
  return sum;
}

// ---- Skinned models --------------------------------------------------------------

uint32_t DrawSkinnedPart(const cl_Model& model, const ModelPart& part, const base::Matrix4& world,
                         const base::cl_Skeleton* pose, uint32_t flags) {
  // Relies on DrawSkinnedModel having set the stream, the indices and the model-wide parameters.
  // The flags come in by value, so what one part's material removes or adds does not carry over to
  // the next.
  gpu::Device* d = grGetD3DDevice();
  if (!g_effect || !d) return 0;
  // Bone matrices of the palette; a palette naming bones the pose lacks is skipped.
  const size_t palette = std::min<size_t>(part.bonePalette.size(), kMaxPartitionBones);
  for (size_t i = 0; i < palette; ++i) {
    const uint32_t bone = part.bonePalette[i];
    base::Matrix4 m;
    if (pose) {
      if (bone >= pose->bones.size()) {
        // The insert succeeds only the first time for a model, so the trace appears once instead
        // of on each frame.
        if (g_warnedPalettes.insert(&model).second)
          base::Trace("Skinning: a part names bone %u, the pose has %zu bones; part skipped\n", bone,
                      pose->bones.size());
        ++g_stats.partsSkipped;
        return 0;
      }
      // Moves the bone's matrix into the world, so the effect needs no separate world step for
      // skinned positions. Without a pose each slot gets the world matrix alone, as if the bones
      // were identity.
      pose->bones[bone]->matrix.Multiply(m, world);
    } else {
      m = world;
    }
    // Slot i belongs to the i-th palette entry. With a palette of 7 and 2, a vertex naming bone
    // position 1 follows skeleton bone 2.
    std::memcpy(g_boneWorld + 16 * i, &m.m[0][0], 64);
  }
  if (palette) g_effect->SetFloatArray("BoneWorld", g_boneWorld, uint32_t(16 * palette));

  int doubleSided = 0;
  part.material.GetAttributeInt("doublesided", doubleSided);
  bool missing = false;
  // Constant colour uses no texture, so a part drawn that way cannot end up as missing one.
  if (flags != SKIN_CONST_COLOR) {
    base::String name;
    part.material.GetAttributeString("texture", name);
    // A material without a texture attribute leaves the name empty, which does not resolve and so
    // counts as missing too.
    if (!BindTexture(model, name.CStr(), "ColorTexture", g_colorTexture)) missing = true;
    base::String spec;
    // The lights ask for specular, but the part gets it only when its material names a specular
    // map; otherwise the bits are removed and a plainer technique is chosen.
    if ((flags & (SKIN_DIR_SPEC | SKIN_PNT_SPEC)) && part.material.GetAttributeString("specmap", spec)) {
      if (!BindTexture(model, spec.CStr(), "SpecularTexture", g_specularTexture)) missing = true;
    } else {
      flags &= ~uint32_t(SKIN_DIR_SPEC | SKIN_PNT_SPEC);
    }
    base::String ref;
    // Reflection is decided here by the material alone, whatever the caller passed for that bit.
    if (part.material.GetAttributeString("refmap", ref)) {
      if (!BindTexture(model, ref.CStr(), "ReflectionTexture", g_reflectionTexture)) {
        missing = true;
        flags &= ~uint32_t(SKIN_REFLECTION);
      } else {
        flags |= SKIN_REFLECTION;
      }
      const cl_CubeTexture* env = win32dx9::GetRenderStateBlock().environmentTexture;
      // Having no environment map is not an error: the part is drawn without reflection and keeps
      // its other textures.
      if (!env || !env->GetD3DCubeTexture()) {
        flags &= ~uint32_t(SKIN_REFLECTION);
      } else if (env != g_environmentTexture) {
        g_effect->SetCubeTexture("EnvironmentTexture", env->GetD3DCubeTexture());
        g_environmentTexture = env;
        ++g_stats.textureSets;
      }
    } else {
      flags &= ~uint32_t(SKIN_REFLECTION);
    }
    // An unresolved texture turns the part plain magenta so that it stands out. The ambient colour
    // carries this, and it is put back after the draw.
    if (missing) {
      SetAmbient(1.0f, 0.0f, 1.0f);
      flags = SKIN_CONST_COLOR;
    }
  }
  // Has to wait until the material has settled the flags, and comes before the debug displays,
  // which may replace the technique.
  SetSkinningTechnique(SkinningTechniqueName(flags));

  if (g_normalDisplayEnabled) {
    // Each display switches the other off, so at most one of them is active.
    if (KeyEdge(0x19, g_latchNormals)) {
      g_normalDisplay = !g_normalDisplay;
      g_refNormalDisplay = false;
    }
    if (KeyEdge(0x13, g_latchRefNormals)) {
      g_refNormalDisplay = !g_refNormalDisplay;
      g_normalDisplay = false;
    }
    if (g_normalDisplay || g_refNormalDisplay) {
      SetSkinningTechnique(g_normalDisplay ? "SkinnedDbgNormals" : "SkinnedDbgRefNormals");
      // With none of the three keys held, all three components show. A held key leaves just one:
      // the first x, the second z, the third y; when several are held, the first one tested wins.
      float f[4] = {1, 1, 1, 0};
      if (base::cl_System::IsKeyDown(0x2D))
        f[1] = f[2] = 0;
      else if (base::cl_System::IsKeyDown(0x15))
        f[0] = f[1] = 0;
      else if (base::cl_System::IsKeyDown(0x2C))
        f[0] = f[2] = 0;
      g_effect->SetFloatArray("DbgNormalFactor", f, 4);
    }
  }

  if (doubleSided == 1) SetCull(gpu::Cull::None);
  uint32_t passes = 0;
  // The technique, bones, textures and colours are all set before this, so each pass draws with
  // the same values.
  if (gpu::Succeeded(g_effect->Begin(&passes))) {
    for (uint32_t p = 0; p < passes; ++p) {
      g_effect->BeginPass(p);
      const gpu::Result r =
          d->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, model.vertices.GetCount(),
                                  part.firstIndex, part.primitiveCount);
      if (!gpu::Succeeded(r)) base::Trace("%s: %s\n", gpu::ResultName(r), gpu::ResultDescription(r));
      g_effect->EndPass();
    }
    g_effect->End();
  }
  if (doubleSided == 1) SetCull(gpu::Cull::CCW);
  // Goes back to the scene's ambient rather than an unlit model's colour. That fits, because unlit
  // models are drawn in constant colour and never reach the missing state.
  if (missing) SetAmbientFromState();
  return part.primitiveCount;
}

uint32_t DrawSkinnedModel(const cl_Model* model, const base::Matrix4& world, const base::cl_Skeleton* pose,
                          base::cl_Camera* camera) {
  gpu::Device* d = grGetD3DDevice();
  if (!d || !grIsDeviceReady() || !model) return 0;
  if (!gpu::IsEffectRegistered(kSkinningEffectFile)) RegisterSkinningEffect();
  // Without the effect nothing is drawn and 0 is returned. This comes before the parameter calls
  // below, which use the effect without testing it again.
  if (!EffectOnce(d, kSkinningEffectFile, g_effect, g_effectFailed)) return 0;
  g_colorTexture = g_specularTexture = g_reflectionTexture = nullptr;
  g_environmentTexture = nullptr;
  if (!model->format.fvfFlag || !model->vertices.GetD3DBuffer() || !model->indices.GetD3DBuffer()) return 0;
  if (!camera) camera = grGetCamera();
  if (!camera) return 0;

  gpu::Effect& e = *g_effect;
  base::Matrix4 view, viewProjection, wvp;
  camera->GetViewMatrix(view);
  // Brings the projection up to date before it is read on the next line. The products run from
  // left to right: world, then view, then projection.
  camera->UpdateProjection();
  view.MultiplyFull(viewProjection, camera->projection);
  world.MultiplyFull(wvp, viewProjection);

  const win32dx9::RenderStateBlock& rs = win32dx9::GetRenderStateBlock();
  const win32dx9::LightState& lights = rs.lights;
  // Flags from the lights and fog, shared by the model's parts. A range of 0 marks a light as
  // directional. A coloured clamp light with range 0, a coloured specular light with range 200 and
  // fog give SkinnedDirClampPntSpecFog for a part that has a specular map and no reflection.
  uint32_t flags = 0;
  if (!model->unlit) {
    const uint32_t clamp = lights.colors[win32dx9::kClampLightSlot];
    const uint32_t spec = lights.colors[win32dx9::kSpecularLightSlot];
    if (HasColor(clamp))
      flags |= lights.ranges[win32dx9::kClampLightSlot] == 0.0f ? SKIN_DIR_CLAMP : SKIN_PNT_CLAMP;
    if (HasColor(spec))
      flags |= lights.ranges[win32dx9::kSpecularLightSlot] == 0.0f ? SKIN_DIR_SPEC : SKIN_PNT_SPEC;
    // Fog is on when the alpha byte of its colour is not 0; its red, green and blue do not matter
    // here.
    if (rs.fogColor >> 24) flags |= SKIN_FOG;
  }

  const float cam[3] = {camera->position.x, camera->position.y, camera->position.z};
  e.SetFloatArray("CameraPosition", cam, 3);
  // Held between 0 and the limit, so a negative count sets no lights. The arrays below have 6
  // entries, which the limit must not exceed.
  const int count = std::min(std::max(lights.count, 0), win32dx9::kMaxOrdinaryLights);
  e.SetFloat("CurNumLights", float(count));
  e.SetFloat("NumLights", float(count));
  // Full arrays are sent whatever the count is, and the zeros keep unused entries from holding
  // values of an earlier model.
  float pos[6 * 4] = {}, col[6 * 4] = {}, range[6] = {};
  for (int i = 0; i < count; ++i) {
    pos[4 * i] = lights.vectors[i].x, pos[4 * i + 1] = lights.vectors[i].y,
            pos[4 * i + 2] = lights.vectors[i].z;
    pos[4 * i + 3] = 1.0f;
    ColorVector(lights.colors[i], col + 4 * i);
    col[4 * i + 3] = 0.0f;
    range[i] = lights.ranges[i];
  }
  e.SetFloatArray("LightPosNrml", pos, 24);
  e.SetFloatArray("LightColor", col, 24);
  e.SetFloatArray("LightRange", range, 6);
  // Sends one of the two special lights. Both are set even when their colour is black, since the
  // technique flags decide whether they are used.
  auto special = [&](int slot, const char* p, const char* c, const char* r) {
    const base::Vector3& v = lights.vectors[slot];
    e.SetVector(p, v.x, v.y, v.z, 1.0f);
    float color[4];
    ColorVector(lights.colors[slot], color);
    e.SetFloatArray(c, color, 4);
    e.SetFloat(r, lights.ranges[slot]);
  };
  special(win32dx9::kSpecularLightSlot, "SpecPosNrml", "SpecColor", "SpecRange");
  special(win32dx9::kClampLightSlot, "ClampLightPosNrml", "ClampLightColor", "ClampLightRange");
  e.SetFloat("ClampLightHeight", rs.clampLightHeight);
  e.SetFloat("ClampLightWidth", rs.clampLightWidth);
  e.SetFloat("WaterClampHeight", rs.waterClampHeight);
  e.SetFloat("WaterClampInverse", win32dx9::GetWaterClampShaderValue());
  float fog[4];
  ColorVector(rs.fogColor, fog);
  e.SetFloatArray("FogColor", fog, 4);
  e.SetFloat("FogHeight", rs.groundFogHeight);
  // The fog's base lies at half its height: 40 gives 20.
  e.SetFloat("FogBaseHeight", rs.groundFogHeight * 0.5f);
  e.SetFloat("GroundFogWeight", rs.groundFogWeight);
  e.SetFloatArray("World", &world.m[0][0], 16);
  e.SetFloatArray("ViewProjection", &viewProjection.m[0][0], 16);
  e.SetFloatArray("WorldViewProjection", &wvp.m[0][0], 16);
  // An unlit model takes its colour from the texture factor, sent as ambient light, and is then
  // drawn with the constant colour technique.
  if (model->unlit) {
    float tf[4];
    ColorVector(rs.textureFactor, tf);
    SetAmbient(tf[0], tf[1], tf[2]);
  } else {
    SetAmbientFromState();
  }
  e.SetFloat("NumBones", 4.0f);

  d->SetFVF(model->vertices.GetFVF());
  d->SetStreamSource(0, model->vertices.GetD3DBuffer(), 0, model->vertices.GetStride());
  d->SetIndices(model->indices.GetD3DBuffer());
  // Blending and the alpha parameters are set to their opaque values first, because an earlier
  // model's translucent sweeps may have left them otherwise.
  d->SetRenderState(RenderState::AlphaBlendEnable, 0);
  e.SetFloat("AlphaPass", 0.0f);
  e.SetFloat("InvertNormal", 0.0f);

  const size_t partCount = model->parts.size();
  uint32_t sum = 0;
  // The split into opaque and translucent parts does not apply here: the whole list is drawn once,
  // without blending.
  if (model->unlit) {
    for (const ModelPart& p : model->parts) sum += DrawSkinnedPart(*model, p, world, pose, SKIN_CONST_COLOR);
    return sum;
  }
  // Limited to the list's length, so a count that is too large simply leaves no translucent parts.
  const size_t opaque = std::min<size_t>(model->opaquePartCount, partCount);
  for (size_t i = 0; i < opaque; ++i) sum += DrawSkinnedPart(*model, model->parts[i], world, pose, flags);
  if (opaque < partCount) {
    // Draws the translucent parts once in list order, with no sorting by depth. It runs four times
    // below, so a translucent part of 100 primitives adds 400 to the sum.
    auto range = [&] {
      for (size_t i = opaque; i < partCount; ++i)
        sum += DrawSkinnedPart(*model, model->parts[i], world, pose, flags);
    };
    d->SetRenderState(RenderState::AlphaBlendEnable, 1);
    d->SetRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->SetRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    // The first two sweeps, drawn before depth writing is switched off. InvertNormal goes with the
    // culling direction: 0 for CCW and 1 for CW, so faces seen from behind are lit with their
    // normals turned round.
    e.SetFloat("AlphaPass", 1.0f);
    SetCull(gpu::Cull::CCW);
    e.SetFloat("InvertNormal", 0.0f);
    range();
    SetCull(gpu::Cull::CW);
    e.SetFloat("InvertNormal", 1.0f);
    range();
    // The last two sweeps still draw in colour but write no depth, so translucent parts do not
    // hide one another in them.
    grSetZWrite(false);
    e.SetFloat("AlphaPass", 2.0f);
    // The stencil setting is saved because the caller may have it on or off. Depth writing is not
    // saved and is simply switched back on at the end.
    const bool stencil = grGetStencilEnable();
    grSetStencilEnable(false);
    SetCull(gpu::Cull::CCW);
    e.SetFloat("InvertNormal", 0.0f);
    range();
    SetCull(gpu::Cull::CW);
    e.SetFloat("InvertNormal", 1.0f);
    range();
    SetCull(gpu::Cull::CCW);
    grSetStencilEnable(stencil);
    grSetZWrite(true);
  }
  return sum;
}

}  // namespace gfx
