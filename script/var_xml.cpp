#include "script/var_xml.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "backend/sys/files.h"
#include "foundation/trace.h"
#include "script/var.h"
#include "script/var_string.h"

namespace CSS {

namespace {

XmlTextLookup g_TextLookup = nullptr;
XmlArchiveLoader g_ArchiveLoader = nullptr;

// Deeper documents are refused before TinyXML, whose parser recurses per level, sees
// them.
constexpr int kMaxXmlDepth = 256;

std::string FormatFloat(const char* prefix, float value) {
  int n = std::snprintf(nullptr, 0, "%s%f", prefix, static_cast<double>(value));
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%s%f", prefix, static_cast<double>(value));
  return s;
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
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// True when a decimal integer starts the text (after white space and a sign).
bool StartsWithInteger(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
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
    if (text.compare(i, 4, "<!--") == 0) {
      size_t end = text.find("-->", i + 4);
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    if (text.compare(i, 9, "<![CDATA[") == 0) {
      size_t end = text.find("]]>", i + 9);
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    char next = i + 1 < n ? text[i + 1] : '\0';
    size_t close = text.find('>', i + 1);
    if (close == std::string::npos) close = n;
    if (next == '/') {
      if (depth > 0) --depth;
    } else if (next != '?' && next != '!' && !(close > i + 1 && close < n && text[close - 1] == '/')) {
      deepest = std::max(deepest, ++depth);
    }
    i = close + 1;
  }
  return deepest;
}

}  // namespace

void SetXmlTextLookup(XmlTextLookup lookup) { g_TextLookup = lookup; }
void SetXmlArchiveLoader(XmlArchiveLoader loader) { g_ArchiveLoader = loader; }

// ---- UTF-8 ----------------------------------------------------------------------------

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool Utf8ToUtf16(const char* text, std::u16string& out) {
  out.clear();
  if (!text) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    int extra;
    uint32_t minimum;
    if (c < 0x80) {
      extra = 0, minimum = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, minimum = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, minimum = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, minimum = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    ++p;
    for (int k = 0; k < extra; ++k, ++p) {
      if ((*p & 0xC0) != 0x80) return false;  // also stops at the terminator
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// ---- typed texts ----------------------------------------------------------------------

bool Var::ToXmlText(const Var& value, std::string& out) {
  if (ScalarXmlText(value, out)) return true;
  if (const VarUnicode* unicode = value.GetExtension<VarUnicode>()) {
    out = "~u_" + Utf16ToUtf8(unicode->Text());
    return true;
  }
  if (const char* text = value.GetCString()) {
    std::u16string localised;
    if (text[0] == '#' && g_TextLookup && g_TextLookup(text, localised)) {
      out = "~u_" + Utf16ToUtf8(localised);
    } else if (HasHighBit(text)) {
      out = "~u_" + Utf16ToUtf8(WidenCp1252(text));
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
        if (!Utf8ToUtf16(body, wide)) return Malformed(text, value);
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

bool Var::FromXmlPath(TiXmlElement* root, const char* path, Var& value) {
  value.Reset();
  const char* attribute = nullptr;
  TiXmlElement* element = XmlPathElement(root, path, &attribute);
  if (!element) return false;
  const char* text = element->Attribute(attribute);
  return text && FromXmlText(text, value);
}

bool Var::FromXmlPathInherited(TiXmlElement* root, const char* path, Var& value) {
  value.Reset();
  const char* attribute = nullptr;
  TiXmlElement* element = XmlPathElement(root, path, &attribute);
  for (TiXmlNode* node = element; node; node = node->Parent()) {
    TiXmlElement* e = node->ToElement();
    if (!e) break;
    if (const char* text = e->Attribute(attribute)) return FromXmlText(text, value);
  }
  return false;
}

// ---- files ----------------------------------------------------------------------------

bool LoadXmlFile(TiXmlDocument& document, const char* fileName) {
  if (!fileName) return false;
  std::string bytes;
  bool fromArchive = (StartsWithNoCase(fileName, "[LOCA]") || StartsWithNoCase(fileName, "[SPEECH]")) &&
                     g_ArchiveLoader && g_ArchiveLoader(fileName, bytes);
  if (!fromArchive && !sys::ReadWholeFile(fileName, bytes)) return false;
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
  if (XmlDepth(bytes) > kMaxXmlDepth) {
    base::TraceTagged("token", "ERROR: unable to parse xml");
    base::TraceTagged("token", "tinyxml error description: %s", "elements nested too deeply");
    return false;
  }
  document.Parse(bytes.c_str());
  if (document.Error()) {
    base::TraceTagged("token", "ERROR: unable to parse xml");
    base::TraceTagged("token", "tinyxml error description: %s", document.ErrorDesc());
    return false;
  }
  return true;
}

}  // namespace CSS
