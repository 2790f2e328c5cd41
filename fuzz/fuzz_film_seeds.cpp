// Writes seed films for fuzz_film into a folder: short MPEG-1 films with and without sound, in
// the program stream and in AVI.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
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
  return 0;
}
