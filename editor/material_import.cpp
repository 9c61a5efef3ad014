/*
 * Replaces a character description's materials and textures with those of a material script, and
 * offers helpers that fill and select in a dialog's list controls. The import first reads the
 * whole script into blocks, then rebuilds the description from them, linking materials to textures
 * by generated labels. The list helpers find a control by name and trace when it is missing,
 * except SetListValue, which is given its window.
 */
#include "editor/material_import.h"

#include <string>
#include <vector>

#include "editor/toolkit/edit.h"
#include "editor/toolkit/window.h"
#include "foundation/text_reader.h"
#include "foundation/trace.h"

namespace editor {

namespace {

// Labels must agree in number and order. An entry without a label makes the lists differ, while
// two empty lists are the same.
bool SameLabels(const base::Variant& a, const base::Variant& b) {
  if (!a.IsElement() || !b.IsElement() || a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    base::String la, lb;
    if (!a.ChildAt(i)->GetAttributeString("label", la) || !b.ChildAt(i)->GetAttributeString("label", lb) ||
        !(la == lb))
      return false;
  }
  return true;
}

struct MaterialBlock {
  std::string name;
  std::string texture;
  bool blended = false;
};

// Looks at the first two words of a line. Within a block a later "texture" line replaces an
// earlier one, and "scene_blend" counts whatever follows it.
bool ReadScript(const char* file, std::vector<MaterialBlock>& blocks) {
  base::cl_TextFileReader reader;
  if (!file || !reader.Open(file)) return false;
  MaterialBlock* open = nullptr;  // lines before the first "material" belong to none
  while (reader.ReadLine()) {
    // Tokens share the reader's scratch buffer: each is copied before the next.
    const char* token = reader.GetToken(0);
    if (!token) continue;
    const std::string first = token;
    token = reader.GetToken(1);
    const std::string second = token ? token : "";
    if (first == "material") {
      blocks.push_back({second, "", false});
      // Growing the vector may move its blocks, so the pointer is taken anew after each push_back.
      open = &blocks.back();
    } else if (!open) {
      continue;
    } else if (first == "texture") {
      open->texture = second;
    } else if (first == "scene_blend") {
      open->blended = true;
    }
  }
  reader.Close();
  return true;
}

}  // namespace

bool ImportMaterialScript(base::Variant* description, const char* file, const char* folder) {
  if (!description || !description->IsElement()) return false;
  std::vector<MaterialBlock> blocks;
  // The script is read before anything is removed, so a failed read leaves the description as it
  // was.
  if (!ReadScript(file, blocks)) {
    base::Trace("Material script %s cannot be read; the character keeps its materials\n", file ? file : "");
    return false;
  }
  base::Variant& mesh = description->GetOrAddChild("Mesh");
  mesh.RemoveChildrenNamed("Material");
  description->RemoveChildrenNamed("Texture");
  std::vector<std::string> textures;  // each name once, in order of first use
  for (const MaterialBlock& block : blocks) {
    size_t index = 0;
    while (index < textures.size() && textures[index] != block.texture) ++index;
    // Materials that share a texture share its entry: for a.tga, b.tga, a.tga the indices are 0,
    // 1, 0, and two "Texture" elements follow.
    if (index == textures.size()) textures.push_back(block.texture);
    base::Variant& material = mesh.AppendElement("Material");
    material.Attribute("label")->SetString(block.name.c_str());
    material.Attribute("shader")->SetString("lambert");
    if (block.blended) material.Attribute("alpha")->SetInt(1);
    material.Attribute("texture")->SetString(("texture" + std::to_string(index)).c_str());
  }
  for (size_t i = 0; i < textures.size(); ++i) {
    base::Variant& texture = description->AppendElement("Texture");
    // Must be built like the material's "texture" value above, since the label is what connects
    // the two.
    texture.Attribute("label")->SetString(("texture" + std::to_string(i)).c_str());
    texture.Attribute("file")->SetString((std::string(folder ? folder : "") + "/" + textures[i]).c_str());
  }
  return true;
}

bool AddListEntry(base::cl_Window& dialog, const char* list, const char* text) {
  base::cl_Window* window = dialog.FindByName(list);
  if (!window) {
    base::Trace("GUI: %s does not exist\n", list ? list : "");
    return false;
  }
  // A value that is not an element yet is made a list first, so that the entry has a parent.
  if (!window->m_value.IsElement()) window->m_value.SetElement("List");
  base::AppendStringEntry(window->m_value, text);
  window->SetFlag(base::cl_Window::REBUILD, true);
  return true;
}

void SelectListEntry(base::cl_Window& dialog, const char* list, const char* label) {
  base::cl_Window* window = dialog.FindByName(list);
  if (!window) {
    base::Trace("GUI: %s does not exist\n", list ? list : "");
    return;
  }
  // Clearing first keeps the old choice from staying selected beside the new one.
  window->ClearSelection();
  window->SelectByLabel(label ? label : "", true);
}

void SetListValue(base::cl_Window& window, const base::Variant& list) {
  auto* edit = dynamic_cast<base::cl_Edit*>(window.GetEdit());
  if (!edit) {
    window.m_value = list;
    return;
  }
  // Avoids a rebuild when the labels are unchanged and none is pending. Only labels are compared,
  // so a list that differs just in other attributes does not replace the old one.
  if (SameLabels(edit->m_value, list) && !edit->HasFlag(base::cl_Window::REBUILD)) return;
  edit->SetValue(list);
  edit->SetFlag(base::cl_Window::SELECTABLE, true);
  edit->Rebuild();
}

}  // namespace editor
