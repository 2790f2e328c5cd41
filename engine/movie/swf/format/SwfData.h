#pragma once

// What the SWF reader makes of a film: the header, the dictionary of characters and the
// control tags of every timeline, frame by frame. Coordinates stay in twips (1/20 pixel).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/movie/swf/format/SwfFilterData.h"

namespace zel {

struct TSwfRect {
  int32_t XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};

// x' = a x + c y + tx; y' = b x + d y + ty (tx, ty in twips).
struct TSwfMatrix {
  double A = 1, B = 0, C = 0, D = 1, Tx = 0, Ty = 0;
  TSwfMatrix operator*(const TSwfMatrix& inner) const;  // this after inner
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = A * x + C * y + Tx;
    oy = B * x + D * y + Ty;
  }
  bool Invert(TSwfMatrix& out) const;
};

// Colour transform: channel' = channel * mult / 256 + add, clamped to 0..255.
struct TSwfCxform {
  std::array<int32_t, 4> Mult{256, 256, 256, 256};  // r g b a
  std::array<int32_t, 4> Add{0, 0, 0, 0};
  TSwfCxform operator*(const TSwfCxform& inner) const;  // this after inner
  uint32_t Apply(uint32_t rgba) const;                  // 0xRRGGBBAA
  bool Identity() const;
};

struct TSwfGradientStop {
  uint8_t Ratio = 0;
  uint32_t Colour = 0;  // 0xRRGGBBAA
};

struct TSwfFill {
  uint8_t Type = 0;  // 0 solid, 0x10 linear, 0x12 radial, 0x13 focal, 0x40..0x43 bitmap
  uint32_t Colour = 0xFF;
  TSwfMatrix Matrix;  // gradient square or bitmap pixels to shape space
  std::vector<TSwfGradientStop> Stops;
  uint8_t Spread = 0;  // 0 pad, 1 reflect, 2 repeat
  uint8_t Interpolation = 0;  // 0 RGB, 1 linear RGB
  double Focal = 0;
  uint16_t BitmapId = 0;
};

struct TSwfLine {
  uint16_t Width = 20;
  uint32_t Colour = 0xFF;
  bool HasFill = false;
  TSwfFill Fill;
};

// One edge after the style changes are resolved: a straight line or a quadratic curve.
struct TSwfEdge {
  double X0, Y0, Cx, Cy, X1, Y1;
  bool Curve;
  uint16_t Fill0, Fill1, Line;  // indexes into the shape's style tables, 0 = none
};

// A shape: all its styles in one table (new-style records append), edges indexing into it.
struct TSwfShape {
  TSwfRect Bounds;
  std::vector<TSwfFill> Fills;
  std::vector<TSwfLine> Lines;
  std::vector<TSwfEdge> Edges;
  bool WindingRule = false;
};

struct TSwfMorph {
  TSwfRect StartBounds, EndBounds;
  std::vector<TSwfFill> StartFills, EndFills;
  std::vector<TSwfLine> StartLines, EndLines;
  std::vector<TSwfEdge> StartEdges, EndEdges;  // paired one to one
};

// A bitmap as premultiplied ARGB words (cairo's ARGB32).
struct TSwfBitmap {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

struct TSwfFont {
  std::vector<TSwfShape> Glyphs;  // in the font's em square
  std::vector<uint16_t> Codes;
  std::unordered_map<uint32_t, uint32_t> IndexOf;  // glyph of a code
  double EmSquare = 1024;  // 20480 for DefineFont3
  std::string Name;
  bool Bold = false, Italic = false;
  bool HasLayout = false;
  double Ascent = 0, Descent = 0, Leading = 0;  // em units
  std::vector<int16_t> Advances;
  std::unordered_map<uint32_t, int16_t> Kerning;  // (first code << 16) | second code
};

// A text field (DefineEditText); sizes in twips.
struct TSwfEditText {
  TSwfRect Bounds;
  bool WordWrap = false, Multiline = false, Password = false, ReadOnly = false;
  bool AutoSize = false, NoSelect = false, Border = false, Html = false, UseOutlines = false;
  bool HasFont = false, HasColour = false;
  uint16_t FontId = 0, Height = 240;
  uint32_t Colour = 0x000000FF;  // 0xRRGGBBAA
  uint16_t MaxLength = 0;
  uint8_t Align = 0;  // 0 left, 1 right, 2 centre, 3 justify
  uint16_t LeftMargin = 0, RightMargin = 0;
  int32_t Indent = 0;  // signed in the tag; the actions set it wider
  int16_t Leading = 0;
  std::string Variable, Text;
};

struct TSwfGlyphRun {
  uint16_t FontId = 0;
  uint32_t Colour = 0xFF;
  double X = 0, Y = 0, Height = 0;  // twips
  std::vector<std::pair<uint32_t, int32_t>> Glyphs;  // index, advance
};

struct TSwfText {
  TSwfRect Bounds;
  TSwfMatrix Matrix;
  std::vector<TSwfGlyphRun> Runs;
};

// A level of a sound's envelope: at a position in 44 kHz samples, each side 0..32768.
struct TSwfEnvelopePoint {
  uint32_t Pos44 = 0;
  uint16_t Left = 32768, Right = 32768;
};

// How a StartSound plays its sound.
struct TSwfSoundInfo {
  bool Stop = false, NoMultiple = false;
  bool HasInPoint = false, HasOutPoint = false;
  uint32_t InPoint = 0, OutPoint = 0;  // in samples of the sound
  uint16_t Loops = 1;
  std::vector<TSwfEnvelopePoint> Envelope;
};

// The actions a placed sprite runs on its events (the event bits as the file gives them, first
// byte lowest: 0x01 load, 0x02 enter frame, 0x04 unload, 0x08 mouse move, 0x10 mouse down,
// 0x20 mouse up, 0x40 key down, 0x80 key up, 0x200 initialize, 0x400 press, 0x800 release,
// 0x1000 release outside, 0x2000 roll over, 0x4000 roll out, 0x20000 key press).
struct TSwfClipAction {
  uint32_t Events = 0;
  uint8_t Key = 0;
  std::vector<uint8_t> Actions;
};

struct TSwfButtonRecord {
  uint8_t States = 0;  // 1 up, 2 over, 4 down, 8 hit
  uint16_t CharacterId = 0;
  uint16_t Depth = 0;
  TSwfMatrix Matrix;
  TSwfCxform Cxform;
  std::vector<TSwfFilter> Filters;
  uint8_t BlendMode = 0;
};

struct TSwfButtonAction {
  uint16_t Conditions = 0;  // the condition bits, first byte high
  std::vector<uint8_t> Actions;
};

struct TSwfButton {
  std::vector<TSwfButtonRecord> Records;
  std::vector<TSwfButtonAction> Actions;
  bool TrackAsMenu = false;
  // DefineButtonCxform (first-version buttons).
  bool HasCxform = false;
  TSwfCxform Cxform;
  // DefineButtonSound: the sounds of its transitions (over to up, up to over, over to down,
  // down to over); 0 none.
  uint16_t Sounds[4] = {0, 0, 0, 0};
  TSwfSoundInfo SoundInfo[4];
};

struct TSwfSound {
  uint8_t Format = 0, Rate = 0;
  bool Bits16 = false, Stereo = false;
  uint32_t SampleCount = 0;
  std::vector<uint8_t> Data;  // as the format lays it out (MP3: seek samples, then frames)
};

// One control tag of a timeline's frame.
struct TSwfControl {
  enum Kind : uint8_t { Place, Remove, Actions, StartSound, StreamBlock } Kind = Place;
  // Place
  uint16_t Depth = 0;
  bool HasCharacter = false, Move = false, HasMatrix = false, HasCxform = false,
       HasRatio = false, HasName = false, HasClipDepth = false;
  uint16_t CharacterId = 0;
  TSwfMatrix Matrix;
  TSwfCxform Cxform;
  uint16_t Ratio = 0;
  std::string Name;
  uint16_t ClipDepth = 0;
  // Actions, or the sound block's data
  std::vector<uint8_t> Data;
  // StartSound (its sound is CharacterId)
  TSwfSoundInfo Sound;
  // Place: the sprite's event actions. InitActions (in Data): the sprite they belong to is
  // CharacterId.
  std::vector<TSwfClipAction> ClipActions;
  bool InitActions = false;
  // InitActions with no data of their own: the films of the film's import (by its index) run
  // theirs here.
  int32_t ImportIndex = -1;
  // PlaceObject3's effects
  bool HasFilters = false, HasBlendMode = false, HasCacheAsBitmap = false;
  std::vector<TSwfFilter> Filters;
  uint8_t BlendMode = 0;
  bool CacheAsBitmap = false;
};

struct TSwfFrame {
  std::vector<TSwfControl> Controls;
  std::string Label;
};

struct TSwfTimeline {
  uint16_t DeclaredFrames = 0;
  std::vector<TSwfFrame> Frames;
  // A sprite goes back to its first frame after its last only when its tags were whole: an end
  // tag after a shown frame. One cut short, or ending in a frame never shown, stays on its last
  // frame as Flash does.
  bool Loops = true;
  // The stream sound head of this timeline, when it has one.
  bool HasStream = false;
  uint8_t StreamFormat = 0, StreamRate = 0;
  bool StreamBits16 = false, StreamStereo = false;
  uint16_t StreamSamplesPerBlock = 0;
  int16_t StreamLatencySeek = 0;  // MP3 only
};

// The timeline of a clip with nothing of its own (createEmptyMovieClip's, a level or clip whose
// film is not there, the holder of a button's states): one frame with nothing on it, shared.
inline const TSwfTimeline& SwfEmptyTimeline() {
  static const TSwfTimeline empty = [] {
    TSwfTimeline t;
    t.DeclaredFrames = 1;
    t.Frames.resize(1);
    return t;
  }();
  return empty;
}

struct TSwfLoadedFilm;

struct TSwfCharacter {
  enum Kind : uint8_t { Shape, Morph, Bitmap, Font, Text, Button, Sprite, Sound, EditText, Video } Kind = Shape;
  std::shared_ptr<TSwfShape> ShapeData;
  std::shared_ptr<TSwfMorph> MorphData;
  std::shared_ptr<TSwfBitmap> BitmapData;
  std::shared_ptr<TSwfFont> FontData;
  std::shared_ptr<TSwfText> TextData;
  std::shared_ptr<TSwfButton> ButtonData;
  std::shared_ptr<TSwfTimeline> SpriteData;
  std::shared_ptr<TSwfSound> SoundData;
  std::shared_ptr<TSwfEditText> EditTextData;
  // DefineScalingGrid: the centre of a sprite or button that stretches.
  bool HasGrid = false;
  TSwfRect Grid;
  // Imported from another film: that film, whose dictionary and version its clips keep.
  std::shared_ptr<const TSwfLoadedFilm> From;
};

// ImportAssets: characters another film exports by name, taken under ids of this film.
struct TSwfImport {
  std::string Url;
  std::vector<std::pair<uint16_t, std::string>> Names;
  std::shared_ptr<const TSwfLoadedFilm> Film;  // once read
};

struct TSwfMovie {
  uint8_t Version = 0;
  bool Compressed = false;
  bool UseNetwork = false;  // its FileAttributes ask for network access rather than local files
  TSwfRect Stage;
  double FrameRate = 12;
  uint32_t Background = 0xFFFFFFFF;  // 0xRRGGBBAA
  TSwfTimeline Root;
  std::map<uint16_t, TSwfCharacter> Characters;
  // Tags read but not used by the player (counted so the README's list stays honest).
  uint32_t SkippedTags = 0;
  // Characters exported by name (for attachMovie and attachSound).
  std::map<std::string, uint16_t> Exports;
  // The film's frame (from 0) whose tags export each name: it is there once that frame is.
  std::map<std::string, uint32_t> ExportFrames;
  std::vector<TSwfImport> Imports;
};

}  // namespace zel
