// Reads arbitrary bytes as a material script into a character entry (with and without
// a "Mesh"): every material must name one of the entry's textures, each texture label
// once, and a second import must give the same entry.
#include <cstdint>
#include <set>
#include <string>

#include "editor/character_list.h"
#include "editor/material_import.h"
#include "fuzz/input_file.h"

namespace {

std::string Xml(const base::Variant& node) {
  base::Text text;
  base::Variant::WriteXmlNode(text, node, 0);
  return text.CStr();
}

void Check(const base::Variant& entry) {
  std::set<std::string> textures;
  for (int i = 0; i < entry.Count(); ++i) {
    const base::Variant* child = entry.ChildAt(i);
    base::String label;
    if (std::string(child->GetName() ? child->GetName() : "") == "Texture" && child->GetAttributeString("label", label))
      if (!textures.insert(label.CStr()).second) __builtin_trap();
  }
  const base::Variant* mesh = entry.FindChild("Mesh");
  if (!mesh) __builtin_trap();
  for (int i = 0; i < mesh->Count(); ++i) {
    base::String texture;
    if (mesh->ChildAt(i)->GetAttributeString("texture", texture) && !textures.count(texture.CStr())) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzInputPath("material_script", ".txt");
  if (!WriteFuzzInput(path, data, size)) return 0;
  base::Variant entry = editor::MakeCharacterEntry("fuzz");
  if (!editor::ImportMaterialScript(&entry, path.c_str(), "characters/fuzz")) return 0;
  Check(entry);
  const std::string first = Xml(entry);
  editor::ImportMaterialScript(&entry, path.c_str(), "characters/fuzz");
  if (Xml(entry) != first) __builtin_trap();

  base::Variant bare;
  bare.SetElement("Character");
  editor::ImportMaterialScript(&bare, path.c_str(), "characters/fuzz");
  Check(bare);
  return 0;
}
