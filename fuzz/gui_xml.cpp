// Fuzzes the GUI's XML documents: the bytes after the first NUL parse as a layout
// document; the text before it is the element path looked up in it and the tag that
// places a widget from it.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/refobj.h"
#include "foundation/xml.h"
#include "gui/gui_widget.h"
#include "gui/gui_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string path =
      nul ? std::string(reinterpret_cast<const char*>(data), size_t(nul - data)) : "item";
  const uint8_t* xml = nul ? nul + 1 : data;
  const size_t xmlSize = nul ? size - size_t(nul + 1 - data) : size;

  ahead::tRefPtr<ahead::GuiXML> doc(new ahead::GuiXML);
  if (!doc->LoadBytes("fuzz.xml", xml, xmlSize)) return 0;
  if (TiXmlDocument* d = doc->GetDocument()) base::XmlFindPathElement(*d, (path + "/").c_str());
  ahead::tRefPtr<ahead::GuiWidget> widget(new ahead::GuiWidget);
  ahead::tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  props->GetOrCreateMember("use_xml")->SetExtension(doc.Get());
  props->GetOrCreateMember("xml_tag")->SetString(path.c_str());
  widget->Init(props.Get());
  float x = widget->GetFloatValue("xpos", 0.0f), y = widget->GetFloatValue("ypos", 0.0f);
  widget->SetSize(10.0f, 10.0f);
  widget->Pick(x, y, ahead::GuiWidget::PICK_ANY);
  return 0;
}
