/*
 * Keeps the last request of each of eight font slots in a fixed table, and passes each request on
 * to the applier the drawing layer installed. Requests are stored even while no applier is set.
 * The file also turns a slot's antialias and style numbers into a factor and sixteen drawing
 * layers, and holds the fallback face.
 */
#include "engine/shell/FontSlotSeam.h"

#include "engine/shell/SystemData.h"

namespace zel {

namespace {
std::array<TFontSlotRequest, 8> requests;
TFontSlotApplier applier = nullptr;
}  // namespace

void SetFontSlotApplier(TFontSlotApplier a) { applier = a; }

void ApplyFontSlot(int slot, const std::string& name, int32_t aa, int32_t style,
                   int32_t styleColor) {
  // A slot outside 0-7 is neither stored nor passed on.
  if (slot < 0 || slot >= static_cast<int>(requests.size())) return;
  requests[static_cast<size_t>(slot)] = {true, name, aa, style, styleColor};
  if (applier) applier(slot, name, aa, style, styleColor);
}

TFontSlotRequest FontSlotRequest(int slot) {
  if (slot < 0 || slot >= static_cast<int>(requests.size())) return {};
  return requests[static_cast<size_t>(slot)];
}

void ClearFontSlotRequests() { requests.fill({}); }

// 0 gives 1 and 2 gives 4. Every other value, including 1 and negative values, gives 2.
int FontAntialiasFactor(int32_t aa) {
  switch (aa) {
    case 0:
      return 1;
    case 2:
      return 4;
    default:
      return 2;
  }
}

std::array<TFontStyleLayer, 16> FontStyleLayers(int32_t style, int32_t styleColor) {
  std::array<TFontStyleLayer, 16> layers{};
  // Layer 15 is always opaque white. Its flag stays 0, so it is not a switched-on style layer.
  layers[15].color = 0xFFFFFFFFu;
  const uint32_t rgb = static_cast<uint32_t>(styleColor) & 0xFFFFFFu;
  auto on = [&](int i, uint32_t alpha, int32_t x, int32_t y) {
    // Alpha goes in the top byte over the style colour's RGB. For example, style 2 with colour
    // 0x123456 gives layer 0 the colour 0x66123456 at offset (2,2).
    layers[static_cast<size_t>(i)] = {alpha << 24 | rgb, x, y, 0, 1};
  };
  if (style & 2) on(0, 0x66, 2, 2);
  // Bit 8 takes precedence over bit 4. Both fill layers from index 2, eight or four of them.
  if (style & 8) {
    static constexpr int32_t kOffsets[8][2] = {{-2, 0},  {2, 0},  {0, 2},  {0, -2},
                                               {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 8; ++i) on(2 + i, 0xFF, kOffsets[i][0], kOffsets[i][1]);
  } else if (style & 4) {
    static constexpr int32_t kOffsets[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    for (int i = 0; i < 4; ++i) on(2 + i, 0xFF, kOffsets[i][0], kOffsets[i][1]);
  }
  // For example, style 9 (8|1) gives weightStep 3 to layers 2-9 and to layer 15.
  if (style & 1) {
    layers[15].weightStep = 3;
    for (int i = 0; i < 15; ++i)
      if (layers[static_cast<size_t>(i)].flag) layers[static_cast<size_t>(i)].weightStep = 3;
  }
  return layers;
}

namespace {
std::string& DefaultFace() {
  static std::string face = kDefaultFontName;
  return face;
}
}  // namespace

void SetFontDefaultFace(const std::string& name) { DefaultFace() = name; }
const std::string& FontDefaultFace() { return DefaultFace(); }

}  // namespace zel
