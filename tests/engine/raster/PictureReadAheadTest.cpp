// Pictures decoded ahead on the worker: handed out only for their own name and bytes, the same
// pixels as decoding in place, within the read-ahead's bounds; and the image cache and the
// script thread using it.
#include <gtest/gtest.h>

#include "engine/raster/ARGB8888Manager.h"
#include "engine/raster/ImageFixtures.h"
#include "engine/raster/PictureReadAhead.h"

namespace zel {
namespace {

using namespace test;

std::vector<uint32_t> Pixels(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | (seed * 2654435761u + uint32_t(i) * 40503u);
  return p;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.Width()) * 4) != 0) return false;
  return true;
}

std::unique_ptr<TBitmap> DecodeHere(const Bytes& bytes, const std::string& name) {
  TMemoryStream s(bytes);
  return TARGB8888::ReadByExtension(&s, name);
}

TEST(PictureReadAhead, HandsOutTheSamePixelsOnlyForItsNameAndBytes) {
  const std::vector<uint32_t> pixels = Pixels(37, 23, 5);
  TBmpSpec bmp;
  bmp.width = 37;
  bmp.height = 23;
  bmp.bpp = 32;
  bmp.values = pixels;
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"system\\\\bg\\\\a.png", MakePng(37, 23, pixels, false)},
      {"system\\\\bg\\\\b.jpg", MakeJpeg(37, 23, pixels, false)},
      {"system\\\\bg\\\\c.bmp", MakeBmp(bmp)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TPictureReadAhead readAhead;
    readAhead.Request(c.name, c.bytes);
    readAhead.Drain();
    EXPECT_TRUE(readAhead.Holds(c.name));
    Bytes other = c.bytes;
    other.back() ^= 1;
    EXPECT_EQ(readAhead.Take(c.name, other.data(), other.size()), nullptr) << "other bytes";
    EXPECT_EQ(readAhead.Take("system\\\\bg\\\\x.png", c.bytes.data(), c.bytes.size()), nullptr)
        << "another name";
    std::unique_ptr<TBitmap> got = readAhead.Take(c.name, c.bytes.data(), c.bytes.size());
    ASSERT_NE(got, nullptr);
    const std::unique_ptr<TBitmap> here = DecodeHere(c.bytes, c.name);
    ASSERT_NE(here, nullptr);
    EXPECT_TRUE(SamePixels(*got, *here));
    EXPECT_FALSE(readAhead.Holds(c.name)) << "taken once";
    EXPECT_EQ(readAhead.Take(c.name, c.bytes.data(), c.bytes.size()), nullptr);
  }
}

TEST(PictureReadAhead, BrokenPicturesAndTheBoundsGiveNothing) {
  TPictureReadAhead readAhead;
  Bytes broken = MakePng(8, 8, Pixels(8, 8, 1), false);
  broken.resize(broken.size() / 2);
  readAhead.Request("broken.png", broken);
  readAhead.Request("empty.png", {});
  readAhead.Drain();
  EXPECT_EQ(readAhead.Take("broken.png", broken.data(), broken.size()), nullptr);
  EXPECT_FALSE(readAhead.Holds("empty.png"));
  // The oldest go when more are asked for than are held.
  const size_t n = TPictureReadAhead::kMaxPictures + 2;
  std::vector<Bytes> files;
  for (size_t i = 0; i < n; ++i) {
    files.push_back(MakePng(4, 4, Pixels(4, 4, uint32_t(i)), false));
    readAhead.Request("p" + std::to_string(i) + ".png", files.back());
  }
  readAhead.Drain();
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(readAhead.Holds("p" + std::to_string(i) + ".png"), i >= 2) << i;
  readAhead.Clear();
  EXPECT_FALSE(readAhead.Holds("p9.png"));
}

// The image cache takes the engine's read-ahead picture for the same bytes, and decodes in
// place for other bytes under the same name.
TEST(PictureReadAhead, TheImageCacheTakesItsPictureForTheSameBytesOnly) {
  const Bytes first = MakePng(16, 8, Pixels(16, 8, 3), false);
  const Bytes second = MakePng(16, 8, Pixels(16, 8, 4), false);
  for (const Bytes* given : {&first, &second}) {
    TARGB8888Manager cache;
    PictureReadAhead().Clear();
    PictureReadAhead().Request("system\\\\bg\\\\room.png", first);
    PictureReadAhead().Drain();
    TMemoryStream s(*given);
    TImageHandle image = cache.GetImage(&s, static_cast<int32_t>(given->size()), "System\\\\BG\\\\Room.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(SamePixels(*image.Get()->Bitmap(), *DecodeHere(*given, "room.png")));
    EXPECT_EQ(PictureReadAhead().Holds("system\\\\bg\\\\room.png"), given != &first);
  }
  PictureReadAhead().Clear();
}

}  // namespace
}  // namespace zel
