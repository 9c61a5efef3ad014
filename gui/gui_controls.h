#pragma once
// The interactive and decorative widgets built on the widget base: picture buttons with
// pressed, hover and deactivated looks and a two-state radio mode ("Button"), a track
// with a dragged knob ("Slider"), a rotated picture or rectangle ("Rotator") and two
// pictures sharing one rectangle at a divide, a progress bar ("Splitter").

#include <cstdint>

#include "gui/gui_texture.h"
#include "gui/gui_texture_set.h"
#include "gui/gui_widget.h"

namespace ahead {

class GuiButton : public GuiWidget {
 public:
  enum State : int32_t { NORMAL = 0, PRESSED = 1, HOVER = 2 };
  enum Look : int32_t {
    LOOK_NORMAL = 0,
    LOOK_PRESSED,
    LOOK_HOVER,
    LOOK_DEACTIVATED,
    LOOK_ON = 4,
    LOOK_COUNT = 8
  };

  GuiButton();
  ~GuiButton() override;

  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;
  void SetAnimationFrame(float frame) override;
  bool HandleInput(const base::InputEvent& event) override;
  void SetHover(bool hovered, float x, float y) override;
  void DrawSelf(float left, float top, float scale, float alpha) override;
  virtual bool IsButton() { return true; }

  // The look shown now, after the fall-backs for looks without pictures.
  int32_t GetShownLook() const;
  int32_t GetState() const { return m_state; }
  GuiTextureSet& GetLook(int32_t look) { return m_looks[look]; }

  static GuiWidget* Create();

 private:
  GuiTextureSet m_looks[LOOK_COUNT];
  int32_t m_state = NORMAL;
  int32_t m_applied = -1;
};

class GuiSlider : public GuiWidget {
 public:
  GuiSlider();
  ~GuiSlider() override;

  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;
  bool HandleInput(const base::InputEvent& event) override;

  // Sets "value" from a point in screen coordinates.
  void SetValueFromPoint(float x, float y);
  GuiWidget* GetKnob() const { return m_knob.GetAs<GuiWidget>(); }
  bool IsDragging() const { return m_dragging; }

  static GuiWidget* Create();

 private:
  // The knob's travel: its centre from lo to hi along the track.
  void GetTravel(float& lo, float& hi) const;
  void PlaceKnob(float value);

  float m_placed = 0.0f;
  bool m_dragging = false;
  WeakRef m_knob;  // a child, owned by the tree; scripts may remove it
};

class GuiRotator : public GuiWidget {
 public:
  GuiRotator();
  ~GuiRotator() override;

  bool HitTest(int32_t x, int32_t y) override;
  bool Init(CSS::t_Named* properties) override;
  void DrawSelf(float left, float top, float scale, float alpha) override;

  GuiTexture* GetTexture() const { return m_texture.Get(); }
  // A picture made in code (a puzzle piece), held here where no script can name it, as
  // one can the raw "image". Builds the pick mask when "pick_mask" asks for one, and
  // takes the picture's size when the rotator has none.
  void SetHeldTexture(GuiTexture* texture);

  static GuiWidget* Create();

 private:
  tRefPtr<GuiTexture> m_texture;
};

class GuiSplitter : public GuiWidget {
 public:
  GuiSplitter();
  ~GuiSplitter() override;

  bool Init(CSS::t_Named* properties) override;
  void DrawSelf(float left, float top, float scale, float alpha) override;

  static GuiWidget* Create();

 private:
  tRefPtr<GuiTexture> m_tex1;
  tRefPtr<GuiTexture> m_tex2;
};

}  // namespace ahead
