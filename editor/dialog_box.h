#pragma once
// The editor's general question: a title, a message and two buttons from the layout
// "DialogBox". Each press answers the requester with one event named after the title
// as it reads at that moment, carrying the pressed button's label ("button0" or
// "button1"), so that a window can tell several questions apart by their titles.

#include "editor/toolkit/window.h"

class cl_DialogBox : public base::cl_Panel {
 public:
  // The caller shows it modal on the requester's root (cl_GUI::AddModal). The
  // requester is held through a reference that clears when the requester goes.
  static cl_DialogBox* Create(base::cl_Window* requester, base::String title, base::String text,
                              base::String button0, base::String button1);
  bool OnEvent(base::Variant& event) override;

 private:
  base::cl_WindowRef m_requester;
};
