/*
 * Previews one particle definition: keys, mouse and file list change the view fields, the path or
 * the instances, and the next draw shows the result. LoadParticle clears what plays and then
 * loads, while ReloadIfChanged loads first and clears only on success, so a half-written file does
 * not stop the playback. Both record a failure in m_loadFailed and m_failedStamp, which keeps
 * Update from retrying an unchanged file on every frame. The camera is never moved directly;
 * Reposition rebuilds it from yaw, pitch, height and distance.
 */
#include "editor/particle_test.h"

#include <cmath>
#include <cstring>

#include "editor/orbit_view.h"
#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/vector.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr uint8_t kShiftLeft = 0x2A, kShiftRight = 0x36;
constexpr uint8_t kArrowLeft = 203, kArrowRight = 205;
constexpr uint32_t kBackground = 0xFF28283Cu;

}  // namespace

// The viewer's keys, one row each: scan code, the name the guide gives it, the effect.
const cl_ParticleTest::ViewKey cl_ParticleTest::kViewKeys[] = {
    {0x01, "Escape", [](cl_ParticleTest& v) { v.Close(); }},
    {0x02, "1", [](cl_ParticleTest& v) { v.yaw = base::WrapAngle(kPi); }},
    {0x03, "2", [](cl_ParticleTest& v) { v.pitch = -kHalfPi; }},
    {0x04, "3",
     [](cl_ParticleTest& v) {
       v.pitch = kHalfPi;
       v.yaw = base::WrapAngle(v.yaw);
     }},
    {0x05, "4", [](cl_ParticleTest& v) { v.yaw = kHalfPi; }},
    {0x06, "5", [](cl_ParticleTest& v) { v.yaw = -kHalfPi; }},
    {0x07, "6",
     [](cl_ParticleTest& v) {
       // The pointer's x over the screen's height, as the key always had it.
       const int32_t h = base::cl_System::GetScreenHeight();
       // Pointer x 540 on a screen 1080 high gives -kPi / 2. On a wide screen the result can pass
       // -kPi (x 1620 gives -1.5 kPi); Update wraps yaw when Shift is not held. A height of 0
       // leaves yaw alone instead of dividing by it.
       if (h > 0) v.yaw = -kPi * (float(base::cl_System::GetMouseX()) / float(h));
       v.pitch = -0.248f;
       v.height = 175.0f;
       v.distance = 600.0f;
     }},
    {0x0B, "0", [](cl_ParticleTest& v) { v.yaw = 0.0f; }},
    {0x0E, "Backspace", [](cl_ParticleTest& v) { v.ResetView(); }},
    {0x13, "R", [](cl_ParticleTest& v) { v.ResetView(); }},
    {0x1E, "A", [](cl_ParticleTest& v) { v.AddInstance(); }},
    {0x26, "L", [](cl_ParticleTest& v) { v.unlit = v.unlit ? 0 : 1; }},
};

// ---- side panel ----

cl_ParticleHelperPanel::cl_ParticleHelperPanel(cl_ParticleTest* owner) : m_owner(owner) {
  LoadChildren(editor::kGuiFile, "ParticleTestHelperPanel");
  FillFileList();
  // The list must be filled before a row can be selected. This is the file of kStartFile, which
  // the viewer has loaded before it creates the panel.
  if (base::cl_Window* list = FindByName("ParticleList")) list->SelectByLabel("Test.xml", true);
}

void cl_ParticleHelperPanel::FillFileList() {
  base::Variant list;
  cl_ParticleChooserPanel::ListParticleFiles(list);
  cl_ParticleChooserPanel::ShowList(FindByName("ParticleList"), list);
}

bool cl_ParticleHelperPanel::HandleEvent(const base::InputEvent& event) {
  if (base::cl_Window::HandleEvent(event)) return true;
  // Mouse events the base class did not take are still claimed when they hit the first child, so a
  // drag over the panel does not turn the camera behind it. Key events are let through, which
  // keeps the view keys working wherever the pointer is.
  base::cl_Window* first = m_children.empty() ? nullptr : m_children.front();
  if (!first || event.type == base::InputEvent::KEY_DOWN || event.type == base::InputEvent::KEY_UP)
    return false;
  return first->HitTest(event);
}

bool cl_ParticleHelperPanel::OnEvent(base::Variant& event) {
  base::String control;
  if (std::strcmp(base::EventName(event), "SelectionChanged") != 0 ||
      !event.GetAttributeString("ctrl_label", control) || control != "ParticleList")
    return false;
  base::cl_Window* list = FindByName("ParticleList");
  // Translates the list's event into the viewer's own "ParticleSelected". Only the bare label is
  // passed on; the viewer puts the folder in front.
  base::Variant selected;
  selected.SetElement("ParticleSelected");
  selected.Attribute("ParticleFile")->SetString(list ? list->GetSelectedLabel().CStr() : "");
  if (m_owner) m_owner->OnEvent(selected);
  return true;
}

// ---- viewer ----

cl_ParticleTest::cl_ParticleTest() {
  m_label = "ParticleTest";
  m_camera.zNear = 20.0f;
  m_camera.zFar = 5000000.0f;
  m_camera.SetViewport(0.0f, 0.0f, float(editor::ViewScreenWidth()), float(editor::ViewScreenHeight()));
  // Set before the load because AddInstance, ResetView and ReloadIfChanged all work from this
  // member.
  m_currentPath = kStartFile;
  SetViewDefaults();
  LoadParticle(m_currentPath.CStr());
  m_helper = new cl_ParticleHelperPanel(this);
  AddChild(m_helper);
  BuildCamera();
}

cl_ParticleTest::~cl_ParticleTest() { ClearInstances(); }

void cl_ParticleTest::SetViewDefaults() {
  yaw = pitch = height = 0.0f;
  distance = 600.0f;
  lightPitch = 0.0f;
  lightYaw = kPi;
  unlit = 0;
}

// m_instances holds owning pointers, and this is where they are deleted; emptying the vector any
// other way would leak the systems.
void cl_ParticleTest::ClearInstances() {
  for (gfx::cl_ParticleSystem* s : m_instances) {
    s->Clear();
    delete s;
  }
  m_instances.clear();
}

void cl_ParticleTest::AddInstance() {
  // From the template the last load left; none after a failed load.
  gfx::cl_ParticleSystem* s = gfx::GetParticleTemplateManager().Instantiate(m_currentPath.CStr(), false);
  if (!s) return;
  s->position = base::Vector3();
  m_instances.push_back(s);
}

// Does not store the path. The caller sets m_currentPath first, or "A" and the reload check would
// go on with the previous file.
void cl_ParticleTest::LoadParticle(const char* path) {
  ClearInstances();
  gfx::cl_ParticleSystem* fresh = cl_ParticleChooserPanel::LoadFresh(path, false);
  m_loadFailed = !fresh;
  if (!fresh) {
    base::Trace("editor: particle file %s does not load", path ? path : "");
    m_failedStamp = cl_ParticleChooserPanel::StampOf(path);
    gfx::ClearParticleTemplates();  // "A" adds nothing until a file loads
    return;
  }
  fresh->position = base::Vector3();
  m_instances.push_back(fresh);
}

// Besides the view, this restarts the effect: instances added with "A" go, and a single fresh one
// remains if the file loads.
void cl_ParticleTest::ResetView() {
  SetViewDefaults();
  LoadParticle(m_currentPath.CStr());
}

// Called from Update, so the usual case must be cheap: an instance that is up to date returns at
// once. The front one can speak for the rest, since a load of another file clears the whole list.
void cl_ParticleTest::ReloadIfChanged() {
  const char* path = m_currentPath.CStr();
  if (!m_instances.empty() && !m_instances.front()->IsOutdated()) return;
  // Read before the load, so that a file written again while it is being read no longer matches
  // the stored stamp and gets another try.
  const cl_ParticleChooserPanel::FileStamp stamp = cl_ParticleChooserPanel::StampOf(path);
  // An empty view watches its file; a failure is tried again only once the file moves.
  if (m_loadFailed && stamp == m_failedStamp) return;
  // An empty list without a failure was emptied on purpose through ClearInstances and stays empty.
  if (m_instances.empty() && !m_loadFailed) return;
  gfx::cl_ParticleSystem* fresh = cl_ParticleChooserPanel::LoadFresh(path, false);
  if (!fresh) {
    base::Trace("editor: particle file %s does not load; what plays stays", path);
    m_loadFailed = true;
    m_failedStamp = stamp;
    return;
  }
  m_loadFailed = false;
  // The old instances go only now that a replacement is in hand. However many were playing, one
  // takes their place.
  ClearInstances();
  fresh->position = base::Vector3();
  m_instances.push_back(fresh);
}

// Callers without an event at hand, such as Update and Reposition, pass 0 and rely on the tracked
// flag and the polled keys.
bool cl_ParticleTest::IsShiftHeld(uint16_t modifiers) const {
  return m_shift || (modifiers & base::InputEvent::SHIFT) || base::cl_System::IsKeyDown(kShiftLeft) ||
         base::cl_System::IsKeyDown(kShiftRight);
}

void cl_ParticleTest::Update(float dt) {
  const bool left = base::cl_System::IsKeyDown(kArrowLeft), right = base::cl_System::IsKeyDown(kArrowRight);
  // A reference, so the same steps turn either the light or the camera. The angle changes by one
  // radian per unit of dt, and holding both arrows cancels out.
  float& angle = IsShiftHeld(0) ? lightYaw : yaw;
  if (left) angle += dt;
  if (right) angle -= dt;
  angle = base::WrapAngle(angle);
  for (gfx::cl_ParticleSystem* s : m_instances) s->Update(dt);
  ReloadIfChanged();
  cl_EditorPanel::Update(dt);
}

bool cl_ParticleTest::HandleEvent(const base::InputEvent& event) {
  // The side panel gets each event first; whatever it leaves is consumed here, as every branch
  // below returns true.
  if (DispatchToChildren(event)) return true;
  switch (event.type) {
    case base::InputEvent::KEY_DOWN:
      if (event.key == kShiftLeft || event.key == kShiftRight) m_shift = true;
      for (const ViewKey& k : kViewKeys)
        if (k.scan == event.key) k.apply(*this);
      return true;
    case base::InputEvent::KEY_UP:
      if (event.key == kShiftLeft || event.key == kShiftRight) m_shift = false;
      return true;
    case base::InputEvent::BUTTON_DOWN:
    case base::InputEvent::BUTTON_UP:
      // m_buttons has three entries, so events of further buttons are dropped.
      if (event.button < 3) m_buttons[event.button] = event.type == base::InputEvent::BUTTON_DOWN;
      return true;
    case base::InputEvent::MOUSE_MOVE: {
      const float dx = float(event.dx), dy = float(event.dy);
      auto down = [&](int b) { return m_buttons[b] || base::cl_System::IsButtonDown(b); };
      // Shift is tested before Control, so with both held the drag turns the light. A move of 100
      // pixels turns an angle by 0.1 radian.
      if (down(0)) {
        if (event.modifiers & base::InputEvent::SHIFT) {
          lightYaw = base::WrapAngle(lightYaw + dx * 0.001f);
          lightPitch = base::WrapAngle(lightPitch + dy * 0.001f);
        } else if (event.modifiers & base::InputEvent::CONTROL) {
          distance -= dy;
        } else {
          yaw = base::WrapAngle(yaw + dx * 0.001f);
          pitch = base::WrapAngle(pitch + dy * 0.001f);
        }
      }
      if (down(1)) {
        height += dy * 0.1f;
        pitch = base::WrapAngle(pitch);
      }
      if (down(2)) distance -= dy;
      // Applied after both ways of zooming: from distance 600 a move of dy = 700 would give -100
      // and put the eye beyond the centre, so it stops at 1.
      distance = std::max(distance, kMinDistance);
      return true;
    }
    default:
      return true;
  }
}

bool cl_ParticleTest::OnEvent(base::Variant& event) {
  base::String file;
  if (std::strcmp(base::EventName(event), "ParticleSelected") == 0 &&
      event.GetAttributeString("ParticleFile", file)) {
    m_currentPath = (std::string(cl_ParticleChooserPanel::kFolder) + "/" + file.CStr()).c_str();
    LoadParticle(m_currentPath.CStr());
  }
  return true;
}

void cl_ParticleTest::BuildCamera() { editor::PlaceOrbitCamera(m_camera, yaw, pitch, height, distance); }

void cl_ParticleTest::Reposition(float px, float py) {
  // The background is a flat rectangle and has to be drawn in 2D mode before anything in 3D, or it
  // would cover the scene.
  grSet2DMode();
  grDrawFilledRect(0.0f, 0.0f, float(editor::ViewScreenWidth()), float(editor::ViewScreenHeight()),
                   kBackground);
  grSet3DMode();
  BuildCamera();
  grSetCamera(&m_camera);
  grResetLights();
  grSetClampLightSize(0.0f, 10000.0f);
  if (!unlit) {
    grSetAmbient(0xFF323250u);
    // With the default pitch 0 and yaw kPi, (0, 0, -1) turns into (0, 0, 1). The guide lines below
    // use d * -150, the side the light comes from, here (0, 0, -150).
    const base::Vector3 d = editor::RotateXThenY({0.0f, 0.0f, -1.0f}, lightPitch, lightYaw);
    grAddDirectionalLight(d, 0xFFC8C88Cu);
    if (IsShiftHeld(0)) {
      const base::Vector3 flat = base::Vector3(d.x, 0.0f, d.z).Normalized();
      const base::Vector3 o;
      grDrawLine3D(o, d * -150.0f, 0xFFFFFF00u);
      grDrawLine3D(o, flat * -150.0f, 0xFF646400u);
      grDrawLine3D(d * -150.0f, flat * -150.0f, 0xFF646400u);
      // Circle of radius 150 on the ground: 200 steps of 0.03141593 add up to one full turn of 2
      // pi, and the start point matches angle 0.
      base::Vector3 prev(0.0f, 0.0f, -150.0f);
      for (int i = 1; i <= 200; ++i) {
        const float a = 0.03141593f * float(i);
        const base::Vector3 next(-150.0f * std::sin(a), 0.0f, -150.0f * std::cos(a));
        grDrawLine3D(prev, next, 0xFF646400u);
        prev = next;
      }
    }
  } else {
    // Full white ambient shows the colours unshaded; the black directional light adds nothing to
    // them.
    grSetAmbient(0xFFFFFFFFu);
    grAddDirectionalLight({0.0f, 0.0f, -1.0f}, 0xFF000000u);
  }
  editor::DrawGroundGrid();
  m_origin.DrawGizmo();
  for (gfx::cl_ParticleSystem* s : m_instances) s->Render();
  // Hiding the tool takes away only its panel; the effect, grid and gizmo are still drawn.
  if (!HasFlag(HIDDEN)) {
    UpdateRect(px, py);
    DrawChildren(px, py);
  }
}
