#pragma once
// "Logos": the timed sequence of pictures, movies and speech lines before the menu,
// described by the XML document that the layout's "xml" names. Each item fades in on a
// frame of its own and fades out while the next fades in; a click, Return or Escape
// skips it once its minimum time is over. When the last item has gone the parent hears
// "logos_end". While it plays the widget holds the keyboard, since the screen gives
// keys only to its active widget.

#include <tinyxml.h>

#include "foundation/refobj.h"
#include "gui/gui_listener.h"
#include "gui/gui_widget.h"

class Logos : public ahead::GuiWidget {
 public:
  static const CSS::ClassInfo s_Class;  // "Logos"
  static constexpr int32_t kKeyEscape = 1;
  static constexpr int32_t kKeyReturn = 28;
  static constexpr float kFade = 0.5f;
  static constexpr float kRemoveAfter = 0.55f;

  // How a "speak" item plays its line; the speech natives' PlaySpeechOnly unless a test
  // puts another in.
  using SpeechPlayer = float (*)(const char* speaker, const char* label);
  static void SetSpeechPlayer(SpeechPlayer player);

  static ahead::GuiWidget* Create();
  Logos();
  ~Logos() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;
  // Key-downs go to the widget's own listeners while it holds the keyboard.
  bool HandleInput(const base::InputEvent& event) override;

  // The listener's answers: a click moves on in 0.01 s, Return or Escape at once, each
  // only once the minimum time is over; a movie's end moves on at once.
  void Skip(float after);
  void MovieFinished();

  float GetTime() const { return m_time; }
  float GetMinimumTime() const { return m_minimumTime; }
  ahead::GuiWidget* GetFrame() const { return static_cast<ahead::GuiWidget*>(m_frame.Get()); }
  bool HasEnded() const { return m_ended; }

 private:
  void Next();
  void ShowItem();
  void End();
  void TakeKeyboard();
  void ReleaseKeyboard();

  TiXmlDocument m_document;
  TiXmlElement* m_item = nullptr;  // the next item still to be shown
  ahead::WeakRef m_frame;
  float m_time = 0.0f;
  float m_minimumTime = 0.0f;
  bool m_ended = false;
  bool m_keyboard = false;
};

class LogosListener : public ahead::GuiListener {
 public:
  explicit LogosListener(Logos* logos) : m_logos(logos) {}
  bool OnKeyDown(int key, int character) override;
  bool OnMouseButtonDown(ahead::GuiWidget* sender, int button, float x, float y) override;
  bool OnMovieFinished(ahead::GuiWidget* sender) override;

 private:
  Logos* m_logos;  // the widget owns this listener
};
