// Script values as XML text: the typed texts ("~i_", "~f_", "~b_", "~s_", "~u_") that
// game state and savegames keep in attributes and element texts, path access into a
// game-state tree, and loading an XML file for these uses. The conversions themselves
// are members of CSS::Var (var.h).
#pragma once

#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace CSS {

class Var;

// Reads an XML file into the document: from the localisation archives for names that
// begin "[LOCA]/" or "[SPEECH]/", otherwise from the disk. Line ends are normalised to LF before parsing.
// False when the file cannot be read or does not parse (the parse error is traced under "token").
bool LoadXmlFile(TiXmlDocument& document, const char* fileName);
// The same for bytes already read (normalised here).
bool ParseXmlBytes(TiXmlDocument& document, std::string bytes);

// The element that holds the attribute at the end of a "/" path (the part after the
// last "/" names the attribute), walking from the root and creating missing elements.
// Null for a null root or a path without "/".
TiXmlElement* XmlPathElement(TiXmlElement* root, const char* path, const char** attribute = nullptr);
// Sets the attribute at the end of the path (elements created when missing). These two
// walk from an element, where the foundation's path helpers start at a document.
bool XmlSetPathString(TiXmlElement* root, const char* path, const char* text);

// A whole element as a script value: a structure whose members are the element's
// attributes (each typed text decoded as Var::FromXmlText decodes it) and its child
// elements as nested structures of the same form (a name met twice keeps its first
// element). Children deeper than the parser's own limit are left out. False, with the
// value nil, for a null element.
bool FromXmlElement(const TiXmlElement* element, Var& value);

}  // namespace CSS
