#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Edition.h"
#include "engine/shell/ErrorLog.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"

namespace zel::test {

// The built game folder: CTest names it; else it sits beside the tests folder of the build.
inline std::filesystem::path GameFolder() {
  if (const char* dir = std::getenv("ZEL_GAME_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "game";
}
inline std::filesystem::path RegExpPlugin() { return GameFolder() / "DLL" / "BREGEXP.so"; }
// The optional rewriting library is built for the tests only, beside the game folder.
inline std::filesystem::path ReplacePluginFolder() { return GameFolder().parent_path() / "test-plugins"; }

// Japanese edition, error log in a private engine folder, emptied.
class TScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEdition(TEdition::Japanese);
    saved_ = EngineFolder();
    SetEngineFolder(dir_.Path());
    ClearErrorLog();
    ErrorFlag = 0;
  }
  void TearDown() override {
    ClearErrorLog();
    ErrorFlag = 0;
    SetEngineFolder(saved_);
  }
  static std::string Errors() {
    std::string all;
    for (const auto& line : ErrorLines()) all += line + "\n";
    return all;
  }

  TTempDir dir_;
  std::filesystem::path saved_;
};

}  // namespace zel::test
