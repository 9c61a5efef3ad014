/*
 * Runs two mouse puzzles as GUI screens: loose picture pieces that are turned and dragged home,
 * and an inlay dragged round through a row of angles. Init lays a background, hangs the movable
 * widgets on it and adds a listener that passes the mouse events on. Button-down records the
 * offset between mouse and widget, mouse-move applies it, and button-up judges the result and
 * reports it to the script module. The jigsaw keeps each piece's progress in the widget's own
 * properties ("tile", "angle", "docked", "destx", "desty"), while the lock counts its progress in
 * m_step.
 */
#include "game_api/key_puzzle.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "foundation/random.h"
#include "foundation/trace.h"
#include "game_api/key_puzzle_tga.h"
#include "gui/gui_controls.h"
#include "gui/gui_main.h"
#include "gui/gui_texture.h"
#include "platform/cursor_mgr.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"

namespace gameapi {

namespace {

// A script value of a property: text, a float, an int or a bool.
template <class T>
CSS::Var Value(T value) {
  // The type is chosen at compile time, and whatever is not text, a bool or an int32_t takes the
  // float branch. String literals decay to const char* when passed by value, so they reach the
  // text branch.
  CSS::Var v;
  if constexpr (std::is_same_v<T, const char*>) {
    v.SetString(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    v.SetBool(value);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    v.SetInt(value);
  } else {
    v.SetFloat(value);
  }
  return v;
}

// Runs module::function on a fresh thread; its result as a bool (false while it waits).
bool CallScript(const char* module, const char* function, const CSS::Var* args = nullptr, int32_t count = 0) {
  // False has several causes: the function did not start, it has not finished yet, its result is
  // no bool, or it said no. A function whose answer matters, such as "IsFitting", must therefore
  // finish without waiting.
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!thread->Start(module, function, false, args, count)) return false;
  bool result = false;
  return thread->GetResult().ToBool(result) && result;
}

void Leave(const char* module) {
  const CSS::Var yes = Value(true);
  CallScript(module, "Leave", &yes, 1);
}

// A widget drawn above or beneath its siblings.
void Restack(ahead::GuiWidget* widget, bool beneath) {
  ahead::GuiWidget* parent = widget->GetParent();
  if (!parent) return;
  // The counted reference carries the widget over the moment when it has no parent, since
  // detaching it may drop the last other reference.
  ahead::tRefPtr<ahead::GuiWidget> keep(widget);
  widget->SetParent(nullptr, true);
  widget->SetParent(parent, beneath);
}

// A "Sprite" (or, with `frame`, a plain "Frame" of the parent's size) centred in `parent`.
ahead::tRefPtr<ahead::GuiWidget> Centred(ahead::GuiWidget* parent, const std::string& picture,
                                         bool frame = false) {
  // Half the parent's size together with an anchor of 0.5 puts centre on centre: in a 1280 x 720
  // parent the element stands at (640, 360).
  const float w = parent->GetXSize(), h = parent->GetYSize();
  std::vector<ahead::GuiPair> pairs = {{"type", Value(frame ? "Frame" : "Sprite")},
                                       {"xpos", Value(w / 2.0f)},
                                       {"ypos", Value(h / 2.0f)},
                                       {"xanchor", Value(0.5f)},
                                       {"yanchor", Value(0.5f)}};
  // A plain frame has no picture to take a size from, so it gets the parent's.
  if (frame) {
    pairs.push_back({"xsize", Value(w)});
    pairs.push_back({"ysize", Value(h)});
  } else {
    pairs.push_back({"texture", Value(picture.c_str())});
  }
  return ahead::CreateGuiElement(parent, pairs);
}

// The background both puzzles hang their parts on. A missing picture leaves a plain
// frame of the owner's size, so the puzzle still works.
ahead::tRefPtr<ahead::GuiWidget> MakeBack(ahead::GuiWidget* owner, const std::string& path) {
  ahead::tRefPtr<ahead::GuiWidget> back = Centred(owner, path + "QuarvelKey_back.tga");
  return back ? back : Centred(owner, "", true);
}

// The frame drawn over the pieces or the inlay.
void MakeTop(ahead::GuiWidget* back, const std::string& path) {
  if (back) Centred(back, path + "QuarvelKey_top.tga");
}

// What both screens start with: they take the mouse, read "path" and lay the background.
ahead::GuiWidget* StartScreen(ahead::GuiWidget& owner, std::string& path, ahead::WeakRef& back) {
  owner.SetBoolValue("pick", true);
  const CSS::Var* prefix = owner.Properties().FindMember("path");
  const char* text = prefix ? prefix->GetCString() : nullptr;
  // The text is put straight before the file names, so it must bring its own separator: "key/"
  // gives "key/QuarvelKey_back.tga". A missing or non-text property leaves it empty.
  path = text ? text : "";
  ahead::tRefPtr<ahead::GuiWidget> made = MakeBack(&owner, path);
  // Neither the weak reference nor the returned pointer counts, so after this function the
  // background lives by its place under the owner.
  back = made.Get();
  return made.Get();
}

// Brings an angle in degrees into [0, 360); what is not a number counts as 0.
float Wrap360(float angle) {
  // fmod keeps the sign, so -30 stays -30 and becomes 330, while 725 becomes 5. A tiny negative
  // angle plus 360 can round to exactly 360, which the last line turns into 0 to keep the upper
  // bound open.
  if (!std::isfinite(angle)) return 0.0f;
  angle = std::fmod(angle, 360.0f);
  if (angle < 0.0f) angle += 360.0f;
  return angle >= 360.0f ? 0.0f : angle;
}

}  // namespace

// ---- jigsaw ----------------------------------------------------------------------------

KeyParts::KeyParts() = default;
KeyParts::~KeyParts() = default;

ahead::GuiWidget* KeyParts::Create() { return new KeyParts; }

bool KeyParts::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  // StartScreen fills m_path before MakeTop's body runs, and MakeTop takes it by reference, so it
  // sees the finished prefix.
  MakeTop(StartScreen(*this, m_path, m_back), m_path);
  BuildTiles();
  AddListener(new KeyPartsListener(this));
  win32dx9::GetCursorMgr().SetCursor("default");
  return true;
}

void KeyParts::BuildTiles() {
  m_mask.clear();
  m_maskWidth = m_maskHeight = 0;
  if (!GetBackSprite()) return;  // nothing to lay pieces on
  KeyImage key, mask;
  const bool keyRead = LoadKeyTga((m_path + "QuarvelKey_new.tga").c_str(), key);
  const bool maskRead = LoadKeyTga((m_path + "QuarvelKey_mask.tga").c_str(), mask);
  std::vector<KeyPiece> pieces;
  // When a picture can't be read or cut, the screen stays open without pieces and the mask size
  // stays 0.
  if (!keyRead || !maskRead || !CutKeyPieces(key, mask, pieces)) return;
  // The pieces carry their own pixels, so the whole key picture can go before the textures are
  // made.
  key = KeyImage();
  m_maskWidth = mask.width;
  m_maskHeight = mask.height;
  m_mask = std::move(mask.pixels);
  int32_t largest = 0;
  for (const KeyPiece& piece : pieces) largest = piece.value > largest ? piece.value : largest;
  // Every piece's number has its element, however high the mask numbers them.
  m_fittingCount = largest + 1 > 13 ? largest + 1 : 13;
  for (const KeyPiece& piece : pieces) AddPiece(piece);
}

void KeyParts::AddPiece(const KeyPiece& piece) {
  const int32_t w = piece.width, h = piece.height;
  // A tiny piece is only reported; it is still made.
  if (w < 10 || h < 10) base::TraceTagged("KeyParts", "Found Tile in Puzzle with only %ix%i Pixels\n", w, h);
  ahead::tRefPtr<ahead::GuiTexture> texture(new ahead::GuiTexture(w, h, gpu::Format::A8R8G8B8));
  int32_t pitch = 0;
  uint8_t* bits = texture->GetD3DTexture() ? texture->Lock(pitch) : nullptr;
  if (!bits) {
    base::TraceTagged("PuzzleTile", "ERROR: failed to create texture %dx%d.", w, h);
    return;
  }
  // Rows are copied one by one because the texture's pitch may be larger than the w * 4 bytes of a
  // piece's row.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(bits + size_t(y) * size_t(pitch), piece.pixels.data() + size_t(y) * size_t(w), size_t(w) * 4);
  texture->Unlock();

  const int32_t v = piece.value;
  // Only whole quarter turns occur, here and on right clicks. They are exact in a float, which
  // lets Drop compare the angle with 0 exactly.
  const float angle = 90.0f * float(base::Random::Int(4));
  // The number alone decides the starting place, four to a row: piece 6 has column 1 and row 1 and
  // starts at (548, 356). The destination is the piece's centre, as the anchors are 0.5: a piece
  // cut at left 100 and 61 wide docks at x = 100 + 30 + 280 = 410.
  ahead::tRefPtr<ahead::GuiWidget> widget =
      ahead::CreateGuiElement(GetBackSprite(), {{"type", Value("Rotator")},
                                                {"alpha", Value(1.0f)},
                                                {"xpos", Value(kStartX + kStepX * float((v - 1) % 4))},
                                                {"ypos", Value(kStartY + kStepY * float((v - 1) / 4))},
                                                {"xsize", Value(float(w))},
                                                {"ysize", Value(float(h))},
                                                {"xanchor", Value(0.5f)},
                                                {"yanchor", Value(0.5f)},
                                                {"tile", Value(v)},
                                                {"angle", Value(angle)},
                                                {"destx", Value(float(piece.left + w / 2 + kKeyLeft))},
                                                {"desty", Value(float(piece.top + h / 2))},
                                                {"pick", Value(true)},
                                                {"docked", Value(false)},
                                                {"pick_mask", Value(true)}});
  if (auto* rotator = dynamic_cast<ahead::GuiRotator*>(widget.Get())) rotator->SetHeldTexture(texture.Get());
}

bool KeyParts::OnButtonDown(ahead::GuiWidget* sender, int button, float x, float y) {
  ahead::GuiWidget* back = GetBackSprite();
  // Only pieces hanging directly on the background react; a click on the frame or the background
  // itself is ignored.
  if (!sender || !back || sender->GetParent() != back || !sender->Properties().FindMember("tile"))
    return true;
  if (button == 1) {
    float angle = sender->GetFloatValue("angle", 0.0f) + 90.0f;
    // 270 plus 90 goes back to 0, the only angle at which a piece can dock.
    if (angle >= 360.0f) angle = 0.0f;
    sender->SetFloatValue("angle", angle);
    sender->SetBoolValue("docked", false);
    Restack(sender, false);
  } else if (button == 0) {
    // A drag whose release never came ends here.
    if (ahead::GuiWidget* old = GetDragged()) old->SetTrackMouse(false);
    m_dragged = sender;
    back->WorldToLocal(x, y);
    // The offset keeps the piece from jumping to the mouse: with the piece at 500 and the mouse at
    // 480 it is 20, and moving the mouse to 530 puts the piece at 550.
    m_grabX = sender->GetFloatValue("xpos", 0.0f) - x;
    m_grabY = sender->GetFloatValue("ypos", 0.0f) - y;
    sender->SetTrackMouse(true);
    // A lifted piece no longer counts as docked. Drop relies on this when it counts the others and
    // adds one for the piece in hand.
    sender->SetBoolValue("docked", false);
    Restack(sender, false);
  }
  return true;
}

bool KeyParts::OnMouseMove(ahead::GuiWidget* sender, float x, float y) {
  ahead::GuiWidget* piece = GetDragged();
  if (!piece || !piece->GetParent()) return false;
  piece->GetParent()->WorldToLocal(x, y);
  x += m_grabX;
  y += m_grabY;
  const float w = piece->GetXSize(), h = piece->GetYSize();
  // The longer side is used because the piece may lie on its side. A 100 x 160 piece has half =
  // 80, so its centre stays within 140 to 1140 across and 40 to 680 down.
  const float half = (w > h ? w : h) / 2.0f;
  x = std::fmin(std::fmax(x, half + 60.0f), 1220.0f - half);
  y = std::fmin(std::fmax(y, half / 2.0f), 720.0f - half / 2.0f);
  piece->SetPosition(x, y);
  return false;
}

bool KeyParts::OnButtonUp(ahead::GuiWidget* sender, int button, float x, float y) {
  ahead::tRefPtr<ahead::GuiWidget> piece(GetDragged());
  if (!piece) return true;
  // Drop calls scripts that may close this screen, so both the screen and the piece are held until
  // the handler is done.
  ahead::tRefPtr<ahead::GuiWidget> self(this);
  piece->SetTrackMouse(false);
  Drop(piece.Get());
  m_dragged = nullptr;
  return true;
}

void KeyParts::Drop(ahead::GuiWidget* piece) {
  const float dx = piece->GetFloatValue("xpos", 0.0f) - piece->GetFloatValue("destx", 0.0f);
  const float dy = piece->GetFloatValue("ypos", 0.0f) - piece->GetFloatValue("desty", 0.0f);
  // The limit is 32 units, compared squared: an offset of (20, 24) gives 976 and passes, while
  // (32, 0) gives 1024 and does not. The negated comparison also turns away a distance that is not
  // a number. A piece refused here simply stays where it was dropped, and no script is told.
  if (piece->GetFloatValue("angle", 0.0f) != 0.0f || !(dx * dx + dy * dy < kDockDistanceSquared)) return;

  ahead::tRefPtr<CSS::VarArray> fitting(new CSS::VarArray);
  fitting->Resize(m_fittingCount);
  // Numbers that no piece carries must read as false too, so every element is set first.
  for (int32_t i = 0; i < m_fittingCount; ++i) fitting->At(i)->SetBool(false);
  int32_t docked = 0;
  for (ahead::GuiWidget* c = piece->GetParent() ? piece->GetParent()->GetFirstChild() : nullptr; c;
       c = c->GetNext()) {
    const CSS::Var* tile = c->Properties().FindMember("tile");
    if (!tile) continue;
    const bool isDocked = c->GetBoolValue("docked", false);
    int32_t n = -1;
    // A number a script gave outside the pieces' range has no element.
    if (tile->ToInt(n) && n >= 0 && n < m_fittingCount) fitting->At(n)->SetBool(isDocked);
    if (isDocked) ++docked;
  }
  CSS::Var args[2];
  args[0].SetExtension(fitting.Get());
  const CSS::Var* tile = piece->Properties().FindMember("tile");
  if (tile) args[1].Assign(*tile);
  // The script decides with two arguments: which numbers are docked already, and the number of the
  // piece just dropped. The dropped piece itself still reads as false in the array.
  if (!CallScript("keyparts", "IsFitting", args, 2)) {
    CallScript("keyparts", "OnIncorrectTurn");
    return;
  }
  CallScript("keyparts", "OnCorrectTurn");
  piece->SetPosition(piece->GetFloatValue("destx", 0.0f), piece->GetFloatValue("desty", 0.0f));
  piece->SetBoolValue("docked", true);
  // A docked piece goes beneath its siblings so that it does not cover loose ones.
  Restack(piece, true);
  // The count was taken before this piece docked, so the twelfth piece finds 11 others.
  if (docked + 1 == kPiecesToSolve) {
    SetTrackMouse(false);
    Leave("keyparts");
  }
}

// ---- lock ------------------------------------------------------------------------------

KeyRotate::KeyRotate() = default;
KeyRotate::~KeyRotate() = default;

ahead::GuiWidget* KeyRotate::Create() { return new KeyRotate; }

bool KeyRotate::Init(CSS::t_Named* properties) {
  if (!GuiWidget::Init(properties)) return false;
  ahead::GuiWidget* back = StartScreen(*this, m_path, m_back);
  if (back) {
    ahead::tRefPtr<ahead::GuiWidget> rotor =
        ahead::CreateGuiElement(back, {{"type", Value("Rotator")},
                                       {"texture", Value((m_path + "QuarvelKey_inlay.tga").c_str())},
                                       {"alpha", Value(1.0f)},
                                       {"xpos", Value(640.0f)},
                                       {"ypos", Value(360.0f)},
                                       {"xanchor", Value(0.5f)},
                                       {"yanchor", Value(0.5f)},
                                       {"angle", Value(0.0f)},
                                       {"pick", Value(true)}});
    // Without a background there is no inlay, and the mouse handlers then find no rotor and do
    // nothing.
    m_rotor = rotor.Get();
  }
  MakeTop(back, m_path);
  AddListener(new KeyRotateListener(this));
  // The inlay starts at 0, which is already the first entry of the row, so the first stop asked
  // for is the second entry, 60.
  m_step = 1;
  return true;
}

float KeyRotate::MouseAngle(float x, float y) const {
  const ahead::GuiWidget* rotor = GetRotor();
  // The centre's "xpos" and "ypos" are in the background's coordinates, so the mouse is brought
  // there first.
  if (auto* back = m_back.GetAs<ahead::GuiWidget>()) back->WorldToLocal(x, y);
  const float dx = x - (rotor ? rotor->GetFloatValue("xpos", 0.0f) : 0.0f);
  const float dy = y - (rotor ? rotor->GetFloatValue("ypos", 0.0f) : 0.0f);
  const float r = std::sqrt(dx * dx + dy * dy);
  float a = 0.0f;
  if (r > 0.0f) {
    // acos gives only the size of the angle from straight down, so the side comes from dx: (10,
    // 10) gives -45 and returns 135, (-10, 10) gives 45 and returns 225. The clamp keeps rounding
    // from leaving acos's domain, and a mouse exactly on the centre counts as straight below.
    a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dy / r)));
    if (dx > 0.0f) a = -a;
  }
  return a * 180.0f / 3.1415925f + 180.0f;
}

bool KeyRotate::OnButtonDown(ahead::GuiWidget* sender, int button, float x, float y) {
  ahead::GuiWidget* rotor = GetRotor();
  if (!rotor || sender != rotor) return true;
  m_dragging = true;
  // The inlay keeps its angle to the mouse: grabbed at 60 with the mouse at 135, the offset is
  // -75, and a mouse angle of 200 turns it to 125.
  m_grab = rotor->GetFloatValue("angle", 0.0f) - MouseAngle(x, y);
  rotor->SetTrackMouse(true);
  return true;
}

bool KeyRotate::OnMouseMove(ahead::GuiWidget* sender, float x, float y) {
  ahead::GuiWidget* rotor = GetRotor();
  // The angle is not wrapped while dragging and may be negative; OnButtonUp brings it into range.
  if (m_dragging && rotor) rotor->SetFloatValue("angle", MouseAngle(x, y) + m_grab);
  return false;
}

bool KeyRotate::OnButtonUp(ahead::GuiWidget* sender, int button, float x, float y) {
  if (!m_dragging) return true;
  ahead::tRefPtr<ahead::GuiWidget> self(this);
  // The drag ends before any script runs, so a mouse event arriving meanwhile can't turn the inlay
  // or judge it twice.
  m_dragging = false;
  const float angle = Wrap360(MouseAngle(x, y) + m_grab);
  ahead::tRefPtr<ahead::GuiWidget> rotor(GetRotor());
  if (rotor) rotor->SetFloatValue("angle", angle);
  CheckSolution(angle);
  if (rotor) rotor->SetTrackMouse(false);
  return true;
}

void KeyRotate::CheckSolution(float angle) {
  base::TraceTagged("KeyRotate", "CheckSolution(%.2f)\n", angle);
  // Once the last angle is hit the lock stays open; the row's end is no angle.
  if (m_step < 0 || kSolution[m_step] < 0.0f) return;
  // The distance is taken the shorter way round: 355 against a target of 0 gives 355, then 5,
  // which is within the tolerance of 10.
  float d = Wrap360(angle - kSolution[m_step]);
  if (d > 180.0f) d = 360.0f - d;
  if (d < kTolerance) {
    ++m_step;
    CallScript("keyrotate", "OnCorrectTurn");
    // The step has already moved on, so this looks at the next entry; the negative end mark means
    // the last angle was just hit.
    if (kSolution[m_step] < 0.0f) {
      SetTrackMouse(false);
      Leave("keyrotate");
    }
  } else if (m_step != 0) {
    // A wrong turn may still be the first of a new attempt.
    m_step = 0;
    CheckSolution(angle);
  } else {
    CallScript("keyrotate", "OnIncorrectTurn");
  }
}

}  // namespace gameapi
