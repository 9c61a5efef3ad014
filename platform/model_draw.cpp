/*
 * Holds one process-wide set of drawing callbacks and forwards model draws to them, setting the
 * world transform first and adding the triangle count each callback returns to the graphics
 * device's figure.
 */
#include "platform/model_draw.h"

#include "platform/graphics_device.h"
#include "platform/render_state.h"

namespace win32dx9 {
namespace {
ModelDrawHooks g_hooks;
}
void SetModelDrawHooks(const ModelDrawHooks& hooks) { g_hooks = hooks; }
const ModelDrawHooks& GetModelDrawHooks() { return g_hooks; }
}  // namespace win32dx9

void grDrawMesh(const gfx::cl_Model* model, const base::Matrix4& world) {
  auto* g = win32dx9::cl_DX9GraphicsDevice::GetCurrent();
  // Without a device, a model or an installed hook nothing happens, and the world transform stays
  // as it was.
  if (!g || !model || !win32dx9::GetModelDrawHooks().drawMeshBuffers) return;
  grSetWorldTransform(world);
  g->AddTriangles(int32_t(win32dx9::GetModelDrawHooks().drawMeshBuffers(model)));
}

void grDrawSkinnedModel(const gfx::cl_Model* model, const base::cl_Skeleton* pose, const base::Matrix4& world,
                        base::cl_Camera* camera) {
  auto* g = win32dx9::cl_DX9GraphicsDevice::GetCurrent();
  if (!g || !model || !win32dx9::GetModelDrawHooks().drawSkinnedModel) return;
  grSetWorldTransform(world);
  g->AddTriangles(int32_t(win32dx9::GetModelDrawHooks().drawSkinnedModel(model, world, pose, camera)));
}
