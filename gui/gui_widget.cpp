/*
 * Implements the basic element of the GUI tree and the functions that create elements and
 * animators. A widget holds a counted reference to its first child and to its next sibling, while
 * the pointer to its parent is plain. Position, size, scale and visibility live in a property
 * table that the geometry code reads afresh at each call. Update, Draw and Pick walk down the
 * tree; events climb from a widget through its parents until a listener accepts them. Listeners
 * and animators may change the tree while they run, so the walks that call them hold references
 * and avoid iterators.
 */
#include "gui/gui_widget.h"

#include <cmath>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "gui/gui_animator.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "gui/gui_xml.h"

namespace ahead {

namespace {

CSS::VarExtension* CreateFrame() { return new GuiWidget; }

// Widgets whose last holder went while another widget was being torn down: released one
// by one by the outermost teardown, so that neither long sibling lists nor deep chains
// recurse.
std::vector<tRefPtr<GuiWidget>>& Doomed() {
  // Never deleted, so a widget that dies while the program's statics are being destroyed still
  // finds the list.
  static auto* list = new std::vector<tRefPtr<GuiWidget>>;
  return *list;
}
// True while the outermost destructor empties the list. It is a plain flag without a lock, so
// widgets must be destroyed on one thread.
bool g_tearingDown = false;

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

const CSS::ClassInfo GuiWidget::s_Class = {"GuiWidget", &CSS::VarExtension::s_Class, &CreateFrame};

// The defaults go into the table before Init runs, so creation properties overwrite them. A size
// of -1 means that none is set: Pick then skips the widget's own rectangle and tests only the
// children.
GuiWidget::GuiWidget() : m_props(new CSS::t_Named) {
  SetFloatValue("scale", 1.0f);
  SetFloatValue("xpos", 0.0f);
  SetFloatValue("ypos", 0.0f);
  SetFloatValue("xanchor", 0.0f);
  SetFloatValue("yanchor", 0.0f);
  SetFloatValue("xsize", -1.0f);
  SetFloatValue("ysize", -1.0f);
  SetBoolValue("show", true);
  SetBoolValue("enable", true);
  SetBoolValue("pick", false);
  SetBoolValue("wheel", false);
}

GuiWidget::~GuiWidget() {
  // The children leave the tree now; those nobody else holds die after this one.
  std::vector<tRefPtr<GuiWidget>>& doomed = Doomed();
  // Each child's link to its sibling is moved out before the child is queued, so releasing one
  // child cannot release the rest of the row through it.
  while (m_child) {
    tRefPtr<GuiWidget> child = std::move(m_child);
    m_child = std::move(child->m_next);
    // A child that someone else still holds outlives this widget, and its plain parent pointer
    // would dangle.
    child->m_parent = nullptr;
    doomed.push_back(std::move(child));
  }
  // Listeners dropped here get no OnRemove; that call comes from ClearListeners.
  m_listeners.clear();
  m_animators.clear();
  // A nested destructor only queues its children. For a chain A, B, C the destructor of A releases
  // B, B queues C and returns, and the loop in A takes C next.
  if (g_tearingDown) return;
  g_tearingDown = true;
  while (!doomed.empty()) {
    tRefPtr<GuiWidget> last = std::move(doomed.back());
    // Taken off the list before the release, because that release can run a destructor which
    // appends to the same list.
    doomed.pop_back();
    last.Reset();
  }
  g_tearingDown = false;
}

// ---- properties -----------------------------------------------------------------------

float GuiWidget::GetFloatValue(const char* name, float fallback) const {
  const CSS::Var* v = m_props->FindMember(name);
  if (!v) return fallback;
  float out = fallback;
  // A value that cannot be converted yields the fallback, not whatever the attempt left in `out`.
  return v->ToFloat(out) ? out : fallback;
}

bool GuiWidget::GetBoolValue(const char* name, bool fallback) const {
  const CSS::Var* v = m_props->FindMember(name);
  if (!v) return fallback;
  bool out = fallback;
  return v->ToBool(out) ? out : fallback;
}

void GuiWidget::SetFloatValue(const char* name, float value) {
  CSS::Var* v = m_props->GetOrCreateMember(name);
  if (v) v->SetFloat(value);
}

void GuiWidget::SetBoolValue(const char* name, bool value) {
  CSS::Var* v = m_props->GetOrCreateMember(name);
  if (v) v->SetBool(value);
}

// The geometry names must stay in the table; a null name counts as not removable.
bool GuiWidget::IsRemovable(const char* name) {
  static const char* const kGeometry[] = {"xpos", "ypos", "xanchor", "yanchor", "xsize", "ysize", "scale"};
  if (!name) return false;
  for (const char* g : kGeometry)
    if (std::strcmp(g, name) == 0) return false;
  return true;
}

// ---- geometry ---------------------------------------------------------------------------

float GuiWidget::GetLeft() const {
  // "xpos" places the anchor point, not the left edge, in the parent's coordinates. With position
  // 100, size 40, scale 2 and anchor 0.5 the left edge is 100 - 2 * 40 * 0.5 = 60.
  return GetFloatValue("xpos", 0.0f) -
         GetFloatValue("scale", 1.0f) * GetFloatValue("xsize", -1.0f) * GetFloatValue("xanchor", 0.0f);
}

float GuiWidget::GetTop() const {
  return GetFloatValue("ypos", 0.0f) -
         GetFloatValue("scale", 1.0f) * GetFloatValue("ysize", -1.0f) * GetFloatValue("yanchor", 0.0f);
}

void GuiWidget::GetAnchor(float& x, float& y) const {
  x = GetFloatValue("xanchor", 0.0f);
  y = GetFloatValue("yanchor", 0.0f);
}

void GuiWidget::GetPosition(float& x, float& y) const {
  x = GetFloatValue("xpos", 0.0f);
  y = GetFloatValue("ypos", 0.0f);
}

void GuiWidget::SetPosition(float x, float y) {
  SetFloatValue("xpos", x);
  SetFloatValue("ypos", y);
}

// The product of this widget's own scale and that of each ancestor.
float GuiWidget::GetWorldScale() const {
  float s = 1.0f;
  for (const GuiWidget* w = this; w; w = w->m_parent) s *= w->GetFloatValue("scale", 1.0f);
  return s;
}

// Turns a point in the parent's coordinates into this widget's unscaled ones: with left edge 60
// and scale 2, 80 becomes 10. A scale of 0 gives infinity or no number, which Pick rejects.
void GuiWidget::ToLocal(float& x, float& y) const {
  const float s = GetFloatValue("scale", 1.0f);
  x = (x - GetLeft()) / s;
  y = (y - GetTop()) / s;
}

// The chain is gathered upwards but applied from the root down, since each ToLocal expects a point
// in its parent's coordinates. The "angle" property is not applied here, only in Pick.
void GuiWidget::WorldToLocal(float& x, float& y) const {
  std::vector<const GuiWidget*> chain;
  for (const GuiWidget* w = this; w; w = w->m_parent) chain.push_back(w);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->ToLocal(x, y);
}

// The inverse of WorldToLocal: starts at this widget and applies each level's scale and corner on
// the way to the root.
void GuiWidget::LocalToWorld(float& x, float& y) const {
  for (const GuiWidget* w = this; w; w = w->m_parent) {
    const float s = w->GetFloatValue("scale", 1.0f);
    x = w->GetLeft() + x * s;
    y = w->GetTop() + y * s;
  }
}

// Starts from the anchor in local units. The first step of LocalToWorld turns that back into
// "xpos" and "ypos", and the ancestors do the rest.
void GuiWidget::GetAnchorWorldPos(float& x, float& y) const {
  x = GetFloatValue("xanchor", 0.0f) * GetFloatValue("xsize", -1.0f);
  y = GetFloatValue("yanchor", 0.0f) * GetFloatValue("ysize", -1.0f);
  LocalToWorld(x, y);
}

void GuiWidget::GetSize(float& width, float& height) {
  width = GetXSize();
  height = GetYSize();
}
float GuiWidget::GetYSize() { return GetFloatValue("ysize", -1.0f); }
float GuiWidget::GetXSize() { return GetFloatValue("xsize", -1.0f); }
void GuiWidget::SetSize(float width, float height) {
  SetFloatValue("xsize", width);
  SetFloatValue("ysize", height);
}
// The constructor writes no "alpha", so a widget without one is opaque.
float GuiWidget::GetAlpha() { return GetFloatValue("alpha", 1.0f); }

// ---- init ---------------------------------------------------------------------------------

bool GuiWidget::Init(CSS::t_Named* properties) {
  // Given values overwrite the defaults, and names new to the table are added. Null properties
  // leave the defaults alone.
  if (properties) {
    for (const auto& [name, value] : properties->Members()) {
      CSS::Var* cell = m_props->GetOrCreateMember(name.c_str());
      if (cell) cell->Assign(value);
    }
  }
  const CSS::Var* xml = m_props->FindMember("use_xml");
  const CSS::Var* tag = m_props->FindMember("xml_tag");
  // Anything in "use_xml" other than a GuiXML gives null here, and the lookup is skipped without
  // an error.
  GuiXML* doc = xml && xml->IsExtension() ? dynamic_cast<GuiXML*>(xml->GetExtension()) : nullptr;
  const char* tagText = tag ? tag->GetCString() : nullptr;
  if (doc && tagText && doc->GetDocument()) {
    TiXmlElement* root = doc->GetDocument()->RootElement();
    // Only direct children of the root element are searched, and the first whose "image" equals
    // the tag ends the search. As this runs after the copy above, its coordinates win over "xpos"
    // and "ypos" from the caller; a missing or unreadable attribute leaves the value as it was.
    for (TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
      const char* image = e->Attribute("image");
      if (!image || std::strcmp(image, tagText) != 0) continue;
      double v = 0.0;
      if (e->QueryDoubleAttribute("x1", &v) == TIXML_SUCCESS) SetFloatValue("xpos", float(v));
      if (e->QueryDoubleAttribute("y1", &v) == TIXML_SUCCESS) SetFloatValue("ypos", float(v));
      break;
    }
  }
  return true;
}

// ---- update and draw -------------------------------------------------------------------------

void GuiWidget::Update(float timeFactor, float dt) {
  // A listener may drop the last outside reference to this widget; this one keeps it valid to the
  // end of the call.
  tRefPtr<GuiWidget> self(this);
  // Goes by index and checks the size each time, because a callback may add or remove listeners
  // and so invalidate iterators.
  for (size_t i = 0; i < m_listeners.size(); ++i) {
    tRefPtr<GuiListener> l = m_listeners[i];
    l->OnUpdate(timeFactor, dt);
  }
  if (!m_animators.empty()) {
    // Runs over a copy: animators added meanwhile start with the next update, and removing one
    // does not disturb the loop.
    const std::vector<tRefPtr<GuiAnimator>> snapshot = m_animators;
    for (const tRefPtr<GuiAnimator>& a : snapshot) {
      if (a->Update(timeFactor, dt)) continue;
      bool present = false;
      // The animator may have left the list during its own update, for instance through
      // StopAllAnimations, which makes its own announcement. Only one still found here is
      // announced, so its end is not reported twice.
      for (auto it = m_animators.begin(); it != m_animators.end(); ++it)
        if (*it == a.Get()) {
          m_animators.erase(it);
          present = true;
          break;
        }
      if (present) AnnounceAnimationEnd(a.Get());
    }
  }
  tRefPtr<GuiWidget> child = m_child;
  while (child) {
    // Fetched before the child runs: a child that detaches itself loses its sibling link, and the
    // walk would end there.
    tRefPtr<GuiWidget> next = child->m_next;
    child->Update(timeFactor, dt);
    child = std::move(next);
  }
}

// This widget's listeners hear it first, then those of its ancestors. Deliver reports this event
// as not handled, so no listener can cut the climb short.
void GuiWidget::AnnounceAnimationEnd(GuiAnimator* animator) {
  tRefPtr<GuiAnimator> hold(animator);
  for (size_t i = 0; i < m_listeners.size(); ++i) {
    tRefPtr<GuiListener> l = m_listeners[i];
    l->OnAnimationEnd(this, animator);
  }
  if (m_parent) {
    GuiEventData data;
    data.animator = animator;
    m_parent->SendEvent(GUI_ANIMATION_END, this, data);
  }
}

// x and y are the parent's top left on the screen, scale and alpha the products of the levels
// above. An early return skips the children as well.
void GuiWidget::Draw(float x, float y, float scale, float alpha) {
  if (!GetBoolValue("show", true)) return;
  const float s = scale * GetFloatValue("scale", 1.0f);
  // Written as a negated test so that it also catches a scale that is not a number.
  if (!(s > 0.0f) || !Finite(s)) return;
  const float a = alpha * GetFloatValue("alpha", 1.0f);
  // Uses the parent's scale alone, because GetLeft already contains this widget's own. With scale
  // 2 from above and a left edge of 60, the widget is drawn 120 to the right of its parent's
  // corner.
  const float left = x + GetLeft() * scale, top = y + GetTop() * scale;
  if (!Finite(left) || !Finite(top)) return;
  // "clip" on the parent only skips children that lie wholly outside its rectangle; one that
  // overlaps the edge is still drawn in full.
  if (m_parent && m_parent->GetBoolValue("clip", false)) {
    if (x + m_parent->GetXSize() * scale <= left || y + m_parent->GetYSize() * scale <= top ||
        x >= left + GetXSize() * s || y >= top + GetYSize() * s)
      return;
  }
  // Drawn before the children, so they cover it, and later siblings cover earlier ones. Pick
  // relies on the same order.
  DrawSelf(left, top, s, a);
  tRefPtr<GuiWidget> child = m_child;
  while (child) {
    tRefPtr<GuiWidget> next = child->m_next;
    child->Draw(left, top, s, a);
    child = std::move(next);
  }
}

// ---- picking --------------------------------------------------------------------------------

GuiWidget* GuiWidget::Pick(float x, float y, int32_t mode) {
  // A hidden or disabled widget takes its whole subtree out of picking.
  if (!GetBoolValue("show", true) || !GetBoolValue("enable", true)) return nullptr;
  if (const CSS::Var* angle = m_props->FindMember("angle")) {
    float degrees = 0.0f;
    angle->ToFloat(degrees);
    // Turns the point back by the widget's angle about its position, so that the test below can
    // use an upright rectangle. At 90 degrees, a point 10 to the right of the position moves to 10
    // above it. This has to happen before ToLocal, as the position is in the parent's coordinates.
    const float r = -degrees * 3.1415925f / 180.0f;
    float cx = 0.0f, cy = 0.0f;
    GetPosition(cx, cy);
    const float dx = x - cx, dy = y - cy, c = std::cos(r), sn = std::sin(r);
    x = cx + dx * c - dy * sn;
    y = cy + dx * sn + dy * c;
  }
  ToLocal(x, y);
  // A point that is not a number lies nowhere.
  if (!Finite(x) || !Finite(y)) return nullptr;
  GuiWidget* hit = nullptr;
  const float w = GetXSize(), h = GetYSize();
  if (w != -1.0f && h != -1.0f) {
    // A sized widget bounds its subtree: a child reaching outside it cannot be picked there. A
    // failed HitTest below shuts out the children in the same way.
    if (x < 0.0f || y < 0.0f || x > w || y > h) return nullptr;
    // Inside a finite rectangle, but the truncation must stay within int.
    if (std::fabs(x) >= 2147483520.0f || std::fabs(y) >= 2147483520.0f) return nullptr;
    if (!HitTest(int32_t(x), int32_t(y))) return nullptr;
    // The widget itself is only the fallback when no child answers. A mode that does not accept it
    // still lets its children be tried.
    if (mode == PICK_ANY || (mode == PICK_INPUT && IsPickable()) || (mode == PICK_WHEEL && WantsWheel()))
      hit = this;
  }
  // Does not stop at the first hit: the last sibling is drawn on top, so its result replaces the
  // earlier ones.
  for (GuiWidget* child = m_child.Get(); child; child = child->m_next.Get())
    if (GuiWidget* r = child->Pick(x, y, mode)) hit = r;
  return hit;
}

// ---- input ------------------------------------------------------------------------------------

bool GuiWidget::HandleInput(const base::InputEvent& event) {
  GuiEventData data;
  data.button = event.button;
  // The event's coordinates are passed on unchanged, whereas SetHover converts its point to local
  // ones.
  data.x = float(event.x);
  data.y = float(event.y);
  switch (event.type) {
    case base::InputEvent::MOUSE_MOVE:
      // Moves are sent only to widgets that asked through SetTrackMouse, and they never count as
      // handled.
      if (m_flags & TRACK_MOUSE) SendEvent(GUI_MOUSE_MOVE, this, data);
      return false;
    case base::InputEvent::BUTTON_DOWN:
      return SendEvent(GUI_MOUSE_DOWN, this, data);
    case base::InputEvent::BUTTON_UP:
      return SendEvent(GUI_MOUSE_UP, this, data);
    case base::InputEvent::MOUSE_WHEEL: {
      // The widget's own listeners are asked first and the first to accept ends it; otherwise the
      // event climbs from the parent.
      tRefPtr<GuiWidget> self(this);
      data.delta = event.wheelStep;
      for (size_t i = 0; i < m_listeners.size(); ++i) {
        tRefPtr<GuiListener> l = m_listeners[i];
        if (l->OnWheel(this, data.delta)) return true;
      }
      return m_parent ? m_parent->SendEvent(GUI_WHEEL, this, data) : false;
    }
    default:
      return false;
  }
}

// Sends an event only when the state changes; repeated calls with the same value just store the
// flag again.
void GuiWidget::SetHover(bool hovered, float x, float y) {
  tRefPtr<GuiWidget> self(this);
  WorldToLocal(x, y);
  GuiEventData data;
  data.x = x;
  data.y = y;
  const bool was = (m_flags & HOVERED) != 0;
  if (!hovered && was) {
    for (size_t i = 0; i < m_listeners.size(); ++i) {
      tRefPtr<GuiListener> l = m_listeners[i];
      l->OnLeave(this, x, y);
    }
    if (m_parent) m_parent->SendEvent(GUI_LEAVE, this, data);
  } else if (hovered && !was) {
    SendEvent(GUI_ENTER, this, data);
  }
  // Written after the listeners have run, which is valid only because `self` keeps the widget
  // alive.
  m_flags = hovered ? uint8_t(m_flags | HOVERED) : uint8_t(m_flags & ~HOVERED);
}

// ---- tree ----------------------------------------------------------------------------------------

bool GuiWidget::HasAncestor(const GuiWidget* widget) const {
  // Begins at the parent, so a widget is not its own ancestor.
  for (const GuiWidget* p = m_parent; p; p = p->m_parent)
    if (p == widget) return true;
  return false;
}

// Moves the widget with its subtree; a null parent detaches it. Refuses the widget itself or one
// of its descendants as parent, since that would close a loop. With the parent it already has, it
// reports success and keeps its place, whatever atFront says.
bool GuiWidget::SetParent(GuiWidget* parent, bool atFront) {
  if (parent == this) return false;
  if (parent && parent == m_parent) return true;
  // Only a widget with children can have the new parent in its subtree.
  if (parent && m_child && parent->HasAncestor(this)) return false;
  // The link about to be cut may hold the last reference. If nobody else holds the widget, a
  // detached one dies when this call returns.
  tRefPtr<GuiWidget> self(this);
  if (m_parent) {
    // Points at the reference that holds this widget, either the parent's m_child or a sibling's
    // m_next, so the first child needs no case of its own.
    tRefPtr<GuiWidget>* link = &m_parent->m_child;
    while (*link && link->Get() != this) link = &(*link)->m_next;
    if (!*link) return false;
    // The link that held this widget takes its next sibling.
    tRefPtr<GuiWidget> next = std::move(m_next);
    *link = std::move(next);
    m_parent = nullptr;
  }
  if (parent) {
    m_parent = parent;
    // The front of the list is drawn first and so lies beneath its siblings; the end lies on top.
    if (atFront) {
      m_next = std::move(parent->m_child);
      parent->m_child = this;
    } else {
      tRefPtr<GuiWidget>* link = &parent->m_child;
      while (*link) link = &(*link)->m_next;
      *link = this;
    }
  }
  return true;
}

// Swaps places with the next sibling, which brings the widget one step closer to the top: in A, B,
// C, moving B gives A, C, B. False when it is already last or has no parent.
bool GuiWidget::MoveUp() {
  if (!m_parent || !m_next) return false;
  tRefPtr<GuiWidget> self(this);
  tRefPtr<GuiWidget>* link = &m_parent->m_child;
  while (*link && link->Get() != this) link = &(*link)->m_next;
  if (!*link) return false;
  tRefPtr<GuiWidget> next = std::move(m_next);
  // The sibling's remaining chain must be taken over before its m_next is overwritten in the next
  // line, or the widgets behind it would be lost.
  m_next = std::move(next->m_next);
  next->m_next = this;
  *link = std::move(next);
  return true;
}

// Finds the previous sibling and moves that one up, which is the same swap. False for the first
// child.
bool GuiWidget::MoveDown() {
  if (!m_parent || m_parent->m_child == this) return false;
  tRefPtr<GuiWidget>* link = &m_parent->m_child;
  while (*link && (*link)->m_next.Get() != this) link = &(*link)->m_next;
  if (!*link) return false;
  return (*link)->MoveUp();
}

bool GuiWidget::RemoveAllChildren() {
  // Each detach makes the next sibling the first child. A failed one has to leave the loop, which
  // would otherwise never end. Listeners stay attached, unlike in Close.
  while (m_child)
    if (!m_child->SetParent(nullptr, true)) return false;
  return true;
}

bool GuiWidget::Close(GuiWidget* widget) {
  // A widget without a parent is left as it is, listeners included, and still reports success.
  if (!widget || !widget->m_parent) return true;
  tRefPtr<GuiWidget> hold(widget);
  // Comes before the detach, so that OnRemove is called while the subtree still hangs in its tree.
  widget->ClearListeners(widget);
  widget->SetParent(nullptr, true);
  return true;
}

void GuiWidget::Show(bool visible) {
  const CSS::Var* show = m_props->FindMember("show");
  // Returns early only for a real bool of the same value; a number or other type is replaced by a
  // bool.
  if (show && show->GetBool() == visible && show->IsBool()) return;
  SetBoolValue("show", visible);
  // A hidden widget must not remain the module's active one.
  if (!visible && (m_flags & ACTIVE)) {
    if (GuiModule* module = GetModule()) module->SetActiveWidget(nullptr);
  }
}

void GuiWidget::SetTrackMouse(bool on) {
  m_flags = on ? uint8_t(m_flags | TRACK_MOUSE) : uint8_t(m_flags & ~TRACK_MOUSE);
}

// The module is a raw pointer in the root's "module" property. The cast checks nothing, so whoever
// sets that property must store a GuiModule pointer there.
GuiModule* GuiWidget::GetModule() const {
  const GuiWidget* root = this;
  while (root->m_parent) root = root->m_parent;
  const CSS::Var* module = root->m_props->FindMember("module");
  return module ? static_cast<GuiModule*>(module->GetRawPointer()) : nullptr;
}

// ---- listeners and animators ------------------------------------------------------------------

void GuiWidget::AddListener(GuiListener* listener) {
  // No check for duplicates: a listener added twice is called twice.
  if (listener) m_listeners.emplace_back(listener);
}

void GuiWidget::AddAnimator(GuiAnimator* animator) {
  if (animator) m_animators.emplace_back(animator);
}

// True means handled and stops SendEvent. Callbacks without a result report false, so those events
// reach the listeners of each ancestor.
bool GuiWidget::Deliver(GuiListener* l, int32_t code, GuiWidget* sender, const GuiEventData& d) {
  switch (code) {
    case GUI_BUTTON:
      return l->OnButton(sender);
    case GUI_RADIO:
      l->OnRadio(sender);
      return false;
    case GUI_KEY_DOWN:
      return l->OnKeyDown(d.key, d.character);
    case GUI_KEY_UP:
      return l->OnKeyUp(d.key);
    case GUI_MOUSE_DOWN:
      return l->OnMouseButtonDown(sender, d.button, d.x, d.y);
    case GUI_MOUSE_UP:
      return l->OnMouseButtonUp(sender, d.button, d.x, d.y);
    case GUI_MOUSE_MOVE:
      l->OnMouseMove(sender, d.x, d.y);
      return false;
    case GUI_ENTER:
      l->OnEnter(sender, d.x, d.y);
      return false;
    case GUI_LEAVE:
      l->OnLeave(sender, d.x, d.y);
      return false;
    case GUI_SLIDER_CHANGING:
      l->OnSliderChanging(sender, d.value);
      return false;
    case GUI_SLIDER_CHANGED:
      l->OnSliderChanged(sender, d.value);
      return false;
    case GUI_MOVIE_FINISHED:
      l->OnMovieFinished(sender);
      return false;
    case GUI_INPUT_BEGIN:
      l->OnInputBegin(sender);
      return false;
    case GUI_INPUT_END:
      l->OnInputEnd(sender);
      return false;
    case GUI_ANIMATION_END:
      l->OnAnimationEnd(sender, d.animator);
      return false;
    case GUI_DRAG_MOVE:
      l->OnDragMove(sender, d.x, d.y);
      return false;
    case GUI_DRAG_END:
      l->OnDragEnd(sender, d.button, d.x, d.y);
      return false;
    case GUI_DRAG_CANCEL:
      l->OnDragCancel(sender);
      return false;
    case GUI_WHEEL:
      return l->OnWheel(sender, d.delta);
    case GUI_NOTIFY:
      return l->OnNotify(sender, d.notify);
    default:
      return false;
  }
}

bool GuiWidget::SendEvent(int32_t code, GuiWidget* sender, const GuiEventData& data) {
  // Up the parent chain without recursion; each level is held while its listeners run.
  tRefPtr<GuiWidget> hold(sender);
  tRefPtr<GuiWidget> at(this);
  while (at) {
    for (size_t i = 0; i < at->m_listeners.size(); ++i) {
      tRefPtr<GuiListener> l = at->m_listeners[i];
      if (Deliver(l.Get(), code, sender, data)) return true;
    }
    // The parent is read after the listeners have run, so if one of them moves this widget, the
    // event follows the new parent; if one detaches it, the climb ends.
    at = at->m_parent;
  }
  return false;
}

void GuiWidget::ClearOwnListeners(GuiWidget* root) {
  while (!m_listeners.empty()) {
    tRefPtr<GuiListener> l = std::move(m_listeners.front());
    // Removed before the callback, so OnRemove finds the list without this listener. One that a
    // callback adds is removed by the same loop. The argument is the widget whose removal began,
    // not the one the listener sat on.
    m_listeners.erase(m_listeners.begin());
    l->OnRemove(root);
  }
}

void GuiWidget::ClearListeners(GuiWidget* root) {
  // Depth first, children before their parent, without recursion.
  tRefPtr<GuiWidget> hold(this);
  std::vector<std::pair<tRefPtr<GuiWidget>, bool>> stack;
  stack.emplace_back(this, false);
  while (!stack.empty()) {
    // These names refer into the vector and are invalid after an emplace_back. That is why the
    // mark is set and the children are collected before anything is pushed.
    auto& [w, expanded] = stack.back();
    if (!expanded) {
      expanded = true;
      std::vector<tRefPtr<GuiWidget>> children;
      for (GuiWidget* c = w->m_child.Get(); c; c = c->m_next.Get()) children.emplace_back(c);
      // Pushed in reverse so that the first child comes off first: for A with children B and C the
      // order is B, C, A.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, false);
      continue;
    }
    // Taken off the stack before its callbacks, with its own reference, so it survives whatever
    // they do to the tree.
    tRefPtr<GuiWidget> done = std::move(w);
    stack.pop_back();
    done->ClearOwnListeners(root);
  }
}

void GuiWidget::StopAllAnimations(bool cancel) {
  tRefPtr<GuiWidget> self(this);
  while (!m_animators.empty()) {
    tRefPtr<GuiAnimator> a = std::move(m_animators.front());
    // Removed before Finish, so that Update, if it is running this animator, no longer finds it
    // and does not announce it again. Cancelled animators end without an announcement.
    m_animators.erase(m_animators.begin());
    a->Finish(cancel);
    if (!cancel) AnnounceAnimationEnd(a.Get());
  }
}

// Searches this widget first, then its descendants in drawing order, and returns the first that
// fits the whole query. A null query fits this widget at once.
GuiWidget* GuiWidget::FindFirst(CSS::t_Named* query) {
  std::vector<GuiWidget*> stack{this};
  while (!stack.empty()) {
    GuiWidget* w = stack.back();
    stack.pop_back();
    bool match = true;
    if (query) {
      for (const auto& [name, wanted] : query->Members()) {
        const CSS::Var* have = w->m_props->FindMember(name.c_str());
        if (have) {
          // Compared on a copy, leaving the widget's property untouched. A match needs the call to
          // succeed and the copy to read as true afterwards.
          CSS::Var compare(*have);
          if (!compare.Equal(wanted) || !compare.GetBool()) match = false;
        } else {
          // A property the widget lacks still matches a wanted nil, 0 or false: asking for "clip"
          // = false finds widgets that never set it.
          const CSS::Var& q = wanted.Target();
          const bool neutral =
              q.IsNil() || (q.IsNumber() && q.GetFloat() == 0.0f) || (q.IsBool() && !q.GetBool());
          if (!neutral) match = false;
        }
        if (!match) break;
      }
    }
    if (match) return w;
    std::vector<GuiWidget*> children;
    for (GuiWidget* c = w->m_child.Get(); c; c = c->m_next.Get()) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

// ---- creation ----------------------------------------------------------------------------------

tRefPtr<GuiWidget> CreateGuiElementFromObject(const char* type, CSS::t_Named* properties, GuiWidget* parent) {
  tRefPtr<GuiWidget> widget = GuiMain::Get().CreateWidget(type);
  if (!widget) return nullptr;
  // Joined to the tree before Init, so Init can already reach the parent. It goes to the end of
  // the children, on top of its siblings.
  if (parent) widget->SetParent(parent, false);
  if (!widget->Init(properties)) {
    // Takes a failed widget out of the parent again. Without a parent Close does nothing, and the
    // local reference releases it.
    GuiWidget::Close(widget.Get());
    return nullptr;
  }
  return widget;
}

tRefPtr<GuiWidget> CreateGuiElement(GuiWidget* parent, const std::vector<GuiPair>& pairs) {
  tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  for (const GuiPair& p : pairs) {
    // A null name ends the list, even when more pairs follow. For a repeated name the last value
    // stays.
    if (!p.name) break;
    if (CSS::Var* cell = props->GetOrCreateMember(p.name)) cell->Assign(p.value);
  }
  // The type is an ordinary property: without a string here nothing is created, and it is passed
  // on to Init with the rest.
  const CSS::Var* type = props->FindMember("type");
  const char* typeName = type ? type->GetCString() : nullptr;
  if (!typeName) return nullptr;
  return CreateGuiElementFromObject(typeName, props.Get(), parent);
}

bool CreateGuiAnimator(const char* type, CSS::t_Named* properties, GuiWidget* widget) {
  tRefPtr<GuiAnimator> animator = GuiMain::Get().CreateAnimator(type);
  if (!animator) return false;
  // Attached only after Init succeeds, so a failed animator is never updated by the widget.
  if (!animator->Init(widget, properties)) return false;
  if (widget) widget->AddAnimator(animator.Get());
  return true;
}

}  // namespace ahead
