/*
 * Tests edition switching and overlay install and removal on throwaway game folders. Each test
 * builds its layout in its own TTempDir out of tiny text files whose contents are edition tags
 * such as "jp" or "chs", so reading a file afterwards shows which edition's bytes it holds.
 * SwitchEdition, InstallOverlayFiles and RemoveOverlayFiles are then called directly, and the
 * tests check which names exist and what they contain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "launcher/Editions.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace zel::launcher;

namespace {

using zel::test::Get;
using zel::test::Put;

// Lists every regular file under root as a path relative to root, so two snapshots of a folder
// compare as plain sets; directories are skipped, so empty folders left behind do not count.
std::set<std::string> Files(const fs::path& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

}  // namespace

// Which edition's bytes end up as the active program, from each starting state.
TEST(Editions, SwitchingIsATableOfFolderStates) {
  // Each row is one starting folder state. For the first row, "zelvarine" holds "jp" and DLL/
  // holds chs and cr; running Chinese must leave "chs" active and DLL/zelvarine.chs.ex_ gone,
  // because its file became the active program.
  const struct {
    const char* active;              // content of "zelvarine", nullptr when it is missing
    std::vector<const char*> waiting;  // editions waiting in DLL/
    TGameEdition run;
    const char* expectActive;
    const char* expectMissing;  // the DLL/ file that is absent afterwards, "" when all three stay
  } cases[] = {
      {"jp", {"chs", "cr"}, TGameEdition::Chinese, "chs", "DLL/zelvarine.chs.ex_"},
      {"chs", {"jp", "cr"}, TGameEdition::Chinese, "chs", "DLL/zelvarine.chs.ex_"},
      {"chs", {"jp", "cr"}, TGameEdition::Japanese, "jp", "DLL/zelvarine.jp.ex_"},
      {"jp", {"chs", "cr"}, TGameEdition::ChineseSafe, "cr", "DLL/zelvarine_cr.chs.ex_"},
      {"cr", {"jp", "chs"}, TGameEdition::Chinese, "chs", "DLL/zelvarine.chs.ex_"},
      {"x", {"jp", "chs", "cr"}, TGameEdition::Chinese, "x", ""},  // no edition recognisable
      // A switch cut short between its two renames: no active program, all three waiting.
      {nullptr, {"jp", "chs", "cr"}, TGameEdition::Chinese, "chs", "DLL/zelvarine.chs.ex_"},
      {nullptr, {"jp", "chs", "cr"}, TGameEdition::Japanese, "jp", "DLL/zelvarine.jp.ex_"},
      {nullptr, {"jp", "chs", "cr"}, TGameEdition::ChineseSafe, "cr", "DLL/zelvarine_cr.chs.ex_"},
  };
  // Every row gets a fresh temporary folder, so no case sees files left by another.
  for (const auto& c : cases) {
    zel::test::TTempDir dir;
    const fs::path g = dir.Path();
    if (c.active) {
      Put(g / "zelvarine", c.active);
      // Both the active file and the waiting files get owner_all, so whichever file ends up as
      // "zelvarine" starts out with the execute bit that the check after the switch looks for.
      fs::permissions(g / "zelvarine", fs::perms::owner_all);
    }
    for (const char* w : c.waiting) {
      // Maps a tag to its waiting name; any tag other than "jp" or "chs" maps to the safe
      // edition's name, which is how "cr" is placed.
      const std::string name = std::string(w) == "jp" ? "DLL/zelvarine.jp.ex_"
                               : std::string(w) == "chs" ? "DLL/zelvarine.chs.ex_"
                                                         : "DLL/zelvarine_cr.chs.ex_";
      Put(g / name, w);
      fs::permissions(g / name, fs::perms::owner_all);
    }
    SwitchEdition(g.string(), c.run);
    EXPECT_EQ(Get(g / "zelvarine"), c.expectActive)
        << (c.active ? c.active : "none") << " -> " << static_cast<int>(c.run);
    // The program left active must still carry owner execute permission, including in the
    // unrecognised row where it is untouched.
    EXPECT_NE(fs::status(g / "zelvarine").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Exactly the file named by expectMissing must be absent; in the unrecognised row all three
    // must remain.
    for (const char* f : {"DLL/zelvarine.jp.ex_", "DLL/zelvarine.chs.ex_", "DLL/zelvarine_cr.chs.ex_"})
      EXPECT_EQ(fs::exists(g / f), std::string(f) != c.expectMissing) << f;
  }
}

TEST(Editions, PacksAndSubtitlesFollowTheEdition) {
  zel::test::TTempDir dir;
  const fs::path g = dir.Path();
  Put(g / "zelvarine", "jp");
  Put(g / "DLL/zelvarine.chs.ex_", "chs");
  Put(g / "DLL/zelvarine_cr.chs.ex_", "cr");
  Put(g / "GameData/data11.pack.chs", "p11");
  Put(g / "GameData/data12.pack.chs", "p12");
  // Places one inactive ".as_" subtitle for each stem SubtitleStems returns.
  for (const auto& s : SubtitleStems()) Put(g / (s + ".as_"), "sub");
  // The safe edition activates the packs by dropping ".chs" but keeps the subtitles inactive.
  SwitchEdition(g.string(), TGameEdition::ChineseSafe);
  EXPECT_TRUE(fs::exists(g / "GameData/data11.pack"));
  EXPECT_TRUE(fs::exists(g / (SubtitleStems()[0] + ".as_")));  // the safe edition leaves them
  // The Chinese edition makes each subtitle active as ".ass".
  SwitchEdition(g.string(), TGameEdition::Chinese);
  for (const auto& s : SubtitleStems()) EXPECT_TRUE(fs::exists(g / (s + ".ass"))) << s;
  // Going back to Japanese must undo both: packs return to ".pack.chs", subtitles to ".as_", and
  // the "jp" bytes become active again.
  SwitchEdition(g.string(), TGameEdition::Japanese);
  EXPECT_TRUE(fs::exists(g / "GameData/data12.pack.chs"));
  EXPECT_FALSE(fs::exists(g / "GameData/data12.pack"));
  for (const auto& s : SubtitleStems()) EXPECT_TRUE(fs::exists(g / (s + ".as_"))) << s;
  EXPECT_EQ(Get(g / "zelvarine"), "jp");
}

// RenameNoReplace reports failure when the target exists and leaves both files as they were.
TEST(Editions, RenameNeverReplaces) {
  zel::test::TTempDir dir;
  Put(dir / "a", "a");
  Put(dir / "b", "b");
  EXPECT_FALSE(RenameNoReplace((dir / "a").string(), (dir / "b").string()));
  EXPECT_EQ(Get(dir / "b"), "b");
  EXPECT_TRUE(fs::exists(dir / "a"));
}

// The patch folder holds install.ini, the "start" launcher, a patch/ tree that mirrors the game
// layout, and a font/ folder. The game folder has its own data11.pack and a save file, so the test
// can check which game files removal leaves alone.
TEST(Editions, OverlayInstallAndTwoStageRemoval) {
  zel::test::TTempDir dir;
  const fs::path patch = dir / "patch", game = dir / "game", fonts = dir / "fonts";
  Put(patch / "install.ini", "");
  Put(patch / "start", "launcher");
  Put(patch / "patch/zelvarine.chs.ex_", "chs");
  Put(patch / "patch/zelvarine_cr.chs.ex_", "cr");
  Put(patch / "patch/GameData/data11.pack", "new11");
  Put(patch / (std::string("font/") + kOverlayFont), "font");
  for (const auto& s : SubtitleStems()) Put(patch / "patch" / (s + ".ass"), "sub");
  Put(game / "zelvarine", "jp");
  Put(game / "GameData/data0.pack", "game");
  Put(game / "GameData/data11.pack", "old11");
  Put(game / "SaveData/save1.svd", "player");
  const auto before = Files(game);

  // InstallOverlayFiles returns the names of copies that failed; an empty list means every listed
  // copy succeeded.
  const auto missing = InstallOverlayFiles(
      OverlayCopies(patch.string(), game.string() + "/", fonts.string(), (patch / "start").string()));
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(Get(game / "DLL/zelvarine.chs.ex_"), "chs");
  // The overlay pack is installed inactive as ".pack.chs", and the game's own data11.pack is no
  // longer present.
  EXPECT_EQ(Get(game / "GameData/data11.pack.chs"), "new11");
  EXPECT_FALSE(fs::exists(game / "GameData/data11.pack"));
  EXPECT_FALSE(fs::exists(game / "GameData/data12.pack.chs"));  // no source, no copy
  EXPECT_EQ(Get(game / "start"), "launcher");
  EXPECT_EQ(Get(fonts / kOverlayFont), "font");
  // Subtitles arrive inactive as ".as_"; index 3 relies on SubtitleStems having at least four
  // entries.
  EXPECT_TRUE(fs::exists(game / (SubtitleStems()[3] + ".as_")));

  // Run the Chinese edition, then remove: the Japanese one is "zelvarine" again.
  SwitchEdition(game.string(), TGameEdition::Chinese);
  // The Chinese edition is active at this point, so removal must first bring the "jp" bytes back
  // as "zelvarine".
  RemoveOverlayFiles(game.string() + "/", (game / "start").string());
  EXPECT_EQ(Get(game / "zelvarine"), "jp");
  auto after = Files(game);
  auto expected = before;
  expected.erase("GameData/data11.pack");  // the overlay's pack replaced it and is gone
  // After removal the file set equals the pre-install snapshot minus the game's old data11.pack,
  // and the save file keeps its contents.
  EXPECT_EQ(after, expected);
  EXPECT_EQ(Get(game / "SaveData/save1.svd"), "player");
}

// A plain file named DLL stands where the folder must be created, so copying the edition into DLL/
// fails. Sources that do not exist, such as the "none" launcher path, add no entry, so exactly one
// failure is reported, and it names that edition file.
TEST(Editions, AFailedCopyIsReported) {
  zel::test::TTempDir dir;
  Put(dir / "patch/patch/zelvarine.chs.ex_", "chs");
  Put(dir / "game/DLL", "a file where the folder should be");
  const auto missing = InstallOverlayFiles(OverlayCopies((dir / "patch").string(), (dir / "game").string(),
                                                         (dir / "fonts").string(), (dir / "none").string()));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("zelvarine.chs.ex_"), std::string::npos);
}
