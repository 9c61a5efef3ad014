/*
 * Runs the editor as a game state that owns one open scene and the windows made around it.
 * HandleEvent offers input to the GUI first, then to the toggle keys, and then to nudging, picking
 * and dragging. A press stores a plain pointer to its target, moves change that target, and the
 * release writes the result. Edits go into the scene's description tree, and SaveProjectFile
 * compares its text with the last saved text to decide whether to write. Windows look the scene up
 * through the editor, so DeleteScene can free it while they wait to close.
 */
#include "editor/editor_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

#include "backend/sys/files.h"
#include "editor/tool_factories.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/developer_keys.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/virtual_screen.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/sound.h"

namespace {

cl_Editor* g_editor = nullptr;
const char* const kSceneListPath = "scenes/scenes.xml";

// The categories that can be dragged as whole elements; hotspots have their own picking and are
// not listed.
const char* const kMovableCategories[] = {"HeavenElements", "BackgroundElements", "StageElements",
                                          "ForegroundElements", "FrontFogElements"};

float AttrFloat(const base::Variant& node, const char* name) {
  float v = 0.0f;  // a missing or unreadable value counts 0
  node.GetAttributeFloat(name, v);
  return std::isfinite(v) ? v : 0.0f;
}

// A non-finite number is stored as 0, so a broken placement does not get into the project file.
void SetAttrFloat(base::Variant& node, const char* name, float value) {
  node.Attribute(name)->SetFloat(std::isfinite(value) ? value : 0.0f);
}

// The status line: each switch with its key, right to left from x = 930.
struct StatusEntry {
  // The text must begin with the key's letter, because Render prints the letter again on top of
  // it.
  const char* text;
  const char* key;
  float x;
  bool* (*on)();
};
// The rows must stay in order from right to left: Render uses the place of each to limit the next.
const StatusEntry kStatus[] = {
    {"HotSpots", "H", 930, [] { return &GetSceneDeveloperDisplay().hotSpots; }},
    {"NavMesh", "N", 800, [] { return &GetSceneDeveloperDisplay().walkMesh; }},
    {"Locators", "L", 685, [] { return &GetSceneDeveloperDisplay().locators; }},
    {"Boundaries", "B", 550, [] { return &GetSceneDeveloperDisplay().layerOutlines; }},
    {"Stepmask", "S", 400, [] { return &GetSceneDeveloperDisplay().stepMask; }},
};

// A sort line moved to `v`: whole, and held within the int range (a description may
// place it anywhere; a move past the range's end stops there).
int32_t WholeSortLine(double v) {
  // A NaN is caught first because clamp would pass it on, and converting it to an integer is
  // undefined. Otherwise 12.9 becomes 12, -12.9 becomes -12 and 3000000000 becomes 2147483647. A
  // double holds both ends of the range exactly.
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// The text also serves as the record of what was last saved: OpenScene keeps it and
// SaveProjectFile compares with it.
std::string Serialize(const base::Variant& tree) {
  base::Text text;
  base::Variant::WriteXmlNode(text, tree, 0);
  return text.CStr();
}

// A missing node, a missing attribute and a value other than 1 all count as no.
bool AttrIsOne(const base::Variant* node, const char* name) {
  int v = 0;
  return node && node->GetAttributeInt(name, v) && v == 1;
}

}  // namespace

// The windows already in the GUI are remembered here, and Shutdown spares exactly these. That
// makes the moment of construction important: a window added later counts as the editor's own and
// is deleted with it.
cl_Editor::cl_Editor() : base::cl_State("Editor") {
  g_editor = this;
  m_keptWindows.clear();
  if (base::cl_GUI* gui = GetGUI())
    for (base::cl_Window* w : gui->Children()) m_keptWindows.insert(w);
  // A missing list is normal and starts an empty one. A list that exists but does not parse is
  // marked, since an empty tree saved in its place would wipe out the scenes it names.
  if (base::FileExists(kSceneListPath)) {
    if (!base::Variant::LoadXml(m_sceneList, kSceneListPath) || !m_sceneList.IsElement()) {
      base::Trace("ERROR: %s does not parse; the editor will not write over it", kSceneListPath);
      m_sceneListUnreadable = true;
      m_notice = std::string(kSceneListPath) + " does not parse";
    }
  }
  if (!m_sceneList.IsElement()) m_sceneList.SetElement("Scenes");
}

// The windows go before the scene they show, and while GetInstance still finds this editor. The
// global is cleared just when it still points here, so a newer editor keeps its place.
cl_Editor::~cl_Editor() {
  Shutdown();
  delete m_scene;
  if (g_editor == this) g_editor = nullptr;
}

cl_Editor* cl_Editor::GetInstance() { return g_editor; }

base::cl_GUI* cl_Editor::GetGUI() { return base::cl_GUI::GetDefault(); }

void cl_Editor::Activate() {
  sfx::StopAllNamed(0.0f);
  sfx::PSaiStop(true);
  // Activating again keeps the session that is already there.
  if (!m_session) {
    // The editor's own session: the scene queries and tools find a current one. It
    // begins nothing, so the game's scripts stay as they are.
    m_session = new cl_Session();
    m_session->Activate();
  }
}

// Also run by the destructor, so it has to bear a second call: by then the session is null, and
// what remains is the sweep of the windows.
void cl_Editor::Shutdown() {
  if (m_session) {
    // The game's session becomes current again with its threads untouched (the
    // session's own leave would stop every script thread of the game below).
    if (cl_Session::GetCurrent() == m_session.Get()) cl_Session::SetCurrent(m_session->previousSession);
    m_session = nullptr;
  }
  base::cl_GUI* gui = GetGUI();
  if (!gui) return;
  gui->DeleteChildrenIf([this](base::cl_Window* w) { return m_keptWindows.count(w) == 0; });
}

// ---- frame ----

void cl_Editor::Update(float, float dt) {
  if (m_exitRequested) {
    // Cleared before the state is popped, because this object may not exist afterwards. Without a
    // game frame the request is dropped and the update carries on.
    m_exitRequested = false;
    if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) {
      frame->PopState();  // may delete this editor: nothing after it
      return;
    }
  }
  if (m_scene) {
    // The furthest pan that still fills a 16:9 view. A scene 2560 wide and 720 high shows about
    // 1280 at a time, so the limit is about 1280; a scene narrower than the view gets 0 and cannot
    // pan to the right.
    const float limit = std::max(0.0f, m_scene->width - 1.7777778f * m_scene->height);
    float px = m_scene->viewX, py = m_scene->viewY;
    const bool system = base::cl_System::Get() != nullptr;
    const float mx = system ? float(base::cl_System::GetMouseX()) : m_mouseX;
    const float screenWidth = system ? float(base::cl_System::GetScreenWidth()) : 1280.0f;
    // Until the mouse reports where it is, its position is a default 0 at the left edge.
    if (system ? base::IsMousePositionReported() : m_pointerReported) {
      // Within five pixels of an edge the view pans at 600 units a second, about 10 units in a
      // frame of 16 ms. The time step keeps the speed the same at any frame rate.
      if (mx < 5)
        px = std::max(0.0f, px - 600.0f * dt);
      else if (mx > screenWidth - 5)
        px = std::min(limit, px + 600.0f * dt);
    }
    if (px != m_scene->viewX || py != m_scene->viewY) m_scene->SetPan(px, py);
    if (sceneRunning) m_scene->Update(dt);
  }
  // The GUI comes last, and its update is where windows queued for closing go. It runs without a
  // scene too.
  if (base::cl_GUI* gui = GetGUI()) gui->Update(dt);
}

// Gives the switches in table order on one line, such as "Show HotSpots=1 Show NavMesh=0".
std::string cl_Editor::GetStatusText() const {
  std::string text;
  for (const StatusEntry& e : kStatus) {
    char line[64];
    std::snprintf(line, sizeof line, "%sShow %s=%d", text.empty() ? "" : " ", e.text, *e.on() ? 1 : 0);
    text += line;
  }
  return text;
}

void cl_Editor::Render() {
  // The scene's lists may have changed since the last event, and the sort line below is drawn
  // through one of these pointers.
  DropStaleDragTargets();
  if (m_scene && sceneRunning) {
    const ScreenRect r = GetScreenToVirtualScale();
    m_scene->DrawEditorView(r.left, r.top, r.right, r.bottom);
  } else if (!m_scene) {
    grPrint(8, 8, "no active scene", 0xFFFFFFFF, 1.0f);
  }
  grDrawFilledRect(8, 8, 16, 16, 0xFF00FF00);
  if (base::cl_GUI* gui = GetGUI()) gui->Reposition(0, 0);
  const int32_t keyOffset = int32_t(grGetTextWidth("Show ", 1.0f));
  // The places are a 1280-wide screen's; on a narrower one each entry moves left just
  // enough to stay on it and clear of the one to its right.
  float limit = float(grGetTargetWidth()) - 4.0f;
  for (const StatusEntry& e : kStatus) {
    char line[64];
    std::snprintf(line, sizeof line, "Show %s=%d", e.text, *e.on() ? 1 : 0);
    // On a 640-wide target the limit starts at 636. A first text 120 wide then goes to 516 instead
    // of 930, and the next entry must end by 508.
    const int32_t x = int32_t(std::floor(std::min(e.x, limit - grGetTextWidth(line, 1.0f))));
    grPrint(x, 0, line, 0xFFA0A0A0, 1.0f);
    // Printed over the name's first letter, just past "Show ", so the key stands out in white
    // within the grey text.
    grPrint(x + keyOffset, 0, e.key, 0xFFFFFFFF, 1.0f);
    limit = float(x) - 8.0f;
  }
  if (m_ysortElement && m_scene) {
    // While a sort line is dragged, it is drawn across the screen at the height it has now.
    const base::Vector2 p = m_scene->SceneToScreen({0.0f, float(m_ysortElement->ysort)});
    const float y = std::trunc(p.y);
    grDrawLineThin(0, y, float(base::cl_System::GetScreenWidth()), y, 0x32FFFFFF);
  }
  if (!m_saveError.empty()) grPrint(8, 24, m_saveError.c_str(), 0xFFFF2020, 1.0f);
  if (!m_notice.empty()) grPrint(8, 40, m_notice.c_str(), 0xFFFF2020, 1.0f);
}

// ---- scenes and files ----

bool cl_Editor::OpenScene(const char* name) {
  // These may point into the scene that is about to go. An empty name still drops them but leaves
  // the scene open.
  m_ysortElement = nullptr;
  m_hotspot = nullptr;
  m_element = nullptr;
  m_vertex = -1;
  if (!name || !*name) return false;
  // The old scene goes before the new one is tried, so a failed open ends with no scene and a
  // notice on the screen.
  DeleteScene();
  m_notice.clear();
  auto* scene = new cl_Scene();
  // A name without a project file is no scene: opening it would make one on the next save.
  if (!cl_Scene::IsPlainSceneName(name) || !scene->LoadProjectFile(name) ||
      !base::FileExists((scene->MakeScenePath() + "ProjectFile.xml").CStr())) {
    delete scene;
    m_notice = std::string("cannot open scene ") + name;
    base::Trace("ERROR: the editor cannot open scene %s", name);
    return false;
  }
  m_scene = scene;
  m_scene->UpdateViewport();
  m_scene->LoadXml(false);
  // Taken after loading, so whatever loading did to the description does not count as an edit.
  m_savedText = Serialize(m_scene->description);
  return true;
}

void cl_Editor::DeleteScene() {
  // Every window that edits the old scene goes with it, at the GUI's next update (one
  // of them may be asking for this). They find the scene through the editor each time,
  // so none of them touches the old one meanwhile.
  CloseMainPanels();
  if (base::cl_GUI* gui = GetGUI())
    for (base::cl_Window* w : gui->Children())
      if (editor::IsSceneWindow(w)) w->Close();
  // Cleared before the scene is freed, since each of them may point into it.
  m_ysortElement = nullptr;
  m_hotspot = nullptr;
  m_element = nullptr;
  m_vertex = -1;
  delete m_scene;
  m_scene = nullptr;
}

// The message is drawn by Render until a later save succeeds. It also makes SaveProjectFile write
// even when the text looks unchanged.
void cl_Editor::FailSave(const char* path) {
  m_saveError = std::string("cannot write ") + path;
  base::Trace("ERROR: the editor cannot write %s; the change is kept and written with the next one", path);
}

bool cl_Editor::SaveSceneList() {
  if (m_sceneListUnreadable) {
    base::Trace("ERROR: %s did not parse and is not written over", kSceneListPath);
    return false;
  }
  // A file marked read-only would refuse the write, so the mark is taken off first.
  base::SetFileReadOnly(kSceneListPath, false);
  if (!base::Variant::SaveXml(m_sceneList, kSceneListPath)) {
    FailSave(kSceneListPath);
    return false;
  }
  m_saveError.clear();
  return true;
}

bool cl_Editor::SaveProjectFile() {
  if (!m_scene) return false;
  // An unchanged description is not written: the file keeps its own bytes.
  std::string text = Serialize(m_scene->description);
  // After a failed write the saved text is still the older one and the error is still set; either
  // is enough to bring the next call to the write.
  if (text == m_savedText && m_saveError.empty()) return true;
  if (!m_scene->SaveProjectFile()) {
    FailSave((m_scene->MakeScenePath() + "ProjectFile.xml").CStr());
    return false;
  }
  // Updated after the write has succeeded and not before, or a failed change would pass for a
  // saved one.
  m_savedText = std::move(text);
  m_saveError.clear();
  return true;
}

bool cl_Editor::CompileScene(cl_Scene& scene) {
  // The compiled scenes belong in the data folder's "Data" (the cache only when that
  // cannot be written), where the game looks first.
  if (!base::FileExists("Data")) sys::CreateFolders("Data");
  return scene.ExportDat();
}

// Compiles the listed scenes that have no compiled data yet. One that can already be opened is
// skipped, even if its project has changed since. An entry without a label, or one whose project
// does not load, is passed over and the run continues.
void cl_Editor::ExportAllScenes() {
  for (int i = 0; i < m_sceneList.Count(); ++i) {
    const base::Variant* child = m_sceneList.ChildAt(i);
    base::String name;
    if (!child || !child->GetAttributeString("label", name)) continue;
    base::Trace("exporting %s\n", name.CStr());
    cl_Scene scene;
    if (!cl_Scene::IsPlainSceneName(name.CStr()) || !scene.LoadProjectFile(name.CStr())) continue;
    // A separate scene does the test, so opening compiled data cannot disturb the project loaded
    // for the export.
    cl_Scene probe;
    if (probe.OpenCompiled(name.CStr())) {
      base::Trace("skipping... dat file exists.\n");
      continue;
    }
    if (CompileScene(scene)) base::Trace("scene complete.\n");
  }
}

// ---- windows ----

void cl_Editor::ClosePanel(const char* label) {
  base::cl_GUI* gui = GetGUI();
  if (!label || !gui) return;
  if (base::cl_Window* w = gui->FindChildByLabel(label)) w->Close();
}

void cl_Editor::CloseMainPanels() {
  ClosePanel("Scene Editor");
  ClosePanel("Scene Manager");
  ClosePanel("Cutscene Editor");
}

base::cl_Window* cl_Editor::OpenMainPanel(const char* label) {
  base::cl_GUI* gui = GetGUI();
  if (!gui) return nullptr;
  // A panel queued for closing is not brought back (it would vanish a frame later and
  // leave nothing shown): a fresh one is made beside it.
  const auto& pending = gui->GetPendingCloses();
  for (base::cl_Window* open : gui->Children()) {
    if (open->m_label != label || std::find(pending.begin(), pending.end(), open) != pending.end()) continue;
    // A panel that is merely hidden is shown again and keeps its state.
    open->Show(true);
    return open;
  }
  base::cl_Window* panel = editor::MakeTool(label);
  if (!panel) return nullptr;
  gui->AddChild(panel);
  editor::OpenLayout(panel);
  return panel;
}

// ---- selection and descriptions ----

void cl_Editor::SetSelection(const char* category, const char* label) {
  // Both copies of the selection are set together: picking and nudging use the editor's own, and
  // the developer display gets the same values. Null becomes an empty string, for which
  // FindElementDesc finds nothing.
  m_selectedCategory = category ? category : "";
  m_selectedLabel = label ? label : "";
  SceneDeveloperDisplay& display = GetSceneDeveloperDisplay();
  display.selectedCategory = m_selectedCategory;
  display.selectedLabel = m_selectedLabel;
}

// The result points into the scene's description, so it must not be kept past a change to that
// tree or the closing of the scene. Callers have to expect null, which also covers a missing scene
// or an empty name.
base::Variant* cl_Editor::FindElementDesc(const char* category, const char* label) {
  if (!m_scene || !category || !*category || !label || !*label) return nullptr;
  base::Variant* node = m_scene->description.FindChild(category);
  if (!node || !node->IsElement()) return nullptr;
  return node->FindChildWhere("label", label);
}

bool cl_Editor::IsElementLocked(const char* category, const char* label) {
  // An element without a description counts as unlocked.
  return AttrIsOne(FindElementDesc(category, label), "locked");
}

bool cl_Editor::IsElementInvisible(const char* category, const char* label) {
  return AttrIsOne(FindElementDesc(category, label), "invisible");
}

// The game's key table; in the editor Ctrl keeps the keys for resizing.
bool cl_Editor::HandleToggleKey(const base::InputEvent& event) {
  if (event.type != base::InputEvent::KEY_DOWN || (event.modifiers & base::InputEvent::CONTROL)) return false;
  return ApplyDeveloperToggleKey(event.key);
}

// The description keeps the authored position in "x" and "y" and the editor's shift in the
// offsets. With "x" at 100 and the element at 130, "xoffset" becomes 30 and "x" stays 100. The
// size is stored directly. A drag passes false for `save` on each move, so the file is not written
// until the release.
void cl_Editor::StoreElementPlacement(const char* category, cl_Layer* element, bool save) {
  if (!element) return;
  base::Variant* desc = FindElementDesc(category, element->label.CStr());
  if (!desc) return;
  SetAttrFloat(*desc, "xoffset", element->x - AttrFloat(*desc, "x"));
  SetAttrFloat(*desc, "yoffset", element->y - AttrFloat(*desc, "y"));
  SetAttrFloat(*desc, "w", element->w);
  SetAttrFloat(*desc, "h", element->h);
  if (save) SaveProjectFile();
}

// Ctrl is enough by itself, while Shift counts only with the layer drag option on. Without either,
// a press moves no element.
bool cl_Editor::IsMovableCategory(const char* category, uint16_t modifiers) const {
  const bool ctrl = modifiers & base::InputEvent::CONTROL;
  const bool shiftDrag = (modifiers & base::InputEvent::SHIFT) && g_Editor_UseLayerDrag;
  if ((!ctrl && !shiftDrag) || !category) return false;
  for (const char* name : kMovableCategories)
    if (std::strcmp(name, category) == 0) return true;
  return false;
}

bool cl_Editor::NudgeSelected(uint8_t key, uint16_t modifiers) {
  if (!m_scene) return false;
  cl_Layer* element = m_scene->FindElementInCategory(m_selectedCategory.CStr(), m_selectedLabel.CStr());
  if (!element || IsElementLocked(m_selectedCategory.CStr(), m_selectedLabel.CStr())) return false;
  const float step = (modifiers & base::InputEvent::SHIFT) ? 10.0f : 1.0f;
  float dx = 0.0f, dy = 0.0f;
  // 203 and 205 move left and right, 200 and 208 up and down. HandleEvent passes no other keys
  // here.
  switch (key) {
    case 203:
      dx = -step;
      break;
    case 205:
      dx = step;
      break;
    case 200:
      dy = -step;
      break;
    case 208:
      dy = step;
      break;
    default:
      break;
  }
  // The sort line moves with the element, so its distance from the element's top stays the same
  // until it reaches the end of the int range.
  element->ysort = WholeSortLine(double(element->ysort) + dy);
  element->x += dx;
  element->y += dy;
  StoreElementPlacement(m_selectedCategory.CStr(), element, true);
  return true;
}

// ---- picking and dragging ----

bool cl_Editor::PickAt(float x, float y, uint16_t modifiers) {
  if (!m_scene) return false;
  return GrabYSort(x, y) || PickHotSpot(x, y) || PickElement(x, y, modifiers);
}

bool cl_Editor::GrabYSort(float x, float y) {
  const bool all = GetSceneDeveloperDisplay().layerOutlines;
  // With the outlines off, a stage element has to be selected; a label equal to the category names
  // no single element. With them on this test is skipped, but the element found below must still
  // be the selected one.
  if (!all && (m_selectedCategory.IsEmpty() || m_selectedLabel.IsEmpty() ||
               m_selectedCategory != "StageElements" || m_selectedLabel == m_selectedCategory))
    return false;
  const base::Vector2 p = m_scene->ScreenToScene({x, y});
  cl_Layer* found = m_scene->FindStageElementAt(p.x, p.y);
  if (found && found->label == m_selectedLabel && !IsElementLocked("StageElements", found->label.CStr())) {
    m_ysortElement = found;
    // The press height is kept in screen units and the line in scene units. Drag works from this
    // pair each time, so rounding does not add up over many moves.
    m_pressY = y;
    m_startSortY = float(found->ysort);
    m_dragChanged = false;
    return true;
  }
  m_ysortElement = nullptr;
  return false;
}

bool cl_Editor::PickHotSpot(float x, float y) {
  const bool all = GetSceneDeveloperDisplay().hotSpots;
  if (m_selectedCategory != "HotSpots" && !all) return false;
  const base::Vector2 p = m_scene->ScreenToScene({x, y});
  auto eligible = [&](const SceneHotSpot& h) {
    // With the display switch on, each unlocked hotspot can be picked; with it off, just the
    // selected one.
    return (all || h.label == m_selectedLabel) && !IsElementLocked("HotSpots", h.label.CStr());
  };
  // Corners of all hotspots are tried before any area, so a corner can be grabbed even where it
  // lies inside another hotspot.
  for (auto& h : m_scene->hotSpots) {
    if (!eligible(*h)) continue;
    for (size_t i = 0; i < h->area.points.size(); ++i) {
      const base::Vector2& v = h->area.points[i];
      const float dx = v.x - p.x, dy = v.y - p.y;
      // A corner is hit within 6 scene units, compared as squares. An offset of 3 and 4 gives 25
      // and hits; 6 and 0 gives 36 and misses.
      if (dx * dx + dy * dy < 36.0f) {
        m_hotspot = h.get();
        m_vertex = int32_t(i);
        // The distance from pointer to corner is kept, so the corner does not jump to the pointer
        // at the first move.
        m_grabX = p.x - v.x;
        m_grabY = p.y - v.y;
        m_dragChanged = false;
        return true;
      }
    }
  }
  for (auto& h : m_scene->hotSpots) {
    if (!eligible(*h) || !h->Contains(p)) continue;
    const base::Vector2 c = h->GetCentre();
    m_hotspot = h.get();
    // A vertex of -1 means that the whole hotspot is dragged, held relative to its centre.
    m_vertex = -1;
    m_grabX = p.x - c.x;
    m_grabY = p.y - c.y;
    m_dragChanged = false;
    return true;
  }
  return false;
}

bool cl_Editor::PickElement(float x, float y, uint16_t modifiers) {
  if (!IsMovableCategory(m_selectedCategory.CStr(), modifiers)) return false;
  const base::Vector2 p = m_scene->ScreenToScene({x, y});
  LayerList* list = m_scene->GetLayerList(m_selectedCategory.CStr());
  if (!list) return false;
  const bool all = GetSceneDeveloperDisplay().layerOutlines;
  cl_Layer* best = nullptr;
  float bestDistance = 99999.0f;
  for (auto& layer : *list) {
    const float* b = layer->bounds;
    if (!all && layer->label != m_selectedLabel) continue;
    // Written so that a NaN in the bounds fails the test and the element is passed over.
    if (!(b[0] <= p.x && p.x <= b[2] && b[1] <= p.y && p.y <= b[3])) continue;
    if (IsElementLocked(m_selectedCategory.CStr(), layer->label.CStr())) continue;
    const float cx = (b[0] + b[2]) * 0.5f, cy = (b[1] + b[3]) * 0.5f;
    const float d = std::sqrt((cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y));
    // Among overlapping elements the one whose centre is nearest wins, and on a tie the earlier
    // one in the list.
    if (d < bestDistance) {
      bestDistance = d;
      best = layer.get();
    }
  }
  if (!best) return false;
  m_element = best;
  m_elementCategory = m_selectedCategory;
  // Mode 1 resizes and mode 0 moves. With Ctrl and Shift both held, Ctrl decides.
  m_elementMode = (modifiers & base::InputEvent::CONTROL) ? 1 : 0;
  const float* b = best->bounds;
  if (m_elementMode == 0) {
    m_grabX = p.x - (b[0] + b[2]) * 0.5f;
    m_grabY = p.y - (b[1] + b[3]) * 0.5f;
  } else {
    // Resizing holds the right and bottom edges, so the grab distance is measured from that corner
    // instead of the centre.
    m_grabX = p.x - b[2];
    m_grabY = p.y - b[3];
  }
  m_dragChanged = false;
  return true;
}

void cl_Editor::DropStaleDragTargets() {
  // The drag holds plain pointers into the scene's lists, which the scene editor's
  // buttons and events may change between a press and its release.
  const auto listed = [this](const char* category, const cl_Layer* layer) {
    if (LayerList* list = m_scene ? m_scene->GetLayerList(category) : nullptr)
      for (const auto& l : *list)
        if (l.get() == layer) return true;
    return false;
  };
  // Just the addresses are compared, so a pointer to an element that is already gone is never
  // followed.
  if (m_ysortElement && !listed("StageElements", m_ysortElement)) m_ysortElement = nullptr;
  if (m_hotspot && !(m_scene && std::any_of(m_scene->hotSpots.begin(), m_scene->hotSpots.end(),
                                            [this](const auto& h) { return h.get() == m_hotspot; }))) {
    m_hotspot = nullptr;
    m_vertex = -1;
  }
  if (m_element && !listed(m_elementCategory.CStr(), m_element)) m_element = nullptr;
}

void cl_Editor::Drag(float x, float y) {
  DropStaleDragTargets();
  if (!m_scene || !std::isfinite(x) || !std::isfinite(y)) return;
  if (m_ysortElement) {
    const float scale = m_scene->GetViewScale();
    // The pointer's way is divided by the view scale to get scene units. With a scale of 2, a
    // press at 100 and the pointer now at 130, a line that began at 400 goes to 415.
    if (scale > 0.0f) m_ysortElement->ysort = WholeSortLine(m_startSortY + (y - m_pressY) / scale);
    m_dragChanged = true;
  } else if (m_hotspot) {
    const base::Vector2 q = m_scene->ScreenToScene({x, y});
    auto& points = m_hotspot->area.points;
    // The index is checked again because the hotspot may have lost points since the press; then
    // nothing moves.
    if (m_vertex >= 0 && size_t(m_vertex) < points.size()) {
      points[size_t(m_vertex)] = {q.x - m_grabX, q.y - m_grabY};
    } else if (m_vertex < 0) {
      // The shift is the wanted centre less the present one, so each move corrects the whole
      // distance and no error builds up.
      const base::Vector2 c = m_hotspot->GetCentre();
      m_hotspot->area.Translate(q.x - m_grabX - c.x, q.y - m_grabY - c.y);
    }
    m_dragChanged = true;
  } else if (m_element) {
    const base::Vector2 q = m_scene->ScreenToScene({x, y});
    cl_Layer* e = m_element;
    if (m_elementMode == 0) {
      // The grab was measured from the centre, so half the size is taken off to find the corner.
      // With the pointer at 300, a grab of 10 and a width of 80, the left edge goes to 250.
      const float nx = q.x - m_grabX - e->w / 2.0f, ny = q.y - m_grabY - e->h / 2.0f;
      // Must come before the new y is stored, because the shift is measured from the old one.
      e->ysort = WholeSortLine(double(e->ysort) + std::trunc(ny - e->y));
      e->x = nx;
      e->y = ny;
    } else {
      // The origin stays where it is, and the size reaches from it to the held corner.
      e->w = q.x - m_grabX - e->x;
      e->h = q.y - m_grabY - e->y;
    }
    // Picking tests these bounds, so they have to follow the new place and size at once.
    e->bounds[0] = e->x;
    e->bounds[1] = e->y;
    e->bounds[2] = e->x + e->w;
    e->bounds[3] = e->y + e->h;
    // The description follows each move; the file is written once, at release.
    StoreElementPlacement(m_elementCategory.CStr(), e, false);
    m_dragChanged = true;
  }
}

void cl_Editor::EndDrag() {
  DropStaleDragTargets();
  if (m_ysortElement) {
    // A press and release without a move leaves the flag false, and nothing is written.
    if (m_dragChanged && m_scene)
      if (base::Variant* desc = FindElementDesc("StageElements", m_ysortElement->label.CStr())) {
        desc->Attribute("ysort")->SetFloat(float(m_ysortElement->ysort));
        SaveProjectFile();
      }
    m_ysortElement = nullptr;
  } else if (m_hotspot) {
    base::Variant* node = m_scene ? m_scene->description.FindChild("HotSpots") : nullptr;
    base::Variant* desc = node ? node->FindChildWhere("label", m_hotspot->label.CStr()) : nullptr;
    if (desc && m_dragChanged) {
      const auto& points = m_hotspot->area.points;
      // Child i takes point i, and the loop stops at the shorter of the two, so no child is added
      // or removed here.
      for (int i = 0; i < desc->Count() && size_t(i) < points.size(); ++i) {
        base::Variant* child = desc->ChildAt(i);
        if (!child || !child->IsElement()) continue;
        SetAttrFloat(*child, "x", points[size_t(i)].x);
        SetAttrFloat(*child, "y", points[size_t(i)].y);
      }
      SaveProjectFile();
    }
    m_hotspot = nullptr;
    m_vertex = -1;
  } else if (m_element) {
    if (m_dragChanged) StoreElementPlacement(m_elementCategory.CStr(), m_element, true);
    m_element = nullptr;
  }
  // Reset even when no target was left, so the next drag starts clean.
  m_dragChanged = false;
}

// ---- input ----

bool cl_Editor::HandleEvent(base::InputEvent event) {
  // Without a system object (tests of the state alone) the event's own position counts.
  const bool system = base::cl_System::Get() != nullptr;
  const float mx = system ? float(base::cl_System::GetMouseX()) : float(event.x);
  const float my = system ? float(base::cl_System::GetMouseY()) : float(event.y);
  // Without a system, the editor keeps what the system would: only the mouse's own
  // records say that the pointer is in the window; keys and the synthetic moves
  // (sequence 0) repeat a position that may never have been reported.
  m_mouseX = mx;
  const bool pointerRecord =
      event.type != base::InputEvent::KEY_DOWN && event.type != base::InputEvent::KEY_UP;
  if (pointerRecord && event.sequence != 0) m_pointerReported = true;
  base::cl_GUI* gui = GetGUI();
  // What a window takes goes no further, so a press on a panel never picks something in the scene
  // behind it.
  if (gui && gui->HandleEvent(event)) return true;
  if (HandleToggleKey(event)) return true;
  if (event.type == base::InputEvent::KEY_DOWN) {
    if (event.key == 59) return true;  // F1 goes no further than the editor
    // The key is not reported as handled, whether or not something moved.
    if (event.key == 200 || event.key == 203 || event.key == 205 || event.key == 208)
      NudgeSelected(event.key, event.modifiers);
  }
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 1 && gui) {
    // A null result means that the menu could not be made, and the press then has no effect here.
    base::cl_Window* menu = editor::MakeTool("TestMenu");
    if (menu) {
      menu->m_x = mx;
      menu->m_y = my;
      gui->AddChild(menu);
      editor::OpenLayout(menu);
    }
  }
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0 && m_scene) {
    if (PickAt(mx, my, event.modifiers)) return true;
  } else if (event.type == base::InputEvent::MOUSE_MOVE && m_scene) {
    // Without a target this does no more than drop stale pointers, so each move can be passed on.
    Drag(mx, my);
  } else if (event.type == base::InputEvent::BUTTON_UP && event.button == 0) {
    // Needs no scene: EndDrag tests for one itself and must clear the drag state in either case.
    EndDrag();
  }
  return false;
}
