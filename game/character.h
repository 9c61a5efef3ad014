// A character: one figure on the stage, an instance of an actor with its own
// position, heading, scale, named properties, five animation layers, movement
// controller, attachments and its own copy of the scene's walk mesh without the
// zones it may not enter. The stage creates, updates and draws characters.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "foundation/matrix.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "game/character_anim_layer.h"
#include "game/game_action.h"
#include "game/movement_path.h"
#include "graphics/skeleton.h"

class TiXmlElement;
class cl_MovementCtrl;
class cl_NavMesh;
class cl_Scene;
class cl_Stage;
class CharacterFace;
namespace base {
class cl_Mesh;
}
namespace gfx {
class cl_ParticleSystem;
}

// The stage that plays and the scene it shows: null until a stage (or the editor)
// registers itself.
cl_Stage* GetCurrentStage();
cl_Scene* GetActiveScene();
void SetCurrentStage(cl_Stage* stage);
void SetActiveScene(cl_Scene* scene);

// Fades the speech sound of every stage character but `label` that speaks now to
// `volume` over kSpeechFadeSeconds: 0.5 lowers the others while one talks, 1.0 gives
// them back when that one ends.
constexpr float kSpeechFadeSeconds = 0.25f;
void FadeCharacterSpeech(const char* label, float volume);
// The sound a speaker's lines play under: "speech_<speaker>".
std::string SpeechSoundName(const char* speaker);

// What the developer displays show of characters; the debug keys and the editor
// change them.
struct CharacterDeveloperDisplay {
  bool poseFrozen = false;     // the editor poses the skeleton itself (animation preview)
  bool movementDebug = false;  // key N: way points and headings
  bool showOccluders = false;  // key O: occluders drawn in colour
};
CharacterDeveloperDisplay& GetCharacterDeveloperDisplay();
// The editor's animation preview holds characters in the pose it put on their
// actors' skeletons: drawing and attachments leave the skeletons alone meanwhile.
inline bool AnimationPreviewActive() { return GetCharacterDeveloperDisplay().poseFrozen; }
inline void SetAnimationPreviewActive(bool on) { GetCharacterDeveloperDisplay().poseFrozen = on; }

class cl_Character;

// A character or object hung on a bone of its owner. The attached character
// stands on the stage, which owns it.
struct AttachedObject {
  base::String label;
  int boneIndex = -1;
  float scale = 1.0f;
  cl_Character* character = nullptr;
};

// A particle system on a bone: mode 0 follows the bone in the update, mode 1 is
// drawn in the bone's frame.
struct AttachedParticle {
  AttachedParticle() = default;
  ~AttachedParticle();
  AttachedParticle(const AttachedParticle&) = delete;
  AttachedParticle& operator=(const AttachedParticle&) = delete;

  base::String label;
  int boneIndex = -1;
  gfx::cl_ParticleSystem* system = nullptr;  // owned
  int mode = 0;
};

class cl_Character : public cl_AnimLayerOwner {
 public:
  enum LayerIndex : int { NEUTRAL = 0, IDLE = 1, TALK = 2, WALK = 3, ACTION = 4, LAYER_COUNT = 5 };

  cl_Character();
  ~cl_Character() override;
  cl_Character(const cl_Character&) = delete;
  cl_Character& operator=(const cl_Character&) = delete;

  // Binds the character to an actor and the scene's walk-area mesh (may be null).
  void Setup(cl_Actor* actor, base::cl_Mesh* sceneWalkMesh);
  virtual void Update(float dt);
  virtual void ComputePose(base::Pose& pose);

  // Places the character at the locator; direction > 0 faces along the locator's
  // facing, < 0 against it, 0 keeps the heading. The offset is in the locator's frame.
  void SetPosition(const base::cl_Locator& locator, int direction, const Vector3& offset);
  void SetDefaultAnimationCategory(const char* category, const char* name, bool blend);
  bool PlayActionAnimation(const char* name, float speed, float fadeIn, float fadeOut);
  void PlayTalkAnimation(const char* name, const char* function, bool blend);
  void SetAnimationSpeed(const char* name, float speed);

  void SetCurrentAction(cl_GameAction* action);
  void ClearAction();
  void EndSpeech();
  cl_GameAction* GetCurrentAction() const { return m_currentAction; }

  bool IsOccluder() const;
  bool IsHandheld() const;
  void GetWorldTransform(base::Matrix4& out);
  // Builds the own walk mesh anew from "BlockedZonesMask".
  void RebuildWalkMesh();
  // Debug text at (x, y); y moves below it.
  void DrawDebugInfo(float x, float& y);

  // Named properties (attributes of the "Properties" element).
  bool IsIgnored() const;
  void SetIgnored(bool on);
  bool HasAvoidance() const;
  void SetAvoidance(bool on);
  bool HasShadow() const;
  void SetShadow(bool on);
  uint32_t GetBlockedZonesMask() const;
  void SetFloatProperty(const char* name, float value);
  bool GetFloatProperty(const char* name, float& out) const;
  TiXmlElement* GetProperties() const { return m_properties; }

  // Drawing passes; each draws nothing for an invisible or hidden character.
  void Render(base::cl_Camera* camera);
  void RenderBlobShadow(base::cl_Camera* camera);
  void RenderPlanarShadow(base::cl_Camera* camera, const Vector3& lightDirection, uint32_t colour);
  void RenderReflection(base::cl_Camera* camera, bool mirrorEnabled);
  void RenderAttachments(base::cl_Camera* camera);
  void RenderAttachmentsMirrored(base::cl_Camera* camera, const base::Matrix4& mirror);
  void RenderAttachmentShadows(base::cl_Camera* camera, const Vector3& lightDirection);
  void RenderParticles(base::cl_Camera* camera);
  void ApplyCustomLight();

  CharacterAnimLayer& GetLayer(int index) { return m_layers[index]; }
  const CharacterAnimLayer& GetLayer(int index) const { return m_layers[index]; }
  cl_MovementCtrl* GetMovementCtrl() const { return m_movement.get(); }
  HeadingInterpolator* GetHeading() const { return m_heading.get(); }
  // Null for an actor without the subset "facials".
  CharacterFace* GetFace() const { return m_face.get(); }
  cl_NavMesh* GetOwnWalkMesh() const { return m_ownWalkMesh; }
  base::cl_Mesh* GetSceneWalkMesh() const { return m_sceneWalkMesh; }
  const base::Pose& GetPose() const { return m_pose; }
  // The actor's clip of that name, or null (no fallback).
  base::Animation* FindAnimation(const char* name) const;

  base::cl_Locator locator;
  bool visible = true;
  float scale = 1.0f;
  bool hidden = false;
  bool animal = false;
  std::vector<AttachedObject> attachedObjects;
  std::vector<std::unique_ptr<AttachedParticle>> attachedParticles;
  std::map<std::string, float> animationSpeeds;

 private:
  void GroundContact();
  // The orientation from the heading, for characters that turn.
  void SyncOrientation();
  void UpdateActionAnimation(float dt);
  void UpdateAttachments(float dt);
  // The walk-mesh geometry the feet stand on: the active scene's, else the one given
  // at set-up.
  base::cl_Mesh* GroundMesh() const;

  TiXmlElement* m_properties;  // owned
  base::cl_Mesh* m_sceneWalkMesh = nullptr;
  cl_NavMesh* m_ownWalkMesh = nullptr;  // owned
  base::Pose m_pose;
  base::Pose m_scratch;                               // a layer's pose while it is added
  std::vector<const base::AnimationEvent*> m_events;  // of the frame's walk and action steps
  CharacterAnimLayer m_layers[LAYER_COUNT];
  std::unique_ptr<HeadingInterpolator> m_heading;
  std::unique_ptr<cl_MovementCtrl> m_movement;
  std::unique_ptr<CharacterFace> m_face;
  cl_GameAction* m_currentAction = nullptr;
};
