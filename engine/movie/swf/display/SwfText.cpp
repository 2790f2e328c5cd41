/*
 * Lays out a text field's characters as placed glyphs, caret stops and line metrics inside the
 * field's bounds. LayOutSwfText builds a TLayout. Its Run picks a base style from the field's
 * font, then fills styles and paragraphs from one of three sources: formatted text (Rich), the
 * HTML subset (Html, which passes text runs through Plain) or plain text. Place then measures each
 * character, breaks paragraphs into lines, aligns them and writes glyphs, stops, widths and
 * heights. SwfCaretAt and SwfCharAt read that result back for pointer hits, and the remaining
 * functions encode UTF-8, escape markup and measure system faces with unhinted cairo metrics.
 */
#include "engine/movie/swf/display/SwfText.h"

#include "engine/movie/swf/display/SwfRichText.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace zel {

namespace {

// Fields keep two pixels between their bounds and their text.
constexpr double kGutter = 40;

// One run's look. Characters refer to styles by their position in styles_, and entry 0 is the
// field's own style that every derived style starts from.
struct TStyle {
  // True when glyphs come from a system face named by Face rather than from the embedded font
  // FontId.
  bool Device = false;
  bool Missing = false;  // outlines asked for, none embedded: nothing shows or takes room
  uint16_t FontId = 0;
  std::string Face;
  // Em height in twips; 240 is 12 pixels at 20 twips a pixel.
  double Size = 240;
  // 0xRRGGBBAA, as in TSwfPlacedGlyph; the default is opaque black.
  uint32_t Colour = 0xFF;
  bool Bold = false, Italic = false;
  double LetterSpacing = 0;  // twips after each character
  // A system face's embedded namesake whose advances it measures by, looked up once.
  mutable bool MetricsFound = false;
  mutable const TSwfFont* Metrics = nullptr;
};

// Code is what is measured and drawn (an asterisk in password fields), Style indexes styles_, and
// Index is the character's position in the source text, carried to glyphs and caret stops.
struct TChar {
  uint32_t Code;
  size_t Style;
  size_t Index = 0;
};

// Align is 0 left, 1 right, 2 center and 3 justify, as Html maps the align attribute and Place
// reads it.
struct TParagraph {
  uint8_t Align = 0;
  std::vector<TChar> Chars;
  // Formatted text spaces each paragraph its own way (twips); other text as its field says.
  bool Own = false, Bullet = false;
  double Left = 0, Right = 0, Indent = 0, Leading = 0;
  // Place uses it as the closing stop of an empty paragraph's line.
  size_t Start = 0;  // the index of its first character
};

// How far a list item's text stands in from its margin: half an inch, in twips.
constexpr double kBulletIndent = 720;

// Lowercases ASCII letters through unsigned char, because passing a negative char to tolower is
// undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Characters of a film's text: UTF-8 from version 6, single bytes before.
std::vector<uint32_t> Decode(const std::string& s, bool utf8) {
  std::vector<uint32_t> out;
  // Stops at kMaxFieldChars decoded characters, which bounds the work whatever the string's
  // length.
  for (size_t i = 0; i < s.size() && out.size() < kMaxFieldChars;) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (!utf8 || c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // n is the number of continuation bytes the lead byte announces: 3 from 0xF0, 2 from 0xE0, 1
    // from 0xC0, and 0 for a stray continuation byte (0x80-0xBF).
    const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The lead byte's payload bits; e.g. 0xE4 gives 4.
    uint32_t v = n == 3 ? c & 7 : n == 2 ? c & 15 : c & 31;
    // A byte that cannot start a sequence becomes U+FFFD, and only that byte is skipped.
    if (n == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      // A truncated or interrupted sequence also yields U+FFFD and advances one byte, so the
      // following byte is tried again as a lead.
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      v = (v << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += n + 1;
    // The machine writes a surrogate half as its own form: a pair is its character, a lone half
    // nothing that can be shown.
    if (v >= 0xD800 && v < 0xDC00 && n == 2 && i + 2 < s.size() && static_cast<uint8_t>(s[i]) == 0xED &&
        (static_cast<uint8_t>(s[i + 1]) & 0xF0) == 0xB0 && (static_cast<uint8_t>(s[i + 2]) & 0xC0) == 0x80) {
      // E.g. ED A0 BD then ED B8 80: the first gives v = 0xD83D, then 0x10000 + (0x3D << 10) + (8
      // << 6) + 0 = 0x1F600, and both triples are consumed.
      v = 0x10000 + ((v - 0xD800) << 10) + ((static_cast<uint8_t>(s[i + 1]) & 0x0F) << 6) + (static_cast<uint8_t>(s[i + 2]) & 0x3F);
      i += 3;
    } else if ((v >= 0xD800 && v < 0xE000) || v > 0x10FFFF) {
      // Lone surrogates, and values past U+10FFFF that a four-byte form can carry, become U+FFFD.
      v = 0xFFFD;
    }
    out.push_back(v);
  }
  return out;
}

// Used once per field: Run fills styles_ and paragraphs_, then Place turns them into out_, which
// Run moves out.
class TLayout {
 public:
  TLayout(const TSwfMovie& movie, const TSwfEditText& field) : movie_(movie), field_(field) {}

  TSwfTextLayout Run(const std::string& text, const TSwfRichText* rich) {
    TStyle base;
    // A field that names no font height gets 240 twips (12 pixels).
    base.Size = field_.HasFont ? field_.Height : 240;
    base.Colour = field_.HasColour ? field_.Colour : 0x000000FF;
    const TSwfFont* font = FontOf(field_.FontId);
    // Embedded outlines are used only when the field asks for them and its font has glyphs.
    // Otherwise the font's name, weight and slant pick a system face, and a field that wanted
    // outlines it lacks marks the style Missing, so none of its text shows.
    if (field_.HasFont && font && field_.UseOutlines && !font->Glyphs.empty()) {
      base.FontId = field_.FontId;
    } else {
      base.Device = true;
      base.Missing = field_.UseOutlines;
      if (font) {
        base.Face = font->Name;
        base.Bold = font->Bold;
        base.Italic = font->Italic;
      }
    }
    styles_.push_back(base);
    // The first paragraph exists before any text, so every parser can append to
    // paragraphs_.back().
    paragraphs_.push_back({field_.Align, {}});
    // Films of version 6 and later store text as UTF-8.
    const bool utf8 = movie_.Version >= 6;
    if (rich) Rich(*rich);
    else if (field_.Html) Html(text, utf8);
    else Plain(Decode(text, utf8), 0);
    Place();
    return std::move(out_);
  }

 private:
  // Returns null for an unknown id or for a character that is not a font; callers treat null as
  // having no glyphs.
  const TSwfFont* FontOf(uint16_t id) const {
    auto it = movie_.Characters.find(id);
    if (it == movie_.Characters.end() || it->second.Kind != TSwfCharacter::Font) return nullptr;
    return it->second.FontData.get();
  }

  // Appends characters to the current paragraph. Html calls it once per run of text, so
  // plainIndex_ keeps counting across calls, and each Index is a place in all the decoded text,
  // line ends included.
  void Plain(const std::vector<uint32_t>& chars, size_t style) {
    for (uint32_t c : chars) {
      // Each line end breaks the line, in a single-line field too (CR LF twice).
      const size_t index = plainIndex_++;
      if (c == '\r' || c == '\n') {
        paragraphs_.push_back({paragraphs_.back().Align, {}});
        // The index is taken before the line-end test, so a CR or LF uses up one index; e.g. for
        // "ab\ncd" the second paragraph starts at 3.
        paragraphs_.back().Start = plainIndex_;
        continue;
      }
      // Tabs are laid out as single spaces.
      if (c == '\t') c = ' ';
      // Password fields place an asterisk for each character but keep its index.
      paragraphs_.back().Chars.push_back({field_.Password ? uint32_t{'*'} : c, style, index});
    }
  }

  // Formatted text: each format a style, each CR a paragraph with its own alignment.
  void Rich(const TSwfRichText& r) {
    // styleOf maps each format to its entry in styles_; formats past the 4096-style cap stay at 0,
    // the field's base style.
    std::vector<size_t> styleOf(r.Formats.size(), 0);
    for (size_t i = 0; i < r.Formats.size() && styles_.size() < 4096; ++i) {
      const TSwfCharFormat& f = r.Formats[i];
      TStyle s = styles_[0];
      // Format sizes and spacings are pixels, clamped and turned into twips; a size of 12 gives
      // 240.
      s.Size = std::clamp(f.Size, 1.0, 1000.0) * 20;
      // The format's 0xRRGGBB becomes an opaque 0xRRGGBBAA.
      s.Colour = ((f.Colour & 0xFFFFFF) << 8) | 0xFF;
      s.Bold = f.Bold;
      s.Italic = f.Italic;
      s.Face = f.Font;
      s.LetterSpacing = std::clamp(f.LetterSpacing, -1000.0, 1000.0) * 20;
      // Resolve then finds an embedded font of the face, or falls back to a system face.
      Resolve(s);
      styles_.push_back(s);
      styleOf[i] = styles_.size() - 1;
    }
    size_t para = 0;
    // Applies the next paragraph format to a new paragraph; paragraphs past the last format keep
    // the field's layout, since Own stays false.
    auto format = [&](TParagraph& out) {
      if (para >= r.Paragraphs.size()) return;
      const TSwfParaFormat& f = r.Paragraphs[para];
      auto twips = [](double v, double lo) { return std::clamp(v, lo, 10000.0) * 20; };
      out.Align = f.Align;
      out.Own = true;
      out.Bullet = f.Bullet;
      // Block indent adds to the left margin; indent and leading may be negative, down to -10000
      // pixels.
      out.Left = twips(f.LeftMargin, 0) + twips(f.BlockIndent, 0);
      out.Right = twips(f.RightMargin, 0);
      out.Indent = twips(f.Indent, -10000);
      out.Leading = twips(f.Leading, -10000);
    };
    format(paragraphs_.back());
    for (size_t i = 0; i < r.Chars.size(); ++i) {
      uint32_t c = r.Chars[i];
      // A character with no format, or one that names an unknown format, takes the base style.
      const size_t style = i < r.FormatOf.size() && r.FormatOf[i] < styleOf.size() ? styleOf[r.FormatOf[i]] : 0;
      // In a multi-line field a CR starts a paragraph whose Start is the index after the CR; in a
      // single-line field the CR is laid out as a space.
      if (c == '\r' && field_.Multiline) {
        ++para;
        paragraphs_.push_back({field_.Align, {}});
        paragraphs_.back().Start = i + 1;
        format(paragraphs_.back());
        continue;
      }
      if (c == '\r' || c == '\t') c = ' ';
      paragraphs_.back().Chars.push_back({field_.Password ? uint32_t{'*'} : c, style, i});
    }
  }

  // Parses name=value pairs after the tag name. Names are lowercased and trimmed, and values are
  // quoted with either quote or run to the next whitespace. A later duplicate replaces an earlier
  // one, and parsing stops at the first stretch without '='.
  static std::map<std::string, std::string> Attributes(const std::string& tag) {
    std::map<std::string, std::string> out;
    size_t i = tag.find_first_of(" \t\r\n");
    while (i != std::string::npos && i < tag.size()) {
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      const size_t eq = tag.find('=', i);
      if (eq == std::string::npos) break;
      std::string name = Lower(tag.substr(i, eq - i));
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      size_t v = eq + 1;
      while (v < tag.size() && std::isspace(static_cast<unsigned char>(tag[v]))) ++v;
      std::string value;
      if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
        const size_t close = tag.find(tag[v], v + 1);
        // An unclosed quote takes the rest of the tag as its value and ends the scan.
        value = tag.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
        i = close == std::string::npos ? tag.size() : close + 1;
      } else {
        const size_t end = tag.find_first_of(" \t\r\n", v);
        value = tag.substr(v, end == std::string::npos ? std::string::npos : end - v);
        i = end;
      }
      out[name] = value;
    }
    return out;
  }

  // The HTML subset: <p align>, <font face size color>, <b>, <i>, <br>, and the usual entities.
  void Html(const std::string& text, bool utf8) {
    // stack holds the styles_ index of each open font, b or i tag. Its bottom entry 0 is never
    // popped, so an unmatched closing tag leaves the base style in place.
    std::vector<size_t> stack{0};
    std::string run;
    // Text gathers in run until a tag and is laid out with the innermost style; entities are
    // replaced before decoding, so each one counts as a single character.
    auto flushRun = [&]() {
      Plain(Decode(run, utf8), stack.back());
      run.clear();
    };
    for (size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '<') {
        const size_t close = text.find('>', i);
        // A '<' without a closing '>' ends parsing, though the text gathered so far is still
        // flushed after the loop.
        if (close == std::string::npos) break;
        flushRun();
        const std::string tag = text.substr(i + 1, close - i - 1);
        i = close + 1;
        const bool end = !tag.empty() && tag[0] == '/';
        // The tag name runs up to whitespace or '/', so "<br/>" and "</br>" both read as br.
        std::string name = Lower(tag.substr(end ? 1 : 0, tag.find_first_of(" \t\r\n/", end ? 1 : 0) - (end ? 1 : 0)));
        // Both br and /br start a new paragraph that keeps the current alignment.
        if (name == "br") {
          paragraphs_.push_back({paragraphs_.back().Align, {}});
          paragraphs_.back().Chars.clear();
          continue;
        }
        // An opening p or li starts a new paragraph only when the current one has characters, so a
        // leading "<p>" leaves no blank line; a closing one always starts a paragraph with the
        // field's alignment.
        if (name == "p" || name == "li") {
          if (end) {
            paragraphs_.push_back({field_.Align, {}});
          } else {
            if (!paragraphs_.back().Chars.empty()) paragraphs_.push_back({field_.Align, {}});
            const auto attrs = Attributes(tag);
            auto a = attrs.find("align");
            if (a != attrs.end()) {
              const std::string v = Lower(a->second);
              // Alignment codes are right 1, center 2 and justify 3; anything else gives 0.
              paragraphs_.back().Align = v == "right" ? 1 : v == "center" ? 2 : v == "justify" ? 3 : 0;
            }
          }
          continue;
        }
        if (name == "font" || name == "b" || name == "i") {
          if (end) {
            if (stack.size() > 1) stack.pop_back();
            continue;
          }
          // Once 4096 styles exist, opening tags add no style.
          if (styles_.size() >= 4096) continue;
          // A new style starts from the innermost open one, so nested tags accumulate: <b><i>
          // gives bold italic.
          TStyle s = styles_[stack.back()];
          if (name == "b") s.Bold = true;
          if (name == "i") s.Italic = true;
          if (name == "font") {
            const auto attrs = Attributes(tag);
            // Only '#' followed by six characters sets the colour, which keeps the current alpha;
            // "#FF0000" gives 0xFF000000 plus that alpha.
            if (auto a = attrs.find("color"); a != attrs.end() && a->second.size() == 7 && a->second[0] == '#')
              s.Colour = (static_cast<uint32_t>(std::strtoul(a->second.c_str() + 1, nullptr, 16)) << 8) | (s.Colour & 0xFF);
            if (auto a = attrs.find("size"); a != attrs.end() && !a->second.empty()) {
              const double v = std::atof(a->second.c_str());
              // A signed size is relative, in pixels: "+2" on a 240-twip style gives 12 + 2 = 14
              // pixels, which is 280 twips.
              const double px = (a->second[0] == '+' || a->second[0] == '-') ? s.Size / 20 + v : v;
              s.Size = std::clamp(px, 1.0, 1000.0) * 20;
            }
            if (auto a = attrs.find("face"); a != attrs.end()) s.Face = a->second;
          }
          Resolve(s);
          styles_.push_back(s);
          stack.push_back(styles_.size() - 1);
          continue;
        }
        continue;  // other tags are passed over
      }
      if (c == '&') {
        const size_t semi = text.find(';', i);
        // Only entities of up to five characters between '&' and ';' are tried; unknown ones, like
        // a lone '&', stay as written.
        if (semi != std::string::npos && semi - i <= 6) {
          const std::string e = text.substr(i + 1, semi - i - 1);
          const char* rep = e == "lt" ? "<" : e == "gt" ? ">" : e == "amp" ? "&" : e == "quot" ? "\""
                          : e == "apos" ? "'" : e == "nbsp" ? " " : nullptr;
          if (rep) {
            run += rep;
            i = semi + 1;
            continue;
          }
        }
      }
      run += c;
      ++i;
    }
    flushRun();
    (void)utf8;
  }

  // A face or weight names the embedded font that has them, or a system face.
  void Resolve(TStyle& s) {
    const std::string want = Lower(s.Face);
    const TSwfFont* current = s.Device ? nullptr : FontOf(s.FontId);
    if (want.empty() && current && current->Bold == s.Bold && current->Italic == s.Italic) return;
    const std::string name = want.empty() && current ? Lower(current->Name) : want;
    uint16_t best = 0;
    int bestScore = -1;
    for (const auto& [id, ch] : movie_.Characters) {
      if (ch.Kind != TSwfCharacter::Font || ch.FontData->Glyphs.empty()) continue;
      const TSwfFont& f = *ch.FontData;
      if (Lower(f.Name) != name) continue;
      const int score = (f.Bold == s.Bold) + (f.Italic == s.Italic);
      if (score > bestScore) {
        bestScore = score;
        best = id;
      }
    }
    // With outlines asked for and no match, the style is Missing and shows nothing. Otherwise a
    // named face, or a style already on a system face, becomes a system face, taking the current
    // font's name when none was given.
    s.Missing = field_.UseOutlines && bestScore < 0;
    if (bestScore >= 0 && field_.UseOutlines) {
      s.Device = false;
      s.FontId = best;
    } else if (!want.empty() || s.Device) {
      s.Device = true;
      if (s.Face.empty() && current) s.Face = current->Name;
    }
  }

  // Advance in twips, the embedded glyph index, and whether the character has anything to show.
  struct TMeasured {
    double Advance;
    uint32_t Index;
    bool Has;
  };

  // Embedded fonts advance by their own table. A system face uses an embedded namesake's advances
  // when one exists, and cairo otherwise.
  TMeasured Measure(const TStyle& s, uint32_t code) {
    if (s.Missing) return {0, 0, false};
    if (!s.Device) {
      const TSwfFont* f = FontOf(s.FontId);
      if (!f) return {0, 0, false};
      auto it = f->IndexOf.find(code);
      if (it == f->IndexOf.end()) return {0, 0, false};
      // A glyph past the advance table advances half an em. E.g. with a 1024-unit em, an advance
      // of 569 at 240 twips gives 133.36, which is cut to 133, plus letter spacing.
      const double adv = it->second < f->Advances.size() ? f->Advances[it->second] : f->EmSquare / 2;
      // Whole twips a glyph, cut, as Flash advances.
      return {std::trunc(adv * s.Size / f->EmSquare) + s.LetterSpacing, it->second, true};
    }
    // A system face the film also embeds, with its advances, measures as that font does on a
    // system that has it, whatever this one has.
    if (!s.MetricsFound) {
      // Looked up once per style; MetricsFound records that the search ran even when it found
      // nothing.
      s.Metrics = DeviceMetrics(s);
      s.MetricsFound = true;
    }
    if (const TSwfFont* f = s.Metrics) {
      auto it = f->IndexOf.find(code);
      if (it != f->IndexOf.end() && it->second < f->Advances.size())
        return {DeviceAdvance(f->Advances[it->second] * s.Size / f->EmSquare, s.LetterSpacing), 0, true};
    }
    // As a last resort cairo measures the character at the style's size taken as twips, so
    // x_advance comes out in twips; sans-serif stands in for an empty face.
    cairo_t* cr = Scratch();
    cairo_select_font_face(cr, s.Face.empty() ? "sans-serif" : s.Face.c_str(),
                           s.Italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           s.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, s.Size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, SwfUtf8(code).c_str(), &e);
    return {DeviceAdvance(e.x_advance, s.LetterSpacing), 0, true};
  }

  // A system face advances whole pixels a glyph; letter spacing that would leave a glyph no
  // advance is not applied to it.
  static double DeviceAdvance(double twips, double spacing) {
    // E.g. 133 twips is 6.65 pixels, rounded to 7, which is 140 twips; a spacing of -160 would
    // leave -20, so 140 stands.
    const double px = std::round(twips / 20) * 20;
    return px + spacing > 0 ? px + spacing : px;
  }

  // Finds an embedded font that has layout advances and is named like the system face, scored by
  // weight and slant as in Resolve. Results, null ones too, are cached under the lowercased face
  // plus "|", "b" and "i" flags.
  const TSwfFont* DeviceMetrics(const TStyle& s) {
    const std::string face = Lower(s.Face) + (s.Bold ? "|b" : "|") + (s.Italic ? "i" : "");
    if (auto it = deviceMetrics_.find(face); it != deviceMetrics_.end()) return it->second;
    const TSwfFont* best = nullptr;
    int bestScore = -1;
    const std::string want = Lower(s.Face);
    for (const auto& [id, ch] : movie_.Characters) {
      if (ch.Kind != TSwfCharacter::Font || !ch.FontData->HasLayout || ch.FontData->Advances.empty()) continue;
      const TSwfFont& f = *ch.FontData;
      if (Lower(f.Name) != want) continue;
      const int score = (f.Bold == s.Bold) + (f.Italic == s.Italic);
      if (score > bestScore) {
        bestScore = score;
        best = &f;
      }
    }
    // Past 64 keys results are still returned, just not cached.
    if (deviceMetrics_.size() < 64) deviceMetrics_[face] = best;
    return best;
  }

  // Only embedded fonts kern. The pair key puts the first code in the high bits and the second's
  // low 16 bits below it, and the adjustment scales from em units to the style's size.
  double Kerning(const TStyle& s, uint32_t a, uint32_t b) const {
    if (s.Device) return 0;
    const TSwfFont* f = FontOf(s.FontId);
    if (!f || f->Kerning.empty()) return 0;
    auto it = f->Kerning.find((a << 16) | (b & 0xFFFF));
    return it == f->Kerning.end() ? 0 : it->second * s.Size / f->EmSquare;
  }

  // Missing styles take no height. Embedded fonts with layout give their ascent and descent scaled
  // and cut, and others fall back to 0.9 and 0.22 of the size, e.g. 216 and 52.8 for 240 twips.
  void Metrics(const TStyle& s, double& ascent, double& descent) const {
    const TSwfFont* f = s.Device ? nullptr : FontOf(s.FontId);
    if (s.Missing) {
      ascent = descent = 0;
    } else if (f && f->HasLayout) {
      // Whole twips, cut.
      ascent = std::trunc(f->Ascent * s.Size / f->EmSquare);
      descent = std::trunc(f->Descent * s.Size / f->EmSquare);
    } else {
      ascent = s.Size * 0.9;
      descent = s.Size * 0.22;
    }
  }

  // Keeps one 1x1 alpha surface and context per thread, created on first use and never released,
  // used only for measuring text.
  static cairo_t* Scratch() {
    static thread_local cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    static thread_local cairo_t* cr = cairo_create(s);
    return cr;
  }

  // A character with its advance, kerning with the next character included, and its measurement.
  struct TItem {
    TChar C;
    double X, Advance;
    TMeasured M;
  };

  // Lays out paragraphs top to bottom, starting at the field's top plus the gutter. Each
  // paragraph's characters are measured, cut into lines, aligned and emitted as glyphs and caret
  // stops, and y moves down by each line's ascent, descent and leading.
  void Place() {
    const TSwfRect& b = field_.Bounds;
    double y = b.YMin + kGutter;
    double leading = field_.Leading;
    // The empty paragraph after a last CR scrolls as a line but adds nothing to the text's
    // height; the line before keeps its leading.
    const bool endsInBreak = paragraphs_.size() > 1 && paragraphs_.back().Chars.empty() && paragraphs_.back().Own;
    double heightBeforeBreak = 0;
    for (const TParagraph& p : paragraphs_) {
      if (endsInBreak && &p == &paragraphs_.back()) heightBeforeBreak = out_.Height;
      // Formatted paragraphs use their own margins, with list items standing in a further half
      // inch; other paragraphs use the field's margins.
      const double left = b.XMin + kGutter + (p.Own ? p.Left + (p.Bullet ? kBulletIndent : 0) : field_.LeftMargin);
      const double right = b.XMax - kGutter - (p.Own ? p.Right : field_.RightMargin);
      const double indent = p.Own ? p.Indent : field_.Indent;
      leading = p.Own ? p.Leading : field_.Leading;
      // Measure, then break into lines at spaces where wrapping asks for it.
      std::vector<TItem> items;
      items.reserve(p.Chars.size());
      for (size_t i = 0; i < p.Chars.size(); ++i) {
        const TStyle& s = styles_[p.Chars[i].Style];
        TMeasured m = Measure(s, p.Chars[i].Code);
        double adv = m.Advance;
        // Kerning applies only between neighbours of the same style.
        if (i + 1 < p.Chars.size() && p.Chars[i + 1].Style == p.Chars[i].Style)
          adv += Kerning(s, p.Chars[i].Code, p.Chars[i + 1].Code);
        items.push_back({p.Chars[i], 0, adv, m});
      }
      size_t start = 0;
      bool first = true;
      // A do-while, so an empty paragraph still makes one line with its stops and height.
      do {
        const double x0 = left + (first ? indent : 0);
        const double width = right - x0;
        size_t end = start;
        double w = 0;
        size_t lastSpace = SIZE_MAX;
        while (end < items.size()) {
          // Wrapping breaks before a character that would overflow, but never before a line's
          // first character. An overflowing space breaks there. Otherwise the line ends after its
          // last space, or splits the word when it has none. E.g. 200-twip characters in a
          // 1000-twip line hold "aaa b"; the next b overflows, so the line ends after the space at
          // 3.
          if (field_.WordWrap && w + items[end].Advance > width && end > start) {
            if (items[end].C.Code == ' ') break;
            if (lastSpace != SIZE_MAX) {
              end = lastSpace + 1;
              break;
            }
            break;
          }
          if (items[end].C.Code == ' ') lastSpace = end;
          w += items[end].Advance;
          ++end;
        }
        // The line's width without its trailing spaces decides where it starts.
        size_t visibleEnd = end;
        while (visibleEnd > start && items[visibleEnd - 1].C.Code == ' ') --visibleEnd;
        double lineWidth = 0, ascent = 0, descent = 0;
        for (size_t i = start; i < visibleEnd; ++i) lineWidth += items[i].Advance;
        // Ascent and descent are the largest among the line's characters, trailing spaces
        // included.
        for (size_t i = start; i < std::max(end, start + 1) && i < items.size(); ++i) {
          double a, d;
          Metrics(styles_[items[i].C.Style], a, d);
          ascent = std::max(ascent, a);
          descent = std::max(descent, d);
        }
        // An empty paragraph, or a line whose styles give no ascent, takes the base style's
        // metrics.
        if (items.empty() || ascent == 0) Metrics(styles_[0], ascent, descent);
        double x = x0;
        // Right alignment puts the visible text against the right margin whatever the indent, and
        // centring splits the spare width after x0.
        if (p.Align == 1) x = right - lineWidth;
        else if (p.Align == 2) x = x0 + (width - lineWidth) / 2;
        double spaceExtra = 0;
        // Justify stretches only lines that are not a paragraph's last, spreading the spare width
        // over their spaces: 200 spare twips over 4 spaces widen each by 50.
        if (p.Align == 3 && end < items.size()) {
          int spaces = 0;
          for (size_t i = start; i < visibleEnd; ++i) spaces += items[i].C.Code == ' ';
          if (spaces > 0) spaceExtra = std::max(0.0, (width - lineWidth) / spaces);
        }
        const double baseline = y + ascent;
        for (size_t i = start; i < visibleEnd; ++i) {
          const TItem& it = items[i];
          const TStyle& s = styles_[it.C.Style];
          // Spaces and characters without a glyph make no glyph, but they still get a caret stop
          // and advance x.
          if (it.M.Has && it.C.Code != ' ') {
            TSwfPlacedGlyph g;
            g.Device = s.Device;
            g.FontId = s.FontId;
            g.Index = it.M.Index;
            g.X = x;
            g.Y = baseline;
            g.Size = s.Size;
            g.Colour = s.Colour;
            g.Bold = s.Bold;
            g.Italic = s.Italic;
            g.Char = it.C.Index;
            g.Advance = it.Advance;
            g.Top = baseline - ascent;
            g.Bottom = baseline + descent;
            if (s.Device) {
              g.Face = s.Face;
              g.Utf8 = SwfUtf8(it.C.Code);
            }
            out_.Glyphs.push_back(std::move(g));
          }
          out_.Stops.push_back({x, baseline - ascent, baseline + descent, it.C.Index});
          x += it.Advance + (it.C.Code == ' ' ? spaceExtra : 0);
        }
        // The caret may also stand before each trailing space and at the line's end.
        for (size_t i = visibleEnd; i < end; ++i) {
          out_.Stops.push_back({x, baseline - ascent, baseline + descent, items[i].C.Index});
          x += items[i].Advance;
        }
        // The closing stop indexes the next line's first character, or one past this line's last,
        // or the paragraph's Start when it has no characters.
        const size_t lineEnd = end < items.size() ? items[end].C.Index
                               : end > 0 ? items[end - 1].C.Index + 1 : p.Start;
        out_.Stops.push_back({x, baseline - ascent, baseline + descent, lineEnd});
        // The next line's top is this line's bottom plus leading.
        y = baseline + descent + leading;
        out_.LineHeights.push_back(ascent + descent + leading);
        // Trailing spaces count in the text's width; from Flash 8 on, only where the line starts
        // at the left.
        double fullWidth = lineWidth;
        if (movie_.Version < 8 || p.Align == 0 || p.Align == 3)
          for (size_t i = visibleEnd; i < end; ++i) fullWidth += items[i].Advance;
        out_.Width = std::max(out_.Width, fullWidth);
        // Height runs from the first line's top to below this line's leading.
        out_.Height = y - (b.YMin + kGutter);
        ++out_.Lines;
        start = end;
        while (field_.WordWrap && start < items.size() && items[start].C.Code == ' ') ++start;
        first = false;
      } while (start < items.size() && out_.Lines < kMaxFieldLines);
      // Later paragraphs are dropped once lines run out or y goes 1000 pixels past the field's
      // bottom.
      if (out_.Lines >= kMaxFieldLines || y > b.YMax + 20 * 1000) break;
    }
    // The last line's leading counts only when it is the only line; no text has no height.
    if (endsInBreak) out_.Height = heightBeforeBreak;
    else if (out_.Lines > 1) out_.Height -= leading;
    bool any = false;
    for (const TParagraph& p : paragraphs_) any = any || !p.Chars.empty();
    if (!any) out_.Height = 0;
  }

  const TSwfMovie& movie_;
  const TSwfEditText& field_;
  // Entry 0 is the base style; Rich and Html stop adding styles at 4096.
  std::vector<TStyle> styles_;
  std::vector<TParagraph> paragraphs_;
  std::map<std::string, const TSwfFont*> deviceMetrics_;  // by face, weight and slant
  // Running character index for Plain, kept across its calls.
  size_t plainIndex_ = 0;
  TSwfTextLayout out_;
};

}  // namespace

// Encodes in one to four bytes by range. Code points from 0x110000 give an empty string, and
// surrogate values are encoded as they are.
std::string SwfUtf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Decodes the same way as film text of version 6 and later, including the paired-surrogate form
// and the kMaxFieldChars cap.
std::vector<uint32_t> SwfDecodeUtf8(const std::string& s) { return Decode(s, true); }

// Appends to out rather than replacing it; every other byte, UTF-8 included, is copied unchanged.
void SwfEscapeMarkup(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

// The line is found by the first stop whose Bottom lies below y, or the last stop's line when the
// point is below them all. Stops on one line share that line's Top, so lines are told apart by
// Top, and a tie in distance keeps the earlier stop.
size_t SwfCaretAt(const TSwfTextLayout& layout, double x, double y) {
  if (layout.Stops.empty()) return 0;
  // The line holding the point, the first or the last past them; then its nearest stop.
  double top = layout.Stops.back().Top;
  for (const TSwfCaretStop& s : layout.Stops)
    if (y < s.Bottom) {
      top = s.Top;
      break;
    }
  const TSwfCaretStop* best = nullptr;
  for (const TSwfCaretStop& s : layout.Stops)
    if (s.Top == top && (!best || std::fabs(s.X - x) < std::fabs(best->X - x))) best = &s;
  return best ? best->Char : 0;
}

// Scans glyphs in layout order and returns the first whose advance box holds the point; spaces,
// which have no glyph, give -1.
int64_t SwfCharAt(const TSwfTextLayout& layout, double x, double y) {
  for (const TSwfPlacedGlyph& g : layout.Glyphs)
    if (x >= g.X && x < g.X + g.Advance && y >= g.Top && y < g.Bottom) return static_cast<int64_t>(g.Char);
  return -1;
}

namespace {

// A per-thread context with metric and outline hinting turned off, so measurements don't snap to
// the pixel grid. Each call selects the face and clamps the size to between 1 and 100000.
cairo_t* DeviceScratch(const TSwfDeviceFace& f) {
  static thread_local cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  static thread_local cairo_t* cr = [] {
    cairo_t* c = cairo_create(s);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(c, o);
    cairo_font_options_destroy(o);
    return c;
  }();
  cairo_select_font_face(cr, f.Face.empty() ? "Times New Roman" : f.Face.c_str(),
                         f.Italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         f.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, std::clamp(f.Size, 1.0, 1e5));
  return cr;
}

}  // namespace

// Non-finite cairo results become 0, and finite ones are cut to whole twips, e.g. 217.8 gives 217.
void SwfDeviceExtents(const TSwfDeviceFace& face, double& ascent, double& descent) {
  cairo_font_extents_t e;
  cairo_font_extents(DeviceScratch(face), &e);
  ascent = std::isfinite(e.ascent) ? std::trunc(e.ascent) : 0;
  descent = std::isfinite(e.descent) ? std::trunc(e.descent) : 0;
}

// The advance stays fractional; a non-finite one gives 0.
double SwfDeviceAdvance(const TSwfDeviceFace& face, uint32_t code) {
  cairo_text_extents_t e;
  cairo_text_extents(DeviceScratch(face), SwfUtf8(code).c_str(), &e);
  return std::isfinite(e.x_advance) ? e.x_advance : 0;
}

// A fresh TLayout per call, so no layout state carries over between fields.
TSwfTextLayout LayOutSwfText(const TSwfMovie& movie, const TSwfEditText& field,
                             const std::string& text, const TSwfRichText* rich) {
  return TLayout(movie, field).Run(text, rich);
}

}  // namespace zel
