/*
 * Converts between XML text, TinyXML documents and the engine's Variant trees, and reads or
 * changes single attributes of a TinyXML document by path. Loading runs one way: file bytes become
 * text, the text is normalised and its nesting checked, TinyXML parses it, and the parsed nodes
 * are copied into Variants, so nothing of the TinyXML document outlives the load. Saving builds
 * the whole output in memory before the file is written. The node kind stored on each element
 * links the two directions, letting text and comments come back out as such. The path functions
 * work on a caller's document and start below its root element, which a path never names.
 */
#include "foundation/xml.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/sys/files.h"
#include "foundation/file.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

namespace base {

namespace {

// Deepest nesting LoadXmlText accepts: 256 levels pass, 257 are refused. It also bounds the
// recursion of FromTiXml on the tree parsed there.
constexpr int kMaxXmlDepth = 256;

// A whole-text integer outside int's range stays text rather than being
// silently changed into another number.
bool FitsInt(const char* text) {
  // strtoll leaves errno alone on success, so an old ERANGE would otherwise make a good number
  // look out of range.
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  return errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX;
}

// Attribute text carries no type, so the type is guessed from its form: 12 becomes an int, 1.5 a
// float, and a number followed by anything else stays text. 3000000000 also stays text: it is an
// integer form, so it fails FitsInt and does not fall through to the float case.
void SetTypedAttribute(Variant& cell, const char* text) {
  int kind, length;
  ClassifyNumber(text, kind, length);
  // The number must reach the terminator; a numeric prefix is not enough.
  bool whole = length > 0 && text[length] == 0;
  if (whole && kind == kIntegerNumber && FitsInt(text))
    cell.SetInt(AtoI(text));
  else if (whole && kind == kRealNumber)
    cell.SetFloat(static_cast<float>(AtoF(text)));
  else
    cell.SetString(text);
}

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsUtf8(const unsigned char* p) {
  while (*p) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t code;
    // C0 and C1 could only start overlong two-byte forms, so leaving them out here means the check
    // after the loop needs no two-byte case. Example: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    for (int i = 1; i <= n; ++i) {
      // A terminator inside a sequence fails this test too, so the scan stops before reading past
      // the end of the text.
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 has a valid shape but decodes to 0,
    // which is below 0x800 and so overlong.
    if ((n == 2 && code < 0x800) || (n == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

// The deepest element nesting of a text, counted from its start and end tags
// (quotes inside tags respected). TinyXML parses nested elements
// recursively, so a hostile depth would exhaust the stack. Anything unusual,
// such as a '<' inside a comment, can only make the count larger.
int NestingDepth(const char* p) {
  int depth = 0, deepest = 0;
  while (*p) {
    if (*p++ != '<') continue;
    if (*p == '/' || *p == '!' || *p == '?') {
      if (*p == '/' && depth > 0) --depth;
      while (*p && *p != '>') ++p;
      continue;
    }
    // Counts the tag as open at once, so a self-closing element still adds to the deepest level.
    // For <a><b/></a> the depth goes 1, 2, 1, 0 and the result is 2.
    if (++depth > deepest) deepest = depth;
    // A '>' or "/>" inside a quoted attribute value must not end the tag, so the scan remembers
    // which quote character is open.
    for (char quote = 0; *p; ++p) {
      if (quote) {
        if (*p == quote) quote = 0;
      } else if (*p == '"' || *p == '\'') {
        quote = *p;
      } else if (*p == '>') {
        if (p[-1] == '/') --depth;
        break;
      }
    }
  }
  return deepest;
}

void Tabs(Text& out, int depth) {
  for (int i = 0; i < depth; ++i) out.Append("\t", 1);
}

void AppendName(Text& out, const char* name) {
  if (name) out.Append(name);
}

// The cast holds because only dt_element answers true to IsElement. Other values report Element,
// so callers need no check of their own.
dt_element::NodeKind KindOf(const Variant& v) {
  return v.IsElement() ? static_cast<const dt_element*>(v.Value())->kind : dt_element::NodeKind::Element;
}

void MarkKind(Variant& v, dt_element::NodeKind kind) {
  if (v.IsElement()) static_cast<dt_element*>(v.Value())->kind = kind;
}

}  // namespace

// Copies unescaped stretches in one piece: run marks the first byte not yet written. For a<b it
// writes "a", then the entity, then "b" after the loop. Apostrophes pass through, which is enough
// because WriteXmlNode puts attribute values in double quotes.
void AppendXmlEscaped(Text& out, const char* text, size_t length) {
  if (!text) return;
  const char* end = text + length;
  const char* run = text;
  for (const char* p = text; p < end; ++p) {
    const char* entity;
    switch (*p) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    if (p > run) out.Append(run, static_cast<int32_t>(p - run));
    out.Append(entity);
    run = p + 1;
  }
  if (end > run) out.Append(run, static_cast<int32_t>(end - run));
}

// Prefers the plain "%f" form and keeps it only if it reads back as the same float. A tiny value
// that prints as 0.000000 fails that test and gets nine significant digits, enough to identify any
// float. NaN never compares equal, so it takes the second form.
int FormatFloatExact(char* buffer, size_t size, float value) {
  int n = std::snprintf(buffer, size, "%f", static_cast<double>(value));
  if (std::strtof(buffer, nullptr) == value) return n;
  return std::snprintf(buffer, size, "%.9g", static_cast<double>(value));
}

// ---- TinyXML to Variant ----

void Variant::FromTiXml(const TiXmlElement* element, Variant& out) {
  // Must come first: it replaces whatever out held, and Attribute returns null for anything but an
  // element.
  out.SetElement(element->Value());
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    SetTypedAttribute(*out.Attribute(a->Name()), a->Value());
  for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling()) {
    if (node->ToDeclaration()) continue;  // only meaningful at the top of a file
    // The reference points into out's child list, so it is good only until the next append to out.
    // Each child is finished before the loop goes on.
    Variant& child = out.AppendElement(node->Value());
    if (const TiXmlElement* e = node->ToElement())
      FromTiXml(e, child);
    else if (node->ToText())
      MarkKind(child, dt_element::NodeKind::Text);
    else if (node->ToComment())
      MarkKind(child, dt_element::NodeKind::Comment);
    else
      MarkKind(child, dt_element::NodeKind::Unknown);
  }
}

// Takes the text by value, so the padding is applied to a private copy. Without utf8, TinyXML
// picks the encoding from the document itself.
bool ParseTinyXml(TiXmlDocument& document, std::string text, bool utf8) {
  PadForTinyXml(text);
  document.Parse(text.c_str(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_DEFAULT_ENCODING);
  return !document.Error();
}

// Clears out before anything else, so each failure leaves it empty; text must therefore not belong
// to out.
bool Variant::LoadXmlText(Variant& out, const char* text, const char* nameForErrors) {
  out.Clear();
  if (!text) text = "";
  // TinyXML's own file loading turns CR LF and lone CR into LF before parsing.
  std::string normal;
  // The result can only be as long as the input or shorter, so one reservation is enough.
  normal.reserve(std::strlen(text));
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      normal.push_back('\n');
      // Skips the LF of a CR LF pair so that it yields one line break, not two.
      if (p[1] == '\n') ++p;
    } else {
      normal.push_back(*p);
    }
  }
  // Has to run before Parse, since the parser's own recursion is what the limit guards.
  if (NestingDepth(normal.c_str()) > kMaxXmlDepth) {
    Trace("%s(%d/%d): %s", nameForErrors, 0, 0, "Elements nested too deeply");
    return false;
  }
  // Engine strings are bytes: Windows-1252 text may sit in a file whose header
  // says UTF-8. TinyXML's UTF-8 mode would misread such bytes (swallowing the
  // quote behind them), so text that is not valid UTF-8 is read byte by byte.
  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING;
  const char* start = normal.c_str();
  if (!IsUtf8(reinterpret_cast<const unsigned char*>(start))) {
    encoding = TIXML_ENCODING_LEGACY;
    // Read byte by byte, the UTF-8 byte order mark would count as ordinary characters ahead of the
    // first tag.
    if (std::strncmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3;
  }
  TiXmlDocument document;
  document.Parse(start, nullptr, encoding);
  if (document.Error()) {
    Trace("%s(%d/%d): %s", nameForErrors, document.ErrorRow(), document.ErrorCol(), document.ErrorDesc());
    return false;
  }
  const TiXmlElement* root = document.RootElement();
  if (!root) {
    Trace("%s(%d/%d): %s", nameForErrors, 0, 0, "Document empty");
    return false;
  }
  FromTiXml(root, out);
  return true;
}

bool Variant::LoadXml(Variant& out, const char* fileName) {
  out.Clear();
  File file;
  String text;
  if (!fileName || !file.Open(fileName, File::READING)) {
    Trace("%s(%d/%d): %s", fileName ? fileName : "", 0, 0, "Failed to open file");
    return false;
  }
  bool read = file.ReadAll(text);
  file.Close();
  if (!read) {
    Trace("%s(%d/%d): %s", fileName, 0, 0, "Document empty");
    return false;
  }
  // The text is passed on as a terminated string, so parsing ends at the first zero byte in the
  // file.
  return LoadXmlText(out, text.CStr(), fileName);
}

// ---- Variant to XML text ----

void Variant::WriteXmlNode(Text& out, const Variant& node, int depth) {
  // Strings are scalars too, so they must be tested before the scalar case; otherwise they would
  // be written without escaping.
  if (node.IsString()) {
    AppendXmlEscaped(out, node.AsCString(), static_cast<size_t>(node.Count()));
    return;
  }
  if (node.IsScalar()) {
    String text;
    node.ToString(text);
    out.Append(text);
    return;
  }
  if (node.IsVoid()) {
    out.Append("<nil/>");
    return;
  }
  const char* name = node.GetName();
  // Text, comment and unknown nodes hold their content in the element's name. Only text is
  // escaped; the other two go out as they stand between their delimiters.
  switch (KindOf(node)) {
    case dt_element::NodeKind::Text:
      if (name) AppendXmlEscaped(out, name, std::strlen(name));
      return;
    case dt_element::NodeKind::Comment:
      Tabs(out, depth);
      out.Append("<!--");
      AppendName(out, name);
      out.Append("-->\n");
      return;
    case dt_element::NodeKind::Unknown:
      Tabs(out, depth);
      out.Append("<");
      AppendName(out, name);
      out.Append(">\n");
      return;
    case dt_element::NodeKind::Element:
      break;
  }

  Tabs(out, depth);
  out.Append("<");
  AppendName(out, name);
  int attributes = node.AttributeCount();
  int children = node.Count();
  if (attributes == 0 && children == 0) {
    out.Append("/>\n");
    return;
  }
  String value;
  for (int i = 0; i < attributes; ++i) {
    // Up to two attributes stay on the tag's line; from three on, each gets its own line, one
    // level deeper.
    if (attributes > 2) {
      out.Append("\n");
      Tabs(out, depth + 1);
    } else {
      out.Append(" ");
    }
    AppendName(out, node.AttributeName(i));
    out.Append("=\"");
    node.AttributeAt(i)->ToString(value);
    AppendXmlEscaped(out, value.Buffer(), static_cast<size_t>(value.Length()));
    out.Append("\"");
  }
  if (children == 0) {
    out.Append("/>\n");
    return;
  }
  out.Append(">");
  bool lastWasElement = false;
  for (int i = 0; i < children; ++i) {
    const Variant& child = *node.ChildAt(i);
    // Text read from XML is inline content; comments stand on their own lines.
    if (child.IsElement() && KindOf(child) != dt_element::NodeKind::Text) {
      // The line break is added only before a leading element. Ahead of text it would become part
      // of the content.
      if (i == 0) out.Append("\n");
      WriteXmlNode(out, child, depth + 1);
      lastWasElement = true;
    } else {
      WriteXmlNode(out, child, 0);
      lastWasElement = false;
    }
  }
  // Elements and comments end with a line break, so the closing tag needs indenting after them.
  // After text it follows directly, which keeps <a>hello</a> free of added whitespace.
  if (lastWasElement) Tabs(out, depth);
  out.Append("</");
  AppendName(out, name);
  out.Append(">\n");
}

bool Variant::SaveXml(const Variant& tree, const char* fileName) {
  if (!fileName) return false;
  Text text;
  text.Append(kXmlDeclaration);
  WriteXmlNode(text, tree, 0);
  if (!sys::WriteFileAtomic(fileName, text.Buffer(), static_cast<size_t>(text.Length()))) {
    Trace("xml-file %s could not be written.", fileName);
    return false;
  }
  return true;
}

void Variant::TraceXml(const Variant& node) {
  Text text;
  WriteXmlNode(text, node, 0);
  // Passed as an argument, not as the format, so percent signs in the tree are printed literally.
  Trace("%s", text.CStr());
}

// ---- path helpers ----

namespace {

// Calls visit(part) for each non-empty part of [begin, end) split at '/'.
template <class F>
bool ForEachPart(const char* begin, const char* end, F visit) {
  std::string part;
  for (const char* p = begin; p < end;) {
    while (p < end && *p == '/') ++p;
    const char* start = p;
    while (p < end && *p != '/') ++p;
    if (p > start) {
      part.assign(start, static_cast<size_t>(p - start));
      // A visitor stops the walk by returning false, and that result is handed on to the caller.
      if (!visit(part.c_str())) return false;
    }
  }
  return true;
}

// The element and attribute name of a path, creating elements on the way.
TiXmlElement* PathTarget(TiXmlDocument& document, const char* path, const char*& leaf) {
  if (!path) return nullptr;
  const char* slash = std::strrchr(path, '/');
  if (!slash) return nullptr;
  // leaf points into path, so it lasts only as long as the caller's string.
  leaf = slash + 1;
  return XmlPathElement(document, path);
}

// Depth-first search that never creates anything. It tries every child with the part's name and
// backs out of dead ends: for a/b/x, if the first <a> has no <b>, the second <a> is searched.
// XmlPathElement, in contrast, follows only the first match and adds what is absent.
TiXmlElement* FindBelow(TiXmlElement* element, const char* path) {
  while (*path == '/') ++path;
  const char* slash = std::strchr(path, '/');
  if (!slash) return element;  // what remains names the attribute
  std::string part(path, static_cast<size_t>(slash - path));
  for (TiXmlElement* child = element->FirstChildElement(part.c_str()); child;
       child = child->NextSiblingElement(part.c_str()))
    if (TiXmlElement* found = FindBelow(child, slash + 1)) return found;
  return nullptr;
}

}  // namespace

// Returns null only when the document has no root element, as the root is not created. A path
// without a slash, or a null one, gives the root itself.
TiXmlElement* XmlPathElement(TiXmlDocument& document, const char* path) {
  TiXmlElement* element = document.FirstChildElement();
  if (!element || !path) return element;
  const char* slash = std::strrchr(path, '/');
  if (!slash) return element;
  ForEachPart(path, slash, [&](const char* part) {
    TiXmlElement* child = element->FirstChildElement(part);
    // LinkEndChild hands the new element to the document, which then owns and frees it.
    if (!child) child = static_cast<TiXmlElement*>(element->LinkEndChild(new TiXmlElement(part)));
    element = child;
    return true;
  });
  return element;
}

// Finding the element goes through XmlPathElement, so even a read adds absent elements to the
// document. The returned pointer refers to the attribute's own storage and is good until that
// attribute changes.
const char* XmlGetPathString(TiXmlDocument& document, const char* path) {
  const char* leaf = nullptr;
  TiXmlElement* element = PathTarget(document, path, leaf);
  if (!element) return nullptr;
  const char* text = element->Attribute(leaf);
  // Skips a three-character type mark such as "~f_", giving "0.5" for "~f_0.5". Testing text[1]
  // first keeps the read of text[2] within the string.
  if (text && text[0] == '~' && text[1] && text[2] == '_') text += 3;
  return text;
}

float XmlGetPathFloat(TiXmlDocument& document, const char* path) {
  const char* leaf = nullptr;
  TiXmlElement* element = PathTarget(document, path, leaf);
  if (!element) return 0.0f;
  const char* text = element->Attribute(leaf);
  return text ? static_cast<float>(std::atof(text)) : 0.0f;
}

bool XmlSetPathString(TiXmlDocument& document, const char* path, const char* text) {
  const char* leaf = nullptr;
  TiXmlElement* element = PathTarget(document, path, leaf);
  if (!element) return false;
  element->SetAttribute(leaf, text ? text : "");
  return true;
}

bool XmlSetPathFloat(TiXmlDocument& document, const char* path, float value) {
  char text[64] = "~f_";
  // Writes behind the three-character mark, so the space left is three bytes smaller.
  FormatFloatExact(text + 3, sizeof text - 3, value);
  return XmlSetPathString(document, path, text);
}

// True means the element was reached, not that the attribute existed.
bool XmlRemovePathAttribute(TiXmlDocument& document, const char* path) {
  const char* leaf = nullptr;
  TiXmlElement* element = PathTarget(document, path, leaf);
  if (!element) return false;
  element->RemoveAttribute(leaf);
  return true;
}

// Use this to look without changing the document: a path that leads nowhere gives null.
TiXmlElement* XmlFindPathElement(TiXmlDocument& document, const char* path) {
  TiXmlElement* element = document.FirstChildElement();
  if (!element || !path) return element;
  return FindBelow(element, path);
}

bool IsXmlNameTail(const char* text) {
  if (!text || !*text) return false;
  // Bytes from 0x80 up would be negative where char is signed, so they are read as unsigned.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (!IsXmlNameChar(*p)) return false;
  return true;
}

// The tail test covers the whole text, first character included, and also rejects an empty one.
bool IsXmlName(const char* text) {
  return text && IsXmlNameStart(static_cast<unsigned char>(*text)) && IsXmlNameTail(text);
}

// Returns the raw text whether or not it is a number, so a non-null result does not mean out was
// set. out keeps its value when the attribute is absent or does not start with a number, so
// callers can preset a default.
const char* AttributeFloat(const TiXmlElement* element, const char* name, float* out) {
  if (!element) return nullptr;
  const char* text = element->Attribute(name);
  if (text && out) {
    float value;
    if (std::sscanf(text, "%f", &value) == 1) *out = value;
  }
  return text;
}

void SetAttributeFloat(TiXmlElement* element, const char* name, float value) {
  if (!element) return;
  // Large enough for the longest "%f" form of a float: a sign, 39 digits, the point and 6 decimals
  // make 47 characters.
  char text[64];
  FormatFloatExact(text, sizeof text, value);
  element->SetAttribute(name, text);
}

}  // namespace base
