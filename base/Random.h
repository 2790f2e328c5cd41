#pragma once

#include <cstdint>

namespace zel {

// The engine's shared random generator ("the platform generator" of scripts and tables).
// Randomize seeds it from the clock; RandomBelow(n) gives 0..n-1 (0 for n <= 0).
void Randomize();
void RandomSeed(uint32_t seed);
int32_t RandomBelow(int32_t n);

}  // namespace zel
