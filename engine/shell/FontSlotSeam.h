#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zel {

// What the settings ask of one of the eight font slots. The drawing layer turns it into a
// bitmap font ("system\font\" + name + ".of") or a system font through the applier it installs;
// the last request of each slot is also kept.
struct TFontSlotRequest {
  bool requested = false;
  std::string name;
  int32_t aa = 0;
  int32_t style = 0;
  int32_t styleColor = 0;
};

void ApplyFontSlot(int slot, const std::string& name, int32_t aa, int32_t style,
                   int32_t styleColor);
using TFontSlotApplier = void (*)(int32_t slot, const std::string& name, int32_t aa,
                                  int32_t style, int32_t styleColor);
void SetFontSlotApplier(TFontSlotApplier applier);
// The last request of a slot (0-7); a slot never asked for, or any other number, gives an empty
// request.
TFontSlotRequest FontSlotRequest(int slot);
void ClearFontSlotRequests();

// The face a font slot falls back to ("DefaultFont" of the game settings; "ＭＳ ゴシック" until
// they are read).
void SetFontDefaultFace(const std::string& name);
const std::string& FontDefaultFace();

// The system-font antialias factor of a "Font[%d].AA" value: 1, 2 or 4.
int FontAntialiasFactor(int32_t aa);

// One style layer of a system font; layers are drawn in number order, 15 is the glyph itself.
struct TFontStyleLayer {
  uint32_t color = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t weightStep = 0;
  uint8_t flag = 0;  // 1: switched on, keeps its own colour; only its alpha follows the text
};
// The 16 layers of a "Font[%d].Style" and "Font[%d].StyleColor".
std::array<TFontStyleLayer, 16> FontStyleLayers(int32_t style, int32_t styleColor);

}  // namespace zel
