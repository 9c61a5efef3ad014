// Makes the demo figure: a low-poly skinned body of boxes over a skeleton of 20
// bones, the animations "idle" and "walk" (with footstep events) and two bone
// subsets, written as the XML sources the engine imports.
//
//   figure_maker <folder>     writes figure.xml, figure_skeleton.xml,
//                             figure_event.xml and figure_subsets.xml
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mesh_xml_writer.h"

namespace {

using mesh_xml::F;

struct BoneDef {
  const char* name;
  int parent;
  float x, y, z;  // relative to the parent
  float half;     // half width of its box; 0: no box
  const char* material;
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
constexpr int kCount = sizeof(kBones) / sizeof(kBones[0]);

struct V3 {
  float x, y, z;
};

V3 World(int i) {
  V3 p{0, 0, 0};
  for (int b = i; b >= 0; b = kBones[b].parent) {
    p.x += kBones[b].x;
    p.y += kBones[b].y;
    p.z += kBones[b].z;
  }
  return p;
}

// The end of a bone's box: its first child, or a short way on.
V3 TipOf(int i) {
  for (int c = 0; c < kCount; ++c)
    if (kBones[c].parent == i) return World(c);
  V3 p = World(i);
  const BoneDef& b = kBones[i];
  const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  if (len > 0) {
    const float s = (i == 5 ? 0.22f : 0.12f) / len;
    if (std::string(b.name).find("Foot") != std::string::npos) {
      p.z += 0.16f;  // feet point forward
      return p;
    }
    p.x += b.x * s;
    p.y += b.y * s;
    p.z += b.z * s;
  }
  return p;
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string Mesh() {
  mesh_xml::Submesh subs[2];  // Cloth, Skin: each material its own vertex pool
  const char* materials[2] = {"Cloth", "Skin"};
  for (int i = 0; i < kCount; ++i) {
    const BoneDef& b = kBones[i];
    if (b.half <= 0) continue;
    mesh_xml::Submesh& sub = subs[std::string(b.material) == "Skin" ? 1 : 0];
    const V3 a = World(i), t = TipOf(i);
    const bool upright =
        std::fabs(t.y - a.y) >= std::fabs(t.x - a.x) && std::fabs(t.y - a.y) >= std::fabs(t.z - a.z);
    const int base = sub.count;
    // Eight corners: four round the joint, four round the tip. The joint ring
    // leans half on the parent so the body bends without gaps.
    for (int k = 0; k < 8; ++k) {
      const V3& c = k < 4 ? a : t;
      const float d1 = (k & 1) ? b.half : -b.half, d2 = (k & 2) ? b.half : -b.half;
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
            "z=\"%.4f\"/><texcoord u=\"%d\" v=\"%d\"/></vertex>\n",
            p.x, p.y, p.z, n.x / len, n.y / len, n.z / len, k & 1, k < 4 ? 0 : 1);
      sub.AddCornerBones(base + k, i, k < 4 && b.parent > 0 ? b.parent : -1);
    }
    sub.CloseBox(base);
  }
  return mesh_xml::MeshXml(subs, materials, 2);
}

constexpr float kPi = 3.14159265f;

std::string Key(float time, V3 t, float angle, V3 axis) {
  return F(
      "<keyframe time=\"%.4f\"><translate x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><rotate angle=\"%.4f\"><axis "
      "x=\"%.1f\" y=\"%.1f\" z=\"%.1f\"/></rotate></keyframe>\n",
      time, t.x, t.y, t.z, angle, axis.x, axis.y, axis.z);
}

// A track of `steps` + 1 keys over the length from per-time functions.
template <class Move, class Turn>
std::string Track(const char* bone, float length, int steps, V3 axis, Move move, Turn turn) {
  std::string keys;
  for (int k = 0; k <= steps; ++k) {
    const float t = length * static_cast<float>(k) / static_cast<float>(steps);
    keys += Key(t, move(t / length), turn(t / length), axis);
  }
  return F("<track bone=\"%s\"><keyframes>\n", bone) + keys + "</keyframes></track>\n";
}

std::string Skeleton() {
  std::string out = "<skeleton>\n<bones>\n";
  for (int i = 0; i < kCount; ++i) {
    const BoneDef& b = kBones[i];
    out += F(
        "<bone id=\"%d\" name=\"%s\"><position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><rotation angle=\"0\"><axis "
        "x=\"0\" y=\"1\" z=\"0\"/></rotation></bone>\n",
        i, b.name, b.x, b.y, b.z);
  }
  out += "</bones>\n<bonehierarchy>\n";
  for (int i = 1; i < kCount; ++i)
    out += F("<boneparent bone=\"%s\" parent=\"%s\"/>\n", kBones[i].name, kBones[kBones[i].parent].name);
  out += "</bonehierarchy>\n<animations>\n";

  const V3 none{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  auto still = [](float) { return V3{0, 0, 0}; };
  auto wave = [](float amplitude, float phase) {
    return [=](float f) { return amplitude * std::sin(2 * kPi * f + phase); };
  };
  out += "<animation name=\"idle\" length=\"2\"><tracks>\n";
  out += Track("Chest", 2, 4, x, still, [](float f) { return 0.04f * std::sin(2 * kPi * f); });
  out += Track("Head", 2, 4, y, still, [](float f) { return 0.12f * std::sin(2 * kPi * f); });
  out += Track("L_Arm", 2, 4, z, still, [](float f) { return -1.2f + 0.05f * std::sin(2 * kPi * f); });
  out += Track("R_Arm", 2, 4, z, still, [](float f) { return 1.2f - 0.05f * std::sin(2 * kPi * f); });
  out += "</tracks></animation>\n";

  out += "<animation name=\"walk\" length=\"1\"><tracks>\n";
  out += Track(
      "Root", 1, 8, y,
      [](float f) {
        return V3{0, 0, 1.2f * f};
      },
      [](float) { return 0.0f; });
  out += Track(
      "Hips", 1, 8, y,
      [](float f) {
        return V3{0, -0.03f * std::fabs(std::cos(2 * kPi * f)), 0};
      },
      wave(0.08f, 0));
  out += Track("L_Thigh", 1, 8, x, still, wave(0.45f, 0));
  out += Track("R_Thigh", 1, 8, x, still, wave(-0.45f, 0));
  out += Track("L_Shin", 1, 8, x, still, [](float f) { return -0.35f * (1 - std::cos(2 * kPi * f)) / 2; });
  out += Track("R_Shin", 1, 8, x, still, [](float f) { return -0.35f * (1 + std::cos(2 * kPi * f)) / 2; });
  out += Track("L_Arm", 1, 8, z, still, [](float) { return -1.2f; });
  out += Track("R_Arm", 1, 8, z, still, [](float) { return 1.2f; });
  out += Track("L_Shoulder", 1, 8, x, still, wave(-0.3f, 0));
  out += Track("R_Shoulder", 1, 8, x, still, wave(0.3f, 0));
  out += "</tracks></animation>\n</animations>\n</skeleton>\n";
  (void)none;
  return out;
}

std::string Events() {
  return "<events>\n<eventkeys animation=\"walk\">\n"
         "<event type=\"footstep_left\"><keyframe time=\"0.25\"><key value=\"1\"/></keyframe></event>\n"
         "<event type=\"footstep_right\"><keyframe time=\"0.75\"><key value=\"1\"/></keyframe></event>\n"
         "</eventkeys>\n</events>\n";
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: figure_maker <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = WriteText(folder + "/figure.xml", Mesh()) &&
                  WriteText(folder + "/figure_skeleton.xml", Skeleton()) &&
                  WriteText(folder + "/figure_event.xml", Events()) &&
                  WriteText(folder + "/figure_subsets.xml", Subsets());
  if (!ok) std::fprintf(stderr, "figure_maker: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
