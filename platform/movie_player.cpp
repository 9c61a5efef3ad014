/*
 * Decodes movie frames into locked system-memory textures, copies the changed rectangles to
 * drawing textures and draws those as one quad through a shader that converts the planes to
 * colour. Render drives decoding and drawing, while Update drives the end-of-movie choices and the
 * pause timer; both top up the sound voice, whose played frames serve as the movie's clock. The
 * vertex declaration and the pixel shaders are shared by the players and live as long as one of
 * them has textures. Textures are made at the first Render after Open or after a release, and the
 * frame reached is kept across a release.
 */
#include "platform/movie_player.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "backend/gpu.h"
#include "backend/movie.h"
#include "backend/snd.h"
#include "foundation/random.h"
#include "foundation/trace.h"
#include "platform/graphics_device.h"

namespace {

// The plane number is at once the index into a TextureSet, the argument of PlaneOf and the sampler
// the shaders read, so the order must stay the same in all three.
constexpr int kPlanes = 4;  // luma, red chroma, blue chroma, alpha

// Four plane byte sizes and their textures, in the plane order.
struct TextureSet {
  uint32_t sizes[kPlanes] = {};
  gpu::Texture* textures[kPlanes] = {};
};

// Shared by every player.
uint32_t g_playersWithResources = 0;
// These three are made when g_playersWithResources is 0 and released when the last player counted
// there drops its textures.
gpu::VertexDeclaration* g_declaration = nullptr;
gpu::PixelShader* g_shader = nullptr;       // movies without an alpha plane
gpu::PixelShader* g_alphaShader = nullptr;  // movies with one

struct MovieVertex {
  float x, y, z, rhw;
  float u, v;
};
// Four floats put the texture coordinates at byte 16, where the vertex declaration expects them,
// and 24 is also the stride given to DrawPrimitiveUP.
static_assert(sizeof(MovieVertex) == 24);

// The planes hold studio-range Y, Cr and Cb in the alpha of one-byte textures; c0
// multiplies the whole result.
const char* kShaderSource = R"(
void main() {
  float Y = texture(s0, v_tex0).a;
  float R = texture(s1, v_tex0).a;
  float B = texture(s2, v_tex0).a;
  vec3 rgb = 1.164123535 * vec3(Y) + R * vec3(1.595794678, -0.813476563, 0.0) +
             B * vec3(0.0, -0.391448975, 2.017822266) + vec3(-0.87065506, 0.529705048, -1.081668854);
  o_color = vec4(rgb, 1.0) * c[0];
}
)";
// Differs from the other shader only in taking its alpha from the fourth plane. The constants
// stretch studio range to full range: for grey with both chromas at 128/255, a Y of 16/255 gives a
// red of about 0.073 + 0.801 - 0.871, near 0, and 235/255 gives about 1.
const char* kAlphaShaderSource = R"(
void main() {
  float Y = texture(s0, v_tex0).a;
  float R = texture(s1, v_tex0).a;
  float B = texture(s2, v_tex0).a;
  float A = texture(s3, v_tex0).a;
  vec3 rgb = 1.164123535 * vec3(Y) + R * vec3(1.595794678, -0.813476563, 0.0) +
             B * vec3(0.0, -0.391448975, 2.017822266) + vec3(-0.87065506, 0.529705048, -1.081668854);
  o_color = vec4(rgb, A) * c[0];
}
)";

// The pointers go back to null because CreateMovieShaders makes only what is null.
void ReleaseMovieShaders() {
  if (g_declaration) g_declaration->Release();
  if (g_shader) g_shader->Release();
  if (g_alphaShader) g_alphaShader->Release();
  g_declaration = nullptr;
  g_shader = g_alphaShader = nullptr;
}

// Only a failed vertex declaration counts as failure, since the quad cannot be described without
// it.
bool CreateMovieShaders(gpu::Device* device) {
  if (!g_declaration) {
    const gpu::VertexElement elements[] = {
        {0, 0, gpu::DeclType::Float4, gpu::DeclUsage::PositionT, 0},
        {0, 16, gpu::DeclType::Float2, gpu::DeclUsage::TexCoord, 0},
    };
    if (gpu::CreateVertexDeclaration(device, elements, 2, &g_declaration) != gpu::Result::Ok) return false;
  }
  // A shader that does not compile stays missing: the frame is then drawn without one.
  if (!g_shader) gpu::CreatePixelShader(device, kShaderSource, &g_shader);
  if (!g_alphaShader) gpu::CreatePixelShader(device, kAlphaShaderSource, &g_alphaShader);
  return true;
}

movie::Plane* PlaneOf(movie::PlaneSet& set, int plane) {
  switch (plane) {
    case 0:
      return &set.y;
    case 1:
      return &set.cr;
    case 2:
      return &set.cb;
    default:
      return &set.a;
  }
}

bool IsChroma(int plane) { return plane == 1 || plane == 2; }

// Works on half-filled sets too, which is how CreateMovieTextures undoes a failure midway; the
// cleared pointers make a second call harmless.
void ReleaseMovieTextures(TextureSet sets[3]) {
  for (int s = 0; s < 3; ++s)
    for (int p = 0; p < kPlanes; ++p) {
      if (sets[s].textures[p]) sets[s].textures[p]->Release();
      sets[s].textures[p] = nullptr;
      sets[s].sizes[p] = 0;
    }
}

// Fills sets 0 and 1 with the decoder's frame buffers and set 2 with the textures that are drawn.
// On failure everything made so far is released, and `result` holds the reason for the caller's
// trace line.
bool CreateMovieTextures(gpu::Device* device, movie::FrameBuffers& fb, TextureSet sets[3],
                         gpu::Result* result) {
  auto make = [&](int plane, uint32_t usage, gpu::Pool pool, gpu::Texture** out, uint32_t* size) {
    // Chroma planes have a size of their own, so the texture size depends on the plane and not on
    // the movie alone.
    const uint32_t w = IsChroma(plane) ? fb.cWidth : fb.yWidth;
    const uint32_t h = IsChroma(plane) ? fb.cHeight : fb.yHeight;
    *result = device->CreateTexture(w, h, 1, usage, gpu::Format::A8, pool, out);
    if (*result != gpu::Result::Ok) return false;
    *size = w * h;
    return true;
  };
  // Sets 0 and 1 are the only places for frame buffers, as set 2 is the drawing set; a larger
  // count must not run into it.
  const uint32_t count = std::min<uint32_t>(fb.count, 2);
  for (uint32_t i = 0; i < count; ++i) {
    for (int p = 0; p < kPlanes; ++p) {
      movie::Plane* plane = PlaneOf(fb.frames[i], p);
      // A plane the movie does not allocate keeps a null texture, and the later loops skip it by
      // that null.
      if (!plane->allocate) continue;
      if (!make(p, 0, gpu::Pool::SystemMem, &sets[i].textures[p], &sets[i].sizes[p])) {
        ReleaseMovieTextures(sets);
        return false;
      }
      gpu::LockedRect lr;
      if (sets[i].textures[p]->LockRect(0, &lr, nullptr, 0) != gpu::Result::Ok) {
        *result = gpu::Result::InvalidCall;
        ReleaseMovieTextures(sets);
        return false;
      }
      // The lock here only gives the plane a first address and pitch; LockMovieTextures takes both
      // afresh before each round of decoding.
      plane->buffer = lr.bits;
      plane->pitch = uint32_t(lr.pitch);
      sets[i].textures[p]->UnlockRect(0);
    }
  }
  // The drawing textures follow the planes of the first frame buffer. They are in the default
  // pool, which must be empty before a Direct3D 9 device reset, hence ReleaseAllDeviceResources. A
  // missing alpha texture here is what makes Render choose the shader without alpha.
  for (int p = 0; p < kPlanes; ++p) {
    if (!PlaneOf(fb.frames[0], p)->allocate) continue;
    if (!make(p, gpu::kUsageDynamic, gpu::Pool::Default, &sets[2].textures[p], &sets[2].sizes[p])) {
      ReleaseMovieTextures(sets);
      return false;
    }
  }
  return true;
}

// Hands the decoder the addresses of the frame-buffer textures.
void LockMovieTextures(movie::FrameBuffers& fb, TextureSet sets[3]) {
  for (uint32_t i = 0; i < std::min<uint32_t>(fb.count, 2); ++i)
    for (int p = 0; p < kPlanes; ++p) {
      gpu::Texture* t = sets[i].textures[p];
      if (!t) continue;
      gpu::LockedRect lr;
      // The lock is read-only although the decoder writes through the address: the changed areas
      // are named one by one with AddDirtyRect in UnlockMovieTextures instead.
      if (t->LockRect(0, &lr, nullptr, gpu::kLockReadOnly) != gpu::Result::Ok) continue;
      PlaneOf(fb.frames[i], p)->buffer = lr.bits;
      PlaneOf(fb.frames[i], p)->pitch = uint32_t(lr.pitch);
    }
}

// Ends the decoding round. The textures are unlocked first, since they are the source of the copy
// below, and the plane addresses are cleared because they are valid only under the lock.
void UnlockMovieTextures(gpu::Device* device, movie::FrameBuffers& fb, TextureSet sets[3], movie::Movie* m) {
  for (uint32_t i = 0; i < std::min<uint32_t>(fb.count, 2); ++i)
    for (int p = 0; p < kPlanes; ++p) {
      if (sets[i].textures[p]) sets[i].textures[p]->UnlockRect(0);
      PlaneOf(fb.frames[i], p)->buffer = nullptr;
    }
  // With no changed rectangle the drawing textures already hold the right picture.
  if (movie::GetRects(m, 0) == 0) return;
  // Asked afresh, because the buffer in use changes between frames and the copy in `fb` dates from
  // the creation of the textures. The index is capped at 1 to stay off the drawing set.
  movie::FrameBuffers now;
  movie::GetFrameBuffersInfo(m, &now);
  const uint32_t current = std::min<uint32_t>(now.current, 1);
  TextureSet& set = sets[current];
  for (uint32_t r = 0; r < m->numRects; ++r) {
    const movie::ChangedRect& c = m->rects[r];
    // The movie gives width and height, the texture wants right and bottom. A change at left 3
    // with width 4 becomes 3 to 7, and 1 to 4 in the chroma planes.
    const gpu::Rect full{c.left, c.top, c.left + c.width, c.top + c.height};
    if (set.textures[0]) set.textures[0]->AddDirtyRect(&full);
    if (set.textures[3]) set.textures[3]->AddDirtyRect(&full);
    // Half size, rounded outward: an odd edge's last column and row have chroma too.
    const gpu::Rect half{full.left >> 1, full.top >> 1, (full.right + 1) >> 1, (full.bottom + 1) >> 1};
    if (set.textures[1]) set.textures[1]->AddDirtyRect(&half);
    if (set.textures[2]) set.textures[2]->AddDirtyRect(&half);
  }
  for (int p = 0; p < kPlanes; ++p)
    if (set.textures[p] && sets[2].textures[p]) device->UpdateTexture(set.textures[p], sets[2].textures[p]);
}

// Draws set 2 as a screen-space quad. The render and sampler states set here are not put back;
// only the textures and the pixel shader are unbound at the end.
void DrawMovieTextures(gpu::Device* device, TextureSet sets[3], bool hasAlpha, float movieWidth,
                       float movieHeight, float x, float y, float xScale, float yScale, float alpha,
                       bool fade) {
  for (uint32_t s = 0; s < 4; ++s) {
    device->SetSamplerState(s, gpu::SamplerState::MagFilter, uint32_t(gpu::TextureFilter::Linear));
    device->SetSamplerState(s, gpu::SamplerState::MinFilter, uint32_t(gpu::TextureFilter::Linear));
    device->SetSamplerState(s, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
    device->SetSamplerState(s, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
    device->SetSamplerState(s, gpu::SamplerState::AddressW, uint32_t(gpu::TextureAddress::Clamp));
  }
  device->SetRenderState(gpu::RenderState::ZEnable, 0);
  device->SetRenderState(gpu::RenderState::ZWriteEnable, 0);
  device->SetRenderState(gpu::RenderState::CullMode, uint32_t(gpu::Cull::None));
  for (int p = 0; p < 3; ++p) device->SetTexture(uint32_t(p), sets[2].textures[p]);
  // With the fade all four channels are scaled alike, so an opaque movie at alpha 0.25 gives a
  // quarter of its colour over three quarters of the background.
  const float c = fade ? alpha : 1.0f;
  const float c0[4] = {c, c, c, c};
  gpu::SetPixelShaderConstantF(device, 0, c0, 1);
  auto blend = [&] {
    device->SetRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    // With the fade the shader has multiplied colour and alpha by the constant already.
    device->SetRenderState(gpu::RenderState::SrcBlend,
                           uint32_t(fade ? gpu::Blend::One : gpu::Blend::SrcAlpha));
    device->SetRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
  };
  if (!hasAlpha) {
    gpu::SetPixelShader(device, g_shader);
    // A practically opaque movie without alpha skips blending altogether.
    if (alpha >= 0.999f)
      device->SetRenderState(gpu::RenderState::AlphaBlendEnable, 0);
    else
      blend();
  } else {
    device->SetTexture(3, sets[2].textures[3]);
    gpu::SetPixelShader(device, g_alphaShader);
    blend();
  }
  gpu::SetVertexDeclaration(device, g_declaration);
  // Direct3D 9 has pixel centres at whole coordinates, so the quad moves by half a pixel to put
  // texels on pixels. At x 0, a 640 wide movie with scale 2 runs from -0.5 to 1279.5.
  const float right = x + movieWidth * xScale - 0.5f, bottom = y + movieHeight * yScale - 0.5f;
  const MovieVertex quad[4] = {
      {x - 0.5f, y - 0.5f, 0, 1, 0, 0},
      {right, y - 0.5f, 0, 1, 1, 0},
      {x - 0.5f, bottom, 0, 1, 0, 1},
      {right, bottom, 0, 1, 1, 1},
  };
  device->DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, quad, sizeof(MovieVertex));
  for (uint32_t s = 0; s < 4; ++s) device->SetTexture(s, nullptr);
  gpu::SetPixelShader(device, nullptr);
}

}  // namespace

// Keeps the movie and texture types out of the header. The player allocates it in its constructor
// and has it until its destructor, also while no movie is open.
struct BinkVideoPlayer::StateBlock {
  movie::Movie* movie = nullptr;
  movie::FrameBuffers buffers;
  TextureSet sets[3];  // the two frame buffers' system-memory textures, the drawing textures
};

base::IntrusiveList<BinkVideoPlayer, &BinkVideoPlayer::m_links> BinkVideoPlayer::s_players;

BinkVideoPlayer::BinkVideoPlayer() : m_block(new StateBlock) { s_players.Append(this); }

// The textures and the sound go before the movie, because releasing them still calls into it: the
// decoder must forget the addresses and the clock callback that points to this player.
BinkVideoPlayer::~BinkVideoPlayer() {
  s_players.Remove(this);
  ReleaseDeviceResources();
  CloseSound();
  movie::Close(m_block->movie);
  delete m_block;
}

bool BinkVideoPlayer::Open(const char* fileName, bool startAtFirstRender) {
  if (!fileName) return false;
  Close();  // a player holds one movie
  m_block->movie = movie::Open(fileName, movie::kOpenOwnFrameBuffersWithAlpha);
  if (!m_block->movie) {
    base::Trace("BinkVideoPlayer Error: %s\n", movie::GetError());
    return false;
  }
  // Nothing of an earlier movie may carry over: a saved frame would make the first Render seek,
  // and a running timer would restart the new movie.
  m_resourcesCreated = false;
  m_savedFrame = -1;
  m_pauseTimer = 0.0f;
  m_pauseRolled = false;
  // The movie is held in both start modes; the state alone tells Render whether to let it go by
  // itself.
  movie::Pause(m_block->movie, true);
  m_state = startAtFirstRender ? WAITING : PAUSED;
  OpenSound();
  return true;
}

// May be called repeatedly or without a movie. The saved frame is cleared last, since
// ReleaseDeviceResources has just set it.
void BinkVideoPlayer::Close() {
  CloseSound();
  if (!m_block->movie) return;
  ReleaseDeviceResources();
  movie::Close(m_block->movie);
  m_block->movie = nullptr;
  m_savedFrame = -1;
}

// Carries on from the present position; moving it is left to Restart.
void BinkVideoPlayer::Play(uint32_t loopMode) {
  m_loopMode = loopMode;
  m_state = PLAYING;
  if (m_block->movie) movie::Pause(m_block->movie, false);
  // Comes after the state and the movie's pause are set, because it derives the voice's pause from
  // both.
  SyncSoundPause();
}

// Also leaves FINISHED and cuts short a pause between loops; the loop mode stays as it was.
void BinkVideoPlayer::Restart(uint32_t frame) {
  m_state = PLAYING;
  m_pauseTimer = 0.0f;
  m_pauseRolled = false;
  if (!m_block->movie) return;
  FlushSound();  // what is queued belongs to the old position
  movie::SetFrameNumber(m_block->movie, frame);
  movie::Pause(m_block->movie, false);
  SyncSoundPause();
}

// False only without a movie. A finished or already paused movie keeps its state and still gives
// true.
bool BinkVideoPlayer::Pause() {
  if (!m_block->movie) return false;
  if (m_state == PLAYING || m_state == WAITING) {
    movie::Pause(m_block->movie, true);
    m_state = PAUSED;
    SyncSoundPause();
  }
  return true;
}

void BinkVideoPlayer::Resume() {
  if (m_state != PAUSED && m_state != WAITING) return;
  if (m_block->movie) movie::Pause(m_block->movie, false);
  m_state = PLAYING;
  SyncSoundPause();
}

void BinkVideoPlayer::Update(float seconds) {
  movie::Movie* m = m_block->movie;
  if (!m) return;
  // Runs for a finished movie as well, which keeps the voice's pause and the recorded wall time up
  // to date.
  FeedSound();
  if (m_state == FINISHED) return;
  // Counts down the pause between loops. The movie is held meanwhile, so it is Restart that sets
  // it going again.
  if (m_pauseTimer > 0.0f) {
    m_pauseTimer -= seconds;
    if (m_pauseTimer <= 0.0f) Restart(0);
  }
  if (m->frameNum < m->frames) {
    // Away from the end the choice is open again, so the next end gets a pause of its own.
    m_pauseRolled = false;
    return;
  }
  // The last frame has been shown.
  switch (m_loopMode) {
    case PLAY_ONCE:
      movie::Pause(m, true);
      m_state = FINISHED;
      break;
    case LOOP:
    case LOOP_WITH_PAUSE:
      movie::SetWillLoop(m, true);
      // The pause is chosen once at each end; choosing it again on every update would
      // keep a pause of a second or more from ever running out.
      if (m_loopMode == LOOP_WITH_PAUSE && !m_pauseRolled) {
        m_pauseRolled = true;
        // Both limits lose their fraction first: 2.9 and 5.2 allow 2 to 5 seconds. A result of 0
        // leaves the movie running, so it loops without a stop.
        m_pauseTimer = float(base::Random::RangeInt(int32_t(m_pauseMin), int32_t(m_pauseMax)));
        if (m_pauseTimer > 0.0f) movie::Pause(m, true);
      }
      break;
    default:
      break;
  }
}

// The decoder writes to these addresses, so the textures must be locked before they are
// registered. The flag lets a second call within one Render reuse the lock.
void BinkVideoPlayer::RegisterFrameBuffers() {
  if (!m_block->movie) return;
  if (!m_texturesLocked) {
    LockMovieTextures(m_block->buffers, m_block->sets);
    m_texturesLocked = true;
  }
  movie::RegisterFrameBuffers(m_block->movie, &m_block->buffers);
}

// Decodes when a frame is due and draws in any case, so between frames, or while paused, the last
// picture is drawn again.
void BinkVideoPlayer::Render(float x, float y, float width, float height, float alpha) {
  movie::Movie* m = m_block->movie;
  if (!m) return;
  gpu::Device* device = grGetD3DDevice();
  // True at the first Render and after a device reset. If creation fails nothing is drawn, and the
  // next Render tries again.
  if (!m_resourcesCreated) {
    if (!CreateDeviceResources()) return;
    // Goes back to the frame kept by ReleaseDeviceResources, by way of the farther end of the
    // movie: of 100 frames, 30 is reached through 99, and 80 through 1.
    if (m_savedFrame >= 0) {
      if (float(m_savedFrame) <= float(m->frames) / 2.0f)
        movie::Goto(m, m->frames - 1, 0);
      else
        movie::Goto(m, 1, 0);
      movie::Goto(m, uint32_t(m_savedFrame), 0);
      m_savedFrame = -1;
    }
    // One frame is decoded without asking Wait, as the new textures hold no picture yet.
    RegisterFrameBuffers();
    movie::DoFrame(m);
    movie::NextFrame(m);
  }
  // The clock starts only now, after the slow creation and the first decode. The voice follows in
  // FeedSound, which syncs its pause with the new state.
  if (m_state == WAITING) {
    movie::Pause(m, false);
    m_state = PLAYING;
  }
  FeedSound();
  if (!movie::Wait(m)) {
    RegisterFrameBuffers();
    movie::DoFrame(m);
    // Late frames are decoded but not drawn; only the last one reaches the screen.
    while (movie::ShouldSkip(m)) {
      movie::NextFrame(m);
      movie::DoFrame(m);
    }
    movie::NextFrame(m);
  }
  // Still locked only if this call decoded something. The upload has to happen before the draw,
  // which samples set 2.
  if (m_texturesLocked) {
    UnlockMovieTextures(device, m_block->buffers, m_block->sets, m);
    m_texturesLocked = false;
  }
  // The caller gives a size in pixels and the draw takes a scale: 1280 for a movie 640 wide
  // becomes 2.
  const float w = float(m->width), h = float(m->height);
  DrawMovieTextures(device, m_block->sets, m_block->sets[2].textures[3] != nullptr, w, h, x, y, width / w,
                    height / h, alpha, true);
}

// The corners become a position and a size: 10, 20, 330, 260 is drawn at 10, 20 with 320 by 240,
// without fading.
void BinkVideoPlayer::RenderRect(const float rect[4]) {
  Render(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], 1.0f);
}

void BinkVideoPlayer::GetSize(float out[2]) const {
  const movie::Movie* m = m_block->movie;
  out[0] = m ? float(m->width) : 0.0f;
  out[1] = m ? float(m->height) : 0.0f;
}

uint32_t BinkVideoPlayer::GetCurrentFrame() const { return m_block->movie ? m_block->movie->frameNum : 0; }

float BinkVideoPlayer::GetDuration() const {
  const movie::Movie* m = m_block->movie;
  if (!m || m->frameRate == 0) return 0.0f;
  return float(double(m->frames) * double(m->frameRateDiv) / double(m->frameRate));
}

float BinkVideoPlayer::GetPosition() const {
  const movie::Movie* m = m_block->movie;
  if (!m || m->frameRate == 0) return 0.0f;
  return float(double(m->frameNum) * double(m->frameRateDiv) / double(m->frameRate));
}

uint32_t BinkVideoPlayer::SoundChannels() const {
  return m_block->movie ? movie::AudioChannels(m_block->movie) : 0;
}
uint32_t BinkVideoPlayer::SoundRate() const { return m_block->movie ? movie::AudioRate(m_block->movie) : 0; }
size_t BinkVideoPlayer::ReadSound(int16_t* out, size_t frames) {
  return m_block->movie ? movie::ReadAudio(m_block->movie, out, frames) : 0;
}

namespace {
// Sound queued ahead of what is heard: enough to ride out a slow frame or two.
constexpr int64_t kSoundLeadMs = 300;
}  // namespace

// Each early return leaves m_voice at -1, which the other sound methods take as "no sound"; the
// frames then follow the movie's own clock.
void BinkVideoPlayer::OpenSound() {
  movie::Movie* m = m_block->movie;
  if (!m || !movie::HasAudio(m) || !snd::IsInitialised()) return;
  m_voice = snd::PcmVoiceCreate(int32_t(movie::AudioRate(m)), int32_t(movie::AudioChannels(m)));
  if (m_voice < 0) {
    base::Trace("BinkVideoPlayer: no voice for the movie's sound (%s)\n", snd::ErrorString(snd::GetError()));
    return;
  }
  // Open has paused the movie, so the voice starts held too, until SyncSoundPause lets it go.
  snd::PcmVoiceSetPaused(m_voice, true);
  m_soundRate = movie::AudioRate(m);
  m_soundBaseMs = 0.0;
  m_lastWallMs = movie::ClockNow();
  // From here the movie asks this player for the time, so the callback must be withdrawn before
  // the voice or the player ends.
  movie::SetMovieClock(m, &BinkVideoPlayer::SoundClock, this);
}

void BinkVideoPlayer::CloseSound() {
  if (m_voice < 0) return;
  // Withdrawn before the voice is destroyed, because SoundClock asks that voice for its played
  // frames.
  if (m_block->movie) movie::SetMovieClock(m_block->movie, nullptr, nullptr);
  snd::PcmVoiceDestroy(m_voice);
  m_voice = -1;
}

// Milliseconds: the base plus what the voice has played since. With a base of 1000, 22050 frames
// at 44100 Hz give 1500. A negative count is taken as 0.
uint64_t BinkVideoPlayer::SoundClock(void* player) {
  const auto* self = static_cast<const BinkVideoPlayer*>(player);
  const int64_t played = std::max<int64_t>(0, snd::PcmVoicePlayedFrames(self->m_voice));
  return uint64_t(self->m_soundBaseMs + double(played) * 1000.0 / double(self->m_soundRate));
}

void BinkVideoPlayer::FlushSound() {
  if (m_voice < 0) return;
  // The clock keeps what was played, so it never goes back.
  const int64_t played = std::max<int64_t>(0, snd::PcmVoicePlayedFrames(m_voice));
  // Has to precede the flush, which drops the voice's queue: 4800 frames played at 48000 Hz add
  // 100 ms to the base.
  m_soundBaseMs += double(played) * 1000.0 / double(m_soundRate);
  snd::PcmVoiceFlush(m_voice);
}

void BinkVideoPlayer::SyncSoundPause() {
  if (m_voice < 0 || !m_block->movie) return;
  // Only a pause asked for silences the voice; at an end (finished, or the pause
  // between loops) what is queued plays out.
  const bool held = movie::IsPaused(m_block->movie) && (m_state == PAUSED || m_state == WAITING);
  snd::PcmVoiceSetPaused(m_voice, held);
}

// Tops the voice up to the lead and keeps the clock moving when there is no sound to drive it.
// Called from both Update and Render, so either alone keeps the sound going.
void BinkVideoPlayer::FeedSound() {
  movie::Movie* m = m_block->movie;
  if (!m || m_voice < 0) return;
  SyncSoundPause();
  const uint32_t channels = movie::AudioChannels(m);
  // In sample frames, not single samples: at 48000 Hz the lead is 14400, and with 10000 pending
  // 4400 are asked for.
  const int64_t lead = int64_t(m_soundRate) * kSoundLeadMs / 1000;
  int64_t pending = snd::PcmVoicePendingFrames(m_voice);
  std::vector<int16_t> pcm;
  std::vector<float> samples;
  while (pending < lead) {
    const size_t want = size_t(lead - pending);
    pcm.resize(want * channels);
    const size_t got = movie::ReadAudio(m, pcm.data(), want);
    // The movie has no sound to give at the moment; without this exit the loop would not end.
    if (got == 0) break;
    samples.resize(got * channels);
    // Scales 16-bit samples to the range from -1 to just under 1: -32768 becomes -1 and 16384
    // becomes 0.5.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(pcm[i]) / 32768.0f;
    if (!snd::PcmVoiceQueue(m_voice, samples.data(), int32_t(got))) break;
    pending += int64_t(got);
  }
  // With nothing left to hear (the sound ended before the pictures, or the movie
  // loops), the movie clock carries the frames on.
  const uint64_t wall = movie::ClockNow();
  // Wall time counts only while the voice is empty, as otherwise its played frames already move
  // the clock and the time would count twice. The comparison keeps the unsigned difference from
  // wrapping.
  if (pending <= 0 && !movie::IsPaused(m) && wall > m_lastWallMs)
    m_soundBaseMs += double(wall - m_lastWallMs);
  // Stored on every call, also while paused or with sound queued, so that such a stretch is not
  // added in one jump later.
  m_lastWallMs = wall;
}

bool BinkVideoPlayer::CreateDeviceResources() {
  gpu::Device* device = grGetD3DDevice();
  if (!device) return false;
  // The first player to need them makes the shared objects; later players find them there.
  if (g_playersWithResources == 0 && !CreateMovieShaders(device)) {
    base::Trace("BinkVideoPlayer Error: %s\n", "The movie shaders cannot be made");
    ReleaseMovieShaders();
    ReleaseDeviceResources();
    return false;
  }
  // Gives the plane sizes and which planes are in use, both of which CreateMovieTextures reads.
  movie::GetFrameBuffersInfo(m_block->movie, &m_block->buffers);
  gpu::Result r = gpu::Result::Ok;
  if (!CreateMovieTextures(device, m_block->buffers, m_block->sets, &r)) {
    base::Trace("BinkVideoPlayer Error: %s\n", gpu::ResultDescription(r));
    // With a count of 0 no other player draws with the shaders, so they go as well.
    if (g_playersWithResources == 0) ReleaseMovieShaders();
    ReleaseDeviceResources();
    return false;
  }
  m_resourcesCreated = true;
  // Counted only on full success and together with the flag, so each player is in the count at
  // most once.
  ++g_playersWithResources;
  return true;
}

// Does nothing for a player without resources, so it may be called for every player and more than
// once.
void BinkVideoPlayer::ReleaseDeviceResources() {
  if (!m_resourcesCreated || !grGetD3DDevice()) return;
  movie::Movie* m = m_block->movie;
  if (m && m_texturesLocked) {
    for (uint32_t i = 0; i < 2; ++i)
      for (int p = 0; p < kPlanes; ++p)
        if (m_block->sets[i].textures[p]) m_block->sets[i].textures[p]->UnlockRect(0);
    m_texturesLocked = false;
  }
  // The decoder must not keep addresses of textures that are going.
  if (m) {
    movie::FrameBuffers none = m_block->buffers;
    for (movie::PlaneSet& set : none.frames)
      set.y.buffer = set.cr.buffer = set.cb.buffer = set.a.buffer = nullptr;
    movie::RegisterFrameBuffers(m, &none);
  }
  ReleaseMovieTextures(m_block->sets);
  // Tested before the count goes down: 1 means this player is the last user.
  if (g_playersWithResources == 1) ReleaseMovieShaders();
  if (g_playersWithResources > 0) --g_playersWithResources;
  // Remembers where to go on, capped at the last index: at frameNum 100 of 100 frames it keeps 99.
  // Without a movie, -1 means no seek.
  m_savedFrame = m ? int32_t(std::min(m->frameNum, m->frames > 0 ? m->frames - 1 : 0)) : -1;
  m_resourcesCreated = false;
}

void BinkVideoPlayer::ReleaseAllDeviceResources() {
  // Releasing leaves each player in the list, so the walk can go on from it.
  for (BinkVideoPlayer* player = s_players.first; player; player = s_players.Next(player))
    player->ReleaseDeviceResources();
}

uint32_t BinkVideoPlayer::PlayersWithResources() { return g_playersWithResources; }
bool BinkVideoPlayer::SharedShadersExist() { return g_declaration || g_shader || g_alphaShader; }
