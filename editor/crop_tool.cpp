/*
 * Places a rectangle over the edited scene and hands the result back inside the event that opened
 * the tool. Create reads the rectangle from the event's first child and loads the picture,
 * HandleEvent moves the rectangle with the mouse and sizes it with the keys, and Reposition draws
 * both each time it is called. Positions and sizes are whole scene pixels; only drawing converts
 * them to the screen. Send or Leave ends the tool through editor::EndPlacingTool, and m_ended then
 * makes it swallow further input.
 */
#include "editor/crop_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "foundation/image_file.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/virtual_screen.h"
#include "graphics/image.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

// Named because HandleEvent polls these two keys for the step size, besides their entries in the
// key table.
constexpr uint8_t kLeftShift = 42;
constexpr uint8_t kLeftCtrl = 29;
constexpr uint32_t kRectColour = 0x40FF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGrey = 0xFFAAAAAAu;

// HandleEvent searches the table up to the entry with code 0, so that entry must stay last.
const cl_CropTool::Key kKeys[] = {
    {28, "Enter", cl_CropTool::SEND},              // the element, placed, to the requester
    {1, "Escape", cl_CropTool::LEAVE},             // nothing is sent
    {203, "Left", cl_CropTool::NARROWER},          // w down a step (power-of-two: halved)
    {205, "Right", cl_CropTool::WIDER},            // w up a step (power-of-two: doubled)
    {200, "Up", cl_CropTool::LOWER},               // h down a step
    {208, "Down", cl_CropTool::TALLER},            // h up a step
    {kLeftShift, "Shift", cl_CropTool::STEP_100},  // held: steps of 100 instead of 10
    {kLeftCtrl, "Ctrl", cl_CropTool::STEP_1},      // held: steps of 1
    {25, "P", cl_CropTool::BACKGROUND},            // background pixels on or off, where allowed
    {0, nullptr, cl_CropTool::SEND},
};

using editor::AttrInt;

// A scene coordinate as a whole pixel; the far and the undefined kept within reach.
int32_t Whole(float v) {
  // Infinity and NaN become 0, and the clamp keeps the cast within int32_t. Rounding down rather
  // than toward zero keeps pixels evenly spaced across the origin: -0.5 gives -1, not 0.
  if (!std::isfinite(v)) return 0;
  return int32_t(std::floor(std::clamp(v, -1e9f, 1e9f)));
}

int32_t Bounded(int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, cl_CropTool::kMaxSize)); }

}  // namespace

const cl_CropTool::Key* cl_CropTool::GetKeys() { return kKeys; }

// Returns a tool in every case. Without a child element the rectangle stays at zero and Send has
// nothing to deliver; without a usable picture the rectangle can still be placed.
cl_CropTool* cl_CropTool::Create(base::cl_Window* requester, const base::Variant& event,
                                 bool backgroundAllowed, bool powerOfTwo) {
  auto* tool = new cl_CropTool();
  tool->m_label = "CropTool";
  tool->m_requester.Set(requester);
  tool->m_event = event;
  tool->m_backgroundAllowed = backgroundAllowed;
  tool->m_powerOfTwo = powerOfTwo;
  cl_Scene* scene = editor::EditedScene();
  // Background pixels are taken from the scene's first background.
  tool->m_useBackground = backgroundAllowed && scene && !scene->backgroundElements.empty();
  const base::Variant* element = tool->m_event.Count() > 0 ? tool->m_event.ChildAt(0) : nullptr;
  if (!element) return tool;
  tool->m_cx = AttrInt(*element, "x");
  tool->m_cy = AttrInt(*element, "y");
  tool->m_cw = AttrInt(*element, "w");
  tool->m_ch = AttrInt(*element, "h");
  // The starting size is kept because the power-of-two steps are measured against it and can
  // return to it.
  tool->m_initialW = tool->m_cw;
  tool->m_initialH = tool->m_ch;
  base::String file, locapath;
  if (!element->GetAttributeString("file", file)) return tool;
  // A localised picture is found where the dialog found it, not in the scene folder.
  std::string path;
  if (element->GetAttributeString("locapath", locapath) && !locapath.IsEmpty())
    path = locapath.CStr();
  else
    path = std::string(scene ? scene->MakeScenePath().CStr() : "") + file.CStr();
  // Made before the path check and the loading, so the object can exist without a picture in it;
  // that is why Reposition also asks IsInitialised.
  tool->m_image = new gfx::cl_Image();
  // Names from a project file or a list stay inside the data folder, as the layer's own.
  if (!IsSafeSceneFileName(path.c_str(), "crop picture")) return tool;
  if (!base::LoadImageFile(path.c_str(), 0, tool->m_pixels) || !tool->m_pixels.data) {
    base::Trace("editor: the crop tool cannot load %s; the rectangle is placed without it", path.c_str());
  } else {
    tool->m_image->Build(tool->m_pixels, 0, 0, tool->m_pixels.width, tool->m_pixels.height, false, true);
  }
  return tool;
}

cl_CropTool::~cl_CropTool() = default;

// ---- sizes ----

int32_t cl_CropTool::Smaller(int32_t size, int32_t initial) {
  // Away from the initial size a step simply halves, down to 1.
  if (size != initial) {
    const int32_t half = size / 2;
    return half < 2 ? 1 : half;
  }
  // From the initial size the step goes to the largest power of two strictly below it: 300 gives
  // 256, 256 gives 128, and 2 or less gives 1. The 64-bit type keeps the doubling from overflowing
  // for a large initial size.
  int64_t power = 1;
  while (power * 2 < initial) power *= 2;
  return int32_t(power);
}

// Doubles while the result stays below the initial size, otherwise lands on that size exactly.
// With an initial 300, 128 goes to 256, and 256 goes to 300 because 512 would pass it.
int32_t cl_CropTool::Larger(int32_t size, int32_t initial) {
  const int64_t twice = int64_t(size) * 2;
  if (twice < initial) return int32_t(std::min<int64_t>(twice, kMaxDoubled));
  return initial;
}

void cl_CropTool::Resize(int32_t& size, int32_t initial, bool larger, int32_t step) {
  if (m_powerOfTwo) {
    size = larger ? Larger(size, initial) : Smaller(size, initial);
    if (size < 1) size = 1;  // an initial size of none stays drawable
    return;
  }
  // At least one pixel: an element of no size cannot be seen or picked again.
  size = Bounded(int64_t(size) + (larger ? step : -step));
}

// Moves the rectangle and never changes its size. In a scene 800 wide, a rectangle 200 wide can
// start at 600 at most. Without a scene there are no bounds to keep.
void cl_CropTool::Clamp() {
  cl_Scene* scene = editor::EditedScene();
  if (!scene) return;
  const int64_t right = int64_t(Whole(scene->width)) - m_cw, bottom = int64_t(Whole(scene->height)) - m_ch;
  auto clamp = [](int32_t& v, int64_t bound) {
    if (v < 0)
      v = 0;
    else if (v > bound)
      v = int32_t(bound);
  };
  clamp(m_cx, right);
  clamp(m_cy, bottom);
}

// ---- input ----

bool cl_CropTool::HandleEvent(const base::InputEvent& event) {
  // After Send or Leave, input is swallowed, so the event cannot be sent twice.
  if (m_ended) return true;
  if (cl_Editor* editor = cl_Editor::GetInstance(); editor && editor->HandleToggleKey(event)) return true;
  int32_t step = 10;
  // Shift is asked first, so it wins when both keys are held.
  if (base::cl_System::IsKeyDown(kLeftShift))
    step = 100;
  else if (base::cl_System::IsKeyDown(kLeftCtrl))
    step = 1;

  // Key releases take this path too, but match none of the branches and only reach Clamp.
  if (event.type != base::InputEvent::KEY_DOWN) {
    cl_Scene* scene = editor::EditedScene();
    base::Vector2 p(float(event.x), float(event.y));
    if (scene) p = scene->ScreenToScene(p);
    const int32_t mx = Whole(p.x), my = Whole(p.y);
    if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0) {
      m_leftDown = true;
      // The pointer's offset from the corner is kept so the rectangle does not jump when dragged:
      // corner 100 pressed at 130 stores 30, and moving to 150 puts the corner at 120. The press
      // need not be inside the rectangle.
      m_grabX = int32_t(std::clamp<int64_t>(int64_t(mx) - m_cx, INT32_MIN, INT32_MAX));
      m_grabY = int32_t(std::clamp<int64_t>(int64_t(my) - m_cy, INT32_MIN, INT32_MAX));
    } else if (event.type == base::InputEvent::BUTTON_UP && event.button == 0) {
      m_leftDown = false;
    } else if (event.type == base::InputEvent::MOUSE_MOVE && m_leftDown) {
      m_cx = int32_t(std::clamp<int64_t>(int64_t(mx) - m_grabX, INT32_MIN, INT32_MAX));
      m_cy = int32_t(std::clamp<int64_t>(int64_t(my) - m_grabY, INT32_MIN, INT32_MAX));
    }
    // Key steps return without clamping, so a rectangle grown past the scene's edge is moved back
    // at the next event that comes through here.
    Clamp();
    return false;
  }

  const Key* key = kKeys;
  while (key->code && key->code != event.key) ++key;
  // Unlisted keys are swallowed as well.
  if (!key->code) return true;
  switch (key->action) {
    case SEND:
      Send();
      break;
    case LEAVE:
      Leave();
      break;
    case NARROWER:
      Resize(m_cw, m_initialW, false, step);
      break;
    case WIDER:
      Resize(m_cw, m_initialW, true, step);
      break;
    case LOWER:
      Resize(m_ch, m_initialH, false, step);
      break;
    case TALLER:
      Resize(m_ch, m_initialH, true, step);
      break;
    case BACKGROUND:
      if (m_backgroundAllowed) m_useBackground = !m_useBackground;
      break;
    // The modifiers act through the polling above; their own key press changes nothing.
    case STEP_100:
    case STEP_1:
      break;
  }
  return true;
}

void cl_CropTool::Send() {
  m_ended = true;
  base::Variant* element = m_event.Count() > 0 ? m_event.ChildAt(0) : nullptr;
  if (!element) {
    base::Trace("editor: the crop tool has no element to send");
    editor::EndPlacingTool(*this, m_requester, nullptr);
    return;
  }
  // Written into the child of m_event, so the event passed on below carries the placed rectangle
  // along with its other attributes.
  element->Attribute("x")->SetFloat(float(m_cx));
  element->Attribute("y")->SetFloat(float(m_cy));
  element->Attribute("w")->SetFloat(float(m_cw));
  element->Attribute("h")->SetFloat(float(m_ch));
  base::String category;
  // Only this category gets the sort value, a line four fifths down the rectangle: y 100 with
  // height 50 gives 140.
  if (m_event.GetAttributeString("category", category) && category == "StageElements")
    element->Attribute("ysort")->SetFloat(float(m_ch) * 0.8f + float(m_cy));
  element->Attribute("use_background_pixels")->SetInt(m_useBackground ? 1 : 0);
  editor::EndPlacingTool(*this, m_requester, &m_event);
}

void cl_CropTool::Leave() {
  // A null event tells the shared ending that there is nothing to send.
  m_ended = true;
  editor::EndPlacingTool(*this, m_requester, nullptr);
}

// ---- drawing ----

void cl_CropTool::Reposition(float, float) {
  if (HasFlag(HIDDEN)) return;
  const ScreenRect r = GetScreenToVirtualScale();
  grSetViewport(uint32_t(int32_t(r.left)), uint32_t(int32_t(r.top)), int32_t(r.right - r.left),
                int32_t(r.bottom - r.top), 0.0f, 1.0f);
  cl_Scene* scene = editor::EditedScene();
  const float s = scene ? scene->GetViewScale() : 1.0f;
  const float vx = scene ? scene->viewX : 0.0f, vy = scene ? scene->viewY : 0.0f;
  grSetBlendAlpha(true);
  // The picture is drawn from the scene's origin, not from the rectangle's corner, so the
  // rectangle marks a part of it.
  if (m_image && m_image->IsInitialised()) grDrawImage(m_image.Get(), r.left - vx * s, r.top - vy * s, s);
  // Scene to screen: subtract the view position, scale, then add the left or top edge. With edge
  // 0, view 40 and scale 2, scene x 100 lands at 120.
  const float x0 = r.left + (float(m_cx) - vx) * s, y0 = r.top + (float(m_cy) - vy) * s;
  grDrawFilledRect(x0, y0, x0 + float(m_cw) * s, y0 + float(m_ch) * s, kRectColour);
  // The scene viewport serves the picture and the rectangle only; the text below is placed without
  // it.
  grSetViewport(0, 0, -1, -1, 0.0f, 1.0f);
  char text[96];
  std::snprintf(text, sizeof text, "x0=%d y0=%d w=%d h=%d", m_cx, m_cy, m_cw, m_ch);
  grPrint(200, 0, text, kWhite, 1.0f);
  if (m_backgroundAllowed && m_useBackground) {
    grPrint(200, 20, "UseBackgroundPixels", kGrey, 1.0f);
    // Prints the P again in white exactly over the one in the grey word, by measuring the text
    // before it, to show which key toggles the setting.
    grPrint(200 + int32_t(grGetTextWidth("UseBackground", 1.0f)), 20, "P", kWhite, 1.0f);
  }
}
