#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "base/FilePack.h"
#include "base/Stream.h"

namespace zel::test {

// Writes a pack holding the files (name -> bytes, any container with data() and size()), each
// entry compressed and enciphered as a shipped game's.
template <class Files>
::testing::AssertionResult WriteTestPack(const std::filesystem::path& path, const Files& files) {
  TFilePack pack(path, true, true, 0, 0);
  for (const auto& [name, bytes] : files) {
    TMemoryStream data(bytes.data(), bytes.size());
    if (pack.AddPackEntry(name, data, true, true) < 0)
      return ::testing::AssertionFailure() << "the writer refused " << name;
  }
  if (!pack.WritePackTrailer()) return ::testing::AssertionFailure() << "no trailer written";
  return ::testing::AssertionSuccess();
}

}  // namespace zel::test
