/*
 * Finds the texture files behind a picture name and draws, animates and hit-tests them as one
 * picture. Load picks a mode from the files it finds, and nearly every later method branches on
 * that mode. Draw and HitTest share PieceCount, GetPiece and PieceTexture, so the visible layout
 * and the clickable layout agree. Advance moves the fractional frame number that PieceTexture cuts
 * to an index. Load resets the animation settings and SetAnimation resets the frame, so the order
 * is Load, then SetAnimation, then SetFrame. The end of the code wraps a set as a mouse cursor
 * image.
 */
#include "gui/gui_texture_set.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "gui/gui_main.h"
#include "gui/gui_texture.h"
#include "platform/cursor_mgr.h"
#include "platform/vertex_batch.h"
#include "script/run/named.h"

namespace ahead {

namespace {

// More frames or pieces than any picture set has; a bound for hostile names.
constexpr int32_t kMaxSequence = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

GuiTextureSet::GuiTextureSet() = default;
GuiTextureSet::~GuiTextureSet() = default;

GuiTexture* GuiTextureSet::GetTexture(size_t index) const {
  return index < m_textures.size() ? m_textures[index].Get() : nullptr;
}

// Leaves the speed, frame, loop count and colour as they were; Load resets the animation values
// itself.
void GuiTextureSet::Clear() {
  m_textures.clear();
  m_mode = NONE;
}

// The textures go first, so a set holds either pictures or a colour.
void GuiTextureSet::SetColour(uint32_t argb) {
  Clear();
  m_mode = COLOUR;
  m_colour = argb;
}

// Appends to m_textures and adds nothing when number 0 is missing, so Load can try one naming
// scheme after another on a still empty list.
int32_t GuiTextureSet::LoadSequence(const char* format, const std::string& base, const std::string& ext) {
  int32_t found = 0;
  for (int32_t i = 0; i < kMaxSequence; ++i) {
    char number[16];
    // The format sets the minimum digits: with "%02d" frame 7 becomes "07" and frame 100 becomes
    // "100".
    std::snprintf(number, sizeof number, format, i);
    const std::string name = base + number + "." + ext;
    tRefPtr<GuiTexture> texture = GuiMain::Get().GetTexture(name.c_str());
    if (!texture) break;
    m_textures.push_back(texture);
    ++found;
  }
  return found;
}

// Tries the most specific naming first and stops at the first scheme that yields a texture. When
// none does, the set stays empty in mode NONE.
bool GuiTextureSet::Load(const char* name) {
  Clear();
  m_fps = 10.0f;
  m_frame = 0.0f;
  m_bounce = false;
  m_loops = 0;
  if (!name) return false;
  const std::string whole(name);
  // A dot must exist after the first character. This also makes whole[dot - 1] below a valid
  // index.
  if (whole.size() < 2 || whole.find('.', 1) == std::string::npos) return false;
  const size_t dot = whole.rfind('.');
  std::string base = whole.substr(0, dot);
  const std::string ext = whole.substr(dot + 1);

  // "name_S00.ext": the frames of an animation.
  bool cut = false;
  // For "run_S00.tga" the base "run_S00" is cut to "run_S", and the sequence then asks for
  // "run_S00.tga", "run_S01.tga" and so on. Whatever frame number the name carries, loading starts
  // at 0.
  const size_t underscore = base.rfind('_');
  if (underscore != std::string::npos && underscore + 3 < base.size() && base[underscore + 1] == 'S' &&
      IsDigit(base[underscore + 2]) && IsDigit(base[underscore + 3])) {
    base.resize(underscore + 2);
    cut = true;
    if (LoadSequence("%02d", base, ext) > 0) {
      m_mode = ANIMATION;
      return true;
    }
  }
  // "name1.ext": numbered pieces of a stretchable frame.
  if (IsDigit(whole[dot - 1])) {
    // Only the last digit goes, so "box1.tga" leads to "box0.tga", "box1.tga" and onwards. A base
    // already cut above has lost its digits and must not lose another character.
    if (!cut) base.pop_back();
    const int32_t pieces = LoadSequence("%d", base, ext);
    if (pieces > 0) {
      // Three to eight files make a three-part frame and nine or more a nine-part one, so both
      // modes have a texture for each of their pieces. One or two files show just the first.
      m_mode = pieces <= 2 ? SINGLE : pieces <= 8 ? THREE_PARTS : NINE_PARTS;
      return true;
    }
  }
  if (tRefPtr<GuiTexture> single = GuiMain::Get().GetTexture(name)) {
    m_textures.push_back(single);
    m_mode = SINGLE;
    return true;
  }
  // Last try: a plain "run.tga" that does not exist itself may stand for "run_S00.tga" and its
  // followers.
  if (LoadSequence("_S%02d", base, ext) > 0) {
    m_mode = ANIMATION;
    return true;
  }
  m_mode = NONE;
  return false;
}

// Restarts at frame 0. A loop count of 0 or less runs without end, since Advance only counts down
// positive values.
void GuiTextureSet::SetAnimation(float fps, bool bounce, int32_t loops) {
  m_fps = fps;
  m_bounce = bounce;
  m_loops = loops;
  m_frame = 0.0f;
}

void GuiTextureSet::SetFrame(float frame) {
  // A value that is not a number fails both comparisons and is ignored too.
  if (frame >= 0.0f && frame < float(m_textures.size())) m_frame = frame;
}

// A missing property falls back to its default here instead of keeping the earlier setting.
// Textures must be loaded before, because SetFrame checks the tile against their number.
void GuiTextureSet::ReadAnimation(CSS::t_Named& properties) {
  float fps = 10.0f;
  bool bounce = false;
  int32_t loops = 0;
  if (const CSS::Var* v = properties.FindMember("ani_fps")) v->ToFloat(fps);
  if (const CSS::Var* v = properties.FindMember("ani_bounce")) v->ToBool(bounce);
  if (const CSS::Var* v = properties.FindMember("ani_loops")) v->ToInt(loops);
  SetAnimation(fps, bounce, loops);
  // Must follow SetAnimation, which would put the frame back to 0.
  if (const CSS::Var* v = properties.FindMember("ani_tile")) {
    float tile = 0.0f;
    if (v->ToFloat(tile)) SetFrame(tile);
  }
}

// Speed 0 is the stopped state: Advance returns at once until SetAnimation gives a new speed. The
// result is false so that Advance can pass it straight on.
bool GuiTextureSet::Stop(bool overTheEnd) {
  m_fps = 0.0f;
  m_frame = overTheEnd ? float(m_textures.size()) - 1.0f : 0.0f;
  return false;
}

// Each crossing of an end counts one loop: a wrap brings the frame back in one
// crossing, a bounce turns once per crossing. Whole pairs of turns are taken at once, so
// that a huge step ends at once on the frame, direction and loop count that the turns
// one by one would reach; a step that is no number stops the animation.
bool GuiTextureSet::Advance(float dt) {
  if (m_mode != ANIMATION || m_fps == 0.0f || m_textures.empty()) return false;
  // The sums run in double, so that large steps lose less precision before they are folded back.
  const double count = double(m_textures.size());
  double frame = double(m_frame) + double(dt) * double(m_fps);
  if (!std::isfinite(frame) || !std::isfinite(m_fps)) {
    m_fps = 0.0f;
    return false;
  }
  if (frame >= count || frame < 0.0) {
    const bool up = frame >= count;
    if (!m_bounce) {
      // Wrapping takes the frame back inside in one go: one crossing.
      if (m_loops > 0 && --m_loops == 0) return Stop(up);
      frame = std::fmod(frame, count);
      if (frame < 0.0) frame += count;
    } else {
      // Each turn is a crossing; two turns move the frame by 2 * count - 1 and keep its
      // direction, so whole pairs are taken at once.
      const double period = 2.0 * count - 1.0;
      // How far the frame lies past the first turn, in the direction it ran. With 4 frames and
      // frame 20 this is 16, the period is 7 and 2 pairs are taken: 20 becomes 6, and one single
      // turn then gives 1.
      const double beyond = up ? frame - count : -frame - count;
      const double pairs = beyond > 0.0 ? std::floor(beyond / period) : 0.0;
      if (pairs > 0.0) {
        const double crossings = 2.0 * pairs;
        // The loops run out inside the pairs. With 3 loops left and the upper end crossed first,
        // the turns are upper, lower, upper, so it stops on the last frame; with 2 left it stops
        // on the first.
        if (m_loops > 0 && crossings >= double(m_loops)) {
          // The turns alternate, starting at the end it ran over.
          const bool odd = (m_loops % 2) == 1;
          m_loops = 0;
          return Stop(odd == up);
        }
        // The cast fits, because crossings is known here to be less than m_loops.
        if (m_loops > 0) m_loops -= int32_t(crossings);
        frame += up ? -pairs * period : pairs * period;
      }
      // What is left takes a few single turns.
      for (int guard = 0; (frame >= count || frame < 0.0) && guard < 8; ++guard) {
        const bool over = frame >= count;
        if (m_loops > 0 && --m_loops == 0) return Stop(over);
        // With 4 frames, 4.5 mirrors to 2.5 at the upper end and -0.5 to 0.5 at the lower. The
        // sign of m_fps carries the direction into the next step.
        frame = over ? 2.0 * count - frame - 1.0 : -frame;
        m_fps = -m_fps;
      }
    }
  }
  // Rounding to float must not land on the end itself.
  float f = float(frame);
  if (!(f >= 0.0f)) f = 0.0f;
  // A double just below 4 can round to 4.0f, which would be one past the last of 4 frames; the
  // next smaller float still cuts to index 3.
  if (f >= float(count)) f = std::nextafter(float(count), 0.0f);
  m_frame = f;
  return true;
}

gpu::Texture* GuiTextureSet::GetCurrentTexture() const {
  if (m_textures.empty()) return nullptr;
  GuiTexture* t = m_mode == ANIMATION ? PieceTexture(0) : m_textures[0].Get();
  return t ? t->GetD3DTexture() : nullptr;
}

// Whole pixels only, and 0 for an index without a texture, so layout code can ask for any
// neighbour.
float GuiTextureSet::TextureWidth(int32_t index) const {
  GuiTexture* t = index >= 0 ? GetTexture(size_t(index)) : nullptr;
  return t ? std::trunc(t->GetWidth()) : 0.0f;
}

float GuiTextureSet::TextureHeight(int32_t index) const {
  GuiTexture* t = index >= 0 ? GetTexture(size_t(index)) : nullptr;
  return t ? std::trunc(t->GetHeight()) : 0.0f;
}

// Nine parts are measured along the top row and the left column only. The result is true in every
// mode; NONE and COLOUR report a size of 0 by 0.
bool GuiTextureSet::GetNaturalSize(float& width, float& height) const {
  switch (m_mode) {
    case SINGLE:
    case ANIMATION:
      width = TextureWidth(0);
      height = TextureHeight(0);
      break;
    case THREE_PARTS:
      width = TextureWidth(0) + TextureWidth(1) + TextureWidth(2);
      height = std::max({TextureHeight(0), TextureHeight(1), TextureHeight(2)});
      break;
    case NINE_PARTS:
      width = TextureWidth(0) + TextureWidth(1) + TextureWidth(2);
      height = TextureHeight(0) + TextureHeight(3) + TextureHeight(6);
      break;
    default:
      width = height = 0.0f;
  }
  return true;
}

int32_t GuiTextureSet::PieceCount() const {
  switch (m_mode) {
    case SINGLE:
    case ANIMATION:
      return 1;
    case THREE_PARTS:
      return 3;
    case NINE_PARTS:
      return 9;
    default:
      return 0;
  }
}

// An animation ignores the index and shows its current frame. The clamp keeps the access inside
// the list whatever index comes in.
GuiTexture* GuiTextureSet::PieceTexture(int32_t index) const {
  if (m_textures.empty()) return nullptr;
  int32_t i = m_mode == ANIMATION ? int32_t(m_frame) : index;
  const int32_t last = int32_t(m_textures.size()) - 1;
  i = std::clamp(i, 0, last);
  return m_textures[size_t(i)].Get();
}

// Pieces are numbered row by row: index % 3 is the column, index / 3 the row. Outer pieces keep
// their texture size and the middle ones take the rest. With sides 10 and 12 wide in a width of
// 100, the middle starts at 10 and is 78 wide. A total smaller than both sides gives a negative
// middle size.
GuiTextureSet::Piece GuiTextureSet::GetPiece(int32_t index, float width, float height) const {
  Piece p;
  if (m_mode == SINGLE || m_mode == ANIMATION) {
    p.width = width;
    p.height = height;
    return p;
  }
  switch (index % 3) {
    case 0:
      p.width = TextureWidth(index);
      break;
    case 1:
      p.x = TextureWidth(index - 1);
      p.width = width - TextureWidth(index + 1) - p.x;
      break;
    default:
      p.x = width - TextureWidth(index);
      p.width = TextureWidth(index);
  }
  switch (index / 3) {
    // A three-part frame only has this row, so it keeps its textures' height and ignores the
    // height passed in.
    case 0:
      p.height = TextureHeight(index);
      break;
    case 1:
      p.y = TextureHeight(index - 3);
      p.height = height - TextureHeight(index + 3) - p.y;
      break;
    default:
      p.y = height - TextureHeight(index);
      p.height = TextureHeight(index);
  }
  return p;
}

// Draws nothing when any corner is infinite or not a number.
void DrawGuiColourQuad(const float xs[4], const float ys[4], uint32_t colour) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return;
  SetGuiColourMode(colour);
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!batch || !batch->AddQuad()) return;
  static const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) win32dx9::AddBitmapVertex(xs[i], ys[i], us[i], vs[i], 0xFFFFFFFF);
  batch->Flush();
}

void GuiTextureSet::Draw(float x, float y, float width, float height, float scale, float alpha) const {
  if (m_mode == COLOUR) {
    uint32_t colour = m_colour;
    if (alpha != 1.0f) {
      // The half rounds to the nearest byte: alpha 0.5 on 255 gives 128.
      const float a = alpha * float(colour >> 24) + 0.5f;
      // Out-of-range or unknown alphas end at the nearest byte value.
      const uint32_t byte = a >= 255.0f ? 255u : a >= 1.0f ? uint32_t(a) : 0u;
      colour = (colour & 0x00FFFFFF) | byte << 24;
    }
    // Direct3D 9 has its pixel centres on whole coordinates, so half a pixel is taken off to put
    // the edges between pixels.
    const float l = x - 0.5f, t = y - 0.5f, r = l + width * scale, b = t + height * scale;
    const float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
    DrawGuiColourQuad(xs, ys, colour);
    return;
  }
  const int32_t pieces = PieceCount();
  for (int32_t i = 0; i < pieces; ++i) {
    GuiTexture* texture = PieceTexture(i);
    // The layout is done in unscaled units and scaled afterwards, so the borders grow along with
    // the picture.
    const Piece p = GetPiece(i, width, height);
    // A squeezed piece has nothing to show (a negative size would mean the texture's).
    if (!texture || !(p.width > 0.0f) || !(p.height > 0.0f)) continue;
    texture->DrawQuad(x + p.x * scale, y + p.y * scale, p.width * scale, p.height * scale, alpha);
  }
}

// Takes unscaled coordinates relative to the picture's top left. The first piece containing the
// point decides alone; edges count as inside, so on a shared edge the lower index wins.
bool GuiTextureSet::HitTest(float width, float height, int32_t x, int32_t y) const {
  if (m_mode == COLOUR) return true;
  const int32_t pieces = PieceCount();
  const float fx = float(x), fy = float(y);
  for (int32_t i = 0; i < pieces; ++i) {
    const Piece p = GetPiece(i, width, height);
    if (!(p.x <= fx && fx <= p.x + p.width && p.y <= fy && fy <= p.y + p.height)) continue;
    GuiTexture* texture = PieceTexture(i);
    const PickMask* mask = texture ? texture->PeekPickMask() : nullptr;
    // Without a mask the whole rectangle of the piece counts as hit.
    if (!mask) return true;
    // A stretched piece repeats its mask (read in texture pixels).
    double lx = std::trunc(double(fx) - double(p.x)), ly = std::trunc(double(fy) - double(p.y));
    if (p.width > 0.0f && lx >= p.width) lx -= std::floor(lx / p.width) * p.width;
    if (p.height > 0.0f && ly >= p.height) ly -= std::floor(ly / p.height) * p.height;
    return mask->Test(int32_t(lx), int32_t(ly));
  }
  return false;
}

void GuiTextureSet::BuildPickMasks() {
  for (const tRefPtr<GuiTexture>& t : m_textures)
    if (t) t->GetPickMask();
}

// ---- cursor images ----------------------------------------------------------------------

namespace {

// Passes the cursor manager's calls on to a texture set. As Advance is false for anything but a
// running animation, a still picture reports its animation as ended from the first call.
class CursorImage : public win32dx9::i_CursorImage {
 public:
  bool Load(const char* description) { return m_set.Load(description); }
  gpu::Texture* GetFrameTexture() override { return m_set.GetCurrentTexture(); }
  int32_t GetFrame() const override { return int32_t(m_set.GetFrame()); }
  void StartAnimation(float fps, bool bounce, int32_t loops) override {
    m_set.SetAnimation(fps, bounce, loops);
  }
  // The manager asks whether the animation has ended: the set tells whether it runs.
  bool UpdateAnimation(float, float frameTime) override { return !m_set.Advance(frameTime); }

 private:
  GuiTextureSet m_set;
};

// Returns a loaded image or null, never a half-made one. Nothing here keeps the pointer.
win32dx9::i_CursorImage* LoadCursorImage(const char* description) {
  auto* image = new CursorImage;
  if (!image->Load(description)) {
    delete image;
    return nullptr;
  }
  return image;
}

}  // namespace

void InstallCursorImageLoader() { win32dx9::SetCursorImageLoader(&LoadCursorImage); }

}  // namespace ahead
