#pragma once
// The particle viewer: one definition file played on its own over a dark background
// and a ground grid, seen through an orbit camera and lit by a light the user turns,
// with as many instances as asked for ("A"). It reloads the file when it changes on
// disk, so that an effect can be tuned in a text editor while it plays; a file that
// does not read yet keeps what plays. Its side panel lists the particle files.

#include <cstdint>
#include <vector>

#include "editor/particle_chooser_panel.h"
#include "editor/tool_factories.h"
#include "foundation/camera.h"
#include "foundation/string.h"
#include "game/scene_records.h"

namespace gfx {
class cl_ParticleSystem;
}
class cl_ParticleTest;

class cl_ParticleHelperPanel : public base::cl_Panel {
 public:
  explicit cl_ParticleHelperPanel(cl_ParticleTest* owner);
  void FillFileList();
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

 private:
  cl_ParticleTest* m_owner;
};

class cl_ParticleTest : public editor::cl_EditorPanel {
 public:
  static constexpr const char* kStartFile = "particles/Test.xml";
  // The orbit never comes nearer than this: the eye stays off the centre.
  static constexpr float kMinDistance = 1.0f;

  static cl_ParticleTest* Create() { return new cl_ParticleTest(); }
  static editor::cl_EditorPanel* CreateForMenu() { return Create(); }
  ~cl_ParticleTest() override;

  bool Open() override { return true; }

  void ClearInstances();
  void AddInstance();
  // Plays the file afresh: what played before goes either way, and a file that does
  // not load leaves an empty view that watches the file until it does.
  void LoadParticle(const char* path);
  void ResetView();

  void Reposition(float px, float py) override;
  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

  // The orbit camera as the view sets it up (also what Reposition draws with).
  void BuildCamera();
  const base::cl_Camera& GetCamera() const { return m_camera; }
  const std::vector<gfx::cl_ParticleSystem*>& GetInstances() const { return m_instances; }
  const base::String& GetCurrentPath() const { return m_currentPath; }
  cl_ParticleHelperPanel* GetHelper() const { return m_helper; }

  struct ViewKey {
    uint8_t scan;
    const char* name;
    void (*apply)(cl_ParticleTest& viewer);
  };
  static const ViewKey kViewKeys[12];

  float yaw = 0.0f, pitch = 0.0f, height = 0.0f, distance = 600.0f;
  float lightPitch = 0.0f, lightYaw = 3.1415927f;
  uint8_t unlit = 0;

 private:
  cl_ParticleTest();
  void SetViewDefaults();
  void ReloadIfChanged();
  bool IsShiftHeld(uint16_t modifiers) const;

  base::cl_Camera m_camera;
  SceneLocator m_origin;
  std::vector<gfx::cl_ParticleSystem*> m_instances;
  base::String m_currentPath;
  cl_ParticleHelperPanel* m_helper = nullptr;  // a child: the window tree owns it
  // The file's stamp when the last load or reload failed (tried again once it moves).
  bool m_loadFailed = false;
  cl_ParticleChooserPanel::FileStamp m_failedStamp;
  // Buttons and Shift as the viewer's own events left them (the system's state too).
  bool m_buttons[3] = {false, false, false};
  bool m_shift = false;
};
