/*
 * Plays a movie as a widget. Init opens the file and fits the widget to the picture, Update
 * advances the player and reports the end, and DrawSelf draws the current frame at the widget's
 * size.
 */
#include "gui/gui_movie.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "backend/sys/paths.h"
#include "gui/gui_main.h"
#include "platform/movie_player.h"

namespace ahead {

// The allocation may give null instead of throwing, so the other methods test m_player before they
// use it.
GuiMovie::GuiMovie() : m_player(new (std::nothrow) BinkVideoPlayer) {}
GuiMovie::~GuiMovie() = default;

GuiWidget* GuiMovie::Create() { return new GuiMovie; }

uint32_t GuiMovie::GetFrame() const {
  return m_player && m_player->GetState() != BinkVideoPlayer::NO_MOVIE ? m_player->GetCurrentFrame() : 0;
}

bool GuiMovie::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  CSS::t_Named& props = Properties();
  const CSS::Var* movie = props.FindMember("movie");
  const char* name = movie ? movie->GetCString() : nullptr;
  if (!name || std::strlen(name) < 3 || !m_player) return false;
  // Names come from scripts: they stay below the working folder.
  std::string path;
  if (!sys::ResolveInside("", name, path) || !m_player->Open(path.c_str(), true)) {
    GuiMain::Get().ReportError("GuiMovie::Init - Unable to init video '%s'", name);
    return false;
  }
  // Only the presence of the member counts; its value is not read.
  if (props.FindMember("loop")) m_player->Play(BinkVideoPlayer::LOOP);

  float video[2] = {0.0f, 0.0f};
  m_player->GetSize(video);
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  if (w < 1.0f) w = video[0];
  if (h < 1.0f) h = video[1];
  const float a = video[0] / video[1], b = w / h;
  const CSS::Var* aspect = props.FindMember("aspect");
  // The flag is inverted: "aspect" set to false keeps the given size and stretches the picture,
  // while true or no member fits it.
  bool keep = false;
  if (aspect && aspect->ToBool(keep)) keep = !keep;
  // A size that gives no ratio is kept as it is.
  if (keep || a == b || !std::isfinite(a) || !std::isfinite(b) || !(a > 0.0f) || !(b > 0.0f)) {
    SetSize(w, h);
    return true;
  }
  // The shorter side leaves equal bars. A 1280x720 movie in 800x600 has a = 1.78 and b = 1.33, so
  // the height becomes 450 and ypos grows by 75.
  if (b < a) {
    const float fitted = w / a;
    SetFloatValue("ypos", GetFloatValue("ypos", 0.0f) + (h - fitted) / 2.0f);
    h = fitted;
  } else {
    const float fitted = a * h;
    SetFloatValue("xpos", GetFloatValue("xpos", 0.0f) + (w - fitted) / 2.0f);
    w = fitted;
  }
  SetSize(w, h);
  return true;
}

void GuiMovie::Update(float timeFactor, float dt) {
  // A listener may drop the last reference to this widget during the event, and the base update
  // still follows.
  tRefPtr<GuiWidget> self(this);
  if (m_player && m_player->GetState() == BinkVideoPlayer::PLAYING) {
    m_player->Update(dt);
    // Tested only after an update that began in PLAYING, so the event marks the change to FINISHED
    // and is not repeated each frame.
    if (m_player->GetState() == BinkVideoPlayer::FINISHED)
      SendEvent(GUI_MOVIE_FINISHED, this, GuiEventData());
  }
  GuiWidget::Update(timeFactor, dt);
}

void GuiMovie::DrawSelf(float left, float top, float scale, float alpha) {
  if (!m_player) return;
  float w = 0.0f, h = 0.0f;
  GetSize(w, h);
  SetGuiBlackMode();
  m_player->Render(left, top, w * scale, h * scale, alpha);
}

}  // namespace ahead
