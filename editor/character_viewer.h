#pragma once
// The character viewer: one actor of the game at a time on a ground grid under an
// orbit camera, with its clips, cross-fades, emotes, a lip-synced speech test, texture
// levels and its skeleton; on the left every actor by kind with the clips and emotes of
// the one on show, on the right the character commands and playback sliders. Rows are
// made in code (cl_SimpleWindow); a row's click only marks the lists for rebuilding,
// which happens at the next drawing, never under the row that answers.

#include <cstdint>

#include "editor/simple_window.h"
#include "editor/tool_factories.h"
#include "editor/viewer_character.h"
#include "foundation/camera.h"
#include "foundation/string.h"

class cl_CharacterViewer : public editor::cl_EditorPanel {
 public:
  enum Folder { CHARACTERS, HANDHELDS, OCCLUDERS, ANIMALS, MISCS, ANIMATIONS, EMOTES, FOLDER_COUNT };
  static constexpr float kMinDistance = 1.0f;  // the middle drag never reaches the centre
  static constexpr float kListWidth = 192.0f;
  static constexpr float kRowStep = 20.0f;
  static constexpr float kListTop = 40.0f;

  cl_CharacterViewer();
  ~cl_CharacterViewer() override;

  bool Open() override { return true; }

  // Shows the actor of that label; an unknown label keeps the actor on show, whole.
  bool SetActor(base::String label);
  void ResetViewerState();
  void ResetCamera();
  void RebuildLists();
  // Drops the entry of the actor on show and shows the first remaining actor.
  void DeleteCharacter(base::String label);
  // Re-imports the actor on show, writes its data file and shows it again.
  void BuildDataFile();

  void Reposition(float px, float py) override;
  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

  void BuildCamera();
  cl_ViewerCharacter& Character() { return m_character; }
  const base::String& GetActorLabel() const { return m_actorLabel; }
  cl_SimpleScrollBar& ScrollBar() { return m_scrollBar; }
  bool RebuildPending() const { return m_rebuild; }
  const base::cl_Camera& GetCamera() const { return m_camera; }
  // The overlay text as the drawing prints it.
  base::String OverlayText() const;

  bool paused = false;
  float yaw = 0.76f, pitch = -0.248f, height = 175.0f, distance = 600.0f;
  float lightPitch = 0.0f, lightYaw = 3.1415927f;
  bool fullBright = false, showSkeleton = false, showAxes = true, loop = true, showPelvis = false;
  float speed = 1.0f;
  float fogHeight = 0.0f, fogWeight = 0.0f;
  bool fogEditing = false;
  float clampHeight = 0.0f, clampWidth = 0.0f;
  bool clampEditing = false;
  bool open[FOLDER_COUNT] = {true, false, false, false, false, false, false};

  // The viewer's process-wide values: the smoothed frame rate and its clock.
  static float s_frameRate;
  static uint32_t s_lastTick;

 private:
  struct KeyAction {
    uint8_t scan;
    void (*apply)(cl_CharacterViewer& viewer);
  };
  static const KeyAction kKeys[];

  void AddRow(base::Variant value, const char* label, const char* text, float x, float y, float width, int style,
              float minimum = 0.0f, float maximum = 0.0f);
  void AddCategoryList(const char* name, const char* type, bool isOpen, float cursor[2], float width, float stepX,
                       float stepY);
  void AddRightColumn();
  // Slider values follow the state every frame without making the rows anew.
  void RefreshValues();
  void DrawScene();
  void SpeechTest();
  void StepLevelOfDetail();
  void NewCharacter();
  void HandleMouseMove(const base::InputEvent& event);
  float ProgressMaximum() const;

  cl_ViewerCharacter m_character;
  base::cl_Camera m_camera;
  base::String m_actorLabel;
  cl_SimpleScrollBar m_scrollBar;
  bool m_rebuild = true;
  float m_builtOffset = -1.0f;  // the scroll offset the rows were laid out for
};

// An element `name` with "label" and "value": every row's event.
base::Variant MakeListEvent(const char* name, const char* label, float value);
// The four edges and both diagonals of the horizontal rectangle (±halfX, y, ±halfZ).
void DrawGroundRect(float halfX, float y, float halfZ, uint32_t colour);
base::cl_Window* CreateCharacterViewer();
