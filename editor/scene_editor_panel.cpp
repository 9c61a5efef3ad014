/*
 * Runs the editor panel that lists a scene's elements by category and lets the user add, change,
 * reorder, lock, hide and remove them. The scene's description is the source; the tree is a copy
 * that RebuildTree makes anew after a change. Each Update carries the row picked in the tree into
 * cl_Editor's selection, and the buttons and the info text work from that selection, not from the
 * tree. Dialogs and tools opened here send their result back through OnEvent as AddElement or
 * UpdateElement, with the element as the event's first child. Those handlers change the scene
 * first, then save the project file, then rebuild the tree.
 */
#include "editor/scene_editor_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "editor/editor_dialogs.h"
#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_records.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "platform/draw.h"

namespace {

// Looked up afresh by each method and not kept, because Reload deletes the scene and opens it
// again as a new object.
cl_Scene* EditedScene() {
  cl_Editor* editor = cl_Editor::GetInstance();
  return editor ? editor->GetScene() : nullptr;
}

using editor::AttrFloat;
using editor::AttrInt;

// Categories whose elements come from pictures, with their label prefix.
struct ImageCategory {
  // Must equal the category's name in the scene description: AddPressed compares it with the
  // selection and also looks up the existing elements by it.
  const char* name;
  // Several categories can share a prefix, since a label has to be unique only within its own
  // category.
  const char* prefix;
  bool extended;  // also texture strips and movies
};
// Add looks here first, then handles NavMeshes, then tries kPlacingTools. A category that none of
// the three knows gets no reaction to the button.
const ImageCategory kImageCategories[] = {
    {"BackgroundElements", "bg", false},
    {"StageElements", "elem", false},
    {"ForegroundElements", "fg", false},
    {"SpecialFX", "bg", true},
    {"HeavenElements", "bg", false},
    {"FrontFogElements", "bg", false},
    {"Rain", "bg", true},
    {"DynamicLight", "bg", true},
};

// The tools that place a new element of these categories (empty entries trace).
const std::pair<const char*, const char*> kPlacingTools[] = {
    {"Locators", "PlaceLocatorTool"},
    {"Particles", "ParticleEditor"},
    {"HotSpots", "PlaceHotspotTool"},
    {"Lights", "PlaceLightTool"},
};

}  // namespace

bool cl_SceneEditorPanel::Open() {
  m_label = "Scene Editor";
  LoadChildren(editor::kGuiFile, "Scene Editor");
  m_label = "Scene Editor";
  // Comes after LoadChildren because it fills the child window ResourceList and returns at once
  // when there is none.
  RebuildTree();
  return true;
}

// ---- tree ----

std::string cl_SceneEditorPanel::ProposeLabel(const base::Variant* category, const char* prefix) {
  // A category that the description does not have yet takes no label, so its first proposal is
  // "default".
  auto taken = [&](const std::string& label) {
    if (!category) return false;
    for (int i = 0; i < category->Count(); ++i) {
      const base::Variant* child = category->ChildAt(i);
      base::String l;
      if (child && child->GetAttributeString("label", l) && label == l.CStr()) return true;
    }
    return false;
  };
  // The count restarts at 0 for each proposal, so gaps are filled: with default, bg0 and bg2
  // taken, the prefix "bg" gives bg1.
  if (!taken("default")) return "default";
  // Past prefix127 the count goes on: a proposal is always free.
  for (int n = 0;; ++n) {
    const std::string label = std::string(prefix) + std::to_string(n);
    if (!taken(label)) return label;
  }
}

// Turns the first selected row into a category and a label. A category row gives an empty label;
// for an element row the category is found by climbing its parents. On false both outputs are left
// as they were, so callers must test the result before using them.
bool cl_SceneEditorPanel::GetTreeSelection(base::String& category, base::String& label) {
  base::cl_Window* list = FindByName("ResourceList");
  if (!list) return false;
  // Its rows still point into the value that a rebuild has just replaced.
  base::cl_Window* edit = list->GetEdit();
  if (list->HasFlag(REBUILD) || (edit && edit->HasFlag(REBUILD))) return false;
  WindowList selection;
  list->GetSelection(selection);
  if (selection.empty()) return false;
  base::cl_Window* w = selection.front();
  if (IsSceneCategoryName(w->m_label.CStr())) {
    category = w->m_label;
    label = "";
    return true;
  }
  // The climb stops at the list itself, so a row that lies under no category node counts as no
  // selection.
  for (base::cl_Window* p = w->m_parent; p && p != list; p = p->m_parent) {
    auto* node = dynamic_cast<base::cl_TreeCtrl*>(p);
    base::String l;
    if (node && node->m_node && node->m_node->GetAttributeString("label", l) &&
        IsSceneCategoryName(l.CStr()) && l != w->m_label) {
      category = l;
      label = w->m_label;
      return true;
    }
  }
  return false;
}

// Builds the whole tree again from the description. What the user had open comes from the list's
// old value and the picked element from the editor's selection, so both outlive the rows. Without
// a scene the list becomes empty.
void cl_SceneEditorPanel::RebuildTree() {
  base::cl_Window* list = FindByName("ResourceList");
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!list) return;
  // Has to be read before the value is replaced below, as the open state of a category is kept
  // nowhere else here.
  std::map<std::string, int> open;
  for (int i = 0; i < list->m_value.Count(); ++i) {
    const base::Variant* node = list->m_value.ChildAt(i);
    base::String l;
    if (node && node->GetAttributeString("label", l)) open[l.CStr()] = AttrInt(*node, "_open");
  }
  base::Variant tree;
  tree.SetElement("List");
  cl_Scene* scene = EditedScene();
  if (scene && editor) {
    for (const char* categoryName : kSceneCategoryNames) {
      base::Variant& node = tree.AppendElement("Tree");
      node.Attribute("label")->SetString(categoryName);
      node.Attribute("value")->SetString(categoryName);
      // A category that the old value did not hold starts closed.
      const bool isOpen = open.count(categoryName) && open[categoryName] == 1;
      if (isOpen) node.Attribute("_open")->SetInt(1);
      const base::Variant* category = scene->description.FindChild(categoryName);
      for (int i = 0; category && category->IsElement() && i < category->Count(); ++i) {
        const base::Variant* element = category->ChildAt(i);
        base::String l;
        // Elements without a label are left out: selection, lock, move and removal all address an
        // element by category and label.
        if (!element || !element->IsElement() || !element->GetAttributeString("label", l)) continue;
        base::Variant& entry = node.AppendElement("String");
        entry.Attribute("label")->SetString(l.CStr());
        entry.Attribute("value")->SetString(l.CStr());
        if (isOpen && editor->GetSelectedCategory() == categoryName && editor->GetSelectedLabel() == l)
          entry.Attribute("selected")->SetInt(1);
        // AttrInt gives 0 for a missing attribute, so each row carries both marks even when the
        // element has neither.
        entry.Attribute("locked")->SetInt(AttrInt(*element, "locked"));
        entry.Attribute("invisible")->SetInt(AttrInt(*element, "invisible"));
      }
    }
  }
  if (auto* edit = dynamic_cast<base::cl_Edit*>(list->GetEdit())) {
    edit->SetValue(tree);
  } else {
    list->m_value = tree;
  }
  // REBUILD also makes GetTreeSelection refuse to answer until the rows match the new value.
  list->SetFlag(SELECTABLE | REBUILD, true);
}

// ---- frame ----

void cl_SceneEditorPanel::Update(float dt) {
  cl_Editor* editor = cl_Editor::GetInstance();
  base::String category, label;
  const bool picked = GetTreeSelection(category, label);
  // With nothing picked, as right after a rebuild, the editor keeps its last selection. The info
  // text therefore stays, while the buttons for elements are disabled below.
  if (editor && picked) editor->SetSelection(category.CStr(), label.CStr());
  const bool categorySelected = picked && label.IsEmpty();
  const bool elementSelected = picked && !label.IsEmpty();
  // Asks about the editor's selection, so it has to follow SetSelection above; before it, the
  // answer would be for the previous frame's element.
  const bool locked =
      editor && elementSelected &&
      editor->IsElementLocked(editor->GetSelectedCategory().CStr(), editor->GetSelectedLabel().CStr());
  auto enable = [&](const char* name, bool on) {
    if (base::cl_Window* w = FindByName(name)) w->Enable(on);
  };
  // Add needs a category row, the others an element row. A lock blocks removal, editing and a
  // second lock, but not Up and Down.
  enable("Add", categorySelected);
  enable("Remove", elementSelected && !locked);
  enable("Edit", elementSelected && !locked);
  enable("Lock", elementSelected && !locked);
  enable("Up", elementSelected);
  enable("Down", elementSelected);
  cl_Scene* scene = EditedScene();
  enable("Test", scene && scene->walkMesh);
  ReloadParticles();
  cl_Panel::Update(dt);
}

// Replaces each particle system whose source file has changed. m_reloads counts the parses tried
// in this frame, not the systems: three particles using one changed file give 1 and three new
// systems.
void cl_SceneEditorPanel::ReloadParticles() {
  m_reloads = 0;
  cl_Scene* scene = EditedScene();
  if (!scene) return;
  // One parse per file and frame, however many particles use it: the instances are
  // made from the reloaded template (loading a system would parse the file again).
  // The file is the one the instance was made from, whose time it watches.
  std::map<std::string, bool> reloaded;  // file: whether it parsed
  for (auto& particle : scene->particles) {
    if (!particle->system || !particle->system->IsOutdated()) continue;
    const std::string file = particle->system->name.CStr();
    auto done = reloaded.find(file);
    if (done == reloaded.end()) {
      gfx::RemoveParticleTemplate(file.c_str());
      // The result is remembered even on failure, so further particles of a file that does not
      // parse skip the load and keep their systems.
      done = reloaded.emplace(file, gfx::LoadParticleTemplate(file.c_str())).first;
      ++m_reloads;
      if (!done->second)
        base::Trace("editor: particle file %s does not load; its systems stay", file.c_str());
    }
    if (!done->second) {
      // Without this the system would stay outdated and the same bad file would be parsed and
      // traced in each frame.
      particle->system->RecordSourceTimes();  // tried again when the file changes again
      continue;
    }
    gfx::cl_ParticleSystem* fresh =
        gfx::GetParticleTemplateManager().Instantiate(file.c_str(), g_PARTICLESYSTEM_EditorMode);
    if (!fresh) continue;
    // The new instance comes from the template and knows nothing of where this particle was
    // placed.
    fresh->position = particle->position;
    particle->system->Clear();
    // The particle's old system is deleted only once its successor exists, and the pointer is
    // replaced right after, so a failed Instantiate leaves the old one running.
    delete particle->system;
    particle->system = fresh;
  }
}

// Describes the editor's selected element in one of three layouts: locators, lights and everything
// else. An empty result means that there is nothing to draw.
std::string cl_SceneEditorPanel::GetInfoText() {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor) return "";
  const base::String& category = editor->GetSelectedCategory();
  const base::Variant* found = editor->FindElementDesc(category.CStr(), editor->GetSelectedLabel().CStr());
  if (!found) return "";
  const base::Variant d = *found;  // read from a copy; the description stays as it is
  base::String label, file, type;
  d.GetAttributeString("label", label);
  d.GetAttributeString("file", file);
  d.GetAttributeString("type", type);
  char text[512];
  if (category == "Locators") {
    std::snprintf(text, sizeof text, "ElementLabel: %s\nx:%f y:%f z:%f\nyaw:%f pitch:%f roll:%f",
                  label.CStr(), AttrFloat(d, "x"), AttrFloat(d, "y"), AttrFloat(d, "z"), AttrFloat(d, "yaw"),
                  AttrFloat(d, "pitch"), AttrFloat(d, "roll"));
  } else if (category == "Lights") {
    std::snprintf(
        text, sizeof text, "ElementLabel: %s\nFile: %s\nType: %s\nnx:%f ny:%f nz:%f\nr:%i g:%i b:%i a:%i",
        label.CStr(), file.CStr(), type.CStr(), AttrFloat(d, "nx"), AttrFloat(d, "ny"), AttrFloat(d, "nz"),
        AttrInt(d, "color_r"), AttrInt(d, "color_g"), AttrInt(d, "color_b"), AttrInt(d, "color_a"));
  } else {
    // Converting a float outside int's range is undefined, and a sum of two large attributes can
    // even be infinite. The clamp keeps the value inside: 12.9 becomes 12, and 5e9 becomes
    // 2000000000.
    auto whole = [](float v) { return int(std::fmax(-2e9f, std::fmin(2e9f, v))); };
    // The position shown includes the offset: x 100 with xoffset 20 reads as 120.
    std::snprintf(text, sizeof text, "ElementLabel: %s\nFile: %s\nx:%i y:%i w:%i h:%i\nUseBackgroundPixel:%i",
                  label.CStr(), file.CStr(), whole(AttrFloat(d, "x") + AttrFloat(d, "xoffset")),
                  whole(AttrFloat(d, "y") + AttrFloat(d, "yoffset")), whole(AttrFloat(d, "w")),
                  whole(AttrFloat(d, "h")), AttrInt(d, "use_background_pixels"));
    std::string out = text;
    // Shown only for elements that have the attribute, so a missing ysort is not mistaken for 0.
    // It is added to the string, outside the fixed buffer.
    if (d.FindAttribute("ysort")) out += "\nYSort:" + std::to_string(whole(AttrFloat(d, "ysort")));
    return out;
  }
  return text;
}

// Also draws the two overlay texts, which appear even when the panel is hidden and its own
// repositioning is skipped.
void cl_SceneEditorPanel::Reposition(float px, float py) {
  if (!HasFlag(HIDDEN)) cl_Panel::Reposition(px, py);
  char lazy[32];
  std::snprintf(lazy, sizeof lazy, "Lazy Compile: %s", g_Editor_LazyCompile ? "ON" : "OFF");
  grPrintOutlined(200, 5, lazy, 0xFFFFFFFF, 0xFF191919, 1.0f);
  const std::string info = GetInfoText();
  if (!info.empty()) grPrintOutlined(550, 20, info.c_str(), 0xFFFFFFFF, 0xFF191919, 1.0f);
}

// ---- events ----

bool cl_SceneEditorPanel::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  if (std::strcmp(name, "AddElement") == 0) {
    AddElement(event);
  } else if (std::strcmp(name, "UpdateElement") == 0) {
    UpdateElement(event);
  } else if (std::strcmp(name, "ButtonPressed") == 0) {
    cl_Editor* editor = cl_Editor::GetInstance();
    // While a y-sort line is being dragged, button presses are swallowed, so they cannot change
    // the scene in the middle of the drag.
    if (editor && editor->IsDraggingYSort()) return true;
    base::String label;
    event.GetAttributeString("ctrl_label", label);
    Button(label);
  }
  return true;
}

// Adds the element sent by a dialog or tool after filling in values that depend on its category. A
// missing scene or element, an unknown category, or an empty or taken label ends it before the
// scene's element list is touched.
void cl_SceneEditorPanel::AddElement(base::Variant& event) {
  cl_Editor* editor = cl_Editor::GetInstance();
  cl_Scene* scene = EditedScene();
  base::Variant* incoming = event.Count() > 0 ? event.ChildAt(0) : nullptr;
  if (!scene || !editor || !incoming || !incoming->IsElement()) return;
  base::Variant element = *incoming;  // the scene takes the node it is given
  base::String category;
  event.GetAttributeString("category", category);
  if (category == "BackgroundElements") {
    const base::Variant* backgrounds = scene->description.FindChild("BackgroundElements");
    float w = 0.0f, h = 0.0f;
    // Only the first background sets the scene's size, and only when both measures are readable
    // and finite. The description and the live scene are set together so that they agree.
    if ((!backgrounds || backgrounds->Count() == 0) && element.GetAttributeFloat("w", w) &&
        element.GetAttributeFloat("h", h) && std::isfinite(w) && std::isfinite(h)) {
      scene->description.Attribute("w")->SetFloat(w);
      scene->description.Attribute("h")->SetFloat(h);
      scene->width = w;
      scene->height = h;
    }
  } else if (category == "HeavenElements" || category == "FrontFogElements") {
    // The flag is moved, not copied: it has to be read into scroll before the next line clears it.
    element.Attribute("scroll")->SetInt(AttrInt(element, "use_background_pixels"));
    element.Attribute("use_background_pixels")->SetInt(0);
    element.Attribute("scroll_step")->SetFloat(0.1f);
  } else if (category == "NavMeshes") {
    element.SetName("NavMesh");
  }
  if (category == "StageElements" || category == "TextureStrip") {
    float y = 0.0f, ys = 0.0f;
    if (element.GetAttributeFloat("y", y) && element.GetAttributeFloat("ys", ys)) {
      // Nine tenths of ys below y, cut to a whole number: y 100 and ys 55 give 149.5, stored as
      // 149. A result that is not finite or would not fit an int is stored as 0.
      const double zref = std::trunc(double(y) + double(ys) * 0.9);
      element.Attribute("zref")->SetInt(std::isfinite(zref) && std::fabs(zref) < 2e9 ? int(zref) : 0);
    }
  }
  if (category == "TextureStrip") {
    element.Attribute("playmode")->SetInt(1);
    element.Attribute("frame_step")->SetFloat(0.1f);
    element.Attribute("min_time")->SetFloat(0.0f);
    element.Attribute("max_time")->SetFloat(0.0f);
    element.Attribute("use_blur")->SetInt(1);
    // TextureStrip is no scene category, only a kind of stage element. The rename must come before
    // the category check, which would otherwise reject it, and after the defaults above, which
    // depend on the old name.
    category = "StageElements";
  }
  if (!IsSceneCategoryName(category.CStr())) {
    base::Trace("editor: no scene category %s; the element is not added", category.CStr());
    return;
  }
  base::String label;
  // The label must be new within the category, because a second element of the same name could not
  // be told from the first when edited, moved or removed.
  if (!element.GetAttributeString("label", label) || label.IsEmpty() ||
      editor->FindElementDesc(category.CStr(), label.CStr())) {
    base::Trace("editor: an element of %s needs a label of its own; not added", category.CStr());
    return;
  }
  scene->AddElement(category.CStr(), element, false);
  editor->SaveProjectFile();
  if (category == "NavMeshes") scene->LoadXml(false);
  RebuildTree();
}

// Passes the element on as it came: unlike AddElement, it works out no zref, scroll values or
// scene size. An unknown category is dropped without a trace.
void cl_SceneEditorPanel::UpdateElement(base::Variant& event) {
  cl_Editor* editor = cl_Editor::GetInstance();
  cl_Scene* scene = EditedScene();
  base::Variant* incoming = event.Count() > 0 ? event.ChildAt(0) : nullptr;
  if (!scene || !editor || !incoming || !incoming->IsElement()) return;
  base::String category;
  event.GetAttributeString("category", category);
  if (!IsSceneCategoryName(category.CStr())) return;
  const base::Variant element = *incoming;
  scene->UpdateElement(element, category.CStr(), false);
  editor->SaveProjectFile();
  RebuildTree();
}

// Carries out a button by its label. The conditions are tested again here, since the enabled state
// of the buttons dates from the last Update.
void cl_SceneEditorPanel::Button(const base::String& label) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor) return;
  // Handled before the scene is looked up, so it works with no scene open. The panel hides only if
  // the other one did open.
  if (label == "StartCutsceneEditor") {
    if (editor->OpenMainPanel("Cutscene Editor")) Show(false);
    return;
  }
  cl_Scene* scene = EditedScene();
  if (!scene) return;
  // Copies, so the press keeps working on the same element even if a call below changes the
  // editor's selection.
  const base::String category = editor->GetSelectedCategory();
  const base::String element = editor->GetSelectedLabel();
  const bool hasElement = IsSceneCategoryName(category.CStr()) && !element.IsEmpty();
  if (label == "Compile") {
    cl_Editor::CompileScene(*scene);
  } else if (label == "Test") {
    // The panel is hidden only once the tool exists; otherwise the user would be left with
    // neither.
    if (base::cl_Window* run = editor::MakeTool("TestRun")) {
      Show(false);
      GetGUI()->AddModal(run);
      editor::OpenLayout(run);
    }
  } else if (label == "Remove") {
    if (!hasElement || editor->IsElementLocked(category.CStr(), element.CStr())) return;
    scene->RemoveElement(category.CStr(), element.CStr(), true);
    editor->SaveProjectFile();
    if (category == "NavMeshes") scene->LoadXml(false);
    RebuildTree();
  } else if (label == "Up" || label == "Down") {
    if (!hasElement) return;
    scene->MoveElement(category.CStr(), element.CStr(), label == "Up");
    editor->SaveProjectFile();
    if (category == "NavMeshes") scene->LoadXml(false);
    RebuildTree();
  } else if (label == "Lock") {
    base::Variant* desc = editor->FindElementDesc(category.CStr(), element.CStr());
    if (!desc) return;
    // Lock only ever sets the mark. The old state is read first so that pressing it on a locked
    // element does not save the project for nothing.
    const bool wasLocked = AttrInt(*desc, "locked") == 1;
    desc->Attribute("locked")->SetInt(1);
    RebuildTree();
    if (!wasLocked) editor->SaveProjectFile();
  } else if (label == "Hide") {
    base::Variant* desc = editor->FindElementDesc(category.CStr(), element.CStr());
    if (!desc) return;
    // Anything but 1 counts as visible, so an element without the attribute becomes hidden at the
    // first press.
    desc->Attribute("invisible")->SetInt(AttrInt(*desc, "invisible") == 1 ? 0 : 1);
    RebuildTree();
  } else if (label == "Reload") {
    // Copied into a string of its own, because the scene's label is gone once DeleteScene has run.
    // Nothing after that call may use scene.
    const std::string name = scene->label.CStr();
    editor->DeleteScene();  // also closes this panel
    if (editor->OpenScene(name.c_str())) editor->OpenMainPanel("Scene Editor");
  } else if (label == "Add") {
    if (IsSceneCategoryName(category.CStr()) && element.IsEmpty()) AddPressed(category);
  } else if (label == "Edit") {
    if (hasElement) EditPressed(category, element);
  }
}

// Opens what creates an element of the category: the picture dialog with a proposed label, a list
// of .scene files for NavMeshes, or a placing tool. The element itself is added later, when an
// AddElement event arrives.
void cl_SceneEditorPanel::AddPressed(const base::String& category) {
  cl_Scene* scene = EditedScene();
  base::cl_GUI* gui = GetGUI();
  if (!scene || !gui) return;
  for (const ImageCategory& c : kImageCategories) {
    if (category != c.name) continue;
    // The dialog lists the category's files itself; a build without it traces the proposal.
    const std::string label = ProposeLabel(scene->description.FindChild(c.name), c.prefix);
    if (base::cl_Window* dialog = editor::MakeTool("LoadImage")) {
      gui->AddModal(dialog);
      editor::OpenLayout(dialog);
      if (base::cl_Window* field = dialog->FindByName("label")) field->m_value.SetString(label.c_str());
    } else {
      base::Trace("editor: a new element of %s would be labelled %s", c.name, label.c_str());
    }
    return;
  }
  if (category == "NavMeshes") {
    base::Variant files, list;
    base::ScanFolder(files, scene->MakeScenePath().CStr(), "*.scene", false);
    list.SetElement("List");
    for (int i = 0; i < files.Count(); ++i) {
      const base::Variant* f = files.ChildAt(i);
      base::String name;
      if (f && f->GetAttributeString("name", name) && name != "ProjectFile.xml")
        base::AppendStringEntry(list, name.CStr());
    }
    cl_SelectItemDialog* dialog = cl_SelectItemDialog::Create(this, category.CStr(), "default");
    // Filled the same way as the tree: through the edit when the list has one, otherwise directly,
    // then flagged so that the rows are built from the new value.
    if (base::cl_Window* items = dialog->FindByName("Items")) {
      if (auto* edit = dynamic_cast<base::cl_Edit*>(items->GetEdit()))
        edit->SetValue(list);
      else
        items->m_value = list;
      items->SetFlag(SELECTABLE | REBUILD, true);
    }
    gui->AddModal(dialog);
    return;
  }
  for (const auto& tool : kPlacingTools) {
    if (category != tool.first) continue;
    if (base::cl_Window* window = editor::MakeTool(tool.second)) {
      // EndPlacingTool shows the opening window again when a placing tool ends, which undoes this.
      Show(false);
      gui->AddModal(window);
      editor::OpenLayout(window);
    }
    return;
  }
}

// Chooses the editor by category; whatever has no tool of its own goes to the LayerEditor. A
// locked element opens nothing.
void cl_SceneEditorPanel::EditPressed(const base::String& category, const base::String& label) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (editor->IsElementLocked(category.CStr(), label.CStr())) return;
  const char* tool = nullptr;
  if (category == "NavMeshes")
    tool = "NavMeshEditor";
  else if (category == "Particles")
    tool = "ParticleEditor";
  else if (category == "Lights")
    tool = "PlaceLightTool";
  else if (category == "Locators")
    tool = "PlaceLocatorTool";
  else
    tool = "LayerEditor";
  base::cl_Window* window = editor::MakeTool(tool);
  if (!window) return;
  if (std::strcmp(tool, "LayerEditor") == 0) {
    // A property panel comes filled and stays beside this one, not modal.
    GetGUI()->AddChild(window);
    return;
  }
  // The remaining tools take over the screen as modal windows, so this panel steps aside, but only
  // after the window was made.
  Show(false);
  GetGUI()->AddModal(window);
  editor::OpenLayout(window);
}
