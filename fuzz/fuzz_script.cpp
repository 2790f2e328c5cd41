// Fuzzes a whole script thread: the input is a script file ("main.s", served as a virtual game
// file) that a thread set up as the engine sets up its threads runs from "@@top" for a few
// frames: lines, expressions, declarations, flow, strings and objects, with every bound on.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Edition.h"
#include "base/TextRoutines.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"

using namespace zel;

namespace {
std::string gScript;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetEdition(TEdition::Japanese);
  static char folder[] = "/tmp/zelfuzz.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  SetEngineFolder(folder);
  ::setenv("ZELVARINE_REGISTRY_DIR", folder, 1);
  CurrentSystemData.ScreenWidth = 64;
  CurrentSystemData.ScreenHeight = 48;
  VirtualFileExists = [](const std::string& path) { return NormalizeName(path) == "main.s"; };
  VirtualFileOpen = [](const std::string& path) -> std::unique_ptr<TMemoryStream> {
    if (NormalizeName(path) != "main.s") return nullptr;
    return std::make_unique<TMemoryStream>(gScript.data(), gScript.size());
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gScript = "@@top\n" + std::string(reinterpret_cast<const char*>(data), size);
  ClearErrorLog();
  ErrorFlag = 0;
  CurrentSystemData.SkipMode = 0;
  AutoClickTimer = 0;
  {
    TZelScript thread("GameThread");
    if (!thread.SetupScript({}, nullptr)) return 0;
    thread.ExecuteCommands("\\go,@@top,\"main.s\"");
    // Fewer lines per frame than a game runs: a loop of cheap lines is no finding, while one
    // slow line still stands out against the time limit.
    thread.Status.LinesPerFrame = 1000;
    for (int frame = 0; frame < 3 && !ErrorFlag; ++frame) thread.StepFrame(16, 1, 1);
  }
  FlushFileCache();
  return 0;
}
