// Playback of an animation: layer clocks and waits, keyframe events, sound hooks and the
// interpolated layer state.

#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/Codecs.h"
#include "base/Numbers.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/shell/MathTables.h"

namespace zel {

namespace {

double RealDayFraction() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return seconds / 86400.0;
}

}  // namespace

double (*AnimationDayFraction)() = RealDayFraction;

// ---------------------------------------------------------------------------------------------
// Clocks and events

void TAnimationBMP::SetMotion(int32_t index) {
  // An out-of-range index is ignored, so the current motion and its clocks stay as they were.
  if (index < 0 || index >= MotionCount()) return;
  CurrentMotion = index;
  // Setting -1 makes CurrentMotion differ from PreviousMotion on the next Step, so every layer's
  // current key runs its entry events even when its index matches PreviousKey.
  PreviousMotion = -1;
  const TABMPMotion10& motion = *data_->Motions[static_cast<size_t>(index)];
  // Only the first kClockCount layers get clocks. Clocks past the layer count keep their old
  // values.
  const size_t n = std::min<size_t>(motion.Layers.size(), kClockCount);
  for (size_t i = 0; i < n; ++i) {
    Clock[i] = 0;
    Wait[i] = 0;
    for (const AbmpKeyframe& k : motion.Layers[i]->Keys)
      if (k.Event == 2) {
        // A layer holding any event-2 keyframe starts its clock at the value the
        // AnimationDayFraction hook returns; with the hook null it starts at 0.
        Clock[i] = AnimationDayFraction ? AnimationDayFraction() : 0;
        break;
      }
  }
}

void TAnimationBMP::SeekLayer(int32_t layer, double ms) {
  // A negative or too-large layer seeks every clock, including those with no layer, and clears
  // every wait.
  if (layer < 0 || layer >= kClockCount) {
    Clock.fill(ms);
    Wait.fill(0);
    return;
  }
  Clock[static_cast<size_t>(layer)] = ms;
  Wait[static_cast<size_t>(layer)] = 0;
}

void TAnimationBMP::SetLayerWait(int32_t layer, double ms) {
  // An out-of-range layer sets every wait and leaves the clocks alone.
  if (layer < 0 || layer >= kClockCount) {
    Wait.fill(ms);
    return;
  }
  Wait[static_cast<size_t>(layer)] = ms;
}

bool TAnimationBMP::IsFinished() const {
  const TABMPMotion10* motion = CurrentMotionData();
  // With no current motion, or a motion with no layers, this counts as finished.
  if (!motion) return true;
  const size_t n = std::min<size_t>(motion->Layers.size(), kClockCount);
  for (size_t i = 0; i < n; ++i)
    if (Clock[i] < motion->Layers[i]->LastTime()) return false;
  return true;
}

void TAnimationBMP::SyncKeyIndexes() {
  // Marks the motion as seen and records each layer's current key, so the next Step treats those
  // keys as already entered and skips their entry events.
  PreviousMotion = CurrentMotion;
  const TABMPMotion10* motion = CurrentMotionData();
  if (!motion) return;
  const size_t n = std::min<size_t>(motion->Layers.size(), kClockCount);
  for (size_t i = 0; i < n; ++i) PreviousKey[i] = motion->Layers[i]->KeyIndexAt(Clock[i]);
}

int32_t TAnimationBMP::GetStreamLevel() const {
  if (!Sound) return 0;
  // Level 0..1 times LevelGain, scaled to 0..255 and rounded half away from zero. For example,
  // level 0.5 with gain 1 gives 127.5, which rounds to 128.
  return static_cast<int32_t>(RoundHalfAway(Sound->GetStreamLevel(StreamSlot) * LevelGain * 255));
}

void TAnimationBMP::PlaySound(int32_t channelOffset, int32_t soundIndex, int32_t startMs,
                              bool loop, int32_t volume) {
  if (!Sound || soundIndex < 0 || soundIndex >= static_cast<int32_t>(Sounds->Items.size()))
    return;
  // The offset is relative to FirstStaticChannel. It is summed in 64 bits so the range check sees
  // the true sum before the cast.
  const int64_t channel = int64_t{channelOffset} + FirstStaticChannel;
  if (channel < 0 || channel >= Sound->StaticChannelCount()) return;
  TABMPSoundData10& item = *Sounds->Items[static_cast<size_t>(soundIndex)];
  if (!item.Pcm) return;
  const int32_t ch = static_cast<int32_t>(channel);
  // A failed load drops the request silently, as do a missing sound object, a bad index and an
  // item without PCM.
  if (!Sound->LoadStatic(ch, *item.Pcm.Get(), Name + item.DisplayName, SoundGroup)) return;
  // Integer scaling by Volume/255 truncates. For example, volume 255 with Volume 128 gives 128.
  Sound->SetStaticVolume(ch, volume * Volume / 255);
  Sound->PlayStatic(ch, loop, startMs);
}

void TAnimationBMP::StopSound(int32_t channelOffset) {
  if (!Sound) return;
  const int64_t channel = int64_t{channelOffset} + FirstStaticChannel;
  if (channel < 0 || channel >= Sound->StaticChannelCount()) return;
  Sound->StopStatic(static_cast<int32_t>(channel));
}

void TAnimationBMP::Step(double d) {
  TABMPMotion10* motion = CurrentMotionData();
  if (!motion) {
    PreviousMotion = CurrentMotion;
    return;
  }
  const size_t layerCount = std::min<size_t>(motion->Layers.size(), kClockCount);
  for (size_t i = 0; i < layerCount; ++i) {
    const double last = motion->Layers[i]->LastTime();
    // A layer at or past its end neither advances nor uses up its wait. The wait is used up first:
    // wait 30 with d 50 gives w -20, so the clock moves 20. Wait 80 with d 50 leaves a wait of 30
    // and the clock unchanged.
    if (last > Clock[i]) {
      const double w = Wait[i] - d;
      if (w > 0) {
        Wait[i] = w;
      } else {
        Clock[i] -= w;
        Wait[i] = 0;
      }
    }
    if (Clock[i] >= last) Clock[i] = last;
  }

  bool switched = false;
  // Stops after an event 5 switch, so later layers are not examined in this Step.
  for (size_t j = 0; j < layerCount && !switched; ++j) {
    const TABMPLayer10& layer = *motion->Layers[j];
    const int32_t count = static_cast<int32_t>(layer.Keys.size());
    const int32_t a = layer.KeyIndexAt(Clock[j]);
    if (a >= 0 && a < count) {
      const AbmpKeyframe& key = layer.Keys[static_cast<size_t>(a)];
      // c is how far the clock is past the start of key a; jumps and switches carry it over.
      const double c = Clock[j] - key.Time;
      const auto target = [&](uint8_t p) -> const AbmpKeyframe& {
        return layer.Keys[std::min<size_t>(p, static_cast<size_t>(count - 1))];
      };
      const auto jump = [&](uint8_t p) {
        const size_t to = std::min<size_t>(p, static_cast<size_t>(count - 1));
        // Jumping to its own key drops c and returns to the key's start. Otherwise the clock lands
        // at the target's time plus c. For example, key a at 100, clock 130 and target at 400 give
        // 430.
        Clock[j] = to == static_cast<size_t>(a) ? key.Time : target(p).Time + c;
      };
      switch (key.Event) {
        // Events 1, 4 and 7 are checked on every Step while the key is current, not only on entry.
        // For event 4, a Param[1] of 0 means threshold 32.
        case 1:
          jump(key.Param[0]);
          break;
        case 4: {
          const int32_t threshold = key.Param[1] == 0 ? 32 : key.Param[1];
          if (GetStreamLevel() > threshold) jump(key.Param[0]);
          break;
        }
        case 7:
          // Puts every layer at its last time, which makes IsFinished true.
          for (size_t i = 0; i < layerCount; ++i) Clock[i] = motion->Layers[i]->LastTime();
          break;
        default:
          break;
      }
      // These events fire only on entering a key: the motion changed since the last Step, or the
      // key index differs from PreviousKey.
      if (CurrentMotion != PreviousMotion || a != PreviousKey[j]) {
        const uint8_t p1 = key.Param[0];
        switch (key.Event) {
          case 3:
            // Events 3 and 9 draw a wait from TableRandom. Events 6 and 10 set fixed waits: p1 = 3
            // gives 3000 ms or 30 ms.
            Wait[j] = TableRandom(p1 * 1000);
            break;
          case 5:
            // SetMotion resets the clocks, then c is added to all kClockCount clocks. The clocks
            // still get c even when SetMotion ignored p1.
            SetMotion(p1);
            for (double& clock : Clock) clock += c;
            switched = true;
            break;
          case 6:
            Wait[j] = p1 * 1000.0;
            break;
          case 8:
            // Param[3] is the channel offset and p1 the sound index. A nonzero Param[2] loops, and
            // Param[1] is the volume, with 0 meaning 255.
            PlaySound(key.Param[3], p1, 0, key.Param[2] != 0,
                      key.Param[1] == 0 ? 255 : key.Param[1]);
            break;
          case 9:
            Wait[j] = TableRandom(p1 * 10);
            break;
          case 10:
            Wait[j] = p1 * 10.0;
            break;
          case 11:
            StopSound(p1);
            break;
          case 12:
            // Sets every clock to p1 seconds plus c: p1 2 with c 15 gives 2015.
            for (size_t i = 0; i < kClockCount; ++i) {
              Clock[i] = p1 * 1000.0 + c;
              Wait[i] = 0;
            }
            break;
          case 13: {
            // Copies this layer's clock to all clocks and clears every wait.
            const double own = Clock[j];
            Clock.fill(own);
            Wait.fill(0);
            break;
          }
          default:
            break;
        }
        // Leaves the layer loop at once, so this layer's PreviousKey is not updated.
        if (switched) break;
      }
    }
    PreviousKey[j] = a;
  }

  // Event 5 may have switched the motion: clamp against the layers now current.
  if (TABMPMotion10* now = CurrentMotionData()) {
    const size_t n = std::min<size_t>(now->Layers.size(), kClockCount);
    for (size_t i = 0; i < n; ++i) {
      const double last = now->Layers[i]->LastTime();
      if (Clock[i] > last) Clock[i] = last;
    }
  }
  // Overwrites the -1 SetMotion stored, so after this Step the motion counts as seen.
  PreviousMotion = CurrentMotion;
}

void TAnimationBMP::Advance(double ms, bool setMode, double x, double y, double z, double zoomX,
                            double zoomY, double angle, TAnimationBMP* parent) {
  // Set mode seeks every clock to ms, then runs Step(0) so events at that point apply without time
  // passing.
  if (setMode) {
    Clock.fill(ms);
    Wait.fill(0);
    Step(0);
  } else {
    // Scaled time is stepped in chunks of at most 50 ms: 120 ms runs 50, 50 and 20. Time left
    // after kMaxStepsPerAdvance steps is dropped.
    double remaining = ms * Speed;
    // A frame's steps are bounded, so no speed or time handed in can stall the engine.
    for (int steps = 0; remaining > 0 && steps < kMaxStepsPerAdvance; ++steps) {
      Step(std::min(50.0, remaining));
      remaining -= 50;
    }
  }
  HitPass(x, y, z, zoomX, zoomY, angle, parent);
}

// ---------------------------------------------------------------------------------------------
// Interpolation

namespace {

// code's low 7 bits choose the shape, and s is the keyframe strength divided by 100.
struct Curve {
  int code;
  double s;
};

// One number from v[1] (keyframe a) to v[2] (a + 1); v[0] is a - 1 and v[3] is a + 2.
double InterpolateNumber(Curve curve, double t, const double v[4], bool shake) {
  switch (curve.code & 0x7F) {
    case 1:
      return InterpolateLinear(curve.s, t, v[2], v[1]);
    case 2:
      return InterpolateBSpline(curve.s, t, v[3], v[2], v[1], v[0]);
    case 3:
      return InterpolateEaseOut(curve.s, t, v[2], v[1]);
    case 4:
      return InterpolateEaseIn(curve.s, t, v[2], v[1]);
    case 5:
      return InterpolateHermite(curve.s, 1, 1, t, v[3], v[2], v[1], v[0]);
    case 6: {
      double r = InterpolateEaseOut(curve.s, t, v[2], v[1]);
      // Shake adds a TableRandomFloat offset around zero that fades with (1 - t), reaching nothing
      // at t = 1.
      if (shake) r += (TableRandomFloat(curve.s * 40) - curve.s * 20) * (1 - t);
      return r;
    }
    default:
      return v[1];
  }
}

int32_t InterpolateByte(Curve curve, double t, const double v[4]) {
  const int code = curve.code & 0x7F;
  // Codes outside 1..6 return v[1] truncated. Other results are rounded half away from zero and
  // clamped to 0..255: 254.6 gives 255, 300 gives 255, and negatives give 0.
  if (code < 1 || code > 6) return static_cast<int32_t>(v[1]);
  const double r = InterpolateNumber(curve, t, v, true);
  if (!(r > 0)) return 0;  // NaN included
  return static_cast<int32_t>(std::min<int64_t>(RoundHalfAway(r), 255));
}

uint32_t InterpolateColour(Curve curve, double t, const uint32_t c[4]) {
  const int code = curve.code & 0x7F;
  switch (code) {
    case 1:
      // The linear blend weight is t scaled to 0..255: t 0.5 gives 127.5, which rounds to 128.
      return BlendArgb(c[1], c[2], static_cast<uint32_t>(RoundHalfAway(t * 255)));
    case 3:
    case 4: {
      // Easing reuses the byte path on a 0-to-255 ramp to get a blend weight.
      const double w[4] = {0, 0, 255, 255};
      return BlendArgb(c[1], c[2], static_cast<uint32_t>(InterpolateByte(curve, t, w)));
    }
    case 2:
    case 5: {
      uint32_t out = 0;
      // Only the three low bytes are interpolated, so the top byte of the result is always 0. Code
      // 6 falls to default and keeps c[1].
      for (int shift = 0; shift < 24; shift += 8) {
        const double v[4] = {static_cast<double>((c[0] >> shift) & 0xFF),
                             static_cast<double>((c[1] >> shift) & 0xFF),
                             static_cast<double>((c[2] >> shift) & 0xFF),
                             static_cast<double>((c[3] >> shift) & 0xFF)};
        out |= static_cast<uint32_t>(InterpolateByte(curve, t, v)) << shift;
      }
      return out;
    }
    default:
      return c[1];
  }
}

uint8_t BlendModeOf(uint8_t raw) {
  const int low = raw & 0x7F;
  // Low bits 2..8 map to 3..9; 0, 1 and 9 and above give 2. For example, 0x85 gives 6.
  return static_cast<uint8_t>(low >= 2 && low <= 8 ? low + 1 : 2);
}

}  // namespace

LayerState InterpolateLayer(const TABMPLayer10& layer, double x) {
  LayerState s;
  s.Kind = 0;
  // A non-finite time, a time before the first key or an empty layer all yield the default state
  // with Kind 0.
  if (!std::isfinite(x)) return s;
  x = std::round(x * 1000) / 1000;
  const int32_t a = layer.KeyIndexAt(x);
  const int32_t n = static_cast<int32_t>(layer.Keys.size());
  if (a < 0 || n == 0) return s;
  // Neighbour indexes are clamped, so end keys repeat: at a = 0, k[0] is key 0.
  const auto at = [&](int32_t i) -> const AbmpKeyframe& {
    return layer.Keys[static_cast<size_t>(std::clamp(i, 0, n - 1))];
  };
  const AbmpKeyframe* k[4] = {&at(a - 1), &at(a), &at(a + 1), &at(a + 2)};
  const AbmpKeyframe& key = *k[1];
  const double span = static_cast<double>(k[2]->Time) - k[1]->Time;
  // A zero span, as on the last key, holds key a with t = 0. Keys at 100 and 300 with x 150 give t
  // 0.25.
  double t = span == 0 ? 0 : (x - k[1]->Time) / span;
  t = std::clamp(t, 0.0, 1.0);

  // Discrete fields come from key a unchanged. Each group below uses key a's curve and strength.
  s.Kind = key.Kind;
  s.RawBlend = key.Blend;
  s.Mode = BlendModeOf(key.Blend);
  s.SrcAnchor = key.SrcAnchor;
  s.PosAnchor = key.PosAnchor;
  s.Event = key.Event;
  s.Param = key.Param;
  s.Image2Param = key.Image2Param;

  const auto values = [&](auto field, double out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<double>(field(*k[i]));
  };
  double v[4];
  const Curve index{key.IndexCurve, key.IndexStrength / 100.0};
  values([](const AbmpKeyframe& f) { return f.Image1; }, v);
  s.Image1 = InterpolateByte(index, t, v);
  values([](const AbmpKeyframe& f) { return f.Image2; }, v);
  s.Image2 = InterpolateByte(index, t, v);

  const Curve colour{key.ColourCurve, key.ColourStrength / 100.0};
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = k[i]->AddColour;
  s.AddColour = InterpolateColour(colour, t, c);
  for (int i = 0; i < 4; ++i) c[i] = k[i]->MultiplyColour;
  s.MultiplyColour = InterpolateColour(colour, t, c);
  values([](const AbmpKeyframe& f) { return f.Alpha; }, v);
  s.Alpha = InterpolateByte(colour, t, v);
  values([](const AbmpKeyframe& f) { return f.Alpha2; }, v);
  s.Alpha2 = InterpolateByte(colour, t, v);

  const Curve pos{key.PosCurve, key.PosStrength / 100.0};
  values([](const AbmpKeyframe& f) { return f.X; }, v);
  s.X = InterpolateNumber(pos, t, v, true);
  values([](const AbmpKeyframe& f) { return f.Y; }, v);
  s.Y = InterpolateNumber(pos, t, v, true);
  // Kinds 4 and 7..11 take width and height in hundredths, and shake is off for them. Depth and
  // rotation never shake, and rotation is in turns.
  const bool zoom = s.Kind == 4 || (s.Kind >= 7 && s.Kind <= 11);
  const double scale = zoom ? 100.0 : 1.0;
  values([scale](const AbmpKeyframe& f) { return f.Width / scale; }, v);
  s.Width = InterpolateNumber(pos, t, v, !zoom);
  values([scale](const AbmpKeyframe& f) { return f.Height / scale; }, v);
  s.Height = InterpolateNumber(pos, t, v, !zoom);
  values([](const AbmpKeyframe& f) { return f.Depth; }, v);
  s.Depth = InterpolateNumber(pos, t, v, false);
  values([](const AbmpKeyframe& f) { return f.Rotation / 360.0; }, v);
  s.Rotation = InterpolateNumber(pos, t, v, false);

  const Curve src{key.SrcCurve, key.SrcStrength / 100.0};
  values([](const AbmpKeyframe& f) { return f.SrcX; }, v);
  s.SrcX = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.SrcY; }, v);
  s.SrcY = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.SrcWidth; }, v);
  s.SrcWidth = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.SrcHeight; }, v);
  s.SrcHeight = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.Src2X; }, v);
  s.Src2X = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.Src2Y; }, v);
  s.Src2Y = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.Src2Width; }, v);
  s.Src2Width = InterpolateNumber(src, t, v, true);
  values([](const AbmpKeyframe& f) { return f.Src2Height; }, v);
  s.Src2Height = InterpolateNumber(src, t, v, true);

  const Curve value{key.ValueCurve, key.ValueStrength / 100.0};
  const auto rounded = [](double r) {
    // Non-finite results become 0, and the rest are clamped into the int32 range before the cast.
    return static_cast<int32_t>(std::clamp<double>(RoundHalfAway(std::isfinite(r) ? r : 0),
                                                   INT32_MIN, INT32_MAX));
  };
  values([](const AbmpKeyframe& f) { return f.ValueA; }, v);
  s.ValueA = rounded(InterpolateNumber(value, t, v, true));
  values([](const AbmpKeyframe& f) { return f.ValueB; }, v);
  s.ValueB = rounded(InterpolateNumber(value, t, v, true));
  return s;
}

}  // namespace zel
