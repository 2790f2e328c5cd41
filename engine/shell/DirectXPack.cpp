#include "engine/shell/DirectXPack.h"

namespace zel {
namespace {
int gDesktopWidth = 0;
int gDesktopHeight = 0;
}  // namespace

void RecordDesktopSize(int width, int height) {
  gDesktopWidth = width;
  gDesktopHeight = height;
}

}  // namespace zel
