#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Stream.h"

namespace zel {

struct TSystemData;

// The message backlog: the last 256 pages with speaker, text (markup kept) and voice. Entry 0 is
// the newest.
class TZelLogData {
 public:
  static constexpr int32_t kCapacity = 256;

  struct TEntry {
    std::string Name;
    std::string Text;
    std::string Voice;
    int32_t VoiceStart = 0;
    int32_t SilenceSkip = 0;
    int32_t Volume = 255;
    int32_t AGC = 0;
  };

  TZelLogData() { Clear(); }

  // Empties every slot; the next index stays, so the next push goes after the last one used.
  void Clear();
  void PushLogEntry(std::string_view text, std::string_view speaker, std::string_view voice,
                    int32_t startMs, int32_t silenceSkip, int32_t volume, int32_t agc);

  int32_t Count() const { return count_; }
  int32_t NextIndex() const { return next_; }

  std::string GetName(int32_t n) const;
  std::string GetText(int32_t n) const;
  std::string GetVoice(int32_t n) const;
  int32_t GetVoiceStart(int32_t n) const;
  int32_t GetVoiceSilenceSkip(int32_t n) const;
  int32_t GetVoiceVolume(int32_t n) const;
  int32_t GetVoiceAGC(int32_t n) const;
  std::string PlainLogText(int32_t n) const;

  void SaveToStream(TStream* stream) const;
  // Count and next index are clamped to 0..256 and 0..255; a short stream leaves the records it
  // could not read empty.
  void LoadFromStream(TStream* stream);

  // 0..31: the first actor name list holding the name (without regard to case) or "*"; else 31.
  static int32_t SpeakerIndex(std::string_view name, const TSystemData& settings);
  int32_t SpeakerIndex(std::string_view name) const;

 private:
  const TEntry* Entry(int32_t n) const;

  std::array<TEntry, kCapacity> slots_;
  int32_t count_ = 0;
  int32_t next_ = 0;
};

// The pushed form of a page: trailing tags whose word starts with "n" removed one by one.
std::string RemoveTrailingLineTags(std::string_view text);
// The text without markup: ruby keeps its base, [pc]/[pr] their text, [lim] its first N characters.
std::string PlainMarkupText(std::string_view text);

}  // namespace zel
