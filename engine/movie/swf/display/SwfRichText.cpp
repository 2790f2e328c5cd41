#include "engine/movie/swf/display/SwfRichText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "engine/movie/swf/display/SwfText.h"

namespace zel {

namespace {

// Formats one text may hold, and tags it may nest.
constexpr size_t kMaxFormats = 4096;
constexpr size_t kMaxNesting = 256;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Space(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* const kAlignNames[] = {"left", "right", "center", "justify"};

// A tag's name (lower case) and its attributes, names lower case.
struct TTag {
  std::string Name;
  bool End = false;
  bool Unquoted = false;  // a value without quotes: the reader stops there
  std::vector<std::pair<std::string, std::string>> Attrs;
  const std::string* Attr(const char* name) const {
    for (const auto& [n, v] : Attrs)
      if (n == name) return &v;
    return nullptr;
  }
};

TTag ReadTag(const std::string& body) {
  TTag t;
  size_t i = 0;
  if (i < body.size() && body[i] == '/') {
    t.End = true;
    ++i;
  }
  const size_t nameEnd = std::min(body.find_first_of(" \t\r\n/", i), body.size());
  t.Name = Lower(body.substr(i, nameEnd - i));
  i = nameEnd;
  while (i < body.size()) {
    while (i < body.size() && (Space(static_cast<unsigned char>(body[i])) || body[i] == '/')) ++i;
    const size_t nameStart = i;
    while (i < body.size() && body[i] != '=' && !Space(static_cast<unsigned char>(body[i]))) ++i;
    std::string name = Lower(body.substr(nameStart, i - nameStart));
    while (i < body.size() && Space(static_cast<unsigned char>(body[i]))) ++i;
    if (i >= body.size() || body[i] != '=') {
      if (!name.empty()) t.Attrs.push_back({name, ""});
      if (name.empty()) ++i;
      continue;
    }
    ++i;
    while (i < body.size() && Space(static_cast<unsigned char>(body[i]))) ++i;
    std::string value;
    if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
      const size_t close = body.find(body[i], i + 1);
      value = body.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      i = close == std::string::npos ? body.size() : close + 1;
    } else {
      const size_t end = std::min(body.find_first_of(" \t\r\n", i), body.size());
      value = body.substr(i, end - i);
      i = end;
      t.Unquoted = true;
    }
    t.Attrs.push_back({name, value});
  }
  return t;
}

// A whole number from an attribute, as Flash reads one: leading digits with an optional sign.
bool AttrNumber(const std::string& s, double& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return false;
  out = static_cast<double>(std::clamp<long>(v, -100000, 100000));
  return true;
}

std::string Number(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

class TReader {
 public:
  TReader(const TSwfCharFormat& chars, const TSwfParaFormat& para, bool multiline, bool condense,
          const std::vector<TSwfCssRule>* css, int version)
      : multiline_(multiline), condense_(condense), old_(version < 8), css_(css) {
    // The rules by selector, so each tag looks its own up.
    if (css_)
      for (const TSwfCssRule& r : *css_) rules_[r.Selector].push_back(&r);
    chars_.push_back(chars);
    charTags_.push_back("");
    paras_.push_back(para);
    paraTags_.push_back("");
    out_.Paragraphs.push_back(para);
  }

  TSwfRichText Run(const std::string& html) {
    std::string run;
    auto flush = [&] {
      // Before Flash 8 text between tags that is only white space is dropped.
      const bool blank = old_ && std::all_of(run.begin(), run.end(), [](char c) { return Space(static_cast<unsigned char>(c)); });
      if (!blank)
        for (uint32_t c : SwfDecodeUtf8(run)) Put(c);
      run.clear();
    };
    for (size_t i = 0; i < html.size() && out_.Chars.size() < kMaxFieldChars;) {
      const char c = html[i];
      if (c == '<') {
        const size_t close = html.find('>', i);
        if (close == std::string::npos) break;
        flush();
        const TTag tag = ReadTag(html.substr(i + 1, close - i - 1));
        // Flash reads no further than a tag with a value it cannot read.
        if (tag.Unquoted) break;
        Tag(tag);
        i = close + 1;
        continue;
      }
      if (c == '&') {
        const size_t semi = html.find(';', i);
        if (semi != std::string::npos && semi - i <= 10) {
          const std::string e = html.substr(i + 1, semi - i - 1);
          std::string rep;
          if (e == "lt") rep = "<";
          else if (e == "gt") rep = ">";
          else if (e == "amp") rep = "&";
          else if (e == "quot") rep = "\"";
          else if (e == "apos") rep = "'";
          else if (e == "nbsp") rep = "\xC2\xA0";
          else if (e.size() > 1 && e[0] == '#') {
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const long v = std::strtol(e.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            if (v > 0 && v < 0x110000) rep = SwfUtf8(static_cast<uint32_t>(v));
          }
          if (!rep.empty()) {
            run += rep;
            i = semi + 1;
            continue;
          }
        }
      }
      if (c == '\r' && i + 1 < html.size() && html[i + 1] == '\n') {
        ++i;
        continue;
      }
      run += c;
      ++i;
    }
    flush();
    return std::move(out_);
  }

 private:
  void Put(uint32_t c) {
    if (condense_ && Space(c)) {
      // White space folds into one space; from Flash 8 none is kept at a paragraph's start.
      if ((!old_ && ParagraphEmpty()) || (!out_.Chars.empty() && out_.Chars.back() == ' ')) return;
      c = ' ';
    } else if (c == '\n' || c == '\r') {
      Break();
      return;
    }
    Append(c);
  }

  bool ParagraphEmpty() const { return out_.Chars.empty() || out_.Chars.back() == '\r'; }

  void Append(uint32_t c) {
    if (out_.Chars.size() >= kMaxFieldChars) return;
    out_.Chars.push_back(c);
    out_.FormatOf.push_back(out_.AddFormat(chars_.back()));
  }

  // Ends the paragraph; the next starts with the format in force.
  void Break() {
    if (out_.Chars.size() >= kMaxFieldChars) return;
    Append('\r');
    out_.Paragraphs.push_back(paras_.back());
  }

  // The end of a paragraph tag. A list item's CR takes the format in force; a P's takes no
  // weight, slant, underline or link, and the font of the last FONT tag closed so far (the
  // outermost format when none was).
  void EndParagraph(bool list) {
    if (out_.Chars.size() >= kMaxFieldChars) return;
    TSwfCharFormat f = list ? chars_.back() : chars_.front();
    if (!list && lastFont_) {
      f.Font = lastFont_->Font;
      f.Size = lastFont_->Size;
      f.Colour = lastFont_->Colour;
      f.LetterSpacing = lastFont_->LetterSpacing;
      f.Kerning = lastFont_->Kerning;
    }
    out_.Chars.push_back('\r');
    out_.FormatOf.push_back(out_.AddFormat(f));
    out_.Paragraphs.push_back(paras_.back());
  }

  // A paragraph format ends when its tag is the innermost one open; a paragraph not yet
  // begun takes the one around it.
  void Pop(const std::string& name) {
    if (paras_.size() > 1 && paraTags_.back() == name) {
      paras_.pop_back();
      paraTags_.pop_back();
    }
    if (ParagraphEmpty()) out_.Paragraphs.back() = paras_.back();
  }

  void PushPara(const TSwfParaFormat& p, const std::string& name) {
    paras_.push_back(p);
    paraTags_.push_back(name);
  }

  void PushChars(const TSwfCharFormat& f, const std::string& name) {
    chars_.push_back(f);
    charTags_.push_back(name);
  }

  // An end tag closes only the innermost tag open, when it names it.
  bool PopChars(const std::string& name) {
    if (chars_.size() <= 1 || charTags_.back() != name) return false;
    chars_.pop_back();
    charTags_.pop_back();
    return true;
  }

  void Tag(const TTag& t) {
    const std::string& n = t.Name;
    if (n == "br") {
      if (multiline_ && !t.End) Break();
      return;
    }
    if (n == "p" || n == "li") {
      // Paragraph tags do not nest: one inside another is passed over, with its end.
      if (n == "p" && t.End == !inParagraph_) return;
      if (n == "p") inParagraph_ = !t.End;
      if (t.End) {
        if (multiline_) EndParagraph(n == "li");
        Pop(n);
        if (css_) PopChars(n);
        return;
      }
      if (css_ && chars_.size() < kMaxNesting) {
        TSwfCharFormat f = chars_.back();
        Styles(t, &f, nullptr);
        PushChars(f, n);
      }
      // A list item starts a paragraph of its own; a paragraph tag only formats one not begun.
      if (n == "li" && multiline_ && !ParagraphEmpty()) Break();
      if (paras_.size() >= kMaxNesting) return;
      TSwfParaFormat p = paras_.back();
      if (n == "li") p.Bullet = true;
      Styles(t, nullptr, &p);
      if (const std::string* a = t.Attr("align")) {
        const std::string v = Lower(*a);
        if (v == "left") p.Align = 0;
        if (v == "right") p.Align = 1;
        if (v == "center") p.Align = 2;
        if (v == "justify") p.Align = 3;
      }
      PushPara(p, n);
      if (ParagraphEmpty()) out_.Paragraphs.back() = p;
      return;
    }
    if (n == "textformat") {
      if (t.End) {
        Pop(n);
        return;
      }
      if (paras_.size() >= kMaxNesting) return;
      TSwfParaFormat p = paras_.back();
      Styles(t, nullptr, &p);
      double v;
      if (const std::string* a = t.Attr("leftmargin"); a && AttrNumber(*a, v)) p.LeftMargin = std::max(0.0, v);
      if (const std::string* a = t.Attr("rightmargin"); a && AttrNumber(*a, v)) p.RightMargin = std::max(0.0, v);
      if (const std::string* a = t.Attr("indent"); a && AttrNumber(*a, v)) p.Indent = v;
      if (const std::string* a = t.Attr("blockindent"); a && AttrNumber(*a, v)) p.BlockIndent = std::max(0.0, v);
      if (const std::string* a = t.Attr("leading"); a && AttrNumber(*a, v)) p.Leading = v;
      if (const std::string* a = t.Attr("tabstops")) {
        p.TabStops.clear();
        size_t at = 0;
        while (at <= a->size() && p.TabStops.size() < 64) {
          const size_t comma = std::min(a->find(',', at), a->size());
          if (AttrNumber(a->substr(at, comma - at), v)) p.TabStops.push_back(v);
          at = comma + 1;
        }
      }
      PushPara(p, n);
      if (ParagraphEmpty()) out_.Paragraphs.back() = p;
      return;
    }
    if (n == "font" || n == "b" || n == "i" || n == "u" || n == "a" || n == "span") {
      if (t.End) {
        const TSwfCharFormat closing = chars_.back();
        if (PopChars(n) && n == "font") lastFont_ = closing;
        return;
      }
      if (chars_.size() >= kMaxNesting) return;
      TSwfCharFormat f = chars_.back();
      Styles(t, &f, nullptr);
      if (n == "b") f.Bold = true;
      if (n == "i") f.Italic = true;
      if (n == "u") f.Underline = true;
      if (n == "a") {
        if (const std::string* a = t.Attr("href")) f.Url = *a;
        if (const std::string* a = t.Attr("target")) f.Target = *a;
      }
      if (n == "font") {
        uint32_t colour;
        if (const std::string* a = t.Attr("color"); a && SwfHtmlColour(*a, colour)) f.Colour = colour;
        if (const std::string* a = t.Attr("face")) f.Font = *a;
        if (const std::string* a = t.Attr("size"); a && !a->empty()) {
          double v;
          // Flash keeps font sizes within 1 to 127 points.
          if (AttrNumber(*a, v)) f.Size = std::clamp(((*a)[0] == '+' || (*a)[0] == '-') ? f.Size + v : v, 1.0, 127.0);
        }
        double v;
        if (const std::string* a = t.Attr("letterspacing"); a && AttrNumber(*a, v)) f.LetterSpacing = v;
        // Kerning came with Flash 8.
        if (const std::string* a = t.Attr("kerning"); !old_ && a && AttrNumber(*a, v)) f.Kerning = v != 0;
      }
      PushChars(f, n);
      return;
    }
  }

  // The style sheet's rules for the tag's name, then for its class.
  void Styles(const TTag& t, TSwfCharFormat* f, TSwfParaFormat* p) const {
    if (!css_) return;
    auto apply = [&](const std::string& selector) {
      auto found = rules_.find(selector);
      if (found == rules_.end()) return;
      for (const TSwfCssRule* rule : found->second) {
        const TSwfCssRule& r = *rule;
        for (const auto& [name, raw] : r.Props) {
          const std::string v = Trimmed(raw);
          double n = 0;
          const bool number = AttrNumber(v, n);
          if (f) {
            uint32_t colour;
            if (name == "color" && SwfHtmlColour(v, colour)) f->Colour = colour;
            if (name == "fontSize" && number && n > 0) f->Size = n;
            if (name == "fontFamily" && !v.empty()) f->Font = Trimmed(v.substr(0, v.find(',')));
            if (name == "fontWeight" && (v == "bold" || v == "normal")) f->Bold = v == "bold";
            if (name == "fontStyle" && (v == "italic" || v == "normal")) f->Italic = v == "italic";
            if (name == "textDecoration" && (v == "underline" || v == "none")) f->Underline = v == "underline";
            if (name == "letterSpacing" && number) f->LetterSpacing = n;
            if (name == "kerning") f->Kerning = v == "true" || (number && n != 0);
          }
          if (p) {
            const std::string a = Lower(v);
            if (name == "textAlign")
              for (uint8_t i = 0; i < 4; ++i)
                if (a == kAlignNames[i]) p->Align = i;
            if (name == "marginLeft" && number) p->LeftMargin = std::max(0.0, n);
            if (name == "marginRight" && number) p->RightMargin = std::max(0.0, n);
            if (name == "textIndent" && number) p->Indent = n;
            if (name == "leading" && number) p->Leading = n;
          }
        }
      }
    };
    apply(t.Name);
    if (const std::string* c = t.Attr("class"); c && !c->empty()) {
      apply("." + *c);
      apply(t.Name + "." + *c);
    }
  }

  static std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && Space(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && Space(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
  }

  bool multiline_, condense_, old_;
  bool inParagraph_ = false;
  std::optional<TSwfCharFormat> lastFont_;
  const std::vector<TSwfCssRule>* css_;
  std::map<std::string, std::vector<const TSwfCssRule*>> rules_;
  std::vector<TSwfCharFormat> chars_;
  std::vector<std::string> charTags_;  // the tag that opened each of chars_
  std::vector<TSwfParaFormat> paras_;
  std::vector<std::string> paraTags_;
  TSwfRichText out_;
};

const char* const kAligns[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};

}  // namespace

size_t TSwfRichText::ParagraphAt(size_t index) const {
  size_t p = 0;
  for (size_t i = 0; i < index && i < Chars.size(); ++i) p += Chars[i] == '\r';
  return std::min(p, Paragraphs.empty() ? 0 : Paragraphs.size() - 1);
}

uint32_t TSwfRichText::AddFormat(const TSwfCharFormat& f) {
  // Only the latest formats are looked through: a hostile text cannot make this quadratic.
  for (size_t i = Formats.size(), seen = 0; i-- > 0 && seen < 16; ++seen)
    if (Formats[i] == f) return static_cast<uint32_t>(i);
  if (Formats.size() >= kMaxFormats) return static_cast<uint32_t>(Formats.size() - 1);
  Formats.push_back(f);
  return static_cast<uint32_t>(Formats.size() - 1);
}

std::string TSwfRichText::Plain() const {
  std::string out;
  for (uint32_t c : Chars) out += SwfUtf8(c);
  return out;
}

void SwfRichReplace(TSwfRichText& text, size_t from, size_t to, const std::vector<uint32_t>& with,
                    const TSwfCharFormat& format) {
  const size_t n = text.Chars.size();
  from = std::min(from, n);
  to = std::clamp(to, from, n);
  if (text.Paragraphs.empty()) text.Paragraphs.push_back({});
  const size_t para = text.ParagraphAt(from);
  size_t removed = 0;
  for (size_t i = from; i < to; ++i) removed += text.Chars[i] == '\r';
  const TSwfParaFormat kept = text.Paragraphs[para];
  text.Paragraphs.erase(text.Paragraphs.begin() + static_cast<std::ptrdiff_t>(para + 1),
                        text.Paragraphs.begin() + static_cast<std::ptrdiff_t>(std::min(para + 1 + removed, text.Paragraphs.size())));
  const uint32_t fi = text.AddFormat(format);
  std::vector<uint32_t> formats(with.size(), fi);
  size_t added = 0;
  for (uint32_t c : with) added += c == '\r';
  text.Paragraphs.insert(text.Paragraphs.begin() + static_cast<std::ptrdiff_t>(para + 1), added, kept);
  text.Chars.erase(text.Chars.begin() + static_cast<std::ptrdiff_t>(from), text.Chars.begin() + static_cast<std::ptrdiff_t>(to));
  text.FormatOf.erase(text.FormatOf.begin() + static_cast<std::ptrdiff_t>(from), text.FormatOf.begin() + static_cast<std::ptrdiff_t>(to));
  text.Chars.insert(text.Chars.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
  text.FormatOf.insert(text.FormatOf.begin() + static_cast<std::ptrdiff_t>(from), formats.begin(), formats.end());
}

bool SwfHtmlColour(const std::string& value, uint32_t& out) {
  size_t i = 0;
  if (i >= value.size() || value[i] != '#') return false;
  ++i;
  while (i < value.size() && Space(static_cast<unsigned char>(value[i]))) ++i;
  uint32_t v = 0;
  size_t digits = 0;
  for (; i < value.size(); ++i, ++digits) {
    const char c = value[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = ((v << 4) | static_cast<uint32_t>(d)) & 0xFFFFFF;
  }
  if (digits == 0) return false;
  out = v;
  return true;
}

TSwfRichText SwfReadHtml(const std::string& html, const TSwfCharFormat& chars, const TSwfParaFormat& para,
                         bool multiline, bool condenseWhite, const std::vector<TSwfCssRule>* css, int version) {
  return TReader(chars, para, multiline, condenseWhite, css, version).Run(html);
}

std::string SwfWriteHtml(const TSwfRichText& text) {
  std::string out;
  const size_t n = text.Chars.size();
  size_t start = 0, paragraph = 0;
  auto fontAttrs = [](const TSwfCharFormat& f, const TSwfCharFormat* outer) {
    std::string s;
    if (!outer || outer->Font != f.Font) s += " FACE=\"" + SwfEscapeMarkup(f.Font) + "\"";
    if (!outer || outer->Size != f.Size) s += " SIZE=\"" + Number(f.Size) + "\"";
    if (!outer || outer->Colour != f.Colour) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "#%06X", f.Colour & 0xFFFFFF);
      s += std::string(" COLOR=\"") + buf + "\"";
    }
    if (!outer || outer->LetterSpacing != f.LetterSpacing) s += " LETTERSPACING=\"" + Number(f.LetterSpacing) + "\"";
    if (!outer || outer->Kerning != f.Kerning) s += std::string(" KERNING=\"") + (f.Kerning ? "1" : "0") + "\"";
    return s;
  };
  while (start < n) {
    size_t end = start;
    while (end < n && text.Chars[end] != '\r') ++end;
    const TSwfParaFormat& p = text.Paragraphs[std::min(paragraph, text.Paragraphs.size() - 1)];
    std::string spacing;
    if (p.LeftMargin) spacing += " LEFTMARGIN=\"" + Number(p.LeftMargin) + "\"";
    if (p.RightMargin) spacing += " RIGHTMARGIN=\"" + Number(p.RightMargin) + "\"";
    if (p.Indent) spacing += " INDENT=\"" + Number(p.Indent) + "\"";
    if (p.BlockIndent) spacing += " BLOCKINDENT=\"" + Number(p.BlockIndent) + "\"";
    if (p.Leading) spacing += " LEADING=\"" + Number(p.Leading) + "\"";
    if (!p.TabStops.empty()) {
      spacing += " TABSTOPS=\"";
      for (size_t i = 0; i < p.TabStops.size(); ++i) spacing += (i ? "," : "") + Number(p.TabStops[i]);
      spacing += "\"";
    }
    if (!spacing.empty()) out += "<TEXTFORMAT" + spacing + ">";
    out += p.Bullet ? "<LI>" : std::string("<P ALIGN=\"") + kAligns[p.Align & 3] + "\">";
    // The paragraph's first character names the font around it all (its end for an empty one).
    const TSwfCharFormat& outer = text.Formats[text.FormatOf[std::min(start, n - 1)]];
    out += "<FONT" + fontAttrs(outer, nullptr) + ">";
    // Each change of font opens a FONT inside the one before; going back to a font still open
    // closes those opened after it.
    std::vector<const TSwfCharFormat*> open{&outer};
    // The CR ending the paragraph is a run of its own format too, written with no text.
    const size_t last = end < n ? end + 1 : end;
    for (size_t i = start; i < last;) {
      const uint32_t fi = text.FormatOf[i];
      size_t j = i;
      std::string chunk;
      const TSwfCharFormat& f = text.Formats[fi];
      for (; j < last && (text.FormatOf[j] == fi || text.Formats[text.FormatOf[j]] == f); ++j)
        if (j < end) chunk += SwfUtf8(text.Chars[j]);
      auto sameFont = [&](const TSwfCharFormat* o) { return fontAttrs(f, o).empty(); };
      auto back = std::find_if(open.rbegin(), open.rend(), sameFont);
      if (back != open.rend()) {
        for (auto k = open.rbegin(); k != back; ++k) out += "</FONT>";
        open.erase(back.base(), open.end());
      } else if (open.size() < kMaxNesting) {
        out += "<FONT" + fontAttrs(f, open.back()) + ">";
        open.push_back(&f);
      }
      if (!f.Url.empty()) out += "<A HREF=\"" + SwfEscapeMarkup(f.Url) + "\" TARGET=\"" + SwfEscapeMarkup(f.Target) + "\">";
      if (f.Bold) out += "<B>";
      if (f.Italic) out += "<I>";
      if (f.Underline) out += "<U>";
      SwfEscapeMarkup(chunk, out);
      if (f.Underline) out += "</U>";
      if (f.Italic) out += "</I>";
      if (f.Bold) out += "</B>";
      if (!f.Url.empty()) out += "</A>";
      i = j;
    }
    for (size_t k = 1; k < open.size(); ++k) out += "</FONT>";
    out += "</FONT>";
    out += p.Bullet ? "</LI>" : "</P>";
    if (!spacing.empty()) out += "</TEXTFORMAT>";
    start = end + 1;
    ++paragraph;
  }
  return out;
}

}  // namespace zel
