// The font resource: the text properties that GUI and font descriptions set (size,
// style flags, colour, alignment in a box, word breaking) and the drawing and
// measuring interface that immediate drawing, the GUI and the editor call on the
// current font. The base draws and measures nothing; cl_FreetypeFont does the work.
#pragma once

#include <cstdint>

#include "foundation/resource.h"
#include "foundation/variant.h"
#include "platform/draw.h"

namespace gfx {

class cl_Font : public base::i_Resource, public win32dx9::i_Font {
 public:
  // Horizontal alignment codes.
  static constexpr int32_t ALIGN_LEFT = 0;
  static constexpr int32_t ALIGN_RIGHT = 1;
  static constexpr int32_t ALIGN_CENTER = 4;
  // Vertical alignment codes.
  static constexpr int32_t VALIGN_TOP = 2;
  static constexpr int32_t VALIGN_BOTTOM = 3;
  static constexpr int32_t VALIGN_CENTER = 4;

  // Every new font clears the current font (done by win32dx9::i_Font).
  cl_Font() = default;
  ~cl_Font() override = default;

  bool Load(base::ResourceNode node, uint32_t extra) override = 0;
  // Fonts keep no binary form.
  bool ReadCache(base::File&) override { return true; }
  bool WriteCache(base::File&) override { return true; }

  virtual void ClearChanged() { m_changed = false; }
  virtual void SetItalic(bool italic);
  // MakeCurrent comes from win32dx9::i_Font.

  // The font attributes of a resource-list entry; always true.
  virtual bool ReadProperties(base::ResourceNode node);
  virtual bool IsDebugView() const { return false; }

  // Box forms: width or height -1 means no box in that direction.
  virtual void Print(float x, float y, float width, float height, const char16_t* text, uint32_t color,
                     float scale) {}
  virtual void Print(float x, float y, const char16_t* text, uint32_t color, float scale) {}
  virtual void Print(float x, float y, float width, float height, const char* text, uint32_t color,
                     float scale);
  void Print(float x, float y, const char* text, uint32_t color, float scale) override;

  virtual int32_t GetTextWidth(const char16_t* text, float scale) { return -1; }
  int32_t GetTextWidth(const char* text, float scale) override;
  virtual int32_t GetTextHeight(const char16_t* text, int32_t boxWidth, float scale) { return -1; }
  virtual int32_t GetTextHeight(const char* text, int32_t boxWidth, float scale);
  virtual void GetTextSize(float out[2], const char16_t* text, float scale);
  void GetTextSize(float out[2], const char* text, float scale) override;

  virtual void ReadXmlProperties(const base::Variant& element);
  virtual base::Variant WriteXmlProperties();

  virtual void SetSize(float size) { m_size = int32_t(size); }
  virtual void SetColor(uint32_t color) { m_color = color; }
  virtual void SetSpacing(int32_t spacing);
  virtual void ToggleDebugView() {}
  // The index in `text` of the first character of the line under `yOffset` (-1 when
  // none), its top and the widest line's width.
  virtual int32_t GetLineAt(const char16_t* text, int32_t boxWidth, float yOffset, int32_t& lineTop,
                            int32_t& widest, float scale) {
    return -1;
  }

  // The names immediate drawing calls.
  void PrintUnicode(float x, float y, const char16_t* text, uint32_t color, float size) override {
    Print(x, y, text, color, size);
  }
  int32_t GetWideTextWidth(const char16_t* text, float size) override { return GetTextWidth(text, size); }
  // Lines split at line feeds only.
  int32_t GetTextHeight(const char* text, float size) override { return GetTextHeight(text, -1, size); }
  bool ToggleFlag() override {
    ToggleDebugView();
    return IsDebugView();
  }

  uint32_t GetColor() const { return m_color; }
  int32_t GetSpacing() const { return m_spacing; }
  int32_t GetSize() const { return m_size; }
  bool IsItalic() const { return m_italic; }
  bool IsFat() const { return m_fat; }
  bool IsUnderlined() const { return m_underlined; }
  bool IsChanged() const { return m_changed; }
  bool GetWordBreak() const { return m_wordBreak; }
  void SetWordBreak(bool on) { m_wordBreak = on; }
  int32_t GetAlignment() const { return m_alignment; }
  void SetAlignment(int32_t alignment) { m_alignment = alignment; }
  int32_t GetVAlignment() const { return m_vAlignment; }
  void SetVAlignment(int32_t alignment) { m_vAlignment = alignment; }

  // The font immediate drawing prints with, when it is one of these fonts.
  static cl_Font* GetCurrent();

 protected:
  uint32_t m_color = 0xFFFFFFFF;
  uint8_t m_reserved = 0;
  int32_t m_spacing = 0;  // stored only
  int32_t m_size = 0;
  bool m_italic = false;      // stored only
  bool m_fat = false;         // stored only
  bool m_underlined = false;  // stored only
  bool m_changed = false;
  bool m_wordBreak = true;
  int32_t m_alignment = ALIGN_LEFT;
  int32_t m_vAlignment = VALIGN_TOP;
};

}  // namespace gfx
