/*
 * Keeps one process-wide Mersenne Twister, seeded with a fixed value until RandomSeed or Randomize
 * reseeds it, so every draw after a given seed repeats.
 */
#include "base/Random.h"

#include <chrono>
#include <random>

namespace zel {
namespace {
std::mt19937& Generator() {
  static std::mt19937 gen(5489u);
  return gen;
}
}  // namespace

void Randomize() {
  RandomSeed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void RandomSeed(uint32_t seed) { Generator().seed(seed); }

int32_t RandomBelow(int32_t n) {
  // An empty or negative range returns 0 without drawing.
  if (n <= 0) return 0;
  return std::uniform_int_distribution<int32_t>(0, n - 1)(Generator());
}

}  // namespace zel
