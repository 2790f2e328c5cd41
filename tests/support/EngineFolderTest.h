#pragma once

// A temporary engine folder with its "GameData" folder, for tests that mount packs; the system
// data, the engine folder and the error log are put back afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/Edition.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "support/TestPack.h"

namespace zel::test {

class TEngineFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEdition(TEdition::Japanese);
    savedFolder_ = EngineFolder();
    savedData_ = CurrentSystemData;
    SetEngineFolder(dir_.Path());
    std::filesystem::create_directories(dir_ / "GameData");
    ClearErrorLog();
    ErrorFlag = 0;
  }
  void TearDown() override {
    CloseDataPacks();
    FlushFileCache();
    ClearErrorLog();
    ErrorFlag = 0;
    CurrentSystemData = savedData_;
    SetEngineFolder(savedFolder_);
  }

  // Packs the files (name -> CP932 text) as GameData\data0.pack and mounts it.
  void Mount(const std::map<std::string, std::string>& files) {
    CloseDataPacks();
    FlushFileCache();
    auto path = dir_ / "GameData/data0.pack";
    ASSERT_TRUE(WriteTestPack(path, files));
    ASSERT_TRUE(OpenDataPacks("GameData\\"));
  }

  TTempDir dir_;
  std::filesystem::path savedFolder_;
  TSystemData savedData_;
};

}  // namespace zel::test
