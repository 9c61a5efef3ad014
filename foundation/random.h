#pragma once
// The program's one pseudo-random generator: MT19937 on a single global state, used
// from the main thread only. Everything random in the engine draws from here, so a
// seeded run repeats exactly.

#include <cstdint>

namespace base::Random {

// Seeds with the bit pattern of the float value of s (0 becomes the pattern 987654321);
// the state is built lazily on the next draw. Unseeded, the seed word is 1234567890.
void Seed(int32_t s);

// The next tempered MT19937 word: the same words as std::mt19937 seeded with the
// seed word.
uint32_t Word();

// Word / 2³², rounded to float: in [0, 1], 1.0 included for the highest words.
float Float();
// Float × 2π − π, in [−π, π].
float Angle();
// Integer part of Float × n: from 0 up to n − 1 (down to n + 1 for a negative n); 0
// for n = 0.
int32_t Int(int32_t n);
// a + integer part of Float × (|b − a| + 1): the integers a … a + |b − a|.
int32_t RangeInt(int32_t a, int32_t b);
// a + Float × (|b − a| + 1): between a and a + |b − a| + 1, the width one wider than
// the bounds suggest (content timings are tuned to it).
float Range(float a, float b);

// The current seed word (for tests and traces).
uint32_t SeedWord();

}  // namespace base::Random
