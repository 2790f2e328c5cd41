// Writes the demo's title film: make-demo-film <file.swf>
#include <cstdio>
#include <fstream>

#include "tools/DemoFilm.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-film <file.swf>\n");
    return 2;
  }
  const zel::swf::Bytes film = zel::swf::DemoFilm();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
  return out ? 0 : 1;
}
