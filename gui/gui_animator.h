#pragma once
// The base of the GUI's animators: a script value ("animation") with its own property
// table, attached to one widget that it changes over time. The kinds come later; the
// base runs for ever until finished.

#include "foundation/refobj.h"
#include "script/run/named.h"
#include "script/run/var_extension.h"

namespace ahead {

class GuiWidget;

class GuiAnimator : public CSS::VarExtension {
 public:
  static const CSS::ClassInfo s_Class;  // "GuiAnimator"

  GuiAnimator();
  ~GuiAnimator() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "animation"; }
  int32_t Count() const override { return m_props->Count(); }
  CSS::Var* GetMember(const char* name) override { return m_props->FindMember(name); }
  CSS::Var* GetOrCreateMember(const char* name) override { return m_props->FindMember(name); }

  // Keeps the widget weakly and merges the properties; false destroys the animator.
  virtual bool Init(GuiWidget* widget, CSS::t_Named* properties);
  // False once the animation has ended.
  virtual bool Update(float timeFactor, float dt) { return true; }
  // Ends it early: `cancel` leaves the widget as it is now.
  virtual void Finish(bool cancel) {}

  GuiWidget* GetWidget() const;
  CSS::t_Named& Properties() { return *m_props; }

 private:
  tRefPtr<CSS::t_Named> m_props;
  WeakRef m_widget;
};

}  // namespace ahead
