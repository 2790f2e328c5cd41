/*
 * Drives a message window: text and tags are appended to a pending string, typed onto an ARGB
 * surface glyph by glyph by the timer in Update, scrolled or held at a full page, and composited
 * as one quad with a fading alpha. Glyph placement and tag reading come from TMessageText. This
 * layer adds timing, click and auto modes, surface scrolling, per-speaker voice playback and
 * pushing pages to a TZelLogData backlog. MessageState is 1 while typing and 2 while a full page
 * is held. SaveState writes the image state, a fixed block and four strings; LoadState reads them,
 * converts text saved by the other edition, and retypes the page up to the saved read position.
 */
#include "engine/scene/ZelMessageLib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Codecs.h"
#include "base/Edition.h"
#include "base/TextRoutines.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/scene/AutoClickTimer.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/DialogText.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

// Colour for empty or scrolled-in surface areas; its top (alpha) byte is 0.
constexpr uint32_t kClearColour = 0x00888888u;
constexpr int32_t kMaxRect = 8192;   // one coordinate of a text rectangle
constexpr int32_t kMaxGlyph = 1024;  // one glyph side
constexpr int32_t kMaxSurface = 4096;  // one side of the text surface
// Stream group that voice lines are loaded under; ClearMessage finds the speaker's voice streams
// by this group.
constexpr int32_t kVoiceGroup = 1;
// Settings slots: auto wait and auto click, then one volume slot per actor from 97 and one mute
// slot per actor from 129.
constexpr int32_t kSlotAutoWait = 95;
constexpr int32_t kSlotAutoClick = 96;
constexpr int32_t kSlotActorVolume = 97;
constexpr int32_t kSlotActorMute = 129;

// Saturates a 64-bit result to int32, so clocks and positions stop at the limits instead of
// wrapping.
int32_t Clamp64(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t Setting(int n) { return CurrentSystemData.Slot(n); }

// Little-endian int32 at p; GetI32 reads it back the same way.
void PutI32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}
// A length byte followed by up to 127 bytes. Longer strings are cut, and GetShort caps a stored
// length the same way, so each field takes at most 128 bytes.
void PutShort(uint8_t* p, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 127);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}
std::string GetShort(const uint8_t* p) {
  return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], 127));
}

// Offsets of the int fields from 2 to 114, in block order.
struct TIntField {
  // Pairs each block offset with a member pointer, so Write and Read go through one table with the
  // same offsets.
  size_t Offset;
  int32_t MessageStateBlock::*Field;
};
// Code-page mark stored at byte 542; a save is treated as foreign when it carries the other
// edition's mark.
constexpr uint8_t kSavedShiftJis = 1;
constexpr uint8_t kSavedGbk = 2;

// Any other byte, 0 included, counts as the edition's own encoding.
bool SavedInOtherEncoding(uint8_t codePage) {
  if (codePage == kSavedShiftJis) return IsChineseEdition();
  if (codePage == kSavedGbk) return !IsChineseEdition();
  return false;
}

// Text of the given code page in the edition's; what the edition cannot hold becomes '?'.
std::string FromCodePage(std::string_view bytes, const char* codePage) {
  return EditionBytesLossy(ToUtf8(bytes, codePage));
}

// Each int takes 4 bytes. The gaps hold the colours (70 to 93), the speaker and voice names (118
// to 373) and the hanging openers (406 to 533).
constexpr TIntField kIntFields[] = {
    {2, &MessageStateBlock::FontSlot},        {6, &MessageStateBlock::PrevFontSlot},
    {10, &MessageStateBlock::RectLeft},       {14, &MessageStateBlock::RectTop},
    {18, &MessageStateBlock::RectRight},      {22, &MessageStateBlock::RectBottom},
    {26, &MessageStateBlock::PenX},           {30, &MessageStateBlock::PenY},
    {34, &MessageStateBlock::GlyphPitch},     {38, &MessageStateBlock::LinePitch},
    {42, &MessageStateBlock::PrevGlyphPitch}, {46, &MessageStateBlock::PrevLinePitch},
    {50, &MessageStateBlock::GlyphWidth},     {54, &MessageStateBlock::GlyphHeight},
    {58, &MessageStateBlock::PrevGlyphWidth}, {62, &MessageStateBlock::PrevGlyphHeight},
    {66, &MessageStateBlock::ReadPos},        {78, &MessageStateBlock::RubyWidth},
    {82, &MessageStateBlock::RubyHeight},     {94, &MessageStateBlock::RubyFont},
    {98, &MessageStateBlock::RubyPitch},      {102, &MessageStateBlock::RubyLinePitch},
    {106, &MessageStateBlock::RubyOffsetX},   {110, &MessageStateBlock::RubyOffsetY},
    {114, &MessageStateBlock::Wait},          {374, &MessageStateBlock::VoiceVolume},
    {378, &MessageStateBlock::VoiceSilenceSkip}, {382, &MessageStateBlock::VoiceStart},
    {386, &MessageStateBlock::VoiceAGC},      {390, &MessageStateBlock::TextAlpha},
    {394, &MessageStateBlock::AlphaSpeed},    {398, &MessageStateBlock::FadeSpeed},
    {402, &MessageStateBlock::LineStart},     {534, &MessageStateBlock::Speed},
};
struct TColourField {
  size_t Offset;
  uint32_t MessageStateBlock::*Field;
};
constexpr TColourField kColourFields[] = {
    {70, &MessageStateBlock::Colour},
    {74, &MessageStateBlock::PrevColour},
    {86, &MessageStateBlock::RubyColour},
    {90, &MessageStateBlock::PrevRubyColour},
};

}  // namespace

void MessageStateBlock::Write(uint8_t* out) const {
  // Zeroing first gives the unused bytes of each short string a fixed value.
  std::memset(out, 0, kSize);
  out[0] = State;
  out[1] = Vertical;
  for (const TIntField& f : kIntFields) PutI32(out + f.Offset, this->*f.Field);
  for (const TColourField& f : kColourFields)
    PutI32(out + f.Offset, static_cast<int32_t>(this->*f.Field));
  PutShort(out + 118, Speaker);
  PutShort(out + 246, Voice);
  PutShort(out + 406, HangingOpeners);
  out[538] = AutoScroll;
  out[539] = AutoMode;
  out[540] = KinsokuOff;
  out[541] = KinsokuFollow;
  out[542] = TextCodePage;
}

void MessageStateBlock::Read(const uint8_t* in) {
  // A state above 2 becomes 2 and any nonzero Vertical becomes 1; the clamps below keep the sizes,
  // positions, alpha and speeds of a damaged block within bounded ranges.
  State = std::min<uint8_t>(in[0], 2);
  Vertical = in[1] ? 1 : 0;
  for (const TIntField& f : kIntFields) this->*f.Field = GetI32(in + f.Offset);
  for (const TColourField& f : kColourFields)
    this->*f.Field = static_cast<uint32_t>(GetI32(in + f.Offset));
  Speaker = GetShort(in + 118);
  Voice = GetShort(in + 246);
  HangingOpeners = GetShort(in + 406);
  AutoScroll = in[538];
  AutoMode = in[539];
  KinsokuOff = in[540];
  KinsokuFollow = in[541];
  TextCodePage = in[542];
  for (int32_t* v : {&RectLeft, &RectTop, &RectRight, &RectBottom})
    *v = std::clamp(*v, -kMaxRect, kMaxRect);
  for (int32_t* v : {&GlyphWidth, &GlyphHeight, &PrevGlyphWidth, &PrevGlyphHeight, &RubyWidth,
                     &RubyHeight})
    *v = std::clamp(*v, 0, kMaxGlyph);
  ReadPos = std::max(ReadPos, 0);
  Wait = std::max(Wait, 0);
  VoiceVolume = std::clamp(VoiceVolume, 0, 255);
  TextAlpha = std::clamp(TextAlpha, 0, 1024);
  // FadeSpeed of at least 1 keeps a fade moving; 1024000 is the speed SetFadeTime gives for no
  // fade time.
  FadeSpeed = std::clamp(FadeSpeed, 1, 1024000);
  AlphaSpeed = std::clamp(AlphaSpeed, -1024000, 1024000);
}

// ---- Window

TMessageLib::TMessageLib(TSound* sound, TZelLogData* log) : TImageLib(sound), log_(log) {
  // The surface starts at 8 by 8 until SetTextRect sizes it. Surface points the base image at it,
  // and the animation shows it as the message surface.
  surface_.SetSize(8, 8);
  Surface = &surface_;
  FillSurface();
  SetFadeTime(0);
  Animation().SetMessageSurface(&surface_);
  Animation().MessageSurfaceOn = true;
  ResetDefaults();
}

TMessageLib::~TMessageLib() {
  // Detaches the surface from the animation and the base before surface_ goes away with this
  // object.
  Animation().SetMessageSurface(nullptr);
  Surface = nullptr;
}

void TMessageLib::FillSurface() {
  surface_.FillRect(0, 0, surface_.GetWidth(), surface_.GetHeight(), kClearColour);
  surface_.NewSerial();
}

void TMessageLib::ResetDefaults() {
  // ClearMessage runs before the text defaults are reset, so the tags it writes back carry the
  // values from before the reset.
  ClearMessage();
  TImageLib::Clear();
  TMessageText::ResetDefaults();
  AutoMode = 0;
  SpeakerName.clear();
  VoiceFile.clear();
  VoiceSilenceSkip = VoiceStart = 0;
  VoiceVolume = 255;
  AutoScroll = 0;
  TextAlpha = 0;
  SetHitSize(0, 0);
  RectLeft = RectTop = RectRight = RectBottom = 0;
  Hide();
}

void TMessageLib::Clear() { ResetDefaults(); }

int32_t TMessageLib::GetDelay() const {
  // A non-negative Speed wins; otherwise the system message speed or DefaultDelay is used. A
  // negative result counts as 0, and AddText then types everything at once.
  int32_t delay = Speed >= 0 ? Speed : UseSystemSpeed ? Setting(ssMessageSpeed) : DefaultDelay;
  return std::max(delay, 0);
}

void TMessageLib::AppendRaw(std::string_view text) {
  // Both the typing buffer and the page's log text are capped. Text that would pass either cap is
  // dropped whole and TextRefused is set, so the two strings stay in step.
  if (PendingText.size() + text.size() > kMaxPendingText ||
      PageLogText.size() + text.size() > kMaxPendingText) {
    TextRefused = true;
    return;
  }
  PendingText.append(text);
  PageLogText.append(text);
  // Any append starts typing.
  MessageState = 1;
}

void TMessageLib::AddText(std::string_view text) {
  if (FadeInOnAdd) Enable();
  if (IsEnabled()) Enable();
  std::string converted;
  converted.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A carriage return becomes the [n] line tag.
    if (text[i] == '\r') {
      converted += "[n]";
      i += 2;  // the line feed after it
      continue;
    }
    const size_t len = CharLengthAt(text, i);
    converted.append(text.substr(i, len));
    i += len;
  }
  AppendRaw(converted);
  // With no delay, the whole text is typed at once.
  if (GetDelay() == 0) RunToEnd();
}

void TMessageLib::AppendTag(std::string_view body) {
  // The tag body is normalized with mode 0 before it is bracketed.
  AppendRaw("[" + NormalizeName(body, 0) + "]");
}

namespace {
// Formats one or two ints into a tag body such as "p,10,20".
std::string Fmt(const char* format, int32_t a, int32_t b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}
// Zero-padded, so that the tag reader takes every colour back (a space-padded number is not one).
std::string ColourFmt(const char* word, uint32_t colour) {
  char buffer[32];
  // Example: ColourFmt("c", 0xFF) gives "c,$000000ff".
  std::snprintf(buffer, sizeof buffer, "%s,$%08x", word, colour);
  return buffer;
}
}  // namespace

void TMessageLib::AppendPositionTag(int32_t x, int32_t y) { AppendTag(Fmt("p,%d,%d", x, y)); }
void TMessageLib::AppendSizeTag(int32_t w, int32_t h) { AppendTag(Fmt("s,%d,%d", w, h)); }
void TMessageLib::AppendColourTag(uint32_t colour) { AppendTag(ColourFmt("c", colour)); }
void TMessageLib::AppendPitchTag(int32_t x, int32_t y) { AppendTag(Fmt("pi,%d,%d", x, y)); }
void TMessageLib::AppendFontTag(int32_t n) { AppendTag(Fmt("f,%d", n)); }
void TMessageLib::AppendWaitTag(int32_t ms) {
  // Instant typing leaves out wait tags entirely.
  if (!Instant) AppendTag(Fmt("w,%d", ms));
}
void TMessageLib::AppendSpeedTag(int32_t ms) { AppendTag(Fmt("spd,%d", ms)); }
void TMessageLib::AppendRubyColourTag(uint32_t colour) { AppendTag(ColourFmt("rc", colour)); }
void TMessageLib::AppendRubyFontTag(int32_t n) { AppendTag(Fmt("rf,%d", n)); }
void TMessageLib::AppendRubyPitchTag(int32_t x, int32_t y) { AppendTag(Fmt("rpi,%d,%d", x, y)); }
void TMessageLib::AppendRubySizeTag(int32_t w, int32_t h) { AppendTag(Fmt("rs,%d,%d", w, h)); }
void TMessageLib::AppendRubyOffsetTag(int32_t x, int32_t y) { AppendTag(Fmt("rp,%d,%d", x, y)); }

void TMessageLib::RunToEnd() {
  TMessageText::RunToEnd();
  // The clock restarts so that time saved up before the jump does not type the next text in a
  // burst.
  TypingClock = 0;
}

void TMessageLib::Update(int32_t kindMask, int32_t ms) {
  TImageLib::Update(kindMask, ms);
  // Alpha moves by AlphaSpeed per second, with the step capped at 1000 ms: AlphaSpeed 2048 over 16
  // ms adds 32. The result stays within 0..1024.
  TextAlpha = std::clamp(
      Clamp64(int64_t{TextAlpha} + int64_t{std::min(ms, 1000)} * AlphaSpeed / 1000), 0, 1024);
  if (MessageState == 0) {
    StepText(false);
  } else if (MessageState == 1) {
    if (Wait < 1) {
      // Each glyph uses one delay: with delay 30 and 100 ms elapsed, three steps run and 10 ms
      // carry over. At most 4096 steps run per update, which is the only limit when the delay is
      // 0, and leaving state 1 drops the carry.
      TypingClock = Clamp64(int64_t{TypingClock} + std::max(ms, 0));
      const int32_t delay = GetDelay();
      for (int i = 0; i < 4096 && TypingClock >= delay; ++i) {
        TypingClock -= delay;
        StepText(false);
        if (MessageState != 1) {
          TypingClock = 0;
          break;
        }
      }
    } else {
      // While a wait tag runs, elapsed time counts down Wait instead of typing.
      Wait = std::max(0, Clamp64(int64_t{Wait} - ms));
    }
  }
  // OnScroll plays while a page is held; after that, OffScroll plays once if OnScroll is still the
  // current motion.
  if (MessageState == 2)
    PlayMotionByName("*OnScroll", false);
  else if (SameNormalName(GetMotionName(), "*onscroll", 0))
    PlayMotionByName("*OffScroll", true);
}

bool TMessageLib::PlaceGlyph(std::string_view glyph) {
  const int32_t before = GlyphsOnLine;
  if (!TMessageText::PlaceGlyph(glyph)) return false;
  // In auto mode, each glyph that lands on the line adds the larger of the auto wait setting and
  // the message speed to the auto click timer.
  if (AutoMode && GlyphsOnLine > before)
    AutoClickTimer = Clamp64(int64_t{AutoClickTimer} +
                                         std::max(Setting(kSlotAutoWait), Setting(ssMessageSpeed)));
  return true;
}

bool TMessageLib::PageFullCheck() {
  if (!PageWait || RectEmpty()) return false;
  // A horizontal page is full when the next line would pass the bottom; a vertical page is full
  // when the pen has moved left of 0.
  const bool full = Vertical ? PenX < 0 : int64_t{PenY} + GlyphHeight > RectHeight();
  if (!full) return false;
  // Instant or auto-scroll text scrolls at once. Otherwise the page is held in state 2 until
  // Click, and auto mode adds the auto click delay.
  if (Instant || AutoScroll) {
    MessageState = 1;
    ScrollLine();
  } else {
    MessageState = 2;
    if (AutoMode)
      AutoClickTimer =
          Clamp64(int64_t{AutoClickTimer} + Setting(kSlotAutoClick));
  }
  return true;
}

void TMessageLib::ScrollLine() {
  // One line step is the glyph height plus the line pitch, e.g. 24 + 6 = 30.
  const int32_t h = Clamp64(int64_t{GlyphHeight} + LinePitch);
  int32_t d = 0;
  if (!Vertical) {
    // A pen below the last full line scrolls the page up one step, and a pen above the top scrolls
    // it down. The pen returns to the line start either way.
    if (PenY > RectHeight() - GlyphHeight)
      d = h;
    else if (PenY < 0)
      d = -h;
    PenX = LineStart;
    PenY = Clamp64(int64_t{PenY} - d);
  } else {
    // Columns run from right to left: a full page shifts everything one column to the right.
    if (PenX < 0)
      d = h;
    else if (PenX > RectWidth() - GlyphHeight)
      d = -h;
    PenX = Clamp64(int64_t{PenX} + d);
    PenY = LineStart;
  }
  if (d != 0) {
    const int32_t w = surface_.GetWidth(), sh = surface_.GetHeight();
    if (!Vertical) {
      // The surface content shifts by d, and the drawn bounds follow, clamped to the surface, so
      // Draw keeps showing only the drawn part.
      surface_.Scroll(0, -d, kClearColour);
      DrawnTop = std::clamp(DrawnTop - d, 0, sh);
      DrawnBottom = std::clamp(DrawnBottom - d, 0, sh);
    } else {
      surface_.Scroll(d, 0, kClearColour);
      DrawnLeft = std::clamp(DrawnLeft + d, 0, w);
      DrawnRight = std::clamp(DrawnRight + d, 0, w);
    }
    if (DrawnLeft >= 0) surface_.NewSerial();
  }
  // Scrolling always returns to typing.
  MessageState = 1;
}

void TMessageLib::Click(int32_t kindMask) {
  // Clicks of kinds outside HitMask are ignored. A click while typing finishes the page and shows
  // it at full alpha; a click on a held page scrolls it.
  if ((static_cast<uint32_t>(kindMask) & S.HitMask) == 0) return;
  if (MessageState == 1) {
    RunToEnd();
    AlphaSpeed = FadeSpeed;
    TextAlpha = 1024;
  } else if (MessageState == 2) {
    ScrollLine();
  }
}

void TMessageLib::ClearMessage() {
  // Finishes any typing first, so nothing from the old page reaches the fresh surface.
  RunToEnd();
  FillSurface();
  ResetText();
  PageLogText.clear();
  // TagMask is cleared while the current position, speed, font, colour, pitch, size and ruby
  // settings are written back as tags and run, so the new page starts with them; the mask is
  // restored afterwards.
  const uint32_t mask = TagMask;
  TagMask = 0;
  if (!Vertical)
    AppendPositionTag(LineStart, std::max(0, LinePitch));
  else
    AppendPositionTag(Clamp64(int64_t{RectWidth()} - GlyphHeight - LinePitch), LineStart);
  AppendSpeedTag(Speed);
  AppendFontTag(FontSlot);
  AppendColourTag(Colour);
  AppendPitchTag(GlyphPitch, LinePitch);
  AppendSizeTag(GlyphWidth, GlyphHeight);
  AppendRubyFontTag(RubyFont);
  AppendRubyColourTag(RubyColour);
  AppendRubyPitchTag(RubyPitch, RubyLinePitch);
  AppendRubySizeTag(RubyWidth, RubyHeight);
  AppendRubyOffsetTag(RubyOffsetX, RubyOffsetY);
  RunToEnd();
  TagMask = mask;
  // The drawn bounds are set empty (left past right), so Draw shows nothing until a glyph is
  // placed.
  DrawnLeft = DrawnTop = 1000;
  DrawnRight = DrawnBottom = 0;
  GlyphsOnLine = Overhang = 0;
  VoiceFile.clear();
  // While loading, no voice is touched. Otherwise each stream that is in play state 2 in the voice
  // group of the current speaker gets SetVolume to 0 with time 500.
  if (!loading_ && Sound() && Sound()->Streams) {
    // The speaker lookup reads the settings only: windows without a backlog fade voices too.
    const int32_t speaker = TZelLogData::SpeakerIndex(SpeakerName, CurrentSystemData);
    TSSound& streams = *Sound()->Streams;
    for (int32_t slot = 0; slot < TSSound::kSlots; ++slot) {
      const StreamSlotRecord* record = streams.Record(slot);
      if (record && streams.GetPlayState(slot) == 2 && record->Group == kVoiceGroup &&
          record->Value == speaker)
        streams.SetVolume(slot, 0, 500);
    }
  }
  // Alpha drops to 0 with a falling speed, so the new page stays hidden until Show, Enable or a
  // click raises it.
  AlphaSpeed = -FadeSpeed;
  TextAlpha = 0;
}

// A page has text when it holds a double-byte character anywhere or a single-byte character
// outside brackets; "[p,0,0][n]" alone has none and is not logged.
bool TMessageLib::HasPageText() const {
  int depth = 0;
  for (size_t i = 0; i < PageLogText.size();) {
    const size_t len = CharLengthAt(PageLogText, i);
    const char c = PageLogText[i];
    if (len == 2) return true;
    if (c == '[')
      ++depth;
    else if (c == ']')
      depth = std::max(0, depth - 1);
    else if (depth == 0)
      return true;
    i += len;
  }
  return false;
}

void TMessageLib::PushPageToLog() {
  if (log_ && HasPageText())
    log_->PushLogEntry(PageLogText, SpeakerName, VoiceFile, VoiceStart, VoiceSilenceSkip,
                       VoiceVolume, VoiceAGC);
  // The page's log text is cleared even when nothing is pushed.
  PageLogText.clear();
}

void TMessageLib::SetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // An unchanged rectangle keeps the page; any change clears it.
  if (left == RectLeft && top == RectTop && right == RectRight && bottom == RectBottom) return;
  // Never larger than the screen it is shown on.
  const int32_t screenW = CurrentSystemData.ScreenWidth, screenH = CurrentSystemData.ScreenHeight;
  const int32_t maxW = screenW > 0 ? std::min(screenW, kMaxSurface) : kMaxSurface;
  const int32_t maxH = screenH > 0 ? std::min(screenH, kMaxSurface) : kMaxSurface;
  // Width and height are at least 4 and at most the screen side, capped at 4096; e.g. left 100 and
  // right 50 give a width of 50.
  const int64_t w = std::clamp<int64_t>(std::abs(int64_t{right} - left), 4, std::max(maxW, 4));
  const int64_t h = std::clamp<int64_t>(std::abs(int64_t{bottom} - top), 4, std::max(maxH, 4));
  // ReserveSurface receives the byte change at 4 bytes a pixel and may refuse it, which leaves the
  // rectangle and page as they were.
  const int64_t change = w * h * 4 - SurfaceBytes();
  if (change != 0 && ReserveSurface && !ReserveSurface(change)) return;
  ClearMessage();
  RectLeft = left;
  RectTop = top;
  RectRight = right;
  RectBottom = bottom;
  surface_.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  FillSurface();
}

void TMessageLib::SetVertical(bool flag) {
  Vertical = flag ? 1 : 0;
  ClearMessage();
}

// 1024 alpha units over ms, per second: 500 ms gives 2048. Zero or less gives the jump speed
// 1024000.
void TMessageLib::SetFadeTime(int32_t ms) { FadeSpeed = ms <= 0 ? 1024000 : 1024000 / ms; }

void TMessageLib::SetSpeakerName(std::string_view name) {
  // Capped at 127 bytes, the most the state block stores.
  SpeakerName = std::string(name.substr(0, 127));
}

void TMessageLib::Show() {
  TImageLib::Show();
  AlphaSpeed = FadeSpeed;
  TextAlpha = 1024;
}

void TMessageLib::Hide() {
  TImageLib::Hide();
  AlphaSpeed = -FadeSpeed;
  TextAlpha = 0;
}

void TMessageLib::Enable() {
  AlphaSpeed = FadeSpeed;
  // Enable starts the fade-in with one millisecond of the fade already applied; Disable mirrors
  // this going down.
  TextAlpha = std::clamp(TextAlpha + FadeSpeed / 1000, 0, 1024);
  TImageLib::Enable();
}

void TMessageLib::Disable() {
  TImageLib::Disable();
  AlphaSpeed = -FadeSpeed;
  TextAlpha = std::clamp(TextAlpha - FadeSpeed / 1000, 0, 1024);
}

void TMessageLib::Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX,
                       double offsetY, double zoomX, double zoomY, double angle) {
  TImageLib::Draw(compositor, kindMask, offsetX, offsetY, zoomX, zoomY, angle);
  // Nothing is drawn without a compositor, while a main image name is set, at zero alpha, for a
  // kind outside DrawMask, or before any glyph has been drawn.
  if (!compositor || !S.MainName.empty() || TextAlpha <= 0 ||
      (static_cast<uint32_t>(kindMask) & S.DrawMask) == 0 || DrawnLeft >= DrawnRight ||
      DrawnTop >= DrawnBottom)
    return;
  // Zoom values use 2000 for a scale of 1.0.
  const double zx = S.ZoomX * 0.0005, zy = S.ZoomY * 0.0005;
  const double w = surface_.GetWidth(), h = surface_.GetHeight();
  const double x0 = S.X + RectLeft * zx, y0 = S.Y + RectTop * zy;
  TQuadGeometry g;
  // Corners clockwise from the top left, as the compositor takes a quad.
  const double cu[4] = {0, w, w, 0}, cv[4] = {0, 0, h, h};
  for (int i = 0; i < 4; ++i) {
    double x = 0, y = 0;
    TransformPoint(x0 + cu[i] * zx, y0 + cv[i] * zy, offsetX, offsetY, zoomX, zoomY, angle, x,
                   y);
    g.X()[i] = static_cast<float>(x);
    g.Y()[i] = static_cast<float>(y);
    g.U()[i] = static_cast<float>(cu[i]);
    g.V()[i] = static_cast<float>(cv[i]);
  }
  // Add colour 0, multiply colour white: the glyphs keep the colours they were typed in.
  compositor->AddImageQuad(g, &surface_, S.Z, 0, TextAlpha * 255 / 1024, 0, 0xFFFFFF, 2);
}

bool TMessageLib::PlayMessageVoice(std::string_view name, bool play) {
  // An empty name clears the voice and counts as success.
  if (name.empty()) {
    VoiceFile.clear();
    return true;
  }
  VoiceFile = ResolveGameFile(name).substr(0, 127);
  // An unresolved name keeps the name as given and reports failure.
  if (VoiceFile.empty()) {
    VoiceFile = std::string(name.substr(0, 127));
    return false;
  }
  const int32_t speaker = TZelLogData::SpeakerIndex(SpeakerName, CurrentSystemData);
  if (!Sound() || !Sound()->Streams) return false;
  TSSound& streams = *Sound()->Streams;
  const int32_t slot = Animation().StreamSlot;
  // The slot stops before the mute, play and skip checks, so any of them still silences the
  // previous voice.
  streams.Stop(slot);
  if (Setting(kSlotActorMute + speaker) == 1 || !play || CurrentSystemData.SkipMode) return false;
  try {
    // A file that fails to load or open still returns true.
    if (!streams.Load(slot, VoiceFile, kVoiceGroup, true, speaker)) return true;
  } catch (const EOggOpenError&) {
    return true;
  }
  // The actor's volume setting is scaled by the line's volume: setting 200 and VoiceVolume 128
  // give 100.
  streams.SetVolume(slot, Setting(kSlotActorVolume + speaker) * VoiceVolume / 255, 0);
  if (VoiceStart > 0) streams.Seek(slot, VoiceStart);
  if (VoiceSilenceSkip > 0) streams.SkipSilence(slot, VoiceSilenceSkip);
  streams.SetAGCPreset(slot, VoiceAGC);
  streams.Play(slot, false);
  return true;
}

void TMessageLib::SaveState(TStream* stream) {
  if (!stream) return;
  TImageLib::SaveState(*stream);
  MessageStateBlock b;
  b.State = MessageState;
  b.Vertical = Vertical;
  b.FontSlot = FontSlot, b.PrevFontSlot = PrevFontSlot;
  b.RectLeft = RectLeft, b.RectTop = RectTop, b.RectRight = RectRight, b.RectBottom = RectBottom;
  b.PenX = PenX, b.PenY = PenY;
  b.GlyphPitch = GlyphPitch, b.LinePitch = LinePitch;
  b.PrevGlyphPitch = PrevGlyphPitch, b.PrevLinePitch = PrevLinePitch;
  b.GlyphWidth = GlyphWidth, b.GlyphHeight = GlyphHeight;
  b.PrevGlyphWidth = PrevGlyphWidth, b.PrevGlyphHeight = PrevGlyphHeight;
  b.ReadPos = static_cast<int32_t>(std::min<size_t>(ReadPos, INT32_MAX));
  b.Colour = Colour, b.PrevColour = PrevColour;
  b.RubyWidth = RubyWidth, b.RubyHeight = RubyHeight;
  b.RubyColour = RubyColour, b.PrevRubyColour = PrevRubyColour;
  b.RubyFont = RubyFont, b.RubyPitch = RubyPitch, b.RubyLinePitch = RubyLinePitch;
  b.RubyOffsetX = RubyOffsetX, b.RubyOffsetY = RubyOffsetY;
  b.Wait = Wait;
  b.Speaker = SpeakerName, b.Voice = VoiceFile;
  b.VoiceVolume = VoiceVolume, b.VoiceSilenceSkip = VoiceSilenceSkip;
  b.VoiceStart = VoiceStart, b.VoiceAGC = VoiceAGC;
  b.TextAlpha = TextAlpha, b.AlphaSpeed = AlphaSpeed, b.FadeSpeed = FadeSpeed;
  b.LineStart = LineStart;
  b.HangingOpeners = HangingOpeners;
  b.Speed = Speed;
  b.AutoScroll = AutoScroll, b.AutoMode = AutoMode, b.KinsokuOff = KinsokuOff;
  // KinsokuFollow 1 tells LoadState that the two forbidden-character strings follow the block.
  b.KinsokuFollow = 1;
  // The code-page mark lets the other edition convert these texts when it loads them.
  b.TextCodePage = IsChineseEdition() ? kSavedGbk : kSavedShiftJis;
  uint8_t block[MessageStateBlock::kSize];
  b.Write(block);
  stream->Write(block, sizeof block);
  WriteStreamString(stream, PendingText);
  WriteStreamString(stream, PageLogText);
  WriteStreamString(stream, LineStartForbidden);
  WriteStreamString(stream, LineEndForbidden);
}

void TMessageLib::RetypeTo(std::string text, size_t target) {
  // Instant makes page ends scroll at once and leaves out wait tags, so the page retypes in one
  // call; the caller's setting is restored afterwards.
  const uint8_t instant = Instant;
  Instant = 1;
  ClearMessage();
  PendingText = std::move(text);
  ReadPos = 0;
  target = std::min(target, PendingText.size());
  // Each step reads at least one byte or scrolls once, so this bounds the loop.
  for (size_t steps = 0; steps < 2 * PendingText.size() + 16; ++steps) {
    // Stops once the target offset is reached and the queued insertions are placed, or when
    // StepText reports the end.
    if (ReadPos >= target && QueuePos >= InsertQueue.size()) break;
    Wait = 0;
    if (StepText(true)) break;
  }
  Instant = instant;
}

void TMessageLib::RedrawPage() {
  // Saves the state that retyping changes (log text, voice, state, auto mode, wait and alpha) and
  // puts it back afterwards.
  if (PendingText.empty()) return;
  std::string pending = std::move(PendingText);
  const size_t target = ReadPos;
  std::string pageLog = PageLogText;
  std::string voice = VoiceFile;
  const uint8_t state = MessageState, autoMode = AutoMode;
  const int32_t wait = Wait, alpha = TextAlpha, alphaSpeed = AlphaSpeed;
  loading_ = 1;  // no voice fades out, nothing reaches the backlog
  ResetText();
  RetypeTo(std::move(pending), target);
  if (state == 2) NewLine(0);
  PageLogText = std::move(pageLog);
  VoiceFile = std::move(voice);
  MessageState = state;
  AutoMode = autoMode;
  Wait = wait;
  TextAlpha = alpha;
  AlphaSpeed = alphaSpeed;
  loading_ = 0;
}

void TMessageLib::LoadState(TStream* stream) {
  if (!stream) return;
  // Set before the base load, whose clear would otherwise fade voices.
  loading_ = 1;
  PageLogText.clear();
  PendingText.clear();
  const bool imageRead = TImageLib::LoadState(*stream);
  loading_ = 1;  // the image's own clear went through our defaults
  uint8_t raw[MessageStateBlock::kSize];
  // A short image state or block leaves the window as the base load left it.
  if (!imageRead || !stream->ReadExact(raw, sizeof raw)) {
    loading_ = 0;
    return;
  }
  MessageStateBlock b;
  b.Read(raw);
  bool complete = true;
  std::string pending = ReadStreamString(stream, &complete);
  std::string pageLog = complete ? ReadStreamString(stream, &complete) : std::string();
  std::string startForbidden = DefaultLineStartForbidden();
  std::string endForbidden = DefaultLineEndForbidden();
  const bool otherEncoding = SavedInOtherEncoding(b.TextCodePage);
  // Only a block with KinsokuFollow 1 carries the forbidden strings; without them the defaults
  // stand.
  if (complete && b.KinsokuFollow == 1) {
    std::string s = ReadStreamString(stream, &complete);
    std::string e = complete ? ReadStreamString(stream, &complete) : std::string();
    // Sets saved by the other edition are that edition's defaults or the game's own: ours stand.
    if (complete && !otherEncoding) startForbidden = std::move(s), endForbidden = std::move(e);
  }
  if (otherEncoding) {
    // A save of the other edition: its texts read in the code page they were written in, and
    // the read position moved with the bytes before it.
    const char* from = b.TextCodePage == kSavedGbk ? "GBK" : "CP932";
    // The read position is converted by converting the bytes before it: if 10 saved bytes become
    // 12 edition bytes, ReadPos moves to 12.
    const size_t at = std::min<size_t>(static_cast<size_t>(std::max(b.ReadPos, 0)), pending.size());
    const std::string before = FromCodePage(std::string_view(pending).substr(0, at), from);
    b.ReadPos = static_cast<int32_t>(std::min<size_t>(before.size(), INT32_MAX));
    pending = before + FromCodePage(std::string_view(pending).substr(at), from);
    pageLog = FromCodePage(pageLog, from);
    b.Speaker = FromCodePage(b.Speaker, from);
    b.HangingOpeners = FromCodePage(b.HangingOpeners, from);
  }
  LineStartForbidden = std::move(startForbidden);
  LineEndForbidden = std::move(endForbidden);

  // SetTextRect clears the page unless the rectangle is unchanged, so it runs before the retype.
  SetTextRect(b.RectLeft, b.RectTop, b.RectRight, b.RectBottom);
  LineStart = b.LineStart;
  Vertical = b.Vertical;
  SetSpeakerName(b.Speaker);
  VoiceFile = b.Voice;
  VoiceVolume = b.VoiceVolume, VoiceSilenceSkip = b.VoiceSilenceSkip;
  VoiceStart = b.VoiceStart, VoiceAGC = b.VoiceAGC;
  AutoScroll = b.AutoScroll;
  KinsokuOff = b.KinsokuOff;
  HangingOpeners = b.HangingOpeners;

  // Type the saved page again at once, up to where it was read.
  RetypeTo(std::move(pending), static_cast<size_t>(std::max(b.ReadPos, 0)));
  if (b.State == 2) NewLine(0);
  PageLogText = std::move(pageLog);
  TextAlpha = b.TextAlpha, AlphaSpeed = b.AlphaSpeed, FadeSpeed = b.FadeSpeed;
  MessageState = b.State;
  AutoMode = b.AutoMode;
  loading_ = 0;
  // A 1 ms update for all kinds applies the loaded alpha and the motion for the restored state.
  Update(-1, 1);
}

}  // namespace zel
