/*
 * Writes and reads two fixed-size blocks of script-thread state. Saving sends each field in turn
 * through the stream's typed writers and fixed-width text fields. Loading first copies the block's
 * whole byte count into a buffer with ReadBlock, then a cursor reader walks that buffer in the
 * same field order. Save and Load must list the same fields in the same order and widths, and
 * their totals must equal kScriptStatusBlockSize and kValueLogBlockSize.
 */
#include "engine/script/ScriptStatus.h"

#include <algorithm>
#include <vector>

namespace zel {

namespace {

// Cursor over a byte buffer with no end checks of its own. Callers first size the buffer to the
// whole block with ReadBlock, so every field read falls inside it.
class TFieldReader {
 public:
  // Keeps a reference to the buffer, so the buffer must outlive the reader.
  explicit TFieldReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t U8() { return bytes_[pos_++]; }
  // Builds the value little-endian: bytes 10 27 00 00 (hex) give 0x2710 = 10000.
  int32_t I32() {
    uint32_t v = static_cast<uint32_t>(bytes_[pos_]) | (static_cast<uint32_t>(bytes_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(bytes_[pos_ + 2]) << 16) |
                 (static_cast<uint32_t>(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return static_cast<int32_t>(v);
  }
  // Always advances by the full width, whatever the length byte says, so the next field starts at
  // its fixed offset.
  std::string Text(size_t width) {
    std::string s = ReadShortString(bytes_.data() + pos_, width);
    pos_ += width;
    return s;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// Checks the remaining size before resizing, so a short stream allocates nothing and the caller's
// fields stay untouched.
bool ReadBlock(TStream& stream, size_t size, std::vector<uint8_t>& bytes) {
  if (stream.Remaining() < size) return false;
  bytes.resize(size);
  return stream.ReadExact(bytes.data(), size);
}

}  // namespace

// Byte 0 holds the length, so at most width - 1 bytes of text fit. With width 64, a 70-byte text
// stores length 63 and its first 63 bytes, and the rest of the field is zero.
void WriteShortString(TStream& stream, const std::string& text, size_t width) {
  size_t n = std::min(text.size(), width - 1);
  std::vector<uint8_t> field(width, 0);
  field[0] = static_cast<uint8_t>(n);
  std::copy_n(text.data(), n, field.begin() + 1);
  stream.WriteBytes(field.data(), field.size());
}

// Clamps a stored length that exceeds the field: with width 16 and a length byte of 200, 15 bytes
// are returned.
std::string ReadShortString(const uint8_t* field, size_t width) {
  size_t n = std::min<size_t>(field[0], width - 1);
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}

void ScriptStatusBlock::Reset() {
  *this = ScriptStatusBlock{};
  LinesPerFrame = 10000;
  // One chained assignment gives all four masks the same value.
  LockMask = CustomMask = HitMask = DrawMask = 0x0FFFFFFF;
  CursorVisible = 1;
  CursorHideTime = 10000;
}

// The fields total 945 bytes (six scalars 21, four titles 256, two masks 8, five layouts 640, then
// 39), and 254 zero bytes pad the block to 1199.
void ScriptStatusBlock::SaveToStream(TStream& stream) const {
  stream.WriteI32(PlayTime);
  stream.WriteI32(LockMask);
  stream.WriteI32(CustomMask);
  stream.WriteI32(CheckMask);
  stream.WriteU8(PlayMode);
  stream.WriteI32(LinesPerFrame);
  for (auto& t : SaveTitles) WriteShortString(stream, t, 64);
  stream.WriteI32(HitMask);
  stream.WriteI32(DrawMask);
  WriteShortString(stream, LoadLayout, 128);
  WriteShortString(stream, SaveLayout, 128);
  WriteShortString(stream, MenuLayout, 128);
  WriteShortString(stream, BacklogLayout, 128);
  WriteShortString(stream, SceneLabel, 128);
  stream.WriteU8(SceneSkipEnabled);
  stream.WriteU8(CursorVisible);
  stream.WriteI32(CursorHideTime);
  stream.WriteI32(NavigationAlong);
  stream.WriteI32(NavigationAcross);
  stream.WriteI32(UseParentObjects);
  stream.WriteU8(FrameLabelSaved);
  stream.WriteU8(FlashStateSaved);
  std::vector<uint8_t> zero(254, 0);
  stream.WriteBytes(zero.data(), zero.size());
}

// The whole 1199 bytes are read up front, so the trailing 254 padding bytes are consumed but never
// parsed.
bool ScriptStatusBlock::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes;
  if (!ReadBlock(stream, kScriptStatusBlockSize, bytes)) return false;
  TFieldReader r(bytes);
  PlayTime = r.I32();
  LockMask = r.I32();
  CustomMask = r.I32();
  CheckMask = r.I32();
  PlayMode = r.U8();
  LinesPerFrame = r.I32();
  for (auto& t : SaveTitles) t = r.Text(64);
  HitMask = r.I32();
  DrawMask = r.I32();
  LoadLayout = r.Text(128);
  SaveLayout = r.Text(128);
  MenuLayout = r.Text(128);
  BacklogLayout = r.Text(128);
  SceneLabel = r.Text(128);
  SceneSkipEnabled = r.U8();
  CursorVisible = r.U8();
  CursorHideTime = r.I32();
  NavigationAlong = r.I32();
  NavigationAcross = r.I32();
  UseParentObjects = r.I32();
  FrameLabelSaved = r.U8();
  FlashStateSaved = r.U8();
  return true;
}

void ValueLogBlock::Reset() {
  ValueLogOff = 0;
  for (auto& p : Patterns) p.clear();
}

// One flag byte plus 64 fields of 16 bytes makes 1025, the size LoadFromStream expects.
void ValueLogBlock::SaveToStream(TStream& stream) const {
  stream.WriteU8(ValueLogOff);
  for (auto& p : Patterns) WriteShortString(stream, p, 16);
}

bool ValueLogBlock::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes;
  if (!ReadBlock(stream, kValueLogBlockSize, bytes)) return false;
  TFieldReader r(bytes);
  ValueLogOff = r.U8();
  for (auto& p : Patterns) p = r.Text(16);
  return true;
}

}  // namespace zel
