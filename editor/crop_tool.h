#pragma once
// The crop tool: before a picture becomes a layer, its rectangle is placed and sized
// over the scene with the mouse and the arrow keys, and Enter sends the completed
// "AddElement" to the window that asked. It covers the whole screen, is modal, and
// shows its requester again when it ends.

#include <cstdint>

#include "editor/tool_factories.h"
#include "foundation/pixel_buffer.h"
#include "foundation/refobj.h"

namespace gfx {
class cl_Image;
}

class cl_CropTool : public editor::cl_EditorPanel {
 public:
  // What a key does in the tool.
  enum Action : uint8_t { SEND, LEAVE, NARROWER, WIDER, LOWER, TALLER, STEP_100, STEP_1, BACKGROUND };
  struct Key {
    uint8_t code;  // DirectInput scan code
    const char* name;
    Action action;
  };
  // The tool's keys, in the order the guide lists them; ends with a zero code.
  static const Key* GetKeys();
  // Sizes past this are refused by the picture code anyway; the steps stop here.
  static constexpr int32_t kMaxSize = 1 << 20;
  // The largest size a power-of-two step makes larger.
  static constexpr int32_t kMaxDoubled = 2048;

  // For the requester, with the "AddElement" event whose child 0 is the new element;
  // the caller adds it to the GUI root as a modal window.
  static cl_CropTool* Create(base::cl_Window* requester, const base::Variant& event, bool backgroundAllowed,
                             bool powerOfTwo);
  ~cl_CropTool() override;

  bool Open() override { return true; }
  bool HoldsScene() const override { return true; }
  bool HandleEvent(const base::InputEvent& event) override;
  void Reposition(float px, float py) override;

  // The power-of-two steps of one side.
  static int32_t Smaller(int32_t size, int32_t initial);
  static int32_t Larger(int32_t size, int32_t initial);

  int32_t GetX() const { return m_cx; }
  int32_t GetY() const { return m_cy; }
  int32_t GetW() const { return m_cw; }
  int32_t GetH() const { return m_ch; }
  bool GetUseBackground() const { return m_useBackground; }
  gfx::cl_Image* GetImage() const { return m_image.Get(); }
  const base::Variant& GetEvent() const { return m_event; }

 private:
  void Resize(int32_t& size, int32_t initial, bool larger, int32_t step);
  void Clamp();
  void Send();
  void Leave();

  bool m_useBackground = false;
  bool m_backgroundAllowed = false;
  bool m_powerOfTwo = false;
  base::PixelBuffer32 m_pixels;
  ahead::tRefPtr<gfx::cl_Image> m_image;
  base::Variant m_event;
  base::cl_WindowRef m_requester;
  int32_t m_grabX = 0, m_grabY = 0;
  // The rectangle in scene pixels.
  int32_t m_cx = 0, m_cy = 0, m_cw = 0, m_ch = 0;
  int32_t m_initialW = 0, m_initialH = 0;
  bool m_leftDown = false;
  bool m_ended = false;
};
