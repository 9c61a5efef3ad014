// Small readers over packed XML trees shared by the mesh and skeleton
// importers, and a warning that is traced once per file and kind.
#pragma once

#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/string.h"
#include "foundation/vector.h"

namespace base::xml {

using Node = PackedTree::Node;

// The first child element with that label, or null.
Node Child(Node node, const char* label);
bool Float(Node node, const char* name, float& out);
bool Int(Node node, const char* name, int& out);
// The attribute as text; numbers are given back as text.
bool Text(Node node, const char* name, String& out);
// "x", "y" and "z" of the node, all three or nothing.
bool Vec3(Node node, Vector3& out);
std::vector<Node> Elements(Node node);
bool Is(Node node, const char* label);

class Warnings {
 public:
  explicit Warnings(const char* file) : m_file(file ? file : "") {}
  // Traces the message the first time a kind comes up for this file.
  void Once(const char* kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  std::string m_file;
  std::set<std::string> m_said;
};

}  // namespace base::xml
