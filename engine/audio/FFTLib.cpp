/*
 * A complex FFT in place on Re and Im of Size() elements. SetSize sizes those arrays and builds
 * the sine, bit-reversal, window and reciprocal window tables. Transform reorders the data by bit
 * reversal, then runs butterflies with spans doubling from 2 to n, reading cosines from the sine
 * table a quarter turn ahead. The constructor calls SetSize, so a transform always has tables
 * matching the arrays' size.
 */
#include "engine/audio/FFTLib.h"

#include <cmath>
#include <utility>

namespace zel {

namespace {
constexpr double kTwiddlePi = 3.141592;
constexpr double kWindowPi = 3.14159265;
}  // namespace

void TFFT::SetSize(int32_t size) {
  size_ = size;
  const size_t n = static_cast<size_t>(size);
  Re.assign(n, 0.0f);
  Im.assign(n, 0.0f);
  sines_.resize(n);
  // sines_[i] holds sin(2πi/size).
  for (size_t i = 0; i < n; ++i) sines_[i] = static_cast<float>(std::sin(2.0 * kTwiddlePi * i / size));
  int bits = 0;
  while ((1 << bits) < size) ++bits;
  reverse_.resize(n);
  for (int32_t i = 0; i < size; ++i) {
    int32_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reverse_[static_cast<size_t>(i)] = r;
  }
  Window.resize(n);
  InverseWindow.resize(n);
  for (int32_t i = 0; i < size; ++i) {
    // Raised cosine centred on size/2: 1 there and 0.5 at i = 0, never 0, so each reciprocal lies
    // between 1 and 2.
    const double w = 0.5 + 0.5 * std::cos((i - size / 2) * kWindowPi / size);
    Window[static_cast<size_t>(i)] = static_cast<float>(w);
    InverseWindow[static_cast<size_t>(i)] = static_cast<float>(1.0 / w);
  }
}

void TFFT::Transform(bool forwardScaled) {
  const int32_t n = size_;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = reverse_[static_cast<size_t>(i)];
    // Swapping only when r > i exchanges each pair once, not twice.
    if (r > i) {
      std::swap(Re[static_cast<size_t>(i)], Re[static_cast<size_t>(r)]);
      std::swap(Im[static_cast<size_t>(i)], Im[static_cast<size_t>(r)]);
    }
  }
  // The sign picks the negative exponent for the forward pass and the positive one otherwise.
  const float sign = forwardScaled ? -1.0f : 1.0f;
  const int32_t quarter = n / 4;
  for (int32_t len = 2; len <= n; len <<= 1) {
    const int32_t half = len / 2;
    // Twiddle stride: a span of 2 uses only index 0; the full span n uses every entry.
    const int32_t step = n / len;
    for (int32_t start = 0; start < n; start += len) {
      for (int32_t k = 0; k < half; ++k) {
        const int32_t t = k * step;
        // cos(2πt/n) is the sine a quarter turn on.
        const float c = sines_[static_cast<size_t>((t + quarter) % n)];
        const float s = sign * sines_[static_cast<size_t>(t)];
        const size_t a = static_cast<size_t>(start + k), b = a + static_cast<size_t>(half);
        const float xr = Re[b] * c - Im[b] * s;
        const float xi = Re[b] * s + Im[b] * c;
        Re[b] = Re[a] - xr;
        Im[b] = Im[a] - xi;
        Re[a] += xr;
        Im[a] += xi;
      }
    }
  }
  if (forwardScaled) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
      Re[static_cast<size_t>(i)] *= scale;
      Im[static_cast<size_t>(i)] *= scale;
    }
  }
}

}  // namespace zel
