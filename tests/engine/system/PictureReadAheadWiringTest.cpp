// The picture read-ahead behind the real controller: a script waits, the pictures its next lines
// name are decoded on the worker, and the lines then load them. The worker never reaches the user
// interface, and never decodes a picture it could not keep.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/raster/PictureReadAhead.h"
#include "engine/system/ZelSystem.h"
#include "tests/engine/ModalDriver.h"
#include "tests/engine/raster/ImageFixtures.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// A black 8-bit grey PNG, written row by row so that a large one costs the test little.
Bytes BlackPng(int32_t w, int32_t h) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* b = static_cast<Bytes*>(png_get_io_ptr(p));
        b->insert(b->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Waits half a second, then loads the pictures into two image objects.
std::string LoadScript(const char* first, const char* second) {
  return std::string("@@top\r\n\\gvar,img,I,J\r\n\\wait,500\r\n\\scp,I\r\n\\l,\"") + first +
         "\"\r\n\\scp,J\r\n\\l,\"" + second +
         "\"\r\n@@idle\r\n\\wait,100\r\n\\jmp,@@idle\r\n@@reset\r\n\\jmp,@@top\r\n";
}

class PictureReadAheadWiring : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    PictureReadAhead().Clear();
  }
  void TearDown() override {
    system_.reset();
    PictureReadAhead().Clear();
    ImageCache->Clear();
    ImageMessageHandler = nullptr;
    TControllerTest::TearDown();
  }
  void Start(const std::string& script, const std::map<std::string, std::string>& pictures) {
    system_.reset();
    PictureReadAhead().Clear();
    ImageCache->Clear();
    ClearErrorLog();
    ErrorFlag = 0;
    std::map<std::string, std::string> files = pictures;
    files["StartUp.s"] = script;
    files["SysStartUp.s"] = "@@x\r\n";
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  // One frame at a time, each followed by the worker's decoding, until the read-ahead holds the
  // last of the pictures (20 frames at most, within the script's wait); the lines load them later.
  void TickUntilRead(std::initializer_list<const char*> keys) {
    for (int i = 0; i < 20 && !PictureReadAhead().Holds(*std::prev(keys.end())); ++i) {
      Ticks(1);
      PictureReadAhead().Drain();
    }
    for (const char* key : keys) ASSERT_TRUE(PictureReadAhead().Holds(key)) << key;
  }
};

// A damaged or oversized JPEG named ahead: the worker only decodes, and the one message is shown
// by the engine's own handler on the main thread when the line loads the picture, which then
// fails as it would without the read-ahead.
TEST_F(PictureReadAheadWiring, AnUnreadableJpegIsReportedOnceOnTheMainThreadWhenLoaded) {
  const std::vector<uint32_t> grey(16 * 8, 0xFF808080u);
  Bytes damaged = MakeJpeg(16, 8, grey, false);
  damaged.resize(20);
  // The frame header's height and width claim 40000 x 40000.
  Bytes oversized = MakeJpeg(16, 8, grey, false);
  for (size_t i = 0; i + 8 < oversized.size(); ++i)
    if (oversized[i] == 0xFF && oversized[i + 1] == 0xC0) {
      oversized[i + 5] = oversized[i + 7] = 0x9C;
      oversized[i + 6] = oversized[i + 8] = 0x40;
      break;
    }
  const Bytes good = MakeJpeg(16, 8, grey, false);
  const struct {
    const char* what;
    Bytes bytes;
  } kCases[] = {{"damaged", damaged}, {"oversized", oversized}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(LoadScript("good.jpg", "bad.jpg"),
                                  {{"good.jpg", AsString(good)}, {"bad.jpg", AsString(c.bytes)}}));
    // The engine's handler stays the one that shows the message; a call from any other thread
    // is counted instead of opening a dialog there.
    const auto engineHandler = ImageMessageHandler;
    ASSERT_TRUE(engineHandler);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    int shown = 0;
    ImageMessageHandler = [&](const std::string& text) {
      if (std::this_thread::get_id() != mainThread) {
        ++elsewhere;
        return;
      }
      ++shown;
      engineHandler(text);
    };
    QString label;
    WhenForm([&](QWidget* form) {
      if (auto* l = form->findChild<QLabel*>("Label1")) label = l->text();
      form->findChild<QPushButton*>("Button1")->click();
    });
    ASSERT_NO_FATAL_FAILURE(TickUntilRead({"good.jpg", "bad.jpg"}));
    EXPECT_EQ(elsewhere.load(), 0) << "the worker reached the message handler";
    EXPECT_EQ(shown, 0) << "nothing is reported before the picture is loaded";
    Ticks(60);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(label.contains(QStringLiteral("JPEG"))) << label.toStdString();
    EXPECT_FALSE(PictureReadAhead().Holds("good.jpg")) << "the loader took it";
    EXPECT_GE(ImageCache->IndexOf("good.jpg"), 0);
    EXPECT_FALSE(PictureReadAhead().Holds("bad.jpg")) << "the loader asked for it";
    // The line's own error, as for a picture never read ahead.
    int failures = 0;
    for (const std::string& line : ErrorLines())
      failures += line.find("bad.jpg") != std::string::npos;
    EXPECT_EQ(failures, 1);
    ImageMessageHandler = nullptr;  // it counts into this case's variables
  }
}

// A picture bigger than the read-ahead holds is left to its loader instead of being decoded on
// the worker, where it would push out the pictures named before it and then be dropped itself.
TEST_F(PictureReadAheadWiring, APictureTooBigToHoldIsLeftToItsLoader) {
  const std::vector<uint32_t> grey(16 * 8, 0xFF808080u);
  const Bytes small = MakePng(16, 8, grey, false);
  // 5200 x 5000 pixels, 104 MB decoded: more than the read-ahead holds, within a picture's cap.
  const Bytes huge = BlackPng(5200, 5000);
  ASSERT_GT(int64_t{5200} * 5000 * 4, int64_t{TPictureReadAhead::kMaxDecodedBytes});
  ASSERT_NO_FATAL_FAILURE(Start(LoadScript("small.png", "huge.png"),
                                {{"small.png", AsString(small)}, {"huge.png", AsString(huge)}}));
  ASSERT_NO_FATAL_FAILURE(TickUntilRead({"small.png", "huge.png"}));
  Ticks(60);
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_FALSE(PictureReadAhead().Holds("small.png")) << "the loader took it";
  EXPECT_FALSE(PictureReadAhead().Holds("huge.png"));
  EXPECT_GE(ImageCache->IndexOf("small.png"), 0);
  EXPECT_GE(ImageCache->IndexOf("huge.png"), 0) << "the loader decodes it itself";
}

}  // namespace
}  // namespace zel::test
