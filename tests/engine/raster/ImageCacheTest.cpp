/*
 * Tests TARGB8888Manager, which decodes pictures from a stream into shared TImageHandle objects
 * keyed by name. Names that differ only in letter case share one reference-counted entry. With a
 * limit of 0 an entry is freed with its last reference, while a positive limit keeps it until
 * Flush. Names starting with $$$ bypass the cache, and unknown or broken data gives an empty
 * handle. The last test writes a pack into a temporary engine folder, loads three pictures through
 * OpenGameFile and composes them with TARGB8888CellDraw.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/Edition.h"
#include "base/FilePack.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/shell/GameFiles.h"
#include "engine/raster/ImageFixtures.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "support/TestPack.h"

namespace zel {
namespace {

using namespace test;

Bytes SmallPng() {
  // 2 by 2 pixels, one of them with alpha 0x80.
  return MakePng(2, 2, {0xFF102030u, 0xFF405060u, 0x80708090u, 0xFFA0B0C0u}, true);
}

TEST(ImageCache, SameNameInOtherCaseSharesTheImage) {
  TARGB8888Manager cache;
  const Bytes png = SmallPng();
  TMemoryStream s1(png), s2(png);
  TImageHandle a = cache.GetImage(&s1, 0, "System\\BG\\Title.PNG");
  TImageHandle b = cache.GetImage(&s2, 0, "system\\bg\\title.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_TRUE(a.Cached());
  ASSERT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.EntryInfo(0).refs, 2);
  // Size 16 is 2 * 2 pixels at 4 bytes each.
  EXPECT_EQ(cache.EntryInfo(0).size, 16);
  a.Release();
  b.Release();
  // Limit 0: freed when the last reference goes.
  EXPECT_EQ(cache.Count(), 0);
}

TEST(ImageCache, LimitKeepsReleasedImages) {
  TARGB8888Manager cache;
  cache.SetLimit(1000);
  const Bytes png = SmallPng();
  TMemoryStream s(png);
  cache.GetImage(&s, 0, "a.png").Release();
  EXPECT_EQ(cache.Count(), 1);
  cache.Flush();
  EXPECT_EQ(cache.Count(), 0);
}

TEST(ImageCache, VirtualNamesBypassTheCache) {
  TARGB8888Manager cache;
  const Bytes png = SmallPng();
  TMemoryStream s(png);
  TImageHandle h = cache.GetImage(&s, 0, "$$$thumb.png");
  ASSERT_TRUE(h);
  EXPECT_FALSE(h.Cached());
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(h->GetWidth(), 2);
  h.Release();
  EXPECT_FALSE(h);
}

TEST(ImageCache, UnknownOrBrokenPicturesGiveNoneAndSkipTheItem) {
  TARGB8888Manager cache;
  Bytes data = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 'r', 'e', 's', 't'};
  TMemoryStream s(data);
  EXPECT_FALSE(cache.GetImage(&s, 8, "anim.gif"));
  // After a failed load the stream stands at the offset that was passed in.
  EXPECT_EQ(s.Position(), 8u);
  Bytes broken = SmallPng();
  broken.resize(40);
  broken.push_back('z');
  TMemoryStream b(broken);
  EXPECT_FALSE(cache.GetImage(&b, 40, "broken.png"));
  EXPECT_EQ(b.Position(), 40u);
  EXPECT_EQ(cache.Count(), 0);
  // CreateImageCache sets up the global ImageCache with the given limit; the test recreates it
  // with 0 at the end.
  CreateImageCache(4096);
  EXPECT_EQ(ImageCache->GetLimit(), 4096);
  CreateImageCache(0);
}

// Pictures written into a pack by the project's writer, mounted, loaded through the image
// cache and composed into a frame.
TEST(ImageCache, FrameComposedFromPackedPictures) {
  SetEdition(TEdition::Japanese);
  TTempDir dir;
  const std::filesystem::path saved = EngineFolder();
  // The engine folder is global, so the old one is saved here and set back before the first
  // assertion that could end the test early.
  SetEngineFolder(dir.Path());
  std::filesystem::create_directories(dir / "GameData");

  std::vector<uint32_t> bgPixels(64 * 130), spritePixels(16 * 16);
  for (size_t i = 0; i < bgPixels.size(); ++i)
    bgPixels[i] = 0xFF000000u | static_cast<uint32_t>(i % 64 * 4) << 16 | (i / 64) << 8;
  for (size_t i = 0; i < spritePixels.size(); ++i)
    spritePixels[i] = static_cast<uint32_t>((i % 16 + i / 16) * 8) << 24 | 0xFF8000u;
  TBmpSpec card{8, 8, 24, 0, {}, {}, std::vector<uint32_t>(64, 0x3366CC)};
  const std::map<std::string, Bytes> entries = {
      {"System\\bg\\back.png", MakePng(64, 130, bgPixels, false)},
      {"System\\sprite.argb", MakeArgb("ARGBSaveData1", 1, MakePng(16, 16, spritePixels, true), {})},
      {"System\\card.bmp", MakeBmp(card)},
  };
  ASSERT_TRUE(test::WriteTestPack(dir / "GameData/data0.pack", entries));
  ASSERT_TRUE(OpenDataPacks("GameData\\"));

  TARGB8888Manager cache;
  auto get = [&](const char* name) {
    std::unique_ptr<TMemoryStream> s = OpenGameFile(name);
    return s ? cache.GetImage(s.get(), 0, name) : TImageHandle();
  };
  // This name differs in case from the packed entry and still resolves.
  TImageHandle bg = get("system\\BG\\back.png");
  TImageHandle sprite = get("System\\sprite.argb");
  TImageHandle cardImage = get("System\\card.bmp");
  CloseDataPacks();
  SetEngineFolder(saved);
  ASSERT_TRUE(bg && sprite && cardImage);
  EXPECT_FALSE(bg->HasAlpha());
  EXPECT_TRUE(sprite->HasAlpha());

  TARGB8888CellDraw draw;
  draw.SetSize(64, 130);
  draw.AddImage(bg.Get(), 0, 0, 0, 0, 0, 64, 130, 0, 0, 255, 0, 0xFFFFFF, 2);
  draw.AddImage(sprite.Get(), 0, 10, 55, 0, 0, 16, 16, 5, 0, 255, 0, 0xFFFFFF, 2);
  draw.AddImage(cardImage.Get(), 0, 40, 100, 0, 0, 8, 8, 6, 0, 128, 0, 0xFFFFFF, 2);
  draw.RenderFrame(0, false, 0, 0, 1, 1, 65536);
  // Pixel (5, 3) lies outside the sprite and the card, so it shows the background pixel unchanged.
  EXPECT_EQ(draw.ScreenImage->Bitmap()->Row(3)[5], bgPixels[3 * 64 + 5]);
  EXPECT_EQ(draw.ScreenImage->PixelHash(), "EAB9F9E4F050CBF64A18FDA7F95B6C9AD0BC43EA3F8CE0C7521F6B788D80A48D");
}

}  // namespace
}  // namespace zel
