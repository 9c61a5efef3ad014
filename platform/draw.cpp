/*
 * Draws text, flat 2D shapes and simple 3D shapes, and copies the window's image into a pixel
 * buffer. Text calls go to the one current font; without it they do nothing or return zero or
 * false. A shape drawn directly reserves a primitive in a shared batch, adds its vertices and
 * flushes at once. The others are built from such shapes: outlines and circles from grDrawLine,
 * crosses and discs from the 3D line and triangle calls.
 */
#include "platform/draw.h"

#include <algorithm>
#include <cmath>

#include "foundation/pixel_buffer.h"
#include "foundation/platform.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace win32dx9 {

namespace {
// Not owned. The font's destructor clears it, so it does not outlast the font it points to.
i_Font* g_currentFont = nullptr;
}

// Creating a font leaves no font current, whichever was set before, so one has to be selected
// again before text is drawn.
i_Font::i_Font() { g_currentFont = nullptr; }
i_Font::~i_Font() {
  if (g_currentFont == this) g_currentFont = nullptr;
}
void i_Font::MakeCurrent() { g_currentFont = this; }
void i_Font::GetTextSize(float out[2], const char* text, float size) {
  out[0] = float(GetTextWidth(text, size));
  out[1] = float(GetTextHeight(text, size));
}

i_Font* GetCurrentFont() { return g_currentFont; }

}  // namespace win32dx9

using win32dx9::GetCurrentFont;

// ---- Text --------------------------------------------------------------------------

void grSetFont(win32dx9::i_Font* font) {
  // Null does not deselect: the call is traced and the present font stays current.
  if (!font) {
    base::Trace("grSetFont(font=NULL)\n");
    return;
  }
  font->MakeCurrent();
}

bool grToggleFontFlag() {
  win32dx9::i_Font* f = GetCurrentFont();
  return f ? f->ToggleFlag() : false;
}

void grPrint(int32_t x, int32_t y, const char* text, uint32_t color, float size) {
  if (win32dx9::i_Font* f = GetCurrentFont(); f && text) f->Print(float(x), float(y), text, color, size);
}

void grPrintUnicode(int32_t x, int32_t y, const char16_t* text, uint32_t color, float size) {
  if (win32dx9::i_Font* f = GetCurrentFont(); f && text)
    f->PrintUnicode(float(x), float(y), text, color, size);
}

void grPrintOutlined(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t outlineColor,
                     float size) {
  if (!GetCurrentFont()) return;
  // Four copies, each one pixel off in one direction, form the outline. The text itself comes last
  // so that it lies on top of them.
  grPrint(x + 1, y, text, outlineColor, size);
  grPrint(x - 1, y, text, outlineColor, size);
  grPrint(x, y + 1, text, outlineColor, size);
  grPrint(x, y - 1, text, outlineColor, size);
  grPrint(x, y, text, color, size);
}

float grGetTextWidth(const char* text, float size) {
  win32dx9::i_Font* f = GetCurrentFont();
  return f && text ? float(f->GetTextWidth(text, size)) : 0.0f;
}

float grGetWideTextWidth(const char16_t* text, float size) {
  win32dx9::i_Font* f = GetCurrentFont();
  // A negative width from the font is reported as 0.
  return f && text ? float(std::max(0, f->GetWideTextWidth(text, size))) : 0.0f;
}

float grGetTextHeight(const char* text, float size) {
  win32dx9::i_Font* f = GetCurrentFont();
  return f && text ? float(f->GetTextHeight(text, size)) : 0.0f;
}

void grGetTextSize(float out[2], const char* text, float size) {
  // Zeroed first, so the caller gets a defined size even without a font or text.
  out[0] = out[1] = 0.0f;
  if (win32dx9::i_Font* f = GetCurrentFont(); f && text) f->GetTextSize(out, text, size);
}

// ---- 2D shapes ---------------------------------------------------------------------

namespace {

// Vertex colour of the filled 2D shapes. Their real colour goes through grSetBlendMode, so it
// applies to a whole flush and not to single vertices.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A flat-colour quad of the bitmap batch, corners in order with texture corners
// (0,0) (1,0) (1,1) (0,1).
void FlatQuad(const float x[4], const float y[4], uint32_t color) {
  win32dx9::BitmapBatch* b = win32dx9::GetBitmapBatch();
  if (!b) return;
  grSetBlendMode(color);
  // Vertices may follow only when the batch has granted the quad; otherwise the shape is dropped.
  if (!b->AddQuad()) return;
  const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) win32dx9::AddBitmapVertex(x[i], y[i], u[i], v[i], kWhite);
  b->Flush();
}

}  // namespace

// For example, x1 = 10 and x2 = 13 put the edges at 9.5 and 12.5, which fills columns 10, 11 and
// 12. Equal coordinates give an empty quad.
void grDrawFilledRect(float x1, float y1, float x2, float y2, uint32_t color) {
  // Pixel centres lie on integer coordinates: the corners move by half a pixel so
  // that the rectangle covers exactly the pixels x1..x2-1 and y1..y2-1.
  const float x[4] = {x1 - 0.5f, x2 - 0.5f, x2 - 0.5f, x1 - 0.5f};
  const float y[4] = {y1 - 0.5f, y1 - 0.5f, y2 - 0.5f, y2 - 0.5f};
  FlatQuad(x, y, color);
}

void grDrawFilledRectV(const float rect[4], uint32_t color) {
  grDrawFilledRect(rect[0], rect[1], rect[2], rect[3], color);
}

void grDrawLine(float x1, float y1, float x2, float y2, uint32_t color, float width) {
  float x[4], y[4];
  grLineQuad(x1, y1, x2, y2, width, x, y);
  FlatQuad(x, y, color);
}

// Computes the four corners of a line of the given width without drawing. The line from (0,5) to
// (10,5) with width 1 gives (0,4.5), (0,5.5), (10,5.5) and (10,4.5), so it is centred on row 5.
// The ends are not extended by the half width.
void grLineQuad(float x1, float y1, float x2, float y2, float width, float x[4], float y[4]) {
  float dx = x2 - x1, dy = y2 - y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len > 0.0f) {
    dx /= len;
    dy /= len;
  } else {
    // A line without length has no direction. Zero here avoids a division by zero and makes all
    // four corners fall on the one point, so nothing is filled.
    dx = dy = 0.0f;
  }
  const float h = width * 0.5f;
  // The unit direction turned by a quarter turn and scaled to half the width: the step from the
  // centre line to either side.
  const float ox = -dy * h, oy = dx * h;
  x[0] = x1 - ox, x[1] = x1 + ox, x[2] = x2 + ox, x[3] = x2 - ox;
  y[0] = y1 - oy, y[1] = y1 + oy, y[2] = y2 + oy, y[3] = y2 - oy;
}

void grDrawLineThin(float x1, float y1, float x2, float y2, uint32_t color) {
  grDrawLine(x1, y1, x2, y2, color, 1.0f);
}

// The lines are centred on the coordinates given, so the far edges lie on column x2 and row y2
// themselves, whereas grDrawFilledRect stops one pixel before them.
void grDrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  const float fx1 = float(x1), fy1 = float(y1), fx2 = float(x2), fy2 = float(y2);
  grDrawLine(fx1, fy1, fx2, fy1, color, 1.0f);
  grDrawLine(fx1, fy1, fx1, fy2, color, 1.0f);
  grDrawLine(fx2, fy1, fx2, fy2, color, 1.0f);
  grDrawLine(fx1, fy2, fx2, fy2, color, 1.0f);
}

// The conversion drops the fraction towards zero: 2.9 becomes 2 and -0.5 becomes 0.
void grDrawRectF(float x1, float y1, float x2, float y2, uint32_t color) {
  grDrawRect(int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2), color);
}

void grDrawFilledTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color) {
  win32dx9::BitmapBatch* b = win32dx9::GetBitmapBatch();
  if (!b) return;
  grSetBlendMode(color);
  if (!b->AddTriangle()) return;
  win32dx9::AddBitmapVertex(x1, y1, 0, 0, kWhite);
  win32dx9::AddBitmapVertex(x2, y2, 1, 0, kWhite);
  win32dx9::AddBitmapVertex(x3, y3, 1, 1, kWhite);
  b->Flush();
}

void grDrawCircle2D(int32_t cx, int32_t cy, float radius, uint32_t color) {
  // A radius of 0 or less (or not a number) has no outline to draw; a large one would
  // take one segment per pixel of radius, so the step is held above a floor.
  if (!(radius > 0.0f)) return;
  constexpr float kTwoPi = 6.2831855f;
  // An angle of 2 pi / radius makes each segment span about 6.28 pixels of arc, whatever the
  // radius. A radius of 10 gives a step of about 0.628, or some ten segments, unless the floor is
  // larger.
  const float step = std::max(kTwoPi / radius, kTwoPi / float(kMaxCircleSegments));
  const float fx = float(cx), fy = float(cy);
  float px = fx, py = fy + radius;
  float a = 0.0f;
  // The count bounds the loop by itself. The extra pass allows for rounding, which can leave the
  // summed angle just short of a full turn after the expected number of steps.
  for (int n = 0; n < kMaxCircleSegments + 1; ++n) {
    a += step;
    const float x = fx - radius * std::sin(a), y = fy + radius * std::cos(a);
    grDrawLine(px, py, x, y, color, 1.0f);
    px = x;
    py = y;
    if (a >= kTwoPi) break;
  }
}

// ---- 3D shapes ---------------------------------------------------------------------

void grDrawLine3D(const base::Vector3& p1, const base::Vector3& p2, uint32_t color) {
  win32dx9::DiffBatch* b = win32dx9::GetDiffBatch();
  if (!b) return;
  grSetBlendMode(color);
  if (!b->AddLine()) return;
  win32dx9::AddDiffVertex(p1.x, p1.y, p1.z, 0, 0, color);
  win32dx9::AddDiffVertex(p2.x, p2.y, p2.z, 0, 0, color);
  b->FlushLines();
}

// The length h reaches to each side of p, so every arm of the cross is 2h long.
void grDrawCross3D(const base::Vector3& p, uint32_t color, float h) {
  grDrawLine3D({p.x - h, p.y, p.z}, {p.x + h, p.y, p.z}, color);
  grDrawLine3D({p.x, p.y - h, p.z}, {p.x, p.y + h, p.z}, color);
  grDrawLine3D({p.x, p.y, p.z - h}, {p.x, p.y, p.z + h}, color);
}

void grDrawTriangle3D(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                      float z3, uint32_t color) {
  win32dx9::DiffBatch* b = win32dx9::GetDiffBatch();
  if (!b) return;
  grSetBlendMode(color);
  if (!b->AddTriangle()) return;
  win32dx9::AddDiffVertex(x1, y1, z1, 0, 0, color);
  win32dx9::AddDiffVertex(x2, y2, z2, 0, 0, color);
  win32dx9::AddDiffVertex(x3, y3, z3, 0, 0, color);
  b->Flush();
}

void grDrawDisc3D(float cx, float cy, float cz, float radius, uint32_t color) {
  if (!(radius > 0.0f)) return;
  constexpr float kPi = 3.14159265f;
  auto rimX = [&](float a) { return cx + radius * std::sin(a); };
  auto rimZ = [&](float a) { return cz + radius * std::cos(a); };
  // The disc is a fan of triangles around the centre, flat at height cy. The angle runs from -pi
  // in steps of 0.25, which gives 25 triangles in the loop.
  float a = -kPi;
  float px = rimX(a), pz = rimZ(a);
  for (a += 0.25f; a < kPi; a += 0.25f) {
    const float x = rimX(a), z = rimZ(a);
    grDrawTriangle3D(cx, cy, cz, px, cy, pz, x, cy, z, color);
    px = x;
    pz = z;
  }
  // The steps do not divide the full turn evenly: 25 of them cover 6.25 of about 6.283. This last,
  // narrow triangle ends exactly at pi and closes the gap.
  grDrawTriangle3D(cx, cy, cz, px, cy, pz, rimX(kPi), cy, rimZ(kPi), color);
}

void grDrawQuad3D(const base::Vector3& c, const base::Vector3& a, const base::Vector3& b, float ua, float va,
                  float ub, float vb) {
  win32dx9::ModelBatch* batch = win32dx9::GetModelBatch();
  if (!batch) return;
  grSetWorldTransform(base::Matrix4());
  // The normal is perpendicular to both half edges and its length grows with them: a = (2,0,0) and
  // b = (0,3,0) give (0,0,6). Swapping a and b turns it round.
  const base::Vector3 n = a.Cross(b);
  if (!batch->AddQuad()) return;
  // c is the centre, and a and b reach from it to the middle of the sides, so the quad measures
  // twice their lengths.
  const base::Vector3 p[4] = {c - a - b, c - a + b, c + a + b, c + a - b};
  // Follows the corner order above: u goes from ua to ub along b, and v from va to vb along a.
  const float u[4] = {ua, ub, ub, ua}, v[4] = {va, va, vb, vb};
  for (int i = 0; i < 4; ++i) win32dx9::AddModelVertex(p[i].x, p[i].y, p[i].z, n.x, n.y, n.z, u[i], v[i]);
  batch->Flush();
}

void grDrawLitBox(const float box[6], uint32_t color) {
  win32dx9::ColorLightBatch* b = win32dx9::GetColorLightBatch();
  gpu::Device* d = grGetD3DDevice();
  if (!b || !d) return;
  grSetBlendMode(color);
  grSetAlphaBlendStates(color);
  d->SetRenderState(gpu::RenderState::CullMode, uint32_t(gpu::Cull::CCW));
  const float x0 = box[0], y0 = box[1], z0 = box[2], x1 = box[3], y1 = box[4], z1 = box[5];
  struct Face {
    float n[3];
    float p[4][3];
  };
  // Only the faces on the x1, y1 and z1 sides are drawn. Their corners all run in the same sense
  // relative to the normal, so the cull mode set above treats the three alike; a new or reordered
  // face has to keep that sense.
  const Face faces[3] = {
      {{1, 0, 0}, {{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}}},
      {{0, 1, 0}, {{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}},
      {{0, 0, 1}, {{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}}},
  };
  for (const Face& f : faces) {
    // A face the batch refuses is skipped with its vertices, while the remaining faces are still
    // tried.
    if (!b->AddQuad()) continue;
    for (const auto& p : f.p) win32dx9::AddColorLightVertex(p[0], p[1], p[2], f.n[0], f.n[1], f.n[2], color);
  }
  b->Flush();
}

// ---- Window capture ----------------------------------------------------------------

bool grCaptureWindowImage(base::PixelBuffer24& buffer, const win32dx9::CaptureRect& rect) {
  win32dx9::cl_DX9GraphicsDevice* g = win32dx9::cl_DX9GraphicsDevice::GetCurrent();
  gpu::Device* d = grGetD3DDevice();
  // Every failure returns before the copy loop, so the buffer is unchanged when the result is
  // false. The sizes are also divisors further down and must not be zero.
  if (!g || !d || buffer.width <= 0 || buffer.height <= 0 || !buffer.data) return false;
  // The window's image starts at the client origin, so the rectangle needs no shift;
  // the texture is made as large as the desktop or the screen, whichever is larger.
  int32_t width = base::cl_System::GetScreenWidth(), height = base::cl_System::GetScreenHeight();
  if (g->IsWindowed()) {
    width = std::max(width, base::GetGraphicsSettings().desktopWidth);
    height = std::max(height, base::GetGraphicsSettings().desktopHeight);
  }
  width = std::max(width, int32_t(g->GetPresentParams().width));
  height = std::max(height, int32_t(g->GetPresentParams().height));
  if (width <= 0 || height <= 0) return false;

  gpu::Texture* texture = nullptr;
  gpu::Surface* surface = nullptr;
  // Captures by reference, so it sees the pointers as they are when it is called and can serve
  // each exit, including one where only the texture was created.
  auto release = [&] {
    if (surface) surface->Release();
    if (texture) texture->Release();
  };
  if (!gpu::Succeeded(d->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, gpu::Format::A8R8G8B8,
                                       gpu::Pool::SystemMem, &texture)) ||
      !gpu::Succeeded(texture->GetSurfaceLevel(0, &surface))) {
    base::Trace("error: capturing the window: no texture to copy into");
    release();
    return false;
  }
  if (!gpu::Succeeded(d->GetFrontBufferData(surface))) {
    release();
    return false;
  }
  gpu::LockedRect locked;
  if (!gpu::Succeeded(texture->LockRect(0, &locked, nullptr, gpu::kLockReadOnly)) || !locked.bits) {
    base::Trace("error: capturing the window: the copy cannot be read");
    release();
    return false;
  }
  // Source pixels per buffer pixel. A rectangle 200 wide copied into a buffer 50 wide gives sx =
  // 4, so with rect.left = 100, buffer column 10 reads source column 140.
  const float sx = float(rect.right - rect.left) / float(buffer.width);
  const float sy = float(rect.bottom - rect.top) / float(buffer.height);
  const auto* bits = static_cast<const uint8_t*>(locked.bits);
  for (int32_t y = 0; y < buffer.height; ++y) {
    // Takes the nearest source pixel by truncation, without blending neighbours. The clamp keeps
    // reads inside the texture, so parts of the rectangle beyond it repeat the edge pixels.
    const int32_t row = std::clamp(int32_t(float(y) * sy + float(rect.top)), 0, height - 1);
    for (int32_t x = 0; x < buffer.width; ++x) {
      const int32_t column = std::clamp(int32_t(float(x) * sx + float(rect.left)), 0, width - 1);
      // Rows are stepped by the pitch reported by the lock, which may be larger than width * 4.
      const uint8_t* s = bits + size_t(row) * size_t(locked.pitch) + size_t(column) * 4;
      uint8_t* out = buffer.Pixel(x, y);
      // The three colour bytes keep their stored order, and the fourth, alpha, is left out of the
      // 24-bit buffer.
      out[0] = s[0];
      out[1] = s[1];
      out[2] = s[2];
    }
  }
  // bits points into the locked texture, so the unlock has to wait until the last pixel has been
  // read.
  texture->UnlockRect(0);
  release();
  return true;
}
