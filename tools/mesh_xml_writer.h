// Mesh XML for the tools that make the demo's skinned figures: columns of boxes, one
// per bone, in submeshes with their own vertex pools and bone assignments.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace mesh_xml {

inline std::string F(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string F(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

struct Submesh {
  std::string vertices, faces, bones;
  int count = 0, triangles = 0;

  // Vertex `vertex` moves with `bone` alone, or half with it and half with `lower` when
  // that is not negative.
  void AddCornerBones(int vertex, int bone, int lower) {
    if (lower >= 0) {
      bones +=
          F("<vertexboneassignment vertexindex=\"%d\" boneindex=\"%d\" weight=\"0.5\"/>\n", vertex, bone);
      bones +=
          F("<vertexboneassignment vertexindex=\"%d\" boneindex=\"%d\" weight=\"0.5\"/>\n", vertex, lower);
    } else {
      bones += F("<vertexboneassignment vertexindex=\"%d\" boneindex=\"%d\" weight=\"1\"/>\n", vertex, bone);
    }
  }
  // The six faces of the box whose eight corners were added from `base` on: corners
  // 0-3 round the joint, 4-7 round the tip, bit 0 and bit 1 the two sides.
  void CloseBox(int base) {
    const int quads[6][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7},
                             {2, 0, 4, 6}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& q : quads) {
      faces += F("<face v1=\"%d\" v2=\"%d\" v3=\"%d\"/>\n", base + q[0], base + q[1], base + q[2]);
      faces += F("<face v1=\"%d\" v2=\"%d\" v3=\"%d\"/>\n", base + q[0], base + q[2], base + q[3]);
      triangles += 2;
    }
    count += 8;
  }
};

inline std::string MeshXml(const Submesh* subs, const char* const* materials, int n) {
  std::string out = "<mesh>\n<submeshes>\n";
  for (int m = 0; m < n; ++m) {
    const Submesh& s = subs[m];
    out += F("<submesh material=\"%s\">\n<geometry vertexcount=\"%d\">\n<vertexbuffer>\n", materials[m],
             s.count);
    out += s.vertices + "</vertexbuffer>\n</geometry>\n";
    out += F("<faces count=\"%d\">\n", s.triangles) + s.faces + "</faces>\n";
    out += "<boneassignments>\n" + s.bones + "</boneassignments>\n</submesh>\n";
  }
  return out + "</submeshes>\n</mesh>\n";
}

}  // namespace mesh_xml
