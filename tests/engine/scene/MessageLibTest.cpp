#include <gtest/gtest.h>

#include <filesystem>

#include "base/Edition.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"
#include "support/SavePng.h"
#include "engine/text/FakeGlyphs.h"

namespace zel {
namespace {

constexpr uint32_t kBlank = 0x00888888u;

// Twelve glyphs of one full cell each.
const std::string kTwelve = *FromUtf8("あいうえおかきくけこさし", "CP932");

uint32_t Pixel(TMessageLib& w, int x, int y) { return w.TextSurface().Bitmap()->Row(y)[x]; }

// A window of 192 x 64 pixels with 32-pixel glyphs: two lines of four double-byte glyphs (a
// glyph is placed only while two more cells would still fit).
struct TSmallWindow {
  test::TFakeGlyphs glyphs;
  TMessageLib window{nullptr, nullptr};
  explicit TSmallWindow(int32_t delay = 1) {
    window.SetTextRect(0, 0, 192, 64);
    window.DefaultDelay = delay;
    window.Show();
  }
};

TEST(MessageLib, TypingClock) {
  struct TCase {
    int32_t delay;
    std::vector<int32_t> updates;
    int32_t glyphs, clock;
  } cases[] = {
      {50, {120}, 2, 20},
      {50, {49}, 0, 49},
      {50, {30, 30}, 1, 10},
      {50, {500}, 8, 0},  // the page fills: the clock is dropped
      {1, {3}, 3, 0},
  };
  for (const TCase& c : cases) {
    TSmallWindow w(c.delay);
    w.window.AddText(kTwelve);
    for (int32_t ms : c.updates) w.window.Update(-1, ms);
    const int32_t typed = w.window.PenY / 32 * 4 + w.window.PenX / 32;
    EXPECT_EQ(typed, c.glyphs) << c.delay << " " << c.updates[0];
    EXPECT_EQ(w.window.TypingClock, c.clock) << c.delay << " " << c.updates[0];
  }
}

TEST(MessageLib, DelayZeroTypesAtOnceAndScrolls) {
  TSmallWindow w(0);
  w.window.AddText(kTwelve);
  EXPECT_EQ(w.window.GetState(), 0);
  EXPECT_EQ(w.window.PenY, 32);  // the third line scrolled into the second
  EXPECT_EQ(w.window.PenX, 128);
}

TEST(MessageLib, LineBreaksBecomeTags) {
  TSmallWindow w(50);
  const size_t before = w.window.PendingText.size();
  w.window.AddText("ab\r\nc");
  EXPECT_EQ(w.window.PendingText.substr(before), "ab[n]c");
  w.window.AddText("x\ryz");
  EXPECT_EQ(w.window.PendingText.substr(before + 6), "x[n]z");
}

TEST(MessageLib, FullPageWaitsAndAClickScrollsOneLine) {
  TSmallWindow w;
  w.window.AddText(kTwelve);
  w.window.Update(-1, 1000);
  ASSERT_EQ(w.window.GetState(), 2);
  EXPECT_EQ(Pixel(w.window, 2, 40), 0xFFFFFFFFu);  // second line inked
  w.window.Update(-1, 1000);
  EXPECT_EQ(w.window.GetState(), 2);  // waits however long

  w.window.Click(-1);
  EXPECT_EQ(w.window.GetState(), 1);
  EXPECT_EQ(w.window.PenX, 0);
  EXPECT_EQ(w.window.PenY, 32);
  EXPECT_EQ(Pixel(w.window, 2, 8), 0xFFFFFFFFu);  // the second line moved up
  EXPECT_EQ(Pixel(w.window, 2, 40), kBlank);      // and left a blank line below
  w.window.Update(-1, 1000);
  EXPECT_EQ(w.window.GetState(), 0);
  EXPECT_EQ(w.window.PenX, 128);
  EXPECT_EQ(w.window.PenY, 32);
}

TEST(MessageLib, WaitTagAndClickDuringIt) {
  TSmallWindow w;
  w.window.AddText("a[w,500]b");
  w.window.Update(-1, 10);
  EXPECT_EQ(w.window.PenX, 16);
  w.window.Update(-1, 400);
  EXPECT_EQ(w.window.PenX, 16);
  w.window.Click(-1);  // finishes the page at once
  EXPECT_EQ(w.window.PenX, 32);
  EXPECT_EQ(w.window.GetState(), 0);
  EXPECT_EQ(w.window.TextAlpha, 1024);
}

TEST(MessageLib, SavedWindowWaitsAgainAfterLoading) {
  TSmallWindow w;
  w.window.SetSpeakerName("Aoi");
  w.window.AddText(kTwelve);
  w.window.Update(-1, 1000);
  ASSERT_EQ(w.window.GetState(), 2);
  TMemoryStream saved;
  w.window.SaveState(&saved);

  TMessageLib fresh(nullptr, nullptr);
  saved.Seek(0);
  fresh.LoadState(&saved);
  EXPECT_EQ(fresh.GetState(), 2);
  EXPECT_EQ(fresh.PenX, w.window.PenX);
  EXPECT_EQ(fresh.PenY, w.window.PenY);
  EXPECT_EQ(fresh.SpeakerName, "Aoi");
  EXPECT_EQ(fresh.PageLogText, w.window.PageLogText);
  EXPECT_EQ(fresh.TextSurface().PixelHash(), w.window.TextSurface().PixelHash());
  fresh.Click(-1);
  fresh.Update(-1, 1000);
  w.window.Click(-1);
  w.window.Update(-1, 1000);
  EXPECT_EQ(fresh.GetState(), 0);
  EXPECT_EQ(fresh.TextSurface().PixelHash(), w.window.TextSurface().PixelHash());
}

// The saved texts carry the code page they were written in (the block's byte 542): a save of the
// other edition is read in its own code page, the read position following the bytes before it;
// an older save without the byte is read as the edition's own.
TEST(MessageLib, SavedTextsAreReadInTheirOwnCodePage) {
  struct Case {
    TEdition saver, loader;
    bool recorded;
    const char* expected;  // the pending text the loader reads, as UTF-8
  };
  const Case cases[] = {
      {TEdition::Japanese, TEdition::Chinese, true, "あい亜永"},
      {TEdition::Chinese, TEdition::Japanese, true, "あい亜永"},
      {TEdition::Japanese, TEdition::Japanese, true, "あい亜永"},
      {TEdition::Chinese, TEdition::ChineseNoFont, true, "あい亜永"},
      // Unrecorded: the bytes as they are, so Shift-JIS read as GBK.
      {TEdition::Japanese, TEdition::Chinese, false, "偁偄垷塱"},
  };
  const TEdition old = Edition();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + (c.recorded ? "" : " unrecorded"));
    SetEdition(c.saver);
    TSmallWindow w(50);
    w.window.SetSpeakerName(*FromUtf8("あい"));
    w.window.AddText(*FromUtf8("あい亜永"));
    w.window.Update(-1, 100);  // two glyphs typed
    const size_t typed = w.window.ReadPos - w.window.PendingText.find(*FromUtf8("あ"));
    ASSERT_EQ(typed, 4u);
    TMemoryStream image;
    w.window.TImageLib::SaveState(image);
    TMemoryStream saved;
    w.window.SaveState(&saved);
    uint8_t* block = saved.Memory() + image.Size();
    EXPECT_EQ(block[542], c.saver == TEdition::Japanese ? 1 : 2);
    if (!c.recorded) block[542] = 0;

    SetEdition(c.loader);
    TMessageLib fresh(nullptr, nullptr);
    saved.Seek(0);
    fresh.LoadState(&saved);
    const size_t start = fresh.PendingText.find(*FromUtf8(c.expected));
    ASSERT_NE(start, std::string::npos) << ToUtf8(fresh.PendingText);
    if (c.recorded) {
      EXPECT_EQ(fresh.ReadPos, start + 4) << "after the same two glyphs";
      EXPECT_EQ(fresh.SpeakerName, *FromUtf8("あい"));
    }
  }
  SetEdition(old);
}

TEST(MessageLib, LoadClampsTheBlock) {
  TSmallWindow w;
  w.window.AddText("ab");
  TMemoryStream image;
  w.window.TImageLib::SaveState(image);
  TMemoryStream saved;
  w.window.SaveState(&saved);
  uint8_t* block = saved.Memory() + image.Size();
  for (size_t offset : {18u, 22u, 50u, 54u})  // rectangle right and bottom, glyph size
    block[offset] = 0xFF, block[offset + 1] = 0xFF, block[offset + 2] = 0xFF,
    block[offset + 3] = 0x7F;
  block[390 + 3] = 0x7F;  // text alpha far out of range
  TMessageLib fresh(nullptr, nullptr);
  saved.Seek(0);
  fresh.LoadState(&saved);
  EXPECT_LE(fresh.TextSurface().GetWidth(), 4096);
  EXPECT_LE(fresh.TextSurface().GetHeight(), 4096);
  EXPECT_LE(fresh.TextAlpha, 1024);

  // A truncated save leaves a usable window.
  TMemoryStream cut(saved.Memory(), image.Size() + 100);
  TMessageLib other(nullptr, nullptr);
  other.LoadState(&cut);
  other.AddText("a");
}

TEST(MessageLib, FadesEndInTheirState) {
  test::TFakeGlyphs glyphs;
  TMessageLib w(nullptr, nullptr);
  w.SetFadeTime(500);  // 2048 per second
  w.Enable();  // from hidden: the text starts fading in
  EXPECT_EQ(w.TextAlpha, 2);
  w.Update(-1, 250);
  EXPECT_EQ(w.TextAlpha, 514);
  w.Update(-1, 5000);  // counted as 1000 ms
  EXPECT_EQ(w.TextAlpha, 1024);
  w.ClearMessage();  // a new page fades in from nothing again
  EXPECT_EQ(w.TextAlpha, 0);
  EXPECT_EQ(w.AlphaSpeed, -2048);
  w.Update(-1, 100);
  EXPECT_EQ(w.TextAlpha, 0);
  w.Show();
  EXPECT_EQ(w.TextAlpha, 1024);
  w.Disable();  // without a disabling motion the window hides at once
  EXPECT_EQ(w.TextAlpha, 0);
  EXPECT_FALSE(w.IsVisible());
}

TEST(MessageLib, PagesGoToTheBacklog) {
  test::TFakeGlyphs glyphs;
  TZelLogData log;
  TMessageLib w(nullptr, &log);
  w.SetTextRect(0, 0, 200, 64);
  w.PushPageToLog();  // style tags only: nothing to keep
  EXPECT_EQ(log.Count(), 0);
  w.SetSpeakerName("Aoi");
  w.AddText("hello");
  w.PushPageToLog();
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.PlainLogText(0), "hello");
  EXPECT_EQ(log.GetName(0), "Aoi");
  EXPECT_TRUE(w.PageLogText.empty());

  TMessageLib button(nullptr, nullptr);  // no backlog: clearing and pushing are harmless
  button.AddText("x");
  button.ClearMessage();
  button.PushPageToLog();
}

// A window without a picture of its own shows its text in the colours it was typed in: through
// the compositor onto black, a red glyph stays red.
TEST(MessageLib, TypedColoursReachTheScreen) {
  TSmallWindow w(0);
  w.window.AddText("[c,$ffe02040]" + kTwelve.substr(0, 4));
  w.window.TextAlpha = 1024;
  ASSERT_GT(w.window.PenX, 0);
  TARGB8888CellDraw frame;
  frame.SetSize(192, 64);
  w.window.Draw(&frame, -1, 0, 0, 1, 1, 0);
  frame.RenderFrame(0xFF000000, false, 0, 0, 1, 1, 65536);
  const TBitmap& screen = *frame.ScreenImage->Bitmap();
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      if (Pixel(w.window, x, y) >> 24 != 0xFF) continue;
      ++inked;
      ASSERT_EQ(screen.Row(y)[x] & 0xFFFFFF, 0xE02040u) << x << "," << y;
    }
  EXPECT_GT(inked, 500);
}

// Japanese text through the real font slots, typed on the window's clock frame by frame into the
// compositor; the frame is saved beside the build.
TEST(MessageLib, JapaneseThroughTheFontSlotsIntoAFrame) {
  InitFontSlots();
  const TSystemData saved = CurrentSystemData;
  CurrentSystemData.ScreenWidth = 800;
  CurrentSystemData.ScreenHeight = 600;
  TMessageLib w(nullptr, nullptr);
  w.SetTextRect(40, 430, 760, 590);
  w.DefaultDelay = 10;
  w.Show();
  w.AddText(*FromUtf8("ようこそ、ゼルヴァリンの世界へ。[rb,物語,ものがたり]はここから始まります。"
                      "文字はひとつずつ現れ、行の終わりでは句読点が行頭に来ないように折り返します。",
                      "CP932"));
  TARGB8888CellDraw frame;
  frame.SetSize(800, 600);
  for (int i = 0; i < 200; ++i) {
    w.Update(-1, 16);
    frame.ClearCommands();
    w.Draw(&frame, -1, 0, 0, 1, 1, 0);
    frame.RenderFrame(0xFF000000, false, 0, 0, 1, 1, 65536);
  }
  EXPECT_EQ(w.GetState(), 0);
  EXPECT_GT(w.PenY, 64);  // three lines at least

  // Every inked pixel of the text surface shows in the frame at the window's place.
  const TBitmap& screen = *frame.ScreenImage->Bitmap();
  int ink = 0, missing = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 720; ++x)
      if (Pixel(w, x, y) >> 24 >= 0xC0) {
        ++ink;
        if ((screen.Row(430 + y)[40 + x] & 0xFF) < 0xA0) ++missing;
      }
  EXPECT_GT(ink, 2000);
  EXPECT_EQ(missing, 0);
  const std::filesystem::path out =
      std::filesystem::path(ZEL_TEST_GAME_DIR).parent_path() / "message-window.png";
  EXPECT_TRUE(test::SavePng(out.string(), 800, 600, frame.ScreenImage->Bitmap()->Pixels()));
  CurrentSystemData = saved;
}

}  // namespace
}  // namespace zel
