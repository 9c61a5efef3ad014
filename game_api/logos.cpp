/*
 * Plays the child elements of an XML document one after another from a countdown in Update. When
 * the countdown crosses zero, Next fades the old frame out and either shows the following item or
 * ends the sequence. Input and a movie's end never switch items themselves: they only set the
 * countdown, and a later Update acts on it. Init has to come first, because it loads the document
 * that the item pointer walks through.
 */
#include "game_api/logos.h"

#include <cstring>

#include "game_api/screen_document.h"
#include "game_api/speech.h"
#include "gui/gui_module.h"

namespace {

constexpr const char* kTag = "logos";

Logos::SpeechPlayer g_speechPlayer = &gameapi::PlaySpeechOnly;

}  // namespace

const CSS::ClassInfo Logos::s_Class = {"Logos", &ahead::GuiWidget::s_Class,
                                       []() -> CSS::VarExtension* { return new Logos; }};

void Logos::SetSpeechPlayer(SpeechPlayer player) {
  g_speechPlayer = player ? player : &gameapi::PlaySpeechOnly;
}

ahead::GuiWidget* Logos::Create() { return new Logos; }

Logos::Logos() = default;
Logos::~Logos() = default;

bool Logos::Init(CSS::t_Named* properties) {
  const char* name = gamescreens::XmlName(properties);
  if (!name || !GuiWidget::Init(properties)) return false;
  m_document.Clear();
  // A document that does not load leaves the sequence empty: it ends at once.
  gamescreens::LoadScreenDocument(name, m_document, kTag);
  // A tiny positive time lets Update bring in the first item through Next, the same way as all
  // later ones.
  m_time = 0.001f;
  m_minimumTime = 0.0f;
  m_ended = false;
  m_frame = nullptr;
  TiXmlElement* root = m_document.RootElement();
  m_item = root ? root->FirstChildElement() : nullptr;
  AddListener(new LogosListener(this));
  return true;
}

void Logos::Update(float timeFactor, float dt) {
  // Holds a reference for the length of the call, since the parent may drop the widget when End
  // notifies it.
  ahead::tRefPtr<GuiWidget> self(this);
  GuiWidget::Update(timeFactor, dt);
  if (m_ended) return;
  dt = gamescreens::ClockStep(dt);
  if (!m_item && !m_frame.IsAlive()) {
    // Nothing (left) to show: an empty or broken document must not hold the game.
    End();
    return;
  }
  TakeKeyboard();
  if (m_minimumTime > 0.0f) m_minimumTime -= dt;
  // Zero or less means the clock is stopped, which is how a movie waits for its end. An image of 5
  // seconds moves on at the tenth step of 0.5.
  if (m_time > 0.0f) {
    m_time -= dt;
    if (m_time <= 0.0f) Next();
  }
}

void Logos::Next() {
  gamescreens::FadeOutAndDrop(m_frame, kFade, kRemoveAfter);
  if (!m_item) {
    End();
    return;
  }
  ShowItem();
}

void Logos::ShowItem() {
  TiXmlElement* item = m_item;
  // Moves on before the item is built, so m_item is null while the last one shows and the
  // following Next ends the sequence.
  m_item = item->NextSiblingElement();
  ahead::tRefPtr<GuiWidget> frame = gamescreens::CreateFadingFrame(this, kFade);
  m_frame = frame.Get();
  // This holds back Skip alone; an image with a shorter time still leaves when that time is over.
  m_minimumTime = gamescreens::ReadSeconds(item, "mintime", 1.0f, kTag);
  const char* kind = item->Value();
  const float centreX = frame ? frame->GetXSize() / 2.0f : 0.0f;
  const float centreY = frame ? frame->GetYSize() / 2.0f : 0.0f;
  auto centred = [&](const char* type, const char* member) {
    gamescreens::Props props;
    props.String(member, item->Attribute("file"));
    props.Float("xpos", centreX).Float("ypos", centreY).Float("xanchor", 0.5f).Float("yanchor", 0.5f);
    return frame ? ahead::CreateGuiElementFromObject(type, props.Get(), frame.Get()) : nullptr;
  };
  if (std::strcmp(kind, "movie") == 0) {
    // Only the movie's end or a skip moves on; a movie that cannot play has no end.
    if (!centred("Movie", "movie")) m_time = 0.001f;
  } else if (std::strcmp(kind, "image") == 0) {
    m_time = gamescreens::ReadSeconds(item, "time", 5.0f, kTag);
    // A picture of no time stays for a moment, as a speech line does.
    if (m_time <= 0.0f) m_time = 0.001f;
    centred("Sprite", "texture");
  } else if (std::strcmp(kind, "speak") == 0) {
    const char* speaker = item->Attribute("speaker");
    const char* label = item->Attribute("label");
    if (speaker && label) g_speechPlayer(speaker, label);
    // The line's length is not waited for, so the next item follows almost at once.
    m_time = 0.01f;
  }
}

void Logos::End() {
  if (m_ended) return;
  // Set before the parent is told, so that a call coming back in does not notify twice.
  m_ended = true;
  m_item = nullptr;
  ReleaseKeyboard();
  gamescreens::NotifyParent(this, "logos_end");
}

// Called on every running Update, so it tries again until the widget has a module.
void Logos::TakeKeyboard() {
  if (m_keyboard) return;
  if (ahead::GuiModule* module = GetModule()) {
    module->SetActiveWidget(this);
    m_keyboard = true;
  }
}

void Logos::ReleaseKeyboard() {
  if (!m_keyboard) return;
  m_keyboard = false;
  ahead::GuiModule* module = GetModule();
  // Another widget may have become active meanwhile, and its keyboard must not be taken away.
  if (module && module->GetActiveWidget() == this) module->SetActiveWidget(nullptr);
}

bool Logos::HandleInput(const base::InputEvent& event) {
  if (event.type != base::InputEvent::KEY_DOWN) return GuiWidget::HandleInput(event);
  ahead::GuiEventData data;
  data.key = event.key;
  data.character = event.character;
  return SendEvent(ahead::GUI_KEY_DOWN, this, data);
}

void Logos::Skip(float after) {
  // A skip that comes too early is dropped, not remembered for later.
  if (m_minimumTime <= 0.0f) m_time = after;
}

void Logos::MovieFinished() { m_time = 0.001f; }

bool LogosListener::OnKeyDown(int key, int) {
  if (key == Logos::kKeyReturn || key == Logos::kKeyEscape) m_logos->Skip(0.001f);
  return true;
}

bool LogosListener::OnMouseButtonDown(ahead::GuiWidget*, int, float, float) {
  m_logos->Skip(0.01f);
  return true;
}

bool LogosListener::OnMovieFinished(ahead::GuiWidget*) {
  m_logos->MovieFinished();
  return false;
}
