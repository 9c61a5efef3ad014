#pragma once
// A GUI screen: a state of the game's state stack that owns one widget tree, built for a
// design size and fitted to the screen, driven by a menu script attached as its listener.
// It feeds the tree time, drawing and input and keeps the hovered, pressed and active
// widgets.

#include "foundation/module.h"
#include "foundation/refobj.h"

namespace ahead {

class GuiWidget;

class GuiModule : public base::cl_State {
 public:
  GuiModule();
  ~GuiModule() override;

  void Update(float timeFactor, float dt) override;
  void Render() override;
  bool HandleEvent(base::InputEvent event) override;
  bool QueryFlag(uint32_t flag) override { return true; }
  // Entering does nothing; resuming shows the frame, pausing hides it; leaving tears
  // the tree down (every listener hears OnRemove with the frame).
  bool Init() override { return true; }
  void Activate() override;
  void Deactivate() override;
  void Shutdown() override;

  // Builds the screen frame and the centred design frame and attaches the menu script.
  GuiWidget* Create(const char* script, float screenWidth, float screenHeight, float designWidth,
                    float designHeight);
  GuiWidget* GetFrame() const { return m_frame.Get(); }
  bool SetActiveWidget(GuiWidget* widget);
  GuiWidget* GetActiveWidget() const;
  GuiWidget* GetHovered() const;
  GuiWidget* GetPressed() const;
  void UpdateHover(GuiWidget* widget, const base::InputEvent& event);

 private:
  tRefPtr<GuiWidget> m_frame;
  WeakRef m_pressed;
  WeakRef m_hovered;
  WeakRef m_active;
};

}  // namespace ahead
