// A Variant element tree packed into one pointer-free array of 32-bit words:
// names are label ids, values are tagged words, and every element carries
// offset tables to its attributes and children, so a tree is one allocation
// that is searched in place and stored with one bulk write.
//
// Node layout (words, offsets counted from the node's first word):
//   tag 0 void    [0]
//   tag 1 int     [1, value]
//   tag 2 float   [2, IEEE bits]
//   tag 3 string  [3, n, n bytes + 0 + pad]            n / 4 + 3 words
//   tag 4 element [4, size, label, A, attrTable, C, childTable,
//                  A x (label, value node), C child nodes,
//                  A attribute-entry offsets, C child offsets]
//
// Stored form (little-endian): {u32 writer's label id, u32 n, n bytes}...,
// u32 0, u32 B (bytes of the word array), the B bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "foundation/label_dictionary.h"
#include "foundation/string.h"

namespace base {

class File;
class Variant;

class PackedTree {
 public:
  enum Tag : uint32_t { kVoid = 0, kInt = 1, kFloat = 2, kString = 3, kElement = 4 };
  // A node handle: the node's first word; null is an absent node.
  using Node = const uint32_t*;

  // Deeper trees are refused by the scanner and by Read (they would only come
  // from damaged or hostile input, and would exhaust the stack).
  static constexpr int kMaxDepth = 256;

  PackedTree() = default;
  PackedTree(const PackedTree& other);
  PackedTree(PackedTree&& other) noexcept;
  PackedTree& operator=(const PackedTree& other);
  PackedTree& operator=(PackedTree&& other) noexcept;
  ~PackedTree();

  // The root node, or null for an empty tree.
  Node Root() const { return m_count > 0 ? m_words : nullptr; }
  const uint32_t* Words() const { return m_words; }
  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  void Clear();

  // Building.
  void FromVariant(const Variant& tree);
  static void ToVariant(Node node, Variant& out);
  void CopyFrom(Node node);
  // Reallocates to n words, keeping the contents up to the smaller size.
  void Reserve(int32_t n);

  // XML: the fast scanner. LoadXml traces a missing file; malformed text gives
  // false and a trace line and leaves the tree as it was.
  static bool LoadXml(PackedTree& tree, const char* fileName);
  // Finds "<tag>" (a start tag without attributes) and scans that element.
  static bool LoadXmlElement(PackedTree& tree, const char* fileName, const char* tag);
  // Scans the first element of an XML text (after an optional "<?xml ... ?>").
  // The text must be terminated by a 0 at text[length] or earlier.
  bool ScanXml(const char* text, size_t length, const char* nameForErrors = "<text>");

  // Stored form. Read validates every count, tag, size and offset; a damaged
  // stream gives false, a trace line and an empty tree.
  bool Write(File& file) const;
  bool Read(File& file);
  bool Write(std::ostream& out) const;
  bool Read(std::istream& in);
  bool Read(const void* data, size_t size);
  // Reads the tree at the front of `data`; `used` gets the bytes it took.
  bool Read(const void* data, size_t size, size_t& used);

  // Node accessors.
  static bool IsEmpty(Node node) { return !node || node[0] == kVoid; }
  static bool IsElement(Node node) { return node && node[0] == kElement; }
  static uint32_t NodeSize(Node node);
  static const char* AsString(Node node);
  static base::LabelId LabelId(Node node) { return IsElement(node) ? node[2] : 0; }
  static const void* Data(Node node) { return node ? node + 2 : nullptr; }
  static int32_t ChildCount(Node node) { return IsElement(node) ? static_cast<int32_t>(node[5]) : 0; }
  static int32_t AttributeCount(Node node) { return IsElement(node) ? static_cast<int32_t>(node[3]) : 0; }
  // Child i, or null when there is no such child.
  static Node Child(Node node, int32_t i);
  // The label id of attribute i and its value node.
  static base::LabelId AttributeLabel(Node node, int32_t i);
  static Node AttributeValue(Node node, int32_t i);
  // The n-th (from 0) child element with that label, or null.
  static Node FindChildElement(Node node, base::LabelId id, int32_t n = 0);
  static Node FindAttributeById(Node node, base::LabelId id);
  // Looks the label up with GetId, so an unknown label is added.
  static Node FindAttribute(Node node, const char* text);
  static bool GetAttributeIntById(Node node, base::LabelId id, int& out);
  static bool GetAttributeFloatById(Node node, base::LabelId id, float& out);
  static bool GetAttributeStringById(Node node, base::LabelId id, String& out);
  // By text, with the id from Find: false for a label never seen.
  static bool GetAttributeInt(Node node, const char* text, int& out);
  static bool GetAttributeFloat(Node node, const char* text, float& out);
  static bool GetAttributeString(Node node, const char* text, String& out);
  static int IntValue(Node node) { return static_cast<int32_t>(node[1]); }
  static float FloatValue(Node node);

  // Used by the scanner and the reader: grows the buffer to hold n more words.
  uint32_t* Grow(int32_t words) {
    if (words >= 0 && m_capacity - m_count >= words) {
      uint32_t* at = m_words + m_count;
      m_count += words;
      return at;
    }
    return GrowSlow(words);
  }

 private:
  friend class XmlScanner;
  uint32_t* GrowSlow(int32_t words);
  template <class Source>
  bool ReadFrom(Source& source);

  uint32_t* m_words = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};

}  // namespace base
