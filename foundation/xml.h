// XML form of the property tree. Three roads:
//  1. TinyXML documents to and from Variant trees: Variant::LoadXml,
//     Variant::FromTiXml, Variant::SaveXml, Variant::WriteXmlNode (declared in
//     variant.h, written here);
//  2. the fast scanner straight into a PackedTree: PackedTree::LoadXml,
//     PackedTree::LoadXmlElement, PackedTree::ScanXml (packed_tree.h);
//  3. the helpers below, which read and write attributes of a TinyXML document
//     by "/"-separated paths (savegames and game state).
//
// The writer escapes & < > and " in texts and attribute values; TinyXML and
// the scanner decode them (and numeric references), so any value survives a
// write and a read. Text without those characters is written unchanged.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/string.h"

class TiXmlDocument;
class TiXmlElement;

namespace base {

// The declaration every XML file the engine saves starts with (Variant::SaveXml).
inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Makes `text` safe to hand to TinyXML's Parse (as text.c_str()): TinyXML steps over a
// UTF-8 sequence by its lead byte alone, so a lead byte at the very end of a damaged text
// would carry it past the terminator. The zero bytes appended here stop it there.
inline void PadForTinyXml(std::string& text) { text.append(8, '\0'); }
// `document` parsed from `text`, padded so (in UTF-8 mode where `utf8`, else as TinyXML
// decides); false where it holds an error. Every parse of a text from outside goes here.
bool ParseTinyXml(TiXmlDocument& document, std::string text, bool utf8 = false);

// Appends text with & < > " replaced by their entities.
void AppendXmlEscaped(Text& out, const char* text, size_t length);

// Writes a float so that it reads back as the same float: "%f" when that is
// exact (so ordinary values keep their familiar form), else "%.9g".
int FormatFloatExact(char* buffer, size_t size, float value);

// Path helpers. The first path part is looked up below the document's first
// element (paths do not name the root); the part after the last '/' names an
// attribute. All but XmlFindPathElement create missing elements on the way.
TiXmlElement* XmlPathElement(TiXmlDocument& document, const char* path);
// The attribute text without a typed prefix ("~f_", any "~x_"); null when the
// attribute is missing, the path has no '/' or the document has no element.
const char* XmlGetPathString(TiXmlDocument& document, const char* path);
// The attribute's whole text as a number (a typed text reads as 0).
float XmlGetPathFloat(TiXmlDocument& document, const char* path);
bool XmlSetPathString(TiXmlDocument& document, const char* path, const char* text);
// Writes the typed text "~f_<value>".
bool XmlSetPathFloat(TiXmlDocument& document, const char* path, float value);
bool XmlRemovePathAttribute(TiXmlDocument& document, const char* path);
// Searches without creating, backtracking over same-named siblings.
TiXmlElement* XmlFindPathElement(TiXmlDocument& document, const char* path);

// The characters of a name as TinyXML reads it: a letter, '_' or any byte from 127 up
// (a letter of another alphabet, in whatever encoding) first, then those, digits, '-',
// '.' and ':'. ASCII by value, whatever the locale. The scanner reads tag names by the
// same rule, so both roads find the same elements.
constexpr bool IsXmlNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 127;
}
constexpr bool IsXmlNameChar(unsigned char c) {
  return IsXmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Names TinyXML reads back, so that one written into a savegame or the game state
// cannot make the whole document unreadable.
bool IsXmlName(const char* text);
// The same rule for the part of a name after a fixed prefix that starts it right
// ("page_" + tail): any name character may come first. Empty is none.
bool IsXmlNameTail(const char* text);

// Float attributes of TinyXML elements.
// The attribute's text, or null; *out receives its value when it scans.
const char* AttributeFloat(const TiXmlElement* element, const char* name, float* out);
void SetAttributeFloat(TiXmlElement* element, const char* name, float value);

}  // namespace base
