#pragma once

// The formatted text of an HTML field: characters with a format each and paragraphs (ended by
// CR) with theirs, read from the HTML subset Flash reads and written back in Flash's own markup.

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

struct TSwfCharFormat {
  std::string Font;
  double Size = 12;
  uint32_t Colour = 0;  // 0xRRGGBB
  bool Bold = false, Italic = false, Underline = false, Kerning = false;
  std::string Url, Target;
  double LetterSpacing = 0;
  bool operator==(const TSwfCharFormat&) const = default;
};

struct TSwfParaFormat {
  uint8_t Align = 0;  // 0 left, 1 right, 2 centre, 3 justify
  double LeftMargin = 0, RightMargin = 0, Indent = 0, Leading = 0, BlockIndent = 0;
  bool Bullet = false;
  std::vector<double> TabStops;
  bool operator==(const TSwfParaFormat&) const = default;
};

// One selector of a style sheet and its properties (named as the style objects name them).
struct TSwfCssRule {
  std::string Selector;
  std::vector<std::pair<std::string, std::string>> Props;
};

// Reads CSS text; false, with nothing kept, when any of it is broken.
bool SwfParseCss(const std::string& text, std::vector<TSwfCssRule>& out);

struct TSwfRichText {
  std::vector<uint32_t> Chars;      // code points; CR ends a paragraph
  std::vector<uint32_t> FormatOf;   // per character, into Formats
  std::vector<TSwfCharFormat> Formats;
  std::vector<TSwfParaFormat> Paragraphs;  // one a paragraph, the last after the last CR

  // The paragraph a character stands in.
  size_t ParagraphAt(size_t index) const;
  uint32_t AddFormat(const TSwfCharFormat& f);
  std::string Plain() const;
};

// Puts characters in place of [from, to): they take the format given, CRs starting paragraphs
// formatted as the one they break.
void SwfRichReplace(TSwfRichText& text, size_t from, size_t to, const std::vector<uint32_t>& with,
                    const TSwfCharFormat& format);

// Reads HTML as Flash does, from the field's format for new text. A single-line field takes
// no paragraph breaks from tags; condenseWhite folds runs of white space into one space.
// A style sheet's rules, when given, format the tags they name and the classes tags give.
// Films before version 8 read it as Flash 7 did.
TSwfRichText SwfReadHtml(const std::string& html, const TSwfCharFormat& chars, const TSwfParaFormat& para,
                         bool multiline, bool condenseWhite, const std::vector<TSwfCssRule>* css = nullptr,
                         int version = 8);
// The text in Flash's markup: P (or LI) and FONT for every paragraph, TEXTFORMAT when the
// paragraph's spacing is not the default, B, I, U and A inside.
std::string SwfWriteHtml(const TSwfRichText& text);
// A colour as an HTML attribute gives it ("#RGB" of any length, the last six digits kept);
// false when it has no digits.
bool SwfHtmlColour(const std::string& value, uint32_t& out);

}  // namespace zel
