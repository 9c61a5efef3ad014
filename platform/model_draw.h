#pragma once
// The render back end's model draws. The models themselves live above the platform:
// the graphics assets install the drawing behind these entry points at start-up.

#include <cstdint>

#include "foundation/matrix.h"

namespace base {
class cl_Camera;
class cl_Skeleton;
}  // namespace base
namespace gfx {
class cl_Model;
}

namespace win32dx9 {
struct ModelDrawHooks {
  uint32_t (*drawMeshBuffers)(const gfx::cl_Model* model) = nullptr;
  uint32_t (*drawSkinnedModel)(const gfx::cl_Model* model, const base::Matrix4& world,
                               const base::cl_Skeleton* pose, base::cl_Camera* camera) = nullptr;
};
void SetModelDrawHooks(const ModelDrawHooks& hooks);
const ModelDrawHooks& GetModelDrawHooks();
}  // namespace win32dx9

// World transform = the matrix, then the model's buffers; the triangles count into
// the frame's figure.
void grDrawMesh(const gfx::cl_Model* model, const base::Matrix4& world);
// World transform = the matrix, then the model in the skeleton's pose as the camera
// sees it (null: the current camera).
void grDrawSkinnedModel(const gfx::cl_Model* model, const base::cl_Skeleton* pose, const base::Matrix4& world,
                        base::cl_Camera* camera);
