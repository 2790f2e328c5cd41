#pragma once

// Text fields (DefineEditText): their text (plain or the HTML subset of Flash 6-8 fields) laid
// out in lines with the field's fonts, margins, leading, alignment and word wrap.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/movie/swf/format/SwfData.h"

namespace zel {

// A code point as UTF-8; nothing past U+10FFFF.
std::string SwfUtf8(uint32_t cp);
// The code points of UTF-8 text; a broken sequence is U+FFFD.
std::vector<uint32_t> SwfDecodeUtf8(const std::string& s);
// Text made safe to stand in XML or HTML, added to out. Every writer of markup in Flash (XML's
// texts and attribute values, a field's htmlText and its attributes, ExternalInterface's
// strings) writes the same five characters as entities: & < > " '.
void SwfEscapeMarkup(std::string_view text, std::string& out);
inline std::string SwfEscapeMarkup(std::string_view text) {
  std::string out;
  SwfEscapeMarkup(text, out);
  return out;
}

struct TSwfPlacedGlyph {
  bool Device = false;       // a system face (Face, Utf8) rather than an embedded glyph
  uint16_t FontId = 0;
  uint32_t Index = 0;        // glyph of the embedded font
  double X = 0, Y = 0;       // the glyph's origin on its baseline, twips of the field
  double Size = 240;         // em height, twips
  uint32_t Colour = 0xFF;    // 0xRRGGBBAA
  std::string Face, Utf8;
  bool Bold = false, Italic = false;
  // The character it shows (in the formatted text given), and the box the pointer finds it by.
  size_t Char = 0;
  double Advance = 0, Top = 0, Bottom = 0;
};

// Where the caret may stand: before a character, or at a line's end (Char then indexes what
// follows the line).
struct TSwfCaretStop {
  double X, Top, Bottom;  // twips of the field
  size_t Char;
};

struct TSwfTextLayout {
  std::vector<TSwfPlacedGlyph> Glyphs;
  std::vector<TSwfCaretStop> Stops;
  int32_t Lines = 0;
  // Twips: the widest line without its trailing spaces, and the lines' heights with their
  // leading.
  double Width = 0, Height = 0;
  std::vector<double> LineHeights;  // each with its leading
};

// Bounds on one field's work whatever its text.
inline constexpr size_t kMaxFieldChars = 65535;
inline constexpr int32_t kMaxFieldLines = 4096;

// A system face as the player measures it, unhinted, at a size in twips: its ascent and descent
// in whole twips (cut), and a character's advance in twips. An empty face is the default serif.
struct TSwfDeviceFace {
  std::string Face;
  bool Bold = false, Italic = false;
  double Size = 240;
};
void SwfDeviceExtents(const TSwfDeviceFace& face, double& ascent, double& descent);
double SwfDeviceAdvance(const TSwfDeviceFace& face, uint32_t code);

struct TSwfRichText;
// The text of a field; formatted text, when given, stands for the HTML.
TSwfTextLayout LayOutSwfText(const TSwfMovie& movie, const TSwfEditText& field, const std::string& text,
                             const TSwfRichText* rich = nullptr);
// Where the caret goes for a point (twips of the field): the nearest stop of the line the point
// is on, or of the first or last line when it is above or below them.
size_t SwfCaretAt(const TSwfTextLayout& layout, double x, double y);
// The character whose glyph holds the point (twips of the field), or -1.
int64_t SwfCharAt(const TSwfTextLayout& layout, double x, double y);

}  // namespace zel
