#pragma once
// What the logo sequence and the credits viewer share: the document that the layout's
// "xml" names, seconds read from it, the frame each item or page fades in on, and the
// note that tells the parent they are done.

#include <string>

#include "foundation/refobj.h"
#include "gui/gui_widget.h"

class TiXmlDocument;
class TiXmlElement;

namespace gamescreens {

// Longer than any logo or page should stay: beyond it a time is a typing error, and a
// screen that would hold the game for hours is cut to this.
constexpr float kMaxSeconds = 600.0f;

// Property structures built in code: each setter adds or replaces one member.
class Props {
 public:
  Props();
  Props& Float(const char* name, float value);
  Props& Int(const char* name, int32_t value);
  Props& Bool(const char* name, bool value);
  Props& String(const char* name, const char* text);
  Props& Unicode(const char* name, std::u16string text);
  CSS::t_Named* Get() const { return m_named.Get(); }

 private:
  ahead::tRefPtr<CSS::t_Named> m_named;
};

// The text of the "xml" member, or null when there is none.
const char* XmlName(CSS::t_Named* properties);
// Loads the document from the data folder (or the localisation archives); false, with a
// trace under `tag`, for a name that leaves the folder or a file that does not load.
bool LoadScreenDocument(const char* name, TiXmlDocument& document, const char* tag);

// The attribute as seconds, `fallback` when absent. A value that is no number or below
// 0 counts as 0, one past kMaxSeconds as kMaxSeconds, each with a trace under `tag`.
float ReadSeconds(const TiXmlElement* element, const char* name, float fallback, const char* tag);

// A frame's time step as the screens' clocks count it: one that is no number, or
// negative, counts as none.
float ClockStep(float dt);

// A "Frame" over the whole of `parent`, pickable and transparent, fading in over
// `fade` seconds; null when it cannot be made.
ahead::tRefPtr<ahead::GuiWidget> CreateFadingFrame(ahead::GuiWidget* parent, float fade);
// Fades the frame out over `fade` seconds, removes it `remove` seconds from now, and
// lets the reference go.
void FadeOutAndDrop(ahead::WeakRef& frame, float fade, float remove);

// Sends OnNotify with { note = `note` } to the widget's parent; false without a parent.
bool NotifyParent(ahead::GuiWidget* widget, const char* note);

}  // namespace gamescreens
