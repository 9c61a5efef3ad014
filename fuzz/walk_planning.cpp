// Walk planning on the demo's walk mesh with points the fuzzer makes: its way points
// go through the sidestep and walk/run planners, its targets start walks and turns of
// a character of the demo's "male", followed for a few frames. Whatever the numbers,
// nothing crashes, the character's position stays a number and a completion event
// fires at most once and never after it was deleted.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/movement_path.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace {

// Reads the input front to back; past its end every value is 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  float Float() {
    uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
    float f;
    std::memcpy(&f, b, 4);
    return f;
  }
  // A point on the ground: raw floats, NaN and infinity included.
  Vector3 Point() {
    const float x = Float(), z = Float();
    return Vector3(x, 0.0f, z);
  }
  bool Done() const { return m_at >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

struct EventLog {
  int fired = 0;
  bool deleted = false;
};

class CheckedEvent : public i_Event {
 public:
  explicit CheckedEvent(EventLog& log) : m_log(log) {}
  ~CheckedEvent() override { m_log.deleted = true; }
  void Fire() override {
    if (m_log.deleted || ++m_log.fired > 1) __builtin_trap();
  }

 private:
  EventLog& m_log;
};

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The demo's actors and scene "demo" in a folder of this process's own (importing an
// actor writes its data file beside the sources).
struct Demo {
  Demo() {
    namespace fs = std::filesystem;
    const fs::path root = FuzzInputPath("walk_planning", "");
    const fs::path source = fs::path(QUARVEL_SOURCE_DIR) / "data";
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "Scenes");
    fs::copy(source / "characters", root / "characters", fs::copy_options::recursive);
    fs::copy(source / "Scenes/demo", root / "Scenes/demo", fs::copy_options::recursive);
    const fs::path old = fs::current_path();
    fs::current_path(root);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    actors.LoadCharacterList("characters/characters.xml");
    male = actors.FindActor("male");
    if (male) male->Load();
    g_Editor_LazyCompile = true;
    scene.LoadProjectFile("demo");
    scene.LoadXml(true);
    g_Editor_LazyCompile = false;
    fs::current_path(old);
    SetActiveScene(&scene);
  }

  base::cl_System system;
  cl_ActorManager actors;
  cl_Actor* male = nullptr;
  cl_Scene scene;
};

// Way points from the input through both planners, over the demo's walk mesh.
void Plan(Reader& in, cl_NavMesh* mesh) {
  MovementPath path;
  path.navMesh = mesh;
  const int count = in.Byte() % 24;
  for (int i = 0; i < count; ++i) {
    WayPoint w;
    w.position = in.Point();
    w.flags = in.Byte();
    w.length = in.Float();
    path.points.push_back(w);
  }
  const Vector3 facing = DirectionFromHeading(in.Float());
  const Vector3 endDirection = in.Point();
  const Vector3 position = in.Point();
  const uint8_t how = in.Byte();
  if (how & 1) path.TrySidestep(facing, endDirection);
  if (!path.points.empty() && (how & 2)) path.points.pop_front();
  g_Movement_Running = (how & 4) != 0;
  path.ChooseWalkOrRun(position, facing, (how & 4) ? 0.0f : g_Movement_MinRunDist, g_Movement_MaxRunAng,
                       g_Movement_MaxRunChckDist);
  path.LengthFrom(position);
  if (path.points.size() < 200) path.InsertControlNodes(g_Movement_CtrlNodeDist);
}

// A character placed by the input, given walks and turns, followed for a few frames.
void Walk(Reader& in, Demo& demo) {
  // Outlive the character: its controller may fire a held event as it goes.
  std::vector<std::unique_ptr<EventLog>> logs;
  cl_Character hero;
  hero.label = "hero";
  hero.Setup(demo.male, (in.Byte() & 1) ? demo.scene.walkMesh : nullptr);
  cl_MovementCtrl* ctrl = hero.GetMovementCtrl();
  if (!ctrl) return;
  base::cl_Locator start;
  start.position = in.Point();
  hero.SetPosition(start, 1, Vector3());

  SceneLocator locators[2];
  for (int step = 0; step < 4 && !in.Done(); ++step) {
    logs.push_back(std::make_unique<EventLog>());
    i_Event* event = (in.Byte() & 1) ? new CheckedEvent(*logs.back()) : nullptr;
    const uint8_t what = in.Byte();
    const Vector3 target = in.Point();
    const Vector3 direction = in.Point();
    switch (what % 6) {
      case 0:
        ctrl->WalkToPoint(target, event, (what & 8) != 0, (what & 16) != 0);
        break;
      case 1:
        ctrl->WalkToPointFacing(target, direction, event, (what & 8) != 0, (what & 16) != 0);
        break;
      case 2:
        ctrl->TurnTo(direction, event);
        break;
      case 3: {
        for (SceneLocator& l : locators) {
          l.locator.position = in.Point();
          l.locator.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), in.Float());
          l.radius = in.Float();
          l.angle = in.Float();
        }
        const std::vector<cl_MovementCtrl::Target> targets = {{&locators[0], in.Byte() & 0x18u},
                                                              {&locators[1], in.Byte() & 0x18u}};
        ctrl->WalkTo(targets, event, (what & 8) != 0, int(int8_t(in.Byte())), (what & 16) != 0);
        break;
      }
      case 4:
        ctrl->Stop();
        delete event;
        break;
      default:
        ctrl->DiscardCompletionEvent();
        ctrl->HardStop();
        delete event;
        break;
    }
    const int frames = in.Byte() % 8;
    for (int f = 0; f < frames; ++f) {
      const uint8_t d = in.Byte();
      hero.Update(d == 255 ? in.Float() : float(d) / 256.0f);
      if (!Finite(hero.locator.position)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Demo* demo = new Demo();                              // lives for the whole run
  if (!demo->male || !demo->scene.walkMesh) __builtin_trap();  // the demo itself is broken
  static cl_NavMesh* mesh = cl_NavMesh::Create(*demo->scene.walkMesh, 0);
  Reader in(data, size);
  Plan(in, (in.Byte() & 1) ? mesh : nullptr);
  Walk(in, *demo);
  return 0;
}
