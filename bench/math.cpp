// The engine's random numbers against the standard generator, and the matrix products
// against a plain triple loop.
#include <benchmark/benchmark.h>

#include <random>

#include "foundation/matrix.h"
#include "foundation/random.h"

namespace {

void BM_RandomWord(benchmark::State& state) {
  base::Random::Seed(12345);
  for (auto _ : state) benchmark::DoNotOptimize(base::Random::Word());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomWord);

void BM_StdMt19937(benchmark::State& state) {
  std::mt19937 generator(12345u);
  for (auto _ : state) benchmark::DoNotOptimize(generator());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMt19937);

void BM_RandomFloat(benchmark::State& state) {
  base::Random::Seed(12345);
  for (auto _ : state) benchmark::DoNotOptimize(base::Random::Float());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomFloat);

void BM_RandomRangeInt(benchmark::State& state) {
  base::Random::Seed(12345);
  for (auto _ : state) benchmark::DoNotOptimize(base::Random::RangeInt(3, 17));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomRangeInt);

base::Matrix4 SampleA() {
  base::Matrix4 m;
  m.SetAxisAngle(Vector3(1, 2, 3).Normalized(), 0.7f);
  m.m[3][0] = 4;
  m.m[3][1] = -2;
  m.m[3][2] = 9;
  return m;
}

base::Matrix4 SampleB() {
  base::Matrix4 m;
  m.SetPerspectiveFov(0.8f, 1.333f, 1.0f, 1000.0f);
  return m;
}

// The reference: a plain triple loop over row-major 4×4 arrays.
void ReferenceProduct(const float (&a)[4][4], const float (&b)[4][4], float (&out)[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
}

void BM_MatrixReferenceLoop(benchmark::State& state) {
  base::Matrix4 a = SampleA(), b = SampleB(), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    ReferenceProduct(a.m, b.m, out.m);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixReferenceLoop);

void BM_MatrixMultiplyFull(benchmark::State& state) {
  base::Matrix4 a = SampleA(), b = SampleB(), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    a.MultiplyFull(out, b);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixMultiplyFull);

void BM_MatrixMultiplyAffine(benchmark::State& state) {
  base::Matrix4 a = SampleA(), b = SampleA(), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    a.Multiply(out, b);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixMultiplyAffine);

void BM_TransformPoint(benchmark::State& state) {
  const base::Matrix4 a = SampleA();
  Vector3 p(1, 2, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    a.TransformPoint(p, p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformPoint);

}  // namespace
