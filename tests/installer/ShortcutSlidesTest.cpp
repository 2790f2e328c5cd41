/*
 * Tests the quoting of shortcut Exec lines and the writing of desktop-entry files. It also tests
 * the slide manager's timing, fading and painting. Slides load through a callback backed by a map
 * of names to BMP images that Qt generates in memory. A name not in the map returns null, and that
 * slide is dropped.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <map>

#include "installer/BmpManager.h"
#include "installer/Shortcut.h"
#include "support/TempDir.h"

using namespace zel;

// Spaces, quotes, "$" and backslashes force double quotes with backslash escapes. A "%" is
// doubled. An empty argument becomes "".
TEST(Shortcut, ExecArgumentsFollowTheDesktopEntryRules) {
  const struct {
    const char* arg;
    const char* expected;
  } cases[] = {
      {"/games/demo/zelvarine", "/games/demo/zelvarine"},
      {"/my games/demo", "\"/my games/demo\""},
      {"a\"b", "\"a\\\"b\""},
      {"$HOME", "\"\\$HOME\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"100%", "100%%"},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.arg), c.expected) << c.arg;
  EXPECT_EQ(SplitArguments(" -a  \"b c\" d"), (std::vector<std::string>{"-a", "b c", "d"}));
  // A leading space becomes "\\s", a backslash is doubled, and CR and LF become "\\r" and "\\n".
  EXPECT_EQ(DesktopStringValue(" a\\b\r\nc"), "\\sa\\\\b\\r\\nc");
}

TEST(Shortcut, FileContent) {
  test::TTempDir dir;
  const std::string link = (dir / "Zel Demo.desktop").string();
  // The target's outer spaces are trimmed, then the path is quoted for its inner space. Name comes
  // from the link's file name without ".desktop".
  ASSERT_TRUE(CreateShortcut(link, " /my games/zel ", "-x \"a b\"", "/my games", "line1\r\nline2",
                             "/my games/icon.png", 0, TShowState::Normal));
  std::ifstream in(link);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zel Demo\n"
            "Exec=\"/my games/zel\" -x \"a b\"\nPath=/my games\nComment=line1\\r\\nline2\n"
            "Icon=/my games/icon.png\nTerminal=false\n");
  // Backslashes inside a quoted argument are escaped twice: once for Exec, once for the string.
  EXPECT_NE(DesktopEntryText("n", "/a\\b c", "", "", "", "").find("Exec=\"/a\\\\\\\\b c\""),
            std::string::npos);
  // A target of spaces only writes no shortcut.
  EXPECT_FALSE(CreateShortcut((dir / "x.desktop").string(), "  ", "", "", "", "", 0, TShowState::Normal));
}

namespace {

// Builds a 4x2 image of one colour, encodes it as BMP into a byte array through a QBuffer, and
// returns a TMemoryStream made from those bytes.
std::unique_ptr<TMemoryStream> BmpOf(QRgb colour) {
  QImage img(4, 2, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "BMP");
  return std::make_unique<TMemoryStream>(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

TEST(BmpManager, SlidesFadeChangeAndSkipMissingPictures) {
  std::map<std::string, QRgb> files = {{"Data\\Install\\red.bmp", 0xFFFF0000},
                                       {"Data\\Install\\blue.bmp", 0xFF0000FF}};
  TBmpmanager slides([&](const std::string& name) -> std::unique_ptr<TMemoryStream> {
    auto it = files.find(name);
    return it == files.end() ? nullptr : BmpOf(it->second);
  });
  TPaintBox box(nullptr);
  box.resize(4, 2);
  // The loader is asked for "Data\\Install\\missing.bmp", gets null, and leaves only two slides.
  slides.LoadSlides("red,missing,blue", "Data\\Install\\");
  ASSERT_EQ(slides.Count(), 2);
  slides.SetPaintBox(&box);
  // With a 100 ms period, 50 ms keeps slide 0, and 110 ms in total moves to slide 1. The change
  // starts a 1000 ms fade.
  slides.SetPeriod(100);
  slides.AdvanceSlides(50);
  EXPECT_EQ(slides.CurrentIndex(), 0);
  slides.AdvanceSlides(60);
  EXPECT_EQ(slides.CurrentIndex(), 1);
  EXPECT_EQ(slides.FadeTimeLeft(), 1000);
  slides.AdvanceSlides(0);
  slides.PaintSlide();
  // At the start of the fade the previous picture shows fully (inside the frame).
  EXPECT_EQ(slides.BackBuffer().pixel(1, 0) & 0xFFFFFF, 0xFF0000u);
  slides.SetPeriod(0);  // no further change: the fade runs out
  // 10 steps of 200 ms give 2000 ms, longer than the 1000 ms fade, so only blue remains.
  for (int i = 0; i < 10; ++i) slides.AdvanceSlides(200);
  slides.PaintSlide();
  EXPECT_EQ(slides.BackBuffer().pixel(1, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(box.Frame.pixel(0, 0) & 0xFFFFFF, 0u);  // the black frame

  // Reloading replaces the slides. With one picture, 1000 ms at a 100 ms period still leaves index
  // 0.
  slides.LoadSlides("red", "Data\\Install\\");
  slides.SetPeriod(100);
  for (int i = 0; i < 5; ++i) slides.AdvanceSlides(200);
  EXPECT_EQ(slides.CurrentIndex(), 0);  // one picture never changes

  // An empty list still paints the frame and background once the box is attached again.
  slides.LoadSlides("", "Data\\Install\\");
  slides.SetPaintBox(&box);
  slides.PaintSlide();
  EXPECT_EQ(box.Frame.pixel(2, 1) & 0xFFFFFF, 0u);          // frame at the box's edge
  EXPECT_EQ(box.Frame.pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);  // white area
}
