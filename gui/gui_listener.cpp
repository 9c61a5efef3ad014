/*
 * Passes widget events on to functions of a script module. LScript::Attach checks the module name,
 * compiles the script if it is not loaded yet, runs "OnCreate" and then adds the listener to the
 * widget. From then on an event method packs its arguments into script variables and calls
 * CallHandler, which runs the function of the same name on a thread of its own. An event whose
 * function the module lacks is answered with false, so a script defines only the handlers it
 * needs.
 */
#include "gui/gui_listener.h"

#include <string>

#include "gui/gui_animator.h"
#include "gui/gui_widget.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "script/run/thread.h"

namespace ahead {

namespace {

// A null object leaves the variable as constructed, so the handler still gets its full number of
// arguments.
CSS::Var ObjectVar(CSS::VarExtension* object) {
  CSS::Var v;
  if (object) v.SetExtension(object);
  return v;
}
CSS::Var FloatVar(float f) {
  CSS::Var v;
  v.SetFloat(f);
  return v;
}
CSS::Var IntVar(int i) {
  CSS::Var v;
  v.SetInt(i);
  return v;
}

}  // namespace

// Attach builds a file path from the name, hence the refusal of separators, drive colons and
// double dots: "options" passes, "../options" and "c:options" do not. A single dot is allowed.
bool LScript::IsSafeModuleName(const char* module) {
  if (!module || !*module) return false;
  const std::string name = module;
  return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

bool LScript::Attach(const char* module, GuiWidget* widget) {
  CSS::Context& context = CSS::GetContext();
  if (!IsSafeModuleName(module)) {
    context.Output((std::string("Invalid menu script name ") + (module ? module : "")).c_str());
    return false;
  }
  if (!context.FindModule(module))
    context.CompileFile(("menu/" + std::string(module) + ".cis").c_str(), true);
  // The result of CompileFile is not looked at; whether the module now has "OnCreate" decides.
  if (!context.HasFunction(module, "OnCreate")) return false;
  // "OnCreate" may drop the last other reference to the widget, which is still needed for
  // AddListener below.
  tRefPtr<GuiWidget> hold(widget);
  CSS::Var arg = ObjectVar(widget);
  tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start(module, "OnCreate", false, &arg, 1);
  // Added only now, so nothing raised while "OnCreate" ran reaches the script.
  if (widget) widget->AddListener(new LScript(module));
  return true;
}

// Runs the handler within the call, so an event is answered before the caller goes on. The lookup
// comes first and spares events without a handler a thread.
bool LScript::CallHandler(const char* function, const CSS::Var* args, int count) {
  CSS::Context& context = CSS::GetContext();
  if (!context.HasFunction(m_module.c_str(), function)) return false;
  tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!thread->Start(m_module.c_str(), function, false, args, count)) return false;
  // The event needs its answer now and cannot wait for a handler that stopped part way, so such a
  // handler does not stop the event.
  const int32_t state = thread->GetState();
  if (state == CSS::Thread::kWaiting || state == CSS::Thread::kSuspended || state == CSS::Thread::kHalted)
    return false;
  const CSS::Var& result = thread->GetResult().Target();
  // The kind is tested before the value, so a handler that returns nothing, or a number, answers
  // false.
  return result.Kind() == CSS::kBool && result.GetBool();
}

// The event has no answer, so whatever the handler returns is dropped.
void LScript::OnRemove(GuiWidget* root) {
  CSS::Var a = ObjectVar(root);
  CallHandler("OnRemove", &a, 1);
}
bool LScript::OnInputBegin(GuiWidget* sender) {
  CSS::Var a = ObjectVar(sender);
  return CallHandler("OnInputBegin", &a, 1);
}
bool LScript::OnInputEnd(GuiWidget* sender) {
  CSS::Var a = ObjectVar(sender);
  return CallHandler("OnInputEnd", &a, 1);
}
// No widget is passed here or to the key handlers: a script that needs it has to keep the one
// given to "OnCreate".
bool LScript::OnUpdate(float timeFactor, float dt) {
  CSS::Var a[2] = {FloatVar(timeFactor), FloatVar(dt)};
  return CallHandler("OnUpdate", a, 2);
}
bool LScript::OnKeyUp(int key) {
  CSS::Var a = IntVar(key);
  return CallHandler("OnKeyUp", &a, 1);
}
// Both values travel as floats, which hold whole numbers exactly up to 16777216, well beyond the
// last Unicode character.
bool LScript::OnKeyDown(int key, int character) {
  CSS::Var a[2] = {FloatVar(float(key)), FloatVar(float(character))};
  return CallHandler("OnKeyDown", a, 2);
}
// The array order is the parameter order the script function sees, here and in the other handlers,
// so changing it breaks existing scripts.
bool LScript::OnMouseButtonDown(GuiWidget* sender, int button, float x, float y) {
  CSS::Var a[4] = {ObjectVar(sender), IntVar(button), FloatVar(x), FloatVar(y)};
  return CallHandler("OnMouseButtonDown", a, 4);
}
bool LScript::OnMouseButtonUp(GuiWidget* sender, int button, float x, float y) {
  CSS::Var a[4] = {ObjectVar(sender), IntVar(button), FloatVar(x), FloatVar(y)};
  return CallHandler("OnMouseButtonUp", a, 4);
}
bool LScript::OnButton(GuiWidget* sender) {
  CSS::Var a = ObjectVar(sender);
  return CallHandler("OnButton", &a, 1);
}
bool LScript::OnRadio(GuiWidget* sender) {
  CSS::Var a = ObjectVar(sender);
  return CallHandler("OnRadio", &a, 1);
}
bool LScript::OnWheel(GuiWidget* sender, int delta) {
  CSS::Var a[2] = {ObjectVar(sender), IntVar(delta)};
  return CallHandler("OnWheel", a, 2);
}
bool LScript::OnMouseMove(GuiWidget* sender, float x, float y) {
  CSS::Var a[3] = {ObjectVar(sender), FloatVar(x), FloatVar(y)};
  return CallHandler("OnMouseMove", a, 3);
}
bool LScript::OnEnter(GuiWidget* sender, float x, float y) {
  CSS::Var a[3] = {ObjectVar(sender), FloatVar(x), FloatVar(y)};
  return CallHandler("OnEnter", a, 3);
}
bool LScript::OnLeave(GuiWidget* sender, float x, float y) {
  CSS::Var a[3] = {ObjectVar(sender), FloatVar(x), FloatVar(y)};
  return CallHandler("OnLeave", a, 3);
}
bool LScript::OnSliderChanging(GuiWidget* sender, float value) {
  CSS::Var a[2] = {ObjectVar(sender), FloatVar(value)};
  return CallHandler("OnSliderChanging", a, 2);
}
bool LScript::OnSliderChanged(GuiWidget* sender, float value) {
  CSS::Var a[2] = {ObjectVar(sender), FloatVar(value)};
  return CallHandler("OnSliderChanged", a, 2);
}
bool LScript::OnMovieFinished(GuiWidget* sender) {
  CSS::Var a = ObjectVar(sender);
  return CallHandler("OnMovieFinished", &a, 1);
}
// The animator follows the sender as a script object, so the handler can tell which of several
// animations ended.
bool LScript::OnAnimationEnd(GuiWidget* sender, GuiAnimator* animator) {
  CSS::Var a[2] = {ObjectVar(sender), ObjectVar(animator)};
  return CallHandler("OnAnimationEnd", a, 2);
}
bool LScript::OnDragMove(GuiWidget* sender, float x, float y) {
  CSS::Var a[3] = {ObjectVar(sender), FloatVar(x), FloatVar(y)};
  return CallHandler("OnDragMove", a, 3);
}
bool LScript::OnDragEnd(GuiWidget* sender, int button, float x, float y) {
  CSS::Var a[4] = {ObjectVar(sender), IntVar(button), FloatVar(x), FloatVar(y)};
  return CallHandler("OnDragEnd", a, 4);
}
bool LScript::OnDragCancel(GuiWidget* sender) {
  CSS::Var a = ObjectVar(sender);
  return CallHandler("OnDragCancel", &a, 1);
}
// With null data the handler still receives two arguments, the second left as constructed.
bool LScript::OnNotify(GuiWidget* sender, CSS::t_Named* data) {
  CSS::Var a[2] = {ObjectVar(sender), ObjectVar(data)};
  return CallHandler("OnNotify", a, 2);
}

}  // namespace ahead
