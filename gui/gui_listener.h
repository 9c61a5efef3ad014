#pragma once
// Listeners hear what happens to the widgets they are attached to. LScript answers each
// event by calling the handler of the same name in a script module, which is how menu
// scripts give a screen its behaviour.

#include <string>

#include "foundation/refobj.h"

namespace CSS {
class Var;
class t_Named;
}  // namespace CSS

namespace ahead {

class GuiWidget;
class GuiAnimator;

// Every handler does nothing and answers false; only the answers of key, mouse-button,
// button, wheel and notify handlers are used (true stops the event).
class GuiListener : public RefObj {
 public:
  ~GuiListener() override = default;
  virtual void OnRemove(GuiWidget* root) {}
  virtual bool OnInputBegin(GuiWidget* sender) { return false; }
  virtual bool OnInputEnd(GuiWidget* sender) { return false; }
  virtual bool OnUpdate(float timeFactor, float dt) { return false; }
  virtual bool OnKeyUp(int key) { return false; }
  virtual bool OnKeyDown(int key, int character) { return false; }
  virtual bool OnMouseButtonDown(GuiWidget* sender, int button, float x, float y) { return false; }
  virtual bool OnMouseButtonUp(GuiWidget* sender, int button, float x, float y) { return false; }
  virtual bool OnButton(GuiWidget* sender) { return false; }
  virtual bool OnRadio(GuiWidget* sender) { return false; }
  virtual bool OnWheel(GuiWidget* sender, int delta) { return false; }
  virtual bool OnMouseMove(GuiWidget* sender, float x, float y) { return false; }
  virtual bool OnEnter(GuiWidget* sender, float x, float y) { return false; }
  virtual bool OnLeave(GuiWidget* sender, float x, float y) { return false; }
  virtual bool OnSliderChanging(GuiWidget* sender, float value) { return false; }
  virtual bool OnSliderChanged(GuiWidget* sender, float value) { return false; }
  virtual bool OnMovieFinished(GuiWidget* sender) { return false; }
  virtual bool OnAnimationEnd(GuiWidget* sender, GuiAnimator* animator) { return false; }
  virtual bool OnDragMove(GuiWidget* sender, float x, float y) { return false; }
  virtual bool OnDragEnd(GuiWidget* sender, int button, float x, float y) { return false; }
  virtual bool OnDragCancel(GuiWidget* sender) { return false; }
  virtual bool OnNotify(GuiWidget* sender, CSS::t_Named* data) { return false; }
};

class LScript : public GuiListener {
 public:
  explicit LScript(const char* module) : m_module(module ? module : "") {}

  // Loads "menu/<name>.cis" when the module is not loaded, runs its "OnCreate" with the
  // widget and then listens to the widget. A module without "OnCreate" gets no listener.
  static bool Attach(const char* module, GuiWidget* widget);
  // A menu script's name: a plain name, nothing that leaves the menu folder.
  static bool IsSafeModuleName(const char* module);

  // Runs the handler on a new script thread: only a bool result answers, and a handler
  // still waiting answers false.
  bool CallHandler(const char* function, const CSS::Var* args, int count);
  const std::string& GetModule() const { return m_module; }

  void OnRemove(GuiWidget* root) override;
  bool OnInputBegin(GuiWidget* sender) override;
  bool OnInputEnd(GuiWidget* sender) override;
  bool OnUpdate(float timeFactor, float dt) override;
  bool OnKeyUp(int key) override;
  bool OnKeyDown(int key, int character) override;
  bool OnMouseButtonDown(GuiWidget* sender, int button, float x, float y) override;
  bool OnMouseButtonUp(GuiWidget* sender, int button, float x, float y) override;
  bool OnButton(GuiWidget* sender) override;
  bool OnRadio(GuiWidget* sender) override;
  bool OnWheel(GuiWidget* sender, int delta) override;
  bool OnMouseMove(GuiWidget* sender, float x, float y) override;
  bool OnEnter(GuiWidget* sender, float x, float y) override;
  bool OnLeave(GuiWidget* sender, float x, float y) override;
  bool OnSliderChanging(GuiWidget* sender, float value) override;
  bool OnSliderChanged(GuiWidget* sender, float value) override;
  bool OnMovieFinished(GuiWidget* sender) override;
  bool OnAnimationEnd(GuiWidget* sender, GuiAnimator* animator) override;
  bool OnDragMove(GuiWidget* sender, float x, float y) override;
  bool OnDragEnd(GuiWidget* sender, int button, float x, float y) override;
  bool OnDragCancel(GuiWidget* sender) override;
  bool OnNotify(GuiWidget* sender, CSS::t_Named* data) override;

 private:
  std::string m_module;
};

}  // namespace ahead
