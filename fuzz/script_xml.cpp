// Fuzzes the readers of outside bytes in script values: the typed value texts of game
// state and savegames, XML documents read for them (every attribute goes through the
// typed-text reader and back), and the constant encoding of compiled code.
#include <tinyxml.h>

#include <cstdint>
#include <string>

#include "foundation/trace.h"
#include "script/run/var.h"
#include "script/run/var_string.h"
#include "script/run/var_xml.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A value read from text must write a text that reads back to the same value.
void RoundTrip(const CSS::Var& value) {
  std::string text;
  if (!CSS::Var::ToXmlText(value, text)) return;
  CSS::Var back;
  Check(CSS::Var::FromXmlText(text.c_str(), back));
  std::string again;
  Check(CSS::Var::ToXmlText(back, again));
  Check(again == text);
}

void VisitAttributes(TiXmlElement* root, TiXmlElement* element, int depth) {
  for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    CSS::Var v;
    if (CSS::Var::FromXmlText(a->Value(), v)) RoundTrip(v);
    std::string path = std::string("x/") + a->Name();
    CSS::Var::FromXmlPathInherited(root, path.c_str(), v);
  }
  if (depth < 64)
    for (TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
      VisitAttributes(root, e, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (base::SetTraceOutput([](const char*) {}), CSS::RegisterValueTypes(), true);
  (void)ready;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  CSS::Var value;
  if (CSS::Var::FromXmlText(bytes.c_str(), value)) RoundTrip(value);

  TiXmlDocument document;
  if (CSS::ParseXmlBytes(document, bytes) && document.RootElement())
    VisitAttributes(document.RootElement(), document.RootElement(), 0);

  // Constants one after another, as compiled code holds them.
  size_t at = 0;
  while (at < size) {
    CSS::Var constant;
    size_t used = constant.DecodeConstant(data + at, size - at, nullptr);
    if (used == 0) break;
    Check(used <= size - at);
    at += used;
    constant.ToText();
  }
  return 0;
}
