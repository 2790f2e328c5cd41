// make-demo-movie: the demo's opening film, made from the demo's own pictures and a few tones:
// the title fades in and stands, then dissolves into the room with the girl; a rising chime
// plays. 400 x 300, 25 pictures a second, five seconds, MPEG-1 video with MP2 sound.
//
// usage: make-demo-movie <film.mpg> <still.png> <title.png> <room.png> <girl.png>
//        still.png receives the title picture exactly as the film stands on it (frames 10-74),
//        for the end-to-end test to find on the screen.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FilmWriter.h"

namespace {

struct TPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
};

bool Load(const char* path, TPicture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_BGRA;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
  return png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr) != 0;
}

bool Save(const char* path, const TPicture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> rgb;
  for (uint32_t c : p.pixels) {
    rgb.push_back(static_cast<uint8_t>(c));
    rgb.push_back(static_cast<uint8_t>(c >> 8));
    rgb.push_back(static_cast<uint8_t>(c >> 16));
  }
  return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
}

// Half the size, each pixel the mean of a 2 x 2 block.
TPicture Half(const TPicture& p) {
  TPicture h;
  h.width = p.width / 2;
  h.height = p.height / 2;
  h.pixels.resize(static_cast<size_t>(h.width) * static_cast<size_t>(h.height));
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x) {
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        unsigned sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += (p.pixels[static_cast<size_t>(2 * y + dy) * p.width + 2 * x + dx] >> shift) & 0xFF;
        out |= ((sum + 2) / 4) << shift;
      }
      h.pixels[static_cast<size_t>(y) * h.width + x] = out;
    }
  return h;
}

uint32_t Mix(uint32_t a, uint32_t b, int weight, int total) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>((ca * (total - weight) + cb * weight + total / 2) / total) << shift;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make-demo-movie <film.mpg> <still.png> <title.png> <room.png> <girl.png>\n");
    return 2;
  }
  TPicture title, room, girl;
  if (!Load(argv[3], title) || !Load(argv[4], room) || !Load(argv[5], girl)) {
    std::fprintf(stderr, "make-demo-movie: cannot read the pictures\n");
    return 1;
  }
  const TPicture still = Half(title);
  TPicture scene = Half(room);
  const TPicture figure = Half(girl);
  const int gx = 240, gy = 90;
  for (int y = 0; y < figure.height && gy + y < scene.height; ++y)
    for (int x = 0; x < figure.width && gx + x < scene.width; ++x)
      scene.pixels[static_cast<size_t>(gy + y) * scene.width + gx + x] =
          figure.pixels[static_cast<size_t>(y) * figure.width + x];
  if (!Save(argv[2], still)) {
    std::fprintf(stderr, "make-demo-movie: cannot write %s\n", argv[2]);
    return 1;
  }

  zel::TFilmSpec spec;
  spec.Width = still.width;
  spec.Height = still.height;
  spec.Frames = 125;
  spec.Quantiser = 2;
  auto picture = [&](int32_t n, std::vector<uint32_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (n < 10) pixels[i] = Mix(0xFF000000u, still.pixels[i], n, 10);
      else if (n < 75) pixels[i] = still.pixels[i];
      else if (n < 95) pixels[i] = Mix(still.pixels[i], scene.pixels[i], n - 75, 20);
      else pixels[i] = scene.pixels[i];
    }
  };
  // A rising chime: C, E, G, C and again an octave lower, every note dying away.
  auto tone = [](int64_t sample, int channel) {
    static const double kNotes[] = {523.25, 659.25, 783.99, 1046.5};
    const double t = static_cast<double>(sample) / 44100.0;
    const int note = std::min(static_cast<int>(t / 0.625), 7);
    const double local = t - note * 0.625;
    const double f = kNotes[note % 4] * (note >= 4 ? 0.5 : 1.0);
    const double pan = channel == 0 ? 1.0 - 0.1 * (note % 4) : 0.7 + 0.1 * (note % 4);
    return 0.4 * pan * std::exp(-local * 5.0) * std::sin(2.0 * M_PI * f * t);
  };
  std::string error;
  if (!zel::WriteFilm(argv[1], spec, picture, tone, &error)) {
    std::fprintf(stderr, "make-demo-movie: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
