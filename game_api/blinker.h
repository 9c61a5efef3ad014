#pragma once
// "Blinker": an animator that makes its widget pulse, driving "scale" along a sine wave
// around 1 for as long as the widget lives. The pulse repeats once a second whatever
// "frequence" says; the value is kept for layouts that carry it.

#include "gui/gui_animator.h"

class Blinker : public ahead::GuiAnimator {
 public:
  static ahead::GuiAnimator* Create();

  bool Init(ahead::GuiWidget* widget, CSS::t_Named* properties) override;
  bool Update(float timeFactor, float dt) override;
  void Finish(bool cancel) override;

  float GetPhase() const { return m_phase; }
  float GetFrequence() const { return m_frequence; }
  float GetAmplitude() const { return m_amplitude; }

 private:
  float m_phase = 0.0f;
  float m_frequence = 0.0f;
  float m_amplitude = 0.0f;
};
