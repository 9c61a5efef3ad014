/*
 * Reads and writes a font's style and adapts 8-bit text to the char16_t functions that do the
 * printing and measuring. The two readers share the alignment codes but treat gaps differently:
 * ReadProperties replaces a missing value with a default, while ReadXmlProperties keeps what the
 * font already has.
 */
#include "graphics/font.h"

#include "foundation/string.h"
#include "foundation/text_encoding.h"

namespace gfx {

namespace {

// Unknown text counts as left. The XML reader lowers the case first; the resource reader passes
// the text as it stands.
int32_t AlignmentCode(const base::String& text) {
  if (text == "right") return cl_Font::ALIGN_RIGHT;
  if (text == "center") return cl_Font::ALIGN_CENTER;
  return cl_Font::ALIGN_LEFT;
}

// Other words, "default" among them, count as top.
int32_t VAlignmentCode(const base::String& text) {
  if (text == "center") return cl_Font::VALIGN_CENTER;
  if (text == "bottom") return cl_Font::VALIGN_BOTTOM;
  return cl_Font::VALIGN_TOP;
}

}  // namespace

void cl_Font::SetItalic(bool italic) {
  m_italic = italic;
  m_changed = true;
}

void cl_Font::SetSpacing(int32_t spacing) {
  m_spacing = spacing;
  m_changed = true;
}

// A node without attributes resets the font to spacing 0, size 0, plain style, opaque white, left
// and top. Only numbers above 0 switch a style on, so -1 is off here but on in ReadXmlProperties.
// The result is true in every case.
bool cl_Font::ReadProperties(base::ResourceNode node) {
  const int32_t spacing = base::EntryAttributeInt(node, "spacing", 0);
  const int32_t size = base::EntryAttributeInt(node, "size", 0);
  const int32_t italic = base::EntryAttributeInt(node, "italic", 0);
  const int32_t fat = base::EntryAttributeInt(node, "fat", 0);
  base::String alignment = base::EntryAttribute(node, "alignment");
  base::String vAlignment = base::EntryAttribute(node, "v_alignment");
  if (alignment.IsEmpty()) alignment = "left";
  if (vAlignment.IsEmpty()) vAlignment = "top";

  SetSpacing(spacing);
  SetSize(float(size));
  SetItalic(italic > 0);
  m_fat = fat > 0;
  m_changed = true;
  SetColor(0xFFFFFFFF);
  m_alignment = AlignmentCode(alignment);
  m_vAlignment = VAlignmentCode(vAlignment);
  return true;
}

void cl_Font::Print(float x, float y, float width, float height, const char* text, uint32_t color,
                    float scale) {
  if (!text) return;
  // The converted string is a temporary that lives until this call returns, so the pointer must
  // not be kept by the called function.
  Print(x, y, width, height, base::ToUnicodeString(text).CStr(), color, scale);
}

void cl_Font::Print(float x, float y, const char* text, uint32_t color, float scale) {
  if (!text) return;
  Print(x, y, base::ToUnicodeString(text).CStr(), color, scale);
}

int32_t cl_Font::GetTextWidth(const char* text, float scale) {
  // The cast picks the char16_t version, which decides what null measures; a bare nullptr would
  // fit both overloads and not compile.
  if (!text) return GetTextWidth(static_cast<const char16_t*>(nullptr), scale);
  return GetTextWidth(base::ToUnicodeString(text).CStr(), scale);
}

int32_t cl_Font::GetTextHeight(const char* text, int32_t boxWidth, float scale) {
  if (!text) return GetTextHeight(static_cast<const char16_t*>(nullptr), boxWidth, scale);
  return GetTextHeight(base::ToUnicodeString(text).CStr(), boxWidth, scale);
}

// Reports 0 by 0 whatever the text; the char version ends here too unless a derived class
// overrides this one.
void cl_Font::GetTextSize(float out[2], const char16_t* text, float scale) {
  out[0] = 0.0f;
  out[1] = 0.0f;
}

void cl_Font::GetTextSize(float out[2], const char* text, float scale) {
  if (!text) {
    GetTextSize(out, static_cast<const char16_t*>(nullptr), scale);
    return;
  }
  GetTextSize(out, base::ToUnicodeString(text).CStr(), scale);
}

// A getter that returns false leaves the member untouched, so the value left in the shared
// variable by an earlier attribute is not used.
void cl_Font::ReadXmlProperties(const base::Variant& element) {
  int value = 0;
  if (element.GetAttributeInt("italic", value)) m_italic = value != 0;
  if (element.GetAttributeInt("fat", value)) m_fat = value != 0;
  if (element.GetAttributeInt("underlined", value)) m_underlined = value != 0;
  base::String text;
  if (element.GetAttributeString("alignment", text)) m_alignment = AlignmentCode(text.ToLower());
  if (element.GetAttributeString("v_alignment", text)) m_vAlignment = VAlignmentCode(text.ToLower());
  // Only the number 1 turns word breaking on; 2 turns it off just as 0 does.
  if (element.GetAttributeString("word_break", text)) m_wordBreak = base::ParseInt(text.CStr()) == 1;
}

base::Variant cl_Font::WriteXmlProperties() {
  base::Variant element;
  element.SetElement("Properties");
  // Stays null for a code outside the three, and the attribute is then left out, so reading it
  // back keeps the reader's own alignment.
  const char* alignment = nullptr;
  switch (m_alignment) {
    case ALIGN_LEFT:
      alignment = "left";
      break;
    case ALIGN_RIGHT:
      alignment = "right";
      break;
    case ALIGN_CENTER:
      alignment = "center";
      break;
    default:
      break;
  }
  if (alignment) element.Attribute("alignment")->SetString(alignment);
  element.Attribute("v_alignment")->SetString(m_vAlignment == VALIGN_CENTER ? "center" : "default");
  element.Attribute("word_break")->SetInt(m_wordBreak ? 1 : 0);
  return element;
}

// Null when there is no current font or when it is of another class.
cl_Font* cl_Font::GetCurrent() { return dynamic_cast<cl_Font*>(win32dx9::GetCurrentFont()); }

}  // namespace gfx
