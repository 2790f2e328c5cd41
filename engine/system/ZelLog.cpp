/*
 * Shows the backlog: a scrolling list of past message lines with speaker pictures, voice icons and
 * voices replayed on click, laid out from a key/value file under System\Log\. Open loads that
 * layout, cached by name until FreeObjects, captures the screen behind and builds a fresh
 * TMessageSelect. Update, called each frame, reads input once the mute countdown is over, moves
 * the scroll bar and refills rows; Draw queues everything to the thread's compositor and renders
 * the frame. Scrolling empties the row list, and RebuildRows refills it a few rows per update from
 * the scroll position. Update returns -1 once a close is requested and the countdown is over;
 * Close then fades the replay stream and drops the captured background.
 */
#include "engine/system/ZelLog.h"

#include <cstdio>
#include <exception>

#include "base/StringList.h"
#include "base/TextRoutines.h"
#include "engine/audio/SoundLib.h"
#include "engine/input/InputDevice.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/script/ScriptServices.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelMenu.h"

namespace zel {

namespace {

constexpr char kFolder[] = "System\\Log\\";
constexpr size_t kMaxPath = 138;
// As a kind mask -1 sets every bit, so every kind passes.
constexpr int32_t kAllKinds = -1;
constexpr int32_t kLastStaticChannel = kStaticChannelCount - 1;
// Voice replays always use the last stream slot, so a new replay replaces the one before.
constexpr int32_t kLastStreamSlot = kStreamSlotCount - 1;
constexpr int32_t kVoiceGroup = 1;
constexpr int32_t kMaxGlyph = 1024;
// Depth of the row list and the character pictures; depths here run from -1000 for the captured
// background to 110 for the voice icon.
constexpr int32_t kListDepth = 100;
// Tags a backlog row never obeys: waits, pen moves, speeds and ruby offsets.
constexpr uint32_t kAlwaysIgnored = tmWait | tmPen | tmSpeed | tmRubyOffset;

// Pressed keys (virtual key codes) and the wheel.
constexpr int32_t kKeyPageUp = 33, kKeyPageDown = 34, kKeyEnd = 35, kKeyHome = 36;
constexpr int32_t kKeyUp = 38, kKeyDown = 40;
constexpr int32_t kWheelUp = 240, kWheelDown = 241;

// Out-of-range indices give def; present fields go through LayoutInt, which also gets def.
int32_t Field(const std::vector<std::string>& fields, size_t i, int32_t def) {
  return i < fields.size() ? LayoutInt(fields[i], def) : def;
}

uint32_t Colour(const TStringList& layout, std::string_view key, uint32_t def) {
  const std::string value = layout.Value(key);
  // An absent or empty key keeps def; otherwise the int32 result is reinterpreted as unsigned,
  // keeping its bits.
  return value.empty() ? def : static_cast<uint32_t>(LayoutInt(value, static_cast<int32_t>(def)));
}

bool IsTrue(const std::string& value) { return NormalizeName(value, 1) == "true"; }

// A picture under the backlog's folder; only ".bmp", ".jpg" and ".png" are read.
std::unique_ptr<TARGB8888> LoadPicture(const std::string& file) {
  if (file.empty()) return nullptr;
  // The extension is the text from the last dot, compared after NormalizeName; a name without a
  // dot is rejected.
  const size_t dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : NormalizeName(file.substr(dot), 1);
  if (ext != ".bmp" && ext != ".jpg" && ext != ".png") return nullptr;
  const std::string name = "System\\Log\\" + file;
  auto stream = OpenGameFile(name);
  if (!stream) return nullptr;
  auto picture = std::make_unique<TARGB8888>();
  // Load failures, exceptions and empty pictures all give nullptr, which callers treat as no
  // picture.
  try {
    if (!picture->LoadByExtension(stream.get(), name) || picture->Empty()) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return picture;
}

std::string ReplaceAll(std::string text, std::string_view word, const std::string& by) {
  // An empty word would match at every position without advancing, so the text is returned
  // unchanged.
  if (word.empty()) return text;
  // The search resumes after the inserted text, so a replacement that contains the word is not
  // replaced again: ReplaceAll("%%%name", "%%%name", "a%%%name") gives "a%%%name".
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
    text.replace(at, word.size(), by);
  return text;
}

}  // namespace

// Splits on commas and drops empty pieces, so positions shift: "10,,30" gives "10" and "30" as
// fields 0 and 1. The result is padded with empty strings to at least eight entries, so an empty
// value gives eight empty fields.
std::vector<std::string> SplitLogValue(std::string_view value) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= value.size()) {
    const size_t comma = value.find(',', at);
    const std::string_view piece =
        value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (out.size() < 8) out.resize(8);
  return out;
}

// ---- The row list

TMessageSelect::TMessageSelect() : TMessageLib(nullptr, nullptr) {
  // Rows are laid out in one go: no page wait, instant output and no fade, so RunToEnd leaves each
  // row fully placed.
  PageWait = 0;
  Instant = 1;
  FadeInOnAdd = 0;
  DefaultDelay = 0;
  SetFadeTime(0);
  Clear();
}

void TMessageSelect::ClearRows() {
  for (auto& voice : Voices) voice.clear();
  Entries.fill(0);
  Clicked.fill(0);
  Colours.fill(0);
  RowCount = 0;
  ClearMessage();
  // Bounds[i] and Bounds[i + 1] are row i's top and bottom in pen coordinates; row 0 starts where
  // the cleared pen stands.
  Bounds[0] = PenY;
  Show();
}

void TMessageSelect::AddRow(uint32_t colour) {
  // A full list, or a pen already below the text surface, refuses the row; RebuildRows sees
  // RowCount unchanged and stops.
  if (RowCount >= kMaxRows || TextSurface().GetHeight() < PenY) return;
  // Pending text is finished first, so the new line and the bound below follow the row's last
  // glyph.
  TMessageLib::RunToEnd();
  NewLine(0);
  Bounds[static_cast<size_t>(RowCount) + 1] = PenY;
  Colours[static_cast<size_t>(RowCount)] = colour;
  ++RowCount;
}

int32_t TMessageSelect::RowAt(int32_t x, int32_t y) const {
  // Sums are widened to 64 bits so large positions and rect offsets cannot overflow; edges are
  // exclusive, so a point on a row boundary hits no row.
  const int64_t left = int64_t{S.X} + RectLeft, right = int64_t{S.X} + RectRight;
  if (x <= left || x >= right) return -1;
  const int64_t origin = int64_t{S.Y} + RectTop;
  for (int32_t i = 0; i < RowCount; ++i) {
    const int64_t top = origin + Bounds[static_cast<size_t>(i)];
    const int64_t bottom = origin + Bounds[static_cast<size_t>(i) + 1];
    if (top < y && y < bottom) return i;
  }
  return -1;
}

void TMessageSelect::Click(int32_t kindMask, int32_t, int32_t) {
  if ((static_cast<uint32_t>(kindMask) & S.HitMask) == 0 ||
      !HitTest(kindMask, S.MouseX, S.MouseY))
    return;
  const int32_t row = RowAt(S.MouseX, S.MouseY);
  // The flag toggles; Update replays and clears each set flag in the same frame.
  if (row >= 0) Clicked[static_cast<size_t>(row)] ^= 1;
}

void TMessageSelect::Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX,
                          double offsetY, double zoomX, double zoomY, double angle) {
  TMessageLib::Draw(compositor, kindMask, offsetX, offsetY, zoomX, zoomY, angle);
  if (!compositor || !IsVisible()) return;
  const double left = static_cast<double>(S.X) + RectLeft, right = static_cast<double>(S.X) + RectRight;
  const double origin = static_cast<double>(S.Y) + RectTop;
  for (int32_t i = 0; i < RowCount; ++i) {
    const uint32_t colour = Colours[static_cast<size_t>(i)];
    // A zero colour means no row background, which is what a no[i] entry without a row colour
    // gives.
    if (colour == 0) continue;
    // The rect ends one pixel above the next row's top; backgrounds sit at depth S.Z + 8 and the
    // hover highlight above them at S.Z + 9.
    compositor->AddColorRect(colour, 2, left, origin + Bounds[static_cast<size_t>(i)], right,
                             origin + Bounds[static_cast<size_t>(i) + 1] - 1, S.Z + 8, 0);
  }
  // The highlight needs a non-zero SelectColour and the mouse inside the hit rect over a row.
  if (SelectColour == 0 || !HitTest(kAllKinds, S.MouseX, S.MouseY)) return;
  const int32_t row = RowAt(S.MouseX, S.MouseY);
  if (row < 0) return;
  compositor->AddColorRect(SelectColour, 2, left, origin + Bounds[static_cast<size_t>(row)], right,
                           origin + Bounds[static_cast<size_t>(row) + 1] - 1, S.Z + 9, 0);
}

// ---- The screen

TZelLog::TZelLog(TZelScript* gameThread) : thread_(gameThread) {}

TZelLog::~TZelLog() { FreeObjects(); }

std::string TZelLog::ChooseLayout() const {
  // Uses the script's BacklogLayout name, or an empty name when there is no thread.
  return ChooseScreenLayout(kFolder, thread_ ? thread_->Status.BacklogLayout : std::string(),
                            kMaxPath, "Layout.dat");
}

bool TZelLog::LayoutExists() const { return !ResolveGameFile(ChooseLayout()).empty(); }

void TZelLog::FreeObjects() {
  for (auto& c : Characters) c = TCharacter{};
  bgImage_.reset();
  voiceIcon_.reset();
  scrollBar_.reset();
  rows_.reset();
  Background.reset();
  IsOpen = false;
  CloseRequested = false;
  // Clearing the name makes the next LoadLogLayout reload even when the same layout is chosen.
  LayoutName.clear();
}

int32_t TZelLog::EntryCount() const {
  return thread_ && thread_->Shared.Backlog ? thread_->Shared.Backlog->Count() : 0;
}

void TZelLog::LoadLogLayout() {
  const std::string name = ChooseLayout();
  // An unchanged layout name keeps every loaded object, so reopening the backlog with the same
  // layout reloads nothing.
  if (name == LayoutName) return;
  FreeObjects();
  LayoutName = name;
  TStringList layout;
  // A missing file leaves the list empty, and every key below takes its default.
  if (auto stream = OpenGameFile(name)) layout.LoadFromStream(*stream);

  DivideNameText = layout.Value("DivideNameText");
  DivideNameIndex = LayoutInt(layout.Value("DivideNameIndex"));
  DivideNameFormat = layout.Value("DivideNameFormat");
  // Defaults to 4 and is at least 1; Open passes it to LogOpeningValue for the first scroll
  // position.
  DefaultViewCount = std::max(LayoutInt(layout.Value("DefaultViewCount"), 4), 1);
  BeginMuteTime = std::max(LayoutInt(layout.Value("BeginMuteTime")), 0);
  EmptyText = layout.Value("EmptyText");
  BGColor = Colour(layout, "BGColor", 0);
  BGImage = layout.Value("BGImage");
  // Only the exact text "1" enables closing by scrolling past the newest end; see AtNewestEnd.
  WheelDownReturnGame = layout.Value("WheelDownReturnGame") == "1";
  const auto character = SplitLogValue(layout.Value("CharctorImagePosition"));
  CharacterX = Field(character, 0, 0);
  CharacterY = Field(character, 1, 0);
  const auto icon = SplitLogValue(layout.Value("VoiceIconImagePosition"));
  VoiceIconX = Field(icon, 0, 0);
  VoiceIconY = Field(icon, 1, 0);
  BorderLineColor = Colour(layout, "BorderLineColor", 0);
  // Each lock option adds its tags, plain and ruby, to the tags that rows ignore; Open copies the
  // mask into the row list's TagMask.
  LockMask = kAlwaysIgnored;
  if (IsTrue(layout.Value("LockColor"))) LockMask |= tmColour | tmRubyColour;
  if (IsTrue(layout.Value("LockSize"))) LockMask |= tmSize | tmRubySize;
  if (IsTrue(layout.Value("LockFontNo"))) LockMask |= tmFont | tmRubyFont;
  if (IsTrue(layout.Value("LockPitch"))) LockMask |= tmPitch | tmRubyPitch;
  const auto position = SplitLogValue(layout.Value("msg.position"));
  MsgX = Field(position, 0, 0);
  MsgY = Field(position, 1, 0);
  const auto hit = SplitLogValue(layout.Value("msg.HitSize"));
  const auto text = SplitLogValue(layout.Value("msg.TextSize"));
  // Fields missing from msg.HitSize or msg.TextSize take these defaults, field by field.
  const int32_t rectDefaults[4] = {0, 0, 600, 800};
  for (size_t i = 0; i < 4; ++i) {
    HitSize[i] = Field(hit, i, rectDefaults[i]);
    TextSize[i] = Field(text, i, rectDefaults[i]);
  }
  SelectColor = Colour(layout, "msg.SelectColor", 0x88FFFFFFu);
  Space = LayoutInt(layout.Value("msg.Space"));
  const auto pitch = SplitLogValue(layout.Value("Font.Pitch"));
  PitchX = Field(pitch, 0, 0);
  PitchY = Field(pitch, 1, 0);
  const auto size = SplitLogValue(layout.Value("Font.Size"));
  // Glyph sizes default to 24 and are held within 0 to 1024.
  FontWidth = std::clamp(Field(size, 0, 24), 0, kMaxGlyph);
  FontHeight = std::clamp(Field(size, 1, 24), 0, kMaxGlyph);
  FontNo = LayoutInt(layout.Value("Font.FontNo"));
  ReturnSpace = LayoutInt(layout.Value("Font.ReturnSpace"));
  const auto rubyAt = SplitLogValue(layout.Value("Ruby.Position"));
  RubyX = Field(rubyAt, 0, 0);
  RubyY = Field(rubyAt, 1, 0);
  const auto rubyPitch = SplitLogValue(layout.Value("Ruby.Pitch"));
  RubyPitchX = Field(rubyPitch, 0, 0);
  RubyPitchY = Field(rubyPitch, 1, 0);
  const auto rubySize = SplitLogValue(layout.Value("Ruby.Size"));
  RubyWidth = std::clamp(Field(rubySize, 0, 24), 0, kMaxGlyph);
  RubyHeight = std::clamp(Field(rubySize, 1, 24), 0, kMaxGlyph);
  RubyFontNo = LayoutInt(layout.Value("Ruby.FontNo"));

  // Each no[i] holds, by comma position, the row colour, the text colour (default -1), a picture
  // at field 3 and, from field 4 on, the speaker names for slot i.
  for (int32_t i = 0; i < kSlots; ++i) {
    TCharacter& c = Characters[static_cast<size_t>(i)];
    const TStringList fields =
        SplitFields(",", layout.Value("no[" + std::to_string(i) + "]"), true, 0, true);
    auto field = [&](size_t k) { return k < fields.Count() ? fields[k] : std::string(); };
    c.RowColour = static_cast<uint32_t>(LayoutInt(field(0), 0));
    c.TextColour = static_cast<uint32_t>(LayoutInt(field(1), -1));
    c.Picture = LoadPicture(field(3));
    for (size_t k = 4; k < fields.Count(); ++k) c.Names.push_back(fields[k]);
  }

  // The background image and the scroll bar share the thread's sound and the last static channel;
  // with no thread they get a null sound.
  TSound* sound = thread_ ? thread_->Shared.Sound : nullptr;
  if (!BGImage.empty()) {
    bgImage_ = std::make_unique<TImageLib>(sound);
    bgImage_->LoadFiles(kFolder + BGImage);
    bgImage_->MoveTo(0, 0, 0, 100, 100, 0, 0);
    bgImage_->PlayMotion(0, true);
    bgImage_->SetSoundChannel(kLastStaticChannel);
    bgImage_->SetVolume(255);
    bgImage_->Show();
  }
  voiceIcon_ = LoadPicture(layout.Value("VoiceIconImage"));
  scrollBar_ = std::make_unique<TImageScrollBar>(sound);
  const std::string thumb = layout.Value("scrollbar.button.filename");
  const std::string track = layout.Value("scrollbar.bar.filename");
  // An empty file name stays empty instead of becoming the bare folder.
  scrollBar_->LoadImages(thumb.empty() ? "" : kFolder + thumb, track.empty() ? "" : kFolder + track,
                         LayoutInt(layout.Value("scrollbar.type")) != 0);
  const auto bar = SplitLogValue(layout.Value("ScrollBar.Position"));
  scrollBar_->MoveTo(Field(bar, 0, 0), Field(bar, 1, 0), Field(bar, 2, 0), 0);
  // A placeholder maximum; Open sets the real one from the entry count.
  scrollBar_->SetMax(1);
  // Any change the scroll bar reports empties the row list, so RebuildRows refills it from the new
  // position.
  scrollBar_->OnChange = [this](TImageScrollBar&) {
    if (rows_) rows_->ClearRows();
  };
  scrollBar_->SetSoundChannel(kLastStaticChannel);
}

int32_t TZelLog::CharacterIndex(std::string_view name) const {
  // Names are matched slot by slot and the first match wins; "*" matches any named speaker, and an
  // empty or unmatched name goes to the last slot. Example: if no[0] lists "*", every named
  // speaker uses slot 0.
  if (name.empty()) return kSlots - 1;
  for (int32_t i = 0; i < kSlots; ++i)
    for (const std::string& n : Characters[static_cast<size_t>(i)].Names)
      if (n == "*" || SameTextAscii(n, name)) return i;
  return kSlots - 1;
}

int32_t TZelLog::ScrollValue() const { return scrollBar_ ? scrollBar_->Value : 0; }
int32_t TZelLog::ScrollMaximum() const { return scrollBar_ ? scrollBar_->Max : 1; }

bool TZelLog::AtNewestEnd() const {
  // True only when WheelDownReturnGame is set and the bar sits at its maximum; down, End and Page
  // Down then close instead of scrolling.
  return WheelDownReturnGame && ScrollValue() == ScrollMaximum();
}

void TZelLog::Open() {
  LoadLogLayout();
  // The system data sizes are the fallback; a thread screen with a positive width wins.
  screenWidth_ = CurrentSystemData.ScreenWidth;
  screenHeight_ = CurrentSystemData.ScreenHeight;
  if (thread_ && thread_->Screen && thread_->Screen->Width > 0) {
    screenWidth_ = thread_->Screen->Width;
    screenHeight_ = thread_->Screen->Height;
  }
  const int32_t count = EntryCount();
  scrollBar_->SetMax(LogScrollMaximum(count));
  scrollBar_->SetValueSilent(LogOpeningValue(count, DefaultViewCount));
  scrollBar_->Thumb->PlayMotionByName("*Enable", false);
  scrollBar_->Track->PlayMotionByName("*Enable", false);
  if (bgImage_) bgImage_->PlayMotionByName("*Enable", false);

  // The screen behind is captured again on each open, at the size found above and with BGColor.
  Background = CaptureScreenBehind(thread_, BGColor, screenWidth_, screenHeight_);

  // A fresh row list on every open, so no rows, flags or voices survive from the last one.
  rows_ = std::make_unique<TMessageSelect>();
  TMessageSelect& rows = *rows_;
  rows.MoveTo(MsgX, MsgY, kListDepth, 100, 100, 0, 0);
  rows.SetTextRect(TextSize[0], TextSize[1], TextSize[2], TextSize[3]);
  rows.SetHitRect(HitSize[0], HitSize[1], HitSize[2], HitSize[3]);
  rows.SetGlyphSize(FontWidth, FontHeight);
  rows.SetPitch(PitchX, PitchY);
  rows.SetColour(0xFFFFFFFFu);
  rows.SetSelectColour(SelectColor);
  rows.SetFont(FontNo);
  rows.SetLineStart(ReturnSpace);
  rows.SetRubyColour(0xFFFFFFFFu);
  rows.SetRubySize(RubyWidth, RubyHeight);
  rows.SetRubyPitch(RubyPitchX, RubyPitchY);
  rows.SetRubyFont(RubyFontNo);
  rows.SetRubyOffset(RubyX, RubyY);
  rows.ClearRows();
  rows.TagMask = LockMask;
  rows.Show();
  rows.Enable();

  scrollBar_->Enable();
  // Input is ignored until Update has counted this down to zero by the elapsed time it gets.
  MuteCountdown = BeginMuteTime;
  IsOpen = true;
  CloseRequested = false;
}

void TZelLog::Scroll(int32_t value) {
  if (!scrollBar_) return;
  // Clamped to 0..Max, with a negative Max treated as 0: Up at the top gives -1, which becomes 0.
  // The silent set skips OnChange, so the rows are cleared here instead.
  scrollBar_->SetValueSilent(std::clamp(value, 0, std::max(scrollBar_->Max, 0)));
  if (rows_) rows_->ClearRows();
}

int32_t TZelLog::Update(int32_t elapsed) {
  if (!IsOpen || !rows_ || !scrollBar_) return 0;
  MuteCountdown = std::max(MuteCountdown - elapsed, 0);
  // A close requested in an earlier update is reported only once the countdown is over.
  if (MuteCountdown == 0 && CloseRequested) return -1;
  TInput* input = thread_ ? thread_->Shared.Input : nullptr;
  if (MuteCountdown == 0 && input) {
    // Both controls get the same mouse position and held flag before any click is handled.
    const uint8_t held = input->CheckKey(0x40001) ? 8 : 0;
    rows_->SetMousePos(kAllKinds, held, input->MouseX, input->MouseY);
    scrollBar_->MouseMove(kAllKinds, held, input->MouseX, input->MouseY);
    // Key scrolling starts from the value read here, before the scroll bar handles this update's
    // click.
    const int32_t value = ScrollValue();
    if (input->CheckKey(0x10001)) {
      rows_->Click(kAllKinds, input->MouseX, input->MouseY);
      // Each row toggled by the click replays its voice and is reset, so Clicked never carries
      // over to the next update.
      for (int32_t i = 0; i < rows_->RowCount; ++i) {
        if (!rows_->Clicked[static_cast<size_t>(i)]) continue;
        rows_->Clicked[static_cast<size_t>(i)] = 0;
        ReplayVoice(i);
      }
      scrollBar_->Click(kAllKinds, input->MouseX, input->MouseY);
    }
    // The branches are exclusive: one close or scroll action per update, with the close keys
    // first.
    if (input->CheckKey(0x10002) || input->CheckKey(27) || input->CheckKey(8) ||
        input->CheckKey(13)) {
      CloseRequested = true;
    } else if (input->CheckKey(kWheelUp) || input->CheckKey(kKeyUp)) {
      Scroll(value - 1);
    } else if (input->CheckKey(kWheelDown) || input->CheckKey(kKeyDown)) {
      if (AtNewestEnd())
        CloseRequested = true;
      else
        Scroll(value + 1);
    } else if (input->CheckKey(kKeyHome)) {
      Scroll(0);
    } else if (input->CheckKey(kKeyEnd)) {
      // End otherwise goes to the last entry, and Scroll clamps that to the bar's maximum.
      if (AtNewestEnd())
        CloseRequested = true;
      else
        Scroll(EntryCount() - 1);
    } else if (input->CheckKey(kKeyPageUp)) {
      Scroll(value - 5);
    } else if (input->CheckKey(kKeyPageDown)) {
      if (AtNewestEnd())
        CloseRequested = true;
      else
        Scroll(value + 5);
    }
  }
  // Animations keep running while input is muted.
  if (bgImage_) bgImage_->Update(kAllKinds, elapsed);
  rows_->Update(kAllKinds, elapsed);
  scrollBar_->Update(kAllKinds, elapsed);
  // Runs after every update, so rows cleared by scrolling come back over the following updates.
  RebuildRows();
  return 0;
}

void TZelLog::RebuildRows() {
  TMessageSelect& rows = *rows_;
  const int32_t count = EntryCount();
  if (count > 0) {
    const TZelLogData& log = *thread_->Shared.Backlog;
    const int32_t value = ScrollValue();
    // At most kMaxRowsPerUpdate rows per call; the list also stops at the text rect's height, at
    // kMaxRows and when LogEntryOfRow has no entry.
    for (int32_t n = 0; n < kMaxRowsPerUpdate; ++n) {
      if (rows.PenY >= rows.RectHeight() || rows.RowCount >= TMessageSelect::kMaxRows) break;
      const int32_t d = LogEntryOfRow(count, value, rows.RowCount);
      if (d < 0) break;
      const std::string speaker = log.GetName(d);
      const int32_t c = CharacterIndex(speaker);
      const TCharacter& character = Characters[static_cast<size_t>(c)];
      rows.Colour = character.TextColour;
      rows.RubyColour = character.TextColour;
      rows.GlyphWidth = FontWidth;
      rows.GlyphHeight = FontHeight;
      std::string piece = speaker;
      if (!DivideNameText.empty()) {
        // The first two characters of DivideNameText are the separators; DivideNameIndex picks the
        // part, and an out-of-range index keeps the whole name.
        const TStringList parts = SplitFields(DivideNameText.substr(0, 2), speaker, false, 0, false);
        if (DivideNameIndex >= 0 && static_cast<size_t>(DivideNameIndex) < parts.Count())
          piece = parts[static_cast<size_t>(DivideNameIndex)];
      }
      std::string text;
      if (!piece.empty()) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "$%08X", character.TextColour);
        // The format's %%%name becomes the chosen part and %%%actcolor the text colour as "$" and
        // eight hex digits, e.g. 0xFFFF0000 gives "$FFFF0000". An empty name adds no prefix.
        text = ReplaceAll(ReplaceAll(DivideNameFormat, "%%%name", piece), "%%%actcolor", colour);
      }
      text += log.GetText(d);
      const int32_t before = rows.RowCount;
      rows.AddText(text);
      rows.RunToEnd();
      // before is the index of the row being built, so the entry and voice are filed under it
      // before AddRow closes the row.
      rows.Entries[static_cast<size_t>(before)] = d;
      const std::string voice = log.GetVoice(d);
      const size_t dot = voice.rfind('.');
      // A voice counts only when something comes before its last dot: "v01.ogg" is resolved, while
      // ".ogg" or an empty name gives no voice.
      const bool named = !voice.substr(0, dot == std::string::npos ? voice.size() : dot).empty();
      rows.Voices[static_cast<size_t>(before)] = named ? ResolveGameFile(voice) : std::string();
      // Space is added as a 64-bit sum and clamped to the int32 range.
      rows.PenY = std::clamp<int64_t>(int64_t{rows.PenY} + Space, INT32_MIN, INT32_MAX);
      rows.AddRow(character.RowColour);
      // AddRow refused the row, so the loop ends instead of retrying the same entry.
      if (rows.RowCount == before) break;
    }
  } else if (rows.RowCount == 0 && rows.PenY < rows.RectHeight()) {
    rows.Colour = Characters[0].TextColour;
    rows.AddText(EmptyText);
    rows.RunToEnd();
    rows.Entries[0] = 0;
    rows.Voices[0].clear();
    rows.AddRow(Characters[0].RowColour);
  }
}

void TZelLog::ReplayVoice(int32_t row) {
  // Nothing plays for a row without a resolved voice file, or without sound streams or a backlog.
  if (!rows_ || row < 0 || row >= rows_->RowCount) return;
  const std::string& file = rows_->Voices[static_cast<size_t>(row)];
  TSound* sound = thread_ ? thread_->Shared.Sound : nullptr;
  const TZelLogData* log = thread_ ? thread_->Shared.Backlog : nullptr;
  if (file.empty() || !sound || !sound->Streams || !log) return;
  const int32_t e = rows_->Entries[static_cast<size_t>(row)];
  TSSound& streams = *sound->Streams;
  // The slot is emptied first; a failed load, or one that throws, leaves it silent.
  streams.Clear(kLastStreamSlot);
  const int32_t speaker = log->SpeakerIndex(log->GetName(e));
  // The volume combines the entry's own voice volume with the speaker's actor volume setting
  // through LogReplayVolume.
  const int32_t volume = LogReplayVolume(log->GetVoiceVolume(e),
                                         CurrentSystemData.Slot(ssActorVolume + speaker));
  try {
    if (!streams.Load(kLastStreamSlot, file, kVoiceGroup, true, speaker)) return;
  } catch (const std::exception&) {
    return;
  }
  streams.SetVolume(kLastStreamSlot, volume, 0);
  // Start offset and silence skip apply only when positive.
  if (log->GetVoiceStart(e) > 0) streams.Seek(kLastStreamSlot, log->GetVoiceStart(e));
  if (log->GetVoiceSilenceSkip(e) > 0)
    streams.SkipSilence(kLastStreamSlot, log->GetVoiceSilenceSkip(e));
  streams.SetAGCPreset(kLastStreamSlot, log->GetVoiceAGC(e));
  streams.Play(kLastStreamSlot, false);
}

void TZelLog::Draw() {
  if (!IsOpen || !rows_ || !thread_ || !thread_->Compositor) return;
  TARGB8888CellDraw& compositor = *thread_->Compositor;
  // The captured screen is drawn at depth -1000, below everything else.
  if (Background)
    compositor.AddImage(Background.get(), 0, 0, 0, 0, 0, Background->GetWidth(),
                        Background->GetHeight(), -1000, 0, 255, 0, 0xFFFFFF, 2);
  if (bgImage_) bgImage_->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  scrollBar_->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  TMessageSelect& rows = *rows_;
  rows.Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  const double top = static_cast<double>(MsgY) + rows.RectTop;
  for (int32_t i = 0; i < rows.RowCount; ++i) {
    const double rowTop = rows.Bounds[static_cast<size_t>(i)];
    const double rowBottom = rows.Bounds[static_cast<size_t>(i) + 1];
    const TZelLogData* log = thread_->Shared.Backlog;
    // Each row takes the picture of its entry's speaker; with an empty backlog the EmptyText row
    // uses slot 0.
    const int32_t c =
        log && EntryCount() > 0 ? CharacterIndex(log->GetName(rows.Entries[static_cast<size_t>(i)]))
                                : 0;
    if (TARGB8888* picture = Characters[static_cast<size_t>(c)].Picture.get()) {
      // Pictures are centred on the row: a 40-pixel picture in a row from 0 to 60, with top 100
      // and CharacterY 0, lands at y = 100 + 0 + 10 = 110.
      const double y =
          CharacterY + top + rowTop + (rowBottom - rowTop - picture->GetHeight()) / 2;
      compositor.AddImage(picture, 0, static_cast<double>(CharacterX) + MsgX, y, 0, 0, picture->GetWidth(),
                          picture->GetHeight(), kListDepth, 0, 255, 0, 0xFFFFFF, 2);
    }
    // A one-pixel line at depth 50 along each row's bottom, skipped for colour 0.
    if (BorderLineColor != 0) {
      const double y = static_cast<double>(MsgY) + rowBottom - 1;
      compositor.AddColorRect(BorderLineColor, 2, static_cast<double>(MsgX) + rows.RectLeft, y,
                              static_cast<double>(MsgX) + rows.RectRight, y + 1, 50, 0);
    }
    // The voice icon marks rows with a resolved voice file, at depth 110 above the pictures.
    if (voiceIcon_ && !rows.Voices[static_cast<size_t>(i)].empty())
      compositor.AddImage(voiceIcon_.get(), 0, static_cast<double>(VoiceIconX) + MsgX,
                          rowTop + VoiceIconY + top, 0, 0, voiceIcon_->GetWidth(),
                          voiceIcon_->GetHeight(), 110, 0, 255, 0, 0xFFFFFF, 2);
  }
  // Everything queued above renders in this one frame; interlacing is on when the system setting
  // is 1.
  compositor.RenderFrame(0xFF000000, CurrentSystemData.Slot(ssInterlace) == 1, 0, 0, 1, 1,
                         0x10000);
}

void TZelLog::Close() {
  TSound* sound = thread_ ? thread_->Shared.Sound : nullptr;
  // The replay stream is faded to volume 0 with a time of 500 rather than stopped; layout objects
  // stay loaded for the next Open.
  if (sound && sound->Streams) sound->Streams->SetVolume(kLastStreamSlot, 0, 500);
  IsOpen = false;
  CloseRequested = false;
  // The screen captured behind the log goes: each opening captures it again.
  Background.reset();
}

}  // namespace zel
