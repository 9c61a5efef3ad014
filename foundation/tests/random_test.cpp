/*
 * Checks the random generator against std::mt19937 word by word, then the functions that scale its
 * words into ranges. The generator is global state, so tests seed it before drawing, and the
 * unseeded case needs a fresh process. Several tests use a draw that becomes exactly 1.0, because
 * there the integer part reaches the end of a range and must be held back.
 */
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <random>
#include <set>

namespace random_test {

namespace {

// A seed whose 1912th draw is the word 0xFFFFFF8A, which rounds to the float 1.0.
constexpr int32_t kSeedReachingOne = 2826;
// 0xFFFFFF8A lies 118 below 2^32. Floats just under 1.0 are 256 such steps apart, so a word less
// than 128 below rounds up to 1.0.
constexpr int kDrawsBeforeOne = 1911;

struct SeedCase {
  const char* name;
  bool seeded;
  int32_t seed;
  uint32_t expectedWord;
};

class RandomSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(RandomSeedTest, DrawsTheWordsOfTheStandardGenerator) {
  const SeedCase& c = GetParam();
  if (c.seeded) {
    base::Random::Seed(c.seed);
  } else {
    // The unseeded generator can only be observed in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program anew for the child, so no earlier test has
    // seeded or drawn. Exit code 1 means that a word differed, and 2 that the seed word did.
    ASSERT_EXIT(
        {
          std::mt19937 reference(1234567890u);
          for (int i = 0; i < 1500; ++i)
            if (base::Random::Word() != reference()) std::exit(1);
          std::exit(base::Random::SeedWord() == 1234567890u ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    return;
  }
  EXPECT_EQ(base::Random::SeedWord(), c.expectedWord);
  std::mt19937 reference(c.expectedWord);
  // Past two regenerations of the 624-word state.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(base::Random::Word(), reference()) << "draw " << i;
}

// A seed is converted to float and the bits of that float become the seed word, so 1 gives
// 0x3F800000, and 16777217, which a float cannot hold, gives the word of 16777216. Zero gives
// 987654321 instead.
INSTANTIATE_TEST_SUITE_P(
    Seeds, RandomSeedTest,
    ::testing::Values(SeedCase{"Unseeded", false, 0, 1234567890u}, SeedCase{"Zero", true, 0, 987654321u},
                      SeedCase{"OneIsTheFloatPattern", true, 1, 0x3F800000u},
                      SeedCase{"Negative", true, -7, std::bit_cast<uint32_t>(-7.0f)},
                      SeedCase{"LargeRoundsThroughFloat", true, 16777217,
                               std::bit_cast<uint32_t>(16777216.0f)},
                      SeedCase{"Max", true, INT32_MAX, std::bit_cast<uint32_t>(2147483648.0f)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RandomTest, SeedingRestartsTheSequenceOnlyFromTheLastSeed) {
  base::Random::Seed(99);
  const uint32_t first = base::Random::Word();
  // More than 624 draws, so the state has been regenerated and seeding must rebuild it.
  for (int i = 0; i < 700; ++i) base::Random::Word();
  base::Random::Seed(5);
  base::Random::Seed(99);  // two seedings without a draw: the last one counts
  EXPECT_EQ(base::Random::Word(), first);
}

TEST(RandomTest, FloatIsTheWordScaledAndReachesOne) {
  base::Random::Seed(kSeedReachingOne);
  std::mt19937 reference(base::Random::SeedWord());
  for (int i = 0; i < kDrawsBeforeOne; ++i) {
    const float f = base::Random::Float();
    ASSERT_EQ(f, static_cast<float>(reference() / 4294967296.0));
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  EXPECT_EQ(base::Random::Float(), 1.0f);
}

// Each range function evaluated on the draw that is exactly 1.0, where an unclamped
// integer part would land one past the range.
struct OneDrawCase {
  const char* name;
  int32_t (*draw)();
  int32_t expected;
};

class RandomOneDrawTest : public ::testing::TestWithParam<OneDrawCase> {};

TEST_P(RandomOneDrawTest, StaysInRange) {
  // Seeding again for each case makes the draw after the loop the one that gives 1.0, whatever ran
  // before.
  base::Random::Seed(kSeedReachingOne);
  for (int i = 0; i < kDrawsBeforeOne; ++i) base::Random::Word();
  EXPECT_EQ(GetParam().draw(), GetParam().expected);
}

// On a draw of 1.0, Int(10) would reach 10 and is held at 9; a negative count mirrors this to -9.
// RangeInt(a, b) starts at a and covers |b - a| + 1 values, so (5, 3) means 5 to 7. The whole span
// has 2^32 values, more than a 32-bit count can hold, and a range starting at INT32_MAX is held
// there.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RandomOneDrawTest,
    ::testing::Values(OneDrawCase{"IntTen", [] { return base::Random::Int(10); }, 9},
                      OneDrawCase{"IntOne", [] { return base::Random::Int(1); }, 0},
                      OneDrawCase{"IntNegative", [] { return base::Random::Int(-10); }, -9},
                      OneDrawCase{"IntZero", [] { return base::Random::Int(0); }, 0},
                      OneDrawCase{"IntMax", [] { return base::Random::Int(INT32_MAX); }, INT32_MAX - 1},
                      OneDrawCase{"IntMin", [] { return base::Random::Int(INT32_MIN); }, INT32_MIN + 1},
                      OneDrawCase{"RangeIntUp", [] { return base::Random::RangeInt(0, 4); }, 4},
                      OneDrawCase{"RangeIntReversed", [] { return base::Random::RangeInt(5, 3); }, 7},
                      OneDrawCase{"RangeIntSingle", [] { return base::Random::RangeInt(3, 3); }, 3},
                      OneDrawCase{"RangeIntWholeSpan",
                                  [] { return base::Random::RangeInt(INT32_MIN, INT32_MAX); }, INT32_MAX},
                      OneDrawCase{"RangeIntPastTheTop", [] { return base::Random::RangeInt(INT32_MAX, 0); },
                                  INT32_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RandomTest, RangesCoverTheirValues) {
  base::Random::Seed(42);
  std::set<int32_t> ints, rangeInts;
  float rangeMin = 10.0f, rangeMax = -10.0f;
  for (int i = 0; i < 5000; ++i) {
    ints.insert(base::Random::Int(4));
    rangeInts.insert(base::Random::RangeInt(5, 3));
    // The width is |1 - 0| + 1 = 2, so values run from 0 to 2, and a maximum above 1.5 proves the
    // extra one.
    const float r = base::Random::Range(0.0f, 1.0f);  // one wider than the bounds
    rangeMin = std::min(rangeMin, r);
    rangeMax = std::max(rangeMax, r);
    const float a = base::Random::Angle();
    ASSERT_GE(a, -3.1415927f);
    ASSERT_LE(a, 3.1415927f);
  }
  EXPECT_EQ(ints, (std::set<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(rangeInts, (std::set<int32_t>{5, 6, 7}));
  EXPECT_GE(rangeMin, 0.0f);
  EXPECT_GT(rangeMax, 1.5f);
  EXPECT_LE(rangeMax, 2.0f);
}

TEST(RandomTest, RangeAddsOneToTheWidthOnBothOrders) {
  // Range(a, b) lies above a even when b is below it.
  base::Random::Seed(3);
  for (int i = 0; i < 1000; ++i) {
    // The width is 0.5 + 1 = 1.5, counted upwards from 2.0, so the top is 3.5.
    const float r = base::Random::Range(2.0f, 1.5f);
    ASSERT_GE(r, 2.0f);
    ASSERT_LE(r, 3.5f);
  }
}

}  // namespace

}  // namespace random_test
