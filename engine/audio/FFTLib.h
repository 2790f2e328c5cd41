#pragma once

#include <cstdint>
#include <vector>

namespace zel {

// In-place radix-2 complex FFT over two float arrays, with the analysis window of the
// streamed channels' equaliser and its reciprocal.
class TFFT {
 public:
  explicit TFFT(int32_t size = 256) { SetSize(size); }
  // Size must be a power of two (at least 2).
  void SetSize(int32_t size);
  int32_t Size() const { return size_; }
  // The forward pass (scaled) takes the negative exponent and divides by N; the other pass is
  // unscaled.
  void Transform(bool forwardScaled);

  std::vector<float> Re, Im;
  std::vector<float> Window, InverseWindow;

 private:
  int32_t size_ = 0;
  std::vector<float> sines_;
  std::vector<int32_t> reverse_;
};

}  // namespace zel
