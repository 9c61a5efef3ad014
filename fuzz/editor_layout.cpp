// Fuzzes the editor's layouts: the bytes before the first NUL are "editor/GUI.xml";
// every panel in it is built under a full skinned root (no device), its edits are
// given the file's elements as lists and trees, and the bytes after the NUL are a
// short sequence of input events, 8 bytes each, with layout passes between them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor/toolkit/system_gui.h"
#include "foundation/label_dictionary.h"
#include "foundation/packed_tree.h"
#include "foundation/trace.h"

namespace {

constexpr int kMaxPanels = 16;
constexpr size_t kMaxEvents = 64;

void CollectEdits(base::cl_Window& w, std::vector<base::cl_Edit*>& out) {
  if (auto* edit = dynamic_cast<base::cl_Edit*>(&w)) out.push_back(edit);
  for (base::cl_Window* c : w.Children()) CollectEdits(*c, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    base::SetTraceOutput([](const char*) {});
    return true;
  }();
  (void)quiet;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string xml(reinterpret_cast<const char*>(data), nul ? size_t(nul - data) : size);
  const uint8_t* events = nul ? nul + 1 : data + size;
  const size_t eventBytes = nul ? size - size_t(nul + 1 - data) : 0;

  base::PackedTree tree;
  if (!tree.ScanXml(xml.c_str(), xml.size(), "editor/GUI.xml")) return 0;
  cl_SystemGUI root;
  cl_SystemGUI::SetDefault(&root);
  base::PackedTree::Node top = tree.Root();
  const base::LabelId labelId = base::LabelDictionary::GetId("label");
  int panels = 0;
  for (int32_t i = 0, n = base::PackedTree::ChildCount(top); i < n && panels < kMaxPanels; ++i) {
    base::String label;
    base::PackedTree::Node node = base::PackedTree::Child(top, i);
    base::PackedTree::Node l = base::PackedTree::FindAttributeById(node, labelId);
    if (!l || !base::NodeText(l, label)) continue;
    auto* panel = new base::cl_Panel();
    root.AddChild(panel);
    panel->LoadChildrenFrom(top, label.CStr());
    ++panels;
  }
  // The file's elements as the edits' values: lists, trees, anything.
  std::vector<base::cl_Edit*> edits;
  CollectEdits(root, edits);
  for (size_t i = 0; i < edits.size(); ++i) {
    base::Variant value;
    const int32_t count = base::PackedTree::ChildCount(top);
    base::PackedTree::ToVariant(count > 0 ? base::PackedTree::Child(top, int32_t(i % size_t(count))) : top, value);
    edits[i]->SetValue(value);
  }
  root.Update(0.016f);
  root.Reposition(0.0f, 0.0f);

  for (size_t e = 0; e < eventBytes / 8 && e < kMaxEvents; ++e) {
    const uint8_t* b = events + e * 8;
    base::InputEvent event;
    event.type = uint8_t(b[0] % 7);
    if (event.type == 6) {  // a frame between events
      root.Update(float(b[1]) / 64.0f);
      root.Reposition(float(int8_t(b[2])), float(int8_t(b[3])));
      continue;
    }
    event.key = b[1];
    event.button = uint8_t(b[2] % 3);
    event.character = uint16_t(b[3] | (b[7] & 0x80 ? b[7] << 8 : 0));
    event.x = int16_t(b[4] * 2);
    event.y = int16_t(b[5] * 2);
    event.wheelStep = int8_t(b[6]) / 16;
    event.modifiers = uint16_t(b[7] & 0x7);
    root.HandleEvent(event);
  }
  root.Update(0.016f);
  root.Reposition(0.0f, 0.0f);
  return 0;
}
