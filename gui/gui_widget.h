#pragma once
// The scripted GUI's widget: a node of a retained tree and a script value ("widget")
// whose properties are named script values. The tree updates, draws and picks from the
// root down; events travel up from the widget that raised them through its ancestors to
// the listeners on the way.

#include <cstdint>
#include <vector>

#include "foundation/module.h"
#include "foundation/refobj.h"
#include "gui/gui_listener.h"
#include "script/run/named.h"
#include "script/run/var_extension.h"

namespace ahead {

class GuiAnimator;
class GuiModule;

// Event codes of SendEvent, in the order of the listener operations they call.
enum GuiEvent : int32_t {
  GUI_BUTTON = 0,
  GUI_RADIO,
  GUI_KEY_DOWN,
  GUI_KEY_UP,
  GUI_MOUSE_DOWN,
  GUI_MOUSE_UP,
  GUI_MOUSE_MOVE,
  GUI_ENTER,
  GUI_LEAVE,
  GUI_SLIDER_CHANGING,
  GUI_SLIDER_CHANGED,
  GUI_MOVIE_FINISHED,
  GUI_INPUT_BEGIN,
  GUI_INPUT_END,
  GUI_ANIMATION_END,
  GUI_DRAG_MOVE,
  GUI_DRAG_END,
  GUI_DRAG_CANCEL,
  GUI_WHEEL,
  GUI_NOTIFY,
};

// What an event carries; each code reads its own fields.
struct GuiEventData {
  int32_t key = 0;
  int32_t character = 0;
  int32_t button = 0;
  float x = 0.0f, y = 0.0f;
  float value = 0.0f;
  int32_t delta = 0;
  GuiAnimator* animator = nullptr;
  CSS::t_Named* notify = nullptr;
};

class GuiWidget : public CSS::VarExtension {
 public:
  static const CSS::ClassInfo s_Class;  // "GuiWidget"
  enum Flags : uint8_t { HOVERED = 1, ACTIVE = 2, TRACK_MOUSE = 4 };
  enum PickMode : int32_t { PICK_ANY = 0, PICK_INPUT = 1, PICK_WHEEL = 2 };

  GuiWidget();
  ~GuiWidget() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "widget"; }
  int32_t Count() const override { return m_props->Count(); }
  // Scripts read and write existing properties by name; only "GuiSetValue" adds one.
  CSS::Var* GetMember(const char* name) override { return m_props->FindMember(name); }
  CSS::Var* GetOrCreateMember(const char* name) override { return m_props->FindMember(name); }

  virtual bool HitTest(int32_t x, int32_t y) { return true; }
  virtual bool Init(CSS::t_Named* properties);
  virtual void Update(float timeFactor, float dt);
  virtual void Draw(float x, float y, float scale, float alpha);
  virtual void GetSize(float& width, float& height);
  virtual float GetYSize();
  virtual float GetXSize();
  virtual void SetSize(float width, float height);
  virtual float GetAlpha();
  virtual bool InitAnimation(float fps, bool bounce, int32_t loops) { return false; }
  virtual void SetAnimationFrame(float frame) {}
  virtual bool HandleInput(const base::InputEvent& event);
  virtual void SetHover(bool hovered, float x, float y);
  virtual bool SetParent(GuiWidget* parent, bool atFront);
  virtual bool TakeKeyboardFocus() { return false; }
  virtual void DrawSelf(float left, float top, float scale, float alpha) {}
  virtual void Activate() { m_flags |= ACTIVE; }
  virtual void Deactivate(GuiWidget* next) { m_flags &= uint8_t(~ACTIVE); }

  // ---- properties -----------------------------------------------------------------
  CSS::t_Named& Properties() { return *m_props; }
  // The property's value, or `fallback` when it is absent; never adds a member.
  float GetFloatValue(const char* name, float fallback) const;
  bool GetBoolValue(const char* name, bool fallback) const;
  void SetFloatValue(const char* name, float value);
  void SetBoolValue(const char* name, bool value);
  // Whether a script may remove the property: the geometry ones stay.
  static bool IsRemovable(const char* name);

  // ---- geometry -------------------------------------------------------------------
  float GetLeft() const;
  float GetTop() const;
  void GetAnchor(float& x, float& y) const;
  void GetPosition(float& x, float& y) const;
  void SetPosition(float x, float y);
  float GetWorldScale() const;
  void ToLocal(float& x, float& y) const;
  void WorldToLocal(float& x, float& y) const;
  void LocalToWorld(float& x, float& y) const;
  void GetAnchorWorldPos(float& x, float& y) const;

  GuiWidget* Pick(float x, float y, int32_t mode);
  GuiWidget* PickAt(int32_t x, int32_t y, int32_t mode) { return Pick(float(x), float(y), mode); }
  bool IsPickable() const { return GetBoolValue("pick", false); }
  bool WantsWheel() const { return GetBoolValue("wheel", false); }
  void Show(bool visible);
  void SetTrackMouse(bool on);
  GuiModule* GetModule() const;
  bool HasAncestor(const GuiWidget* widget) const;
  bool MoveUp();
  bool MoveDown();

  // ---- tree -------------------------------------------------------------------------
  GuiWidget* GetParent() const { return m_parent; }
  GuiWidget* GetFirstChild() const { return m_child.Get(); }
  GuiWidget* GetNext() const { return m_next.Get(); }
  uint8_t GetFlags() const { return m_flags; }
  bool RemoveAllChildren();
  // Clears the listeners of the widget's subtree and detaches it. Always true.
  static bool Close(GuiWidget* widget);

  // ---- listeners, animators, events ---------------------------------------------------
  void AddListener(GuiListener* listener);
  void AddAnimator(GuiAnimator* animator);
  size_t ListenerCount() const { return m_listeners.size(); }
  size_t AnimatorCount() const { return m_animators.size(); }
  bool SendEvent(int32_t code, GuiWidget* sender, const GuiEventData& data);
  void ClearListeners(GuiWidget* root);
  void StopAllAnimations(bool cancel);
  GuiWidget* FindFirst(CSS::t_Named* query);

 private:
  // Calls the operation for `code` on one listener; true when that answer stops it.
  static bool Deliver(GuiListener* listener, int32_t code, GuiWidget* sender, const GuiEventData& data);
  void AnnounceAnimationEnd(GuiAnimator* animator);
  void ClearOwnListeners(GuiWidget* root);

  tRefPtr<CSS::t_Named> m_props;
  uint8_t m_flags = 0;
  GuiWidget* m_parent = nullptr;
  tRefPtr<GuiWidget> m_next;
  tRefPtr<GuiWidget> m_child;
  std::vector<tRefPtr<GuiListener>> m_listeners;
  std::vector<tRefPtr<GuiAnimator>> m_animators;
};

// Creates a widget of a registered type, links it as the parent's last child, and runs
// its Init with the properties; a failed Init closes it again (null).
tRefPtr<GuiWidget> CreateGuiElementFromObject(const char* type, CSS::t_Named* properties, GuiWidget* parent);
// The same from name/value pairs ended by a null name; "type" names the class.
struct GuiPair {
  const char* name;
  CSS::Var value;
};
tRefPtr<GuiWidget> CreateGuiElement(GuiWidget* parent, const std::vector<GuiPair>& pairs);
// Creates, initialises and attaches an animator; false when any step fails.
bool CreateGuiAnimator(const char* type, CSS::t_Named* properties, GuiWidget* widget);

}  // namespace ahead
