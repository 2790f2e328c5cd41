#include "ScriptTestSupport.h"

#include "base/Stream.h"
#include "engine/script/ZelPath.h"
#include "platform/TextCodec.h"

namespace zel::test {
namespace {

// The demo game's start script, as the build packs it (UTF-8 source turned into CP932).
std::string DemoStartUp() {
  Bytes bytes;
  EXPECT_TRUE(ReadWholeFile(std::filesystem::path(ZEL_TEST_DEMO_DIR) / "StartUp.s", bytes));
  auto text = FromUtf8(std::string(bytes.begin(), bytes.end()), "CP932");
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

class DemoScriptTest : public ScriptTest {
 protected:
  // The engine's own set-up: real objects and object commands instead of the fake scene.
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(thread_.SetupScript({}, nullptr));
  }
  void RunDemo(const std::string& script) {
    Mount({{"StartUp.s", script}, {"System\\bg\\title.png", std::string("png")}});
    thread_.ExecuteCommands("\\go,@@top,\"StartUp.s\"");
    for (int i = 0; i < 10 && !ErrorFlag; ++i) thread_.StepFrame(16, 1, 1);
  }
};

TEST_F(DemoScriptTest, RunsToItsEndWithoutErrors) {
  RunDemo(DemoStartUp());
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(Int("DemoDone"), 1);
  EXPECT_EQ(Int("Total"), 55);
  // "02/正解/42デモ/9/ゼルヴァリン/Hello Demo/ABC/007-ok/3青赤"
  EXPECT_EQ(ToUtf8(Str("Trace"), "CP932"),
            "02/\xe6\xad\xa3\xe8\xa7\xa3/42\xe3\x83\x87\xe3\x83\xa2/9/"
            "\xe3\x82\xbc\xe3\x83\xab\xe3\x83\xb4\xe3\x82\xa1\xe3\x83\xaa\xe3\x83\xb3/Hello Demo/"
            "ABC/007-ok/3\xe9\x9d\x92\xe8\xb5\xa4/System\\bg\\title.png");
  EXPECT_EQ(thread_.Paths->Count(), 0);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@idle");
  EXPECT_EQ(thread_.CallStack->Count(), 1);
}

TEST_F(DemoScriptTest, BrokenCopyWritesThePositionLines) {
  std::string script = DemoStartUp();
  const std::string marker = "\\cal,DemoDone=1";
  const size_t at = script.find(marker);
  ASSERT_NE(at, std::string::npos);
  script.insert(at, "\\cal,Broken=1\r\n");
  // The broken line's number in the file: lines before it, plus one.
  const size_t line = static_cast<size_t>(std::count(script.begin(), script.begin() + at, '\n')) + 1;
  std::filesystem::create_directories(dir_ / "GameData/Data0");
  std::ofstream(dir_ / "GameData/Data0/StartUp.s", std::ios::binary) << script;
  RunDemo(script);
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(Int("DemoDone"), 0);
  const auto& lines = ErrorLines();
  ASSERT_GE(lines.size(), 5u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], "");
  EXPECT_EQ(lines[n - 3], "[\x83X\x83\x8c\x83""b\x83h\x96\xbc]:GameThread");
  EXPECT_EQ(lines[n - 2], "[\x83t\x83@\x83""C\x83\x8b\x8f\xe3\x82\xcc\x88\xca\x92u]:"
                          "GameData\\Data0\\startup.s (" + std::to_string(line) + "\x8ds)");
  EXPECT_EQ(lines[n - 1].rfind("[\x8c\xbb\x8d\xdd\x82\xcc\x8f\xda\x8d\xd7\x82\xc8\x88\xca\x92u]:"
                               "startup.s @@top(" + std::to_string(line) + "\x8ds,",
                               0),
            0u)
      << lines[n - 1];
}

}  // namespace
}  // namespace zel::test
