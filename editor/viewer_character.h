#pragma once
// One actor posed and animated for the editor's tools: one clip at a time with
// cross-fades from the clips before it, walking in place, the actor's face when it has
// one, and the skinned model, an axis and the bone tree drawn at the origin. Without an
// actor it holds its playback state and does nothing else.

#include <memory>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/skeleton.h"

namespace base {
class cl_Camera;
}
class cl_Actor;
class CharacterFace;

class cl_ViewerCharacter {
 public:
  enum Mode { IDLE = 0, WALK = 1, ONCE = 2, LOOP = 3 };
  // Blend times below this switch clips without a fade.
  static constexpr float kMinBlendTime = 0.01f;

  struct Fade {
    base::Animation* animation = nullptr;
    float time = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
  };

  cl_ViewerCharacter();
  ~cl_ViewerCharacter();
  cl_ViewerCharacter(const cl_ViewerCharacter&) = delete;
  cl_ViewerCharacter& operator=(const cl_ViewerCharacter&) = delete;

  // A new face for the actor when it has a "facials" subset. The clip is looked up
  // again by name in the new actor; null lets go of everything of the old one.
  void SetActor(cl_Actor* actor, float x, float y, float z);
  // After the actor's skeleton went away and came back (an unload, a rebuild): the
  // fades go and the clip is fetched again by its name.
  void Refresh();
  // Lets go of fades, face, clip and actor.
  void Release();

  void PushFade(float duration);
  void PlayIdle(bool fade);
  void PlayWalk();
  void PlayOnce(const char* name);
  void PlayLoop(const char* name);

  void Update(float dt);
  // The clip at its time with the fades and the face laid over it; a pose of another
  // size is made the skeleton's.
  void ComputePose(base::Pose& pose);
  base::Matrix4 GetWorldMatrix() const;
  // Poses the skeleton once and draws the model (with the axis model when asked); with
  // `showBones` the bones go over it, depth test off, and a model is drawn only when
  // the actor has one.
  void Draw(base::cl_Camera& camera, bool showAxes, bool showBones = false);
  void DrawSkeleton(base::cl_Camera& camera);
  void StartLipSync(const char* path);

  cl_Actor* GetActor() const { return m_actor; }
  base::Animation* GetAnimation() const { return m_animation; }
  CharacterFace* GetFace() const { return m_face.get(); }
  const std::vector<Fade>& GetFades() const { return m_fades; }
  void ClearFades() { m_fades.clear(); }

  bool walking = false;
  base::Vector3 position;
  float heading = 0.0f;
  int mode = IDLE;
  float time = 0.0f;
  float blendTime = 0.33f;

 private:
  void Play(int newMode, const char* name, bool fade);
  // Poses the actor's skeleton; false without an actor or skeleton.
  bool PoseSkeleton();
  // The bones as the last pose left them.
  void DrawBones() const;

  cl_Actor* m_actor = nullptr;
  base::Animation* m_animation = nullptr;
  base::String m_animationName;  // what Refresh looks up again
  std::vector<Fade> m_fades;
  std::unique_ptr<CharacterFace> m_face;
  base::Pose m_pose, m_scratch;  // kept between frames: no allocation per frame
};
