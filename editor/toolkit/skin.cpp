/*
 * Draws the toolkit's rectangles, frames, text, textures and images in pixel coordinates.
 * Rectangles are only queued by FillRect and go out together in Flush; text, textures, images and
 * clip changes call Flush first, so what was queued earlier lies beneath them and keeps its old
 * clip. Rectangles queued last wait until something flushes. If a listener is set, it receives a
 * DrawOp for each of these calls that draws or clips, in call order; for a rectangle that is when
 * it is queued.
 */
#include "editor/toolkit/skin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/resource.h"
#include "foundation/system.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace skin {

namespace {

struct PendingRect {
  float l, t, r, b;
  uint32_t color;
};

std::vector<PendingRect>& Pending() {
  static std::vector<PendingRect> pending;
  return pending;
}

uint64_t g_flushes = 0;
DrawListener g_listener = nullptr;
void* g_listenerContext = nullptr;

void Tell(const DrawOp& op) {
  if (g_listener) g_listener(op, g_listenerContext);
}

}  // namespace

void SetDrawListener(DrawListener listener, void* context) {
  g_listener = listener;
  g_listenerContext = context;
}

void FillRect(float l, float t, float r, float b, uint32_t color) {
  if (!(r > l && b > t)) return;  // empty (or not a number): nothing to cover
  Pending().push_back(PendingRect{l, t, r, b, color});
  if (g_listener) {
    DrawOp op{DrawOp::RECT};
    op.l = l, op.t = t, op.r = r, op.b = b, op.color = color;
    Tell(op);
  }
}

void Flush() {
  std::vector<PendingRect>& pending = Pending();
  if (pending.empty()) return;
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  // Without a batch the queue is emptied all the same, so it cannot grow while nothing can be
  // drawn, and the flush is not counted.
  if (!batch) {
    pending.clear();
    return;
  }
  // Colour from the vertices: the texture factor stays white, so every rectangle of
  // the palette (all opaque) goes into one draw.
  grSetAlphaBlendStates(kWhite);
  for (const PendingRect& p : pending) {
    if (!batch->AddQuad()) break;
    // Pixel centres lie on whole coordinates: the corners move by half a pixel.
    const float l = p.l - 0.5f, t = p.t - 0.5f, r = p.r - 0.5f, b = p.b - 0.5f;
    // Right and bottom edges are exclusive: a rectangle from 10 to 20 is sent as 9.5 to 19.5 and
    // covers pixels 10 to 19.
    win32dx9::AddBitmapVertex(l, t, 0, 0, p.color);
    win32dx9::AddBitmapVertex(r, t, 1, 0, p.color);
    win32dx9::AddBitmapVertex(r, b, 1, 1, p.color);
    win32dx9::AddBitmapVertex(l, b, 0, 1, p.color);
  }
  batch->Flush();
  ++g_flushes;
  pending.clear();
}

uint64_t GetFlushCount() { return g_flushes; }

// Each fill covers part of the one before, so the order makes the bevel. For 0 to 10, black stays
// in row and column 9, white in row and column 0, dark grey in row and column 8, and the fill
// covers 1 to 7.
void RaisedFrame(float l, float t, float r, float b, uint32_t fill) {
  FillRect(l, t, r, b, kBlack);
  FillRect(l, t, r - 1, b - 1, kWhite);
  FillRect(l + 1, t + 1, r - 1, b - 1, kDarkGrey);
  FillRect(l + 1, t + 1, r - 2, b - 2, fill);
}

// The dark edge at top and left is two pixels wide here. For 0 to 10 it keeps rows and columns 0
// and 1, light grey keeps 8, white keeps 9, and the fill covers 2 to 7.
void SunkenFrame(float l, float t, float r, float b, uint32_t fill) {
  FillRect(l, t, r, b, kWhite);
  FillRect(l, t, r - 1, b - 1, kDarkGrey);
  FillRect(l + 2, t + 2, r - 1, b - 1, kLightGrey);
  FillRect(l + 2, t + 2, r - 2, b - 2, fill);
}

// Four strips one pixel wide, all inside the rectangle; the interior is not painted.
void Outline(float l, float t, float r, float b, uint32_t color) {
  FillRect(l, t, r, t + 1, color);
  FillRect(l, b - 1, r, b, color);
  FillRect(l, t, l + 1, b, color);
  FillRect(r - 1, t, r, b, color);
}

// Whole pixels, and nothing the print routines could not take.
static int32_t Pixel(float v) {
  if (!std::isfinite(v)) return 0;
  // The clamp keeps the value within int32_t, since converting a float outside that range is
  // undefined. The cast drops the fraction toward zero: 12.7 gives 12 and -0.5 gives 0.
  return int32_t(std::clamp(v, -1.0e9f, 1.0e9f));
}

void PrintWide(float x, float y, const char16_t* text, uint32_t color) {
  if (!text || !*text) return;
  Flush();
  grPrintUnicode(Pixel(x), Pixel(y), text, color, 1.0f);
  if (g_listener) {
    DrawOp op{DrawOp::WIDE_TEXT};
    op.l = float(Pixel(x)), op.t = float(Pixel(y)), op.color = color, op.wide = text;
    Tell(op);
  }
}

void Print(float x, float y, const char* text, uint32_t color) {
  if (!text || !*text) return;
  Flush();
  grPrint(Pixel(x), Pixel(y), text, color, 1.0f);
  if (g_listener) {
    DrawOp op{DrawOp::TEXT};
    op.l = float(Pixel(x)), op.t = float(Pixel(y)), op.color = color, op.text = text;
    Tell(op);
  }
}

float WideWidth(const char16_t* text) { return text && *text ? grGetWideTextWidth(text, 1.0f) : 0.0f; }
float Width(const char* text) { return text && *text ? grGetTextWidth(text, 1.0f) : 0.0f; }

base::UnicodeString Caption(const char* key) {
  base::UnicodeString out;
  base::cl_System::GetText(key ? key : "", out);
  return out;
}

bool DrawTexture(const char* name, float x, float y, bool linear, bool blended) {
  gfx::cl_Texture* texture = base::tResourceType<gfx::cl_Texture>::Find(name);
  // A missing texture returns before Flush, so queued rectangles stay queued.
  if (!texture) return false;
  Flush();
  grSetBlendNone();
  if (linear) grSetFilterLinear();
  if (blended) grSetBlendAlpha(true);
  texture->DrawRect(x, y, 1.0f);
  if (g_listener) {
    DrawOp op{DrawOp::TEXTURE};
    op.l = x, op.t = y, op.text = name, op.linear = linear, op.blended = blended;
    Tell(op);
  }
  return true;
}

gfx::cl_Image* FindImage(const char* name) {
  return name && *name ? base::tResourceType<gfx::cl_Image>::Find(name) : nullptr;
}

void DrawImage(gfx::cl_Image& image, float x, float y, float scale) {
  // The listener hears nothing of an uninitialised image, yet the overload taking a name still
  // returns true for it, as the image was found.
  if (!image.IsInitialised()) return;
  Flush();
  grSetBlendNone();
  grSetBlendAlpha(true);
  image.Draw(x, y, scale);
  if (g_listener) {
    DrawOp op{DrawOp::IMAGE};
    op.l = x, op.t = y, op.image = &image, op.scale = scale;
    Tell(op);
  }
}

bool DrawImage(const char* name, float x, float y) {
  gfx::cl_Image* image = FindImage(name);
  if (!image) return false;
  DrawImage(*image, x, y, 1.0f);
  return true;
}

void SetClip(const float* rect) {
  // Queued rectangles belong to the old clip and must be drawn before it changes.
  Flush();
  if (g_listener) {
    DrawOp op{DrawOp::CLIP};
    op.hasClip = rect != nullptr;
    if (rect) op.l = rect[0], op.t = rect[1], op.r = rect[2], op.b = rect[3];
    Tell(op);
  }
  if (!rect) {
    grSetViewport(0, 0, -1, -1, 0.0f, 1.0f);
    return;
  }
  // Corners off the target (a scroll area partly outside the window) are held on it.
  auto held = [](float v) { return std::min(std::max(0.0f, std::trunc(v)), 65535.0f); };
  // The second corner is never left of or above the first, so the size cannot be negative: x from
  // -50 to -10 becomes 0 to 0, and -20 to 100.6 becomes 0 to 100. A NaN is held at 0, which
  // depends on 0.0f being the first argument of std::max.
  const float x1 = held(rect[0]), y1 = held(rect[1]);
  const float x2 = std::max(x1, held(rect[2])), y2 = std::max(y1, held(rect[3]));
  grSetViewportRect(x1, y1, x2, y2, 0.0f, 1.0f);
}

}  // namespace skin
