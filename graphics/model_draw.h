#pragma once
// Drawing models: static models through the fixed-function stages with their
// materials, skinned models partition by partition through the shared skinning
// effect, whose technique follows the lights, fog and textures in play.

#include <cstdint>

#include "foundation/matrix.h"

namespace base {
class Variant;
class cl_Camera;
class cl_Skeleton;
}  // namespace base

namespace gfx {

class cl_Model;
struct ModelPart;
class TextureList;

constexpr const char* kSkinningEffectFile = "Shader\\Skinning_FogSpecEnv.fx";

// Technique flag bits.
enum : uint32_t {
  SKIN_CONST_COLOR = 0x01,
  SKIN_DIR_CLAMP = 0x02,
  SKIN_PNT_CLAMP = 0x04,
  SKIN_DIR_SPEC = 0x08,
  SKIN_PNT_SPEC = 0x10,
  SKIN_REFLECTION = 0x20,
  SKIN_FOG = 0x40,
};
// The technique of a flag value ("Skinned" for every value without a name of its own).
const char* SkinningTechniqueName(uint32_t flags);
// The names the effect offers: the 36 flag techniques, "Skinned", and the two debug
// ones; count 39.
const char* const* SkinningTechniqueNames(uint32_t* count);

// Fixed-function state of a static part's material ("Material" element with "shader").
void ApplyMeshMaterial(const base::Variant* material, const TextureList* textures);
// One skin partition with the shared effect; the caller has set the frame constants,
// the vertex format, stream and indices. Returns the part's primitive count (0 when
// the part is skipped).
uint32_t DrawSkinnedPart(const cl_Model& model, const ModelPart& part, const base::Matrix4& world,
                         const base::cl_Skeleton* pose, uint32_t flags);
void SetSkinningTechnique(const char* name);
// The technique last set (empty before the first, and after a release).
const char* GetSkinningTechnique();
// Before a device reset and at the end: the effect is made again on the next draw.
void ReleaseSkinningEffect();
// Also forgets that the effect failed (tests, a new device).
void ResetSkinningEffect();
// Puts ReleaseSkinningEffect into the device's hooks when nothing is there yet.
void InstallSkinningEffectRelease();

// Triangles drawn over all passes; 0 without a ready device or effect.
uint32_t DrawSkinnedModel(const cl_Model* model, const base::Matrix4& world, const base::cl_Skeleton* pose,
                          base::cl_Camera* camera);
uint32_t DrawMeshBuffers(const cl_Model* model);

// The developer setting "Debug_EnableNormalDisplay", read at start-up.
void SetNormalDisplayEnabled(bool on);

// What the skinned draws handed the effect, for tests and benchmarks.
struct SkinningStats {
  uint32_t techniqueSets = 0;
  uint32_t textureSets = 0;
  uint32_t partsSkipped = 0;
};
SkinningStats& GetSkinningStats();

// Enters the effect's GLSL (done by the first skinned draw when it is missing).
void RegisterSkinningEffect();

// Installs grDrawMesh's and grDrawSkinnedModel's way to the draws above.
void InstallModelDrawHooks();

}  // namespace gfx
