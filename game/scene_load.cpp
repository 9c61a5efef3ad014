// Building a scene's content from its description tree, the layer factory, and the
// operations that add, replace, remove and reorder elements in the lists and the tree
// together.
#include <cstring>
#include <utility>

#include "foundation/trace.h"
#include "game/game_options.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/scene_layer_kinds.h"
#include "game/video_layer.h"
#include "game/zone_info.h"
#include "graphics/image_fx_water.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"

namespace {

// Type name to layer kind; every other name is a plain layer.
struct LayerKindRow {
  const char* typeName;
  // Hands back a fresh object that the caller owns. The lambdas in the table capture nothing,
  // which is what lets them convert to this plain function pointer.
  cl_Layer* (*make)(cl_Scene* scene);
};
const LayerKindRow kLayerKinds[] = {
    {"VideoLayer", [](cl_Scene* s) -> cl_Layer* { return new cl_VideoLayer(s); }},
    {"TextureStripLayer", [](cl_Scene* s) -> cl_Layer* { return new cl_TextureStripLayer(s); }},
    {"ScrollingLayer", [](cl_Scene* s) -> cl_Layer* { return new cl_ScrollingLayer(s); }},
    {"RainLayer", [](cl_Scene* s) -> cl_Layer* { return new cl_RainLayer(s); }},
    {"DynLightLayer", [](cl_Scene* s) -> cl_Layer* { return new cl_DynLightLayer(s); }},
};

// The layer categories: the list, whether its layers may store compressed images,
// and whether a lazy load skips it.
struct LayerCategoryRow {
  const char* name;
  // A pointer to member rather than to a list, so one constant table serves every scene:
  // this->*row->list picks the list of the scene at hand.
  LayerList cl_Scene::*list;
  bool compress;
  // Takes effect only when the load is lazy and g_Editor_LazyCompile is set too; LoadXml combines
  // the two into its skip flag.
  bool lazySkip;
};
const LayerCategoryRow kLayerCategories[] = {
    {"HeavenElements", &cl_Scene::heavenElements, true, true},
    {"BackgroundElements", &cl_Scene::backgroundElements, false, false},
    {"SpecialFX", &cl_Scene::specialFx, true, true},
    {"Rain", &cl_Scene::rain, false, false},
    {"DynamicLight", &cl_Scene::dynamicLight, false, false},
    {"FrontFogElements", &cl_Scene::frontFogElements, false, false},
    {"StageElements", &cl_Scene::stageElements, true, false},
    {"ForegroundElements", &cl_Scene::foregroundElements, true, true},
};

// The name must match exactly, case included. Null is returned for a name with no layer list, and
// AddElement and UpdateElement use that to go on to the record categories.
const LayerCategoryRow* FindLayerCategory(const char* name) {
  for (const auto& row : kLayerCategories)
    if (name && std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

// A null first argument matches nothing, but the second must be a real string because it goes to
// strcmp unchecked. Callers put the literal or table name second.
bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Gives an empty string, not null, when the attribute is missing or has no text, so callers can
// compare the result at once. The pointer may lie inside the node, so it should not be kept after
// the node changes.
const char* LabelOf(const base::Variant& node) {
  const base::Variant* a = node.FindAttribute("label");
  const char* text = a ? a->AsCString() : nullptr;
  return text ? text : "";
}

// Record types whose constructor takes the scene get it, the rest are default-constructed. The
// choice is made at compile time, so a new record type needs no entry here.
template <class T>
T* MakeRecord(cl_Scene* scene) {
  if constexpr (std::is_constructible_v<T, cl_Scene*>)
    return new T(scene);
  else
    return new T;
}

// The record joins the end of the list only if ReadXml accepts the node; otherwise the unique_ptr
// destroys it and the list stays as it was.
template <class T>
void AddRecord(cl_Scene* scene, const base::Variant& node, SceneList<T>& list) {
  std::unique_ptr<T> record(MakeRecord<T>(scene));
  if (record->ReadXml(node, false, false)) list.push_back(std::move(record));
}

template <class T>
void TraceLabels(const SceneList<T>& list) {
  for (const auto& e : list)
    if (!e->label.IsEmpty()) base::Trace("  %s", e->label.CStr());
}

// Swaps the first record with the node's label for one newly built from the node, in the same
// place. With no match the list is left alone and nothing is added. Pointers to the old record die
// here, so other code must look it up again by label.
template <class T>
void ReplaceRecord(cl_Scene* scene, const base::Variant& node, SceneList<T>& list) {
  const char* label = LabelOf(node);
  TraceLabels(list);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!((*it)->label == label)) continue;
    // erase returns the position after the removed record, and inserting before it keeps the
    // order: replacing b in a, b, c leaves next at c, and the new b lands between a and c. The old
    // record is gone before the new one is read, so a node that ReadXml rejects leaves the list
    // one shorter.
    auto next = list.erase(it);
    std::unique_ptr<T> record(MakeRecord<T>(scene));
    if (record->ReadXml(node, false, false)) list.insert(next, std::move(record));
    TraceLabels(list);
    return;
  }
}

// Moves the first match one place, toward the list's beginning when towardFront is set: b in a, b,
// c gives b, a, c, or a, c, b the other way. An element already at that end stays put. Only the
// owning pointers are swapped, so the objects keep their addresses.
template <class T>
void MoveByLabel(SceneList<T>& list, const char* label, bool towardFront) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!((*it)->label == label)) continue;
    if (towardFront) {
      if (it != list.begin()) std::iter_swap(it, std::prev(it));
    } else if (std::next(it) != list.end()) {
      std::iter_swap(it, std::next(it));
    }
    return;
  }
}

// The record categories: what each element operation does with the category's list.
struct RecordCategoryRow {
  const char* name;
  void (*add)(cl_Scene& scene, const base::Variant& node);
  void (*replace)(cl_Scene& scene, const base::Variant& node);
  bool (*remove)(cl_Scene& scene, const char* label);
  void (*move)(cl_Scene& scene, const char* label, bool towardFront);
};

// The list is a template argument, not a function argument, so the lambdas need no capture and
// convert to the row's function pointers. Each row thus reaches its own list through whatever
// scene it is given.
template <class T, SceneList<T> cl_Scene::*List>
RecordCategoryRow RecordRow(const char* name) {
  return {name, [](cl_Scene& s, const base::Variant& n) { AddRecord(&s, n, s.*List); },
          [](cl_Scene& s, const base::Variant& n) { ReplaceRecord(&s, n, s.*List); },
          [](cl_Scene& s, const char* l) { return RemoveFirstWithLabel(s.*List, l); },
          [](cl_Scene& s, const char* l, bool f) { MoveByLabel(s.*List, l, f); }};
}

const RecordCategoryRow kRecordCategories[] = {
    RecordRow<SceneLight, &cl_Scene::lights>("Lights"),
    RecordRow<SceneLocator, &cl_Scene::locators>("Locators"),
    RecordRow<SceneParticle, &cl_Scene::particles>("Particles"),
    RecordRow<SceneHotSpot, &cl_Scene::hotSpots>("HotSpots"),
};

const RecordCategoryRow* FindRecordCategory(const char* name) {
  for (const auto& row : kRecordCategories)
    if (Is(name, row.name)) return &row;
  return nullptr;
}

// Clears first, so a category absent from the tree leaves an empty list and not the records of an
// earlier load. Children that are not elements are passed over.
template <class T>
void LoadRecords(cl_Scene* scene, const char* category, SceneList<T>& list) {
  list.clear();
  const base::Variant* node = scene->description.FindChild(category);
  if (!node) return;
  for (int i = 0; i < node->Count(); ++i)
    if (const base::Variant* child = node->ChildAt(i); child && child->IsElement()) AddRecord(scene, *child, list);
}

}  // namespace

// Never returns null: a name without a row, the empty string included, gives a plain cl_Layer. The
// caller owns the result and has to fill it through ReadXml.
cl_Layer* cl_Scene::CreateLayer(const char* typeName) {
  for (const auto& kind : kLayerKinds)
    if (Is(typeName, kind.typeName)) return kind.make(this);
  return new cl_Layer(this);
}

// A null node is allowed and reads as an empty one into a plain layer. The unique_ptr keeps
// ownership until AppendUnique reports success, so a layer that is not read or not accepted by the
// list is destroyed here.
void cl_Scene::AddLayerFromXml(const base::Variant* node, LayerList& list, bool lazy, bool compress) {
  const char* typeName = node ? node->GetName() : nullptr;
  std::unique_ptr<cl_Layer> layer(CreateLayer(typeName ? typeName : ""));
  static const base::Variant kEmpty;
  if (layer->ReadXml(node ? *node : kEmpty, lazy, compress) && AppendUnique(list, layer.get())) layer.release();
}

void cl_Scene::LoadLayerCategory(const char* category, LayerList& list, bool lazy, bool compress) {
  list.clear();
  const base::Variant* node = description.FindChild(category);
  if (!node) return;
  for (int i = 0; i < node->Count(); ++i)
    if (const base::Variant* child = node->ChildAt(i); child && child->IsElement())
      AddLayerFromXml(child, list, lazy, compress);
}

// These pass-throughs give other code access to the record templates, which are visible only in
// this source file. The caller names the list, so nothing ties them to the scene's own member
// lists.
void cl_Scene::AddLight(const base::Variant& node, SceneList<SceneLight>& list) { AddRecord(this, node, list); }
void cl_Scene::UpdateLight(const base::Variant& node, SceneList<SceneLight>& list) { ReplaceRecord(this, node, list); }
bool cl_Scene::RemoveLight(const char* label, SceneList<SceneLight>& list) { return RemoveFirstWithLabel(list, label); }
void cl_Scene::AddLocator(const base::Variant& node, SceneList<SceneLocator>& list) { AddRecord(this, node, list); }
void cl_Scene::UpdateLocator(const base::Variant& node, SceneList<SceneLocator>& list) {
  ReplaceRecord(this, node, list);
}
bool cl_Scene::RemoveLocator(const char* label, SceneList<SceneLocator>& list) { return RemoveFirstWithLabel(list, label); }
void cl_Scene::AddHotSpot(const base::Variant& node, SceneList<SceneHotSpot>& list) { AddRecord(this, node, list); }
void cl_Scene::UpdateHotSpot(const base::Variant& node, SceneList<SceneHotSpot>& list) {
  ReplaceRecord(this, node, list);
}
bool cl_Scene::RemoveHotSpot(const char* label, SceneList<SceneHotSpot>& list) { return RemoveFirstWithLabel(list, label); }
void cl_Scene::AddParticle(const base::Variant& node, SceneList<SceneParticle>& list) { AddRecord(this, node, list); }
void cl_Scene::UpdateParticle(const base::Variant& node, SceneList<SceneParticle>& list) {
  ReplaceRecord(this, node, list);
}

void cl_Scene::LoadLocators() { LoadRecords(this, "Locators", locators); }
void cl_Scene::LoadHotSpots() { LoadRecords(this, "HotSpots", hotSpots); }
void cl_Scene::LoadLights() { LoadRecords(this, "Lights", lights); }
void cl_Scene::LoadParticles() { LoadRecords(this, "Particles", particles); }

// Rebuilds the scene from description, which must already hold the project tree. The order
// matters: the size comes before the cameras, the special effects before the water check, the walk
// mesh before the camera that measures it, and the depth planes last.
void cl_Scene::LoadXml(bool lazy) {
  const bool skip = lazy && g_Editor_LazyCompile;
  // Read first because LoadCameraFromCameraList divides by the width and refuses a size that is
  // not positive.
  description.GetAttributeFloat("w", width);
  description.GetAttributeFloat("h", height);
  characterScale = 1.0f;
  description.GetAttributeFloat("character_scale", characterScale);

  // Cleared here and not only in LoadLayerCategory, since a skipped category never gets that far
  // and would keep its old layers. Rain and DynamicLight are never skipped, so their own loads
  // clear them.
  for (LayerList* list :
       {&heavenElements, &backgroundElements, &foregroundElements, &specialFx, &stageElements, &frontFogElements})
    list->clear();
  auto load = [&](const char* name) {
    const LayerCategoryRow* row = FindLayerCategory(name);
    // The row is used without a null test, so each name passed to load must be spelled as in
    // kLayerCategories.
    if (!(row->lazySkip && skip)) LoadLayerCategory(row->name, this->*row->list, lazy, row->compress);
  };
  load("HeavenElements");
  load("BackgroundElements");
  load("SpecialFX");
  if (!skip) LoadEnvironmentMap(description, "EnvironmentMap");
  load("Rain");
  load("DynamicLight");
  load("FrontFogElements");
  // Has to follow the SpecialFX load, as the watermap effect decides whether the water exists.
  // Without it the old water object is deleted and the pointer nulled, so a reload does not keep
  // water from before.
  if (FindSpecialFx("watermap")) {
    InitWaterFx();
  } else {
    delete waterFx;
    waterFx = nullptr;
  }
  load("StageElements");
  load("ForegroundElements");

  ApplyFogAndClampLight();
  hasDynamicLights = !dynamicLight.empty();

  // The scene owns both meshes. The pointers are nulled after the delete because the camera
  // loaders test walkMesh, and a project without a NavMeshes category must leave none behind.
  delete walkMesh;
  walkMesh = nullptr;
  delete navMesh;
  navMesh = nullptr;
  if (const base::Variant* meshes = description.FindChild("NavMeshes")) {
    int index = 0;
    for (int i = 0; i < meshes->Count(); ++i) {
      const base::Variant* child = meshes->ChildAt(i);
      if (!child || !child->IsElement()) continue;
      // Only the first element counts. It uses up its turn even when it has no file attribute, so
      // a second element is never taken in its place.
      if (index++ > 0) {
        base::Trace("WARNING: multiple navmeshes in project file!\n");
        continue;
      }
      base::String file;
      if (!child->GetAttributeString("file", file)) continue;
      if (IsSafeSceneFileName(file.CStr(), "walk mesh")) {
        const base::String path = MakeScenePath() + file.CStr();
        walkMesh = new base::cl_Mesh;
        if (base::cl_Mesh::Import(path.CStr(), nullptr, walkMesh))
          ZoneInfo::Read(*walkMesh, ZoneInfo::FileNameFor(path.CStr()).c_str());
        else
          base::Trace("ERROR: walk mesh %s does not load", path.CStr());
      }
      // Both loaders open the file named by this same element and tell the format by its root,
      // "scene" or "cameras". They come after the walk mesh because they use it to set the depth
      // range.
      if (!LoadCameraFromSceneFile(*child)) LoadCameraFromCameraList(*child);
    }
  }

  LoadLocators();
  LoadHotSpots();
  LoadLights();
  LoadParticles();

  // Set back to 1 first, so a scene that gives no exposure does not inherit the last one.
  exposure = 1.0f;
  if (const base::Variant* lightsNode = description.FindChild("Lights"))
    lightsNode->GetAttributeFloat("exposure", exposure);
  // The project's own planes win over those the camera loaders set, so they are read after them,
  // and the projection is then worked out again.
  description.GetAttributeFloat("near_z", camera.zNear);
  description.GetAttributeFloat("far_z", camera.zFar);
  camera.UpdateProjection();
}

// ---- element lists ------------------------------------------------------------------

void cl_Scene::AddElement(const char* category, base::Variant& node, bool lazy) {
  base::Variant::TraceXml(node);
  base::Variant* categoryNode = category ? description.FindChild(category) : nullptr;
  if (!categoryNode) return;
  // The element goes into the tree first and the layer or record is read from the tree's own
  // child, which keeps the two in step. A category with no row, such as EnvironmentMap or
  // NavMeshes, changes in the tree alone.
  base::Variant& child = categoryNode->Append(base::Variant());
  child.TakeFrom(node);
  if (const LayerCategoryRow* row = FindLayerCategory(category))
    AddLayerFromXml(&child, this->*row->list, lazy, true);
  else if (const RecordCategoryRow* records = FindRecordCategory(category))
    records->add(*this, child);
}

// Works as ReplaceRecord does, but the new layer's kind follows the node's name, so an update can
// turn a plain layer into a RainLayer, for example. A node that does not read leaves the old layer
// removed.
void cl_Scene::UpdateLayer(const base::Variant& node, LayerList& list, bool lazy, bool compress) {
  const char* label = LabelOf(node);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!((*it)->label == label)) continue;
    auto next = list.erase(it);
    std::unique_ptr<cl_Layer> layer(CreateLayer(node.GetName() ? node.GetName() : ""));
    if (layer->ReadXml(node, lazy, compress)) list.insert(next, std::move(layer));
    return;
  }
}

void cl_Scene::UpdateElement(const base::Variant& node, const char* category, bool lazy) {
  base::Variant* categoryNode = category ? description.FindChild(category) : nullptr;
  if (!categoryNode) return;
  base::String label = LabelOf(node);
  // The label in the new node is also the search key, so it must be the element's present one. A
  // changed label finds no child, and both tree and list stay as they are.
  base::Variant* child = categoryNode->FindChildWhere("label", label.CStr());
  if (!child) return;
  *child = node;
  if (const LayerCategoryRow* row = FindLayerCategory(category))
    UpdateLayer(*child, this->*row->list, lazy, true);
  else if (const RecordCategoryRow* records = FindRecordCategory(category))
    records->replace(*this, *child);
}

void cl_Scene::RemoveElement(const char* category, const char* label, bool immediate) {
  const base::String name = label ? label : "";
  if (base::Variant* categoryNode = category ? description.FindChild(category) : nullptr)
    categoryNode->RemoveChildrenWhere("label", name.CStr());
  // Only a removal under "Particles" that is not immediate stops the particle; in any other case
  // particleStep removes it at once.
  const bool particleCategory = Is(category, "Particles");
  auto particleStep = [&] {
    if (particleCategory && !immediate)
      StopParticle(name.CStr());
    else
      RemoveParticle(name.CStr(), particles);
  };
  // A particle named by its own category goes that way before any other list is asked.
  if (particleCategory && FindParticle(name.CStr())) {
    particleStep();
    return;
  }
  // The named category's own list first, so that a same-label element elsewhere is
  // never taken in its place; then every list, in the order the tools rely on.
  // Particles are not among these lists: they stop rather than go (below).
  auto removeFrom = [&](const char* which) {
    if (LayerList* list = GetLayerList(which)) return RemoveLayer(name.CStr(), *list);
    const RecordCategoryRow* records = FindRecordCategory(which);
    return records && !Is(which, "Particles") && records->remove(*this, name.CStr());
  };
  if (category && removeFrom(category)) return;
  for (const char* which : {"BackgroundElements", "StageElements", "ForegroundElements", "SpecialFX", "Lights",
                            "Locators", "HotSpots", "HeavenElements", "Rain", "FrontFogElements", "DynamicLight"})
    if (removeFrom(which)) return;
  // Reached when no list held the label, which lets a particle be removed under another category's
  // name or with none given.
  particleStep();
}

void cl_Scene::MoveElement(const char* category, const char* label, bool towardFront) {
  const base::String name = label ? label : "";
  // The list and the tree are reordered separately, each finding the label by itself, so that a
  // saved project loads again in the new order.
  if (LayerList* list = GetLayerList(category))
    MoveByLabel(*list, name.CStr(), towardFront);
  else if (const RecordCategoryRow* records = FindRecordCategory(category))
    records->move(*this, name.CStr(), towardFront);

  base::Variant* categoryNode = category ? description.FindChild(category) : nullptr;
  if (!categoryNode) return;
  const int count = categoryNode->Count();
  for (int i = 0; i < count; ++i) {
    base::Variant* child = categoryNode->ChildAt(i);
    if (!child || !child->IsElement() || !(base::String(LabelOf(*child)) == name)) continue;
    const int other = towardFront ? i - 1 : i + 1;
    if (other >= 0 && other < count) std::swap(*child, *categoryNode->ChildAt(other));
    return;
  }
}

void cl_Scene::SetBackgroundLayerToFront(const char* label) {
  if (!label) return;
  for (auto it = backgroundElements.begin(); it != backgroundElements.end(); ++it)
    if ((*it)->label == label) {
      // Front here means the end of the list, the opposite of towardFront in MoveByLabel. splice
      // relinks the node without rebuilding the layer, so pointers to it stay valid.
      backgroundElements.splice(backgroundElements.end(), backgroundElements, it);
      return;
    }
}

// Appends to out without clearing it, and adds every zone holding the point, so overlapping areas
// give several labels. Fewer than three corners enclose nothing, so those locators are passed
// over.
void cl_Scene::GetZonesAt(float x, float z, std::vector<base::String>& out) const {
  for (const auto& locator : locators)
    if (locator->area.GetCount() >= 3 && locator->area.Contains({x, z})) out.push_back(locator->label);
}
