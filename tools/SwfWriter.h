#pragma once

// A small SWF writer for the tests, the fuzz seeds and the demo's film: bit fields, tags and
// the handful of structures the player reads, written as the format lays them out.

#include <cstdint>
#include <string>
#include <vector>

namespace zel::swf {

using Bytes = std::vector<uint8_t>;

class TBitWriter {
 public:
  void UB(uint32_t value, int bits);
  void SB(int32_t value, int bits) { UB(static_cast<uint32_t>(value), bits); }
  void Align();
  void U8(uint8_t v);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Raw(const Bytes& b);
  void String(const std::string& s);  // with its terminating zero
  Bytes Take();
  const Bytes& Data() const { return out_; }

 private:
  Bytes out_;
  uint8_t cur_ = 0;
  int used_ = 0;
};

// The bits a signed value needs (at least 1).
int SignedBits(int32_t v);

struct TRect {
  int32_t XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};
struct TMatrix {
  double A = 1, B = 0, C = 0, D = 1;
  int32_t Tx = 0, Ty = 0;
};
struct TCxform {
  int32_t Mult[4] = {256, 256, 256, 256};
  int32_t Add[4] = {0, 0, 0, 0};
};

void WriteRect(TBitWriter& w, const TRect& r);
void WriteMatrix(TBitWriter& w, const TMatrix& m);
void WriteCxform(TBitWriter& w, const TCxform& c, bool alpha);

struct TGradientStop {
  uint8_t Ratio;
  uint32_t Colour;  // 0xRRGGBBAA
};
struct TFill {
  uint8_t Type = 0;
  uint32_t Colour = 0xFF;
  TMatrix Matrix;
  std::vector<TGradientStop> Stops;
  uint8_t Spread = 0;         // 0 pad, 1 reflect, 2 repeat
  uint8_t Interpolation = 0;  // 0 RGB, 1 linear RGB
  double Focal = 0;           // -1..1, type 0x13
  uint16_t BitmapId = 0;
};
struct TLine {
  uint16_t Width = 20;
  uint32_t Colour = 0xFF;
};

// Shape records in twips; styles are 1-based indexes (0 none).
class TShapeBuilder {
 public:
  std::vector<TFill> Fills;
  std::vector<TLine> Lines;
  void Style(int fill0, int fill1, int line);  // -1 leaves a style unchanged
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  void CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
  // A closed rectangle filled on its inside with fill 1 (clockwise in screen coordinates).
  void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int fill, int line = 0);
  // The records alone (style counts and bit widths first), ended.
  void WriteRecords(TBitWriter& w, int version) const;
  void WriteStyles(TBitWriter& w, int version) const;

 private:
  struct TRec {
    int Kind;  // 0 style/move, 1 line, 2 curve
    int Fill0, Fill1, Line;
    bool Move;
    int32_t X, Y, Cx, Cy;
  };
  std::vector<TRec> recs_;
  int32_t x_ = 0, y_ = 0;
};

class TMovieWriter {
 public:
  TMovieWriter(uint8_t version, TRect stage, double frameRate);
  // A whole tag (short or long header as the length needs; forceLong for tests).
  void Tag(uint16_t code, const Bytes& payload, bool forceLong = false);
  void ShowFrame() { Tag(1, {}); ++frames_; }
  // The film's bytes; the frame count is the number of ShowFrame tags unless given.
  Bytes Finish(bool compressed, int frameCount = -1);
  // The offsets where each tag starts in the uncompressed film (for truncation tests).
  std::vector<size_t> TagOffsets() const;

 private:
  uint8_t version_;
  TRect stage_;
  double rate_;
  Bytes tags_;
  std::vector<size_t> offsets_;
  int frames_ = 0;
};

// Tag payloads.
Bytes DefineShape(int version, uint16_t id, const TRect& bounds, const TShapeBuilder& shape);
Bytes SetBackgroundColor(uint32_t rgb);
struct TPlace {
  uint16_t Depth = 1;
  bool Move = false;
  int CharacterId = -1;
  bool HasMatrix = false;
  TMatrix Matrix;
  bool HasCxform = false;
  TCxform Cxform;
  int Ratio = -1;
  std::string Name;
  int ClipDepth = -1;
};
Bytes PlaceObject2(const TPlace& p);
Bytes RemoveObject2(uint16_t depth);
Bytes FrameLabel(const std::string& label);
Bytes DefineSprite(uint16_t id, uint16_t frames, const Bytes& tags);
// Tags for a sprite's body: the same layout as the film's tags, ending in an end tag.
class TTagList {
 public:
  void Tag(uint16_t code, const Bytes& payload);
  void ShowFrame() { Tag(1, {}); }
  Bytes Finish();

 private:
  Bytes out_;
};
// Pixels as 0xAARRGGBB (straight alpha); written premultiplied for the alpha form.
Bytes DefineBitsLossless(uint16_t id, int width, int height, const std::vector<uint32_t>& argb,
                         bool alpha);
Bytes DefineBitsJpeg2(uint16_t id, const Bytes& jpeg);
// A JPEG of the given pixels (0xRRGGBB), for the tests and the demo.
Bytes EncodeJpeg(int width, int height, const std::vector<uint32_t>& rgb, int quality);
struct TMorphFill {
  uint32_t StartColour, EndColour;
};
// A morph between two shapes with the same edges; fills are solid.
Bytes DefineMorphShape(uint16_t id, const TRect& startBounds, const TRect& endBounds,
                       const std::vector<TMorphFill>& fills, const TShapeBuilder& start,
                       const TShapeBuilder& end);
// A button: up/over/down/hit characters and actions run on release (DefineButton2).
struct TButtonRecord {
  uint8_t States;
  uint16_t CharacterId;
  uint16_t Depth;
  TMatrix Matrix;
};
Bytes DefineButton2(uint16_t id, const std::vector<TButtonRecord>& records,
                    const Bytes& releaseActions);
// The same with actions for any conditions: the two condition bytes as one word, first byte
// high (0x0800 released on the button; a key press: its code shifted left by one).
struct TButtonCondition {
  uint16_t Conditions;
  Bytes Actions;  // with their end action
};
Bytes DefineButton2(uint16_t id, const std::vector<TButtonRecord>& records,
                    const std::vector<TButtonCondition>& conditions);
Bytes DefineFont(uint16_t id, const std::vector<TShapeBuilder>& glyphs);
struct TGlyphRun {
  uint16_t FontId;
  uint32_t Colour;  // 0xRRGGBBAA
  int32_t X, Y;
  uint16_t Height;
  std::vector<std::pair<uint32_t, int32_t>> Glyphs;
};
Bytes DefineText2(uint16_t id, const TRect& bounds, const std::vector<TGlyphRun>& runs);
Bytes DefineSound(uint16_t id, uint8_t format, uint8_t rate, bool bits16, bool stereo,
                  uint32_t samples, const Bytes& data);
Bytes StartSound(uint16_t id);
// A StartSound with its sound info; a field below 0 (or an empty envelope) is left out.
struct TEnvelopePoint {
  uint32_t Pos44;
  uint16_t Left, Right;
};
struct TSoundInfo {
  bool Stop = false, NoMultiple = false;
  int64_t InPoint = -1, OutPoint = -1;
  int32_t Loops = -1;
  std::vector<TEnvelopePoint> Envelope;
};
Bytes StartSound(uint16_t id, const TSoundInfo& info);
// The format's ADPCM of 16-bit samples (interleaved when stereo), codes of 2 to 5 bits, in
// packets of 4096 samples per channel.
Bytes EncodeAdpcm(const std::vector<int16_t>& samples, bool stereo, int bits);
Bytes SoundStreamHead(uint8_t format, uint8_t rate, bool bits16, bool stereo,
                      uint16_t samplesPerBlock);

// Actions.
class TActions {
 public:
  TActions& Stop() { return Op(0x07); }
  TActions& Play() { return Op(0x06); }
  TActions& NextFrame() { return Op(0x04); }
  TActions& PrevFrame() { return Op(0x05); }
  TActions& GotoFrame(uint16_t frame);
  TActions& GotoLabel(const std::string& label);
  TActions& GetUrl(const std::string& url, const std::string& target);
  TActions& SetTarget(const std::string& target);
  TActions& PushString(const std::string& s);
  TActions& PushNumber(double v);
  TActions& PushConstant(uint8_t index);
  TActions& ConstantPool(const std::vector<std::string>& strings);
  TActions& Op(uint8_t code);
  TActions& OpWith(uint8_t code, const Bytes& payload);
  TActions& Jump(int16_t offset);
  TActions& If(int16_t offset);
  TActions& GetUrl2(uint8_t flags);
  TActions& GotoFrame2(bool play);
  // The action list ended with its end action.
  Bytes Finish() const;
  Bytes DoAction() const { return Finish(); }
  size_t Size() const { return out_.size(); }

 private:
  Bytes out_;
};

// A PlaceObject2 whose sprite has event actions, laid out as films of version 6 and later
// have them (event bits as 32-bit words, first byte lowest).
struct TClipEvent {
  uint32_t Events;
  Bytes Actions;  // with their end action
};
Bytes PlaceObject2Events(const TPlace& p, const std::vector<TClipEvent>& events);
// DoInitAction: actions run once for the sprite, before the first frame that holds them.
Bytes DoInitAction(uint16_t spriteId, const Bytes& actions);

}  // namespace zel::swf
