// TextField.StyleSheet: styles by selector (".class" or a tag's name), read from CSS text or the
// game's files, copied in and out as plain objects, and turned into TextFormats. The styles live
// in a hidden member of the sheet, so a field holding the sheet sees later changes.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfField.h"
#include "engine/movie/swf/display/SwfRichText.h"
#include "engine/movie/swf/display/SwfText.h"

namespace zel {

using namespace swfm;

namespace {

// Selectors and properties one sheet's text may give.
constexpr size_t kMaxCssRules = 4096;
constexpr size_t kMaxCssProps = 256;

// Only these five characters count as white space; a vertical tab or other control character stays
// part of a name or value.
bool CssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Strips CssSpace characters from both ends; an empty or all-space string gives "".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && CssSpace(s[a])) ++a;
  while (b > a && CssSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// "font-size" as the style objects name it: "fontSize".
std::string CamelCase(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '-') {
      // A hyphen drops out and raises the next letter, but only once something has been written,
      // so "-moz-size" gives "mozSize" and a doubled hyphen as in "font--size" still gives
      // "fontSize".
      upper = !out.empty();
      continue;
    }
    // Only a lower-case ASCII letter is raised; a digit or capital after a hyphen stays as it is
    // ("a-1" gives "a1"), and the flag is cleared either way.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

// Returns false on an unclosed comment, a selector with no '{', a block with no '}', an empty
// selector list, or a declaration with no colon or no name; out then holds the blocks read before
// the failing one, and ParseSheet drops it.
bool SwfParseCss(const std::string& text, std::vector<TSwfCssRule>& out) {
  out.clear();
  // Comments go first; what is left is selectors, each followed by its block.
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) return false;
      i = end + 2;
      continue;
    }
    s += text[i++];
  }
  size_t i = 0;
  while (true) {
    while (i < s.size() && CssSpace(s[i])) ++i;
    if (i >= s.size()) return true;
    const size_t open = s.find('{', i);
    if (open == std::string::npos) return false;
    // A block ends at the first '}' after its '{': in "a{b{c}}" the body is "b{c", and the stray
    // "}" left over then fails the next search for '{'.
    const size_t close = s.find('}', open + 1);
    if (close == std::string::npos) return false;
    const std::string selectors = s.substr(i, open - i);
    // A '}' before the next '{' fails the whole text, as does a block with nothing in front of it,
    // such as "{color:red}".
    if (selectors.find('}') != std::string::npos || Trim(selectors).empty()) return false;
    std::vector<std::pair<std::string, std::string>> props;
    const std::string body = s.substr(open + 1, close - open - 1);
    size_t at = 0;
    while (at < body.size()) {
      // The last declaration needs no ';': semi then falls to the body's end and the loop stops.
      const size_t semi = std::min(body.find(';', at), body.size());
      const std::string decl = body.substr(at, semi - at);
      at = semi + 1;
      // Empty declarations such as ";;" are skipped rather than failing.
      if (Trim(decl).empty()) continue;
      const size_t colon = decl.find(':');
      if (colon == std::string::npos) return false;
      const std::string name = Trim(decl.substr(0, colon));
      if (name.empty()) return false;
      // The value keeps its trailing white space, as Flash's reader does.
      size_t v = colon + 1;
      while (v < decl.size() && CssSpace(decl[v])) ++v;
      // Declarations past kMaxCssProps are dropped while the rest are still checked; a repeated
      // name is kept twice, and the later one wins when ParseSheet sets both.
      if (props.size() < kMaxCssProps) props.push_back({CamelCase(name), decl.substr(v)});
    }
    size_t from = 0;
    // The <= lets the piece after the last comma be read; from then passes the end and the loop
    // stops.
    while (from <= selectors.size()) {
      const size_t comma = std::min(selectors.find(',', from), selectors.size());
      const std::string name = Trim(selectors.substr(from, comma - from));
      from = comma + 1;
      // "a, ,b" gives rules for "a" and "b" only; each selector gets its own copy of props.
      if (name.empty()) continue;
      // Unlike the property cap, too many selectors fail the whole text instead of cutting it
      // short.
      if (out.size() >= kMaxCssRules) return false;
      out.push_back({name, props});
    }
    i = close + 1;
  }
}

// ---- The sheet's objects

TSwfObject* TSwfMachine::SheetStyles(const TSwfValue& sheet, bool make) {
  // Returns the sheet's hidden "_css" store, read as an own member only; with make, a missing
  // store or a "_css" holding no object is replaced by a new empty one.
  if (sheet.T != TSwfValue::Object || !sheet.O) return nullptr;
  bool found = false;
  const TSwfValue css = GetOwn(sheet.O, "_css", found);
  if (css.T == TSwfValue::Object && css.O) return css.O;
  if (!make) return nullptr;
  TSwfObject* o = New(TSwfObject::Plain, objectProto_);
  // Hidden, so the store does not show in for-in over the sheet.
  sheet.O->Props[Key("_css")] = {Obj(o), kMemberHidden};
  return o;
}

TSwfObject* TSwfMachine::CopyStyle(const TSwfValue& style) {
  // The copy is shallow, with member values shared, and always a new object; a style that is not
  // an object, or a work budget that runs out, gives an empty copy.
  TSwfObject* copy = New(TSwfObject::Plain, objectProto_);
  if (style.T != TSwfValue::Object || !style.O) return copy;
  const std::vector<std::string> keys = Keys(style.O);
  if (!Work(keys.size(), 0)) return copy;
  // Members as for-in meets them: the newest first.
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) Set(Obj(copy), *k, Get(style, *k));
  return copy;
}

bool TSwfMachine::ParseSheet(const TSwfValue& sheet, const std::string& text) {
  // The text is charged before parsing; nothing is written to the sheet unless the whole text
  // parses.
  if (!Work(0, text.size())) return false;
  std::vector<TSwfCssRule> rules;
  if (!SwfParseCss(text, rules)) return false;
  TSwfObject* styles = SheetStyles(sheet, true);
  if (!styles || !Work(rules.size(), 0)) return false;
  // A selector read again takes the new block whole.
  for (const TSwfCssRule& r : rules) {
    // Each rule gets a fresh object of string values, so "a{x:1} a{y:2}" leaves "a" with y alone.
    TSwfObject* style = New(TSwfObject::Plain, objectProto_);
    for (const auto& [name, value] : r.Props) Set(Obj(style), name, Str(value));
    Set(Obj(styles), r.Selector, Obj(style));
  }
  // The sheet changed, so the player is touched, as setStyle and clear also do.
  p_.Touch();
  return true;
}

// Reads the store back as rules in Keys order for the HTML reader; a member that is not an object
// is skipped, undefined and null properties are dropped, and all others pass through ToString.
std::vector<TSwfCssRule> TSwfMachine::SheetRules(const TSwfValue& sheet) {
  std::vector<TSwfCssRule> out;
  TSwfObject* styles = SheetStyles(sheet, false);
  if (!styles) return out;
  const std::vector<std::string> names = Keys(styles);
  if (!Work(names.size(), 0)) return out;
  for (const std::string& name : names) {
    const TSwfValue style = Get(Obj(styles), name);
    if (style.T != TSwfValue::Object || !style.O) continue;
    TSwfCssRule r{name, {}};
    for (const std::string& k : Keys(style.O)) {
      const TSwfValue v = Get(style, k);
      if (v.T != TSwfValue::Undefined && v.T != TSwfValue::Null && r.Props.size() < kMaxCssProps)
        r.Props.push_back({k, ToString(v)});
    }
    out.push_back(std::move(r));
    // The rule cap ends the list here instead of failing.
    if (out.size() >= kMaxCssRules) break;
  }
  return out;
}

// A style object as a TextFormat, as Flash reads each property: unknown words and values leave
// the member null, numbers are read as parseInt reads them.
TSwfValue TSwfMachine::TransformStyle(const TSwfValue& style) {
  // Members a style does not give stay null, and display starts as "block".
  if (style.T == TSwfValue::Undefined || style.T == TSwfValue::Null) return NullValue();
  TSwfObject* tf = New(TSwfObject::Plain, formatProto_);
  // Tags the plain object the way TFieldLib marks TextFormat objects.
  tf->Native = TFieldLib::FormatTag();
  for (const char* m : {"font", "size", "color", "bold", "italic", "underline", "url", "target", "align",
                        "leftMargin", "rightMargin", "indent", "leading", "blockIndent", "bullet",
                        "kerning", "letterSpacing", "tabStops"})
    tf->Props[Key(m)] = {NullValue(), 0};
  tf->Props[Key("display")] = {Str("block"), 0};
  auto member = [&](const char* name) { return Get(style, name); };
  // The global parseInt with radix 10: "12px" gives 12, and "px" gives NaN.
  auto whole = [&](const TSwfValue& v) {
    std::vector<TSwfValue> args = {v, Num(10)};
    TCall n{*this, v, args, nullptr, nullptr};
    return TGlobalsLib::ParseInt(n);
  };
  // Indents and margins a style names with no number are 0.
  auto wholeOr0 = [&](const TSwfValue& v) {
    const TSwfValue n = whole(v);
    // A margin of "auto" parses as NaN and is stored as 0.
    return n.T == TSwfValue::Number && std::isnan(n.N) ? Num(0) : n;
  };
  auto isString = [](const TSwfValue& v, const char* s) { return v.T == TSwfValue::String && v.S == s; };
  TSwfValue v;
  // Any defined textAlign is passed on, and FormatSet decides what to keep.
  if (v = member("textAlign"); v.T != TSwfValue::Undefined) FormatSet(tf, "align", v);
  // Only the two exact words count; "bolder" or "700" leaves bold null.
  if (v = member("fontWeight"); isString(v, "bold") || isString(v, "normal")) FormatSet(tf, "bold", Bool(v.S == "bold"));
  if (v = member("fontStyle"); isString(v, "italic") || isString(v, "normal")) FormatSet(tf, "italic", Bool(v.S == "italic"));
  if (v = member("textDecoration"); isString(v, "underline") || isString(v, "none"))
    FormatSet(tf, "underline", Bool(v.S == "underline"));
  // Only the "#rrggbb" form is read: "#fff", "red" or "#12345g" leave color null.
  if (v = member("color"); v.T == TSwfValue::String && v.S.size() == 7 && v.S[0] == '#') {
    uint32_t colour = 0;
    if (v.S.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos && SwfHtmlColour(v.S, colour))
      FormatSet(tf, "color", Num(colour));
  }
  if (v = member("fontFamily"); ToBool(v)) {
    // Each name of the list loses its leading white space; the generic families become Flash's.
    const std::string list = ToString(v);
    std::string fonts;
    size_t from = 0;
    while (from <= list.size()) {
      const size_t comma = std::min(list.find(',', from), list.size());
      std::string name = list.substr(from, comma - from);
      from = comma + 1;
      // Leading white space goes, but trailing space stays in the name; Trim is used only to
      // compare. " serif ,Arial" gives "_serif,Arial", and a name of spaces alone erases to
      // nothing and is skipped.
      name.erase(0, std::min(name.size(), name.find_first_not_of(" \t\r\n")));
      if (name.empty()) continue;
      const std::string bare = Trim(name);
      if (bare == "mono") name = "_typewriter";
      else if (bare == "sans-serif") name = "_sans";
      else if (bare == "serif") name = "_serif";
      fonts += (fonts.empty() ? "" : ",") + name;
    }
    if (!fonts.empty()) FormatSet(tf, "font", Str(fonts));
  }
  // An empty string or 0 is skipped; a result that is NaN or not above 0 leaves size null.
  if (v = member("fontSize"); ToBool(v)) {
    const TSwfValue size = whole(v);
    if (size.N > 0) FormatSet(tf, "size", size);
  }
  if (v = member("leading"); ToBool(v)) FormatSet(tf, "leading", wholeOr0(v));
  // Unlike leading, letterSpacing takes parseInt's result as it comes, NaN included.
  if (v = member("letterSpacing"); ToBool(v)) FormatSet(tf, "letterSpacing", whole(v));
  if (v = member("marginLeft"); ToBool(v)) FormatSet(tf, "leftMargin", wholeOr0(v));
  if (v = member("marginRight"); ToBool(v)) FormatSet(tf, "rightMargin", wholeOr0(v));
  v = member("kerning");
  const TSwfValue kern = whole(v);
  // Kerning always ends up a boolean, never null: "true" and "1" give true, while "false", which
  // is truthy but parses as NaN, gives false, as does a missing member.
  tf->Props[Key("kerning")] = {Bool(isString(v, "true") || (ToBool(v) && !std::isnan(kern.N) && kern.N != 0)), 0};
  v = member("display");
  // Display is always written: "inline" and "none" are kept, and anything else becomes "block".
  tf->Props[Key("display")] = {Str(isString(v, "inline") || isString(v, "none") ? v.S : "block"), 0};
  return Obj(tf);
}

void TSwfMachine::SetStyledText(TSwfField& f, std::string html) {
  // The text is cut to kMaxFieldChars bytes before anything reads it.
  if (html.size() > kMaxFieldChars) html.resize(kMaxFieldChars);
  // The rules come from the sheet held in the field object's Prim, read once for this call.
  const std::vector<TSwfCssRule> rules = f.Object ? SheetRules(f.Object->Prim) : std::vector<TSwfCssRule>{};
  // If the budget is spent, the field is left untouched.
  if (!Work(0, html.size())) return;
  TSwfRichText rich = SwfReadHtml(html, p_.FieldCharFormat(f), p_.FieldParaFormat(f), f.Def.Multiline,
                                  f.CondenseWhite, &rules, p_.Version());
  // A field that is not HTML keeps the text alone.
  if (f.Def.Html) {
    p_.SetFieldRich(f, std::move(rich));
    const int32_t n = p_.FieldLength(f);
    // The selection is clamped so it cannot point past the new, possibly shorter text.
    f.SelBegin = std::min(f.SelBegin, n);
    f.SelEnd = std::min(f.SelEnd, n);
    // A field bound to a variable writes its new text back to that variable on the parent clip.
    if (!f.Def.Variable.empty() && f.Parent) p_.SetVar(f.Parent, f.Def.Variable, Str(f.Def.Text));
    p_.AutoSizeField(f);
    p_.Touch();
  } else {
    // A non-HTML field shows the parsed text with its tags gone.
    p_.SetFieldText(f, rich.Plain(), false);
  }
  // The text as given is kept in both cases, so StyledHtml returns it unchanged.
  f.Source = std::move(html);
  f.HasSource = true;
}

std::string TSwfMachine::StyledHtml(TSwfField& f) {
  // The order is the kept source, then the rich text written out, then HTML built from the plain
  // text.
  if (f.HasSource) return f.Source;
  if (auto rich = p_.FieldRich(f)) return SwfWriteHtml(*rich);
  // Plain text written out in the field's format, each line end a paragraph's.
  TSwfRichText rich;
  rich.Paragraphs.push_back(p_.FieldParaFormat(f));
  // Decoded to code points, so the replace counts characters rather than bytes.
  std::vector<uint32_t> chars = SwfDecodeUtf8(p_.FieldText(f));
  for (uint32_t& c : chars)
    if (c == '\n') c = '\r';
  SwfRichReplace(rich, 0, 0, chars, p_.FieldCharFormat(f));
  return SwfWriteHtml(rich);
}

void TSwfMachine::AsFunction(TSwfField& f, const std::string& link) {
  // Nothing runs for a field with no parent clip, or while p_.Halted() is not empty.
  if (!f.Parent || !p_.Halted().empty()) return;
  const size_t comma = link.find(',');
  // Only the text before the first comma is the path, and the rest is one string argument, further
  // commas included: "menu.open,a,b" calls menu.open with "a,b".
  const std::string path = link.substr(0, comma);
  if (path.empty()) return;
  std::vector<TSwfValue> args;
  if (comma != std::string::npos) args.push_back(Str(link.substr(comma + 1)));
  // Each part of a dotted path from the clip; the first one found in _global too, which is
  // then this.
  TSwfValue holder = Obj(ClipObject(*f.Parent)), fn;
  size_t from = 0;
  for (bool first = true;; first = false) {
    const size_t dot = path.find('.', from);
    const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    TSwfValue next = Get(holder, part);
    // Only the first part may fall back to _global, and only when the clip gives undefined for it.
    if (first && next.T == TSwfValue::Undefined) {
      holder = Obj(global_);
      next = Get(holder, part);
    }
    if (dot == std::string::npos) {
      fn = next;
      break;
    }
    // A middle part that is not an object ends the lookup quietly.
    if (next.T != TSwfValue::Object) return;
    holder = next;
    from = dot + 1;
  }
  // Only a function object is called, with the object holding it as this.
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return;
  Call(fn, holder, args, nullptr, f.Parent);
  // An exception the handler threw is dropped here instead of being left set for whatever runs
  // next.
  thrown_ = false;
}

namespace {

using TLib = TSwfMachine::TSheetLib;

// parse is parseCSS under a second name.
constexpr TSwfMember kSheetProto[] = {
    MethodRow("getStyle", &TLib::GetStyle),
    MethodRow("setStyle", &TLib::SetStyle),
    MethodRow("getStyleNames", &TLib::GetStyleNames),
    MethodRow("clear", &TLib::Clear),
    MethodRow("transform", &TLib::Transform),
    MethodRow("parseCSS", &TLib::Parse),
    MethodRow("parse", &TLib::Parse),
    MethodRow("load", &TLib::Load),
    MethodRow("onData", &TLib::OnData),
};

}  // namespace

std::span<const TSwfMember> TSwfMachine::TSheetLib::Proto() { return kSheetProto; }

void TSwfMachine::MakeStyleSheetGlobals() {
  // StyleSheet hangs on the TextField constructor, so without a TextField global no StyleSheet is
  // made.
  const TSwfValue field = Get(Obj(global_), "TextField");
  if (field.T != TSwfValue::Object || !field.O) return;
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TSheetLib::Ctor});
  ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  field.O->Props[Key("StyleSheet")] = {Obj(ctor), kMemberHidden};
  Install(proto, TSheetLib::Proto());
  // The prototype is also recorded in textRoots_.
  textRoots_.push_back(proto);
}

TSwfValue TSwfMachine::TSheetLib::Ctor(TCall& c) {
  TSwfObject* o = c.SelfObject();
  // Only a plain object gets a store at construction; any other this gets one on its first
  // setStyle or parse.
  if (o && o->Kind == TSwfObject::Plain) c.M.SheetStyles(c.Self, true);
  if (c.M.FreshObject(o)) o->Builtin = kNativeObject;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSheetLib::GetStyle(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* styles = m.SheetStyles(c.Self, false);
  if (!styles) return NullValue();
  bool found = false;
  // An own-member lookup, so getStyle("toString") gives null rather than Object's method.
  const TSwfValue style = m.GetOwn(styles, m.ToString(c.Arg(0)), found);
  if (!found || style.T != TSwfValue::Object) return NullValue();
  // A copy is returned, so changing it leaves the sheet alone until setStyle is called.
  return m.Obj(m.CopyStyle(style));
}

TSwfValue TSwfMachine::TSheetLib::SetStyle(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* styles = m.SheetStyles(c.Self, true);
  if (!styles) return TSwfValue{};
  // The name goes through ToString, so setStyle(5, o) stores the style under "5".
  const std::string name = m.ToString(c.Arg(0));
  const TSwfValue style = c.Arg(1);
  // Undefined or null removes the style; anything else is stored as a copy.
  if (style.T == TSwfValue::Undefined || style.T == TSwfValue::Null) m.Delete(styles, name);
  else m.Set(m.Obj(styles), name, m.Obj(m.CopyStyle(style)));
  m.p_.Touch();
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSheetLib::GetStyleNames(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* styles = m.SheetStyles(c.Self, false);
  std::vector<TSwfValue> names;
  if (styles) {
    const std::vector<std::string> keys = m.Keys(styles);
    // If the budget is spent, the result is undefined rather than an array.
    if (!m.Work(keys.size(), 0)) return TSwfValue{};
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) names.push_back(m.Str(*k));
  }
  return m.Obj(m.NewArray(std::move(names)));
}

TSwfValue TSwfMachine::TSheetLib::Clear(TCall& c) {
  TSwfMachine& m = c.M;
  // A new empty store replaces the old one; copies that getStyle returned earlier are not changed.
  if (TSwfObject* o = c.SelfObject()) o->Props[m.Key("_css")] = {m.Obj(m.New(TSwfObject::Plain, m.objectProto_)), kMemberHidden};
  m.p_.Touch();
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSheetLib::Transform(TCall& c) { return c.M.TransformStyle(c.Arg(0)); }

TSwfValue TSwfMachine::TSheetLib::Parse(TCall& c) {
  // Without an object for this, the result is false and nothing is parsed.
  if (!c.SelfObject()) return c.M.Bool(false);
  return c.M.Bool(c.M.ParseSheet(c.Self, c.M.ToString(c.Arg(0))));
}

TSwfValue TSwfMachine::TSheetLib::Load(TCall& c) {
  TSwfMachine& m = c.M;
  // Without a URL, the result is false; otherwise it is whether QueueLoad accepted the load.
  if (!c.SelfObject() || c.Args.empty() || c.Arg(0).T == TSwfValue::Undefined) return m.Bool(false);
  return m.Bool(m.QueueLoad(c.Self, m.ToString(c.Arg(0))));
}

TSwfValue TSwfMachine::TSheetLib::OnData(TCall& c) {
  // What arrives goes through the sheet's parse, whatever the film made of it.
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  bool ok = false;
  if (c.Arg(0).T != TSwfValue::Undefined) {
    // parse is looked up on the sheet, so one set by the film replaces the built-in.
    const TSwfValue parse = m.Get(c.Self, "parse");
    std::vector<TSwfValue> args = {c.Arg(0)};
    if (parse.T == TSwfValue::Object) ok = m.ToBool(m.Call(parse, c.Self, args, nullptr, c.Target));
    // loaded is set only when parse returned true.
    if (ok) m.Set(c.Self, "loaded", m.Bool(true));
  }
  const TSwfValue onLoad = m.Get(c.Self, "onLoad");
  std::vector<TSwfValue> args = {m.Bool(ok)};
  // onLoad is called with the outcome every time, false included when no text arrived.
  if (onLoad.T == TSwfValue::Object) m.Call(onLoad, c.Self, args, nullptr, c.Target);
  return TSwfValue{};
}

}  // namespace zel
