#include "game/character_mouth.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "foundation/text_reader.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "graphics/animation.h"

namespace {

constexpr float kFramesPerSecond = 20.0f;

// The pose of each phoneme label; "p" rests, "OW" shares O, "l" and "el" take the mix
// of O and AI, and no label asks for the pure L shape.
const std::map<std::string_view, int32_t, std::less<>>& PhonemeTable() {
  static const std::map<std::string_view, int32_t, std::less<>> table = {
      {"p", 0},   {"x", 0},   {"IH", 1},  {"AE", 1},  {"AH", 1},  {"EY", 1},  {"AY", 1},  {"h", 1},
      {"n", 2},   {"NG", 2},  {"CH", 2},  {"j", 2},   {"DH", 2},  {"d", 2},   {"g", 2},   {"t", 2},
      {"k", 2},   {"z", 2},   {"ZH", 2},  {"TH", 2},  {"s", 2},   {"SH", 2},  {"IY", 3},  {"EH", 3},
      {"y", 3},   {"f", 4},   {"v", 4},   {"m", 6},   {"b", 6},   {"AA", 7},  {"AO", 7},  {"OW", 7},
      {"UW", 7},  {"UH", 7},  {"OY", 7},  {"r", 7},   {"ER", 7},  {"w", 8},   {"AW", 9},  {"l", 9},
      {"el", 9},
  };
  return table;
}

// The clip of each sampled pose and the time it is sampled at; pose 9 is mixed.
struct PoseSource {
  const char* clip;
  float time;
};
constexpr PoseSource kPoseSources[9] = {
    {"bindpose", 0.039f},    {"phonem_AI", 0.039f}, {"phonem_CONS", 0.039f},
    {"phonem_E", 0.039f},    {"phonem_FV", 0.039f}, {"phonem_L", 0.039f},
    {"phonem_MBP", 0.39f},   {"phonem_O", 0.39f},   {"phonem_OW", 0.39f},
};

// Leading decimal digits of a millisecond token as seconds; no digits give 0.
float Milliseconds(const char* token) {
  errno = 0;
  long long ms = token ? std::strtoll(token, nullptr, 10) : 0;
  if (ms > INT_MAX) ms = INT_MAX;
  if (ms < INT_MIN) ms = INT_MIN;
  return static_cast<float>(static_cast<double>(ms) * 0.001);
}

float FrameStart(int32_t k) { return static_cast<float>(k) / kFramesPerSecond; }

}  // namespace

int32_t CharacterMouth::PoseOfLabel(const char* label) {
  if (!label) return -1;
  const auto& table = PhonemeTable();
  const auto found = table.find(std::string_view(label));
  return found == table.end() ? -1 : found->second;
}

CharacterMouth::CharacterMouth(cl_Actor* actor) {
  base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
  const size_t bones = skeleton ? skeleton->bones.size() : 0;
  for (base::Pose& pose : m_poses) pose.assign(bones, base::BonePose{});
  m_a = m_b = m_mouth = m_poses[0];
  if (!actor || bones == 0) return;
  for (int i = 0; i < 9; ++i)
    base::AnimationSample(m_poses[i], actor->GetAnimation(kPoseSources[i].clip), kPoseSources[i].time);
  base::BlendPosesByFactor(m_poses[9], m_poses[7], m_poses[1], 0.49f);
  // Looked up once: without the subset the mouth moves nothing, rather than laying its
  // pose over every bone of the body.
  m_subset = actor->FindSubset("mouth");
}

// ---- reading -------------------------------------------------------------------------------

template <class Reader>
void CharacterMouth::Parse(Reader& reader) {
  m_records.clear();
  float previousEnd = 0.0f;
  int32_t pose = 0;  // an unknown first label rests the mouth
  int32_t damaged = 0;
  while (reader.ReadLine()) {
    if (reader.CountTokens() != 5) continue;
    const char* keyword = reader.GetToken(0);
    if (!keyword || std::strcmp(keyword, "phn") != 0) continue;
    const float start = Milliseconds(reader.GetToken(1));
    const float end = Milliseconds(reader.GetToken(2));
    const char* percent = reader.GetToken(3);
    float weight = percent ? static_cast<float>(std::strtod(percent, nullptr) * 0.01) : 0.0f;
    if (!std::isfinite(weight)) weight = 0.0f;
    // A line that ends before it starts, or long after any speech, is damage.
    if (start < 0.0f || end < start || end > kMaxLineSeconds) {
      ++damaged;
      continue;
    }
    const int32_t found = PoseOfLabel(reader.GetToken(4));
    if (found >= 0) pose = found;
    if (end - previousEnd > 0.001f) m_records.push_back({previousEnd, start, 1.0f, 0});
    m_records.push_back({start, end, weight, pose});
    previousEnd = end;
  }
  if (damaged > 0)
    base::Trace("WARNING: lipsync: %d phn lines skipped: they end before they start, start before 0 or end "
                "after %.0f s.\n",
                damaged, double(kMaxLineSeconds));
  m_duration = previousEnd;
  Resample();
}

// Each frame takes the last record in text order that overlaps it. Walking the records
// from the last and giving each frame only once (the next free frame is found through
// m_nextFree, with its paths shortened) keeps this linear in records and frames.
void CharacterMouth::Resample() {
  const float count = std::floor((m_duration + 0.99f) * kFramesPerSecond);
  const int32_t n = count > 0.0f ? static_cast<int32_t>(count) : 0;
  m_frames.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) m_frames[size_t(k)] = {FrameStart(k), FrameStart(k + 1), 0.0f, 6};
  m_nextFree.resize(static_cast<size_t>(n) + 1);
  for (int32_t k = 0; k <= n; ++k) m_nextFree[size_t(k)] = k;
  auto findFree = [&](int32_t k) {
    int32_t root = k;
    while (m_nextFree[size_t(root)] != root) root = m_nextFree[size_t(root)];
    while (m_nextFree[size_t(k)] != root) {
      const int32_t next = m_nextFree[size_t(k)];
      m_nextFree[size_t(k)] = root;
      k = next;
    }
    return root;
  };

  for (size_t r = m_records.size(); r-- > 0 && n > 0;) {
    const LipSyncFrame& record = m_records[r];
    const float s = record.start, e = record.end;
    // Clamped into a frame [t0, t1], the record keeps a length exactly when
    // s < e, e > t0 and s < t1.
    if (!(s < e)) continue;
    int32_t lo = std::clamp(static_cast<int32_t>(s * kFramesPerSecond) - 1, 0, n);
    while (lo < n && !(FrameStart(lo + 1) > s)) ++lo;
    while (lo > 0 && FrameStart(lo) > s) --lo;
    int32_t hi = std::clamp(static_cast<int32_t>(e * kFramesPerSecond) + 1, -1, n - 1);
    while (hi >= 0 && !(FrameStart(hi) < e)) --hi;
    while (hi + 1 < n && FrameStart(hi + 1) < e) ++hi;
    for (int32_t k = findFree(lo); k <= hi; k = findFree(k + 1)) {
      m_frames[size_t(k)].weight = record.weight;
      m_frames[size_t(k)].pose = record.pose;
      m_nextFree[size_t(k)] = k + 1;
    }
  }
}

bool CharacterMouth::LoadLipSyncFile(const char* fileName) {
  m_frames.clear();
  base::cl_TextFileReader reader;
  if (!reader.Open(fileName)) {
    base::Trace("ERROR: could not open lipsync file %s.\n", fileName ? fileName : "");
    m_duration = 0.0f;
    return false;
  }
  Parse(reader);
  return true;
}

bool CharacterMouth::LoadLipSyncMemory(const char* data, int32_t size) {
  base::cl_TextBufferReader reader(data, size);
  Parse(reader);
  return true;
}

void CharacterMouth::StartFromFile(const char* fileName) {
  m_clock = 0.0f;
  m_playing = LoadLipSyncFile(fileName);
}

void CharacterMouth::StartFromBuffer(const char* data, int32_t size) {
  m_clock = 0.0f;
  m_playing = LoadLipSyncMemory(data, size);
}

// ---- playing -------------------------------------------------------------------------------

int32_t CharacterMouth::FindFrame(float clock) const {
  // The frames lie end to end from 0, so the one under the clock is found at once.
  if (!(clock >= 0.0f) || m_frames.empty()) return -1;
  const float guess = clock * kFramesPerSecond;
  if (guess >= static_cast<float>(m_frames.size()) + 1.0f) return -1;
  const int32_t at = static_cast<int32_t>(guess);
  for (int32_t k = std::max(0, at - 1); k <= at + 1 && k < static_cast<int32_t>(m_frames.size()); ++k) {
    const LipSyncFrame& f = m_frames[size_t(k)];
    if (f.start <= clock && clock < f.end) return k;
  }
  return -1;
}

void CharacterMouth::Apply(base::Pose& pose) {
  if (!m_playing) return;
  const int32_t k = FindFrame(m_clock);
  if (k < 0) {
    m_playing = false;
    return;
  }
  if (!m_subset || pose.size() != m_mouth.size()) return;

  const LipSyncFrame& current = m_frames[size_t(k)];
  const float middle = (current.start + current.end) * 0.5f;
  const base::Pose& rest = m_poses[0];
  float f;
  if (m_clock > middle) {
    // Towards the next frame, or back to rest after the last.
    const bool last = size_t(k) + 1 >= m_frames.size();
    const LipSyncFrame next = last ? LipSyncFrame{current.end, current.end, 1.0f, 0} : m_frames[size_t(k) + 1];
    const float nextMiddle = last ? current.end : (next.start + next.end) * 0.5f;
    base::BlendPosesByFactor(m_a, rest, m_poses[current.pose], current.weight);
    base::BlendPosesByFactor(m_b, rest, m_poses[next.pose], next.weight);
    f = (m_clock - middle) / (nextMiddle - middle);
  } else {
    // From the frame before, or from rest at the start of the line.
    const LipSyncFrame previous = k == 0 ? LipSyncFrame{0.0f, 0.0f, 1.0f, 0} : m_frames[size_t(k) - 1];
    const float previousMiddle = k == 0 ? 0.0f : (previous.start + previous.end) * 0.5f;
    base::BlendPosesByFactor(m_a, rest, m_poses[previous.pose], previous.weight);
    base::BlendPosesByFactor(m_b, rest, m_poses[current.pose], current.weight);
    f = (m_clock - previousMiddle) / (middle - previousMiddle);
  }
  base::BlendPosesByFactor(m_mouth, m_a, m_b, f);
  base::ApplyPoseToBones(pose, m_mouth, m_subset, kMouthStrength);
}
