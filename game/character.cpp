/*
 * Runs one placed actor: its animation layers, heading, movement, height on the ground,
 * attachments and current action. Setup chooses the parts by the actor's type, so the heading, the
 * movement controller and the face may be missing and are tested before use. Update advances the
 * layers, then applies gesture travel, heading and movement to the locator; ComputePose later
 * samples the same layers into bones. Flags and numbers set by scripts live as text in an XML
 * element and are parsed at each query. The current stage and active scene are kept here as plain
 * pointers for other code to reach.
 */
#include "game/character.h"

#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/geometry.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "game/actor.h"
#include "game/character_face.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/stage.h"
#include "game/step_sounds.h"
#include "graphics/animation.h"
#include "graphics/mesh_import.h"
#include "graphics/particle_system.h"
#include "platform/draw.h"
#include "platform/sound.h"

namespace {

// Neither pointer is owned, and the setters only store it, so whoever ends a stage or scene has to
// replace it here first.
cl_Stage* g_currentStage = nullptr;
cl_Scene* g_activeScene = nullptr;

constexpr float kTwoPi = 6.2831855f;

// A horizontal move at most this long (squared, in x and z) keeps the height.
constexpr float kGroundContactMove = 0.0001f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// An integer attribute as the properties hold it; texts that are no number, or
// numbers beyond 32 bits, count as absent.
bool ReadIntAttribute(const TiXmlElement* element, const char* name, long long& out) {
  const char* text = element ? element->Attribute(name) : nullptr;
  if (!text) return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the text choose its notation: "0x10" is 16, "010" is octal and gives 8, "10" is
  // ten.
  const long long value = std::strtoll(text, &end, 0);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // The range joins signed and unsigned 32 bits, so a mask may be written as -1 or as 4294967295.
  // Text left after trailing blanks, as in "12abc", makes the attribute count as absent.
  if (*end != '\0' || value < -2147483648LL || value > 4294967295LL) return false;
  out = value;
  return true;
}

// Only 1 means on. A number such as 2 is off, while text that is no number, such as "yes", gives
// the same answer as a missing attribute.
bool ReadFlag(const TiXmlElement* element, const char* name, bool absent) {
  long long value = 0;
  if (!ReadIntAttribute(element, name, value)) return absent;
  return value == 1;
}

// "Game_Head" and the wrists grow with the big-head fun option. The importer writes a
// letter after "_" in capitals, so the bone may be known by that form.
void ScaleBone(base::cl_Skeleton* skeleton, base::Pose& pose, const char* name, float factor) {
  int32_t index = skeleton->FindBoneIndex(name);
  if (index < 0) {
    base::String imported(name);
    base::CapitalizeAfterUnderscores(imported);
    index = skeleton->FindBoneIndex(imported.CStr());
  }
  // A skeleton without the bone is left as it is. The second test keeps the index inside a pose
  // that is shorter than the skeleton.
  if (index < 0 || size_t(index) >= pose.size()) return;
  // Replaces the scale that the layers and the face left in the pose; it does not multiply it.
  pose[size_t(index)].scale = Vector3(factor, factor, factor);
}

}  // namespace

cl_Stage* GetCurrentStage() { return g_currentStage; }
cl_Scene* GetActiveScene() { return g_activeScene; }
void SetCurrentStage(cl_Stage* stage) { g_currentStage = stage; }
void SetActiveScene(cl_Scene* scene) { g_activeScene = scene; }

std::string SpeechSoundName(const char* speaker) { return std::string("speech_") + (speaker ? speaker : ""); }

// Fades the running speech of everyone on the current stage except the named speaker. A null label
// counts as empty, so then no named character is spared.
void FadeCharacterSpeech(const char* label, float volume) {
  cl_Stage* stage = GetCurrentStage();
  if (!stage) return;
  const std::string speaker = label ? label : "";
  for (const cl_Character* character : stage->characters) {
    if (!character || speaker == character->label.CStr()) continue;
    const std::string sound = SpeechSoundName(character->label.CStr());
    if (sfx::IsPlaying(sound.c_str())) sfx::FadeSoundVolume(sound.c_str(), volume, kSpeechFadeSeconds);
  }
}

CharacterDeveloperDisplay& GetCharacterDeveloperDisplay() {
  static CharacterDeveloperDisplay display;
  return display;
}

AttachedParticle::~AttachedParticle() { delete system; }

cl_Character::cl_Character()
    : m_properties(new TiXmlElement("Properties")),
      m_layers{CharacterAnimLayer(this), CharacterAnimLayer(this), CharacterAnimLayer(this),
               CharacterAnimLayer(this), CharacterAnimLayer(this)} {
  m_properties->SetAttribute("has_shadow", 1);
  for (CharacterAnimLayer& layer : m_layers) layer.SetCrossFade(true);
}

cl_Character::~cl_Character() {
  // First, while the character is whole: the controller ends a wait that is held.
  m_movement.reset();
  m_face.reset();
  m_heading.reset();
  // Freed after the controller, which was handed this pointer by RebuildWalkMesh.
  delete m_ownWalkMesh;
  delete m_properties;
}

// May be called again for another actor: what the earlier one brought is dropped before the new
// type is looked at. With a null actor the character is left with an empty pose and without
// heading, controller or face.
void cl_Character::Setup(cl_Actor* a, base::cl_Mesh* sceneWalkMesh) {
  actor = a;
  base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
  m_pose.assign(skeleton ? skeleton->bones.size() : 0, base::BonePose{});

  m_face.reset();
  m_heading.reset();
  m_movement.reset();
  m_sceneWalkMesh = nullptr;
  delete m_ownWalkMesh;
  m_ownWalkMesh = nullptr;
  animal = false;
  // Clips of an earlier actor must not play on: each layer starts empty, and the
  // defaults below choose the new actor's.
  for (CharacterAnimLayer& layer : m_layers) layer.Play("", 0.0f, true);
  if (!actor) {
    base::Trace("Character %s: no actor to set up with.\n", label.CStr());
    return;
  }

  const base::String& type = actor->GetType();
  animal = type == "animal";
  if (type == "character" || animal) {
    // Start, current and target agree and t is 1, so the character begins with no turn under way.
    m_heading = std::make_unique<HeadingInterpolator>();
    m_heading->start = m_heading->current = m_heading->target = 0.0f;
    m_heading->rate = kTwoPi;
    m_heading->t = 1.0f;
    m_heading->mode = HeadingInterpolator::LINEAR;
    // Has to exist before the lines below: RebuildWalkMesh returns without a controller, and the
    // run and sidestep categories would end in the trace about an unknown category.
    m_movement = std::make_unique<cl_MovementCtrl>(this);
    m_sceneWalkMesh = sceneWalkMesh;
    RebuildWalkMesh();
    SetDefaultAnimationCategory("walk", "walk", false);
    SetDefaultAnimationCategory("run", "run", false);
    SetDefaultAnimationCategory("sidestep_r", "sidestep_r", false);
    SetDefaultAnimationCategory("sidestep_l", "sidestep_l", false);
  }
  // Written into the properties, so it replaces an "avoidance" value they held before Setup.
  if (type == "occluder" || type == "skeletton" || type == "handheld") SetAvoidance(false);
  SetDefaultAnimationCategory("idle", "idle", false);
  SetDefaultAnimationCategory("talk", "talk_idle", false);
  m_layers[IDLE].SetWeight(1.0f, 0.0f);
  // Only actors made with a face get one; the others' expressions and looks do nothing.
  if (actor->FindSubset("facials")) m_face = std::make_unique<CharacterFace>(this);
}

// "walk", "talk", "idle" and "neutral" start a clip on their layer at once; "run", the sidesteps
// and "turn" only store a name in the movement controller for later use. Without a controller
// those four count as unknown and are traced, while "walk" still plays on its layer.
void cl_Character::SetDefaultAnimationCategory(const char* category, const char* name, bool blend) {
  const char* c = category ? category : "";
  const char* n = name ? name : "";
  if (std::strcmp(c, "walk") == 0) {
    m_layers[WALK].PlayBlended(n, blend, false);
    if (m_movement) m_movement->walkAnimation = n;
  } else if (std::strcmp(c, "talk") == 0) {
    m_layers[TALK].PlayBlended(n, blend, false);
  } else if (std::strcmp(c, "idle") == 0) {
    // A random start keeps characters that share an actor from idling in step. The time is touched
    // only when the layer reports that it took the clip.
    if (m_layers[IDLE].PlayBlended(n, blend, false)) m_layers[IDLE].RandomizeTime();
  } else if (std::strcmp(c, "neutral") == 0) {
    m_layers[NEUTRAL].PlayBlended(n, blend, false);
  } else if (m_movement && std::strcmp(c, "run") == 0) {
    m_movement->runAnimation = n;
  } else if (m_movement && std::strcmp(c, "sidestep_r") == 0) {
    m_movement->sidestepRightAnimation = n;
  } else if (m_movement && std::strcmp(c, "sidestep_l") == 0) {
    m_movement->sidestepLeftAnimation = n;
  } else if (m_movement && std::strcmp(c, "turn") == 0) {
    m_movement->turnPrefix = n;
  } else {
    base::Trace("default animation category %s does not exist: try either 'idle' or 'walk'", c);
  }
}

bool cl_Character::PlayActionAnimation(const char* name, float speed, float fadeIn, float fadeOut) {
  return m_layers[ACTION].PlayOnce(name, speed, fadeIn, fadeOut);
}

void cl_Character::PlayTalkAnimation(const char* name, const char* function, bool blend) {
  m_layers[TALK].PlayBlended(name, blend, true);
  // An empty function would be asked for at every loop and trace each time.
  if (function && *function) m_layers[TALK].SetFunction(function);
}

void cl_Character::SetAnimationSpeed(const char* name, float speed) {
  if (!name) return;
  animationSpeeds[name] = speed;
}

// The nearest actor wins, so a clip of the character's own actor hides a parent's clip of the same
// name. Unlike cl_Actor::GetAnimation there is no fallback to "idle": a missing clip gives null.
base::Animation* cl_Character::FindAnimation(const char* name) const {
  if (!name || !*name) return nullptr;
  const base::String wanted(name);
  // Along the parent chain, a few steps at most: a chain that comes back ends here.
  cl_Actor* a = actor;
  for (int depth = 0; a && depth < 16; ++depth, a = a->GetParentActor()) {
    base::cl_Skeleton* skeleton = a->GetSkeleton();
    if (base::Animation* found = skeleton ? skeleton->FindAnimation(wanted) : nullptr) return found;
  }
  return nullptr;
}

// ---- per frame -----------------------------------------------------------------------------

void cl_Character::SyncOrientation() {
  // With a heading the yaw is the truth and the locator's rotation is derived from it, so a
  // rotation written straight to the locator is lost at the next call. Characters without a
  // heading keep the rotation they were given.
  if (m_heading)
    locator.rotation = base::Quaternion::AxisAngle(Vector3(0.0f, 1.0f, 0.0f), m_heading->current);
}

// The order matters: the layers move their clip times first, because the footsteps need their
// events and the gesture needs the new time. Ground contact comes after everything that moves the
// locator, and the attachments last, so that they follow the final place.
void cl_Character::Update(float dt) {
  // One bad time step would otherwise spread into clip times and position and stay there; it
  // counts as no time passed.
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  const Vector3 before = locator.position;

  m_events.clear();
  m_layers[NEUTRAL].Update(nullptr, dt);
  m_layers[IDLE].Update(nullptr, dt);
  m_layers[TALK].Update(nullptr, dt);
  m_layers[WALK].Update(&m_events, dt);
  // Events are appended in update order, so the entries below this count are the walk layer's. The
  // action layer's events follow and cannot sound a footstep.
  const size_t walkEvents = m_events.size();
  m_layers[ACTION].Update(&m_events, dt);

  // Footsteps: the first walk-layer event of the step that names one.
  const float walkWeight = m_layers[WALK].GetWeight();
  if (m_movement && walkWeight > 0.0f) {
    for (size_t i = 0; i < walkEvents; ++i) {
      const char* name = m_events[i]->name.CStr();
      // Compares the first eight letters only, so "FootStepLeft" and "FootStepRight" both match;
      // the full name then tells the left foot from the rest.
      if (std::strncmp(name, "FootStep", 8) != 0) continue;
      PlayFootstep(m_movement->stepSounds, GetActiveScene(), locator.position, walkWeight,
                   std::strcmp(name, "FootStepLeft") == 0);
      break;
    }
  }

  UpdateActionAnimation(dt);
  if (m_heading) m_heading->Advance(dt);
  if (m_movement) m_movement->Update(dt);
  // The heading and the controller have both had their turn, so the locator now takes the yaw that
  // drawing and attachments will use.
  SyncOrientation();

  const float dx = locator.position.x - before.x, dz = locator.position.z - before.z;
  // Measured over the whole update, gesture travel included. The limit is a squared length, so it
  // stands for 0.01 units: a step of 0.02 gives 0.0004 and looks for the ground, one of 0.005
  // gives 0.000025 and keeps the height. Animals skip the test.
  if (!animal && dx * dx + dz * dz > kGroundContactMove) GroundContact();

  if (m_face) m_face->Update(dt);
  if (!hidden) UpdateAttachments(dt);
}

// Carries the character along with its gesture and closes the "play_animation" action when the
// clip has run out or a walk takes over. The action layer was already advanced by Update, so the
// times read here are those after the step.
void cl_Character::UpdateActionAnimation(float dt) {
  CharacterAnimLayer& action = m_layers[ACTION];
  const bool playAction = m_currentAction && m_currentAction->name == "play_animation";
  const base::Animation* clip = action.GetAnimation();
  const bool timeLeft = clip && action.GetEndTime() - action.GetTime() > 0.0f;
  if (!playAction && !timeLeft) return;

  auto finish = [&] {
    if (m_currentAction && m_currentAction->name == "play_animation") m_currentAction->Finish();
    m_currentAction = nullptr;
  };
  const CharacterAnimLayer& walk = m_layers[WALK];
  // True while the walk grows or holds, not while it fades out: weight 0.4 with target 1 ends the
  // gesture, weight 0.4 with target 0 lets it go on.
  if (walk.GetWeight() > 0.0f && walk.GetWeight() <= walk.GetWeightTarget()) {
    // A walk that starts ends the gesture.
    action.Play("", 0.0f, false);
    finish();
    return;
  }
  if (!clip) return;
  // The clip's whole root travel by the share of it played in dt, without weight.
  const float speed = action.GetSpeed();
  // Length over speed is the time the clip really takes: 2 seconds at speed 2 last 1 second, so a
  // dt of 0.1 moves the character by a tenth of the root motion. The tests keep both divisions
  // away from zero.
  if (clip->length > 0.0f && speed != 0.0f) {
    // The root motion is in the clip's own axes and has to be turned by the current heading, which
    // the locator may not show yet.
    SyncOrientation();
    const Vector3 step = locator.rotation.Rotate(clip->rootMotion * (dt / (clip->length / speed)));
    if (Finite(step)) locator.position += step;
  }
  // Asked only after the travel was added, so the step in which the clip ends still moves the
  // character.
  if (action.GetEndTime() - action.GetTime() > 0.0f) return;
  finish();
}

// An active scene decides alone, even when it has no walk mesh; the mesh given to Setup serves
// only while no scene is active.
base::cl_Mesh* cl_Character::GroundMesh() const {
  cl_Scene* scene = GetActiveScene();
  return scene ? scene->walkMesh : m_sceneWalkMesh;
}

// Casts a ray straight down from 1000 units above the character and takes over the height of the
// hit. With no mesh or no hit the old height stays.
void cl_Character::GroundContact() {
  base::cl_Mesh* mesh = GroundMesh();
  if (!mesh || !Finite(locator.position)) return;
  base::Ray ray;
  ray.origin = locator.position + Vector3(0.0f, 1000.0f, 0.0f);
  ray.direction = Vector3(0.0f, -1.0f, 0.0f);
  Vector3 hit;
  if (mesh->RayIntersect(ray, hit) && std::isfinite(hit.y)) locator.position.y = hit.y;
}

void cl_Character::UpdateAttachments(float dt) {
  if (attachedParticles.empty()) return;
  base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
  base::Matrix4 world;
  // Also brings the locator's rotation up to date, so the particles use this frame's heading.
  GetWorldTransform(world);
  // While the editor previews a pose, the particles follow the pose it set.
  if (skeleton && m_pose.size() == skeleton->bones.size() && !AnimationPreviewActive())
    skeleton->UpdateHierarchy(m_pose);
  for (const std::unique_ptr<AttachedParticle>& attached : attachedParticles) {
    if (!attached || !attached->system) continue;
    const base::Bone* bone = skeleton ? skeleton->GetBone(attached->boneIndex) : nullptr;
    // A particle whose bone is not found is neither moved nor advanced.
    if (!bone) continue;
    // One drawn in the bone's frame stays at that frame's origin, but burns on all the same.
    if (attached->mode != 0) {
      attached->system->Update(dt);
      continue;
    }
    // The bone's matrices carry the bind pose to the pose, so the bone stands where
    // they take its bind position.
    base::Matrix4 boneWorld;
    // Bone first, then world, the same order as in GetWorldTransform; swapped, the character's
    // place would be turned by the bone.
    bone->matrix.Multiply(boneWorld, world);
    Vector3 at;
    boneWorld.TransformPoint(at, bone->bindPosition);
    attached->system->position = at;
    attached->system->Update(dt);
  }
}

// Builds the bones from the idle layer up: the other layers are applied in the order of the loop,
// then the face, then the big-head scales. What comes later works on the result of what came
// before, so moving a step changes the pose.
void cl_Character::ComputePose(base::Pose& pose) {
  base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
  const size_t count = skeleton ? skeleton->bones.size() : 0;
  // The idle layer writes every bone; without a clip the bones stand at rest.
  pose.assign(count, base::BonePose{});
  if (count == 0) return;
  m_layers[IDLE].Sample(pose);
  // Kept between frames, so memory is asked for only when the bone count changes.
  if (m_scratch.size() != count) m_scratch.assign(count, base::BonePose{});
  // A layer without a clip or weight adds nothing this frame.
  for (int index : {NEUTRAL, TALK, ACTION, WALK}) m_layers[index].ApplyWeighted(pose, m_scratch);
  // Sets the bones back to full weight after the blending, whatever the layers left there.
  for (base::BonePose& bone : pose) bone.weight = 1.0f;
  if (m_face) m_face->ApplyToPose(pose);

  const float f = g_FunStuff_BigHeadMode;
  if (f != 1.0f && std::isfinite(f)) {
    ScaleBone(skeleton, pose, "Game_Head", f);
    // The wrists take half of the head's growth: a factor of 2 gives them 1.5, a factor of 3 gives
    // them 2.
    const float wrist = (f - 1.0f) * 0.5f + 1.0f;
    ScaleBone(skeleton, pose, "Game_Wrist_r", wrist);
    ScaleBone(skeleton, pose, "Game_Wrist_l", wrist);
  }
  // The character keeps its own copy, which UpdateAttachments uses to find the bones. A caller may
  // pass m_pose itself, and then there is nothing to copy.
  if (&pose != &m_pose) m_pose = pose;
}

// Scale, then rotation, then translation: the size applies about the character's own origin. With
// the translation earlier, its place in the world would be scaled or turned too.
void cl_Character::GetWorldTransform(base::Matrix4& out) {
  SyncOrientation();
  base::Matrix4 rotation, translation;
  rotation.SetRotation(locator.rotation);
  translation.SetTranslation(locator.position);
  base::Matrix4 scaled;
  scaled.SetScale(scale);
  base::Matrix4 turned;
  scaled.Multiply(turned, rotation);
  turned.Multiply(out, translation);
}

// ---- placing -------------------------------------------------------------------------------

void cl_Character::SetPosition(const base::cl_Locator& at, int direction, const Vector3& offset) {
  // Refused before anything is changed, so the character stays where it was, with its movement
  // going on.
  if (!Finite(at.position)) {
    base::Trace("Character %s: placing at a point that is no number refused.\n", label.CStr());
    return;
  }
  locator.rotation = at.rotation;
  locator.position = at.position;
  if (m_movement) m_movement->HardStop();
  // With direction 0 the heading keeps its old yaw, and the SyncOrientation at the end puts that
  // yaw in place of at.rotation. Only a character without a heading then shows the rotation it was
  // given.
  if (m_heading && direction != 0) {
    // Against the facing is the facing turned half round.
    Vector3 facing = at.rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    if (direction < 0) facing = -facing;
    const float heading = base::WrapAngle(facing.GetYaw());
    if (std::isfinite(heading)) {
      // Setting all three values at once makes the character face the new way immediately, without
      // playing a turn.
      m_heading->start = m_heading->current = m_heading->target = heading;
      m_heading->t = 1.0f;
    }
  }
  // The offset is measured along the axes of the given place, not along the final facing, so a
  // negative direction does not mirror it.
  if (offset != Vector3() && Finite(offset)) {
    const Vector3 moved = locator.position + at.rotation.Rotate(Vector3(offset.x, 0.0f, 0.0f)) +
                          at.rotation.Rotate(Vector3(0.0f, offset.y, 0.0f)) +
                          at.rotation.Rotate(Vector3(0.0f, 0.0f, offset.z));
    if (Finite(moved)) locator.position = moved;
  }
  // Comes after the offset, so that the height belongs to the final spot. Characters without a
  // walk mesh of their own keep the height they were given.
  if (m_movement && m_movement->GetWalkMesh()) GroundContact();
  SyncOrientation();
}

// ---- actions -------------------------------------------------------------------------------

void cl_Character::SetCurrentAction(cl_GameAction* action) {
  // A gesture's action ends only with its clip: replaced by another action, it would
  // leave its script waiting for good.
  if (action && m_currentAction && m_currentAction != action && m_currentAction->name == "play_animation")
    m_currentAction->Finish();
  // Only borrowed: the destructor does not delete it, so whoever owns the action has to clear it
  // here before it goes.
  m_currentAction = action;
  // A line that is only thought starts no talk gesture.
  if (!action || action->name != "speak" || action->args[3] == "thinks") return;
  CharacterAnimLayer& talk = m_layers[TALK];
  // A talk layer that still has weight goes on from where it is; setting its time back would make
  // the visible pose jump.
  if (talk.GetWeight() <= 0.0f) talk.SetTime(0.0f);
  talk.SetWeight(1.0f, 1.0f);
}

// Speech has to be wound down with its action, or the talk gesture and the lip sync would run on.
void cl_Character::ClearAction() {
  if (m_currentAction && m_currentAction->name == "speak") EndSpeech();
  m_currentAction = nullptr;
}

void cl_Character::EndSpeech() {
  m_layers[TALK].SetWeight(0.0f, 1.0f);
  if (m_face) m_face->StopLipSync();
  // Asks for full volume for the other characters' speech that is still playing.
  FadeCharacterSpeech(label.CStr(), 1.0f);
}

// ---- kinds and properties ------------------------------------------------------------------

bool cl_Character::IsOccluder() const { return actor && actor->GetType() == "occluder"; }
bool cl_Character::IsHandheld() const { return actor && actor->GetType() == "handheld"; }

bool cl_Character::IsIgnored() const { return ReadFlag(m_properties, "ignore", false); }
void cl_Character::SetIgnored(bool on) { m_properties->SetAttribute("ignore", on ? 1 : 0); }
// Avoidance and shadow are on unless the properties say otherwise, while "ignore" above is off by
// default.
bool cl_Character::HasAvoidance() const { return ReadFlag(m_properties, "avoidance", true); }
void cl_Character::SetAvoidance(bool on) { m_properties->SetAttribute("avoidance", on ? 1 : 0); }
bool cl_Character::HasShadow() const { return ReadFlag(m_properties, "has_shadow", true); }
void cl_Character::SetShadow(bool on) { m_properties->SetAttribute("has_shadow", on ? 1 : 0); }

uint32_t cl_Character::GetBlockedZonesMask() const {
  long long value = 0;
  if (!ReadIntAttribute(m_properties, "BlockedZonesMask", value)) {
    // A missing attribute is the normal case and passes silently; only one that is there but does
    // not parse is traced.
    if (m_properties->Attribute("BlockedZonesMask"))
      base::Trace("Character %s: BlockedZonesMask '%s' is no 32-bit number; no zone blocked.\n", label.CStr(),
                  m_properties->Attribute("BlockedZonesMask"));
    return 0;
  }
  // Negative texts wrap to the same bits: -1 becomes 0xFFFFFFFF and blocks all 32 zones.
  return static_cast<uint32_t>(value);
}

void cl_Character::SetFloatProperty(const char* name, float value) {
  // The properties are written out as XML attributes: a name that is none would
  // make the whole element unreadable.
  if (!base::IsXmlName(name)) {
    base::Trace("Character %s: property name '%s' refused: not an XML name.\n", label.CStr(),
                name ? name : "");
    return;
  }
  m_properties->SetDoubleAttribute(name, double(value));
}

// The number may be followed by other text: "1.5m" reads as 1.5. On failure out keeps its value,
// so a caller can put its default there first; "inf" and "nan" count as failures.
bool cl_Character::GetFloatProperty(const char* name, float& out) const {
  const char* text = name && *name ? m_properties->Attribute(name) : nullptr;
  if (!text) return false;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  if (end == text || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// The blocked zones go into the mesh when it is built, so a changed BlockedZonesMask takes effect
// only after another call. Characters without a controller or a scene mesh have nothing to
// rebuild.
void cl_Character::RebuildWalkMesh() {
  if (!m_sceneWalkMesh || !m_movement) return;
  // From here until SetWalkMesh the controller still points at the old mesh, so nothing in between
  // may let it move.
  delete m_ownWalkMesh;
  m_ownWalkMesh = cl_NavMesh::Create(*m_sceneWalkMesh, GetBlockedZonesMask());
  // Building prepares the shared scene mesh again (welding, new edges), which frees
  // the edges an earlier copy was built from; no copy keeps pointers into them.
  for (NavNode& node : m_ownWalkMesh->nodes) node.edge = nullptr;
  m_movement->SetWalkMesh(m_ownWalkMesh);
}

// ---- debug ---------------------------------------------------------------------------------

void cl_Character::DrawDebugInfo(float x, float& y) {
  base::String text;
  text.AppendFormat("CharacterLabel: %s\n", label.CStr());
  text.AppendFormat("Pos: x: %f, y: %f, z: %f\n", double(locator.position.x), double(locator.position.y),
                    double(locator.position.z));
  text.AppendFormat("Scale: %f\n", double(scale));
  text.AppendFormat("HasAvoidance: %i, HasShadow: %i\n", HasAvoidance() ? 1 : 0, HasShadow() ? 1 : 0);
  grPrintOutlined(int32_t(x), int32_t(y), text.CStr(), 0xFFFFFFFF, 0xC8000000, 1.0f);
  float size[2] = {0.0f, 0.0f};
  grGetTextSize(size, text.CStr(), 1.0f);
  // y is a shared cursor: a block moves it below its own text, so the next one, even of another
  // character, starts there.
  y += size[1];
  if (actor) actor->DrawInfo(x, y);

  auto heading = [&](const char* title) {
    grPrintOutlined(int32_t(x), int32_t(y), title, 0xFFFFFFFF, 0xC8000000, 1.0f);
    y += 15.0f;
  };
  heading("Animations:\n");
  m_layers[IDLE].DrawDebug(x, y, "Idle");
  m_layers[NEUTRAL].DrawDebug(x, y, "Neutral");
  m_layers[TALK].DrawDebug(x, y, "Talk");
  if (m_face) {
    heading("Facials:\n");
    base::String facials;
    m_face->DumpInfo(facials, label.CStr());
    if (!facials.IsEmpty()) grPrintOutlined(int32_t(x), int32_t(y), facials.CStr(), 0xFFFFFFFF, 0xC8000000, 1.0f);
  }
  heading("AttachedObjects:\n");
  // Attachments hung in a ring would recurse for ever; a few levels show all there is.
  static int depth = 0;
  // The counter is shared by the nested calls. The first call sees 0 and the fifth sees 4, which
  // prints its own block but goes no deeper, so two characters that hold each other give five
  // blocks.
  if (depth < 4) {
    ++depth;
    for (const AttachedObject& attached : attachedObjects)
      if (attached.character) attached.character->DrawDebugInfo(x, y);
    --depth;
  }
  heading("AttachedParticles:\n");
  for (const std::unique_ptr<AttachedParticle>& attached : attachedParticles) {
    if (!attached || !attached->system) continue;
    // The particle system takes the position as a pair and moves it on, so the new y has to be
    // copied back.
    float cursor[2] = {x, y};
    attached->system->DrawDebugInfo(cursor);
    y = cursor[1];
  }
}
