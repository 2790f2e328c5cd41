// Text fields on the display lists: made by the timeline and by the actions, their text and
// its binding to a variable, the focus and typing into input fields.

#include <algorithm>
#include <cmath>

#include "engine/movie/swf/display/SwfField.h"
#include "engine/movie/swf/avm/SwfMachine.h"
#include "engine/movie/swf/avm/SwfUnits.h"
#include "engine/movie/swf/film/SwfFilm.h"
#include "engine/movie/swf/display/SwfText.h"

namespace zel {

TSwfField::~TSwfField() {
  if (Count) --*Count;
}

namespace {

bool StartsNoCase(const std::string& s, size_t at, const char* what) {
  for (size_t i = 0; what[i]; ++i) {
    if (at + i >= s.size()) return false;
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != what[i]) return false;
  }
  return true;
}

// Whether a restrict pattern ("a-z", "^0-9", "\\-") lets the character through; later parts
// override earlier ones, as each "^" switches between allowing and refusing.
bool Allowed(const std::string& text, uint32_t ch) {
  if (text.empty()) return false;
  // By characters: a range of Japanese ("ぁ-ん") is one like any other.
  const std::vector<uint32_t> pattern = SwfDecodeUtf8(text);
  bool allowing = true, result = pattern[0] == '^';
  for (size_t i = 0; i < pattern.size(); ++i) {
    uint32_t c = pattern[i];
    if (c == '^') {
      allowing = !allowing;
      continue;
    }
    if (c == '\\' && i + 1 < pattern.size()) c = pattern[++i];
    uint32_t last = c;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-') {
      last = pattern[i + 2];
      i += 2;
    }
    if (ch >= c && ch <= last) result = allowing;
  }
  return result;
}

// The character a restricted field takes for one typed or pasted: itself, or a letter in the
// other case when only that one is let through; 0 when neither is.
uint32_t Restricted(const TSwfField& f, uint32_t ch) {
  if (!f.HasRestrict || ch == '\r' || Allowed(f.Restrict, ch)) return ch;
  uint32_t other = ch;
  if (ch >= 'a' && ch <= 'z') other = ch - 'a' + 'A';
  if (ch >= 'A' && ch <= 'Z') other = ch - 'A' + 'a';
  return other != ch && Allowed(f.Restrict, other) ? other : 0;
}

// Places in a field's text: UTF-16 units from version 6 (units), bytes before.
size_t Units(const std::string& text, bool units) { return units ? SwfUnitCount(text) : text.size(); }

// The byte of the text where a place falls, at the start of a character it would cut.
size_t ByteOf(const std::string& text, int64_t place, bool units) {
  const size_t at = static_cast<size_t>(std::max<int64_t>(0, place));
  return units ? SwfUnitByte(text, at) : std::min(at, text.size());
}

// The byte of the text where a selection ending at the place ends: past a character the place
// falls inside.
size_t EndByteOf(const std::string& text, int64_t place, bool units) {
  size_t b = ByteOf(text, place, units);
  if (units && b < text.size() && static_cast<size_t>(std::max<int64_t>(0, place)) > SwfUnitCount(std::string_view(text).substr(0, b)))
    b += std::max<size_t>(1, SwfFormLength(text, b));
  return b;
}

// The place of the character before (step -1) or after (+1) the place: two units over a
// character past U+FFFF.
int32_t Step(const std::string& text, int32_t place, int step, bool units) {
  if (!units) return std::clamp(place + step, 0, static_cast<int32_t>(text.size()));
  size_t i = ByteOf(text, place, true);
  if (step < 0) {
    if (i == 0) return 0;
    do --i;
    while (i > 0 && SwfIsContinuation(static_cast<uint8_t>(text[i])));
  } else if (i < text.size()) {
    const size_t n = SwfFormLength(text, i);
    i += n ? n : 1;
  }
  return static_cast<int32_t>(SwfUnitCount(std::string_view(text).substr(0, i)));
}

// Text held to a number of bytes, never cutting a character.
void CutText(std::string& text, size_t most) {
  if (text.size() <= most) return;
  size_t n = most;
  while (n > 0 && SwfIsContinuation(static_cast<uint8_t>(text[n]))) --n;
  text.resize(n);
}

}  // namespace

std::string SwfHtmlToText(const std::string& html, bool multiline) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      const size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      if (StartsNoCase(html, i, "<br") || StartsNoCase(html, i, "</p") || StartsNoCase(html, i, "</li"))
        out += '\r';
      i = end + 1;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, const char*> kEntities[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
          {"&nbsp;", "\xC2\xA0"}};
      bool matched = false;
      for (const auto& [name, text] : kEntities)
        if (StartsNoCase(html, i, name)) {
          out += text;
          i += std::char_traits<char>::length(name);
          matched = true;
          break;
        }
      if (matched) continue;
    }
    out += c;
    ++i;
  }
  if (!multiline && !out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

TSwfField* TSwfFilm::MakeField(TClip& parent, TInstance& inst, const TSwfEditText& def) {
  auto f = std::make_shared<TSwfField>();
  f->Def = def;
  f->MaxChars = def.MaxLength;
  CutText(f->Def.Text, kMaxFieldChars);
  f->Parent = &parent;
  f->Owner = &inst;
  f->Count = clipCount_;
  ++*clipCount_;
  // A field drawn with a border is filled white behind it.
  f->Background = def.Border;
  f->AutoSize = def.AutoSize ? 1 : 0;
  if (def.HasFont)
    if (auto ch = FilmOf(parent).Characters.find(def.FontId);
        ch != FilmOf(parent).Characters.end() && ch->second.Kind == TSwfCharacter::Font) {
      f->Font = ch->second.FontData->Name;
      f->Bold = ch->second.FontData->Bold;
      f->Italic = ch->second.FontData->Italic;
    }
  if (f->Font.empty()) f->Font = "Times New Roman";
  // An HTML field's text says its own weight and slant: its font's do not count.
  if (f->Def.Html) f->Bold = f->Italic = false;
  // Before Flash 8 HTML starts its paragraphs at the left, whatever the field says.
  if (f->Def.Html && Version() < 8) f->Def.Align = 0;
  if (f->Def.Html)
    SetFieldRich(*f, SwfReadHtml(f->Def.Text, FieldCharFormat(*f), FieldParaFormat(*f), f->Def.Multiline, false, nullptr, Version()));
  inst.Field = f;
  AutoSizeField(*f);
  ++changes_;
  return f.get();
}

TSwfField* TSwfFilm::CreateField(TClip& parent, const std::string& name, int32_t depth, double x,
                                   double y, double width, double height) {
  if (!halted_.empty()) return nullptr;
  if (*clipCount_ >= kMaxClips) {
    Halt("it holds more than " + std::to_string(kMaxClips) + " sprites and text fields");
    return nullptr;
  }
  if (++clipsMade_ > kMaxClipsPerFrame) {
    Halt("it makes more than " + std::to_string(kMaxClipsPerFrame) + " clips in one frame");
    return nullptr;
  }
  if (!Spend(kClipUnits)) return nullptr;
  auto twips = [](double v) {
    return static_cast<int32_t>(std::isfinite(v) ? std::clamp(std::round(v * 20), -1e8, 1e8) : 0);
  };
  const int32_t at = static_cast<int32_t>(std::clamp<int64_t>(int64_t{depth} + kScriptDepths, INT32_MIN, INT32_MAX));
  Unplace(parent, at);
  TInstance fresh;
  fresh.Depth = at;
  fresh.Name = name;
  fresh.Matrix.Tx = twips(x);
  fresh.Matrix.Ty = twips(y);
  TInstance& inst = parent.DisplayList.emplace(at, fresh).first->second;
  TSwfEditText def;
  def.Bounds = {0, std::abs(twips(width)), 0, std::abs(twips(height))};
  def.Height = 240;
  def.ReadOnly = true;
  def.Colour = 0x000000FF;
  TSwfField* made = MakeField(parent, inst, def);
  if (made) made->Blank = true;
  return made;
}

// A duplicate is the field as its character defines it (a bare field for one made by the actions),
// where the original stands and with its colour transform; what the actions changed stays behind.
TSwfField* TSwfFilm::DuplicateField(TSwfField& f, const std::string& name, int32_t depth) {
  if (!halted_.empty() || !f.Parent || !f.Owner) return nullptr;
  if (*clipCount_ >= kMaxClips) {
    Halt("it holds more than " + std::to_string(kMaxClips) + " sprites and text fields");
    return nullptr;
  }
  if (++clipsMade_ > kMaxClipsPerFrame) {
    Halt("it makes more than " + std::to_string(kMaxClipsPerFrame) + " clips in one frame");
    return nullptr;
  }
  if (!Spend(kClipUnits)) return nullptr;
  TSwfEditText def;
  def.Colour = 0x000000FF;
  const uint16_t character = f.Owner->CharacterId;
  if (auto ch = movie_.Characters.find(character);
      character && ch != movie_.Characters.end() && ch->second.Kind == TSwfCharacter::EditText)
    def = *ch->second.EditTextData;
  TClip& parent = *f.Parent;
  TInstance fresh;
  fresh.Matrix = f.Owner->Matrix;
  fresh.Cxform = f.Owner->Cxform;
  fresh.CharacterId = character;
  fresh.Depth = static_cast<int32_t>(std::clamp<int64_t>(int64_t{depth} + kScriptDepths, INT32_MIN, INT32_MAX));
  fresh.Name = name;
  Unplace(parent, fresh.Depth);
  TInstance& inst = parent.DisplayList.emplace(fresh.Depth, fresh).first->second;
  return MakeField(parent, inst, def);
}

std::string TSwfFilm::FieldRaw(TSwfField& f) {
  // A clip's variable that exists shows its value, undefined too (written as the film's
  // version writes it); one that does not, the field's own text.
  std::string var;
  if (TClip* clip = f.Def.Variable.empty() || !f.Parent ? nullptr : ResolvePathVar(f.Parent, f.Def.Variable, var)) {
    auto it = clip->Variables.find(Key(var));
    if (it != clip->Variables.end()) {
      std::string s = ToString(it->second);
      CutText(s, kMaxFieldChars);
      return s;
    }
  }
  return f.Def.Text;
}

TSwfCharFormat TSwfFilm::FieldCharFormat(const TSwfField& f) {
  TSwfCharFormat c;
  c.Font = f.Font;
  c.Size = std::round(f.Def.Height / 20.0);
  c.Colour = f.Def.Colour >> 8;
  c.Bold = f.Bold;
  c.Italic = f.Italic;
  c.Underline = f.Underline;
  c.Kerning = f.Kerning;
  c.Url = f.Url;
  c.Target = f.Target;
  c.LetterSpacing = f.LetterSpacing;
  return c;
}

TSwfParaFormat TSwfFilm::FieldParaFormat(const TSwfField& f) {
  TSwfParaFormat p;
  p.Align = f.Def.Align;
  p.LeftMargin = std::round(f.Def.LeftMargin / 20.0);
  p.RightMargin = std::round(f.Def.RightMargin / 20.0);
  p.Indent = std::round(f.Def.Indent / 20.0);
  p.Leading = std::round(f.Def.Leading / 20.0);
  p.BlockIndent = f.BlockIndent;
  p.Bullet = f.Bullet;
  return p;
}

std::shared_ptr<const TSwfRichText> TSwfFilm::FieldRich(TSwfField& f) {
  if (!f.Def.Html) return nullptr;
  const std::string raw = FieldRaw(f);
  if (f.Rich && raw == f.Def.Text) return f.Rich;
  SpendWork(0, raw.size());
  return std::make_shared<const TSwfRichText>(
      SwfReadHtml(raw, FieldCharFormat(f), FieldParaFormat(f), f.Def.Multiline, f.CondenseWhite, nullptr, Version()));
}

void TSwfFilm::SetFieldRich(TSwfField& f, TSwfRichText rich) {
  SpendWork(rich.Chars.size(), rich.Chars.size() * 4);
  auto kept = std::make_shared<const TSwfRichText>(std::move(rich));
  f.Def.Text = SwfWriteHtml(*kept);
  if (f.Def.Text.size() > kMaxFieldChars * 4) f.Def.Text.clear();
  f.Rich = std::move(kept);
}

TSwfTextLayout TSwfFilm::FieldLayout(TSwfField& f) {
  auto rich = FieldRich(f);
  const std::string raw = rich ? std::string() : FieldRaw(f);
  return LayOutSwfText(movie_, f.Def, raw, rich.get());
}

std::string TSwfFilm::FieldText(TSwfField& f) {
  if (auto rich = FieldRich(f)) return rich->Plain();
  std::string raw = FieldRaw(f);
  SpendWork(0, raw.size());
  return raw;
}

int32_t TSwfFilm::FieldLength(TSwfField& f) {
  return static_cast<int32_t>(Units(FieldText(f), Version() >= 6));
}

void TSwfFilm::SetFieldText(TSwfField& f, std::string text, bool html) {
  f.Blank = false;
  CutText(text, kMaxFieldChars);
  SpendWork(0, text.size());
  if (f.Def.Html) {
    TSwfRichText rich;
    if (html && Version() < 8) f.Def.Align = 0;
    if (html) {
      rich = SwfReadHtml(text, FieldCharFormat(f), FieldParaFormat(f), f.Def.Multiline, f.CondenseWhite, nullptr, Version());
    } else {
      // Plain text takes the format for new text; each line end is a paragraph's.
      std::vector<uint32_t> chars;
      const std::vector<uint32_t> all = SwfDecodeUtf8(text);
      for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') continue;
        chars.push_back(all[i] == '\n' ? '\r' : all[i]);
      }
      rich.Paragraphs.push_back(FieldParaFormat(f));
      SwfRichReplace(rich, 0, 0, chars, FieldCharFormat(f));
    }
    SetFieldRich(f, std::move(rich));
    text = f.Def.Text;
  } else {
    f.Def.Text = text;
  }
  const int32_t n = FieldLength(f);
  f.SelBegin = std::min(f.SelBegin, n);
  f.SelEnd = std::min(f.SelEnd, n);
  WriteFieldVariable(f, Str(text));
  AutoSizeField(f);
  ++changes_;
}

// A field writes its text to its variable: a clip's, or a member of an object its path reaches.
void TSwfFilm::WriteFieldVariable(TSwfField& f, const TValue& value) {
  if (f.Def.Variable.empty() || !f.Parent) return;
  std::string var;
  if (ResolvePathVar(f.Parent, f.Def.Variable, var)) SetVar(f.Parent, f.Def.Variable, value);
  else vm_->Write(*f.Parent, f.Def.Variable, value);
}

void TSwfFilm::AutoSizeField(TSwfField& f) {
  if (!f.AutoSize || !f.Owner) return;
  TSwfEditText& d = f.Def;
  if (!SpendWork(0, FieldRaw(f).size())) return;
  if (f.Blank) return;
  const TSwfTextLayout layout = FieldLayout(f);
  // The box fits the text and its gutters; the side autoSize names stays where it was.
  const double gutters = 80;
  d.Bounds.YMax = d.Bounds.YMin + static_cast<int32_t>(std::min(layout.Height + gutters, 1e8));
  if (!d.WordWrap) {
    const double before = d.Bounds.XMax - d.Bounds.XMin;
    const double after = std::min(layout.Width + gutters, 1e8);
    // The box moves inside the field, whose place stays.
    if (f.AutoSize == 2) d.Bounds.XMin += static_cast<int32_t>(std::round((before - after) / 2));
    if (f.AutoSize == 3) d.Bounds.XMin += static_cast<int32_t>(before - after);
    d.Bounds.XMax = d.Bounds.XMin + static_cast<int32_t>(after);
  }
  ++changes_;
}

// Puts text in place of the field's selection, as typing and replaceSel do; the caret goes
// after it. A selection's end inside a character past U+FFFF takes the whole character.
void TSwfFilm::ReplaceSelection(TSwfField& f, const std::string& with) {
  const bool units = Version() >= 6;
  std::string text = FieldText(f);
  const int32_t lo = std::min(f.SelBegin, f.SelEnd), hi = std::max(f.SelBegin, f.SelEnd);
  const size_t a = ByteOf(text, lo, units);
  const size_t b = hi > lo ? EndByteOf(text, hi, units) : a;
  const size_t at = Units(text.substr(0, a), units);
  if (auto rich = FieldRich(f)) {
    // New text takes the format for new text; the rest keeps its own.
    f.Blank = false;
    TSwfRichText changed = *rich;
    std::vector<uint32_t> chars = SwfDecodeUtf8(with);
    for (uint32_t& c : chars)
      if (c == '\n') c = '\r';
    const std::vector<uint32_t> before = SwfDecodeUtf8(text.substr(0, a)), cut = SwfDecodeUtf8(text.substr(a, b - a));
    const size_t ca = units ? before.size() : a, cb = units ? before.size() + cut.size() : b;
    SwfRichReplace(changed, std::min(ca, changed.Chars.size()), std::min(cb, changed.Chars.size()), chars, FieldCharFormat(f));
    SetFieldRich(f, std::move(changed));
    WriteFieldVariable(f, Str(f.Def.Text));
    AutoSizeField(f);
    ++changes_;
  } else {
    text.replace(a, b - a, units ? SwfJoinUnits(with) : with);
    SetFieldText(f, text, false);
  }
  const int32_t n = FieldLength(f);
  f.SelBegin = f.SelEnd = std::min(static_cast<int32_t>(at + Units(with, units)), n);
}

void TSwfFilm::TextInput(uint32_t codepoint) {
  if (HoldInput([this, codepoint] { TextInput(codepoint); }, false)) return;
  const TInputWork work(*this);
  if (!loaded_ || !entered_ || !halted_.empty()) return;
  // A character a button or clip answers with its key-press action types nothing (the space
  // bar presses as it goes down, with the keys that type nothing).
  if (codepoint > 32 && codepoint < 127) {
    BeginWork();
    const size_t before = pending_.size();
    keyPressButton_ = false;
    QueueKeyPress(*root_, static_cast<int32_t>(codepoint), 0);
    if (pending_.size() != before) {
      RunPending();
      return;
    }
  }
  auto f = focusField_.lock();
  if (!f || !f->Owner || f->Def.ReadOnly) return;
  if (keyPressTaken_ && codepoint == keyPressTaken_) {
    keyPressTaken_ = 0;
    return;
  }
  if (codepoint == '\n') codepoint = '\r';
  if (codepoint < 0x20 && codepoint != '\r') return;
  if ((codepoint >= 0xD800 && codepoint < 0xE000) || codepoint > 0x10FFFF) return;
  if (codepoint == '\r' && !f->Def.Multiline) return;
  codepoint = Restricted(*f, codepoint);
  if (!codepoint) return;
  BeginWork();
  const bool units = Version() >= 6;
  const size_t n = Units(FieldText(*f), units);
  const size_t selected = static_cast<size_t>(std::abs(f->SelEnd - f->SelBegin));
  const std::string typed = SwfUtf8(codepoint);
  if (f->MaxChars > 0 && n - std::min(selected, n) + Units(typed, units) > static_cast<size_t>(f->MaxChars))
    return;
  ReplaceSelection(*f, typed);
  vm_->FieldChanged(*f);
  RunPending();
}

void TSwfFilm::ImePreedit(const std::string& text, int32_t cursor) {
  if (HoldInput([this, text, cursor] { ImePreedit(text, cursor); }, false)) return;
  const TInputWork work(*this);
  if (!loaded_ || !entered_ || !halted_.empty()) return;
  auto f = focusField_.lock();
  if (!f || !f->Owner || f->Def.ReadOnly) return;
  if (f->ImeAt < 0 && text.empty()) return;
  BeginWork();
  const int32_t n = FieldLength(*f);
  if (f->ImeAt < 0) {
    f->ImeAt = std::clamp(std::min(f->SelBegin, f->SelEnd), 0, n);
    f->ImeLength = 0;
    f->SelEnd = std::clamp(std::max(f->SelBegin, f->SelEnd), 0, n);
  } else {
    f->ImeAt = std::min(f->ImeAt, n);
    f->SelEnd = std::min(f->ImeAt + f->ImeLength, n);
  }
  f->SelBegin = f->ImeAt;
  // The composed text is shown, not typed: the film hears of it when it is.
  std::string shown = text;
  CutText(shown, kMaxFieldChars);
  ReplaceSelection(*f, shown);
  const int32_t at = f->ImeAt;
  f->ImeLength = static_cast<int32_t>(Units(shown, Version() >= 6));
  f->SelBegin = f->SelEnd = at + (cursor < 0 ? f->ImeLength : std::min(cursor, f->ImeLength));
  if (shown.empty()) f->ImeAt = -1;
  RunPending();
}

void TSwfFilm::SetClipboard(const std::string& text) {
  clipboard_ = text;
  CutText(clipboard_, kMaxFieldChars);
}

void TSwfFilm::TextControl(const std::string& command) {
  if (HoldInput([this, command] { TextControl(command); }, false)) return;
  const TInputWork work(*this);
  if (!loaded_ || !entered_ || !halted_.empty()) return;
  auto f = focusField_.lock();
  if (!f || !f->Owner) return;
  BeginWork();
  const bool units = Version() >= 6;
  const std::string text = FieldText(*f);
  const int32_t n = static_cast<int32_t>(Units(text, units));
  const int32_t a = std::clamp(std::min(f->SelBegin, f->SelEnd), 0, n);
  const int32_t b = std::clamp(std::max(f->SelBegin, f->SelEnd), 0, n);
  const bool editable = !f->Def.ReadOnly;
  if (command == "SelectAll") {
    f->SelBegin = 0;
    f->SelEnd = n;
    ++changes_;
    return;
  }
  if (command == "Copy" || command == "Cut") {
    // What a password field hides never leaves it.
    if (f->Def.Password || a == b) return;
    // Whole characters, as valid UTF-8 from Flash 6.
    const size_t from = ByteOf(text, a, units), to = EndByteOf(text, b, units);
    clipboard_ = units ? SwfValidUtf8(std::string_view(text).substr(from, to - from)) : text.substr(from, to - from);
    if (command == "Copy" || !editable) return;
    ReplaceSelection(*f, "");
  } else if (command == "Paste") {
    if (!editable || clipboard_.empty()) return;
    // The pasted text goes through the field's restrictions as typing does, and what passes
    // is cut to the room maxChars leaves.
    std::string pasted;
    const std::vector<uint32_t> chars = SwfDecodeUtf8(clipboard_);
    const size_t most = static_cast<size_t>(std::max(f->MaxChars, 0));
    const size_t room = most ? most - std::min<size_t>(most, n - (b - a)) : SIZE_MAX;
    size_t count = 0;
    for (uint32_t c : chars) {
      if (c == '\n') c = '\r';
      if ((c < 0x20 && c != '\r') || (c == '\r' && !f->Def.Multiline)) continue;
      c = Restricted(*f, c);
      if (!c) continue;
      const size_t width = units && c >= 0x10000 ? 2 : 1;
      if (count + width > room) break;
      pasted += SwfUtf8(c);
      count += width;
    }
    if (pasted.empty()) return;
    ReplaceSelection(*f, pasted);
  } else {
    return;
  }
  vm_->FieldChanged(*f);
  RunPending();
}

std::shared_ptr<TSwfField> TSwfFilm::FieldUnderPointer(TClip& clip, const TSwfMatrix& m, int depth, double* at) {
  if (depth > kMaxDrawDepth) return nullptr;
  for (auto it = clip.DisplayList.rbegin(); it != clip.DisplayList.rend(); ++it) {
    TInstance& inst = it->second;
    if (!inst.Visible || inst.ClipDepth || !Spend()) continue;
    const TSwfMatrix im = m * inst.Matrix;
    if (inst.Clip) {
      if (auto f = FieldUnderPointer(*inst.Clip, im, depth + 1, at)) return f;
      continue;
    }
    TSwfMatrix inv;
    if (!inst.Field || !im.Invert(inv)) continue;
    double x, y;
    inv.Apply(mouseX_, mouseY_, x, y);
    const TSwfRect& b = inst.Field->Def.Bounds;
    if (x >= b.XMin && x <= b.XMax && y >= b.YMin && y <= b.YMax) {
      if (at) {
        at[0] = x;
        at[1] = y;
      }
      return inst.Field;
    }
  }
  return nullptr;
}

void TSwfFilm::ClickFields() {
  double at[2] = {0, 0};
  std::shared_ptr<TSwfField> f = FieldUnderPointer(*root_, view_, 0, at);
  // A link to "asfunction:name,argument" calls the function, a selectable field or not.
  if (auto rich = f ? FieldRich(*f) : nullptr) {
    const int64_t i = SwfCharAt(FieldLayout(*f), at[0], at[1]);
    if (i >= 0 && static_cast<size_t>(i) < rich->FormatOf.size()) {
      const std::string& url = rich->Formats[rich->FormatOf[static_cast<size_t>(i)]].Url;
      if (StartsNoCase(url, 0, "asfunction:")) {
        vm_->AsFunction(*f, url.substr(11));
        RunPending();
        if (!halted_.empty() || !f->Owner) return;
      }
    }
  }
  if (f && f->Def.ReadOnly && f->Def.NoSelect) f.reset();
  // A click off every field takes the focus from the one that had it.
  if (!f && !focusField_.lock()) return;
  vm_->FocusField(f);
  // The caret goes where the pointer went down; dragging from there selects.
  if (f && f->Owner) {
    f->SelBegin = f->SelEnd = CaretUnderPointer(*f);
    selecting_ = f;
  }
}

int32_t TSwfFilm::CaretUnderPointer(TSwfField& f) {
  const std::string text = FieldText(f);
  const bool units = Version() >= 6;
  const int32_t n = static_cast<int32_t>(Units(text, units));
  TSwfMatrix inv;
  if (!f.Parent || !f.Owner || !(view_ * StageMatrix(*f.Parent) * f.Owner->Matrix).Invert(inv)) return n;
  double x, y;
  inv.Apply(mouseX_, mouseY_, x, y);
  size_t at = SwfCaretAt(FieldLayout(f), x, y);
  // The layout counts characters: a character past U+FFFF is two units.
  if (units && !SwfAscii(text)) {
    auto rich = FieldRich(f);
    at = SwfCharsToUnits(rich ? rich->Chars : SwfDecodeUtf8(text), at);
  }
  return static_cast<int32_t>(std::min<size_t>(at, static_cast<size_t>(n)));
}

bool TSwfFilm::FieldKey(int32_t code) {
  auto f = focusField_.lock();
  if (!f || !f->Owner) return false;
  const bool units = Version() >= 6;
  const std::string text = FieldText(*f);
  const int32_t n = static_cast<int32_t>(Units(text, units));
  int32_t& caret = f->SelEnd;
  const bool editable = !f->Def.ReadOnly;
  // A caret moves and deletes by whole characters: over both units of one past U+FFFF.
  switch (code) {
    case 37: caret = f->SelBegin == caret ? Step(text, caret, -1, units) : std::max(0, std::min(f->SelBegin, caret)); break;
    case 39: caret = f->SelBegin == caret ? Step(text, caret, 1, units) : std::min(n, std::max(f->SelBegin, caret)); break;
    case 36: caret = 0; break;
    case 35: caret = n; break;
    case 8:
    case 46: {
      if (!editable) return false;
      if (f->SelBegin == caret) {
        if (code == 8 && caret == 0) return true;
        if (code == 46 && caret >= n) return true;
        f->SelBegin = Step(text, caret, code == 8 ? -1 : 1, units);
      }
      ReplaceSelection(*f, "");
      vm_->FieldChanged(*f);
      return true;
    }
    default:
      return false;
  }
  f->SelBegin = caret;
  ++changes_;
  return true;
}

}  // namespace zel
