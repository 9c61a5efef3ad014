// An arbitrary description as the edited scene, then a sequence of editor actions read
// from the input (picks, drags, releases, nudges, selections, toggle keys and the scene
// editor's buttons and answers). The input is the project file, a line "====", then the
// actions, six bytes each. Whatever happens, the project file written last reads back
// as the editor holds it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "editor/editor_state.h"
#include "editor/scene_editor_panel.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/xml.h"
#include "fuzz/input_file.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer.h"

namespace {

std::string Text(const base::Variant& tree) {
  base::Text text;
  base::Variant::WriteXmlNode(text, tree, 0);
  return text.CStr();
}

// Whether the tree comes back the same from its own XML as a saved file holds it, behind
// the UTF-8 declaration (typed value elements, and names that the declared encoding
// reads otherwise, such as one holding a byte-order mark, do not: those inputs are only
// run, not compared). Which way a name reads depends on the whole text (a text that is
// not valid UTF-8 throughout is read byte by byte), so an edit elsewhere can change it:
// the tree is asked both as the input gives it and as the editor holds it at the end.
bool RoundTrips(const base::Variant& tree) {
  const std::string text = Text(tree);
  base::Variant back;
  return base::Variant::LoadXmlText(back, (base::kXmlDeclaration + text).c_str()) && Text(back) == text;
}

// Where the file read back and the editor's description part, for the fuzzer's log (the
// input alone may not show it again: the editor keeps state in files between inputs).
// One line each, so the few lines of a log that CI prints hold them.
void ShowDifference(const std::string& read, const std::string& held) {
  size_t at = 0;
  while (at < read.size() && at < held.size() && read[at] == held[at]) ++at;
  const auto around = [at](const std::string& text) {
    std::string line;
    for (size_t i = at > 150 ? at - 150 : 0; i < text.size() && i < at + 150; ++i)
      line += text[i] == '\n' ? std::string("\\n") : std::string(1, text[i]);
    return line;
  };
  std::fprintf(stderr,
               "the project file read back differs from the editor's at byte %zu\nread: %s\nheld: %s\n", at,
               around(read).c_str(), around(held).c_str());
}

const char* const kButtons[] = {"Up", "Down", "Lock", "Hide", "Remove", "Compile", "Reload", "Add", "Edit"};
const uint8_t kKeys[] = {200, 203, 205, 208, 0x23, 0x30, 0x31, 0x26};

void Press(base::cl_Window* panel, const char* label) {
  base::Variant e;
  e.SetElement("ButtonPressed");
  e.Attribute("ctrl_label")->SetString(label);
  panel->OnEvent(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    const std::string dir = FuzzInputPath("scene_editor", "");
    std::filesystem::remove_all(dir);  // (an earlier process's, of the same number)
    std::filesystem::create_directories(dir + "/Scenes/f");
    std::filesystem::create_directories(dir + "/editor");
    std::filesystem::copy_file(QUARVEL_SOURCE_DIR "/data/editor/GUI.xml", dir + "/editor/GUI.xml",
                               std::filesystem::copy_options::overwrite_existing);
    g_Debug_KeysEnabled = true;
    return dir;
  }();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n====\n");
  const std::string project = input.substr(0, split);
  const std::string actions = split == std::string::npos ? std::string() : input.substr(split + 6);
  if (!WriteFuzzInput(root + "/Scenes/f/ProjectFile.xml", reinterpret_cast<const uint8_t*>(project.data()),
                      project.size()))
    return 0;
  // The developer keys' displays change what a pick finds: each input starts from none.
  GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
  GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay();
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(root);
  {
    cl_SystemGUI gui;
    cl_SystemGUI::SetDefault(&gui);
    ahead::tRefPtr<cl_Editor> editor(new cl_Editor());
    if (editor->OpenScene("f")) {
      const bool comparable = RoundTrips(editor->GetScene()->description);
      editor->GetScene()->camera.SetViewport(0, 0, 1280, 720);
      base::cl_Window* panel = editor->OpenMainPanel("Scene Editor");
      for (size_t at = 0; at + 6 <= actions.size(); at += 6) {
        const auto* a = reinterpret_cast<const uint8_t*>(actions.data() + at);
        const float x = float(int16_t(a[1] | a[2] << 8)), y = float(int16_t(a[3] | a[4] << 8));
        const uint16_t mods = a[5] & 3;
        cl_Scene* scene = editor->GetScene();
        switch (a[0] % 8) {
          case 0:
            editor->PickAt(x, y, mods);
            break;
          case 1:
            editor->Drag(x, y);
            break;
          case 2:
            editor->EndDrag();
            break;
          case 3:
            editor->NudgeSelected(kKeys[a[1] % 4], mods);
            break;
          case 4:
            if (scene) {
              // A category and one of its elements (or none).
              const char* category = kSceneCategoryNames[a[1] % 14];
              const base::Variant* node = scene->description.FindChild(category);
              base::String label;
              if (node && node->Count() > 0 && node->ChildAt(a[2] % node->Count()))
                node->ChildAt(a[2] % node->Count())->GetAttributeString("label", label);
              editor->SetSelection(category, label.CStr());
            }
            break;
          case 5: {
            base::InputEvent e;
            e.type = base::InputEvent::KEY_DOWN;
            e.key = kKeys[a[1] % 8];
            e.modifiers = mods;
            editor->HandleEvent(e);
            break;
          }
          case 6:
            if (panel && cl_Editor::GetGUI()->FindChildByLabel("Scene Editor") == panel)
              Press(panel, kButtons[a[1] % 9]);
            break;
          case 7:
            if (panel && cl_Editor::GetGUI()->FindChildByLabel("Scene Editor") == panel) {
              base::Variant e;
              e.SetElement(a[2] & 1 ? "AddElement" : "UpdateElement");
              e.Attribute("category")->SetString(kSceneCategoryNames[a[1] % 14]);
              base::Variant& node = e.AppendElement("Layer");
              node.Attribute("label")->SetString(("n" + std::to_string(a[3])).c_str());
              node.Attribute("file")->SetString("x.tga");
              node.Attribute("x")->SetFloat(x);
              node.Attribute("y")->SetFloat(y);
              panel->OnEvent(e);
            }
            break;
        }
        gui.Update(0.0f);  // deferred closes
      }
      editor->EndDrag();
      // Whatever was written last reads back, as the game reads it, as the editor holds it.
      if (comparable && editor->GetScene() && editor->GetSaveError().empty() && editor->SaveProjectFile() &&
          RoundTrips(editor->GetScene()->description)) {
        cl_Scene back;
        if (back.LoadProjectFile("f")) {
          const std::string read = Text(back.description), held = Text(editor->GetScene()->description);
          if (read != held) {
            ShowDifference(read, held);
            __builtin_trap();
          }
        }
      }
    }
    editor = nullptr;
    cl_SystemGUI::SetDefault(nullptr);
  }
  std::filesystem::current_path(old);
  return 0;
}
