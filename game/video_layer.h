#pragma once
// A scene layer that plays a movie in a rectangle of the scene (a fire, a waterfall, a
// window view). The movie player decodes, draws and loops; the layer adds the place in
// the scene, the play mode with its random pause, its compiled-scene record and the
// commands scripts send it by label.

#include <cstdint>

#include "game/scene_layer.h"
#include "platform/movie_player.h"
#include "script/run/var.h"

class cl_VideoLayer : public cl_Layer {
 public:
  // Longest pause between runs that content may ask for; more is a typing error, not
  // a wish to wait for hours.
  static constexpr float kMaxWait = 600.0f;

  explicit cl_VideoLayer(cl_Scene* owner);
  ~cl_VideoLayer() override;

  // False without a "file" naming a ".bik" (any case) inside the data folder, or for a
  // rectangle no scene can hold. A movie that cannot open keeps the layer, drawing
  // nothing and answering 0.
  bool ReadXml(const base::Variant& node, bool lazy, bool compress) override;
  void Draw(float x, float y) override;
  // The layer's record, then u32 play mode, f32 minimum and maximum wait.
  bool ReadBinary(base::File& file) override;
  bool WriteBinary(base::File& file) override;
  void Update(float dt) override;

  // "index", "play", "singleshot", "loop", "pause", "restart", "length", "playing";
  // nil for anything else.
  CSS::Var HandleCommand(const char* command);

  uint32_t GetPlayMode() const { return m_playMode; }
  float GetMinWait() const { return m_minWait; }
  float GetMaxWait() const { return m_maxWait; }
  const BinkVideoPlayer& GetPlayer() const { return m_player; }
  bool IsOpen() const { return m_open; }

 private:
  // Play modes beyond 2 and waits that are not finite, negative, huge or reversed are
  // brought into range with a trace line.
  void SetPlayMode(int64_t mode);
  void SetWaits(float minimum, float maximum);
  void OpenMovie();

  BinkVideoPlayer m_player;
  uint32_t m_playMode = BinkVideoPlayer::PLAY_ONCE;
  float m_minWait = 0.0f, m_maxWait = 0.0f;
  bool m_open = false;
};

// True for a file name whose extension is "bik" in any case.
bool IsVideoLayerFileName(const char* name);
