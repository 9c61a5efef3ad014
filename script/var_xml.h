// Script values as XML text: the typed texts ("~i_", "~f_", "~b_", "~s_", "~u_") that
// game state and savegames keep in attributes and element texts, path access into a
// game-state tree, and loading an XML file for these uses. The conversions themselves
// are members of CSS::Var (var.h).
#pragma once

#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace CSS {

// Reads an XML file into the document: from the localisation archives for names that
// begin "[LOCA]/" or "[SPEECH]/" (through the installed loader), otherwise from the
// disk. Line ends are normalised to LF before parsing. False when the file cannot be
// read or does not parse (the parse error is traced under "token").
bool LoadXmlFile(TiXmlDocument& document, const char* fileName);

// Hooks a higher library installs at start-up.
// The localised 16-bit text of a text-table key ("#" and the key, or the plain key).
using XmlTextLookup = bool (*)(const char* key, std::u16string& out);
void SetXmlTextLookup(XmlTextLookup lookup);
// The bytes of a file in the localisation or speech archive; false for other names.
using XmlArchiveLoader = bool (*)(const char* name, std::string& bytes);
void SetXmlArchiveLoader(XmlArchiveLoader loader);

// The element that holds the attribute at the end of a "/" path (the part after the
// last "/" names the attribute), walking from the root and creating missing elements.
// Null for a null root or a path without "/".
TiXmlElement* XmlPathElement(TiXmlElement* root, const char* path, const char** attribute = nullptr);
// Sets the attribute at the end of the path (elements created when missing).
bool XmlSetPathString(TiXmlElement* root, const char* path, const char* text);

// UTF-8 of 16-bit text (a surrogate pair becomes one 4-byte sequence, so nothing is
// lost); and back, false for malformed UTF-8.
std::string Utf16ToUtf8(const std::u16string& text);
bool Utf8ToUtf16(const char* text, std::u16string& out);

}  // namespace CSS
