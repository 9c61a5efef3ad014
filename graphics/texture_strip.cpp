/*
 * Fills a strip with frames from numbered picture files, from cropped pictures or from a cache
 * record, then plays and draws them. All three ways empty the same frame list before filling it.
 * Advance moves a fractional frame position and an alpha value; in random mode it ties them into a
 * cycle of waiting, fading in, running and fading out. DrawAt changes neither: it has SelectFrame
 * pick the frame at a position and its follower, and blends the two.
 */
#include "graphics/texture_strip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/image_file.h"
#include "foundation/random.h"
#include "foundation/trace.h"
#include "graphics/cache_record.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"

namespace gfx {

using namespace cache;

cl_TextureStrip::~cl_TextureStrip() { ClearFrames(); }

// Gives back the one reference the strip took on each frame. The selected frames are borrowed from
// the list, so they must be forgotten with it.
void cl_TextureStrip::ClearFrames() {
  for (cl_Image* f : m_frames) f->Release();
  m_frames.clear();
  m_lastSelected = m_current = m_next = nullptr;
  m_frameIndex = 0;
}

bool cl_TextureStrip::Load(base::ResourceNode node, uint32_t) {
  const base::String file = base::EntryAttribute(node, "file");
  const int32_t mode = base::EntryAttributeInt(node, "playmode", 0);
  const int32_t preload = base::EntryAttributeInt(node, "preload", 0);
  if (base::EntryAttribute(node, "useblur").Length())
    m_useBlur = base::EntryAttributeInt(node, "useblur", 0) == 1;
  return Setup(file.CStr(), mode, 0.1f, preload != 0);
}

bool cl_TextureStrip::Setup(const char* file, int32_t mode, float speed, bool preload) {
  if (!file || !*file) return false;
  m_speed = speed;
  m_started = 1;
  Start(mode, speed);
  m_preload = preload;
  SetBaseName(file);
  ClearFrames();
  // From zero, AddFrame can only move the origin down and the extent up: offsets 5 and -3 give
  // origin -3.
  m_originX = m_originY = m_extentX = m_extentY = 0.0f;
  // The numbers must run from 0 without a gap: with files 0, 1 and 3 the strip gets two frames.
  // Finding none still returns true.
  for (int32_t i = 0;; ++i) {
    const base::String name = FrameFileName(i);
    if (!base::FileExists(name.CStr())) break;
    AddFrame(name.CStr());
  }
  return true;
}

// Any numbered frame can name the strip: fire_7.tga gives the base fire, and the 7 is dropped.
// Without an underscore the whole text is the base.
void cl_TextureStrip::SetBaseName(const char* file) {
  const std::string f = file ? file : "";
  const size_t underscore = f.rfind('_');
  m_baseName = (underscore == std::string::npos ? f : f.substr(0, underscore)).c_str();
  m_extension = base::GetExtension(f.c_str());
}

base::String cl_TextureStrip::FrameFileName(int32_t i) const {
  const std::string name =
      std::string(m_baseName.CStr()) + "_" + std::to_string(i) + "." + m_extension.CStr();
  return base::String(name.c_str());
}

bool cl_TextureStrip::AddFrame(const char* file) {
  auto* image = new cl_Image();
  image->AddRef();
  image->Load(file, m_preload ? 1 : 0);
  m_frames.push_back(image);
  m_originX = std::min(m_originX, image->GetOffsetX());
  m_originY = std::min(m_originY, image->GetOffsetY());
  m_extentX = std::max(m_extentX, float(image->GetWidth()));
  m_extentY = std::max(m_extentY, float(image->GetHeight()));
  return true;
}

void cl_TextureStrip::Compile(const base::Variant& description, bool fast) {
  base::String name, path;
  if (!description.GetAttributeString("name", name) || !description.GetAttributeString("path", path)) return;
  const std::string first = std::string(path.CStr()) + name.CStr() + "_0.tga";
  SetBaseName(first.c_str());
  ClearFrames();
  m_originX = m_originY = 100000.0f;
  m_extentX = m_extentY = 0.0f;
  bool placed = false;
  for (int32_t i = 0;; ++i) {
    const base::String file = FrameFileName(i);
    base::PixelBuffer32 pixels;
    if (!base::LoadImageFile(file.CStr(), 0, pixels) || !pixels.data) break;
    // The bounds start inside out, so a picture with no pixel of nonzero alpha keeps its minimum
    // above its maximum and is recognised below.
    int32_t minX = pixels.width, minY = pixels.height, maxX = 0, maxY = 0;
    for (int32_t y = 0; y < pixels.height; ++y)
      for (int32_t x = 0; x < pixels.width; ++x)
        if (pixels.Pixel(x, y)[3] != 0) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    if (maxX - minX < 1 || maxY - minY < 1)
      base::Trace("cl_TextureStrip::Compile Error at %s. MinX: %i, MaxX: %i, MinY: %i, MaxY: %i", file.CStr(),
                  minX, maxX, minY, maxY);
    auto* image = new cl_Image();
    image->AddRef();
    m_frames.push_back(image);
    if (minX > maxX || minY > maxY) {
      // Nothing opaque: a 1 x 1 transparent frame keeps the numbering and moves
      // neither the origin nor the extent.
      base::PixelBuffer32 empty;
      empty.Create(1, 1);
      image->Build(empty, 0, 0, 1, 1, false, true);
      continue;
    }
    base::PixelBuffer32 crop;
    // The maxima are the last visible column and row, hence the added one: columns 10 to 19 give a
    // width of 10.
    crop.CreateFromRect(pixels, minX, minY, maxX + 1, maxY + 1);
    image->Build(crop, 0, 0, crop.width, crop.height, !fast, true);
    image->SetOffset(float(minX), float(minY));
    m_originX = std::min(m_originX, float(minX));
    m_originY = std::min(m_originY, float(minY));
    m_extentX = std::max(m_extentX, float(minX + image->GetWidth()));
    m_extentY = std::max(m_extentY, float(minY + image->GetHeight()));
    placed = true;
  }
  if (!placed) m_originX = m_originY = 0.0f;
  // Until here the extent held the farthest edges; less the origin it becomes a size. Crops over
  // columns 10 to 19 and 15 to 34 give origin 10, edge 35, extent 25.
  m_extentX -= m_originX;
  m_extentY -= m_originY;
  m_extentX = std::max(m_extentX, 0.0f);
  m_extentY = std::max(m_extentY, 0.0f);
}

void cl_TextureStrip::Start(int32_t mode, float speed) {
  m_playMode = mode;
  m_speed = speed;
  m_started = 1;
  // A random strip starts idle, because Advance sets it playing once its fade-in is complete.
  m_playing = mode != RANDOM && mode != STOPPED;
  if (mode == STOPPED) m_position = 0.0f;
}

void cl_TextureStrip::SetPlaying(bool play, int32_t frame, bool immediate) {
  if (!play && frame != -1) {
    if (immediate)
      m_position = float(frame);
    else
      m_stopFrame = frame;
    return;
  }
  m_playing = play;
  if (play) m_stopFrame = -1;
}

void cl_TextureStrip::SetVisible(bool visible, bool fade) {
  m_visible = visible;
  if (fade) {
    m_fadeState = visible ? FADING_IN : FADING_OUT;
    m_alpha = visible ? 0.0f : 255.0f;
  } else {
    m_fadeState = STEADY;
    m_alpha = visible ? 255.0f : 0.0f;
  }
}

// Measures the point from the strip's origin before scaling: origin 12, x 20 and scale 2 give 16.
// DrawAt adds the result as it is.
void cl_TextureStrip::SetOffset(int32_t x, int32_t y, float scale) {
  m_offsetX = (float(x) - m_originX) * scale;
  m_offsetY = (float(y) - m_originY) * scale;
}

void cl_TextureStrip::ResetRandomPause() {
  m_pauseTimer = 0.0f;
  m_nextStart = base::Random::Range(m_pauseMin, m_pauseMax);
  m_position = 0.0f;
}

void cl_TextureStrip::Advance(float dt) {
  const bool random = m_playMode == RANDOM;
  const float count = float(m_frames.size());
  // A pending stop frame keeps the position moving even while m_playing is off.
  if (m_playing || m_stopFrame != -1) {
    if (m_stopFrame != -1 && int32_t(m_position) == m_stopFrame) {
      m_playing = false;
      // The exact number leaves no fraction to blend: 5.08 with stop frame 5 becomes 5.0.
      m_position = float(m_stopFrame);
      m_stopFrame = -1;
      return;
    }
    // Speed 0.1 means 5 frames per unit of dt, so a dt of 0.02 adds 0.1.
    m_position += m_speed * 50.0f * dt;
  }
  if (random) {
    m_pauseTimer += dt;
    // Requiring full alpha lets the fade-out start once; otherwise every call would set it back to
    // 255 and it would not end.
    if (m_playing && m_position >= count - 1 && m_alpha == 255.0f) {
      m_fadeState = FADING_OUT;
      m_alpha = 255.0f;
    }
    // Zero stands for a wait not yet drawn: hide the strip and choose its first one.
    if (m_nextStart == 0.0f) {
      m_alpha = 0.0f;
      m_pauseTimer = 0.0f;
      m_nextStart = base::Random::Range(m_pauseMin, m_pauseMax);
      m_position = 0.0f;
      return;
    }
    if (m_nextStart < m_pauseTimer && m_alpha == 0.0f) {
      m_position = 0.0f;
      m_fadeState = FADING_IN;
      m_alpha = 0.0f;
    }
  }
  // A loop keeps the overshoot: with 4 frames, 4.1 becomes 0.1. The other modes stop, and
  // SelectFrame holds the last frame.
  if (m_position > count) {
    if (m_playMode == LOOP && count > 0)
      m_position -= count;
    else
      m_playing = false;
  }
  if (m_fadeState == FADING_IN) {
    m_alpha += 255.0f * dt;
    if (m_alpha > 255.0f) {
      // Exactly 255 is needed, since the fade-out test and DrawAt's choice of full drawing rely on
      // it.
      m_alpha = 255.0f;
      m_fadeState = STEADY;
      if (random) m_playing = true;
    }
  } else if (m_fadeState == FADING_OUT) {
    m_alpha -= 255.0f * dt;
    if (m_alpha < 0.0f) {
      m_alpha = 0.0f;
      m_fadeState = STEADY;
      if (random) {
        m_position = 0.0f;
        m_playing = false;
        ResetRandomPause();
      }
    }
  }
}

// m_frameIndex keeps the whole part before wrapping or clamping, because DrawAt subtracts it to
// get the blend fraction. Looping over 4 frames, position 4.25 gives m_frameIndex 4 but selects
// frame 0, then frame 1 as next.
void cl_TextureStrip::SelectFrame(float position) {
  m_frameIndex = int32_t(position);
  const int32_t count = int32_t(m_frames.size());
  if (count == 0) {
    m_current = m_next = nullptr;
    return;
  }
  int32_t index = m_frameIndex;
  if (m_playMode == LOOP) index %= count;
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  m_current = m_frames[size_t(index)];
  if (m_current != m_lastSelected) m_lastSelected = m_current;
  if (index + 1 < count)
    m_next = m_frames[size_t(index + 1)];
  else
    m_next = m_playMode == LOOP ? m_frames[0] : nullptr;
}

void cl_TextureStrip::DrawFrame(cl_Image* image, float x, float y, float scale, int mode, int alpha) {
  if (!image) return;
  grSetBlendNone();
  grSetFilterLinear();
  if (mode == 0)
    grSetBlendModeTexAlpha(uint8_t(std::clamp(alpha, 0, 255)), true);
  else
    grSetBlendAlpha(true);
  grDrawImage(image, x, y, scale);
}

void cl_TextureStrip::Draw(float x, float y, float scale) { DrawAt(x, y, m_position, scale); }

namespace {

// Frames are drawn linear, but what the caller drew with comes back afterwards, as the
// blending does: a strip among a scene's layers must not change how the layers after it
// (and, in the next frame, before it) are filtered.
class KeepFilter {
 public:
  KeepFilter() : m_device(grGetD3DDevice()) {
    if (m_device)
      for (size_t i = 0; i < 3; ++i) m_saved[i] = m_device->GetSamplerState(0, kStates[i]);
  }
  ~KeepFilter() {
    if (m_device)
      for (size_t i = 0; i < 3; ++i) m_device->SetSamplerState(0, kStates[i], m_saved[i]);
  }
  KeepFilter(const KeepFilter&) = delete;
  KeepFilter& operator=(const KeepFilter&) = delete;

 private:
  static constexpr gpu::SamplerState kStates[3] = {gpu::SamplerState::MinFilter, gpu::SamplerState::MagFilter,
                                                   gpu::SamplerState::MipFilter};
  gpu::Device* m_device;
  uint32_t m_saved[3] = {};
};

}  // namespace

void cl_TextureStrip::DrawAt(float x, float y, float position, float scale) {
  // Must come before the drawing, which sets linear filtering; the saved states return when this
  // leaves scope.
  const KeepFilter keep;
  SelectFrame(position);
  const float f = position - float(m_frameIndex);
  const float blend = (1.0f - f) * 255.0f;
  x += m_offsetX;
  y += m_offsetY;
  if (!m_visible || m_alpha < 255.0f) {
    DrawFrame(m_current, x, y, scale, 0, int(m_alpha));
  } else {
    // At position 2.25, frame 2 is drawn with alpha 191 and again with mode 1, then frame 3 over
    // it with 63.
    if (m_useBlur && m_current) DrawFrame(m_current, x, y, scale, 0, int(blend));
    DrawFrame(m_current, x, y, scale, 1, 255);
    if (m_useBlur && m_next) DrawFrame(m_next, x, y, scale, 0, int(255.0f - blend));
  }
  grSetBlendNone();
}

// The order and widths here must match ReadCache. Position, alpha and visibility are not stored.
bool cl_TextureStrip::WriteCache(base::File& file) {
  bool ok = WriteCacheString(file, m_baseName) && WriteCacheString(file, m_extension) &&
            WriteI32(file, m_playMode) && WriteF32(file, m_originX) && WriteF32(file, m_originY) &&
            WriteF32(file, m_extentX) && WriteF32(file, m_extentY) && WriteF32(file, m_speed) &&
            WriteF32(file, m_pauseMin) && WriteF32(file, m_pauseMax) && WriteU8(file, m_useBlur ? 1 : 0) &&
            WriteU32(file, uint32_t(m_frames.size()));
  for (cl_Image* f : m_frames) {
    if (!ok) break;
    ok = f->WriteCache(file);
  }
  return ok;
}

bool cl_TextureStrip::ReadCache(base::File& file) {
  ClearFrames();
  uint8_t blur = 1;
  uint32_t count = 0;
  if (!ReadCacheString(file, m_baseName) || !ReadCacheString(file, m_extension) ||
      !ReadI32(file, m_playMode) || !ReadF32(file, m_originX) || !ReadF32(file, m_originY) ||
      !ReadF32(file, m_extentX) || !ReadF32(file, m_extentY) || !ReadF32(file, m_speed) ||
      !ReadF32(file, m_pauseMin) || !ReadF32(file, m_pauseMax) || !ReadU8(file, blur) ||
      !ReadU32(file, count))
    return false;
  m_useBlur = blur != 0;
  // The smallest image record is its fixed part with no tiles.
  constexpr uint64_t kSmallestImage = 285;
  // 64-bit arithmetic keeps a huge count from wrapping. Ten frames need at least 2850 bytes left;
  // a damaged count is refused before any frame is allocated.
  if (uint64_t(count) * kSmallestImage > uint64_t(file.GetRemaining())) {
    base::Trace("strip cache: %u frames cannot fit in what is left", count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto* image = new cl_Image();
    image->AddRef();
    // Listed before reading, so that ClearFrames also releases a frame whose record fails.
    m_frames.push_back(image);
    if (!image->ReadCache(file)) {
      ClearFrames();
      return false;
    }
  }
  m_frameIndex = 0;
  m_current = m_next = nullptr;
  m_started = 1;
  // The same rule as in Start, since the record holds the mode but not whether it was playing.
  m_playing = m_playMode != RANDOM && m_playMode != STOPPED;
  if (m_playMode == STOPPED) m_position = 0.0f;
  return true;
}

}  // namespace gfx
