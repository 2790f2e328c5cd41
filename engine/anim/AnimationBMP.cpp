/*
 * Loads layered keyframe animations along with the pictures and sounds they use. A load starts in
 * TAnimationBMP::LoadAnimation, which picks a reader by extension. A ".b" file is tried as the
 * tagged version 10 to 12 format and then as version 7, while a single picture or movie becomes a
 * one-layer animation. Motion data is BPE-packed and decodes into a TABMPData10 tree of motions,
 * layers and keyframes, cached by name in MotionDataManager; conversion passes rewrite older
 * keyframes only when this load decoded the data. Decoded pictures are charged to a per-thread
 * byte budget, and nested ".b" images recurse up to a depth limit.
 */
#include "engine/anim/AnimationBMP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Codecs.h"
#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/shell/SystemData.h"

namespace zel {

// Factory for ".m" items, set to MakeMovieItem; when it is cleared, every movie item fails to
// load.
std::function<std::unique_ptr<TItemMovie>(std::unique_ptr<TMemoryStream>)> MakeItemMovie =
    &MakeMovieItem;
// Effect engine used by effect scripts; when null, RunEffectCommand does nothing.
TImageEffects* ImageEffects = &PictureEffects();
std::unique_ptr<TMotionDataManager> MotionDataManager = std::make_unique<TMotionDataManager>();
int32_t MessageAlpha = 255;
// Bytes of decoded pictures one outermost load may hold (512 MiB), each picture counted as width ×
// height × 4.
int64_t AnimationPictureBudget = int64_t(512) << 20;

namespace {

// Nested ".b" items load inside their parent's load; deeper chains are refused.
constexpr int kMaxNestedLoads = 8;
// Counts ".b" image items loading inside another animation right now;
// TABMPImageData10::LoadFromStream refuses once it reaches kMaxNestedLoads.
int nestedLoadDepth = 0;

// The pictures decoded so far by the animation load under way (loadDepth > 0) on this thread.
thread_local int loadDepth = 0;
// Bytes charged so far; reset only when an outermost load begins.
thread_local int64_t picturesCharged = 0;
// Once set, this stays set until the next outermost load, so every later ChargePicture in the same
// load fails.
thread_local bool pictureBudgetPassed = false;

// False once the load under way has passed its picture budget.
bool ChargePicture(const TARGB8888* image) {
  // Outside a load nothing is counted and every picture passes.
  if (loadDepth == 0) return true;
  // A null image adds nothing but still reports the current state. Example: a 1024×768 picture
  // adds 3,145,728 bytes.
  if (image) picturesCharged += int64_t(image->GetWidth()) * image->GetHeight() * 4;
  if (picturesCharged > AnimationPictureBudget) pictureBudgetPassed = true;
  return !pictureBudgetPassed;
}

// Little-endian field readers: the bytes are joined unsigned and then reinterpreted, so 0xFF 0xFF
// reads as -1.
int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
void PutI16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
// Writes the low byte first, the inverse of GetI32.
void PutI32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads a 16-byte tag: the text up to the first NUL.
bool ReadTag(TStream& stream, std::string& tag) {
  char raw[16];
  if (!stream.ReadExact(raw, sizeof raw)) return false;
  // A tag that fills all 16 bytes has no NUL and keeps all 16 characters.
  tag.assign(raw, strnlen(raw, sizeof raw));
  return true;
}

// Reads a tag and checks it; on a mismatch the stream goes back to where the tag began.
bool ExpectTag(TStream& stream, std::string_view expected) {
  const uint64_t start = stream.Position();
  std::string tag;
  if (ReadTag(stream, tag) && tag == expected) return true;
  // Rewinding means a failed check leaves the stream where it was.
  stream.Seek(start);
  return false;
}

bool ReadString(TStream& stream, std::string& out) {
  bool complete = false;
  // Returns false when the stream ended before the string was complete; out still takes whatever
  // ReadStreamString returned.
  out = ReadStreamString(&stream, &complete);
  return complete;
}

// A 32-byte name: a length byte and up to 31 characters.
bool ReadShortName(TStream& stream, std::string& out) {
  uint8_t raw[32];
  if (!stream.ReadExact(raw, sizeof raw)) return false;
  // A length byte above 31 is capped, so the copy stays inside the 32-byte buffer.
  out.assign(reinterpret_cast<const char*>(raw + 1), std::min<size_t>(raw[0], 31));
  return true;
}

std::string LowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("\\/");
  // A dot that comes before the last path separator belongs to a directory, so the name has no
  // extension. Example: "dir.v1/clip" gives an empty result.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  // The dot is kept and only ASCII capitals are lowered, so "Pic.PNG" becomes ".png".
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string WithoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("\\/");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
    return std::string(name);
  // Example: "anim/walk.b" gives "anim/walk".
  return std::string(name.substr(0, dot));
}

const char* ImageKindExtension(uint8_t kind) {
  // Indexed by the kind byte stored with each image; kinds 2 and 3 both load as PNG, and an
  // unknown kind gives no extension, so LoadFromStream rejects that item.
  static const char* const kExt[] = {".bmp", ".jpg", ".png", ".png", ".m", ".argb", ".b"};
  return kind < 7 ? kExt[kind] : "";
}

const char* SoundKindExtension(uint8_t kind) {
  // Same scheme for sounds: kind 0 is WAV, kind 1 is Ogg, and any other kind gives no extension.
  return kind == 0 ? ".wav" : kind == 1 ? ".ogg" : "";
}

// A decimal number, or -1 when the text is not one.
int32_t DecimalOrMinus(std::string_view text) {
  // At most nine digits keeps the value below 10^9, so it cannot overflow int32. Signs, spaces and
  // empty text all give -1.
  if (text.empty() || text.size() > 9) return -1;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

int16_t ClampToI16(int32_t v) {
  // Negative results become 0 and larger ones 32767.
  return static_cast<int16_t>(std::clamp<int32_t>(v, 0, 32767));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keyframes

void AbmpKeyframe::Reset() {
  // Every field is cleared except Time, so the keyframe keeps its place in the layer.
  const int32_t time = Time;
  *this = AbmpKeyframe();
  Time = time;
}

// Bytes 0 to 56 are read unconditionally, so p must hold at least that many. The fields from byte
// 57 on are read only when size reaches kFullSize; otherwise they keep the defaults set by Reset.
void AbmpKeyframe::Read(const uint8_t* p, size_t size) {
  Reset();
  Time = GetI32(p);
  Kind = p[4];
  Blend = p[5];
  Image1 = p[6];
  Image2 = p[7];
  SrcX = GetI16(p + 8);
  SrcY = GetI16(p + 10);
  SrcWidth = GetI16(p + 12);
  SrcHeight = GetI16(p + 14);
  ValueA = GetI32(p + 16);
  ValueB = GetI32(p + 20);
  X = GetI16(p + 24);
  Y = GetI16(p + 26);
  Width = GetI16(p + 28);
  Height = GetI16(p + 30);
  Depth = GetI16(p + 32);
  Rotation = GetI16(p + 34);
  AddColour = static_cast<uint32_t>(GetI32(p + 36));
  MultiplyColour = static_cast<uint32_t>(GetI32(p + 40));
  Alpha = p[44];
  SrcCurve = p[45];
  SrcStrength = p[46];
  SrcAnchor = p[47];
  PosCurve = p[48];
  PosStrength = p[49];
  PosAnchor = p[50];
  ColourCurve = p[51];
  Event = p[52];
  for (int i = 0; i < 4; ++i) Param[static_cast<size_t>(i)] = p[53 + i];
  if (size < kFullSize) return;
  Alpha2 = p[57];
  Image2Param = p[58];
  ColourStrength = p[59];
  ValueCurve = p[60];
  ValueStrength = p[61];
  IndexCurve = p[62];
  IndexStrength = p[63];
  Src2X = GetI16(p + 64);
  Src2Y = GetI16(p + 66);
  Src2Width = GetI16(p + 68);
  Src2Height = GetI16(p + 70);
  // Reserved carries the record's tail bytes unchanged, so Write can reproduce them.
  std::memcpy(Reserved.data(), p + 72, Reserved.size());
}

void AbmpKeyframe::Write(uint8_t* p, size_t size) const {
  // The full record is built in a local buffer and only its first size bytes are copied out, so a
  // short record has the same leading layout that Read expects.
  uint8_t full[kFullSize];
  PutI32(full, static_cast<uint32_t>(Time));
  full[4] = Kind;
  full[5] = Blend;
  full[6] = Image1;
  full[7] = Image2;
  PutI16(full + 8, SrcX);
  PutI16(full + 10, SrcY);
  PutI16(full + 12, SrcWidth);
  PutI16(full + 14, SrcHeight);
  PutI32(full + 16, static_cast<uint32_t>(ValueA));
  PutI32(full + 20, static_cast<uint32_t>(ValueB));
  PutI16(full + 24, X);
  PutI16(full + 26, Y);
  PutI16(full + 28, Width);
  PutI16(full + 30, Height);
  PutI16(full + 32, Depth);
  PutI16(full + 34, Rotation);
  PutI32(full + 36, AddColour);
  PutI32(full + 40, MultiplyColour);
  full[44] = Alpha;
  full[45] = SrcCurve;
  full[46] = SrcStrength;
  full[47] = SrcAnchor;
  full[48] = PosCurve;
  full[49] = PosStrength;
  full[50] = PosAnchor;
  full[51] = ColourCurve;
  full[52] = Event;
  for (int i = 0; i < 4; ++i) full[53 + i] = Param[static_cast<size_t>(i)];
  full[57] = Alpha2;
  full[58] = Image2Param;
  full[59] = ColourStrength;
  full[60] = ValueCurve;
  full[61] = ValueStrength;
  full[62] = IndexCurve;
  full[63] = IndexStrength;
  PutI16(full + 64, Src2X);
  PutI16(full + 66, Src2Y);
  PutI16(full + 68, Src2Width);
  PutI16(full + 70, Src2Height);
  std::memcpy(full + 72, Reserved.data(), Reserved.size());
  // A size above kFullSize still writes only kFullSize bytes, and the rest of p is left as it was.
  std::memcpy(p, full, std::min(size, kFullSize));
}

// ---------------------------------------------------------------------------------------------
// Object tree

std::string TABMPBaseClass::FullName() const {
  // Names join up the parent chain with underscores. Example: item "ImgDat0" under "Image" under
  // an animation named "walk" becomes "walk_Image_ImgDat0".
  return Parent ? Parent->FullName() + "_" + Name : Name;
}

void TABMPLayer10::Reset() {
  // A fresh layer has four keyframes at times 0, 1000, 2000 and 3000.
  Version = 12;
  Name = "NoName";
  LayerCombine = 0;
  Keys.clear();
  SetKeyCount(4);
}

void TABMPLayer10::SetKeyCount(int32_t count) {
  // At most 255 keys, matching the one-byte key count in the file.
  count = std::clamp(count, 0, 255);
  while (static_cast<int32_t>(Keys.size()) > count) Keys.pop_back();
  while (static_cast<int32_t>(Keys.size()) < count) {
    AbmpKeyframe k;
    // Each new key is placed 1000 after the current last key.
    k.Time = Keys.empty() ? 0 : WrapAdd(Keys.back().Time, 1000);
    Keys.push_back(k);
  }
}

// Moves key index by delta (every later key too when all is set), then repairs the order so that
// times strictly increase.
void TABMPLayer10::ShiftKeys(int32_t index, int32_t delta, bool all) {
  const int32_t n = static_cast<int32_t>(Keys.size());
  if (index < 0 || index >= n) return;
  const int32_t last = all ? n - 1 : index;
  for (int32_t i = index; i <= last; ++i) {
    int64_t t = static_cast<int64_t>(Keys[static_cast<size_t>(i)].Time) + delta;
    // The first key never goes below 0.
    if (i == 0) t = std::max<int64_t>(t, 0);
    // The moved key stays at least one after its predecessor.
    if (i == index && i > 0) t = std::max<int64_t>(t, int64_t{Keys[static_cast<size_t>(i - 1)].Time} + 1);
    Keys[static_cast<size_t>(i)].Time = static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
  }
  // Any key now at or before its predecessor is pushed to one past it; at INT32_MAX keys may tie.
  // Example: times 0, 1000, 2000 with ShiftKeys(1, 1500, false) become 0, 2500, 2501.
  for (int32_t i = 1; i < n; ++i) {
    auto& k = Keys[static_cast<size_t>(i)];
    const int32_t prev = Keys[static_cast<size_t>(i - 1)].Time;
    if (k.Time <= prev) k.Time = prev == INT32_MAX ? prev : prev + 1;
  }
}

void TABMPLayer10::Assign(const TABMPLayer10& layer) {
  Version = layer.Version;
  Name = layer.Name;
  LayerCombine = layer.LayerCombine;
  Keys = layer.Keys;
}

// Returns the index of the last key whose time is at or before x rounded, or -1 when x falls
// before the first key; this relies on keys being sorted. Example: times 0, 1000, 2000 and x =
// 999.6 round to 1000 and give 1.
int32_t TABMPLayer10::KeyIndexAt(double x) const {
  const double r = std::round(x);
  int32_t count = 0;
  for (const AbmpKeyframe& k : Keys) {
    if (k.Time > r) break;
    ++count;
  }
  return std::min(count, static_cast<int32_t>(Keys.size())) - 1;
}

void TABMPMotion10::Reset() {
  Name = "NoName";
  Layers.clear();
  // A motion always starts with one reset layer.
  AddLayer()->Reset();
}

TABMPLayer10* TABMPMotion10::AddLayer() {
  auto layer =
      std::make_unique<TABMPLayer10>("Layer" + std::to_string(Layers.size()), this);
  Layers.push_back(std::move(layer));
  return Layers.back().get();
}

TABMPData10::TABMPData10(std::string name) : TABMPBaseClass(std::move(name), nullptr) { Reset(); }

void TABMPData10::Reset() {
  Version = 10;
  DataName = "NoName";
  Width = Height = Length = LoopStart = 0;
  Memo.clear();
  Motions.clear();
  AddMotion()->Reset();
}

TABMPMotion10* TABMPData10::AddMotion() {
  Motions.push_back(
      std::make_unique<TABMPMotion10>("Motion" + std::to_string(Motions.size()), this));
  return Motions.back().get();
}

// Total over all motions and layers, used to keep loaded data within kMaxKeyframes.
int64_t TABMPData10::KeyframeCount() const {
  int64_t n = 0;
  for (const auto& m : Motions)
    for (const auto& l : m->Layers) n += static_cast<int64_t>(l->Keys.size());
  return n;
}

// Block layout: a 16-byte tag naming the version, a 32-bit packed size, then that many BPE-packed
// bytes holding the payload.
bool TABMPData10::ReadBlock(TStream& stream) {
  std::string tag;
  if (!ReadTag(stream, tag)) return false;
  int32_t version = 0;
  if (tag == "abdata10")
    version = 10;
  else if (tag == "abdata11")
    version = 11;
  else if (tag == "abdata12")
    version = 12;
  else
    return false;
  uint32_t size = 0;
  // The packed size is checked against the remaining bytes before anything is allocated.
  if (!stream.ReadU32(size) || size > stream.Remaining()) return false;
  Bytes packed;
  if (!stream.ReadBytes(packed, size)) return false;
  Bytes payload;
  if (!BpeDecode(packed.data(), packed.size(), payload)) return false;
  TMemoryStream in(std::move(payload));
  return ReadPayload(in, version);
}

bool TABMPData10::ReadPayload(TStream& in, int32_t version) {
  // The default tree built by Reset is dropped first, so a failed read leaves only the motions
  // read so far.
  Motions.clear();
  Version = version;
  Length = LoopStart = 0;
  Memo.clear();
  // Field order is Width and Height, then Length (version 11 and up), LoopStart (version 12 and
  // up) and Memo (version 11 and up).
  if (!ReadString(in, DataName) || !in.ReadI32(Width) || !in.ReadI32(Height)) return false;
  if (version >= 11 && !in.ReadI32(Length)) return false;
  if (version >= 12 && !in.ReadI32(LoopStart)) return false;
  if (version >= 11 && !ReadString(in, Memo)) return false;
  uint8_t motionCount = 0;
  if (!in.ReadU8(motionCount)) return false;
  for (int m = 0; m < motionCount; ++m) {
    TABMPMotion10* motion = AddMotion();
    motion->Version = version;
    if (!ExpectTag(in, "abmotion10") || !ReadString(in, motion->Name)) return false;
    uint8_t layerCount = 0;
    if (!in.ReadU8(layerCount)) return false;
    for (int l = 0; l < layerCount; ++l) {
      TABMPLayer10* layer = motion->AddLayer();
      std::string tag;
      if (!ReadTag(in, tag)) return false;
      // Layer tags run from "ablayer10" to "ablayer14". The last digit gives a layer version of 10
      // to 14, separate from the data version.
      if (tag.size() != 9 || tag.compare(0, 8, "ablayer1") != 0 || tag[8] < '0' || tag[8] > '4')
        return false;
      layer->Version = 10 + (tag[8] - '0');
      uint8_t keyCount = 0;
      if (!ReadString(in, layer->Name) || !in.ReadU8(keyCount)) return false;
      layer->LayerCombine = 0;
      if (layer->Version >= 11 && !in.ReadU8(layer->LayerCombine)) return false;
      // Only version 14 layers store full records; older layers store the short form, and their
      // extra fields keep their defaults.
      const size_t recordSize =
          layer->Version == 14 ? AbmpKeyframe::kFullSize : AbmpKeyframe::kShortSize;
      Bytes raw;
      // All keys of a layer are read in one piece; keyCount is at most 255.
      if (!in.ReadBytes(raw, recordSize * keyCount)) return false;
      layer->Keys.resize(keyCount);
      for (size_t k = 0; k < keyCount; ++k) {
        AbmpKeyframe& key = layer->Keys[k];
        key.Read(raw.data() + k * recordSize, recordSize);
        // Layers of version 11 and below renumber kind 5 to 6 and kind 4 to 5; the else-if keeps
        // one key from moving twice.
        if (layer->Version <= 11) {
          if (key.Kind == 5)
            key.Kind = 6;
          else if (key.Kind == 4)
            key.Kind = 5;
        }
      }
    }
  }
  // "*rep" layers are resolved only after every motion is read, so they can point at any motion.
  // The keyframe total is checked again afterwards.
  if (version >= 11 && !ResolveRepeatedLayers()) return false;
  return KeyframeCount() <= kMaxKeyframes;
}

// Each layer whose name starts with "*" and contains "*rep,<motion>,<layer>" (found after
// NormalizeName) takes the keys of that layer. Motion and layer are each a decimal index or a name
// matched with CompareNames. Example: "*rep,0,Walk" copies the layer named Walk from motion 0.
bool TABMPData10::ResolveRepeatedLayers() {
  int64_t keys = KeyframeCount();
  for (auto& motion : Motions) {
    for (auto& layer : motion->Layers) {
      if (layer->Name.empty() || layer->Name[0] != '*') continue;
      const std::string lower = NormalizeName(layer->Name);
      const size_t at = lower.find("*rep");
      if (at == std::string::npos) continue;
      const TStringList fields =
          SplitFields(",", std::string_view(layer->Name).substr(at), false, 3, false);
      int32_t m = DecimalOrMinus(fields[1]);
      if (m < 0) {
        for (size_t i = 0; i < Motions.size(); ++i)
          if (CompareNames(Motions[i]->Name, fields[1]) == 0) {
            m = static_cast<int32_t>(i);
            break;
          }
      }
      // A reference that is out of range or not found is skipped, and the layer stays as it was
      // read.
      if (m < 0 || m >= static_cast<int32_t>(Motions.size())) continue;
      const TABMPMotion10& source = *Motions[static_cast<size_t>(m)];
      int32_t l = DecimalOrMinus(fields[2]);
      if (l < 0) {
        for (size_t i = 0; i < source.Layers.size(); ++i)
          if (CompareNames(source.Layers[i]->Name, fields[2]) == 0) {
            l = static_cast<int32_t>(i);
            break;
          }
      }
      if (l < 0 || l >= static_cast<int32_t>(source.Layers.size())) continue;
      const TABMPLayer10* from = source.Layers[static_cast<size_t>(l)].get();
      // Layers are resolved in order, so a source that is itself a "*rep" layer gives its keys as
      // they stand at this moment; a layer naming itself is skipped.
      if (from == layer.get()) continue;
      // The running total is updated by the size difference, so the kMaxKeyframes limit holds
      // without a full recount.
      keys += static_cast<int64_t>(from->Keys.size()) - static_cast<int64_t>(layer->Keys.size());
      if (keys > kMaxKeyframes) return false;
      // Assign overwrites Name as well, so the "*rep" name is put back afterwards.
      std::string name = layer->Name;
      layer->Assign(*from);
      layer->Name = std::move(name);
    }
  }
  return true;
}

namespace {

// Kind and blend of a version 7 keyframe type; -1 leaves the field as it is.
struct V7Type {
  int kind, blend;
};
// Maps a version 7 type byte to Kind and Blend; an unknown type leaves both fields at their
// defaults.
V7Type Version7Type(uint8_t type) {
  switch (type) {
    case 0: return {0, 1};
    case 1: case 5: case 6: case 7: return {2, 1};
    case 2: return {2, 2};
    case 3: return {2, 3};
    case 4: return {2, 4};
    case 8: case 14: return {1, 1};
    case 9: case 13: return {3, 1};
    case 10: return {3, 2};
    case 11: return {3, 3};
    case 12: return {3, 4};
    case 15: return {1, 2};
    case 16: return {1, 3};
    case 17: return {1, 4};
    case 18: return {5, -1};
    case 19: return {6, -1};
    case 20: return {0, 1};
    default: return {-1, -1};
  }
}

// Types whose colour belongs to the key itself; any other type with a colour curve passes its type
// on to decide how the next key's colour is used.
bool TypeKeepsOwnColour(uint8_t type) {
  return type == 5 || type == 6 || type == 8 || (type >= 14 && type <= 17);
}

}  // namespace

// Version 7 payload: for each motion, a 32-byte short name and a 32-bit layer count. Each layer
// then has a short name and exactly 32 keys of 32 bytes, 1056 bytes per layer.
bool TABMPData10::ReadVersion7(TStream& in, int32_t motionCount) {
  Motions.clear();
  Version = 7;
  Width = Height = 0;
  constexpr size_t kLayerBytes = 1056;
  for (int m = 0; m < motionCount; ++m) {
    TABMPMotion10* motion = AddMotion();
    motion->Version = 7;
    uint32_t layerCount = 0;
    if (!ReadShortName(in, motion->Name) || !in.ReadU32(layerCount)) return false;
    // The 255 limit is checked before the size product, so the product stays small; the byte check
    // rejects a count the stream cannot hold.
    if (layerCount > 255 || layerCount * kLayerBytes > in.Remaining()) return false;
    for (uint32_t l = 0; l < layerCount; ++l) {
      TABMPLayer10* layer = motion->AddLayer();
      layer->Version = 7;
      // Only the first layer gets LayerCombine 1.
      layer->LayerCombine = l == 0 ? 1 : 0;
      uint8_t raw[32 * 32];
      if (!ReadShortName(in, layer->Name) || !in.ReadExact(raw, sizeof raw)) return false;
      layer->Keys.resize(32);
      for (int k = 0; k < 32; ++k) {
        const uint8_t* r = raw + 32 * k;
        // For the first key, prev is the key itself.
        const uint8_t* prev = k == 0 ? r : r - 32;
        AbmpKeyframe& key = layer->Keys[static_cast<size_t>(k)];
        key = AbmpKeyframe();
        key.Time = GetI32(r);
        key.SrcX = GetI16(r + 4);
        key.SrcY = GetI16(r + 6);
        key.SrcWidth = GetI16(r + 8);
        key.SrcHeight = GetI16(r + 10);
        key.X = GetI16(r + 12);
        key.Y = GetI16(r + 14);
        key.Width = GetI16(r + 16);
        key.Height = GetI16(r + 18);
        key.Depth = GetI16(r + 20);
        const uint32_t colour = static_cast<uint32_t>(GetI32(r + 22));
        const uint8_t type = r[26];
        key.SrcCurve = r[27];
        key.PosCurve = r[28];
        key.ColourCurve = r[29];
        key.Event = r[30];
        key.Param[0] = r[31];
        // The top byte of the colour is the key's alpha, and its low 24 bits go to the add or
        // multiply colour below.
        key.Alpha = static_cast<uint8_t>(colour >> 24);
        const V7Type kb = Version7Type(type);
        if (kb.kind >= 0) key.Kind = static_cast<uint8_t>(kb.kind);
        if (kb.blend >= 0) key.Blend = static_cast<uint8_t>(kb.blend);
        uint8_t t = type;
        // When the previous key has a colour curve and its type does not keep its own colour, that
        // previous type decides how this key's colour is used. Example: a previous type 0 with a
        // curve makes this key use the default white multiply.
        if (prev[29] != 0 && !TypeKeepsOwnColour(prev[26])) t = prev[26];
        const uint32_t rgb = colour & 0xFFFFFFu;
        if (t == 5) {
          key.AddColour = rgb;
          key.MultiplyColour = 0xFFFFFF;
        } else if (t == 6 || t == 8 || (t >= 14 && t <= 17)) {
          key.AddColour = 0;
          key.MultiplyColour = rgb;
        } else {
          key.AddColour = 0;
          key.MultiplyColour = 0xFFFFFF;
        }
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Motion-data cache

std::string TMotionDataManager::NormalizeKey(std::string_view name) { return NormalizeName(name); }

std::unique_ptr<TABMPData10> TMotionDataManager::LoadItem(TStream* stream, int32_t size,
                                                          std::string_view name) {
  if (!stream) return nullptr;
  // Afterwards the stream moves to start + size whether or not the read worked, so the caller
  // continues after the block; with size 0 or less it stays where the read stopped.
  const uint64_t start = stream->Position();
  auto data = std::make_unique<TABMPData10>(std::string(name));
  bool ok = false;
  try {
    ok = data->ReadBlock(*stream);
  } catch (const std::exception&) {
    ok = false;
  }
  if (size > 0) stream->Seek(start + static_cast<uint64_t>(size));
  if (!ok) return nullptr;
  return data;
}

int32_t TMotionDataManager::ItemSize(const TABMPData10& data) {
  // The cache cost is 57 per keyframe, capped at INT32_MAX.
  return static_cast<int32_t>(std::min<int64_t>(data.KeyframeCount() * 57, INT32_MAX));
}

// ---------------------------------------------------------------------------------------------
// Image and sound items

TABMPImageData10::~TABMPImageData10() = default;

// Drops every kind of content, so nothing from an earlier load mixes with the new one.
void TABMPImageData10::Clear() {
  Image.Release();
  EffectImage.reset();
  Movie.reset();
  Animation.reset();
}

bool TABMPImageData10::LoadFromStream(TStream* stream, std::string_view name) {
  Clear();
  if (!stream) return false;
  // Reading always starts at the beginning of the stream, and the extension of the name, not the
  // content, chooses the loader.
  stream->Seek(0);
  const std::string ext = LowerExtension(name);
  if (ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".argb") {
    const uint64_t size = stream->Size();
    if (!ImageCache) return false;
    Image = ImageCache->GetImage(stream, static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)),
                                 name);
    ApplyEffectScript();
    // Both the picture and its effect copy count against the load's budget; if the budget is
    // passed, the item is cleared and fails.
    if (!ChargePicture(Image.Get()) || !ChargePicture(EffectImage.get())) {
      Clear();
      return false;
    }
    return static_cast<bool>(Image);
  }
  if (ext == ".m") {
    if (!MakeItemMovie) return false;
    auto copy = std::make_unique<TMemoryStream>();
    copy->CopyFrom(*stream, 0);
    // The copy is rewound before the movie reads it.
    copy->Seek(0);
    Movie = MakeItemMovie(std::move(copy));
    // The first frame is decoded now, so its picture counts with the others.
    if (Movie && !ChargePicture(Movie->GetImage())) {
      Clear();
      return false;
    }
    return Movie != nullptr;
  }
  if (ext == ".b") {
    // Nested animations are refused beyond kMaxNestedLoads levels.
    if (nestedLoadDepth >= kMaxNestedLoads) return false;
    // The nested animation is given this item's sound object.
    Animation = std::make_unique<TAnimationBMP>(Sound);
    ++nestedLoadDepth;
    bool ok = false;
    try {
      ok = Animation->LoadAnimation(stream, name);
    } catch (...) {
      --nestedLoadDepth;
      throw;
    }
    --nestedLoadDepth;
    if (!ok) Animation.reset();
    return ok;
  }
  return false;
}

// What the item shows now: the movie's frame, else the effect's result, else the picture.
static TARGB8888* ShownImage(const TABMPImageData10& item) {
  if (item.Movie) return item.Movie->GetImage();
  if (item.EffectImage) return item.EffectImage.get();
  return item.Image.Get();
}

TARGB8888* TABMPImageData10::GetImage() { return ShownImage(*this); }

int32_t TABMPImageData10::GetWidth() const {
  // A nested animation reports the width declared in its data rather than the width of a picture.
  if (Animation) return Animation->Data() ? Animation->Data()->Width : 0;
  const TARGB8888* image = ShownImage(*this);
  return image ? image->GetWidth() : 0;
}

int32_t TABMPImageData10::GetHeight() const {
  if (Animation) return Animation->Data() ? Animation->Data()->Height : 0;
  const TARGB8888* image = ShownImage(*this);
  return image ? image->GetHeight() : 0;
}

int32_t TABMPImageData10::GetLength() const {
  if (Movie) return Movie->GetDuration();
  if (Animation) return Animation->Data() ? Animation->Data()->Length : 0;
  // A still picture has length 1.
  return 1;
}

void TABMPImageData10::AssignImage(const TARGB8888* image) {
  Clear();
  if (!image) return;
  auto copy = std::make_unique<TARGB8888>();
  copy->Assign(image);
  Image = TImageHandle(std::move(copy));
  ApplyEffectScript();
}

void TABMPImageData10::AssignBitmap(const TBitmap* bitmap) {
  Clear();
  if (!bitmap) return;
  auto copy = std::make_unique<TARGB8888>();
  copy->LoadFromBitmap(bitmap);
  Image = TImageHandle(std::move(copy));
  ApplyEffectScript();
}

void TABMPImageData10::SetEffectScript(std::string_view text) {
  // If the text matches the current script by CompareNames, the effect image is not rebuilt.
  if (CompareNames(text, EffectScript) == 0) return;
  EffectScript = std::string(text);
  ApplyEffectScript();
}

namespace {

// Reads field i as a number; empty, partly numeric or non-finite text gives def. Example: "12.5"
// gives 12.5, while "12px" gives def.
double FieldNumber(const TStringList& f, size_t i, double def) {
  const std::string& s = f[i];
  if (s.empty()) return def;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return def;
  return v;
}

int32_t FieldInt(const TStringList& f, size_t i, int32_t def) {
  const double v = FieldNumber(f, i, def);
  // Truncates toward zero and clamps to the int32 range, so "1e12" becomes 2147483647.
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

void RunEffectCommand(TARGB8888& image, const TStringList& f) {
  TImageEffects* fx = ImageEffects;
  if (!fx) return;
  const std::string& key = f[0];
  // zoom and zoom2 take x, y and percentages, and an empty fifth field reuses the x percentage for
  // y. Example: "zoom,10,20,150" scales both axes by 1.5.
  if (key == "zoom" || key == "zoom2") {
    const double zx = FieldNumber(f, 3, 100);
    const double zy = f[4].empty() ? zx : FieldNumber(f, 4, 100);
    if (key == "zoom")
      fx->ZoomAt(image, FieldNumber(f, 1, 0), FieldNumber(f, 2, 0), zx / 100, zy / 100);
    else
      fx->ZoomAround(image, FieldNumber(f, 1, 0), FieldNumber(f, 2, 0), zx / 100, zy / 100);
  } else if (key == "stretch") {
    fx->StretchRect(image, FieldInt(f, 1, 0), FieldInt(f, 2, 0), FieldInt(f, 3, 0),
                    FieldInt(f, 4, 0));
  } else if (key == "blur") {
    const int32_t x = FieldInt(f, 1, 4);
    // One blur value applies in both directions when the second field is empty.
    fx->Blur(image, x, f[2].empty() ? x : FieldInt(f, 2, 4));
  } else if (key == "bright") {
    // Both values are percentages, so 50 becomes 0.5.
    fx->BrightnessContrast(image, FieldNumber(f, 1, 0) / 100, FieldNumber(f, 2, 0) / 100);
  } else if (key == "gamma") {
    fx->Gamma(image, FieldNumber(f, 1, 100) / 100);
  } else if (key == "range") {
    fx->Levels(image, FieldInt(f, 1, 0), FieldInt(f, 2, 255));
  } else if (key == "toneline") {
    fx->ToneLine(image, FieldNumber(f, 1, 0), FieldNumber(f, 2, 0), FieldNumber(f, 3, 255),
                 FieldNumber(f, 4, 255));
  } else if (key == "color") {
    // The colour text goes through StrToInt64Def and is cut to 32 bits, and the mode field is
    // offset by 2.
    const int64_t colour = StrToInt64Def(f[1], 0);
    fx->ColourFilter(image, static_cast<uint32_t>(colour), FieldInt(f, 2, 0) + 2);
  } else if (key == "chroma") {
    fx->Saturation(image, FieldNumber(f, 1, 0) / 100);
  } else if (key == "mirror") {
    // Each flag takes effect only when it is exactly 1.
    fx->Mirror(image, FieldInt(f, 1, 0) == 1, FieldInt(f, 2, 0) == 1);
  }
}

}  // namespace

// EffectImage is rebuilt from a new image filled from Image, and Image itself stays as loaded.
void TABMPImageData10::ApplyEffectScript() {
  EffectImage.reset();
  if (EffectScript.empty() || !Image) return;
  auto copy = std::make_unique<TARGB8888>();
  copy->Assign(Image.Get());
  const std::string script = NormalizeName(EffectScript);
  // Commands are separated by backslashes and fields by commas. Example: "blur,2\gamma,120" blurs
  // by 2 in both directions, then applies gamma 1.2.
  const TStringList commands = SplitFields("\\", script, false, 0, false);
  for (size_t i = 0; i < commands.Count(); ++i) {
    const TStringList fields = SplitFields(",", commands[i], false, 16, false);
    RunEffectCommand(*copy, fields);
  }
  copy->NewSerial();
  EffectImage = std::move(copy);
}

bool TABMPSoundData10::LoadFromStream(TStream* stream, std::string_view name) {
  Pcm.Release();
  if (!stream) return false;
  const std::string ext = LowerExtension(name);
  // Only .wav and .ogg load, and Kind records which one it was.
  if (ext == ".wav")
    Kind = 0;
  else if (ext == ".ogg")
    Kind = 1;
  else
    return false;
  stream->Seek(0);
  Pcm = WaveCache().GetWave(
      stream, static_cast<int32_t>(std::min<uint64_t>(stream->Size(), INT32_MAX)), name);
  return static_cast<bool>(Pcm);
}

// ---------------------------------------------------------------------------------------------
// The animation: loading

TAnimationBMP::TAnimationBMP(TAnimationSound* sound) : TABMPBaseClass("none", nullptr), Sound(sound) {
  Reset();
}

TAnimationBMP::~TAnimationBMP() { ReleaseData(); }

// data_ can point into either ownData_ or dataRef_, so it is cleared together with both owners.
void TAnimationBMP::ReleaseData() {
  data_ = nullptr;
  ownData_.reset();
  dataRef_.Release();
}

void TAnimationBMP::Reset() {
  ReleaseData();
  // A fresh animation owns one default motion, so data_ is set after Reset.
  ownData_ = std::make_unique<TABMPData10>(std::string());
  data_ = ownData_.get();
  Images = std::make_unique<TABMPImage10>("Image", this);
  Sounds = std::make_unique<TABMPSound10>("Sound", this);
  Version = 11;
  Name = "none";
  Volume = 255;
  SoundGroup = 2;
  Speed = 1.0;
  LevelGain = 1.0;
  Clock.fill(0);
  Wait.fill(0);
  PreviousKey.fill(-1);
  KeyStack.Clear();
  HitList.Clear();
  SetMotion(0);
  PreviousMotion = 0;
}

int32_t TAnimationBMP::MotionCount() const {
  return data_ ? static_cast<int32_t>(data_->Motions.size()) : 0;
}

TABMPMotion10* TAnimationBMP::CurrentMotionData() const {
  if (!data_ || CurrentMotion < 0 || CurrentMotion >= MotionCount()) return nullptr;
  return data_->Motions[static_cast<size_t>(CurrentMotion)].get();
}

void TAnimationBMP::BeginLoad(std::string_view name) {
  Reset();
  Name = WithoutExtension(name);
}

bool TAnimationBMP::LoadAnimation(TStream* stream, std::string_view name) {
  if (!stream) return false;
  // Only the outermost load resets the budget; nested ".b" items add to the same total.
  if (loadDepth == 0) {
    picturesCharged = 0;
    pictureBudgetPassed = false;
  }
  // Raises loadDepth while LoadAnyKind runs and lowers it again even if an exception escapes.
  struct Depth {
    Depth() { ++loadDepth; }
    ~Depth() { --loadDepth; }
  };
  bool ok = false;
  {
    Depth depth;
    ok = LoadAnyKind(*stream, name);
  }
  // Passing the budget fails the load at every nesting level, even when parsing succeeded.
  if (!pictureBudgetPassed) return ok;
  if (loadDepth == 0) Reset();  // the pictures decoded so far go at once
  return false;
}

bool TAnimationBMP::LoadAnyKind(TStream& stream, std::string_view name) {
  const std::string ext = LowerExtension(NormalizeName(name));
  if (ext == ".b") {
    // The version 10 reader rewinds when the tag is wrong, so the version 7 reader starts at the
    // same position.
    return LoadVersion10(stream, name) || LoadVersion7(stream, name);
  }
  if (ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".m" || ext == ".argb")
    return LoadOneImage(stream, name);
  return false;
}

namespace {

// One item of an image or sound list: tag (prefix + "10" or "11"), display name, the source
// name for "11", kind, data size and data (left empty for size 0).
struct ListItem {
  int32_t version = 10;
  std::string displayName, sourceName;
  uint8_t kind = 0;
  TMemoryStream data;
};

// The item tag is the prefix plus "10" or "11", and only "11" carries a source name. The data size
// is checked against the stream before the buffer is sized.
bool ReadListItem(TStream& in, std::string_view tagPrefix, ListItem& it) {
  std::string tag;
  if (!ReadTag(in, tag) || tag.size() != tagPrefix.size() + 2 ||
      tag.compare(0, tagPrefix.size(), tagPrefix) != 0)
    return false;
  const std::string_view suffix = std::string_view(tag).substr(tagPrefix.size());
  if (suffix == "10")
    it.version = 10;
  else if (suffix == "11")
    it.version = 11;
  else
    return false;
  if (!ReadString(in, it.displayName)) return false;
  if (it.version == 11 && !ReadString(in, it.sourceName)) return false;
  uint32_t size = 0;
  if (!in.ReadU8(it.kind) || !in.ReadU32(size) || size > in.Remaining()) return false;
  it.data.SetSize(size);
  return size == 0 || in.ReadExact(it.data.Memory(), size);
}

}  // namespace

// Each item is appended to the list before its record is read.
bool TAnimationBMP::ReadImageList(TStream& in) {
  if (!ExpectTag(in, "abimage10")) return false;
  uint8_t count = 0;
  if (!in.ReadU8(count)) return false;
  for (int i = 0; i < count; ++i) {
    Images->Items.push_back(std::make_unique<TABMPImageData10>("ImgDat" + std::to_string(i),
                                                               Images.get(), Sound));
    TABMPImageData10& item = *Images->Items.back();
    ListItem it;
    if (!ReadListItem(in, "abimgdat", it)) return false;
    item.Version = it.version;
    item.DisplayName = it.displayName;
    item.SourceName = it.sourceName;
    item.SourceKind = it.kind;
    // An item with no data keeps only its names.
    if (it.data.Size() == 0) continue;
    // The load name gets the kind's extension, which picks the loader; without a source name the
    // item's full name is used, for example "walk_Image_ImgDat0.png".
    const std::string base = item.SourceName.empty() ? item.FullName() : item.SourceName;
    item.LoadFromStream(&it.data, base + ImageKindExtension(it.kind));
    // A failed picture does not stop the list; only a passed budget does.
    if (pictureBudgetPassed) return false;
  }
  return true;
}

bool TAnimationBMP::ReadSoundList(TStream& in) {
  if (!ExpectTag(in, "absound10")) return false;
  uint8_t count = 0;
  if (!in.ReadU8(count)) return false;
  for (int i = 0; i < count; ++i) {
    Sounds->Items.push_back(
        std::make_unique<TABMPSoundData10>("SndDat" + std::to_string(i), Sounds.get()));
    TABMPSoundData10& item = *Sounds->Items.back();
    ListItem it;
    if (!ReadListItem(in, "absnddat", it)) return false;
    item.Version = it.version;
    item.DisplayName = it.displayName;
    item.SourceName = it.sourceName;
    item.Kind = it.kind;
    if (it.data.Size() == 0) continue;
    const std::string base = item.SourceName.empty() ? item.FullName() : item.SourceName;
    item.LoadFromStream(&it.data, base + SoundKindExtension(it.kind));
    item.Kind = it.kind;
  }
  return true;
}

bool TAnimationBMP::LoadVersion10(TStream& in, std::string_view name) {
  const uint64_t start = in.Position();
  std::string tag;
  // Only a wrong tag rewinds; later failures leave the stream where they stopped.
  if (!ReadTag(in, tag) || (tag != "abmp10" && tag != "abmp11" && tag != "abmp12")) {
    in.Seek(start);
    return false;
  }
  const int32_t version = tag == "abmp10" ? 10 : tag == "abmp11" ? 11 : 12;
  BeginLoad(name);

  // The header of the motion block is peeked: 16 tag bytes and then the packed size in bytes 16 to
  // 19, so the whole block is 20 + n bytes.
  const uint64_t blockStart = in.Position();
  uint8_t head[20];
  if (!in.ReadExact(head, sizeof head)) return false;
  in.Seek(blockStart);
  const uint32_t n = static_cast<uint32_t>(GetI32(head + 16));
  // Both bounds keep 20 + n inside the stream and inside int32.
  if (n > in.Remaining() - 20 || n > INT32_MAX - 20) return false;
  const std::string key = FullName() + "_Data";
  if (!MotionDataManager) return false;
  // Whether the data was already cached decides below whether the conversion passes run, so data
  // shared with another instance is converted only once.
  const bool shared = MotionDataManager->IndexOf(key) >= 0;
  TCacheRef<TABMPData10> ref = MotionDataManager->Get(&in, static_cast<int32_t>(20 + n), key);
  if (!ref) return false;
  // The default data from BeginLoad is dropped only once the cached data is in hand.
  ReleaseData();
  dataRef_ = std::move(ref);
  data_ = dataRef_.Get();
  SetMotion(0);
  PreviousMotion = 0;

  if (!ReadImageList(in) || !ReadSoundList(in)) return false;

  if (!shared) {
    // Version 10 files set LayerCombine to 1 on the first layer of each motion, as ReadVersion7
    // does.
    if (version == 10)
      for (auto& motion : data_->Motions)
        if (!motion->Layers.empty()) motion->Layers[0]->LayerCombine = 1;
    if (version <= 11) {
      // Only the first layer of motion 0 is checked. If its version is below 13, sizes are
      // converted and every Blend is raised by one.
      const bool old = !data_->Motions.empty() && !data_->Motions[0]->Layers.empty() &&
                       data_->Motions[0]->Layers[0]->Version < 13;
      if (old) {
        ConvertSizes();
        for (auto& motion : data_->Motions)
          for (auto& layer : motion->Layers)
            for (AbmpKeyframe& k : layer->Keys) k.Blend = static_cast<uint8_t>(k.Blend + 1);
      }
      // Anchor conversion reads picture sizes, so it must run after the image list has loaded.
      ConvertAnchors();
      SetZoomDefaults();
    }
  }
  Version = version;
  return true;
}

bool TAnimationBMP::LoadVersion7(TStream& in, std::string_view name) {
  const uint64_t start = in.Position();
  uint8_t head[16];
  if (!in.ReadExact(head, sizeof head)) {
    in.Seek(start);
    return false;
  }
  // Version 7 header: the magic text in the first 8 bytes, then the motion count at byte 8, the
  // image kind at byte 10, the sound count at byte 11 and the packed size at byte 12.
  if (std::string_view(reinterpret_cast<const char*>(head), strnlen(reinterpret_cast<const char*>(head), 8)) !=
      "ABMP7") {
    in.Seek(start);
    return false;
  }
  BeginLoad(name);
  const int32_t motionCount = head[8];
  const uint8_t imageKind = head[10];
  const int32_t soundCount = head[11];
  const uint32_t n = static_cast<uint32_t>(GetI32(head + 12));
  if (n > in.Remaining()) return false;

  if (!MotionDataManager) return false;
  const std::string key = FullName() + "_Data";
  bool decodedNow = false;
  // When data is already cached under the key, the packed block is skipped and the conversions
  // below are not run again.
  TCacheRef<TABMPData10> ref = MotionDataManager->FindRef(key, true);
  if (ref) {
    in.Seek(in.Position() + n);
  } else {
    Bytes packed;
    if (!in.ReadBytes(packed, n)) return false;
    Bytes payload;
    if (!BpeDecode(packed.data(), packed.size(), payload)) return false;
    TMemoryStream body(std::move(payload));
    auto data = std::make_unique<TABMPData10>(key);
    if (!data->ReadVersion7(body, motionCount)) return false;
    ref = MotionDataManager->Add(std::move(data), key);
    if (!ref) return false;
    decodedNow = true;
  }
  ReleaseData();
  dataRef_ = std::move(ref);
  data_ = dataRef_.Get();
  SetMotion(0);
  PreviousMotion = 0;

  uint32_t imageSize = 0;
  // After the motions come one image (a size, then its bytes) and soundCount sounds, each with a
  // short name, a size and its bytes.
  if (!in.ReadU32(imageSize) || imageSize > in.Remaining()) return false;
  if (imageSize > 0) {
    auto item = std::make_unique<TABMPImageData10>("ImgDat0", Images.get(), Sound);
    item->DisplayName = "NoName";
    item->SourceKind = imageKind;
    TMemoryStream data;
    data.SetSize(imageSize);
    if (!in.ReadExact(data.Memory(), imageSize)) return false;
    // Only kinds 0 to 3 are decoded; any other kind leaves an item without a picture.
    if (imageKind <= 3) item->LoadFromStream(&data, item->FullName() + ImageKindExtension(imageKind));
    Images->Items.push_back(std::move(item));
  }
  for (int i = 0; i < soundCount; ++i) {
    auto item = std::make_unique<TABMPSoundData10>("SndDat" + std::to_string(i), Sounds.get());
    uint32_t size = 0;
    if (!ReadShortName(in, item->DisplayName) || !in.ReadU32(size) || size > in.Remaining())
      return false;
    // Version 7 sounds are always loaded as Ogg.
    item->Kind = 1;
    if (size > 0) {
      TMemoryStream data;
      data.SetSize(size);
      if (!in.ReadExact(data.Memory(), size)) return false;
      item->LoadFromStream(&data, item->FullName() + ".ogg");
    }
    Sounds->Items.push_back(std::move(item));
  }
  // Conversions run in the order sizes, anchors, zoom defaults, and only on data decoded here.
  if (decodedNow) {
    ConvertSizes();
    ConvertAnchors();
    SetZoomDefaults();
  }
  Version = 7;
  return true;
}

// Wraps a single picture or movie in a one-motion animation: key 0 shows image 0 from time 0, and
// key 1 holds the length and an event.
bool TAnimationBMP::LoadOneImage(TStream& in, std::string_view name) {
  BeginLoad(name);
  auto item = std::make_unique<TABMPImageData10>("ImgDat0", Images.get(), Sound);
  TABMPImageData10* it = item.get();
  Images->Items.push_back(std::move(item));
  const bool loaded = it->LoadFromStream(&in, name);
  // The default motion is replaced by a fresh one holding one reset layer of four keys.
  ownData_->Motions.clear();
  TABMPMotion10* motion = ownData_->AddMotion();
  motion->Reset();
  // Keys are filled only when there is something to show; otherwise the default motion stays, and
  // the result of LoadFromStream is still returned.
  if (it->GetImage() && !motion->Layers.empty()) {
    motion->Reset();
    TABMPLayer10& layer = *motion->Layers[0];
    AbmpKeyframe& k0 = layer.Keys[0];
    k0.Time = 0;
    k0.Kind = 2;
    k0.Blend = 1;
    k0.X = k0.Y = 0;
    k0.SrcX = k0.SrcY = k0.SrcWidth = k0.SrcHeight = 0;
    k0.ValueA = 0;
    const int32_t length = it->GetLength();
    // Short content runs 1000 and longer movies run their own length. Example: a still has length
    // 1, so key 1 moves to 1000; a 4000-long movie puts key 1 at 4000.
    const int32_t at = length <= 50 ? 1000 : length;
    // Key 1 and every key after it move together, so their order holds.
    layer.ShiftKeys(1, at - layer.Keys[1].Time, true);
    AbmpKeyframe& k1 = layer.Keys[1];
    k1.Kind = k0.Kind;
    k1.Blend = k0.Blend;
    // ValueA of the second key holds the content length.
    k1.ValueA = length;
    k1.Event = 1;
    k1.Param[0] = 0;
    ownData_->Width = it->GetWidth();
    ownData_->Height = it->GetHeight();
  }
  SetMotion(0);
  PreviousMotion = 0;
  return loaded;
}

// Builds a two-key motion that fills a rectangle: the top byte of colour is alpha and its low 24
// bits the colour. Example: (10,20) to (110,70) gives X 10, Y 20 and size 100×50, each cut to 16
// bits.
void TAnimationBMP::BuildFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  uint32_t colour) {
  Reset();
  TABMPMotion10& motion = *data_->Motions[0];
  motion.Reset();
  TABMPLayer10& layer = *motion.Layers[0];
  AbmpKeyframe& k0 = layer.Keys[0];
  k0.Time = 0;
  k0.Kind = 1;
  k0.Blend = 1;
  k0.X = static_cast<int16_t>(x1);
  k0.Y = static_cast<int16_t>(y1);
  k0.Width = static_cast<int16_t>(WrapSub(x2, x1));
  k0.Height = static_cast<int16_t>(WrapSub(y2, y1));
  k0.MultiplyColour = colour & 0xFFFFFFu;
  k0.Alpha = static_cast<uint8_t>(colour >> 24);
  AbmpKeyframe& k1 = layer.Keys[1];
  k1.Time = 1000;
  k1.Event = 1;
  k1.Param[0] = 0;
  SetMotion(0);
  PreviousMotion = 0;
}

bool TAnimationBMP::ReplaceImage(int32_t index, TStream* stream, std::string_view name) {
  // Out-of-range indexes fail; otherwise the item clears its old content even when the new content
  // fails to load.
  if (!stream || index < 0 || index >= static_cast<int32_t>(Images->Items.size())) return false;
  return Images->Items[static_cast<size_t>(index)]->LoadFromStream(stream, name);
}

// The first name matching by SameNormalName wins, and -1 means none matched.
int32_t TAnimationBMP::FindMotion(std::string_view name) const {
  for (int32_t i = 0; i < MotionCount(); ++i)
    if (SameNormalName(data_->Motions[static_cast<size_t>(i)]->Name, name)) return i;
  return -1;
}

std::string TAnimationBMP::GetMotionName(int32_t index) const {
  if (index < 0 || index >= MotionCount()) return {};
  return data_->Motions[static_cast<size_t>(index)]->Name;
}

// ---------------------------------------------------------------------------------------------
// Conversions of older files

void TAnimationBMP::ConvertSizes() {
  for (auto& motion : data_->Motions)
    for (auto& layer : motion->Layers) {
      uint8_t pKind = 0, pSrcCurve = 0, pPosCurve = 0;
      for (AbmpKeyframe& k : layer->Keys) {
        // Both strengths become 100 on every key.
        k.SrcStrength = 100;
        k.PosStrength = 100;
        bool src = false, pos = false;
        switch (k.Kind) {
          case 0:
            if (pKind == 1 || pKind == 2 || pKind == 3 || pKind == 6 || pKind == 8) {
              src = pSrcCurve != 0;
              pos = pPosCurve != 0;
            } else if (pKind == 4) {
              src = pSrcCurve != 0;
            }
            break;
          case 2:
            src = true;
            pos = (pKind == 1 || pKind == 3 || pKind == 6 || pKind == 8) && pPosCurve != 0;
            break;
          case 4:
            src = true;
            k.PosAnchor = 4;
            break;
          case 1:
          case 3:
          case 6:
          case 8:
            src = pos = true;
            break;
          default:
            break;
        }
        if (src) {
          k.SrcWidth = ClampToI16(k.SrcWidth - k.SrcX);
          k.SrcHeight = ClampToI16(k.SrcHeight - k.SrcY);
        }
        if (pos) {
          k.Width = ClampToI16(k.Width - k.X);
          k.Height = ClampToI16(k.Height - k.Y);
        }
        // The previous key's kind and curves are kept for the next key's decision.
        pKind = k.Kind;
        pSrcCurve = k.SrcCurve;
        pPosCurve = k.PosCurve;
      }
    }
}

// Moves each position to anchor 4: a % 3 picks the column and a / 3 the row, and the position
// shifts by half the size of the referenced picture. Keys are walked from last to first, so each
// key still sees its predecessor's anchor unconverted. Example: anchor 0 with a 200×100 picture
// adds 100 to X and 50 to Y.
void TAnimationBMP::ConvertAnchors() {
  const size_t itemCount = Images->Items.size();
  for (auto& motion : data_->Motions)
    for (auto& layer : motion->Layers) {
      auto& keys = layer->Keys;
      for (size_t i = keys.size(); i-- > 0;) {
        AbmpKeyframe& k = keys[i];
        const AbmpKeyframe* prev = i > 0 ? &keys[i - 1] : nullptr;
        const AbmpKeyframe* ref = nullptr;
        if (k.Kind == 4) {
          ref = (prev && prev->Kind == 4 && prev->PosCurve != 0 && prev->Image1 != k.Image1)
                    ? prev
                    : &k;
        } else if (k.Kind == 0 && prev && prev->Kind == 4 && prev->PosCurve != 0) {
          ref = prev;
        }
        if (!ref) continue;
        int32_t w = 0, h = 0;
        // An image index out of range gives size 0, so the position stays unchanged.
        if (ref->Image1 < itemCount) {
          w = Images->Items[ref->Image1]->GetWidth();
          h = Images->Items[ref->Image1]->GetHeight();
        }
        // A nonzero Width with a zero Height scales w and h by Width/100 and Height/100, rounding
        // half to even.
        if (k.Width != 0 && k.Height == 0) {
          w = static_cast<int32_t>(RoundHalfEven(w * (k.Width / 100.0)));
          h = static_cast<int32_t>(RoundHalfEven(h * (k.Height / 100.0)));
        }
        const int a = ref->PosAnchor;
        if (a % 3 == 0)
          k.X = static_cast<int16_t>(k.X + w / 2);
        else if (a % 3 == 2)
          k.X = static_cast<int16_t>(k.X - w / 2);
        if (a / 3 == 0)
          k.Y = static_cast<int16_t>(k.Y + h / 2);
        else if (a / 3 == 2)
          k.Y = static_cast<int16_t>(k.Y - h / 2);
        k.PosAnchor = 4;
      }
    }
}

// Keys of kind 4 or 7 with no size get 100 by 100, and so do kind 0 or 2 keys that follow such a
// key when it has a position curve.
void TAnimationBMP::SetZoomDefaults() {
  for (auto& motion : data_->Motions)
    for (auto& layer : motion->Layers) {
      auto& keys = layer->Keys;
      for (size_t i = 0; i < keys.size(); ++i) {
        AbmpKeyframe& k = keys[i];
        const AbmpKeyframe* prev = i > 0 ? &keys[i - 1] : nullptr;
        if ((k.Kind == 4 || k.Kind == 7) && k.Width == 0 && k.Height == 0) {
          k.Width = k.Height = 100;
        } else if ((k.Kind == 0 || k.Kind == 2) && prev && (prev->Kind == 4 || prev->Kind == 7) &&
                   prev->PosCurve != 0) {
          k.Width = k.Height = 100;
        }
      }
    }
}

}  // namespace zel
