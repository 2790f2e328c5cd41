#pragma once

// The demo's script-object library (DLL/Counter.so of the build's game folder, beside the test
// programs' folder) put into a test's engine folder and named in the settings as the demo's
// Game.dat names it. The engine skips a named library that is not there without a word, and the
// demo script then stops at its first counter object ("Object の生成に失敗しました：0_Endings"),
// far from the cause: a fixture that runs the demo calls this and fails in its set-up instead.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "engine/shell/SystemData.h"

namespace zel::test {

inline ::testing::AssertionResult PutDemoLibrary(const std::filesystem::path& engineFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path game = fs::canonical("/proc/self/exe", ec).parent_path().parent_path() / "game";
  const fs::path from = game / "DLL" / "Counter.so", to = engineFolder / "DLL" / "Counter.so";
  fs::create_directories(to.parent_path(), ec);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec)
    return ::testing::AssertionFailure()
           << "the demo's library " << from << " cannot be copied: " << ec.message();
  CurrentSystemData.DLLObjectLibrary[0] = "DLL\\Counter.dll";
  CurrentSystemData.DLLObjectTypeName[0] = "counter";
  return ::testing::AssertionSuccess();
}

}  // namespace zel::test
