/*
 * Draws an emitter's living particles as quads through a vertex batch. Both renderers set the
 * device state, add four vertices per particle and flush at the end, so the state has to be in
 * place before the flush. Points are flat rectangles in 2D mode, built from the base size and base
 * colour. Billboards stand in the world and use the current size, colour, rotation and texture
 * cell; they put z write, stencil and lighting back, but leave the world matrix, blending and
 * texture stages as they set them.
 */
#include "graphics/particle_renderer.h"

#include "backend/gpu.h"
#include "foundation/camera.h"
#include "foundation/quaternion.h"
#include "graphics/particle.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace gfx {

using gpu::RenderState;
using gpu::TextureStageState;

// The caller owns the result and has to expect null for any mode other than 0 and 1.
i_ParticleRenderer* CreateParticleRenderer(int32_t mode) {
  if (mode == 0) return new cl_ParticleRendererPoint();
  if (mode == 1) return new cl_ParticleRendererBillboard();
  return nullptr;
}

// The per-particle presets, row by row, and what they leave on the screen:
//   additive, textured:   colour = texture, alpha = texture × particle alpha, added;
//   additive, plain:      colour and alpha = particle colour, added;
//   normal, textured:     colour = texture × particle colour, alpha likewise, blended;
//   normal, plain:        the particle colour, blended by its alpha (opaque at 255).
// With the particle colour in the vertices in place of the texture factor, one
// preset per row covers every alpha and every colour.
void SetParticlePreset(bool additive, bool textured) {
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  using Op = gpu::TextureOp;
  auto tss = [d](uint32_t stage, TextureStageState s, uint32_t v) { d->SetTextureStageState(stage, s, v); };
  d->SetRenderState(RenderState::AlphaBlendEnable, 1);
  d->SetRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
  // A texel of 200 with source alpha 0.5 over a screen value of 100 gives 200 when added and 150
  // when blended.
  d->SetRenderState(RenderState::DestBlend, uint32_t(additive ? gpu::Blend::One : gpu::Blend::InvSrcAlpha));
  if (textured) {
    if (additive) {
      tss(0, TextureStageState::ColorOp, uint32_t(Op::SelectArg1));
      tss(0, TextureStageState::ColorArg1, gpu::arg::Texture);
    } else {
      tss(0, TextureStageState::ColorOp, uint32_t(Op::Modulate));
      tss(0, TextureStageState::ColorArg1, gpu::arg::Texture);
      tss(0, TextureStageState::ColorArg2, gpu::arg::Diffuse);
    }
    tss(0, TextureStageState::AlphaOp, uint32_t(Op::Modulate));
    tss(0, TextureStageState::AlphaArg1, gpu::arg::Texture);
    tss(0, TextureStageState::AlphaArg2, gpu::arg::Diffuse);
  } else {
    tss(0, TextureStageState::ColorOp, uint32_t(Op::SelectArg1));
    tss(0, TextureStageState::ColorArg1, gpu::arg::Diffuse);
    tss(0, TextureStageState::AlphaOp, uint32_t(Op::SelectArg1));
    tss(0, TextureStageState::AlphaArg1, gpu::arg::Diffuse);
  }
  // Disabling stage 1 ends the texture cascade, so whatever earlier drawing left in that stage has
  // no effect.
  tss(1, TextureStageState::ColorOp, uint32_t(Op::Disable));
  tss(1, TextureStageState::AlphaOp, uint32_t(Op::Disable));
}

// ---- Points -----------------------------------------------------------------------

void cl_ParticleRendererPoint::Render(cl_ParticleEmitter& emitter, uint32_t, bool, const base::Matrix4*) {
  win32dx9::BitmapBatch* b = win32dx9::GetBitmapBatch();
  if (!b) return;
  grSet2DMode();
  SetParticlePreset(false, false);
  static constexpr float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
  for (const cl_Particle* p : emitter.Living()) {
    // The size is the full width and height here. The base fields change when an affector key
    // commits, not while it runs, so a running key does not show in this renderer.
    const float hw = p->baseSize.x / 2.0f, hh = p->baseSize.y / 2.0f;
    // Pixel centres on integers, as the flat rectangles of the drawing layer.
    const float x1 = p->position.x - hw - 0.5f, x2 = p->position.x + hw - 0.5f;
    const float y1 = p->position.y - hh - 0.5f, y2 = p->position.y + hh - 0.5f;
    const float x[4] = {x1, x2, x2, x1}, y[4] = {y1, y1, y2, y2};
    // Vertices may follow only when the batch has accepted the quad; otherwise this particle is
    // skipped.
    if (!b->AddQuad()) continue;
    for (int i = 0; i < 4; ++i) win32dx9::AddBitmapVertex(x[i], y[i], u[i], v[i], p->baseColor);
  }
  b->Flush();
}

// ---- Billboards -------------------------------------------------------------------

void cl_ParticleRendererBillboard::Read(const base::Variant& element) {
  base::String text("Camera");
  element.GetAttributeString("Alignment", text);
  // An unknown text matches no branch and leaves the alignment as it was.
  if (text == "Camera")
    alignment = CAMERA;
  else if (text == "WorldX")
    alignment = WORLD_X;
  else if (text == "WorldY")
    alignment = WORLD_Y;
  else if (text == "WorldZ")
    alignment = WORLD_Z;
}

void cl_ParticleRendererBillboard::Render(cl_ParticleEmitter& emitter, uint32_t additive, bool textured,
                                          const base::Matrix4* worldTransform) {
  gpu::Device* d = grGetD3DDevice();
  win32dx9::DiffBatch* batch = win32dx9::GetParticleBatch();
  if (!d || !batch) return;
  base::Vector3 cameraUp, cameraRight;
  if (const base::cl_Camera* camera = grGetCamera()) {
    cameraUp = camera->rotation.Rotate(base::Vector3(0.0f, 1.0f, 0.0f));
    cameraRight = camera->rotation.Rotate(base::Vector3(1.0f, 0.0f, 0.0f));
  }
  const bool zWrite = grGetZWrite(), stencil = grGetStencilEnable();
  // Particles overlap and are partly transparent: with z writes on, the clear corners of a near
  // quad would hide particles drawn behind it later.
  grSetZWrite(false);
  grSetStencilEnable(false);
  // The colour is the vertices' own: lighting would replace it.
  const uint32_t lighting = d->GetRenderState(RenderState::Lighting);
  d->SetRenderState(RenderState::Lighting, 0);
  // The corners are computed in world space below, with worldTransform already applied to each
  // centre, so a matrix left on the device would move them a second time.
  grSetWorldTransform(base::Matrix4());
  SetParticlePreset(additive != 0, textured);

  base::Vector3 up0, right0;
  // A world-aligned quad lies in the plane across its named axis: WORLD_X in the yz plane, WORLD_Y
  // in xz and WORLD_Z in xy.
  switch (alignment) {
    case WORLD_X:
      up0 = {0.0f, 1.0f, 0.0f}, right0 = {0.0f, 0.0f, -1.0f};
      break;
    case WORLD_Y:
      up0 = {-1.0f, 0.0f, 0.0f}, right0 = {0.0f, 0.0f, 1.0f};
      break;
    case WORLD_Z:
      up0 = {0.0f, 1.0f, 0.0f}, right0 = {1.0f, 0.0f, 0.0f};
      break;
    default:
      up0 = cameraUp, right0 = cameraRight;
      break;
  }
  // Being perpendicular to both camera vectors, this axis turns a quad without tilting it away
  // from the camera. For an unrotated camera it is (0, 0, -1).
  const base::Vector3 cameraAxis = cameraUp.Cross(cameraRight);
  for (const cl_Particle* p : emitter.Living()) {
    base::Vector3 up = up0, right = right0;
    if (p->rotation != 0.0f) {
      // Converts degrees to radians: 90 becomes about 1.5708.
      const float a = p->rotation * 0.017453292f;
      base::Quaternion q;
      switch (alignment) {
        case WORLD_X:
          q = base::Quaternion::FromEuler(a, 0.0f, 0.0f);
          break;
        case WORLD_Y:
          q = base::Quaternion::FromEuler(0.0f, a, 0.0f);
          break;
        case WORLD_Z:
          q = base::Quaternion::FromEuler(0.0f, 0.0f, a);
          break;
        default:
          q.FromAxisAngle(cameraAxis, a);
          break;
      }
      up = q.Rotate(up);
      right = q.Rotate(right);
    }
    // The size counts as a half extent here, so size.x 2 gives a quad 4 wide. A points down
    // because of the minus sign, which makes c - A - B the upper left corner, matching the left
    // and top texture coordinates.
    const base::Vector3 A = up * -p->size.y, B = right * p->size.x;
    const ParticleTexRect r = emitter.GetTextureCell(p->textureCell);
    base::Vector3 c = p->position;
    // The transform moves the centre only; the quad's size and facing do not follow it.
    if (worldTransform) worldTransform->TransformPoint(c, p->position);
    if (!batch->AddQuad()) continue;
    const base::Vector3 corner[4] = {c - A - B, c - A + B, c + A + B, c + A - B};
    const float u[4] = {r.left, r.right, r.right, r.left}, v[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; ++i)
      batch->AddVertex(win32dx9::DIFFVERTEX{corner[i].x, corner[i].y, corner[i].z, p->color, u[i], v[i]});
  }
  batch->Flush();

  d->SetRenderState(RenderState::Lighting, lighting);
  grSetZWrite(zWrite);
  grSetStencilEnable(stencil);
}

}  // namespace gfx
