#pragma once

// The pictures of the demo's story that the build draws (make-demo-screens into the demo's
// staging folder): the buttons by state, the text window's and the name's plates, the click-wait
// mark and the notice of a save, as pack entries for a test that runs the demo's script.

#include <map>
#include <string>

#include "base/Stream.h"

namespace zel::test {

inline void AddDemoStoryPictures(std::map<std::string, std::string>& files) {
  for (const char* name : {"wide.b", "ok.b", "garden.b", "library.b", "window.b", "name.png",
                           "wait.b", "saved.b"}) {
    Bytes bytes;
    ReadWholeFile(std::string(ZEL_TEST_DEMO_STAGE_DIR) + "/System/ui/" + name, bytes);
    files[std::string("System\\ui\\") + name] = std::string(bytes.begin(), bytes.end());
  }
}

}  // namespace zel::test
