#include "tools/DemoFilm.h"

#include <cmath>
#include <cstddef>

namespace zel::swf {

namespace {

TShapeBuilder Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TFill fill) {
  TShapeBuilder s;
  s.Fills.push_back(fill);
  s.Rect(x0, y0, x1, y1, 1);
  return s;
}

TFill Solid(uint32_t rgba) {
  TFill f;
  f.Colour = rgba;
  return f;
}

TPlace At(uint16_t depth, int character, int32_t x, int32_t y) {
  TPlace p;
  p.Depth = depth;
  p.CharacterId = character;
  p.HasMatrix = true;
  p.Matrix.Tx = x;
  p.Matrix.Ty = y;
  return p;
}

// The film's streamed sound: a chime at its start and another at its middle, 22050 Hz mono.
std::vector<int16_t> Chime(size_t samples) {
  constexpr double kRate = 22050, kPi = 3.14159265358979323846;
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = std::fmod(i / kRate, 1.0);
    const double tone = std::sin(2 * kPi * kDemoFilmToneHz * t) + 0.5 * std::sin(2 * kPi * 1320 * t);
    out[i] = static_cast<int16_t>(std::lrint(7000 * tone * std::exp(-3 * t)));
  }
  return out;
}

}  // namespace

Bytes DemoFilm() {
  constexpr int kFrames = 24;
  TMovieWriter w(6, {0, 160 * 20, 0, 120 * 20}, 12);
  w.Tag(9, SetBackgroundColor(0x203048));
  // Its sound streams with the frames: each frame's block holds that frame's samples.
  constexpr size_t kRate = 22050;
  const std::vector<int16_t> chime = Chime(kRate * kFrames / 12);
  auto block = [&](int f) {
    const size_t from = kRate * static_cast<size_t>(f) / 12, to = kRate * static_cast<size_t>(f + 1) / 12;
    return EncodeAdpcm(std::vector<int16_t>(chime.begin() + static_cast<std::ptrdiff_t>(from),
                                            chime.begin() + static_cast<std::ptrdiff_t>(to)),
                       false, 4);
  };
  w.Tag(18, SoundStreamHead(1, 2, true, false, static_cast<uint16_t>(kRate / 12)));
  // 1: a disc of radial gradient, white to orange, 60 px across.
  TFill radial;
  radial.Type = 0x12;
  radial.Matrix.A = radial.Matrix.D = 1200.0 / 32768;
  radial.Stops = {{0, 0xFFFFFFFF}, {200, 0xFF9020FF}, {255, 0xFF902000}};
  TShapeBuilder disc;
  disc.Fills.push_back(radial);
  disc.Style(0, 1, 0);
  disc.MoveTo(600, 0);
  disc.CurveTo(600, 600, 0, 600);
  disc.CurveTo(-600, 600, -600, 0);
  disc.CurveTo(-600, -600, 0, -600);
  disc.CurveTo(600, -600, 600, 0);
  w.Tag(32, DefineShape(3, 1, {-600, 600, -600, 600}, disc));
  // 2, 3: an 8 x 8 checker bitmap tiling a 40 x 40 px square.
  std::vector<uint32_t> checker(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) checker[y * 8 + x] = ((x / 4 + y / 4) % 2) ? 0xFF30C060 : 0xFFF0F0F0;
  w.Tag(36, DefineBitsLossless(2, 8, 8, checker, true));
  TFill tile;
  tile.Type = 0x42;  // repeating, not smoothed
  tile.BitmapId = 2;
  tile.Matrix.A = tile.Matrix.D = 40;  // a bitmap pixel is 2 stage pixels
  w.Tag(32, DefineShape(3, 3, {0, 800, 0, 800}, Box(0, 0, 800, 800, tile)));
  // 4, 5: a sprite bouncing a yellow square along 4 frames.
  w.Tag(32, DefineShape(3, 4, {0, 200, 0, 200}, Box(0, 0, 200, 200, Solid(0xFFE040FF))));
  TTagList sprite;
  sprite.Tag(26, PlaceObject2(At(1, 4, 0, 0)));
  sprite.ShowFrame();
  for (int32_t x : {200, 400, 200}) {
    TPlace move;
    move.Depth = 1;
    move.Move = true;
    move.HasMatrix = true;
    move.Matrix.Tx = x;
    sprite.Tag(26, PlaceObject2(move));
    sprite.ShowFrame();
  }
  w.Tag(39, DefineSprite(5, 4, sprite.Finish()));
  // 6: a tween from a narrow red bar to a wide blue one.
  TShapeBuilder narrow = Box(0, 0, 200, 300, Solid(0)), wide = Box(0, 0, 1000, 300, Solid(0));
  w.Tag(46, DefineMorphShape(6, {0, 200, 0, 300}, {0, 1000, 0, 300}, {{0xE03030FF, 0x3060E0FF}},
                             narrow, wide));
  // 7, 8: a grey "skip" button, lighter under the pointer.
  w.Tag(32, DefineShape(3, 7, {0, 600, 0, 300}, Box(0, 0, 600, 300, Solid(0x808890FF))));
  w.Tag(32, DefineShape(3, 8, {0, 600, 0, 300}, Box(0, 0, 600, 300, Solid(0xC0C8D0FF))));
  w.Tag(34, DefineButton2(9, {{0x01 | 0x08, 7, 1, TMatrix{}}, {0x02 | 0x04, 8, 1, TMatrix{}}},
                          TActions().GetUrl("FSCommand:filmend", "skip").Finish()));

  w.Tag(26, PlaceObject2(At(1, 1, 1100, 900)));  // disc centred at (55, 45)
  w.Tag(26, PlaceObject2(At(2, 3, 2200, 200)));   // tile at (110, 10)
  w.Tag(26, PlaceObject2(At(3, 5, 200, 200)));    // sprite at (10, 10)
  TPlace tween = At(4, 6, 200, 1900);             // tween at (10, 95)
  tween.Ratio = 0;
  w.Tag(26, PlaceObject2(tween));
  w.Tag(26, PlaceObject2(At(5, 9, 2300, 1900)));  // button at (115, 95)
  w.Tag(19, block(0));
  w.ShowFrame();
  for (int f = 1; f < kFrames; ++f) {
    TPlace step;
    step.Depth = 4;
    step.Move = true;
    step.Ratio = f * 65535 / (kFrames - 1);
    w.Tag(26, PlaceObject2(step));
    w.Tag(19, block(f));
    if (f == kFrames - 1)
      w.Tag(12, TActions().GetUrl("FSCommand:filmend", "done").Stop().Finish());
    w.ShowFrame();
  }
  return w.Finish(true);
}

}  // namespace zel::swf
