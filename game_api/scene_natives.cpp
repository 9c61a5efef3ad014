// Natives that frame the view (on a point, a character, a hotspot), drive texture strips,
// rain and light maps, start scene scripts, place particle systems and locators in the
// running scene, load images in the background and pass commands to video layers.
#include <cmath>
#include <string>

#include "foundation/quaternion.h"
#include "foundation/rect.h"
#include "foundation/variant.h"
#include "game/action_mgr.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/game_tasks.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_layer_kinds.h"
#include "game/scene_records.h"
#include "game/script_api_shared.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "game_api/attach.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "game_api/strips.h"
#include "graphics/skeleton.h"
#include "graphics/texture_strip.h"
#include "script/run/bincode.h"
#include "script/run/thread.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// ---- camera ---------------------------------------------------------------------------------

void ZoomAt(float x, float y, float zoom) {
  // The point becomes the middle of the view, and zoom is a multiple of the reference resolution,
  // so a smaller zoom shows less of the scene. With a reference of 1280 x 720, zoom 0.5 at (640,
  // 360) gives 320..960 by 180..540.
  cl_Scene* scene = RunningScene();
  if (!scene || !AllFinite("ZoomAt", {x, y, zoom})) return;
  const ScreenSize reference = GetReferenceResolution();
  const float hw = zoom * reference.width * 0.5f, hh = zoom * reference.height * 0.5f;
  float x0 = x - hw, y0 = y - hh, x1 = x + hw, y1 = y + hh;
  // Kept inside the scene in this order, so a view larger than the scene ends flush
  // with its right and bottom edges.
  if (x0 < 0.0f) x1 -= x0, x0 = 0.0f;
  if (y0 < 0.0f) y1 -= y0, y0 = 0.0f;
  // The left edge moves by the overhang before the right edge is cut. In a scene 2000 wide, a view
  // of 1160..2440 becomes 720..2000. In one 1000 wide, a view of -140..1140 first becomes 0..1280
  // and then -280..1000. Swapping the two assignments would lose the overhang.
  if (x1 > scene->width) x0 -= x1 - scene->width, x1 = scene->width;
  if (y1 > scene->height) y0 -= y1 - scene->height, y1 = scene->height;
  scene->SetView(x0, y0, x1, y1);
}

void ZoomOnCharacter(const char* label, float bottom, float top, float shift) {
  cl_Scene* scene = RunningScene();
  if (!scene || !AllFinite("ZoomOnCharacter", {bottom, top, shift})) return;
  cl_Character* character = FindCharacterOrReport(label, true);
  if (!character) return;
  // Equal heights frame nothing and would divide the shift by zero.
  if (top == bottom) {
    ScriptErrorOutput("ZoomOnCharacter: top and bottom are both %g; the view stays.", double(top));
    return;
  }
  // Heights are given for an unscaled character and multiplied by its scale, so the same call
  // frames the same part of a large and a small one.
  const float s = character->scale;
  const Vector3 p = character->locator.position;
  // The upper point gives the view's top edge and the lower one its bottom edge. Scene y grows
  // downward, so h is positive when top is above bottom.
  const Vector2 a = scene->WorldToScene(p + Vector3(0.0f, s * top, 0.0f));
  const Vector2 b = scene->WorldToScene(p + Vector3(0.0f, s * bottom, 0.0f));
  const float h = b.y - a.y;
  // The width follows from the height and the screen's aspect ratio, half of it to each side, so
  // the view keeps the screen's shape.
  const float half = GetScreenAspectRatio() * h * 0.5f;
  // h / (top - bottom) is the number of scene units per unit of height, so shift is measured like
  // top and bottom. With bottom 0, top 2, h 200 and shift 0.5, m is 50: the view moves 50 to the
  // left and the character stands right of the middle.
  const float m = h * shift / (top - bottom);
  scene->SetView(a.x - half - m, a.y, b.x + half - m, b.y);
}

// SetView takes scene coordinates while the stage reports a character's rectangle on the screen,
// so both corners are converted under the view that is current at the call.
base::Rect SceneRectOf(const cl_Scene& scene, const StageRect& screen) {
  const Vector2 a = scene.ScreenToScene({screen.left, screen.top});
  const Vector2 b = scene.ScreenToScene({screen.right, screen.bottom});
  return {a.x, a.y, b.x, b.y};
}

void ZoomIn(t_Interface& call, Var&) {
  cl_Session* session = cl_Session::GetCurrent();
  cl_Scene* scene = RunningScene();
  cl_Stage* stage = GetSessionStage();
  if (!session || !scene) return;
  // GetArg counts from 0 and the Get...Arg helpers from 1: this is the same argument that is read
  // as the factor below. It is tried as a hotspot name first.
  const Var* first = call.GetArg(0);
  const char* hotspotName = first ? first->GetCString() : nullptr;
  if (SceneHotSpot* hotspot = hotspotName ? scene->FindHotSpot(hotspotName) : nullptr) {
    float x0, y0, x1, y1;
    // A hotspot is framed by its exact bounds; the margin and the factor apply to characters only.
    hotspot->area.GetBounds(x0, y0, x1, y1);
    scene->SetView(x0, y0, x1, y1);
    return;
  }
  const float factor = GetFloatArg(call, 1, 1.0f, false);
  if (!stage || !AllFinite("ZoomIn", {factor})) return;
  const char* firstLabel = GetStringArg(call, 2, nullptr, false);
  const cl_Character* one = firstLabel ? stage->FindCharacter(firstLabel) : nullptr;
  // A missing or unknown first character falls back to the player, whereas a missing or unknown
  // second one just leaves the view on the first.
  if (!one) one = stage->GetPlayer();
  if (!one) return;
  base::Rect view = SceneRectOf(*scene, stage->GetCharacterScreenRect(one));
  const char* secondLabel = GetStringArg(call, 3, nullptr, false);
  // The union is the smallest rectangle holding both characters, so whatever lies between them
  // comes into view too.
  if (const cl_Character* two = secondLabel ? stage->FindCharacter(secondLabel) : nullptr)
    view = view.Union(SceneRectOf(*scene, stage->GetCharacterScreenRect(two)));
  const Vector2 centre = view.GetCenter();
  // Adds a margin by growing the rectangle by a fifth about its centre: 100..200 has its centre at
  // 150 and becomes 90..210.
  view = {centre.x + 1.2f * (view.x0 - centre.x), centre.y + 1.2f * (view.y0 - centre.y),
          centre.x + 1.2f * (view.x1 - centre.x), centre.y + 1.2f * (view.y1 - centre.y)};
  // The factor changes the height only and keeps the top edge. A view of 0..240 with factor 0.5
  // becomes 0..120, which shows the upper part of the characters; a factor above 1 reaches further
  // down, at most to the scene's bottom edge.
  view.y1 = view.y0 + (view.y1 - view.y0) * factor;
  if (view.y1 > scene->height) view.y1 = scene->height;
  scene->SetView(view.x0, view.y0, view.x1, view.y1);
}

// ---- texture strips -------------------------------------------------------------------------

void RunTextureStrip(t_Interface& call, Var&) {
  // The helpers count arguments from 1. The frame may be left out and then counts as 0.
  const char* label = GetStringArg(call, 1, "default", true);
  const bool play = GetBoolArg(call, 2, false, true);
  SetStripLoop(label, play, GetIntArg(call, 3, 0, false));
}

void ShowTextureStrip(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const bool visible = GetBoolArg(call, 2, false, true);
  const bool fade = GetBoolArg(call, 3, true, false);
  // When ShowStrip returns false, the label is tried as a scene layer instead, with state 1 for
  // visible and 0 for hidden. Leaving out the fade argument means fading.
  if (!ShowStrip(label, visible, fade))
    SetLayerStatePersistent(label, visible ? 1.0f : 0.0f, fade ? 1.0f : 0.1f);
}

void TextureStripSetRandom(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  // Random play on, else the plain loop: the strip keeps running either way.
  const bool random = GetBoolArg(call, 2, false, true);
  SetStripMode(label, random ? gfx::cl_TextureStrip::RANDOM : gfx::cl_TextureStrip::LOOP);
}

void TextureStripSetPosition(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const int32_t x = GetIntArg(call, 2, 0, true);
  const int32_t y = GetIntArg(call, 3, 0, true);
  SetStripOffset(label, x, y);
}

Var SendVideoCommand(const char* layer, const char* command) {
  // With either name null the script gets an empty value; otherwise it gets whatever the layer's
  // command returns.
  if (!layer || !command) return Var();
  return SendVideoLayerCommand(layer, command);
}

// ---- rain and light maps --------------------------------------------------------------------

cl_RainLayer* Rain() {
  // Looked up anew on each call, so no pointer to the layer is kept across a change of scene. The
  // cast relies on the layer found under this name being a rain layer.
  cl_Scene* scene = RunningScene();
  return scene ? static_cast<cl_RainLayer*>(scene->FindRainLayer("rainmask")) : nullptr;
}

void SetRain(float destination, float step) {
  cl_RainLayer* rain = Rain();
  // A value that is not finite leaves both the old destination and the old step in place.
  if (!rain || !AllFinite("SetRain", {destination, step})) return;
  // A negative step would carry the intensity away from its destination for ever.
  rain->destination = destination;
  // A step of -2 is stored as 2. The intensity itself is not written here, so right after the call
  // GetCurrentRainIntensity still reports the old value.
  rain->intensityStep = std::fabs(step);
}

float GetCurrentRainIntensity() {
  const cl_RainLayer* rain = Rain();
  // No running scene and no rain layer both read as 0, so a script cannot tell them from rain that
  // has stopped.
  return rain ? rain->intensity : 0.0f;
}

float GetDestinationRainIntensity() {
  const cl_RainLayer* rain = Rain();
  return rain ? rain->destination : 0.0f;
}

void SetLightMapState(const char* label, int32_t index, bool on) {
  cl_Scene* scene = RunningScene();
  // The tests run from left to right, so the lookup happens only with a scene and a label. An
  // unknown light is ignored without a message.
  SceneLight* light = scene && label ? scene->FindLight(label) : nullptr;
  if (light) light->SetLightMapState(index, on);
}

// ---- scene scripts --------------------------------------------------------------------------

bool IsSceneScriptRunning() {
  const cl_Session* session = cl_Session::GetCurrent();
  // Without a session the answer is false.
  return session && session->actionMgr.IsSceneScriptRunning();
}

void RunScene(t_Interface& call, Var& result) {
  // Set at the start so that each early return below reports failure to the script.
  result.SetBool(false);
  cl_Session* session = cl_Session::GetCurrent();
  const Var* first = call.GetArg(0);
  const Var* second = call.GetArg(1);
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // A function value is taken first and any second argument is then ignored. Otherwise two strings
  // are needed, the module and the function.
  if (CSS::BinCode* function = first ? first->GetExtension<CSS::BinCode>() : nullptr) {
    thread->Run(function);
  } else if (first && second && first->GetCString() && second->GetCString()) {
    // A module or function that cannot be started leaves the result false, without the syntax
    // message, which is kept for arguments of the wrong kind.
    if (!thread->StartIfValid(first->GetCString(), second->GetCString())) return;
  } else {
    ScriptErrorOutput("RunScene: Invalid parameter found. The Syntax ist");
    ScriptErrorOutput("void RunScene(string module, string function);");
    ScriptErrorOutput("void RunScene(func function);");
    return;
  }
  // The action manager gets the thread only after it was started, so a failed start never reaches
  // it.
  if (session) session->actionMgr.StartSceneScript(thread.Get());
  result.SetBool(true);
}

void RunInForeground(const char* function) {
  // Takes the function's name alone: the stage is given no module, unlike RunScene. Without a
  // stage or a name nothing happens.
  if (cl_Stage* stage = GetSessionStage(); stage && function) stage->RunSceneScript(function);
}

// ---- particles ------------------------------------------------------------------------------

void AttachParticle(t_Interface& call, Var&) {
  const char* owner = GetStringArg(call, 1, "default", true);
  const char* bone = GetStringArg(call, 2, "default", true);
  const char* file = GetStringArg(call, 3, "default", true);
  const char* label = GetStringArg(call, 4, "default", true);
  // The label is what DetachParticle later needs, together with the owner, to find this particle
  // again.
  AttachParticleToCharacter(owner, bone, file, label, GetIntArg(call, 5, 0, true));
}

void DetachParticle(t_Interface& call, Var&) {
  const char* owner = GetStringArg(call, 1, "default", true);
  const char* label = GetStringArg(call, 2, "default", true);
  DetachParticleFromCharacter(owner, label, GetBoolArg(call, 3, false, true));
}

void AddParticle(t_Interface& call, Var&) {
  const char* file = GetStringArg(call, 1, "default", true);
  const char* label = GetStringArg(call, 2, "default", true);
  const char* locatorName = GetStringArg(call, 3, "default", true);
  const int32_t sorting = GetIntArg(call, 4, 0, true);
  cl_Scene* scene = RunningScene();
  const SceneLocator* locator = scene ? scene->FindLocator(locatorName) : nullptr;
  // Without a running scene or a locator of that name nothing is added.
  if (!locator) return;
  const Vector3 at = locator->locator.position;
  // The particle is described as an element with attributes and handed to the scene. It holds the
  // locator's coordinates, not its name, so replacing the locator later does not move the
  // particle.
  base::Variant node;
  node.SetElement("Particle");
  node.Attribute("label")->SetString(label);
  node.Attribute("x")->SetFloat(at.x);
  node.Attribute("y")->SetFloat(at.y);
  node.Attribute("z")->SetFloat(at.z);
  node.Attribute("filename")->SetString(file);
  node.Attribute("identifier")->SetString(file);
  node.Attribute("render_sorting_mode")->SetInt(sorting);
  scene->AddElement("Particles", node, false);
}

void RemoveParticle(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const bool immediate = GetBoolArg(call, 2, false, true);
  // Finds the particle by the label that AddParticle gave it, not by its file.
  if (cl_Scene* scene = RunningScene()) scene->RemoveElement("Particles", label, immediate);
}

// ---- locators -------------------------------------------------------------------------------

base::Variant LocatorNode(const char* label, const Vector3& at) {
  // Holds position only. CreateLocatorAtBonePosition adds the three angles to the node; locators
  // made by ReplaceLocator go without them.
  base::Variant node;
  node.SetElement("Locator");
  node.Attribute("label")->SetString(label);
  node.Attribute("x")->SetFloat(at.x);
  node.Attribute("y")->SetFloat(at.y);
  node.Attribute("z")->SetFloat(at.z);
  return node;
}

// A locator of the label replaces any element of that label among the locators.
void ReplaceLocator(cl_Scene& scene, const char* label, const Vector3& at) {
  base::Variant node = LocatorNode(label, at);
  // The last argument asks for removal at once, as in RemoveParticle, so the old element is gone
  // before the new one with the same label is added.
  scene.RemoveElement("Locators", label, true);
  scene.AddElement("Locators", node, false);
}

void CreateLocator(const char* label, float x, float y, float z) {
  cl_Scene* scene = RunningScene();
  // All checks come before the replacement, so a bad coordinate leaves an existing locator of that
  // label as it was.
  if (scene && label && AllFinite("CreateLocator", {x, y, z})) ReplaceLocator(*scene, label, {x, y, z});
}

// Gives the script the destination by way of a locator rather than a return value. A character
// without a heading or a movement control leaves a locator of that label untouched.
void GetMovementDestinationPosition(t_Interface& call, Var&) {
  cl_Character* character = FindCharacterOrReport(GetStringArg(call, 1, "default", true), true);
  const char* label = GetStringArg(call, 2, "default", true);
  cl_Scene* scene = RunningScene();
  if (!scene || !character || !character->GetHeading() || !character->GetMovementCtrl()) return;
  Vector3 destination;
  character->GetMovementCtrl()->GetDestination(destination);
  ReplaceLocator(*scene, label, destination);
}

// The bone's frame in world space: its bind frame carried by its posed matrix, then
// by the character's placement.
bool BoneWorldFrame(cl_Character& character, const char* boneName, base::Matrix4& out) {
  // Each step guards the next: no actor, no skeleton, no name or no such bone ends in false, with
  // `out` not written.
  base::cl_Skeleton* skeleton = character.actor ? character.actor->GetSkeleton() : nullptr;
  const base::Bone* bone = skeleton && boneName ? skeleton->FindBone(boneName) : nullptr;
  if (!bone) return false;
  // The skeleton is the actor's, shared: pose it as this character stands.
  skeleton->UpdateHierarchy(character.GetPose());
  base::Matrix4 frame, boneFrame, world;
  // The bind rotation fills the upper part and the bind position goes into row 3, where these
  // matrices keep their translation. Points are thus multiplied from the left, and products read
  // from left to right in the order they are applied.
  frame.SetRotation(bone->bindRotation);
  frame.m[3][0] = bone->bindPosition.x;
  frame.m[3][1] = bone->bindPosition.y;
  frame.m[3][2] = bone->bindPosition.z;
  // Needs the matrix that UpdateHierarchy has just set; read earlier, it would still hold the pose
  // of whichever character used the skeleton last. The product goes to a matrix of its own, and
  // the character's placement is applied last.
  frame.Multiply(boneFrame, bone->matrix);
  character.GetWorldTransform(world);
  boneFrame.Multiply(out, world);
  return true;
}

bool CreateLocatorAtBonePosition(const char* characterLabel, const char* boneName, const char* label) {
  cl_Stage* stage = GetSessionStage();
  cl_Scene* scene = GetActiveScene();
  cl_Character* character = stage && characterLabel ? stage->FindCharacter(characterLabel) : nullptr;
  // A missing character, scene or label returns false without a message from here; only a missing
  // bone is reported below.
  if (!character || !scene || !label) return false;
  base::Matrix4 world;
  // A character without an actor or a skeleton ends here too, with the same message as an unknown
  // bone.
  if (!BoneWorldFrame(*character, boneName, world)) {
    ScriptErrorOutput("CreateLocatorAtBonePosition: '%s' has no bone '%s'.", characterLabel,
                      boneName ? boneName : "(none)");
    return false;
  }
  Vector3 at;
  // The frame's origin carried into the world is the bone's position.
  world.TransformPoint(at, Vector3(0.0f, 0.0f, 0.0f));
  Quaternion rotation;
  rotation.FromMatrix(world);
  // The conversion to angles holds for unit quaternions, and a matrix with scale or rounding in it
  // need not give one.
  rotation.Normalize();
  // The vector carries yaw in x, pitch in y and roll in z, which the attributes below rely on.
  const Vector3 angles = rotation.ToYawPitchRoll();
  base::Variant node = LocatorNode(label, at);
  node.Attribute("yaw")->SetFloat(angles.x);
  node.Attribute("pitch")->SetFloat(angles.y);
  node.Attribute("roll")->SetFloat(angles.z);
  scene->AddElement("Locators", node, false);
  return true;
}

// True means that there was a scene and a label to work with, not that a locator of that label
// existed.
bool RemoveLocator(const char* label) {
  cl_Scene* scene = GetActiveScene();
  if (!scene || !label) return false;
  scene->RemoveElement("Locators", label, true);
  return true;
}

// ---- images ---------------------------------------------------------------------------------

void LoadImage(const char* label, const char* file, bool fromPixels, bool) {
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  if (!frame || !label || !file) return;
  // Only queues the work: the call returns before the image is loaded, so a script cannot count on
  // the picture right afterwards. The fourth argument is accepted and ignored, and without a game
  // frame nothing is queued.
  frame->AddTask(CreateImageLoadTask(label, file, fromPixels));
}

// Sample arguments name the demo's harbour: its characters, the keeper's hand bone,
// the flame particle and the lamp's light maps.
const NativeRow kRows[] = {
    ListRow<&AttachParticle>(
        "AttachParticle",
        "void AttachParticle(string character, string bone, string file, string label, int mode)",
        "\"keeper\", \"R_Hand\", \"particles/flame.xml\", \"flame\", 1"),
    ListRow<&DetachParticle>("DetachParticle",
                             "void DetachParticle(string character, string label, bool atOnce)",
                             "\"keeper\", \"flame\", true"),
    ListRow<&AddParticle>("AddParticle",
                          "void AddParticle(string file, string label, string locator, int sorting)",
                          "\"particles/flame.xml\", \"spark\", \"start\", 0"),
    ListRow<&RemoveParticle>("RemoveParticle", "void RemoveParticle(string label, bool immediate)",
                             "\"spark\", true"),
    ListRow<&GetMovementDestinationPosition>(
        "GetMovementDestinationPosition",
        "void GetMovementDestinationPosition(string character, string locator)", "\"keeper\", \"goal\""),
    TypedRow<&CreateLocator>("CreateLocator", "void CreateLocator(string, float, float, float)",
                             "\"mark\", 100.0, 0.0, 50.0"),
    TypedRow<&SendVideoCommand>("SendVideoCommand", "value SendVideoCommand(string, string)",
                                "\"brazier\", \"index\""),
    ListRow<&ZoomIn>("ZoomIn",
                     "void ZoomIn([string hotspot / float factor], [string character], [string other])",
                     "1.0, \"hero\", \"keeper\""),
    TypedRow<&ZoomOnCharacter>("ZoomOnCharacter", "void ZoomOnCharacter(string, float, float, float)",
                               "\"keeper\", 0.0, 2.0, 0.0"),
    TypedRow<&ZoomAt>("ZoomAt", "void ZoomAt(float, float, float)", "640.0, 360.0, 1.0"),
    ListRow<&RunTextureStrip>("RunTextureStrip", "void RunTextureStrip(string layer, bool play, [int frame])",
                              "\"flag\", true, 0"),
    ListRow<&ShowTextureStrip>("ShowTextureStrip",
                               "void ShowTextureStrip(string layer, bool visible, [bool fade])",
                               "\"flag\", true, true"),
    ListRow<&TextureStripSetRandom>(
        "TextureStripSetRandom", "void TextureStripSetRandom(string layer, bool random)", "\"flag\", true"),
    ListRow<&TextureStripSetPosition>("TextureStripSetPosition",
                                      "void TextureStripSetPosition(string layer, int x, int y)",
                                      "\"flag\", 10, 20"),
    TypedRow<&SetRain>("SetRain", "void SetRain(float, float)", "160.0, 1.0"),
    TypedRow<&GetCurrentRainIntensity>("GetCurrentRainIntensity", "float GetCurrentRainIntensity()", ""),
    TypedRow<&GetDestinationRainIntensity>("GetDestinationRainIntensity",
                                           "float GetDestinationRainIntensity()", ""),
    TypedRow<&SetLightMapState>("SetLightMapState", "void SetLightMapState(string, int, bool)",
                                "\"lamp\", 1, true"),
    ListRow<&RunScene>("RunScene", "bool RunScene(string module, string function / function f)",
                       "\"demo\", \"OnEnterScene\""),
    TypedRow<&IsSceneScriptRunning>("IsSceneScriptRunning", "bool IsSceneScriptRunning()", ""),
    TypedRow<&LoadImage>("LoadImage", "void LoadImage(string, string, bool, bool)",
                         "\"chart\", \"pictures/seachart.tga\", false, false"),
    TypedRow<&RunInForeground>("RunInForeground", "void RunInForeground(string)", "\"OnEnterScene\""),
    TypedRow<&CreateLocatorAtBonePosition>("CreateLocatorAtBonePosition",
                                           "bool CreateLocatorAtBonePosition(string, string, string)",
                                           "\"keeper\", \"R_Hand\", \"hand\""),
    TypedRow<&RemoveLocator>("RemoveLocator", "bool RemoveLocator(string)", "\"mark\""),
};

}  // namespace

// The table has static storage, so the span stays valid while the program runs. In it, ListRow
// takes functions that read the call's arguments themselves, as optional or mixed ones require,
// and TypedRow those with plain C++ parameters. A new native needs a row there to be handed out
// here.
std::span<const NativeRow> SceneNativeRows() { return kRows; }

}  // namespace gameapi
