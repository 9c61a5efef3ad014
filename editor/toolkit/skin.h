#pragma once
// The flat grey skin's drawing: the palette, the bevelled frame, texts at size 1.0
// through the current font, and the skin pictures found by name at each draw (a
// missing one is not drawn). Flat rectangles gather, colour in the vertices, into one
// draw until a text, a picture or a clip change needs what is already on screen.

#include <cstdint>

#include "foundation/string.h"

namespace gfx {
class cl_Image;
}

namespace skin {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kDarkGrey = 0xFF555555u;
constexpr uint32_t kMidGrey = 0xFF8C8C8Cu;
constexpr uint32_t kLightGrey = 0xFFAAAAAAu;
constexpr uint32_t kRadioDot = 0xFF8080FFu;

// A filled rectangle covering the pixels l..r-1, t..b-1.
void FillRect(float l, float t, float r, float b, uint32_t color);
// The four rectangles of a raised or sunken frame with its fill.
void RaisedFrame(float l, float t, float r, float b, uint32_t fill);
void SunkenFrame(float l, float t, float r, float b, uint32_t fill);
// A one-pixel outline.
void Outline(float l, float t, float r, float b, uint32_t color);
// Draws what has gathered.
void Flush();
// Draw calls the gathering has made (the benchmark prints them).
uint64_t GetFlushCount();

// Texts: wide through the text table's lookup of a key, 8-bit as they are.
void PrintWide(float x, float y, const char16_t* text, uint32_t color);
void Print(float x, float y, const char* text, uint32_t color);
float WideWidth(const char16_t* text);
float Width(const char* text);
// The text table's text for a key; the key itself when the table has none.
base::UnicodeString Caption(const char* key);

// Skin textures and images by name; false when there is none of that name.
bool DrawTexture(const char* name, float x, float y, bool linear = false, bool blended = true);
bool DrawImage(const char* name, float x, float y);
void DrawImage(gfx::cl_Image& image, float x, float y, float scale);
gfx::cl_Image* FindImage(const char* name);

// The scroll area's clip: a rectangle (corners truncated, held on the target) or the
// whole target for null.
void SetClip(const float* rect);

// What the skin draws, one call at a time, for a listener (the benchmark replays a
// frame's drawing from flat arrays). Texts and pictures point at the caller's data,
// valid only during the call.
struct DrawOp {
  enum Kind { RECT, WIDE_TEXT, TEXT, TEXTURE, IMAGE, CLIP } kind;
  float l = 0, t = 0, r = 0, b = 0;  // a rectangle, or a position in l, t
  uint32_t color = 0;
  const char16_t* wide = nullptr;
  const char* text = nullptr;  // text, or a texture's name
  gfx::cl_Image* image = nullptr;
  float scale = 1.0f;
  bool linear = false, blended = true, hasClip = false;
};
using DrawListener = void (*)(const DrawOp& op, void* context);
void SetDrawListener(DrawListener listener, void* context);

}  // namespace skin
