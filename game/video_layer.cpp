/*
 * Connects a scene layer to a movie player. A layer is filled either from XML or from a compiled
 * record; both routes check the file name and the rectangle, then set the play mode and the waits,
 * and open the movie last. After that Update advances the player and Draw places its picture on
 * the screen, while script commands steer it directly. The mode and waits are kept in the layer as
 * well as in the player, because WriteBinary saves them from the layer.
 */
#include "game/video_layer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_io.h"

using namespace scene_io;

namespace {

// Written as comparisons that must hold, so a NaN in any field fails and is refused. The bounds
// are strict: a width of 0 or of exactly kMax is refused too.
bool SaneRectangle(float x, float y, float w, float h) {
  constexpr float kMax = cl_Layer::kMaxCoordinate;
  return std::fabs(x) < kMax && std::fabs(y) < kMax && w > 0.0f && h > 0.0f && w < kMax && h < kMax;
}

}  // namespace

bool IsVideoLayerFileName(const char* name) {
  return name && base::GetExtension(name).ToLower() == "bik";
}

cl_VideoLayer::cl_VideoLayer(cl_Scene* owner) : cl_Layer(owner) { typeName = "VideoLayer"; }

cl_VideoLayer::~cl_VideoLayer() = default;

// The wide signed parameter takes both sources without wrapping: -1 from XML stays negative and
// 4294967295 from a record stays large, so both are out of range and become PLAY_ONCE.
void cl_VideoLayer::SetPlayMode(int64_t mode) {
  if (mode < BinkVideoPlayer::PLAY_ONCE || mode > BinkVideoPlayer::LOOP_WITH_PAUSE) {
    base::Trace("video layer '%s': no play mode %lld, playing once\n", label.CStr(), static_cast<long long>(mode));
    mode = BinkVideoPlayer::PLAY_ONCE;
  }
  m_playMode = uint32_t(mode);
  m_player.Play(m_playMode);
}

// Values that are not finite become 0 before the ordering step, so the comparison and swap see
// only numbers from 0 to kMaxWait. For example, 900 and 5 become 600 and 5, then swap to 5..600.
void cl_VideoLayer::SetWaits(float minimum, float maximum) {
  const auto clamp = [](float v) { return std::isfinite(v) ? std::fmin(std::fmax(v, 0.0f), kMaxWait) : 0.0f; };
  float lo = clamp(minimum), hi = clamp(maximum);
  if (lo > hi) std::swap(lo, hi);
  // Compares with the arguments as given, so a swap is traced as well as a clamp. A NaN differs
  // from everything and is therefore traced too.
  if (lo != minimum || hi != maximum)
    base::Trace("video layer '%s': waits %g..%g taken as %g..%g seconds\n", label.CStr(), double(minimum),
                double(maximum), double(lo), double(hi));
  m_minWait = lo, m_maxWait = hi;
  m_player.SetPauseRange(lo, hi);
}

void cl_VideoLayer::OpenMovie() {
  m_player.Close();
  // Ready, not playing: the movie starts when it is first drawn.
  m_open = m_player.Open(path.CStr(), true);
}

bool cl_VideoLayer::ReadXml(const base::Variant& node, bool, bool) {
  base::String file;
  if (!node.GetAttributeString("file", file) || !IsVideoLayerFileName(file.CStr())) {
    base::Trace("video layer: \"file\" must name a .bik movie\n");
    return false;
  }
  if (!IsSafeSceneFileName(file.CStr(), "video layer")) return false;
  // A movie is no picture: its size must be given, and may be any a place can be.
  float xoffset = 0.0f, yoffset = 0.0f;
  // The last argument is the largest float below kMaxCoordinate, in line with the strict limit
  // that SaneRectangle puts on a record's width and height.
  if (!ReadRectangle(node, file.CStr(), &xoffset, &yoffset, true, std::nextafter(kMaxCoordinate, 0.0f)))
    return false;
  int32_t mode = 0;
  float minWait = 0.0f, maxWait = 0.0f;
  node.GetAttributeInt("playmode", mode);
  node.GetAttributeFloat("min_time", minWait);
  node.GetAttributeFloat("max_time", maxWait);
  // The offsets go in before the bounds are taken, so the bounds describe the final place: x 100,
  // offset 20 and w 50 give 120..170.
  x += xoffset, y += yoffset;
  path = file;
  bounds[0] = x, bounds[1] = y, bounds[2] = x + w, bounds[3] = y + h;
  SetPlayMode(mode);
  SetWaits(minWait, maxWait);
  OpenMovie();
  return true;
}

void cl_VideoLayer::Draw(float ox, float oy) {
  // The negated test also stops a NaN fade. An invisible layer never reaches Render, so a movie
  // that waits for its first drawing does not start while faded out.
  if (!(fade.value > 0.0f)) return;
  // ScreenPosition gives the corner, but the size must be scaled here: w 200 at a view scale of
  // 1.5 is drawn 300 wide. Without a scene the scale is 1.
  const float s = scene ? scene->GetViewScale() : 1.0f;
  float sx = 0.0f, sy = 0.0f;
  ScreenPosition(ox, oy, sx, sy);
  m_player.Render(sx, sy, w * s, h * s, 1.0f);
  DrawDebugFrame(ox, oy);
}

void cl_VideoLayer::Update(float dt) {
  cl_Layer::Update(dt);
  m_player.Update(dt);
}

// The order of these writes is the record's format, and ReadBinary must read in the same order.
// The chain stops at the first write that fails.
bool cl_VideoLayer::WriteBinary(base::File& file) {
  return WriteBaseBody(file) && WriteU32(file, m_playMode) && WriteF32(file, m_minWait) && WriteF32(file, m_maxWait);
}

bool cl_VideoLayer::ReadBinary(base::File& file) {
  uint32_t mode = 0;
  float minWait = 0.0f, maxWait = 0.0f;
  // Mode and waits are read into locals, so a short or refused record leaves the layer's own
  // values and the player's settings as they were.
  if (!ReadBaseBody(file) || !ReadU32(file, mode) || !ReadF32(file, minWait) || !ReadF32(file, maxWait)) return false;
  if (!SaneRectangle(x, y, w, h) || !IsVideoLayerFileName(path.CStr()) ||
      !IsSafeSceneFileName(path.CStr(), "video layer")) {
    base::Trace("video layer '%s': cache record refused\n", label.CStr());
    return false;
  }
  SetPlayMode(mode);
  SetWaits(minWait, maxWait);
  OpenMovie();
  return true;
}

CSS::Var cl_VideoLayer::HandleCommand(const char* command) {
  CSS::Var result;
  if (!command) return result;
  const auto is = [command](const char* name) { return std::strcmp(command, name) == 0; };
  if (is("index")) {
    // The position in tenths, cut and not rounded: 2.57 gives 25.
    result.SetInt(int32_t(m_player.GetPosition() * 10.0f));
  } else if (is("play")) {
    m_player.Resume();
    result.SetFloat(m_player.GetDuration());
  } else if (is("singleshot") || is("loop")) {
    // Stored in the layer too, so a record written after this command carries the new mode.
    m_playMode = is("loop") ? BinkVideoPlayer::LOOP : BinkVideoPlayer::PLAY_ONCE;
    m_player.Play(m_playMode);
    result.SetBool(true);
  } else if (is("pause")) {
    m_player.Pause();
    result.SetBool(true);
  } else if (is("restart")) {
    m_player.Restart(0);
    result.SetFloat(m_player.GetDuration());
  } else if (is("length")) {
    result.SetFloat(m_player.GetDuration());
  } else if (is("playing")) {
    // A movie that never opened is not playing, whatever state its mode left.
    result.SetBool(m_open && m_player.GetState() == BinkVideoPlayer::PLAYING);
  }
  return result;
}
