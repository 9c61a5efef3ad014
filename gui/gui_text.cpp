/*
 * Lays out, edits and draws text, either as a label of one or more lines or as a one-line input
 * field. Init loads the fonts, makes the text property Unicode and calls Layout, which rebuilds
 * m_lines from that property through BuildLines and Place. Each character in m_lines holds a glyph
 * use in the fonts, taken by Hold and given back by Drop, so the lines must be released before the
 * fonts change. HandleInput edits the first line directly, and CommitInput writes it back to the
 * property. DrawSelf runs DrawPass over the stored positions, first for the outline and then for
 * the fill.
 */
#include "gui/gui_text.h"

#include <algorithm>
#include <cmath>

#include "foundation/string.h"
#include "foundation/system.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "platform/vertex_batch.h"
#include "script/run/var_string.h"

namespace ahead {

const CSS::ClassInfo GuiText::s_Class = {"GuiText", &GuiWidget::s_Class, nullptr};

namespace {

// DirectInput scan codes the field acts on.
enum Key : uint8_t {
  KEY_BACK = 14,
  KEY_RETURN = 28,
  KEY_PAD4 = 75,
  KEY_PAD6 = 77,
  KEY_HOME = 199,
  KEY_LEFT = 203,
  KEY_RIGHT = 205,
  KEY_END = 207,
  KEY_DELETE = 211,
};

// Gives null for a value that is missing or no extension. Callers take null as no Unicode text:
// Init then looks the text up by key, and BuildLines shows "(missing)".
const CSS::VarUnicode* UnicodeOf(const CSS::Var* v) {
  if (!v || !v->IsExtension()) return nullptr;
  return static_cast<const CSS::VarUnicode*>(
      CSS::VarExtension::IsKindOf(v->GetExtension(), &CSS::VarUnicode::s_Class));
}

void SetUnicode(CSS::t_Named& props, const char* name, const std::u16string& text) {
  if (CSS::Var* v = props.GetOrCreateMember(name)) {
    tRefPtr<CSS::VarUnicode> value(new CSS::VarUnicode(text));
    v->SetExtension(value.Get());
  }
}

// A colour held as a float goes through int64_t, so large and negative values keep their bits:
// 4294901760.0 gives 0xFFFF0000 and -1.0 gives 0xFFFFFFFF. Floats that are not finite, or whose
// size reaches 4294967296, give the fallback.
uint32_t ColourValue(GuiWidget& w, const char* name, uint32_t fallback) {
  const CSS::Var* v = w.Properties().FindMember(name);
  if (!v) return fallback;
  if (v->IsFloat()) {
    const float f = v->GetFloat();
    return std::isfinite(f) && std::fabs(f) < 4294967296.0f ? uint32_t(int64_t(f)) : fallback;
  }
  return uint32_t(v->GetInt());
}

// Changes only the top byte, the alpha: 0xFF at alpha 0.5 is 127.5, which rounds to 0x80. An alpha
// that is not finite counts as 1, so no NaN reaches the rounding.
uint32_t ScaleAlpha(uint32_t colour, float alpha) {
  if (alpha == 1.0f) return colour;
  if (!std::isfinite(alpha)) alpha = 1.0f;
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  const uint32_t a = uint32_t(std::lround(float(colour >> 24) * alpha));
  return (colour & 0x00FFFFFF) | (a << 24);
}

// A float that truncation to an int can take, else 0.
int32_t Trunc(float v) { return std::isfinite(v) && std::fabs(v) < 2.0e9f ? int32_t(v) : 0; }

// The marks ! ? ; and : in that order. BuildLines records no break at a separator in front of one,
// which keeps the mark with the word before it.
bool IsNoBreakFollower(char16_t c) { return c == 33 || c == 63 || c == 59 || c == 58; }

}  // namespace

GuiText::GuiText() {
  SetFloatValue("size", 12.0f);
  SetBoolValue("multiline", false);
  SetBoolValue("linebreak", false);
  SetUnicode(Properties(), "text", u"<default>");
  SetFloatValue("x_align", 0.0f);
  SetFloatValue("y_align", 0.0f);
  SetFloatValue("linefeed", 100.0f);
  SetBoolValue("input", false);
  // The top byte is alpha: -1 is opaque white, while an outline colour of 0 is fully transparent
  // until a property changes it.
  Properties().GetOrCreateMember("color")->SetInt(-1);
  Properties().GetOrCreateMember("outline_color")->SetInt(0);
  Properties().GetOrCreateMember("cursor")->SetInt(int32_t(0xFFFF00FF));
}

GuiText::~GuiText() {
  ReleaseLines(m_lines);
  if (m_separator) Drop(m_separator);
}

// Takes one use of the glyph in both fonts. Each Hold needs one Drop while the same two fonts are
// set, or the uses no longer balance.
void GuiText::Hold(char16_t c) {
  if (m_font) m_font->AddGlyph(c);
  if (m_outlineFont) m_outlineFont->AddGlyph(c);
}

void GuiText::Drop(char16_t c) {
  if (m_font) m_font->ReleaseGlyph(c);
  if (m_outlineFont) m_outlineFont->ReleaseGlyph(c);
}

void GuiText::ReleaseLines(std::vector<Line>& lines) {
  for (Line& line : lines)
    for (char16_t c : line.chars) Drop(c);
  lines.clear();
}

float GuiText::LineFeed() const {
  const float f = GetFloatValue("linefeed", 100.0f);
  return std::isfinite(f) ? f : 100.0f;
}

bool GuiText::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  // Drop works on the fonts set at the moment, so the old lines and the separator are given back
  // before the fonts are replaced below. An m_separator of 0 means that no use is held.
  ReleaseLines(m_lines);
  if (m_separator) Drop(m_separator);
  m_separator = 0;
  const float sizeValue = GetFloatValue("size", 12.0f);
  // A size that is no number counts as 0 (the smallest font); one past any font's
  // reach stays out of reach, so no font loads for it.
  auto toPixels = [](float v) { return std::isnan(v) ? 0 : int32_t(std::clamp(v, -1.0e6f, 1.0e6f)); };
  const int32_t size = toPixels(sizeValue);
  // An input field ignores "multiline" and "linebreak", so BuildLines gives it exactly one line,
  // the one the editing methods work on. "linebreak" counts only together with "multiline".
  m_textFlags = 0;
  if (GetBoolValue("input", false)) {
    m_textFlags |= INPUT;
    SetBoolValue("pick", true);
  } else if (GetBoolValue("multiline", false)) {
    m_textFlags |= MULTILINE;
    if (GetBoolValue("linebreak", false)) m_textFlags |= LINE_BREAK;
  }
  // The font is loaded at its size on screen, and "scale" brings it back to widget units: size 12
  // at world scale 1.5 gives 18.5, cut to 18, and "scale" is multiplied by 12/18. Layout reads
  // "scale", so this has to come first.
  const float world = GetWorldScale();
  const float wanted = float(size) * world + 0.5f;
  int32_t pixels = toPixels(wanted);
  if (pixels > 0) SetFloatValue("scale", GetFloatValue("scale", 1.0f) * float(size) / float(pixels));
  if (pixels < 12) pixels = 12;
  const CSS::Var* fontName = Properties().FindMember("font");
  const std::string file = fontName && fontName->GetCString() ? fontName->GetCString() : "";
  GuiMain& gui = GuiMain::Get();
  m_font = gui.GetFont(file.c_str(), pixels, 0);
  m_inputFont.Reset();
  m_outlineFont.Reset();
  if (!m_font) return false;
  // Typed text is measured against the widget's width, so it needs a font of the unscaled size
  // when m_font was loaded at another one. If that font can't be had, m_font stands in.
  m_inputFont = (m_textFlags & INPUT) && pixels != size ? gui.GetFont(file.c_str(), size, 0) : m_font;
  if (!m_inputFont) m_inputFont = m_font;
  if (const CSS::Var* outline = Properties().FindMember("outline")) {
    float width = 0.0f;
    outline->ToFloat(width);
    if (std::isfinite(width) && std::fabs(width) < 1.0e6f)
      m_outlineFont = gui.GetFont(file.c_str(), pixels, int32_t(width));
  }
  const CSS::Var* text = Properties().FindMember("text");
  // Text that is not Unicode is a key for the localised text. The result replaces the key in the
  // property, because BuildLines reads only Unicode from there.
  if (!UnicodeOf(text)) {
    const char* key = text ? text->GetCString() : nullptr;
    base::UnicodeString localised;
    base::cl_System::GetText(key ? key : "(missing text)", localised);
    SetUnicode(Properties(), "text", std::u16string(localised.CStr(), size_t(localised.Length())));
  }
  // BuildLines compares characters with the separator, a space, so it is set before Layout. It is
  // held after both fonts are in place, and apart from the lines, because DrawPass asks for its
  // advance even when no line contains one.
  m_separator = 32;
  Hold(m_separator);
  Layout();
  if (m_textFlags & INPUT) m_font->AddCaret(CARET);
  return true;
}

// Sums advances and kerning in the font's pixels. A character without a held glyph is looked up in
// the font instead, which lets TypeCharacter measure one before it is held. Kerning counts in
// 64ths of a pixel: a kx of -32 takes off half a pixel.
float GuiText::Measure(Font* font, const std::u16string& text) {
  if (!font) return 0.0f;
  const bool kerning = font->HasKerning();
  float width = 0.0f;
  uint32_t previous = 0;
  for (char16_t c : text) {
    if (c < 32) continue;
    const GuiGlyph* g = font->FindGlyph(c);
    width += g ? g->advanceX : font->GetAdvance(c);
    const uint32_t index = g ? g->glyphIndex : font->GetCharIndex(c);
    if (kerning && previous) {
      int32_t kx = 0, ky = 0;
      font->GetKerning(previous, index, kx, ky);
      width += float(kx) / 64.0f;
    }
    previous = index;
  }
  return width;
}

// Reads the text from left to right and goes back to the last recorded break point when a line
// grows too wide. W is the widget's width in font pixels; when it is 0, only newlines break.
// Without LINE_BREAK everything lands in one line. Characters below 32 are never stored, and each
// stored one has been held.
std::vector<GuiText::Line> GuiText::BuildLines() {
  std::vector<Line> lines;
  const CSS::VarUnicode* value = UnicodeOf(Properties().FindMember("text"));
  const std::u16string text = value ? value->Text() : std::u16string(u"(missing)");
  const float scale = GetFloatValue("scale", 1.0f);
  const float available = scale != 0.0f ? GetXSize() / scale : 0.0f;
  const float W = std::isfinite(available) ? available : 0.0f;
  const bool kerning = m_font && m_font->HasKerning();
  const bool lineBreak = (m_textFlags & LINE_BREAK) != 0;
  Line line;
  float savedWidth = 0.0f;
  int64_t savedIndex = -1, breakPos = -1;
  uint32_t previous = 0;
  // Remembers where the line could end. For a separator, breakPos is the separator itself, which
  // is already stored; for a soft break or newline it is the character before, or -1 on an empty
  // line.
  auto record = [&](int64_t i) {
    savedWidth = line.width;
    savedIndex = i;
    breakPos = int64_t(line.chars.size()) - 1;
  };
  for (int64_t i = 0; i < int64_t(text.size()); ++i) {
    const char16_t c = text[size_t(i)];
    if (c == SOFT_BREAK) {
      record(i);
    } else if (c > 31) {
      Hold(c);
      line.chars.push_back(c);
      // The glyph just held knows its advance and index: no face look-up per character.
      const GuiGlyph* g = m_font ? m_font->FindGlyph(c) : nullptr;
      line.width += g ? g->advanceX : (m_font ? m_font->GetAdvance(c) : 0.0f);
      const uint32_t index = g ? g->glyphIndex : (m_font ? m_font->GetCharIndex(c) : 0);
      if (kerning && previous) {
        int32_t kx = 0, ky = 0;
        m_font->GetKerning(previous, index, kx, ky);
        line.width += float(kx) / 64.0f;
      }
      previous = index;
    }
    if (!lineBreak) continue;
    const bool overflow = W > 0.0f && line.width > W && breakPos > 0;
    bool doBreak = overflow;
    // The break is recorded before the width is tested, so a word too wide for the line, with no
    // earlier break point, ends at the separator behind it.
    if (c == m_separator || c == 10) {
      const bool beforePunctuation =
          c == m_separator && size_t(i + 1) < text.size() && IsNoBreakFollower(text[size_t(i + 1)]);
      if (!beforePunctuation) {
        record(i);
        doBreak = (W > 0.0f && line.width > W) || c == 10;
      }
    }
    // With characters 10 wide, W at 40 and the text "ab cd", the space records index 2. At "d" the
    // width is 50, so the line becomes "ab" and reading resumes at index 3. With no break point
    // recorded, the line simply grows on.
    if (!doBreak || savedIndex < 0) continue;
    line.width = savedWidth;
    // Marks a line ended by its width or at a separator, not by a newline; DrawPass justifies only
    // such lines.
    line.softBreak = c != 10;
    size_t keep = breakPos < 0 ? 0 : size_t(breakPos) + 1;
    if (breakPos >= 0 && size_t(breakPos) < line.chars.size() && line.chars[size_t(breakPos)] == m_separator)
      keep = size_t(breakPos);
    keep = std::min(keep, line.chars.size());
    // These characters are read again for the next line and held anew there, so their present uses
    // go back first.
    for (size_t k = keep; k < line.chars.size(); ++k) Drop(line.chars[k]);
    line.chars.resize(keep);
    Place(line);
    lines.push_back(std::move(line));
    line = Line();
    previous = 0;
    i = savedIndex;
    savedIndex = -1;
    breakPos = -1;
    savedWidth = 0.0f;
  }
  Place(line);
  lines.push_back(std::move(line));
  return lines;
}

// Stores each character's glyphs and its pen position from the start of the line, in font pixels,
// for DrawPass to use. It has to run again after each change to the characters, once they are
// held, because the glyphs come from FindGlyph. The end position is where a caret behind the last
// character goes.
void GuiText::Place(Line& line) const {
  line.placed.resize(line.chars.size());
  line.endX = line.endY = 0.0f;
  line.whole = true;
  if (!m_font) return;
  Font& font = *m_font;
  Font* outline = m_outlineFont.Get();
  const bool kerning = font.HasKerning();
  float x = 0.0f, y = 0.0f;
  const GuiGlyph* previous = nullptr;
  for (size_t i = 0; i < line.chars.size(); ++i) {
    const char16_t c = line.chars[i];
    const GuiGlyph* g = font.FindGlyph(c);
    if (previous) {
      x += previous->advanceX;
      y -= previous->advanceY;
      if (kerning && g) {
        int32_t kx = 0, ky = 0;
        font.GetKerning(previous->glyphIndex, g->glyphIndex, kx, ky);
        x += float(kx) / 64.0f;
        y += float(ky) / 64.0f;
      }
    }
    line.placed[i] = {g, outline ? outline->FindGlyph(c) : nullptr, x, y};
    if (g) previous = g;
  }
  line.endX = x + (previous ? previous->advanceX : 0.0f);
  line.endY = y;
  // One position off the pixel grid, such as after half a pixel of kerning, is enough to clear
  // this, and DrawPass then draws with filtering.
  line.whole = line.endX == std::floor(line.endX) && line.endY == std::floor(line.endY);
  for (const Placed& p : line.placed)
    line.whole = line.whole && p.x == std::floor(p.x) && p.y == std::floor(p.y);
}

void GuiText::Layout() {
  // The new lines take their glyph uses before the old ones give theirs back, so text
  // laid out again renders nothing it already had.
  std::vector<Line> lines = BuildLines();
  std::swap(lines, m_lines);
  ReleaseLines(lines);
  float width = 0.0f, height = 0.0f;
  GetSize(width, height);
  if (width < 1.0f || height < 1.0f) {
    float textWidth = 0.0f, textHeight = 0.0f;
    GetTextDimension(textWidth, textHeight);
    if (width < 1.0f) width = textWidth;
    if (height < 1.0f) height = textHeight * GetFloatValue("scale", 1.0f);
    // The base method is called directly because GuiText::SetSize would call Layout again, without
    // end for an empty text, whose width stays 0.
    GuiWidget::SetSize(width, height);
  }
}

void GuiText::SetSize(float width, float height) {
  GuiWidget::SetSize(width, height);
  if (m_font) Layout();
}

void GuiText::ChangeText(const std::u16string& text) {
  SetUnicode(Properties(), "text", text);
  if (m_font) Layout();
}

// Gives font pixels, before "scale" is applied. The line feed is a percentage of the font's line
// height: 3 lines at 150 with a line height of 20 are 3 * 30 = 90 high.
void GuiText::GetTextDimension(float& width, float& height) {
  width = 0.0f;
  for (const Line& line : m_lines) width = std::max(width, line.width);
  const float lineHeight = m_font ? m_font->GetLineHeight() : 0.0f;
  height = float(m_lines.size()) * (LineFeed() * lineHeight * 0.01f);
}

// Until this runs, typed characters exist only in m_lines and "text" keeps its former value. The
// property is written before the focus goes, so it is up to date when Deactivate sends
// GUI_INPUT_END.
void GuiText::CommitInput() {
  if (!(m_textFlags & INPUT)) return;
  SetUnicode(Properties(), "text", m_lines.empty() ? std::u16string() : m_lines.front().chars);
  if (GuiModule* module = GetModule()) module->SetActiveWidget(nullptr);
}

bool GuiText::TakeKeyboardFocus() {
  if (!(m_textFlags & INPUT)) return false;
  GuiModule* module = GetModule();
  if (!module) return false;
  // Keeps the widget alive through the focus change, since its members are used afterwards.
  tRefPtr<GuiWidget> self(this);
  module->SetActiveWidget(this);
  // A one-time request: it selects everything on this focus and is then removed, so the next focus
  // starts without it.
  if (Properties().FindMember("mark_all")) {
    if (GetBoolValue("mark_all", false)) m_textFlags |= SELECT_ALL;
    Properties().RemoveMember("mark_all");
  }
  return true;
}

void GuiText::Activate() {
  GuiWidget::Activate();
  SendEvent(GUI_INPUT_BEGIN, this, GuiEventData());
}

void GuiText::Deactivate(GuiWidget* next) {
  GuiWidget::Deactivate(next);
  SendEvent(GUI_INPUT_END, this, GuiEventData());
}

// ---- editing ---------------------------------------------------------------------------

void GuiText::ClearInput() {
  // The emptied line stays in m_lines, so TypeCharacter can go on with front() after a typed
  // character has replaced the selection.
  if (!m_lines.empty()) {
    for (char16_t c : m_lines.front().chars) Drop(c);
    m_lines.front().chars.clear();
    m_lines.front().width = 0.0f;
    Place(m_lines.front());
  }
  m_caret = 0;
  m_textFlags &= uint8_t(~SELECT_ALL);
}

// Needs at least one line, which HandleInput makes sure of. The whole line is measured again
// because the removed character's neighbours may kern differently. The caret is left to the
// caller: Backspace moves it first, Delete leaves it in place.
void GuiText::DeleteAt(size_t index) {
  Line& line = m_lines.front();
  if (index >= line.chars.size()) return;
  Drop(line.chars[index]);
  line.chars.erase(index, 1);
  line.width = Measure(m_font.Get(), line.chars);
  Place(line);
}

void GuiText::TypeCharacter(uint16_t ch) {
  // Character 1 is what Ctrl+A produces; pressing it again takes the selection back.
  if (ch == 1) {
    m_textFlags ^= SELECT_ALL;
    return;
  }
  if (ch <= 31) return;
  if (m_textFlags & SELECT_ALL) ClearInput();
  Line& line = m_lines.front();
  const int32_t length = int32_t(line.chars.size());
  m_caret = std::clamp(m_caret, 0, length);
  if (line.chars.size() >= kMaxInput) return;
  // The character is tried in a copy, so a refused one leaves the line unchanged and takes no
  // glyph use. Four units stay free at the end: a text 97 wide counts as 101 and is refused in a
  // field of 100.
  std::u16string copy = line.chars;
  copy.insert(size_t(m_caret), 1, char16_t(ch));
  const float width = Measure(m_inputFont ? m_inputFont.Get() : m_font.Get(), copy) + 4.0f;
  bool fits = width <= GetXSize();
  if (Properties().FindMember("input_max_pixels"))
    fits = fits && width <= GetFloatValue("input_max_pixels", 0.0f);
  if (!fits) return;
  Hold(char16_t(ch));
  line.chars = std::move(copy);
  line.width = Measure(m_font.Get(), line.chars);
  Place(line);
  ++m_caret;
}

// Handles a click or key press after the base class has seen it. The caret is an index between
// characters, from 0 to the line's length. Keys that edit or move it return at once; the others
// end at TypeCharacter.
bool GuiText::HandleInput(const base::InputEvent& event) {
  tRefPtr<GuiWidget> self(this);
  GuiWidget::HandleInput(event);
  if (!(m_textFlags & INPUT) || !m_font) return true;
  if (m_lines.empty()) m_lines.emplace_back();
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0) {
    if (GuiModule* module = GetModule()) module->SetActiveWidget(this);
    float x = float(event.x), y = float(event.y);
    WorldToLocal(x, y);
    const Line& line = m_lines.front();
    // Walks the advances to the character under the click and puts the caret on its nearer side.
    // With advances of 10, x = 23 falls in the third character, 3 units in, so the caret becomes
    // 2; x = 27 makes it 3.
    int32_t sum = 0;
    for (size_t i = 0; i < line.chars.size(); ++i) {
      const GuiGlyph* g = m_font->FindGlyph(line.chars[i]);
      const int32_t a = g ? int32_t(g->advanceX) : 0;
      if (x < 0.0f) break;
      if (float(sum + a) >= x) {
        m_caret = int32_t(x - float(sum) < float(a / 2) ? i : i + 1);
        break;
      }
      sum += a;
    }
    return true;
  }
  if (event.type != base::InputEvent::KEY_DOWN) return true;
  const int32_t length = int32_t(m_lines.front().chars.size());
  uint16_t ch = event.character;
  switch (event.key) {
    case KEY_BACK:
      if (m_textFlags & SELECT_ALL) {
        ClearInput();
      } else if (m_caret > 0) {
        m_caret = std::min(m_caret, length) - 1;
        DeleteAt(size_t(m_caret));
      }
      return true;
    case KEY_RETURN:
      m_textFlags &= uint8_t(~SELECT_ALL);
      CommitInput();
      // The key's character still goes to TypeCharacter, which ignores control characters such as
      // 13.
      break;
    case KEY_PAD4:
    case KEY_PAD6:
      // Keypad 4 and 6 type their digit when the event carries it, and otherwise act as the left
      // and right arrows.
      if ((event.key == KEY_PAD4 && ch == '4') || (event.key == KEY_PAD6 && ch == '6')) break;
      if (event.key == KEY_PAD4) goto left;
      goto right;
    case KEY_HOME:
      m_textFlags &= uint8_t(~SELECT_ALL);
      m_caret = 0;
      return true;
    case KEY_LEFT:
    left:
      // With everything selected, an arrow only ends the selection and puts the caret at that end
      // of the text: the start for left, the end for right.
      if (m_textFlags & SELECT_ALL) {
        m_textFlags &= uint8_t(~SELECT_ALL);
        m_caret = 0;
      } else if (std::min(m_caret, length) - 1 >= 0) {
        m_caret = std::min(m_caret, length) - 1;
      }
      return true;
    case KEY_RIGHT:
    right:
      if (m_textFlags & SELECT_ALL) {
        m_textFlags &= uint8_t(~SELECT_ALL);
        m_caret = length;
      } else {
        m_caret = std::min(m_caret + 1, length);
      }
      return true;
    case KEY_END:
      m_textFlags &= uint8_t(~SELECT_ALL);
      m_caret = length;
      return true;
    case KEY_DELETE:
      if (m_textFlags & SELECT_ALL)
        ClearInput();
      else if (m_caret >= 0 && m_caret <= length - 1)
        DeleteAt(size_t(m_caret));
      return true;
    default:
      break;
  }
  if (!m_lines.empty()) TypeCharacter(ch);
  return true;
}

// ---- drawing ---------------------------------------------------------------------------

void GuiText::DrawSelf(float left, float top, float scale, float alpha) {
  if (m_lines.empty() || !m_font) return;
  // The outline goes first so that the fill covers its inner part.
  if (m_outlineFont)
    DrawPass(m_outlineFont.Get(), ColourValue(*this, "outline_color", 0), left, top, scale, alpha, true);
  DrawPass(m_font.Get(), ColourValue(*this, "color", 0x00FFFFFF), left, top, scale, alpha, false);
}

// Draws all lines with one font. Positions come from Place, which used m_font, so the outline
// glyphs line up with the fill. The caret and the selection bar belong to the fill pass alone.
void GuiText::DrawPass(Font* font, uint32_t colour, float x, float y, float scale, float alpha,
                       bool outlinePass) {
  GuiTexture* atlas = font->GetTexture();
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!atlas || !batch) return;
  colour = ScaleAlpha(colour, alpha);
  const uint32_t cursor = ScaleAlpha(ColourValue(*this, "cursor", 0xFFFF00FF), alpha);
  float wd = 0.0f, hd = 0.0f;
  GetSize(wd, hd);
  const float s = GetFloatValue("scale", 1.0f);
  const float feed = LineFeed();
  const float xshift = -float(font->GetLeftOffset()) * scale;
  const float lineHeight = font->GetLineHeight();
  const int32_t lineStep = Trunc(feed * lineHeight * 0.01f);
  const float textHeight = float(Trunc(float(m_lines.size()) * feed * lineHeight * 0.01f));
  const int32_t xAlign = Trunc(GetFloatValue("x_align", 0.0f));
  const int32_t yAlign = Trunc(GetFloatValue("y_align", 0.0f));
  const float texW = atlas->GetWidth(), texH = atlas->GetHeight();
  const bool input = (m_textFlags & INPUT) != 0;
  const bool selectAll = (m_textFlags & SELECT_ALL) != 0;
  const bool showCaret = input && !selectAll && !outlinePass && (GetFlags() & ACTIVE);
  // The widget's width in font pixels, the unit of line.width, so the two can be subtracted below.
  const float room = s != 0.0f ? wd / s : 0.0f;
  const float separatorAdvance = font->GetAdvance(m_separator);
  const GuiGlyph* caret = showCaret ? font->FindGlyph(CARET) : nullptr;
  // At scale 1 with every glyph on whole pixels (lines start on whole pixels; justified
  // lines may stretch by fractions), each texel shows on one pixel: the glyphs are
  // sampled without filtering, which costs less, and drawn as their ink alone.
  // Otherwise filtering reads one texel round the ink too.
  bool exact = scale == 1.0f && xAlign != 2;
  for (const Line& line : m_lines) exact = exact && line.whole;
  const int32_t margin = exact ? 0 : 1;
  // Glyph quads of one colour gather in the batch and go out in one draw; a change of
  // colour (the caret) or of mode sends what is pending first.
  uint32_t pendingTint = 0;
  bool pendingSet = false;
  auto flush = [&] {
    if (batch->PendingIndices() != 0) batch->Flush();
  };
  auto drawGlyph = [&](const GuiGlyph* g, float px, float py, uint32_t tint) {
    if (!g || g->cellWidth == 0 || g->cellHeight == 0) return;
    const GuiTextureAtlas::Cell* cell = font->GetCellRect(g->cell);
    if (!cell) return;
    if (!pendingSet || tint != pendingTint) {
      flush();
      SetGuiTintMode(atlas->GetD3DTexture(), tint, exact);
      pendingTint = tint;
      pendingSet = true;
    }
    if (g->inkWidth <= 0 || g->inkHeight <= 0) return;
    // Only the inked part of the cell: the rest is transparent.
    const float ox = px + xshift + scale * float(g->xOffset), oy = py + scale * float(g->yOffset);
    // The margin must not reach outside the cell, where other glyphs may lie in the atlas. With
    // inkX 0, inkWidth 5, a margin of 1 and a cell 8 wide, ix is 0 and iw is 6.
    const int32_t ix = std::clamp(g->inkX - margin, 0, cell->width),
                  iy = std::clamp(g->inkY - margin, 0, cell->height);
    const int32_t iw = std::min(g->inkX + g->inkWidth + margin, cell->width) - ix;
    const int32_t ih = std::min(g->inkY + g->inkHeight + margin, cell->height) - iy;
    if (iw <= 0 || ih <= 0) return;
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels.
    const float l = ox + scale * float(ix) - 0.5f, t = oy + scale * float(iy) - 0.5f;
    const float r = l + float(iw) * scale, b = t + float(ih) * scale;
    // AddQuad comes last in the test, so a quad is begun only when its four vertices will follow.
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b) || !batch->AddQuad())
      return;
    const float u0 = float(cell->x + ix) / texW, u1 = float(cell->x + ix + iw) / texW;
    const float v0 = float(cell->y + iy) / texH, v1 = float(cell->y + iy + ih) / texH;
    win32dx9::AddBitmapVertex(l, t, u0, v0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(r, t, u1, v0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(r, b, u1, v1, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(l, b, u0, v1, 0xFFFFFFFF);
  };
  // Offsets inside the rectangle are in font pixels: the draw scale makes them screen.
  float lineY = y;
  for (const Line& line : m_lines) {
    float lx = x, stretch = 1.0f;
    // 1 centres, 2 justifies and 3 aligns right. With room 100, width 60 and scale 2, centring
    // moves the line by 40 and right alignment by 80.
    if (xAlign == 1) lx = x + (room - line.width) / 2.0f * scale;
    if (xAlign == 3) lx = x + (room - line.width) * scale;
    if (xAlign == 2 && separatorAdvance > 0.0f && line.softBreak) {
      const float n = float(std::count(line.chars.begin(), line.chars.end(), m_separator));
      // The separators share what the line lacks, in font pixels; never narrower.
      if (n > 0.0f)
        stretch = std::max(1.0f, (room - line.width + separatorAdvance * n) / (separatorAdvance * n));
      if (!std::isfinite(stretch)) stretch = 1.0f;
    }
    lx = float(Trunc(lx));
    float ly = lineY;
    if (yAlign == 1) ly = lineY + (hd / s - textHeight) / 2.0f * scale;
    if (yAlign == 2) ly = lineY + (hd / s - textHeight) * scale;
    // Whole pixels here are what unfiltered drawing relies on. Trunc also turns a value that is
    // not finite into 0.
    ly = float(Trunc(ly));
    if (input && selectAll && !outlinePass) {
      int32_t advances = 0;
      for (const Placed& p : line.placed)
        if (p.glyph) advances += int32_t(p.glyph->advanceX);
      const float x0 = float(Trunc(lx + xshift - 0.5f));
      // The selection bar uses another draw mode, so waiting glyphs go out first. Clearing
      // pendingSet makes the next glyph set its tint mode again.
      flush();
      pendingTint = 0;
      pendingSet = false;
      SetGuiColourMode(cursor);
      if (batch->AddQuad()) {
        const float l = x0 - 0.5f, t = ly - 0.5f, r = l + scale * float(advances), b = t + scale * lineHeight;
        win32dx9::AddBitmapVertex(l, t, 0, 0, 0xFFFFFFFF);
        win32dx9::AddBitmapVertex(r, t, 1, 0, 0xFFFFFFFF);
        win32dx9::AddBitmapVertex(r, b, 1, 1, 0xFFFFFFFF);
        win32dx9::AddBitmapVertex(l, b, 0, 1, 0xFFFFFFFF);
        batch->Flush();
      }
    }
    // Each separator before a glyph moves it on by what justification adds to one.
    const float extra = (stretch - 1.0f) * separatorAdvance;
    float widened = 0.0f;
    const bool firstLine = &line == &m_lines.front();
    const size_t count = std::min(line.chars.size(), line.placed.size());
    for (size_t i = 0; i < count; ++i) {
      const Placed& p = line.placed[i];
      const float penX = lx + scale * (p.x + widened), penY = ly + scale * p.y;
      // The caret takes the pen position of the character it stands before; a caret at or past the
      // end has no such character and is drawn after the loop.
      if (caret && firstLine && int32_t(i) == m_caret) drawGlyph(caret, penX, penY, cursor);
      drawGlyph(outlinePass ? p.outline : p.glyph, penX, penY, colour);
      if (p.glyph && line.chars[i] == m_separator) widened += extra;
    }
    if (caret && firstLine && m_caret >= int32_t(line.chars.size()))
      drawGlyph(caret, lx + scale * (line.endX + widened), ly + scale * line.endY, cursor);
    // lineStep is a whole number of font pixels, so at scale 1 each line starts on a whole pixel
    // if the first does.
    lineY += float(lineStep) * scale;
  }
  // Sends the quads still waiting, while the tint mode they were gathered for is set.
  flush();
}

}  // namespace ahead
