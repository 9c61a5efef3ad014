/*
 * Builds small skeleton XML files out of string helpers, imports them and checks the bones,
 * tracks, events and trace messages that come out. The first fixture calls base::ImportSkeletonXml
 * directly. The second goes through cl_Skeleton::Load and the resource manager, which also carry
 * out the instructions in a Skeleton node, write a protocol log and keep a binary cache. Two tests
 * go on to compact an imported animation, sample it into a pose and pass that to UpdateHierarchy,
 * so they cover the whole path from XML to bone matrices.
 */
#include "graphics/skeleton_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "foundation/file_helpers.h"
#include "foundation/resource_mgr.h"
#include "graphics/animation.h"
#include "graphics/mesh_import.h"
#include "graphics/tests/mesh_test_util.h"

namespace skeleton_import_test {

using base::cl_Skeleton;
using base::Pose;
using base::Quaternion;
using base::Vector3;
namespace fs = std::filesystem;

namespace {

// The inner text is pasted in as raw XML, so a test decides which of position, rotation and scale
// a bone has. Nothing is escaped, so names must not contain quotes or angle brackets.
std::string Bone(int id, const std::string& name, const std::string& inner = "") {
  return "<bone id='" + std::to_string(id) + "' name='" + name + "'>" + inner + "</bone>";
}

// %g keeps six significant digits. Values should be short decimals, or the file will hold a
// slightly different number from the one the expectation is computed with.
std::string Pos(float x, float y, float z) {
  char t[120];
  std::snprintf(t, sizeof t, "<position x='%g' y='%g' z='%g'/>", x, y, z);
  return t;
}

// The angle is in radians. The axis is written as given, without being brought to length one, and
// the first import case relies on that.
std::string Rot(float angle, float x, float y, float z) {
  char t[160];
  std::snprintf(t, sizeof t, "<rotation angle='%g'><axis x='%g' y='%g' z='%g'/></rotation>", angle, x, y, z);
  return t;
}

// Links go by bone name, not id, and nothing here checks that the names exist. That lets a case
// link to an unknown bone or to the bone itself.
std::string Link(const std::string& bone, const std::string& parent) {
  return "<boneparent bone='" + bone + "' parent='" + parent + "'/>";
}

// The default angle of 0 about y is no turn at all, so KeyXml(0, {}) makes a key that leaves the
// bone at its bind position and rotation.
std::string KeyXml(float time, Vector3 t, float angle = 0, Vector3 axis = {0, 1, 0}) {
  char s[300];
  std::snprintf(s, sizeof s,
                "<keyframe time='%g'><translate x='%g' y='%g' z='%g'/><rotate angle='%g'><axis x='%g' y='%g' "
                "z='%g'/></rotate></keyframe>",
                time, t.x, t.y, t.z, angle, axis.x, axis.y, axis.z);
  return s;
}

std::string Track(const std::string& bone, const std::string& keys) {
  return "<track bone='" + bone + "'><keyframes>" + keys + "</keyframes></track>";
}

// The fixed buffer holds the opening tags alone. The tracks are appended as strings and may be of
// any length, while a name of about 70 characters or more would be cut off and break the XML.
std::string AnimXml(const std::string& name, float length, const std::string& tracks) {
  char head[120];
  std::snprintf(head, sizeof head, "<animation name='%s' length='%g'><tracks>", name.c_str(), length);
  return head + tracks + "</tracks></animation>";
}

// The bones and bonehierarchy elements are written even when empty, but an empty animations string
// leaves the whole element out. A test can thus tell a file without animations from one with an
// empty animation.
std::string SkeletonXml(const std::string& bones, const std::string& links,
                        const std::string& animations = "") {
  return "<skeleton><bones>" + bones + "</bones><bonehierarchy>" + links + "</bonehierarchy>" +
         (animations.empty() ? "" : "<animations>" + animations + "</animations>") + "</skeleton>";
}

class SkeletonImport : public meshtest::InScratch {};

TEST_F(SkeletonImport, Cases) {
  // The check gets the skeleton by non-const reference because some cases go on to call
  // FinishHierarchy, UpdateHierarchy or Compact on it. The capture holds what the import traced.
  struct Case {
    const char* name;
    std::string xml;
    std::function<void(cl_Skeleton&, testutil::TraceCapture&)> check;
  };
  const Case cases[] = {
      {"sparse ids, mirrored positions and axes, scale map",
       SkeletonXml(Bone(0, "root_bone", Pos(1, 2, 3) + "<scale x='1' y='2' z='2'/>") +
                       Bone(2, "a", Rot(0.5f, 1, 2, 3) + "<scale x='1' y='2' z='1'/>") + Bone(5, "b"),
                   Link("a", "root_bone") + Link("b", "a") + Link("ghost", "a")),
       [](cl_Skeleton& s, testutil::TraceCapture&) {
         // The array is as long as the highest id plus one: ids 0, 2 and 5 give six entries. The
         // gaps at 1, 3 and 4 are filled with nameless bones, so a bone's id can serve as its
         // index.
         ASSERT_EQ(s.bones.size(), 6u);
         // The file's root_bone is stored as root_Bone, yet the link that names root_bone still
         // resolves, as the children checked below show.
         EXPECT_STREQ(s.bones[0]->name.CStr(), "root_Bone");
         EXPECT_STREQ(s.bones[1]->name.CStr(), "");
         EXPECT_EQ(s.bones[0]->localPosition, Vector3(1, 2, -3));
         // A quaternion uses half the angle, so 0.5 gives sin(0.25). Mirroring z reverses turns
         // about x and y and keeps those about z, hence the signs. The axis (1, 2, 3) is not
         // normalized, so its components appear as plain factors.
         const float sn = std::sin(0.25f);
         const Quaternion& q = s.bones[2]->localRotation;
         EXPECT_NEAR(q.x, -1 * sn, 1e-6f);
         EXPECT_NEAR(q.y, -2 * sn, 1e-6f);
         EXPECT_NEAR(q.z, 3 * sn, 1e-6f);
         // The link from ghost, which names no bone, is dropped without harm to the links around
         // it.
         EXPECT_EQ(s.bones[5]->id, 5u);
         EXPECT_EQ(s.bones[5]->parent, 2);
         // Direct children are listed here and nothing deeper: bone 5 hangs below bone 2 and is
         // absent.
         EXPECT_EQ(s.bones[0]->children, std::vector<int32_t>{2});
         // The root's (1, 2, 2) scale enters the bind pose.
         const base::Matrix4& m = s.bones[0]->matrix;
         // The root has no rotation, so the diagonal of its matrix is the scale itself.
         EXPECT_EQ(m.m[0][0], 1.0f);
         EXPECT_EQ(m.m[1][1], 2.0f);
         EXPECT_EQ(m.m[2][2], 2.0f);
         // This file has no animations element. The import then supplies an idle animation of one
         // second with a track for each of the six bones, the nameless ones included.
         ASSERT_NE(s.FindAnimation("idle"), nullptr);
         EXPECT_EQ(s.FindAnimation("idle")->length, 1.0f);
         EXPECT_EQ(s.FindAnimation("idle")->tracks.size(), 6u);
       }},
      {"(1, 2, 1) does not enter the bind pose", SkeletonXml(Bone(0, "r", "<scale x='1' y='2' z='1'/>"), ""),
       [](cl_Skeleton& s, testutil::TraceCapture&) { EXPECT_EQ(s.bones[0]->matrix.m[1][1], 1.0f); }},
      {"unknown parent makes a root, loops are broken",
       SkeletonXml(Bone(0, "a") + Bone(1, "b") + Bone(2, "c") + Bone(3, "d"),
                   Link("b", "nobody") + Link("c", "d") + Link("d", "c") + Link("a", "a")),
       [](cl_Skeleton& s, testutil::TraceCapture& trace) {
         // A bone whose parent is unknown stays in the skeleton as a root, and the trace names
         // both bones.
         EXPECT_EQ(s.bones[1]->parent, -1);
         EXPECT_TRUE(trace.Contains("parent nobody of bone b"));
         // c and d name each other, and a names itself. Taking all these links would leave bones
         // that no root reaches.
         EXPECT_TRUE(trace.Contains("closes a loop"));
         // Finishing the hierarchy a second time must succeed, and the update must come back,
         // which it could not be relied on to do with a loop left in. The pose has one entry for
         // each of the four bones.
         EXPECT_TRUE(s.FinishHierarchy());
         Pose pose(4);
         s.UpdateHierarchy(pose);
       }},
      {"tracks: toes dropped, Root shifted, repeated names keep the first, keys without time",
       SkeletonXml(
           Bone(0, "Root", Pos(0, 1, 0)) + Bone(1, "Game_Toe_B_L", Pos(0, -1, 0)),
           Link("Game_Toe_B_L", "Root"),
           AnimXml("walk", 2,
                   Track("Root", KeyXml(0, {1, 0, 1}) + KeyXml(2, {3, 0, 1})) +
                       Track("Game_Toe_B_L", KeyXml(0, {5, 5, 5}))) +
               AnimXml("walk", 9, "") +
               AnimXml("idle", 1, Track("Root", "<keyframe><translate x='1' y='0' z='0'/></keyframe>"))),
       [](cl_Skeleton& s, testutil::TraceCapture& trace) {
         base::Animation* walk = s.FindAnimation("walk");
         ASSERT_NE(walk, nullptr);
         // The second walk, with length 9, is dropped because the name is already taken.
         EXPECT_EQ(walk->length, 2.0f);
         ASSERT_EQ(walk->tracks.size(), 2u);
         // The Root track is shifted so that its first key lies at the origin. Taking (1, 0, 1)
         // from both keys leaves (0, 0, 0) and (2, 0, 0).
         EXPECT_EQ(walk->tracks[0]->keys[0].translation, Vector3());
         EXPECT_EQ(walk->tracks[0]->keys[1].translation, Vector3(2, 0, 0));
         // The toe's key of (5, 5, 5) is gone. The bone still needs an entry, because tracks are
         // matched to bones by index, so it gets one key of rest under its own name.
         ASSERT_EQ(walk->tracks[1]->keys.size(), 1u);  // the rest track
         EXPECT_STREQ(walk->tracks[1]->name.CStr(), "Game_Toe_B_L");
         EXPECT_EQ(walk->tracks[1]->keys[0].scale, Vector3(1, 1, 1));
         // A keyframe without a time is kept and placed at 0, with a message, rather than dropped.
         EXPECT_EQ(s.FindAnimation("idle")->tracks[0]->keys[0].time, 0.0f);
         EXPECT_TRUE(trace.Contains("keyframe without time"));
       }},
      {"a track naming no bone stops the set; the animation gets rest tracks",
       SkeletonXml(Bone(0, "Root") + Bone(1, "Arm"), Link("Arm", "Root"),
                   AnimXml("a", 1, Track("Arm", KeyXml(0, {1, 0, 0})) + Track("Tail", KeyXml(0, {}))) +
                       AnimXml("b", 1, "")),
       [](cl_Skeleton& s, testutil::TraceCapture& trace) {
         EXPECT_TRUE(trace.Contains("Bone Tail not found in skeleton"));
         base::Animation* a = s.FindAnimation("a");
         ASSERT_NE(a, nullptr);
         // The file gives a no track for Root, so that slot is filled as well. It must not be left
         // null, since later steps go through the tracks by bone index.
         ASSERT_EQ(a->tracks.size(), 2u);
         EXPECT_NE(a->tracks[0], nullptr);
         // Reading stopped at the unknown bone in a, so b, which comes after it, was not imported.
         // The import as a whole still succeeds.
         EXPECT_EQ(s.FindAnimation("b"), nullptr);
         // Compacting shows that the partly read animation is complete enough for the next stage.
         a->Compact();
       }},
  };
  // An ASSERT inside a check returns from that lambda alone, so a failed case does not keep the
  // later ones from running.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meshtest::Write("s.xml", c.xml);
    // The capture must exist before the import starts, or the messages of the import would be
    // missed.
    testutil::TraceCapture trace;
    cl_Skeleton s;
    ASSERT_TRUE(base::ImportSkeletonXml("s.xml", nullptr, &s));
    c.check(s, trace);
  }

  struct Failure {
    const char* name;
    std::string xml;
    const char* message;
  };
  // Each text must occur in the trace letter for letter, line break included. An empty bones
  // element is enough to get past the first check, so the second case fails on the hierarchy
  // instead.
  const Failure failures[] = {
      {"no bones", "<skeleton/>", "Can't find bones in\ns.xml"},
      {"no hierarchy", "<skeleton><bones/></skeleton>", "Hierachy not found in\ns.xml"},
      {"id too large", SkeletonXml(Bone(65536, "a"), ""), "Bone id 65536 out of range"},
      {"negative id", SkeletonXml(Bone(-1, "a"), ""), "Bone id -1 out of range"},
      {"not XML", "<skeleton", "Failed to load\ns.xml"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    meshtest::Write("s.xml", f.xml);
    testutil::TraceCapture trace;
    cl_Skeleton s;
    EXPECT_FALSE(base::ImportSkeletonXml("s.xml", nullptr, &s));
    EXPECT_TRUE(trace.Contains(f.message)) << trace.All();
  }
}

TEST_F(SkeletonImport, EventsComeFromTheCompanionFile) {
  // The same text goes into two files, so the file name is the one thing that can explain a
  // difference in events.
  const std::string skeleton =
      SkeletonXml(Bone(0, "Root"), "", AnimXml("walk", 2, "") + AnimXml("run", 1, ""));
  meshtest::Write("hero_skeleton.xml", skeleton);
  meshtest::Write("hero.xml", skeleton);
  // The step event has one keyframe with value 0.5 and one with value 0. The second event has no
  // type.
  meshtest::Write(
      "hero_event.xml",
      "<events><eventkeys animation='walk'><event type='step'>"
      "<keyframe time='1.2'><key value='0.5'/></keyframe><keyframe time='1.5'><key value='0'/></keyframe>"
      "</event><event><keyframe time='1'><key value='1'/></keyframe></event></eventkeys></events>");
  cl_Skeleton s;
  ASSERT_TRUE(base::ImportSkeletonXml("hero_skeleton.xml", nullptr, &s));
  const base::Animation* walk = s.FindAnimation("walk");
  // One event comes out of three keyframes: neither the one with value 0 nor the one without a
  // type makes an entry. The keyframe at 1.5 does not end the step either, as that would give a
  // duration of 0.3.
  ASSERT_EQ(walk->events.size(), 1u);
  EXPECT_STREQ(walk->events[0].name.CStr(), "step");
  EXPECT_FLOAT_EQ(walk->events[0].time, 1.2f);
  EXPECT_EQ(walk->events[0].duration, 0.0f);
  EXPECT_EQ(walk->events[0].value, 0.5f);
  EXPECT_TRUE(s.FindAnimation("run")->events.empty());

  cl_Skeleton plain;
  // hero_event.xml lies next to this file too, but it belongs to hero_skeleton.xml, so nothing is
  // picked up for hero.xml.
  ASSERT_TRUE(base::ImportSkeletonXml("hero.xml", nullptr, &plain));
  EXPECT_TRUE(plain.FindAnimation("walk")->events.empty());
}

TEST_F(SkeletonImport, ParentSkeletonOrdersTheBones) {
  meshtest::Write("body.xml", SkeletonXml(Bone(0, "Root") + Bone(1, "Spine") + Bone(2, "Head", Pos(0, 1, 0)),
                                          Link("Spine", "Root") + Link("Head", "Spine")));
  meshtest::Write("face.xml", SkeletonXml(Bone(0, "Head") + Bone(1, "Root"), Link("Head", "Root")));
  meshtest::Write("alien.xml", SkeletonXml(Bone(0, "Tentacle"), ""));
  cl_Skeleton body;
  ASSERT_TRUE(base::ImportSkeletonXml("body.xml", nullptr, &body));
  base::Variant context;
  context.SetElement("Context");
  // The context holds the bare address of body, which therefore has to outlive the imports that
  // use it.
  context.Attribute("ParentSkeleton")->SetPointer(&body);
  cl_Skeleton face;
  ASSERT_TRUE(base::ImportSkeletonXml("face.xml", &context, &face));
  ASSERT_EQ(face.bones.size(), 3u);
  EXPECT_STREQ(face.bones[0]->name.CStr(), "Root");
  EXPECT_STREQ(face.bones[1]->name.CStr(), "Spine");
  // Spine has id 1 in body.xml, but face.xml already uses 0 and 1 for its own bones, so the copy
  // has id 2. With a parent skeleton, ids and indices no longer agree.
  EXPECT_EQ(face.bones[1]->id, 2u);  // a copy of the parent's bone
  EXPECT_EQ(face.bones[2]->id, 0u);  // own bones keep their ids
  // The parent is an index in the new order: Root sits at 0 although its own id is 1. The link in
  // face.xml counts here, not the one in body.xml, where Head hangs below Spine.
  EXPECT_EQ(face.bones[2]->parent, 0);

  testutil::TraceCapture trace;
  cl_Skeleton alien;
  // A bone that the parent skeleton lacks fails the whole import, since it has no place in the
  // parent's order.
  EXPECT_FALSE(base::ImportSkeletonXml("alien.xml", &context, &alien));
  EXPECT_TRUE(trace.Contains("Bone Tentacle not found in parent"));
}

// Each bone's position under a sampled pose against the one composed straight
// from the file: each local bind transform with its key, down the hierarchy,
// z mirrored.
TEST_F(SkeletonImport, SampledPositionsMatchTheFileComposedDirectly) {
  struct B {
    const char* name;
    int parent;
    Vector3 pos;
    float angle;
    Vector3 axis;
    Vector3 keyT;
    float keyAngle;
    Vector3 keyAxis;
  };
  // Parents stand before their children, because the loop below reads world[b.parent] while
  // filling world. Each axis has length one, for instance 0.36 + 0.64 for (0.6, 0.8, 0), so
  // normalizing an axis or not makes no difference.
  const B bones[] = {
      {"Root", -1, {0.5f, 1, -2}, 0.3f, {0, 1, 0}, {0.2f, 0, 0.4f}, 0.4f, {0, 0, 1}},
      {"Spine", 0, {0, 1, 0.2f}, -0.7f, {1, 0, 0}, {0, 0.1f, 0}, 0.9f, {0.6f, 0.8f, 0}},
      {"Head", 1, {0.1f, 0.8f, 0}, 1.1f, {0, 0.6f, 0.8f}, {0.3f, 0, -0.2f}, -0.5f, {1, 0, 0}},
      {"Arm", 1, {0.6f, 0.5f, 0.3f}, 2.0f, {0, 0, 1}, {0, 0, 0}, 1.3f, {0, 1, 0}},
  };
  std::string bonesXml, links, tracks;
  // The loop index becomes the bone id, so s.bones[i] can be compared with bones[i] later on.
  for (int i = 0; i < 4; ++i) {
    const B& b = bones[i];
    bonesXml += Bone(i, b.name, Pos(b.pos.x, b.pos.y, b.pos.z) + Rot(b.angle, b.axis.x, b.axis.y, b.axis.z));
    if (b.parent >= 0) links += Link(b.name, bones[b.parent].name);
    // The middle key alone moves anything. Sampling at exactly 1 gives that key without
    // interpolation, so the expected pose can be written down directly.
    tracks += Track(b.name, KeyXml(0, {}) + KeyXml(1, b.keyT, b.keyAngle, b.keyAxis) + KeyXml(2, {}));
  }
  meshtest::Write("s.xml", SkeletonXml(bonesXml, links, AnimXml("move", 2, tracks)));
  cl_Skeleton s;
  ASSERT_TRUE(base::ImportSkeletonXml("s.xml", nullptr, &s));
  base::Animation* a = s.FindAnimation("move");
  // The Root track starts at the origin: its first key is zero here anyway.
  a->Compact();
  Pose pose;
  // The pose must have as many entries as the animation has tracks, because AnimationSample leaves
  // a pose of another size untouched.
  base::ResetPose(pose, s.bones.size());
  base::AnimationSample(pose, a, 1.0f);
  s.UpdateHierarchy(pose);

  auto mirrored = [](Vector3 v) { return Vector3(v.x, v.y, -v.z); };
  // Mirroring z turns a rotation about (x, y, z) into one by the same angle about (-x, -y, z).
  auto rotation = [](float angle, Vector3 axis) {
    return Quaternion::AxisAngle(Vector3(-axis.x, -axis.y, axis.z), angle);
  };
  std::vector<base::Matrix4> world(4);
  for (int i = 0; i < 4; ++i) {
    const B& b = bones[i];
    // The key turns the bone in its own frame, then its bind rotation
    // applies; the key moves it in its parent's frame.
    base::Matrix4 local;
    local.SetRotation(base::Hamilton(rotation(b.angle, b.axis), rotation(b.keyAngle, b.keyAxis)));
    // The offsets simply add up before the parent's rotation applies. Head gets (0.1, 0.8, 0) plus
    // (0.3, 0, 0.2), which is (0.4, 0.8, 0.2).
    const Vector3 t = mirrored(b.pos) + mirrored(b.keyT);
    local.m[3][0] = t.x;
    local.m[3][1] = t.y;
    local.m[3][2] = t.z;
    // Points are row vectors with the translation in the fourth row, so the local transform stands
    // on the left and the parent's follows it.
    world[i] = b.parent < 0 ? local : local * world[b.parent];
    Vector3 expected = world[i].GetTranslation();
    Vector3 got;
    // A bone's matrix carries points from the bind pose to the current pose, so the bone's own
    // bind position must land where its pivot is now. Wrong rotations of Root and Spine show up in
    // the positions of the bones below them.
    s.bones[i]->matrix.TransformPoint(got, s.bones[i]->bindPosition);
    EXPECT_NEAR(got.x, expected.x, 1e-4f) << b.name;
    EXPECT_NEAR(got.y, expected.y, 1e-4f) << b.name;
    EXPECT_NEAR(got.z, expected.z, 1e-4f) << b.name;
  }
}

// ---- loading: instructions, protocol and cache ----

class SkeletonLoading : public meshtest::InScratch {
 protected:
  void SetUp() override {
    // The scratch set-up of the base class has to run as well. The importers are registered
    // because Load relies on them to read an XML source.
    InScratch::SetUp();
    base::RegisterMeshImporters();
  }
  static std::string Protocol(const char* path) {
    // The log is read as raw bytes, so its \r\n line ends reach the comparison unchanged.
    const std::vector<uint8_t> b = meshtest::Bytes(path);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(SkeletonLoading, InstructionsAndTheirProtocol) {
  // Root travels to (2, 0, -4) in walk, which becomes (2, 0, 4) once z is mirrored.
  meshtest::Write("hero/hero.xml",
                  SkeletonXml(Bone(0, "Root") + Bone(1, "left_arm"), Link("left_arm", "Root"),
                              AnimXml("walk", 2, Track("Root", KeyXml(0, {}) + KeyXml(2, {2, 0, -4}))) +
                                  AnimXml("idle", 1, "") + AnimXml("wave", 1, "")));
  // This file has no bones and serves just as a source of animations. Its walk clashes with the
  // one already loaded.
  meshtest::Write("hero/more.xml", SkeletonXml("", "", AnimXml("jump", 0.5f, "") + AnimXml("walk", 7, "")));
  meshtest::Write("hero/subsets.xml",
                  "<Subsets><Subset label='arms'><Bone label='left_arm' weight='0.5'/><Bone label='tail' "
                  "weight='1'/></Subset><Subset label='arms'/><Other/></Subsets>");
  // Most kinds of instruction appear once in a form that works and once in a form that fails. None
  // of the failures makes Load fail.
  const base::PackedTree d = meshtest::Node(
      "<Skeleton label='hero' file='hero/hero.xml'><UseReposition label='walk'/><UseReposition label='fly'/>"
      "<AnimationSet file='hero/more.xml'/><Rename from='wave' to='greet'/><Rename from='none' to='x'/>"
      "<Rename from='jump' to='idle'/><Subsets file='hero/subsets.xml'/><Subsets file='hero/none.xml'/>"
      "<Unknown/></Skeleton>");
  testutil::TraceCapture trace;
  cl_Skeleton s;
  // The cast picks the overload that takes a Variant; other tests pass a number instead.
  ASSERT_TRUE(s.Load(d.Root(), static_cast<base::Variant*>(nullptr)));
  // The log lies next to the source file. It lists the animations by name, not in file order, and
  // then follows the instructions from first to last. The renaming of jump to idle is refused
  // because idle exists.
  EXPECT_EQ(Protocol("hero/hero_protocol.logfile"),
            "#basic animations:\r\n"
            "  'idle' (1.00s)\r\n"
            "  'walk' (2.00s)\r\n"
            "  'wave' (1.00s)\r\n"
            "#repositioning: 'walk'\r\n"
            "!!!repositioning failed: fly unknown\r\n"
            "#rename from 'wave' to 'greet':\r\n"
            "  ERROR: could not rename from none to x\r\n"
            "#rename from 'jump' to 'idle':\r\n"
            "  ERROR: could not rename from jump to idle: the name is taken\r\n"
            "ERROR: unknown bone tail in subset arms\r\n"
            "adding subset arms.\r\n"
            "adding subset arms.\r\n"
            "ERROR: could not open subset file hero/none.xml\r\n");
  EXPECT_TRUE(trace.Contains("subset arms, bone left_Arm, w 0.50"));
  // A refused renaming leaves both animations as they were: jump keeps its name and idle its
  // length of 1, not the 0.5 of jump.
  ASSERT_NE(s.FindAnimation("jump"), nullptr);
  EXPECT_EQ(s.FindAnimation("idle")->length, 1.0f);
  EXPECT_NE(s.FindAnimation("greet"), nullptr);
  EXPECT_EQ(s.FindAnimation("wave"), nullptr);
  EXPECT_EQ(s.FindAnimation("walk")->rootMotion, Vector3(2, 0, 4));
  // The subset file names arms twice, and the second entry is empty. The bones of the first are
  // still there.
  EXPECT_EQ(s.FindSubset("arms")->boneIndices, std::vector<int32_t>{1});
  // Load ends by compacting, and that covers the renamed animation and those added from more.xml.
  // Steps that need the keys, such as repositioning, have to come before it.
  for (const auto& [name, a] : s.animations) {
    EXPECT_NE(a->compact, nullptr) << name.CStr();
    EXPECT_TRUE(a->tracks.empty());
  }
}

TEST_F(SkeletonLoading, CacheRulesAndResourceLists) {
  meshtest::Write("s.xml", SkeletonXml(Bone(0, "Root"), "", AnimXml("walk", 2, "")));
  meshtest::Write("list.xml",
                  "<Resources><Skeleton label='s' file='s.xml'><Rename from='walk' to='go'/>"
                  "</Skeleton></Resources>");
  // The hook runs when a manager is created and registers the resource types, so it must be set
  // before the manager is constructed.
  base::cl_ResourceMgr::SetCreatedHook(&base::RegisterMeshResourceTypes);
  {
    // The first run imports s.xml and leaves the cache s.bsk beside it. The block ends the
    // manager's life, so the second run starts afresh.
    base::cl_ResourceMgr mgr;
    mgr.LoadGroup("list.xml");
    ASSERT_NE(base::tResourceType<cl_Skeleton>::Find("s"), nullptr);
  }
  // The cache is given the file time of its source. Equal times are what marks it as current.
  EXPECT_EQ(base::CompareFileTimes("s.xml", "s.bsk"), 0);
  fs::remove("s_protocol.logfile");
  // The next run reads the cache: no import, no protocol.
  const auto time = fs::last_write_time("s.xml");
  meshtest::Write("s.xml", "broken");
  fs::last_write_time("s.xml", time);
  {
    base::cl_ResourceMgr mgr;
    mgr.LoadGroup("list.xml");
    cl_Skeleton* s = base::tResourceType<cl_Skeleton>::Find("s");
    ASSERT_NE(s, nullptr);
    // The cached skeleton already has the renamed animation, so the cache holds the state after
    // the instructions.
    EXPECT_NE(s->FindAnimation("go"), nullptr);
  }
  EXPECT_FALSE(fs::exists("s_protocol.logfile"));
  // The hook is static and would otherwise stay set for the tests that follow.
  base::cl_ResourceMgr::SetCreatedHook(nullptr);

  testutil::TraceCapture trace;
  // Moving the source's time makes the cache stale, which forces an import of the broken text.
  meshtest::Touch("s.xml", 3);
  const base::PackedTree d = meshtest::Node("<Skeleton file='s.xml'/>");
  cl_Skeleton s;
  EXPECT_FALSE(s.Load(d.Root(), 0u));  // stale cache, broken source
  // With the source gone, s.bsk alone is not enough to load from. The node has no label, so the
  // message shows a placeholder for it.
  fs::remove("s.xml");
  EXPECT_FALSE(s.Load(d.Root(), 0u));
  EXPECT_TRUE(
      trace.Contains("ERROR: could not open file s.xml for mesh or unknown file format'<unknown label>'"));
}

}  // namespace

namespace {

// The demo figure as the game loads it from its resource list.
TEST_F(SkeletonLoading, TheDemoFigureLoadsAndWalks) {
  const fs::path data = fs::path(QUARVEL_SOURCE_DIR) / "data";
  // Loading writes cache and log files next to the sources, so the test works on copies and leaves
  // the data directory as it is.
  fs::create_directories("figure");
  // Copying the XML files alone leaves behind a cache that may lie beside them, so the figure is
  // imported from its sources.
  for (const auto& item : fs::directory_iterator(data / "figure"))
    if (item.path().extension() == ".xml")
      fs::copy_file(item.path(), fs::path("figure") / item.path().filename());
  fs::copy_file(data / "game_resources.xml", "game_resources.xml");
  base::cl_ResourceMgr::SetCreatedHook(&base::RegisterMeshResourceTypes);
  base::cl_ResourceMgr mgr;
  // The types were registered while mgr was being constructed, so the hook can be cleared before
  // the group is loaded.
  base::cl_ResourceMgr::SetCreatedHook(nullptr);
  mgr.LoadGroup("game_resources.xml");

  cl_Skeleton* s = base::tResourceType<cl_Skeleton>::Find("figure_skeleton");
  base::cl_Mesh* mesh = base::tResourceType<base::cl_Mesh>::Find("figure");
  ASSERT_NE(s, nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(s->bones.size(), 20u);
  ASSERT_NE(s->FindAnimation("idle"), nullptr);
  const base::Animation* walk = s->FindAnimation("walk");
  ASSERT_NE(walk, nullptr);
  // A root motion this long shows that the travel of the walk was moved out of the Root track.
  EXPECT_GT(walk->rootMotion.Length(), 1.0f);
  EXPECT_NE(s->FindSubset("upper"), nullptr);
  for (const base::cl_Mesh::Vertex* v : mesh->vertices) {
    float sum = 0;
    // Weights that do not add up to one would shrink or stretch the skin, and an index beyond the
    // bones would read outside the matrix array.
    for (int32_t k = 0; k < v->boneWeights.Count(); ++k) sum += v->boneWeights[k];
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    for (int32_t k = 0; k < v->boneIndices.Count(); ++k) EXPECT_LT(v->boneIndices[k], s->bones.size());
  }
  for (const base::cl_Mesh::Region* r : mesh->regions) EXPECT_TRUE(r->material.IsElement());

  Pose pose, idle;
  base::ResetPose(pose, s->bones.size());
  base::ResetPose(idle, s->bones.size());
  std::vector<base::AnimationEvent> steps;
  for (int frame = 0; frame < 40; ++frame) {
    const float t = frame / 40.0f;
    // Sampling writes the whole transform again on each frame, so the idle part added below does
    // not build up from frame to frame.
    base::AnimationSample(pose, walk, t);
    base::AnimationSample(idle, s->FindAnimation("idle"), t);
    base::ApplyPoseToBones(pose, idle, s->FindSubset("head"), 0.5f);
    // Event windows include both ends, so windows of a full 1/40 would count an event on a frame
    // boundary twice. Each is a little shorter: frame 0 ends at 0.0249 and frame 1 starts at
    // 0.025.
    base::CollectAnimationEvents(walk, &steps, t, 1.0f / 40.0f - 1e-4f);
    s->UpdateHierarchy(pose);
    for (const base::Bone* b : s->bones) EXPECT_TRUE(std::isfinite(b->matrix.m[3][1]));
  }
  // The 40 windows together cover about one second, in which the walk has two events.
  EXPECT_EQ(steps.size(), 2u);
}

}  // namespace

}  // namespace skeleton_import_test
