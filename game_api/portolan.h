#pragma once
// The sea chart ("Portolan"): the player looks round a 360° horizon from the ship,
// notes the bearing of a landmark by clicking it, and on the chart drags the ship mark
// until four noted bearings agree; the game's script is then told. The landmarks come
// from "xml/portolan.xml"; the messages and the end are left to the script modules
// "minigame" and "portolan".

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "gui/gui_listener.h"
#include "gui/gui_widget.h"

class TiXmlElement;

namespace gameapi {

// A landmark type: its name (the pictures "<name>_glass.tga" and "<name>_map.tga") and
// the x offset of its reference point inside its sea picture. A null name ends the table.
struct PortolanLandmarkType {
  const char* name;
  float anchor;
};
extern const PortolanLandmarkType PortolanLandmarkTypes[];
// The type index of a name, -1 for a name not in the table.
int32_t FindPortolanLandmarkType(const char* name);

// What "xml/portolan.xml" holds: the ship's true position and the marks in file order.
struct PortolanMark {
  float x = 0.0f, y = 0.0f;
  int32_t type = 0;
  bool visible = false;
};
struct PortolanChart {
  float playerX = 0.0f, playerY = 0.0f;
  std::vector<PortolanMark> marks;
};
// Reads the children of the document's root. A mark of an unknown type or none is left
// out, and a position that is missing or no finite number counts as 0, each with a trace.
void ReadPortolanChart(const TiXmlElement* root, PortolanChart& chart);
// The bearing (degrees, 0..360) of a chart position seen from the ship: 0 up the chart,
// 90 to the right, 180 down.
float PortolanBearingOf(float x, float y, float playerX, float playerY);

// A landmark on the sea horizon.
struct PortolanLandmark {
  int32_t type = 0;
  ahead::tRefPtr<ahead::GuiWidget> sprite;
  float bearing = 0.0f;
  float width = 0.0f, height = 0.0f;  // the sprite's size at creation
};

// A noted bearing: the arrow on the ship mark and the unit vector (chart pixels) from
// the ship toward the landmark.
struct PortolanBearing {
  ahead::tRefPtr<ahead::GuiWidget> pointer;
  int32_t location = 0;  // the landmark's type index
  float directionX = 0.0f, directionY = 0.0f;
};

class Portolan : public ahead::GuiWidget {
 public:
  static constexpr const char* kDataFile = "xml/portolan.xml";
  static constexpr const char* kSpeaker = "hero";  // who reads the messages out
  static constexpr float kPixelsPerDegree = 7.111f;
  static constexpr float kTurnSpeed = 30.0f;  // degrees per second while an arrow is held
  static constexpr float kSkyDrift = 2.5f;    // degrees per second, always
  // Tags of the screen's buttons.
  enum Tag : int32_t { TAG_LEFT = 100, TAG_RIGHT = 101, TAG_CHART = 120, TAG_SEA = 200 };

  Portolan();
  ~Portolan() override;

  bool Init(CSS::t_Named* properties) override;

  void Turn(float dt);
  void UpdateView();
  // A press on one of the screen's widgets (screen coordinates); true when it is taken.
  bool OnPress(ahead::GuiWidget* widget, float x, float y);
  void NoteLandmark(size_t index);
  void DragMark(float x, float y);
  void ReleaseMark();
  // Shows the chart page (true) or the sea view.
  void ShowChart(bool chart);
  void ShowMessage(const char* textKey, const char* note);
  void Leave(bool found);

  void AddSeaLandmark(int32_t type, float bearing);
  void AddMapLandmark(float x, float y, int32_t type);

  float GetHeading() const { return m_heading; }
  void SetHeading(float degrees);
  float GetSkyAngle() const { return m_skyAngle; }
  bool IsChartShown() const { return m_chartShown; }
  bool IsDragging() const { return m_dragging; }
  int32_t GetAgreeing() const { return m_agreeing; }
  int32_t GetBestShown() const { return m_bestShown; }
  float GetPlayerX() const { return m_playerX; }
  float GetPlayerY() const { return m_playerY; }
  const std::string& GetPath() const { return m_path; }
  const std::vector<PortolanLandmark>& GetLandmarks() const { return m_landmarks; }
  const std::map<size_t, PortolanBearing>& GetBearings() const { return m_bearings; }
  ahead::GuiWidget* GetSeaView() const { return m_seaView.Get(); }
  ahead::GuiWidget* GetViewFrame() const { return m_viewFrame.Get(); }
  ahead::GuiWidget* GetSky() const { return m_sky.Get(); }
  ahead::GuiWidget* GetOceanTile(int i) const { return i >= 1 && i <= 4 ? m_ocean[i - 1].Get() : nullptr; }
  ahead::GuiWidget* GetLeftArrow() const { return m_leftArrow.Get(); }
  ahead::GuiWidget* GetRightArrow() const { return m_rightArrow.Get(); }
  ahead::GuiWidget* GetNeedle() const { return m_needle.Get(); }
  ahead::GuiWidget* GetChartPage() const { return m_chartPage.Get(); }
  ahead::GuiWidget* GetChartSprite() const { return m_chartSprite.Get(); }
  ahead::GuiWidget* GetShipFrame() const { return m_shipFrame.Get(); }

  static ahead::GuiWidget* Create();

 private:
  void BuildSeaView();
  void BuildMapPage();
  void ReadChart();
  // A child of the screen named by the path and the picture's file name; a picture that
  // cannot be shown leaves a clear stand-in of `standIn` pixels, so the screen still works.
  ahead::tRefPtr<ahead::GuiWidget> MakeChild(ahead::GuiWidget* parent, const char* type, const char* picture,
                                             std::vector<ahead::GuiPair> pairs, float standIn = 64.0f);
  bool IsHeld(ahead::GuiWidget* arrow) const;

  std::string m_path;
  float m_heading = 0.0f;
  float m_skyAngle = 0.0f;
  bool m_chartShown = false;
  float m_playerX = 0.0f, m_playerY = 0.0f;
  bool m_dragging = false;
  bool m_left = false;
  int32_t m_agreeing = 0;
  int32_t m_bestShown = -1;
  ahead::tRefPtr<ahead::GuiWidget> m_seaView, m_viewFrame, m_sky, m_ocean[4], m_leftArrow, m_rightArrow, m_needle,
      m_chartPage, m_chartSprite, m_shipFrame;
  std::vector<PortolanLandmark> m_landmarks;
  std::map<size_t, PortolanBearing> m_bearings;
};

class PortolanListener : public ahead::GuiListener {
 public:
  explicit PortolanListener(Portolan* chart) : m_chart(chart) {}
  bool OnUpdate(float timeFactor, float dt) override;
  bool OnMouseButtonDown(ahead::GuiWidget* sender, int button, float x, float y) override;
  bool OnMouseButtonUp(ahead::GuiWidget* sender, int button, float x, float y) override;
  bool OnButton(ahead::GuiWidget* sender) override;
  bool OnMouseMove(ahead::GuiWidget* sender, float x, float y) override;
  bool OnNotify(ahead::GuiWidget* sender, CSS::t_Named* data) override;

 private:
  Portolan* m_chart;  // not counted: the chart holds this listener
};

}  // namespace gameapi
