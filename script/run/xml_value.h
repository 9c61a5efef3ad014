#pragma once
// An element of an XML document as a script value ("xml"). The value holds the
// document it came from, so the element lives as long as any value naming it.

#include <memory>

#include "script/run/var_extension.h"

class TiXmlDocument;
class TiXmlElement;

namespace CSS {

class VarXML : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "VarXML", parent "VarExtension"
  static VarExtension* Create();

  VarXML() = default;

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "xml"; }

  // Names `element` of `document`; false (nothing changed) when the element is not part
  // of that document.
  bool Bind(std::shared_ptr<TiXmlDocument> document, TiXmlElement* element);
  TiXmlElement* GetXmlElement() const { return m_element; }

  // The element's attribute count.
  int32_t Count() const override;
  // No attribute becomes a script cell.
  Var* GetMember(const char* name) override;

 private:
  std::shared_ptr<TiXmlDocument> m_document;
  TiXmlElement* m_element = nullptr;
};

}  // namespace CSS
