#pragma once

// The SWF writer's picture tags of Flash 6-8 films: fonts with their layout, text fields,
// PlaceObject3 effects, PNG and GIF pictures inside JPEG tags, second-version morphs and the
// button tags around DefineButton2.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/SwfWriter.h"

namespace zel::swf {

// A font for DefineFont2 (code 48, em square 1024) or DefineFont3 (code 75, em square 20480).
struct TKerning {
  uint16_t Code1, Code2;
  int16_t Adjust;
};
struct TFontDef {
  std::string Name;
  bool Bold = false, Italic = false;
  std::vector<TShapeBuilder> Glyphs;  // fill 1 on the glyph's inside
  std::vector<uint16_t> Codes;
  bool HasLayout = true;
  uint16_t Ascent = 0, Descent = 0;
  int16_t Leading = 0;
  std::vector<int16_t> Advances;
  std::vector<TKerning> Kerning;
};
Bytes DefineFont23(uint16_t id, const TFontDef& font, bool version3);
// Two zones per glyph (left/bottom and width/height as half floats), both masks set.
Bytes DefineFontAlignZones(uint16_t fontId, size_t glyphs);
Bytes DefineFontName(uint16_t fontId, const std::string& name, const std::string& copyright);
// DefineFontInfo (code 13, wide codes) or DefineFontInfo2 (code 62).
Bytes DefineFontInfo(uint16_t fontId, const std::string& name, const std::vector<uint16_t>& codes,
                     bool version2);

struct TEditText {
  TRect Bounds;
  bool WordWrap = false, Multiline = false, Password = false, ReadOnly = true;
  bool AutoSize = false, NoSelect = false, Border = false, Html = false, UseOutlines = true;
  int FontId = -1;  // -1: no font
  uint16_t FontHeight = 240;
  bool HasColour = true;
  uint32_t Colour = 0x000000FF;  // 0xRRGGBBAA
  int MaxLength = -1;
  bool HasLayout = false;
  uint8_t Align = 0;  // 0 left, 1 right, 2 centre, 3 justify
  uint16_t LeftMargin = 0, RightMargin = 0, Indent = 0;
  int16_t Leading = 0;
  std::string Variable;
  bool HasText = false;
  std::string Text;
};
Bytes DefineEditText(uint16_t id, const TEditText& t);

// Filters of PlaceObject3 and DefineButton2 records, written as the format lays them out.
struct TFilter {
  enum TKind : uint8_t {
    DropShadow = 0, Blur = 1, Glow = 2, Bevel = 3, GradientGlow = 4, Convolution = 5,
    ColourMatrix = 6, GradientBevel = 7
  } Kind = Blur;
  uint32_t Colour = 0x000000FF, Highlight = 0xFFFFFFFF;  // 0xRRGGBBAA
  double BlurX = 4, BlurY = 4, Angle = 0, Distance = 0, Strength = 1;
  bool Inner = false, Knockout = false, CompositeSource = true, OnTop = false;
  uint8_t Passes = 1;
  std::vector<TGradientStop> Stops;  // gradient glow and bevel
  uint8_t MatrixX = 3, MatrixY = 3;
  float Divisor = 1, Bias = 0;
  std::vector<float> Matrix;  // convolution (x * y) or colour matrix (20)
  uint32_t DefaultColour = 0;
  bool Clamp = true, PreserveAlpha = false;
};
void WriteFilters(TBitWriter& w, const std::vector<TFilter>& filters);

struct TPlace3 : TPlace {
  std::vector<TFilter> Filters;
  int BlendMode = -1;  // 0..14
  bool CacheAsBitmap = false;
};
Bytes PlaceObject3(const TPlace3& p);

// Pictures: PNG of straight-alpha 0xAARRGGBB pixels; GIF of palette indexes (a transparent
// index below 0 for none).
Bytes EncodePng(int width, int height, const std::vector<uint32_t>& argb);
Bytes EncodeGif(int width, int height, const std::vector<uint8_t>& indexes,
                const std::vector<uint32_t>& paletteRgb, int transparent);
// DefineBitsJPEG3 (code 35) or JPEG4 (code 90, with its deblocking value): the picture's data
// and its alpha plane (one byte a pixel, compressed here; empty for none).
Bytes DefineBitsJpeg3(uint16_t id, const Bytes& image, const Bytes& alpha);
Bytes DefineBitsJpeg4(uint16_t id, double deblock, const Bytes& image, const Bytes& alpha);

// DefineMorphShape2 with solid fills and line styles of the second form.
struct TMorphLine {
  uint16_t StartWidth, EndWidth;
  uint32_t StartColour, EndColour;
};
Bytes DefineMorphShape2(uint16_t id, const TRect& startBounds, const TRect& endBounds,
                        const std::vector<TMorphFill>& fills, const std::vector<TMorphLine>& lines,
                        const TShapeBuilder& start, const TShapeBuilder& end);

// DefineButton2 records with colour transforms, filters and blend modes.
struct TButtonRecord2 {
  uint8_t States;
  uint16_t CharacterId;
  uint16_t Depth;
  TMatrix Matrix;
  TCxform Cxform;
  std::vector<TFilter> Filters;
  int BlendMode = -1;
};
Bytes DefineButton2Ex(uint16_t id, const std::vector<TButtonRecord2>& records,
                      const Bytes& releaseActions);
// DefineButton (code 7): records and actions run on release.
Bytes DefineButton1(uint16_t id, const std::vector<TButtonRecord>& records, const Bytes& actions);
Bytes DefineButtonCxform(uint16_t buttonId, const TCxform& cxform);
// The four transitions' sounds: over to up, up to over, over to down, down to over (0 none).
Bytes DefineButtonSound(uint16_t buttonId, const uint16_t sounds[4]);
Bytes DefineScalingGrid(uint16_t id, const TRect& splitter);

}  // namespace zel::swf
