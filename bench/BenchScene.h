/*
 * Builds one fixed frame scene: a gradient background the size of the screen, and kSprites round
 * sprites whose alpha fades away from the centre. Add replays the scene into a cell draw,
 * background first and then each sprite at its stored position. The pixels and positions depend
 * only on the sprite index and the screen size, so every run draws the same picture.
 */
#pragma once

// The benchmark scene of a full frame: a gradient background and 20 alpha sprites of 160 x 160,
// the work the compositor does each frame of a busy screen.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"

namespace zel {

constexpr int kSprites = 20;
constexpr int kSpriteSize = 160;

struct TScene {
  int width, height;
  TARGB8888 background;
  std::vector<std::unique_ptr<TARGB8888>> sprites;
  std::vector<std::pair<int, int>> positions;

  TScene(int w, int h) : width(w), height(h) {
    background.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        background.Bitmap()->Row(y)[x] =
            0xFF000000u | static_cast<uint32_t>(x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
    background.UpdateHasAlpha();
    for (int i = 0; i < kSprites; ++i) {
      auto s = std::make_unique<TARGB8888>();
      s->SetSize(kSpriteSize, kSpriteSize);
      for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
          const double d = std::hypot(x - kSpriteSize / 2.0, y - kSpriteSize / 2.0);
          // Alpha drops by 3 for each pixel of distance from the centre: 255 at the centre, 135 at
          // d = 40 and 15 at the rim (d = 80). Corners beyond the rim are clear.
          const int a = d > kSpriteSize / 2.0 ? 0 : static_cast<int>(255 - d * 3);
          s->Bitmap()->Row(y)[x] = static_cast<uint32_t>(std::max(a, 0)) << 24 |
                                   static_cast<uint32_t>((i * 37) & 0xFF) << 16 | x << 8 | y;
        }
      s->UpdateHasAlpha();
      sprites.push_back(std::move(s));
      // Taking positions modulo (w - 160) and (h - 160) keeps each sprite wholly on screen, so the
      // screen must be larger than 160 in both directions. Sprite 5 at 800 x 600 lands at (865 %
      // 640, 485 % 440) = (225, 45).
      positions.push_back({(i * 173) % (w - kSpriteSize), (i * 97) % (h - kSpriteSize)});
    }
  }

  void Add(TARGB8888CellDraw& draw, int opacity = 255) {
    draw.AddImage(&background, 0, 0, 0, 0, 0, width, height, 0, 0, 255, 0, 0xFFFFFF, 2);
    for (int i = 0; i < kSprites; ++i)
      draw.AddImage(sprites[static_cast<size_t>(i)].get(), 0, positions[static_cast<size_t>(i)].first,
                    positions[static_cast<size_t>(i)].second, 0, 0, kSpriteSize, kSpriteSize, 1 + i,
                    0, opacity, 0, 0xFFFFFF, 2);
  }
};

}  // namespace zel
