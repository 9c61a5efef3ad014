// The scene's project file, its fixed categories, the environment cube and the two
// camera files the walk-mesh element names.
#include <cmath>
#include <cstring>

#include "backend/sys/files.h"
#include "foundation/file_helpers.h"
#include "foundation/packed_tree.h"
#include "foundation/trace.h"
#include "game/nav_geometry.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/virtual_screen.h"
#include "graphics/mesh.h"

// LoadProjectFile adds missing categories in this order. The 14 must equal the number of names: a
// larger size would leave null entries, which IsSceneCategoryName would hand to strcmp.
const char* const kSceneCategoryNames[14] = {
    "HeavenElements", "BackgroundElements", "StageElements", "ForegroundElements", "SpecialFX",
    "EnvironmentMap", "NavMeshes",          "Lights",        "DynamicLight",       "Locators",
    "HotSpots",       "Particles",          "FrontFogElements", "Rain",
};

bool IsSceneCategoryName(const char* text) {
  if (!text) return false;
  for (const char* name : kSceneCategoryNames)
    if (std::strcmp(name, text) == 0) return true;
  return false;
}

// Ends in a slash so that a file name can be added directly: label Harbor gives "Scenes/Harbor/".
base::String cl_Scene::MakeScenePath() const { return base::String("Scenes/") + label.CStr() + "/"; }

// Null comes back only when description is not yet an element, which is why LoadProjectFile makes
// the root before it asks for the categories.
base::Variant* cl_Scene::EnsureCategory(const char* name) {
  if (base::Variant* child = description.FindChild(name)) return child;
  if (!description.IsElement()) return nullptr;
  return &description.AppendElement(name);
}

// Whatever happens, description ends as an element with all fixed categories. A missing file
// counts as a new, empty scene and returns true; a refused name such as "a/b" or a file that does
// not parse returns false.
bool cl_Scene::LoadProjectFile(const char* name) {
  // A scene name is one folder under "Scenes/".
  const bool safe = name && name[0] && !std::strpbrk(name, "/\\:") && std::strcmp(name, ".") != 0 &&
                    std::strcmp(name, "..") != 0;
  label = safe ? name : "";
  m_projectUnreadable = false;
  bool ok = true;
  description.Clear();
  if (!safe) {
    base::Trace("ERROR: scene name \"%s\" is not a folder name under Scenes/", name ? name : "");
    ok = false;
  } else {
    const base::String path = MakeScenePath() + "ProjectFile.xml";
    if (base::FileExists(path.CStr()) && !base::Variant::LoadXml(description, path.CStr())) {
      base::Trace("ERROR: %s does not parse; the scene starts empty and the file is not saved over",
                  path.CStr());
      // Makes SaveProjectFile refuse, so the empty tree built below cannot replace the contents on
      // disk. The next LoadProjectFile resets it.
      m_projectUnreadable = true;
      ok = false;
    }
  }
  if (!description.IsElement()) {
    description.SetElement("Project");
    description.Attribute("name")->SetString(label.CStr());
  }
  for (const char* category : kSceneCategoryNames) EnsureCategory(category);
  return ok;
}

bool cl_Scene::SaveProjectFile() {
  const base::String path = MakeScenePath() + "ProjectFile.xml";
  if (m_projectUnreadable || label.IsEmpty()) {
    base::Trace("ERROR: %s is not written: the file there did not parse when the scene loaded", path.CStr());
    return false;
  }
  // A read-only project file (checked out of version control, say) is made writable,
  // and the editor's user is told so.
  bool readOnly = false;
  // Failing to lift the read-only flag does not end the save; the write below is still tried, and
  // its result decides what is returned.
  if (sys::IsReadOnly(path.CStr(), readOnly) && readOnly) {
    if (base::SetFileReadOnly(path.CStr(), false))
      base::Trace("%s was read-only: it is made writable to save the scene", path.CStr());
    else
      base::Trace("ERROR: %s is read-only and could not be made writable", path.CStr());
  }
  if (!base::Variant::SaveXml(description, path.CStr())) {
    base::Trace("ERROR: cannot write %s", path.CStr());
    return false;
  }
  return true;
}

void cl_Scene::LoadEnvironmentMap(base::Variant& node, const char* name) {
  const base::Variant* category = node.FindChild(name);
  if (!category) return;
  // Stays in force when the category has no file attribute. A missing category returns earlier and
  // leaves environmentMap untouched.
  base::String file = "../EnvCubeDummy";
  category->GetAttributeString("file", file);
  if (!IsSafeSceneFileName(file.CStr(), "environment map")) return;
  environmentMap.LoadFile(file.CStr());
}

void cl_Scene::UpdateViewport() {
  const ScreenRect r = GetScreenToVirtualScale();
  camera.SetViewport(r.left, r.top, r.right, r.bottom);
}

namespace {

// The camera file named by the element's "file", under the scene folder, as a tree;
// false when the name is absent or refused or the file does not parse.
bool LoadCameraFile(const cl_Scene& scene, const base::Variant& node, base::Variant& out, base::String& path) {
  base::String file;
  if (!node.GetAttributeString("file", file) || !IsSafeSceneFileName(file.CStr(), "camera file")) return false;
  // path is filled in before the file is opened, so that callers can name the file in their
  // traces.
  path = scene.MakeScenePath() + file.CStr();
  base::PackedTree tree;
  if (!base::FileExists(path.CStr()) || !base::PackedTree::LoadXml(tree, path.CStr()) || !tree.Root()) return false;
  base::PackedTree::ToVariant(tree.Root(), out);
  return out.IsElement();
}

// fallback is a copy that is overwritten when the attribute is found. A null node, or one without
// the attribute, gives it back unchanged.
float Attr(const base::Variant* node, const char* name, float fallback) {
  if (node) node->GetAttributeFloat(name, fallback);
  return fallback;
}

bool AllFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// Puts back the widest depth range, which stands when there is no walk mesh to narrow it. Call it
// before SceneDepthRange, or it would wipe out that result.
void cl_Scene::SetCameraCommon() {
  UpdateViewport();
  camera.zNear = 0.1f;
  camera.zFar = 10000.0f;
}

// Uses the first node that has a camera. If that one lacks a position, rotation or fov the load
// fails without trying later nodes. The scene's camera is not touched until all values have passed
// the checks.
bool cl_Scene::LoadCameraFromSceneFile(const base::Variant& node) {
  base::Variant tree;
  base::String path;
  if (!LoadCameraFile(*this, node, tree, path)) return false;
  if (std::strcmp(tree.GetName() ? tree.GetName() : "", "scene") != 0) return false;
  const base::Variant* nodes = tree.FindChild("nodes");
  if (!nodes) return false;
  for (int i = 0; i < nodes->Count(); ++i) {
    const base::Variant* n = nodes->ChildAt(i);
    if (!n || !n->IsElement() || std::strcmp(n->GetName() ? n->GetName() : "", "node") != 0) continue;
    const base::Variant* cam = n->FindChild("camera");
    if (!cam) continue;
    const base::Variant* pos = n->FindChild("position");
    const base::Variant* rot = n->FindChild("rotation");
    float fov = 0.0f;
    if (!pos || !rot || !cam->GetAttributeFloat("fov", fov)) return false;
    const Vector3 p(Attr(pos, "x", 0), Attr(pos, "y", 0), Attr(pos, "z", 0));
    const Quaternion q(Attr(rot, "qx", 0), Attr(rot, "qy", 0), Attr(rot, "qz", 0), Attr(rot, "qw", 1.0f));
    if (!AllFinite({p.x, p.y, p.z, q.x, q.y, q.z, q.w, fov})) {
      base::Trace("ERROR: the camera in %s holds values that are not numbers", path.CStr());
      return false;
    }
    SetCameraCommon();
    // The exporter's z runs the other way.
    camera.position = {p.x, p.y, -p.z};
    // Mirroring z reverses turns about x and y but keeps those about z, so x and y change sign
    // here while the position changes only z.
    camera.rotation = {-q.x, -q.y, q.z, q.w};
    // The file's fov is in radians. The two steps scale the tangent of the half angle by 1.3333334
    // and then 0.6345: a fov of 1.0 gives h1 of about 0.630, h2 of about 0.433 and a camera fov of
    // about 0.866.
    const float h1 = std::atan(1.3333334f * std::tan(fov / 2));
    const float h2 = std::atan(0.6345f * std::tan(h1));
    camera.fov = 2 * h2;
    // Starts the view in the middle of the horizontal scroll range.
    SetPan(GetScrollRange().x / 2, 0.0f);
    if (walkMesh) SceneDepthRange(*walkMesh, camera.position, camera.zNear, camera.zFar);
    camera.UpdateProjection();
    return true;
  }
  return false;
}

bool cl_Scene::LoadCameraFromCameraList(const base::Variant& node) {
  base::Variant tree;
  base::String path;
  if (!LoadCameraFile(*this, node, tree, path)) return false;
  if (std::strcmp(tree.GetName() ? tree.GetName() : "", "cameras") != 0) return false;
  const base::Variant* cam = nullptr;
  // Takes the first element child, whatever its name, and ignores any further cameras.
  for (int i = 0; i < tree.Count() && !cam; ++i)
    if (tree.ChildAt(i) && tree.ChildAt(i)->IsElement()) cam = tree.ChildAt(i);
  if (!cam) {
    base::Trace("WARNING: navmesh %s has no camera.", path.CStr());
    return false;
  }
  const base::Variant* pos = cam->FindChild("position");
  const base::Variant* rot = cam->FindChild("rotation");
  const base::Variant* fovNode = cam->FindChild("fov");
  if (!pos || !rot || !fovNode) return false;
  constexpr float kDegree = 0.017453292f;
  const Vector3 p(Attr(pos, "x", 0), Attr(pos, "y", 0), -Attr(pos, "z", 0));
  // This format stores degrees, so the angles are converted to radians, and all three change sign,
  // as does the position's z above.
  const float rx = -Attr(rot, "x", 0) * kDegree, ry = -Attr(rot, "y", 0) * kDegree, rz = -Attr(rot, "z", 0) * kDegree;
  const float horizontal = Attr(fovNode, "horizontal", 0);
  // Written as !(width > 0.0f) so that a width that is not a number is refused along with zero and
  // negative ones; the same goes for the height. The fov below divides by the width.
  if (!AllFinite({p.x, p.y, p.z, rx, ry, rz, horizontal}) || !(width > 0.0f) || !(height > 0.0f)) {
    base::Trace("ERROR: the camera in %s (or the scene's size) holds values that are not usable", path.CStr());
    return false;
  }
  SetCameraCommon();
  camera.position = p;
  camera.rotation = Quaternion::FromEuler(rx, ry, rz);
  // Turns the horizontal angle into the vertical one by the scene's proportions. With 90 degrees
  // at 1600 by 900, the tangent 1 becomes 0.5625, and the fov is about 1.025 radians, or 58.7
  // degrees.
  camera.fov = 2 * std::atan(std::tan(horizontal / 2 * kDegree) * height / width);
  SetPan(GetScrollRange().x / 2, 0.0f);
  if (walkMesh) SceneDepthRange(*walkMesh, camera.position, camera.zNear, camera.zFar);
  // Comes last because the fov and both depth planes have to be final before the projection is
  // built.
  camera.UpdateProjection();
  return true;
}
