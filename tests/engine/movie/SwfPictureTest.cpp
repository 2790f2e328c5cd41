#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/movie/SwfFilmFixtures.h"

namespace zel {
namespace {

using namespace swftest;

// A 20 x 20 px square filled with bitmap 5 (one bitmap pixel = 10 stage pixels), clipped.
void PlaceBitmap(TMovieWriter& w) {
  TShapeBuilder s;
  TFill f;
  f.Type = 0x43;
  f.BitmapId = 5;
  f.Matrix.A = f.Matrix.D = 200;
  s.Fills.push_back(f);
  s.Rect(0, 0, 400, 400, 1);
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, s));
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
}

TEST(SwfPictureTest, PngAndGifInsideJpegTags) {
  // Red, green, half-transparent white, clear; the alpha plane of a JPEG3 tag is not theirs.
  const Bytes png = EncodePng(2, 2, {0xFFFF0000, 0xFF00FF00, 0x80FFFFFF, 0x00000000});
  const Bytes gif = EncodeGif(2, 2, {0, 1, 2, 3}, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}, 3);
  const struct {
    const char* name;
    uint16_t tag;
    Bytes payload;
    uint32_t third;  // the bottom-left pixel over white
  } cases[] = {
      {"PNG in JPEG2", 21, DefineBitsJpeg2(5, png), Argb(255, 255, 255)},
      {"PNG in JPEG3", 35, DefineBitsJpeg3(5, png, Bytes(4, 0xFF)), Argb(255, 255, 255)},
      {"GIF in JPEG2", 21, DefineBitsJpeg2(5, gif), Argb(0, 0, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm player;
    Load40(player, [&](TMovieWriter& w) {
      w.Tag(c.tag, c.payload);
      PlaceBitmap(w);
    });
    const auto px = Render(player, 40, 40);
    EXPECT_EQ(At(px, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(At(px, 15, 5), 0xFF00FF00u);
    ExpectNear(At(px, 5, 15), c.third, 1, "third");
    EXPECT_EQ(At(px, 15, 15), kWhite);  // clear
  }
}

TEST(SwfPictureTest, JpegAlphaPlaneOverBlackAndWhite) {
  // The picture's colour is stored multiplied by its alpha already (as exporters write it):
  // (100, 60, 20) at alpha 128 over black stays (100, 60, 20); over white it gains 127.
  const Bytes jpeg = EncodeJpeg(16, 16, std::vector<uint32_t>(256, 0x643C14), 100);
  for (uint16_t tag : {35, 90}) {
    for (uint32_t ground : {0x000000u, 0xFFFFFFu}) {
      SCOPED_TRACE(ground);
      TSwfFilm player;
      Load40(player, [&](TMovieWriter& w) {
        w.Tag(tag, tag == 35 ? DefineBitsJpeg3(5, jpeg, Bytes(256, 128))
                             : DefineBitsJpeg4(5, 1.0, jpeg, Bytes(256, 128)));
        TShapeBuilder s;
        TFill f;
        f.Type = 0x43;
        f.BitmapId = 5;
        f.Matrix.A = f.Matrix.D = 20;
        s.Fills.push_back(f);
        s.Rect(0, 0, 320, 320, 1);
        w.Tag(32, DefineShape(3, 1, {0, 320, 0, 320}, s));
        w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
      }, ground);
      const auto px = Render(player, 40, 40);
      const int add = ground ? 127 : 0;
      ExpectNear(At(px, 8, 8), Argb(100 + add, 60 + add, 20 + add), 3, "inside");
    }
  }
}

TEST(SwfPictureTest, HugeOrDamagedPicturesAreRefused) {
  // A PNG declaring 5000 x 5000 pixels, and cut-off pictures of each kind.
  Bytes big = EncodePng(1, 1, {0xFFFFFFFF});
  big[16] = 0, big[17] = 0, big[18] = 0x13, big[19] = 0x88;  // width 5000
  big[20] = 0, big[21] = 0, big[22] = 0x13, big[23] = 0x88;  // height 5000
  const uLong crc = crc32(0, big.data() + 12, 17);
  for (int i = 0; i < 4; ++i) big[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  Bytes png = EncodePng(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
  png.resize(png.size() / 2);
  Bytes gif = EncodeGif(4, 4, std::vector<uint8_t>(16, 1), {0, 0xFFFFFF}, -1);
  gif.resize(gif.size() - 6);
  for (const Bytes& picture : {big, png, gif}) {
    TSwfFilm player;
    EXPECT_FALSE(player.Load(Film40([&](TMovieWriter& w) { w.Tag(21, DefineBitsJpeg2(5, picture)); })));
    EXPECT_FALSE(player.Error.empty());
  }
}

TShapeBuilder GradientSquare(uint8_t type, uint8_t spread, uint8_t interpolation, double focal,
                             double scale, std::vector<TGradientStop> stops) {
  TShapeBuilder s;
  TFill g;
  g.Type = type;
  g.Spread = spread;
  g.Interpolation = interpolation;
  g.Focal = focal;
  g.Matrix.A = g.Matrix.D = scale;
  g.Matrix.Tx = g.Matrix.Ty = 400;
  g.Stops = std::move(stops);
  s.Fills.push_back(g);
  s.Rect(0, 0, 800, 800, 1);
  return s;
}

TEST(SwfPictureTest, GradientSpreadFocalAndInterpolation) {
  const std::vector<TGradientStop> redToBlue = {{0, 0xFF0000FF}, {255, 0x0000FFFF}};
  const struct {
    const char* name;
    TShapeBuilder shape;
    int x, y;
    uint32_t want;
    int tolerance;
  } cases[] = {
      // A linear gradient 20 px long centred on the stage: pad keeps the end colours beyond,
      // reflect turns back, repeat starts again.
      {"pad beyond the right end", GradientSquare(0x10, 0, 0, 0, 400.0 / 32768, redToBlue), 37, 20, Argb(0, 0, 255), 2},
      {"reflect beyond the right end", GradientSquare(0x10, 1, 0, 0, 400.0 / 32768, redToBlue), 37, 20, Argb(96, 0, 159), 6},
      {"repeat beyond the right end", GradientSquare(0x10, 2, 0, 0, 400.0 / 32768, redToBlue), 37, 20, Argb(159, 0, 96), 6},
      {"reflect beyond the left end", GradientSquare(0x10, 1, 0, 0, 400.0 / 32768, redToBlue), 2, 20, Argb(159, 0, 96), 6},
      // Linear RGB: half way from red to green is brighter than the plain mix.
      {"linear RGB middle", GradientSquare(0x10, 0, 1, 0, 800.0 / 32768, {{0, 0xFF0000FF}, {255, 0x00FF00FF}}), 20, 20, Argb(188, 188, 0), 6},
      {"RGB middle", GradientSquare(0x10, 0, 0, 0, 800.0 / 32768, {{0, 0xFF0000FF}, {255, 0x00FF00FF}}), 20, 20, Argb(128, 128, 0), 6},
      // A focal point half way to the right edge holds the first colour there.
      {"focal point", GradientSquare(0x13, 0, 0, 0.5, 800.0 / 32768, redToBlue), 30, 20, Argb(255, 0, 0), 24},
      {"focal: the centre is no longer the first colour", GradientSquare(0x13, 0, 0, 0.5, 800.0 / 32768, redToBlue), 20, 20, Argb(191, 0, 64), 24},
      {"focal: the near edge is reached sooner", GradientSquare(0x13, 0, 0, 0.5, 800.0 / 32768, redToBlue), 39, 20, Argb(0, 0, 255), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm player;
    Load40(player, [&](TMovieWriter& w) {
      w.Tag(83, DefineShape(4, 1, {0, 800, 0, 800}, c.shape));
      w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    });
    const auto px = Render(player, 40, 40);
    ExpectNear(At(px, c.x, c.y), c.want, c.tolerance, c.name);
  }
}

TEST(SwfPictureTest, SecondMorphShapeDrawsItsLineStyles) {
  const struct {
    int ratio;
    int row;        // a row inside the line
    int outside;    // a row just outside it
    uint32_t colour;
  } cases[] = {{0, 10, 12, 0xFFFF0000}, {65535, 10, 14, 0xFF0000FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    TSwfFilm player;
    Load40(player, [&](TMovieWriter& w) {
      // A horizontal line at y = 10 px, 2 px wide and red, turning 6 px wide and blue.
      TShapeBuilder start, end;
      start.Style(-1, -1, 1);
      start.MoveTo(0, 200);
      start.LineTo(800, 200);
      end.MoveTo(0, 200);
      end.LineTo(800, 200);
      w.Tag(84, DefineMorphShape2(1, {0, 800, 150, 250}, {0, 800, 100, 300}, {},
                                  {{40, 120, 0xFF0000FF, 0x0000FFFF}}, start, end));
      TPlace p = PlaceAt(1, 1);
      p.Ratio = c.ratio;
      w.Tag(26, PlaceObject2(p));
    });
    const auto px = Render(player, 40, 40);
    EXPECT_EQ(At(px, 20, c.row), c.colour);
    EXPECT_EQ(At(px, 20, c.outside), kWhite);
  }
}

// A picture whose colour changes every frame is copied in each colour for the frames after;
// the copies kept stay within the renderer's bound, and the picture still shows its colour.
TEST(SwfPictureTest, CopiesOfAPictureInManyColoursAreBounded) {
  constexpr int kSide = 1024;
  constexpr int kFrames = 48;
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(36, DefineBitsLossless(5, kSide, kSide, std::vector<uint32_t>(size_t{kSide} * kSide, 0xFF000000u), true));
  TShapeBuilder s;
  TFill f;
  f.Type = 0x43;
  f.BitmapId = 5;
  s.Fills.push_back(f);
  s.Rect(0, 0, 800, 800, 1);
  w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, s));
  for (int i = 0; i < kFrames; ++i) {
    TPlace p = PlaceAt(1, i == 0 ? 1 : -1);
    p.Move = i > 0;
    p.HasCxform = true;
    p.Cxform.Add[0] = i * 5;  // red added to the black picture
    w.Tag(26, PlaceObject2(p));
    w.ShowFrame();
  }
  TSwfFilm player;
  ASSERT_TRUE(player.Load(w.Finish(false))) << player.Error;
  player.Play();
  size_t most = 0;
  for (int i = 0; i < kFrames; ++i) {
    if (i > 0) player.Advance(100);
    const auto px = Render(player, 40, 40);
    ExpectNear(At(px, 10, 10), Argb(std::min(255, i * 5), 0, 0), 1, "the picture's colour");
    most = std::max(most, player.CachedBitmapPixels());
  }
  EXPECT_GT(most, size_t{kSide} * kSide) << "copies are kept";
  EXPECT_LE(most, TSwfRenderer::kMaxCachedBitmapPixels);
}

}  // namespace
}  // namespace zel
