#pragma once
// An XML document as a script value ("xmldoc"): layout files that menu scripts read from
// the GUI archive for widget placement.

#include <memory>

#include "script/run/var_extension.h"

class TiXmlDocument;

namespace ahead {

class GuiXML : public CSS::VarExtension {
 public:
  static const CSS::ClassInfo s_Class;  // "GuiXML"

  GuiXML();
  ~GuiXML() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "xmldoc"; }

  // Reads the file from the GUI archive only and parses it (line ends made LF). False,
  // with the parse error traced and no document kept, when it is missing or malformed.
  bool Load(const char* fileName);
  // The same for bytes already read (fuzzing, tests).
  bool LoadBytes(const char* fileName, const uint8_t* bytes, size_t size);
  TiXmlDocument* GetDocument() const { return m_document.get(); }

 private:
  std::unique_ptr<TiXmlDocument> m_document;
};

}  // namespace ahead
