// Makes the demo creature: a swaying column of 30 segments over a chain of 30 bones
// (more than one skin partition holds), a body with colour, gloss and reflection
// maps and a transparent glass crown, written as the XML sources and TGA pictures the
// engine imports; and the locator gizmo's "axis" model: three bars along x, y and z.
//
//   model_maker <folder>                 writes creature.xml, creature_skeleton.xml and
//                                        the pictures body.tga, body_gloss.tga,
//                                        body_ref.tga, glass.tga; axis.xml with its
//                                        pictures axis_x.tga, axis_y.tga, axis_z.tga
//   model_maker --cache <description>    builds the model of a resource description
//                                        file (<Model file=...>) and writes its ".bmo"
//   model_maker --lantern <folder>       writes the keeper's lantern, a handheld actor:
//                                        lantern.xml, lantern_skeleton.xml (one bone,
//                                        "Handle") and lantern.tga
//   model_maker --barrel <folder>        writes the harbour's barrel, a "misc" actor:
//                                        barrel.xml, barrel_skeleton.xml (one bone,
//                                        "Root") and barrel.tga
//   model_maker --buoy <folder>          writes a buoy's sources as an artist hands them
//                                        over, for the editor's "New Character":
//                                        buoy_mesh.xml, buoy_skeleton.xml, the material
//                                        script buoy_material.txt and its pictures
//                                        buoy.tga and buoy_lamp.tga
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/packed_tree.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "tools/mesh_xml_writer.h"
#include "tools/picture_writer.h"

namespace {

using mesh_xml::F;

constexpr int kBones = 30;
constexpr float kStep = 0.08f;  // segment height
constexpr int kGlass = 3;       // top segments of glass

bool WriteText(const std::string& path, const std::string& text) {
  return picture_writer::WriteFile(path, text.data(), text.size());
}

// Segment i is a box round bone i from its joint to the next; the joint ring is
// shared half and half with the bone below, so the column bends smoothly.
std::string Mesh() {
  mesh_xml::Submesh subs[2];
  const char* materials[2] = {"Body", "Glass"};
  for (int i = 0; i < kBones; ++i) {
    mesh_xml::Submesh& s = subs[i >= kBones - kGlass ? 1 : 0];
    const float y0 = float(i) * kStep, y1 = y0 + kStep;
    const float half = 0.12f - 0.002f * float(i);
    const int base = s.count;
    for (int k = 0; k < 8; ++k) {
      const float dx = (k & 1) ? half : -half, dz = (k & 2) ? half : -half;
      const float y = k < 4 ? y0 : y1;
      const float len = std::sqrt(dx * dx + dz * dz);
      s.vertices +=
          F("<vertex><position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><normal x=\"%.4f\" y=\"0\" z=\"%.4f\"/>"
            "<texcoord u=\"%d\" v=\"%.4f\"/></vertex>\n",
            dx, y, dz, dx / len, dz / len, k & 1, y / (kStep * kBones));
      s.AddCornerBones(base + k, i, k < 4 && i > 0 ? i - 1 : -1);
    }
    s.CloseBox(base);
  }
  return mesh_xml::MeshXml(subs, materials, 2);
}

std::string Skeleton() {
  std::string out = "<skeleton>\n<bones>\n";
  for (int i = 0; i < kBones; ++i)
    out +=
        F("<bone id=\"%d\" name=\"Segment%02d\"><position x=\"0\" y=\"%.4f\" z=\"0\"/><rotation "
          "angle=\"0\"><axis "
          "x=\"0\" y=\"1\" z=\"0\"/></rotation></bone>\n",
          i, i, i ? kStep : 0.0f);
  out += "</bones>\n<bonehierarchy>\n";
  for (int i = 1; i < kBones; ++i)
    out += F("<boneparent bone=\"Segment%02d\" parent=\"Segment%02d\"/>\n", i, i - 1);
  out += "</bonehierarchy>\n<animations>\n<animation name=\"sway\" length=\"2\"><tracks>\n";
  for (int i = 1; i < kBones; ++i) {
    out += F("<track bone=\"Segment%02d\"><keyframes>\n", i);
    for (int k = 0; k <= 8; ++k) {
      const float t = 2.0f * float(k) / 8.0f;
      const float angle = 0.05f * std::sin(3.14159265f * t + 0.2f * float(i));
      out += F(
          "<keyframe time=\"%.4f\"><translate x=\"0\" y=\"0\" z=\"0\"/><rotate angle=\"%.4f\"><axis x=\"0\" "
          "y=\"0\" z=\"1\"/></rotate></keyframe>\n",
          t, angle);
    }
    out += "</keyframes></track>\n";
  }
  return out + "</tracks></animation>\n</animations>\n</skeleton>\n";
}

// Three bars of 25 units from the origin along x, y and z, one submesh each (materials
// "AxisX", "AxisY", "AxisZ"), for the locator gizmo; no bones.
std::string Axis() {
  mesh_xml::Submesh subs[3];
  const char* materials[3] = {"AxisX", "AxisY", "AxisZ"};
  for (int a = 0; a < 3; ++a) {
    mesh_xml::Submesh& s = subs[a];
    for (int k = 0; k < 8; ++k) {
      float p[3] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, 0.0f};
      const float along = k < 4 ? 0.0f : 25.0f;
      // Corners 0-3 round the start, 4-7 round the tip, across the other two axes.
      float v[3];
      v[a] = along;
      v[(a + 1) % 3] = p[0];
      v[(a + 2) % 3] = p[1];
      s.vertices += F("<vertex><position x=\"%.1f\" y=\"%.1f\" z=\"%.1f\"/><normal x=\"0\" y=\"1\" z=\"0\"/>"
                      "<texcoord u=\"%d\" v=\"%d\"/></vertex>\n",
                      v[0], v[1], v[2], k & 1, k < 4 ? 0 : 1);
    }
    s.CloseBox(0);
  }
  return mesh_xml::MeshXml(subs, materials, 3);
}

// A box from (x0, y0, z0) to (x1, y1, z1) on bone 0, its texture rows v0 to v1.
void LanternBox(mesh_xml::Submesh& s, float half, float y0, float y1, float v0, float v1) {
  const int base = s.count;
  for (int k = 0; k < 8; ++k) {
    const float x = (k & 1) ? half : -half, z = (k & 2) ? half : -half, y = k < 4 ? y0 : y1;
    s.vertices += F("<vertex><position x=\"%.2f\" y=\"%.2f\" z=\"%.2f\"/><normal x=\"%.3f\" y=\"0\" "
                    "z=\"%.3f\"/><texcoord u=\"%d\" v=\"%.2f\"/></vertex>\n",
                    x, y, z, x > 0 ? 0.707f : -0.707f, z > 0 ? 0.707f : -0.707f, k & 1, k < 4 ? v0 : v1);
    s.AddCornerBones(base + k, 0, -1);
  }
  s.CloseBox(base);
}

// The lantern hangs below the hand's bone: a glowing body under a dark cap and ring.
std::string LanternMesh() {
  mesh_xml::Submesh body;
  const char* materials[1] = {"Lantern"};
  LanternBox(body, 1.0f, -4.0f, 0.0f, 0.0f, 0.2f);     // the ring it hangs by
  LanternBox(body, 4.0f, -7.0f, -4.0f, 0.0f, 0.2f);    // the cap
  LanternBox(body, 3.5f, -19.0f, -7.0f, 0.3f, 0.9f);   // the glass with its flame
  LanternBox(body, 4.0f, -21.0f, -19.0f, 0.0f, 0.2f);  // the foot
  return mesh_xml::MeshXml(&body, materials, 1);
}

std::string OneBoneSkeleton(const char* bone) {
  return F("<skeleton>\n<bones>\n<bone id=\"0\" name=\"%s\"><position x=\"0\" y=\"0\" z=\"0\"/>"
           "<rotation angle=\"0\"><axis x=\"0\" y=\"1\" z=\"0\"/></rotation></bone>\n</bones>\n"
           "<bonehierarchy>\n</bonehierarchy>\n<animations>\n</animations>\n</skeleton>\n",
           bone);
}

bool MakeLantern(const std::string& dir) {
  return WriteText(dir + "/lantern.xml", LanternMesh()) &&
         WriteText(dir + "/lantern_skeleton.xml", OneBoneSkeleton("Handle")) &&
         picture_writer::WriteTga(dir + "/lantern.tga", 16, 16, [](int x, int y) {
           // Dark iron in the top rows, warm glass below with a bright flame in the middle.
           if (y < 4) return 0xFF2A2622u;
           const int dx = x - 8, dy = y - 9;
           return dx * dx + dy * dy < 10 ? 0xFFFFF0A0u : 0xFFE0A040u;
         });
}

// The barrel stands on the ground: hoops at foot and head, a fuller belly between.
std::string BarrelMesh() {
  mesh_xml::Submesh body;
  const char* materials[1] = {"Barrel"};
  LanternBox(body, 17.0f, 0.0f, 5.0f, 0.0f, 0.1f);
  LanternBox(body, 20.0f, 5.0f, 55.0f, 0.1f, 0.9f);
  LanternBox(body, 17.0f, 55.0f, 60.0f, 0.9f, 1.0f);
  return mesh_xml::MeshXml(&body, materials, 1);
}

bool MakeBarrel(const std::string& dir) {
  return WriteText(dir + "/barrel.xml", BarrelMesh()) &&
         WriteText(dir + "/barrel_skeleton.xml", OneBoneSkeleton("Root")) &&
         picture_writer::WriteTga(dir + "/barrel.tga", 16, 16, [](int x, int y) {
           // Dark iron hoops in the top and bottom rows, staves with dark joints between.
           if (y < 2 || y > 13) return 0xFF303030u;
           return (x % 4 == 0) ? 0xFF5A3A1Eu : 0xFF8A5A2Eu;
         });
}

// A float with a pole and a lamp on top; the lamp's material is blended.
std::string BuoyMesh() {
  mesh_xml::Submesh subs[2];
  const char* materials[2] = {"BuoyFloat", "BuoyLamp"};
  LanternBox(subs[0], 12.0f, 0.0f, 18.0f, 0.0f, 0.6f);
  LanternBox(subs[0], 2.0f, 18.0f, 40.0f, 0.6f, 1.0f);
  LanternBox(subs[1], 4.0f, 40.0f, 48.0f, 0.0f, 1.0f);
  return mesh_xml::MeshXml(subs, materials, 2);
}

const char* const kBuoyMaterials =
    "// Materials of the buoy, one block each.\n"
    "material BuoyFloat\n"
    "{\n"
    "  texture buoy.tga\n"
    "}\n"
    "material BuoyLamp\n"
    "{\n"
    "  scene_blend alpha_blend\n"
    "  texture buoy_lamp.tga\n"
    "}\n";

bool MakeBuoy(const std::string& dir) {
  return WriteText(dir + "/buoy_mesh.xml", BuoyMesh()) &&
         WriteText(dir + "/buoy_skeleton.xml", OneBoneSkeleton("Root")) &&
         WriteText(dir + "/buoy_material.txt", kBuoyMaterials) &&
         picture_writer::WriteTga(dir + "/buoy.tga", 16, 16,
                                  [](int, int y) { return (y / 4) % 2 ? 0xFFF0F0F0u : 0xFFC02020u; }) &&
         picture_writer::WriteTga(dir + "/buoy_lamp.tga", 8, 8, [](int x, int y) {
           const int dx = x - 4, dy = y - 4;
           return dx * dx + dy * dy < 6 ? 0xE0FFF0A0u : 0x60FFD040u;
         });
}

bool MakeSources(const std::string& dir) {
  bool ok = WriteText(dir + "/creature.xml", Mesh()) && WriteText(dir + "/creature_skeleton.xml", Skeleton());
  ok = ok && picture_writer::WriteTga(dir + "/body.tga", 32, 32, [](int x, int y) {
         return ((x / 4 + y / 8) & 1) ? 0xFF3A7A5Au : 0xFF6AB08Au;
       });
  ok = ok && picture_writer::WriteTga(dir + "/body_gloss.tga", 16, 16, [](int, int y) {
         const uint32_t v = uint32_t(64 + 12 * y);
         return 0xFF000000u | v << 16 | v << 8 | v;
       });
  ok = ok && picture_writer::WriteTga(dir + "/body_ref.tga", 16, 16, [](int, int) { return 0xFF404040u; });
  ok = ok && picture_writer::WriteTga(dir + "/glass.tga", 16, 16,
                                      [](int x, int y) { return ((x + y) & 4) ? 0x80A0D0FFu : 0x60C0E0FFu; });
  ok = ok && WriteText(dir + "/axis.xml", Axis());
  const uint32_t axisColours[3] = {0xFFE04040u, 0xFF40E040u, 0xFF4060E0u};
  const char* axisNames[3] = {"/axis_x.tga", "/axis_y.tga", "/axis_z.tga"};
  for (int a = 0; a < 3 && ok; ++a)
    ok = picture_writer::WriteTga(dir + axisNames[a], 4, 4, [&](int, int) { return axisColours[a]; });
  return ok;
}

// Builds the model of the first <Model> of a description file and writes its cache
// as a load would (beside the source).
int BuildCache(const char* description) {
  base::RegisterMeshImporters();
  base::File in;
  base::String text;
  if (!in.Open(description, base::File::READING) || !in.ReadAll(text)) {
    std::fprintf(stderr, "model_maker: cannot read %s\n", description);
    return 1;
  }
  in.Close();
  base::PackedTree tree;
  if (!tree.ScanXml(text.CStr(), size_t(text.Length()))) {
    std::fprintf(stderr, "model_maker: %s is not XML\n", description);
    return 1;
  }
  gfx::cl_Model model;
  if (!model.Load(tree.Root(), nullptr)) {
    std::fprintf(stderr, "model_maker: the model did not build\n");
    return 1;
  }
  std::printf("%zu parts, %u vertices, %u indices\n", model.parts.size(), model.vertices.GetCount(),
              model.indices.GetCount());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--cache") return BuildCache(argv[2]);
  const struct {
    const char* option;
    bool (*make)(const std::string&);
  } props[] = {{"--lantern", &MakeLantern}, {"--barrel", &MakeBarrel}, {"--buoy", &MakeBuoy}};
  for (const auto& prop : props) {
    if (argc != 3 || std::string(argv[1]) != prop.option) continue;
    if (prop.make(argv[2])) return 0;
    std::fprintf(stderr, "model_maker: cannot write into %s\n", argv[2]);
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: model_maker <folder> | model_maker --cache <description.xml> | model_maker "
                 "--lantern|--barrel|--buoy <folder>\n");
    return 2;
  }
  if (!MakeSources(argv[1])) {
    std::fprintf(stderr, "model_maker: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
