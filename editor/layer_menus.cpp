#include "editor/layer_menus.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_layer_kinds.h"
#include "graphics/texture_strip.h"

namespace {

// The play modes a "playmode" group can name, by the value the descriptions store.
struct PlayModeName {
  const char* label;
  int mode;
};
constexpr PlayModeName kPlayModes[] = {
    {"singleshot", gfx::cl_TextureStrip::ONCE},
    {"loop", gfx::cl_TextureStrip::LOOP},
    {"random", gfx::cl_TextureStrip::RANDOM},
    {"stop", gfx::cl_TextureStrip::STOPPED},  // the strip panel's only
};

// The mode the group's value names, or -1 for any other text.
int ChosenPlayMode(base::cl_Window& panel, bool stopAllowed) {
  base::cl_Window* group = panel.FindByName("playmode");
  const char* text = group ? group->m_value.AsCString() : nullptr;
  if (!text) return -1;
  for (const PlayModeName& p : kPlayModes)
    if (std::strcmp(text, p.label) == 0 && (stopAllowed || p.mode != gfx::cl_TextureStrip::STOPPED))
      return p.mode;
  return -1;
}

// The buttons of the group show `mode` (none for a mode without one) and the group's
// value names the chosen button, as a click on it would leave them.
void ShowPlayMode(base::cl_Window& panel, int mode) {
  base::cl_Window* group = panel.FindByName("playmode");
  if (group) group->m_value.SetString("");
  for (const PlayModeName& p : kPlayModes) {
    base::cl_Window* button = panel.FindByName(p.label);
    if (!button) continue;
    button->m_value.SetInt(p.mode == mode ? 1 : 0);
    if (p.mode == mode && group) group->m_value.SetString(p.label);
  }
}

base::Variant* ControlValue(base::cl_Window& panel, const char* name) {
  base::cl_Window* control = panel.FindByName(name);
  if (!control) base::Trace("editor: panel %s has no control %s", panel.m_label.CStr(), name);
  return control ? &control->m_value : nullptr;
}

int ControlInt(base::cl_Window& panel, const char* name) {
  const base::Variant* v = ControlValue(panel, name);
  return v ? v->AsInt() : 0;
}

// A text that holds no number, and one that holds no finite number, give 0.
float ControlFloat(base::cl_Window& panel, const char* name) {
  const base::Variant* v = ControlValue(panel, name);
  const float f = v ? v->AsFloat() : 0.0f;
  return std::isfinite(f) ? f : 0.0f;
}

void SetControlInt(base::cl_Window& panel, const char* name, int value) {
  if (base::Variant* v = ControlValue(panel, name)) v->SetInt(value);
}

void SetControlFloat(base::cl_Window& panel, const char* name, float value) {
  if (base::Variant* v = ControlValue(panel, name)) v->SetFloat(value);
}

void SetControlText(base::cl_Window& panel, const char* name, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", double(value));
  if (base::Variant* v = ControlValue(panel, name)) v->SetString(text);
}

using editor::AttrFloat;
using editor::AttrInt;

bool IsOkPressed(const base::Variant& event) {
  if (!event.GetName() || std::strcmp(event.GetName(), "ButtonPressed") != 0) return false;
  base::String control;
  event.GetAttributeString("ctrl_label", control);
  return control == "Ok";
}

bool LoadPanel(base::cl_Window& panel, const char* ownLabel, const char* section) {
  panel.m_label = ownLabel;
  const bool ok = panel.LoadChildren(editor::kGuiFile, section);
  panel.m_label = ownLabel;  // the layout may name its own top window otherwise
  return ok;
}

cl_TextureStripLayer* FindStripLayer(const char* category, const char* label) {
  cl_Scene* scene = editor::EditedScene();
  cl_Layer* layer = scene ? scene->FindElementInCategory(category, label) : nullptr;
  auto* strip = cl_Layer::IsTextureStrip(layer) ? static_cast<cl_TextureStripLayer*>(layer) : nullptr;
  return strip && strip->strip ? strip : nullptr;
}

}  // namespace

// ---- the answering panels ----

bool cl_LayerPropertyMenu::Open() { return LoadPanel(*this, m_ownLabel, m_section); }

bool cl_LayerPropertyMenu::SetElement(const char* category, const base::Variant& element,
                                      base::cl_Window* requester) {
  m_element = element;
  m_category = category ? category : "";
  m_requester.Set(requester);
  Fill();
  return true;
}

bool cl_LayerPropertyMenu::OnEvent(base::Variant& event) {
  if (!IsOkPressed(event) || !m_element.IsElement()) return false;
  // The panel's own attributes go onto the element as it is now: a move or a lock made
  // while the panel stood open is not undone by the copy taken when it opened.
  base::String label;
  m_element.GetAttributeString("label", label);
  cl_Editor* editor = cl_Editor::GetInstance();
  if (const base::Variant* now = editor ? editor->FindElementDesc(m_category.CStr(), label.CStr()) : nullptr)
    m_element = *now;
  Apply();
  // A copy goes: the panel stays open and a second "Ok" answers as the first did.
  base::Variant answer;
  answer.SetElement("UpdateElement");
  answer.Attribute("category")->SetString(m_category.CStr());
  answer.Append(m_element);
  m_requester.Send(answer);
  return false;
}

void cl_ScrollingLayerMenu::Fill() {
  SetControlInt(*this, "Scroll", AttrInt(m_element, "scroll"));
  SetControlFloat(*this, "speedvalue", AttrFloat(m_element, "scroll_step"));
}

void cl_ScrollingLayerMenu::Apply() {
  m_element.Attribute("scroll")->SetInt(ControlInt(*this, "Scroll") > 0 ? 1 : 0);
  m_element.Attribute("scroll_step")->SetFloat(ControlFloat(*this, "speedvalue"));
}

void cl_LayerMenu::Fill() {
  SetControlInt(*this, "UseBackgroundPixel", AttrInt(m_element, "use_background_pixels"));
}

void cl_LayerMenu::Apply() {
  m_element.Attribute("use_background_pixels")->SetInt(ControlInt(*this, "UseBackgroundPixel"));
}

void cl_VideoMenu::Fill() {
  ShowPlayMode(*this, AttrInt(m_element, "playmode"));
  SetControlFloat(*this, "min_time", AttrFloat(m_element, "min_time"));
  SetControlFloat(*this, "max_time", AttrFloat(m_element, "max_time"));
}

void cl_VideoMenu::Apply() {
  const int mode = ChosenPlayMode(*this, false);
  if (mode >= 0) m_element.Attribute("playmode")->SetInt(mode);
  m_element.Attribute("min_time")->SetFloat(ControlFloat(*this, "min_time"));
  m_element.Attribute("max_time")->SetFloat(ControlFloat(*this, "max_time"));
}

// ---- the strip panel ----

bool cl_TextureStripMenu::Open() { return LoadPanel(*this, "TextureStripEditor", "TextureStripEditor"); }

bool cl_TextureStripMenu::SetElement(const char* category, const char* label) {
  cl_TextureStripLayer* layer = FindStripLayer(category, label);
  if (!layer) return false;
  m_category = category;
  m_layer = label;
  const gfx::cl_TextureStrip& strip = *layer->strip;
  ShowPlayMode(*this, strip.GetPlayMode());
  SetControlInt(*this, "use_blur", strip.GetUseBlur() ? 1 : 0);
  SetControlText(*this, "speedvalue", strip.GetSpeed());
  // The strip keeps its pauses to itself; they are the description's, which set them.
  const base::Variant* desc =
      cl_Editor::GetInstance() ? cl_Editor::GetInstance()->FindElementDesc(category, label) : nullptr;
  SetControlText(*this, "min_time", desc ? AttrFloat(*desc, "min_time") : 0.0f);
  SetControlText(*this, "max_time", desc ? AttrFloat(*desc, "max_time") : 0.0f);
  return true;
}

bool cl_TextureStripMenu::OnEvent(base::Variant& event) {
  if (IsOkPressed(event)) Apply();
  return false;
}

void cl_TextureStripMenu::Apply() {
  cl_Editor* editor = cl_Editor::GetInstance();
  cl_TextureStripLayer* layer =
      m_layer.IsEmpty() ? nullptr : FindStripLayer(m_category.CStr(), m_layer.CStr());
  base::Variant* desc =
      layer && editor ? editor->FindElementDesc(m_category.CStr(), m_layer.CStr()) : nullptr;
  if (!desc) {
    base::Trace("editor: texture strip %s of %s is not in the edited scene; nothing changed", m_layer.CStr(),
                m_category.CStr());
    return;
  }
  gfx::cl_TextureStrip& strip = *layer->strip;
  const int mode = ChosenPlayMode(*this, true);
  const float step = ControlFloat(*this, "speedvalue");
  if (mode >= 0) {
    strip.Start(mode, step);
    if (mode == gfx::cl_TextureStrip::RANDOM) {
      // The run on screen plays out, then the random pauses begin; a stopped strip
      // would otherwise wait for a pause that is never scheduled.
      strip.SetPlaying(true, -1, false);
    } else {
      strip.SetVisible(strip.IsVisible(), false);  // steady, as it stands: no fade-in
    }
    desc->Attribute("playmode")->SetInt(mode);
  } else {
    // The new step only: the strip goes on where and as it was.
    const bool playing = strip.IsPlaying();
    const float position = strip.GetPosition();
    strip.Start(strip.GetPlayMode(), step);
    strip.SetPosition(position);
    if (strip.IsPlaying() != playing) strip.SetPlaying(playing, -1, false);
  }
  const int blur = ControlInt(*this, "use_blur");
  strip.SetUseBlur(blur == 1);
  desc->Attribute("use_blur")->SetInt(blur);
  desc->Attribute("frame_step")->SetFloat(step);
  const float minTime = ControlFloat(*this, "min_time"), maxTime = ControlFloat(*this, "max_time");
  strip.SetPause(minTime, maxTime);
  desc->Attribute("min_time")->SetFloat(minTime);
  desc->Attribute("max_time")->SetFloat(maxTime);
  editor->SaveProjectFile();
}

// ---- opening ----

namespace editor {

namespace {

enum class PanelKind { Scrolling, Plain, Video, Strip };

struct LayerPanelRow {
  const char* type;       // the element's name in the description
  const char* layerType;  // the kind the scene's layer must be (null: any)
  const char* panel;      // the panel's own label
  PanelKind kind;
};
constexpr LayerPanelRow kLayerPanels[] = {
    {"VideoLayer", "VideoLayer", "VideoEditor", PanelKind::Video},
    {"TextureStripLayer", "TextureStripLayer", "TextureStripEditor", PanelKind::Strip},
    {"ScrollingLayer", "ScrollingLayer", "HeavenEditor", PanelKind::Scrolling},
    {"Layer", nullptr, "LayerEditor", PanelKind::Plain},
};

}  // namespace

cl_EditorPanel* MakeLayerPanel(const char* category, const char* label, base::cl_Window* requester) {
  cl_Editor* editor = cl_Editor::GetInstance();
  cl_Scene* scene = EditedScene();
  base::cl_GUI* gui = cl_Editor::GetGUI();
  if (!editor || !scene || !gui || !category || !label || editor->IsElementLocked(category, label))
    return nullptr;
  const base::Variant* desc = editor->FindElementDesc(category, label);
  const char* type = desc ? desc->GetName() : nullptr;
  const LayerPanelRow* row = nullptr;
  for (const LayerPanelRow& r : kLayerPanels)
    if (type && std::strcmp(type, r.type) == 0) row = &r;
  if (!row) return nullptr;
  // Labels are unique within a category only: the layer is looked up in its own.
  cl_Layer* layer = scene->FindElementInCategory(category, label);
  if (!layer || (row->layerType && !cl_Layer::IsOfType(layer, row->layerType))) {
    base::Trace("editor: %s of %s is no %s of the scene; no panel", label, category, row->type);
    return nullptr;
  }
  if (row->kind == PanelKind::Strip && !FindStripLayer(category, label)) return nullptr;
  if (base::cl_Window* open = gui->FindChildByLabel(row->panel)) {
    open->Close();
    return nullptr;
  }
  if (row->kind == PanelKind::Strip) {
    auto* panel = new cl_TextureStripMenu();
    panel->Open();
    panel->SetElement(category, label);
    return panel;
  }
  cl_LayerPropertyMenu* panel = nullptr;
  if (row->kind == PanelKind::Scrolling)
    panel = new cl_ScrollingLayerMenu();
  else if (row->kind == PanelKind::Video)
    panel = new cl_VideoMenu();
  else
    panel = new cl_LayerMenu();
  panel->Open();
  panel->SetElement(category, *desc, requester);
  return panel;
}

cl_EditorPanel* MakeLayerPanelForSelection() {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor) return nullptr;
  return MakeLayerPanel(editor->GetSelectedCategory().CStr(), editor->GetSelectedLabel().CStr(),
                        SceneEditorPanel());
}

}  // namespace editor
