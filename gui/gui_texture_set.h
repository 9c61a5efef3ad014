#pragma once
// The picture behind sprites and button looks: one image, a three- or nine-part
// stretchable frame, an animation of numbered frames or a plain colour, chosen by which
// files exist for a texture name. Also the image of the program's mouse cursors.

#include <cstdint>
#include <string>
#include <vector>

#include "backend/gpu.h"
#include "foundation/refobj.h"

namespace CSS {
class t_Named;
}

namespace ahead {

class GuiTexture;

class GuiTextureSet : public RefObj {
 public:
  enum Mode : int32_t { NONE = 0, SINGLE = 1, THREE_PARTS = 2, NINE_PARTS = 3, ANIMATION = 4, COLOUR = 5 };

  GuiTextureSet();
  ~GuiTextureSet() override;

  // Fills the set from the files the name leads to; true when any texture was found.
  bool Load(const char* name);
  void SetColour(uint32_t argb);
  void Clear();
  void SetAnimation(float fps, bool bounce, int32_t loops);
  // Ignored unless 0 <= frame < frame count.
  void SetFrame(float frame);
  // "ani_fps", "ani_bounce", "ani_loops" and "ani_tile" of a widget's properties.
  void ReadAnimation(CSS::t_Named& properties);
  // One animation step of `dt` seconds; true while the animation runs.
  bool Advance(float dt);

  gpu::Texture* GetCurrentTexture() const;
  bool GetNaturalSize(float& width, float& height) const;
  void Draw(float x, float y, float width, float height, float scale, float alpha) const;
  bool HitTest(float width, float height, int32_t x, int32_t y) const;
  void BuildPickMasks();

  int32_t GetMode() const { return m_mode; }
  int32_t GetLoops() const { return m_loops; }
  float GetFps() const { return m_fps; }
  bool GetBounce() const { return m_bounce; }
  float GetFrame() const { return m_frame; }
  uint32_t GetColour() const { return m_colour; }
  size_t TextureCount() const { return m_textures.size(); }
  GuiTexture* GetTexture(size_t index) const;

  // Where piece `index` lies inside a total size of width x height.
  struct Piece {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  };
  Piece GetPiece(int32_t index, float width, float height) const;

 private:
  int32_t PieceCount() const;
  // The texture a piece shows: its own, or the current frame of an animation.
  GuiTexture* PieceTexture(int32_t index) const;
  float TextureWidth(int32_t index) const;
  float TextureHeight(int32_t index) const;
  // Requests "<prefix><index><suffix>" (index printed with `format`) from 0 on until
  // one is missing; the count found.
  int32_t LoadSequence(const char* format, const std::string& base, const std::string& ext);
  // Ends the animation on the frame its last crossing reached.
  bool Stop(bool overTheEnd);

  std::vector<tRefPtr<GuiTexture>> m_textures;
  int32_t m_mode = NONE;
  int32_t m_loops = 0;
  float m_fps = 10.0f;
  bool m_bounce = false;
  float m_frame = 0.0f;
  uint32_t m_colour = 0;
};

// Makes the cursor manager's images out of texture sets (installed by the GUI).
void InstallCursorImageLoader();

// A flat quad in the colour mode with white vertices and texture coordinates 0 to 1,
// corners in drawing order (top left, top right, bottom right, bottom left).
void DrawGuiColourQuad(const float xs[4], const float ys[4], uint32_t colour);

}  // namespace ahead
