#pragma once

// Writes a film the way games of this engine ship them: MPEG-1 video with MP2 sound in an
// MPEG program stream, through FFmpeg's encoders. Used by the demo's film tool, the tests,
// benchmarks and fuzz seeds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel {

struct TFilmSpec {
  int32_t Width = 320;
  int32_t Height = 240;
  int32_t FramesPerSecond = 25;
  int32_t Frames = 25;
  // Fixed quantiser 1 (best) .. 31.
  int32_t Quantiser = 2;
  bool Sound = true;
  // MPEG-2 video instead of MPEG-1, for pictures wider or taller than MPEG-1's 4095.
  bool Mpeg2 = false;
  // "mpeg" (program stream) or another muxer FFmpeg knows ("avi", "mpegts" ...).
  std::string Container = "mpeg";
};

// Frame n's picture, width x height pixels 0xAARRGGBB.
using TFilmPicture = std::function<void(int32_t frame, std::vector<uint32_t>& pixels)>;
// Sample n (44100 Hz) of one channel (0 left, 1 right), -1.0 .. 1.0.
using TFilmTone = std::function<double(int64_t sample, int channel)>;

// False (with a reason) when the file cannot be written.
bool WriteFilm(const std::string& path, const TFilmSpec& spec, const TFilmPicture& picture,
               const TFilmTone& tone, std::string* error = nullptr);

}  // namespace zel
