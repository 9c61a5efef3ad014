#pragma once
// The text widget: a Unicode text in a GUI font, on one line or several (broken at
// word boundaries to fit), aligned in its rectangle, with an optional outline drawn
// beneath. In input mode it is a one-line edit field with a caret and select-all.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui_font.h"
#include "gui/gui_widget.h"

namespace ahead {

class GuiText : public GuiWidget {
 public:
  static const CSS::ClassInfo s_Class;  // "GuiText"
  enum Flags : uint8_t { MULTILINE = 1, LINE_BREAK = 2, INPUT = 4, SELECT_ALL = 16 };
  // The caret's glyph code and the break opportunity that is never shown.
  static constexpr char16_t CARET = 30;
  static constexpr char16_t SOFT_BREAK = 14;
  // An edit field takes no more characters than this.
  static constexpr size_t kMaxInput = 99999;

  // Where a character's glyph goes: its record in the font and in the outline font, and
  // its pen position from the line's start in font pixels (kerning included, before
  // justification).
  struct Placed {
    const GuiGlyph* glyph = nullptr;
    const GuiGlyph* outline = nullptr;
    float x = 0.0f, y = 0.0f;
  };
  // One laid-out line; each character holds one use of its glyph in both fonts.
  struct Line {
    std::u16string chars;
    bool softBreak = false;
    float width = 0.0f;
    // One entry a character, made again whenever the characters change; the glyph
    // records stay put while the line holds their uses.
    std::vector<Placed> placed;
    float endX = 0.0f, endY = 0.0f;  // the pen past the last glyph
    bool whole = true;               // every position a whole pixel
  };

  GuiText();
  ~GuiText() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }

  bool Init(CSS::t_Named* properties) override;
  void SetSize(float width, float height) override;
  bool HandleInput(const base::InputEvent& event) override;
  bool TakeKeyboardFocus() override;
  void DrawSelf(float left, float top, float scale, float alpha) override;
  void Activate() override;
  void Deactivate(GuiWidget* next) override;

  void ChangeText(const std::u16string& text);
  void GetTextDimension(float& width, float& height);
  void CommitInput();
  int32_t GetLineCount() const { return int32_t(m_lines.size()); }

  const std::vector<Line>& GetLines() const { return m_lines; }
  int32_t GetCaret() const { return m_caret; }
  uint8_t GetTextFlags() const { return m_textFlags; }
  Font* GetFont() const { return m_font.Get(); }
  Font* GetInputFont() const { return m_inputFont.Get(); }
  Font* GetOutlineFont() const { return m_outlineFont.Get(); }

 private:
  void Layout();
  void Place(Line& line) const;
  std::vector<Line> BuildLines();
  void ReleaseLines(std::vector<Line>& lines);
  void Hold(char16_t c);
  void Drop(char16_t c);
  float Measure(Font* font, const std::u16string& text);
  float LineFeed() const;
  void ClearInput();
  void DeleteAt(size_t index);
  void TypeCharacter(uint16_t ch);
  void DrawPass(Font* font, uint32_t colour, float x, float y, float scale, float alpha, bool outlinePass);

  char16_t m_separator = 0;
  tRefPtr<Font> m_font;
  tRefPtr<Font> m_inputFont;
  tRefPtr<Font> m_outlineFont;
  std::vector<Line> m_lines;
  int32_t m_caret = 0;
  uint8_t m_textFlags = 0;
};

}  // namespace ahead
