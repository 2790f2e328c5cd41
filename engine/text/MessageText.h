#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/StringList.h"

namespace zel {

class TARGB8888;

// Bits of a TagMask (low three bytes of a 32-bit word): a set bit makes the text ignore the tag,
// which is still consumed.
enum TagMaskBit : uint32_t {
  tmNewLine = 0x000001,      // n, np
  tmNewLineEdge = 0x000002,  // nn, nnp
  tmPitch = 0x000004,        // pi, pip
  tmColour = 0x000008,       // c
  tmSize = 0x000010,         // s, sp
  tmPen = 0x000020,          // p, pp
  tmFont = 0x000040,         // f
  tmWait = 0x000080,         // w
  tmSpeed = 0x000100,        // spd
  tmRubyPitch = 0x000200,    // rpi
  tmRubySize = 0x000400,     // rs
  tmRuby = 0x000800,         // rb
  tmRubyOffset = 0x001000,   // rp
  tmRubyFont = 0x002000,     // rf
  tmRubyColour = 0x004000,   // rc
  tmIndent = 0x010000,       // i, ip
  tmCentre = 0x020000,       // pc
  tmRight = 0x040000,        // pr
  tmLimit = 0x100000,        // lim
};

// The markup tags, by word.
enum class MessageTag {
  None, N, Np, Nn, Nnp, P, Pp, I, Ip, Pc, Pr, S, Sp, Pi, Pip, C, F, W, Spd, Lim,
  Rb, Rpi, Rs, Rp, Rf, Rc
};
// The tag of a word (compared by its first four characters, any letter case); None when unknown.
MessageTag MessageTagOf(std::string_view word);
// The TagMask bit that switches a tag off.
uint32_t TagMaskBitOf(MessageTag tag);

// The default kinsoku sets and hanging openers in the edition's encoding (the Chinese editions get
// the same characters in GBK, without those GBK lacks), and the edition's full-width space.
const std::string& DefaultLineStartForbidden();
const std::string& DefaultLineEndForbidden();
const std::string& DefaultHangingOpeners();
const std::string& FullWidthSpace();

// The next token of text from pos: one character (two bytes with a lead byte) or a whole tag
// from "[" to its matching "]" (to the end when never closed). Empty at the end.
std::string_view NextMarkupToken(std::string_view text, size_t& pos);
// Character-aligned search of a glyph (or a run of glyphs) in a set.
bool InGlyphSet(std::string_view glyph, std::string_view set);

// The text side of a message window: pen, markup, kinsoku, hanging indent, ruby, line breaking
// and typing into a text surface. The window (and buttons and screens built on it) adds clocks,
// fades, voice and paging through the virtual hooks.
class TMessageText {
 public:
  TMessageText();
  virtual ~TMessageText() = default;

  // The surface glyphs are typed on (not owned); none: glyphs are measured and placed only.
  TARGB8888* Surface = nullptr;

  // ---- State (pixels inside the text rectangle).
  uint8_t MessageState = 0;  // 0 idle, 1 typing, 2 waiting at a full page
  uint8_t Vertical = 0;
  uint8_t Instant = 0;
  uint8_t KinsokuOff = 0;
  int32_t RectLeft = 0, RectTop = 0, RectRight = 0, RectBottom = 0;
  int32_t PenX = 0, PenY = 0;
  int32_t GlyphWidth = 32, GlyphHeight = 32, PrevGlyphWidth = 32, PrevGlyphHeight = 32;
  int32_t GlyphPitch = 0, LinePitch = 0, PrevGlyphPitch = 0, PrevLinePitch = 0;
  int32_t FontSlot = 0, PrevFontSlot = 0;
  uint32_t Colour = 0xFFFFFFFFu, PrevColour = 0xFFFFFFFFu;
  int32_t RubyWidth = 12, RubyHeight = 12;
  uint32_t RubyColour = 0xFFFFFFFFu, PrevRubyColour = 0xFFFFFFFFu;
  int32_t RubyFont = 7;
  int32_t RubyPitch = 0, RubyLinePitch = 0;
  int32_t RubyOffsetX = 0, RubyOffsetY = -8;
  int32_t Speed = -1;  // [spd]: ms per glyph, -1 none
  int32_t Wait = 0;    // remaining [w] wait in ms
  int32_t LineStart = 0;
  std::string HangingOpeners;
  int32_t GlyphsOnLine = 0;
  int32_t Overhang = 0;
  int32_t Tallest = 0;
  int32_t LineLimit = 0;
  int32_t LimitRun = 0;
  std::string LineStartForbidden;
  std::string LineEndForbidden;
  uint32_t TagMask = 0;
  // What was drawn since the last clear (left, top, right, bottom; 1000, 1000, 0, 0 for nothing).
  int32_t DrawnLeft = 1000, DrawnTop = 1000, DrawnRight = 0, DrawnBottom = 0;

  // Text still to type (markup included) and the text tags insert in front of it.
  std::string PendingText;
  size_t ReadPos = 0;
  std::string InsertQueue;
  size_t QueuePos = 0;

  int32_t RectWidth() const;
  int32_t RectHeight() const;
  bool RectEmpty() const { return RectWidth() == 0 || RectHeight() == 0; }

  // ---- Tokens.
  std::string_view NextToken() { return NextMarkupToken(PendingText, ReadPos); }
  std::string_view NextQueueToken();
  bool HasUnread() const;
  void QueueText(std::string_view text);

  // ---- Markup. What a step does after a tag: go on, end ([rb] drawn), or end and read the tag
  // again next step ([rb] on a full line or page).
  enum class TTagResult { Continue, EndStep, ReadAgain };
  TTagResult ApplyTag(std::string_view token);

  // ---- Layout.
  bool WrapCheck(std::string_view text);
  void NewLine(int32_t advance);
  void NewLineAtEdge(int32_t advance);
  void ApplyHangingIndent(std::string_view glyph);
  bool DrawRuby(std::string_view base, std::string_view ruby);
  // The layout DrawRuby chose last: 0 one ruby glyph per base glyph, 1 spread, 2 centred.
  int32_t LastRubyLayout = -1;

  // ---- Setters of the tag table.
  void SetPen(int32_t x, int32_t y);
  void SetFont(int32_t n);
  void SetGlyphSize(int32_t w, int32_t h);
  void SetColour(uint32_t colour);
  void SetPitch(int32_t glyphPitch, int32_t linePitch);
  void StartWait(int32_t ms);
  void SetSpeed(int32_t ms) { Speed = ms; }
  void SetRubyColour(uint32_t colour);
  void SetRubyFont(int32_t n) { RubyFont = n; }
  void SetRubySize(int32_t w, int32_t h) { RubyWidth = w, RubyHeight = h; }
  void SetRubyPitch(int32_t x, int32_t y) { RubyPitch = x, RubyLinePitch = y; }
  void SetRubyOffset(int32_t x, int32_t y) { RubyOffsetX = x, RubyOffsetY = y; }

  // ---- Typing. One step consumes a run of tags and at most one glyph or ruby group; true when
  // nothing was left to read.
  bool StepText(bool finish);
  virtual bool PlaceGlyph(std::string_view glyph);
  // Types everything (full pages go on through PageFullCheck), at most 4097 steps.
  void RunToEnd();
  // Empties the texts and the line state; the surface is not touched.
  void ResetText();
  // Everything back to the defaults of a fresh window.
  void ResetDefaults();

  // Window hooks: a full page (true: the glyph waits), a glyph drawn (its box on the surface).
  virtual bool PageFullCheck() { return false; }
  virtual void MarkDrawn(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // Pen along the line: PenX across, PenY down a column.
  int32_t& PenAlong() { return Vertical ? PenY : PenX; }
  int32_t LineExtent() const { return Vertical ? RectHeight() : RectWidth(); }

 private:
  void MeasureRun(std::string_view text, int32_t w, int32_t h, int32_t slot, int32_t pitch,
                  int32_t& run) const;
  void MeasureGlyph(std::string_view glyph, int32_t w, int32_t h, int32_t slot, int32_t& mw,
                    int32_t& mh) const;
  void DrawGlyph(int32_t x, int32_t y, std::string_view glyph, int32_t w, int32_t h,
                 uint32_t colour, int32_t slot);
  void AlignOnLine(std::string_view text, bool right);
};

}  // namespace zel
