// Writes seed films for fuzz_film into a folder: short MPEG-1 films with and without sound, in
// the program stream and in AVI, and MPEG-2 films of pictures past the size the reader accepts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FilmWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_film_seeds <folder>\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  int made = 0;
  for (const char* container : {"mpeg", "avi", "mpeg1video"})
    for (bool sound : {true, false}) {
      if (std::string(container) == "mpeg1video" && sound) continue;
      zel::TFilmSpec spec;
      spec.Width = 32;
      spec.Height = 24;
      spec.Frames = 6;
      spec.Sound = sound;
      spec.Container = container;
      const std::string path = std::string(argv[1]) + "/seed" + std::to_string(made++);
      zel::WriteFilm(path, spec,
                     [](int32_t n, std::vector<uint32_t>& px) {
                       for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 97 + n * 31);
                     },
                     [](int64_t s, int c) { return 0.4 * std::sin(s * 0.05 + c); });
    }
  // A few bytes declaring pictures wider and taller than any film the reader plays.
  for (const auto& [width, height] : {std::pair{8192, 16}, std::pair{16, 8192}}) {
    zel::TFilmSpec spec;
    spec.Width = width;
    spec.Height = height;
    spec.Frames = 2;
    spec.Sound = false;
    spec.Mpeg2 = true;
    spec.Quantiser = 31;
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(made++);
    zel::WriteFilm(path, spec, [](int32_t, std::vector<uint32_t>& px) {
      std::fill(px.begin(), px.end(), 0xFF204060u);
    }, nullptr);
  }
  return 0;
}
