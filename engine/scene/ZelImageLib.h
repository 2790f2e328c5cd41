#pragma once

// The scene image object: one animation placed on the screen with a position, depth, zoom and
// alpha that move by eased tweens, shown/enabled, reacting to the mouse through named motions,
// hit-tested, and saved whole into save games. Text windows and buttons derive from it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "engine/anim/AnimationBMP.h"

namespace zel {

class TSound;
class TARGB8888CellDraw;

// The saved state of an image, field by field (little-endian, 4776 bytes).
struct ImageStateBlock {
  static constexpr size_t kSize = 4776;
  static constexpr size_t kLongName = 127;
  static constexpr size_t kShortName = 63;

  uint8_t Visible = 0;
  uint8_t Enabled = 0;
  int32_t Volume = 255;
  int32_t Motion = 0;
  int32_t X = 0, Y = 0, Z = 0, Alpha = 255;
  int32_t StreamSlot = 0, FirstChannel = 0;
  std::string MainName, ReplaceName0;
  int32_t HitX1 = 0, HitY1 = 0, HitX2 = 0, HitY2 = 0;
  int32_t MouseX = -10000, MouseY = -10000;
  int32_t ShowX1 = 0, ShowY1 = 0, ShowX2 = 0, ShowY2 = 0;
  int32_t StartX = 0, StartY = 0, StartZ = 0;
  int32_t TargetX = 0, TargetY = 0, TargetZ = 0;
  int32_t MoveRemain = 0, MoveDuration = 0;
  int32_t AlphaStart = 255, AlphaTarget = 255, AlphaRemain = 0, AlphaDuration = 0;
  uint8_t Curve = 1;
  std::array<int32_t, 4> UserInts{};
  std::array<std::string, 4> UserStrings;
  int32_t AlignH = 0, AlignV = 0;
  uint32_t HitMask = 255, DrawMask = 255;
  int32_t CursorX = 0, CursorY = 0;
  int32_t ReportedMotion = 0;
  uint8_t Tmp = 0;
  std::array<std::string, 3> ReplaceNames13;
  std::array<uint8_t, 8> Embedded{};
  int32_t Speed = 100;
  uint8_t SoundSync = 0;
  int32_t SyncLoop = 0, SyncStart = 0;
  int32_t LevelGain = 100;
  uint8_t BlocksLower = 0;
  int32_t Tab = 0;
  int32_t SoundGroup = 2;  // stored plus 1
  int32_t CurveStrength = 100;
  int32_t ZoomX = 2000, ZoomXStart = 2000, ZoomXTarget = 2000;
  int32_t ZoomY = 2000, ZoomYStart = 2000, ZoomYTarget = 2000;
  int32_t Rotation = 0, RotationStart = 0, RotationTarget = 0;
  std::array<std::string, 3> ReplaceNames46;
  // Written only when the state is saved: kept out of the way of the fields each frame reads.
  std::array<int32_t, 256> Clocks{};
  std::array<int32_t, 256> Waits{};

  // Exactly kSize bytes, as the fields stand (no save-time transforms).
  void Write(uint8_t* out) const;
  // Reads kSize bytes; string lengths longer than their field are cut to it.
  void Read(const uint8_t* in);
  // Main name (slot 0) and replacement names 0..6 (slots 1..7).
  std::string& Name(int slot);
  const std::string& Name(int slot) const;
};

class TImageLib {
 public:
  explicit TImageLib(TSound* sound = nullptr);
  virtual ~TImageLib();
  TImageLib(const TImageLib&) = delete;
  TImageLib& operator=(const TImageLib&) = delete;

  virtual void UpdateMouseMotion(uint8_t buttons);
  virtual void Clear();
  virtual void Update(int32_t kindMask, int32_t ms);
  virtual void Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX,
                    double offsetY, double zoomX, double zoomY, double angle);
  virtual void SetMousePos(int32_t kindMask, uint8_t buttons, int32_t x, int32_t y);
  virtual void Show();
  virtual void Hide();
  virtual void Enable();
  virtual void Disable();

  // Files.
  bool LoadFiles(const std::array<std::string, 8>& names, bool force, bool fromSaved);
  bool LoadFiles(std::string_view main, bool force = false) {
    return LoadFiles({std::string(main)}, force, false);
  }
  bool LoadFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  int32_t GetWidth() const;
  int32_t GetHeight() const;

  // Placement.
  void MoveTo(int32_t x, int32_t y, int32_t z, double zoomX, double zoomY, double rotation,
              int32_t ms);
  void FadeAlpha(int32_t alpha, int32_t ms);
  void SetMoveCurve(int32_t curve, int32_t strength);
  void SetAlign(int32_t horizontal, int32_t vertical);
  int32_t GetX(int32_t edge) const;
  int32_t GetY(int32_t edge) const;
  int32_t GetZ() const { return S.TargetZ; }
  void TransformPoint(double x, double y, double offsetX, double offsetY, double zoomX,
                      double zoomY, double angle, double& outX, double& outY);
  static int32_t Tween(int32_t start, int32_t target, bool withoutShake, int32_t curve,
                       int32_t strength, int32_t p);

  // Motions.
  void PlayMotion(int32_t number, bool force);
  void PlayMotionByName(std::string_view name, bool force);
  int32_t FindMotion(std::string_view name) const;
  int32_t GetMotion() const { return S.Motion; }
  std::string GetMotionName() const;
  std::string GetMotionNameByIndex(int32_t index) const;
  bool IsEnabled() const { return S.Enabled != 0; }
  bool IsVisible() const { return S.Visible != 0; }

  // Sound and timing.
  void SetVolume(int32_t volume);
  void SetSoundChannel(int32_t channel);
  void SetStreamChannel(int32_t slot);
  void SetSoundGroup(int32_t group);
  void SetSoundSync(bool flag, int32_t start, int32_t loopLength);
  void SetLevelGain(int32_t percent);
  void SetSpeed(double speed);

  // Mouse and hits.
  void SetHitRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetHitSize(int32_t w, int32_t h) { SetHitRect(0, 0, w, h); }
  void SetShowRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetHitMask(uint32_t mask) { S.HitMask = mask; }
  void SetDrawMask(uint32_t mask) { S.DrawMask = mask; }
  void SetCursorPoint(int32_t x, int32_t y) { S.CursorX = x, S.CursorY = y; }
  bool HitTest(int32_t kindMask, int32_t x, int32_t y);
  void PollMousePos();
  void ApplyImageEffects();

  // State.
  void SaveState(TStream& stream);
  bool LoadState(TStream& stream);
  // Reads past a saved state as LoadState does, loading and decoding nothing: true exactly when
  // LoadState would read it.
  static bool SkipState(TStream& stream);

  // Events.
  std::function<void(TImageLib&)> OnMotionChange;
  std::function<bool(int32_t kindMask, int32_t x, int32_t y)> OnHitTest;
  std::function<void(int32_t& x, int32_t& y)> OnGetMousePos;

  TAnimationBMP& Animation() { return *animation_; }
  const TAnimationBMP& Animation() const { return *animation_; }
  TSound* Sound() const { return sound_; }

  ImageStateBlock S;
  std::array<std::string, 16> Effects;
  // Copies of "$$$" in-memory pictures by slot, so that they survive a save.
  std::array<std::unique_ptr<TMemoryStream>, 8> EmbeddedStreams;
  std::array<std::string, 8> EmbeddedNames;

  // Names beginning with "$$$" are loaded under a fresh prefix so they never share a cache
  // entry; the prefix comes from a generator of its own, never the game's random table.
  static uint32_t NextPrivateNumber();

 private:
  void ClearLoaded(bool dropEmbedded);
  void ApplyToAnimation();
  void PlayCandidate(std::string_view candidate);

  TSound* sound_;
  std::unique_ptr<TAnimationSound> soundAdapter_;
  std::unique_ptr<TAnimationBMP> animation_;
  double cachedAngle_ = 0.0, cachedSin_ = 0.0, cachedCos_ = 1.0;
};

}  // namespace zel
