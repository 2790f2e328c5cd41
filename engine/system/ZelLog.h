#pragma once

// The built-in backlog screen: the past pages of the backlog as rows over a tinted picture of
// the game, each with its speaker's colours, picture and voice icon; a click on a row replays its
// voice. Its look comes from a layout file under "System\Log\".

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/ZelMessageLib.h"

namespace zel {

class TARGB8888;
class TImageLib;
class TImageScrollBar;
class TZelScript;

// Rows run oldest first; the scroll value runs 0..max(count - 1, 1).
inline int32_t LogScrollMaximum(int32_t count) { return std::max(count - 1, 1); }

// The value at opening: the newest viewCount entries in view (a count below 1 counts as 1).
inline int32_t LogOpeningValue(int32_t count, int32_t viewCount) {
  return std::max(LogScrollMaximum(count) - std::max(viewCount, 1) + 1, 0);
}

// The entry row k shows at scroll value v (entry 0 is the newest), or -1 past the newest.
inline int32_t LogEntryOfRow(int32_t count, int32_t value, int32_t row) {
  const int64_t d = int64_t{count} - 1 - value - row;
  return (d < 0 || d > count - 1) ? -1 : static_cast<int32_t>(d);
}

// Entry volume times the voice actor's volume / 255, each held to 0..255.
inline int32_t LogReplayVolume(int32_t entryVolume, int32_t actorVolume) {
  return std::clamp(entryVolume, 0, 255) * std::clamp(actorVolume, 0, 255) / 255;
}

// A backlog value list: split at every "," with empty pieces dropped, no blank skipping,
// padded to 8 fields.
std::vector<std::string> SplitLogValue(std::string_view value);

// The row list: a text window that records where each row begins and ends, so that rows can be
// filled, highlighted under the mouse and clicked.
class TMessageSelect : public TMessageLib {
 public:
  static constexpr int32_t kMaxRows = 128;

  TMessageSelect();

  void Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX, double offsetY,
            double zoomX, double zoomY, double angle) override;
  // Toggles the clicked flag of the row under the stored mouse position.
  virtual void Click(int32_t kindMask, int32_t x, int32_t y);

  void ClearRows();
  // Ends the row typed so far; nothing when the table is full or the surface ends above the line.
  void AddRow(uint32_t colour);
  void SetSelectColour(uint32_t colour) { SelectColour = colour; }
  // The row under a screen point, or -1.
  int32_t RowAt(int32_t x, int32_t y) const;

  std::array<int32_t, kMaxRows + 1> Bounds{};
  std::array<uint32_t, kMaxRows> Colours{};
  uint32_t SelectColour = 0;
  int32_t RowCount = 0;
  std::array<std::string, kMaxRows> Voices;
  std::array<int32_t, kMaxRows> Entries{};
  std::array<uint8_t, kMaxRows> Clicked{};
};

class TZelLog {
 public:
  static constexpr int32_t kSlots = 32;
  // Rows typed in one update at most.
  static constexpr int32_t kMaxRowsPerUpdate = 4096;

  explicit TZelLog(TZelScript* gameThread);
  ~TZelLog();
  TZelLog(const TZelLog&) = delete;
  TZelLog& operator=(const TZelLog&) = delete;

  // The script's backlog layout or "System\Log\Layout.dat" resolves.
  bool LayoutExists() const;
  void Open();
  // 0 while open, -1 once a close request has taken effect.
  int32_t Update(int32_t elapsed);
  void Draw();
  // Fades the replayed voice out.
  void Close();
  void Reset() { FreeObjects(); }

  // The character slot of a speaker name: the first whose names hold it or "*"; 31 otherwise.
  int32_t CharacterIndex(std::string_view name) const;
  bool AtNewestEnd() const;
  int32_t ScrollValue() const;
  int32_t ScrollMaximum() const;
  TMessageSelect* Rows() { return rows_.get(); }
  TImageScrollBar* ScrollBar() { return scrollBar_.get(); }

  struct TCharacter {
    std::vector<std::string> Names;
    uint32_t RowColour = 0;
    uint32_t TextColour = 0xFFFFFFFFu;
    std::unique_ptr<TARGB8888> Picture;
  };

  // Layout values.
  std::string DivideNameText, DivideNameFormat, EmptyText, BGImage;
  int32_t DivideNameIndex = 0, DefaultViewCount = 4, BeginMuteTime = 0;
  uint32_t BGColor = 0, BorderLineColor = 0, SelectColor = 0x88FFFFFFu;
  bool WheelDownReturnGame = false;
  int32_t CharacterX = 0, CharacterY = 0, VoiceIconX = 0, VoiceIconY = 0;
  uint32_t LockMask = 0;
  int32_t MsgX = 0, MsgY = 0, Space = 0;
  std::array<int32_t, 4> HitSize{0, 0, 600, 800}, TextSize{0, 0, 600, 800};
  int32_t PitchX = 0, PitchY = 0, FontWidth = 24, FontHeight = 24, FontNo = 0, ReturnSpace = 0;
  int32_t RubyX = 0, RubyY = 0, RubyPitchX = 0, RubyPitchY = 0, RubyWidth = 24, RubyHeight = 24;
  int32_t RubyFontNo = 0;
  std::array<TCharacter, kSlots> Characters;

  bool IsOpen = false;
  std::string LayoutName;
  int32_t MuteCountdown = 0;
  bool CloseRequested = false;
  std::unique_ptr<TARGB8888> Background;

 private:
  std::string ChooseLayout() const;
  void LoadLogLayout();
  void FreeObjects();
  void Scroll(int32_t value);
  void RebuildRows();
  void ReplayVoice(int32_t row);
  int32_t EntryCount() const;

  TZelScript* thread_;
  std::unique_ptr<TImageScrollBar> scrollBar_;
  std::unique_ptr<TMessageSelect> rows_;
  std::unique_ptr<TARGB8888> voiceIcon_;
  std::unique_ptr<TImageLib> bgImage_;
  int32_t screenWidth_ = 0, screenHeight_ = 0;
};

}  // namespace zel
