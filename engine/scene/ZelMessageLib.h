#pragma once

// The text window: a scene image that types text on its own clock into a text surface, waits or
// scrolls at a full page, fades its text with the window, speaks the speaker's voice and hands
// each finished page to the backlog.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/text/MessageText.h"
#include "engine/scene/ZelImageLib.h"

namespace zel {

class TZelLogData;

// The saved state of a message window (little-endian, 668 bytes).
struct MessageStateBlock {
  static constexpr size_t kSize = 668;
  uint8_t State = 0, Vertical = 0;
  int32_t FontSlot = 0, PrevFontSlot = 0;
  int32_t RectLeft = 0, RectTop = 0, RectRight = 0, RectBottom = 0;
  int32_t PenX = 0, PenY = 0;
  int32_t GlyphPitch = 0, LinePitch = 0, PrevGlyphPitch = 0, PrevLinePitch = 0;
  int32_t GlyphWidth = 32, GlyphHeight = 32, PrevGlyphWidth = 32, PrevGlyphHeight = 32;
  int32_t ReadPos = 0;
  uint32_t Colour = 0xFFFFFFFFu, PrevColour = 0xFFFFFFFFu;
  int32_t RubyWidth = 12, RubyHeight = 12;
  uint32_t RubyColour = 0xFFFFFFFFu, PrevRubyColour = 0xFFFFFFFFu;
  int32_t RubyFont = 7, RubyPitch = 0, RubyLinePitch = 0, RubyOffsetX = 0, RubyOffsetY = -8;
  int32_t Wait = 0;
  std::string Speaker, Voice;
  int32_t VoiceVolume = 255, VoiceSilenceSkip = 0, VoiceStart = 0, VoiceAGC = 0;
  int32_t TextAlpha = 0, AlphaSpeed = 0, FadeSpeed = 1024000;
  int32_t LineStart = 0;
  std::string HangingOpeners;
  int32_t Speed = -1;
  uint8_t AutoScroll = 0, AutoMode = 0, KinsokuOff = 0, KinsokuFollow = 0;
  // The encoding the texts were saved in, in the first reserved byte: 1 Shift-JIS, 2 GBK, 0 not
  // recorded (older saves, read as the edition's own).
  uint8_t TextCodePage = 0;

  void Write(uint8_t* out) const;
  // Strings longer than their field are cut; sizes, positions and speeds are clamped to what a
  // window can hold, so nothing read here makes a huge surface or a runaway fade.
  void Read(const uint8_t* in);
};

class TMessageLib : public TImageLib, public TMessageText {
 public:
  // The most bytes the text waiting to be typed, or the page kept for the backlog, may hold.
  static constexpr size_t kMaxPendingText = size_t(1) << 20;

  TMessageLib(TSound* sound, TZelLogData* log);
  ~TMessageLib() override;

  void Clear() override;
  void Update(int32_t kindMask, int32_t ms) override;
  void Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX, double offsetY,
            double zoomX, double zoomY, double angle) override;
  void Show() override;
  void Hide() override;
  void Enable() override;
  void Disable() override;

  // ---- Text. Text that would pass kMaxPendingText is refused and TextRefused set.
  void AddText(std::string_view text);
  void AppendPositionTag(int32_t x, int32_t y);
  void AppendSizeTag(int32_t w, int32_t h);
  void AppendColourTag(uint32_t colour);
  void AppendPitchTag(int32_t x, int32_t y);
  void AppendFontTag(int32_t n);
  void AppendWaitTag(int32_t ms);
  void AppendSpeedTag(int32_t ms);
  void AppendRubyColourTag(uint32_t colour);
  void AppendRubyFontTag(int32_t n);
  void AppendRubyPitchTag(int32_t x, int32_t y);
  void AppendRubySizeTag(int32_t w, int32_t h);
  void AppendRubyOffsetTag(int32_t x, int32_t y);

  void ClearMessage();
  void RunToEnd();
  void Click(int32_t kindMask);
  void ScrollLine();
  int32_t GetState() const { return MessageState; }
  int32_t GetDelay() const;
  bool HasPageText() const;

  // ---- Setters.
  void SetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetTextSize(int32_t width, int32_t height) { SetTextRect(0, 0, width, height); }
  void SetVertical(bool flag);
  void SetLineStart(int32_t pixels) { LineStart = pixels; }
  void SetFadeTime(int32_t ms);
  void SetAutoMode(bool flag) { AutoMode = flag ? 1 : 0; }
  void SetAutoScroll(bool flag) { AutoScroll = flag ? 1 : 0; }
  void SetSpeakerName(std::string_view name);
  void SetVoiceVolume(int32_t volume) { VoiceVolume = std::clamp(volume, 0, 255); }
  void SetVoiceSeek(int32_t ms) { VoiceStart = ms; }
  void SetVoiceSilenceSkip(int32_t level) { VoiceSilenceSkip = level; }
  void SetVoiceAGC(int32_t value) { VoiceAGC = value; }
  bool PlayMessageVoice(std::string_view name, bool play);
  void PushPageToLog();

  void SaveState(TStream* stream);
  void LoadState(TStream* stream);
  // Types the page again at once up to where it was read, in the font slots as they are now (a
  // changed font or style shows on the page at once); its state, voice and backlog text stay.
  void RedrawPage();

  bool PlaceGlyph(std::string_view glyph) override;
  // Clears the page and types text at once up to the read position target.
  void RetypeTo(std::string text, size_t target);
  bool PageFullCheck() override;

  TARGB8888& TextSurface() { return surface_; }
  int64_t SurfaceBytes() const {
    return int64_t(surface_.GetWidth()) * surface_.GetHeight() * 4;
  }
  // Asked before the text surface changes size, with the change in bytes; false keeps the
  // rectangle and the surface as they are.
  std::function<bool(int64_t change)> ReserveSurface;
  // Set when text was refused for its length; whoever reports it clears it.
  bool TextRefused = false;
  TZelLogData* Log() const { return log_; }

  int32_t DefaultDelay = 50;
  uint8_t PageWait = 1;
  uint8_t FadeInOnAdd = 0;
  uint8_t UseSystemSpeed = 0;
  uint8_t AutoScroll = 0;
  uint8_t AutoMode = 0;
  int32_t TextAlpha = 0;
  int32_t AlphaSpeed = 0;
  int32_t FadeSpeed = 1024000;
  int32_t TypingClock = 0;
  std::string SpeakerName;
  std::string VoiceFile;
  int32_t VoiceVolume = 255, VoiceSilenceSkip = 0, VoiceStart = 0, VoiceAGC = 0;
  std::string PageLogText;

 private:
  void ResetDefaults();
  void AppendTag(std::string_view body);
  void AppendRaw(std::string_view text);
  void FillSurface();

  TARGB8888 surface_;
  TZelLogData* log_;
  uint8_t loading_ = 0;
};

}  // namespace zel
