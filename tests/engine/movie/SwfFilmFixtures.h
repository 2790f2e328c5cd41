#pragma once

// A 40 x 40 pixel stage on white, the definitions a test gives, one frame; pixel probes.

#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfPictureWriter.h"

namespace zel::swftest {

constexpr uint32_t kWhite = 0xFFFFFFFF;

inline Bytes Film40(const std::function<void(TMovieWriter&)>& build, uint32_t ground = 0xFFFFFF,
                    uint8_t version = 8) {
  TMovieWriter w(version, Stage(40, 40), 12);
  w.Tag(9, SetBackgroundColor(ground));
  build(w);
  w.ShowFrame();
  return w.Finish(false);
}

inline TSwfFilm& Load40(TSwfFilm& player, const std::function<void(TMovieWriter&)>& build,
                          uint32_t ground = 0xFFFFFF, uint8_t version = 8) {
  EXPECT_TRUE(player.Load(Film40(build, ground, version))) << player.Error;
  return player;
}

inline uint32_t At(const std::vector<uint32_t>& px, int x, int y, int w = 40) {
  return px[static_cast<size_t>(y) * w + x];
}

inline void ExpectNear(uint32_t got, uint32_t want, int tolerance, const char* where) {
  for (int s = 0; s < 32; s += 8)
    EXPECT_NEAR(static_cast<int>(Channel(got, s)), static_cast<int>(Channel(want, s)), tolerance)
        << where << std::hex << " got " << got << " want " << want;
}

inline uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// A 1024-unit em (DefineFont2) or 20480-unit em (DefineFont3) font whose glyph for each code
// is a box a given fraction of the em wide, advancing by its width.
inline TFontDef BoxFont(const std::vector<uint16_t>& codes, bool v3, double width = 0.5) {
  TFontDef f;
  f.Name = "Boxes";
  const int em = v3 ? 20480 : 1024;
  for (uint16_t c : codes) {
    TShapeBuilder g;
    g.Rect(0, -em * 3 / 4, static_cast<int32_t>(em * width), 0, 1);
    f.Glyphs.push_back(g);
    f.Codes.push_back(c);
    f.Advances.push_back(static_cast<int16_t>(std::min(32767.0, em * width)));
  }
  f.Ascent = static_cast<uint16_t>(em * 3 / 4);
  f.Descent = static_cast<uint16_t>(em / 4);
  return f;
}

}  // namespace zel::swftest
