/*
 * Turns a choice in the popup menu into a change of what the editor shows or into an export.
 * HandleEvent closes the menu on a press that nothing in it took, while OnEvent compares the
 * pressed button's label with the main panels first and the other commands after them.
 */
#include "editor/editor_menu.h"

#include <cstring>

#include "editor/editor_state.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/trace.h"
#include "game/game_frame.h"

bool cl_EditorMenu::Open() {
  m_label = "TestMenu";
  return LoadChildren(editor::kGuiFile, "TestMenu");
}

bool cl_EditorMenu::HandleEvent(const base::InputEvent& event) {
  if (cl_Panel::HandleEvent(event)) return true;
  // The press is still reported as not handled, so one click both dismisses the menu and reaches
  // whatever lies beneath.
  if (event.type == base::InputEvent::BUTTON_DOWN) Close();
  return false;
}

bool cl_EditorMenu::OnEvent(base::Variant& event) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor || std::strcmp(base::EventName(event), "ButtonPressed") != 0) return true;
  base::String label;
  event.GetAttributeString("ctrl_label", label);
  // Main panels: the others close, this one is shown or made.
  struct MainEntry {
    const char* entry;
    const char* panel;
  };
  static const MainEntry kMain[] = {
      {"Manager", "Scene Manager"}, {"Editor", "Scene Editor"}, {"CutsceneEditor", "Cutscene Editor"}};
  for (const MainEntry& m : kMain) {
    if (label != m.entry) continue;
    // Closing every main panel but the chosen one keeps that one shown.
    for (const MainEntry& other : kMain)
      if (&other != &m) editor->ClosePanel(other.panel);
    editor->OpenMainPanel(m.panel);
    return true;
  }
  if (label == "ExportAllCharacters") {
    if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->GetActorManager().ExportDefaultActor();
  } else if (label == "ExportAllScenes") {
    editor->ExportAllScenes();
  } else if (label == "CharacterViewer" || label == "ParticleTest") {
    // The tool is made before anything is closed, so a failure leaves the open scene and panels
    // alone.
    base::cl_Window* tool = editor::MakeTool(label.CStr());
    if (!tool) return true;  // not in this build: nothing changes
    editor->CloseMainPanels();
    editor->DeleteScene();
    if (base::cl_GUI* gui = cl_Editor::GetGUI()) {
      // From here the GUI holds the window; without a GUI nobody would, which is why the other
      // branch deletes it.
      gui->AddChild(tool);
      editor::OpenLayout(tool);
    } else {
      delete tool;
    }
  } else if (label == "Exit") {
    editor->RequestExit();
  }
  return true;
}
