// The compiled scene file "Data/<label>.dat": one container (version 0x10003 and its
// complete flag) holding the scene's description and everything loaded from it, in
// twenty sections that are read front to back in one pass. The editor and
// tools/scene_compiler write it; the game reads it before it tries the XML.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/resource.h"
#include "foundation/trace.h"
#include "game/data_file_writer.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "graphics/image_fx_water.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"

using namespace scene_io;

namespace {

// The fewest bytes each kind of entry takes, so that a count can be checked against
// the bytes left before anything is made for it.
constexpr uint64_t kMinMeshBody = 24;      // name, flags, mode and three counts
constexpr uint64_t kMinLocatorBody = 48;   // label, reserved, rotation, position, radius, angle, area
constexpr uint64_t kMinHotSpotBody = 8;    // label, area
constexpr uint64_t kMinLightBody = 32;     // label, type, direction, range, colour, map count
constexpr uint64_t kMinParticleBody = 28;  // label, position, sorting, file name, identifier
constexpr uint64_t kMinLayerEntry = 48;    // type name, then label, ysort, rectangle, bounds, path

constexpr int kCameraWords = 34;  // after the reserved word: 35 words, 140 bytes

// The camera's state in the order of the camera block: rotation (x, y, z, w),
// position, viewport, centre, near, far, field of view, aspect, zoom, projection.
std::array<float*, kCameraWords> CameraWords(base::cl_Camera& c) {
  std::array<float*, kCameraWords> words = {
      &c.rotation.x, &c.rotation.y, &c.rotation.z, &c.rotation.w, &c.position.x, &c.position.y,
      &c.position.z, &c.x0,         &c.y0,         &c.x1,         &c.y1,         &c.centre.x,
      &c.centre.y,   &c.zNear,      &c.zFar,       &c.fov,        &c.aspect,     &c.zoom,
  };
  for (int i = 0; i < 16; ++i) words[size_t(18 + i)] = &c.projection.m[i / 4][i % 4];
  return words;
}

bool WriteCamera(base::File& file, base::cl_Camera& camera) {
  bool ok = WriteU32(file, 0);
  for (float* word : CameraWords(camera)) ok = ok && WriteF32(file, *word);
  return ok;
}

bool ReadCamera(base::File& file, base::cl_Camera& camera) {
  uint32_t reserved = 0;
  if (!Fits(file, 1, 4 + 4 * kCameraWords) || !ReadU32(file, reserved)) return false;
  base::cl_Camera read = camera;
  for (float* word : CameraWords(read))
    if (!ReadF32(file, *word)) return false;
  // Viewport, centre, aspect and projection are made again after reading; what the
  // camera keeps must be numbers.
  for (float v : {read.rotation.x, read.rotation.y, read.rotation.z, read.rotation.w, read.position.x,
                  read.position.y, read.position.z, read.zNear, read.zFar, read.fov, read.zoom})
    if (!std::isfinite(v)) {
      base::Trace("ERROR: the camera of a compiled scene holds values that are not numbers");
      return false;
    }
  camera = read;
  return true;
}

// A count read from the file; negative counts hold nothing, larger ones than the bytes
// left can hold are damage.
bool ReadCount(base::File& file, uint64_t minBody, const char* what, int32_t& count) {
  if (!ReadI32(file, count)) return false;
  if (count < 0) count = 0;
  if (!Fits(file, uint64_t(count), minBody)) {
    base::Trace("ERROR: a compiled scene promises %d %s that its file does not hold", count, what);
    return false;
  }
  return true;
}

bool ReadLayers(cl_Scene& scene, base::File& file, LayerList& list) {
  int32_t count = 0;
  if (!ReadCount(file, kMinLayerEntry, "layers", count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    base::String typeName;
    if (!ReadString(file, typeName)) return false;
    std::unique_ptr<cl_Layer> layer(scene.CreateLayer(typeName.CStr()));
    if (!layer->ReadBinary(file)) return false;
    list.push_back(std::move(layer));
  }
  return true;
}

template <class T>
bool WriteRecords(base::File& file, const SceneList<T>& list) {
  bool ok = WriteU32(file, uint32_t(list.size()));
  for (const auto& record : list) ok = ok && record->Write(file);
  return ok;
}

template <class T>
bool ReadRecords(cl_Scene& scene, base::File& file, SceneList<T>& list, uint64_t minBody, const char* what) {
  list.clear();
  int32_t count = 0;
  if (!ReadCount(file, minBody, what, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Records that find files or draw through the scene know it before they read.
    if constexpr (std::is_constructible_v<T, cl_Scene*>)
      list.push_back(std::make_unique<T>(&scene));
    else
      list.push_back(std::make_unique<T>());
    if (!list.back()->Read(file)) return false;
  }
  return true;
}

bool ReadMeshes(cl_Scene& scene, base::File& file) {
  int32_t count = 0;
  if (!ReadCount(file, kMinMeshBody, "walk meshes", count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto mesh = std::make_unique<base::cl_Mesh>();
    if (!mesh->ReadCache(file)) return false;
    if (i == 0) {
      scene.walkMesh = mesh.release();
      scene.navMesh = cl_NavMesh::Create(*scene.walkMesh, 0);
    } else {
      base::Trace(
          "WARNING: more than one navmesh in scene. Remove the other navmeshes and recompile scene!!!\n");
    }
  }
  return true;
}

// Everything a compiled read may have changed, back to what the scene held before it,
// so that the XML route starts on an empty scene.
struct SceneSettings {
  explicit SceneSettings(const cl_Scene& s)
      : camera(s.camera),
        width(s.width),
        height(s.height),
        exposure(s.exposure),
        characterScale(s.characterScale),
        groundFogWeight(s.groundFogWeight),
        groundFogHeight(s.groundFogHeight),
        clampLightWidth(s.clampLightWidth),
        clampLightHeight(s.clampLightHeight),
        viewX(s.viewX),
        viewY(s.viewY),
        hasDynamicLights(s.hasDynamicLights),
        label(s.label) {}

  void RestoreEmpty(cl_Scene& s) const {
    s.description.Clear();
    delete s.navMesh;
    s.navMesh = nullptr;
    delete s.walkMesh;
    s.walkMesh = nullptr;
    s.locators.clear();
    s.hotSpots.clear();
    s.lights.clear();
    s.particles.clear();
    for (LayerList* list : {&s.heavenElements, &s.backgroundElements, &s.stageElements, &s.foregroundElements,
                            &s.specialFx, &s.frontFogElements, &s.rain, &s.dynamicLight})
      list->clear();
    s.environmentMap.ReleaseTexture();
    delete s.waterFx;
    s.waterFx = nullptr;
    s.camera = camera;
    s.width = width, s.height = height;
    s.exposure = exposure, s.characterScale = characterScale;
    s.groundFogWeight = groundFogWeight, s.groundFogHeight = groundFogHeight;
    s.clampLightWidth = clampLightWidth, s.clampLightHeight = clampLightHeight;
    s.viewX = viewX, s.viewY = viewY;
    s.hasDynamicLights = hasDynamicLights;
    s.label = label;
  }

  base::cl_Camera camera;
  float width, height, exposure, characterScale;
  float groundFogWeight, groundFogHeight, clampLightWidth, clampLightHeight;
  float viewX, viewY;
  bool hasDynamicLights;
  base::String label;
};

}  // namespace

base::String cl_Scene::MakeDatPath(const char* label) {
  return base::String("Data/") + (label ? label : "") + ".dat";
}

bool cl_Scene::IsPlainSceneName(const char* name) {
  if (!name || !name[0] || name[0] == '.') return false;
  size_t length = 0;
  for (const char* c = name; *c; ++c, ++length) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '_' || *c == '-' || *c == '.';
    if (!plain || length >= 128) return false;
  }
  return true;
}

// ---- writing ------------------------------------------------------------------------

bool cl_Scene::ExportDat() {
  const base::String path = MakeDatPath(label.CStr());
  if (!IsPlainSceneName(label.CStr())) {
    base::Trace("ERROR: scene \"%s\" is not a plain name; not compiled", label.CStr());
    return false;
  }
  DataFileWriter out;
  if (!out.Open(path.CStr(), kCompiledVersion)) {
    base::Trace("cannot write %s\n", path.CStr());
    return false;
  }
  // Not lazy: every category goes into the file whatever the developer settings say.
  LoadXml(false);
  if (!WriteCompiled(out.File()) || !out.Commit()) {
    out.Abort();
    base::Trace("cannot write %s\n", out.GetTarget().c_str());
    return false;
  }
  return true;
}

bool cl_Scene::WriteCompiled(base::File& file) {
  bool ok = WriteString(file, label) && description.SavePacked(file);
  ok = ok && WriteF32(file, width) && WriteF32(file, height) && WriteCamera(file, camera);
  ok = ok && WriteU32(file, walkMesh ? 1 : 0) && (!walkMesh || walkMesh->WriteCache(file));
  ok = ok && WriteRecords(file, locators) && WriteRecords(file, hotSpots) && WriteRecords(file, lights) &&
       WriteRecords(file, particles);
  ok = ok && cl_Scene::WriteLayerList(file, heavenElements) &&
       cl_Scene::WriteLayerList(file, backgroundElements) &&
       cl_Scene::WriteLayerList(file, foregroundElements);
  ok = ok && WriteF32(file, exposure) && WriteF32(file, characterScale);
  for (const LayerList* list : {&specialFx, &frontFogElements, &rain, &dynamicLight, &stageElements})
    ok = ok && cl_Scene::WriteLayerList(file, *list);
  return ok && environmentMap.WriteCache(file);
}

// ---- reading ------------------------------------------------------------------------

bool cl_Scene::OpenCompiled(const char* name) {
  if (!IsPlainSceneName(name)) {
    base::Trace("ERROR: scene \"%s\" is not a plain name; no compiled scene read", name ? name : "");
    return false;
  }
  const base::String path = MakeDatPath(name);
  base::File file;
  const base::String opened =
      base::OpenCompleteContainer(file, path.CStr(), base::File::READING, kCompiledVersion);
  if (opened.IsEmpty()) return false;
  const SceneSettings before(*this);
  bool ok = ReadCompiled(file);
  file.Close();
  if (!ok) {
    base::Trace("Compiled scene %s is damaged; the scene's XML is used\n", opened.CStr());
  } else if (!(label == name)) {
    base::Trace("Compiled scene %s holds the scene \"%s\"; the scene's XML is used\n", opened.CStr(),
                label.CStr());
    ok = false;
  }
  if (!ok) before.RestoreEmpty(*this);
  return ok;
}

bool cl_Scene::ReadCompiled(base::File& file) {
  // A label names the scene's folder and files: only a plain one (or none) is taken.
  if (!ReadString(file, label) || (!label.IsEmpty() && !IsPlainSceneName(label.CStr())) ||
      !description.LoadPacked(file))
    return false;
  if (!ReadF32(file, width) || !ReadF32(file, height) || !std::isfinite(width) || !std::isfinite(height) ||
      !ReadCamera(file, camera))
    return false;
  // The file's viewport was the exporter's screen; this one is the current screen's.
  UpdateViewport();
  camera.UpdateProjection();

  delete navMesh;
  navMesh = nullptr;
  delete walkMesh;
  walkMesh = nullptr;
  if (!ReadMeshes(*this, file)) return false;
  if (!ReadRecords(*this, file, locators, kMinLocatorBody, "locators") ||
      !ReadRecords(*this, file, hotSpots, kMinHotSpotBody, "hotspots") ||
      !ReadRecords(*this, file, lights, kMinLightBody, "lights") ||
      !ReadRecords(*this, file, particles, kMinParticleBody, "particles"))
    return false;
  // A fresh scene has empty lists; a used one starts them again.
  for (LayerList* list : {&heavenElements, &backgroundElements, &foregroundElements, &specialFx,
                          &frontFogElements, &rain, &dynamicLight, &stageElements})
    list->clear();
  for (LayerList* list : {&heavenElements, &backgroundElements, &foregroundElements})
    if (!ReadLayers(*this, file, *list)) return false;
  if (!ReadF32(file, exposure) || !ReadF32(file, characterScale)) return false;
  for (LayerList* list : {&specialFx, &frontFogElements, &rain, &dynamicLight, &stageElements})
    if (!ReadLayers(*this, file, *list)) return false;
  if (!environmentMap.ReadCache(file)) return false;

  for (auto& particle : particles) particle->scene = this;
  hasDynamicLights = !dynamicLight.empty();
  if (FindSpecialFx("watermap")) {
    InitWaterFx();
  } else {
    delete waterFx;
    waterFx = nullptr;
  }
  ApplyFogAndClampLight();
  // The XML route starts the view in the middle of the scroll range when the walk mesh
  // brings the camera; the file keeps no view, so it starts there too.
  if (const base::Variant* meshes = description.FindChild("NavMeshes"))
    for (int i = 0; i < meshes->Count(); ++i)
      if (const base::Variant* child = meshes->ChildAt(i); child && child->IsElement()) {
        SetPan(GetScrollRange().x / 2, 0.0f);
        break;
      }
  return true;
}

void cl_Scene::ApplyFogAndClampLight() {
  groundFogHeight = 175.0f, groundFogWeight = 1.0f, clampLightHeight = 0.0f, clampLightWidth = 10000.0f;
  description.GetAttributeFloat("GroundFogHeight", groundFogHeight);
  description.GetAttributeFloat("GroundFogWeight", groundFogWeight);
  description.GetAttributeFloat("ClampLightHeight", clampLightHeight);
  description.GetAttributeFloat("ClampLightWidth", clampLightWidth);
  grSetGroundFog(groundFogHeight, groundFogWeight);
  grSetClampLightSize(clampLightHeight, clampLightWidth);
}

// ---- the game's load ----------------------------------------------------------------

bool cl_Scene::LoadCompiledOrXml(const char* name) {
  if (!IsPlainSceneName(name)) {
    base::Trace("ERROR: scene \"%s\" is not a plain name; not loaded", name ? name : "");
    return false;
  }
  if (OpenCompiled(name)) return true;
  const base::String project = base::String("Scenes/") + name + "/ProjectFile.xml";
  if (!base::FileExists(project.CStr())) {
    base::Trace("ERROR: scene %s has neither %s nor %s; not loaded", name, MakeDatPath(name).CStr(),
                project.CStr());
    return false;
  }
  if (!LoadProjectFile(name)) return false;
  LoadXml(true);
  return true;
}
