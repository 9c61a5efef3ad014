/*
 * Shows a picture or a plain colour as a widget. Init loads the main texture set and an optional
 * hover set, then fills in a missing size from the picture. Update advances the main set, and
 * DrawSelf picks the set to draw from the widget's HOVERED flag.
 */
#include "gui/gui_sprite.h"

#include <cstring>

#include "gui/gui_main.h"

namespace ahead {

GuiSprite::GuiSprite() = default;
GuiSprite::~GuiSprite() = default;

GuiWidget* GuiSprite::Create() { return new GuiSprite; }

// Asks the main set even while the hover picture shows, so the hit area stays the same when the
// pictures swap.
bool GuiSprite::HitTest(int32_t x, int32_t y) {
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  return m_set.HitTest(w, h, x, y);
}

bool GuiSprite::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  GuiMain& gui = GuiMain::Get();
  CSS::t_Named& props = Properties();
  const CSS::Var* texture = props.FindMember("texture");
  if (texture) {
    const char* name = texture->GetCString();
    if (!name || !*name) {
      gui.ReportError("GuiSprite::Init - texture string is empty");
      return false;
    }
    if (!m_set.Load(name)) {
      gui.ReportError("GuiSprite::Init - Unable to load texture '%s'", name);
      return false;
    }
  }
  if (const CSS::Var* hover = props.FindMember("hover")) {
    const char* hoverName = hover->GetCString();
    if (hoverName && std::strlen(hoverName) >= 2) {
      m_hover = std::make_unique<GuiTextureSet>();
      // A hover set that fails to load is reported and dropped, and Init goes on; a main texture
      // that fails ends Init.
      if (!m_hover->Load(hoverName)) {
        gui.ReportError("GuiSprite::Init - Unable to load hover texture '%s'", hoverName);
        m_hover.reset();
      }
      SetBoolValue("pick", true);
    }
  }
  if (GetBoolValue("pick_mask", false)) m_set.BuildPickMasks();
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  // Only a dimension below 1 comes from the picture: a size of 0 by 50 takes the natural width and
  // keeps 50.
  if (w < 1.0f || h < 1.0f) {
    float nw = 0.0f, nh = 0.0f;
    m_set.GetNaturalSize(nw, nh);
    SetSize(w < 1.0f ? nw : w, h < 1.0f ? nh : h);
  }
  // The colour is needed, and read, only when no texture was given.
  if (texture) return true;
  const CSS::Var* colour = props.FindMember("color");
  if (!colour) {
    gui.ReportError("GuiSprite::Init - no 'texture' or 'color' defined at create sprite");
    return false;
  }
  m_set.SetColour(uint32_t(colour->GetInt()));
  return true;
}

void GuiSprite::Update(float timeFactor, float dt) {
  GuiWidget::Update(timeFactor, dt);
  m_animating = m_set.Advance(dt);
}

bool GuiSprite::InitAnimation(float fps, bool bounce, int32_t loops) {
  if (m_hover) m_hover->SetAnimation(fps, bounce, loops);
  m_set.SetAnimation(fps, bounce, loops);
  return true;
}

void GuiSprite::SetAnimationFrame(float frame) {
  if (m_hover) m_hover->SetFrame(frame);
  m_set.SetFrame(frame);
}

void GuiSprite::DrawSelf(float left, float top, float scale, float alpha) {
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  const GuiTextureSet& set = m_hover && (GetFlags() & HOVERED) ? *m_hover : m_set;
  set.Draw(left, top, w, h, scale, alpha);
}

}  // namespace ahead
