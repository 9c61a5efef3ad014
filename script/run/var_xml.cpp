#include "script/run/var_xml.h"

#include <tinyxml.h>

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <utility>

#include "backend/sys/files.h"
#include "foundation/archive.h"
#include "foundation/string.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "script/run/named.h"
#include "script/run/var.h"
#include "script/run/var_string.h"

namespace CSS {

namespace {

// Deeper documents are refused before TinyXML, whose parser recurses per level, sees
// them.
constexpr int kMaxXmlDepth = 256;

// Exact: the text reads back as the same float ("%f" where that already is exact, so
// ordinary values keep their familiar form; "%f" alone turned 1e-7 into 0).
std::string FormatFloat(const char* prefix, float value) {
  char number[64];
  base::FormatFloatExact(number, sizeof number, value);
  return std::string(prefix) + number;
}

// Steps 1-3 shared by both writers: int, other numbers, bool. False for other kinds.
bool ScalarXmlText(const Var& value, std::string& out) {
  const Var& t = value.Target();  // a reference to an int is saved as an int
  if (t.Kind() == kInt) {
    out = "~i_" + std::to_string(t.GetInt());
    return true;
  }
  if (t.IsNumber()) {
    out = FormatFloat("~f_", t.GetFloat());
    return true;
  }
  if (t.IsBool()) {
    out = t.GetBool() ? "~b_1" : "~b_0";
    return true;
  }
  return false;
}

bool HasHighBit(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p & 0x80) return true;
  return false;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  // The archives' own prefixes; whatever follows them is the archive's business.
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// True when a decimal integer starts the text (after white space and a sign).
bool StartsWithInteger(const char* text) {
  const char* p = base::SkipSpace(text);
  if (*p == '+' || *p == '-') ++p;
  return *p >= '0' && *p <= '9';
}

bool Malformed(const char* text, Var& value) {
  value.Clear();
  base::Trace("malformed value text \"%.64s\"", text ? text : "(null)");
  return false;
}

// The deepest element nesting of an XML text, counted roughly: enough to refuse a
// document that would exhaust the parser's stack.
int XmlDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  size_t i = 0, n = text.size();
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    // A comment or a CDATA section is stepped over whole.
    const auto skip = [&](const char* open, const char* close) {
      if (text.compare(i, std::strlen(open), open) != 0) return false;
      const size_t end = text.find(close, i + std::strlen(open));
      i = end == std::string::npos ? n : end + std::strlen(close);
      return true;
    };
    if (skip("<!--", "-->") || skip("<![CDATA[", "]]>")) continue;
    char next = i + 1 < n ? text[i + 1] : '\0';
    // The tag ends at the first '>' outside a quoted attribute value.
    size_t close = i + 1;
    for (char quote = 0; close < n; ++close) {
      char c = text[close];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (next == '/') {
      if (depth > 0) --depth;
    } else if (next != '?' && next != '!' && !(close > i + 1 && close < n && text[close - 1] == '/')) {
      deepest = std::max(deepest, ++depth);
    }
    i = close + 1;
  }
  return deepest;
}

// ---- UTF-8 ----------------------------------------------------------------------------

// UTF-8 to 16-bit text; false for malformed UTF-8 (a broken or overlong sequence, an
// encoded surrogate).
bool Utf8ToUtf16Strict(const char* text, std::u16string& out) {
  out.clear();
  if (!text) return false;
  const char* p = text;
  while (*p) {
    int used = 0;
    char32_t c = base::DecodeUtf8Char(p, &used);
    // The decoder gives U+FFFD for anything malformed; only a real U+FFFD is EF BF BD.
    if (c == 0xFFFD && !(used == 3 && std::memcmp(p, "\xEF\xBF\xBD", 3) == 0)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    p += used;
  }
  return true;
}

std::string Utf8Of(const std::u16string& text) {
  base::String utf8 = base::U16ToUtf8(text.data(), text.size());
  return std::string(utf8.CStr(), utf8.Length());
}

}  // namespace

// ---- typed texts ----------------------------------------------------------------------

bool Var::ToXmlText(const Var& value, std::string& out) {
  if (ScalarXmlText(value, out)) return true;
  if (const VarUnicode* unicode = value.GetExtension<VarUnicode>()) {
    out = "~u_" + Utf8Of(unicode->Text());
    return true;
  }
  if (const char* text = value.GetCString()) {
    if (text[0] == '#') {
      base::UnicodeString localised;
      base::TextTable::Get().GetText(text, localised);
      out = "~u_" + Utf8Of(std::u16string(localised.CStr(), localised.Length()));
    } else if (HasHighBit(text)) {
      out = "~u_" + Utf8Of(WidenCp1252(text));
    } else {
      out = std::string("~s_") + text;
    }
    return true;
  }
  out = "(invalid)";
  return false;
}

bool Var::ToXmlAttribute(TiXmlElement* root, const char* path, const Var& value) {
  std::string text;
  if (!ScalarXmlText(value, text)) {
    const char* s = value.GetCString();
    if (!s) return false;
    text = std::string("~s_") + s;
  }
  return XmlSetPathString(root, path, text.c_str());
}

bool Var::FromXmlText(const char* text, Var& value) {
  if (!text) return Malformed(text, value);
  if (text[0] == '~' && text[1] && text[2] == '_') {
    const char* body = text + 3;
    switch (text[1]) {
      case 'b':
        if (!*body) return Malformed(text, value);
        value.SetBool(body[0] != '0');
        return true;
      case 'f': {
        size_t used = 0;
        float f = ParseScriptFloat(body, &used);
        if (used == 0) return Malformed(text, value);
        value.SetFloat(f);
        return true;
      }
      case 'i':
        if (!StartsWithInteger(body)) return Malformed(text, value);
        value.SetInt(ParseScriptInt(body));
        return true;
      case 's':
        // A copy: the document the text came from may go before the value does.
        value.SetString(body);
        return true;
      case 'u': {
        std::u16string wide;
        if (!Utf8ToUtf16Strict(body, wide)) return Malformed(text, value);
        value.SetExtension(new VarUnicode(std::move(wide)));
        return true;
      }
      default:
        break;
    }
  }
  value.SetString(text);
  return true;
}

// ---- paths ----------------------------------------------------------------------------

TiXmlElement* XmlPathElement(TiXmlElement* root, const char* path, const char** attribute) {
  if (!root || !path) return nullptr;
  const char* last = std::strrchr(path, '/');
  if (!last || !last[1]) return nullptr;  // no attribute part: refused
  TiXmlElement* element = root;
  const char* part = path;
  while (part < last) {
    const char* end = std::strchr(part, '/');
    if (end > last) end = last;
    std::string name(part, end - part);
    part = end + 1;
    if (name.empty()) continue;
    TiXmlElement* child = element->FirstChildElement(name.c_str());
    if (!child) child = element->LinkEndChild(new TiXmlElement(name.c_str()))->ToElement();
    element = child;
  }
  if (attribute) *attribute = last + 1;
  return element;
}

bool XmlSetPathString(TiXmlElement* root, const char* path, const char* text) {
  const char* attribute = nullptr;
  TiXmlElement* element = XmlPathElement(root, path, &attribute);
  if (!element || !text) return false;
  element->SetAttribute(attribute, text);
  return true;
}

namespace {

// The attribute at the end of the path; `inherited`: else the nearest element above
// that has it.
bool PathValue(TiXmlElement* root, const char* path, Var& value, bool inherited) {
  value.Reset();
  const char* attribute = nullptr;
  for (TiXmlNode* node = XmlPathElement(root, path, &attribute); node;
       node = inherited ? node->Parent() : nullptr) {
    TiXmlElement* e = node->ToElement();
    if (!e) break;
    if (const char* text = e->Attribute(attribute)) return Var::FromXmlText(text, value);
  }
  return false;
}

}  // namespace

bool Var::FromXmlPath(TiXmlElement* root, const char* path, Var& value) {
  return PathValue(root, path, value, false);
}

bool Var::FromXmlPathInherited(TiXmlElement* root, const char* path, Var& value) {
  return PathValue(root, path, value, true);
}

// ---- whole elements ---------------------------------------------------------------------

namespace {

void ReadElement(const TiXmlElement& element, t_Named& into, int depth) {
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    Var* member = into.GetOrCreateMember(a->Name());
    if (member) Var::FromXmlText(a->Value(), *member);
  }
  for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (depth >= kMaxXmlDepth) {
      base::Trace("element <%.64s> nests deeper than %d levels; its children are left out", element.Value(),
                  kMaxXmlDepth);
      return;
    }
    if (into.FindMember(child->Value())) continue;
    ahead::tRefPtr<t_Named> nested(new t_Named);
    ReadElement(*child, *nested, depth + 1);
    if (Var* member = into.GetOrCreateMember(child->Value())) member->SetExtension(nested.Get());
  }
}

}  // namespace

bool FromXmlElement(const TiXmlElement* element, Var& value) {
  value.Reset();
  if (!element) return false;
  ahead::tRefPtr<t_Named> structure(new t_Named);
  ReadElement(*element, *structure, 0);
  value.SetExtension(structure.Get());
  return true;
}

// ---- files ----------------------------------------------------------------------------

bool LoadXmlFile(TiXmlDocument& document, const char* fileName) {
  if (!fileName) return false;
  std::string bytes;
  if (StartsWithNoCase(fileName, "[LOCA]") || StartsWithNoCase(fileName, "[SPEECH]")) {
    uint32_t size = 0;
    uint8_t* data = base::LocaArchives::Get().LoadFile(fileName, &size);
    if (!data) return false;
    bytes.assign(reinterpret_cast<const char*>(data), size);
    base::FileArchive::FreeBuffer(data);
  } else if (!sys::ReadWholeFile(fileName, bytes)) {
    return false;
  }
  return ParseXmlBytes(document, std::move(bytes));
}

bool ParseXmlBytes(TiXmlDocument& document, std::string bytes) {
  // CR LF and a lone CR both become LF, so a file reads the same from any system.
  size_t w = 0;
  for (size_t r = 0; r < bytes.size(); ++r) {
    char c = bytes[r];
    if (c == '\r') {
      if (r + 1 < bytes.size() && bytes[r + 1] == '\n') ++r;
      c = '\n';
    }
    bytes[w++] = c;
  }
  bytes.resize(w);
  const auto failed = [](const char* why) {
    base::TraceTagged("token", "ERROR: unable to parse xml");
    base::TraceTagged("token", "tinyxml error description: %s", why);
    return false;
  };
  if (XmlDepth(bytes) > kMaxXmlDepth) return failed("elements nested too deeply");
  return base::ParseTinyXml(document, std::move(bytes)) || failed(document.ErrorDesc());
}

}  // namespace CSS
