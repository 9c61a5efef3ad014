/*
 * Gives menu scripts their functions for creating, changing, searching and animating widgets, and
 * for reading XML documents. RegisterGuiNatives binds a table of names to plain functions, each
 * wrapped in a GuiNative that passes on the call and its result. The functions check their own
 * arguments through the small helpers at the top, then work on the widget itself or go through
 * GuiMain. Bad arguments lead to an early return, with a false or untouched result and in some
 * cases a usage line in the script trace. Strong references are taken where a call could release
 * the object in use.
 */
#include "gui/gui_natives.h"

#include <cmath>
#include <string>

#include <tinyxml.h>

#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "gui/gui_animator.h"
#include "gui/gui_listener.h"
#include "gui/gui_main.h"
#include "gui/gui_text.h"
#include "gui/gui_widget.h"
#include "gui/gui_xml.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/named.h"
#include "script/run/natives.h"
#include "script/run/var_string.h"

namespace ahead {

namespace {

using CSS::t_Interface;
using CSS::Var;
using Body = void (*)(t_Interface& call, Var& result);

// Natives that count and inspect their own arguments.
class GuiNative : public CSS::NativeFunction {
 public:
  explicit GuiNative(Body body) : m_body(body) {}
  // A body that returns without writing `result` leaves it as the caller passed it in.
  void Call(t_Interface& call, Var& result) override { m_body(call, result); }

 private:
  Body m_body;
};

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it is.
void Say(const char* text) { base::TraceTagged("script", "%s", text); }

// The widget an argument holds, or null (nil, another value, a widget that died).
GuiWidget* WidgetArg(const t_Interface& call, int32_t i) {
  // An extension of another class, such as a structure or an XML document, also gives null, so
  // callers need one test for every kind of wrong argument.
  const Var* a = call.GetArg(i);
  if (!a || !a->IsExtension()) return nullptr;
  return static_cast<GuiWidget*>(CSS::VarExtension::IsKindOf(a->GetExtension(), &GuiWidget::s_Class));
}

// The same through the typed binding's conversion (a non-object is reported there).
GuiWidget* TypedWidgetArg(const t_Interface& call, int32_t i) {
  return CSS::GetExtensionArg<GuiWidget>(call, i, call.GetArg(i));
}

const char* TextArg(const t_Interface& call, int32_t i) {
  const Var* a = call.GetArg(i);
  return a ? a->GetCString() : nullptr;
}

// Null becomes an empty result, so scripts can test for a missing widget.
void SetWidget(Var& result, GuiWidget* widget) {
  if (widget)
    result.SetExtension(widget);
  else
    result.Reset();
}

// A structure from name/value pairs starting at `first`; a trailing name is ignored.
tRefPtr<CSS::t_Named> PairsFrom(const t_Interface& call, int32_t first) {
  tRefPtr<CSS::t_Named> s(new CSS::t_Named);
  // With `first` = 1, the arguments (parent, "type", "Text", "xpos") have argc 4: i = 1 takes the
  // type, then i = 3 fails 4 < 4 and the lone "xpos" is dropped. A name given twice keeps its
  // later value.
  for (int32_t i = first; i + 1 < call.argc; i += 2) {
    const char* name = TextArg(call, i);
    const Var* value = call.GetArg(i + 1);
    if (!name || !value) continue;
    if (Var* cell = s->GetOrCreateMember(name)) cell->Assign(*value);
  }
  return s;
}

// The text belongs to the structure's "type" member, so callers copy it before they hand the
// structure on.
const char* TypeOf(CSS::t_Named* s) {
  const Var* type = s ? s->FindMember("type") : nullptr;
  return type ? type->GetCString() : nullptr;
}

CSS::t_Named* StructArg(const t_Interface& call, int32_t i) {
  const Var* a = call.GetArg(i);
  if (!a || !a->IsExtension()) return nullptr;
  return static_cast<CSS::t_Named*>(CSS::VarExtension::IsKindOf(a->GetExtension(), &CSS::t_Named::s_Class));
}

// A float that a truncation to int can take.
bool IntSafe(float v) { return std::isfinite(v) && std::fabs(v) < 2147483520.0f; }

// The first argument need not hold a widget: the parent is then null and is passed on as such. At
// least one name/value pair is required, and one of the pairs must give the "type".
void GuiCreate(t_Interface& call, Var& result) {
  if (call.argc < 3) return;
  GuiWidget* parent = WidgetArg(call, 0);
  tRefPtr<CSS::t_Named> props = PairsFrom(call, 1);
  const char* type = TypeOf(props.Get());
  if (!type) return;
  const std::string typeName = type;
  tRefPtr<GuiWidget> widget = CreateGuiElementFromObject(typeName.c_str(), props.Get(), parent);
  SetWidget(result, widget.Get());
}

// Stricter than GuiCreate: exactly two arguments, and the parent must be a widget. The script's
// own structure is passed on, not a copy, so changes made to it during creation are visible to the
// script.
void GuiCreateByStruct(t_Interface& call, Var& result) {
  GuiWidget* parent = call.argc == 2 ? WidgetArg(call, 0) : nullptr;
  CSS::t_Named* data = call.argc == 2 ? StructArg(call, 1) : nullptr;
  if (!parent || !data) {
    Say("Syntax : widget GuiCreateByStruct(widget parent_node, struct data)");
    return;
  }
  // Keeps the structure alive should code run by the creation drop the script's reference to it.
  tRefPtr<CSS::t_Named> hold(data);
  const char* type = TypeOf(data);
  if (!type) return;
  const std::string typeName = type;
  tRefPtr<GuiWidget> widget = CreateGuiElementFromObject(typeName.c_str(), data, parent);
  SetWidget(result, widget.Get());
}

void GuiCreateAnimator(t_Interface& call, Var& result) {
  // Set first, so that each early return below answers false.
  result.SetBool(false);
  GuiWidget* widget = call.argc >= 3 ? WidgetArg(call, 0) : nullptr;
  if (!widget) return;
  tRefPtr<CSS::t_Named> props = PairsFrom(call, 1);
  const char* type = TypeOf(props.Get());
  if (!type) return;
  const std::string typeName = type;
  result.SetBool(CreateGuiAnimator(typeName.c_str(), props.Get(), widget));
}

// True means that an argument was given, not that a widget was closed: an argument without a
// widget passes null to Close.
void GuiDestroy(t_Interface& call, Var& result) {
  if (call.argc < 1) {
    result.SetBool(false);
    return;
  }
  GuiWidget::Close(WidgetArg(call, 0));
  result.SetBool(true);
}

// True means that a listener was handed to the widget; whether the named script could be found is
// not checked here.
void GuiAddListener(t_Interface& call, Var& result) {
  GuiWidget* widget = call.argc >= 2 ? WidgetArg(call, 0) : nullptr;
  const char* name = call.argc >= 2 ? TextArg(call, 1) : nullptr;
  if (!widget || !name) {
    result.SetBool(false);
    return;
  }
  widget->AddListener(new LScript(name));
  result.SetBool(true);
}

void GuiGetValue(t_Interface& call, Var& result) {
  GuiWidget* widget = call.argc >= 2 ? WidgetArg(call, 0) : nullptr;
  const char* name = call.argc >= 2 ? TextArg(call, 1) : nullptr;
  if (!widget || !name) return;
  // A value the widget does not have leaves the result untouched, and no empty member is created
  // by asking.
  if (const Var* v = widget->Properties().FindMember(name)) result.Assign(*v);
}

void GuiSetValue(t_Interface& call, Var& result) {
  GuiWidget* widget = call.argc >= 3 ? WidgetArg(call, 0) : nullptr;
  const char* name = call.argc >= 3 ? TextArg(call, 1) : nullptr;
  const Var* value = call.GetArg(2);
  if (!widget || !name || !value) return;
  // Writes straight into the widget's properties and creates the member when it is new; no setter
  // of the widget is called from here.
  if (Var* cell = widget->Properties().GetOrCreateMember(name)) cell->Assign(*value);
}

// True only when a member was really removed; a protected or unknown name gives false.
void GuiRemoveValue(t_Interface& call, Var& result) {
  GuiWidget* widget = call.argc >= 2 ? WidgetArg(call, 0) : nullptr;
  const char* name = call.argc >= 2 ? TextArg(call, 1) : nullptr;
  // The geometry is read without a fallback everywhere: it stays.
  result.SetBool(widget && name && GuiWidget::IsRemovable(name) && widget->Properties().RemoveMember(name));
}

void GuiGetChild(t_Interface& call, Var& result) {
  GuiWidget* widget = WidgetArg(call, 0);
  SetWidget(result, widget ? widget->GetFirstChild() : nullptr);
}

void GuiGetParent(t_Interface& call, Var& result) {
  GuiWidget* widget = WidgetArg(call, 0);
  SetWidget(result, widget ? widget->GetParent() : nullptr);
}

void GuiGetNext(t_Interface& call, Var& result) {
  GuiWidget* widget = WidgetArg(call, 0);
  SetWidget(result, widget ? widget->GetNext() : nullptr);
}

void GuiMoveFront(t_Interface& call, Var& result) {
  GuiWidget* widget = WidgetArg(call, 0);
  if (!widget || !widget->GetParent()) return;
  // Detaching may release the last reference, so the widget is held across both steps. The parent
  // is read before the detach, after which the widget no longer knows it.
  tRefPtr<GuiWidget> hold(widget);
  GuiWidget* parent = widget->GetParent();
  widget->SetParent(nullptr, true);
  widget->SetParent(parent, false);
}

void GuiChangeParent(t_Interface& call, Var& result) {
  if (call.argc < 2) return;
  GuiWidget* widget = WidgetArg(call, 0);
  GuiWidget* parent = WidgetArg(call, 1);
  // Both must be widgets: passing nil as the parent does nothing, so this function cannot detach a
  // widget.
  if (widget && parent) widget->SetParent(parent, true);
}

void GuiFindFirst(t_Interface& call, Var& result) {
  GuiWidget* root = WidgetArg(call, 0);
  if (!root) return;
  // With the root as the only argument the query is an empty structure, not null.
  tRefPtr<CSS::t_Named> query = PairsFrom(call, 1);
  SetWidget(result, root->FindFirst(query.Get()));
}

void GuiPick(t_Interface& call, Var& result) {
  if (call.argc < 3) {
    Say("Function GuiPick need 3 parameters (widget root, float xpos, float ypos)");
    return;
  }
  GuiWidget* root = WidgetArg(call, 0);
  if (!root) {
    Say("Function GuiPick need a widget as first parameters");
    return;
  }
  const float x = call.GetArg(1)->GetFloat(), y = call.GetArg(2)->GetFloat();
  // Picking works on whole coordinates, and converting NaN, infinity or a float beyond the int
  // range is undefined in C++. Such a point finds no widget.
  if (!IntSafe(x) || !IntSafe(y)) return;
  SetWidget(result, root->PickAt(int32_t(x), int32_t(y), GuiWidget::PICK_INPUT));
}

// The three conversions that write a point back through two references.
enum class PointOp { WorldToLocal, LocalToWorld, Anchor };

// Shared body of the three point functions. The script passes two variables by reference; both are
// read, converted as one point and written back as floats, so a variable that held an integer
// holds a float afterwards.
void ConvertPoint(t_Interface& call, Var& result, PointOp op) {
  // Indexed by PointOp, so the names must stay in the order of its enumerators: Anchor is 2 and
  // picks the third.
  static const char* const kName[] = {"GuiWorld2Local", "GuiLocal2World", "GuiGetAnchorWorldPos"};
  const char* name = kName[int(op)];
  const std::string usage = std::string("bool ") + name + "(widget wid, Var & xpos, Var & ypos)";
  result.SetBool(false);
  GuiWidget* widget = call.argc == 3 ? WidgetArg(call, 0) : nullptr;
  if (!widget) {
    Say((std::string("Invalid parameter at ") + name).c_str());
    Say(usage.c_str());
    return;
  }
  // The raw argument is needed to see whether the script passed a reference; a plain value would
  // leave nowhere to store the answer.
  Var* rx = call.GetArgRaw(1);
  Var* ry = call.GetArgRaw(2);
  if (!rx || !ry || !rx->IsReference() || !ry->IsReference()) {
    Say(op == PointOp::Anchor ? "Invalid parameter at GuiGetAnchorPoint"
                              : (std::string("Invalid parameter at ") + name).c_str());
    Say(usage.c_str());
    return;
  }
  Var& cx = rx->Target();
  Var& cy = ry->Target();
  // Both inputs are read before either is written, so the conversion sees the complete old point.
  float x = cx.GetFloat(), y = cy.GetFloat();
  if (op == PointOp::WorldToLocal)
    widget->WorldToLocal(x, y);
  else if (op == PointOp::LocalToWorld)
    widget->LocalToWorld(x, y);
  else
    widget->GetAnchorWorldPos(x, y);
  cx.SetFloat(x);
  cy.SetFloat(y);
  result.SetBool(true);
}

void GuiWorld2Local(t_Interface& call, Var& result) { ConvertPoint(call, result, PointOp::WorldToLocal); }
void GuiLocal2World(t_Interface& call, Var& result) { ConvertPoint(call, result, PointOp::LocalToWorld); }
void GuiGetAnchorWorldPos(t_Interface& call, Var& result) { ConvertPoint(call, result, PointOp::Anchor); }

void GuiTrackMouseMovement(t_Interface& call, Var& result) {
  GuiWidget* widget = call.argc >= 2 ? WidgetArg(call, 0) : nullptr;
  if (!widget) {
    result.SetBool(false);
    return;
  }
  widget->SetTrackMouse(call.GetArg(1)->GetBool());
  result.SetBool(true);
}

// Needs exactly two arguments, so `cancel` has no default; a wrong count is reported, while a
// first argument without a widget gives false silently.
void GuiStopAllAnims(t_Interface& call, Var& result) {
  result.SetBool(false);
  if (call.argc != 2) {
    Say("GuiStopAllAnims need 2 parameters. bool GuiStopAllAnims(widget widget, bool cancel);");
    return;
  }
  GuiWidget* widget = WidgetArg(call, 0);
  if (!widget) return;
  widget->StopAllAnimations(call.GetArg(1)->GetBool());
  result.SetBool(true);
}

void GuiIsAnimationRunning(t_Interface& call, Var& result) {
  GuiWidget* widget = WidgetArg(call, 0);
  result.SetBool(widget && widget->AnimatorCount() > 0);
}

// Left-out arguments become 0 frames per second, no bounce and 0 loops; what these mean is left to
// InitAnimation, whose answer is returned.
void GuiInitAnimation(t_Interface& call, Var& result) {
  GuiWidget* widget = TypedWidgetArg(call, 0);
  const Var* fps = call.GetArg(1);
  const Var* bounce = call.GetArg(2);
  const Var* loops = call.GetArg(3);
  result.SetBool(widget && widget->InitAnimation(fps ? fps->GetFloat() : 0.0f, bounce && bounce->GetBool(),
                                                 loops ? loops->GetInt() : 0));
}

void GuiSetAnimationFrame(t_Interface& call, Var& result) {
  GuiWidget* widget = TypedWidgetArg(call, 0);
  const Var* frame = call.GetArg(1);
  if (widget) widget->SetAnimationFrame(frame ? frame->GetFloat() : 0.0f);
}

void GuiSetKeyboardFocus(t_Interface& call, Var& result) {
  GuiWidget* widget = TypedWidgetArg(call, 0);
  result.SetBool(widget && widget->TakeKeyboardFocus());
}

// `data` may be null, and listeners then receive a notification without a structure. The reference
// keeps the structure alive until the event has been delivered, whatever the handlers do with
// theirs.
void SendNotify(GuiWidget* widget, CSS::t_Named* data) {
  GuiEventData event;
  event.notify = data;
  tRefPtr<CSS::t_Named> hold(data);
  widget->SendEvent(GUI_NOTIFY, widget, event);
}

void GuiNotify(t_Interface& call, Var& result) {
  GuiWidget* widget = call.argc >= 2 ? WidgetArg(call, 0) : nullptr;
  if (!widget) return;
  // The pairs after the widget become the message. GuiNotify(w, "ok") has argc 2, so no pair is
  // complete and the listeners get an empty structure.
  tRefPtr<CSS::t_Named> data = PairsFrom(call, 1);
  SendNotify(widget, data.Get());
}

void GuiSendUserMessage(t_Interface& call, Var& result) {
  if (call.argc < 2) {
    Say("Missing parameters. void GuiSendUserMessage(widget wid, auto value)");
    return;
  }
  GuiWidget* widget = WidgetArg(call, 0);
  if (!widget) {
    Say("Invalid first parameters. void GuiSendUserMessage(widget wid, auto value)");
    return;
  }
  // Only a structure gets through: a number or a string as the value arrives as a null
  // notification.
  SendNotify(widget, StructArg(call, 1));
}

void GuiDragWidget(t_Interface& call, Var& result) {
  if (call.argc < 1) {
    Say("Falsche Parameter: void GuiDragWidget(widget wid, [float scale])");
    return;
  }
  GuiWidget* widget = WidgetArg(call, 0);
  if (!widget) return;
  float scale = call.argc >= 2 ? call.GetArg(1)->GetFloat() : 1.0f;
  // Keeps the scale above 0 and at most 1: 0.5 stays, while 0, -1 and 2 all become 1. The negated
  // test also catches NaN, for which every comparison is false.
  if (!(scale > 0.0f) || scale > 1.0f) scale = 1.0f;
  result.SetBool(GuiMain::Get().DragWidget(widget, scale));
}

void GuiIsDragging(t_Interface& call, Var& result) { result.SetBool(GuiMain::Get().IsDragging()); }

GuiText* TextWidgetArg(const t_Interface& call, int32_t i) {
  const Var* a = call.GetArg(i);
  if (!a || !a->IsExtension()) return nullptr;
  return static_cast<GuiText*>(CSS::VarExtension::IsKindOf(a->GetExtension(), &GuiText::s_Class));
}

void GuiChangeText(t_Interface& call, Var& result) {
  if (call.argc < 2) {
    Say("Invalid parameters. void GuiChangeText(widget wid, string/unicode text)");
    return;
  }
  // Tested apart from the text check below, so that the trace tells a missing widget from a widget
  // of the wrong type.
  if (!WidgetArg(call, 0)) {
    Say("Invalid first parameters. void GuiChangeText(widget wid, string/unicode text)");
    return;
  }
  GuiText* text = TextWidgetArg(call, 0);
  if (!text) {
    Say("Invalid first parameters for GuiChangeText - need a Text widget");
    return;
  }
  const Var* value = call.GetArg(1);
  const CSS::VarUnicode* unicode = value && value->IsExtension()
                                       ? static_cast<const CSS::VarUnicode*>(CSS::VarExtension::IsKindOf(
                                             value->GetExtension(), &CSS::VarUnicode::s_Class))
                                       : nullptr;
  // A unicode value is shown as it is, while a plain string first goes through the system's
  // GetText and the localised result is shown.
  if (unicode) {
    tRefPtr<GuiText> hold(text);
    text->ChangeText(unicode->Text());
    return;
  }
  if (!value || !value->IsString() || !value->GetCString()) {
    Say("Invalid second parameters for GuiChangeText - need a string or a unicode");
    return;
  }
  base::UnicodeString localised;
  base::cl_System::GetText(value->GetCString(), localised);
  // Held during the change, in case code run by it releases the widget.
  tRefPtr<GuiText> hold(text);
  text->ChangeText(std::u16string(localised.CStr(), size_t(localised.Length())));
}

void GuiCloseInput(t_Interface& call, Var& result) {
  // Called only for the report it makes on a non-object; the widget used comes from the narrower
  // lookup below.
  TypedWidgetArg(call, 0);
  GuiText* text = TextWidgetArg(call, 0);
  if (!text) {
    Say("Invalid first parameters for GuiCloseInput - need a Text widget");
    return;
  }
  tRefPtr<GuiText> hold(text);
  text->CommitInput();
}

void GuiGetTextLines(t_Interface& call, Var& result) {
  TypedWidgetArg(call, 0);
  GuiText* text = TextWidgetArg(call, 0);
  if (!text) {
    Say("Invalid first parameters for GuiGetTextLines - need a Text widget");
    // A wrong argument counts as 0 lines, so scripts can use the answer as a number without a
    // test.
    result.SetInt(0);
    return;
  }
  result.SetInt(text->GetLineCount());
}

// Not a text widget: nil, as for no widget.
void GuiGetTextDimension(t_Interface& call, Var& result) {
  TypedWidgetArg(call, 0);
  GuiText* text = TextWidgetArg(call, 0);
  if (!text) return;
  float width = 0.0f, height = 0.0f;
  text->GetTextDimension(width, height);
  // Two numbers are returned as one new structure with "xsize" and "ysize", the member names
  // widgets use for their own size.
  tRefPtr<CSS::t_Named> size(new CSS::t_Named);
  size->GetOrCreateMember("xsize")->SetFloat(width);
  size->GetOrCreateMember("ysize")->SetFloat(height);
  result.SetExtension(size.Get());
}

// Gives nil when the name is missing or the file cannot be loaded; the local reference then frees
// the unused document.
void LoadXML(t_Interface& call, Var& result) {
  const char* name = TextArg(call, 0);
  tRefPtr<GuiXML> xml(new GuiXML);
  if (name && xml->Load(name)) result.SetExtension(xml.Get());
}

// Returns the attributes of one element as a new structure. Its text and child elements are not
// included, and later changes to the structure do not reach the document.
void FindXmlNode(t_Interface& call, Var& result) {
  const char* usage = "struct FindXmlNode(xmldoc doc, string path)";
  if (call.argc < 2) {
    Say("Invalid parameter at FindXmlNode");
    Say(usage);
    return;
  }
  const Var* docArg = call.GetArg(0);
  GuiXML* xml =
      docArg && docArg->IsExtension()
          ? static_cast<GuiXML*>(CSS::VarExtension::IsKindOf(docArg->GetExtension(), &GuiXML::s_Class))
          : nullptr;
  // A document object that holds no parsed document is refused like a wrong argument, since the
  // search below dereferences it.
  if (!xml || !xml->GetDocument()) {
    Say("Invalid parameter 1 at FindXmlNode (xml = NULL)");
    Say(usage);
    return;
  }
  const char* path = TextArg(call, 1);
  if (!path) {
    Say("Invalid parameter 2 at FindXmlNode (pPath = NULL)");
    Say(usage);
    return;
  }
  // Every part names an element here: the shared helper takes the last part for an
  // attribute, so the path ends in a separator.
  const std::string elements = std::string(path) + "/";
  TiXmlElement* element = base::XmlFindPathElement(*xml->GetDocument(), elements.c_str());
  // A path that matches nothing is a normal answer: nil, without a trace message.
  if (!element) return;
  tRefPtr<CSS::t_Named> s(new CSS::t_Named);
  // Every value arrives as a string, numbers included: an attribute size="12" gives the text 12.
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    if (Var* cell = s->GetOrCreateMember(a->Name())) cell->SetString(a->Value());
  result.SetExtension(s.Get());
}

}  // namespace

// Widgets and animations are registered as weak objects, so a script variable does not keep one
// alive and may find it gone; an XML document has no other owner and is registered as a plain
// object.
void RegisterGuiNatives(CSS::Context& context) {
  CSS::RegisterType("widget", CSS::kWeakObject, &GuiWidget::s_Class);
  CSS::RegisterType("animation", CSS::kWeakObject, &GuiAnimator::s_Class);
  CSS::RegisterType("xmldoc", CSS::kObject, &GuiXML::s_Class);
  static const struct {
    const char* name;
    Body body;
  } kNatives[] = {
      {"GuiCreate", &GuiCreate},
      {"GuiCreateByStruct", &GuiCreateByStruct},
      {"GuiCreateAnimator", &GuiCreateAnimator},
      {"GuiDestroy", &GuiDestroy},
      {"GuiAddListener", &GuiAddListener},
      {"GuiGetValue", &GuiGetValue},
      {"GuiSetValue", &GuiSetValue},
      {"GuiRemoveValue", &GuiRemoveValue},
      {"GuiGetChild", &GuiGetChild},
      {"GuiGetParent", &GuiGetParent},
      {"GuiGetNext", &GuiGetNext},
      {"GuiMoveFront", &GuiMoveFront},
      {"GuiChangeParent", &GuiChangeParent},
      {"GuiFindFirst", &GuiFindFirst},
      {"GuiPick", &GuiPick},
      {"GuiWorld2Local", &GuiWorld2Local},
      {"GuiLocal2World", &GuiLocal2World},
      {"GuiGetAnchorWorldPos", &GuiGetAnchorWorldPos},
      {"GuiTrackMouseMovement", &GuiTrackMouseMovement},
      {"GuiStopAllAnims", &GuiStopAllAnims},
      {"GuiIsAnimationRunning", &GuiIsAnimationRunning},
      {"GuiInitAnimation", &GuiInitAnimation},
      {"GuiSetAnimationFrame", &GuiSetAnimationFrame},
      {"GuiSetKeyboardFocus", &GuiSetKeyboardFocus},
      {"GuiNotify", &GuiNotify},
      {"GuiSendUserMessage", &GuiSendUserMessage},
      {"GuiDragWidget", &GuiDragWidget},
      {"GuiIsDragging", &GuiIsDragging},
      {"GuiChangeText", &GuiChangeText},
      {"GuiCloseInput", &GuiCloseInput},
      {"GuiGetTextLines", &GuiGetTextLines},
      {"GuiGetTextDimension", &GuiGetTextDimension},
      {"LoadXML", &LoadXML},
      {"FindXmlNode", &FindXmlNode},
  };
  // Each call creates new wrapper objects, so a second context shares none with the first; only
  // the constant table is common to both.
  for (const auto& n : kNatives) context.BindFunction(n.name, new GuiNative(n.body));
}

}  // namespace ahead
