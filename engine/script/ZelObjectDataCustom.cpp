/*
 * Supplies the default behaviour of script objects and the per-kind overrides that hand work to
 * their scene or data components. The base does nothing in each frame operation, reports no hit
 * and no navigation point, and has the lowest priority; TZelObjectDataPassive repeats those as
 * final versions. Image-like kinds forward update, draw and mouse to their TImageLib using the
 * object camera. Text windows and buttons save through their own library type, reached through
 * that same image. File and list objects carry plain data with stream save and load, and a
 * contents swap limited to a partner of the same class.
 */
#include "engine/script/ZelObjectDataCustom.h"

#include <utility>

#include "base/Codecs.h"
#include "base/Stream.h"
#include "base/TextRoutines.h"
#include "engine/input/InputDevice.h"

namespace zel {

// The name check is the weighted sum of the normalized name, fixed at construction. Only
// SwapIdentity changes it, and always together with the name.
TZelObjectDataCustom::TZelObjectDataCustom(std::string_view name, uint8_t typeCode, uint8_t kind)
    : name_(name),
      typeCode_(typeCode),
      kind_(kind),
      nameCheck_(WeightedSum(NormalizeName(name))) {}

// Only the camera returns to its defaults (origin, zoom 1.0, angle 0); the cached angle values and
// the identity stay.
void TZelObjectDataCustom::Reset() { Camera = TObjectCamera{}; }
// Nothing is written and loading reports success, so kinds without state round-trip as empty.
bool TZelObjectDataCustom::Save(TStream&) { return true; }
bool TZelObjectDataCustom::Load(TStream&) { return true; }
void TZelObjectDataCustom::Update(int32_t, int32_t) {}
void TZelObjectDataCustom::Draw(TARGB8888CellDraw*, int32_t) {}
void TZelObjectDataCustom::Mouse(int32_t, uint8_t, int32_t, int32_t) {}
bool TZelObjectDataCustom::Click(int32_t, int32_t, int32_t) { return false; }
// Matches TZelObjectDataPassive::kPriority, so passive kinds and kinds without their own priority
// sort alike.
int32_t TZelObjectDataCustom::Priority() const { return -10000; }
bool TZelObjectDataCustom::HitTest(int32_t, int32_t, int32_t) { return false; }
bool TZelObjectDataCustom::BlocksLower() const { return false; }
bool TZelObjectDataCustom::SwapContents(TZelObjectDataCustom&) { return false; }
void TZelObjectDataCustom::SwapIdentity(TZelObjectDataCustom& other) {
  // Name and check move together, so NameCheck stays the sum for Name. Type code and kind stay
  // put, since each object keeps its own class.
  std::swap(name_, other.name_);
  std::swap(nameCheck_, other.nameCheck_);
  std::swap(Camera, other.Camera);
  std::swap(AngleSin, other.AngleSin);
  std::swap(AngleCos, other.AngleCos);
  std::swap(AngleRadians, other.AngleRadians);
}
bool TZelObjectDataCustom::NavigationTarget(int32_t, TNavigationTarget&) const { return false; }

void TZelObjectDataPassive::Update(int32_t, int32_t) {}
void TZelObjectDataPassive::Draw(TARGB8888CellDraw*, int32_t) {}
void TZelObjectDataPassive::Mouse(int32_t, uint8_t, int32_t, int32_t) {}
bool TZelObjectDataPassive::Click(int32_t, int32_t, int32_t) { return false; }
int32_t TZelObjectDataPassive::Priority() const { return kPriority; }
bool TZelObjectDataPassive::HitTest(int32_t, int32_t, int32_t) { return false; }
bool TZelObjectDataPassive::BlocksLower() const { return false; }
bool TZelObjectDataPassive::NavigationTarget(int32_t, TNavigationTarget&) const { return false; }

void TZelObjectDataImage::Reset() {
  // The base reset runs first for the camera, then the image is cleared.
  TZelObjectDataCustom::Reset();
  Image.Clear();
}
bool TZelObjectDataImage::Save(TStream& stream) {
  Image.SaveState(stream);
  return true;
}
bool TZelObjectDataImage::Load(TStream& stream) { return Image.LoadState(stream); }
void TZelObjectDataImage::Update(int32_t mask, int32_t ms) { Image.Update(mask, ms); }
void TZelObjectDataImage::Draw(TARGB8888CellDraw* compositor, int32_t mask) {
  // The camera position is negated: a camera at (10, 20) draws the image shifted by (-10, -20).
  Image.Draw(compositor, mask, -Camera.X, -Camera.Y, Camera.ZoomX, Camera.ZoomY, Camera.Angle);
}
void TZelObjectDataImage::Mouse(int32_t mask, uint8_t buttons, int32_t x, int32_t y) {
  Image.SetMousePos(mask, buttons, x, y);
}
bool TZelObjectDataImage::NavigationTarget(int32_t mask, TNavigationTarget& target) const {
  const ImageStateBlock& s = Image.S;
  // A cursor point of exactly (0, 0) counts as none, so a point at the image's own origin cannot
  // be offered.
  if (s.MainName.empty() || (static_cast<uint32_t>(mask) & s.HitMask) == 0 || !s.Enabled ||
      (s.CursorX == 0 && s.CursorY == 0))
    return false;
  // Example: an enabled image at (100, 50) with cursor point (8, 4), whose hit mask shares a bit
  // with mask, yields (108, 54) and its tab.
  target = TNavigationTarget{Image.GetX(0) + s.CursorX, Image.GetY(0) + s.CursorY, s.Tab};
  return true;
}

// The base owns the TMessageLib as Image. Message is that same object seen as a TMessageLib, bound
// after the base has been built, so Image already exists.
TZelObjectDataMessage::TZelObjectDataMessage(std::string_view name, TSound* sound,
                                             TZelLogData* backlog)
    : TZelObjectDataImage(name, sound, 7, kindMessage,
                          std::make_unique<TMessageLib>(sound, backlog)),
      Message(static_cast<TMessageLib&>(Image)),
      Backlog(backlog) {
  Message.UseSystemSpeed = 1;
}
bool TZelObjectDataMessage::Save(TStream& stream) {
  // Saves through TMessageLib rather than the image override, so the text window's own state is
  // stored; Load mirrors this and always reports success.
  Message.SaveState(&stream);
  return true;
}
bool TZelObjectDataMessage::Load(TStream& stream) {
  Message.LoadState(&stream);
  return true;
}
bool TZelObjectDataMessage::Click(int32_t mask, int32_t, int32_t) {
  Message.Click(mask);
  return false;
}

// Follows the same pattern as the text window: the base owns a TButtonLib and Button refers to it.
TZelObjectDataButton::TZelObjectDataButton(std::string_view name, TSound* sound, uint8_t code,
                                           uint8_t kind)
    : TZelObjectDataImage(name, sound, code, kind, std::make_unique<TButtonLib>(sound)),
      Button(static_cast<TButtonLib&>(Image)) {}
bool TZelObjectDataButton::Save(TStream& stream) {
  Button.SaveState(&stream);
  return true;
}
bool TZelObjectDataButton::Load(TStream& stream) {
  Button.LoadState(&stream);
  return true;
}
bool TZelObjectDataButton::Click(int32_t mask, int32_t x, int32_t y) {
  // Unlike a text window, a button lets its library's answer decide whether the click counts.
  return Button.ClickAt(mask, x, y);
}

void TZelObjectDataScrollBar::Reset() {
  // The scroll bar does not derive from the image kind, so it clears its own bar after the base
  // camera reset.
  TZelObjectDataCustom::Reset();
  Bar.Clear();
}
void TZelObjectDataScrollBar::Draw(TARGB8888CellDraw* compositor, int32_t mask) {
  Bar.Draw(compositor, mask, -Camera.X, -Camera.Y, Camera.ZoomX, Camera.ZoomY, Camera.Angle);
}
void TZelObjectDataScrollBar::Mouse(int32_t mask, uint8_t, int32_t x, int32_t y) {
  // The bar drags while the left button is held, whatever the caller passes.
  constexpr int32_t kLeftButtonHeld = 0x40001;
  // With Input null the bar gets 0, as if no button were held.
  Bar.MouseMove(mask, Input && Input->CheckKey(kLeftButtonHeld) ? 8 : 0, x, y);
}

void TZelObjectDataFile::Reset() {
  TZelObjectDataCustom::Reset();
  File.Clear();
}

bool TZelObjectDataFile::Save(TStream& stream) {
  File.SaveState(stream);
  return true;
}

bool TZelObjectDataFile::Load(TStream& stream) {
  File.LoadState(stream);
  return true;
}

bool TZelObjectDataFile::SwapContents(TZelObjectDataCustom& other) {
  // dynamic_cast rejects objects of other classes, and the comparison with this rejects a swap
  // with itself.
  auto* file = dynamic_cast<TZelObjectDataFile*>(&other);
  if (!file || file == this) return false;
  // Only the file state moves; names and cameras stay with their objects.
  std::swap(File, file->File);
  return true;
}

bool TZelObjectDataStringList::SwapContents(TZelObjectDataCustom& other) {
  auto* list = dynamic_cast<TZelObjectDataStringList*>(&other);
  if (!list || list == this) return false;
  std::swap(List, list->List);
  return true;
}

void TZelObjectDataStringList::Reset() {
  TZelObjectDataCustom::Reset();
  List.Clear();
}

bool TZelObjectDataStringList::Save(TStream& stream) {
  // A stream string carries at most 65,535 bytes; a longer line would corrupt what follows.
  for (const std::string& line : List.Lines())
    if (line.size() > 0xFFFF) return false;
  // The count is written as int32, followed by the lines in list order, each in the form that
  // ReadStreamString reads back in Load.
  stream.WriteI32(static_cast<int32_t>(List.Count()));
  for (const std::string& line : List.Lines()) WriteStreamString(&stream, line);
  return true;
}

bool TZelObjectDataStringList::Load(TStream& stream) {
  // Earlier contents are dropped even when the count is then rejected, which leaves an empty list.
  List.Clear();
  int32_t count = 0;
  // A negative or unreadable count fails at once. The next check caps the count at half the
  // remaining bytes, so with 9 bytes left a count of 5 fails before any line is read.
  if (!stream.ReadI32(count) || count < 0) return false;
  // Every line takes at least its two length bytes.
  if (static_cast<uint64_t>(count) > stream.Remaining() / 2) return false;
  for (int32_t i = 0; i < count; ++i) {
    bool complete = true;
    std::string line = ReadStreamString(&stream, &complete);
    // The partial line itself is not added.
    if (!complete) return false;
    List.Add(std::move(line));
  }
  return true;
}

}  // namespace zel
