/*
 * Runs the program's dialogs on Dear ImGui: templates become windows of controls, and a dialog's
 * proc hears of the user's actions through Send. Events go to OfferEvent, which fills the input
 * state; EventsDone then builds a frame, in which DrawControl both draws the controls and sends
 * their messages, and RenderDialogs puts the finished frame on the screen with OpenGL. All of it
 * shares one State, with an ImGui context of its own that is made current only for the length of a
 * call. A closed dialog stays in memory until no message is running, because its proc may still be
 * on the stack.
 */
#include "backend/dialog.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_internal.h"
#include "backend/input.h"
#include "backend/window.h"
#include "foundation/text_encoding.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"

namespace dialog {

namespace {

// Pixels of a dialog unit, for the 13-pixel font the dialogs draw with.
constexpr float kUnitX = 1.5f, kUnitY = 1.625f;
// Left, right and middle, in that order, the same indices as ImGui's MouseDown.
constexpr int kButtons = 3;

}  // namespace

// One struct serves every kind of control, and a control uses just the fields its kind needs. For
// lists, items and selected run in parallel and must keep the same length, as DrawControl indexes
// both with one counter.
struct Control {
  ControlTemplate t{};
  std::string text;  // Windows-1252, as the program reads and writes it
  // Three bytes a character is enough, since no Windows-1252 character needs more in UTF-8: the
  // euro sign, one byte 0x80 there, becomes E2 82 AC. The last byte is for the terminator.
  char edit[3 * kMaxText + 1] = {};  // the same as UTF-8, as the field edits it
  bool checked = false, enabled = true;
  std::vector<std::string> items;
  std::vector<bool> selected;
  int minimum = 0, maximum = 100, position = 0;
  // Set while the thumb is dragged, so that letting go sends one closing kThumbPosition.
  bool tracking = false;
};

struct Dialog {
  std::string caption;
  int serial = 0;
  float x = 0, y = 0, width = 0, height = 0;  // client area in pixels; x, y of the frame
  bool placed = true;                         // the position goes to the window next frame
  bool closed = false;
  DialogProc proc = nullptr;
  std::vector<Control> controls;

  // Gives the first control with the id, so of duplicates only the first can be reached, and -1
  // marks a control that can't be looked up. A closed dialog finds nothing, which makes the item
  // calls fail quietly while it waits to be freed.
  Control* Find(int id) {
    if (closed) return nullptr;
    for (Control& c : controls)
      if (c.t.id == id && id != -1) return &c;
    return nullptr;
  }
  // After closing, the proc hears nothing more: messages still due in the same frame are answered
  // with 0.
  DialogResult Send(Message m, uintptr_t w, intptr_t l) { return closed ? 0 : proc(this, m, w, l); }
};

namespace {

struct State {
  ImGuiContext* context = nullptr;
  // The dialogs are owned through this list and closing; CloseDialog moves them from one to the
  // other.
  std::vector<Dialog*> open;
  std::vector<Dialog*> closing;  // freed once no message is running
  int serial = 0;
  // A count and not a flag, because a proc may open another dialog, whose InitDialog then runs
  // inside the first message.
  int depth = 0;       // messages being answered
  bool built = false;  // a frame is waiting to be drawn
  bool fresh = false;  // input came in since the last frame
  bool typing = false;  // an edit field held the keyboard in the last frame
  bool held[kButtons] = {};
  // Which buttons, and below which keys, have changed since the last frame. ImGui sees just the
  // state at the time of a frame, so a second change has to wait until the first has had its
  // frame.
  bool changed[kButtons] = {};
  bool captured[kButtons] = {};  // pressed over a dialog
  bool keyChanged[512] = {};
  // 0 until the first frame is built.
  uint32_t lastTicks = 0;
  // Drawing, in the context these were made in.
  void* glContext = nullptr;
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0, font = 0;
  GLint projection = -1, sampler = -1;
};

// Made on the first call, so it doesn't depend on the order in which static objects are set up.
State& S() {
  static State s;
  return s;
}

// Makes the dialogs' context current for the scope, leaving any other one (the settings
// dialog's) as it was.
class ContextScope {
 public:
  ContextScope() : m_previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(S().context); }
  ~ContextScope() { ImGui::SetCurrentContext(m_previous); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* m_previous;
};

// 13 + 2 * 3 = 19 pixels, added above the client area. Window size, control positions and the
// mouse test in Over all use it and have to agree.
float TitleHeight() { return 13.0f + 2 * 3.0f; }

// Runs once, at the first OpenDialog, and needs no OpenGL context. The previous ImGui context is
// put back at the end, also when there was none, as CreateContext makes the new one current in
// that case.
void MakeContext() {
  State& s = S();
  if (s.context) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  s.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(s.context);
  ImGuiIO& io = ImGui::GetIO();
  // Without file names ImGui writes no settings or log file of its own.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(0, 0);
  style.FramePadding = ImVec2(4, 1);
  style.WindowRounding = 0;
  style.FrameBorderSize = 1;
  const std::pair<ImGuiKey, SDL_Scancode> keys[] = {
      {ImGuiKey_Tab, SDL_SCANCODE_TAB},       {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
      {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
      {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
      {ImGuiKey_End, SDL_SCANCODE_END},       {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
      {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE}, {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
      {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE}, {ImGuiKey_A, SDL_SCANCODE_A},
      {ImGuiKey_C, SDL_SCANCODE_C},           {ImGuiKey_V, SDL_SCANCODE_V},
      {ImGuiKey_X, SDL_SCANCODE_X},           {ImGuiKey_Z, SDL_SCANCODE_Z},
  };
  // KeyMap holds indices into KeysDown, which Offer fills by SDL scancode, so the scancode itself
  // is the index.
  for (const auto& k : keys) io.KeyMap[k.first] = int(k.second);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // built now; uploaded when first drawn
  ImGui::SetCurrentContext(previous);
}

// Tests the whole frame, caption included. The right and bottom edges are outside: a dialog at x =
// 100 that is 200 wide covers 100 to 299.
bool Over(float x, float y) {
  for (const Dialog* d : S().open)
    if (!d->closed && x >= d->x && x < d->x + d->width && y >= d->y && y < d->y + d->height + TitleHeight())
      return true;
  return false;
}

// Does nothing while a message is running, since the callers further up the stack still use the
// dialog. OpenDialog, CloseDialog and BuildFrame call it again, so a dialog held back is freed by
// a later call.
void FreeClosed() {
  State& s = S();
  if (s.depth > 0) return;
  for (Dialog* d : s.closing) delete d;
  s.closing.clear();
}

// Dialog texts are the engine's 8-bit text (Windows-1252); the drawing and the typing
// are UTF-8.
std::string ToUtf8(const std::string& text) {
  const base::String utf8 = base::ToUtf8(text.c_str());
  return std::string(utf8.CStr(), size_t(utf8.Length()));
}

// At most kMaxText characters; those Windows-1252 lacks become '?'.
std::string FromUtf8(const char* utf8) {
  std::string out;
  while (*utf8 && int(out.size()) < kMaxText) {
    int used = 1;
    const char32_t c = base::DecodeUtf8Char(utf8, &used);
    // Code points above 0xFFFF don't fit the char16_t of the conversion and would be cut to some
    // other character, so they are replaced first.
    out += char(c > 0xFFFF ? '?' : base::UnicodeToCp1252(char16_t(c)));
    utf8 += used;
  }
  return out;
}

// Keeps the two copies of an edit field's text in step. The cut is made in Windows-1252, where a
// byte is a character, so it can't split a UTF-8 sequence.
void SetEditText(Control& c, const std::string& text) {
  c.text = text.substr(0, size_t(kMaxText));
  std::snprintf(c.edit, sizeof c.edit, "%s", ToUtf8(c.text).c_str());
}

// ---- one frame of the dialogs ----

void CentredText(ImDrawList* list, ImVec2 a, ImVec2 b, const std::string& text, ImU32 colour) {
  if (text.empty()) return;
  const std::string shown = ToUtf8(text);
  const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
  // Text larger than the box starts before its edge, so it is clipped on both sides. Rounding down
  // keeps the glyphs on whole pixels: a 31-pixel text in a box from 0 to 100 starts at 34, not
  // 34.5.
  list->PushClipRect(a, b, true);
  list->AddText(ImVec2(std::floor((a.x + b.x - size.x) / 2), std::floor((a.y + b.y - size.y) / 2)), colour,
                shown.c_str());
  list->PopClipRect();
}

// A control's top-left corner inside its dialog's window (below the caption) and its
// size, in pixels.
void ControlBox(const ControlTemplate& t, ImVec2& local, ImVec2& size) {
  // With 1.5 by 1.625 pixels a unit, a control at (10, 10) lands at x = 15 and y = 16.25 + 19,
  // rounded down to 35. GetItemRect uses the same sums, so it reports what is drawn.
  local = ImVec2(std::floor(float(t.x) * kUnitX), std::floor(float(t.y) * kUnitY + TitleHeight()));
  size = ImVec2(std::max(1.0f, std::floor(float(t.w) * kUnitX)), std::max(1.0f, std::floor(float(t.h) * kUnitY)));
}

// Draws one control and sends what the user did to it. The proc may close the dialog or change its
// controls during a message, but the controls vector keeps its size after OpenDialog, so c stays
// valid to the end.
void DrawControl(Dialog& d, size_t index, ImVec2 origin) {
  Control& c = d.controls[index];
  const ControlTemplate& t = c.t;
  ImVec2 local, size;
  ControlBox(t, local, size);
  const ImVec2 a(origin.x + local.x, origin.y + local.y), b(a.x + size.x, a.y + size.y);
  // The id fills the low 16 bits of a Command and the notification code the bits above, so an id
  // of -1 arrives as 65535.
  const uintptr_t id = uintptr_t(uint16_t(t.id));
  auto command = [&](int code) { d.Send(Message::Command, id | uintptr_t(code) << 16, 0); };
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 text = ImGui::GetColorU32(c.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
  // The index keeps the ImGui ids apart, as many controls share a label such as "##mark" or have
  // the same caption.
  ImGui::PushID(int(index));
  ImGui::SetCursorPos(local);
  ImGui::BeginDisabled(!c.enabled);
  switch (t.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
      if (ImGui::Button(ToUtf8(c.text).c_str(), size)) command(kClicked);
      break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      // The whole box takes the click, as the caption beside the mark belongs to it.
      const bool clicked = ImGui::InvisibleButton("##mark", size);
      const float side = std::min(size.y, 13.0f), top = std::floor((a.y + b.y - side) / 2);
      const ImVec2 m0(a.x, top), m1(a.x + side, top + side);
      const ImU32 frame = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg);
      const ImU32 mark = ImGui::GetColorU32(ImGuiCol_CheckMark), border = ImGui::GetColorU32(ImGuiCol_Border);
      if (t.kind == ControlKind::CheckBox) {
        list->AddRectFilled(m0, m1, frame);
        list->AddRect(m0, m1, border);
        if (c.checked) list->AddRectFilled(ImVec2(m0.x + 3, m0.y + 3), ImVec2(m1.x - 3, m1.y - 3), mark);
      } else {
        const ImVec2 centre((m0.x + m1.x) / 2, (m0.y + m1.y) / 2);
        list->AddCircleFilled(centre, side / 2, frame);
        list->AddCircle(centre, side / 2, border);
        if (c.checked) list->AddCircleFilled(centre, side / 2 - 3, mark);
      }
      const std::string shown = ToUtf8(c.text);
      const ImVec2 ts = ImGui::CalcTextSize(shown.c_str());
      list->PushClipRect(a, b, true);
      list->AddText(ImVec2(m1.x + 4, std::floor((a.y + b.y - ts.y) / 2)), text, shown.c_str());
      list->PopClipRect();
      // The new state is stored before the message goes out, so IsButtonChecked already gives it
      // inside the proc. The mark was drawn above with the old state and follows in the next
      // frame.
      if (clicked) {
        if (t.kind == ControlKind::CheckBox) {
          c.checked = !c.checked;
        } else {
          // The run of radio buttons around this one is its group.
          size_t first = index, last = index;
          while (first > 0 && d.controls[first - 1].t.kind == ControlKind::RadioButton) --first;
          while (last + 1 < d.controls.size() && d.controls[last + 1].t.kind == ControlKind::RadioButton) ++last;
          // With radio buttons at 2, 3 and 4 and a text at 5, a click on 3 finds the run 2 to 4,
          // checks 3 and clears the other two. Any other kind of control between two radio buttons
          // parts them into two groups.
          for (size_t i = first; i <= last; ++i) d.controls[i].checked = i == index;
        }
        command(kClicked);
      }
      break;
    }
    case ControlKind::Edit:
      ImGui::SetNextItemWidth(size.x);
      if (ImGui::InputText("##edit", c.edit, sizeof c.edit)) {
        // Text is brought up to date before the message, so GetItemText in the proc returns what
        // was just typed.
        c.text = FromUtf8(c.edit);
        command(kEditChange);
      }
      // Offer relies on this flag to decide whether key presses and typed text belong to the
      // dialog or the game.
      if (ImGui::IsItemActive()) S().typing = true;
      break;
    case ControlKind::ListBox:
    case ControlKind::MultiListBox:
      if (ImGui::BeginListBox("##list", size)) {
        for (size_t i = 0; i < c.items.size(); ++i) {
          ImGui::PushID(int(i));
          if (ImGui::Selectable(ToUtf8(c.items[i]).c_str(), c.selected[i])) {
            if (t.kind == ControlKind::MultiListBox) {
              c.selected[i] = !c.selected[i];
            } else {
              std::fill(c.selected.begin(), c.selected.end(), false);
              c.selected[i] = true;
            }
            // Popped before the message because the break below skips the other PopID, and the ID
            // stack has to balance.
            ImGui::PopID();
            command(kSelChange);
            break;  // the answer may have refilled the list
          }
          ImGui::PopID();
        }
        ImGui::EndListBox();
      }
      break;
    case ControlKind::Trackbar: {
      ImGui::InvisibleButton("##track", size);
      // The thumb's centre moves over the track between the two half-thumb insets.
      constexpr float kInset = 6.0f;
      const float left = a.x + kInset, right = b.x - kInset;
      const int span = std::max(1, c.maximum - c.minimum);
      if (ImGui::IsItemActive() && c.enabled) {
        // The mouse may leave the track during a drag, so the fraction is held to 0..1. On a
        // 112-pixel control the track is 100 pixels; with a range of 0 to 50, a mouse 30 pixels
        // along gives 0.3 and position 15.
        const float f = std::clamp((ImGui::GetIO().MousePos.x - left) / std::max(1.0f, right - left), 0.0f, 1.0f);
        const int pos = c.minimum + int(std::lround(f * float(span)));
        c.tracking = true;
        // A drag sends kThumbTrack only when the position changes, not in every frame. The
        // position travels in the upper 16 bits, which is why TrackbarSetRange keeps the limits
        // within 0 to 65535.
        if (pos != c.position) {
          c.position = pos;
          d.Send(Message::HScroll, uintptr_t(kThumbTrack) | uintptr_t(pos & 0xFFFF) << 16, t.id);
        }
      } else if (c.tracking) {
        c.tracking = false;
        // Sent once when the thumb is let go, even if it never moved. EnableItem clears tracking
        // when it disables the control, so a drag cut short that way sends nothing more.
        d.Send(Message::HScroll, uintptr_t(kThumbPosition) | uintptr_t(c.position & 0xFFFF) << 16, t.id);
      }
      const float mid = std::floor((a.y + b.y) / 2);
      list->AddRectFilled(ImVec2(left, mid - 2), ImVec2(right, mid + 2), ImGui::GetColorU32(ImGuiCol_FrameBg));
      list->AddRect(ImVec2(left, mid - 2), ImVec2(right, mid + 2), ImGui::GetColorU32(ImGuiCol_Border));
      const float thumb = left + (right - left) * float(c.position - c.minimum) / float(span);
      list->AddRectFilled(ImVec2(thumb - kInset + 1, a.y + 2), ImVec2(thumb + kInset - 1, b.y - 2),
                          ImGui::GetColorU32(c.enabled ? ImGuiCol_SliderGrab : ImGuiCol_FrameBg));
      break;
    }
    case ControlKind::TextBox: {
      // Asked again in every frame, so the proc can change the colour at any time. The answer is
      // 0xRRGGBB, where 0xFF8000 gives red 255, green 128 and blue 0; an answer of 0 leaves the
      // box unfilled.
      const DialogResult fill = d.Send(Message::ColourStatic, 0, t.id);
      if (fill) {
        const uint32_t rgb = uint32_t(fill);
        list->AddRectFilled(a, b, IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255));
      }
      list->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border));
      CentredText(list, a, b, c.text, text);
      break;
    }
    case ControlKind::Text:
      CentredText(list, a, b, c.text, text);
      break;
    case ControlKind::GroupBox: {
      const float top = a.y + 6;
      list->AddRect(ImVec2(a.x, top), b, ImGui::GetColorU32(ImGuiCol_Border));
      const std::string shown = ToUtf8(c.text);
      const ImVec2 ts = ImGui::CalcTextSize(shown.c_str());
      // Blots out the border behind the caption, with 2 pixels to spare on either side of the
      // text. It has to come after the border and before the text.
      list->AddRectFilled(ImVec2(a.x + 6, a.y), ImVec2(a.x + 10 + ts.x, a.y + ts.y),
                          ImGui::GetColorU32(ImGuiCol_WindowBg));
      list->AddText(ImVec2(a.x + 8, a.y), text, shown.c_str());
      break;
    }
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}

void DrawDialog(Dialog& d) {
  const float title = TitleHeight();
  // The position is forced only after opening or MoveDialog; doing it in every frame would stop
  // the user from dragging the window.
  if (d.placed) ImGui::SetNextWindowPos(ImVec2(d.x, d.y));
  d.placed = false;
  ImGui::SetNextWindowSize(ImVec2(d.width, d.height + title));
  bool open = true;
  // ImGui makes the window's id from the part after ###, so the serial alone tells windows apart
  // and two dialogs may have the same caption.
  const std::string name = d.caption + "###dialog" + std::to_string(d.serial);
  ImGui::Begin(name.c_str(), &open,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const ImVec2 origin = ImGui::GetWindowPos();
  // Read back so that Over and the rect calls follow a dragged window. It happens before this
  // dialog's messages, so a MoveDialog from its proc isn't overwritten and takes hold in the next
  // frame.
  d.x = origin.x;
  d.y = origin.y;
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) d.Send(Message::SetCursor, 0, 0);
  for (size_t i = 0; i < d.controls.size() && !d.closed; ++i) DrawControl(d, i, origin);
  ImGui::End();
  // The close box doesn't close anything by itself: it arrives as a click on kCancel, and the proc
  // decides. If a control's message has already closed the dialog, Send drops this one.
  if (!open) d.Send(Message::Command, uintptr_t(kCancel) | uintptr_t(kClicked) << 16, 0);
}

// Takes the input gathered so far, draws every open dialog and sends the messages that result. The
// dialogs' context must be current, so callers hold a ContextScope.
void BuildFrame() {
  State& s = S();
  ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0;
  gpu::GetClientSize(&w, &h);
  io.DisplaySize = ImVec2(float(w > 0 ? w : 640), float(h > 0 ? h : 480));
  const uint32_t now = SDL_GetTicks();
  // ImGui needs a time step above zero, so the first frame, two frames in the same millisecond and
  // a wrapped tick counter count as 1/60 second. Ticks of 1000 and then 1016 give 0.016.
  io.DeltaTime = s.lastTicks && now > s.lastTicks ? float(now - s.lastTicks) / 1000.0f : 1.0f / 60.0f;
  s.lastTicks = now;
  ImGui::NewFrame();
  s.typing = false;
  // While this is raised, a dialog closed by a proc stays in memory, so the pointers in the copied
  // list can still be asked whether they are closed. A dialog opened by a proc isn't in the copy
  // and first appears in the next frame.
  ++s.depth;
  const std::vector<Dialog*> open = s.open;  // answers may open or close dialogs
  for (Dialog* d : open)
    if (!d->closed) DrawDialog(*d);
  --s.depth;
  ImGui::Render();
  s.built = true;
  s.fresh = false;
  std::fill(std::begin(s.changed), std::end(s.changed), false);
  std::fill(std::begin(s.keyChanged), std::end(s.keyChanged), false);
  FreeClosed();
}

// ---- drawing with OpenGL ----

bool MakeGl() {
  State& s = S();
  void* current = SDL_GL_GetCurrentContext();
  if (!current) return false;
  if (s.glContext == current && s.program) return true;
  // Names of an earlier context died with it.
  s.program = s.vao = s.vbo = s.ibo = s.font = 0;
  s.glContext = current;
  static const char* kVertex =
      "#version 330 core\n"
      "layout(location = 0) in vec2 pos; layout(location = 1) in vec2 uv; layout(location = 2) in vec4 colour;\n"
      "uniform mat4 projection; out vec2 fuv; out vec4 fcolour;\n"
      "void main() { fuv = uv; fcolour = colour; gl_Position = projection * vec4(pos, 0.0, 1.0); }\n";
  static const char* kFragment =
      "#version 330 core\n"
      "in vec2 fuv; in vec4 fcolour; uniform sampler2D atlas; out vec4 colour;\n"
      "void main() { colour = fcolour * texture(atlas, fuv); }\n";
  auto compile = [](GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // Only traced here; a shader that failed makes the link below fail, and that ends the attempt.
    if (!ok) base::Trace("dialog: a shader of the dialogs does not compile");
    return shader;
  };
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
  s.program = glCreateProgram();
  glAttachShader(s.program, vs);
  glAttachShader(s.program, fs);
  glLinkProgram(s.program);
  // The shaders are still attached, so OpenGL keeps them until the program itself is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
  if (!linked) {
    base::Trace("dialog: the dialogs' program does not link; dialogs are not drawn");
    glDeleteProgram(s.program);
    s.program = 0;
    return false;
  }
  s.projection = glGetUniformLocation(s.program, "projection");
  s.sampler = glGetUniformLocation(s.program, "atlas");
  glGenVertexArrays(1, &s.vao);
  glGenBuffers(1, &s.vbo);
  glGenBuffers(1, &s.ibo);
  glBindVertexArray(s.vao);
  glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
  // The vertex array remembers this index buffer and the attribute layout below, so drawing needs
  // only to bind the array again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), (void*)offsetof(ImDrawVert, pos));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), (void*)offsetof(ImDrawVert, uv));
  // Colours are four bytes; GL_TRUE scales them so that 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), (void*)offsetof(ImDrawVert, col));

  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGenTextures(1, &s.font);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.font);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // The unpack alignment belongs to the whole context, so it goes back to what other texture
  // uploads had set.
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(s.font)));
  return true;
}

}  // namespace

// ---- the calls ----

Dialog* OpenDialog(const DialogTemplate& tmpl, DialogProc proc, intptr_t param) {
  if (!proc || !tmpl.controls || tmpl.count <= 0 || tmpl.width <= 0 || tmpl.height <= 0) {
    base::Trace("dialog: \"%s\" has no controls or no size; not opened", tmpl.caption ? tmpl.caption : "");
    return nullptr;
  }
  MakeContext();
  State& s = S();
  auto* d = new Dialog();
  d->caption = tmpl.caption ? tmpl.caption : "";
  d->serial = ++s.serial;
  d->width = std::floor(float(tmpl.width) * kUnitX);
  d->height = std::floor(float(tmpl.height) * kUnitY);
  d->proc = proc;
  d->controls.resize(size_t(tmpl.count));
  for (int i = 0; i < tmpl.count; ++i) {
    Control& c = d->controls[size_t(i)];
    c.t = tmpl.controls[i];
    c.text = c.t.text ? c.t.text : "";
    if (c.t.kind == ControlKind::Edit) SetEditText(c, c.text);
  }
  s.open.push_back(d);
  // Counted as a running message, so a dialog that the proc closes meanwhile isn't freed under it.
  ++s.depth;
  d->Send(Message::InitDialog, 0, param);
  --s.depth;
  FreeClosed();
  return d;
}

// Outside any message the dialog is deleted before this returns, so the caller must not use the
// pointer again. Inside one it is only marked closed, and a second call then does nothing.
void CloseDialog(Dialog* dialog) {
  if (!dialog || dialog->closed) return;
  State& s = S();
  dialog->closed = true;
  s.open.erase(std::remove(s.open.begin(), s.open.end(), dialog), s.open.end());
  s.closing.push_back(dialog);
  FreeClosed();
}

// Sets the top-left corner of the frame, caption included, not of the client area.
void MoveDialog(Dialog* dialog, int x, int y) {
  if (!dialog) return;
  dialog->x = float(x);
  dialog->y = float(y);
  dialog->placed = true;
}

// Changes this one button only: unlike a click, it doesn't clear the other radio buttons of the
// group. Neither this nor the item, list and trackbar calls below send a message to the proc.
bool CheckButton(Dialog* dialog, int id, bool checked) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  if (!c) return false;
  c->checked = checked;
  return true;
}

bool IsButtonChecked(Dialog* dialog, int id) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  return c && c->checked;
}

bool SetItemText(Dialog* dialog, int id, const char* text) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  if (!c) return false;
  c->text = text ? text : "";
  if (c->t.kind == ControlKind::Edit) SetEditText(*c, c->text);
  return true;
}

// Returns the number of characters copied, without the terminator: "Colour" into a buffer of 5
// gives "Colo" and 4. A usable buffer is emptied first, so it holds a valid string even when the
// control isn't found.
int GetItemText(Dialog* dialog, int id, char* out, int size) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!c) return 0;
  const int n = std::min({int(c->text.size()), size - 1, kMaxText});
  std::memcpy(out, c->text.data(), size_t(n));
  out[n] = 0;
  return n;
}

bool EnableItem(Dialog* dialog, int id, bool enabled) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  if (!c) return false;
  c->enabled = enabled;
  if (!enabled) c->tracking = false;
  return true;
}

bool IsItemEnabled(Dialog* dialog, int id) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  return c && c->enabled;
}

namespace {
Control* FindList(Dialog* dialog, int id) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  return c && (c->t.kind == ControlKind::ListBox || c->t.kind == ControlKind::MultiListBox) ? c : nullptr;
}
Control* FindTrackbar(Dialog* dialog, int id) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  return c && c->t.kind == ControlKind::Trackbar ? c : nullptr;
}
// Compares without regard to case. The casts matter because tolower is undefined for negative
// values, which characters from 0x80 up are where char is signed.
bool Before(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}
}  // namespace

// Keeps the list sorted and returns the index of the new entry, or -1 without a list. An equal
// entry goes after those present: "APPLE" added to "apple", "Berry" gets index 1. Entries behind
// it move up by one, so indices kept from earlier calls may no longer fit.
int ListAddString(Dialog* dialog, int id, const char* text) {
  Control* c = FindList(dialog, id);
  if (!c) return -1;
  const std::string entry = text ? text : "";
  const auto at = std::upper_bound(c->items.begin(), c->items.end(), entry, Before);
  // Taken before the insertion, which makes the iterator invalid. The flag goes in at the same
  // place, so a selection stays with its entry.
  const auto index = at - c->items.begin();
  c->items.insert(at, entry);
  c->selected.insert(c->selected.begin() + index, false);
  return int(index);
}

void ListReset(Dialog* dialog, int id) {
  if (Control* c = FindList(dialog, id)) {
    c->items.clear();
    c->selected.clear();
  }
}

int ListCount(Dialog* dialog, int id) {
  Control* c = FindList(dialog, id);
  return c ? int(c->items.size()) : 0;
}

bool ListSetSelected(Dialog* dialog, int id, int index, bool selected) {
  Control* c = FindList(dialog, id);
  if (!c || index < 0 || index >= int(c->items.size())) return false;
  // A single-selection list has at most one entry selected, so the others are cleared first.
  if (selected && c->t.kind == ControlKind::ListBox) std::fill(c->selected.begin(), c->selected.end(), false);
  c->selected[size_t(index)] = selected;
  return true;
}

bool ListIsSelected(Dialog* dialog, int id, int index) {
  Control* c = FindList(dialog, id);
  return c && index >= 0 && index < int(c->items.size()) && c->selected[size_t(index)];
}

int ListSelectedCount(Dialog* dialog, int id) {
  Control* c = FindList(dialog, id);
  return c ? int(std::count(c->selected.begin(), c->selected.end(), true)) : 0;
}

// Writes the selected indices in rising order and stops at max, so the result can be smaller than
// ListSelectedCount.
int ListSelectedItems(Dialog* dialog, int id, int* out, int max) {
  Control* c = FindList(dialog, id);
  int n = 0;
  if (!c || !out) return 0;
  for (size_t i = 0; i < c->selected.size() && n < max; ++i)
    if (c->selected[i]) out[n++] = int(i);
  return n;
}

// The first selected entry, which in a multi-selection list is the one with the lowest index; -1
// when nothing is selected.
int ListCurrent(Dialog* dialog, int id) {
  Control* c = FindList(dialog, id);
  if (!c) return -1;
  const auto it = std::find(c->selected.begin(), c->selected.end(), true);
  return it == c->selected.end() ? -1 : int(it - c->selected.begin());
}

int ListGetText(Dialog* dialog, int id, int index, char* out, int size) {
  Control* c = FindList(dialog, id);
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!c || index < 0 || index >= int(c->items.size())) return 0;
  const std::string& s = c->items[size_t(index)];
  const int n = std::min({int(s.size()), size - 1, kMaxText});
  std::memcpy(out, s.data(), size_t(n));
  out[n] = 0;
  return n;
}

bool TrackbarSetRange(Dialog* dialog, int id, int minimum, int maximum) {
  Control* c = FindTrackbar(dialog, id);
  if (!c) return false;
  c->minimum = std::clamp(minimum, 0, 0xFFFF);
  // The lower bound is the minimum just stored, so the limits can't cross: asking for 20 to 10
  // gives 20 to 20. The position is then pulled inside the new range.
  c->maximum = std::clamp(maximum, c->minimum, 0xFFFF);
  c->position = std::clamp(c->position, c->minimum, c->maximum);
  return true;
}

bool TrackbarSetPos(Dialog* dialog, int id, int position) {
  Control* c = FindTrackbar(dialog, id);
  if (!c) return false;
  c->position = std::clamp(position, c->minimum, c->maximum);
  return true;
}

int TrackbarGetPos(Dialog* dialog, int id) {
  Control* c = FindTrackbar(dialog, id);
  return c ? c->position : 0;
}

// The position is in the same coordinates as the dialog's own and includes the caption above the
// client area. Each out pointer may be null.
bool GetItemRect(Dialog* dialog, int id, int* x, int* y, int* w, int* h) {
  Control* c = dialog ? dialog->Find(id) : nullptr;
  if (!c) return false;
  ImVec2 local, size;
  ControlBox(c->t, local, size);
  if (x) *x = int(dialog->x + local.x);
  if (y) *y = int(dialog->y + local.y);
  if (w) *w = int(size.x);
  if (h) *h = int(size.y);
  return true;
}

bool GetDialogRect(Dialog* dialog, int* x, int* y, int* w, int* h) {
  if (!dialog || dialog->closed) return false;
  if (x) *x = int(dialog->x);
  if (y) *y = int(dialog->y);
  if (w) *w = int(dialog->width);
  if (h) *h = int(dialog->height + TitleHeight());
  return true;
}

int OpenDialogCount() { return int(S().open.size()); }

// The open list is checked too, because typing keeps its last value once the dialogs are gone and
// no frame is built.
bool HasKeyboardFocus() {
  State& s = S();
  return !s.open.empty() && s.typing;
}

// ---- the pump's and the device's side ----

namespace detail {

namespace {

// Passes one event on to ImGui and tells whether the dialogs keep it from the game.
bool Offer(const SDL_Event& e) {
  State& s = S();
  ImGuiIO& io = ImGui::GetIO();
  switch (e.type) {
    case SDL_MOUSEMOTION:
      io.MousePos = ImVec2(float(e.motion.x), float(e.motion.y));
      // Motion is kept from the game only during a drag that began on a dialog; just passing over
      // one doesn't take it.
      return s.captured[0] || s.captured[1] || s.captured[2];
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                                                       : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Other buttons aren't passed to ImGui, but pressing one over a dialog still doesn't reach
      // the game.
      if (b < 0) return down && Over(float(e.button.x), float(e.button.y));
      // A press and its release in one batch still make a click: the press gets a frame.
      if (s.changed[b]) BuildFrame();
      io.MousePos = ImVec2(float(e.button.x), float(e.button.y));
      io.MouseDown[b] = down;
      s.changed[b] = true;
      if (!down) {
        s.captured[b] = false;
        return false;  // the game sees every release, so no button stays held there
      }
      s.captured[b] = Over(float(e.button.x), float(e.button.y));
      return s.captured[b];
    }
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      input::GetCursorPosition(&x, &y);
      if (!Over(float(x), float(y))) return false;
      io.MouseWheel += float(e.wheel.y);
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      const int code = int(e.key.keysym.scancode);
      // Read before BuildFrame below, which works out typing afresh and may change it.
      const bool focused = s.typing;
      // Repeats are left out because ImGui makes its own from a key that stays down. The array has
      // 512 entries, and scancode 0 stands for an unknown key.
      if (code > 0 && code < 512 && !e.key.repeat) {
        if (s.keyChanged[code]) BuildFrame();
        io.KeysDown[code] = down;
        s.keyChanged[code] = true;
      }
      const uint16_t mod = e.key.keysym.mod;
      io.KeyCtrl = (mod & KMOD_CTRL) != 0;
      io.KeyShift = (mod & KMOD_SHIFT) != 0;
      io.KeyAlt = (mod & KMOD_ALT) != 0;
      return down && focused;  // releases pass, so no key stays held in the game
    }
    case SDL_TEXTINPUT:
      if (!s.typing) return false;
      io.AddInputCharactersUTF8(e.text.text);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OfferEvent(const SDL_Event& e) {
  State& s = S();
  if (s.open.empty() || !s.context) return false;
  ContextScope scope;
  const bool taken = Offer(e);
  // Set even for events the dialogs don't take, as those too may have changed the mouse or key
  // state.
  s.fresh = true;  // after any frame the event itself made
  return taken;
}

// Called after a batch of events. A waiting frame is kept if no input came since; otherwise a new
// one replaces it, so the procs hear of input without waiting for the next drawing.
void EventsDone() {
  State& s = S();
  if (s.open.empty() || !s.context || (s.built && !s.fresh)) return;
  ContextScope scope;
  BuildFrame();
}

bool HasOpenDialogs() { return !S().open.empty(); }

// Draws the waiting frame, or builds one first if there is none. Each frame is drawn once. Width
// and height are those of the target, which may differ from the client area the frame was laid out
// for.
void RenderDialogs(int width, int height) {
  State& s = S();
  if (!s.context || width <= 0 || height <= 0) return;
  ContextScope scope;
  if (!s.built) BuildFrame();
  s.built = false;
  ImDrawData* data = ImGui::GetDrawData();
  if (!data || data->CmdListsCount == 0 || !MakeGl()) return;
  // A 640 by 480 layout on a 1280 by 960 target gives a scale of 2. Only the clip rectangles need
  // it, as the projection already stretches the vertices over the viewport.
  const float sx = float(width) / std::max(1.0f, data->DisplaySize.x);
  const float sy = float(height) / std::max(1.0f, data->DisplaySize.y);
  glViewport(0, 0, width, height);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha has factors of its own so that an opaque target stays opaque: 0.5 drawn over 1 gives 0.5
  // + 1 * 0.5 = 1.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(s.program);
  // Rows of the back buffer run from the top: y = 0 is the first row.
  const float l = data->DisplayPos.x, r = l + data->DisplaySize.x;
  const float t = data->DisplayPos.y, b = t + data->DisplaySize.y;
  // Stored column by column. For a height of 480, y = 0 becomes -1 and y = 480 becomes 1, so
  // nothing is flipped and the scissor boxes below use y as it is.
  const float projection[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (b - t), 0, 0, 0, 0, -1, 0,
                                -(r + l) / (r - l), -(b + t) / (b - t), 0, 1};
  glUniformMatrix4fv(s.projection, 1, GL_FALSE, projection);
  glUniform1i(s.sampler, 0);
  glActiveTexture(GL_TEXTURE0);
  // A sampler object left on unit 0 would override the font texture's own filters.
  glBindSampler(0, 0);
  glBindVertexArray(s.vao);
  // The vertex array doesn't remember this binding, and the uploads below go to whatever buffer is
  // bound.
  glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const float x0 = (cmd.ClipRect.x - l) * sx, y0 = (cmd.ClipRect.y - t) * sy;
      const float x1 = (cmd.ClipRect.z - l) * sx, y1 = (cmd.ClipRect.w - t) * sy;
      // Nothing would show, and glScissor rejects a negative size.
      if (x1 <= x0 || y1 <= y0) continue;
      glScissor(GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0));
      glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<uintptr_t>(cmd.GetTexID())));
      glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(cmd.ElemCount),
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(uintptr_t(cmd.IdxOffset) * sizeof(ImDrawIdx)),
                               GLint(cmd.VtxOffset));
    }
  }
  // Only the scissor test, vertex array and program are reset. Viewport, blending, colour mask and
  // the disabled depth, stencil and cull tests stay as set above, so whatever draws next has to
  // set its own.
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace detail

}  // namespace dialog
