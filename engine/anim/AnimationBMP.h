#pragma once

// Animations (".b" files and one-image animations): the object tree a load produces, the
// motion-data cache, playback by layer clocks and keyframe events, and the draw and hit passes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/anim/AnimationItemSeams.h"
#include "engine/anim/AnimationSound.h"
#include "engine/audio/WaveLoader.h"
#include "engine/shell/Cache.h"

namespace zel {

class TARGB8888CellDraw;
class TAnimationBMP;

// The keyframe record: 92 bytes in version 14 layers, its first 57 in versions 10..13.
struct AbmpKeyframe {
  static constexpr size_t kFullSize = 92;
  static constexpr size_t kShortSize = 57;

  int32_t Time = 0;
  uint8_t Kind = 0;
  uint8_t Blend = 0;
  uint8_t Image1 = 0;
  uint8_t Image2 = 0;
  int16_t SrcX = 0, SrcY = 0, SrcWidth = 0, SrcHeight = 0;
  int32_t ValueA = 0;
  int32_t ValueB = 0;
  int16_t X = 0, Y = 0;
  int16_t Width = 100, Height = 100;  // pixels, or zoom in percent
  int16_t Depth = 0;
  int16_t Rotation = 0;  // degrees
  uint32_t AddColour = 0;
  uint32_t MultiplyColour = 0xFFFFFF;
  uint8_t Alpha = 255;
  uint8_t SrcCurve = 0, SrcStrength = 100, SrcAnchor = 0;
  uint8_t PosCurve = 0, PosStrength = 100, PosAnchor = 0;
  uint8_t ColourCurve = 0;
  uint8_t Event = 0;
  std::array<uint8_t, 4> Param{};
  uint8_t Alpha2 = 255;
  uint8_t Image2Param = 0;
  uint8_t ColourStrength = 100;
  uint8_t ValueCurve = 1, ValueStrength = 100;
  uint8_t IndexCurve = 0, IndexStrength = 100;
  int16_t Src2X = 0, Src2Y = 0, Src2Width = 0, Src2Height = 0;
  std::array<uint8_t, 20> Reserved{};

  // Every field back to its default; the time is kept.
  void Reset();
  // size is kShortSize or kFullSize; a short record leaves bytes 57.. at their defaults.
  void Read(const uint8_t* data, size_t size);
  void Write(uint8_t* out, size_t size) const;
};

class TABMPBaseClass {
 public:
  TABMPBaseClass(std::string name, const TABMPBaseClass* parent)
      : Name(std::move(name)), Parent(parent) {}
  virtual ~TABMPBaseClass() = default;
  TABMPBaseClass(const TABMPBaseClass&) = delete;
  TABMPBaseClass& operator=(const TABMPBaseClass&) = delete;

  std::string FullName() const;

  std::string Name;
  const TABMPBaseClass* Parent = nullptr;
};

class TABMPLayer10 : public TABMPBaseClass {
 public:
  using TABMPBaseClass::TABMPBaseClass;

  void Reset();
  void SetKeyCount(int32_t count);
  void ShiftKeys(int32_t index, int32_t delta, bool all);
  void Assign(const TABMPLayer10& layer);
  // Index of the last keyframe not after RoundHalfAway(x); -1 before the first.
  int32_t KeyIndexAt(double x) const;
  int32_t LastTime() const { return Keys.empty() ? 0 : Keys.back().Time; }

  int32_t Version = 12;
  uint8_t LayerCombine = 0;
  std::vector<AbmpKeyframe> Keys;
};

class TABMPMotion10 : public TABMPBaseClass {
 public:
  using TABMPBaseClass::TABMPBaseClass;

  void Reset();
  TABMPLayer10* AddLayer();

  int32_t Version = 10;
  std::vector<std::unique_ptr<TABMPLayer10>> Layers;
};

class TABMPData10 : public TABMPBaseClass {
 public:
  explicit TABMPData10(std::string name);

  void Reset();
  TABMPMotion10* AddMotion();
  // Reads one motion data block (tag, size, byte-pair payload); false on any damage.
  bool ReadBlock(TStream& stream);
  // Version 7 payload: motionCount motions of 32-keyframe layers.
  bool ReadVersion7(TStream& payload, int32_t motionCount);
  int64_t KeyframeCount() const;

  // Keyframes one block may hold with its repeated layers copied: about what the largest
  // payload holds in records, so repeats cannot multiply a small file into gigabytes.
  static constexpr int64_t kMaxKeyframes = int64_t(1) << 20;

  int32_t Version = 10;
  std::string DataName = "NoName";
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Length = 0;
  int32_t LoopStart = 0;
  std::string Memo;
  std::vector<std::unique_ptr<TABMPMotion10>> Motions;

 private:
  bool ReadPayload(TStream& payload, int32_t version);
  // False when the copies would pass kMaxKeyframes.
  bool ResolveRepeatedLayers();
};

// The animation-data cache: motion data shared by every animation loaded from one file.
class TMotionDataManager : public TCache<TABMPData10> {
 protected:
  std::string NormalizeKey(std::string_view name) override;
  std::unique_ptr<TABMPData10> LoadItem(TStream* stream, int32_t size,
                                        std::string_view name) override;
  int32_t ItemSize(const TABMPData10& data) override;
};
extern std::unique_ptr<TMotionDataManager> MotionDataManager;

// Bytes of decoded 32-bit pictures one animation load may make, its nested animations' and
// movies' frames included; a load past it fails and keeps nothing.
extern int64_t AnimationPictureBudget;

class TABMPImageData10 : public TABMPBaseClass {
 public:
  TABMPImageData10(std::string name, const TABMPBaseClass* parent, TAnimationSound* sound)
      : TABMPBaseClass(std::move(name), parent), Sound(sound) {}
  ~TABMPImageData10() override;

  void Clear();
  bool LoadFromStream(TStream* stream, std::string_view name);
  TARGB8888* GetImage();
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetLength() const;
  void AssignImage(const TARGB8888* image);
  void AssignBitmap(const TBitmap* bitmap);
  void SetEffectScript(std::string_view text);
  void ApplyEffectScript();

  std::string EffectScript;
  TImageHandle Image;
  std::unique_ptr<TARGB8888> EffectImage;
  std::unique_ptr<TItemMovie> Movie;
  std::unique_ptr<TAnimationBMP> Animation;
  TAnimationSound* Sound = nullptr;
  std::string DisplayName;
  uint8_t SourceKind = 0;
  std::string SourceName;
  int32_t Version = 10;
};

class TABMPImage10 : public TABMPBaseClass {
 public:
  using TABMPBaseClass::TABMPBaseClass;
  int32_t Version = 10;
  std::vector<std::unique_ptr<TABMPImageData10>> Items;
};

class TABMPSoundData10 : public TABMPBaseClass {
 public:
  using TABMPBaseClass::TABMPBaseClass;
  bool LoadFromStream(TStream* stream, std::string_view name);

  std::string DisplayName;
  uint8_t Kind = 0;
  TWaveHandle Pcm;  // decoded through the wave cache
  std::string SourceName;
  int32_t Version = 10;
};

class TABMPSound10 : public TABMPBaseClass {
 public:
  using TABMPBaseClass::TABMPBaseClass;
  int32_t Version = 10;
  std::vector<std::unique_ptr<TABMPSoundData10>> Items;
};

// One layer at its clock.
struct LayerState {
  int32_t Kind = 0;
  int32_t Mode = 2;  // TBlendMode
  uint8_t RawBlend = 0;
  int32_t Image1 = 0, Image2 = 0;
  double SrcX = 0, SrcY = 0, SrcWidth = 0, SrcHeight = 0;
  double Src2X = 0, Src2Y = 0, Src2Width = 0, Src2Height = 0;
  double X = 0, Y = 0;
  double Width = 0, Height = 0;  // pixels, or zoom factors for kinds 4 and 7..11
  double Depth = 0;
  double Rotation = 0;  // turns
  uint32_t AddColour = 0;
  uint32_t MultiplyColour = 0xFFFFFF;
  int32_t Alpha = 255, Alpha2 = 255;
  int32_t ValueA = 0, ValueB = 0;
  int32_t SrcAnchor = 0, PosAnchor = 0;
  int32_t Event = 0;
  std::array<uint8_t, 4> Param{};
  int32_t Image2Param = 0;
};

// The layer state at clock x, interpolated between its keyframes.
LayerState InterpolateLayer(const TABMPLayer10& layer, double x);

// The transform stack of grouped layers.
class TKeyStack {
 public:
  static constexpr int kCapacity = 31;
  void Clear() { count_ = 0; }
  void Push(const LayerState& state);
  void Pop() {
    if (count_ > 0) --count_;
  }
  // Applies the top entry (when any) to state.
  void Apply(LayerState& state) const;
  int Count() const { return count_; }

 private:
  int count_ = 0;  // first: cleared every pass, the entries seldom used
  std::array<LayerState, kCapacity> entries_{};
};

// One hit area in screen coordinates.
struct TCollusionRecord {
  double X[4] = {}, Y[4] = {};
  double U[4] = {}, V[4] = {};
  TARGB8888* Image = nullptr;
  double Depth = 0;
};

class TCollusionStack {
 public:
  static constexpr int kCapacity = 32;
  void Clear();
  void Add(const TCollusionRecord& record);
  bool HitTest(double x, double y);
  int Count() const { return static_cast<int>(records_.size()); }
  const TCollusionRecord& Record(int i) const { return records_[static_cast<size_t>(i)]; }

 private:
  std::vector<TCollusionRecord> records_;
  bool dirty_ = false;
};

class TAnimationBMP : public TABMPBaseClass {
 public:
  static constexpr int kClockCount = 256;
  static constexpr int kMaxStepsPerAdvance = 10000;

  explicit TAnimationBMP(TAnimationSound* sound = nullptr);
  ~TAnimationBMP() override;

  // Loading (file format and data).
  void Reset();
  bool LoadAnimation(TStream* stream, std::string_view name);
  void BuildFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  bool ReplaceImage(int32_t index, TStream* stream, std::string_view name);
  int32_t FindMotion(std::string_view name) const;
  std::string GetMotionName(int32_t index) const;
  TABMPData10* Data() const { return data_; }
  int32_t MotionCount() const;
  TABMPMotion10* CurrentMotionData() const;

  // Playback.
  void SetMotion(int32_t index);
  void Advance(double ms, bool setMode, double x, double y, double z, double zoomX,
               double zoomY, double angle, TAnimationBMP* parent);
  void Advance(double ms, bool setMode, TAnimationBMP* parent) {
    Advance(ms, setMode, 0, 0, 0, 1, 1, 0, parent);
  }
  void SeekLayer(int32_t layer, double ms);
  void SetLayerWait(int32_t layer, double ms);
  bool IsFinished() const;
  void SyncKeyIndexes();
  int32_t GetMotion() const { return CurrentMotion; }
  int32_t GetStreamLevel() const;
  void PlaySound(int32_t channelOffset, int32_t soundIndex, int32_t startMs, bool loop,
                 int32_t volume);
  void StopSound(int32_t channelOffset);

  // Drawing and hit areas.
  void Draw(TARGB8888CellDraw* cellDraw, int32_t alpha, double x, double y, double z,
            double time, uint32_t multiplyColour, uint32_t addColour, double zoomX,
            double zoomY, double angle, int32_t blendOverride);
  void DrawAt(TARGB8888CellDraw* cellDraw, int32_t alpha, double x, double y, double z,
              uint32_t multiplyColour, uint32_t addColour) {
    Draw(cellDraw, alpha, x, y, z, -1, multiplyColour, addColour, 1, 1, 0, 0);
  }
  void SetMessageSurface(TARGB8888* image) { MessageSurface = image; }

  int32_t Version = 11;
  std::unique_ptr<TABMPImage10> Images;
  std::unique_ptr<TABMPSound10> Sounds;

  // Playing state. The per-layer tables come last, so that the fields every frame reads
  // share a few cache lines.
  int32_t CurrentMotion = 0;
  int32_t PreviousMotion = 0;
  double Speed = 1.0;
  double LevelGain = 1.0;
  TAnimationSound* Sound = nullptr;
  int32_t StreamSlot = 0;
  int32_t FirstStaticChannel = 0;
  int32_t SoundGroup = 2;
  int32_t Volume = 255;
  TARGB8888* MessageSurface = nullptr;
  bool MessageSurfaceOn = false;
  TCollusionStack HitList;

 private:
  TCacheRef<TABMPData10> dataRef_;
  std::unique_ptr<TABMPData10> ownData_;
  TABMPData10* data_ = nullptr;

 public:
  TKeyStack KeyStack;
  std::array<double, kClockCount> Clock{};
  std::array<double, kClockCount> Wait{};
  std::array<int32_t, kClockCount> PreviousKey{};

 private:
  struct PassContext;
  bool LoadAnyKind(TStream& stream, std::string_view name);
  bool LoadVersion10(TStream& stream, std::string_view name);
  bool LoadVersion7(TStream& stream, std::string_view name);
  bool LoadOneImage(TStream& stream, std::string_view name);
  void BeginLoad(std::string_view name);
  void ReleaseData();
  bool ReadImageList(TStream& stream);
  bool ReadSoundList(TStream& stream);
  void ConvertSizes();
  void ConvertAnchors();
  void SetZoomDefaults();
  void Step(double d);
  void HitPass(double x, double y, double z, double zoomX, double zoomY, double angle,
               TAnimationBMP* parent);
  void RunPass(PassContext& ctx);
  void DrawLayerQuad(PassContext& ctx, const LayerState& s, TABMPImageData10* item1,
                     TABMPImageData10* item2, TARGB8888* image1, TARGB8888* image2,
                     int32_t alpha, uint32_t add, uint32_t multiply, int32_t mode);
  void RunNested(PassContext& ctx, const LayerState& s, TABMPImageData10* item, int32_t alpha,
                 uint32_t add, uint32_t multiply);
  TABMPImageData10* ResolveItem(const PassContext& ctx, int32_t index);
};

// The one global alpha (0..255) by which "*message" and "*mesalpha" layers are multiplied.
extern int32_t MessageAlpha;
inline void SetMessageAlpha(int32_t alpha) { MessageAlpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha; }

// Test hook for the time-of-day start of event-2 layers; unset: the real time of day.
extern double (*AnimationDayFraction)();

}  // namespace zel
