#pragma once
// The animator kinds: a Mover slides "xpos" and "ypos" to a target, an Alpha fades
// "alpha", a Zoomer changes "scale", a Remover closes its widget after a time and a
// Timer only waits. Each moves at constant speed and lands exactly on its target.

#include "gui/gui_animator.h"

namespace ahead {

class GuiMover : public GuiAnimator {
 public:
  bool Init(GuiWidget* widget, CSS::t_Named* properties) override;
  bool Update(float timeFactor, float dt) override;
  void Finish(bool cancel) override;

 private:
  void Write();

  float m_x = 0.0f, m_targetX = 0.0f, m_y = 0.0f, m_targetY = 0.0f;
  float m_speedX = 0.0f, m_speedY = 0.0f;
  bool m_finished = false, m_starting = true;
  float m_delay = 0.0f;
};

class GuiAlpha : public GuiAnimator {
 public:
  bool Init(GuiWidget* widget, CSS::t_Named* properties) override;
  bool Update(float timeFactor, float dt) override;
  void Finish(bool cancel) override;

 private:
  float m_current = -1.0f, m_target = 0.0f, m_speed = 0.0f, m_time = 1.0f, m_delay = 0.0f;
  bool m_finished = false;
};

class GuiZoomer : public GuiAnimator {
 public:
  bool Init(GuiWidget* widget, CSS::t_Named* properties) override;
  bool Update(float timeFactor, float dt) override;
  void Finish(bool cancel) override;

 private:
  float m_current = 0.0f, m_target = 0.0f, m_speed = 0.0f, m_finished = 0.0f;
};

class GuiRemover : public GuiAnimator {
 public:
  bool Init(GuiWidget* widget, CSS::t_Named* properties) override;
  bool Update(float timeFactor, float dt) override;
  void Finish(bool cancel) override;

 private:
  float m_timeLeft = 0.0f;
};

class GuiTimer : public GuiAnimator {
 public:
  bool Init(GuiWidget* widget, CSS::t_Named* properties) override;
  bool Update(float timeFactor, float dt) override;
  void Finish(bool cancel) override { m_finished = true; }

 private:
  float m_timeLeft = 0.0f;
  bool m_finished = false;
};

// Registers "Text" and the five animator names with the GUI manager.
void RegisterTextAndAnimatorTypes();

}  // namespace ahead
