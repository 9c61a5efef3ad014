/*
 * Saves the zones of a mesh as points and puts them back by position. Write stores each face's
 * centre with its zone, and Read passes every usable point to ApplyHint, which looks for the faces
 * around it. Since no face index is stored, the order of the faces may change between writing and
 * reading.
 */
#include "game/zone_info.h"

#include <cctype>

#include "foundation/geometry.h"
#include "foundation/variant.h"
#include "graphics/mesh.h"

namespace ZoneInfo {

std::string FileNameFor(const std::string& meshFile) {
  const size_t slash = meshFile.find_last_of("/\\");
  const size_t dot = meshFile.rfind('.');
  // A dot before the last slash is part of a folder name: "maps.v2/hall" becomes
  // "maps.v2/hall_zoneinfo.".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return meshFile + "_zoneinfo.";
  std::string ext = meshFile.substr(dot + 1);
  // std::tolower is undefined for negative values other than EOF, which a plain char may hold,
  // hence the cast.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return meshFile.substr(0, dot) + "_zoneinfo." + ext;
}

bool Write(const base::cl_Mesh& mesh, const char* path) {
  base::Variant root;
  root.SetElement("ZoneInfo");
  for (const base::cl_Mesh::Face* face : mesh.faces) {
    base::Variant& hint = root.AppendElement("Hint");
    hint.Attribute("x")->SetFloat(face->center.x);
    hint.Attribute("z")->SetFloat(face->center.z);
    hint.Attribute("zone")->SetInt(static_cast<int32_t>(face->zone));
  }
  return base::Variant::SaveXml(root, path);
}

namespace {

// Accepts integers as well, so x="2" counts like x="2.5". On failure out keeps its value.
bool ReadNumber(const base::Variant& e, const char* name, float& out) {
  const base::Variant* a = e.FindAttribute(name);
  if (!a || !(a->IsFloat() || a->IsInt())) return false;
  out = a->AsFloat();
  return true;
}

}  // namespace

bool Read(base::cl_Mesh& mesh, const char* path) {
  base::Variant root;
  // All of this is checked before the mesh is touched. Once past it the result is true, even if no
  // hint applies.
  if (!path || !base::Variant::LoadXml(root, path) || !root.IsElement()) return false;
  for (int i = 0; i < root.Count(); ++i) {
    const base::Variant* child = root.ChildAt(i);
    if (!child || !child->IsElement()) continue;
    // Text and comments are elements of the tree too; only real elements are hints.
    if (static_cast<const base::dt_element*>(child->Value())->kind != base::dt_element::NodeKind::Element)
      continue;
    float x = 0.0f, z = 0.0f;
    const base::Variant* zone = child->FindAttribute("zone");
    if (!ReadNumber(*child, "x", x) || !ReadNumber(*child, "z", z) || !zone || !zone->IsInt()) continue;
    ApplyHint(mesh, {x, z}, zone->AsInt());
  }
  return true;
}

// The point's second component is z, matching the {p.x, p.z} outline. The loop does not stop at a
// hit, so faces that overlap in XZ all take the zone, whatever their height.
void ApplyHint(base::cl_Mesh& mesh, const Vector2& point, int32_t zone) {
  base::Polygon2D polygon;
  for (base::cl_Mesh::Face* face : mesh.faces) {
    // The polygon is reused, so without clearing it would still hold the previous face's corners.
    polygon.Clear();
    for (int i = 0; i < face->vertices.Count(); ++i) {
      const Vector3& p = face->vertices[i]->position;
      polygon.Add({p.x, p.z});
    }
    if (polygon.Contains(point)) face->zone = static_cast<uint32_t>(zone);
  }
}

}  // namespace ZoneInfo
