#pragma once
// A movie inside the widget tree ("Movie"): fitted to the movie's aspect ratio, drawn
// each frame, and telling the listeners OnMovieFinished when a movie that does not loop
// reaches its end.

#include <cstdint>
#include <memory>

#include "gui/gui_widget.h"

class BinkVideoPlayer;

namespace ahead {

class GuiMovie : public GuiWidget {
 public:
  GuiMovie();
  ~GuiMovie() override;

  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;
  void DrawSelf(float left, float top, float scale, float alpha) override;

  // The frame shown now; 0 without a movie.
  uint32_t GetFrame() const;
  BinkVideoPlayer* GetPlayer() const { return m_player.get(); }

  static GuiWidget* Create();

 private:
  std::unique_ptr<BinkVideoPlayer> m_player;
};

}  // namespace ahead
