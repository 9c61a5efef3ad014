/*
 * Shows named animated cursors at the mouse position. With an image loader installed, AddCursor
 * fills a map; SetCursor picks an entry from it, Update advances that entry's animation and moves
 * on from a transition to its follow-up, and Draw either draws quads through the bitmap batch or
 * hands the frame to the device's cursor. The selection is held as plain pointers to map entries.
 * Those stay valid while other cursors are added, but must be dropped whenever the map is cleared.
 */
#include "platform/cursor_mgr.h"

#include "backend/window.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace win32dx9 {

namespace {
// Null until SetCursorImageLoader is called; AddCursor returns false while it is.
CursorImageLoader g_loader = nullptr;
}

void SetCursorImageLoader(CursorImageLoader loader) { g_loader = loader; }

cl_CursorMgr& GetCursorMgr() {
  static cl_CursorMgr manager;
  return manager;
}

bool cl_CursorMgr::AddCursor(const char* name, const char* description, int32_t hotX, int32_t hotY,
                             float framesPerSecond, bool bounce, int32_t loopCount) {
  if (!name) return false;
  // The loader's result carries no reference, so this pointer takes the first one. Loading comes
  // before the map is touched, so a failed load leaves an existing cursor of that name as it was.
  ahead::tRefPtr<i_CursorImage> image(g_loader && description ? g_loader(description) : nullptr);
  if (!image) return false;
  Cursor& c = m_cursors[name];
  c.hotX = hotX;
  c.hotY = hotY;
  c.framesPerSecond = framesPerSecond;
  c.bounce = bounce;
  c.loopCount = loopCount;
  c.image = image;
  return true;
}

bool cl_CursorMgr::FindCursor(const char* name) const { return name && m_cursors.count(name) != 0; }

void cl_CursorMgr::RemoveAll() {
  m_current = m_followUp = nullptr;
  m_dragImage = nullptr;
  // With these two null, the next hardware Draw sees a difference and sets the device's cursor
  // again.
  m_shownImage = nullptr;
  m_shownTexture = nullptr;
  m_cursors.clear();
}

void cl_CursorMgr::MakeCurrent(Cursor* cursor) {
  m_current = cursor;
  if (cursor && cursor->image)
    cursor->image->StartAnimation(cursor->framesPerSecond, cursor->bounce, cursor->loopCount);
}

void cl_CursorMgr::SetCursor(const char* name, const char* transition) {
  // An earlier follow-up is dropped first, or it would replace the cursor chosen now once the
  // running transition ends.
  m_followUp = nullptr;
  // The option is read on each call, so a change to it takes effect at the next SetCursor, even
  // one with a null or unknown name.
  const Mode mode = base::cl_System::GetOption("Game/SoftwareMouse") == 1.0f ? SOFTWARE : HARDWARE;
  if (mode != m_mode) {
    m_mode = mode;
    // The system's pointer is hidden while the program draws its own.
    gpu::ShowSystemCursor(m_mode != SOFTWARE);
  }
  if (!name) {
    m_current = nullptr;
    return;
  }
  auto found = m_cursors.find(name);
  if (found == m_cursors.end()) {
    base::Trace("Unable to find cursor %s", name);
    return;
  }
  Cursor* cursor = &found->second;
  if (!transition) {
    // Selecting the cursor that is already current lets its animation run on instead of restarting
    // it.
    if (cursor != m_current) MakeCurrent(cursor);
    return;
  }
  auto t = m_cursors.find(transition);
  if (t == m_cursors.end()) {
    base::Trace("Unable to find transition cursor %s", transition);
    MakeCurrent(cursor);
    return;
  }
  m_followUp = cursor;
  MakeCurrent(&t->second);
}

void cl_CursorMgr::SetCursorWithTransition(const char* name) {
  if (!name) {
    SetCursor(nullptr);
    return;
  }
  // For "arrow" this looks for "arrow_transition". The local string keeps the c_str() pointer
  // valid throughout the call below.
  const std::string transition = std::string(name) + "_transition";
  SetCursor(name, FindCursor(transition.c_str()) ? transition.c_str() : nullptr);
}

void cl_CursorMgr::SetVisible(bool visible) {
  m_visible = visible;
  if (gpu::Device* d = grGetD3DDevice()) d->ShowCursor(visible);
}

void cl_CursorMgr::Update(float timeFactor, float frameTime) {
  if (!m_current || !m_current->image) return;
  const bool ended = m_current->image->UpdateAnimation(timeFactor, frameTime);
  if (ended && m_followUp) {
    Cursor* next = m_followUp;
    // Cleared before the switch, so the follow-up is taken once and the end of its own animation
    // changes nothing.
    m_followUp = nullptr;
    MakeCurrent(next);
  }
}

void cl_CursorMgr::DrawImage(i_CursorImage* image, int32_t x, int32_t y) {
  gpu::Texture* texture = image ? image->GetFrameTexture() : nullptr;
  BitmapBatch* batch = GetBitmapBatch();
  if (!texture || !batch) return;
  grSetTexture(0, texture);
  // Texels land on pixels one to one: the corners sit half a pixel before the centres.
  const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f;
  // At x = 10 a texture 32 pixels wide spans 9.5 to 41.5 and covers columns 10 to 41.
  const float x1 = x0 + float(texture->Width()), y1 = y0 + float(texture->Height());
  if (!batch->AddQuad()) return;
  AddBitmapVertex(x0, y0, 0, 0, 0xFFFFFFFF);
  AddBitmapVertex(x1, y0, 1, 0, 0xFFFFFFFF);
  AddBitmapVertex(x1, y1, 1, 1, 0xFFFFFFFF);
  AddBitmapVertex(x0, y1, 0, 1, 0xFFFFFFFF);
  batch->Flush();
}

void cl_CursorMgr::Draw() {
  if (!m_current || !m_visible || !m_current->image) return;
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  const int32_t mx = base::cl_System::GetMouseX(), my = base::cl_System::GetMouseY();
  auto spriteStates = [] {
    grSetBlendNone();
    grSetBlendAlpha(true);
    grSetFilterLinear();
  };
  // Tested before the mode, so a drag is drawn by the program in hardware mode too, with the
  // device's cursor hidden. The dragged image goes first to lie under the cursor.
  if (m_dragImage) {
    spriteStates();
    DrawImage(m_dragImage.Get(), mx, my);
    DrawImage(m_current->image.Get(), mx, my);
    d->ShowCursor(false);
    return;
  }
  if (m_mode == SOFTWARE) {
    spriteStates();
    // Shifted so that the hot spot falls on the mouse: with the mouse at 100 and hotX at 8, the
    // image starts at 92.
    DrawImage(m_current->image.Get(), mx - m_current->hotX, my - m_current->hotY);
    d->ShowCursor(false);
    return;
  }
  i_CursorImage* image = m_current->image.Get();
  gpu::Texture* texture = image->GetFrameTexture();
  if (!texture) return;
  // Building the device's cursor copies its pixels: do it only when the frame changes.
  if (image != m_shownImage || texture != m_shownTexture || image->GetFrame() != m_shownFrame ||
      m_current->hotX != m_shownHotX || m_current->hotY != m_shownHotY) {
    gpu::Surface* surface = nullptr;
    if (!gpu::Succeeded(texture->GetSurfaceLevel(0, &surface)) || !surface) return;
    const gpu::Result r =
        d->SetCursorProperties(uint32_t(m_current->hotX), uint32_t(m_current->hotY), surface);
    // The reference from GetSurfaceLevel is given back before the result is tested, so success and
    // failure both release it.
    surface->Release();
    if (!gpu::Succeeded(r)) return;
    // Recorded only after success, so a failed attempt is repeated at the next Draw.
    m_shownImage = image;
    m_shownTexture = texture;
    m_shownFrame = image->GetFrame();
    m_shownHotX = m_current->hotX;
    m_shownHotY = m_current->hotY;
    ++m_imageUpdates;
  }
  d->ShowCursor(true);
}

}  // namespace win32dx9
