/*
 * Tests the engine's settings layer: TSystemData with its numbered slots, the parsers that fill it
 * from game settings, player config, voice actor, font list and message table streams, and the
 * file routines that load and save the player's config under the engine folder. Stream tests feed
 * literal text through Text and read written output back as lines through LinesOf; file tests in
 * UserConfigFileTest point the engine folder at a fresh temporary directory and restore it
 * afterwards. Tests that change the edition, the font enumerator or the message table reset them
 * before returning.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/Edition.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Makes a stream over the text's bytes so parsers can be fed literal text, including mixed \r\n,
// \n and bare \r endings.
TMemoryStream Text(const std::string& s) { return TMemoryStream(s.data(), s.size()); }

TStringList LinesOf(TMemoryStream& s) {
  TStringList list;
  // Rewinds so the whole stream is read as lines, whatever position the previous reader or writer
  // left.
  s.Seek(0);
  list.LoadFromStream(s);
  return list;
}

// InitSystemData fills CurrentSystemData with the initial values, whereas DefaultSystemData keeps
// empty ones: actor 0 has the single name "*" only in the current data.
TEST(SystemData, InitialValuesAndEmptyDefaults) {
  InitSystemData();
  const TSystemData& c = CurrentSystemData;
  EXPECT_EQ(c.ScreenWidth, 800);
  EXPECT_EQ(c.GameTitle, "UnTitled");
  EXPECT_EQ(c.DefaultFont, kDefaultFontName);
  EXPECT_EQ(c.Slot(ssMessageSpeed), 10);
  EXPECT_EQ(c.Slot(ssExVolume), 0);
  EXPECT_EQ(c.Slot(ssForce43AspectMode), 0);
  EXPECT_EQ(c.Slot(ssScriptFrameSkip), 1);
  EXPECT_EQ(c.Slot(ssAutoPlayClickTime), 2000);
  EXPECT_EQ(c.Slot(ssActorVolume + 31), 255);
  ASSERT_EQ(c.ActorNames[0].Count(), 1u);
  EXPECT_EQ(c.ActorNames[0][0], "*");
  EXPECT_EQ(DefaultSystemData.Slot(ssColorMode), 0);
  EXPECT_EQ(DefaultSystemData.ActorNames[0].Count(), 0u);
  EXPECT_EQ(MessageTable.Count(), 0u);
}

// SlotList and SlotName map a slot number to a list or string field, or nullptr when that number
// has none: 3 is FontChoiceList[3], 8 starts FontKindList, 192 is ActorNames[31], and 61 lies past
// the last of the eight font names at 60.
TEST(SystemData, SlotAccessByNumber) {
  TSystemData d;
  EXPECT_EQ(d.SlotList(3), &d.FontChoiceList[3]);
  EXPECT_EQ(d.SlotList(8), &d.FontKindList[0]);
  EXPECT_EQ(d.SlotList(192), &d.ActorNames[31]);
  EXPECT_EQ(d.SlotList(16), nullptr);
  EXPECT_EQ(d.SlotName(60), &d.FontName[7]);
  EXPECT_EQ(d.SlotName(61), nullptr);
}

// StrToIntDef takes an optional sign, leading spaces, decimal or $-prefixed hex, and gives the
// default for trailing spaces, empty text, other characters, a bare $, decimal past int32 range or
// hex past 32 bits; $ffffffff wraps to -1 rather than being refused.
TEST(SystemData, NumberParsing) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {{"42", 42},
                        {"-7", -7},
                        {"$FF", 255},
                        {"$ffffffff", -1},
                        {" 12", 12},
                        {"12 ", 99},
                        {"", 99},
                        {"abc", 99},
                        {"2147483647", 2147483647},
                        {"2147483648", 99},
                        {"-2147483648", -2147483647 - 1},
                        {"$", 99},
                        {"$100000000", 99},
                        {"1.5", 99}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.value) << c.text;
  // The 64-bit variant keeps values past 24 bits and still refuses 2^63, one past int64 range.
  EXPECT_EQ(StrToInt64Def("16777217", 0), 16777217);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
}

TEST(SystemData, GameSettingsWithDefaults) {
  TSystemData d = TSystemData::Initial();
  // A null stream leaves every field as it was.
  LoadGameSettings(d, nullptr);  // no file: nothing changes
  EXPECT_EQ(d.ThumWidth, 96);

  // Keys match in any case and lines may end in \r\n, \n or a bare \r; an empty DefaultFont keeps
  // the built-in name, DLLObject values split at the comma with spaces and a // comment trimmed,
  // and an unparsable ThumWidth falls to the reader default of 128 rather than keeping 96.
  TMemoryStream s = Text(
      "ScreenWidth=640\r\nscreenheight=480\nGameTitle=Demo\rCodeKey=16777217\n"
      "DefaultFont=\nDLLObject[3]= libx.dll , TypeX // note\nDLLObject[4]=only\n"
      "ConfigSoundTab=false\nConfigMovie=yes\nThumWidth=oops\n");
  LoadGameSettings(d, &s);
  EXPECT_EQ(d.ScreenWidth, 640);
  EXPECT_EQ(d.ScreenHeight, 480);
  EXPECT_EQ(d.GameTitle, "Demo");
  // 16777217 is 0x1000001; keeping the low 24 bits leaves 1.
  EXPECT_EQ(d.CodeKey, 1);  // low 24 bits
  EXPECT_EQ(d.DefaultFont, kDefaultFontName);
  EXPECT_EQ(d.DLLObjectLibrary[3], "libx.dll");
  EXPECT_EQ(d.DLLObjectTypeName[3], "TypeX");
  EXPECT_EQ(d.DLLObjectLibrary[4], "only");
  EXPECT_EQ(d.DLLObjectTypeName[4], "");
  EXPECT_TRUE(d.ConfigStartupSkip);  // absent counts as TRUE
  EXPECT_FALSE(d.ConfigForceWindowMode);
  EXPECT_FALSE(d.ConfigSoundTab);
  EXPECT_TRUE(d.ConfigMovie);  // not a switch word: the default
  EXPECT_EQ(d.ThumWidth, 128);
  EXPECT_EQ(d.QuickSaveCount, 8);
  EXPECT_EQ(d.MulSEVolume, 256);
  EXPECT_TRUE(d.OldFilePackMBCSMode);

  // Library names that leave the engine folder are refused.
  TMemoryStream outside = Text(
      "DLLObject[0]=C:\\evil.dll,A\nDLLObject[1]=\\\\host\\x.dll,B\nDLLObject[2]=/usr/lib/x.so,C\n"
      "DLLObject[3]=DLL\\..\\..\\x.dll,D\nDLLObject[4]=..\\x.dll,E\nDLLObject[5]=DLL\\my..lib.dll,F\n"
      "DLLObject[6]=DLL\\Obj.dll,G\n");
  // Entries 0 to 4 are refused, a drive, a UNC share, an absolute path and .. segments that climb
  // out, and a refused entry clears both library and type name even where 3 and 4 held values
  // before; two dots inside a file name, as in entry 5, are not a parent segment and pass.
  LoadGameSettings(d, &outside);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d.DLLObjectLibrary[i], "") << i;
    EXPECT_EQ(d.DLLObjectTypeName[i], "") << i;
  }
  EXPECT_EQ(d.DLLObjectLibrary[5], "DLL\\my..lib.dll");
  EXPECT_EQ(d.DLLObjectLibrary[6], "DLL\\Obj.dll");
  EXPECT_EQ(d.DLLObjectTypeName[6], "G");

  TMemoryStream none = Text("GameTitle=X\n");
  // A stream with no CodeKey line resets CodeKey to the built-in key's low 24 bits instead of
  // keeping the 1 loaded above.
  LoadGameSettings(d, &none);
  EXPECT_EQ(d.CodeKey, kDefaultCodeKey & 0xFFFFFF);
}

TEST(SystemData, PlayerSettingsLoadIntoTheirOwnSlots) {
  TSystemData d = TSystemData::Initial();
  TMemoryStream s = Text(
      "SurfaceMemory=1\r\nFullScreen=0\r\nFont[2].Name=none\r\nFont[3].Name=Gothic\r\n"
      "Font[1].StyleColor=$00FF80\r\nActorVolume[5]=200\r\nMessageSpeed=x\r\n");
  // LoadUserConfig reads the player's keys into SettingSlot and FontName; a font name of "none" is
  // stored as empty.
  LoadUserConfig(d, &s);
  EXPECT_EQ(d.Slot(ssSurfaceMemory), 1);
  EXPECT_EQ(d.Slot(ssFullScreen), 0);
  EXPECT_EQ(d.FontName[2], "");
  EXPECT_EQ(d.FontName[3], "Gothic");
  EXPECT_EQ(d.Slot(ssFontStyleColor + 1), 0x00FF80);
  EXPECT_EQ(d.Slot(ssActorVolume + 5), 200);
  // Missing keys and non-numbers take the reader defaults, which differ from the initial ones.
  EXPECT_EQ(d.Slot(ssMessageSpeed), 20);
  EXPECT_EQ(d.Slot(ssExVolume + 12), 255);
  EXPECT_EQ(d.Slot(ssForce43AspectMode), 1);
  EXPECT_EQ(d.Slot(ssFontAA), 1);
  EXPECT_EQ(d.Slot(ssAutoPlayClickTime), 3000);
  EXPECT_EQ(d.Slot(ssStreamLength), 0x20000);
}

// StoreUserConfig rewrites the stream in place: lines it does not own stay in order, a known key
// is replaced on its own line in its canonical spelling, per-actor volume and mute keys at 255 and
// 0 lose their line, and the remaining slots are appended after the kept lines.
TEST(SystemData, StoreKeepsForeignLinesAndWritesEverySlotFromItsOwnKey) {
  TSystemData d = TSystemData::Initial();
  d.Slot(ssSurfaceMemory) = 1;
  d.Slot(ssFullScreen) = 0;
  d.Slot(ssActorVolume + 1) = 200;
  d.Slot(ssActorMute + 2) = 1;
  d.Slot(ssFontStyleColor + 4) = 0xAB;
  d.FontName[0] = "Mincho";
  TMemoryStream s = Text(
      "// player notes\r\nActorVolume[0]=100\r\nMyKey=kept\r\nfullscreen=1\r\n"
      "ActorMute[3]=1\r\n");
  StoreUserConfig(d, s);
  const TStringList out = LinesOf(s);
  EXPECT_EQ(out[0], "// player notes");
  EXPECT_EQ(out[1], "MyKey=kept");    // ActorVolume[0]=255 removed its line
  EXPECT_EQ(out[2], "FullScreen=0");  // replaced in place
  EXPECT_EQ(out.IndexOfName("ActorMute[3]"), -1);
  EXPECT_EQ(out.Value("SurfaceMemory"), "1");
  EXPECT_EQ(out.Value("ActorVolume[1]"), "200");
  EXPECT_EQ(out.Value("ActorMute[2]"), "1");
  EXPECT_EQ(out.IndexOfName("ActorVolume[2]"), -1);
  EXPECT_EQ(out.Value("Font[0].Name"), "Mincho");
  // An empty font name is written back as "none", matching how it is read.
  EXPECT_EQ(out.Value("Font[1].Name"), "none");
  // Style colours are written as $ and six hex digits, so 0xAB becomes $0000AB.
  EXPECT_EQ(out.Value("Font[4].StyleColor"), "$0000AB");
  EXPECT_EQ(out.Value("MessageSpeed"), "10");
  EXPECT_EQ(out.Value("ExVolume[0]"), "0");
  // Lines end in \r\n: the first 17 bytes are the 15-character comment plus CR LF.
  EXPECT_EQ(s.AsString().substr(0, 17), "// player notes\r\n");

  // Key order of the appended lines.
  const int fs = out.IndexOfName("FullScreen"), sm = out.IndexOfName("SurfaceMemory");
  const int cm = out.IndexOfName("ColorMode"), f43 = out.IndexOfName("Force43AspectMode");
  const int f0 = out.IndexOfName("Font[0].Name"), st0 = out.IndexOfName("Font[0].Style");
  const int aa0 = out.IndexOfName("Font[0].AA"), sc0 = out.IndexOfName("Font[0].StyleColor");
  const int bgm = out.IndexOfName("BGMVolume"), click = out.IndexOfName("AutoPlayClickTime");
  // Appended keys follow a fixed order: FullScreen, SurfaceMemory, ColorMode and
  // Force43AspectMode, then font 0's Name, Style, AA and StyleColor, then BGMVolume and later
  // AutoPlayClickTime.
  EXPECT_LT(fs, sm);
  EXPECT_LT(sm, cm);
  EXPECT_LT(cm, f43);
  EXPECT_LT(f43, f0);
  EXPECT_LT(f0, st0);
  EXPECT_LT(st0, aa0);
  EXPECT_LT(aa0, sc0);
  EXPECT_LT(sc0, bgm);
  EXPECT_LT(bgm, click);

  // A round trip gives the same slots.
  TSystemData back = TSystemData::Initial();
  // Reading the stored text back into initial data must reproduce every slot, so the values of
  // omitted actor lines have to equal the reader defaults.
  s.Seek(0);
  LoadUserConfig(back, &s);
  EXPECT_EQ(back.SettingSlot, d.SettingSlot);
  EXPECT_EQ(back.FontName, d.FontName);
}

// Points the engine folder at a directory named from the run's seed and this fixture's address, so
// tests do not share files, then restores the previous folder and deletes the directory.
class UserConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = EngineFolder();
    dir_ = fs::temp_directory_path() /
           ("zel-sysdata-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    // Removes leftovers under the same name before creating the folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetEngineFolder(dir_);
  }
  void TearDown() override {
    SetEngineFolder(old_);
    fs::remove_all(dir_);
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path old_, dir_;
};

// With no file, loading keeps the initial MessageSpeed of 10 rather than the reader's 20, and the
// first save creates config.txt with no backup, since there was nothing to keep.
TEST_F(UserConfigFileTest, NoFileKeepsInitialValuesAndFirstSaveWritesThem) {
  TSystemData d = TSystemData::Initial();
  LoadUserConfigFile(d);
  EXPECT_EQ(d.Slot(ssMessageSpeed), 10);
  ASSERT_TRUE(SaveUserConfigFile(d));
  const fs::path file = dir_ / "GameData" / "System" / "config.txt";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir_ / "GameData" / "System" / "config.txt.bak"));
  // back is default-constructed, not Initial, so equal slots after loading show the file restores
  // every slot.
  TSystemData back;
  LoadUserConfigFile(back);
  EXPECT_EQ(back.Slot(ssMessageSpeed), 10);
  EXPECT_EQ(back.Slot(ssExVolume), 0);
  EXPECT_EQ(back.Slot(ssForce43AspectMode), 0);
  EXPECT_EQ(back.SettingSlot, d.SettingSlot);
}

TEST_F(UserConfigFileTest, SaveKeepsPreviousVersionAsBak) {
  // Existing folder and file in another case are found.
  const fs::path file = dir_ / "gamedata" / "SYSTEM" / "Config.txt";
  const std::string before = "Comment=keep me\r\nMessageSpeed=33\r\n";
  Write(file, before);
  TSystemData d = TSystemData::Initial();
  LoadUserConfigFile(d);
  EXPECT_EQ(d.Slot(ssMessageSpeed), 33);
  d.Slot(ssMessageSpeed) = 44;
  ASSERT_TRUE(SaveUserConfigFile(d));
  // The backup holds the earlier file byte for byte, and the new file keeps the unknown Comment
  // line first with MessageSpeed replaced where it stood.
  EXPECT_EQ(Read(fs::path(file.string() + ".bak")), before);
  const std::string after = Read(file);
  EXPECT_EQ(after.substr(0, 34), "Comment=keep me\r\nMessageSpeed=44\r\n");
  // No temporary files are left behind.
  int files = 0;
  // Only config.txt and its .bak may remain in the folder.
  for (const auto& e : fs::directory_iterator(file.parent_path())) (void)e, ++files;
  EXPECT_EQ(files, 2);
}

// Saving what the file and its backup already hold writes nothing (each write waits for the
// disk, and the start-up saves the settings every run); any change writes both as before.
TEST_F(UserConfigFileTest, SavingTheSameSettingsAgainWritesNothing) {
  const fs::path file = dir_ / "GameData" / "System" / "config.txt";
  const fs::path bak = fs::path(file.string() + ".bak");
  Write(file, "Comment=keep me\r\nMessageSpeed=33\r\n");
  TSystemData d = TSystemData::Initial();
  LoadUserConfigFile(d);
  ASSERT_TRUE(SaveUserConfigFile(d));  // the file gains the other keys, the backup the old file
  ASSERT_TRUE(SaveUserConfigFile(d));  // the backup now holds what the file holds
  const std::string saved = Read(file);
  ASSERT_EQ(Read(bak), saved);
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // Unchanged inode numbers after the third save show neither file was replaced.
  const auto fileInode = inode(file), bakInode = inode(bak);
  ASSERT_TRUE(SaveUserConfigFile(d));
  EXPECT_EQ(inode(file), fileInode) << "an unchanged file is not replaced";
  EXPECT_EQ(inode(bak), bakInode) << "nor its backup";
  EXPECT_EQ(Read(file), saved);

  // A change writes again: the previous file becomes the backup and the new value lands in the
  // file.
  d.Slot(ssMessageSpeed) = 44;
  ASSERT_TRUE(SaveUserConfigFile(d));
  EXPECT_EQ(Read(bak), saved) << "the backup still takes the previous version";
  EXPECT_NE(Read(file).find("MessageSpeed=44\r\n"), std::string::npos);
}

TEST_F(UserConfigFileTest, NamesOutsideTheEngineFolderAreRefused) {
  TSystemData d = TSystemData::Initial();
  // Paths with .. or an absolute root are refused for saving, which returns false and writes
  // nothing, and ignored for loading, which keeps the initial 10 rather than the outside file's
  // 77.
  EXPECT_FALSE(SaveUserConfigFile(d, "..\\escape.txt"));
  EXPECT_FALSE(SaveUserConfigFile(d, "/tmp/escape.txt"));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.txt"));
  Write(dir_.parent_path() / "outside.txt", "MessageSpeed=77\r\n");
  LoadUserConfigFile(d, "..\\outside.txt");
  EXPECT_EQ(d.Slot(ssMessageSpeed), 10);
  fs::remove(dir_.parent_path() / "outside.txt");
}

// A broken player's file gives way to its backup, and a save never copies it over the backup.
TEST_F(UserConfigFileTest, BrokenFileFallsBackToTheBackupWhichSurvivesTheSave) {
  const fs::path file = dir_ / "GameData" / "System" / "config.txt";
  const fs::path bak = dir_ / "GameData" / "System" / "config.txt.bak";
  const std::string good = "Mine=kept\r\nMessageSpeed=33\r\n";
  // Each case breaks config.txt in a different way over a good backup: loading takes MessageSpeed
  // 33 from the backup, the save writes the file from the backup's lines and leaves the backup
  // untouched, and only the next save, with a readable file, moves it into the backup.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"missing", [&] { fs::remove(file); }},
      {"empty", [&] { Write(file, ""); }},
      {"too long", [&] { Write(file, "MessageSpeed=5\r\n" + std::string(kMaxUserConfigBytes, '#')); }},
      {"unreadable", [&] { fs::remove(file); fs::create_directories(file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "GameData");
    Write(bak, good);
    c.make();
    TSystemData d = TSystemData::Initial();
    LoadUserConfigFile(d);
    EXPECT_EQ(d.Slot(ssMessageSpeed), 33);
    // The unreadable case leaves a directory named config.txt; it is removed so the save can
    // create the file.
    if (fs::is_directory(file)) fs::remove(file);
    d.Slot(ssMessageSpeed) = 44;
    ASSERT_TRUE(SaveUserConfigFile(d));
    EXPECT_EQ(Read(bak), good);
    EXPECT_EQ(Read(file).substr(0, 28), "Mine=kept\r\nMessageSpeed=44\r\n");
    // The next save has a good file again and moves it to the backup.
    ASSERT_TRUE(SaveUserConfigFile(d));
    EXPECT_EQ(Read(bak).substr(0, 28), "Mine=kept\r\nMessageSpeed=44\r\n");
  }
}

// A huge file does not hold up start-up: past its size it is not read at all, and below it every
// key is found through one index of the lines.
TEST_F(UserConfigFileTest, LongFilesAreReadOnceOrNotAtAll) {
  const fs::path file = dir_ / "GameData" / "System" / "config.txt";
  std::string lines;
  // Pads with unknown keys to just under kMaxUserConfigBytes so the file is read with MessageSpeed
  // as its last line; doubling the padding later pushes the file over the limit.
  for (int i = 0; lines.size() < kMaxUserConfigBytes - 100; ++i)
    lines += "Unknown" + std::to_string(i) + "=x\r\n";
  Write(file, lines + "MessageSpeed=7\r\n");
  TSystemData d = TSystemData::Initial();
  LoadUserConfigFile(d);
  EXPECT_EQ(d.Slot(ssMessageSpeed), 7);
  ASSERT_TRUE(SaveUserConfigFile(d));
  // The save replaces MessageSpeed where it stood at the end and appends the other keys right
  // after it, FullScreen first.
  EXPECT_NE(Read(file).find("MessageSpeed=7\r\nFullScreen=0\r\n"), std::string::npos);

  Write(file, lines + lines + "MessageSpeed=8\r\n");
  // With the backup removed as well, loading has nothing to fall back on and keeps the initial 10.
  fs::remove(fs::path(file.string() + ".bak"));
  d = TSystemData::Initial();
  LoadUserConfigFile(d);
  EXPECT_EQ(d.Slot(ssMessageSpeed), 10) << "initial values stay";
}

// Temporary files of a save cut short are removed when the settings are read at start-up;
// anything else is left alone.
TEST_F(UserConfigFileTest, StaleTemporariesAreRemovedAtStartUp) {
  const fs::path folder = dir_ / "GameData" / "System";
  // Stale names here are a dot, config.txt or config.txt.bak, .zeltmp- and six letters or digits;
  // a three-character suffix, a leading x, a hyphen in the suffix, another extension and a
  // directory with a matching name are left alone.
  const char* stale[] = {".config.txt.zeltmp-a1B2c3", ".config.txt.bak.zeltmp-XyZ123"};
  const char* kept[] = {".config.txt.zeltmp-abc", "x.config.txt.zeltmp-ABCDEF",
                        ".config.txt.zeltmp-ab-def", ".config.txt.backup", "notes.txt"};
  for (const char* name : stale) Write(folder / name, "half");
  for (const char* name : kept) Write(folder / name, "mine");
  fs::create_directories(folder / ".config.txt.zeltmp-QWERTY");
  TSystemData d = TSystemData::Initial();
  LoadUserConfigFile(d);
  for (const char* name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::exists(folder / ".config.txt.zeltmp-QWERTY")) << "only files";
}

// Sizes from 1 up to 4096 are kept; in these cases 0, -5, 4097, 16000 or $7FFFFFFF give the 800 by
// 600 default for both width and height.
TEST(SystemData, ScreenSizeIsClampedWhereItIsRead) {
  const struct {
    const char* text;
    int32_t width, height;
  } cases[] = {
      {"ScreenWidth=40000\r\nScreenHeight=16000\r\n", 800, 600},
      {"ScreenWidth=4096\r\nScreenHeight=1\r\n", 4096, 1},
      {"ScreenWidth=0\r\nScreenHeight=-5\r\n", 800, 600},
      {"ScreenWidth=$7FFFFFFF\r\nScreenHeight=4097\r\n", 800, 600},
  };
  for (const auto& c : cases) {
    TSystemData d;
    TMemoryStream stream = Text(c.text);
    LoadGameSettings(d, &stream);
    EXPECT_EQ(d.ScreenWidth, c.width) << c.text;
    EXPECT_EQ(d.ScreenHeight, c.height) << c.text;
  }
}

// Keys act[n] match in any case; each value is split at commas, trimmed and cut at a // comment,
// and an actor with no key gets an empty list, even actor 0 whose initial list held "*".
TEST(SystemData, VoiceActors) {
  TSystemData d = TSystemData::Initial();
  TMemoryStream s = Text("act[1]= Taro , Hanako // narrator\r\nACT[31]=Last\r\n");
  LoadVoiceActors(d, &s);
  EXPECT_EQ(d.ActorNames[0].Count(), 0u);  // missing key: actor 0 loses its "*"
  ASSERT_EQ(d.ActorNames[1].Count(), 2u);
  EXPECT_EQ(d.ActorNames[1][0], "Taro");
  EXPECT_EQ(d.ActorNames[1][1], "Hanako");
  ASSERT_EQ(d.ActorNames[31].Count(), 1u);
  EXPECT_EQ(d.ActorNames[31][0], "Last");
}

// Font lists load only in the Chinese edition; Japanese and ChineseNoFont leave them empty. In the
// Chinese edition, system gives SimSun then FixedOne from the injected enumerator, dropping
// @SimSun, Terminal and the charset-128 Gothic, system_fix starts with FixedOne, and a path value
// such as x\Bmp adds its last part with kind 1, while enumerated fonts have kind 0.
TEST(SystemData, FontListsOnlyInTheChineseEditionWithLists) {
  const TEdition old = Edition();
  SetFontFamilyEnumerator([](int charset) {
    return std::vector<TFontFamilyInfo>{{"SimSun", 134, false, true},
                                        {"@SimSun", 134, false, true},
                                        {"Terminal", 134, true, false},
                                        {"FixedOne", 134, true, false},
                                        {"Gothic", 128, true, false}};
  });
  const std::string text =
      "font[0].list[0]=system\r\nfont[1].list[0]=system_fix\r\nfont[1].list[1]=x\\Bmp\r\n"
      "font[2].list[3]=system_pro\r\n";

  for (TEdition e : {TEdition::Japanese, TEdition::ChineseNoFont}) {
    SetEdition(e);
    TSystemData d;
    TMemoryStream s = Text(text);
    LoadFontLists(d, &s);
    EXPECT_EQ(d.FontChoiceList[0].Count(), 0u);
  }
  SetEdition(TEdition::Chinese);
  EXPECT_EQ(EditionCharset(), 134);
  TSystemData d;
  TMemoryStream s = Text(text);
  LoadFontLists(d, &s);
  ASSERT_EQ(d.FontChoiceList[0].Count(), 2u);
  EXPECT_EQ(d.FontChoiceList[0][0], "SimSun");
  EXPECT_EQ(d.FontChoiceList[0][1], "FixedOne");
  EXPECT_EQ(d.FontKindList[0][0], "0");
  ASSERT_EQ(d.FontChoiceList[1].Count(), 2u);
  EXPECT_EQ(d.FontChoiceList[1][0], "FixedOne");
  EXPECT_EQ(d.FontChoiceList[1][1], "Bmp");
  EXPECT_EQ(d.FontKindList[1][1], "1");
  ASSERT_EQ(d.FontChoiceList[2].Count(), 1u);
  EXPECT_EQ(d.FontChoiceList[2][0], "SimSun");
  // Restores the edition and removes the injected enumerator so later tests start as this one did.
  SetEdition(old);
  SetFontFamilyEnumerator(nullptr);
}

TEST(SystemData, FontSlotNamesFollowTheChoiceLists) {
  // Clears requests left by other tests so the requested flags reflect this call only.
  ClearFontSlotRequests();
  TSystemData d = TSystemData::Initial();
  d.DefaultFont = "Def";
  d.FontName = {" Bmp ", "zzz", "zzz", "", "", "", "", "x"};
  d.FontChoiceList[1].Add("SimSun");
  d.FontKindList[1].Add("0");
  d.FontChoiceList[2].Add("First");
  d.FontKindList[2].Add("1");
  d.FontChoiceList[0].Add("Other");
  d.FontChoiceList[0].Add("BMP");
  d.FontKindList[0].Add("1");
  d.FontKindList[0].Add("1");
  // Slot 7 has no choice list, so its AA, style and colour are checked to pass through unchanged.
  d.Slot(ssFontAA + 7) = 2;
  d.Slot(ssFontStyle + 7) = 5;
  d.Slot(ssFontStyleColor + 7) = 0x123456;
  ApplyFontSlots(d);
  EXPECT_EQ(FontSlotRequest(0).name, "Bmp");    // in the list (case ignored), trimmed
  EXPECT_EQ(FontSlotRequest(1).name, "Def");    // not listed, first entry installed
  EXPECT_EQ(FontSlotRequest(2).name, "First");  // not listed, first entry a bitmap font
  EXPECT_EQ(FontSlotRequest(7).name, "Def");    // no list: DefaultFont whatever the file says
  EXPECT_TRUE(FontSlotRequest(7).requested);
  EXPECT_EQ(FontSlotRequest(7).aa, 2);
  EXPECT_EQ(FontSlotRequest(7).style, 5);
  EXPECT_EQ(FontSlotRequest(7).styleColor, 0x123456);
  // Only the eight font slots 0 to 7 are requested; slot 8 never is.
  EXPECT_FALSE(FontSlotRequest(8).requested);
}

TEST(SystemData, FontStyleLayers) {
  // FontAntialiasFactor maps 0, 1 and 2 to 1, 2 and 4, and gives 2 for 7.
  EXPECT_EQ(FontAntialiasFactor(0), 1);
  EXPECT_EQ(FontAntialiasFactor(1), 2);
  EXPECT_EQ(FontAntialiasFactor(2), 4);
  EXPECT_EQ(FontAntialiasFactor(7), 2);

  // Plain style 0 leaves layers 0 to 14 with flag 0 and layer 15 in opaque white 0xFFFFFFFF.
  auto plain = FontStyleLayers(0, 0x112233);
  EXPECT_EQ(plain[15].color, 0xFFFFFFFFu);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(plain[static_cast<size_t>(i)].flag, 0);

  // Style 1|2 puts layer 0 at offset 2,2 in the colour with alpha 0x66, turning 0x112233 into
  // 0x66112233, and gives weight step 3 to layers 0 and 15 but not to layer 1.
  auto shadowBold = FontStyleLayers(1 | 2, 0x112233);
  EXPECT_EQ(shadowBold[0].color, 0x66112233u);
  EXPECT_EQ(shadowBold[0].x, 2);
  EXPECT_EQ(shadowBold[0].y, 2);
  EXPECT_EQ(shadowBold[0].flag, 1);
  EXPECT_EQ(shadowBold[0].weightStep, 3);
  EXPECT_EQ(shadowBold[15].weightStep, 3);
  EXPECT_EQ(shadowBold[1].weightStep, 0);

  // Style 4 keeps the colour's own alpha of FF, places layer 5 one pixel up, and leaves layer 6
  // with flag 0.
  auto outline = FontStyleLayers(4, 0xFF000000 | 0xABCDEF);
  EXPECT_EQ(outline[2].color, 0xFFABCDEFu);
  EXPECT_EQ(outline[5].y, -1);
  EXPECT_EQ(outline[6].flag, 0);

  // Style 4|8 uses layers up to index 9, with layer 9 at 1,1 and flag 1, and leaves layer 10 with
  // flag 0.
  auto thick = FontStyleLayers(4 | 8, 0);
  EXPECT_EQ(thick[2].x, -2);  // bit 3 overrides bit 2's offsets
  EXPECT_EQ(thick[9].x, 1);
  EXPECT_EQ(thick[9].y, 1);
  EXPECT_EQ(thick[9].flag, 1);
  EXPECT_EQ(thick[10].flag, 0);
}

// Each stream load replaces the whole table, names match in any case with a name's first line
// winning, and a null stream leaves the current table in place, as the lookup of APPCLOSE_TEXT
// after it shows.
TEST(SystemData, MessageTableLookup) {
  TMemoryStream s = Text("OK=Yes\r\nok=second\r\nAPPCLOSE_Text=Quit?\r\n");
  LoadMessageTable(&s);
  EXPECT_EQ(MessageText("ok"), "Yes");  // first line of a name wins
  EXPECT_EQ(MessageText("missing"), "");
  LoadMessageTable(nullptr);
  EXPECT_EQ(MessageText("APPCLOSE_TEXT"), "Quit?");
  TMemoryStream t = Text("A=1\r\n");
  LoadMessageTable(&t);
  EXPECT_EQ(MessageText("OK"), "");  // replaced, not merged
  // Empties the global table so later tests find it as InitialValuesAndEmptyDefaults expects.
  MessageTable.Clear();
}

}  // namespace
}  // namespace zel
