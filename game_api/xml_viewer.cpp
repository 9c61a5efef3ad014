/*
 * Plays a credits document as a series of fading child frames. Init loads the document, fills the
 * table of named sizes and leaves m_page on the first page; Update counts m_time down and calls
 * Next once it drops below zero. Next fades the old frame out and then either lets ShowPage build
 * the next one or ends the show. Layout is recursive: CreateBlock stacks its children along a
 * running cursor, grows to fit them and aligns itself last. m_page points into m_document, so the
 * document must stay loaded and unchanged while pages remain.
 */
#include "game_api/xml_viewer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/game_options.h"
#include "game_api/screen_document.h"

namespace {

constexpr const char* kTag = "xmlviewer";

// A missing attribute arrives as null and matches no word, so callers need no check of their own.
bool Is(const char* text, const char* word) { return text && std::strcmp(text, word) == 0; }

// A size attribute; false when absent. One that is no number counts as absent and one
// past the largest page is cut to it, so that a page's layout stays finite.
bool Extent(const TiXmlElement* element, const char* name, float& out) {
  // `out` is written only on success, so callers put their default there beforehand.
  float value = 0.0f;
  const char* text = base::AttributeFloat(element, name, &value);
  if (!text) return false;
  // This test has to come first: NaN compares false with everything and would slip through the
  // limit check below.
  if (!std::isfinite(value)) {
    base::TraceTagged(kTag, "WARNING: %s=\"%s\" is no size; left out", name, text);
    return false;
  }
  if (std::fabs(value) > XmlViewer::kMaxExtent) {
    base::TraceTagged(kTag, "WARNING: %s=\"%s\" is too large; cut to %g", name, text,
                      double(XmlViewer::kMaxExtent));
    // The sign survives the cut: -1e30 becomes -16384.
    value = std::copysign(XmlViewer::kMaxExtent, value);
  }
  out = value;
  return true;
}

// x inside a parent `parentWidth` wide, by "alignx": left (and anything unknown) 0.
float AlignX(const TiXmlElement* element, float parentWidth, float width) {
  // Something wider than its parent sticks out evenly when centred: 140 in 100 gives -20.
  const char* align = element->Attribute("alignx");
  if (Is(align, "center")) return (parentWidth - width) / 2.0f;
  if (Is(align, "right")) return parentWidth - width;
  return 0.0f;
}

// y inside a parent `parentHeight` high, by "aligny"; top (and anything unknown, with a
// trace) keeps `y`.
float AlignY(const TiXmlElement* element, float parentHeight, float height, float y) {
  const char* align = element->Attribute("aligny");
  if (Is(align, "center")) return (parentHeight - height) / 2.0f;
  if (Is(align, "bottom")) return parentHeight - height;
  if (align && !Is(align, "top")) base::TraceTagged(kTag, "Unknown y aligment : %s", align);
  return y;
}

// The whole text must be a number, apart from trailing spaces: "30 " passes, "30px" does not and
// is looked up as a name instead. `value` is untouched on failure.
bool IsNumber(const char* text, float& value) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  value = float(v);
  return true;
}

}  // namespace

const CSS::ClassInfo XmlViewer::s_Class = {"XmlViewer", &ahead::GuiWidget::s_Class,
                                           []() -> CSS::VarExtension* { return new XmlViewer; }};

ahead::GuiWidget* XmlViewer::Create() { return new XmlViewer; }

XmlViewer::XmlViewer() = default;
XmlViewer::~XmlViewer() = default;

int32_t XmlViewer::AlignCode(const char* alignx) {
  if (Is(alignx, "center")) return 1;
  if (Is(alignx, "right")) return 3;
  return 0;
}

bool XmlViewer::Init(CSS::t_Named* properties) {
  m_pageTime = 10.0f;
  m_blend = 1.0f;
  m_sizes.clear();
  // Dropped before the document is cleared below, since clearing destroys the element it points
  // to.
  m_page = nullptr;
  m_frame = nullptr;
  m_ended = false;
  const char* name = gamescreens::XmlName(properties);
  if (!name) return false;
  m_document.Clear();
  if (!gamescreens::LoadScreenDocument(name, m_document, kTag) || !GuiWidget::Init(properties)) return false;
  // Starting below zero makes the first Update show the first page at once instead of waiting out
  // a page time.
  m_time = -1.0f;
  const TiXmlElement* root = m_document.RootElement();
  if (!root) return false;
  m_pageTime = gamescreens::ReadSeconds(root, "pagetime", 10.0f, kTag);
  m_blend = gamescreens::ReadSeconds(root, "blend", 1.0f, kTag);
  if (const TiXmlElement* list = root->FirstChildElement("sizelist"))
    for (const TiXmlElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const char* sizeName = e->Attribute("name");
      if (!sizeName) continue;
      float size = kListedSize;
      base::AttributeFloat(e, "size", &size);
      m_sizes[sizeName] = size;
    }
  TiXmlElement* pages = m_document.RootElement()->FirstChildElement("pagelist");
  if (!pages) {
    base::TraceTagged(kTag, "ERROR: \"%s\" has no pagelist", name);
    return false;
  }
  // Any child element counts as a page, whatever its name. An empty list leaves null here, and the
  // first Update then ends the show.
  m_page = pages->FirstChildElement();
  return true;
}

void XmlViewer::Update(float timeFactor, float dt) {
  // Keeps the viewer alive until the call returns, even if the parent lets go of it on hearing
  // "credits_end".
  ahead::tRefPtr<GuiWidget> self(this);
  GuiWidget::Update(timeFactor, dt);
  // The base Update above still runs after the end, so the last frame can finish its fade.
  if (m_ended) return;
  dt = gamescreens::ClockStep(dt);
  // The clock runs until the end was sent, so a page whose frame was not made (or was
  // taken away) still moves on at its time.
  m_time -= dt;
  if (m_time >= 0.0f) return;
  // m_page is still the page about to be shown, so its time must be read before Next moves the
  // pointer on. The clock is set, not added to, so one Update turns at most one page and an
  // overshoot is not carried over.
  m_time = m_page ? gamescreens::ReadSeconds(m_page, "pagetime", m_pageTime, kTag) : m_pageTime;
  Next();
}

void XmlViewer::Next() {
  // Must run before ShowPage replaces m_frame. The drop is set 0.05 s after the fade, 0.55 s for a
  // blend of 0.5, so the frame does not vanish while still visible.
  gamescreens::FadeOutAndDrop(m_frame, m_blend, m_blend + 0.05f);
  if (!m_page) {
    End();
    return;
  }
  ShowPage();
}

void XmlViewer::End() {
  if (m_ended) return;
  // Set before the parent is told, so a call that comes back here during the notification cannot
  // send it twice.
  m_ended = true;
  gamescreens::NotifyParent(this, "credits_end");
}

void XmlViewer::ShowPage() {
  const TiXmlElement* page = m_page;
  // Moves on before anything can fail, so a page whose frame cannot be made is passed over and not
  // tried again.
  m_page = m_page->NextSiblingElement();
  ahead::tRefPtr<GuiWidget> frame = gamescreens::CreateFadingFrame(this, m_blend);
  m_frame = frame.Get();
  if (!frame) return;
  // Every block of a page starts at y 0 with automatic width; blocks at this level are not
  // stacked, only "aligny" moves them down.
  for (const TiXmlElement* block = page->FirstChildElement(); block; block = block->NextSiblingElement())
    CreateBlock(frame.Get(), block, -1.0f, 0.0f);
}

// `width` applies when the element has no usable xsize, and `y` is the place in the parent's
// stack. A width or height below 2 means automatic: that side grows with the children. Returns
// null if the widget cannot be made.
ahead::GuiWidget* XmlViewer::CreateBlock(GuiWidget* parent, const TiXmlElement* element, float width,
                                         float y) {
  float w = width, h = -1.0f;
  Extent(element, "xsize", w);
  const bool hasHeight = Extent(element, "ysize", h);
  const bool autoHeight = !hasHeight || h < 2.0f;
  const bool autoWidth = w < 2.0f;
  gamescreens::Props props;
  props.Int("color", int32_t(kBlockColour))
      .Float("xpos", 0.0f)
      .Float("ypos", y)
      .Float("xsize", w)
      .Float("ysize", h);
  ahead::tRefPtr<GuiWidget> block =
      ahead::CreateGuiElementFromObject(g_Debug_CreditsFrame ? "Sprite" : "Frame", props.Get(), parent);
  if (!block) return nullptr;
  float cursor = 0.0f;
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    ahead::tRefPtr<GuiWidget> made;
    const char* kind = e->Value();
    if (Is(kind, "text")) {
      made = CreateText(block.Get(), e, w, cursor);
    } else if (Is(kind, "image")) {
      made = CreateImage(block.Get(), e, cursor);
      // Only a fixed width is known before all children are placed, so in an automatic block the
      // picture stays at x 0. The same holds for the height below.
      if (made && !autoWidth) made->SetFloatValue("xpos", AlignX(e, block->GetXSize(), made->GetXSize()));
      if (made && !autoHeight)
        made->SetFloatValue(
            "ypos", AlignY(e, block->GetYSize(), made->GetYSize(), made->GetFloatValue("ypos", 0.0f)));
    } else if (Is(kind, "block")) {
      // Passes on the width this block was given, not its own xsize, so a nested block without an
      // xsize does not take over the one set here.
      made = CreateBlock(block.Get(), e, width, cursor);
    } else if (Is(kind, "space")) {
      float gap = 16.0f;
      Extent(e, "ysize", gap);
      gamescreens::Props space;
      space.Float("xpos", 0.0f).Float("ypos", cursor).Float("xsize", 16.0f).Float("ysize", gap);
      made = ahead::CreateGuiElementFromObject("Frame", space.Get(), block.Get());
    }
    // Unknown elements and texts without content make nothing and take no room in the stack.
    if (!made) continue;
    float cw = 0.0f, ch = 0.0f;
    made->GetSize(cw, ch);
    // The scale counts for the width only; the cursor moves by the unscaled height. Children 30
    // and 40 high put the next one at 70.
    const float scaled = cw * made->GetFloatValue("scale", 1.0f);
    if (ch > 0.0f) {
      cursor += ch;
      if (autoHeight) block->SetFloatValue("ysize", cursor);
    }
    if (scaled > 0.0f && autoWidth && block->GetXSize() < scaled) block->SetFloatValue("xsize", scaled);
  }
  // Done last because centring and right or bottom alignment need the final size, which an
  // automatic block has only after its children.
  block->SetFloatValue("xpos", AlignX(element, parent->GetXSize(), block->GetXSize()));
  block->SetFloatValue("ypos", AlignY(element, parent->GetYSize(), block->GetYSize(), y));
  return block.Get();
}

// A number wins over the list, so a list entry named "30" is never used. Unknown names fall back
// to the default size.
float XmlViewer::TextSize(const TiXmlElement* element) const {
  const char* size = element->Attribute("size");
  if (!size) return kTextSize;
  float value = kTextSize;
  if (IsNumber(size, value)) return value;
  auto it = m_sizes.find(size);
  return it != m_sizes.end() ? it->second : kTextSize;
}

ahead::tRefPtr<ahead::GuiWidget> XmlViewer::CreateText(GuiWidget* block, const TiXmlElement* element,
                                                       float width, float y) {
  const char* text = element->GetText();
  if (!text) return nullptr;
  // A width of 16 or less counts as none, and the line then gets -1 instead of a fixed width.
  const float lineWidth = width > 16.0f ? width : -1.0f;
  base::UnicodeString decoded;
  base::Utf8ToUnicode(text, decoded);
  const int32_t align = AlignCode(element->Attribute("alignx"));
  gamescreens::Props props;
  props.Float("xpos", 0.0f).Float("ypos", y).Float("xsize", lineWidth);
  props.Unicode("text", std::u16string(decoded.CStr(), size_t(decoded.Length())));
  props.String("font", kFont).Int("color", int32_t(kTextColour));
  props.Int("outline", kOutline).Int("outline_color", int32_t(kOutlineColour));
  props.Bool("multiline", true).Bool("linebreak", true);
  props.Float("size", TextSize(element)).Int("x_align", align);
  ahead::tRefPtr<GuiWidget> line = ahead::CreateGuiElementFromObject("Text", props.Get(), block);
  if (!line) return nullptr;
  const float scale = line->GetFloatValue("scale", 1.0f);
  // Only lines without a fixed width are shifted. At scale 1.5 and width 100 a centred line moves
  // by 25 and a right-aligned one by 50.
  if (lineWidth < 0.0f && scale != 1.0f) {
    if (align == 1) line->SetFloatValue("xpos", (scale - 1.0f) / 2.0f * line->GetXSize());
    if (align == 3) line->SetFloatValue("xpos", (scale - 1.0f) * line->GetXSize());
  }
  return line;
}

// No size is passed in; CreateBlock reads it back from the finished sprite to align and stack it.
ahead::tRefPtr<ahead::GuiWidget> XmlViewer::CreateImage(GuiWidget* block, const TiXmlElement* element,
                                                        float y) {
  gamescreens::Props props;
  props.String("texture", element->GetText()).Float("xpos", 0.0f).Float("ypos", y);
  return ahead::CreateGuiElementFromObject("Sprite", props.Get(), block);
}
