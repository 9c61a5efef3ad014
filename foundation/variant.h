// The engine's one dynamic value: an int, float, double, text, untyped
// pointer, array of cells, or a named element with attributes and children.
// Nested elements make document trees (options, XML data, resource and scene
// descriptions). Reads never fail: unsuitable kinds give 0, 0.0, null or "void".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "foundation/string.h"

class TiXmlElement;

namespace base {

class File;
class PackedTree;

class Variant {
 public:
  // The held value. Each kind overrides what it supports; the defaults are
  // the "unsuitable kind" answers.
  class datatype {
   public:
    virtual ~datatype() = default;
    virtual bool IsVoid() const { return false; }
    virtual bool IsScalar() const { return true; }
    virtual bool IsInt() const { return false; }
    virtual bool IsFloat() const { return false; }
    virtual bool IsDouble() const { return false; }
    virtual bool IsString() const { return false; }
    virtual bool IsArray() const { return false; }
    virtual bool IsElement() const { return false; }
    virtual bool IsPointer() const { return false; }
    virtual void* AsPointer() const { return nullptr; }
    virtual int AsInt() const { return 0; }
    virtual float AsFloat() const { return 0.0f; }
    virtual double AsDouble() const { return 0.0; }
    // The value as text; null for kinds without one and for an empty text.
    // Number texts live in a per-kind buffer valid until the next call.
    virtual const char* AsCString() const { return nullptr; }
    virtual const char* GetName() const { return nullptr; }
    virtual int Count() const { return 0; }
    virtual Variant* At(int i) { return nullptr; }
    virtual const Variant* AtConst(int i) const { return nullptr; }
    virtual void Resize(int n) {}
    virtual datatype* Clone() const = 0;
    virtual void Release() { delete this; }
    virtual void ToString(String& out) const { out = "void"; }
    virtual Variant* Attribute(const char* name) { return nullptr; }
    virtual Variant* AttributeAt(int i) { return nullptr; }
    virtual const Variant* AttributeAt(int i) const { return nullptr; }
    virtual Variant* FindAttribute(const char* name) { return nullptr; }
    virtual const char* AttributeName(int i) const { return nullptr; }
    virtual int AttributeCount() const { return 0; }
    virtual void SetName(const char* text) {}
    // Return the value that replaces the receiver (itself when unchanged).
    virtual datatype* ToStringTyped();
    virtual datatype* ParseTyped() { return this; }
  };

  class dt_void final : public datatype {
   public:
    bool IsVoid() const override { return true; }
    bool IsScalar() const override { return false; }
    datatype* Clone() const override { return const_cast<dt_void*>(this); }
    void Release() override {}
    datatype* ToStringTyped() override { return this; }
    static dt_void* Instance();
  };

  Variant() : m_value(dt_void::Instance()) {}
  Variant(const Variant& other) : m_value(other.m_value->Clone()) {}
  Variant(Variant&& other) noexcept : m_value(other.m_value) { other.m_value = dt_void::Instance(); }
  explicit Variant(datatype* value) : m_value(value ? value : dt_void::Instance()) {}
  virtual ~Variant() { m_value->Release(); }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;

  datatype* Value() const { return m_value; }

  void Clear();
  // Takes over the other's value and leaves the other empty.
  void TakeFrom(Variant& other);

  void SetInt(int value);
  void SetPointer(void* value);
  void SetFloat(float value);
  void SetDouble(double value);
  // length -1: up to the terminator. A null text leaves the Variant empty.
  void SetString(const char* text, int length = -1);
  // An element with that name and no children or attributes.
  void SetElement(const char* label, int length = -1);
  // Resizes an array or element, else makes an array of n empty cells.
  void SetArray(int n);

  bool IsVoid() const { return m_value->IsVoid(); }
  bool IsScalar() const { return m_value->IsScalar(); }
  bool IsInt() const { return m_value->IsInt(); }
  bool IsFloat() const { return m_value->IsFloat(); }
  bool IsDouble() const { return m_value->IsDouble(); }
  bool IsString() const { return m_value->IsString(); }
  bool IsArray() const { return m_value->IsArray(); }
  bool IsElement() const { return m_value->IsElement(); }
  bool IsPointer() const { return m_value->IsPointer(); }
  void* AsPointer() const { return m_value->AsPointer(); }
  int AsInt() const { return m_value->AsInt(); }
  float AsFloat() const { return m_value->AsFloat(); }
  double AsDouble() const { return m_value->AsDouble(); }
  const char* AsCString() const { return m_value->AsCString(); }
  const char* GetName() const { return m_value->GetName(); }
  int Count() const { return m_value->Count(); }
  static float AsFloat(const Variant* v) { return v ? v->AsFloat() : 0.0f; }

  // Child i for reading and writing: a non-array becomes an array of i + 1
  // empty cells, an array grows to i + 1.
  Variant& At(int i);
  Variant* ChildAt(int i) { return m_value->At(i); }
  const Variant* ChildAt(int i) const { return m_value->AtConst(i); }

  void ToString(String& out) const { m_value->ToString(out); }
  void SetName(const char* text) { m_value->SetName(text); }
  // Get-or-create; null when this is not an element.
  Variant* Attribute(const char* name) { return m_value->Attribute(name); }
  Variant* AttributeAt(int i) { return m_value->AttributeAt(i); }
  const Variant* AttributeAt(int i) const { return m_value->AttributeAt(i); }
  const char* AttributeName(int i) const { return m_value->AttributeName(i); }
  int AttributeCount() const { return m_value->AttributeCount(); }
  Variant* FindAttribute(const char* name) { return m_value->FindAttribute(name); }
  const Variant* FindAttribute(const char* name) const { return m_value->FindAttribute(name); }

  // Each stores into out and returns true when the attribute exists; else
  // false with out untouched.
  bool GetAttributeString(const char* name, String& out) const;
  bool GetAttributeFloat(const char* name, float& out) const;
  bool GetAttributeInt(const char* name, int& out) const;
  bool GetAttributeBool(const char* name, bool& out) const;

  // First child element with that name, or null.
  Variant* FindChild(const char* label);
  const Variant* FindChild(const char* label) const;
  Variant* FindChildElement(const char* label) { return FindChild(label); }
  const Variant* FindChildElement(const char* label) const { return FindChild(label); }
  Variant& AppendElement(const char* label);
  // Appends a copy of the value as the last child.
  Variant& Append(const Variant& value);
  Variant& GetOrAddChild(const char* label);
  Variant* FindChildWhere(const char* attribute, const char* value);
  void RemoveChildrenWhere(const char* attribute, const char* value);
  void RemoveChildrenNamed(const char* label);
  // Drops void children, keeping the order of the rest.
  void CompactChildren();
  void SetAttributeDeep(const char* name, const Variant& value);
  void SortChildrenByAttribute(const char* name);

  // Turns every value below into text / every number-looking text into a number.
  void ToStringTyped();
  void ParseTyped();

  // "/"-separated element paths; empty parts are skipped, an empty path is the root.
  static Variant* Path(Variant* root, const char* path, bool create);
  static const Variant* Path(const Variant* root, const char* path);
  // "Sfx/MusicVolume/Value": the attribute after the last '/' of the element path.
  static Variant* FindPathAttribute(Variant* root, const char* path, bool create);

  // XML form (see xml.h for the writer and reader details).
  static bool LoadXml(Variant& out, const char* fileName);
  static bool LoadXmlText(Variant& out, const char* text, const char* nameForErrors = "<text>");
  static void FromTiXml(const TiXmlElement* element, Variant& out);
  // Writes to a temporary file beside the target and renames it into place;
  // false when anything fails (the old file is then untouched).
  static bool SaveXml(const Variant& tree, const char* fileName);
  static void WriteXmlNode(Text& out, const Variant& node, int depth);
  static void TraceXml(const Variant& node);

  // Packed binary form (see packed_tree.h). A failed load leaves the Variant empty.
  bool SavePacked(File& file) const;
  bool LoadPacked(File& file);
  bool SavePacked(std::ostream& out) const;
  bool LoadPacked(std::istream& in);
  // From the front of a block in memory; `used` gets the bytes the packed form took.
  bool LoadPacked(const void* data, size_t size, size_t& used);

 private:
  void Replace(datatype* value);

  datatype* m_value;
};

class dt_int final : public Variant::datatype {
 public:
  explicit dt_int(int v) : value(v) {}
  bool IsInt() const override { return true; }
  int AsInt() const override { return value; }
  float AsFloat() const override { return static_cast<float>(value); }
  double AsDouble() const override { return value; }
  const char* AsCString() const override;
  datatype* Clone() const override { return new dt_int(value); }
  void ToString(String& out) const override;
  int value;
};

class dt_pointer final : public Variant::datatype {
 public:
  explicit dt_pointer(void* v) : value(v) {}
  bool IsPointer() const override { return true; }
  void* AsPointer() const override { return value; }
  const char* AsCString() const override;
  datatype* Clone() const override { return new dt_pointer(value); }
  void ToString(String& out) const override;
  void* value;
};

class dt_float final : public Variant::datatype {
 public:
  explicit dt_float(float v) : value(v) {}
  bool IsFloat() const override { return true; }
  int AsInt() const override;
  float AsFloat() const override { return value; }
  double AsDouble() const override { return value; }
  const char* AsCString() const override;
  datatype* Clone() const override { return new dt_float(value); }
  void ToString(String& out) const override;
  float value;
};

class dt_double final : public Variant::datatype {
 public:
  explicit dt_double(double v) : value(v) {}
  bool IsDouble() const override { return true; }
  int AsInt() const override;
  float AsFloat() const override { return static_cast<float>(value); }
  double AsDouble() const override { return value; }
  const char* AsCString() const override;
  datatype* Clone() const override { return new dt_double(value); }
  void ToString(String& out) const override;
  double value;
};

class dt_string final : public Variant::datatype {
 public:
  dt_string() = default;
  dt_string(const char* text, int length) : value(text, length) {}
  explicit dt_string(const String& text) : value(text) {}
  bool IsString() const override { return true; }
  int AsInt() const override;
  float AsFloat() const override;
  double AsDouble() const override;
  const char* AsCString() const override { return value.Buffer(); }
  int Count() const override { return value.Length(); }
  datatype* Clone() const override { return new dt_string(value); }
  void ToString(String& out) const override { out = value; }
  datatype* ParseTyped() override;
  String value;
};

class dt_array : public Variant::datatype {
 public:
  bool IsScalar() const override { return false; }
  bool IsArray() const override { return true; }
  int Count() const override { return static_cast<int>(children.size()); }
  Variant* At(int i) override;
  const Variant* AtConst(int i) const override;
  void Resize(int n) override;
  datatype* Clone() const override;
  void ToString(String& out) const override { out = "void"; }
  datatype* ToStringTyped() override;
  datatype* ParseTyped() override;
  std::vector<Variant> children;
};

class dt_element final : public dt_array {
 public:
  // What XML node an element stands for. Text and comment nodes read from
  // XML become elements named by their text (so lookups see them as before);
  // the kind lets the writer give them back as text and comments.
  // Unknown stands for other markup TinyXML keeps as it stands ("<!DOCTYPE ...>").
  enum class NodeKind : uint8_t { Element, Text, Comment, Unknown };

  struct AttributeRecord {
    String name;
    Variant value;
  };

  explicit dt_element(const char* label = nullptr, int length = -1);
  bool IsElement() const override { return true; }
  const char* GetName() const override { return name.Buffer(); }
  datatype* Clone() const override;
  Variant* Attribute(const char* attributeName) override;
  Variant* AttributeAt(int i) override;
  const Variant* AttributeAt(int i) const override;
  Variant* FindAttribute(const char* attributeName) override;
  const char* AttributeName(int i) const override;
  int AttributeCount() const override { return static_cast<int>(attributes.size()); }
  void SetName(const char* text) override { name = text; }
  datatype* ToStringTyped() override;
  datatype* ParseTyped() override;

  String name;
  std::vector<AttributeRecord> attributes;
  NodeKind kind = NodeKind::Element;
};

// The part of a path after its last '/', or the whole text.
const char* PathLeaf(const char* path);

}  // namespace base
