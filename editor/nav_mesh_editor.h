#pragma once
// Paints the zones of a walk mesh seen from above: a full-screen view fitted to the
// mesh, the 20-zone palette, the current zone given to every face under the pointer
// while the left button is held. Digits choose zones 0 to 9, Up and Down step through
// 0 to 19, Ctrl+S writes the zone file beside the mesh, Escape (or a "Cancel" event)
// leaves; painting touches only the tool's own copy of the mesh until it is saved.

#include <cstdint>
#include <memory>
#include <string>

#include "editor/tool_factories.h"
#include "foundation/camera.h"

namespace base {
class cl_Mesh;
}

// The tool's keys, tried in this order after the editor's toggle keys.
struct ZoneEditorKey {
  enum Action : uint8_t { DIGIT, UP, DOWN, SAVE, LEAVE };
  const char* name;  // as the game maker's guide lists it
  uint8_t key;       // scan code; a digit goes by its character
  bool ctrl;
  Action action;
};
inline constexpr ZoneEditorKey kZoneEditorKeys[] = {
    {"0", 0, false, ZoneEditorKey::DIGIT},                   // "0" to "9": zones 0 to 9
    {"Up", 0xC8, false, ZoneEditorKey::UP},                  // the zone before, down to 0
    {"Down", 0xD0, false, ZoneEditorKey::DOWN},              // the zone after, up to 19
    {"Ctrl+S", 0x1F, true, ZoneEditorKey::SAVE},             // writes the zone file
    {"Escape", 0x01, false, ZoneEditorKey::LEAVE},           // back to the scene editor
};

class cl_NavMeshEditor : public editor::cl_EditorPanel {
 public:
  static constexpr int kZoneCount = 20;
  static constexpr float kMessageSeconds = 2.0f;

  // The tool over the mesh file (a path in the data folder); the opener adds it to
  // the GUI root. A mesh that does not load leaves the tool with only its palette.
  static cl_NavMeshEditor* Create(base::cl_Window* requester, const char* meshFile);
  // The factory entry: the walk mesh selected in the scene editor, or null (traced)
  // when the selection names none or its file is empty or leaves the data folder.
  static editor::cl_EditorPanel* CreateForSceneEditor();
  ~cl_NavMeshEditor() override;

  bool Open() override { return true; }
  bool HoldsScene() const override { return true; }

  void Update(float dt) override;
  void Reposition(float px, float py) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

  // Writes the zone file from the faces (replaced whole or not at all). The saved or
  // the failed message shows for two seconds; a failure keeps every painted zone.
  bool Save();
  // The painting step of a frame: the current zone onto every face whose top-down
  // outline holds the view point.
  void PaintAt(float viewX, float viewY);

  int GetCurrentZone() const { return m_zone; }
  float GetMessageTime() const { return m_messageTime; }
  bool LastSaveFailed() const { return m_saveFailed; }
  bool HasMesh() const;
  const base::cl_Mesh& GetMesh() const { return *m_mesh; }
  const base::cl_Camera2D& GetView() const { return m_view; }
  const std::string& GetMeshFile() const { return m_meshFile; }
  const std::string& GetZoneFile() const { return m_zoneFile; }

 private:
  cl_NavMeshEditor();
  void Load();
  void End();

  base::cl_WindowRef m_requester;
  base::cl_Camera2D m_view;
  std::string m_meshFile;
  std::string m_zoneFile;
  std::unique_ptr<base::cl_Mesh> m_mesh;
  int m_zone = 1;
  float m_messageTime = 0.0f;
  bool m_saveFailed = false;
  bool m_ended = false;
};
