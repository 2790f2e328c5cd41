#pragma once

// Small films made with the project's SWF writer for the player's tests.

#include <cstdint>
#include <vector>

#include "engine/movie/swf/film/SwfFilm.h"
#include "tools/SwfWriter.h"

namespace zel::swftest {

using namespace zel::swf;

// A stage of w x h pixels.
inline TRect Stage(int w, int h) { return {0, w * 20, 0, h * 20}; }

inline TShapeBuilder SolidRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgba) {
  TShapeBuilder s;
  TFill f;
  f.Colour = rgba;
  s.Fills.push_back(f);
  s.Rect(x0, y0, x1, y1, 1);
  return s;
}

inline TPlace PlaceAt(uint16_t depth, int character, int32_t tx = 0, int32_t ty = 0) {
  TPlace p;
  p.Depth = depth;
  p.CharacterId = character;
  p.HasMatrix = true;
  p.Matrix.Tx = tx;
  p.Matrix.Ty = ty;
  return p;
}

// Renders the player into w x h premultiplied words.
inline std::vector<uint32_t> Render(TSwfFilm& player, int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
  player.Render(px.data(), w, h, w * 4);
  return px;
}

inline uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

}  // namespace zel::swftest
