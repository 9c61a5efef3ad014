/*
 * Keeps the panel's file list and the one particle instance the tool shows. LoadParticle appends a
 * record, but GetLoadedParticle returns the first, so a caller that wants another file calls
 * ResetLoaded before it. Names chosen or typed in the panel must pass IsPlainFileName before they
 * are joined to the folder. OnEvent turns the buttons into these steps, ReloadIfOutdated swaps the
 * instance inside its record when files change, and the keys for commit and cancel are left to the
 * owner.
 */
#include "editor/particle_chooser_panel.h"

#include <cstring>

#include "backend/sys/files.h"
#include "editor/editor_dialogs.h"
#include "editor/tool_factories.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/scene_io.h"
#include "game/scene_records.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

namespace {

constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyEnter = 0x1C;
constexpr size_t kPrefixLength = 10;  // "particles/"

}  // namespace

LoadedParticle::~LoadedParticle() {
  if (instance) instance->Clear();
  delete instance;
}

cl_ParticleChooserPanel::cl_ParticleChooserPanel(base::cl_Window* owner) : m_owner(owner) {
  LoadChildren(editor::kGuiFile, "ParticleEditor");
  // The list control comes from the layout, so the children must be loaded before it can be
  // filled.
  FillFileList();
}

bool cl_ParticleChooserPanel::IsPlainFileName(const char* name) {
  if (!name || !*name || *name == '.') return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    // n counts the characters before this one, so 64 pass and the 65th, reached with n at 64,
    // fails. Slashes are not in the set, so a name cannot lead out of the folder.
    if (!ok || n >= kMaxNameLength) return false;
  }
  return true;
}

void cl_ParticleChooserPanel::ListParticleFiles(base::Variant& list) {
  base::Variant files;
  base::ScanFolder(files, kFolder, "*.xml", false);
  list.SetElement("List");
  for (int i = 0; i < files.Count(); ++i) {
    const base::Variant* f = files.ChildAt(i);
    base::String name, path;
    if (!f || std::strcmp(base::EventName(*f), "File") != 0 || !f->GetAttributeString("name", name) ||
        !f->GetAttributeString("path", path))
      continue;
    // The template and its copies kept for reference are not offered.
    if (std::strstr(path.CStr(), "Template")) continue;
    base::Variant& entry = list.AppendElement("String");
    entry.Attribute("value")->SetString(name.CStr());
    entry.Attribute("label")->SetString(name.CStr());
    entry.Attribute("path")->SetString(path.CStr());
  }
}

void cl_ParticleChooserPanel::ShowList(base::cl_Window* control, const base::Variant& list) {
  if (!control) return;
  control->SetFlag(SELECTABLE, true);
  if (auto* edit = dynamic_cast<base::cl_Edit*>(control->GetEdit())) {
    edit->SetValue(list);
    edit->Rebuild();
  } else {
    control->m_value = list;
    control->SetFlag(REBUILD, true);
  }
}

void cl_ParticleChooserPanel::FillFileList() {
  base::Variant list;
  ListParticleFiles(list);
  ShowList(FindByName("ParticleFile"), list);
}

base::String cl_ParticleChooserPanel::GetSelectedFile() {
  base::cl_Window* window = FindByName("ParticleFile");
  return window ? window->GetSelectedLabel() : base::String("");
}

void cl_ParticleChooserPanel::SelectFile(const char* label) {
  base::cl_Window* window = FindByName("ParticleFile");
  if (!window) return;
  window->ClearSelection();
  if (label && *label) window->SelectByLabel(label, true);
}

bool cl_ParticleChooserPanel::LoadParticle(const char* path) {
  std::string file;
  if (path) {
    file = path;
  } else {
    const base::String selected = GetSelectedFile();
    // An empty selection fails the name test too, so it ends here without a trace. A path passed
    // in is not tested, which leaves that to the caller, as LoadFromElement does.
    if (!IsPlainFileName(selected.CStr())) return false;  // nothing selected
    file = std::string(kFolder) + "/" + selected.CStr();
  }
  gfx::cl_ParticleSystem* instance = gfx::LoadParticleSystem(file.c_str(), true);
  if (!instance) {
    base::Trace("editor: particle file %s does not load", file.c_str());
    return false;
  }
  auto record = std::make_unique<LoadedParticle>();
  record->path = file.c_str();
  record->identifier = file.c_str();
  record->instance = instance;
  m_loaded.push_back(std::move(record));
  return true;
}

void cl_ParticleChooserPanel::LoadFromElement(const SceneParticle* element) {
  if (!element) return;
  const char* file = element->filename.CStr();
  if (!file || !*file || !IsSafeSceneFileName(file, "particle file")) return;
  // The result is not used: the list follows the element's file name even when loading fails.
  // Nothing is reset first either, so the file becomes the current one only if no record was
  // loaded.
  LoadParticle(file);
  // Files the tool wrote are "particles/" + the entry; any other name selects nothing.
  const std::string name = file;
  // "particles/Fire.xml" is 18 characters long and selects "Fire.xml"; the bare prefix, at 10, is
  // not longer than itself and clears the selection.
  if (name.size() > kPrefixLength && name.compare(0, kPrefixLength, "particles/") == 0)
    SelectFile(name.c_str() + kPrefixLength);
  else
    SelectFile(nullptr);
}

void cl_ParticleChooserPanel::ResetLoaded() {
  gfx::ClearParticleTemplates();
  ClearLoaded();
}

// Owns the instance from the call on: with no record to put it in, it is cleared and deleted here.
// The record keeps its path and identifier.
void cl_ParticleChooserPanel::ReplaceInstance(gfx::cl_ParticleSystem* instance) {
  LoadedParticle* loaded = GetLoadedParticle();
  if (!loaded) {
    if (instance) instance->Clear();
    delete instance;
    return;
  }
  if (loaded->instance) loaded->instance->Clear();
  delete loaded->instance;
  loaded->instance = instance;
}

cl_ParticleChooserPanel::FileStamp cl_ParticleChooserPanel::StampOf(const char* path) {
  FileStamp stamp;
  base::GetFileTime(path, stamp.time);
  sys::GetFileSize(path, stamp.size);
  return stamp;
}

gfx::cl_ParticleSystem* cl_ParticleChooserPanel::LoadFresh(const char* path, bool editorMode) {
  base::Variant tree;
  if (!path || !base::Variant::LoadXml(tree, path)) return nullptr;
  gfx::ClearParticleTemplates();
  return gfx::GetParticleTemplateManager().Create(path, tree, editorMode);
}

cl_ParticleChooserPanel::Reload cl_ParticleChooserPanel::ReloadIfOutdated() {
  LoadedParticle* loaded = GetLoadedParticle();
  if (!loaded || !loaded->instance || !loaded->instance->IsOutdated()) return Reload::None;
  const char* path = loaded->path.CStr();
  // The stamp is taken before the file is read. If the file is saved again during a failing load,
  // the next stamp differs and another try follows.
  const FileStamp stamp = StampOf(path);
  // The old instance may still report itself outdated after a failure, so without this test each
  // call would parse the broken file and trace again.
  if (m_reloadFailed && stamp == m_failedStamp) return Reload::None;  // unchanged since it failed
  gfx::cl_ParticleSystem* fresh = LoadFresh(path, true);
  if (!fresh) {
    base::Trace("editor: particle file %s does not load; the old one plays on", path);
    m_reloadFailed = true;
    m_failedStamp = stamp;
    return Reload::Failed;
  }
  m_reloadFailed = false;
  fresh->position = loaded->instance->position;
  ReplaceInstance(fresh);
  return Reload::Done;
}

bool cl_ParticleChooserPanel::HandleEvent(const base::InputEvent& event) {
  // The tool commits and cancels with these, wherever the pointer is.
  if (event.type == base::InputEvent::KEY_DOWN && (event.key == kKeyEscape || event.key == kKeyEnter))
    return false;
  if (base::cl_Window::HandleEvent(event)) return true;
  // Presses, moves and the wheel over the panel's area are its own; keys are not.
  if (event.type == base::InputEvent::KEY_DOWN || event.type == base::InputEvent::KEY_UP) return false;
  return IsOver(float(event.x), float(event.y));
}

base::cl_Window::Rect cl_ParticleChooserPanel::GetArea() {
  base::cl_Window::Rect r;
  if (base::cl_Window* w = FindByName("ParticleEditor")) w->GetBounds(r);
  return r;
}

bool cl_ParticleChooserPanel::IsOver(float x, float y) {
  const base::cl_Window::Rect r = GetArea();
  // Edges count as inside, so without this test an empty rectangle at zero would still hold the
  // point 0, 0.
  if (r.right <= r.left || r.bottom <= r.top) return false;  // not laid out
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void cl_ParticleChooserPanel::CreateFile(const char* label) {
  if (!IsPlainFileName(label)) {
    base::Trace("editor: \"%s\" is no plain file name; no particle file made", label ? label : "");
    return;
  }
  const std::string target = std::string(kFolder) + "/" + label + ".xml";
  if (!base::FileExists(kTemplate) || base::FileExists(target.c_str())) return;
  base::Variant tree;
  if (!base::Variant::LoadXml(tree, kTemplate)) return;
  if (!base::Variant::SaveXml(tree, target.c_str())) return;  // written whole or not at all
  // The order matters: the new entry must be in the list before it can be selected, and
  // LoadParticle with null takes its file from that selection.
  FillFileList();
  SelectFile((std::string(label) + ".xml").c_str());
  ResetLoaded();
  LoadParticle(nullptr);
}

void cl_ParticleChooserPanel::DeleteSelected() {
  const base::String selected = GetSelectedFile();
  if (!IsPlainFileName(selected.CStr())) return;  // nothing selected, or no file of the folder
  const std::string path = std::string(kFolder) + "/" + selected.CStr();
  LoadedParticle* loaded = GetLoadedParticle();
  // The loaded file is never deleted: the tool would hold an instance of nothing.
  if (loaded && path == loaded->path.CStr()) return;
  if (!base::FileExists(path.c_str())) return;
  if (!base::DeleteFile(path.c_str())) base::Trace("editor: %s could not be deleted", path.c_str());
  FillFileList();
}

bool cl_ParticleChooserPanel::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  base::String label;
  if (std::strcmp(name, "ButtonPressed") == 0) {
    event.GetAttributeString("ctrl_label", label);
    if (label == "CreateParticle") {
      base::Variant answer;
      // The label dialog is handed this event as its answer; the "ParticleCreated" branch below
      // reads the typed name from its "label".
      answer.SetElement("ParticleCreated");
      cl_EnterLabelDialog* dialog = cl_EnterLabelDialog::Create(this, answer, "");
      // The tool keeps this panel outside the window tree, so it may have no root of its own; the
      // default root is tried next, and with neither the dialog is deleted because nobody else
      // would own it.
      if (base::cl_GUI* gui = GetGUI())
        gui->AddModal(dialog);
      else if (base::cl_GUI* fallback = base::cl_GUI::GetDefault())
        fallback->AddModal(dialog);
      else
        delete dialog;
    } else if (label == "DeleteParticle") {
      DeleteSelected();
    } else if (label == "UseParticle") {
      ResetLoaded();
      LoadParticle(nullptr);
    } else if (label == "SaveParticle") {
      // Saving is the owner's commit, so the button sends it the Enter key press that HandleEvent
      // passes over.
      base::InputEvent enter;
      enter.type = base::InputEvent::KEY_DOWN;
      enter.key = kKeyEnter;
      if (base::cl_Window* owner = m_owner.Get()) owner->HandleEvent(enter);
    }
    return true;
  }
  if (std::strcmp(name, "ParticleCreated") == 0) {
    if (event.GetAttributeString("label", label)) CreateFile(label.CStr());
    return true;
  }
  // The selection is cleared and set again, which leaves just the one label selected. The file is
  // not loaded until "UseParticle" is pressed.
  if (std::strcmp(name, "SelectionChanged") == 0) {
    if (event.GetAttributeString("ctrl_label", label) && label == "ParticleFile")
      SelectFile(GetSelectedFile().CStr());
    return true;
  }
  return true;
}
