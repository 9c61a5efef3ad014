#pragma once
// Immediate drawing: text through the current font, flat-colour 2D shapes in screen
// pixels, 3D debug shapes in world coordinates, and the capture of the window's image
// for screenshots. Every shape appends to one vertex batch and flushes it before it
// returns; all but the textured quad set their own flat-colour preset.

#include <cstdint>

#include "foundation/vector.h"

namespace base {
class PixelBuffer24;
}

namespace win32dx9 {

// What the text functions need of a font. The graphics assets' fonts derive from it;
// constructing any font clears the current font, and MakeCurrent makes this one it.
class i_Font {
 public:
  i_Font();
  virtual ~i_Font();
  void MakeCurrent();
  virtual void Print(float x, float y, const char* text, uint32_t color, float size) = 0;
  virtual void PrintUnicode(float x, float y, const char16_t* text, uint32_t color, float size) = 0;
  virtual int32_t GetTextWidth(const char* text, float size) = 0;
  // The widest line of a 16-bit text; fonts that cannot measure one answer 0.
  virtual int32_t GetWideTextWidth(const char16_t* text, float size) { return 0; }
  virtual int32_t GetTextHeight(const char* text, float size) = 0;
  virtual void GetTextSize(float out[2], const char* text, float size);
  // Flips one flag of the font and returns its new value; plain fonts have none.
  virtual bool ToggleFlag() { return false; }
};

// The current font, or null.
i_Font* GetCurrentFont();

struct CaptureRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace win32dx9

// ---- Text (nothing, or 0, without a current font) ---------------------------------
void grSetFont(win32dx9::i_Font* font);
bool grToggleFontFlag();
void grPrint(int32_t x, int32_t y, const char* text, uint32_t color, float size);
void grPrintUnicode(int32_t x, int32_t y, const char16_t* text, uint32_t color, float size);
void grPrintOutlined(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t outlineColor,
                     float size);
float grGetTextWidth(const char* text, float size);
float grGetWideTextWidth(const char16_t* text, float size);
float grGetTextHeight(const char* text, float size);
void grGetTextSize(float out[2], const char* text, float size);

// ---- 2D shapes, in screen pixels, flat colour -------------------------------------
void grDrawFilledRect(float x1, float y1, float x2, float y2, uint32_t color);
void grDrawFilledRectV(const float rect[4], uint32_t color);
void grDrawLine(float x1, float y1, float x2, float y2, uint32_t color, float width);
void grDrawLineThin(float x1, float y1, float x2, float y2, uint32_t color);
// The quad grDrawLine fills, corners in drawing order, for code that gathers many
// lines into one draw with the same pixels.
void grLineQuad(float x1, float y1, float x2, float y2, float width, float x[4], float y[4]);
void grDrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
void grDrawRectF(float x1, float y1, float x2, float y2, uint32_t color);
void grDrawFilledTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color);
// Nothing for a radius of 0 or less; at most kMaxCircleSegments segments.
void grDrawCircle2D(int32_t cx, int32_t cy, float radius, uint32_t color);
constexpr int kMaxCircleSegments = 512;

// ---- 3D shapes, in world coordinates ----------------------------------------------
void grDrawLine3D(const base::Vector3& p1, const base::Vector3& p2, uint32_t color);
void grDrawCross3D(const base::Vector3& point, uint32_t color, float halfSize);
void grDrawTriangle3D(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                      float z3, uint32_t color);
void grDrawDisc3D(float cx, float cy, float cz, float radius, uint32_t color);
// The caller sets the texture and preset; the world transform becomes the identity.
void grDrawQuad3D(const base::Vector3& centre, const base::Vector3& a, const base::Vector3& b, float ua,
                  float va, float ub, float vb);
// box: minimum corner, then maximum corner.
void grDrawLitBox(const float box[6], uint32_t color);

// ---- Window capture ----------------------------------------------------------------
// Fills the buffer (its size already set) from the window's current image, the
// rectangle (client coordinates) scaled to the buffer. False, with the buffer untouched,
// when the image cannot be read.
bool grCaptureWindowImage(base::PixelBuffer24& buffer, const win32dx9::CaptureRect& rect);
