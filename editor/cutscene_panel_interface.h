#pragma once
// The base of every cutscene editor sub-panel: a link to the window that hears its
// events, one main list control with its refill and selection, and a layout of its
// own from the editor's GUI file. The panel window itself keeps an empty label; its
// one child, made from the layout element, carries the panel name, so a search by
// that name finds the layout window and events sent there climb to this panel.

#include "editor/toolkit/window.h"

class i_CutsceneEditorPanelInterface : public base::cl_Panel {
 public:
  // Loads the layout element `panelName` of the editor's GUI file as the one child.
  i_CutsceneEditorPanelInterface(base::cl_Window* owner, const char* panelName);

  // Rebuilds the named list (null: the panel's own list) from FillList, keeping the
  // selected label where it is still listed.
  virtual void RefreshList(const char* listName);
  // Appends the list's entries ("String" elements); nothing here.
  virtual void FillList(base::Variant& list, const char* listName);

  // The selected label of the named list (null: the own list); "" without the control.
  base::String GetListSelection(const char* listName = nullptr);
  // Selects `label` (alone, unless the list allows several).
  void SetListSelection(const base::String& label, const char* listName = nullptr);
  // The named control's value as text ("%d", "%g" or the text; check boxes 0 or 1);
  // "" for a null name or a missing control.
  base::String GetControlValue(const char* controlName);
  void EnableControl(const char* controlName, bool enabled);

  base::cl_Window* GetOwner() const { return m_owner.Get(); }
  const base::String& GetListName() const { return m_listName; }

 protected:
  // The control of that label under this panel; null for a null or empty name.
  base::cl_Window* FindControl(const char* name);
  // Hands an event to the owner (dropped, traced, when the owner is gone).
  bool SendToOwner(base::Variant& event) { return m_owner.Send(event); }

  base::cl_WindowRef m_owner;
  base::String m_listName;
};
