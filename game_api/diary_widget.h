#pragma once
// The diary book ("Diary"): the diary's content cut into leaves that lie on a right and
// a left stack and turn over the spine in perspective. The screen's script turns pages
// by notifications ("page_next", "page_prev", "page_goto", "goto_chap").

#include <cstdint>
#include <map>
#include <string>

#include "foundation/refobj.h"
#include "gui/gui_listener.h"
#include "gui/gui_sprite.h"
#include "gui/gui_texture.h"

class TiXmlElement;

namespace gameapi {

struct DiaryLayout;

// A turning side's quad: corners in drawing order (spine top, free top, free bottom,
// spine bottom) with their 1/w and texture coordinates.
struct FlipQuad {
  float x[4], y[4], rhw[4], u[4], v[4];
};
// The quad of a w x h side at `angle` (+pi/2 lying right, -pi/2 lying left) whose
// spine stands at (left, top); false when a corner is not a finite number.
bool MakeFlipQuad(float left, float top, float scale, float angle, float w, float h, float uExtent, float vExtent,
                  FlipQuad& out);

// One leaf: a front side seen while it lies right, a back side seen while it lies left,
// and while it turns, a picture of the side that faces the reader drawn as one quad.
class GuiDiaryPage : public ahead::GuiWidget {
 public:
  enum State : int32_t { LYING_RIGHT = 0, LYING_LEFT = 1, TURNING_LEFT = 2, TURNING_RIGHT = 3 };
  static constexpr float kTurnSpeed = 16.0f;  // radians per second: a turn takes pi/16 s

  GuiDiaryPage();
  ~GuiDiaryPage() override;
  using ahead::GuiWidget::Init;

  void DrawSelf(float left, float top, float scale, float alpha) override;

  // Makes leaf n of the page with the items from `firstItem` on; the first item that
  // found no room on either side, or null.
  TiXmlElement* Build(TiXmlElement* page, TiXmlElement* firstItem, int32_t n, const DiaryLayout& layout);
  // Places items on a side from `firstItem` on; the first one that did not fit, or null.
  static TiXmlElement* LayoutItems(ahead::GuiWidget* side, TiXmlElement* firstItem, const DiaryLayout& layout,
                                   bool front);
  void SetState(int32_t state);
  void Step(float dt);
  // Prepares the off-screen picture of `side` (nothing when it is already the one held).
  void Init(ahead::GuiWidget* side);
  void ReleaseImage();

  int32_t GetState() const { return m_state; }
  int32_t GetLeaf() const { return m_leaf; }
  float GetAngle() const { return m_angle; }
  void SetAngle(float angle) { m_angle = angle; }
  ahead::GuiWidget* GetFrontSide() const { return m_front.Get(); }
  ahead::GuiWidget* GetBackSide() const { return m_back.Get(); }
  bool HasImage() const { return m_image.Get() != nullptr; }

  // Pictures made off-screen since start (each turn should make one per side at most).
  static uint32_t ImagesMade();
  // Lets every leaf's picture go, as the device must be reset without them; each is
  // made anew when next drawn.
  static void ReleaseAllImages();

 private:
  // Attaches the side as the leaf's first child, or detaches it.
  void Attach(ahead::GuiWidget* side);
  static void Detach(ahead::GuiWidget* side);

  int32_t m_state = LYING_RIGHT;
  int32_t m_leaf = 0;
  float m_uExtent = 0.0f, m_vExtent = 0.0f;
  float m_angle = 1.5707964f;
  float m_speed = 0.0f;
  ahead::WeakRef m_imagedSide;
  ahead::tRefPtr<ahead::GuiTexture> m_image;
  ahead::tRefPtr<ahead::GuiWidget> m_front, m_back;
};

class DiaryWidget : public ahead::GuiSprite {
 public:
  static constexpr float kGotoInterval = 0.025f;  // seconds between leaves of a page-goto

  DiaryWidget();
  ~DiaryWidget() override;

  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;

  void HandleNote(CSS::t_Named* note);
  bool TurnForward();
  bool TurnBackward();
  void GoToLeaf(int32_t leaf);

  ahead::GuiWidget* GetRightStack() const { return m_right.Get(); }
  ahead::GuiWidget* GetLeftStack() const { return m_left.Get(); }
  ahead::GuiWidget* GetTurning() const { return m_turning.Get(); }
  int32_t GetTarget() const { return m_target; }
  const std::map<std::string, int32_t>& GetChapterStarts() const { return m_chapterStarts; }

  static ahead::GuiWidget* Create();

 private:
  void BuildLeaves();
  // Whether a leaf in the air turns in the given state's direction.
  bool TurningAs(int32_t state) const;
  // The stack's top leaf into the air in `state`, unless a leaf turns the other way;
  // the current leaf becomes its number plus `nextLeaf`.
  bool StartTurn(ahead::GuiWidget* stack, int32_t state, int32_t nextLeaf);
  bool TurnToward(int32_t target) { return target < CurrentLeaf() ? TurnBackward() : TurnForward(); }
  static int32_t CurrentLeaf();

  ahead::tRefPtr<ahead::GuiWidget> m_right, m_left, m_turning;
  int32_t m_target = -1;
  float m_timer = 0.0f;
  std::map<std::string, int32_t> m_chapterStarts;
};

class DiaryListener : public ahead::GuiListener {
 public:
  explicit DiaryListener(DiaryWidget* book) : m_book(book) {}
  bool OnNotify(ahead::GuiWidget* sender, CSS::t_Named* data) override;

 private:
  DiaryWidget* m_book;  // not counted: the book holds this listener
};

// Chains the release of the leaves' pictures onto the device's steps before a reset.
void InstallDiaryDeviceHook();

}  // namespace gameapi
