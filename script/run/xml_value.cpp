#include "script/run/xml_value.h"

#include <tinyxml.h>

namespace CSS {

const ClassInfo VarXML::s_Class = {"VarXML", &VarExtension::s_Class, &VarXML::Create};

VarExtension* VarXML::Create() { return new VarXML; }

bool VarXML::Bind(std::shared_ptr<TiXmlDocument> document, TiXmlElement* element) {
  if (!document || !element || element->GetDocument() != document.get()) return false;
  m_document = std::move(document);
  m_element = element;
  return true;
}

int32_t VarXML::Count() const {
  int32_t n = 0;
  if (m_element)
    for (const TiXmlAttribute* a = m_element->FirstAttribute(); a; a = a->Next()) ++n;
  return n;
}

Var* VarXML::GetMember(const char*) { return nullptr; }

}  // namespace CSS
