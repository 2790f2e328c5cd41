/*
 * Checks how the object factory turns a type tag into a script object: the table of type codes and
 * kinds, the case-insensitive lookup, and which shared parts each kind is handed. It also checks
 * how a registered library name takes over a tag with one warning per factory. The list object's
 * saved form and its refusal of damaged or overlong state are tested too. The fixture builds a
 * real TSound on a loopback sound device for the factory's parts. The other parts are fixed
 * addresses, and libraries come from a fake registry whose entries share one static array.
 */
#include <gtest/gtest.h>

#include "engine/script/ZelScriptObjectDLL.h"

#include <set>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/audio/SoundLib.h"
#include "platform/SoundDevice.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/shell/ErrorLog.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"

namespace zel {
namespace {

// Stand-ins for the parts new objects are handed; only their addresses matter. Scene images
// use their sound system at once, so theirs is real.
TZelLogData* const kBacklog = reinterpret_cast<TZelLogData*>(0x2000);
TInput* const kInput = reinterpret_cast<TInput*>(0x3000);
TSSound* const kStreams = reinterpret_cast<TSSound*>(0x4000);
TDSound* const kStatics = reinterpret_cast<TDSound*>(0x5000);

// Libraries without a module: their objects call nothing.
TScriptObjectDLL* LibraryAt(int32_t i) {
  static TScriptObjectDLL libraries[16];
  return &libraries[i];
}

// Serves the given names by index; at() throws on an index past the end.
class TFakeLibraries : public TScriptObjectLibraries {
 public:
  explicit TFakeLibraries(std::vector<std::string> names) : names_(std::move(names)) {}
  int32_t Count() const override { return static_cast<int32_t>(names_.size()); }
  std::string ObjectName(int32_t index) const override { return names_.at(index); }
  TScriptObjectDLL* Library(int32_t index) const override { return LibraryAt(index); }

 private:
  std::vector<std::string> names_;
};

class ObjectFactoryTest : public ::testing::Test {
 protected:
  // The device is opened and checked before TSound is built on it. The factory gets that sound and
  // a null library registry, so only built-in tags resolve.
  void SetUp() override {
    saved_ = EngineFolder();
    SetEngineFolder(dir_.Path());
    ClearErrorLog();
    ErrorFlag = 0;
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    sound_ = std::make_unique<TSound>(device_.get(), 16384);
    kSound = sound_.get();
    factory_.Parts = {kSound, kBacklog, kInput, kStreams, kStatics, nullptr};
  }
  void TearDown() override {
    ClearErrorLog();
    SetEngineFolder(saved_);
  }
  // device_ is declared before sound_, so sound_ is destroyed first while the device it was given
  // still exists.
  std::unique_ptr<TLoopbackSoundDevice> device_;
  std::unique_ptr<TSound> sound_;
  TSound* kSound = nullptr;
  test::TTempDir dir_;
  std::filesystem::path saved_;
  TZelObjectFactory factory_;
};

TEST_F(ObjectFactoryTest, KindTable) {
  struct Case {
    const char* tag;
    int code;
    int kind;
  } cases[] = {
      {"sys", 1, 0},    {"dat", 2, 0},    {"sdat", 3, 0},   {"snd", 4, 0},    {"dsnd", 5, 0},
      {"img", 6, 1},    {"msg", 7, 2},    {"btn", 8, 3},    {"bar", 9, 3},    {"eff", 10, 4},
      {"scsr", 11, 5},  {"csr", 12, 6},   {"log", 13, 0},   {"cam", 14, 10},  {"rep", 15, 0},
      {"path", 16, 0},  {"show", 17, 11}, {"flash", 18, 11}, {"simg", 19, 7}, {"sbtn", 20, 8},
      {"file", 21, 0},  {"tcp", 22, 0},   {"dlg", 23, 0},   {"slog", 24, 0},  {"flog", 25, 0},
      {"math", 27, 0},  {"list", 28, 0},  {"cfg", 29, 0},   {"misc", 30, 0},  {"inp", 31, 0},
      {"skey", 32, 0},  {"clip", 33, 0},  {"dlgs", 34, 0},  {"reg", 36, 0},   {"ext", 37, 9},
  };
  // Collecting codes in a set lets the end of the test check that no two tags share one.
  std::set<int> codes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The name "0_v,1" is stored as given, comma included.
    auto object = factory_.CreateObjectByTag(c.tag, "0_v,1");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->TypeCode(), c.code);
    EXPECT_EQ(object->Kind(), c.kind);
    EXPECT_EQ(object->Name(), "0_v,1");
    EXPECT_EQ(object->Camera, TObjectCamera{});
    codes.insert(object->TypeCode());
    // Scene images, text windows, buttons and scroll bars save their state and stand at their
    // depth.
    if (c.code == 6 || c.code == 7 || c.code == 8 || c.code == 9 || c.code == 19 ||
        c.code == 20) {
      EXPECT_EQ(object->Priority(), 0);
      TMemoryStream stream;
      EXPECT_TRUE(object->Save(stream));
      EXPECT_GE(stream.Size(), ImageStateBlock::kSize);
      stream.Seek(0);
      EXPECT_TRUE(object->Load(stream));
      continue;
    }
    EXPECT_EQ(object->Priority(), -10000);
    // Kinds without state leave the stream alone.
    if (c.code != 21 && c.code != 28) {
      TMemoryStream stream;
      EXPECT_TRUE(object->Save(stream));
      EXPECT_EQ(stream.Size(), 0u);
      EXPECT_TRUE(object->Load(stream));
    }
  }
  // The 35 tags cover codes 1 to 37, with 26 and 35 left out.
  EXPECT_EQ(codes.size(), 35u);
  EXPECT_EQ(codes.count(26), 0u);
  EXPECT_EQ(codes.count(35), 0u);  // only ever a library object
}

TEST_F(ObjectFactoryTest, TagsIgnoreCaseAndUnknownTagsMakeNothing) {
  for (const char* tag : {"IMG", "Img", "iMg"}) {
    auto object = factory_.CreateObjectByTag(tag, "x");
    ASSERT_NE(object, nullptr) << tag;
    EXPECT_EQ(object->TypeCode(), 6) << tag;
  }
  // Only an exact tag matches: empty, partial, longer, padded, unknown and numeric tags all give
  // null, and none of them logs.
  for (const char* tag : {"", "im", "imgs", " img", "img ", "obj", "26"})
    EXPECT_EQ(factory_.CreateObjectByTag(tag, "x"), nullptr) << '"' << tag << '"';
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ObjectFactoryTest, ObjectsReceiveTheirParts) {
  auto image = factory_.CreateObjectByTag("simg", "a");
  auto* simg = dynamic_cast<TZelObjectDataSysImage*>(image.get());
  ASSERT_NE(simg, nullptr);
  EXPECT_EQ(simg->Sound, kSound);

  auto message = factory_.CreateObjectByTag("msg", "b");
  auto* msg = dynamic_cast<TZelObjectDataMessage*>(message.get());
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Sound, kSound);
  EXPECT_EQ(msg->Backlog, kBacklog);
  EXPECT_FALSE(msg->Click(-1, 0, 0));  // a text window never accepts a click

  auto bar = factory_.CreateObjectByTag("bar", "c");
  auto* sb = dynamic_cast<TZelObjectDataScrollBar*>(bar.get());
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->Input, kInput);
  EXPECT_EQ(sb->Sound, kSound);

  auto sbtn = factory_.CreateObjectByTag("sbtn", "d");
  ASSERT_NE(dynamic_cast<TZelObjectDataButton*>(sbtn.get()), nullptr);

  auto snd = factory_.CreateObjectByTag("snd", "e");
  ASSERT_NE(dynamic_cast<TZelObjectDataSound*>(snd.get()), nullptr);
  EXPECT_EQ(static_cast<TZelObjectDataSound*>(snd.get())->Streams, kStreams);
  auto dsnd = factory_.CreateObjectByTag("dsnd", "f");
  ASSERT_NE(dynamic_cast<TZelObjectDataDirectSound*>(dsnd.get()), nullptr);
  EXPECT_EQ(static_cast<TZelObjectDataDirectSound*>(dsnd.get())->Statics, kStatics);
}

TEST_F(ObjectFactoryTest, LibraryObjectNames) {
  struct Case {
    std::vector<std::string> libraries;
    const char* tag;
    int library;    // -1: the built-in kind
    int logLines;
  } cases[] = {
      {{"Gauge", "Timer"}, "TIMER", 1, 0},
      {{"Gauge", "Timer"}, "gauge", 0, 0},
      {{"Gauge", "Timer"}, "img", -1, 0},
      {{"IMG"}, "img", 0, 1},               // a library name equal to a built-in tag wins
      {{"list", "Gauge", "List"}, "LIST", 2, 1},
      {{"Gauge", "gauge"}, "Gauge", 1, 1},  // two libraries of one name: the last
      {{}, "img", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ClearErrorLog();
    TFakeLibraries libraries(c.libraries);
    // Each case starts a new factory with no warning given yet. Three rounds show the override is
    // reported once, however many objects it makes.
    TZelObjectFactory factory({kSound, kBacklog, kInput, kStreams, kStatics, &libraries});
    for (int round = 0; round < 3; ++round) {
      auto object = factory.CreateObjectByTag(c.tag, "n");
      ASSERT_NE(object, nullptr);
      if (c.library < 0) {
        EXPECT_NE(object->TypeCode(), 35);
        continue;
      }
      auto* dll = dynamic_cast<TZelObjectDataDLLObject*>(object.get());
      ASSERT_NE(dll, nullptr);
      EXPECT_EQ(dll->TypeCode(), 35);
      EXPECT_EQ(dll->Kind(), 0);
      EXPECT_EQ(dll->Library, LibraryAt(c.library));
    }
    // Reported once per factory, as a warning that does not halt the game.
    EXPECT_EQ(static_cast<int>(ErrorLines().size()), c.logLines);
    EXPECT_EQ(ErrorFlag, 0);
  }
}

// The warning quotes the library's own spelling "Img" and the built-in tag in lower case "img",
// though the request was "IMG". The same line is written to ERRORLOG.txt in the engine folder with
// a CRLF ending.
TEST_F(ObjectFactoryTest, OverrideLogLineNamesTheLibraryAndTheTag) {
  TFakeLibraries libraries({"Gauge", "Img"});
  factory_.Parts.Libraries = &libraries;
  ASSERT_NE(factory_.CreateObjectByTag("IMG", "a"), nullptr);
  ASSERT_EQ(ErrorLines().size(), 1u);
  const std::string& line = ErrorLines()[0];
  EXPECT_NE(line.find("\"Img\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"img\""), std::string::npos) << line;
  Bytes file;
  ASSERT_TRUE(ReadWholeFile(dir_ / "ERRORLOG.txt", file));
  EXPECT_EQ(std::string(file.begin(), file.end()), line + "\r\n");
}

// ---- State of the list object.

TEST_F(ObjectFactoryTest, ListSavesItsLinesAndLoadsThemBack) {
  auto made = factory_.CreateObjectByTag("list", "l");
  auto* list = dynamic_cast<TZelObjectDataStringList*>(made.get());
  ASSERT_NE(list, nullptr);
  list->List.Add("one");
  list->List.Add("");
  list->List.Add("\x83\x65\x83\x58\x83\x67");  // "test"
  TMemoryStream stream;
  ASSERT_TRUE(list->Save(stream));
  // A 4-byte count comes first, then each line as a 2-byte length and its bytes: 4 + (2+3) + (2+0)
  // + (2+6) = 19.
  EXPECT_EQ(stream.Size(), 4u + 5u + 2u + 8u);

  TZelObjectDataStringList copy("copy");
  // The stale line must be replaced, not kept, for the lines to compare equal.
  copy.List.Add("stale");
  stream.Seek(0);
  ASSERT_TRUE(copy.Load(stream));
  EXPECT_EQ(copy.List.Lines(), list->List.Lines());

  copy.Camera.X = 5;
  copy.Reset();
  EXPECT_EQ(copy.List.Count(), 0u);
  EXPECT_EQ(copy.Camera, TObjectCamera{});
}

// Counts and lengths are little-endian, so {1,0,0,0} is a count of 1 and 0xFF in all four bytes is
// a negative count.
TEST_F(ObjectFactoryTest, ListLoadRefusesDamagedState) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short count", {1, 0}},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"count beyond the bytes", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0}},
      {"line cut short", {1, 0, 0, 0, 5, 0, 'a', 'b'}},
      {"second line missing", {2, 0, 0, 0, 1, 0, 'a', 0}},
  };
  for (const Case& c : cases) {
    TZelObjectDataStringList list("l");
    list.List.Add("old");
    TMemoryStream stream;
    stream.Write(c.bytes.data(), c.bytes.size());
    stream.Seek(0);
    EXPECT_FALSE(list.Load(stream)) << c.what;
    // A failed load may leave at most one line and never the old one, so damaged state never mixes
    // with what was there.
    EXPECT_LE(list.List.Count(), 1u) << c.what;
    if (list.List.Count() == 1) {
      EXPECT_NE(list.List[0], "old") << c.what;
    }
  }
}

TEST_F(ObjectFactoryTest, ListWithAnOverlongLineSavesNothing) {
  TZelObjectDataStringList list("l");
  list.List.Add("ok");
  // 70000 bytes cannot fit a 2-byte length, whose largest value is 65535, so Save fails and writes
  // nothing, not even the valid first line.
  list.List.Add(std::string(70000, 'x'));
  TMemoryStream stream;
  EXPECT_FALSE(list.Save(stream));
  EXPECT_EQ(stream.Size(), 0u);
}

}  // namespace
}  // namespace zel
