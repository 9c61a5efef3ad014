// Particle definitions, templates, simulation, affectors and shapes, without a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "foundation/file_helpers.h"
#include "foundation/random.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/variant.h"
#include "graphics/particle.h"
#include "graphics/particle_affector.h"
#include "graphics/particle_emitter_type.h"
#include "graphics/particle_renderer.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

namespace particle_test {

namespace {

using gfx::cl_Particle;
using gfx::cl_ParticleEmitter;
using gfx::cl_ParticleSystem;
using gfx::cl_ParticleTemplateManager;

// A parse failure is recorded but does not stop the test: the caller still gets a Variant, so
// later checks can fail as well.
base::Variant Xml(const std::string& text) {
  base::Variant v;
  EXPECT_TRUE(base::Variant::LoadXmlText(v, text.c_str()));
  return v;
}

// The value is pasted in unescaped, so it must not hold quotes or markup. Param("X", "2.5") gives
// <X Value="2.5"/>.
std::string Param(const char* name, const std::string& value) {
  return std::string("<") + name + " Value=\"" + value + "\"/>";
}
std::string Range(const char* name, const std::string& min, const std::string& max) {
  return std::string("<") + name + "><Min Value=\"" + min + "\"/><Max Value=\"" + max + "\"/></" + name + ">";
}

// A system of one emitter made from the inner XML of an "Emitter" element.
std::unique_ptr<cl_ParticleSystem> MakeSystem(const std::string& emitterXml, const char* name = "test.xml",
                                              const std::string& rootAttributes = "") {
  // A new manager for each call lets tests reuse the name "test.xml": within one manager the first
  // tree registered under a name wins. The manager is gone when the system is returned, so the
  // system has to work without it.
  cl_ParticleTemplateManager m;
  // The root attributes matter for Seed, which is read from the root element and not from the
  // emitter.
  auto tree = Xml("<Particles " + rootAttributes + "><Emitter>" + emitterXml + "</Emitter></Particles>");
  return std::unique_ptr<cl_ParticleSystem>(m.Create(name, tree, false));
}

// The reference belongs to the system and ends with it. at(0) throws if the system has no
// emitters.
cl_ParticleEmitter& First(cl_ParticleSystem& s) { return *s.Emitters().at(0); }

// ---- Reading ----------------------------------------------------------------------

struct FloatCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits or underscores.
  const char* name;
  std::string xml;
  // Tells whether the element was present, not whether its value could be read: "abc" counts as
  // found and still leaves the default in place.
  bool found;
  float min, max;  // the value read lies in [min, max]
};

class ReadFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(ReadFloat, FallsBackAsTheFormatSays) {
  const FloatCase& c = GetParam();
  base::Random::Seed(7);
  auto e = Xml("<P>" + c.xml + "</P>");
  // The default lies outside the numbers used in the cases, so a value left alone can be told from
  // one that was read.
  float v = -42.0f;
  EXPECT_EQ(gfx::ReadParticleFloat("X", e, v), c.found);
  EXPECT_GE(v, c.min);
  EXPECT_LE(v, c.max);
}

// A range with Min 1 and Max 2 may give results up to just below 3, because float ranges span one
// more than max - min. A Min without a usable Max is ignored and the Value attribute is tried
// next; with neither, the default stays. 1e999 is too large for a float and is handled like
// unreadable text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFloat,
    ::testing::Values(
        FloatCase{"Missing", "", false, -42, -42}, FloatCase{"Value", Param("X", "2.5"), true, 2.5, 2.5},
        FloatCase{"RangeOneWider", Range("X", "1", "2"), true, 1, 2.99999f},
        FloatCase{"MinWithoutMaxTakesValue", "<X Value=\"4\"><Min Value=\"1\"/></X>", true, 4, 4},
        FloatCase{"MinWithoutMaxNorValueKeepsDefault", "<X><Min Value=\"1\"/></X>", true, -42, -42},
        FloatCase{"UnreadableMaxTakesValue", "<X Value=\"3\"><Min Value=\"1\"/><Max Value=\"x\"/></X>", true,
                  3, 3},
        FloatCase{"NotANumberKeepsDefault", Param("X", "abc"), true, -42, -42},
        FloatCase{"HugeKeepsDefault", Param("X", "1e999"), true, -42, -42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParticleReading, RangesStoredPerParticleAndDrawnPerParticle) {
  base::Random::Seed(3);
  auto s = MakeSystem(Range("Lifetime", "1", "2") + "", "x");
  auto tree = Xml("<Particle>" + Range("Lifetime", "1", "2") + Range("ColorA", "200", "255") +
                  Param("SizeX", "4") + "</Particle>");
  // An emitter can read its particle definition on its own, without a system or a pool behind it.
  cl_ParticleEmitter e;
  e.ReadParticle(tree);
  const gfx::cl_ParticleDefinition* d = e.GetDefinition();
  ASSERT_NE(d, nullptr);
  // A range in the particle element is kept as a range and drawn again in InitParticle for each
  // particle. A plain Value, like SizeX here, leaves its ranged flag at 0.
  EXPECT_EQ(d->lifetimeRanged, 1);
  EXPECT_EQ(d->sizeRanged[0], 0);
  EXPECT_EQ(d->values.color & 0x00FFFFFFu, 0x00FFFFFFu);  // channels default to 255
  bool sawHighAlpha = false, sawLongLife = false;
  // Alpha has 56 possible values (200 to 255), so 500 even draws would hit 255 about nine times.
  // The seed set above makes the outcome repeatable.
  for (int i = 0; i < 500; ++i) {
    cl_Particle p;
    d->InitParticle(p);
    EXPECT_GE(p.lifetime, 1.0f);
    EXPECT_LT(p.lifetime, 3.0f);
    // A new particle starts with its full life left. The Runs test below depends on this equality
    // to recognise newborns.
    EXPECT_EQ(p.lifeLeft, p.lifetime);
    const uint32_t a = p.color >> 24;
    EXPECT_GE(a, 200u);
    EXPECT_LE(a, 255u);
    sawHighAlpha |= a == 255;
    sawLongLife |= p.lifetime > 2.0f;
    EXPECT_EQ(p.size.x, 4.0f);
    // The size is written twice on purpose: affectors work out the current size from the base
    // size, so the two must agree at birth.
    EXPECT_EQ(p.baseSize.x, 4.0f);
  }
  EXPECT_TRUE(sawHighAlpha);
  EXPECT_TRUE(sawLongLife);
}

TEST(ParticleReading, DrawnOnceIntegersCoverTheirRange) {
  std::set<int32_t> seen;
  for (int seed = 1; seed < 60; ++seed) {
    // (the template manager seeds from the clock when made; a file's seed comes after)
    auto s = MakeSystem("<Parameters>" + Range("RestartCnt", "1", "3") + "</Parameters>", "test.xml",
                        "Seed=\"" + std::to_string(seed) + "\"");
    // Emitter parameters are drawn once, while the XML is read, so each system contributes one
    // number. Integer ranges include both ends, and 59 different seeds are enough to see 1, 2 and
    // 3.
    seen.insert(First(*s).restartCnt);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3}));
}

TEST(ParticleReading, TextureCellsFromRowsAndCols) {
  auto s = MakeSystem("<Parameters><Texture Value=\"nothing\" Rows=\"2\" Cols=\"4\"/></Parameters>");
  cl_ParticleEmitter& e = First(*s);
  // Four columns make a cell 1/4 wide, two rows make it 1/2 high, and the last index is 2 × 4 - 1
  // = 7. The grid is kept even though the texture itself is not found.
  EXPECT_EQ(e.cellWidth, 0.25f);
  EXPECT_EQ(e.cellHeight, 0.5f);
  EXPECT_EQ(e.lastCellIndex, 7);
  EXPECT_EQ(e.GetTexture(), nullptr);  // no such resource
  // Cells are counted along the rows: 5 is row 5 / 4 = 1 and column 5 % 4 = 1, so left is 1 × 0.25
  // and top is 1 × 0.5.
  const gfx::ParticleTexRect r = e.GetTextureCell(5);
  EXPECT_EQ(r.left, 0.25f);
  EXPECT_EQ(r.top, 0.5f);
  EXPECT_EQ(r.right, 0.5f);
  EXPECT_EQ(r.bottom, 1.0f);
  // A negative index is clamped to cell 0.
  EXPECT_EQ(e.GetTextureCell(-3).left, 0.0f);
  EXPECT_EQ(e.GetTextureCell(99).left, 0.75f);  // clamped to cell 7
  EXPECT_EQ(e.GetTextureCell(99).top, 0.5f);
}

TEST(ParticleReading, ElementsReplaceAndUnknownTypesFallBack) {
  // Unknown names are treated differently by element: the shape "Cube" becomes a point, while the
  // affector "Wind" and the affector without a type are dropped. For the render mode and the
  // particle a later element replaces an earlier one, but a RenderMode without a type leaves the
  // previous renderer in place.
  auto s = MakeSystem(
      "<EmitterType Type=\"Cube\"/><RenderMode Type=\"Billboard\" Alignment=\"WorldY\"/>"
      "<RenderMode Type=\"Points\"/><RenderMode/><BlendMode Type=\"Additive\"/>"
      "<Particle>" +
      Param("Lifetime", "1") + "</Particle><Particle>" + Param("Lifetime", "5") +
      "</Particle><Affector Type=\"Wind\"/><Affector/><Affector Type=\"Scale\"><Time/><Time/></Affector>");
  cl_ParticleEmitter& e = First(*s);
  EXPECT_NE(dynamic_cast<gfx::cl_ParticleEmitterTypePoint*>(e.GetShape()), nullptr);
  EXPECT_NE(dynamic_cast<gfx::cl_ParticleRendererPoint*>(e.GetRenderer()), nullptr);  // the second one
  EXPECT_EQ(e.additive, 1u);
  EXPECT_EQ(e.GetDefinition()->values.lifetime, 5.0f);
  ASSERT_EQ(e.Affectors().size(), 1u);
  auto* scale = dynamic_cast<gfx::cl_ParticleAffectorScale*>(e.Affectors()[0]);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->keys.size(), 2u);
  // A key without an End runs to the end of life, which is 1 as a fraction of the lifetime.
  EXPECT_EQ(scale->keys[0].end, 1.0f);
  // -1 marks an axis the key does not scale. The scale test below names only ScaleX and expects
  // size.y to stay at 1.
  EXPECT_EQ(scale->keys[0].scale[0], -1.0f);
}

TEST(ParticleReading, BillboardAlignments) {
  // The last pair holds a name that is not an alignment; it reads as 0, the same as no attribute.
  const std::pair<const char*, int32_t> cases[] = {{"", 0},
                                                   {"Alignment=\"WorldX\"", 1},
                                                   {"Alignment=\"WorldY\"", 2},
                                                   {"Alignment=\"WorldZ\"", 3},
                                                   {"Alignment=\"Up\"", 0}};
  for (const auto& [attr, want] : cases) {
    auto s = MakeSystem(std::string("<RenderMode Type=\"Billboard\" ") + attr + "/>");
    auto* b = dynamic_cast<gfx::cl_ParticleRendererBillboard*>(First(*s).GetRenderer());
    ASSERT_NE(b, nullptr) << attr;
    EXPECT_EQ(b->alignment, want) << attr;
  }
  // A kind number with no renderer gives null and not a default renderer.
  EXPECT_EQ(gfx::CreateParticleRenderer(2), nullptr);
}

// ---- Templates --------------------------------------------------------------------

TEST(ParticleTemplates, FirstTreeWinsEmptyTreeGivesNothingAndRemoveForgets) {
  // One manager serves the whole test, since what is checked is how it remembers trees by name.
  cl_ParticleTemplateManager m;
  auto one =
      Xml("<P><Emitter>" + std::string("<Parameters>") + Param("PosX", "1") + "</Parameters></Emitter></P>");
  auto two =
      Xml("<P><Emitter>" + std::string("<Parameters>") + Param("PosX", "2") + "</Parameters></Emitter></P>");
  auto empty = Xml("<P/>");
  std::unique_ptr<cl_ParticleSystem> a(m.Create("fx", one, false));
  // "fx" is already registered, so the second tree is ignored and this system also gets PosX 1.
  std::unique_ptr<cl_ParticleSystem> b(m.Create("fx", two, false));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(First(*a).offset.x, 1.0f);
  EXPECT_EQ(First(*b).offset.x, 1.0f);
  EXPECT_EQ(b->name, "fx");
  // An empty tree is refused even under a known name; the registered template is not used in its
  // place.
  EXPECT_EQ(m.Create("fx", empty, false), nullptr);
  EXPECT_FALSE(m.Add("other", empty));
  m.Remove("nothing");
  // Once the name is forgotten, the next Create registers the tree it is given, which is why PosX
  // becomes 2 below.
  m.Remove("fx");
  std::unique_ptr<cl_ParticleSystem> c(m.Create("fx", two, false));
  EXPECT_EQ(First(*c).offset.x, 2.0f);
  // Instantiate is given no tree, so a name that was not registered can only give null.
  EXPECT_EQ(m.Instantiate("unknown", false), nullptr);

  // The root has a child, so the tree is not empty and a system is made, though one without
  // emitters. It counts as finished from the start, and its calls must cope with a pool of no
  // records.
  auto noEmitters = Xml("<P><Other/></P>");
  std::unique_ptr<cl_ParticleSystem> d(m.Create("bare", noEmitters, false));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Emitters().empty());
  EXPECT_TRUE(d->IsFinished());
  EXPECT_EQ(d->PoolSize(), 0u);
  // An empty system does not grow its pool: the request gives null, unlike the used-up pool of
  // three in a later test.
  EXPECT_EQ(d->GetFreeParticle(), nullptr);
  d->Update(0.1f);
  d->StopEmitters();
  EXPECT_TRUE(d->IsFinished());
}

TEST(ParticleTemplates, SeedRepeatsEveryDrawAndWhatFollows) {
  cl_ParticleTemplateManager m;
  auto tree = Xml("<P Seed=\"1234\"><Emitter><Parameters>" + Range("PosX", "0", "10") +
                  Range("Spawntime", "0", "1") + "</Parameters><EmitterType Type=\"Box\">" +
                  Range("SizeX", "1", "5") + "</EmitterType></Emitter></P>");
  std::unique_ptr<cl_ParticleSystem> a(m.Create("seeded", tree, false));
  // Must be taken straight after Create. It is the next number of the sequence started by seed
  // 1234 and shows where the reading left the generator.
  const float after = base::Random::Float();
  // Moves the generator elsewhere, so that equal draws below can only come from Instantiate
  // applying the template's own seed again.
  base::Random::Seed(99);
  std::unique_ptr<cl_ParticleSystem> b(m.Instantiate("seeded", false));
  EXPECT_EQ(First(*a).offset.x, First(*b).offset.x);
  EXPECT_EQ(First(*a).spawnTime, First(*b).spawnTime);
  EXPECT_EQ(static_cast<gfx::cl_ParticleEmitterTypeBox*>(First(*a).GetShape())->size.x,
            static_cast<gfx::cl_ParticleEmitterTypeBox*>(First(*b).GetShape())->size.x);
  // Equal only if the second reading made as many draws as the first and left the generator at the
  // same place.
  EXPECT_EQ(base::Random::Float(), after);
}

// ---- Runs -------------------------------------------------------------------------

struct RunCase {
  const char* name;
  std::string parameters;
  int updates;
  float dt;
  int spawnEvents;  // updates in which the living count grew
  bool finished;
};

class Runs : public ::testing::TestWithParam<RunCase> {};

TEST_P(Runs, SpawnAndFinishAsConfigured) {
  const RunCase& c = GetParam();
  // The lifetime equals the 0.05 s step used in the cases, so particles die quickly and a run that
  // has ended can be seen as finished within the few updates left.
  auto s = MakeSystem("<Parameters>" + c.parameters + Param("NumParticlesPerSpawn", "1") +
                      Param("MaxLivingParticles", "1000") + "</Parameters><Particle>" +
                      Param("Lifetime", "0.05") + "</Particle>");
  int events = 0;
  for (int i = 0; i < c.updates; ++i) {
    s->Update(c.dt);
    uint32_t born = 0;
    // A particle whose remaining life equals its lifetime was born in this update. This depends on
    // particles not being aged in the update that spawns them.
    for (const cl_Particle* p : First(*s).Living()) born += p->lifeLeft == p->lifetime ? 1 : 0;
    if (born) ++events;
  }
  EXPECT_EQ(events, c.spawnEvents);
  EXPECT_EQ(s->IsFinished(), c.finished);
}

// The endless run covers 20 × 0.05 = 1 s at one spawn per 0.1 s, which makes 10. The endless
// restarts cover 31 × 0.05 = 1.55 s, room for three runs half a second apart. Two restarts come on
// top of the first run, so that case spawns three times and then finishes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Runs,
    ::testing::Values(RunCase{"EndlessRun", Param("Runtime", "-1") + Param("Spawntime", "0.1"), 20, 0.05f, 10,
                              false},
                      RunCase{"DefaultRuntimeSpawnsOnce", "", 10, 0.05f, 1, true},
                      RunCase{"EndlessRestarts",
                              Param("Runtime", "0") + Param("RestartCnt", "-1") + Param("RestartTime", "0.5"),
                              31, 0.05f, 3, false},
                      RunCase{"TwoRestartsThreeRuns", Param("RestartCnt", "2") + Param("RestartTime", "0"),
                              12, 0.05f, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParticleSimulation, SpawnIntervalFromParticlesPerRuntime) {
  auto s =
      MakeSystem("<Parameters>" + Param("MaxParticlesPerRuntime", "20") + Param("NumParticlesPerSpawn", "2") +
                 Param("Runtime", "5") + Param("Spawntime", "9") + "</Parameters>");
  // 20 particles at 2 per spawn are 10 spawns, and 5 s / 10 gives 0.5 s. This replaces the
  // Spawntime of 9.
  EXPECT_EQ(First(*s).spawnTime, 0.5f);
  // A zero divisor or quotient leaves the interval as read.
  for (const char* per : {"0", "30"}) {
    // With 30 per spawn the integer division 20 / 30 is 0, which would then be the divisor of the
    // runtime.
    auto z = MakeSystem("<Parameters>" + Param("MaxParticlesPerRuntime", "20") +
                        Param("NumParticlesPerSpawn", per) + Param("Runtime", "5") + Param("Spawntime", "9") +
                        "</Parameters>");
    EXPECT_EQ(First(*z).spawnTime, 9.0f) << per;
  }
}

TEST(ParticleSimulation, LivingLimitCutsASpawnShort) {
  // A lifetime of -1 means the particles never die, so the count can only rise: 4, 8, then 10,
  // with the third spawn cut from 4 to 2.
  auto s = MakeSystem("<Parameters>" + Param("Runtime", "-1") + Param("NumParticlesPerSpawn", "4") +
                      Param("MaxLivingParticles", "10") + "</Parameters><Particle>" +
                      Param("Lifetime", "-1") + "</Particle>");
  cl_ParticleEmitter& e = First(*s);
  s->Update(0.1f);
  s->Update(0.1f);
  EXPECT_EQ(e.LivingCount(), 8u);
  s->Update(0.1f);
  EXPECT_EQ(e.LivingCount(), 10u);
  // The pool was sized from the living limit, so filling it up to that limit needs no growth.
  EXPECT_EQ(s->PoolSize(), 10u);
  s.reset();  // immortal particles leave with their emitter
}

TEST(ParticleSimulation, PoolGrowsByFiftyAndHandsOutTheFirstNewRecord) {
  auto s = MakeSystem("<Parameters>" + Param("MaxLivingParticles", "3") + "</Parameters>");
  ASSERT_EQ(s->PoolSize(), 3u);
  cl_Particle* a = s->GetFreeParticle();
  EXPECT_EQ(a, &s->PoolRecord(1));  // the walk starts after the cursor
  // The braces are evaluated first, so both further calls happen before the loop marks any record
  // as used. Only the moving cursor keeps the results apart: records 1, 2 and, after wrapping, 0.
  for (cl_Particle* p : {a, s->GetFreeParticle(), s->GetFreeParticle()}) p->free = 0;
  cl_Particle* next = s->GetFreeParticle();
  // With the three records in use the request adds fifty, 3 + 50 = 53, and the first new one has
  // index 3.
  EXPECT_EQ(s->PoolSize(), 53u);
  EXPECT_EQ(next, &s->PoolRecord(3));
}

TEST(ParticleSimulation, NegativeLimitAddsNoRecordsAndSpawnsNothing) {
  auto s = MakeSystem("<Parameters>" + Param("MaxLivingParticles", "-5") +
                      Param("NumParticlesPerSpawn", "3") + Param("Runtime", "-1") + "</Parameters>");
  // The limit is handled as a signed number: -5 adds nothing and does not turn into a huge
  // unsigned count.
  EXPECT_EQ(s->PoolSize(), 0u);
  s->Update(0.1f);
  EXPECT_EQ(s->LivingCount(), 0u);
}

TEST(ParticleSimulation, HostileCountsStopAtThePoolCap) {
  // Has to exist before the system is made, so that a report during creation is counted as well as
  // one during the updates.
  testutil::TraceCapture trace;
  auto s = MakeSystem("<Parameters>" + Param("MaxLivingParticles", "2000000000") +
                      Param("NumParticlesPerSpawn", "2000000000") + Param("Runtime", "-1") +
                      "</Parameters><Particle>" + Param("Lifetime", "-1") + "</Particle>");
  EXPECT_EQ(s->PoolSize(), cl_ParticleSystem::kMaxPoolSize);
  s->Update(0.1f);
  // The second update asks for more particles while the pool is already full. It must neither grow
  // the pool nor write the report again.
  s->Update(0.1f);
  EXPECT_EQ(s->LivingCount(), cl_ParticleSystem::kMaxPoolSize);
  EXPECT_EQ(s->PoolSize(), cl_ParticleSystem::kMaxPoolSize);
  size_t reports = 0;
  for (size_t at = trace.All().find("uses all"); at != std::string::npos;
       at = trace.All().find("uses all", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u);
}

TEST(ParticleSimulation, ForerunRunsInDtStepsAndWaitsForTime) {
  auto s = MakeSystem("<Parameters>" + Param("Forerun", "0.05") + "</Parameters>");
  cl_ParticleEmitter& e = First(*s);
  // A step of 0 would never use up the forerun, so it is left untouched until an update brings
  // real time.
  s->Update(0.0f);
  EXPECT_EQ(e.forerun, 0.05f);
  EXPECT_EQ(e.clock, 0.0f);
  // The forerun goes 0.05, 0.03, 0.01, -0.01 in three steps of 0.02, and the update's own step is
  // the fourth: 4 × 0.02 = 0.08.
  s->Update(0.02f);
  EXPECT_NEAR(e.clock, 0.08f, 1e-6);  // four steps
  EXPECT_LE(e.forerun, 0.0f);

  // Subtracting 0.02 from 1e30 does not change a float, so only the step limit ends this loop. The
  // clock then shows the limited steps plus the update's own; the wide tolerance allows for
  // rounding over so many additions.
  auto h = MakeSystem("<Parameters>" + Param("Forerun", "1e30") + "</Parameters>");
  h->Update(0.02f);
  EXPECT_NEAR(First(*h).clock, 0.02f * (cl_ParticleEmitter::kMaxForerunSteps + 1), 1.0);
}

TEST(ParticleSimulation, OrientationAndStartDirections) {
  auto s = MakeSystem("<Parameters>" + Param("DirZ", "-3") + Param("XAngle", "90") + Param("YAngle", "18") +
                      "</Parameters>");
  cl_ParticleEmitter& e = First(*s);
  // The direction is normalised on reading, from -3 to -1. It then matches the default start
  // direction (0, 0, -1), so the orientation is the identity.
  EXPECT_EQ(e.direction.z, -1.0f);
  EXPECT_NEAR(e.orientation.w, 1.0f, 1e-6);
  for (int i = 0; i < 200; ++i) {
    const base::Vector3 d = e.DrawDirection();
    // The spread on an axis is its angle / 180: 90 gives at most 0.5 and 18 at most 0.1. z stays
    // at exactly -1, so the result is not normalised again and can be slightly longer than 1.
    EXPECT_LE(std::fabs(d.x), 0.5f + 1e-6f);
    EXPECT_LE(std::fabs(d.y), 0.1f + 1e-6f);
    EXPECT_EQ(d.z, -1.0f);
  }
  // No direction is given here. Normalising a zero vector would give NaN, so the orientation must
  // fall back to the identity.
  auto zero = MakeSystem("<Parameters>" + Param("PosX", "1") + "</Parameters>");
  const base::Quaternion q = First(*zero).orientation;
  EXPECT_EQ(q, base::Quaternion::Identity());
  EXPECT_FALSE(std::isnan(First(*zero).DrawDirection().x));

  // Along +y: the start direction (0, 0, -1) turns towards +y; z is the emitter's own.
  auto up = MakeSystem("<Parameters>" + Param("DirY", "1") + "</Parameters>");
  const base::Vector3 d = First(*up).DrawDirection();
  EXPECT_NEAR(std::fabs(d.y), 1.0f, 1e-5);
  EXPECT_EQ(d.z, 0.0f);
}

TEST(ParticleSimulation, WithoutAParticleElementRecordsStartFromDefaults) {
  auto s = MakeSystem("<Parameters>" + Param("MaxLivingParticles", "2") + Param("NumParticlesPerSpawn", "1") +
                      Param("Runtime", "-1") + "</Parameters>");
  // Stale values in every record.
  for (size_t i = 0; i < s->PoolSize(); ++i) {
    // PoolRecord gives read access only; the cast lets the test dirty the records. Both are filled
    // because the test does not rely on which one the spawn picks.
    cl_Particle& p = const_cast<cl_Particle&>(s->PoolRecord(i));
    p.lifeLeft = p.lifetime = 77.0f;
    p.color = 0x12345678u;
    p.size = {9, 9, 9};
  }
  s->Update(0.05f);
  // A particle with a lifetime of 0 still counts as living in the update that spawned it, which
  // lets its fresh values be examined.
  ASSERT_EQ(First(*s).LivingCount(), 1u);
  const cl_Particle& p = *First(*s).Living()[0];
  // Without a definition a reused record is reset to opaque white, no lifetime and no size, so
  // nothing of its former particle shows through.
  EXPECT_EQ(p.color, 0xFFFFFFFFu);
  EXPECT_EQ(p.lifetime, 0.0f);
  EXPECT_EQ(p.size, base::Vector3());
}

TEST(ParticleSimulation, DepthOrderIsStableAndSteadyUpdatesKeepThePool) {
  auto s =
      MakeSystem("<Parameters>" + Param("Runtime", "-1") + Param("NumParticlesPerSpawn", "20") +
                 Param("MaxLivingParticles", "200") + Param("DirZ", "1") + Param("XAngle", "180") +
                 Param("YAngle", "180") + "</Parameters><EmitterType Type=\"Sphere\">" + Param("SizeX", "5") +
                 Param("SizeY", "5") + Param("SizeZ", "5") + "</EmitterType><Particle>" +
                 Range("Lifetime", "0.2", "0.5") + Range("Velocity", "1", "3") + "</Particle>");
  // Lets the population build up for one second before the pool size is noted. The 200 updates
  // after it cover 10 s, so records are freed and reused many times.
  for (int i = 0; i < 20; ++i) s->Update(0.05f);
  const size_t pool = s->PoolSize();
  for (int i = 0; i < 200; ++i) {
    s->Update(0.05f);
    const auto& living = First(*s).Living();
    // The living list is sorted by rising z, with equal depths allowed. Positions change with each
    // update, so the order has to be checked after each one.
    for (size_t k = 1; k < living.size(); ++k) ASSERT_LE(living[k - 1]->position.z, living[k]->position.z);
  }
  EXPECT_EQ(s->PoolSize(), pool);
  // Makes sure the order was tested on a crowd and did not hold merely because few particles were
  // alive.
  EXPECT_GT(s->LivingCount(), 50u);
}

TEST(ParticleSimulation, StoppedEffectsPlayOutAndFinish) {
  auto s = MakeSystem("<Parameters>" + Param("Runtime", "-1") + Param("NumParticlesPerSpawn", "2") +
                      Param("MaxLivingParticles", "20") + "</Parameters><Particle>" +
                      Param("Lifetime", "0.3") + "</Particle>");
  s->Update(0.1f);
  EXPECT_FALSE(s->IsFinished());
  // Stopping ends the spawning but leaves living particles alone, so the system is finished only
  // once they have died. Four updates of 0.1 s outlast the lifetime of 0.3 s.
  s->StopEmitters();
  EXPECT_FALSE(s->IsFinished());
  for (int i = 0; i < 4; ++i) s->Update(0.1f);
  EXPECT_TRUE(s->IsFinished());
  // Dead particles must hand their records back, or the pool would run short.
  for (size_t i = 0; i < s->PoolSize(); ++i) EXPECT_EQ(s->PoolRecord(i).free, 1);
}

// ---- Affectors --------------------------------------------------------------------

// One particle under one affector read from XML, aged by hand.
struct AffectorRig {
  std::unique_ptr<gfx::i_ParticleAffector> affector;
  cl_Particle p;
  // Points at the rig's own particle, so a rig must not be copied or moved: the new one would
  // still affect the old particle.
  std::vector<cl_Particle*> living{&p};

  AffectorRig(const char* type, const std::string& keys, float lifetime) {
    // The result is used without a null check, so the rig accepts only type names the factory
    // knows.
    affector.reset(gfx::i_ParticleAffector::Create(type));
    affector->Read(Xml(std::string("<Affector>") + keys + "</Affector>"));
    p.free = 0;
    p.lifetime = p.lifeLeft = lifetime;
    p.size = p.baseSize = {1, 1, 1};
    p.color = p.baseColor = 0xFF808080u;
  }
  // Ages as the emitter does, then applies.
  void Step(float dt) {
    // -1 stands for an endless life, so such a particle is not aged.
    if (p.lifeLeft > -1.0f) p.lifeLeft -= dt;
    // A separate clock for affectors. When it runs out it starts over, keeping the remainder: at a
    // lifetime of 1, -0.1 becomes 0.9.
    if (p.affectorLifetime > -1.0f) {
      p.affectorTimeLeft -= dt;
      if (p.affectorTimeLeft <= 0.0f) p.affectorTimeLeft += p.affectorLifetime;
    }
    // Applied after ageing, so the values expected in the tests belong to the age at the end of
    // the step.
    affector->Apply(dt, living);
  }
};

std::string Key(const std::string& body) { return "<Time>" + body + "</Time>"; }

TEST(ParticleAffectors, ScaleKeysGrowSwingAndChain) {
  // Start is a fraction of the lifetime: 0.5 of 2 s is 1 s. From there the width grows from 1 to
  // 3, so it is 2 at an age of 1.5 s.
  AffectorRig grow("Scale", Key(Param("Start", "0.5") + Param("ScaleX", "3")), 2.0f);
  for (int i = 1; i <= 20; ++i) {
    grow.Step(0.1f);
    const float age = 0.1f * i;
    // Ages close to the key's ends are skipped, because a sum of 0.1 steps may land on either side
    // of them.
    if (age > 1.0f + 1e-4f && age < 2.0f - 1e-4f) {
      EXPECT_NEAR(grow.p.size.x, 1.0f + 2.0f * (age - 1.0f), 1e-3) << age;
    }
    EXPECT_EQ(grow.p.size.y, 1.0f);
  }

  // With Loop the window from 1 s to 2 s holds one swing up and back. The top of 3 is at 1.5 s; at
  // 1.9 s a fifth of the way remains, 1 + 2 × 0.2 = 1.4.
  AffectorRig swing("Scale", Key(Param("Start", "0.5") + Param("ScaleX", "3") + Param("Loop", "1")), 2.0f);
  float top = 0.0f;
  for (int i = 1; i < 20; ++i) {
    swing.Step(0.1f);
    top = std::max(top, swing.p.size.x);
    if (i == 15) {
      EXPECT_NEAR(swing.p.size.x, 3.0f, 1e-3);
    }
    if (i == 19) {
      EXPECT_NEAR(swing.p.size.x, 1.4f, 1e-3);
    }
  }
  EXPECT_NEAR(top, 3.0f, 1e-3);
  // A looping key does not write its result into the base size, unlike the finished key in the
  // chain below.
  EXPECT_EQ(swing.p.baseSize.x, 1.0f);

  // The first key ends at half life and commits a base size of 2. The second multiplies that base,
  // so at 0.9 s it is (0.9 - 0.5) / 0.5 = 0.8 of the way from 2 to 4, which is 3.6.
  AffectorRig chain(
      "Scale",
      Key(Param("End", "0.5") + Param("ScaleX", "2")) + Key(Param("Start", "0.5") + Param("ScaleX", "2")),
      1.0f);
  for (int i = 0; i < 9; ++i) chain.Step(0.1f);
  EXPECT_NEAR(chain.p.baseSize.x, 2.0f, 1e-5);
  EXPECT_NEAR(chain.p.size.x, 3.6f, 1e-3);  // on the way to 4w
  // Stops just short of the lifetime, so the second key is still running when its size is read.
  chain.Step(0.0999f);
  EXPECT_NEAR(chain.p.size.x, 4.0f, 1e-2);
}

TEST(ParticleAffectors, ColourKeyMovesOnlyItsChannels) {
  AffectorRig fade("Color", Key(Param("ColorA", "0")), 1.0f);
  fade.Step(0.5f);
  EXPECT_EQ(fade.p.color & 0x00FFFFFFu, 0x00808080u);
  EXPECT_EQ(fade.p.color >> 24, 127u);  // 255 + (0 - 255) × 0.5, truncated
  // Worked out from the base colour and not from the last result: at 0.99 of the life 255 × 0.01 =
  // 2.55 remains.
  fade.Step(0.49f);
  EXPECT_LE(fade.p.color >> 24, 3u);
}

TEST(ParticleAffectors, TextureCellsRepeatOrSwing) {
  auto cells = [](const char* mode) {
    std::string loop =
        std::string("<Loop Value=\"2\"") + (mode ? std::string(" Mode=\"") + mode + "\"" : "") + "/>";
    AffectorRig r("Texture", Key(Param("Idx", "7") + loop), 1.6f);
    std::vector<int32_t> seen;
    // 31 steps of 0.05 s end at 1.55 s, inside the lifetime of 1.6 s. Entry i belongs to the age
    // 0.05 × (i + 1).
    for (int i = 0; i < 31; ++i) {
      r.Step(0.05f);
      seen.push_back(r.p.textureCell);
    }
    EXPECT_EQ(r.p.baseTextureCell, 0);  // loops commit nothing
    return seen;
  };
  const std::vector<int32_t> repeat = cells(nullptr), swing = cells("Reverse");
  // Window 1.6 s, two periods of 0.8 s: 0 … 6 twice, or 0 … 6 and back down.
  EXPECT_EQ(*std::max_element(repeat.begin(), repeat.end()), 6);
  EXPECT_EQ(repeat[0], 0);
  // 0.75 / 0.8 × 7 is about 6.56 and is cut to 6, so the target cell 7 is not seen within a round.
  EXPECT_EQ(repeat[14], 6);  // age 0.75
  EXPECT_EQ(repeat[16], 0);  // age 0.85: second round
  EXPECT_EQ(swing[14], 6);
  EXPECT_EQ(swing[16], 6);  // age 0.85: on the way back
  EXPECT_EQ(swing[29], 0);  // age 1.5
  EXPECT_GE(swing[22], 2);
}

TEST(ParticleAffectors, ForceRotateAndZeroSpans) {
  // Steps of 0.125 s are exact in binary, so the fourth lands precisely on the key's end at 0.5 s.
  AffectorRig gravity("Force", Key(Param("End", "0.5") + Param("DirY", "-9.8")), 1.0f);
  for (int i = 0; i < 8; ++i) gravity.Step(0.125f);
  EXPECT_NEAR(gravity.p.velocity.y, -9.8f * 0.5f, 1e-3);  // four steps inside the window

  AffectorRig turn("Rotate", Key(Param("Angle", "90")), 1.0f);
  turn.Step(0.5f);
  EXPECT_NEAR(turn.p.rotation, 45.0f, 1e-3);
  // Passes the end of the key, at an age of 1.1 s. The base rotation takes the target of 90 and
  // not the 99 that running on would give.
  turn.Step(0.6f);
  EXPECT_EQ(turn.p.baseRotation, 90.0f);

  // Start and End are equal, so the key has no length to divide by. It must jump to its target
  // without producing NaN.
  AffectorRig instant("Scale", Key(Param("Start", "0.5") + Param("End", "0.5") + Param("ScaleX", "2")), 1.0f);
  instant.Step(0.5f);
  EXPECT_EQ(instant.p.size.x, 2.0f);  // at the key: its target
  instant.Step(0.1f);
  EXPECT_EQ(instant.p.baseSize.x, 2.0f);
  EXPECT_FALSE(std::isnan(instant.p.size.x));

  AffectorRig immortal("Scale", Key(Param("ScaleX", "5")), -1.0f);
  for (int i = 0; i < 5; ++i) immortal.Step(0.1f);
  EXPECT_EQ(immortal.p.size.x, 1.0f);
  // Keys need a lifetime to measure their fractions against. The affector clock supplies one to an
  // immortal particle: half of 1 s gives 1 + 4 × 0.5 = 3.
  immortal.p.affectorLifetime = immortal.p.affectorTimeLeft = 1.0f;
  immortal.Step(0.5f);
  EXPECT_NEAR(immortal.p.size.x, 3.0f, 1e-4);
}

// ---- Shapes -----------------------------------------------------------------------

TEST(ParticleShapes, PointsLieWhereTheShapesSay) {
  base::Random::Seed(11);
  auto shape = [](const char* type, const std::string& sizes) {
    std::unique_ptr<gfx::i_ParticleEmitterType> s(gfx::i_ParticleEmitterType::Create(type));
    s->Read(Xml("<EmitterType>" + sizes + "</EmitterType>"));
    return s;
  };
  auto sizes = [](const char* x, const char* y, const char* z) {
    return Param("SizeX", x) + Param("SizeY", y) + Param("SizeZ", z);
  };
  auto sphere = shape("Sphere", sizes("2", "1", "1"));
  auto disc = shape("Cylinder", sizes("1", "1", "0"));
  auto box = shape("Box", sizes("4", "2", "0"));
  // The inner ratio is inner size / size, here 2 / 2 = 1. The next shape has a SizeX of 0, where
  // the ratio is set to 0 and no division takes place.
  auto ring = shape("Ring", sizes("2", "2", "0") + Param("InnerSizeX", "2"));
  auto flat = shape("Ring", sizes("0", "2", "1") + Param("InnerSizeX", "1"));
  auto point = shape("Nowhere", sizes("5", "5", "5"));
  bool stretched = false;
  for (int i = 0; i < 500; ++i) {
    base::Vector3 p;
    sphere->SpawnPosition(p);
    // For a sphere the sizes are radii, so x may reach 2. For the box below they are full widths:
    // 4 gives -2 to 2.
    EXPECT_LE(p.x * p.x / 4 + p.y * p.y + p.z * p.z, 1.0001f);
    // A sphere of radius 1 would pass the check above too, so at least one point has to lie beyond
    // 1.
    stretched |= std::fabs(p.x) > 1.0f;
    disc->SpawnPosition(p);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_LE(p.x * p.x + p.y * p.y, 1.0001f);
    box->SpawnPosition(p);
    EXPECT_GE(p.x, -2.0f);
    EXPECT_LE(p.x, 2.0f);
    EXPECT_GE(p.y, -1.0f);
    EXPECT_LE(p.y, 1.0f);
    EXPECT_EQ(p.z, 0.0f);
    ring->SpawnPosition(p);
    const float fx = std::fabs(p.x) / 2.0f;  // |sin| × factor, factor in [1, 2)
    EXPECT_LT(fx, 2.0f);
    // A point shape ignores its sizes and leaves the position as it was passed in, so the caller
    // must have set it beforehand.
    base::Vector3 q(7, 7, 7);
    point->SpawnPosition(q);
    EXPECT_EQ(q, base::Vector3(7, 7, 7));
  }
  EXPECT_TRUE(stretched);
  EXPECT_EQ(static_cast<gfx::cl_ParticleEmitterTypeRing*>(ring.get())->innerRatioX, 1.0f);
  EXPECT_EQ(static_cast<gfx::cl_ParticleEmitterTypeRing*>(flat.get())->innerRatioX, 0.0f);
}

TEST(ParticleShapes, PointShapeBirthsAtTheOffset) {
  auto s = MakeSystem("<EmitterType Type=\"Star\"/><Parameters>" + Param("PosX", "1") + Param("PosY", "2") +
                      Param("NumParticlesPerSpawn", "3") + Param("MaxLivingParticles", "3") +
                      "</Parameters><Particle>" + Param("Lifetime", "1") + "</Particle>");
  s->position = {10, 20, 30};
  // An update of no length still makes the first spawn. The particles have not moved yet, and
  // their start is the system's position plus the emitter's offset.
  s->Update(0.0f);
  ASSERT_EQ(s->LivingCount(), 3u);
  for (const cl_Particle* p : First(*s).Living()) EXPECT_EQ(p->startPosition, base::Vector3(11, 22, 30));
}

TEST(ParticleFiles, DebugTextMovesTheCursorDown) {
  auto s = MakeSystem("");
  float cursor[2] = {10, 10};
  s->DrawDebugInfo(cursor);  // no font: text of no height
  EXPECT_EQ(cursor[0], 10.0f);
  // Moves down by 10 although the text has no height, so this distance does not come from the
  // font.
  EXPECT_EQ(cursor[1], 20.0f);
}

// ---- Source times -----------------------------------------------------------------

TEST(ParticleFiles, OutdatedAfterTouchingTheDefinition) {
  // The process id in the name keeps test runs going on at the same time away from each other's
  // file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("quarvel_particles_" + std::to_string(getpid()) + ".xml"))
          .string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load below reads it.
  std::ofstream(path) << "<P><Emitter><Parameters><PosX Value=\"1\"/></Parameters></Emitter></P>";
  std::unique_ptr<cl_ParticleSystem> s(gfx::LoadParticleSystem(path.c_str(), false));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->IsOutdated());
  EXPECT_NE(s->DefinitionTime(), 0u);
  const auto t = std::filesystem::last_write_time(path);
  // Only the time changes, not the content, and by just 3 ms: the comparison has to be finer than
  // whole seconds.
  std::filesystem::last_write_time(path, t + std::chrono::milliseconds(3));
  EXPECT_TRUE(s->IsOutdated());
  // Forgets the stored template so that the next load has to read the file again.
  gfx::RemoveParticleTemplate(path.c_str());
  std::ofstream(path, std::ios::trunc) << "<P><Emitter><Parameters><PosX Val";  // cut short
  // XML that breaks off gives no system at all, not one built from the part that could be read.
  EXPECT_EQ(gfx::LoadParticleSystem(path.c_str(), false), nullptr);
  std::filesystem::remove(path);
  EXPECT_EQ(gfx::LoadParticleSystem(path.c_str(), false), nullptr);
  EXPECT_FALSE(gfx::LoadParticleTemplate(path.c_str()));
}

}  // namespace

}  // namespace particle_test
