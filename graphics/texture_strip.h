/*
 * Separates time from drawing: Advance changes position and fade, while Draw and DrawAt show the
 * strip, so DrawAt can show any position without moving playback. Setup, Compile and ReadCache
 * replace the frames, whose references the strip holds and gives up in its destructor. The current
 * and next frame are chosen during drawing, so their getters return null until the first draw
 * after such a replacement.
 */
#pragma once
// Frame animations of numbered pictures ("name_0.tga", "name_1.tga", ...), each frame
// an image, with their own playback: once, looping or in random runs with fades and
// pauses, blurred from one frame into the next, stopped on a chosen frame.

#include <cstdint>
#include <vector>

#include "foundation/resource.h"
#include "foundation/string.h"
#include "foundation/variant.h"

namespace gfx {

class cl_Image;

class cl_TextureStrip : public base::i_Resource {
 public:
  // The numbers are stored in caches and come from the playmode attribute, so they must keep their
  // values.
  enum PlayMode : int32_t { ONCE = 0, LOOP = 1, RANDOM = 2, STOPPED = 3 };
  enum FadeState : int32_t { FADING_IN = 0, FADING_OUT = 1, STEADY = 2 };

  cl_TextureStrip() = default;
  ~cl_TextureStrip() override;

  // "file", "playmode", "preload", "useblur".
  bool Load(base::ResourceNode node, uint32_t extra) override;
  bool ReadCache(base::File& file) override;
  bool WriteCache(base::File& file) override;

  bool Setup(const char* file, int32_t mode, float speed, bool preload);
  void SetBaseName(const char* file);
  base::String FrameFileName(int32_t i) const;
  bool AddFrame(const char* file);
  // Cropped frames from "path" + "name" + "_<i>.tga" while they load; fast: no
  // compression.
  void Compile(const base::Variant& description, bool fast);

  void Start(int32_t mode, float speed);
  void SetPlaying(bool play, int32_t frame, bool immediate);
  void SetVisible(bool visible, bool fade);
  void SetOffset(int32_t x, int32_t y, float scale);
  void Advance(float dt);
  void Draw(float x, float y, float scale);
  void DrawAt(float x, float y, float position, float scale);
  void ResetRandomPause();

  int32_t GetPlayMode() const { return m_playMode; }
  bool IsPlaying() const { return m_playing; }
  bool IsVisible() const { return m_visible; }
  float GetPosition() const { return m_position; }
  void SetPosition(float p) { m_position = p; }
  float GetSpeed() const { return m_speed; }
  float GetAlpha() const { return m_alpha; }
  int32_t GetFadeState() const { return m_fadeState; }
  int32_t GetStopFrame() const { return m_stopFrame; }
  // The whole part of the last drawn position; it is not wrapped, so it can reach the number of
  // frames.
  int32_t GetFrameIndex() const { return m_frameIndex; }
  bool GetUseBlur() const { return m_useBlur; }
  void SetUseBlur(bool on) { m_useBlur = on; }
  void SetPause(float minimum, float maximum) { m_pauseMin = minimum, m_pauseMax = maximum; }
  float GetOriginX() const { return m_originX; }
  float GetOriginY() const { return m_originY; }
  float GetExtentX() const { return m_extentX; }
  float GetExtentY() const { return m_extentY; }
  float GetOffsetX() const { return m_offsetX; }
  float GetOffsetY() const { return m_offsetY; }
  const std::vector<cl_Image*>& Frames() const { return m_frames; }
  cl_Image* GetCurrentFrame() const { return m_current; }
  cl_Image* GetNextFrame() const { return m_next; }
  const base::String& GetBaseName() const { return m_baseName; }
  const base::String& GetExtension() const { return m_extension; }

 private:
  void ClearFrames();
  void SelectFrame(float position);
  void DrawFrame(cl_Image* image, float x, float y, float scale, int mode, int alpha);

  int32_t m_playMode = ONCE;
  bool m_preload = false;
  bool m_useBlur = true;
  int32_t m_frameIndex = 0;
  int32_t m_started = 0;
  // Frame number with a fraction: 2.25 is a quarter of the way from frame 2 to frame 3.
  float m_position = 0.0f;
  float m_speed = 0.1f;
  bool m_playing = true;
  bool m_visible = true;
  // From 0 to 255; below 255 the blur is not drawn.
  float m_alpha = 255.0f;
  float m_offsetX = 0.0f;
  float m_offsetY = 0.0f;
  float m_pauseMin = 0.0f;
  float m_pauseMax = 0.0f;
  // Counts up against m_nextStart in random mode; a zero m_nextStart makes Advance choose a wait.
  float m_pauseTimer = 0.0f;
  float m_nextStart = 0.0f;
  // -1 means no stop is pending.
  int32_t m_stopFrame = -1;
  std::vector<cl_Image*> m_frames;
  cl_Image* m_lastSelected = nullptr;
  cl_Image* m_current = nullptr;
  cl_Image* m_next = nullptr;
  base::String m_baseName;
  base::String m_extension;
  // The smallest frame offsets, kept at or below 0 by Setup; SetOffset subtracts them.
  float m_originX = 0.0f;
  float m_originY = 0.0f;
  float m_extentX = 0.0f;
  float m_extentY = 0.0f;
  int32_t m_fadeState = STEADY;
};

}  // namespace gfx
