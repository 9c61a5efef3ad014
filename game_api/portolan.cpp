/*
 * Runs a navigation puzzle: the player turns a horizon view, clicks landmarks to note their
 * bearings, then drags a ship mark over a chart until those bearings point at matching landmarks.
 * Init builds both pages and then loads the chart file, whose marks go onto the chart and, if
 * visible, onto the horizon. The listener passes frame updates and mouse input to the widget:
 * updates turn the view, presses note a landmark or pick up the mark, moves recount the agreeing
 * bearings, and a release judges that count. Horizon landmarks keep their index for good, since
 * noted bearings are stored under it. Messages run as script threads, and a "found" note coming
 * back ends the game.
 */
#include "game_api/portolan.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/trace.h"
#include "foundation/vector.h"
#include "game_api/speech.h"
#include "gui/gui_controls.h"
#include "platform/cursor_mgr.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/run/var_xml.h"

namespace gameapi {

// A landmark's type is its index in this table, and index 0 is treated specially elsewhere, so the
// order matters. The names are matched against the chart file and also form the picture file
// names. The anchor is the distance in pixels from the sprite's left edge to its reference point.
const PortolanLandmarkType PortolanLandmarkTypes[] = {
    {"mountainrange", 380.0f},  // scenery: drawn, never noted
    {"aquaduct", 135.0f}, {"castell", 111.0f}, {"cliffs", 72.0f},  {"lighthouse", 130.0f},
    {"ruine", 94.0f},     {"town", 125.0f},    {"trees", 58.0f},   {"wreckage", 88.0f},
    {nullptr, 0.0f},
};

namespace {

constexpr float kPi = 3.14159265f;
// The closing null entry is not counted, so valid types run from 0 to kTypeCount - 1.
constexpr int32_t kTypeCount = int32_t(sizeof PortolanLandmarkTypes / sizeof PortolanLandmarkTypes[0]) - 1;
// The horizon's 360° in pixels, and where a landmark is wrapped round to the other side.
constexpr float kHorizonWidth = 2559.96f;
// Half of kHorizonWidth: a landmark further off than this to one side is nearer when taken round
// the other way.
constexpr float kWrapAt = 1279.98f;
// Bearings of the mountain ranges that stand round every horizon.
constexpr float kMountainBearings[] = {0, 15, 40, 50, 290, 275, 255, 245, 229};
// How far from a landmark's reference point a click still notes it, and the band of the
// view where the landmarks stand.
constexpr float kNoteReach = 90.0f;
// Heights inside the 600-pixel view frame, measured after the click has been made local to it.
constexpr float kNoteTop = 150.0f, kNoteBottom = 450.0f;
// The ship mark's travel on the chart.
constexpr float kMarkMinX = 64.0f, kMarkMaxX = 1216.0f, kMarkMinY = 64.0f, kMarkMaxY = 656.0f;
// A bearing agrees with a chart landmark nearer than this whose direction is this close.
constexpr float kAgreeReach = 250.0f;
// This cosine corresponds to an angle of about 5.7 degrees between the noted direction and the one
// on the chart.
constexpr float kAgreeCosine = 0.995f;

// F, I, B and S each wrap a value in a Var of a fixed kind so that property lists can be written
// inline. F(600) makes a float cell out of an integer literal.
CSS::Var F(float value) {
  CSS::Var v;
  v.SetFloat(value);
  return v;
}
CSS::Var I(int32_t value) {
  CSS::Var v;
  v.SetInt(value);
  return v;
}
CSS::Var B(bool value) {
  CSS::Var v;
  v.SetBool(value);
  return v;
}
CSS::Var S(const std::string& text) {
  CSS::Var v;
  v.SetString(text.c_str());
  return v;
}

float Anchor(int32_t type) { return type >= 0 && type < kTypeCount ? PortolanLandmarkTypes[type].anchor : 0.0f; }

// Degrees into [0, 360) by whole turns.
float WrapDegrees(float degrees) {
  // fmod keeps the sign of its first operand, so -30 stays -30 and needs a turn added to become
  // 330, while 725 gives 5 directly.
  float d = std::fmod(degrees, 360.0f);
  if (d < 0.0f) d += 360.0f;
  if (d >= 360.0f) d -= 360.0f;  // a tiny negative rounds up to 360
  return d;
}

// The attribute as a finite number: leading text that scans as a number, as the chart's
// files have always been read; false when missing or no usable number.
bool FiniteAttribute(const TiXmlElement* element, const char* name, float& out, bool& present) {
  // Two results are kept apart: present tells whether the attribute exists, the return value
  // whether it is usable. On failure the output is untouched, so the caller's default survives.
  const char* text = element->Attribute(name);
  present = text != nullptr;
  if (!text) return false;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  // strtof also accepts "nan" and "inf" and gives infinity on overflow; the finite test turns all
  // of these away. Text such as "12px" is read as 12.
  if (end == text || !std::isfinite(value)) return false;
  out = value;
  return true;
}

}  // namespace

// The comparison is exact, including case. Null and unknown names both give -1, which callers test
// before indexing the table.
int32_t FindPortolanLandmarkType(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; PortolanLandmarkTypes[i].name; ++i)
    if (std::strcmp(PortolanLandmarkTypes[i].name, name) == 0) return i;
  return -1;
}

// Fills the chart from the root's child elements and skips names it does not know. Nothing is
// computed from the positions yet, because the ship may be listed after the marks. A null root
// leaves the chart as it was.
void ReadPortolanChart(const TiXmlElement* root, PortolanChart& chart) {
  if (!root) return;
  // Counts all child elements, not just marks, so a mark that follows the player element as second
  // child is reported as number 1.
  int32_t n = 0;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement(), ++n) {
    const char* name = e->Value();
    if (std::strcmp(name, "player") == 0) {
      // A missing axis keeps the chart's value silently; one that is there but unusable keeps it
      // with a warning. Marks below warn in both cases.
      for (const char* axis : {"x", "y"}) {
        float value = 0.0f;
        bool present = false;
        if (FiniteAttribute(e, axis, value, present))
          (axis[0] == 'x' ? chart.playerX : chart.playerY) = value;
        else if (present)
          base::Trace("WARNING: Portolan: the player's \"%s\" is no number; it stays %g\n", axis,
                      double(axis[0] == 'x' ? chart.playerX : chart.playerY));
      }
    } else if (std::strcmp(name, "mark") == 0) {
      const char* typeName = e->Attribute("type");
      const int32_t type = FindPortolanLandmarkType(typeName);
      if (type < 0) {
        base::Trace("WARNING: Portolan: mark %d of unknown type '%s' left out\n", n, typeName ? typeName : "");
        continue;
      }
      PortolanMark mark;
      mark.type = type;
      for (const char* axis : {"x", "y"}) {
        float value = 0.0f;
        bool present = false;
        if (FiniteAttribute(e, axis, value, present))
          (axis[0] == 'x' ? mark.x : mark.y) = value;
        else
          base::Trace("WARNING: Portolan: mark %d ('%s') has no usable \"%s\"; 0 is taken\n", n, typeName, axis);
      }
      const char* visible = e->Attribute("visible");
      // Exactly "1" counts as visible. With other text or no attribute, the landmark appears on
      // the chart but not on the horizon.
      mark.visible = visible && std::strcmp(visible, "1") == 0;
      chart.marks.push_back(mark);
    }
  }
}

// The vector runs from the ship to the landmark, and the half turn is added to the angle in
// degrees. The result is not wrapped, so 360 can occur; UpdateView copes with that. Callers must
// check for a result that is not finite.
float PortolanBearingOf(float x, float y, float playerX, float playerY) {
  return base::Vector2::Angle(base::Vector2(x - playerX, y - playerY)) * 180.0f / kPi + 180.0f;
}

// ---- the widget -------------------------------------------------------------------------------

Portolan::Portolan() = default;

Portolan::~Portolan() = default;

ahead::GuiWidget* Portolan::Create() { return new Portolan; }

// The order of the steps matters: the two Build calls create the parents that ReadChart hangs
// landmarks on, and the view can be laid out only when they all exist.
bool Portolan::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  SetBoolValue("pick", true);
  const CSS::Var* path = Properties().FindMember("path");
  const char* pathText = path ? path->GetCString() : nullptr;
  if (!pathText) base::Trace("WARNING: Portolan: no \"path\"; its pictures are looked for in the data folder\n");
  m_path = pathText ? pathText : "";
  SetTrackMouse(true);

  m_heading = 0.0f;
  m_skyAngle = 0.0f;
  m_chartShown = false;
  m_dragging = false;
  m_left = false;
  m_agreeing = 0;
  // Below any possible count, so that the first release with no agreement still brings a message.
  m_bestShown = -1;

  AddListener(new PortolanListener(this));
  BuildSeaView();
  BuildMapPage();
  ReadChart();
  // The waves draw over the landmarks' feet.
  for (ahead::tRefPtr<ahead::GuiWidget>& tile : m_ocean)
    if (tile && tile->GetParent()) tile->SetParent(tile->GetParent(), false);
  // Horizon landmarks are created hidden; this first layout shows the ones in view.
  UpdateView();
  win32dx9::GetCursorMgr().SetCursor("default");
  return true;
}

ahead::tRefPtr<ahead::GuiWidget> Portolan::MakeChild(ahead::GuiWidget* parent, const char* type,
                                                     const char* picture, std::vector<ahead::GuiPair> pairs,
                                                     float standIn) {
  // A null parent gives a null child, so when one widget fails, everything meant to hang on it is
  // skipped in turn and the build carries on.
  if (!parent) return nullptr;
  pairs.insert(pairs.begin(), {"type", S(type)});
  // The texture must stay the last pair: the retry below takes off exactly one entry and expects
  // it to be this one.
  if (picture) pairs.push_back({"texture", S(m_path + picture)});
  ahead::tRefPtr<ahead::GuiWidget> child = ahead::CreateGuiElement(parent, pairs);
  // Without a picture there is nothing to stand in for, so a failure is returned as null and the
  // callers have to test for it.
  if (child || !picture) return child;
  // The GUI has reported the picture; a clear stand-in keeps the screen playable.
  pairs.pop_back();
  pairs.push_back({"color", I(0)});
  pairs.push_back({"xsize", F(standIn)});
  pairs.push_back({"ysize", F(standIn)});
  return ahead::CreateGuiElement(parent, pairs);
}

// Sky, landmarks and waves live inside the view frame. The mask is a sibling made after it and
// carries the arrows, compass, needle and chart button.
void Portolan::BuildSeaView() {
  const float w = GetXSize(), h = GetYSize();
  m_seaView = MakeChild(this, "Frame", nullptr, {{"xsize", F(w)}, {"ysize", F(h)}});
  m_viewFrame = MakeChild(m_seaView.Get(), "Frame", nullptr,
                          {{"xsize", F(600)}, {"ysize", F(600)}, {"xpos", F(362)}, {"ypos", F(70)}, {"pick", B(true)}});
  m_sky = MakeChild(m_viewFrame.Get(), "Sprite", "SunnyBlueSky.tga", {{"xpos", F(0)}, {"ypos", F(16)}});
  ahead::tRefPtr<ahead::GuiWidget> mask =
      MakeChild(m_seaView.Get(), "Sprite", "portolan_mask.tga", {}, w > 1.0f ? w : 64.0f);
  // The arrows act while held: Turn polls their state each update, and their tags are turned down
  // by OnButton.
  m_leftArrow = MakeChild(mask.Get(), "Button", "BtnArrowLeft.tga",
                          {{"xpos", F(240)}, {"ypos", F(280)}, {"tag", I(TAG_LEFT)}});
  m_rightArrow = MakeChild(mask.Get(), "Button", "BtnArrowRight.tga",
                           {{"xpos", F(970)}, {"ypos", F(280)}, {"tag", I(TAG_RIGHT)}});
  MakeChild(mask.Get(), "Sprite", "compass.tga",
            {{"xpos", F(170)}, {"ypos", F(151)}, {"xanchor", F(0.5f)}, {"yanchor", F(0.5f)}});
  m_needle = MakeChild(
      mask.Get(), "Rotator", "Needle.tga",
      {{"xpos", F(174)}, {"ypos", F(150)}, {"xanchor", F(0.5f)}, {"yanchor", F(0.5f)}, {"angle", F(0)}});
  MakeChild(mask.Get(), "Button", "BtnMap.tga", {{"xpos", F(1020)}, {"ypos", F(20)}, {"tag", I(TAG_CHART)}});
  // Mountains are type 0 and are added before the chart file is read, so they stand on the horizon
  // even if that file is missing.
  for (float bearing : kMountainBearings) AddSeaLandmark(0, bearing);
  for (int i = 1; i <= 4; ++i) {
    char movie[64];
    std::snprintf(movie, sizeof movie, "movie/PortolanOcean%d.bik", i);
    // No xpos is given because UpdateView places the tiles. The movie path is passed as it is,
    // without the m_path prefix that pictures get.
    m_ocean[i - 1] = MakeChild(m_viewFrame.Get(), "Movie", nullptr,
                               {{"loop", I(1)}, {"movie", S(movie)}, {"ypos", F(400)}});
  }
}

// Starts hidden, matching m_chartShown being false. Landmarks become children of the chart sprite,
// while the ship mark hangs on the page beside it.
void Portolan::BuildMapPage() {
  const float w = GetXSize(), h = GetYSize();
  m_chartPage = MakeChild(this, "Frame", nullptr, {{"xsize", F(w)}, {"ysize", F(h)}, {"show", B(false)}});
  m_chartSprite = MakeChild(m_chartPage.Get(), "Sprite", "portolan_map.tga",
                            {{"xpos", F(0)}, {"ypos", F(0)}, {"pick", B(true)}}, w > 1.0f ? w : 64.0f);
  MakeChild(m_chartPage.Get(), "Button", "BtnGlass.tga", {{"xpos", F(1020)}, {"ypos", F(20)}, {"tag", I(TAG_SEA)}});
  // The mark starts in the middle of the page, not at the position read from the chart file; that
  // one is used for computing bearings.
  m_shipFrame = MakeChild(m_chartPage.Get(), "Frame", nullptr,
                          {{"xpos", F(w * 0.5f)},
                           {"ypos", F(h * 0.5f)},
                           {"xsize", F(63)},
                           {"ysize", F(63)},
                           {"xanchor", F(0.5f)},
                           {"yanchor", F(0.5f)},
                           {"pick", B(true)},
                           {"scale", F(0.75f)}});
  MakeChild(m_shipFrame.Get(), "Sprite", "PlayerMark.tga",
            {{"xpos", F(31.5f)}, {"ypos", F(31.5f)}, {"xanchor", F(0.5f)}, {"yanchor", F(0.5f)}, {"scale", F(0.75f)}});
}

// Each known mark goes onto the chart, the visible ones onto the horizon as well. A file that
// cannot be read leaves the mountains as the only landmarks.
void Portolan::ReadChart() {
  TiXmlDocument document;
  if (!CSS::LoadXmlFile(document, kDataFile)) {
    base::Trace("WARNING: Portolan: cannot read \"%s\"; the chart has no landmarks\n", kDataFile);
    return;
  }
  PortolanChart chart;
  ReadPortolanChart(document.RootElement(), chart);
  m_playerX = chart.playerX;
  m_playerY = chart.playerY;
  // Bearings only once the whole file is read: a mark may come before the ship.
  for (const PortolanMark& mark : chart.marks) {
    AddMapLandmark(mark.x, mark.y, mark.type);
    if (!mark.visible) continue;
    const float bearing = PortolanBearingOf(mark.x, mark.y, m_playerX, m_playerY);
    if (!std::isfinite(bearing)) {
      base::Trace("WARNING: Portolan: a '%s' lies too far off for a bearing; it stays off the horizon\n",
                  PortolanLandmarkTypes[mark.type].name);
      // By now the mark is already on the chart page; just its place on the horizon is skipped.
      continue;
    }
    AddSeaLandmark(mark.type, bearing);
  }
}

void Portolan::AddSeaLandmark(int32_t type, float bearing) {
  if (type < 0 || type >= kTypeCount) return;
  const std::string picture = std::string(PortolanLandmarkTypes[type].name) + "_glass.tga";
  ahead::tRefPtr<ahead::GuiWidget> sprite = MakeChild(m_viewFrame.Get(), "Sprite", picture.c_str(), {{"show", B(false)}});
  // No entry is stored without a sprite. UpdateView and OnPress rely on this and use the sprite
  // without a null test.
  if (!sprite) return;
  PortolanLandmark landmark;
  landmark.type = type;
  landmark.bearing = bearing;
  // The size is known only once the sprite exists, so the height is set afterwards. The foot rests
  // at y = 420: a picture 130 high gets ypos 290, and its lowest 20 pixels reach below the waves'
  // top edge at 400.
  sprite->GetSize(landmark.width, landmark.height);
  sprite->SetFloatValue("ypos", 420.0f - landmark.height);
  landmark.sprite = sprite;
  m_landmarks.push_back(landmark);
}

// The "loc" property holds the type and marks the sprite as a landmark; DragMark picks out the
// chart's children by it. The chart sprite sits at 0, 0 of the page, so these positions compare
// directly with the ship mark's.
void Portolan::AddMapLandmark(float x, float y, int32_t type) {
  if (type < 0 || type >= kTypeCount) return;
  const std::string picture = std::string(PortolanLandmarkTypes[type].name) + "_map.tga";
  MakeChild(m_chartSprite.Get(), "Sprite", picture.c_str(),
            {{"xpos", F(x)},
             {"ypos", F(y)},
             {"xanchor", F(0.5f)},
             {"yanchor", F(0.5f)},
             {"scale", F(0.5f)},
             {"loc", I(type)}});
}

// Sets the view from outside; -90 becomes 270. Values that are not finite are refused, and the
// sky's own angle is not changed.
void Portolan::SetHeading(float degrees) {
  if (!std::isfinite(degrees)) return;
  m_heading = WrapDegrees(degrees);
  UpdateView();
}

// The arrows are kept as plain widgets, so the cast is needed to read the state. A missing arrow
// or another kind of widget counts as not held.
bool Portolan::IsHeld(ahead::GuiWidget* arrow) const {
  auto* button = dynamic_cast<ahead::GuiButton*>(arrow);
  return button && button->GetState() == ahead::GuiButton::PRESSED;
}

void Portolan::Turn(float dt) {
  // Heading and sky angle accumulate from frame to frame, so a single bad time step would spoil
  // them for good.
  if (!std::isfinite(dt)) return;
  // With both arrows held, left wins.
  const float direction = IsHeld(m_leftArrow.Get()) ? -1.0f : IsHeld(m_rightArrow.Get()) ? 1.0f : 0.0f;
  if (direction != 0.0f) {
    const float delta = dt * kTurnSpeed * direction;
    m_heading = WrapDegrees(m_heading + delta);
    m_skyAngle += delta;
    UpdateView();
  }
  // The sky drifts even when nobody turns, so this runs on each update; it also wraps the turn
  // added above.
  m_skyAngle = WrapDegrees(m_skyAngle + dt * kSkyDrift);
  // A full turn moves the sky by 1067 pixels but the sea by 2560, so the sky appears further away.
  // At 90 degrees it stands at about -267.
  if (m_sky) m_sky->SetFloatValue("xpos", m_skyAngle * -1067.0f / 360.0f);
}

void Portolan::UpdateView() {
  // The needle turns against the heading so that it keeps its direction while the view rotates:
  // heading 90 gives 270.
  if (m_needle) m_needle->SetFloatValue("angle", 360.0f - m_heading);
  const float x = m_heading * -2560.0f / 360.0f;
  // Tile 4 starts at X, each earlier tile 640 further right.
  for (int i = 0; i < 4; ++i) {
    float tileX = x + 640.0f * float(3 - i);
    // Tiles that have left on the left side come back on the right. At heading 270 the last tile
    // would stand at -1920 and moves to 640, while the first stands at 0 and fills the view.
    if (tileX < -1280.0f) tileX += 2560.0f;
    if (m_ocean[i]) m_ocean[i]->SetFloatValue("xpos", tileX);
  }
  for (PortolanLandmark& landmark : m_landmarks) {
    // When bearing and heading are equal, the reference point falls on x = 300, the middle of the
    // view. A lighthouse with anchor 130 then gets xpos 170.
    float lx = landmark.bearing * kPixelsPerDegree + 300.0f - Anchor(landmark.type) - m_heading * kPixelsPerDegree;
    // Seen from heading 350, bearing 10 first comes out 340 degrees to the left; adding one
    // horizon width puts it 20 degrees to the right.
    if (lx < -kWrapAt) lx += kHorizonWidth;
    // Bearing 360 (a mark due north) stands where bearing 0 does.
    if (lx > kWrapAt) lx -= kHorizonWidth;
    // The negated comparison also hides a landmark whose position is NaN. The shown state set here
    // decides in OnPress whether a landmark can be clicked.
    if (!(lx <= 900.0f) || lx < -2.0f * landmark.width) {
      landmark.sprite->Show(false);
    } else {
      landmark.sprite->Show(true);
      landmark.sprite->SetFloatValue("xpos", lx);
    }
  }
}

// Exactly one of the two pages is visible, and m_chartShown tells OnPress which of the two
// meanings a press has.
void Portolan::ShowChart(bool chart) {
  m_chartShown = chart;
  if (m_seaView) m_seaView->Show(!chart);
  if (m_chartPage) m_chartPage->Show(chart);
}

// On the chart, a press picks up the ship mark and is consumed wherever it lands. On the sea view
// it may note landmarks and returns false in all cases.
bool Portolan::OnPress(ahead::GuiWidget* widget, float x, float y) {
  if (m_chartShown) {
    if (widget && widget == m_shipFrame.Get()) {
      m_dragging = true;
      // Moves reach the pressed widget only: the mark passes them up to this screen.
      m_shipFrame->SetTrackMouse(true);
      SetTrackMouse(true);
      m_shipFrame->SetFloatValue("scale", 1.0f);
    }
    return true;
  }
  if (!widget || widget != m_viewFrame.Get()) return false;
  // Rewrites x and y in place, so everything below works in coordinates of the view frame.
  m_viewFrame->WorldToLocal(x, y);
  if (!(y > kNoteTop && y < kNoteBottom)) return false;
  // Noting may call scripts: the landmarks are gathered first.
  std::vector<size_t> hit;
  for (size_t i = 0; i < m_landmarks.size(); ++i) {
    const PortolanLandmark& landmark = m_landmarks[i];
    // Scenery and landmarks turned out of view cannot be noted.
    if (landmark.type == 0 || !landmark.sprite->GetBoolValue("show", true)) continue;
    // Measures from the reference point, not the sprite's edge. A lighthouse at xpos 170 has it at
    // 300, so a click at 380 counts and one at 395 does not. Overlapping landmarks can both be
    // hit.
    if (std::fabs(landmark.sprite->GetFloatValue("xpos", 0.0f) + Anchor(landmark.type) - x) < kNoteReach)
      hit.push_back(i);
  }
  for (size_t i : hit) NoteLandmark(i);
  return false;
}

void Portolan::NoteLandmark(size_t index) {
  if (index >= m_landmarks.size() || m_landmarks[index].type == 0) return;
  // A second click on the same landmark brings a message but no second pointer or entry.
  if (m_bearings.count(index)) {
    ShowMessage("menu_portolan_landmark_noted", "menu_portolan_continue");
    return;
  }
  const PortolanLandmark& landmark = m_landmarks[index];
  // The half turn matches the one in PortolanBearingOf. Bearing 90 gives 270 degrees here, so the
  // direction is (1, 0), to the right on the chart. It has length 1, which DragMark needs to read
  // its product as a cosine.
  const float theta = (landmark.bearing + 180.0f) * kPi / 180.0f;
  PortolanBearing bearing;
  bearing.location = landmark.type;
  bearing.directionX = -std::sin(theta);
  bearing.directionY = std::cos(theta);
  if (m_shipFrame) {
    float fw = 0.0f, fh = 0.0f;
    m_shipFrame->GetSize(fw, fh);
    // The pointer is anchored at its lower end in the middle of the ship frame, so it swings round
    // the ship. As a child of the frame it moves along with the mark.
    bearing.pointer = MakeChild(m_shipFrame.Get(), "Rotator", "pointer.tga",
                                {{"xanchor", F(0.5f)},
                                 {"yanchor", F(1.0f)},
                                 {"xpos", F(fw * 0.5f)},
                                 {"ypos", F(fh * 0.5f)},
                                 {"angle", F(landmark.bearing)},
                                 {"alpha", F(0.5f)}});
    // Each goes one place back, so the ship mark stays on top.
    if (bearing.pointer) bearing.pointer->MoveDown();
    const std::string icon = std::string(PortolanLandmarkTypes[landmark.type].name) + "_map.tga";
    ahead::tRefPtr<ahead::GuiWidget> sprite = MakeChild(m_shipFrame.Get(), "Sprite", icon.c_str(),
                                                        {{"xanchor", F(0.5f)},
                                                         {"yanchor", F(0.5f)},
                                                         {"xpos", F(31.0f - 38.0f * std::sin(theta))},
                                                         {"ypos", F(31.0f + 38.0f * std::cos(theta))},
                                                         {"scale", F(0.4f)}});
    if (sprite) sprite->MoveDown();
  }
  // Stored before the message starts its script, so the landmark already counts as noted by then.
  // The entry is made even if its pointer could not be created.
  m_bearings[index] = bearing;
  ShowMessage("menu_portolan_landmark_found", "menu_portolan_continue");
}

// Moves the ship mark with the mouse and recounts from scratch how many noted bearings agree with
// the chart at the new place.
void Portolan::DragMark(float x, float y) {
  if (!m_dragging || !m_chartPage || !m_shipFrame) return;
  m_chartPage->WorldToLocal(x, y);
  // Keeps the mark on the chart: 40 becomes 64 and 1300 becomes 1216. NaN fails the first
  // comparison and falls to the minimum.
  x = x > kMarkMinX ? (x < kMarkMaxX ? x : kMarkMaxX) : kMarkMinX;
  y = y > kMarkMinY ? (y < kMarkMaxY ? y : kMarkMaxY) : kMarkMinY;
  m_shipFrame->SetPosition(x, y);

  std::vector<ahead::GuiWidget*> marks;
  // Each landmark goes back to its normal size before the recount, so one that agreed at the
  // previous place does not stay enlarged.
  for (ahead::GuiWidget* c = m_chartSprite ? m_chartSprite->GetFirstChild() : nullptr; c; c = c->GetNext())
    if (c->Properties().FindMember("loc")) {
      c->SetFloatValue("scale", 0.5f);
      marks.push_back(c);
    }
  m_agreeing = 0;
  for (auto& [index, bearing] : m_bearings) {
    bool agreed = false;
    for (ahead::GuiWidget* mark : marks) {
      if (mark->Properties().FindMember("loc")->GetInt() != bearing.location) continue;
      const float lx = mark->GetFloatValue("xpos", 0.0f) - x, ly = mark->GetFloatValue("ypos", 0.0f) - y;
      const float d = std::sqrt(lx * lx + ly * ly);
      // The cosine of the angle between the noted direction and the way to this landmark. For
      // direction (1, 0), an offset of (100, 5) gives 0.9988 and agrees, (100, 12) gives 0.9929
      // and does not. Distance zero counts as agreement and avoids the division.
      const float agreement =
          d == 0.0f ? 1.0f : d < kAgreeReach ? (lx * bearing.directionX + ly * bearing.directionY) / d : 0.0f;
      if (agreement > kAgreeCosine) {
        mark->SetFloatValue("scale", 0.8f);
        agreed = true;
        ++m_agreeing;
        // A bearing adds at most one to the count, however many landmarks of its type lie in line.
        break;
      }
    }
    if (bearing.pointer) bearing.pointer->SetFloatValue("alpha", agreed ? 1.0f : 0.5f);
  }
}

void Portolan::ReleaseMark() {
  // A release anywhere else (the sea view's clicks) is no verdict on the ship's place.
  if (!m_dragging) return;
  m_dragging = false;
  if (m_shipFrame) {
    m_shipFrame->SetFloatValue("scale", 0.75f);
    m_shipFrame->SetTrackMouse(false);
  }
  // The count comes from the latest DragMark, so picking the mark up and letting go without a move
  // judges the earlier count again.
  const int32_t c = m_agreeing;
  // A message appears only when the count beats the best one reported. Releases with 2, 1, 2 and 3
  // agreeing bring messages for the first and the last.
  if (c <= m_bestShown) return;
  m_bestShown = c;
  switch (c) {
    case 0:
      // Tells apart a player who has noted nothing yet from one whose bearings do not fit here.
      ShowMessage(m_bearings.empty() ? "menu_portolan_landmark_none" : "menu_portolan_landmark_hit", "continue");
      break;
    case 1:
      ShowMessage("menu_portolan_landmark_1", "continue");
      break;
    case 2:
      ShowMessage("menu_portolan_landmark_2", "continue");
      break;
    case 3:
      ShowMessage("menu_portolan_landmark_3", "continue");
      break;
    case 4:
      // The "found" note is what ends the game: when it comes back through OnNotify, Leave(true)
      // is called.
      ShowMessage("menu_portolan_landmark_4", "found");
      break;
    default:
      break;
  }
}

// Starts the script's ShowMessage on a thread of its own and plays the speech for the same key.
// The widget is passed along with the note, so the script has both the receiver and the data for
// an answer.
void Portolan::ShowMessage(const char* textKey, const char* note) {
  ahead::tRefPtr<CSS::t_Named> data(new CSS::t_Named);
  if (CSS::Var* cell = data->GetOrCreateMember("note")) cell->SetString(note);
  CSS::Var args[3];
  args[0].SetExtension(this);
  args[1].SetString(textKey);
  args[2].SetExtension(data.Get());
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start("minigame", "ShowMessage", false, args, 3);
  PlaySpeechOnly(kSpeaker, textKey);
}

void Portolan::Leave(bool found) {
  // The game ends once, however often the script answers "found".
  if (m_left) return;
  m_left = true;
  // Tracking and dragging are switched off before the closing script starts, so later mouse moves
  // cannot shift the mark or change the count.
  SetTrackMouse(false);
  if (m_shipFrame) m_shipFrame->SetTrackMouse(false);
  m_dragging = false;
  CSS::Var arg = B(found);
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start("portolan", "Leave", false, &arg, 1);
}

// ---- the listener -------------------------------------------------------------------------------

bool PortolanListener::OnUpdate(float timeFactor, float dt) {
  // Turning uses dt alone; the time factor is not applied.
  m_chart->Turn(dt);
  return false;
}

// The button number is not looked at, so each mouse button notes landmarks and drags alike.
bool PortolanListener::OnMouseButtonDown(ahead::GuiWidget* sender, int button, float x, float y) {
  return m_chart->OnPress(sender, x, y);
}

bool PortolanListener::OnMouseButtonUp(ahead::GuiWidget* sender, int button, float x, float y) {
  m_chart->ReleaseMark();
  return true;
}

bool PortolanListener::OnButton(ahead::GuiWidget* sender) {
  const CSS::Var* tag = sender ? sender->Properties().FindMember("tag") : nullptr;
  int32_t value = 0;
  if (!tag || !tag->ToInt(value)) return false;
  // The arrows carry tags too, and these must fall through unhandled, since turning is driven by
  // polling their state.
  if (value != Portolan::TAG_CHART && value != Portolan::TAG_SEA) return false;
  m_chart->ShowChart(value == Portolan::TAG_CHART);
  return true;
}

bool PortolanListener::OnMouseMove(ahead::GuiWidget* sender, float x, float y) {
  // Called for each move; DragMark itself ignores those made while the mark is not held.
  m_chart->DragMark(x, y);
  return false;
}

bool PortolanListener::OnNotify(ahead::GuiWidget* sender, CSS::t_Named* data) {
  const CSS::Var* note = data ? data->FindMember("note") : nullptr;
  const char* text = note ? note->GetCString() : nullptr;
  // Other notes, such as "continue", are accepted without any effect.
  if (text && std::strcmp(text, "found") == 0) m_chart->Leave(true);
  return true;
}

}  // namespace gameapi
