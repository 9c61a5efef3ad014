/*
 * Shows one actor full screen under an orbiting camera, with rows for actors, animations, emotes
 * and settings drawn over it. A row that does something carries a small event; OnEvent gets it
 * back and changes the viewer's state, and the next Reposition either makes the rows anew or
 * copies the state into the sliders, then draws background, scene and rows in that order. Update
 * moves the animation on between drawings. Loading goes through SetActor, which unloads actors and
 * then looks the shown one up again, so code here that unloads actors has to end there.
 */
#include "editor/character_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/character_list.h"
#include "editor/dialog_box.h"
#include "editor/new_character.h"
#include "editor/orbit_view.h"
#include "editor/setup_character.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/system.h"
#include "foundation/task_scheduler.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character_emotes.h"
#include "game/character_face.h"
#include "game/game_options.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/sound.h"
#include "platform/sound_system.h"

float cl_CharacterViewer::s_frameRate = 0.0f;
uint32_t cl_CharacterViewer::s_lastTick = 0;

namespace {

constexpr float kPi = 3.1415927f;
constexpr uint8_t kShiftLeft = 42, kShiftRight = 54, kCtrlLeft = 29, kCtrlRight = 157;
constexpr uint8_t kArrowLeft = 203, kArrowRight = 205, kPadPlus = 78, kPadMinus = 74;
constexpr uint32_t kBackground = 0xFF28283Cu, kWhite = 0xFFFFFFFFu;
// Parent chains this long are content errors; the animation list stops there.
constexpr int kMaxChain = 32;

const char* const kSpeechSample = "sfx/editor/editortest.ogg";
const char* const kSpeechLipSync = "sfx/editor/editortest.lipsync";

// The five actor folders: row name, the entries' "type".
struct Category {
  // Gives the folder row its event, label and text: "Handheld" becomes "HandheldList",
  // "Handheld_folder" and "Handhelds".
  const char* name;
  const char* type;
};
constexpr Category kCategories[] = {{"Character", "character"},
                                    {"Handheld", "handheld"},
                                    {"Occluder", "occluder"},
                                    {"Animal", "animal"},
                                    {"Misc", "misc"}};
// The folder events in the order of the open flags.
constexpr const char* kFolderEvents[] = {"CharacterList", "HandheldList", "OccluderList", "AnimalList",
                                         "MiscList",      "AnimList",     "EmoteList"};

// Looks at the event's modifiers and at the live keys, so callers without an event pass 0 and
// still get an answer.
bool ShiftHeld(uint16_t modifiers) {
  return (modifiers & base::InputEvent::SHIFT) || base::cl_System::IsKeyDown(kShiftLeft) ||
         base::cl_System::IsKeyDown(kShiftRight);
}
bool CtrlHeld(uint16_t modifiers) {
  return (modifiers & base::InputEvent::CONTROL) || base::cl_System::IsKeyDown(kCtrlLeft) ||
         base::cl_System::IsKeyDown(kCtrlRight);
}

// `format` must hold exactly one floating-point conversion; text beyond 63 characters is cut off.
void PrintValue(int32_t x, int32_t y, const char* format, float value) {
  char text[64];
  std::snprintf(text, sizeof text, format, double(value));
  grPrint(x, y, text, kWhite, 1.0f);
}

}  // namespace

// The element's name picks the branch in OnEvent, "label" says what it applies to, and "value" is
// the number that RefreshValues keeps current on slider rows.
base::Variant MakeListEvent(const char* name, const char* label, float value) {
  base::Variant event;
  event.SetElement(name);
  event.Attribute("label")->SetString(label);
  event.Attribute("value")->SetFloat(value);
  return event;
}

// The sizes are halves around the origin: 100 and 100 draw a square from -100 to 100 on both axes,
// with both diagonals.
void DrawGroundRect(float halfX, float y, float halfZ, uint32_t colour) {
  const base::Vector3 a(-halfX, y, -halfZ), b(halfX, y, -halfZ), c(halfX, y, halfZ), d(-halfX, y, halfZ);
  grDrawLine3D(a, b, colour);
  grDrawLine3D(b, c, colour);
  grDrawLine3D(c, d, colour);
  grDrawLine3D(d, a, colour);
  grDrawLine3D(a, c, colour);
  grDrawLine3D(b, d, colour);
}

base::cl_Window* CreateCharacterViewer() { return new cl_CharacterViewer(); }

// Key-down actions by scan code.
const cl_CharacterViewer::KeyAction cl_CharacterViewer::kKeys[] = {
    {0x01, [](cl_CharacterViewer& v) { v.Close(); }},
    {0x02, [](cl_CharacterViewer& v) { v.m_character.PlayIdle(true); }},
    {0x03, [](cl_CharacterViewer& v) { v.m_character.PlayWalk(); }},
    {0x04, [](cl_CharacterViewer& v) { v.m_character.PlayOnce("pick_up_table"); }},
    {0x05, [](cl_CharacterViewer& v) { v.m_character.PlayLoop("Talk_smile"); }},
    {0x0E, [](cl_CharacterViewer& v) { v.ResetViewerState(); }},
    {0x11,
     [](cl_CharacterViewer& v) {
       // Switching walking off puts the character back at the origin; switching it on leaves it
       // where it is.
       v.m_character.walking = !v.m_character.walking;
       if (!v.m_character.walking) v.m_character.position = base::Vector3();
     }},
    {0x14, [](cl_CharacterViewer& v) { v.SpeechTest(); }},
    {0x18, [](cl_CharacterViewer& v) { v.showAxes = !v.showAxes; }},
    {0x1F, [](cl_CharacterViewer& v) { v.showSkeleton = !v.showSkeleton; }},
    {0x20, [](cl_CharacterViewer& v) { v.BuildDataFile(); }},
    {0x21, [](cl_CharacterViewer& v) { v.fogEditing = !v.fogEditing; }},
    {0x23, [](cl_CharacterViewer& v) { v.ResetCamera(); }},
    {0x26, [](cl_CharacterViewer& v) { v.fullBright = !v.fullBright; }},
    {0x2E, [](cl_CharacterViewer& v) { v.clampEditing = !v.clampEditing; }},
    {0x39, [](cl_CharacterViewer& v) { v.paused = !v.paused; }},
    {0xC8, [](cl_CharacterViewer& v) { v.StepLevelOfDetail(); }},
};

cl_CharacterViewer::cl_CharacterViewer() {
  m_label = "CharacterViewer";
  SetActor(g_Debug_CharacterViewerInitActor.c_str());
  const float w = float(editor::ViewScreenWidth()), h = float(editor::ViewScreenHeight());
  m_camera.SetViewport(0.0f, 0.0f, w, h);
  m_camera.zNear = 20.0f;
  m_camera.zFar = 5000000.0f;
  // The bar starts at y 40 and ends 4 above the bottom edge: a view 768 high gives a bar of 724.
  m_scrollBar.SetRect(204.0f, 40.0f, 16.0f, h - 44.0f);
  m_scrollBar.visibleExtent = h - 44.0f;
  ResetViewerState();
  // Comes last, because the rows are built from the state, the open flags and the scroll bar set
  // up above.
  RebuildLists();
}

cl_CharacterViewer::~cl_CharacterViewer() { m_character.Release(); }

void cl_CharacterViewer::ResetCamera() {
  yaw = 0.76f;
  pitch = -0.248f;
  height = 175.0f;
  distance = 600.0f;
  lightPitch = 0.0f;
  // The light is part of the reset too: a yaw of pi turns its direction from (0, 0, 1) to (0, 0,
  // -1).
  lightYaw = kPi;
}

void cl_CharacterViewer::ResetViewerState() {
  ResetCamera();
  paused = fullBright = showSkeleton = false;
  showAxes = true;
  std::fill(std::begin(open), std::end(open), false);
  open[CHARACTERS] = true;
  speed = 1.0f;
  loop = true;
  showPelvis = false;
  // The fog values are read from the renderer, so editing starts at what is in force.
  grGetGroundFog(fogHeight, fogWeight);
  fogEditing = false;
  grGetClampLightSize(clampHeight, clampWidth);
  clampEditing = false;
  SetCharacterViewerLOD(0);
  m_rebuild = true;
}

// Shows the actor of that label at the origin. When it is not found, the label on show is kept and
// its actor is looked up again and put back where it stood. Without a manager only the rebuild is
// requested.
bool cl_CharacterViewer::SetActor(base::String label) {
  m_rebuild = true;
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  if (!manager) {
    base::Trace("editor: no actors to show");
    return false;
  }
  manager->UnloadActors();
  if (cl_Actor* actor = manager->FindActor(label.CStr())) {
    m_character.SetActor(actor, 0.0f, 0.0f, 0.0f);
    m_actorLabel = label;
    return true;
  }
  // The actor on show may have lost its skeleton and model in the unload: it is looked
  // up again, so it shows whole and nothing of the old skeleton stays in use.
  cl_Actor* previous = m_actorLabel.IsEmpty() ? nullptr : manager->FindActor(m_actorLabel.CStr());
  const base::Vector3 at = m_character.position;
  m_character.SetActor(previous, at.x, at.y, at.z);
  return false;
}

// The label has to be a copy: OnEvent passes m_actorLabel itself, which is cleared below before
// the label is used. With a reference the removal would get an empty label.
void cl_CharacterViewer::DeleteCharacter(base::String label) {
  // Nothing of the actor is touched once its entry goes.
  m_character.Release();
  // Cleared so that SetActor, should it fail, does not look the removed actor up again as the
  // previous one.
  m_actorLabel = "";
  m_rebuild = true;
  if (!editor::RemoveCharacter(label.CStr())) {
    SetActor(label);  // the entry stays: so does the view
    return;
  }
  // Only the label is noted during the walk. SetActor unloads actors, so it waits until the walk
  // has ended. With no actor left the view stays empty.
  base::String first;
  if (cl_ActorManager* manager = cl_ActorManager::GetInstance())
    manager->ForEachActor([&](cl_Actor& actor) {
      if (first.IsEmpty()) first = actor.GetLabel();
    });
  if (!first.IsEmpty()) SetActor(first);
}

void cl_CharacterViewer::BuildDataFile() {
  cl_Actor* actor = m_character.GetActor();
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  if (!actor || !manager) return;
  // Done before the unload, which may take the skeleton away.
  m_character.ClearFades();
  // `actor` is still used after this call, so the import relies on the unload leaving the actor
  // object itself in place.
  manager->UnloadActors();
  actor->Import();  // traces its own failures; the actor is shown again either way
  SetActor(m_actorLabel);
}

void cl_CharacterViewer::StepLevelOfDetail() {
  // With a maximum of 2 the levels run 0, 1, 2, 0; a negative maximum counts as 0 and keeps the
  // level at 0.
  int level = GetCharacterViewerLOD() + 1;
  if (level > std::max(g_Debug_Max_LODLevel, 0)) level = 0;
  SetCharacterViewerLOD(level);
  SetActor(m_actorLabel);
  // An actor the unload keeps ("male", "female", one on the stage) reads its textures
  // at the new level without giving up its skeleton.
  if (cl_Actor* actor = m_character.GetActor()) actor->ReloadTextures();
}

void cl_CharacterViewer::SpeechTest() {
  sfx::SoundParams params;
  params.volume = 1.0f;
  params.pan = 0.0f;
  params.loop = 0;
  if (sfx::PlaySound(0, kSpeechSample, "voice", "PLAYER", params) < 0.0f)
    base::Trace("editor: speech sample %s does not play", kSpeechSample);
  // Not tied to the result above: the lip movement is started even when the sample does not play.
  m_character.StartLipSync(kSpeechLipSync);
}

void cl_CharacterViewer::NewCharacter() {
  // The dialog lists the actor folders that have no entry yet.
  OpenNewCharacterDialog(this);
}

// ---- lists ----

void cl_CharacterViewer::AddRow(base::Variant value, const char* label, const char* text, float x, float y,
                                float width, int style, float minimum, float maximum) {
  // The row joins the children that RebuildLists deletes, so no pointer to a row may be kept
  // across a rebuild.
  auto* row = new cl_SimpleWindow(std::move(value), label, text, x, y, width, style);
  row->SetRange(minimum, maximum);
  AddChild(row);
}

// Adds the heading and, when the folder is open, the actors of that type below it. `cursor` is
// moved one step past every row added, so the next list starts where this one ended.
void cl_CharacterViewer::AddCategoryList(const char* name, const char* type, bool isOpen, float cursor[2],
                                         float width, float stepX, float stepY) {
  const std::string folder = name;
  AddRow(MakeListEvent((folder + "List").c_str(), "", 0.0f), (folder + "_folder").c_str(),
         (folder + "s").c_str(), cursor[0], cursor[1], width,
         isOpen ? cl_SimpleWindow::OPEN_FOLDER : cl_SimpleWindow::CLOSED_FOLDER);
  cursor[0] += stepX;
  cursor[1] += stepY;
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  if (!isOpen || !manager) return;
  std::vector<std::string> labels;
  manager->ForEachActor([&](cl_Actor& actor) {
    // An actor without a type is listed as a character.
    const char* kind = actor.GetType().IsEmpty() ? "character" : actor.GetType().CStr();
    if (std::strcmp(kind, type) == 0) labels.emplace_back(actor.GetLabel().CStr());
  });
  std::stable_sort(labels.begin(), labels.end());  // byte order
  for (const std::string& label : labels) {
    // Indented by 16 and narrowed by 16, so the right edge lines up with the heading: a cursor at
    // 10 puts the row at 26.
    AddRow(MakeListEvent("Actor", label.c_str(), 0.0f), "actor", label.c_str(), cursor[0] + 16.0f, cursor[1],
           width - 16.0f, cl_SimpleWindow::BUTTON);
    cursor[0] += stepX;
    cursor[1] += stepY;
  }
}

float cl_CharacterViewer::ProgressMaximum() const {
  const base::Animation* clip = m_character.GetAnimation();
  // The 1 gives the slider a range even when no clip is set.
  return clip ? clip->length : 1.0f;
}

void cl_CharacterViewer::RebuildLists() {
  DeleteChildren();
  m_rebuild = false;
  // Remembered so that Reposition can tell when the bar has moved and the rows need new places.
  m_builtOffset = m_scrollBar.ScrollOffset();
  // Scrolling shifts the first row: an offset of 30 starts the list 30 above kListTop.
  const float y0 = kListTop - m_builtOffset;
  float cursor[2] = {10.0f, y0};
  for (size_t i = 0; i < std::size(kCategories); ++i)
    AddCategoryList(kCategories[i].name, kCategories[i].type, open[i], cursor, kListWidth, 0.0f, kRowStep);

  auto folderStyle = [](bool isOpen) {
    return isOpen ? cl_SimpleWindow::OPEN_FOLDER : cl_SimpleWindow::CLOSED_FOLDER;
  };
  AddRow(MakeListEvent("AnimList", "", 0.0f), "anim_folder", "Animations", cursor[0], cursor[1], kListWidth,
         folderStyle(open[ANIMATIONS]));
  cursor[1] += kRowStep;
  int chain = 0;
  // A closed folder starts with a null actor, so the loop adds nothing. An actor without a
  // skeleton keeps its heading, and the walk goes on to its parent.
  for (cl_Actor* a = open[ANIMATIONS] ? m_character.GetActor() : nullptr; a && chain < kMaxChain;
       a = a->GetParentActor(), ++chain) {
    char heading[300];
    std::snprintf(heading, sizeof heading, "[%s:]", a->GetLabel().CStr());
    // A heading only: its empty value is not an element, and OnEvent turns such a value down.
    AddRow(base::Variant(), "", heading, cursor[0] + 16.0f, cursor[1], kListWidth - 16.0f,
           cl_SimpleWindow::NO_FRAME);
    cursor[1] += kRowStep;
    base::cl_Skeleton* skeleton = a->GetSkeleton();
    if (!skeleton) continue;
    std::vector<std::string> names;
    for (const auto& [name, clip] : skeleton->animations) names.emplace_back(name.CStr());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      AddRow(MakeListEvent("Anim", name.c_str(), 0.0f), "", name.c_str(), cursor[0] + 16.0f, cursor[1],
             kListWidth - 16.0f, cl_SimpleWindow::BUTTON);
      cursor[1] += kRowStep;
    }
  }

  AddRow(MakeListEvent("EmoteList", "", 0.0f), "emote_folder", "Emotes", cursor[0], cursor[1], kListWidth,
         folderStyle(open[EMOTES]));
  cursor[1] += kRowStep;
  // Without a face there are no emotes, and the folder shows its heading alone.
  CharacterEmotes* emotes = m_character.GetFace() ? m_character.GetFace()->GetEmotes() : nullptr;
  if (emotes && open[EMOTES]) {
    for (const auto& layer : emotes->GetLayers()) {
      AddRow(MakeListEvent("Emote", layer->label.CStr(), layer->weight), "actor", layer->label.CStr(),
             cursor[0] + 16.0f, cursor[1], kListWidth - 16.0f, cl_SimpleWindow::SLIDER, 0.0f, 1.0f);
      cursor[1] += kRowStep;
    }
  }
  // Measured from the shifted start, so the scroll offset cancels out and the extent is the same
  // wherever the bar stands.
  m_scrollBar.contentExtent = cursor[1] - y0;
  AddRightColumn();
}

void cl_CharacterViewer::AddRightColumn() {
  // This column ends 8 from the right edge, and the scroll offset does not move it.
  const float x = float(editor::ViewScreenWidth()) - kListWidth - 8.0f;
  struct Row {
    float y;
    const char* text;
    // The window's own label; OnEvent and RefreshValues go by `eventLabel` instead, which becomes
    // the event's "label".
    const char* label;
    const char* event;
    const char* eventLabel;
    float value;
    int style;
    float maximum;
  };
  // The On and Off texts are fixed when the rows are made, so a toggle shows only after a rebuild,
  // which OnEvent requests.
  const Row rows[] = {
      {40, "New Character", "", "Character", "New", 0.0f, cl_SimpleWindow::BUTTON, 0.0f},
      {60, "Edit Character", "", "Character", "Edit", 0.0f, cl_SimpleWindow::BUTTON, 0.0f},
      {80, "Delete Character", "", "Character", "Delete", 0.0f, cl_SimpleWindow::BUTTON, 0.0f},
      {120, loop ? "Loop On" : "Loop Off", "", "Toggle", "Loop", 0.0f, cl_SimpleWindow::BUTTON, 0.0f},
      {140, "Speed", "AnimSpeed", "Set", "AnimSpeed", speed, cl_SimpleWindow::SLIDER, 2.0f},
      {160, "Blend Time", "BlendTime", "Set", "BlendTime", m_character.blendTime, cl_SimpleWindow::SLIDER,
       0.5f},
      {180, "Progress", "Progress", "Set", "Progress", m_character.time, cl_SimpleWindow::SLIDER,
       ProgressMaximum()},
      {200, showPelvis ? "Pelvis Marker On" : "Pelvis Marker Off", "", "Toggle", "ShowPelvis", 0.0f,
       cl_SimpleWindow::BUTTON, 0.0f},
      {220, "FPS", "FPS", "Set", "FPS", s_frameRate, cl_SimpleWindow::SLIDER, 10.0f},
  };
  for (const Row& r : rows)
    AddRow(MakeListEvent(r.event, r.eventLabel, r.value), r.label, r.text, x, r.y, kListWidth, r.style, 0.0f,
           r.maximum);
}

// State flows one way here, from the viewer into the sliders, and overwrites whatever OnEvent has
// not taken over. "FPS" is such a row: OnEvent has no case for it, so it only displays.
void cl_CharacterViewer::RefreshValues() {
  CharacterEmotes* emotes = m_character.GetFace() ? m_character.GetFace()->GetEmotes() : nullptr;
  for (base::cl_Window* child : m_children) {
    auto* row = dynamic_cast<cl_SimpleWindow*>(child);
    if (!row || !(row->style & cl_SimpleWindow::SLIDER)) continue;
    base::String label;
    row->m_value.GetAttributeString("label", label);
    float value = 0.0f;
    if (std::strcmp(base::EventName(row->m_value), "Emote") == 0) {
      const EmoteLayer* layer = emotes ? emotes->Find(label.CStr()) : nullptr;
      value = layer ? layer->weight : 0.0f;
    } else if (label == "AnimSpeed") {
      value = speed;
    } else if (label == "BlendTime") {
      value = m_character.blendTime;
    } else if (label == "Progress") {
      value = m_character.time;
      // The length changes with the clip, so the range has to follow it.
      row->rangeMax = ProgressMaximum();
    } else if (label == "FPS") {
      value = s_frameRate;
    }
    row->m_value.Attribute("value")->SetFloat(value);
  }
}

// ---- per frame ----

void cl_CharacterViewer::Update(float dt) {
  // Pausing stops only the character; the speed and angle keys below still work.
  if (!paused) m_character.Update(speed * dt);
  // The factor applies per call, not per second: from 1 it takes about 69 calls to reach 2. A
  // speed of 0 stays 0 under both keys.
  if (base::cl_System::IsKeyDown(kPadPlus)) speed /= 0.99f;
  if (base::cl_System::IsKeyDown(kPadMinus)) speed *= 0.99f;
  speed = std::clamp(speed, 0.0f, 2.0f);
  // A reference, so the arrow keys and the wrap below act on the light with Shift held and on the
  // camera otherwise.
  float& angle = ShiftHeld(0) ? lightYaw : yaw;
  if (base::cl_System::IsKeyDown(kArrowLeft)) angle += dt;
  if (base::cl_System::IsKeyDown(kArrowRight)) angle -= dt;
  angle = base::WrapAngle(angle);
}

void cl_CharacterViewer::BuildCamera() { editor::PlaceOrbitCamera(m_camera, yaw, pitch, height, distance); }

base::String cl_CharacterViewer::OverlayText() const {
  cl_Actor* actor = m_character.GetActor();
  char line[300];
  std::string text;
  // m_actorLabel can outlast the actor after a failed lookup, so it is shown only when there is an
  // actor.
  std::snprintf(line, sizeof line, "Current actor: %s\n", actor ? m_actorLabel.CStr() : "none");
  text += line;
  std::snprintf(line, sizeof line, "Current LOD Level: %i (Use ArrowUp to toggle)\n",
                GetCharacterViewerLOD());
  text += line;
  if (actor && actor->model) {
    std::snprintf(line, sizeof line, "Current MaxTexture Size: %i\n", actor->GetTextureSize());
    text += line;
  }
  text += "Use D to build the .dat file\n";
  return text.c_str();
}

void cl_CharacterViewer::DrawScene() {
  grSet3DMode();
  BuildCamera();
  grSetCamera(&m_camera);
  grResetLights();
  // Fog colour and clamp size start from these values in every frame, and the editing modes below
  // override them; once a mode is off, its override is gone with the next frame.
  grSetFogColor(0);
  grSetClampLightSize(0.0f, 10000.0f);
  const bool ctrl = CtrlHeld(0);
  // Full bright skips the whole other branch: no light marker is drawn, and fog and clamp edits
  // are neither applied nor shown.
  if (fullBright) {
    grSetAmbient(0xFFFFFFFFu);
    grSetSpecialLight6({0.0f, 0.0f, 1.0f}, 0xFF000000u);
  } else {
    grSetAmbient(0xFF323250u);
    const base::Vector3 d = editor::RotateXThenY({0.0f, 0.0f, 1.0f}, lightPitch, lightYaw);
    grSetSpecialLight6(d, 0x80C8C88Cu);
    if (ShiftHeld(0)) {
      // The marker stands 150 back against the light's direction. `ground` is the same heading
      // flattened to the floor and stretched to 150 again, so it ends on the circle drawn below.
      const base::Vector3 o, light = d * -150.0f;
      const base::Vector3 ground = base::Vector3(d.x, 0.0f, d.z).Normalized() * -150.0f;
      grDrawLine3D(o, light, 0xFFFFFF00u);
      grDrawLine3D(o, ground, 0xFF646400u);
      grDrawLine3D(light, base::Vector3(light.x, 0.0f, light.z), 0xFF646400u);
      base::Vector3 prev(0.0f, 0.0f, 150.0f);
      // About 200 short lines, one for each hundredth of pi, starting from angle 0 at (0, 0, 150).
      for (float a = 0.0314159f; a < 2.0f * kPi; a += 0.0314159f) {
        const base::Vector3 next(150.0f * std::sin(a), 0.0f, 150.0f * std::cos(a));
        grDrawLine3D(prev, next, 0xFF646400u);
        prev = next;
      }
    }
    if (fogEditing) {
      grSetFogColor(0xFFFFFFFFu);
      grSetGroundFog(fogHeight, fogWeight);
      PrintValue(220, 25, "GroundFogHeight: %.3f", fogHeight);
      PrintValue(220, 40, "GroundFogWeight: %.3f", fogWeight);
    }
    if (clampEditing) {
      grSetClampLightSize(clampHeight, clampWidth);
      PrintValue(450, 25, "ClampLightHeight: %.3f", clampHeight);
      PrintValue(450, 40, "ClampLightWidth: %.3f", clampWidth);
    }
    // With both modes on, fog comes first, as in HandleMouseMove, so the rectangles show the
    // values that the drag changes.
    if (ctrl && fogEditing) {
      DrawGroundRect(100.0f, fogHeight, 100.0f, 0xFFFAFAFAu);
    } else if (ctrl && clampEditing) {
      // Marks the middle and both limits: a height of 50 and a width of 20 give rectangles at 30,
      // 50 and 70.
      DrawGroundRect(100.0f, clampHeight - clampWidth, 100.0f, 0xFF00AFAFu);
      DrawGroundRect(100.0f, clampHeight, 100.0f, 0xFF00FAFAu);
      DrawGroundRect(100.0f, clampHeight + clampWidth, 100.0f, 0xFF00AFAFu);
    }
  }
  editor::DrawGroundGrid();
  if (cl_Actor* actor = m_character.GetActor()) {
    actor->EnsureModel();
    // Without a model only the skeleton is left to see. The member itself is set, so the skeleton
    // stays on for later actors too, until it is switched off.
    if (!actor->model) showSkeleton = true;
    m_character.Draw(m_camera, showAxes, showSkeleton);
  }
  grPrint(220, 10, OverlayText().CStr(), kWhite, 1.0f);
}

void cl_CharacterViewer::Reposition(float px, float py) {
  (void)px, (void)py;  // full screen, whatever the parent
  const uint32_t now = base::GetTickCount();
  // Unsigned, so the difference is right even when the tick counter wraps.
  const uint32_t ms = now - s_lastTick;
  s_lastTick = now;
  // A running mean: at 60, a frame of 20 ms counts as 50 and gives 60 * 0.9 + 50 * 0.1 = 59. A
  // difference of 0 is skipped, as it would divide by zero.
  if (ms != 0) s_frameRate = s_frameRate * 0.9f + (1.0f / (float(ms) / 1000.0f)) * 0.1f;
  if (m_rebuild || m_scrollBar.ScrollOffset() != m_builtOffset)
    RebuildLists();
  else
    RefreshValues();
  grSet2DMode();
  grDrawFilledRect(0.0f, 0.0f, float(editor::ViewScreenWidth()), float(editor::ViewScreenHeight()),
                   kBackground);
  DrawScene();
  grSet2DMode();
  UpdateRect(0.0f, 0.0f);
  DrawChildren(0.0f, 0.0f);
  // The bar is a member and not one of the children, so a rebuild leaves it alone, and it has to
  // be drawn and offered events separately.
  m_scrollBar.Reposition(0.0f, 0.0f);
}

// ---- input ----

void cl_CharacterViewer::HandleMouseMove(const base::InputEvent& event) {
  const float dx = float(event.dx), dy = float(event.dy);
  if (base::cl_System::IsButtonDown(0)) {
    // Shift wins over Ctrl, and Ctrl changes fog, clamp or distance depending on the mode that is
    // on.
    if (ShiftHeld(event.modifiers)) {
      lightYaw = base::WrapAngle(lightYaw + dx * 0.001f);
      lightPitch = base::WrapAngle(lightPitch + dy * 0.001f);
    } else if (CtrlHeld(event.modifiers) && fogEditing) {
      // A dx of 100 lowers the weight by 0.1, and a dy of -100 raises the height by 10.
      fogWeight = std::clamp(fogWeight - dx * 0.001f, 0.0f, 1.0f);
      fogHeight = std::max(0.0f, fogHeight - dy * 0.1f);
    } else if (CtrlHeld(event.modifiers) && clampEditing) {
      clampWidth = std::max(0.1f, clampWidth + dx * 0.1f);
      clampHeight = std::max(0.0f, clampHeight - dy * 0.1f);
    } else if (CtrlHeld(event.modifiers)) {
      distance = std::clamp(distance - dy, 140.0f, 800.0f);
    } else {
      yaw = base::WrapAngle(yaw + dx * 0.001f);
      pitch = base::WrapAngle(pitch + dy * 0.001f);
    }
  }
  if (base::cl_System::IsButtonDown(1)) {
    height += dy * 0.1f;
    pitch = base::WrapAngle(pitch);
  }
  // Only a lower limit holds here. From a distance of 1000 reached this way, a Ctrl drag above
  // brings the camera to 800 or nearer at once.
  if (base::cl_System::IsButtonDown(2)) distance = std::max(distance - dy, kMinDistance);
}

bool cl_CharacterViewer::HandleEvent(const base::InputEvent& event) {
  // The scroll bar and then the rows get the event first; keys and camera drags see only what
  // neither took. The answer is true either way, so the viewer lets nothing through.
  if (m_scrollBar.HandleEvent(event) || DispatchToChildren(event)) return true;
  if (event.type == base::InputEvent::KEY_DOWN) {
    for (const KeyAction& k : kKeys)
      if (k.scan == event.key) {
        k.apply(*this);
        break;
      }
  } else if (event.type == base::InputEvent::MOUSE_MOVE) {
    HandleMouseMove(event);
  }
  return true;
}

bool cl_CharacterViewer::OnEvent(base::Variant& event) {
  if (!event.IsElement()) return false;
  const char* name = base::EventName(event);
  base::String label;
  event.GetAttributeString("label", label);
  float value = 0.0f;
  event.GetAttributeFloat("value", value);
  // Slider values follow the state each frame (RefreshValues) without new rows, so a
  // drag does not make every row anew. Whatever else a row asks for, the rows are made
  // anew at the next drawing, never here under the row that is answering its click.
  if (std::strcmp(name, "Set") != 0 && std::strcmp(name, "Emote") != 0) m_rebuild = true;
  for (int i = 0; i < FOLDER_COUNT; ++i)
    if (std::strcmp(name, kFolderEvents[i]) == 0) {
      // Only the flag changes here; the rows follow at the rebuild requested above.
      open[i] = !open[i];
      return true;
    }
  if (std::strcmp(name, "Anim") == 0) {
    if (loop)
      m_character.PlayLoop(label.CStr());
    else
      m_character.PlayOnce(label.CStr());
  } else if (std::strcmp(name, "Actor") == 0) {
    SetActor(label);
  } else if (std::strcmp(name, "Toggle") == 0) {
    if (label == "Loop") {
      loop = !loop;
      m_character.mode = loop ? cl_ViewerCharacter::LOOP : cl_ViewerCharacter::ONCE;
    } else if (label == "ShowPelvis") {
      showPelvis = !showPelvis;
    }
  } else if (std::strcmp(name, "Set") == 0) {
    if (label == "AnimSpeed")
      speed = std::clamp(value, 0.0f, 2.0f);
    else if (label == "BlendTime")
      m_character.blendTime = value;
    else if (label == "Progress")
      m_character.time = std::clamp(value, 0.0f, ProgressMaximum());
  } else if (std::strcmp(name, "Emote") == 0) {
    CharacterEmotes* emotes = m_character.GetFace() ? m_character.GetFace()->GetEmotes() : nullptr;
    if (EmoteLayer* layer = emotes ? emotes->Find(label.CStr()) : nullptr) {
      // Weight and target together: the next face update keeps the slider's value.
      layer->weight = layer->weightTarget = value;
      emotes->Request(label.CStr(), value, 0.0f, 0.0f);
    }
  } else if (std::strcmp(name, "Delete Character") == 0) {
    base::String button;
    event.GetAttributeString("ctrl_label", button);
    // Only "button0" deletes. The actor is checked again because the answer comes some time after
    // the dialog was opened.
    if (button == "button0" && m_character.GetActor()) DeleteCharacter(m_actorLabel);
  } else if (std::strcmp(name, "AddCharacter") == 0) {
    base::String folder;
    event.GetAttributeString("name", folder);
    // The folder's name serves as the label of the entry to set up.
    OpenSetupCharacterDialog(this, folder.CStr());
  } else if (std::strcmp(name, "Character") == 0) {
    if (label == "New") {
      NewCharacter();
    } else if (label == "Delete" && m_character.GetActor()) {
      // This only asks. The deletion waits for the "Delete Character" event handled in the branch
      // above.
      cl_DialogBox* dialog = cl_DialogBox::Create(
          this, "Delete Character",
          ("Do you really want to delete the character\n'" + std::string(m_actorLabel.CStr()) + "'?").c_str(),
          "Yes", "No");
      // Without a GUI nothing takes the dialog over, so it is deleted here.
      if (base::cl_GUI* gui = GetGUI())
        gui->AddModal(dialog);
      else
        delete dialog;
    } else if (label == "Edit" && m_character.GetActor()) {
      OpenSetupCharacterDialog(this, m_actorLabel.CStr());
    }
  }
  // Any element counts as handled, whether its name is known or not.
  return true;
}
