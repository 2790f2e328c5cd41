// Writes the demo game's animations into its folder: make-demo-animation demo/game
// ("System/anim/demo.b", and "System/ui/track.b" from "System/ui/track.png").
#include <cstdio>
#include <filesystem>

#include "engine/raster/ARGB8888Lib.h"
#include "tools/DemoAnimation.h"

namespace {

// Returns whether zel::WriteFileAtomic succeeded and names the file on stderr when it did not, so
// main can chain calls with &&.
bool Put(const std::filesystem::path& file, const zel::Bytes& bytes) {
  if (zel::WriteFileAtomic(file.string(), bytes)) return true;
  std::fprintf(stderr, "make-demo-animation: cannot write %s\n", file.string().c_str());
  return false;
}

}  // namespace

// Exit codes are 2 for a wrong argument count, 1 for an unreadable or non-PNG picture or a failed
// write, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-animation <game folder>\n");
    return 2;
  }
  const std::filesystem::path game = argv[1];
  zel::Bytes png;
  zel::TARGB8888 track;
  if (!zel::ReadWholeFile(game / "System" / "ui" / "track.png", png)) {
    std::fprintf(stderr, "make-demo-animation: cannot read the track picture\n");
    return 1;
  }
  zel::TMemoryStream pngStream(png.data(), png.size());
  // The picture is decoded only for its width and height; DemoTrackAnimation gets the undecoded
  // PNG bytes along with them.
  if (!track.LoadPngFromStream(&pngStream)) {
    std::fprintf(stderr, "make-demo-animation: the track picture is not a PNG\n");
    return 1;
  }
  // && short-circuits, so if demo.b cannot be written, track.b is not attempted.
  const bool ok = Put(game / "System" / "anim" / "demo.b", zel::abmp::DemoAnimation()) &&
                  Put(game / "System" / "ui" / "track.b",
                      zel::abmp::DemoTrackAnimation(png, track.GetWidth(), track.GetHeight()));
  return ok ? 0 : 1;
}
