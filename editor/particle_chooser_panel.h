#pragma once
// The particle tool's panel: the definitions in "particles", one of them loaded as a
// live instance for the tool to show and place, and the folder's upkeep (a new file
// from "particles/Template.xml", deleting, reloading). The tool owns it and calls its
// drawing, update and input itself; it is no child in the window tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/toolkit/window.h"
#include "foundation/string.h"

class SceneParticle;
namespace gfx {
class cl_ParticleSystem;
}

// One loaded definition file and the instance made from it.
struct LoadedParticle {
  LoadedParticle() = default;
  LoadedParticle(const LoadedParticle&) = delete;
  LoadedParticle& operator=(const LoadedParticle&) = delete;
  ~LoadedParticle();

  base::String path;        // "particles/" + file name; sent as "filename"
  base::String second;      // always empty
  base::String identifier;  // the path again; sent as "identifier"
  gfx::cl_ParticleSystem* instance = nullptr;  // owned
};

class cl_ParticleChooserPanel : public base::cl_Panel {
 public:
  static constexpr const char* kFolder = "particles";
  static constexpr const char* kTemplate = "particles/Template.xml";
  static constexpr size_t kMaxNameLength = 64;

  // `owner` (the tool) receives the commit key; it may be null.
  explicit cl_ParticleChooserPanel(base::cl_Window* owner);

  void FillFileList();
  // The files directly in "particles" ("*.xml", no path holding "Template") as a
  // "List" of "String" entries with "value", "label" and "path", in the folder's order.
  static void ListParticleFiles(base::Variant& list);
  // Gives a list control its entries at once (at its next draw while it is busy).
  static void ShowList(base::cl_Window* control, const base::Variant& list);
  // The given path, or "particles/" + the selected entry with null; false (and
  // nothing appended) when it does not load.
  bool LoadParticle(const char* path);
  void LoadFromElement(const SceneParticle* element);
  // Clears the list's selection, then selects the entry of that label.
  void SelectFile(const char* label);
  LoadedParticle* GetLoadedParticle() const { return m_loaded.empty() ? nullptr : m_loaded.front().get(); }
  void ClearLoaded() {
    m_loaded.clear();
    m_reloadFailed = false;
  }
  void ResetLoaded();
  // Takes the new instance in place of the loaded record's (which is deleted).
  void ReplaceInstance(gfx::cl_ParticleSystem* instance);
  // The absolute rectangle of the layout's window "ParticleEditor" (zero without one)
  // and whether a screen point lies in it, edges included.
  base::cl_Window::Rect GetArea();
  bool IsOver(float x, float y);
  // When the loaded file or one of its textures changed: the loaded file (whatever the
  // list shows) is parsed before any template is cleared, and the instance is swapped
  // only once the new one exists. A file that does not read (half saved by a text
  // editor, say) keeps the old instance playing, traces one line and is tried again
  // when it changes again.
  enum class Reload { None, Done, Failed };
  Reload ReloadIfOutdated();

  // A file's time and size: a failed read is tried again once either moves on.
  struct FileStamp {
    uint64_t time = 0, size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const char* path);
  // A new instance from the file as it is on disk now. The file is parsed before the
  // template table is emptied: null, with the templates untouched, when it does not.
  static gfx::cl_ParticleSystem* LoadFresh(const char* path, bool editorMode);
  // The label of the selected entry of "ParticleFile" ("" for none).
  base::String GetSelectedFile();

  // A name for a file directly in the folder: letters, digits, "_", "-", ".", not
  // starting with ".", 1 to kMaxNameLength characters. Typed labels must be one.
  static bool IsPlainFileName(const char* name);

  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

 private:
  void CreateFile(const char* label);
  void DeleteSelected();

  base::cl_WindowRef m_owner;
  bool m_reloadFailed = false;
  FileStamp m_failedStamp;
  std::vector<std::unique_ptr<LoadedParticle>> m_loaded;
};
