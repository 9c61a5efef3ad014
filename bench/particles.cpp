// Particles: 10 000 living billboards a frame (additive, textured, four affectors)
// simulated and drawn through the particle system, against a plain struct-of-arrays
// loop in the same process doing the same ageing, keys, movement, depth sort and one
// array drawn at once. Prints particle updates per second, OpenGL draws per frame and
// x_of_soa (our frame time over the loop's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_platform.h"
#include "foundation/camera.h"
#include "foundation/random.h"
#include "foundation/variant.h"
#include "graphics/particle_renderer.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "graphics/texture.h"
#include "platform/vertex_batch.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr float kDt = 1.0f / 60.0f;
// Has to agree with MaxLivingParticles in kEffect, or the two sides would carry different loads.
constexpr int kLiving = 10000;

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("particles", kWidth, kHeight) {}
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// Lifetime 1 s, 10 000 spawned a second: 10 000 living in the steady state.
const char* kEffect = R"(<Effect Seed="7"><Emitter>
  <EmitterType Type="Sphere"><SizeX Value="40"/><SizeY Value="40"/><SizeZ Value="40"/></EmitterType>
  <RenderMode Type="Billboard"/><BlendMode Type="Additive"/>
  <Parameters><DirY Value="1"/><XAngle Value="60"/><YAngle Value="60"/><Runtime Value="-1"/>
    <Spawntime Value="0"/><NumParticlesPerSpawn Value="167"/><MaxLivingParticles Value="10000"/>
    <Forerun Value="1.1"/></Parameters>
  <Particle><SizeX Value="1.5"/><SizeY Value="1.5"/><Velocity Value="30"/><Lifetime Value="1"/>
    <ColorR Value="255"/><ColorG Value="200"/><ColorB Value="100"/></Particle>
  <Affector Type="Force"><Time><DirY Value="-20"/></Time></Affector>
  <Affector Type="Color"><Time><Start Value="0.5"/><ColorA Value="0"/></Time></Affector>
  <Affector Type="Scale"><Time><ScaleX Value="2"/><ScaleY Value="2"/></Time></Affector>
  <Affector Type="Rotate"><Time><Angle Value="180"/></Time></Affector>
</Emitter></Effect>)";

// The same effect as plain arrays.
struct SoaParticles {
  // Index i in each of these arrays is the same particle, so whatever adds, moves or removes one
  // must touch them all. sx and sy are the current half sizes, bx and by the sizes at birth.
  std::vector<float> px, py, pz, vx, vy, vz, life, sx, sy, bx, by, rot;
  std::vector<uint32_t> color;
  std::vector<uint32_t> order;
  std::vector<win32dx9::DIFFVERTEX> vertices;
  std::vector<uint16_t> indices;
  float clock = 0.0f;

  size_t Count() const { return px.size(); }
  // Adds up to n particles and stops early at kLiving.
  void Spawn(int n) {
    for (int i = 0; i < n && Count() < size_t(kLiving); ++i) {
      float x, y, z;
      // Draws points in the cube from -1 to 1 until one falls inside the unit sphere, which
      // spreads them evenly through it; the factor 40 below scales the sphere up.
      do {
        x = 2 * base::Random::Float() - 1, y = 2 * base::Random::Float() - 1,
        z = 2 * base::Random::Float() - 1;
      } while (x * x + y * y + z * z > 1);
      const float dx = 0.33f * (2 * base::Random::Float() - 1), dz = 0.33f * (2 * base::Random::Float() - 1);
      px.push_back(x * 40), py.push_back(y * 40), pz.push_back(z * 40);
      vx.push_back(dx * 30), vy.push_back(30), vz.push_back(dz * 30);
      life.push_back(1), sx.push_back(1.5f), sy.push_back(1.5f), bx.push_back(1.5f), by.push_back(1.5f);
      // The colour is alpha, red, green, blue: FF, C8 and 64 are the 255, 200 and 100 of the
      // effect's particle.
      rot.push_back(0), color.push_back(0xFFFFC864u);
    }
  }
  void Update(float dt) {
    // k is where the next survivor goes. It never passes i, so packing in place overwrites no
    // particle still to be read. If 1 and 3 of five particles die, 0, 2 and 4 move to 0, 1 and 2,
    // and the arrays are cut to 3.
    size_t k = 0;
    for (size_t i = 0; i < Count(); ++i) {
      life[i] -= dt;
      if (life[i] < 0) continue;
      // Works because every particle lives exactly one second. Survivors have a life of at least
      // 0, so age never exceeds 1 and the alpha below cannot turn negative.
      const float age = 1 - life[i];
      vy[i] -= 20 * dt;
      // Fades out over the second half of life, replacing only the top byte: at age 0.75 the alpha
      // is 255 * 0.5, cut to 127.
      if (age >= 0.5f) color[i] = (color[i] & 0xFFFFFF) | uint32_t(255 * (1 - (age - 0.5f) / 0.5f)) << 24;
      // Scales the birth size, not the last size, so the growth does not compound: 1.5 becomes
      // 2.25 at age 0.5.
      sx[i] = bx[i] * (age + 1), sy[i] = by[i] * (age + 1);
      rot[i] = 180 * age;
      // The velocity was already changed above, so the position moves with this step's new speed.
      px[k] = px[i] + vx[i] * dt, py[k] = py[i] + vy[i] * dt, pz[k] = pz[i] + vz[i] * dt;
      vx[k] = vx[i], vy[k] = vy[i], vz[k] = vz[i], life[k] = life[i], sx[k] = sx[i], sy[k] = sy[i];
      bx[k] = bx[i], by[k] = by[i], rot[k] = rot[i], color[k] = color[i];
      ++k;
    }
    for (auto* v : {&px, &py, &pz, &vx, &vy, &vz, &life, &sx, &sy, &bx, &by, &rot}) v->resize(k);
    color.resize(k);
    // 10000 a second over 60 steps is 166.7, rounded up to 167; the cap in Spawn absorbs the
    // surplus. New particles come after the ageing, so they are first drawn at full life.
    Spawn(167);
    // Packing changes the indices, so the order is rebuilt each step. Sorting indices by depth
    // leaves the particle arrays where they are.
    order.resize(Count());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return pz[a] < pz[b]; });
  }
  void Draw(gpu::Device* d, const base::Vector3& up, const base::Vector3& right) {
    vertices.resize(Count() * 4);
    indices.resize(Count() * 6);
    for (size_t n = 0; n < Count(); ++n) {
      const uint32_t i = order[n];
      const float a = rot[i] * 0.017453292f, c = std::cos(a), s = std::sin(a);
      // Turns the camera's axes by the particle's angle, converted from degrees. At 90 degrees u
      // becomes right and r becomes minus up.
      const base::Vector3 u = up * c + right * s, r = right * c - up * s;
      // A points down because of the minus sign, so p - A - B is the upper left corner, matching
      // texture coordinate 0, 0. The corners lie sx and sy from the centre, so a size of 1.5 gives
      // a quad 3 units wide.
      const base::Vector3 A = u * -sy[i], B = r * sx[i], p(px[i], py[i], pz[i]);
      const base::Vector3 q[4] = {p - A - B, p - A + B, p + A + B, p + A - B};
      const float tu[4] = {0, 1, 1, 0}, tv[4] = {0, 0, 1, 1};
      for (int j = 0; j < 4; ++j) vertices[n * 4 + j] = {q[j].x, q[j].y, q[j].z, color[i], tu[j], tv[j]};
      // Indices have 16 bits, which covers 16384 quads. With 10000 particles the highest index is
      // 39999; a larger kLiving must stay within that limit.
      const uint16_t b = uint16_t(n * 4);
      uint16_t* x = &indices[n * 6];
      x[0] = b, x[1] = uint16_t(b + 1), x[2] = uint16_t(b + 2), x[3] = b, x[4] = uint16_t(b + 2),
      x[5] = uint16_t(b + 3);
    }
    d->SetFVF(win32dx9::DIFFVERTEX::FVF);
    d->DrawIndexedPrimitiveUP(gpu::PrimitiveType::TriangleList, 0, uint32_t(vertices.size()),
                              uint32_t(Count() * 2), indices.data(), gpu::Format::Index16, vertices.data(),
                              sizeof(win32dx9::DIFFVERTEX));
  }
};

void BM_Particles(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  base::tResourceType<gfx::cl_Texture> types;
  gfx::cl_Texture& texture = *types.Create("bench_dot");  // the cache owns it
  {
    base::PixelBuffer32 dot;
    dot.Create(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        uint8_t* px = dot.Pixel(x, y);
        // Distance from the middle of the 16 x 16 picture, in units of 8 pixels. Pixel 7, 7 gets
        // alpha 232, while the corners lie beyond 1, where the maximum holds alpha at 0 before the
        // cast to a byte.
        const float r = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
        px[0] = px[1] = px[2] = 255, px[3] = uint8_t(255 * std::max(0.0f, 1 - r));
      }
    texture.CreateFromBitmap(dot, 0, 0, -1, -1);
  }

  base::cl_Camera camera;
  camera.SetViewport(0, 0, kWidth, kHeight);
  camera.position = {0, 0, -150};
  camera.zNear = 1;
  camera.UpdateProjection();

  gfx::cl_ParticleTemplateManager manager;
  std::string effect = kEffect;
  // Puts the texture, by the label created above, into the first Parameters element; 12 is the
  // length of the text replaced.
  effect.replace(effect.find("<Parameters>"), 12, "<Parameters><Texture Value=\"bench_dot\"/>");
  base::Variant tree;
  base::Variant::LoadXmlText(tree, effect.c_str());
  std::unique_ptr<gfx::cl_ParticleSystem> system(manager.Create("bench", tree, false));
  SoaParticles soa;
  // 66 steps of 1/60 s are 1.1 s, as long as the effect's Forerun and longer than a lifetime, so
  // the loop starts with a full population.
  for (int i = 0; i < 66; ++i) soa.Update(kDt);
  system->Update(kDt);

  double ours = 0, theirs = 0;
  uint64_t frames = 0, updated = 0, draws = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    p.Graphics()->BeginFrame();
    grSetCamera(&camera);
    system->Update(kDt);
    updated += system->LivingCount();
    system->Render();
    draws += p.FinishFrame();
    // One reading ends our frame and starts the peer's, so nothing between them goes untimed.
    auto t1 = std::chrono::steady_clock::now();
    p.Graphics()->BeginFrame();
    grSetCamera(&camera);
    soa.Update(kDt);
    grSetBlendNone();
    texture.Bind(0);
    grSetBlendAdd();
    gfx::SetParticlePreset(true, true);
    grSetWorldTransform(base::Matrix4());
    // The camera's up and right axes are passed in, so all quads face the camera.
    soa.Draw(p.Graphics()->GetDevice(), camera.rotation.Rotate({0, 1, 0}), camera.rotation.Rotate({1, 0, 0}));
    p.FinishFrame();
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    ++frames;
  }
  // The particle system goes before the texture cache is cleared, so it is gone when its texture
  // is dropped.
  system.reset();
  types.Clear();
  state.counters["living"] = double(updated) / double(frames ? frames : 1);
  // Divides by our time alone: 10000 living particles at 5 ms a frame make 2 million updates a
  // second.
  state.counters["updates_per_s"] = double(updated) / (ours > 0 ? ours : 1);
  state.counters["gl_draws_per_frame"] = double(draws) / double(frames ? frames : 1);
  state.counters["frame_ms"] = 1000 * ours / double(frames ? frames : 1);
  state.counters["soa_frame_ms"] = 1000 * theirs / double(frames ? frames : 1);
  state.counters["x_of_soa"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_Particles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
