// Writes the demo game's animation: make-demo-animation demo/game/System/anim/demo.b
#include <cstdio>

#include "tools/DemoAnimation.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-animation <file>\n");
    return 2;
  }
  if (!zel::WriteFileAtomic(argv[1], zel::abmp::DemoAnimation())) {
    std::fprintf(stderr, "make-demo-animation: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
