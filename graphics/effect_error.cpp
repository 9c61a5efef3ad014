/*
 * Gives effect passes their common groundwork: building an effect on first use with a single error
 * report, finding the target's size, and cutting an image into clipped screen tiles. The effect
 * pointer and the failure flag belong to the caller; only the error box is kept here.
 */
#include "graphics/effect_error.h"

#include <algorithm>

#include "backend/gpu.h"
#include "backend/sys/message_box.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/image.h"
#include "platform/render_state.h"

namespace gfx {

namespace {
void DefaultBox(const char* text) { sys::ShowMessageBox("Shader Error", text, sys::MessageIcon::Warning); }
// Never null, since SetShaderErrorBox puts the default in place of null; ShowShaderError calls it
// unchecked.
ShaderErrorBox g_box = DefaultBox;
}  // namespace

void ShowShaderError(const char* text) {
  base::Trace("Shader Error: %s", text);
  g_box(text);
}

void SetShaderErrorBox(ShaderErrorBox box) { g_box = box ? box : DefaultBox; }

gpu::Effect* EffectOnce(gpu::Device* device, const char* file, gpu::Effect*& effect, bool& failed) {
  if (!effect && !failed) {
    std::string errors;
    effect = gpu::Effect::Create(device, file, &errors);
    if (!effect) {
      failed = true;
      ShowShaderError(errors.c_str());
    }
  }
  return effect;
}

void GetEffectTargetSize(float& width, float& height) {
  width = float(grGetTargetWidth());
  height = float(grGetTargetHeight());
  // One missing side replaces both, so the width and height come from the same source.
  if (width <= 0 || height <= 0) {
    width = float(base::cl_System::GetScreenWidth());
    height = float(base::cl_System::GetScreenHeight());
  }
}

void ForEachEffectTile(const cl_Image& image, float x, float y, float scale, float targetWidth,
                       float targetHeight, const std::function<void(const EffectTile&)>& draw) {
  for (int r = 0; r < image.GetRows(); ++r) {
    for (int c = 0; c < image.GetColumns(); ++c) {
      const int32_t tx = image.GetColumnX(c), ty = image.GetRowY(r);
      const int32_t w = image.GetColumnWidth(c), h = image.GetRowHeight(r);
      if (w <= 0 || h <= 0) continue;
      // The last tile may reach past the picture: 300 pixels with a 64-wide tile at 256 show only
      // 44 of it.
      const int32_t shownW = std::min(w, image.GetWidth() - tx), shownH = std::min(h, image.GetHeight() - ty);
      EffectTile t;
      t.index = size_t(r) * size_t(image.GetColumns()) + size_t(c);
      const float left = x + float(tx) * scale, top = y + float(ty) * scale;
      const float right = left + float(shownW) * scale, bottom = top + float(shownH) * scale;
      // Both ends are moved by half a texel: 44 of 64 shown run from 0.5 / 64 to 44.5 / 64.
      const float us = 0.5f / float(w), ue = (float(shownW) + 0.5f) / float(w);
      const float vs = 0.5f / float(h), ve = (float(shownH) + 0.5f) / float(h);
      if (left > targetWidth || top > targetHeight || right < 0 || bottom < 0) continue;
      // Drops tiles that a zero or negative scale has collapsed or turned over, and keeps the
      // divisions below from dividing by zero.
      if (right <= left || bottom <= top) continue;
      t.left = std::max(left, 0.0f), t.right = std::min(right, targetWidth);
      t.top = std::max(top, 0.0f), t.bottom = std::min(bottom, targetHeight);
      // Cutting the rectangle cuts the coordinates in proportion, so the picture does not shift: a
      // tile from -50 to 50 starts at 0, with u0 halfway between us and ue.
      t.u0 = us + (ue - us) * (t.left - left) / (right - left);
      t.u1 = us + (ue - us) * (t.right - left) / (right - left);
      t.v0 = vs + (ve - vs) * (t.top - top) / (bottom - top);
      t.v1 = vs + (ve - vs) * (t.bottom - top) / (bottom - top);
      draw(t);
    }
  }
}

}  // namespace gfx
