#pragma once

// The fixed-size state blocks of a script thread that are saved whole with the game. Both are
// written and read field by field, little-endian, never as a memory image.

#include <array>
#include <cstdint>
#include <string>

#include "base/Stream.h"

namespace zel {

inline constexpr size_t kScriptStatusBlockSize = 1199;
inline constexpr size_t kValueLogBlockSize = 1025;
inline constexpr int kValueLogPatternCount = 64;

struct ScriptStatusBlock {
  int32_t PlayTime = 0;    // ms of running steps, capped at 0x0FFFFFFF
  int32_t LockMask = 0;
  int32_t CustomMask = 0;
  int32_t CheckMask = 0;
  uint8_t PlayMode = 0;
  int32_t LinesPerFrame = 0;
  std::array<std::string, 4> SaveTitles;  // up to 63 bytes each
  int32_t HitMask = 0;
  int32_t DrawMask = 0;
  std::string LoadLayout;     // up to 127 bytes each
  std::string SaveLayout;
  std::string MenuLayout;
  std::string BacklogLayout;
  std::string SceneLabel;
  uint8_t SceneSkipEnabled = 0;
  uint8_t CursorVisible = 0;
  int32_t CursorHideTime = 0;
  int32_t NavigationAlong = 0;
  int32_t NavigationAcross = 0;
  int32_t UseParentObjects = 0;
  uint8_t FrameLabelSaved = 0;
  uint8_t FlashStateSaved = 0;

  // All zero, then the reset values of a fresh thread.
  void Reset();
  // Exactly kScriptStatusBlockSize bytes; texts longer than their field are cut.
  void SaveToStream(TStream& stream) const;
  // False (block unchanged) when fewer than kScriptStatusBlockSize bytes are left.
  bool LoadFromStream(TStream& stream);
};

struct ValueLogBlock {
  uint8_t ValueLogOff = 0;
  // Name patterns of files whose openings are counted in the value log; up to 15 bytes each.
  std::array<std::string, kValueLogPatternCount> Patterns;

  void Reset();
  void SaveToStream(TStream& stream) const;
  bool LoadFromStream(TStream& stream);
};

// A length byte and the bytes in a fixed field of `width` bytes (text cut to width - 1).
void WriteShortString(TStream& stream, const std::string& text, size_t width);
// Reads a fixed field; a length byte beyond the field is cut to the field.
std::string ReadShortString(const uint8_t* field, size_t width);

}  // namespace zel
