#include "engine/text/MessageText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "base/Edition.h"
#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

// The kinsoku sets as Shift-JIS bytes.
const char kLineStartForbiddenSjis[] =
    "\x20\x81\x40\x29\x2C\x2E\x3E\x5D\x7D\x81\x41\x81\x42\x81\x43\x81\x84\x81\x76\x81\x6C"
    "\x81\x6E\x81\x70\x81\x72\x81\x74\x81\x78\x81\x7A\x81\x46\x81\x47\x3A\x3B\x81\x54\x81\x55"
    "\x81\x52\x81\x53\x81\x58\x82\xC1\x82\xE1\x82\xE3\x82\xE5\x82\x9F\x82\xA1\x82\xA3\x82\xA5"
    "\x82\xA7\x82\xEC\x83\x62\x83\x83\x83\x85\x83\x87\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48"
    "\x83\x8E\x83\x95\x83\x96\x81\x45\x81\xF4\x81\xF3\x81\xF2\x81\x8F\x81\x90\x83\xB0\x81\x99"
    "\x81\x9A\x81\xA6\x81\x49\x81\x48\x21\x3F\x81\x90\x81\x60\x2D\x81\x7C\x81\x7C\x81\x5C"
    "\x81\x60";
const char kLineEndForbiddenSjis[] =
    "\x28\x5B\x7B\x3C\x81\x69\x81\x75\x81\x6B\x81\x6D\x81\x6F\x81\x71\x81\x73\x81\x77\x81\x79"
    "\x81\x83";
const char kHangingOpenersSjis[] = "\x81\x75\x81\x69";
const char kFullWidthSpaceSjis[] = "\x81\x40";

// A Shift-JIS text in the edition's encoding: character by character, dropping what GBK lacks.
std::string InEdition(const char* sjis) {
  const std::string_view text(sjis);
  if (!IsChineseEdition()) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t len = (static_cast<uint8_t>(text[i]) >= 0x81 && i + 1 < text.size()) ? 2 : 1;
    const std::string utf8 = ToUtf8(text.substr(i, len), "CP932");
    if (auto gbk = FromUtf8(utf8, "GBK")) out += *gbk;
    i += len;
  }
  return out;
}

const std::string& Cached(const char* sjis) {
  static std::map<std::pair<const char*, bool>, std::string> cache;
  const auto key = std::make_pair(sjis, IsChineseEdition());
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, InEdition(sjis)).first;
  return it->second;
}

std::string TrimBlanks(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<uint8_t>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<uint8_t>(s[b - 1]) <= ' ') --b;
  return std::string(s.substr(a, b - a));
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// a × b / 100, truncated toward zero, without overflow.
int32_t Percent(int32_t a, int32_t b) { return Clamp32(int64_t{a} * b / 100); }

struct TTagWord {
  const char* word;
  MessageTag tag;
  uint32_t bit;
};
const TTagWord kTagWords[] = {
    {"n", MessageTag::N, tmNewLine},       {"np", MessageTag::Np, tmNewLine},
    {"nn", MessageTag::Nn, tmNewLineEdge}, {"nnp", MessageTag::Nnp, tmNewLineEdge},
    {"p", MessageTag::P, tmPen},           {"pp", MessageTag::Pp, tmPen},
    {"i", MessageTag::I, tmIndent},        {"ip", MessageTag::Ip, tmIndent},
    {"pc", MessageTag::Pc, tmCentre},      {"pr", MessageTag::Pr, tmRight},
    {"s", MessageTag::S, tmSize},          {"sp", MessageTag::Sp, tmSize},
    {"pi", MessageTag::Pi, tmPitch},       {"pip", MessageTag::Pip, tmPitch},
    {"c", MessageTag::C, tmColour},        {"f", MessageTag::F, tmFont},
    {"w", MessageTag::W, tmWait},          {"spd", MessageTag::Spd, tmSpeed},
    {"lim", MessageTag::Lim, tmLimit},     {"rb", MessageTag::Rb, tmRuby},
    {"rpi", MessageTag::Rpi, tmRubyPitch}, {"rs", MessageTag::Rs, tmRubySize},
    {"rp", MessageTag::Rp, tmRubyOffset},  {"rf", MessageTag::Rf, tmRubyFont},
    {"rc", MessageTag::Rc, tmRubyColour},
};

}  // namespace

const std::string& DefaultLineStartForbidden() { return Cached(kLineStartForbiddenSjis); }
const std::string& DefaultLineEndForbidden() { return Cached(kLineEndForbiddenSjis); }
const std::string& DefaultHangingOpeners() { return Cached(kHangingOpenersSjis); }
const std::string& FullWidthSpace() {
  static const std::string gbk("\xA1\xA1");
  return IsChineseEdition() ? gbk : Cached(kFullWidthSpaceSjis);
}

MessageTag MessageTagOf(std::string_view word) {
  const int32_t key = TagKey(word);
  for (const TTagWord& w : kTagWords)
    if (TagKey(w.word) == key) return w.tag;
  return MessageTag::None;
}

uint32_t TagMaskBitOf(MessageTag tag) {
  for (const TTagWord& w : kTagWords)
    if (w.tag == tag) return w.bit;
  return 0;
}

std::string_view NextMarkupToken(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return {};
  const size_t start = pos;
  const size_t first = CharLengthAt(text, pos);
  pos += first;
  if (first == 1 && text[start] == '[') {
    int depth = 1;
    while (pos < text.size()) {
      const size_t len = CharLengthAt(text, pos);
      const char c = text[pos];
      pos += len;
      if (len != 1) continue;
      if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth == 1) break;
        --depth;
      }
    }
  }
  return text.substr(start, pos - start);
}

bool InGlyphSet(std::string_view glyph, std::string_view set) {
  if (glyph.empty()) return false;
  for (size_t i = 0; i < set.size(); i += CharLengthAt(set, i))
    if (set.compare(i, glyph.size(), glyph) == 0) return true;
  return false;
}

// ------------------------------------------------------------------------------------------

TMessageText::TMessageText() { ResetDefaults(); }

int32_t TMessageText::RectWidth() const { return Clamp32(std::abs(int64_t{RectRight} - RectLeft)); }
int32_t TMessageText::RectHeight() const {
  return Clamp32(std::abs(int64_t{RectBottom} - RectTop));
}

std::string_view TMessageText::NextQueueToken() {
  return NextMarkupToken(InsertQueue, QueuePos);
}

bool TMessageText::HasUnread() const {
  return QueuePos < InsertQueue.size() || ReadPos < PendingText.size();
}

void TMessageText::QueueText(std::string_view text) {
  if (QueuePos >= InsertQueue.size()) {
    InsertQueue.clear();
    QueuePos = 0;
  }
  InsertQueue.append(text);
}

void TMessageText::ResetText() {
  PendingText.clear();
  ReadPos = 0;
  InsertQueue.clear();
  QueuePos = 0;
  LineLimit = LimitRun = 0;
  Tallest = 0;
  GlyphsOnLine = Overhang = 0;
  DrawnLeft = DrawnTop = 1000;
  DrawnRight = DrawnBottom = 0;
}

void TMessageText::ResetDefaults() {
  ResetText();
  MessageState = 1;
  Vertical = 0;
  PenX = PenY = 0;
  GlyphPitch = LinePitch = 0;
  GlyphWidth = GlyphHeight = PrevGlyphWidth = PrevGlyphHeight = 32;
  Colour = PrevColour = 0xFFFFFFFFu;
  FontSlot = PrevFontSlot = 0;
  Wait = 0;
  LineStart = 0;
  HangingOpeners = DefaultHangingOpeners();
  RubyWidth = RubyHeight = 12;
  RubyColour = PrevRubyColour = 0xFFFFFFFFu;
  RubyFont = 7;
  RubyPitch = RubyLinePitch = 0;
  RubyOffsetX = 0;
  RubyOffsetY = -8;
  Speed = -1;
  KinsokuOff = 0;
  LineStartForbidden = DefaultLineStartForbidden();
  LineEndForbidden = DefaultLineEndForbidden();
}

// ---- Setters

void TMessageText::SetPen(int32_t x, int32_t y) {
  PenX = std::clamp(x, 0, RectWidth());
  PenY = std::clamp(y, 0, RectHeight());
  Overhang = 0;
}

void TMessageText::SetFont(int32_t n) {
  if (n < 0 || n > 7) return;
  PrevFontSlot = FontSlot;
  FontSlot = n;
}

void TMessageText::SetGlyphSize(int32_t w, int32_t h) {
  PrevGlyphWidth = GlyphWidth;
  PrevGlyphHeight = GlyphHeight;
  GlyphWidth = w;
  GlyphHeight = h;
}

void TMessageText::SetColour(uint32_t colour) {
  PrevColour = Colour;
  Colour = colour;
}

void TMessageText::SetRubyColour(uint32_t colour) {
  PrevRubyColour = RubyColour;
  RubyColour = colour;
}

void TMessageText::SetPitch(int32_t glyphPitch, int32_t linePitch) {
  PrevGlyphPitch = GlyphPitch;
  PrevLinePitch = LinePitch;
  GlyphPitch = glyphPitch;
  LinePitch = linePitch;
  if (!Vertical) {
    if (PenY < LinePitch) PenY = LinePitch;
  } else {
    const int32_t width = Surface && !Surface->Empty() ? Surface->GetWidth() : RectWidth();
    if (int64_t{width} - PenX > LinePitch) PenX = Clamp32(int64_t{width} - LinePitch);
  }
}

void TMessageText::StartWait(int32_t ms) {
  if (Instant) return;
  MessageState = 1;
  Wait = ms;
}

// ---- Markup

TMessageText::TTagResult TMessageText::ApplyTag(std::string_view token) {
  std::string body = TrimBlanks(token);
  if (MbcsLength(body) > 2) {
    size_t last = 0;
    for (size_t i = 0; i < body.size(); i += CharLengthAt(body, i)) last = i;
    body = body.substr(1, last - 1);
  }
  const TStringList fields = SplitFields(",", body, false, 0, false);
  if (fields.Count() == 0) return TTagResult::Continue;
  const MessageTag tag = MessageTagOf(NormalizeName(fields[0]));
  if (tag == MessageTag::None || (TagMask & TagMaskBitOf(tag))) return TTagResult::Continue;
  const size_t n = fields.Count();
  auto num = [&](size_t i, int32_t def) { return StrToIntDef(fields[i], def); };
  auto colour = [&](size_t i) { return static_cast<uint32_t>(StrToInt64Def(fields[i], -1)); };
  auto moveAlong = [&](int32_t d) {
    PenAlong() = Clamp32(int64_t{PenAlong()} + d);
    PenX = std::max(PenX, 0);
    PenY = std::max(PenY, 0);
  };
  switch (tag) {
    case MessageTag::N:
      NewLine(n < 2 ? 0 : num(1, 0));
      break;
    case MessageTag::Np:
      NewLine(n < 2 ? 0 : Percent(num(1, 100), GlyphHeight + LinePitch));
      break;
    case MessageTag::Nn:
      NewLineAtEdge(n < 2 ? 0 : num(1, 0));
      break;
    case MessageTag::Nnp:
      NewLineAtEdge(n < 2 ? 0 : Percent(num(1, 0), GlyphHeight + LinePitch));
      break;
    case MessageTag::P:
      if (n < 3) SetPen(0, 0);
      else SetPen(num(1, 0), num(2, 0));
      break;
    case MessageTag::Pp:
      if (n < 3) SetPen(0, 0);
      else SetPen(Percent(num(1, 0), RectWidth()), Percent(num(2, 0), RectHeight()));
      break;
    case MessageTag::I:
      if (n >= 2) moveAlong(num(1, 0));
      break;
    case MessageTag::Ip:
      if (n >= 2) moveAlong(Percent(num(1, 100), GlyphWidth + GlyphPitch));
      break;
    case MessageTag::Pc:
    case MessageTag::Pr:
      if (n >= 2) AlignOnLine(fields[1], tag == MessageTag::Pr);
      break;
    case MessageTag::S:
      if (n < 3) SetGlyphSize(PrevGlyphWidth, PrevGlyphHeight);
      else SetGlyphSize(num(1, 32), num(2, 32));
      break;
    case MessageTag::Sp:
      if (n < 3) SetGlyphSize(PrevGlyphWidth, PrevGlyphHeight);
      else SetGlyphSize(Percent(num(1, 100), GlyphWidth), Percent(num(2, 100), GlyphHeight));
      break;
    case MessageTag::Pi:
      if (n < 3) SetPitch(PrevGlyphPitch, PrevLinePitch);
      else SetPitch(num(1, 32), num(2, 32));
      break;
    case MessageTag::Pip:
      if (n < 3) SetPitch(PrevGlyphPitch, PrevLinePitch);
      else SetPitch(Percent(num(1, 32), GlyphPitch), Percent(num(2, 32), LinePitch));
      break;
    case MessageTag::C:
      SetColour(n < 2 ? PrevColour : colour(1));
      break;
    case MessageTag::F:
      SetFont(n < 2 ? PrevFontSlot : num(1, 0));
      break;
    case MessageTag::W:
      StartWait(n < 2 ? 100 : num(1, 100));
      break;
    case MessageTag::Spd:
      SetSpeed(n < 2 ? -1 : num(1, -1));
      break;
    case MessageTag::Lim:
      if (n >= 2) {
        LineLimit = num(1, 0);
        LimitRun = 0;
      }
      break;
    case MessageTag::Rb:
      if (n < 3) break;
      return DrawRuby(fields[1], fields[2]) ? TTagResult::EndStep : TTagResult::ReadAgain;
    case MessageTag::Rpi:
      if (n < 3) SetRubyPitch(0, 0);
      else SetRubyPitch(num(1, 0), num(2, 0));
      break;
    case MessageTag::Rs:
      if (n < 3) SetRubySize(12, 12);
      else SetRubySize(num(1, 32), num(2, 32));
      break;
    case MessageTag::Rp:
      if (n < 3) SetRubyOffset(0, -12);
      else SetRubyOffset(num(1, 0), num(2, 0));
      break;
    case MessageTag::Rf:
      SetRubyFont(n < 2 ? 7 : num(1, 0));
      break;
    case MessageTag::Rc:
      SetRubyColour(n < 2 ? 0xFFFFFFFFu : colour(1));
      break;
    case MessageTag::None:
      break;
  }
  return TTagResult::Continue;
}

void TMessageText::AlignOnLine(std::string_view text, bool right) {
  int64_t run = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    run += (len == 2 ? GlyphWidth : GlyphWidth / 2) + int64_t{GlyphPitch};
    i += len;
  }
  const int64_t extent = LineExtent();
  PenAlong() = Clamp32(right ? std::max<int64_t>(0, extent - run - GlyphWidth)
                             : std::max<int64_t>(0, (extent - run) / 2));
  QueueText(text);
}

// ---- Layout

bool TMessageText::WrapCheck(std::string_view text) {
  if (RectEmpty() || text.empty()) return false;
  const double unit = (double(GlyphWidth) + double(GlyphPitch)) * 0.5;
  const double a = std::nearbyint(double(PenAlong()) + double(text.size() + 2) * unit);
  const double extent = LineExtent();
  if (a >= extent && !KinsokuOff && InGlyphSet(text, LineEndForbidden)) {
    NewLine(0);
    return true;
  }
  if (a < extent) return false;
  if (text == " " || text == FullWidthSpace()) {
    ++Overhang;
    return false;
  }
  if (!KinsokuOff && Overhang == 0 && InGlyphSet(text, LineStartForbidden)) {
    ++Overhang;
    return false;
  }
  NewLine(0);
  return true;
}

void TMessageText::NewLine(int32_t advance) {
  Tallest = std::max(Tallest, GlyphHeight);
  if (advance < 1) advance = Clamp32(int64_t{Tallest} + LinePitch);
  if (!Vertical) {
    PenX = LineStart;
    PenY = Clamp32(int64_t{PenY} + advance);
  } else {
    PenX = Clamp32(int64_t{PenX} - advance);
    PenY = LineStart;
  }
  GlyphsOnLine = Tallest = Overhang = 0;
}

void TMessageText::NewLineAtEdge(int32_t advance) {
  NewLine(advance);
  PenAlong() = 0;
}

void TMessageText::ApplyHangingIndent(std::string_view glyph) {
  if (GlyphsOnLine != 0 || !InGlyphSet(glyph, HangingOpeners)) return;
  GlyphsOnLine = 1;
  PenAlong() = std::max(0, Clamp32(int64_t{PenAlong()} - LineStart));
}

void TMessageText::MeasureGlyph(std::string_view glyph, int32_t w, int32_t h, int32_t slot,
                                int32_t& mw, int32_t& mh) const {
  static const TARGB8888 measurer;
  (Surface ? *Surface : measurer).MeasureText(glyph, w, h, slot, Vertical, mw, mh);
}

void TMessageText::DrawGlyph(int32_t x, int32_t y, std::string_view glyph, int32_t w, int32_t h,
                             uint32_t colour, int32_t slot) {
  if (Surface) Surface->DrawText(x, y, glyph, w, h, colour, slot, Vertical);
  int32_t mw = 0, mh = 0;
  MeasureGlyph(glyph, w, h, slot, mw, mh);
  MarkDrawn(x, y, Clamp32(int64_t{x} + mw + 2), Clamp32(int64_t{y} + mh + 2));
}

void TMessageText::MarkDrawn(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t w = Surface && !Surface->Empty() ? Surface->GetWidth() : RectWidth();
  const int32_t h = Surface && !Surface->Empty() ? Surface->GetHeight() : RectHeight();
  DrawnLeft = std::clamp(std::min(DrawnLeft, x1), 0, w);
  DrawnTop = std::clamp(std::min(DrawnTop, y1), 0, h);
  DrawnRight = std::clamp(std::max(DrawnRight, x2), 0, w);
  DrawnBottom = std::clamp(std::max(DrawnBottom, y2), 0, h);
  if (Surface) Surface->NewSerial();
}

void TMessageText::MeasureRun(std::string_view text, int32_t w, int32_t h, int32_t slot,
                              int32_t pitch, int32_t& run) const {
  int64_t sum = 0;
  bool first = true;
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    int32_t mw = 0, mh = 0;
    MeasureGlyph(text.substr(i, len), w, h, slot, mw, mh);
    if (!first) sum += pitch;
    sum += mw;
    first = false;
    i += len;
  }
  run = Clamp32(sum);
}

bool TMessageText::DrawRuby(std::string_view base, std::string_view ruby) {
  LastRubyLayout = -1;
  if (RectEmpty()) return true;
  if (base.empty() || ruby.empty()) {
    QueueText(base);
    return true;
  }
  if (LineLimit != 0 && int64_t{LineLimit} < int64_t{LimitRun} + GlyphWidth) return true;
  if (WrapCheck(base) || PageFullCheck()) return false;

  if (Vertical) {
    // Beside the column, spread down it as far as the base reaches.
    const int64_t x0 = int64_t{PenX} + RubyOffsetY;
    const int64_t b = int64_t(base.size()) * (int64_t{GlyphWidth} + GlyphPitch) / 2;
    const int64_t step = (int64_t{RubyWidth} + RubyPitch) / 2;
    const int64_t rubyRun = (int64_t(ruby.size()) - 1) * step;
    int64_t y = std::max<int64_t>(0, int64_t{PenY} + RubyOffsetX + (b - rubyRun) / 2);
    const int32_t x = Clamp32(x0 + GlyphHeight);
    LastRubyLayout = 0;
    for (size_t i = 0; i < ruby.size();) {
      const size_t len = CharLengthAt(ruby, i);
      DrawGlyph(x, Clamp32(y), ruby.substr(i, len), RubyHeight, RubyWidth, RubyColour, RubyFont);
      y += step * int64_t(len);
      i += len;
    }
    QueueText(base);
    return true;
  }

  const std::string padded = " " + std::string(ruby) + " ";
  int32_t b = 0, r = 0;
  MeasureRun(base, GlyphWidth, GlyphHeight, FontSlot, GlyphPitch, b);
  MeasureRun(padded, RubyWidth, RubyHeight, RubyFont, RubyPitch, r);
  const double x0 = double(PenX) + RubyOffsetX;
  double start, end;
  if (MbcsLength(base) == MbcsLength(ruby)) {
    LastRubyLayout = 0;
    start = x0 + GlyphWidth / 2;
    end = x0 + b - GlyphWidth / 2;
  } else if (b < r) {
    LastRubyLayout = 2;
    start = x0 - (r - b) / 2;
    end = start + r;
  } else {
    LastRubyLayout = 1;
    start = x0;
    end = start + b;
  }
  // Pinyin's letters reach down to the bottom of their box and the Chinese faces' characters up
  // to the top of theirs, where kana and kanji leave a little room in both: lifted by that room,
  // the ruby keeps the gap it has over Japanese text.
  const int32_t lift = IsChineseEdition() ? RubyHeight / 6 : 0;
  const int32_t y = Clamp32(int64_t{PenY} + RubyOffsetY + RubyLinePitch - lift);
  if (start < 0) {
    end -= start;
    start = 0;
  }
  if (LastRubyLayout == 2) {
    double o = 0;
    for (size_t i = 0; i < padded.size();) {
      const size_t len = CharLengthAt(padded, i);
      const std::string_view ch = std::string_view(padded).substr(i, len);
      const int32_t x = Clamp32(int64_t(std::trunc(start + o)) - RubyWidth / 4);
      DrawGlyph(x, y, ch, RubyWidth, RubyHeight, RubyColour, RubyFont);
      int32_t mw = 0, mh = 0;
      MeasureGlyph(ch, RubyWidth, RubyHeight, RubyFont, mw, mh);
      o += double(mw) + RubyPitch + 1;
      i += len;
    }
  } else {
    const std::string_view text = LastRubyLayout == 0 ? ruby : std::string_view(padded);
    const int32_t m = MbcsLength(text);
    int32_t k = 0;
    for (size_t i = 0; i < text.size(); ++k) {
      const size_t len = CharLengthAt(text, i);
      const double at = m == 1 ? start + (end - start) / 2 : start + (end - start) * k / (m - 1);
      const int32_t x =
          Clamp32(int64_t(std::trunc(at)) - (len == 2 ? RubyWidth / 2 : RubyWidth / 4));
      DrawGlyph(x, y, text.substr(i, len), RubyWidth, RubyHeight, RubyColour, RubyFont);
      i += len;
    }
  }
  QueueText(base);
  return true;
}

// ---- Typing

bool TMessageText::PlaceGlyph(std::string_view glyph) {
  if (RectEmpty()) return true;
  const int32_t unit = Clamp32(int64_t{GlyphWidth} + GlyphPitch);
  if (LineLimit != 0 && int64_t{LineLimit} < int64_t{LimitRun} + int64_t{unit} * 3 / 2)
    return true;
  if (Wait > 0 || WrapCheck(glyph) || PageFullCheck()) return false;
  const int32_t w = Vertical ? GlyphHeight : GlyphWidth;
  const int32_t h = Vertical ? GlyphWidth : GlyphHeight;
  if (Surface) Surface->DrawText(PenX, PenY, glyph, w, h, Colour, FontSlot, Vertical);
  int32_t mw = 0, mh = 0;
  MeasureGlyph(glyph, w, h, FontSlot, mw, mh);
  MarkDrawn(PenX, PenY, Clamp32(int64_t{PenX} + mw + 2), Clamp32(int64_t{PenY} + mh + 2));
  const int32_t advance = Clamp32(int64_t{Vertical ? mh : mw} + GlyphPitch);
  PenAlong() = Clamp32(int64_t{PenAlong()} + advance);
  LimitRun = Clamp32(int64_t{LimitRun} + advance);
  Tallest = std::max(Tallest, GlyphHeight);
  ++GlyphsOnLine;
  return true;
}

bool TMessageText::StepText(bool finish) {
  if (!HasUnread()) {
    MessageState = 0;
    return true;
  }
  MessageState = 1;
  if (Wait > 0) {
    if (!finish) return false;
    Wait = 0;
  }
  for (;;) {
    const size_t savedRead = ReadPos, savedQueue = QueuePos;
    const std::string token(QueuePos < InsertQueue.size() ? NextQueueToken() : NextToken());
    if (token.empty()) break;
    if (token[0] == '[') {
      const TTagResult result = ApplyTag(token);
      if (result == TTagResult::Continue) continue;
      if (result == TTagResult::ReadAgain) {
        ReadPos = savedRead;
        QueuePos = savedQueue;
      }
      break;
    }
    ApplyHangingIndent(token);
    if (!PlaceGlyph(token)) {
      ReadPos = savedRead;
      QueuePos = savedQueue;
    }
    break;
  }
  return false;
}

void TMessageText::RunToEnd() {
  const uint8_t instant = Instant;
  Instant = 1;
  int steps = 0;
  do {
    Wait = 0;
    StepText(true);
  } while (MessageState != 0 && ++steps < 4097);
  Instant = instant;
}

}  // namespace zel
