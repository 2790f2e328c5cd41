// zelmovie: makes a ".m" motion movie from pictures, one per frame.
//
//   zelmovie [--duration MS] [--type jpeg|grey|jpeg-alpha|raw24|raw32|rgb565|argb4444]
//            [--quality 1..100] [--index-step N] <out.m> <frame>...
//
// Frames are ".png", ".bmp", ".jpg" or ".argb" files, shown in the order given over the
// duration (default 1000 ms). A picture equal to an earlier frame's is stored once and referred
// to, so a frame list may name a file again (a ping-pong loop costs nothing). The default type
// is "jpeg-alpha": a colour JPEG and a greyscale JPEG of the alpha channel (its largest alpha is
// 235, as greyscale JPEG levels are read); "raw32" keeps every pixel exactly.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/anim/MovieDecoder.h"
#include "engine/anim/MovieWriter.h"

using namespace zel;

namespace {

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "zelmovie: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: zelmovie [--duration MS] [--type jpeg|grey|jpeg-alpha|raw24|raw32|rgb565|argb4444]\n"
               "                [--quality 1..100] [--index-step N] <out.m> <frame>...\n");
  std::exit(2);
}

int32_t Number(const char* text, int32_t low, int32_t high) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || v < low || v > high) Usage();
  return static_cast<int32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, int32_t> types = {
      {"jpeg", kMovieJpeg},   {"grey", kMovieJpegGrey},   {"jpeg-alpha", kMovieJpegAlpha},
      {"raw24", kMovieRaw24}, {"raw32", kMovieRaw32},     {"rgb565", kMovieRgb565},
      {"argb4444", kMovieArgb4444}};
  TMotionMovieWriter writer;
  int32_t type = kMovieJpegAlpha;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (opt == "--duration") {
      writer.Duration = Number(value, 0, 0x7FFFFFFF);
    } else if (opt == "--quality") {
      writer.Quality = Number(value, 1, 100);
    } else if (opt == "--index-step") {
      writer.IndexStep = Number(value, 1, 0x7FFFFFFF);
    } else if (opt == "--type") {
      const auto it = types.find(value);
      if (it == types.end()) Usage();
      type = it->second;
    } else {
      Usage();
    }
  }
  if (argc - i < 2) Usage();
  const std::string out = argv[i++];
  for (; i < argc; ++i) {
    TMemoryStream file;
    if (!file.LoadFromFile(argv[i])) Die(std::string("cannot read ") + argv[i]);
    std::unique_ptr<TBitmap> picture;
    try {
      picture = TARGB8888::ReadByExtension(&file, argv[i]);
    } catch (const std::exception&) {
    }
    if (!picture) Die(std::string("not a picture: ") + argv[i]);
    if (!writer.AddFrame(*picture, type)) Die(std::string("cannot encode ") + argv[i]);
  }
  if (!WriteFileAtomic(out, writer.Finish())) Die("cannot write " + out);
  return 0;
}
