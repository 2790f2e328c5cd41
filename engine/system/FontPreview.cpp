/*
 * Supplies the font dialogs' sample text, their face list and its selection, and draws the preview
 * picture. FontFaceChoices and FontFaceIndex read the same slot's choice list and font name in
 * CurrentSystemData, and the index points into the list the first returns. DrawFontPreview draws
 * each two-byte character with the slot's font into a transparent text bitmap, then blends that
 * over an opaque background by the text's alpha.
 */
#include "engine/system/FontPreview.h"

#include <algorithm>

#include "base/TextRoutines.h"
#include "engine/shell/SystemData.h"
#include "engine/text/ARGB8888Font.h"
#include "platform/FormTexts.h"

namespace zel {

std::string FontSampleText() { return BuiltInTextUtf8("０１あい亜永翳麒―「」"); }

std::vector<std::string> FontFaceChoices(int32_t slot) {
  const TSystemData& d = CurrentSystemData;
  // The slot is kept within 0..kFontSlotCount-1.
  const size_t i = static_cast<size_t>(std::clamp(slot, 0, kFontSlotCount - 1));
  const TStringList& choices = d.FontChoiceList[i];
  if (choices.Count() == 0) return {ChooseFontSlotName(d, static_cast<int>(i))};
  return choices.Lines();
}

int32_t FontFaceIndex(const std::vector<std::string>& faces, int32_t slot) {
  const TSystemData& d = CurrentSystemData;
  const size_t i = static_cast<size_t>(std::clamp(slot, 0, kFontSlotCount - 1));
  // With an empty choice list, the single offered face is the one in use, so it is selected.
  if (d.FontChoiceList[i].Count() == 0) return faces.empty() ? -1 : 0;
  int32_t chosen = -1;
  for (size_t k = 0; k < faces.size(); ++k)
    if (CompareNames(faces[k], d.FontName[i]) == 0) chosen = static_cast<int32_t>(k);
  return chosen;
}

uint32_t GreyRampLevel(int32_t k, int32_t count) {
  if (count <= 1) return 0;
  // With count 5, k = 0, 2 and 4 give 0, 127 and 255.
  return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{k} * 255 / (count - 1), 0, 255));
}

TBitmap DrawFontPreview(int32_t width, int32_t height, int32_t slot, const std::string& sample,
                        int32_t cellWidth, int32_t cellHeight, uint32_t textColour,
                        uint32_t backgroundColour) {
  width = std::clamp(width, 1, 4096);
  height = std::clamp(height, 1, 4096);
  cellWidth = std::clamp(cellWidth, 1, 256);
  cellHeight = std::clamp(cellHeight, 1, 256);
  TBitmap back(width, height);
  TBitmap text(width, height);
  std::fill(back.Pixels(), back.Pixels() + size_t(width) * height, backgroundColour | 0xFF000000u);
  // The text layer starts at alpha 0, so pixels no glyph touches are skipped in the blend.
  std::fill(text.Pixels(), text.Pixels() + size_t(width) * height, 0x00888888u);

  // The sample is read two bytes per character, so a trailing odd byte is dropped.
  const int32_t count = static_cast<int32_t>(sample.size() / 2);
  const int32_t y = (height - cellHeight) / 2;
  const TARGB8888Font& font = FontSlot(std::clamp(slot, 0, 7));
  for (int32_t k = 0; k < count; ++k) {
    const int64_t x = 10 + int64_t{k} * cellWidth;
    // Drawing stops at the first character that starts past the right edge.
    if (x >= width) break;
    uint32_t colour = textColour | 0xFF000000u;
    if (textColour == kGreyRampColour) {
      const uint32_t g = GreyRampLevel(k, count);
      // The ramp replaces the text colour with a grey of equal red, green and blue.
      colour = 0xFF000000u | g << 16 | g << 8 | g;
    }
    font.DrawChars(text, static_cast<int32_t>(x), y, sample.substr(size_t(k) * 2, 2), colour,
                   cellWidth, cellHeight, false);
  }
  // The text picture over the background by its alpha.
  uint32_t* b = back.Pixels();
  const uint32_t* t = text.Pixels();
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
    const uint32_t a = t[i] >> 24;
    if (a == 0) continue;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t s = (t[i] >> shift) & 0xFF, d = (b[i] >> shift) & 0xFF;
      // Each channel is blended with rounding: a = 128, s = 255 and d = 0 give (32640 + 127) / 255
      // = 128.
      out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    b[i] = out;
  }
  return back;
}

}  // namespace zel
