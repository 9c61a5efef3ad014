#pragma once
// The picture widget ("Sprite"): one texture set, and a second one shown while the
// mouse is over it; hit tests follow the pictures' pick masks.

#include <memory>

#include "gui/gui_texture_set.h"
#include "gui/gui_widget.h"

namespace ahead {

class GuiSprite : public GuiWidget {
 public:
  GuiSprite();
  ~GuiSprite() override;

  bool HitTest(int32_t x, int32_t y) override;
  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;
  bool InitAnimation(float fps, bool bounce, int32_t loops) override;
  void SetAnimationFrame(float frame) override;
  void DrawSelf(float left, float top, float scale, float alpha) override;

  GuiTextureSet& GetTextureSet() { return m_set; }
  GuiTextureSet* GetHoverSet() const { return m_hover.get(); }
  // Whether the last update's animation step ran.
  bool IsAnimating() const { return m_animating; }

  static GuiWidget* Create();

 protected:
  GuiTextureSet m_set;
  std::unique_ptr<GuiTextureSet> m_hover;
  bool m_animating = false;
};

}  // namespace ahead
