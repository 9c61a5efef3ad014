/*
 * Shows the diary as a book of two stacks of leaves and animates a leaf turning between them.
 * DiaryWidget::Init reads the XML once: a page yields as many leaves as its items need, and a leaf
 * goes on the left or right stack according to the current leaf. Notes from the listener start a
 * turn, which moves the last leaf of a stack to a third frame; Update steps it there and hands it
 * to the stack it lands on. A turning leaf is drawn from an off-screen image of one side, and
 * those images have to be gone before the graphics device is reset.
 */
#include "game_api/diary_widget.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "foundation/trace.h"
#include "game_api/diary.h"
#include "gui/gui_main.h"
#include "platform/graphics_device.h"
#include "platform/vertex_batch.h"
#include "script/run/named.h"

namespace gameapi {

namespace {

constexpr float kHalfPi = 1.5707964f;

// Leaves that hold a picture: the device cannot be reset while one lives.
std::set<GuiDiaryPage*>& ImageHolders() {
  static auto* holders = new std::set<GuiDiaryPage*>;
  return *holders;
}

uint32_t g_imagesMade = 0;

// The off-screen buffer's side for `used` pixels, as the message names it.
int32_t BufferSide(float used) {
  // Infinity would keep the doubling below from ending, and very large sizes could overflow it. A
  // size of 300 gives 64, 128, 256, 512.
  if (!std::isfinite(used) || used > 16384.0f) return -1;
  int32_t side = 64;
  while (float(side) < used) side <<= 1;
  return side;
}

ahead::GuiWidget* LastChild(ahead::GuiWidget* parent) {
  ahead::GuiWidget* last = nullptr;
  for (ahead::GuiWidget* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNext()) last = c;
  return last;
}

// Holding references in a separate list lets Update move leaves to another parent while it walks
// them.
std::vector<ahead::tRefPtr<ahead::GuiWidget>> Children(ahead::GuiWidget* parent) {
  std::vector<ahead::tRefPtr<ahead::GuiWidget>> out;
  for (ahead::GuiWidget* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNext()) out.emplace_back(c);
  return out;
}

// The element's attributes as script values in a new struct.
ahead::tRefPtr<CSS::t_Named> AttributeValues(const TiXmlElement* element) {
  ahead::tRefPtr<CSS::t_Named> values(new CSS::t_Named);
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    CSS::Var value;
    CSS::Var::FromXmlText(a->Value(), value);
    if (CSS::Var* cell = values->GetOrCreateMember(a->Name())) cell->Take(value);
  }
  return values;
}

void SetMember(CSS::t_Named& values, const char* name, float value) {
  if (CSS::Var* cell = values.GetOrCreateMember(name)) cell->SetFloat(value);
}

void SetMemberText(CSS::t_Named& values, const char* name, const std::string& text) {
  if (CSS::Var* cell = values.GetOrCreateMember(name)) cell->SetString(text.c_str());
}

// A side of the leaf from its properties; when its paper cannot be shown, a clear
// side of the page's size, so that the items still find a place.
ahead::tRefPtr<ahead::GuiWidget> MakeSide(CSS::t_Named& values, ahead::GuiWidget* parent) {
  ahead::tRefPtr<ahead::GuiWidget> side = ahead::CreateGuiElementFromObject("Sprite", &values, parent);
  if (side) return side;
  // Works on a copy because Build uses the same struct again for the other side. This second
  // attempt can fail too, so the result may be null.
  ahead::tRefPtr<CSS::t_Named> plain(new CSS::t_Named);
  plain->CopyFrom(values);
  plain->RemoveMember("texture");
  if (CSS::Var* cell = plain->GetOrCreateMember("color")) cell->SetInt(0);
  return ahead::CreateGuiElementFromObject("Sprite", plain.Get(), parent);
}

// A book inside a page would build itself again without end.
bool IsRefusedItemType(const char* type) {
  return type && (std::strcmp(type, "Diary") == 0 || std::strcmp(type, "SaveLoad") == 0);
}

void (*g_beforeDiaryRelease)() = nullptr;

void ReleaseBeforeReset() {
  if (g_beforeDiaryRelease) g_beforeDiaryRelease();
  GuiDiaryPage::ReleaseAllImages();
}

}  // namespace

// ---- a leaf ---------------------------------------------------------------------------------

GuiDiaryPage::GuiDiaryPage() = default;

GuiDiaryPage::~GuiDiaryPage() { ReleaseImage(); }

uint32_t GuiDiaryPage::ImagesMade() { return g_imagesMade; }

void GuiDiaryPage::ReleaseAllImages() {
  // A copy, because ReleaseImage erases from the set and would invalidate the loop's iterator.
  const std::set<GuiDiaryPage*> holders = ImageHolders();
  for (GuiDiaryPage* leaf : holders) leaf->ReleaseImage();
}

void GuiDiaryPage::ReleaseImage() {
  m_image.Reset();
  m_imagedSide = nullptr;
  ImageHolders().erase(this);
}

void GuiDiaryPage::Attach(ahead::GuiWidget* side) {
  if (side && !side->GetParent()) side->SetParent(this, true);
}

void GuiDiaryPage::Detach(ahead::GuiWidget* side) {
  if (side && side->GetParent()) side->SetParent(nullptr, false);
}

// Fills the front, then carries on with the remaining items on the back. Returns the first item
// neither side could take, or null when none is left or the leaf itself fails to initialise.
TiXmlElement* GuiDiaryPage::Build(TiXmlElement* page, TiXmlElement* firstItem, int32_t n,
                                  const DiaryLayout& layout) {
  ahead::tRefPtr<CSS::t_Named> empty(new CSS::t_Named);
  if (!ahead::GuiWidget::Init(empty.Get())) return nullptr;
  m_leaf = n;
  if (CSS::Var* cell = Properties().GetOrCreateMember("page")) cell->SetInt(n);

  const std::string picture = layout.LeafName(n);
  ahead::tRefPtr<CSS::t_Named> values = AttributeValues(page);
  if (CSS::Var* cell = values->GetOrCreateMember("pick")) cell->SetBool(true);
  if (CSS::Var* cell = values->GetOrCreateMember("pick_mask")) cell->SetBool(true);
  if (CSS::Var* cell = values->GetOrCreateMember("page")) cell->SetInt(n);
  SetMemberText(*values, "texture", DiarySideName(picture, true));
  SetMemberText(*values, "page_side", "front");

  TiXmlElement* item = firstItem;
  m_front = MakeSide(*values, this);
  if (m_front) {
    item = LayoutItems(m_front.Get(), item, layout, true);
    m_front->SetFloatValue("xpos", 1.0f);
  }
  SetMemberText(*values, "texture", DiarySideName(picture, false));
  SetMemberText(*values, "page_side", "back");
  // Built without a parent, so a new leaf shows its front only. That already suits the right
  // stack, and BuildLeaves sets a state just for leaves on the left.
  m_back = MakeSide(*values, nullptr);
  if (m_back) {
    // Puts the right edge one unit left of the spine: a back 400 wide spans -401 to -1, mirroring
    // the front, which starts at 1.
    m_back->SetFloatValue("xpos", -1.0f - m_back->GetXSize());
    item = LayoutItems(m_back.Get(), item, layout, false);
  }
  return item;
}

TiXmlElement* GuiDiaryPage::LayoutItems(ahead::GuiWidget* side, TiXmlElement* firstItem, const DiaryLayout& layout,
                                        bool front) {
  float w = 0.0f, h = 0.0f;
  side->GetSize(w, h);
  // The inner margin lies at the spine, which is the front's left edge and the back's right edge.
  // With width 400, inner 30 and outer 20, the front uses 30 to 380 and the back 20 to 370.
  const float left = front ? layout.innerMargin : layout.outerMargin;
  const float right = w - (front ? layout.outerMargin : layout.innerMargin);
  const float bottom = h - layout.bottomMargin;
  const float available = right - left;
  float y = layout.topMargin;
  bool first = true;
  for (TiXmlElement* item = firstItem; item; item = item->NextSiblingElement()) {
    ahead::tRefPtr<CSS::t_Named> values = AttributeValues(item);
    const CSS::Var* typeCell = values->FindMember("type");
    const char* type = typeCell ? typeCell->GetCString() : nullptr;
    if (IsRefusedItemType(type)) {
      base::Trace("GuiDiaryPage::LayoutItems - an item of type '%s' cannot stand in the diary\n", type);
      continue;
    }
    float x = left;
    if (const CSS::Var* offset = values->FindMember("xoff")) x += offset->GetFloat();
    SetMember(*values, "xpos", x);
    SetMember(*values, "ypos", y);
    const CSS::Var* size = values->FindMember("xsize");
    if (!size || size->GetFloat() > available) SetMember(*values, "xsize", available);

    ahead::tRefPtr<ahead::GuiWidget> widget = ahead::CreateGuiElementFromObject(type, values.Get(), nullptr);
    if (!widget) continue;
    float iw = 0.0f, ih = 0.0f;
    widget->GetSize(iw, ih);
    // The first widget stays even when it is too tall; otherwise it would fit on no side and the
    // page would stop there. With bottom 500 and y 450, a later item of height 60 would end at 510
    // and is left for the next side.
    if (!first && bottom < y + ih) {
      ahead::GuiWidget::Close(widget.Get());
      return item;
    }
    first = false;
    const CSS::Var* align = values->FindMember("x_align");
    const int32_t alignment = align ? align->GetInt() : 1;
    // Alignment 2 centres and 3 sets flush right, both replacing the xoff position. With left 30,
    // available 350 and a width of 150, centring gives 130 and right alignment 230.
    if (iw != -1.0f) {
      if (alignment == 2) widget->SetFloatValue("xpos", left + (available - iw) * 0.5f);
      if (alignment == 3) widget->SetFloatValue("xpos", right - iw);
    }
    widget->SetParent(side, false);
    y += ih;
  }
  return nullptr;
}

// Lying states show one side as a child widget and drop the image. Turning states detach both
// sides, because DrawSelf draws the image instead and the flat widget would appear along with it.
void GuiDiaryPage::SetState(int32_t state) {
  m_state = state;
  switch (state) {
    case LYING_RIGHT:
      ReleaseImage();
      Attach(m_front.Get());
      Detach(m_back.Get());
      break;
    case LYING_LEFT:
      ReleaseImage();
      Detach(m_front.Get());
      Attach(m_back.Get());
      break;
    case TURNING_LEFT:
    case TURNING_RIGHT:
      // The angle runs from +pi/2, flat on the right, through 0, edge-on, to -pi/2, flat on the
      // left; a backward turn runs the other way.
      m_angle = state == TURNING_LEFT ? kHalfPi : -kHalfPi;
      m_speed = kTurnSpeed;
      Detach(m_front.Get());
      Detach(m_back.Get());
      break;
    default:
      break;
  }
}

void GuiDiaryPage::Step(float dt) {
  if (m_state == TURNING_LEFT) {
    m_angle -= m_speed * dt;
    // A long step is cut off at the end of the turn. The change to a lying state is what tells
    // Update to move the leaf to a stack.
    if (m_angle <= -kHalfPi) {
      m_angle = -kHalfPi;
      SetState(LYING_LEFT);
    }
  } else if (m_state == TURNING_RIGHT) {
    m_angle += m_speed * dt;
    if (m_angle >= kHalfPi) {
      m_angle = kHalfPi;
      SetState(LYING_RIGHT);
    }
  }
}

void GuiDiaryPage::Init(ahead::GuiWidget* side) {
  if (!side) return;
  // DrawSelf comes here for each frame of a turn, so the image is kept until the other side is
  // wanted or the images are released.
  if (m_image && m_imagedSide.Get() == side) return;
  ReleaseImage();
  m_image = ahead::GuiMain::Get()._RenderOffsreen(side, 1.0f);
  if (!m_image) {
    float w = 0.0f, h = 0.0f;
    side->GetSize(w, h);
    base::Trace("GuiDiaryPage::Init - Unable to create Diary buffer of size %dx%d\n", BufferSide(w), BufferSide(h));
    return;
  }
  ++g_imagesMade;
  m_imagedSide = side;
  m_uExtent = m_image->GetU();
  m_vExtent = m_image->GetV();
  ImageHolders().insert(this);
}

bool MakeFlipQuad(float left, float top, float scale, float angle, float w, float h, float uExtent, float vExtent,
                  FlipQuad& out) {
  // `c` is greatest when the leaf stands edge-on: at angle 0 both x values coincide and the free
  // edge reaches 0.25 * h * scale beyond the spine edge at top and bottom, 100 for a height of 400
  // at scale 1. At +pi/2 or -pi/2 it is practically 0 and the quad is a flat rectangle.
  const float s = std::sin(angle), c = 0.25f * std::cos(angle);
  // `s * scale` is the gap of one unit between spine and page, matching the xpos values set in
  // Build; the half pixel aligns texels with pixels in Direct3D 9.
  const float x0 = left + s * scale - 0.5f, x1 = x0 + s * w * scale;
  const float y0 = top - 0.5f, y1 = y0 + h * scale;
  const float rise = c * h * scale;
  // On the front the picture's left edge meets the spine, on the back its right edge, so u runs in
  // opposite directions.
  const float uSpine = angle > 0.0f ? 0.0f : uExtent, uFree = angle > 0.0f ? uExtent : 0.0f;
  out = FlipQuad{{x0, x1, x1, x0},
                 {y0, y0 - rise, y1 + rise, y1},
                 // The free edge stands nearer the reader: its 1/w makes the picture
                 // recede in perspective instead of stretching evenly.
                 {0.5f, 0.5f + c, 0.5f + c, 0.5f},
                 {uSpine, uFree, uFree, uSpine},
                 {0.0f, 0.0f, vExtent, vExtent}};
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(out.x[i]) || !std::isfinite(out.y[i])) return false;
  return true;
}

void GuiDiaryPage::DrawSelf(float left, float top, float scale, float alpha) {
  if (m_state != TURNING_LEFT && m_state != TURNING_RIGHT) return;
  ahead::GuiWidget* side = m_angle > 0.0f ? m_front.Get() : m_back.Get();
  if (!side) return;
  Init(side);
  if (!m_image || !m_image->GetD3DTexture()) return;
  float w = 0.0f, h = 0.0f;
  side->GetSize(w, h);
  FlipQuad quad;
  if (!MakeFlipQuad(left, top, scale, m_angle, w, h, m_uExtent, m_vExtent, quad)) return;
  ahead::SetGuiDrawMode(m_image->GetD3DTexture());
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!batch || !batch->AddQuad()) return;
  for (int i = 0; i < 4; ++i)
    win32dx9::AddBitmapVertexRhw(quad.x[i], quad.y[i], quad.rhw[i], quad.u[i], quad.v[i], 0xFFFFFFFF);
  batch->Flush();
}

// ---- the book -------------------------------------------------------------------------------

DiaryWidget::DiaryWidget() = default;

DiaryWidget::~DiaryWidget() = default;

ahead::GuiWidget* DiaryWidget::Create() { return new DiaryWidget; }

int32_t DiaryWidget::CurrentLeaf() { return GuiDiary::Get().GetCurrentLeaf(); }

bool DiaryWidget::Init(CSS::t_Named* properties) {
  if (!GuiSprite::Init(properties)) return false;
  BuildLeaves();
  AddListener(new DiaryListener(this));
  m_target = -1;
  m_timer = 0.0f;
  return true;
}

void DiaryWidget::BuildLeaves() {
  // The frames stand at the spine in the book's own space.
  const float spineX = GetXSize() * 0.5f, spineY = 64.0f;
  const char* const names[3] = {"front", "back", "anim"};
  ahead::tRefPtr<ahead::GuiWidget>* frames[3] = {&m_right, &m_left, &m_turning};
  for (int i = 0; i < 3; ++i) {
    ahead::tRefPtr<CSS::t_Named> values(new CSS::t_Named);
    SetMemberText(*values, "name", names[i]);
    SetMember(*values, "xpos", spineX);
    SetMember(*values, "ypos", spineY);
    *frames[i] = ahead::CreateGuiElementFromObject("Frame", values.Get(), this);
  }
  if (!m_right || !m_left || !m_turning) return;

  GuiDiary& diary = GuiDiary::Get();
  TiXmlElement* root = GuiDiary::Root();
  const int32_t current = diary.GetCurrentLeaf();
  int32_t n = 0;
  for (TiXmlElement* chapter = root ? root->FirstChildElement() : nullptr; chapter;
       chapter = chapter->NextSiblingElement()) {
    const char* name = chapter->Attribute("name");
    if (!name) continue;
    // Recorded before the pages are looked at, so a chapter without pages points to the leaf where
    // the next one begins. A repeated name keeps the last position.
    m_chapterStarts[name] = n;
    TiXmlElement* firstPage = chapter->FirstChildElement();
    if (!firstPage) continue;
    const DiaryLayout* layout = diary.FindLayout(firstPage->Attribute("layout"));
    if (!layout) return;
    const DiaryLayout* opening = diary.FindLayout(firstPage->Attribute("layout_front"));
    if (!opening) opening = layout;
    bool chapterOpening = true;
    for (TiXmlElement* page = firstPage; page; page = page->NextSiblingElement()) {
      TiXmlElement* item = page->FirstChildElement();
      // Runs at least once, so a page without items still gets a leaf.
      do {
        ahead::tRefPtr<GuiDiaryPage> leaf(new GuiDiaryPage);
        TiXmlElement* rest = leaf->Build(page, item, n, chapterOpening ? *opening : *layout);
        chapterOpening = false;
        // Every leaf takes at least one item; one that took none ends the page.
        item = rest == item ? nullptr : rest;
        // StartTurn takes the last child of a stack, so the left must end with its highest leaf
        // and the right with its lowest, hence the different second arguments. With current 2,
        // leaves 0 and 1 go left and 2 is next to turn forward.
        if (n < current) {
          leaf->SetState(GuiDiaryPage::LYING_LEFT);
          leaf->SetParent(m_left.Get(), false);
        } else {
          leaf->SetParent(m_right.Get(), true);
        }
        ++n;
      } while (item);
    }
  }
}

bool DiaryWidget::TurningAs(int32_t state) const {
  for (ahead::GuiWidget* c = m_turning ? m_turning->GetFirstChild() : nullptr; c; c = c->GetNext()) {
    auto* leaf = dynamic_cast<GuiDiaryPage*>(c);
    if (leaf && leaf->GetState() == state) return true;
  }
  return false;
}

bool DiaryWidget::StartTurn(ahead::GuiWidget* stack, int32_t state, int32_t nextLeaf) {
  const int32_t opposite = state == GuiDiaryPage::TURNING_LEFT ? GuiDiaryPage::TURNING_RIGHT : GuiDiaryPage::TURNING_LEFT;
  // Turns in the same direction may overlap, but not opposite ones, in which two leaves would
  // cross.
  if (!m_turning || TurningAs(opposite)) return false;
  auto* leaf = dynamic_cast<GuiDiaryPage*>(LastChild(stack));
  if (!leaf) return false;
  ahead::tRefPtr<GuiDiaryPage> hold(leaf);
  leaf->SetState(state);
  leaf->SetParent(m_turning.Get(), false);
  // The current leaf changes when the turn starts, not when it lands: turning leaf 4 forward makes
  // it 5, turning leaf 4 back makes it 4.
  GuiDiary::Get().SetCurrentLeaf(leaf->GetLeaf() + nextLeaf);
  return true;
}

bool DiaryWidget::TurnForward() { return StartTurn(m_right.Get(), GuiDiaryPage::TURNING_LEFT, 1); }

bool DiaryWidget::TurnBackward() { return StartTurn(m_left.Get(), GuiDiaryPage::TURNING_RIGHT, 0); }

void DiaryWidget::GoToLeaf(int32_t leaf) {
  if (leaf == CurrentLeaf()) return;
  m_target = leaf;
  if (!TurnToward(leaf)) {
    m_target = -1;
    m_timer = 0.0f;
  }
}

void DiaryWidget::Update(float timeFactor, float dt) {
  if (m_target != -1) {
    m_timer -= dt;
    if (m_timer < 0.0f) {
      // Adding the interval carries the overshoot over, so the pace does not drift with the frame
      // length. One call starts one turn at most.
      m_timer += kGotoInterval;
      if (CurrentLeaf() == m_target || !TurnToward(m_target)) {
        m_target = -1;
        m_timer = 0.0f;
      }
    }
  }
  for (const ahead::tRefPtr<ahead::GuiWidget>& child : Children(m_turning.Get())) {
    auto* leaf = dynamic_cast<GuiDiaryPage*>(child.Get());
    if (!leaf) continue;
    leaf->Step(dt);
    if (leaf->GetState() == GuiDiaryPage::LYING_RIGHT) leaf->SetParent(m_right.Get(), false);
    if (leaf->GetState() == GuiDiaryPage::LYING_LEFT) leaf->SetParent(m_left.Get(), false);
  }
}

void DiaryWidget::HandleNote(CSS::t_Named* note) {
  const CSS::Var* kind = note ? note->FindMember("note") : nullptr;
  const char* text = kind ? kind->GetCString() : nullptr;
  if (!text) return;
  if (std::strcmp(text, "page_prev") == 0) {
    TurnBackward();
  } else if (std::strcmp(text, "page_next") == 0) {
    TurnForward();
  } else if (std::strcmp(text, "page_goto") == 0) {
    const CSS::Var* page = note->FindMember("page");
    if (page) GoToLeaf(page->GetInt());
  } else if (std::strcmp(text, "goto_chap") == 0) {
    const CSS::Var* chapter = note->FindMember("chap");
    const char* name = chapter ? chapter->GetCString() : nullptr;
    // Stored names have passed StripTextKey but this one has not, so the note must carry the bare
    // key, "ch1" and not "#ch1 Arrival".
    auto it = name ? m_chapterStarts.find(name) : m_chapterStarts.end();
    if (it != m_chapterStarts.end()) GoToLeaf(it->second);
  }
}

bool DiaryListener::OnNotify(ahead::GuiWidget* sender, CSS::t_Named* data) {
  if (m_book) m_book->HandleNote(data);
  return true;
}

void InstallDiaryDeviceHook() {
  win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
  // A second installation would make g_beforeDiaryRelease point to ReleaseBeforeReset itself,
  // which would then call itself without end. The earlier hook is kept and runs before the images
  // are released.
  if (hooks.cancelGuiDrag == &ReleaseBeforeReset) return;
  g_beforeDiaryRelease = hooks.cancelGuiDrag;
  hooks.cancelGuiDrag = &ReleaseBeforeReset;
  win32dx9::SetDeviceHooks(hooks);
}

}  // namespace gameapi
