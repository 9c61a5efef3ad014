/*
 * Implements four widgets whose settings live in their named properties. The constructors put in
 * defaults, Init loads the pictures and settles the size, and DrawSelf reads the properties
 * afresh, so a changed value shows without further calls. Mouse input changes a button's state or
 * a slider's "value" and is announced through SendEvent. The slider's knob is moved only by Init
 * and Update, which compares "value" with the last placed one, so the mouse and scripts share one
 * path. Methods that go on using the widget after calls that may release it hold a reference to it
 * first.
 */
#include "gui/gui_controls.h"

#include <cmath>
#include <cstring>
#include <string>

#include "gui/gui_main.h"

namespace ahead {

namespace {

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  // The length is checked first, since the unsigned subtraction would wrap round for a text
  // shorter than the ending.
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// A string property's text; null when absent or not a string.
const char* StringProperty(CSS::t_Named& props, const char* name) {
  const CSS::Var* v = props.FindMember(name);
  return v ? v->GetCString() : nullptr;
}

}  // namespace

// ---- button ----------------------------------------------------------------------------

GuiButton::GuiButton() {
  SetBoolValue("pick", true);
  SetBoolValue("deactivated", false);
}

GuiButton::~GuiButton() = default;

GuiWidget* GuiButton::Create() { return new GuiButton; }

bool GuiButton::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  GuiMain& gui = GuiMain::Get();
  CSS::t_Named& props = Properties();
  // Presence alone counts here: even a "radio" of 0 loads both sets, Off into looks 0 to 3 and On
  // into 4 to 7.
  const bool radio = props.FindMember("radio") != nullptr;
  if (const CSS::Var* texture = props.FindMember("texture")) {
    const char* text = texture->GetCString();
    const std::string name = text ? text : "";
    // The name is cut at its last underscore, or else at its last dot, and the look's word goes in
    // between: play_big.tga gives playPressed_big.tga and playHover_big.tga. An ending Off or On
    // is dropped from the front part, so a radio button may be given either of its two pictures.
    size_t cut = name.rfind('_');
    if (cut == std::string::npos) cut = name.rfind('.');
    std::string base = cut == std::string::npos ? name : name.substr(0, cut);
    const std::string suffix = cut == std::string::npos ? std::string(".tga") : name.substr(cut);
    if (EndsWith(base, "Off"))
      base.resize(base.size() - 3);
    else if (EndsWith(base, "On"))
      base.resize(base.size() - 2);
    static const char* const kLooks[4] = {"", "Pressed", "Hover", "Deactivated"};
    const int32_t looks = radio ? LOOK_COUNT : LOOK_ON;
    for (int32_t i = 0; i < looks; ++i) {
      const std::string look = base + (radio ? (i < LOOK_ON ? "Off" : "On") : "") + kLooks[i % 4] + suffix;
      const bool loaded = m_looks[i].Load(look.c_str());
      // Only the first look must load, and it alone supplies a missing size; GetShownLook covers
      // the gaps among the others.
      if (i != 0) continue;
      if (!loaded) {
        gui.ReportError("GuiButton::Init - Unable to load texture %s", look.c_str());
        return false;
      }
      float w = 0.0f, h = 0.0f;
      GetSize(w, h);
      if (w < 1.0f || h < 1.0f) {
        float nw = 0.0f, nh = 0.0f;
        m_looks[0].GetNaturalSize(nw, nh);
        SetSize(w < 1.0f ? nw : w, h < 1.0f ? nh : h);
      }
    }
    return true;
  }
  const CSS::Var* colour = props.FindMember("color");
  if (!colour) {
    gui.ReportError("GuiSprite::Init - no 'texture' or 'color' defined at create sprite");
    return false;
  }
  m_looks[0].SetColour(uint32_t(colour->GetInt()));
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  // A plain colour has no picture to take a size from, so both sides must be given. The negated
  // tests turn away NaN as well.
  if (!(w >= 1.0f) || !(h >= 1.0f)) {
    gui.ReportError("GuiSprite::Init - invalid 'xsize' or 'ysize' found");
    return false;
  }
  return true;
}

int32_t GuiButton::GetShownLook() const {
  // The states have the same numbers as the first looks, and a radio that is on adds 4: hovering
  // gives 2 when off and 6 when on. Being deactivated outranks the mouse state.
  int32_t look = GetBoolValue("deactivated", false) ? LOOK_DEACTIVATED : m_state;
  float radio = 0.0f;
  if (const CSS::Var* v = const_cast<GuiButton*>(this)->Properties().FindMember("radio"))
    if (v->ToFloat(radio) && radio != 0.0f) look += LOOK_ON;
  // A look without a picture falls back to the plain look of its own half, and an On half without
  // one falls back to look 0.
  if (m_looks[look].GetMode() == GuiTextureSet::NONE)
    look = look < LOOK_ON || m_looks[LOOK_ON].GetMode() == GuiTextureSet::NONE ? LOOK_NORMAL : LOOK_ON;
  return look;
}

void GuiButton::Update(float timeFactor, float dt) {
  tRefPtr<GuiWidget> self(this);
  GuiWidget::Update(timeFactor, dt);
  const int32_t look = GetShownLook();
  // Animation settings are read only when the look changes. m_applied starts at -1, so the first
  // Update reads them too.
  if (look != m_applied) {
    m_applied = look;
    m_looks[look].ReadAnimation(Properties());
  }
  m_looks[look].Advance(dt);
}

void GuiButton::SetAnimationFrame(float frame) { m_looks[GetShownLook()].SetFrame(frame); }

bool GuiButton::HandleInput(const base::InputEvent& event) {
  if (GetBoolValue("deactivated", false)) return GuiWidget::HandleInput(event);
  if (event.button == 0 && event.type == base::InputEvent::BUTTON_DOWN) {
    m_state = PRESSED;
    return true;
  }
  if (event.button == 0 && event.type == base::InputEvent::BUTTON_UP) {
    // A handler of the event may close this button, so it is held until the end of the block.
    tRefPtr<GuiWidget> self(this);
    m_state = (GetFlags() & HOVERED) ? HOVER : NORMAL;
    GuiEventData data;
    data.button = event.button;
    data.x = float(event.x);
    data.y = float(event.y);
    if (CSS::Var* radio = Properties().FindMember("radio")) {
      // Flipped before the event goes out, so that a handler reads the new value.
      radio->SetInt(radio->GetInt() == 0 ? 1 : 0);
      SendEvent(GUI_RADIO, this, data);
    } else {
      SendEvent(GUI_BUTTON, this, data);
    }
    return true;
  }
  GuiWidget::HandleInput(event);
  return false;
}

void GuiButton::SetHover(bool hovered, float x, float y) {
  // Only NORMAL and HOVER swap here. A pressed button stays pressed when the mouse leaves, and the
  // release then picks the state from the HOVERED flag.
  if (hovered && m_state == NORMAL) m_state = HOVER;
  if (!hovered && m_state == HOVER) m_state = NORMAL;
  GuiWidget::SetHover(hovered, x, y);
}

void GuiButton::DrawSelf(float left, float top, float scale, float alpha) {
  int32_t look = GetShownLook();
  float nw = 0.0f, nh = 0.0f;
  m_looks[look].GetNaturalSize(nw, nh);
  if (nw < 1.0f || nh < 1.0f) look = LOOK_NORMAL;
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  // Size and scale are passed separately; the rotator and the splitter multiply them themselves.
  m_looks[look].Draw(left, top, w, h, scale, alpha);
}

// ---- slider ----------------------------------------------------------------------------

GuiSlider::GuiSlider() {
  SetBoolValue("pick", true);
  SetFloatValue("value", 0.0f);
  SetFloatValue("max", 1.0f);
  SetFloatValue("min", 0.0f);
  SetBoolValue("vertical", false);
}

GuiSlider::~GuiSlider() = default;

GuiWidget* GuiSlider::Create() { return new GuiSlider; }

bool GuiSlider::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  std::vector<GuiPair> pairs;
  CSS::Var type;
  type.SetString("Button");
  pairs.push_back({"type", type});
  if (const CSS::Var* texture = Properties().FindMember("texture")) pairs.push_back({"texture", *texture});
  tRefPtr<GuiWidget> knob = CreateGuiElement(this, pairs);
  if (!knob) return false;
  // The slider takes the mouse, not its knob.
  knob->SetBoolValue("pick", false);
  // Held weakly, so a knob removed by a script reads as null from GetKnob and the slider carries
  // on without it.
  m_knob = knob.Get();
  // The knob starts where the value puts it, without an event.
  m_placed = GetFloatValue("value", 0.0f);
  if (std::isfinite(m_placed)) PlaceKnob(m_placed);
  return true;
}

// The centre keeps half a knob away from both ends: a track of 200 with a knob of 20 gives 10 to
// 190. Without a knob the whole track is used.
void GuiSlider::GetTravel(float& lo, float& hi) const {
  const GuiWidget* knob = GetKnob();
  if (GetBoolValue("vertical", false)) {
    const float kh = knob ? knob->GetFloatValue("ysize", 0.0f) : 0.0f;
    lo = kh / 2.0f;
    hi = GetFloatValue("ysize", 0.0f) - kh / 2.0f;
  } else {
    const float kw = knob ? knob->GetFloatValue("xsize", 0.0f) : 0.0f;
    lo = kw / 2.0f;
    hi = GetFloatValue("xsize", 0.0f) - kw / 2.0f;
  }
}

void GuiSlider::SetValueFromPoint(float x, float y) {
  // In the slider's own frame, so that a slider anywhere in its parent follows the mouse.
  WorldToLocal(x, y);
  float lo = 0.0f, hi = 0.0f;
  GetTravel(lo, hi);
  const bool vertical = GetBoolValue("vertical", false);
  // The distance from the minimum's end, which is the bottom of a vertical slider. With a travel
  // of 10 to 190 and values from 0 to 10, x = 55 gives 45, and 10 x 45 / 180 = 2.5.
  float pos = vertical ? hi - y : x - lo;
  if (pos > hi) pos = hi;
  if (pos < 0.0f) pos = 0.0f;
  const float minimum = GetFloatValue("min", 0.0f), maximum = GetFloatValue("max", 1.0f);
  // A knob as wide as the track leaves no travel: the value stays at the minimum.
  float value = hi - lo > 0.0f ? (maximum - minimum) * pos / (hi - lo) + minimum : minimum;
  // The position was limited to hi, not to the length of the travel, so the far end can overshoot:
  // 10 x 190 / 180 is about 10.6 and is cut to 10 here.
  if (value > maximum) value = maximum;
  if (value < minimum) value = minimum;
  const float step = GetFloatValue("step", 0.0f);
  // Rounds to the nearest multiple of the step, counted from 0 and with halves going up: 2.5 with
  // a step of 1 becomes 3.
  if (step > 0.0f) value = std::floor((value + step / 2.0f) / step) * step;
  if (!std::isfinite(value)) value = std::isfinite(minimum) ? minimum : 0.0f;
  SetFloatValue("value", value);
}

void GuiSlider::PlaceKnob(float value) {
  GuiWidget* knob = GetKnob();
  if (!knob) return;
  float lo = 0.0f, hi = 0.0f;
  GetTravel(lo, hi);
  const float minimum = GetFloatValue("min", 0.0f), range = GetFloatValue("max", 1.0f) - minimum;
  // Measured from the minimum; an empty range puts the knob at the start.
  float part = range != 0.0f ? (value - minimum) / range : 0.0f;
  if (!std::isfinite(part)) part = 0.0f;
  // The reverse of SetValueFromPoint: 2.5 out of 0 to 10 puts the centre at 10 + 180 x 0.25 = 55,
  // and taking off half the knob gives an "xpos" of 45. Vertically the travel runs from hi to lo,
  // so the maximum is at the top.
  if (GetBoolValue("vertical", false))
    knob->SetFloatValue("ypos", hi + (lo - hi) * part - knob->GetFloatValue("ysize", 0.0f) / 2.0f);
  else
    knob->SetFloatValue("xpos", lo + (hi - lo) * part - knob->GetFloatValue("xsize", 0.0f) / 2.0f);
}

bool GuiSlider::HandleInput(const base::InputEvent& event) {
  tRefPtr<GuiWidget> self(this);
  bool handled = false;
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0) {
    m_dragging = true;
    SetValueFromPoint(float(event.x), float(event.y));
    handled = true;
  } else if (event.type == base::InputEvent::BUTTON_UP && event.button == 0) {
    handled = true;
    // A release without a drag is still reported as handled but sends no event. The flag is
    // cleared first, so a handler already sees the drag as over.
    if (m_dragging) {
      m_dragging = false;
      // One announcement of the value the drag ended on.
      GuiEventData data;
      data.value = GetFloatValue("value", 0.0f);
      SendEvent(GUI_SLIDER_CHANGED, this, data);
    }
  } else if (event.type == base::InputEvent::MOUSE_MOVE && m_dragging) {
    SetValueFromPoint(float(event.x), float(event.y));
  }
  GuiWidget::HandleInput(event);
  return handled;
}

void GuiSlider::Update(float timeFactor, float dt) {
  tRefPtr<GuiWidget> self(this);
  GuiWidget::Update(timeFactor, dt);
  const float value = GetFloatValue("value", 0.0f);
  // Values that are not finite are passed over, leaving the knob at its last good place. Init
  // stored the starting value in m_placed, so an unchanged slider sends nothing on its first
  // Update.
  if (!GetKnob() || !std::isfinite(value) || value == m_placed) return;
  // Stored before the event, so if a handler writes another value, the next Update sees the
  // difference and moves the knob again.
  m_placed = value;
  PlaceKnob(value);
  GuiEventData data;
  data.value = value;
  SendEvent(GUI_SLIDER_CHANGING, this, data);
}

// ---- rotator ---------------------------------------------------------------------------

GuiRotator::GuiRotator() = default;
GuiRotator::~GuiRotator() = default;

GuiWidget* GuiRotator::Create() { return new GuiRotator; }

bool GuiRotator::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  CSS::t_Named& props = Properties();
  const CSS::Var* texture = props.FindMember("texture");
  const char* name = texture ? texture->GetCString() : nullptr;
  if (name && *name) {
    m_texture = GuiMain::Get().GetTexture(name);
    if (!m_texture) {
      GuiMain::Get().ReportError("GuiRotator::Init - Unable to load texture '%s'", name);
      return false;
    }
  } else if (const CSS::Var* image = props.FindMember("image")) {
    // The cast is unchecked: "image" must hold a gpu::Texture pointer. A null one leaves the
    // rotator without a picture.
    if (auto* d3d = static_cast<gpu::Texture*>(image->GetRawPointer())) {
      // The script's value keeps its own reference: this one is ours to release.
      d3d->AddRef();
      m_texture = new GuiTexture;
      m_texture->SetTexture(d3d);
    }
  }
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  // Without a picture there is nothing to take a missing side from. With one, SetHeldTexture fills
  // it in.
  if ((w < 1.0f || h < 1.0f) && !m_texture) return false;
  SetHeldTexture(m_texture.Get());
  return true;
}

void GuiRotator::SetHeldTexture(GuiTexture* texture) {
  m_texture = texture;
  if (!m_texture) return;
  // The mask is built here, ahead of any HitTest, which only peeks at it and takes every point as
  // a hit when there is none.
  if (GetBoolValue("pick_mask", false)) m_texture->GetPickMask();
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  if (w < 1.0f || h < 1.0f)
    SetSize(w < 1.0f ? m_texture->GetWidth() : w, h < 1.0f ? m_texture->GetHeight() : h);
}

bool GuiRotator::HitTest(int32_t x, int32_t y) {
  const PickMask* mask = m_texture ? m_texture->PeekPickMask() : nullptr;
  return mask ? mask->Test(x, y) : true;
}

void GuiRotator::DrawSelf(float left, float top, float scale, float alpha) {
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  w *= scale;
  h *= scale;
  const float ax = GetFloatValue("xanchor", 0.0f), ay = GetFloatValue("yanchor", 0.0f);
  const float angle = GetFloatValue("angle", 0.0f);
  // The anchors are fractions of the size and give the point that the widget turns about: 0.5 on a
  // width of 100 puts it 50 right of the left edge.
  const float cx = left + ax * w, cy = top + ay * h;
  if (m_texture) {
    m_texture->DrawRotated(cx, cy, w, h, ax, ay, alpha, angle);
    return;
  }
  const CSS::Var* colour = Properties().FindMember("color");
  if (!colour) return;
  const float a = angle * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
  // The corners are measured from the anchor, so turning them about 0 and then adding cx and cy
  // leaves the anchor in place. With y pointing down a positive angle turns clockwise: at 90
  // degrees the offset (50, 0) becomes (0, 50).
  const float l = -ax * w, t = -ay * h, r = l + w, b = t + h;
  const float qx[4] = {l, r, r, l}, qy[4] = {t, t, b, b};
  float xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = cx + qx[i] * c - qy[i] * s;
    ys[i] = cy + qx[i] * s + qy[i] * c;
  }
  DrawGuiColourQuad(xs, ys, uint32_t(colour->GetInt()));
}

// ---- splitter --------------------------------------------------------------------------

GuiSplitter::GuiSplitter() {
  SetBoolValue("vertical", false);
  if (CSS::Var* v = Properties().GetOrCreateMember("tex1")) v->SetString("");
  if (CSS::Var* v = Properties().GetOrCreateMember("tex2")) v->SetString("");
  SetFloatValue("value", 0.0f);
}

GuiSplitter::~GuiSplitter() = default;

GuiWidget* GuiSplitter::Create() { return new GuiSplitter; }

bool GuiSplitter::Init(CSS::t_Named* properties) {
  // Dropped first, so that an Init that fails does not leave the pictures of an earlier one
  // behind.
  m_tex1.Reset();
  m_tex2.Reset();
  if (!GuiWidget::Init(properties)) return false;
  GuiMain& gui = GuiMain::Get();
  const char* tex1 = StringProperty(Properties(), "tex1");
  // Names of three characters or fewer, such as the constructor's empty default, are not looked up
  // and end in the error below.
  if (tex1 && std::strlen(tex1) > 3) m_tex1 = gui.GetTexture(tex1);
  if (!m_tex1) {
    gui.ReportError("GuiSplitter::Init - Unable to load texture 'tex1' (%s)", tex1 ? tex1 : "");
    return false;
  }
  const char* tex2 = StringProperty(Properties(), "tex2");
  if (tex2 && std::strlen(tex2) > 3) m_tex2 = gui.GetTexture(tex2);
  if (!m_tex2) {
    gui.ReportError("GuiSplitter::Init - Unable to load texture 'tex2' (%s)", tex2 ? tex2 : "");
    return false;
  }
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  if (w < 1.0f || h < 1.0f) SetSize(w < 1.0f ? m_tex1->GetWidth() : w, h < 1.0f ? m_tex1->GetHeight() : h);
  return true;
}

void GuiSplitter::DrawSelf(float left, float top, float scale, float alpha) {
  if (!m_tex1 || !m_tex2) return;
  float v = GetFloatValue("value", 0.0f);
  v = v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;  // unknown values count as empty
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  w *= scale;
  h *= scale;
  if (GetBoolValue("vertical", false)) {
    // The first picture fills from the bottom. At 0.3 of a height of 100, the second covers the
    // top 70 with its own upper 0.7, and the first covers the lower 30 with its last 0.3.
    const float s = v * h;
    if (h - s > 0.0f) m_tex2->DrawQuadUV(left, top, w, h - s, alpha, 0.0f, 1.0f, 0.0f, 1.0f - v);
    if (s > 0.0f) m_tex1->DrawQuadUV(left, top + h - s, w, s, alpha, 0.0f, 1.0f, 1.0f - v, 1.0f);
  } else {
    // Each picture is cut at the divide, not squeezed: at 0.25 of a width of 200 the first shows
    // its left quarter over 50 and the second its remaining three quarters over 150. A part
    // without width is not drawn.
    const float s = v * w;
    if (v > 0.0f) m_tex1->DrawQuadUV(left, top, s, h, alpha, 0.0f, v, 0.0f, 1.0f);
    if (v < 1.0f) m_tex2->DrawQuadUV(left + s, top, w - s, h, alpha, v, 1.0f, 0.0f, 1.0f);
  }
}

}  // namespace ahead
