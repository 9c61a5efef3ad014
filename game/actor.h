#pragma once
// Actors: the shared, loadable definition of something that stands on the stage (a
// skinned model with its mesh, skeleton, clips and textures), described by one element
// of "characters/characters.xml" and kept in a compiled data file "data/<label>.dat"
// (with its texture sets inside, or in "data/<label>_<level>.dat"). Characters are
// placed instances of actors; many may share one.

#include <cstdint>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/packed_tree.h"
#include "foundation/refobj.h"
#include "foundation/string.h"
#include "graphics/mesh.h"
#include "graphics/skeleton.h"

namespace base {
class File;
class cl_Camera;
}  // namespace base
namespace gfx {
class cl_Model;
class cl_Texture;
}  // namespace gfx

// The default actor of the game's content: the editor exports it and its character
// viewer starts with it.
inline constexpr const char* kDefaultActorLabel = "male";

// Container versions of the compiled actor and of one texture set.
inline constexpr uint32_t kActorDataVersion = 0x40008;
inline constexpr uint32_t kTextureSetVersion = 0x10001;

// The texture level the game shows characters with: the integer part of the user
// option "Gfx/CharacterLOD/Value" (0 when absent or negative).
int GetCharacterLODSetting();
// The level the editor's character viewer chose; used while the editor is active.
void SetCharacterViewerLOD(int level);
int GetCharacterViewerLOD();
// The viewer's level in the editor, the user's otherwise, clamped to
// 0 .. "Debug_Max_LODLevel".
int ChooseCharacterLOD();

// A label that may name files in the data folder: no folder separators, no drive, not
// starting with "." (so "data/<label>.dat" stays inside "data/").
bool IsSafeActorLabel(const char* label);
// A content path that stays inside the data folder: relative, no ".." part.
bool IsSafeContentPath(const char* path);

class cl_Actor {
 public:
  cl_Actor() = default;
  ~cl_Actor();
  cl_Actor(const cl_Actor&) = delete;
  cl_Actor& operator=(const cl_Actor&) = delete;

  // The description element: label, type and whether import turns the actor.
  void ReadDescription(base::PackedTree::Node node);

  // Reads the data file, or imports and writes it; nothing when loaded.
  void Load();
  // Builds from the sources and writes the data file (and texture sets); true when the
  // data file was written completely. The actor is usable in memory either way.
  bool Import();
  // The body of an opened data file (and the chosen texture set). False, with a trace
  // line and the actor emptied, when the body is short or does not hold together.
  bool ReadData(base::File& file);
  // Items label .. model of the body.
  bool WriteBody(base::File& file);
  base::String GetDataPath() const;
  // "data/<label>_<level>.dat".
  base::String GetTextureSetPath(int level) const;

  // Back to unloaded ("male" and "female" stay): skeleton and model go.
  void Unload();
  // A loaded actor takes the textures of the level ChooseCharacterLOD gives now: its
  // model is read anew from the data file, its skeleton (whose clips and bones may be
  // in use) stays. False, with nothing changed, when the file does not read.
  bool ReloadTextures();

  base::cl_Skeleton* GetSkeleton();
  cl_Actor* GetParentActor();
  base::cl_Skeleton* GetParentSkeleton();
  // Along the parent chain; a missing clip falls back to "idle" (traced).
  base::Animation* GetAnimation(const char* name);
  base::BoneSubset* FindSubset(const char* name);
  // -1 female, 1 male, 0 neither (by the labels of the chain, "female" first).
  int GetGender();
  void EnsureModel();
  void ImportSkeleton();
  // The skinned model in the skeleton's pose, as the camera sees it.
  void Draw(const base::Matrix4& world, base::cl_Camera* camera);
  // The model's "unlit" byte (flat shadows).
  void SetModelFlag(uint8_t flag);
  // "size" of the first "Texture" child; 0 without one.
  int GetTextureSize() const;
  // Debug text at (x, y); y moves below it.
  void DrawInfo(float x, float& y);
  // The same text without drawing.
  base::String GetInfoText();

  bool IsLoaded() const { return loaded; }
  const base::String& GetLabel() const { return label; }
  const base::String& GetType() const { return type; }

  bool loaded = false;
  gfx::cl_Model* model = nullptr;
  ahead::tRefPtr<base::cl_Mesh> mesh;
  ahead::tRefPtr<base::cl_Skeleton> skeleton;
  // Held counted, so that a parent's Unload leaves nothing dangling here.
  ahead::tRefPtr<base::cl_Skeleton> parentSkeleton;
  cl_Actor* parentActor = nullptr;
  base::PackedTree::Node description = nullptr;
  base::PackedTree::Node meshDescription = nullptr;
  base::PackedTree::Node skeletonDescription = nullptr;
  base::String label;
  base::String type;
  bool rotate = false;
  base::String parentLabel;
  base::String meshFile;
  base::String skeletonFile;

 private:
  // Calls f(actor) along actor, parent, ... until f returns true; a label met twice
  // ends the walk with a trace. Returns the actor f stopped at, or null.
  template <class F>
  cl_Actor* WalkChain(F f);
  void ClearLoaded();
  bool ReadTextureList(base::File& file, int level, bool separate);
  bool WriteDataFile(const std::vector<std::vector<gfx::cl_Texture*>>& levels,
                     const std::vector<base::String>& labels);

  bool m_loading = false;          // inside Load: a parent chain that comes back stops here
  bool m_findingSkeleton = false;  // inside GetSkeleton: the same for skeleton chains
  bool m_parentRefused = false;    // the parent's skeleton does not fit
  // Skeletons an import replaced: characters on the stage may still play their clips,
  // so they live as long as the actor.
  std::vector<ahead::tRefPtr<base::cl_Skeleton>> m_replacedSkeletons;
};
