/*
 * Gives layout-driven screens their building blocks: loading the XML, reading times from it and
 * making the frames they show. A screen usually takes the name from XmlName, hands it to
 * LoadScreenDocument and then reads its times with ReadSeconds. The frame functions fill a Props
 * object and pass its structure to the GUI factories, so widgets and animators are configured by
 * member name. The functions keep no state between calls; bad input ends in a fallback, a null or
 * false.
 */
#include "game_api/screen_document.h"

#include <tinyxml.h>

#include <cmath>

#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "script/run/named.h"
#include "script/run/var_string.h"
#include "script/run/var_xml.h"

namespace gamescreens {

Props::Props() : m_named(new CSS::t_Named) {}

Props& Props::Float(const char* name, float value) {
  // When no member can be had the value is dropped without a message, and the chain of setters
  // still goes on.
  if (CSS::Var* cell = m_named->GetOrCreateMember(name)) cell->SetFloat(value);
  return *this;
}

Props& Props::Int(const char* name, int32_t value) {
  if (CSS::Var* cell = m_named->GetOrCreateMember(name)) cell->SetInt(value);
  return *this;
}

Props& Props::Bool(const char* name, bool value) {
  if (CSS::Var* cell = m_named->GetOrCreateMember(name)) cell->SetBool(value);
  return *this;
}

Props& Props::String(const char* name, const char* text) {
  if (CSS::Var* cell = m_named->GetOrCreateMember(name)) cell->SetString(text ? text : "");
  return *this;
}

Props& Props::Unicode(const char* name, std::u16string text) {
  if (CSS::Var* cell = m_named->GetOrCreateMember(name))
    cell->SetExtension(new CSS::VarUnicode(std::move(text)));
  return *this;
}

const char* XmlName(CSS::t_Named* properties) {
  const CSS::Var* xml = properties ? properties->FindMember("xml") : nullptr;
  // Null covers three cases alike: no properties, no "xml" member, and a member that yields no C
  // string.
  return xml ? xml->GetCString() : nullptr;
}

bool LoadScreenDocument(const char* name, TiXmlDocument& document, const char* tag) {
  // The name comes from a layout or a script: it stays inside the data folder.
  std::string clean;
  if (!name || !sys::CleanRelativePath(name, clean)) {
    base::TraceTagged(tag, "ERROR: \"%s\" is no file of the data folder", name ? name : "");
    return false;
  }
  if (!CSS::LoadXmlFile(document, clean.c_str())) {
    base::TraceTagged(tag, "ERROR: unable to load \"%s\"", clean.c_str());
    return false;
  }
  return true;
}

float ReadSeconds(const TiXmlElement* element, const char* name, float fallback, const char* tag) {
  float value = fallback;
  const char* text = base::AttributeFloat(element, name, &value);
  // The fallback is returned exactly as given, without the range checks below.
  if (!text) return fallback;
  // Infinity is caught here, before the upper limit is tested, so it becomes 0 and not
  // kMaxSeconds. A value of -2 also gives 0, while 900 passes this test and is cut to 600 below.
  if (!std::isfinite(value) || value < 0.0f) {
    base::TraceTagged(tag, "WARNING: %s=\"%s\" is no time; 0 is used", name, text);
    return 0.0f;
  }
  if (value > kMaxSeconds) {
    base::TraceTagged(tag, "WARNING: %s=\"%s\" is longer than %g s; cut to that", name, text,
                      double(kMaxSeconds));
    return kMaxSeconds;
  }
  return value;
}

float ClockStep(float dt) { return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f; }

namespace {

// The Alpha animator takes a time that is not above 0 for a whole second.
float FadeTime(float seconds) { return seconds > 0.001f ? seconds : 0.001f; }

}  // namespace

ahead::tRefPtr<ahead::GuiWidget> CreateFadingFrame(ahead::GuiWidget* parent, float fade) {
  if (!parent) return nullptr;
  Props frame;
  frame.Float("xpos", 0.0f).Float("ypos", 0.0f);
  frame.Float("xsize", parent->GetXSize()).Float("ysize", parent->GetYSize());
  frame.Bool("pick", true).Float("alpha", 0.0f);
  ahead::tRefPtr<ahead::GuiWidget> widget = ahead::CreateGuiElementFromObject("Frame", frame.Get(), parent);
  if (!widget) return nullptr;
  Props alpha;
  alpha.Float("alpha", 1.0f).Float("time", FadeTime(fade));
  // The frame starts at alpha 0 and the animator takes it to 1. A fade of 0 is sent as 0.001, so
  // it shows almost at once.
  ahead::CreateGuiAnimator("Alpha", alpha.Get(), widget.Get());
  return widget;
}

void FadeOutAndDrop(ahead::WeakRef& reference, float fade, float remove) {
  auto* frame = static_cast<ahead::GuiWidget*>(reference.Get());
  // The raw pointer is taken first, because it could not be read from the cleared reference. A
  // second call with the same reference finds null and does nothing.
  reference = nullptr;
  if (!frame) return;
  Props alpha;
  alpha.Float("alpha", 0.0f).Float("time", FadeTime(fade));
  ahead::CreateGuiAnimator("Alpha", alpha.Get(), frame);
  Props remover;
  remover.Float("time", remove);
  // Both animators are started now, so `remove` is not added to `fade`: with a fade of 0.5 and a
  // remove of 0.3 the frame would go before the fade ends.
  ahead::CreateGuiAnimator("Remover", remover.Get(), frame);
}

bool NotifyParent(ahead::GuiWidget* widget, const char* note) {
  ahead::GuiWidget* parent = widget ? widget->GetParent() : nullptr;
  if (!parent) return false;
  // This local holds a reference to the structure until SendEvent has returned. The result only
  // says that a parent existed, not that it acted on the note.
  Props message;
  message.String("note", note);
  ahead::GuiEventData data;
  data.notify = message.Get();
  parent->SendEvent(ahead::GUI_NOTIFY, widget, data);
  return true;
}

}  // namespace gamescreens
