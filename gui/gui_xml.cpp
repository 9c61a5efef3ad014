/*
 * Reads a layout file from the GUI archive and keeps it as a parsed TinyXML document: Load fetches
 * the bytes and frees them, LoadBytes copies and parses them, and a failure in either leaves no
 * document behind.
 */
#include "gui/gui_xml.h"

#include <string>

#include <tinyxml.h>

#include "foundation/archive.h"
#include "foundation/trace.h"
#include "gui/gui_main.h"
#include "script/run/var_xml.h"

namespace ahead {

namespace {
CSS::VarExtension* CreateXml() { return new GuiXML; }
}  // namespace

const CSS::ClassInfo GuiXML::s_Class = {"GuiXML", &CSS::VarExtension::s_Class, &CreateXml};

GuiXML::GuiXML() = default;
GuiXML::~GuiXML() = default;

bool GuiXML::Load(const char* fileName) {
  m_document.reset();
  uint32_t size = 0;
  uint8_t* bytes = GuiMain::Get().ReadGuiFile(fileName, &size);
  if (!bytes) {
    base::TraceTagged("token", "ERROR: unable to load '%s'", fileName ? fileName : "");
    return false;
  }
  // The result is kept in a variable so that the buffer is freed on success and failure alike.
  const bool ok = LoadBytes(fileName, bytes, size);
  base::FileArchive::FreeBuffer(bytes);
  return ok;
}

bool GuiXML::LoadBytes(const char* fileName, const uint8_t* bytes, size_t size) {
  m_document = std::make_unique<TiXmlDocument>();
  std::string text(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
  // The shared parser normalises line ends and guards the nesting depth; it traces a
  // parse error itself.
  if (!CSS::ParseXmlBytes(*m_document, std::move(text)) || m_document->Error() ||
      !m_document->RootElement()) {
    base::TraceTagged("token", "ERROR: unable to load '%s'", fileName ? fileName : "");
    // The error text belongs to the document, so it has to be traced before the reset below.
    base::TraceTagged("token", "tinyxml error description: %s",
                      m_document->ErrorDesc() ? m_document->ErrorDesc() : "");
    m_document.reset();
    return false;
  }
  return true;
}

}  // namespace ahead
