// Two save files swap by renames only: each ends up under the other's name, a missing side
// moves whole, and a failure at any step leaves both files as they were, with no stray copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "base/Stream.h"
#include "support/TempDir.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::optional<std::string> Get(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t FilesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The system's renames, with the exchange answering `exchangeError` (0: the real one) and the
// rename numbered `failAt` (from 1) failing.
TRenameOps Ops(int exchangeError, int failAt, int* renames) {
  TRenameOps real = SystemRenameOps();
  TRenameOps ops;
  ops.Exchange = [real, exchangeError](const fs::path& a, const fs::path& b) {
    return exchangeError ? exchangeError : real.Exchange(a, b);
  };
  ops.Rename = [real, failAt, renames](const fs::path& a, const fs::path& b) {
    return ++*renames == failAt ? EIO : real.Rename(a, b);
  };
  return ops;
}

TEST(SwapFiles, ContentsChangePlacesWhateverTheFileSystemOffers) {
  const struct {
    const char* what;
    std::optional<std::string> a, b;
    int exchangeError;
  } kCases[] = {
      {"both, by the exchange", "first", "second", 0},
      {"both, the exchange refused", "first", "second", EINVAL},
      {"both, no exchange call", "first", "second", ENOSYS},
      {"only a", "first", std::nullopt, 0},
      {"only b", std::nullopt, "second", 0},
      {"neither", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    const fs::path a = dir / "SaveData1.svd", b = dir / "SaveData2.svd";
    if (c.a) Put(a, *c.a);
    if (c.b) Put(b, *c.b);
    int renames = 0;
    EXPECT_TRUE(SwapFiles(a, b, Ops(c.exchangeError, 0, &renames)));
    EXPECT_EQ(Get(a), c.b);
    EXPECT_EQ(Get(b), c.a);
    EXPECT_EQ(FilesIn(dir.Path()), size_t(c.a.has_value()) + size_t(c.b.has_value()))
        << "no temporary left";
  }
}

TEST(SwapFiles, AFailureAtAnyStepKeepsBothFiles) {
  const struct {
    const char* what;
    bool bExists;
    int exchangeError;
    int failAt;
  } kCases[] = {
      {"the exchange fails outright", true, EIO, 0},
      {"the exchange is refused, first rename fails", true, EINVAL, 1},
      {"second rename fails", true, EINVAL, 2},
      {"third rename fails", true, EINVAL, 3},
      {"third fails and the first undo too", true, EINVAL, 4},
      {"the single rename of a missing side fails", false, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    const fs::path a = dir / "SaveData1.svd", b = dir / "SaveData2.svd";
    Put(a, "first");
    if (c.bExists) Put(b, "second");
    int renames = 0;
    // A fourth failure hits the undo of a failed third step: the bytes must still be somewhere.
    const int failAt = c.failAt == 4 ? 3 : c.failAt;
    TRenameOps ops = Ops(c.exchangeError, failAt, &renames);
    if (c.failAt == 4) {
      TRenameOps real = SystemRenameOps();
      ops.Rename = [real, &renames](const fs::path& x, const fs::path& y) {
        ++renames;
        return renames >= 3 ? EIO : real.Rename(x, y);
      };
    }
    EXPECT_FALSE(SwapFiles(a, b, ops));
    if (c.failAt == 4) {
      // a holds the second file now and the first waits under the temporary name: nothing lost.
      std::multiset<std::string> all;
      for (const auto& e : fs::directory_iterator(dir.Path())) all.insert(*Get(e.path()));
      EXPECT_EQ(all, (std::multiset<std::string>{"first", "second"}));
      continue;
    }
    EXPECT_EQ(Get(a), "first");
    EXPECT_EQ(Get(b), c.bExists ? std::optional<std::string>("second") : std::nullopt);
    EXPECT_EQ(FilesIn(dir.Path()), c.bExists ? 2u : 1u) << "no temporary left";
  }
}

TEST(SwapFiles, OneNameSwapsWithItself) {
  TTempDir dir;
  const fs::path a = dir / "SaveData1.svd";
  Put(a, "first");
  int renames = 0;
  EXPECT_TRUE(SwapFiles(a, a, Ops(EIO, 1, &renames)));
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(Get(a), "first");
}

}  // namespace
}  // namespace zel::test
