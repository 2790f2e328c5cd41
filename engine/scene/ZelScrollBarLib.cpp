/*
 * Keeps a two-image scroll bar in step: Measure reads the image sizes into the run the thumb's
 * centre may travel, Place turns Value and Max into the thumb's position on the track, and pointer
 * input turns a position back into a Value. Update advances the bar's move and fade tweens,
 * re-places the thumb and passes the alpha to both images, which then update themselves. The bar's
 * own fields and tween state are packed into a fixed little-endian block, and each image saves its
 * own state after that block, in the same order they are loaded.
 */
#include "engine/scene/ZelScrollBarLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Numbers.h"
#include "engine/scene/ZelImageLib.h"

namespace zel {

namespace {

// Little-endian, byte 0 lowest, so the block reads the same on any host.
void PutI32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}
// One length byte, then up to capacity bytes; the field takes capacity + 1 bytes, so a 127-byte
// name fills 128.
void PutStr(uint8_t* p, const std::string& s, size_t capacity) {
  const size_t n = std::min(s.size(), capacity);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}
std::string GetStr(const uint8_t* p, size_t capacity) {
  // The stored length is cut to capacity again, so a damaged length byte cannot read past the
  // field.
  return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], capacity));
}

}  // namespace

TImageScrollBar::TImageScrollBar(TSound* sound)
    : Thumb(std::make_unique<TImageLib>(sound)), Track(std::make_unique<TImageLib>(sound)) {
  // The thumb counts as hit wherever the track is.
  Thumb->OnHitTest = [this](int32_t kindMask, int32_t x, int32_t y) {
    return Track->HitTest(kindMask, x, y);
  };
  Clear();
}

TImageScrollBar::~TImageScrollBar() = default;

void TImageScrollBar::Clear() {
  X = Y = Z = 0;
  Alpha = 255;
  Vertical = 0;
  ThumbFile.clear();
  TrackFile.clear();
  Value = 0;
  Max = 100;
  UserStrings = {};
  UserInts = {};
  BlocksLower = 0;
  ClickCountdown = 0;
  AlphaStart = TargetAlpha = 255;
  AlphaRemain = AlphaDuration = 0;
  Thumb->Clear();
  Track->Clear();
  SetHitMask(255);
  SetDrawMask(255);
  FadeAlpha(255, 0);
  MoveCurve = 1;
  MoveTo(0, 0, 0, 0);
  Measure();
}

bool TImageScrollBar::LoadImages(const std::string& thumbFile, const std::string& trackFile,
                                 bool vertical) {
  // Clear runs first so no value, tween or user field of an earlier bar carries over to the new
  // images.
  Clear();
  Vertical = vertical ? 1 : 0;
  Thumb->LoadFiles(thumbFile);
  Track->LoadFiles(trackFile);
  // Cut to 127 bytes so the name fits its field in the saved block.
  ThumbFile = thumbFile.substr(0, 127);
  TrackFile = trackFile.substr(0, 127);
  Measure();
  Place();
  return true;
}

void TImageScrollBar::Measure() {
  thumbW_ = Thumb->GetWidth();
  thumbH_ = Thumb->GetHeight();
  trackW_ = Track->GetWidth();
  trackH_ = Track->GetHeight();
  // The thumb's centre runs from half a thumb in to half a thumb before the track's end; e.g. a
  // 20-pixel thumb on a 200-pixel track gives start 10 and end 190.
  start_ = (Vertical ? thumbH_ : thumbW_) / 2;
  end_ = (Vertical ? trackH_ : trackW_) - start_;
  // Keeps end_ - start_ at least 1, since ValueFromPointer divides by it; a thumb as long as the
  // track would otherwise give 0.
  if (start_ >= end_) end_ = start_ + 1;
}

void TImageScrollBar::Place() {
  Track->MoveTo(X, Y, Z, 100, 100, 0, 0);
  // A maximum of 0 or less (from an old save) puts the thumb at the start: nothing divides.
  const int64_t run = Max > 0 ? int64_t{end_ - start_} * Value / Max : 0;
  int64_t x, y;
  if (!Vertical) {
    // Puts the thumb's centre at start_ + run: with X 0 and a 20-pixel thumb, x = 0 + 10 + 90 - 10
    // = 90.
    x = int64_t{X} + start_ + run - thumbW_ / 2;
    y = int64_t{Y} + (trackH_ - thumbH_) / 2;
  } else {
    x = int64_t{X} + (trackW_ - thumbW_) / 2;
    y = int64_t{Y} + start_ + run - thumbH_ / 2;
  }
  // Positions are clamped back into 32 bits, and the thumb's Z is set 10 above the track's.
  Thumb->MoveTo(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)),
                static_cast<int32_t>(std::min<int64_t>(int64_t{Z} + 10, INT32_MAX)), 100,
                100, 0, 0);
}

void TImageScrollBar::ValueFromPointer(int32_t kindMask, int32_t x, int32_t y) {
  // Only pointer kinds under HitMask and positions on the track change the value.
  if ((static_cast<uint32_t>(kindMask) & HitMask) == 0 || !Track->HitTest(kindMask, x, y)) return;
  const double along = Vertical ? double(y) - Y - start_ : double(x) - X - start_;
  const int32_t top = std::max(Max, 0);
  // The inverse of Place: with start 10, end 190 and Max 100, a pointer at X + 100 gives along 90
  // and 90 * 100 / 180 = 50, rounded half to even, then clamped to 0..Max.
  const int32_t v = static_cast<int32_t>(
      std::clamp<int64_t>(RoundHalfEven(along * top / double(end_ - start_)), 0, top));
  if (v == Value) return;
  SetValue(v);
  // Each Update lowers this by one, so it stays above zero for four updates after a pointer-driven
  // change.
  ClickCountdown = 4;
}

void TImageScrollBar::MouseMove(int32_t kindMask, uint8_t buttons, int32_t x, int32_t y) {
  Thumb->SetMousePos(kindMask, buttons, x, y);
  Track->SetMousePos(kindMask, buttons, x, y);
  // Only while bit 8 of buttons is set does moving the pointer drag the value.
  if ((static_cast<uint32_t>(kindMask) & HitMask) != 0 && (buttons & 8) != 0)
    ValueFromPointer(kindMask, x, y);
}

void TImageScrollBar::Click(int32_t kindMask, int32_t x, int32_t y) {
  ValueFromPointer(kindMask, x, y);
}

void TImageScrollBar::SetValue(int32_t v) {
  v = std::clamp(v, 0, std::max(Max, 0));
  // An unchanged value still re-places the thumb but does not call OnChange.
  if (v == Value) {
    Place();
    return;
  }
  Value = v;
  Place();
  if (OnChange) OnChange(*this);
}

void TImageScrollBar::SetValueSilent(int32_t v) {
  Value = std::clamp(v, 0, std::max(Max, 0));
  Place();
}

void TImageScrollBar::SetMax(int32_t m) {
  // A maximum of 0 or less is ignored; a lower maximum pulls Value down to it.
  if (m <= 0) return;
  Max = m;
  Value = std::min(Value, m);
  Place();
}

void TImageScrollBar::MoveTo(int32_t x, int32_t y, int32_t z, int32_t ms) {
  StartX = X, StartY = Y, StartZ = Z;
  TargetX = x, TargetY = y, TargetZ = z;
  // A duration of 0 jumps at once; otherwise Update eases from the start to the target over ms.
  if (ms == 0) X = x, Y = y, Z = z;
  MoveRemain = MoveDuration = ms;
  Place();
}

void TImageScrollBar::FadeAlpha(int32_t alpha, int32_t ms) {
  AlphaStart = TargetAlpha;
  TargetAlpha = alpha;
  // With a duration, Alpha is left for Update to tween; the images take the current Alpha at once.
  if (ms == 0) Alpha = alpha;
  AlphaRemain = AlphaDuration = ms;
  Thumb->FadeAlpha(Alpha, 0);
  Track->FadeAlpha(Alpha, 0);
}

void TImageScrollBar::Update(int32_t kindMask, int32_t ms) {
  const auto progress = [](int32_t& remain, int32_t duration, int32_t ms) {
    remain = std::max(0, remain - ms);
    // Progress runs 0 to 1024: 300 ms left of 1000, after an update of 100 ms, leaves 200 and
    // gives 1024 - 204 = 820; no duration counts as finished.
    return duration <= 0 ? 1024
                         : 1024 - static_cast<int32_t>(int64_t{remain} * 1024 / duration);
  };
  const int32_t p = progress(MoveRemain, MoveDuration, ms);
  X = TImageLib::Tween(StartX, TargetX, false, MoveCurve, 100, p);
  Y = TImageLib::Tween(StartY, TargetY, false, MoveCurve, 100, p);
  Z = TImageLib::Tween(StartZ, TargetZ, true, 1, 100, p);
  const int32_t pa = progress(AlphaRemain, AlphaDuration, ms);
  Alpha = TImageLib::Tween(AlphaStart, TargetAlpha, true, 1, 100, pa);
  Place();
  Thumb->FadeAlpha(Alpha, 0);
  Track->FadeAlpha(Alpha, 0);
  // The images update only after Place and the fade have set them for this step.
  Track->Update(kindMask, ms);
  Thumb->Update(kindMask, ms);
  if (ClickCountdown > 0) --ClickCountdown;
}

void TImageScrollBar::Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX,
                           double offsetY, double zoomX, double zoomY, double angle) {
  Track->Draw(compositor, kindMask, offsetX, offsetY, zoomX, zoomY, angle);
  Thumb->Draw(compositor, kindMask, offsetX, offsetY, zoomX, zoomY, angle);
}

void TImageScrollBar::SetHitMask(uint32_t mask) {
  HitMask = mask;
  Thumb->SetHitMask(mask);
  Track->SetHitMask(mask);
}

void TImageScrollBar::SetDrawMask(uint32_t mask) {
  DrawMask = mask;
  Thumb->SetDrawMask(mask);
  Track->SetDrawMask(mask);
}

bool TImageScrollBar::HitTest(int32_t kindMask, int32_t x, int32_t y) {
  return Thumb->HitTest(kindMask, x, y) || Track->HitTest(kindMask, x, y);
}

void TImageScrollBar::Enable() {
  Thumb->Enable();
  Track->Enable();
}

void TImageScrollBar::Disable() {
  Thumb->Disable();
  Track->Disable();
}

// Only the thumb's enabled state is reported; Enable and Disable always set both images together.
bool TImageScrollBar::IsVisible() const { return Thumb->IsEnabled(); }

void TImageScrollBar::SetSoundChannel(int32_t channel) {
  Thumb->SetSoundChannel(channel);
  Track->SetSoundChannel(channel);
}

void TImageScrollBar::SetStreamChannel(int32_t slot) {
  Thumb->SetStreamChannel(slot);
  Track->SetStreamChannel(slot);
}

void TImageScrollBar::WriteBlock(uint8_t* out) const {
  std::memset(out, 0, kBlockSize);
  PutI32(out + 0, X);
  PutI32(out + 4, Y);
  PutI32(out + 8, Z);
  PutI32(out + 12, Alpha);
  PutI32(out + 16, Vertical);
  PutStr(out + 20, ThumbFile, 127);
  PutStr(out + 148, TrackFile, 127);
  PutI32(out + 276, Value);
  PutI32(out + 280, Max);
  for (size_t i = 0; i < 4; ++i) {
    PutStr(out + 292 + 65 * i, UserStrings[i], 64);
    PutI32(out + 552 + 4 * i, UserInts[i]);
  }
  PutI32(out + 568, static_cast<int32_t>(HitMask));
  PutI32(out + 572, static_cast<int32_t>(DrawMask));
  PutI32(out + 576, ClickCountdown);
  out[580] = BlocksLower;
  // The twelve tween values follow the fixed fields in this order, 4 bytes each, from 581 to 628;
  // ReadBlock reads them in the same order.
  const int32_t tail[] = {StartX,     StartY,       StartZ,     TargetX,     TargetY,
                          TargetZ,    MoveRemain,   MoveDuration, AlphaStart, TargetAlpha,
                          AlphaRemain, AlphaDuration};
  for (size_t i = 0; i < std::size(tail); ++i) PutI32(out + 581 + 4 * i, tail[i]);
  out[629] = MoveCurve;
}

void TImageScrollBar::ReadBlock(const uint8_t* in) {
  X = GetI32(in + 0);
  Y = GetI32(in + 4);
  Z = GetI32(in + 8);
  // Alpha is clamped to 0..255 and Vertical made 0 or 1; Value and Max are taken as stored, and
  // Place copes with a Max of 0 or less.
  Alpha = std::clamp(GetI32(in + 12), 0, 255);
  Vertical = GetI32(in + 16) != 0 ? 1 : 0;
  ThumbFile = GetStr(in + 20, 127);
  TrackFile = GetStr(in + 148, 127);
  Value = GetI32(in + 276);
  Max = GetI32(in + 280);
  for (size_t i = 0; i < 4; ++i) {
    UserStrings[i] = GetStr(in + 292 + 65 * i, 64);
    UserInts[i] = GetI32(in + 552 + 4 * i);
  }
  HitMask = static_cast<uint32_t>(GetI32(in + 568));
  DrawMask = static_cast<uint32_t>(GetI32(in + 572));
  ClickCountdown = std::clamp(GetI32(in + 576), 0, 4);
  BlocksLower = in[580];
  int32_t* tail[] = {&StartX,     &StartY,       &StartZ,     &TargetX,     &TargetY,
                     &TargetZ,    &MoveRemain,   &MoveDuration, &AlphaStart, &TargetAlpha,
                     &AlphaRemain, &AlphaDuration};
  for (size_t i = 0; i < std::size(tail); ++i) *tail[i] = GetI32(in + 581 + 4 * i);
  MoveCurve = in[629];
}

bool TImageScrollBar::SaveState(TStream& stream) {
  uint8_t block[kBlockSize];
  WriteBlock(block);
  stream.Write(block, sizeof block);
  Thumb->SaveState(stream);
  Track->SaveState(stream);
  return true;
}

bool TImageScrollBar::LoadState(TStream& stream) {
  Clear();
  uint8_t block[kBlockSize];
  // A block too short to read leaves the bar as Clear made it.
  if (!stream.ReadExact(block, sizeof block)) return true;
  ReadBlock(block);
  Thumb->LoadState(stream);
  Track->LoadState(stream);
  // The loaded masks are passed down again, and the geometry is measured from the loaded images
  // before the thumb is placed.
  SetHitMask(HitMask);
  SetDrawMask(DrawMask);
  Measure();
  Place();
  Thumb->FadeAlpha(Alpha, 0);
  Track->FadeAlpha(Alpha, 0);
  return true;
}

}  // namespace zel
