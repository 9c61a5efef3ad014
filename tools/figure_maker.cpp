// Makes the demo figure and the demo's two actors from one body of boxes.
//
// The figure: a low-poly skinned body of boxes over a skeleton of 20 bones (a unit a
// metre), the animations "idle" and "walk" (with footstep events) and two bone subsets.
// The actors "male" and "female": the same body about 180 units tall (a unit a
// centimetre), one textured submesh, the bones the game looks for added to the
// figure's own, a face (jaw, lips, eyes) with the subsets a talking actor needs, and the
// clips the game plays ("female" takes them from "male"): body clips with the root's
// travel moved out by "UseReposition", the mouth's phoneme shapes, the eyes' idle and
// two emotes; the editor's test run finds their stand, walk and run again under its own
// names ("male_idle_01", "male_walk", "male_run"; the "female_" ones in hers), the
// cutscene editor its staged characters' "male_talk_monk" and "male_listen"; and the
// character list with "emotes.xml".
//
//   figure_maker <folder>                  writes figure.xml, figure_skeleton.xml,
//                                          figure_event.xml and figure_subsets.xml
//   figure_maker <folder> <characters>     also writes characters.xml, male/ and female/
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/mesh_xml_writer.h"
#include "tools/picture_writer.h"

namespace {

using mesh_xml::F;
using picture_writer::Rgb;

struct BoneDef {
  const char* name;
  int parent;
  float x, y, z;  // relative to the parent
  float half;     // half width of its box; 0: no box
  const char* material;
  float tip = 0;  // > 0: a short box pointing forward, this long (the face's parts)
};

// Bone 0 is the root on the ground; the hips carry the body.
const BoneDef kBones[] = {
    {"Root", -1, 0, 0, 0, 0, nullptr},
    {"Hips", 0, 0, 0.95f, 0, 0.13f, "Cloth"},
    {"Spine", 1, 0, 0.12f, 0, 0.12f, "Cloth"},
    {"Chest", 2, 0, 0.22f, 0, 0.14f, "Cloth"},
    {"Neck", 3, 0, 0.24f, 0, 0.04f, "Skin"},
    {"Head", 4, 0, 0.08f, 0, 0.1f, "Skin"},
    {"L_Shoulder", 3, 0.08f, 0.2f, 0, 0.05f, "Cloth"},
    {"L_Arm", 6, 0.12f, 0, 0, 0.05f, "Cloth"},
    {"L_Forearm", 7, 0.26f, 0, 0, 0.04f, "Skin"},
    {"L_Hand", 8, 0.24f, 0, 0, 0.035f, "Skin"},
    {"R_Shoulder", 3, -0.08f, 0.2f, 0, 0.05f, "Cloth"},
    {"R_Arm", 10, -0.12f, 0, 0, 0.05f, "Cloth"},
    {"R_Forearm", 11, -0.26f, 0, 0, 0.04f, "Skin"},
    {"R_Hand", 12, -0.24f, 0, 0, 0.035f, "Skin"},
    {"L_Thigh", 1, 0.09f, -0.05f, 0, 0.07f, "Cloth"},
    {"L_Shin", 14, 0, -0.43f, 0, 0.055f, "Cloth"},
    {"L_Foot", 15, 0, -0.42f, 0, 0.05f, "Skin"},
    {"R_Thigh", 1, -0.09f, -0.05f, 0, 0.07f, "Cloth"},
    {"R_Shin", 17, 0, -0.43f, 0, 0.055f, "Cloth"},
    {"R_Foot", 18, 0, -0.42f, 0, 0.05f, "Skin"},
};

// The bones the game looks for, at the joints they name; no boxes of their own.
const BoneDef kGameBones[] = {
    {"Game_Hip", 1, 0, 0, 0, 0, nullptr},      {"Game_Head", 5, 0, 0.1f, 0, 0, nullptr},
    {"Game_Ankle_L", 16, 0, 0, 0, 0, nullptr}, {"Game_Ankle_R", 19, 0, 0, 0, 0, nullptr},
    {"Game_Wrist_l", 9, 0, 0, 0, 0, nullptr},  {"Game_Wrist_r", 13, 0, 0, 0, 0, nullptr},
};

// The face of the actors, on the head: jaw, lips, lip corners and eyes, small boxes
// pointing forward (+z is where the face looks).
const BoneDef kFaceBones[] = {
    {"Jaw", 5, 0, 0.04f, 0.07f, 0.025f, "Skin", 0.035f},
    {"Lip_Upper", 5, 0, 0.07f, 0.095f, 0.012f, "Cloth", 0.02f},
    {"Lip_Lower", 26, 0, 0.005f, 0.025f, 0.012f, "Cloth", 0.02f},
    {"Lip_Corner_L", 5, 0.028f, 0.058f, 0.09f, 0.008f, "Cloth", 0.018f},
    {"Lip_Corner_R", 5, -0.028f, 0.058f, 0.09f, 0.008f, "Cloth", 0.018f},
    {"L_Eye", 5, 0.04f, 0.12f, 0.095f, 0.014f, "Cloth", 0.015f},
    {"R_Eye", 5, -0.04f, 0.12f, 0.095f, 0.014f, "Cloth", 0.015f},
};

// A body: its bones (the figure's, perhaps with the game's) and how they are drawn.
struct Rig {
  std::vector<BoneDef> bones;
  float scale = 1.0f;      // units per metre
  float width = 1.0f;      // across the shoulders and hips
  bool character = false;  // one textured submesh instead of the figure's two
};

Rig FigureRig() { return Rig{std::vector<BoneDef>(std::begin(kBones), std::end(kBones)), 1.0f, 1.0f, false}; }

Rig CharacterRig(float height, float width) {
  Rig rig{std::vector<BoneDef>(std::begin(kBones), std::end(kBones)), 100.0f * height, width, true};
  rig.bones.insert(rig.bones.end(), std::begin(kGameBones), std::end(kGameBones));
  rig.bones.insert(rig.bones.end(), std::begin(kFaceBones), std::end(kFaceBones));
  for (BoneDef& b : rig.bones) {
    const std::string name = b.name;
    if (name.find("Shoulder") != std::string::npos || name.find("Thigh") != std::string::npos) b.x *= width;
  }
  return rig;
}

struct V3 {
  float x, y, z;
};

V3 World(const Rig& rig, int i) {
  V3 p{0, 0, 0};
  for (int b = i; b >= 0; b = rig.bones[size_t(b)].parent) {
    p.x += rig.bones[size_t(b)].x;
    p.y += rig.bones[size_t(b)].y;
    p.z += rig.bones[size_t(b)].z;
  }
  return V3{p.x * rig.scale, p.y * rig.scale, p.z * rig.scale};
}

// The end of a bone's box: its first child with a box, or a short way on.
V3 TipOf(const Rig& rig, int i) {
  if (rig.bones[size_t(i)].tip > 0) {
    V3 p = World(rig, i);
    p.z += rig.bones[size_t(i)].tip * rig.scale;
    return p;
  }
  const int count = int(rig.bones.size());
  for (int c = 0; c < count; ++c)
    if (rig.bones[size_t(c)].parent == i && rig.bones[size_t(c)].half > 0 && rig.bones[size_t(c)].tip <= 0)
      return World(rig, c);
  V3 p = World(rig, i);
  const BoneDef& b = rig.bones[size_t(i)];
  const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  if (len > 0) {
    const float s = (i == 5 ? 0.22f : 0.12f) / len * rig.scale;
    if (std::string(b.name).find("Foot") != std::string::npos) {
      p.z += 0.16f * rig.scale;  // feet point forward
      return p;
    }
    p.x += b.x * s;
    p.y += b.y * s;
    p.z += b.z * s;
  }
  return p;
}

bool WriteText(const std::string& path, const std::string& text) {
  return picture_writer::WriteFile(path, text.data(), text.size());
}

// The figure: submeshes "Cloth" and "Skin", each its own vertex pool. A character: one
// submesh "Body" whose texture holds the cloth in its upper half, the skin below.
std::string Mesh(const Rig& rig) {
  mesh_xml::Submesh subs[2];
  const char* materials[2] = {"Cloth", "Skin"};
  const char* body[1] = {"Body"};
  for (int i = 0; i < int(rig.bones.size()); ++i) {
    const BoneDef& b = rig.bones[size_t(i)];
    if (b.half <= 0) continue;
    const bool skin = std::string(b.material) == "Skin";
    mesh_xml::Submesh& sub = subs[rig.character ? 0 : skin ? 1 : 0];
    const V3 a = World(rig, i), t = TipOf(rig, i);
    const float half = b.half * rig.scale * (skin ? 1.0f : rig.width);
    const bool upright =
        std::fabs(t.y - a.y) >= std::fabs(t.x - a.x) && std::fabs(t.y - a.y) >= std::fabs(t.z - a.z);
    const int base = sub.count;
    // Eight corners: four round the joint, four round the tip. The joint ring
    // leans half on the parent so the body bends without gaps.
    for (int k = 0; k < 8; ++k) {
      const V3& c = k < 4 ? a : t;
      const float d1 = (k & 1) ? half : -half, d2 = (k & 2) ? half : -half;
      V3 p = c, n{0, 0, 0};
      if (upright) {
        p.x += d1, p.z += d2, n = {d1, 0, d2};
      } else if (std::fabs(t.x - a.x) > std::fabs(t.z - a.z)) {
        p.y += d1, p.z += d2, n = {0, d1, d2};
      } else {
        p.x += d1, p.y += d2, n = {d1, d2, 0};
      }
      const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      sub.vertices +=
          F("<vertex><position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><normal x=\"%.4f\" y=\"%.4f\" "
            "z=\"%.4f\"/>",
            p.x, p.y, p.z, n.x / len, n.y / len, n.z / len);
      if (rig.character)
        sub.vertices += F("<texcoord u=\"%.3f\" v=\"%.3f\"/></vertex>\n", (k & 1) ? 0.95f : 0.05f,
                          (skin ? 0.55f : 0.05f) + (k < 4 ? 0.0f : 0.4f));
      else
        sub.vertices += F("<texcoord u=\"%d\" v=\"%d\"/></vertex>\n", k & 1, k < 4 ? 0 : 1);
      sub.AddCornerBones(base + k, i, k < 4 && b.parent > 0 ? b.parent : -1);
    }
    sub.CloseBox(base);
  }
  return rig.character ? mesh_xml::MeshXml(subs, body, 1) : mesh_xml::MeshXml(subs, materials, 2);
}

constexpr float kPi = 3.14159265f;

std::string Key(float time, V3 t, float angle, V3 axis) {
  return F(
      "<keyframe time=\"%.4f\"><translate x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><rotate angle=\"%.4f\"><axis "
      "x=\"%.1f\" y=\"%.1f\" z=\"%.1f\"/></rotate></keyframe>\n",
      time, t.x, t.y, t.z, angle, axis.x, axis.y, axis.z);
}

using Move = std::function<V3(float)>;
using Turn = std::function<float(float)>;

// A track of `steps` + 1 keys over the length from functions of the cycle's share.
std::string Track(const char* bone, float length, int steps, V3 axis, const Move& move, const Turn& turn) {
  std::string keys;
  for (int k = 0; k <= steps; ++k) {
    const float t = length * static_cast<float>(k) / static_cast<float>(steps);
    keys += Key(t, move(t / length), turn(t / length), axis);
  }
  return F("<track bone=\"%s\"><keyframes>\n", bone) + keys + "</keyframes></track>\n";
}

const V3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
V3 Still(float) { return V3{0, 0, 0}; }
Turn Wave(float amplitude, float phase) {
  return [=](float f) { return amplitude * std::sin(2 * kPi * f + phase); };
}
Turn Hold(float angle) {
  return [=](float) { return angle; };
}

struct Clip {
  std::string name;
  float length;
  std::string tracks;
};

std::string Animation(const Clip& clip) {
  return F("<animation name=\"%s\" length=\"%g\"><tracks>\n", clip.name.c_str(), double(clip.length)) +
         clip.tracks + "</tracks></animation>\n";
}

std::string Idle() {
  std::string t;
  t += Track("Chest", 2, 4, kX, Still, [](float f) { return 0.04f * std::sin(2 * kPi * f); });
  t += Track("Head", 2, 4, kY, Still, [](float f) { return 0.12f * std::sin(2 * kPi * f); });
  t += Track("L_Arm", 2, 4, kZ, Still, [](float f) { return -1.2f + 0.05f * std::sin(2 * kPi * f); });
  t += Track("R_Arm", 2, 4, kZ, Still, [](float f) { return 1.2f - 0.05f * std::sin(2 * kPi * f); });
  return t;
}

// A locomotion cycle: the root travels `stride` along +z, the legs and arms swing.
std::string Cycle(float length, float stride, float bob, float legs, float knees, float arms, float lean) {
  std::string t;
  t += Track(
      "Root", length, 8, kY,
      [=](float f) {
        return V3{0, 0, stride * f};
      },
      Hold(0));
  t += Track(
      "Hips", length, 8, kY,
      [=](float f) {
        return V3{0, -bob * std::fabs(std::cos(2 * kPi * f)), 0};
      },
      Wave(0.08f, 0));
  t += Track("L_Thigh", length, 8, kX, Still, Wave(legs, 0));
  t += Track("R_Thigh", length, 8, kX, Still, Wave(-legs, 0));
  t += Track("L_Shin", length, 8, kX, Still,
             [=](float f) { return -knees * (1 - std::cos(2 * kPi * f)) / 2; });
  t += Track("R_Shin", length, 8, kX, Still,
             [=](float f) { return -knees * (1 + std::cos(2 * kPi * f)) / 2; });
  t += Track("L_Arm", length, 8, kZ, Still, Hold(-1.2f));
  t += Track("R_Arm", length, 8, kZ, Still, Hold(1.2f));
  t += Track("L_Shoulder", length, 8, kX, Still, Wave(-arms, 0));
  t += Track("R_Shoulder", length, 8, kX, Still, Wave(arms, 0));
  if (lean != 0) t += Track("Chest", length, 8, kX, Still, Hold(lean));
  return t;
}

std::string Sidestep(float side) {
  std::string t;
  t += Track(
      "Root", 1, 8, kY,
      [=](float f) {
        return V3{side * f, 0, 0};
      },
      Hold(0));
  t += Track("L_Thigh", 1, 8, kZ, Still, [=](float f) { return 0.25f * std::sin(kPi * f); });
  t += Track("R_Thigh", 1, 8, kZ, Still, [=](float f) { return -0.25f * std::sin(kPi * f); });
  t += Track("L_Arm", 1, 8, kZ, Still, Hold(-1.2f));
  t += Track("R_Arm", 1, 8, kZ, Still, Hold(1.2f));
  return t;
}

std::string TurnClip(float radians) {
  std::string t;
  t += Track("Root", 1, 8, kY, Still, [=](float f) { return radians * f; });
  t += Track("L_Thigh", 1, 8, kX, Still, [](float f) { return 0.2f * std::sin(2 * kPi * f); });
  t += Track("R_Thigh", 1, 8, kX, Still, [](float f) { return -0.2f * std::sin(2 * kPi * f); });
  t += Track("L_Arm", 1, 8, kZ, Still, Hold(-1.2f));
  t += Track("R_Arm", 1, 8, kZ, Still, Hold(1.2f));
  return t;
}

std::string TalkIdle() {
  std::string t;
  t += Track("Head", 2, 8, kX, Still, [](float f) { return 0.08f * std::sin(4 * kPi * f); });
  t += Track("L_Arm", 2, 8, kZ, Still, Hold(-1.2f));
  t += Track("R_Arm", 2, 8, kZ, Still, [](float f) { return 1.0f - 0.15f * std::sin(2 * kPi * f); });
  t += Track("R_Forearm", 2, 8, kY, Still, [](float f) { return 0.6f + 0.3f * std::sin(2 * kPi * f); });
  return t;
}

// Up, three waves of the forearm, down.
std::string WaveClip() {
  std::string t;
  auto raise = [](float f) { return std::min(1.0f, std::min(f, 1.0f - f) * 4.0f); };
  t += Track("L_Arm", 2, 16, kZ, Still, Hold(-1.2f));
  t += Track("R_Arm", 2, 16, kZ, Still, [=](float f) { return 1.2f - 2.6f * raise(f); });
  t +=
      Track("R_Forearm", 2, 16, kZ, Still, [=](float f) { return raise(f) * 0.45f * std::sin(6 * kPi * f); });
  return t;
}

Move At(V3 v) {
  return [=](float) { return v; };
}

// A held face shape over half a second: the jaw opened by an angle, lips and lip
// corners moved (centimetres; the corners mirror across the face).
std::string Shape(float jaw, V3 upper, V3 lower, V3 corner) {
  std::string t;
  t += Track("Jaw", 0.5f, 1, kX, Still, Hold(jaw));
  if (upper.x != 0 || upper.y != 0 || upper.z != 0) t += Track("Lip_Upper", 0.5f, 1, kY, At(upper), Hold(0));
  if (lower.x != 0 || lower.y != 0 || lower.z != 0) t += Track("Lip_Lower", 0.5f, 1, kY, At(lower), Hold(0));
  if (corner.x != 0 || corner.y != 0 || corner.z != 0) {
    t += Track("Lip_Corner_L", 0.5f, 1, kY, At(corner), Hold(0));
    t += Track("Lip_Corner_R", 0.5f, 1, kY, At(V3{-corner.x, corner.y, corner.z}), Hold(0));
  }
  return t;
}

// The eyes glance left and right.
std::string EyesIdle() {
  std::string t;
  t += Track("L_Eye", 4, 8, kY, Still, Wave(0.2f, 0));
  t += Track("R_Eye", 4, 8, kY, Still, Wave(0.2f, 0));
  return t;
}

std::string Shrug() {
  std::string t;
  t += Track("L_Shoulder", 1, 1, kY, At(V3{0, 6, 0}), Hold(0));
  t += Track("R_Shoulder", 1, 1, kY, At(V3{0, 6, 0}), Hold(0));
  t += Track("Head", 1, 1, kZ, Still, Hold(0.12f));
  return t;
}

std::string Skeleton(const Rig& rig, const std::vector<Clip>& clips) {
  std::string out = "<skeleton>\n<bones>\n";
  for (size_t i = 0; i < rig.bones.size(); ++i) {
    const BoneDef& b = rig.bones[i];
    out += F(
        "<bone id=\"%d\" name=\"%s\"><position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><rotation angle=\"0\"><axis "
        "x=\"0\" y=\"1\" z=\"0\"/></rotation></bone>\n",
        int(i), b.name, b.x * rig.scale, b.y * rig.scale, b.z * rig.scale);
  }
  out += "</bones>\n<bonehierarchy>\n";
  for (size_t i = 1; i < rig.bones.size(); ++i)
    out += F("<boneparent bone=\"%s\" parent=\"%s\"/>\n", rig.bones[i].name,
             rig.bones[size_t(rig.bones[i].parent)].name);
  out += "</bonehierarchy>\n<animations>\n";
  for (const Clip& clip : clips) out += Animation(clip);
  return out + "</animations>\n</skeleton>\n";
}

std::vector<Clip> FigureClips() {
  return {{"idle", 2, Idle()}, {"walk", 1, Cycle(1, 1.2f, 0.03f, 0.45f, 0.35f, 0.3f, 0)}};
}

// Distances of the actors' clips are in centimetres. The stand, walk and run, named
// with `prefix` before each ("" for the game's own names).
std::vector<Clip> BodyClips(const std::string& idle, const std::string& prefix) {
  return {
      {idle, 2, Idle()},
      {prefix + "walk", 1, Cycle(1, 120, 3, 0.45f, 0.35f, 0.3f, 0)},
      {prefix + "run", 0.8f, Cycle(0.8f, 280, 6, 0.7f, 0.9f, 0.6f, 0.15f)},
  };
}

std::vector<Clip> ActorClips() {
  std::vector<Clip> clips = BodyClips("idle", "");
  const std::vector<Clip> testRun = BodyClips("male_idle_01", "male_");
  clips.insert(clips.end(), testRun.begin(), testRun.end());
  const std::vector<Clip> more = {
      {"sidestep_r", 1, Sidestep(-40)},
      {"sidestep_l", 1, Sidestep(40)},
      {"turn_cw_45", 1, TurnClip(-kPi / 4)},
      {"turn_cw_90", 1, TurnClip(-kPi / 2)},
      {"turn_cw_180", 1, TurnClip(-kPi)},
      {"turn_ccw_45", 1, TurnClip(kPi / 4)},
      {"turn_ccw_90", 1, TurnClip(kPi / 2)},
      {"turn_ccw_180", 1, TurnClip(kPi)},
      {"talk_idle", 2, TalkIdle()},
      {"wave", 2, WaveClip()},
      // What the cutscene editor gives a character it stages: the talking stand and the
      // listening one.
      {"male_talk_monk", 2, TalkIdle()},
      {"male_listen", 2, Idle()},
      // The mouth's phoneme shapes, the eyes' idle and two emotes.
      {"bindpose", 0.5f, Shape(0, {}, {}, {})},
      {"phonem_AI", 0.5f, Shape(0.35f, {}, {}, {})},
      {"phonem_CONS", 0.5f, Shape(0.1f, {}, {}, {})},
      {"phonem_E", 0.5f, Shape(0.15f, {}, {}, {0.8f, 0, 0})},
      {"phonem_FV", 0.5f, Shape(0.06f, {}, {0, 0.6f, -0.4f}, {})},
      {"phonem_L", 0.5f, Shape(0.2f, {}, {}, {})},
      {"phonem_MBP", 0.5f, Shape(0, {0, -0.3f, 0}, {0, 0.3f, 0}, {})},
      {"phonem_O", 0.5f, Shape(0.28f, {}, {}, {-0.6f, 0, 0})},
      {"phonem_OW", 0.5f, Shape(0.2f, {0, 0, 0.6f}, {0, 0, 0.6f}, {-1.0f, 0, 0})},
      {"eyes_idle", 4, EyesIdle()},
      {"emote_smile", 1, Shape(0.05f, {}, {}, {0.5f, 0.8f, 0})},
      {"emote_shrug", 1, Shrug()},
  };
  clips.insert(clips.end(), more.begin(), more.end());
  return clips;
}

std::string Events(const char* left, const char* right, bool run) {
  std::string out = "<events>\n";
  const struct {
    const char* clip;
    float l, r;
  } cycles[] = {{"walk", 0.25f, 0.75f}, {"run", 0.2f, 0.6f},
                {"male_walk", 0.25f, 0.75f}, {"male_run", 0.2f, 0.6f}};
  for (int i = 0; i < (run ? int(std::size(cycles)) : 1); ++i) {
    out += F("<eventkeys animation=\"%s\">\n", cycles[i].clip);
    out += F("<event type=\"%s\"><keyframe time=\"%g\"><key value=\"1\"/></keyframe></event>\n", left,
             double(cycles[i].l));
    out += F("<event type=\"%s\"><keyframe time=\"%g\"><key value=\"1\"/></keyframe></event>\n", right,
             double(cycles[i].r));
    out += "</eventkeys>\n";
  }
  return out + "</events>\n";
}

// The actors' subsets: the face's parts, the mouth, the eyes, the chains that turn the
// head (the eyes last: their gaze is what the look-at aims) and the shoulders.
std::string ActorSubsets() {
  auto subset = [](const char* label, std::initializer_list<std::pair<const char*, float>> bones) {
    std::string out = F("<Subset label=\"%s\">", label);
    for (const auto& [bone, weight] : bones) out += F("<Bone label=\"%s\" weight=\"%g\"/>", bone, double(weight));
    return out + "</Subset>\n";
  };
  const std::initializer_list<std::pair<const char*, float>> look = {
      {"Neck", 0.3f}, {"Head", 0.5f}, {"L_Eye", 0.2f}, {"R_Eye", 0.2f}};
  return "<Subsets>\n" +
         subset("facials", {{"Jaw", 1}, {"Lip_Upper", 1}, {"Lip_Lower", 1}, {"Lip_Corner_L", 1},
                            {"Lip_Corner_R", 1}, {"L_Eye", 1}, {"R_Eye", 1}}) +
         subset("mouth", {{"Jaw", 1}, {"Lip_Upper", 1}, {"Lip_Lower", 1}, {"Lip_Corner_L", 1}, {"Lip_Corner_R", 1}}) +
         subset("eyes", {{"L_Eye", 1}, {"R_Eye", 1}}) + subset("look_h", look) + subset("look_v", look) +
         subset("shoulders", {{"L_Shoulder", 1}, {"R_Shoulder", 1}}) + "</Subsets>\n";
}

// The emotes every actor with a face can show.
const char* kEmotes =
    "<Emotes>\n"
    "  <Emote label=\"smile\" animation=\"emote_smile\" subset=\"facials\"/>\n"
    "  <Emote label=\"shrug\" animation=\"emote_shrug\" subset=\"shoulders\"/>\n"
    "</Emotes>\n";

std::string Subsets() {
  return "<Subsets>\n<Subset label=\"upper\"><Bone label=\"Spine\" weight=\"0.3\"/><Bone label=\"Chest\" "
         "weight=\"0.6\"/><Bone label=\"Neck\" weight=\"1\"/><Bone label=\"Head\" weight=\"1\"/><Bone "
         "label=\"L_Shoulder\" weight=\"1\"/><Bone label=\"L_Arm\" weight=\"1\"/><Bone label=\"L_Forearm\" "
         "weight=\"1\"/><Bone label=\"R_Shoulder\" weight=\"1\"/><Bone label=\"R_Arm\" weight=\"1\"/><Bone "
         "label=\"R_Forearm\" weight=\"1\"/></Subset>\n"
         "<Subset label=\"head\"><Bone label=\"Neck\" weight=\"0.5\"/><Bone label=\"Head\" "
         "weight=\"1\"/></Subset>\n"
         "</Subsets>\n";
}

// 256 x 256: cloth above with a woven stripe, skin below with a soft shade.
picture_writer::Picture Texture(uint32_t cloth, uint32_t stripe, uint32_t skin) {
  picture_writer::Picture p(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      if (y < 128) {
        p.at(x, y) = ((x / 16 + y / 16) % 4 == 0) ? stripe : cloth;
      } else {
        const int shade = (x * 24) / 256;
        p.at(x, y) =
            Rgb(int(skin >> 16 & 0xFF) - shade, int(skin >> 8 & 0xFF) - shade, int(skin & 0xFF) - shade);
      }
    }
  return p;
}

const char* kCharacterList =
    "<Characters>\n"
    "  <Character label=\"male\" type=\"character\">\n"
    "    <Mesh file=\"characters/male/male.xml\"><Material label=\"Body\" texture=\"texture0\"/></Mesh>\n"
    "    <Skeleton file=\"characters/male/male_skeleton.xml\">\n"
    "      <UseReposition label=\"walk\"/><UseReposition label=\"run\"/>\n"
    "      <UseReposition label=\"male_walk\"/><UseReposition label=\"male_run\"/>\n"
    "      <UseReposition label=\"sidestep_r\"/><UseReposition label=\"sidestep_l\"/>\n"
    "      <Subsets file=\"characters/male/male_subsets.xml\"/>\n"
    "    </Skeleton>\n"
    "    <Texture label=\"texture0\" file=\"characters/male/texture0.tga\" size=\"256\"/>\n"
    "  </Character>\n"
    "  <Character label=\"female\" type=\"character\" parent=\"male\">\n"
    "    <Mesh file=\"characters/female/female.xml\"><Material label=\"Body\" texture=\"texture0\"/></Mesh>\n"
    "    <Skeleton file=\"characters/female/female_skeleton.xml\">\n"
    "      <UseReposition label=\"female_walk\"/><UseReposition label=\"female_run\"/>\n"
    "      <Subsets file=\"characters/male/male_subsets.xml\"/>\n"
    "    </Skeleton>\n"
    "    <Texture label=\"texture0\" file=\"characters/female/texture0.tga\" size=\"256\"/>\n"
    "  </Character>\n"
    "  <!-- The keeper's lantern, made by tools/model_maker (model_maker --lantern props/lantern). -->\n"
    "  <Character label=\"lantern\" type=\"handheld\">\n"
    "    <Mesh file=\"props/lantern/lantern.xml\"><Material label=\"Lantern\" texture=\"texture0\"/></Mesh>\n"
    "    <Skeleton file=\"props/lantern/lantern_skeleton.xml\"/>\n"
    "    <Texture label=\"texture0\" file=\"props/lantern/lantern.tga\" size=\"16\"/>\n"
    "  </Character>\n"
    "  <!-- A barrel on the quay, made by tools/model_maker (model_maker --barrel props/barrel). -->\n"
    "  <Character label=\"barrel\" type=\"misc\">\n"
    "    <Mesh file=\"props/barrel/barrel.xml\"><Material label=\"Barrel\" texture=\"texture0\"/></Mesh>\n"
    "    <Skeleton file=\"props/barrel/barrel_skeleton.xml\"/>\n"
    "    <Texture label=\"texture0\" file=\"props/barrel/barrel.tga\" size=\"16\"/>\n"
    "  </Character>\n"
    "</Characters>\n";

bool WriteFigure(const std::string& folder) {
  const Rig rig = FigureRig();
  return WriteText(folder + "/figure.xml", Mesh(rig)) &&
         WriteText(folder + "/figure_skeleton.xml", Skeleton(rig, FigureClips())) &&
         WriteText(folder + "/figure_event.xml", Events("footstep_left", "footstep_right", false)) &&
         WriteText(folder + "/figure_subsets.xml", Subsets());
}

bool WriteActors(const std::string& folder) {
  const Rig male = CharacterRig(1.0f, 1.0f), female = CharacterRig(0.94f, 0.88f);
  // Her skeleton carries clips of her own, so that none is made up for her: the test
  // run's and a rest; the others come from "male".
  std::vector<Clip> herClips = BodyClips("female_idle", "female_");
  herClips.push_back({"female_rest", 1, Track("Head", 1, 1, kY, Still, Hold(0))});
  return WriteText(folder + "/characters.xml", kCharacterList) &&
         WriteText(folder + "/male/male.xml", Mesh(male)) &&
         WriteText(folder + "/male/male_skeleton.xml", Skeleton(male, ActorClips())) &&
         WriteText(folder + "/male/male_event.xml", Events("FootStepLeft", "FootStepRight", true)) &&
         WriteText(folder + "/male/male_subsets.xml", ActorSubsets()) && WriteText(folder + "/emotes.xml", kEmotes) &&
         picture_writer::WriteTga(folder + "/male/texture0.tga",
                                  Texture(Rgb(52, 72, 110), Rgb(70, 92, 136), Rgb(214, 170, 130)), true) &&
         WriteText(folder + "/female/female.xml", Mesh(female)) &&
         WriteText(folder + "/female/female_skeleton.xml", Skeleton(female, herClips)) &&
         picture_writer::WriteTga(folder + "/female/texture0.tga",
                                  Texture(Rgb(128, 38, 44), Rgb(150, 120, 60), Rgb(232, 190, 160)), true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: figure_maker <folder> [<characters folder>]\n");
    return 2;
  }
  bool ok = WriteFigure(argv[1]);
  if (ok && argc == 3) ok = WriteActors(argv[2]);
  if (!ok) std::fprintf(stderr, "figure_maker: cannot write the figure or the actors\n");
  return ok ? 0 : 1;
}
