/*
 * Ties an animator to its widget by a weak reference and merges the caller's properties into its
 * own table; GetWidget can therefore turn null at any later step.
 */
#include "gui/gui_animator.h"

#include "gui/gui_widget.h"

namespace ahead {

const CSS::ClassInfo GuiAnimator::s_Class = {"GuiAnimator", &CSS::VarExtension::s_Class, nullptr};

GuiAnimator::GuiAnimator() : m_props(new CSS::t_Named) {}
GuiAnimator::~GuiAnimator() = default;

bool GuiAnimator::Init(GuiWidget* widget, CSS::t_Named* properties) {
  m_widget = widget;
  if (properties) m_props->MergeFrom(*properties);
  return true;
}

GuiWidget* GuiAnimator::GetWidget() const { return static_cast<GuiWidget*>(m_widget.Get()); }

}  // namespace ahead
