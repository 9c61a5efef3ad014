// A movie with its sound, drawn into a screen rectangle. The movie decodes into
// system-memory textures of one byte a texel (luma, the two chromas and alpha), the
// changed part goes to drawing textures, and a pixel shader turns the planes into
// colour. Every player is listed, so that the graphics device can make all of them
// drop their textures before a reset; each rebuilds them at its next Render and goes
// on with the frame it had reached. The list is threaded through the players and
// owns nothing, so a player may end at any time, also after the statics at exit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/intrusive_list.h"

namespace movie {
struct Movie;
}
namespace gpu {
class Texture;
}

class BinkVideoPlayer {
 public:
  enum State : uint32_t { NO_MOVIE = 0, WAITING = 1, PAUSED = 2, PLAYING = 3, FINISHED = 4 };
  enum LoopMode : uint32_t { PLAY_ONCE = 0, LOOP = 1, LOOP_WITH_PAUSE = 2 };

  BinkVideoPlayer();
  ~BinkVideoPlayer();
  BinkVideoPlayer(const BinkVideoPlayer&) = delete;
  BinkVideoPlayer& operator=(const BinkVideoPlayer&) = delete;

  // False for a null name or a file that cannot be played (with the trace line
  // "BinkVideoPlayer Error: %s"). The movie starts paused: at the first Render when
  // startAtFirstRender is set, else at Play or Resume.
  bool Open(const char* fileName, bool startAtFirstRender);
  void Close();
  void Play(uint32_t loopMode);
  // Plays on from the frame after `frame` (0: from the first).
  void Restart(uint32_t frame);
  bool Pause();
  void Resume();
  void Update(float seconds);
  void Render(float x, float y, float width, float height, float alpha);
  void RenderRect(const float rect[4]);  // left, top, right, bottom

  void GetSize(float out[2]) const;
  uint32_t GetCurrentFrame() const;
  float GetDuration() const;
  float GetPosition() const;

  uint32_t GetState() const { return m_state; }
  uint32_t GetLoopMode() const { return m_loopMode; }
  // The pause between runs in loop mode 2: whole seconds from the truncated minimum
  // to the truncated maximum.
  void SetPauseRange(float minimum, float maximum) {
    m_pauseMin = minimum;
    m_pauseMax = maximum;
  }
  float GetPauseTimer() const { return m_pauseTimer; }

  // With a sound device open, a movie with sound plays it on a voice of its own and
  // its frames follow what that voice has played; otherwise they follow the movie
  // clock. The movie's sound for a voice: 16-bit interleaved samples, nothing while
  // paused (the player's own voice takes it when there is one).
  uint32_t SoundChannels() const;
  uint32_t SoundRate() const;
  size_t ReadSound(int16_t* out, size_t frames);

  // Drops the drawing resources of every player (the device is about to be reset).
  static void ReleaseAllDeviceResources();
  // For tests: players whose drawing resources exist, and whether the shared shaders do.
  static uint32_t PlayersWithResources();
  static bool SharedShadersExist();
  // For tests: the voice the movie's sound plays on, or -1.
  int32_t SoundVoice() const { return m_voice; }

 private:
  struct StateBlock;
  bool CreateDeviceResources();
  void ReleaseDeviceResources();
  void RegisterFrameBuffers();
  void OpenSound();
  void CloseSound();
  void FeedSound();
  void SyncSoundPause();
  void FlushSound();
  static uint64_t SoundClock(void* player);

  StateBlock* m_block;
  base::ListLinks<BinkVideoPlayer> m_links;
  // Every player, in the order they came.
  static base::IntrusiveList<BinkVideoPlayer, &BinkVideoPlayer::m_links> s_players;
  bool m_texturesLocked = false;
  uint32_t m_state = NO_MOVIE;
  uint32_t m_loopMode = PLAY_ONCE;
  float m_pauseMin = 0.0f, m_pauseMax = 0.0f;
  float m_pauseTimer = 0.0f;
  bool m_resourcesCreated = false;
  int32_t m_savedFrame = -1;
  bool m_pauseRolled = false;  // the pause at this end of the movie is chosen
  int32_t m_voice = -1;        // the movie's sound, when it has a voice
  uint32_t m_soundRate = 0;
  double m_soundBaseMs = 0.0;  // the sound clock at the voice's last flush
  uint64_t m_lastWallMs = 0;   // the movie clock at the last top-up
};
