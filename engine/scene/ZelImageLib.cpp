/*
 * Implements one animated picture object on screen and its save state. ImageStateBlock keeps every
 * field in a fixed little-endian layout that BlockWriter and BlockReader walk in one order.
 * TImageLib owns a TAnimationBMP and loads a main file plus up to seven replacement images, or
 * builds a filled rectangle from a "rect,..." name. MoveTo and FadeAlpha set targets, Update
 * tweens position, zoom, rotation and alpha each frame and advances the animation, and Draw maps
 * the result through the camera into the compositor. Mouse calls choose motions by name. SaveState
 * writes the block, the effect scripts and the re-encoded private pictures, and LoadState reverses
 * this before reloading the files.
 */
#include "engine/scene/ZelImageLib.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "base/Codecs.h"
#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/anim/AnimationSoundOutput.h"
#include "engine/audio/SoundLib.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// ---- Block layout helpers: fixed offsets, little-endian.

class BlockWriter {
 public:
  explicit BlockWriter(uint8_t* out) : p_(out) {}
  void U8(uint8_t v) { *p_++ = v; }
  void I32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) *p_++ = static_cast<uint8_t>(u >> (8 * i));
  }
  // The length byte is followed by a field of fixed capacity: the pointer always moves by the
  // capacity, and the unused bytes keep the caller's zeros.
  void Str(const std::string& s, size_t capacity) {
    const size_t n = std::min(s.size(), capacity);
    *p_++ = static_cast<uint8_t>(n);
    std::memcpy(p_, s.data(), n);
    p_ += capacity;
  }

 private:
  uint8_t* p_;
};

class BlockReader {
 public:
  explicit BlockReader(const uint8_t* in) : p_(in) {}
  uint8_t U8() { return *p_++; }
  int32_t I32() {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t{*p_++} << (8 * i);
    return static_cast<int32_t>(u);
  }
  std::string Str(size_t capacity) {
    const size_t n = std::min<size_t>(*p_++, capacity);  // a length past the field is cut
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += capacity;
    return s;
  }

 private:
  const uint8_t* p_;
};

int32_t Round32(double v) {
  if (!(v == v)) return 0;
  // NaN becomes 0; other values are clamped to int32 before rounding half to even.
  return static_cast<int32_t>(RoundHalfEven(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Replaces or adds the extension: "a.png" with ".bmp" gives "a.bmp", "d.v/pic" gives
// "d.v/pic.bmp", and an empty extension strips it.
std::string WithExtension(std::string_view name, std::string_view ext) {
  std::string s(name);
  const size_t dot = s.find_last_of('.');
  const size_t sep = s.find_last_of("\\/");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) s.resize(dot);
  return s + std::string(ext);
}

// A picture decoded by the name's extension; false for data its reader refuses.
bool DecodePicture(TARGB8888& picture, TStream* stream, std::string_view name) {
  try {
    return picture.LoadByExtension(stream, name);
  } catch (const std::exception&) {
    return false;
  }
}

// Names starting with "$$$" are private pictures. Their bytes are kept in EmbeddedStreams and
// carried inside saves.
bool HasPrivatePrefix(std::string_view name) { return name.rfind("$$$", 0) == 0; }

// A decimal or "$" hexadecimal 64-bit number; fallback when the text is neither.
int64_t ParseNumber(const std::string& text, int64_t fallback) {
  // Examples: "$ff" gives 255, "-5" gives -5, and "12x" or "$" give the fallback because not every
  // character was used.
  if (text.empty()) return fallback;
  try {
    size_t used = 0;
    int64_t v;
    if (text[0] == '$') {
      v = static_cast<int64_t>(std::stoull(text.substr(1), &used, 16));
      // The count includes the '$' so it can be compared with the whole text length.
      ++used;
    } else {
      v = std::stoll(text, &used, 10);
    }
    return used == text.size() ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ImageStateBlock

std::string& ImageStateBlock::Name(int slot) {
  // Slot 0 is the main file, slot 1 the first replacement, 2-4 and 5-7 the other two groups. Any
  // other slot, negative ones included, is clamped into 5..7.
  switch (slot) {
    case 0: return MainName;
    case 1: return ReplaceName0;
    case 2: case 3: case 4: return ReplaceNames13[static_cast<size_t>(slot - 2)];
    default: return ReplaceNames46[static_cast<size_t>(std::clamp(slot, 5, 7) - 5)];
  }
}
const std::string& ImageStateBlock::Name(int slot) const {
  return const_cast<ImageStateBlock*>(this)->Name(slot);
}

void ImageStateBlock::Write(uint8_t* out) const {
  // The whole block is zeroed first, so gaps left by short strings hold zeros.
  std::memset(out, 0, kSize);
  BlockWriter w(out);
  w.U8(Visible);
  w.U8(Enabled);
  w.I32(Volume);
  w.I32(Motion);
  // Read consumes the fields in exactly this order; the two must change together.
  for (int32_t v : Clocks) w.I32(v);
  for (int32_t v : Waits) w.I32(v);
  for (int32_t v : {X, Y, Z, Alpha, StreamSlot, FirstChannel}) w.I32(v);
  w.Str(MainName, kLongName);
  w.Str(ReplaceName0, kLongName);
  for (int32_t v : {HitX1, HitY1, HitX2, HitY2, MouseX, MouseY, ShowX1, ShowY1, ShowX2, ShowY2,
                    StartX, StartY, StartZ, TargetX, TargetY, TargetZ, MoveRemain, MoveDuration,
                    AlphaStart, AlphaTarget, AlphaRemain, AlphaDuration})
    w.I32(v);
  w.U8(Curve);
  for (int32_t v : UserInts) w.I32(v);
  for (const std::string& s : UserStrings) w.Str(s, kShortName);
  for (int32_t v : {AlignH, AlignV, static_cast<int32_t>(HitMask), static_cast<int32_t>(DrawMask),
                    CursorX, CursorY, ReportedMotion})
    w.I32(v);
  w.U8(Tmp);
  for (const std::string& s : ReplaceNames13) w.Str(s, kLongName);
  for (uint8_t b : Embedded) w.U8(b);
  w.I32(Speed);
  w.U8(SoundSync);
  w.I32(SyncLoop);
  w.I32(SyncStart);
  w.I32(LevelGain);
  w.U8(BlocksLower);
  w.I32(Tab);
  w.I32(SoundGroup);
  w.I32(CurveStrength);
  for (int32_t v : {ZoomX, ZoomXStart, ZoomXTarget, ZoomY, ZoomYStart, ZoomYTarget, Rotation,
                    RotationStart, RotationTarget})
    w.I32(v);
  for (const std::string& s : ReplaceNames46) w.Str(s, kLongName);
}

void ImageStateBlock::Read(const uint8_t* in) {
  BlockReader r(in);
  Visible = r.U8();
  Enabled = r.U8();
  Volume = r.I32();
  Motion = r.I32();
  for (int32_t& v : Clocks) v = r.I32();
  for (int32_t& v : Waits) v = r.I32();
  for (int32_t* v : {&X, &Y, &Z, &Alpha, &StreamSlot, &FirstChannel}) *v = r.I32();
  MainName = r.Str(kLongName);
  ReplaceName0 = r.Str(kLongName);
  for (int32_t* v : {&HitX1, &HitY1, &HitX2, &HitY2, &MouseX, &MouseY, &ShowX1, &ShowY1, &ShowX2,
                     &ShowY2, &StartX, &StartY, &StartZ, &TargetX, &TargetY, &TargetZ,
                     &MoveRemain, &MoveDuration, &AlphaStart, &AlphaTarget, &AlphaRemain,
                     &AlphaDuration})
    *v = r.I32();
  Curve = r.U8();
  for (int32_t& v : UserInts) v = r.I32();
  for (std::string& s : UserStrings) s = r.Str(kShortName);
  AlignH = r.I32();
  AlignV = r.I32();
  HitMask = static_cast<uint32_t>(r.I32());
  DrawMask = static_cast<uint32_t>(r.I32());
  CursorX = r.I32();
  CursorY = r.I32();
  ReportedMotion = r.I32();
  Tmp = r.U8();
  for (std::string& s : ReplaceNames13) s = r.Str(kLongName);
  for (uint8_t& b : Embedded) b = r.U8();
  Speed = r.I32();
  SoundSync = r.U8();
  SyncLoop = r.I32();
  SyncStart = r.I32();
  LevelGain = r.I32();
  BlocksLower = r.U8();
  Tab = r.I32();
  SoundGroup = r.I32();
  CurveStrength = r.I32();
  for (int32_t* v : {&ZoomX, &ZoomXStart, &ZoomXTarget, &ZoomY, &ZoomYStart, &ZoomYTarget,
                     &Rotation, &RotationStart, &RotationTarget})
    *v = r.I32();
  for (std::string& s : ReplaceNames46) s = r.Str(kLongName);
}

// ---------------------------------------------------------------------------------------------
// TImageLib

uint32_t TImageLib::NextPrivateNumber() {
  // One generator for the process, seeded once; results stay below 0xFFFFFF.
  static std::minstd_rand generator(std::random_device{}());
  return static_cast<uint32_t>(generator() % 0xFFFFFF);
}

TImageLib::TImageLib(TSound* sound) : sound_(sound) {
  // Without a sound object no adapter is made, and the animation gets a null output.
  if (sound_) soundAdapter_ = std::make_unique<TAnimationSoundOutput>(sound_);
  animation_ = std::make_unique<TAnimationBMP>(soundAdapter_.get());
  Clear();
}

TImageLib::~TImageLib() = default;

void TImageLib::Clear() {
  animation_->Reset();
  S = ImageStateBlock{};
  S.Clocks.fill(0);
  S.Waits.fill(0);
  S.Speed = 100;
  // The second call copies the first call's targets into the start fields, so start, current and
  // target all agree.
  MoveTo(0, 0, 0, 100, 100, 0, 0);
  MoveTo(0, 0, 0, 100, 100, 0, 0);
  // Likewise the second fade makes AlphaStart equal the 255 target.
  FadeAlpha(255, 0);
  FadeAlpha(255, 0);
  S.Curve = 1;
  S.CurveStrength = 100;
  S.MoveRemain = S.MoveDuration = S.AlphaRemain = S.AlphaDuration = 0;
  SetVolume(255);
  SetLevelGain(100);
  SetSoundGroup(2);
  Effects.fill(std::string());
  if (sound_) {
    // By default the object uses the second-last stream slot and the last four static channels.
    S.StreamSlot = TSSound::kSlots - 2;
    S.FirstChannel = sound_->Statics->Count() - 4;
    animation_->StreamSlot = S.StreamSlot;
    animation_->FirstStaticChannel = S.FirstChannel;
  }
  animation_->Speed = 1.0;
  for (auto& stream : EmbeddedStreams) stream.reset();
  EmbeddedNames.fill(std::string());
}

void TImageLib::ClearLoaded(bool dropEmbedded) {
  animation_->Reset();
  for (int slot = 0; slot < 8; ++slot) S.Name(slot).clear();
  if (dropEmbedded) {
    for (auto& stream : EmbeddedStreams) stream.reset();
    EmbeddedNames.fill(std::string());
  }
}

void TImageLib::ApplyToAnimation() {
  animation_->Volume = S.Volume;
  animation_->SoundGroup = S.SoundGroup;
  ApplyImageEffects();
}

bool TImageLib::LoadFiles(const std::array<std::string, 8>& names, bool force, bool fromSaved) {
  // An empty main name unloads the object. Embedded pictures are dropped unless a save is being
  // restored.
  if (names[0].empty()) {
    ClearLoaded(!fromSaved);
    return true;
  }
  // A name of exactly six comma fields starting with "rect" builds a filled rectangle instead of
  // loading a file.
  const TStringList fields = SplitFields(",", NormalizeName(names[0]), false, 0, false);
  if (fields.Count() == 6 && fields[0] == "rect") {
    ClearLoaded(!fromSaved);
    const auto field = [&](int i, int64_t fallback) { return ParseNumber(fields[i], fallback); };
    // Missing or unreadable numbers fall back to 0, 0, 800, 600 and colour -1, which is
    // 0xFFFFFFFF.
    animation_->BuildFillRect(static_cast<int32_t>(field(1, 0)), static_cast<int32_t>(field(2, 0)),
                              static_cast<int32_t>(field(3, 800)),
                              static_cast<int32_t>(field(4, 600)),
                              static_cast<uint32_t>(field(5, -1)));
    // The name as given is kept, not the normalized one, so saves store the original text.
    S.MainName = names[0];
    ApplyToAnimation();
    return true;
  }
  std::array<std::string, 8> resolved;
  // A slot counts as embedded only while restoring a save, when its stream exists and its name
  // matches ignoring extensions.
  const auto embedded = [&](int i, const std::string& name) {
    return fromSaved && EmbeddedStreams[i] &&
           CompareNames(WithExtension(name, ""), WithExtension(EmbeddedNames[i], "")) == 0;
  };
  // A picture kept in the save needs no file any more.
  for (int i = 0; i < 8; ++i)
    resolved[i] = names[i].empty() ? "" : embedded(i, names[i]) ? names[i] : ResolveGameFile(names[i]);
  // If the main file resolves to nothing, the object is emptied and the load fails.
  if (resolved[0].empty()) {
    ClearLoaded(!fromSaved);
    return false;
  }
  // Unforced loads of the same names are skipped, but a private name never matches, so private
  // pictures always reload.
  if (!force) {
    bool same = true;
    for (int i = 0; i < 8 && same; ++i)
      same = resolved[i] == S.Name(i) && !HasPrivatePrefix(resolved[i]);
    if (same) return true;
  }
  Hide();
  // Embedded streams are kept here, because the loop below may read them.
  ClearLoaded(false);
  std::array<std::unique_ptr<TStream>, 8> streams;
  std::array<std::string, 8> loadNames;
  for (int i = 0; i < 8; ++i) {
    if (resolved[i].empty()) continue;
    std::unique_ptr<TMemoryStream> stream;
    // The name whose extension tells how the data is decoded: a saved picture comes back
    // re-encoded under its name with another extension.
    std::string dataName = resolved[i];
    if (embedded(i, resolved[i])) {
      stream = std::make_unique<TMemoryStream>(EmbeddedStreams[i]->Memory(),
                                               static_cast<size_t>(EmbeddedStreams[i]->Size()));
      dataName = EmbeddedNames[i];
    } else {
      stream = OpenGameFile(resolved[i]);
    }
    loadNames[i] = dataName;
    // A private picture's bytes are stored for saving, and it loads under a random number and
    // underscore in front of its name, as in "123_$$$pic.png".
    if (stream && HasPrivatePrefix(resolved[i])) {
      EmbeddedStreams[i] = std::make_unique<TMemoryStream>(stream->Memory(),
                                                           static_cast<size_t>(stream->Size()));
      EmbeddedNames[i] = dataName;
      loadNames[i] = std::to_string(NextPrivateNumber()) + "_" + dataName;
    }
    // Rewinds every stream, since opening or storing may have left its position elsewhere.
    if (stream) stream->Seek(0);
    streams[i] = std::move(stream);
  }
  // The main file must load; replacement slot k goes to image k-1 of the animation.
  bool ok = streams[0] && animation_->LoadAnimation(streams[0].get(), loadNames[0]);
  if (ok) {
    for (int k = 1; k < 8; ++k)
      if (streams[k]) animation_->ReplaceImage(k - 1, streams[k].get(), loadNames[k]);
    // Names are recorded only after a successful load; on failure every slot is cleared.
    for (int i = 0; i < 8; ++i) S.Name(i) = resolved[i];
  } else {
    ClearLoaded(false);
  }
  // Volume, sound group and effects are applied whether or not the load worked.
  ApplyToAnimation();
  return ok;
}

bool TImageLib::LoadFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  char text[96];
  // Example: (0, 0, 10, 10, 0xFF00FF00) gives "rect,0,0,10,10,$ff00ff00", which ParseNumber reads
  // back through its '$' branch.
  std::snprintf(text, sizeof text, "rect,%d,%d,%d,%d,$%.8x", x1, y1, x2, y2, colour);
  return LoadFiles({std::string(text)}, true, false);
}

int32_t TImageLib::GetWidth() const {
  return animation_->Data() ? animation_->Data()->Width : 0;
}
int32_t TImageLib::GetHeight() const {
  return animation_->Data() ? animation_->Data()->Height : 0;
}

void TImageLib::MoveTo(int32_t x, int32_t y, int32_t z, double zoomX, double zoomY,
                       double rotation, int32_t ms) {
  S.StartX = S.X, S.StartY = S.Y, S.StartZ = S.Z;
  S.ZoomXStart = S.ZoomX, S.ZoomYStart = S.ZoomY, S.RotationStart = S.Rotation;
  S.TargetX = x, S.TargetY = y, S.TargetZ = z;
  // Percent becomes 2000ths, so 100 % is 2000 and 50 % is 1000. Degrees become 2000ths of a turn,
  // so 90 degrees is 500.
  S.ZoomXTarget = Round32(zoomX / 100 * 2000);
  S.ZoomYTarget = Round32(zoomY / 100 * 2000);
  S.RotationTarget = Round32(rotation / 360 * 2000);
  // A zero time applies the targets now; Update then finds the move complete.
  if (ms == 0) {
    S.X = S.TargetX, S.Y = S.TargetY, S.Z = S.TargetZ;
    S.ZoomX = S.ZoomXTarget, S.ZoomY = S.ZoomYTarget, S.Rotation = S.RotationTarget;
  }
  // MoveRemain counts down in Update while MoveDuration stays fixed, and the two give the
  // progress.
  S.MoveRemain = S.MoveDuration = ms;
}

void TImageLib::FadeAlpha(int32_t alpha, int32_t ms) {
  // The fade starts from the previous target, not from the current Alpha.
  S.AlphaStart = S.AlphaTarget;
  S.AlphaTarget = alpha;
  if (ms == 0) S.Alpha = alpha;
  S.AlphaRemain = S.AlphaDuration = ms;
}

void TImageLib::SetMoveCurve(int32_t curve, int32_t strength) {
  S.Curve = static_cast<uint8_t>(curve);
  // The strength is held to 0..200.
  S.CurveStrength = std::clamp(strength, 0, 200);
}

void TImageLib::SetAlign(int32_t horizontal, int32_t vertical) {
  S.AlignH = horizontal;
  S.AlignV = vertical;
}

namespace {
// Zoom and position come from scripts and may lie anywhere in 32 bits: computed in 64, clamped.
int32_t EdgePosition(int32_t target, int32_t zoom, int32_t canvas, int32_t align, int32_t edge) {
  // Example: zoom 2000 on width 300 gives size 300. With target 100 and centre alignment, edge 0
  // is -50, edge 1 is 100 and edge 2 is 250.
  const int64_t size = RoundHalfAway(zoom * 0.0005 * canvas);
  const auto part = [size](int32_t which) -> int64_t { return which == 1 ? size / 2 : which == 2 ? size : 0; };
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{target} - part(align) + part(edge), INT32_MIN, INT32_MAX));
}
// 0, half or the whole of a canvas size for alignment 0, 1, 2.
double AlignOffset(int32_t align, int32_t size) {
  return align == 1 ? size / 2.0 : align == 2 ? size : 0.0;
}
}  // namespace

int32_t TImageLib::GetX(int32_t edge) const {
  // Target values are used, so the result is where the picture ends up, not where it is mid-move.
  return EdgePosition(S.TargetX, S.ZoomXTarget, GetWidth(), S.AlignH, edge);
}
int32_t TImageLib::GetY(int32_t edge) const {
  return EdgePosition(S.TargetY, S.ZoomYTarget, GetHeight(), S.AlignV, edge);
}

void TImageLib::TransformPoint(double x, double y, double offsetX, double offsetY, double zoomX,
                               double zoomY, double angle, double& outX, double& outY) {
  const double w = CurrentSystemData.ScreenWidth, h = CurrentSystemData.ScreenHeight;
  // Offset and zoom act about the screen centre, so a zoom leaves the centre still.
  double dx = (x + offsetX - w / 2) * zoomX, dy = (y + offsetY - h / 2) * zoomY;
  // Whole turns leave the point unrotated and skip sin and cos. The pair is cached, so repeated
  // angles cost nothing.
  if (angle != std::trunc(angle)) {
    if (angle != cachedAngle_) {
      cachedAngle_ = angle;
      cachedSin_ = std::sin(angle * 2 * std::numbers::pi);
      cachedCos_ = std::cos(angle * 2 * std::numbers::pi);
    }
    const double rx = dx * cachedCos_ - dy * cachedSin_;
    const double ry = dx * cachedSin_ + dy * cachedCos_;
    dx = rx, dy = ry;
  }
  outX = w / 2 + dx;
  outY = h / 2 + dy;
}

int32_t TImageLib::Tween(int32_t start, int32_t target, bool withoutShake, int32_t curve,
                         int32_t strength, int32_t p) {
  // Progress below 0 holds the start, and 1024 or more gives the exact target.
  if (p < 0) return start;
  if (p >= 1024) return target;
  const double t = p / 1024.0, s = strength / 100.0;
  const double a = start, b = target;
  double v;
  switch (curve) {
    case mcLinear: v = InterpolateLinear(s, t, b, a); break;
    case mcBSpline: v = InterpolateBSpline(s, t, b, b, a, a); break;
    case mcEaseOut: v = InterpolateEaseOut(s, t, b, a); break;
    case mcEaseIn: v = InterpolateEaseIn(s, t, b, a); break;
    case mcHermite: v = InterpolateHermite(s, 1, 1, t, b, b, a, a); break;
    case mcEaseOutShake:
      v = InterpolateEaseOut(s, t, b, a);
      // Only position shakes, since every other caller passes withoutShake. The shake grows with
      // the strength and fades with (1 - t).
      if (!withoutShake) v += (TableRandomFloat(s * 40) - s * 20) * (1 - t);
      break;
    // An unknown curve value jumps straight to the target.
    default: return target;
  }
  return Round32(v);
}

void TImageLib::Update(int32_t /*kindMask*/, int32_t ms) {
  // Example: a 400 ms move with 100 ms remaining gives pm = 1024 - 256 = 768.
  S.MoveRemain = std::max(0, S.MoveRemain - ms);
  const int32_t pm = S.MoveDuration < 1
                         ? 1024
                         : 1024 - static_cast<int32_t>(int64_t{S.MoveRemain} * 1024 / S.MoveDuration);
  const int32_t c = S.Curve, k = S.CurveStrength;
  S.X = Tween(S.StartX, S.TargetX, false, c, k, pm);
  S.Y = Tween(S.StartY, S.TargetY, false, c, k, pm);
  S.Z = Tween(S.StartZ, S.TargetZ, true, c, k, pm);
  S.ZoomX = Tween(S.ZoomXStart, S.ZoomXTarget, true, c, k, pm);
  S.ZoomY = Tween(S.ZoomYStart, S.ZoomYTarget, true, c, k, pm);
  S.Rotation = Tween(S.RotationStart, S.RotationTarget, true, c, k, pm);

  S.AlphaRemain = std::max(0, S.AlphaRemain - ms);
  const int32_t pa =
      S.AlphaDuration <= 0
          ? 1024
          : 1024 - static_cast<int32_t>(int64_t{S.AlphaRemain} * 1024 / S.AlphaDuration);
  // Alpha always moves linearly at full strength, whatever the move curve.
  S.Alpha = Tween(S.AlphaStart, S.AlphaTarget, true, mcLinear, 100, pa);

  // Hidden objects still tween, but their animation does not advance and no hit area is added.
  if (!S.Visible) return;
  const double zx = S.ZoomX * 0.0005, zy = S.ZoomY * 0.0005;
  const double ax = AlignOffset(S.AlignH, GetWidth()), ay = AlignOffset(S.AlignV, GetHeight());
  // Alignment moves the top-left corner: centre alignment on width 200 at zoom 2000 gives px = X -
  // 100.
  const double px = S.X - ax * zx, py = S.Y - ay * zy;
  if (S.Tmp) {
    // With Tmp set the animation is advanced by 0, so it holds its frame.
    animation_->Advance(0, false, px, py, S.Z, zx, zy, 0, nullptr);
  } else if (S.SoundSync && sound_) {
    int64_t m = sound_->Streams->GetAudiblePosition(animation_->StreamSlot);
    // Example: SyncStart 1000, SyncLoop 500 and a stream at 1700 give 1200. A negative result is
    // clamped to 0.
    if (S.SyncLoop > 0) m = S.SyncStart + (m - S.SyncStart) % S.SyncLoop;
    animation_->Advance(static_cast<double>(std::max<int64_t>(m, 0)), true, px, py, S.Z, zx, zy,
                        0, nullptr);
  } else {
    animation_->Advance(ms, false, px, py, S.Z, zx, zy, 0, nullptr);
  }
  // A hit area is added only when the rectangle has width and height; its corners are stored
  // clockwise at the object's depth.
  if (S.HitX1 != S.HitX2 && S.HitY1 != S.HitY2) {
    TCollusionRecord r;
    r.X[0] = S.HitX1, r.Y[0] = S.HitY1;
    r.X[1] = S.HitX2, r.Y[1] = S.HitY1;
    r.X[2] = S.HitX2, r.Y[2] = S.HitY2;
    r.X[3] = S.HitX1, r.Y[3] = S.HitY2;
    r.Depth = S.Z;
    animation_->HitList.Add(r);
  }
  // The handler sees each motion change once, at the update after the change.
  if (S.Motion != S.ReportedMotion && OnMotionChange) OnMotionChange(*this);
  S.ReportedMotion = S.Motion;
}

void TImageLib::Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX,
                     double offsetY, double zoomX, double zoomY, double angle) {
  // The draw mask last: it lies apart from the fields the frame's update has just read, and
  // most objects that draw nothing are hidden or empty.
  if (!compositor || !S.Visible || S.MainName.empty() || S.Alpha == 0 ||
      (static_cast<uint32_t>(kindMask) & S.DrawMask) == 0)
    return;
  // With a show rectangle the object is drawn only while the mouse is inside it, measured from the
  // left and top edges, and HitMask matches.
  if (S.ShowX1 != S.ShowX2 && S.ShowY1 != S.ShowY2) {
    const int32_t left = GetX(0), top = GetY(0);
    if (!(S.MouseX >= left + S.ShowX1 && S.MouseX < left + S.ShowX2 &&
          S.MouseY >= top + S.ShowY1 && S.MouseY < top + S.ShowY2 &&
          (static_cast<uint32_t>(kindMask) & S.HitMask) != 0))
      return;
  }
  const double zx = S.ZoomX * 0.0005, zy = S.ZoomY * 0.0005;
  const double ax = AlignOffset(S.AlignH, GetWidth()), ay = AlignOffset(S.AlignV, GetHeight());
  double x = 0, y = 0;
  TransformPoint(S.X - ax * zx, S.Y - ay * zy, offsetX, offsetY, zoomX, zoomY, angle, x, y);
  // The object's zoom and the camera's zoom multiply.
  animation_->Draw(compositor, S.Alpha, x, y, S.Z, -1, 0xFFFFFF, 0, zx * zoomX, zy * zoomY,
                   angle, 0);
}

void TImageLib::Show() { S.Visible = S.Enabled = 1; }
void TImageLib::Hide() { S.Visible = S.Enabled = 0; }

// Only a change from disabled plays "*Enable"; an object already enabled is just shown.
void TImageLib::Enable() {
  if (S.Enabled) {
    S.Visible = S.Enabled = 1;
    return;
  }
  S.Visible = S.Enabled = 1;
  PlayMotionByName("*Enable", true);
}

void TImageLib::Disable() {
  if (S.Enabled) {
    // A visible object with a "*Disable" motion plays it and stays visible but disabled. Otherwise
    // it is hidden at once.
    if (S.Visible && FindMotion("*Disable") >= 0) {
      PlayMotionByName("*Disable", false);
      S.Enabled = 0;
    } else {
      Hide();
    }
  } else if (!S.Visible) {
    Hide();
  }
}

void TImageLib::PlayMotion(int32_t number, bool force) {
  // -1, for a motion that was not found, is ignored, and so is the current motion unless forced.
  if (number == -1 || (number == S.Motion && !force)) return;
  // Any motion started while disabled hides the object.
  if (!S.Enabled) Hide();
  animation_->SetMotion(number);
  // The motion the animation actually took is recorded, which may differ from the number asked
  // for.
  S.Motion = animation_->CurrentMotion;
}

void TImageLib::PlayMotionByName(std::string_view name, bool force) {
  PlayMotion(FindMotion(name), force);
}

int32_t TImageLib::FindMotion(std::string_view name) const { return animation_->FindMotion(name); }
std::string TImageLib::GetMotionName() const { return animation_->GetMotionName(S.Motion); }
std::string TImageLib::GetMotionNameByIndex(int32_t index) const {
  return animation_->GetMotionName(index);
}

void TImageLib::SetVolume(int32_t volume) {
  S.Volume = volume;
  animation_->Volume = volume;
}
void TImageLib::SetSoundChannel(int32_t channel) {
  S.FirstChannel = channel;
  animation_->FirstStaticChannel = channel;
}
void TImageLib::SetStreamChannel(int32_t slot) {
  S.StreamSlot = slot;
  animation_->StreamSlot = slot;
}
void TImageLib::SetSoundGroup(int32_t group) {
  S.SoundGroup = group;
  animation_->SoundGroup = group;
}
void TImageLib::SetSoundSync(bool flag, int32_t start, int32_t loopLength) {
  S.SoundSync = flag ? 1 : 0;
  S.SyncStart = start;
  S.SyncLoop = loopLength;
}
void TImageLib::SetLevelGain(int32_t percent) {
  S.LevelGain = std::max(0, percent);
  // A gain of 0 is treated as 1.0, and 150 gives 1.5.
  animation_->LevelGain = S.LevelGain == 0 ? 1.0 : S.LevelGain / 100.0;
}
void TImageLib::SetSpeed(double speed) { animation_->Speed = speed; }

void TImageLib::SetHitRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  S.HitX1 = x1, S.HitY1 = y1, S.HitX2 = x2, S.HitY2 = y2;
}
void TImageLib::SetShowRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  S.ShowX1 = x1, S.ShowY1 = y1, S.ShowX2 = x2, S.ShowY2 = y2;
}

void TImageLib::SetMousePos(int32_t kindMask, uint8_t buttons, int32_t x, int32_t y) {
  S.MouseX = x;
  S.MouseY = y;
  // Mouse motions follow only for an enabled object whose HitMask matches the kind.
  if (S.Enabled && (static_cast<uint32_t>(kindMask) & S.HitMask) != 0) UpdateMouseMotion(buttons);
}

bool TImageLib::HitTest(int32_t kindMask, int32_t x, int32_t y) {
  if ((static_cast<uint32_t>(kindMask) & S.HitMask) == 0) return false;
  // A handler replaces the animation's own hit list.
  if (OnHitTest) return OnHitTest(kindMask, x, y);
  return animation_->HitList.HitTest(x, y);
}

void TImageLib::PollMousePos() {
  if (OnGetMousePos) OnGetMousePos(S.MouseX, S.MouseY);
}

void TImageLib::PlayCandidate(std::string_view candidate) {
  const std::string lower = NormalizeName(candidate);
  // "*OnMouseDown" falls back to "*OnMouse". The last candidate is the current motion, which,
  // unforced, is left running.
  const std::string fallback = lower == "*onmousedown" ? "*OnMouse" : std::string(candidate);
  for (const std::string& name : {std::string(candidate), fallback, GetMotionName()}) {
    if (FindMotion(name) >= 0) {
      PlayMotionByName(name, false);
      return;
    }
  }
}

void TImageLib::UpdateMouseMotion(uint8_t buttons) {
  const std::string current = GetMotionName();
  PollMousePos();
  // Leaving the object plays "*OffMouse" only if one of the two mouse motions is running. Bit 8 of
  // the buttons selects the pressed motion.
  if (!HitTest(0xFFFFFF, S.MouseX, S.MouseY)) {
    if (SameNormalName(current, "*onmouse") || SameNormalName(current, "*onmousedown"))
      PlayCandidate("*OffMouse");
  } else if (buttons & 8) {
    PlayCandidate("*OnMouseDown");
  } else {
    PlayCandidate("*OnMouse");
  }
}

void TImageLib::ApplyImageEffects() {
  if (!animation_->Images) return;
  const auto& items = animation_->Images->Items;
  // At most 16 images get an effect script.
  for (size_t i = 0; i < 16 && i < items.size(); ++i)
    if (items[i]) items[i]->SetEffectScript(Effects[i]);
}

void TImageLib::SaveState(TStream& stream) {
  // The live animation values are copied into S first, so the block matches what is playing.
  S.StreamSlot = animation_->StreamSlot;
  S.FirstChannel = animation_->FirstStaticChannel;
  S.Motion = animation_->CurrentMotion;
  S.Speed = Round32(animation_->Speed * 100);
  for (int i = 0; i < 256; ++i) {
    S.Clocks[static_cast<size_t>(i)] = Round32(animation_->Clock[static_cast<size_t>(i)]);
    S.Waits[static_cast<size_t>(i)] = Round32(animation_->Wait[static_cast<size_t>(i)]);
  }
  ImageStateBlock copy = S;
  // In saves 0 means "use the default": a real zero is written as -1, and LoadState maps 0 to the
  // default and -1 back to 0.
  const auto minusOne = [](int32_t& v) {
    if (v == 0) v = -1;
  };
  minusOne(copy.Speed);
  minusOne(copy.CurveStrength);
  for (int32_t* v : {&copy.ZoomX, &copy.ZoomXStart, &copy.ZoomXTarget, &copy.ZoomY,
                     &copy.ZoomYStart, &copy.ZoomYTarget})
    minusOne(*v);
  // The group is stored plus one, so a stored 0 reads back as the default group 2.
  copy.SoundGroup = S.SoundGroup + 1;
  TMemoryStream entries;
  copy.Embedded.fill(0);
  for (int slot = 0; slot < 8; ++slot) {
    if (!EmbeddedStreams[slot] || EmbeddedNames[slot].empty()) continue;
    TARGB8888 picture;
    TMemoryStream source(EmbeddedStreams[slot]->Memory(),
                         static_cast<size_t>(EmbeddedStreams[slot]->Size()));
    // A picture that will not decode is left out, and its Embedded flag stays 0 so loaders expect
    // no entry.
    if (!DecodePicture(picture, &source, EmbeddedNames[slot])) continue;
    // A picture with see-through pixels keeps them as a 32-bit BMP; JPEG would lose them.
    picture.UpdateHasAlpha();
    const bool opaque = !picture.HasAlpha();
    TMemoryStream encoded;
    if (opaque)
      picture.SaveJpegToStream(&encoded, 90);
    else
      picture.SaveBmpToStream(&encoded);
    if (encoded.Size() == 0) continue;
    // The entry name takes the extension of the encoding actually used, so the reader decodes it
    // correctly.
    if (!WriteStreamString(&entries, WithExtension(EmbeddedNames[slot], opaque ? ".jpg" : ".bmp")))
      continue;
    entries.WriteU32(static_cast<uint32_t>(encoded.Size()));
    entries.Write(encoded.Memory(), static_cast<size_t>(encoded.Size()));
    copy.Embedded[static_cast<size_t>(slot)] = 1;
  }
  uint8_t block[ImageStateBlock::kSize];
  copy.Write(block);
  stream.Write(block, sizeof block);
  // The effect strings come after the block and before the picture entries, the order SkipState
  // and LoadState expect.
  for (const std::string& effect : Effects) WriteStreamString(&stream, effect);
  stream.Write(entries.Memory(), static_cast<size_t>(entries.Size()));
}

bool TImageLib::SkipState(TStream& stream) {
  uint8_t block[ImageStateBlock::kSize];
  if (!stream.ReadExact(block, sizeof block)) return false;
  ImageStateBlock read;
  read.Read(block);
  bool complete = true;
  for (size_t i = 0; i < std::tuple_size_v<decltype(Effects)>; ++i) {
    ReadStreamString(&stream, &complete);
    if (!complete) return false;
  }
  for (int slot = 0; slot < 8; ++slot) {
    if (read.Embedded[static_cast<size_t>(slot)] != 1) continue;
    ReadStreamString(&stream, &complete);
    uint32_t size = 0;
    // The declared size is checked against the bytes left before skipping.
    if (!complete || !stream.ReadU32(size) || size > stream.Size() - stream.Position())
      return false;
    stream.Seek(stream.Position() + size);
  }
  return true;
}

bool TImageLib::LoadState(TStream& stream) {
  // Clear first, so a failed load leaves a default object.
  Clear();
  uint8_t block[ImageStateBlock::kSize];
  if (!stream.ReadExact(block, sizeof block)) return false;
  ImageStateBlock read;
  read.Read(block);
  const auto fromSaved = [](int32_t& v, int32_t zero) {
    if (v == 0)
      v = zero;
    else if (v == -1)
      v = 0;
  };
  fromSaved(read.Speed, 100);
  fromSaved(read.CurveStrength, 100);
  for (int32_t* v : {&read.ZoomX, &read.ZoomXStart, &read.ZoomXTarget, &read.ZoomY,
                     &read.ZoomYStart, &read.ZoomYTarget})
    fromSaved(*v, 2000);
  // A stored 0 means the default group 2; any other value is stored plus one.
  read.SoundGroup = read.SoundGroup == 0 ? 2 : read.SoundGroup - 1;
  bool complete = true;
  for (std::string& effect : Effects) {
    effect = ReadStreamString(&stream, &complete);
    if (!complete) return false;
  }
  for (int slot = 0; slot < 8; ++slot) {
    if (read.Embedded[static_cast<size_t>(slot)] != 1) continue;
    const std::string name = ReadStreamString(&stream, &complete);
    uint32_t size = 0;
    if (!complete || !stream.ReadU32(size) || size > stream.Size() - stream.Position())
      return false;
    TMemoryStream encoded;
    encoded.SetSize(size);
    if (!stream.ReadExact(const_cast<uint8_t*>(encoded.Memory()), size)) return false;
    TARGB8888 picture;
    // A picture that fails to decode is skipped, though its bytes were consumed. A decoded one is
    // kept as a BMP in memory under a ".bmp" name, which LoadFiles matches ignoring extensions.
    if (!DecodePicture(picture, &encoded, name)) continue;
    auto bmp = std::make_unique<TMemoryStream>();
    if (!picture.SaveBmpToStream(bmp.get())) continue;
    bmp->Seek(0);
    EmbeddedStreams[slot] = std::move(bmp);
    EmbeddedNames[slot] = WithExtension(name, ".bmp");
  }
  if (!read.MainName.empty()) {
    std::array<std::string, 8> names;
    for (int i = 0; i < 8; ++i) names[i] = read.Name(i);
    // Loading with fromSaved lets slots whose files are gone come from the restored embedded
    // pictures.
    LoadFiles(names, true, true);
  }
  animation_->Volume = read.Volume;
  animation_->SoundGroup = read.SoundGroup;
  animation_->StreamSlot = read.StreamSlot;
  animation_->FirstStaticChannel = read.FirstChannel;
  // Speed 100 gives 1.0.
  animation_->Speed = read.Speed / 100.0;
  animation_->LevelGain = read.LevelGain == 0 ? 1.0 : read.LevelGain / 100.0;
  // Motion, clocks and waits are restored only after the files are loaded, since loading resets
  // the animation.
  animation_->SetMotion(read.Motion);
  for (int i = 0; i < 256; ++i) {
    animation_->SeekLayer(i, read.Clocks[static_cast<size_t>(i)]);
    animation_->SetLayerWait(i, read.Waits[static_cast<size_t>(i)]);
  }
  animation_->SyncKeyIndexes();
  if (read.Visible == 1) Show();
  const std::array<std::string, 8> embeddedNames = EmbeddedNames;
  // The saved block replaces S, including the names and visibility that LoadFiles and Show just
  // set.
  S = read;
  EmbeddedNames = embeddedNames;
  return true;
}

}  // namespace zel
