#include "game_api/strips.h"

#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/video_layer.h"
#include "game_api/native_tables.h"
#include "graphics/texture_strip.h"

namespace {

using gameapi::RunningScene;

// The strip of the running scene's texture-strip layer of that label; null when there
// is none, or when the layer's picture was not a strip.
gfx::cl_TextureStrip* FindStrip(const char* label) {
  cl_Scene* scene = RunningScene();
  cl_Layer* layer = scene && label ? scene->FindTextureStripLayer(label) : nullptr;
  return layer ? static_cast<cl_TextureStripLayer*>(layer)->strip : nullptr;
}

}  // namespace

bool SetStripLoop(const char* label, bool play, int32_t frame) {
  gfx::cl_TextureStrip* strip = FindStrip(label);
  if (!strip) return false;
  // A stop frame the position never reaches would keep the strip running for ever.
  if (!play && frame != -1) {
    const int32_t count = int32_t(strip->Frames().size());
    if (frame < 0 || count == 0)
      frame = 0;
    else if (frame >= count)
      frame = count - 1;
  }
  strip->SetPlaying(play, frame, false);
  return true;
}

bool ShowStrip(const char* label, bool visible, bool fade) {
  gfx::cl_TextureStrip* strip = FindStrip(label);
  if (!strip) return false;
  strip->SetPlaying(visible, 0, false);
  strip->SetVisible(visible, fade);
  return true;
}

bool SetStripMode(const char* label, int32_t mode) {
  gfx::cl_TextureStrip* strip = FindStrip(label);
  if (!strip) return false;
  if (mode < gfx::cl_TextureStrip::ONCE || mode > gfx::cl_TextureStrip::STOPPED) {
    base::Trace("texture strip '%s': no play mode %d\n", label, mode);
    return false;
  }
  // Random mode starts with its pause and fades the strip in itself.
  strip->Start(mode, strip->GetSpeed());
  if (mode == gfx::cl_TextureStrip::RANDOM) return true;
  strip->SetPosition(0.0f);
  strip->SetPlaying(true, -1, false);  // forgets a stop frame too
  if (mode == gfx::cl_TextureStrip::STOPPED) strip->SetPlaying(false, -1, false);
  return true;
}

bool SetStripOffset(const char* label, int32_t x, int32_t y) {
  gfx::cl_TextureStrip* strip = FindStrip(label);
  if (!strip) return false;
  strip->SetOffset(x, y, RunningScene()->GetViewScale());
  return true;
}

CSS::Var SendVideoLayerCommand(const char* label, const char* command) {
  cl_Scene* scene = RunningScene();
  cl_Layer* layer = scene && label ? scene->FindVideoLayer(label) : nullptr;
  return layer ? static_cast<cl_VideoLayer*>(layer)->HandleCommand(command) : CSS::Var();
}
