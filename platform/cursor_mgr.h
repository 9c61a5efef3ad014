#pragma once
// The program's own mouse cursors: animated images that scripts define by name, each
// with a hot spot and animation settings, shown either as the device's cursor
// (hardware) or drawn at the mouse position at the end of each frame (software, with the
// option "Game/SoftwareMouse" at 1). A cursor may be selected with a transition cursor
// that plays once before it; while the GUI drags a widget its image is drawn under the
// cursor.

#include <cstdint>
#include <map>
#include <string>

#include "backend/gpu.h"
#include "foundation/refobj.h"

namespace win32dx9 {

// An animated image: what the manager needs of the GUI's texture sets.
class i_CursorImage : public ahead::RefObj {
 public:
  // The texture of the frame shown now, or null.
  virtual gpu::Texture* GetFrameTexture() = 0;
  virtual int32_t GetFrame() const = 0;
  virtual void StartAnimation(float framesPerSecond, bool bounce, int32_t loopCount) = 0;
  // Advances the animation; true once it has ended.
  virtual bool UpdateAnimation(float timeFactor, float frameTime) = 0;
};

// Makes an image from an image description (the GUI installs it); null when the
// description does not load. The result carries no reference yet.
using CursorImageLoader = i_CursorImage* (*)(const char* description);
void SetCursorImageLoader(CursorImageLoader loader);

class cl_CursorMgr {
 public:
  enum Mode : int32_t { HARDWARE = 1, SOFTWARE = 2 };

  struct Cursor {
    int32_t hotX = 0, hotY = 0;
    int32_t loopCount = 0;
    bool bounce = false;
    float framesPerSecond = 0.0f;
    ahead::tRefPtr<i_CursorImage> image;
  };

  // Nothing is added when the description does not load; a cursor of the same name is
  // overwritten.
  bool AddCursor(const char* name, const char* description, int32_t hotX, int32_t hotY, float framesPerSecond,
                 bool bounce, int32_t loopCount);
  // Selects a cursor, with a transition that plays first when given. A null name shows
  // none.
  void SetCursor(const char* name, const char* transition = nullptr);
  // Selects a cursor with "<name>_transition" as its transition when that exists.
  void SetCursorWithTransition(const char* name);
  bool FindCursor(const char* name) const;
  // Forgets every cursor and the drag image: their pictures must go before the device
  // that holds them.
  void RemoveAll();
  void SetVisible(bool visible);
  bool IsVisible() const { return m_visible; }
  void Update(float timeFactor, float frameTime);
  // Once a frame, before the scene ends.
  void Draw();

  // The image the GUI shows while dragging a widget (null ends it).
  void SetDragImage(i_CursorImage* image) { m_dragImage = image; }
  i_CursorImage* GetDragImage() const { return m_dragImage.Get(); }

  Mode GetMode() const { return m_mode; }
  const Cursor* GetCurrent() const { return m_current; }
  const Cursor* GetFollowUp() const { return m_followUp; }
  // How often the device's cursor image was set: only when the frame shown changes.
  uint32_t GetCursorImageUpdates() const { return m_imageUpdates; }

 private:
  void MakeCurrent(Cursor* cursor);
  void DrawImage(i_CursorImage* image, int32_t x, int32_t y);

  std::map<std::string, Cursor> m_cursors;
  Cursor* m_current = nullptr;
  Cursor* m_followUp = nullptr;
  Mode m_mode = HARDWARE;
  bool m_visible = false;
  ahead::tRefPtr<i_CursorImage> m_dragImage;
  // What the device's cursor shows, so that it is set again only when this changes.
  const i_CursorImage* m_shownImage = nullptr;
  gpu::Texture* m_shownTexture = nullptr;
  int32_t m_shownFrame = -1;
  int32_t m_shownHotX = 0, m_shownHotY = 0;
  uint32_t m_imageUpdates = 0;
};

// The one manager.
cl_CursorMgr& GetCursorMgr();

}  // namespace win32dx9
