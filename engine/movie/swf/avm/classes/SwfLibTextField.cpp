// The built-ins of text fields: TextField's members and methods, createTextField, TextFormat
// and Selection (the focus, the caret and its listeners).

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfField.h"
#include "engine/movie/swf/display/SwfText.h"

#include <array>
#include <map>
#include <utility>

namespace zel {

using namespace swfm;

namespace {

enum TFieldProp : int {
  kText, kHtmlText, kHtml, kVariable, kAutoSize, kTextColor, kBorder, kBorderColor, kBackground,
  kBackgroundColor, kMultiline, kWordWrap, kPassword, kSelectable, kEmbedFonts, kCondenseWhite,
  kType, kMaxChars, kRestrict, kLength, kScroll, kMaxScroll, kBottomScroll, kHScroll,
  kMaxHScroll, kTabIndex, kMouseWheelEnabled, kTextWidth, kTextHeight,
  kX, kY, kXScale, kYScale, kRotation, kAlpha, kVisible, kWidth, kHeight, kName, kTarget,
  kParent, kUrl, kHighQuality, kFocusRect, kSoundBufTime, kQuality, kXMouse, kYMouse, kClipOnly, kAntiAliasType, kGridFitType, kSharpness, kThickness, kStyleSheet, kFilters,
};

constexpr std::pair<const char*, int> kFieldProps[] = {
    {"text", kText}, {"htmlText", kHtmlText}, {"html", kHtml}, {"variable", kVariable},
    {"autoSize", kAutoSize}, {"textColor", kTextColor}, {"border", kBorder},
    {"borderColor", kBorderColor}, {"background", kBackground},
    {"backgroundColor", kBackgroundColor}, {"multiline", kMultiline}, {"wordWrap", kWordWrap},
    {"password", kPassword}, {"selectable", kSelectable}, {"embedFonts", kEmbedFonts},
    {"condenseWhite", kCondenseWhite}, {"type", kType}, {"maxChars", kMaxChars},
    {"restrict", kRestrict}, {"length", kLength}, {"scroll", kScroll},
    {"maxscroll", kMaxScroll}, {"bottomScroll", kBottomScroll}, {"hscroll", kHScroll},
    {"maxhscroll", kMaxHScroll}, {"tabIndex", kTabIndex},
    {"mouseWheelEnabled", kMouseWheelEnabled}, {"textWidth", kTextWidth},
    {"textHeight", kTextHeight}, {"_x", kX}, {"_y", kY}, {"_xscale", kXScale},
    {"_yscale", kYScale}, {"_rotation", kRotation}, {"_alpha", kAlpha}, {"_visible", kVisible},
    {"_width", kWidth}, {"_height", kHeight}, {"_name", kName}, {"_target", kTarget},
    {"_parent", kParent}, {"_url", kUrl}, {"_highquality", kHighQuality}, {"_focusrect", kFocusRect},
    {"_soundbuftime", kSoundBufTime}, {"_quality", kQuality}, {"_xmouse", kXMouse}, {"_ymouse", kYMouse},
    // A clip's timeline properties: a field has none, and keeps nothing set under their names.
    {"_currentframe", kClipOnly}, {"_totalframes", kClipOnly}, {"_framesloaded", kClipOnly},
    {"_droptarget", kClipOnly}, {"antiAliasType", kAntiAliasType}, {"gridFitType", kGridFitType},
    {"sharpness", kSharpness}, {"thickness", kThickness}, {"styleSheet", kStyleSheet}, {"filters", kFilters},
};

// Built-in names are matched without case up to Flash 6, exactly from Flash 7 on; those
// starting with "_" never care about case.
int FieldPropIndex(const std::string& name, int version) {
  for (const auto& [n, i] : kFieldProps)
    if ((version < 7 || n[0] == '_') ? EqualNoCase(name, n) : name == n) return i == kFilters && version < 8 ? -1 : i;
  return -1;
}

constexpr const char* kAutoSizeNames[] = {"none", "left", "center", "right"};
constexpr const char* kAlignNames[] = {"left", "right", "center", "justify"};
constexpr const char* kGridFitNames[] = {"none", "pixel", "subpixel"};

// The members of a TextFormat, in the order its constructor takes them first.
constexpr const char* kFormatMembers[] = {
    "font", "size", "color", "bold", "italic", "underline", "url", "target", "align",
    "leftMargin", "rightMargin", "indent", "leading", "blockIndent", "bullet", "kerning",
    "letterSpacing", "tabStops", "display"};
// The members the constructor and the text's formats deal in: all but display.
constexpr size_t kFormatValues = std::size(kFormatMembers) - 1;
constexpr size_t kFormatCtorArgs = 13;
constexpr size_t kMaxFontName = 64;

// A field keeps its scales (in percent, so that they read back as set) and its turn as a
// script set them; they are taken from the matrix only until a script sets one.
void CacheFieldScale(TSwfInstance& o) {
  if (o.HasScale) return;
  const TSwfMatrix& m = o.Matrix;
  o.XScale = std::hypot(m.A, m.B) * 100;
  o.YScale = std::hypot(m.C, m.D) * 100;
  const double rx = std::atan2(m.B, m.A), ry = std::atan2(-m.C, m.D);
  o.Rotation = rx * 180 / M_PI;
  o.Skew = ry - rx;
  o.HasScale = true;
}

void ApplyFieldScale(TSwfInstance& o) {
  if (!std::isfinite(o.Rotation)) return;
  const double xs = std::clamp(o.XScale / 100, -1e4, 1e4), ys = std::clamp(o.YScale / 100, -1e4, 1e4);
  const double rx = o.Rotation * M_PI / 180, ry = rx + o.Skew;
  o.Matrix.A = xs * std::cos(rx);
  o.Matrix.B = xs * std::sin(rx);
  o.Matrix.C = -ys * std::sin(ry);
  o.Matrix.D = ys * std::cos(ry);
}

// The lines of text in a system face, wrapped in room twips wide when wrap asks, and the widest
// line's width (twips).
int32_t DeviceLines(const TSwfDeviceFace& face, double spacing, const std::vector<uint32_t>& chars, bool wrap,
                    double room, bool v8, double& widest) {
  // A system face advances whole pixels a character, its advance cut to twips and rounded up.
  std::map<uint32_t, double> advances;
  auto advance = [&](uint32_t code) {
    auto it = advances.find(code);
    if (it == advances.end())
      it = advances.emplace(code, std::ceil(std::trunc(SwfDeviceAdvance(face, code)) / 20) * 20 + spacing).first;
    return it->second;
  };
  // Widths of the text's starts, so that any part's is a difference.
  std::vector<double> before(chars.size() + 1, 0);
  for (size_t i = 0; i < chars.size(); ++i) before[i + 1] = before[i] + advance(chars[i]);
  auto span = [&](size_t from, size_t to) { return before[to] - before[from]; };
  // Flash 8 keeps a line inside the gutter; earlier films let it reach it.
  auto fits = [&](double w) { return v8 ? w < room : w <= room; };
  int32_t lines = 0;
  widest = 0;
  auto line = [&](double w) {
    ++lines;
    widest = std::max(widest, w);
  };
  size_t start = 0;
  while (start <= chars.size() && lines < kMaxFieldLines) {
    size_t end = start;
    while (end < chars.size() && chars[end] != '\r' && chars[end] != '\n') ++end;
    const int32_t linesBefore = lines;
    if (!wrap) {
      line(span(start, end));
    } else {
      // Words go on a line while they fit; one too long for a line of its own is broken between
      // characters: anywhere from Flash 8, before only where two characters or more fit.
      double lw = 0;
      bool has = false;
      const double space = advance(' ');
      for (size_t w = start; w <= end && lines < kMaxFieldLines;) {
        size_t we = w;
        while (we < end && chars[we] != ' ') ++we;
        double ww = span(w, we);
        if (has && fits(lw + space + ww)) {
          lw += space + ww;
        } else if (!has && fits(ww)) {
          lw = ww;
          has = true;
        } else {
          if (has) line(lw);
          size_t i = w;
          while (i < we && !fits(span(i, we)) && lines < kMaxFieldLines) {
            size_t k = 0;
            double kw = 0;
            while (i + k < we && fits(kw + advance(chars[i + k]))) kw += advance(chars[i + k++]);
            if (v8 && k == 0) kw = advance(chars[i + k++]);
            if (k < (v8 ? 1u : 2u)) break;
            line(kw);
            i += k;
          }
          lw = span(i, we);
          has = i < we;
        }
        w = we + 1;
      }
      // An empty paragraph is a line too.
      if (has || lines == linesBefore) line(lw);
    }
    if (end < chars.size() && chars[end] == '\r' && end + 1 < chars.size() && chars[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return std::max<int32_t>(1, lines);
}

}  // namespace

// ---- Objects of fields

bool TSwfMachine::FieldOfOldFilm(const TSwfField& field) {
  return field.Parent && p_.FilmOf(*field.Parent).Version < 6;
}

TSwfObject* TSwfMachine::FieldObject(TSwfField& field) {
  if (field.Object && field.Object->Kind == TSwfObject::Field) return field.Object;
  // A field of a film made before TextField objects is no TextField: a plain object seen as a
  // clip, which gives TextField.prototype nothing.
  const bool old = FieldOfOldFilm(field);
  TSwfObject* o = New(TSwfObject::Field, old ? objectProto_ : fieldProto_);
  if (o == spare_) return o;
  o->FieldRef = field.weak_from_this();
  field.Object = o;
  if (!fieldProtoFilled_ && !old) {
    // The first field made puts the properties on the prototype.
    fieldProtoFilled_ = true;
    Install(fieldProto_, TFieldLib::Properties());
  }
  // A field hears its own events first, as a listener of itself.
  o->Props[Key("_listeners")] = {Obj(NewArray({Obj(o)})), kMemberHidden};
  return o;
}

TSwfField* TSwfMachine::FieldOf(const TSwfValue& v) {
  if (v.T != TSwfValue::Object || !v.O || v.O->Kind != TSwfObject::Field) return nullptr;
  TSwfField* f = v.O->FieldRef.lock().get();
  return f && f->Owner ? f : nullptr;
}

void TSwfMachine::FieldChanged(TSwfField& field) {
  if (!field.Owner || !p_.Halted().empty()) return;
  TSwfObject* o = FieldObject(field);
  Broadcast(o, "onChanged", {Obj(o)});
}

TSwfValue TSwfMachine::FieldGet(TSwfField& f, const std::string& name, bool& found) {
  const int prop = FieldPropIndex(name, p_.Version());
  found = prop >= 0;
  if (!found) return TSwfValue{};
  const TSwfEditText& d = f.Def;
  const TSwfMatrix m = f.Owner ? f.Owner->Matrix : TSwfMatrix{};
  switch (prop) {
    case kText: return Str(p_.FieldText(f));
    case kHtmlText: {
      if (f.Styled) return Str(StyledHtml(f));
      if (auto rich = p_.FieldRich(f)) return Str(rich == f.Rich ? d.Text : SwfWriteHtml(*rich));
      // A field that was HTML keeps its formats written out; one never HTML, its plain text.
      const std::string text = p_.FieldText(f);
      return Str(f.Rich && f.Rich->Plain() == text ? SwfWriteHtml(*f.Rich) : text);
    }
    case kHtml: return Bool(d.Html);
    case kVariable: return d.Variable.empty() ? NullValue() : Str(d.Variable);
    case kAutoSize: return Str(kAutoSizeNames[f.AutoSize & 3]);
    case kTextColor: return Num(d.Colour >> 8);
    case kBorder: return Bool(d.Border);
    case kBorderColor: return Num(f.BorderColour);
    case kBackground: return Bool(f.Background);
    case kBackgroundColor: return Num(f.BackgroundColour);
    case kMultiline: return Bool(d.Multiline);
    case kWordWrap: return Bool(d.WordWrap);
    case kPassword: return Bool(d.Password);
    case kSelectable: return Bool(!d.NoSelect);
    case kEmbedFonts: return Bool(d.UseOutlines);
    case kCondenseWhite: return Bool(f.CondenseWhite);
    case kType: return Str(d.ReadOnly ? "dynamic" : "input");
    case kMaxChars: return f.MaxChars ? Num(f.MaxChars) : NullValue();
    case kRestrict: return f.HasRestrict ? Str(f.Restrict) : NullValue();
    case kLength: return Num(p_.FieldLength(f));
    case kScroll: return Num(std::min(f.Scroll, MaxScroll(f)));
    case kHScroll: return Num(f.HScroll);
    case kMaxHScroll: return Num(0);
    case kMaxScroll: return Num(MaxScroll(f));
    case kBottomScroll: return Num(BottomScroll(f));
    case kTabIndex: return f.HasTabIndex ? Num(f.TabIndex) : TSwfValue{};
    case kMouseWheelEnabled: return Bool(f.MouseWheel);
    case kTextWidth:
    case kTextHeight: {
      // Whole pixels, cut.
      const TSwfTextLayout layout = p_.FieldLayout(f);
      const double twips = prop == kTextWidth ? layout.Width : layout.Height;
      return Num(std::floor(std::max(0.0, twips) / 20 + 1e-9));
    }
    // A field stands where its box starts.
    case kX: return Num((m.Tx + d.Bounds.XMin) / 20);
    case kY: return Num((m.Ty + d.Bounds.YMin) / 20);
    case kXScale:
    case kYScale:
    case kRotation: {
      if (!f.Owner) return Num(prop == kRotation ? 0 : 100);
      CacheFieldScale(*f.Owner);
      const TSwfInstance& o = *f.Owner;
      return Num(prop == kXScale ? o.XScale : prop == kYScale ? o.YScale : o.Rotation);
    }
    case kAlpha: return Num(f.Owner ? f.Owner->Cxform.Mult[3] / 2.56 : 100);
    case kVisible: return Bool(!f.Owner || f.Owner->Visible);
    case kWidth:
    case kHeight: {
      // The box as its parent sees it (turned boxes take more room): each corner is placed on
      // whole twips, then the extent between them taken.
      const TSwfRect& b = d.Bounds;
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      for (const double x : {double(b.XMin), double(b.XMax)})
        for (const double y : {double(b.YMin), double(b.YMax)}) {
          const double v = std::round(prop == kWidth ? m.A * x + m.C * y : m.B * x + m.D * y);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      return Num((hi - lo) / 20);
    }
    case kName: return Str(f.Owner ? f.Owner->Name : std::string());
    case kTarget:
      return Str(f.Parent && f.Owner ? (f.Parent == p_.Root().get() ? "" : p_.TargetPath(f.Parent)) + "/" + f.Owner->Name
                                     : std::string());
    case kParent: {
      // A _parent a script set stands in for the field's clip.
      if (f.Object && f.Object->Kind == TSwfObject::Field)
        if (auto it = f.Object->Props.find(Key("_parent")); it != f.Object->Props.end()) return it->second.V;
      return f.Parent ? Obj(ClipObject(*f.Parent)) : TSwfValue{};
    }
    // The film's URL and the player's settings, as the field's clip reads them.
    case kUrl: return f.Parent ? p_.GetProperty(f.Parent, 15) : TSwfValue{};
    case kHighQuality: return f.Parent ? p_.GetProperty(f.Parent, 16) : TSwfValue{};
    case kSoundBufTime: return f.Parent ? p_.GetProperty(f.Parent, 18) : TSwfValue{};
    case kQuality: return f.Parent ? p_.GetProperty(f.Parent, 19) : TSwfValue{};
    case kFocusRect: return NullValue();
    case kXMouse:
    case kYMouse: {
      // The pointer in the field's own space, in whole pixels.
      if (!f.Parent || !f.Owner) return Num(0);
      TSwfMatrix inv;
      if (!(p_.View() * p_.StageMatrix(*f.Parent) * f.Owner->Matrix).Invert(inv)) return Num(0);
      double x, y;
      inv.Apply(p_.MouseX(), p_.MouseY(), x, y);
      return Num(std::round((prop == kXMouse ? x : y) / 20));
    }
    case kClipOnly: return TSwfValue{};
    case kAntiAliasType: return Str(f.AdvancedAntiAlias ? "advanced" : "normal");
    case kGridFitType: return Str(kGridFitNames[f.GridFit % 3]);
    case kSharpness: return Num(f.Sharpness);
    case kThickness: return Num(f.Thickness);
    case kStyleSheet: return f.Styled && f.Object ? f.Object->Prim : TSwfValue{};
    case kFilters: return InstanceFilters(f.Owner);
    default: return TSwfValue{};
  }
}

bool TSwfMachine::FieldSet(TSwfField& f, const std::string& name, const TSwfValue& value) {
  const int prop = FieldPropIndex(name, p_.Version());
  if (prop < 0) return false;
  TSwfEditText& d = f.Def;
  const bool on = ToBool(value);
  auto colour = [&] { return static_cast<uint32_t>(ToInt32(value)) & 0xFFFFFF; };
  p_.Touch();
  switch (prop) {
    case kText:
    case kHtmlText:
      if (f.Styled) {
        SetStyledText(f, ToString(value));
      } else {
        f.HasSource = false;
        p_.SetFieldText(f, ToString(value), prop == kHtmlText && d.Html);
      }
      break;
    case kFilters: SetInstanceFilters(f.Owner, value); break;
    case kStyleSheet: {
      // Any object but a clip; the rest takes the sheet away.
      const bool sheet = value.T == TSwfValue::Object && value.O && value.O->Kind != TSwfObject::Clip &&
                         value.O->Kind != TSwfObject::Field && value.O->Kind != TSwfObject::Button;
      TSwfObject* o = FieldObject(f);
      if (o == spare_) break;
      o->Prim = sheet ? value : TSwfValue{};
      f.Styled = sheet;
      break;
    }
    case kHtml:
      if (on != d.Html) {
        const std::string text = p_.FieldText(f);
        // Plain again, the field's paragraphs start at the left.
        if (!on) d.Align = 0;
        d.Html = on;
        d.Text = text;
        if (on) {
          f.Rich.reset();
          p_.SetFieldText(f, text, false);
        }
      }
      break;
    case kVariable: {
      const bool none = value.T == TSwfValue::Undefined || value.T == TSwfValue::Null;
      d.Variable = none ? std::string() : ToString(value);
      if (d.Variable.size() > TSwfFilm::kMaxString) d.Variable.clear();
      // A member of an object the path reaches is read once, now: only clips' variables are
      // followed as they change.
      std::string var;
      if (!d.Variable.empty() && f.Parent && !p_.ResolvePathVar(f.Parent, d.Variable, var)) {
        const TSwfValue v = Read(*f.Parent, d.Variable);
        if (v.T != TSwfValue::Undefined && f.Owner) p_.SetFieldText(f, ToString(v), d.Html);
      }
      break;
    }
    case kAutoSize:
      if (value.T == TSwfValue::Boolean) {
        f.AutoSize = on ? 1 : 0;
      } else {
        const std::string s = Lower(ToString(value));
        f.AutoSize = 0;
        for (uint8_t i = 0; i < 4; ++i)
          if (s == kAutoSizeNames[i]) f.AutoSize = i;
      }
      break;
    case kTextColor: d.Colour = (colour() << 8) | 0xFF; break;
    case kBorder: d.Border = on; break;
    case kBorderColor: f.BorderColour = colour(); break;
    case kBackground: f.Background = on; break;
    case kBackgroundColor: f.BackgroundColour = colour(); break;
    case kMultiline: d.Multiline = on; break;
    case kWordWrap: d.WordWrap = on; break;
    case kPassword: d.Password = on; break;
    case kSelectable: d.NoSelect = !on; break;
    case kEmbedFonts: d.UseOutlines = on; break;
    case kCondenseWhite: f.CondenseWhite = on; break;
    case kType: {
      // Named in any case.
      const std::string s = Lower(ToString(value));
      if (s == "input") d.ReadOnly = false;
      if (s == "dynamic") d.ReadOnly = true;
      break;
    }
    case kMaxChars: f.MaxChars = ToInt32(value); break;
    case kRestrict:
      f.HasRestrict = value.T != TSwfValue::Undefined && value.T != TSwfValue::Null;
      f.Restrict = f.HasRestrict ? ToString(value) : std::string();
      if (f.Restrict.size() > TSwfFilm::kMaxString) f.Restrict.resize(TSwfFilm::kMaxString);
      break;
    case kScroll: {
      // Flash counts lines from 0 inside, in 32 bits that wrap: the lowest number is past the end.
      const int32_t line = static_cast<int32_t>(static_cast<uint32_t>(ToInt32(value)) - 1u);
      f.Scroll = std::clamp(line, 0, MaxScroll(f) - 1) + 1;
      break;
    }
    case kHScroll: f.HScroll = 0; break;  // the text never runs wider than the box
    case kAntiAliasType: {
      const std::string s = ToString(value);
      if (s == "normal" || s == "advanced") f.AdvancedAntiAlias = s == "advanced";
      break;
    }
    case kGridFitType: {
      const std::string s = ToString(value);
      for (uint8_t i = 0; i < 3; ++i)
        if (s == kGridFitNames[i]) f.GridFit = i;
      break;
    }
    case kSharpness:
    case kThickness: {
      const double v = ToNumber(value);
      if (std::isfinite(v)) (prop == kSharpness ? f.Sharpness : f.Thickness) = v;
      break;
    }
    case kTabIndex:
      // A field keeps its index unsigned (the tab order compares it signed).
      f.HasTabIndex = value.T != TSwfValue::Undefined;
      f.TabIndex = static_cast<uint32_t>(ToInt32(value));
      break;
    case kMouseWheelEnabled: f.MouseWheel = on; break;
    default:
      // The rest it shares with clips, or read-only.
      FieldSetPlaced(f, prop, value);
      break;
  }
  if (prop == kAutoSize || prop == kWordWrap || prop == kMultiline || prop == kHtml ||
      prop == kPassword || prop == kVariable || prop == kWidth || prop == kHeight || prop == kEmbedFonts)
    p_.AutoSizeField(f);
  return true;
}

// What a field shares with clips: where it is placed and shown, its name and parent, and the
// player's settings, which are the same whichever clip or field sets them.
void TSwfMachine::FieldSetPlaced(TSwfField& f, int prop, const TSwfValue& value) {
  TSwfEditText& d = f.Def;
  auto twips = [&](double v) {
    return static_cast<int32_t>(std::isfinite(v) ? std::clamp(std::round(v * 20), -1e8, 1e8) : 0);
  };
  // Looked for when it is set, after the value's conversion, which may remove the field.
  auto place = [&]() -> TSwfMatrix* { return f.Owner ? &f.Owner->Matrix : nullptr; };
  switch (prop) {
    case kX:
    case kY: {
      const double v = ToNumber(value);
      if (TSwfMatrix* m = place(); m && std::isfinite(v)) {
        if (prop == kX) m->Tx = twips(v) - d.Bounds.XMin;
        else m->Ty = twips(v) - d.Bounds.YMin;
      }
      break;
    }
    case kXScale:
    case kYScale: {
      const double v = ToNumber(value);
      if (!f.Owner || !std::isfinite(v)) break;
      CacheFieldScale(*f.Owner);
      (prop == kXScale ? f.Owner->XScale : f.Owner->YScale) = v;
      ApplyFieldScale(*f.Owner);
      break;
    }
    case kRotation: {
      const double deg = ToNumber(value);
      if (!f.Owner || !std::isfinite(deg)) break;
      CacheFieldScale(*f.Owner);
      // Read back within -180..180.
      double r = std::fmod(deg, 360.0);
      if (r > 180) r -= 360;
      if (r < -180) r += 360;
      f.Owner->Rotation = r;
      ApplyFieldScale(*f.Owner);
      break;
    }
    case kAlpha: {
      const double v = ToNumber(value);
      if (f.Owner && std::isfinite(v)) f.Owner->Cxform.Mult[3] = static_cast<int32_t>(std::clamp(v * 2.56, -1e6, 1e6));
      break;
    }
    case kVisible: {
      // Only a holder of the focus that goes from shown to hidden loses it.
      const bool was = f.Owner && f.Owner->Visible;
      if (f.Owner) f.Owner->Visible = ToBool(value);
      if (was) DropHiddenFocus();
      break;
    }
    case kWidth:
    case kHeight: {
      // A field's size changes its box, not its scale.
      const double v = ToNumber(value);
      if (!std::isfinite(v) || v < 0) break;
      if (prop == kWidth) d.Bounds.XMax = d.Bounds.XMin + twips(v);
      else d.Bounds.YMax = d.Bounds.YMin + twips(v);
      break;
    }
    case kParent: {
      TSwfObject* o = FieldObject(f);
      if (o != spare_) o->Props[Key("_parent")] = {value, kMemberHidden};
      break;
    }
    case kName:
      if (f.Owner) {
        std::string text = ToString(value);
        if (f.Owner) f.Owner->Name = std::move(text);
      }
      break;
    case kHighQuality:
      if (f.Parent) p_.SetProperty(f.Parent, 16, value);
      break;
    case kSoundBufTime:
      if (f.Parent) p_.SetProperty(f.Parent, 18, value);
      break;
    case kQuality:
      if (f.Parent) p_.SetProperty(f.Parent, 19, value);
      break;
    default:
      break;  // read-only
  }
}

// The field's lines (their heights with leading), and the room its box gives them: the last
// line shown needs no room for its leading.
void TSwfMachine::ScrollLines(TSwfField& f, std::vector<double>& heights, double& room) {
  const TSwfEditText& d = f.Def;
  heights = p_.FieldLayout(f).LineHeights;
  if (heights.empty()) heights.push_back(d.Height);
  room = d.Bounds.YMax - d.Bounds.YMin - 80 + std::max<int16_t>(d.Leading, 0);
}

int32_t TSwfMachine::MaxScroll(TSwfField& f) {
  std::vector<double> heights;
  double room = 0;
  ScrollLines(f, heights, room);
  // The first line from which the rest fit, one line at least.
  size_t first = heights.size() - 1;
  double sum = heights.back();
  while (first > 0 && sum + heights[first - 1] <= room + 1e-6) sum += heights[--first];
  return static_cast<int32_t>(first) + 1;
}

int32_t TSwfMachine::BottomScroll(TSwfField& f) {
  std::vector<double> heights;
  double room = 0;
  ScrollLines(f, heights, room);
  const size_t first = static_cast<size_t>(std::clamp(std::min(f.Scroll, MaxScroll(f)), 1, static_cast<int32_t>(heights.size())) - 1);
  size_t last = first;
  double sum = heights[first];
  while (last + 1 < heights.size() && sum + heights[last + 1] <= room + 1e-6) sum += heights[++last];
  return static_cast<int32_t>(last) + 1;
}

// ---- TextFormat

TSwfValue TSwfMachine::FormatOf(TSwfField& f) {
  TSwfObject* o = New(TSwfObject::Plain, formatProto_);
  o->Native = TFieldLib::FormatTag();
  const TSwfEditText& d = f.Def;
  auto set = [&](const char* name, TSwfValue v) { o->Props[Key(name)] = {std::move(v), 0}; };
  set("font", Str(f.Font));
  set("size", Num(std::round(d.Height / 20.0)));
  set("color", Num(d.Colour >> 8));
  set("bold", Bool(f.Bold));
  set("italic", Bool(f.Italic));
  set("underline", Bool(f.Underline));
  set("url", Str(f.Url));
  set("target", Str(f.Target));
  set("align", Str(kAlignNames[d.Align & 3]));
  set("leftMargin", Num(std::round(d.LeftMargin / 20.0)));
  set("rightMargin", Num(std::round(d.RightMargin / 20.0)));
  set("indent", Num(std::round(d.Indent / 20.0)));
  set("leading", Num(std::round(d.Leading / 20.0)));
  set("blockIndent", Num(f.BlockIndent));
  set("bullet", Bool(f.Bullet));
  set("kerning", Bool(f.Kerning));
  set("letterSpacing", Num(f.LetterSpacing));
  set("tabStops", Obj(NewArray({})));
  set("display", Str("block"));
  return Obj(o);
}

void TSwfMachine::ApplyFormat(TSwfField& f, TSwfObject* format) {
  if (!format) return;
  TSwfEditText& d = f.Def;
  auto has = [&](const char* name, TSwfValue& v) {
    v = Get(Obj(format), name);
    return v.T != TSwfValue::Undefined && v.T != TSwfValue::Null;
  };
  auto twips = [&](const TSwfValue& v, double lo, double hi) {
    return std::clamp(std::round(ClampNum(ToNumber(v), 0, 1e6) * 20), lo, hi);
  };
  TSwfValue v;
  if (has("font", v)) {
    f.Font = ToString(v).substr(0, kMaxFontName);
    // The film's own font of that name when it has one; the system's face otherwise.
    d.FontId = 0;
    for (const auto& [id, ch] : p_.Movie().Characters)
      if (ch.Kind == TSwfCharacter::Font && ch.FontData && !ch.FontData->Glyphs.empty() &&
          EqualNoCase(ch.FontData->Name, f.Font) && (!d.FontId || (ch.FontData->Bold == f.Bold && ch.FontData->Italic == f.Italic)))
        d.FontId = id;
    d.HasFont = true;
  }
  if (has("size", v)) {
    d.Height = static_cast<uint16_t>(twips(v, 0, 65535));
    d.HasFont = true;
  }
  if (has("color", v)) d.Colour = ((static_cast<uint32_t>(ToInt32(v)) & 0xFFFFFF) << 8) | 0xFF;
  if (has("bold", v)) f.Bold = ToBool(v);
  if (has("italic", v)) f.Italic = ToBool(v);
  if (has("underline", v)) f.Underline = ToBool(v);
  if (has("url", v)) f.Url = ToString(v).substr(0, TSwfFilm::kMaxString);
  if (has("target", v)) f.Target = ToString(v).substr(0, TSwfFilm::kMaxString);
  if (has("align", v)) {
    const std::string s = Lower(ToString(v));
    for (uint8_t i = 0; i < 4; ++i)
      if (s == kAlignNames[i]) d.Align = i;
  }
  if (has("leftMargin", v)) d.LeftMargin = static_cast<uint16_t>(twips(v, 0, 65535));
  if (has("rightMargin", v)) d.RightMargin = static_cast<uint16_t>(twips(v, 0, 65535));
  if (has("indent", v)) {
    const double n = ToNumber(v);
    d.Indent = std::isnan(n) ? 0 : static_cast<int32_t>(std::round(std::clamp(n, -1e6, 1e6) * 20));
  }
  if (has("leading", v)) d.Leading = static_cast<int16_t>(twips(v, 0, 32767));
  if (has("blockIndent", v)) f.BlockIndent = ClampInt(ToNumber(v));
  if (has("bullet", v)) f.Bullet = ToBool(v);
  if (has("kerning", v)) f.Kerning = ToBool(v);
  if (has("letterSpacing", v)) f.LetterSpacing = ClampInt(ToNumber(v));
  p_.AutoSizeField(f);
  p_.Touch();
}

// ---- Formats over ranges of an HTML field's text

namespace {

// The range getTextFormat and setTextFormat take before the format: none for all of it, one
// index for that character, or a start and an end; in UTF-16 units from version 6, given back
// as characters of the text (a unit inside a character past U+FFFF takes the character).
bool UnitRange(size_t args, const std::function<double(size_t)>& num, size_t n, size_t& a, size_t& b);

bool Range(size_t args, const std::function<double(size_t)>& num, const std::vector<uint32_t>& chars, bool units,
           size_t& a, size_t& b) {
  bool wide = false;
  if (units)
    for (uint32_t ch : chars) wide = wide || ch >= 0x10000;
  if (!wide) return UnitRange(args, num, chars.size(), a, b);
  if (!UnitRange(args, num, SwfCharsToUnits(chars, chars.size()), a, b)) return false;
  const size_t last = b;
  a = SwfUnitsToChars(chars, a);
  b = SwfUnitsToChars(chars, b);
  if (SwfCharsToUnits(chars, b) < last) ++b;
  return a < b;
}

bool UnitRange(size_t args, const std::function<double(size_t)>& num, size_t n, size_t& a, size_t& b) {
  if (args == 0) {
    a = 0;
    b = n;
    return true;
  }
  const double x = num(0);
  if (args == 1) {
    if (!(x >= 0) || x >= static_cast<double>(n)) return false;
    a = static_cast<size_t>(x);
    b = a + 1;
    return true;
  }
  const double y = num(1);
  a = static_cast<size_t>(std::clamp(std::isnan(x) ? 0.0 : std::trunc(x), 0.0, static_cast<double>(n)));
  b = static_cast<size_t>(std::clamp(std::isnan(y) ? 0.0 : std::trunc(y), 0.0, static_cast<double>(n)));
  return a < b;
}

}  // namespace

TSwfValue TSwfMachine::RichFormatOf(TSwfField& f, TCall& c) {
  // The range is read before the text: its conversions may change it.
  double nums[2] = {0, 0};
  const size_t given = std::min<size_t>(c.Args.size(), 2);
  for (size_t i = 0; i < given; ++i) nums[i] = ToNumber(c.Arg(i));
  auto rich = p_.FieldRich(f);
  TSwfValue out = FormatOf(f);
  if (!rich || rich->Chars.empty() || out.T != TSwfValue::Object) return out;
  size_t a = 0, b = 0;
  if (!Range(given, [&](size_t i) { return nums[i]; }, rich->Chars, Version() >= 6, a, b))
    return out;
  if (!Work(0, b - a)) return out;
  const TSwfRichText& r = *rich;
  const TSwfCharFormat& first = r.Formats[r.FormatOf[a]];
  const TSwfParaFormat& para = r.Paragraphs[r.ParagraphAt(a)];
  bool same[11];
  std::fill(std::begin(same), std::end(same), true);
  for (size_t i = a + 1; i < b; ++i) {
    const TSwfCharFormat& x = r.Formats[r.FormatOf[i]];
    same[0] = same[0] && x.Font == first.Font;
    same[1] = same[1] && x.Size == first.Size;
    same[2] = same[2] && x.Colour == first.Colour;
    same[3] = same[3] && x.Bold == first.Bold;
    same[4] = same[4] && x.Italic == first.Italic;
    same[5] = same[5] && x.Underline == first.Underline;
    same[6] = same[6] && x.Url == first.Url;
    same[7] = same[7] && x.Target == first.Target;
    same[8] = same[8] && x.Kerning == first.Kerning;
    same[9] = same[9] && x.LetterSpacing == first.LetterSpacing;
  }
  bool paraSame[8];
  std::fill(std::begin(paraSame), std::end(paraSame), true);
  for (size_t p = r.ParagraphAt(a) + 1; p <= r.ParagraphAt(b - 1) && p < r.Paragraphs.size(); ++p) {
    const TSwfParaFormat& x = r.Paragraphs[p];
    paraSame[0] = paraSame[0] && x.Align == para.Align;
    paraSame[1] = paraSame[1] && x.LeftMargin == para.LeftMargin;
    paraSame[2] = paraSame[2] && x.RightMargin == para.RightMargin;
    paraSame[3] = paraSame[3] && x.Indent == para.Indent;
    paraSame[4] = paraSame[4] && x.Leading == para.Leading;
    paraSame[5] = paraSame[5] && x.BlockIndent == para.BlockIndent;
    paraSame[6] = paraSame[6] && x.Bullet == para.Bullet;
    paraSame[7] = paraSame[7] && x.TabStops == para.TabStops;
  }
  TSwfObject* o = out.O;
  // What differs over the range reads as null.
  auto set = [&](const char* name, bool known, TSwfValue v) { o->Props[Key(name)] = {known ? std::move(v) : NullValue(), 0}; };
  set("font", same[0], Str(first.Font));
  set("size", same[1], Num(first.Size));
  set("color", same[2], Num(first.Colour));
  set("bold", same[3], Bool(first.Bold));
  set("italic", same[4], Bool(first.Italic));
  set("underline", same[5], Bool(first.Underline));
  set("url", same[6], Str(first.Url));
  set("target", same[7], Str(first.Target));
  set("kerning", same[8], Bool(first.Kerning));
  set("letterSpacing", same[9], Num(first.LetterSpacing));
  set("align", paraSame[0], Str(kAlignNames[para.Align & 3]));
  set("leftMargin", paraSame[1], Num(para.LeftMargin));
  set("rightMargin", paraSame[2], Num(para.RightMargin));
  set("indent", paraSame[3], Num(para.Indent));
  set("leading", paraSame[4], Num(para.Leading));
  set("blockIndent", paraSame[5], Num(para.BlockIndent));
  set("bullet", paraSame[6], Bool(para.Bullet));
  std::vector<TSwfValue> stops;
  for (double t : para.TabStops) stops.push_back(Num(t));
  set("tabStops", paraSame[7], Obj(NewArray(stops)));
  return out;
}

void TSwfMachine::SetRichFormat(TSwfField& f, TCall& c) {
  // The format is the last argument, after the range it applies to.
  size_t at = c.Args.size();
  while (at > 0 && c.Args[at - 1].T != TSwfValue::Object) --at;
  if (at == 0) return;
  TSwfObject* format = c.Args[at - 1].O;
  // The range is read before the text: its conversions may change it.
  double nums[2] = {0, 0};
  const size_t given = std::min<size_t>(at - 1, 2);
  for (size_t i = 0; i < given; ++i) nums[i] = ToNumber(c.Arg(i));
  auto rich = p_.FieldRich(f);
  if (!rich) return;
  TSwfRichText r = *rich;
  size_t a = 0, b = 0;
  if (!Range(given, [&](size_t i) { return nums[i]; }, r.Chars, Version() >= 6, a, b)) return;
  if (!Work(0, b - a)) return;
  auto has = [&](const char* name, TSwfValue& v) {
    v = Get(Obj(format), name);
    return v.T != TSwfValue::Undefined && v.T != TSwfValue::Null;
  };
  TSwfValue v;
  for (size_t i = a; i < b; ++i) {
    TSwfCharFormat x = r.Formats[r.FormatOf[i]];
    if (has("font", v)) x.Font = ToString(v).substr(0, kMaxFontName);
    if (has("size", v)) x.Size = ClampNum(ToNumber(v), 0, 10000);
    if (has("color", v)) x.Colour = static_cast<uint32_t>(ToInt32(v)) & 0xFFFFFF;
    if (has("bold", v)) x.Bold = ToBool(v);
    if (has("italic", v)) x.Italic = ToBool(v);
    if (has("underline", v)) x.Underline = ToBool(v);
    if (has("url", v)) x.Url = ToString(v).substr(0, TSwfFilm::kMaxString);
    if (has("target", v)) x.Target = ToString(v).substr(0, TSwfFilm::kMaxString);
    if (has("kerning", v)) x.Kerning = ToBool(v);
    if (has("letterSpacing", v)) x.LetterSpacing = ClampNum(ToNumber(v), -1000, 1000);
    r.FormatOf[i] = r.AddFormat(x);
  }
  for (size_t p = r.ParagraphAt(a); p <= r.ParagraphAt(b - 1) && p < r.Paragraphs.size(); ++p) {
    TSwfParaFormat& x = r.Paragraphs[p];
    if (has("align", v)) {
      const std::string s = Lower(ToString(v));
      for (uint8_t i = 0; i < 4; ++i)
        if (s == kAlignNames[i]) x.Align = i;
    }
    if (has("leftMargin", v)) x.LeftMargin = ClampNum(ToNumber(v), 0, 1e5);
    if (has("rightMargin", v)) x.RightMargin = ClampNum(ToNumber(v), 0, 1e5);
    if (has("indent", v)) x.Indent = ClampNum(ToNumber(v), -1e5, 1e5);
    if (has("leading", v)) x.Leading = ClampNum(ToNumber(v), -1e5, 1e5);
    if (has("blockIndent", v)) x.BlockIndent = ClampNum(ToNumber(v), 0, 1e5);
    if (has("bullet", v)) x.Bullet = ToBool(v);
  }
  p_.SetFieldRich(f, std::move(r));
  p_.AutoSizeField(f);
  p_.Touch();
}

// ---- Focus

TSwfValue TSwfMachine::FocusValue() {
  if (auto f = p_.FocusField(); f && f->Owner) return Obj(FieldObject(*f));
  if (auto c = p_.FocusClip(); c && c->Owner) return Obj(ClipObject(*c));
  if (auto b = p_.FocusButton(); b && b->Object && ButtonOf(Obj(b->Object))) return Obj(b->Object);
  return NullValue();
}

void TSwfMachine::Focus(const std::shared_ptr<TSwfClip>& clip, const std::shared_ptr<TSwfField>& field,
                        const std::shared_ptr<TSwfButtonRef>& button) {
  const TSwfValue before = FocusValue();
  if (p_.FocusClip() == clip && p_.FocusField() == field && p_.FocusButton() == button) return;
  // A field losing the focus keeps no selection; text an input method was composing in it
  // counts as typed.
  std::shared_ptr<TSwfField> left = p_.FocusField();
  if (left == field) left.reset();
  if (left) left->SelBegin = left->SelEnd = 0;
  const bool composed = left && left->ImeAt >= 0;
  if (composed) left->ImeAt = -1;
  const auto clipBefore = p_.FocusClip();
  const auto buttonBefore = p_.FocusButton();
  p_.SetFocusClip(clip);
  p_.SetFocusField(field);
  p_.SetFocusButton(button);
  p_.FocusRoll(clipBefore, buttonBefore);
  if (field) {
    // The caret goes to the end of the text that gains the focus, all of it selected.
    field->SelBegin = 0;
    field->SelEnd = p_.FieldLength(*field);
  }
  if (composed && left->Owner) FieldChanged(*left);
  const TSwfValue after = FocusValue();
  auto call = [&](const TSwfValue& on, const char* name, const TSwfValue& arg) {
    if (on.T != TSwfValue::Object || !p_.Halted().empty()) return;
    const TSwfValue fn = Get(on, name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return;
    std::vector<TSwfValue> args = {arg};
    Call(fn, on, args, nullptr, p_.Root().get());
    thrown_ = false;
  };
  call(before, "onKillFocus", after);
  call(after, "onSetFocus", before);
  if (p_.Halted().empty()) Broadcast(selectionObject_, "onSetFocus", {before, after});
}

void TSwfMachine::FocusField(const std::shared_ptr<TSwfField>& field) { Focus(nullptr, field); }

// ---- TextField's properties and statics

namespace {
using TFieldLib = TSwfMachine::TFieldLib;
using TFormatLib = TSwfMachine::TFormatLib;
}

template <size_t I>
TSwfValue TSwfMachine::TFieldLib::Get(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  bool found = false;
  return f ? c.M.FieldGet(*f, kFieldProps[I].first, found) : TSwfValue{};
}

template <size_t I>
TSwfValue TSwfMachine::TFieldLib::Set(TCall& c) {
  if (TSwfField* f = c.M.FieldOf(c.Self)) c.M.FieldSet(*f, kFieldProps[I].first, c.Arg(0));
  return TSwfValue{};
}

namespace {

// A getter/setter pair for each property of kFieldProps not starting with "_", in its order.
template <size_t... I>
constexpr auto FieldPropertyRows(std::index_sequence<I...>) {
  return std::array<TSwfMember, sizeof...(I)>{
      AccessorRow(kFieldProps[I].first, {0, &TFieldLib::Get<I>}, {0, &TFieldLib::Set<I>}, kMemberHidden)...};
}
// The properties come first in kFieldProps, up to _x.
constexpr size_t kFieldPropertyCount = [] {
  size_t n = 0;
  while (kFieldProps[n].first[0] != '_') ++n;
  return n;
}();
constexpr auto kFieldProperties = FieldPropertyRows(std::make_index_sequence<kFieldPropertyCount>());

constexpr TSwfMember kFieldStatics[] = {
    MethodRow("getFontList", &TFieldLib::GetFontList),
};

}  // namespace

template <size_t I>
TSwfValue TSwfMachine::TFormatLib::Get(TCall& c) {
  // The value the format keeps, when it is one.
  TSwfObject* o = c.SelfObject();
  if (!o || o->Native != TFieldLib::FormatTag()) return TSwfValue{};
  auto it = o->Props.find(c.M.Key(kFormatMembers[I]));
  return it != o->Props.end() && !it->second.Virtual() ? it->second.V : TSwfValue{};
}

template <size_t I>
TSwfValue TSwfMachine::TFormatLib::Set(TCall& c) {
  if (TSwfObject* o = c.SelfObject()) c.M.FormatSet(o, kFormatMembers[I], c.Arg(0));
  return TSwfValue{};
}

namespace {

template <size_t... I>
constexpr auto FormatRows(std::index_sequence<I...>) {
  return std::array<TSwfMember, sizeof...(I)>{
      AccessorRow(kFormatMembers[I], {0, &TFormatLib::Get<I>}, {0, &TFormatLib::Set<I>}, kMemberHidden)...};
}
constexpr auto kFormatProto = FormatRows(std::make_index_sequence<std::size(kFormatMembers)>());

}  // namespace

std::span<const TSwfMember> TSwfMachine::TFormatLib::Proto() { return kFormatProto; }

std::span<const TSwfMember> TSwfMachine::TFieldLib::Properties() { return kFieldProperties; }
std::span<const TSwfMember> TSwfMachine::TFieldLib::Statics() { return kFieldStatics; }

TSwfValue TSwfMachine::TFieldLib::GetFontList(TCall& c) {
  // The fonts the player has of its own: the device fonts.
  return c.M.Obj(c.M.NewArray({c.M.Str("_sans"), c.M.Str("_serif"), c.M.Str("_typewriter")}));
}

bool TSwfMachine::FieldBuiltinName(const std::string& name) {
  if (FieldPropIndex(name, p_.Version()) >= 0) return true;
  return EqualNoCase(name, "_root") || EqualNoCase(name, "_global") ||
         (name.size() >= 6 && EqualNoCase(name.substr(0, 6), "_level"));
}

bool TSwfMachine::FieldSpecialName(TSwfField& f, const std::string& name, TSwfValue& out) {
  // Matched without case up to Flash 6, exactly from Flash 7 on.
  auto is = [&](const char* n) { return p_.Version() >= 7 ? name == n : EqualNoCase(name, n); };
  if (name.size() < 5 || name[0] != '_') return false;
  if (is("_root")) {
    if (!f.Parent) return false;
    out = Obj(ClipObject(*p_.RootOf(f.Parent)));
    return true;
  }
  if (Version() >= 6 && is("_global")) {
    out = Obj(global_);
    return true;
  }
  const bool level = name.size() > 6 && (p_.Version() >= 7 ? name.compare(0, 6, "_level") == 0
                                                           : EqualNoCase(name.substr(0, 6), "_level"));
  if (level) return LevelNamed(name, out) && out.T != TSwfValue::Undefined;
  return false;
}

// ---- Globals

namespace {

using TLib = TSwfMachine::TFieldLib;

// TextField.prototype and Selection in Flash's order; Selection's methods are family 600.
constexpr TSwfMember kFieldProto[] = {
    MethodRow("replaceSel", &TLib::ReplaceSel),
    MethodRow("getTextFormat", &TLib::GetTextFormat),
    MethodRow("setTextFormat", &TLib::SetTextFormat),
    MethodRow("removeTextField", &TLib::RemoveTextField),
    MethodRow("getNewTextFormat", &TLib::GetNewTextFormat),
    MethodRow("setNewTextFormat", &TLib::SetNewTextFormat),
    MethodRow("getDepth", &TLib::GetDepth),
    MethodRow("replaceText", &TLib::ReplaceText, kMemberHidden | kSince7),
    MethodRow("broadcastMessage", &TLib::BroadcastMessage),
    MethodRow("addListener", &TSwfMachine::TBroadcasterLib::ListAdd),
    MethodRow("removeListener", &TSwfMachine::TBroadcasterLib::ListRemove),
};
constexpr TSwfMember kSelection[] = {
    MethodRow("getBeginIndex", &TLib::GetBeginIndex, kMemberHiddenReadOnly, 600, 0),
    MethodRow("getEndIndex", &TLib::GetEndIndex, kMemberHiddenReadOnly, 600, 1),
    MethodRow("getCaretIndex", &TLib::GetCaretIndex, kMemberHiddenReadOnly, 600, 2),
    MethodRow("getFocus", &TLib::GetFocus, kMemberHiddenReadOnly, 600, 3),
    MethodRow("setFocus", &TLib::SetFocus, kMemberHiddenReadOnly, 600, 4),
    MethodRow("setSelection", &TLib::SetSelection, kMemberHiddenReadOnly, 600, 5),
    MethodRow("broadcastMessage", &TLib::BroadcastMessage, kMemberHiddenReadOnly),
    MethodRow("addListener", &TSwfMachine::TBroadcasterLib::ListAdd, kMemberHiddenReadOnly),
    MethodRow("removeListener", &TSwfMachine::TBroadcasterLib::ListRemove, kMemberHiddenReadOnly),
};

}  // namespace

std::span<const TSwfMember> TSwfMachine::TFieldLib::Proto() { return kFieldProto; }
std::span<const TSwfMember> TSwfMachine::TFieldLib::Selection() { return kSelection; }

int TSwfMachine::TFieldLib::FormatTag() {
  static const int tag = FreeNativeId(&FormatCtor);
  return tag;
}

void TSwfMachine::MakeTextGlobals() {
  auto ctor = [&](const char* name, TSwfNativeFn fn, TSwfObject* proto) {
    TSwfObject* f = NewNative(TSwfNativeRef{0, fn});
    f->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(f), kMemberHidden};
    global_->Props[Key(name)] = {Obj(f), kMemberHidden};
  };
  fieldProto_ = New(TSwfObject::Plain, objectProto_);
  fieldProtoFilled_ = false;
  ctor("TextField", &TFieldLib::FieldCtor, fieldProto_);
  Install(fieldProto_, TFieldLib::Proto());
  fieldProto_->Props[Key("_listeners")] = {Obj(NewArray({})), kMemberHidden};
  Install(Get(Obj(global_), "TextField").O, TFieldLib::Statics());

  formatProto_ = New(TSwfObject::Plain, objectProto_);
  ctor("TextFormat", &TFieldLib::FormatCtor, formatProto_);
  Install(formatProto_, TFormatLib::Proto());

  selectionObject_ = New(TSwfObject::Plain, objectProto_);
  global_->Props[Key("Selection")] = {Obj(selectionObject_), kMemberHidden};
  selectionObject_->ProtoLocked = true;
  Install(selectionObject_, TFieldLib::Selection());
  selectionObject_->Props[Key("_listeners")] = {Obj(NewArray({})), kMemberHiddenReadOnly};
}

// ---- The built-ins

namespace {

// The field a call is made on, held while the built-in runs: film code its arguments run may
// remove it (its Owner is then null).
std::shared_ptr<TSwfField> HeldField(TSwfField* f) {
  return f ? f->shared_from_this() : nullptr;
}

}  // namespace

TSwfValue TSwfMachine::TFieldLib::CreateTextField(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* so = c.SelfObject();
  const std::shared_ptr<TSwfClip> clip = so && so->Kind == TSwfObject::Clip ? m.LiveClip(so) : nullptr;
  if (!clip || c.Args.size() < 6) return TSwfValue{};
  const std::string name = m.ToString(c.Arg(0));
  const int32_t depth = ClampInt(m.ToNumber(c.Arg(1)));
  // The box is taken in whole pixels, cut as integers are.
  const double x = m.ToInt32(c.Arg(2)), y = m.ToInt32(c.Arg(3)), width = m.ToInt32(c.Arg(4)),
               height = m.ToInt32(c.Arg(5));
  if (m.Removed(clip.get())) return TSwfValue{};
  TSwfField* made = m.p_.CreateField(*clip, name, depth, x, y, width, height);
  if (!made) return TSwfValue{};
  const std::shared_ptr<TSwfField> keep = made->shared_from_this();
  if (!m.FieldOfOldFilm(*made)) {
    // The field is made by TextField as the global object holds it now: it takes that
    // function's prototype, and the function runs on it, given nothing.
    TSwfObject* o = m.FieldObject(*made);
    const TSwfValue ctor = m.Get(m.Obj(m.global_), "TextField");
    if (o != m.spare_ && ctor.T == TSwfValue::Object && ctor.O && ctor.O->Kind == TSwfObject::Function) {
      const TSwfValue proto = m.Get(ctor, "prototype");
      if (proto.T == TSwfValue::Object && proto.O) o->Proto = proto.O;
      TSwfTables::Changed();
      std::vector<TSwfValue> none;
      m.Call(ctor, m.Obj(o), none, nullptr, clip.get());
    }
  }
  // Flash 8 films get the new field back.
  if (!made->Owner || m.p_.Version() < 8) return TSwfValue{};
  return m.Obj(m.FieldObject(*made));
}

TSwfValue TSwfMachine::TFieldLib::FieldCtor(TCall& c) {
  TSwfObject* o = c.SelfObject();
  if (c.M.FreshObject(o)) o->Builtin = kNativeObject;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::FormatCtor(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o) return TSwfValue{};
  o->Native = FormatTag();
  for (size_t i = 0; i < kFormatValues; ++i)
    o->Props[m.Key(kFormatMembers[i])] = {m.FormatValue(kFormatMembers[i], i < kFormatCtorArgs ? c.Arg(i) : TSwfValue{}, true), 0};
  o->Props[m.Key("display")] = {m.Str("block"), 0};
  // Each format has its own getTextExtent.
  o->Props[m.Key("getTextExtent")] = {m.Obj(m.NewNative(TSwfNativeRef{0, &GetTextExtent})), kMemberHidden};
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::GetTextExtent(TCall& c) {
  // The text laid out in this format, on one line or wrapped at the field width given.
  TSwfMachine& m = c.M;
  TSwfObject* so = c.SelfObject();
  if (!so || c.Args.empty()) return TSwfValue{};
  std::string text = m.ToString(c.Arg(0));
  const bool wrap = c.Args.size() > 1 && c.Arg(1).T != TSwfValue::Undefined;
  const double fieldWidth = wrap ? std::floor(ClampNum(m.ToNumber(c.Arg(1)), 0, 1e5)) : 0;
  if (text.size() > kMaxFieldChars) text.resize(kMaxFieldChars);
  if (!m.Work(0, text.size())) return TSwfValue{};
  auto scratch = std::make_shared<TSwfField>();
  TSwfEditText& d = scratch->Def;
  d.Height = 240;
  m.ApplyFormat(*scratch, so);
  const bool v8 = m.Version() >= 8;
  // Twips: the font's ascent and descent, the widest line; and the count of lines.
  double ascent = 0, descent = 0, width = 0;
  int32_t lines = 0;
  auto ch = m.p_.Movie().Characters.find(d.FontId);
  if (d.FontId && ch != m.p_.Movie().Characters.end() && ch->second.FontData && ch->second.FontData->HasLayout) {
    // A font of the film lays the text out as its fields do.
    const TSwfFont& font = *ch->second.FontData;
    d.UseOutlines = true;
    d.Multiline = true;
    d.WordWrap = wrap;
    d.Bounds = {0, wrap ? static_cast<int32_t>(fieldWidth * 20) : 2000000, 0, 2000000};
    const TSwfTextLayout layout = LayOutSwfText(m.p_.Movie(), d, text);
    ascent = std::trunc(font.Ascent * d.Height / font.EmSquare);
    descent = std::trunc(font.Descent * d.Height / font.EmSquare);
    width = layout.Width;
    lines = std::max<int32_t>(1, layout.Lines);
  } else {
    TSwfDeviceFace face;
    face.Face = scratch->Font;
    face.Bold = scratch->Bold;
    face.Italic = scratch->Italic;
    face.Size = d.Height;
    SwfDeviceExtents(face, ascent, descent);
    const double spacing = std::clamp<double>(scratch->LetterSpacing, -1000, 1000) * 20;
    lines = DeviceLines(face, spacing, SwfDecodeUtf8(text), wrap, (fieldWidth - 4) * 20, v8, width);
  }
  // Flash 8 gives twips as pixels; earlier films whole pixels, cut.
  const double height = lines * (ascent + descent);
  auto px = [&](double twips) { return v8 ? twips / 20 : std::floor(twips / 20); };
  // A bare object, without even Object's prototype.
  TSwfObject* o = m.New(TSwfObject::Plain, nullptr);
  const std::pair<const char*, double> members[] = {
      {"ascent", px(ascent)}, {"descent", px(descent)}, {"width", px(width)}, {"height", px(height)},
      {"textFieldWidth", wrap ? fieldWidth : px(width) + 4}, {"textFieldHeight", px(height) + 4}};
  for (const auto& [n, v] : members) o->Props[m.Key(n)] = {Num(v), 0};
  return m.Obj(o);
}

TSwfValue TSwfMachine::TFieldLib::GetTextFormat(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  const auto keep = HeldField(f);
  if (f && f->Def.Html) return c.M.RichFormatOf(*f, c);
  return f ? c.M.FormatOf(*f) : TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::GetNewTextFormat(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  return f ? c.M.FormatOf(*f) : TSwfValue{};
}

void TSwfMachine::TFieldLib::ApplyLastFormat(TCall& c, TSwfField& f) {
  for (size_t i = c.Args.size(); i-- > 0;)
    if (c.Args[i].T == TSwfValue::Object) {
      c.M.ApplyFormat(f, c.Args[i].O);
      break;
    }
}

TSwfValue TSwfMachine::TFieldLib::SetTextFormat(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  const auto keep = HeldField(f);
  if (!f) return TSwfValue{};
  if (f->Def.Html) c.M.SetRichFormat(*f, c);
  else ApplyLastFormat(c, *f);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::SetNewTextFormat(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  const auto keep = HeldField(f);
  if (f) ApplyLastFormat(c, *f);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::ReplaceSel(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  const auto keep = HeldField(f);
  if (f && !c.Args.empty()) {
    const std::string text = c.M.ToString(c.Arg(0));
    // Before Flash 8 nothing replaces the selection with nothing.
    if (text.empty() && c.M.Version() < 8) return TSwfValue{};
    if (f->Owner) c.M.p_.ReplaceSelection(*f, text);
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::ReplaceText(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfField* f = m.FieldOf(c.Self);
  const auto keep = HeldField(f);
  if (!f || c.Args.size() < 3) return TSwfValue{};
  // Every argument before the text is measured: their conversions may change or remove it.
  const int32_t from = ClampInt(m.ToNumber(c.Arg(0))), to = ClampInt(m.ToNumber(c.Arg(1)));
  const std::string text = m.ToString(c.Arg(2));
  if (!f->Owner) return TSwfValue{};
  // Indices before the text replace nothing; past its end they stand at it.
  if (from < 0 || to < 0) return TSwfValue{};
  const int32_t n = m.p_.FieldLength(*f);
  const int32_t a = std::min(from, n), b = std::min(to, n);
  if (a > b) return TSwfValue{};
  const int32_t begin = f->SelBegin, end = f->SelEnd;
  f->SelBegin = a;
  f->SelEnd = b;
  m.p_.ReplaceSelection(*f, text);
  f->SelBegin = begin;
  f->SelEnd = end;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::RemoveTextField(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  const auto keep = HeldField(f);
  // Only fields at the depths actions use can be removed.
  if (f && f->Parent && f->Owner && f->Owner->Depth >= 16384) c.M.p_.Unplace(*f->Parent, f->Owner->Depth);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::GetDepth(TCall& c) {
  TSwfField* f = c.M.FieldOf(c.Self);
  return f ? Num(static_cast<double>(f->Owner->Depth) - 16384) : TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::BroadcastMessage(TCall& c) {
  TSwfObject* so = c.SelfObject();
  if (!so || c.Args.empty()) return TSwfValue{};
  const std::string name = c.M.ToString(c.Arg(0));
  c.M.Broadcast(so, name.c_str(), std::vector<TSwfValue>(c.Args.begin() + 1, c.Args.end()));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TFieldLib::SetFocus(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfFilm& p = m.p_;
  // One thing to focus, no more and no less.
  if (c.Args.size() != 1) return m.Bool(false);
  TSwfField* to = m.FieldOf(c.Arg(0));
  if (TSwfInstance* b = to ? nullptr : m.ButtonOf(c.Arg(0))) {
    m.Focus(nullptr, nullptr, b->Button);
    p.SetFocusShown(true);
    return m.Bool(true);
  }
  // A clip named by the argument: the clip itself or a target path.
  TSwfClip* clip = nullptr;
  if (!to) {
    clip = m.ClipOf(c.Arg(0));
    if (!clip && c.Arg(0).T == TSwfValue::String)
      clip = p.ResolveTarget(c.Target ? c.Target : p.Root().get(), c.Arg(0).S);
  }
  // The root never holds the focus; another clip when it may.
  if (clip && !m.ClipTakesFocus(*clip)) return m.Bool(false);
  if (!to && !clip && c.Arg(0).T == TSwfValue::String) {
    // A path may name a field: the clip before its last part holds it.
    const std::string path = c.Arg(0).S;
    const size_t dot = path.find_last_of("./:");
    TSwfClip* holder = dot == std::string::npos ? (c.Target ? c.Target : p.Root().get())
                                                : p.ResolveTarget(c.Target ? c.Target : p.Root().get(), path.substr(0, dot));
    if (holder) to = m.FieldOf(m.Get(m.Obj(m.ClipObject(*holder)), path.substr(dot == std::string::npos ? 0 : dot + 1)));
  }
  const bool clear = c.Arg(0).T == TSwfValue::Null || c.Arg(0).T == TSwfValue::Undefined;
  if (!to && !clip && !clear) return m.Bool(false);
  m.Focus(clip ? p.SharedOf(clip) : nullptr, to ? to->shared_from_this() : nullptr);
  p.SetFocusShown(true);
  return m.Bool(true);
}

TSwfValue TSwfMachine::TFieldLib::GetFocus(TCall& c) {
  const TSwfValue v = c.M.FocusValue();
  return v.T == TSwfValue::Object ? c.M.Str(c.M.ToString(v)) : v;
}

TSwfField* TSwfMachine::TFieldLib::Focused(TCall& c) {
  auto ff = c.M.p_.FocusField();
  return ff && ff->Owner ? ff.get() : nullptr;
}

TSwfValue TSwfMachine::TFieldLib::GetBeginIndex(TCall& c) {
  TSwfField* ff = Focused(c);
  return Num(ff ? std::min(ff->SelBegin, ff->SelEnd) : -1);
}

TSwfValue TSwfMachine::TFieldLib::GetEndIndex(TCall& c) {
  TSwfField* ff = Focused(c);
  return Num(ff ? std::max(ff->SelBegin, ff->SelEnd) : -1);
}

TSwfValue TSwfMachine::TFieldLib::GetCaretIndex(TCall& c) {
  TSwfField* ff = Focused(c);
  return Num(ff ? ff->SelEnd : -1);
}

TSwfValue TSwfMachine::TFieldLib::SetSelection(TCall& c) {
  TSwfMachine& m = c.M;
  // The focus is looked for after the conversions, which may move it or remove the field.
  const int32_t from = ClampInt(m.ToNumber(c.Arg(0))), to = ClampInt(m.ToNumber(c.Arg(1)));
  const std::shared_ptr<TSwfField> held = m.p_.FocusField();
  TSwfField* ff = Focused(c);
  // Only a start and an end, nothing more or less, select.
  if (!ff || c.Args.size() != 2) return TSwfValue{};
  const int32_t n = m.p_.FieldLength(*ff);
  ff->SelBegin = std::clamp(from, 0, n);
  ff->SelEnd = std::clamp(to, 0, n);
  return TSwfValue{};
}

// A TextFormat's members as it keeps them: numbers made whole (cut by the constructor, rounded
// to even by the setters of Flash 8 films, margins never below 0), colours as 32-bit words, flags as booleans,
// alignments only by their names, the font's name cut; null and undefined clear a member.
TSwfValue TSwfMachine::FormatValue(const std::string& name, const TSwfValue& value, bool constructing) {
  auto is = [&](const char* n) { return Key(name) == Key(n); };
  if (is("display")) {
    const std::string s = ToString(value);
    return Str(s == "inline" || s == "none" ? s : "block");
  }
  if (value.T == TSwfValue::Undefined || value.T == TSwfValue::Null) return NullValue();
  if (is("font") || is("url") || is("target")) {
    std::string s = ToString(value);
    const size_t most = is("font") ? kMaxFontName : TSwfFilm::kMaxString;
    if (s.size() > most) s.resize(most);
    return Str(s);
  }
  if (is("bold") || is("italic") || is("underline") || is("bullet") || is("kerning")) return Bool(ToBool(value));
  if (is("tabStops") && value.T == TSwfValue::Object && value.O) {
    // A list is copied as whole numbers, each element converted as it is read.
    const double length = ToNumber(Get(value, "length"));
    const size_t n = std::isfinite(length) && length > 0 ? static_cast<size_t>(std::min(length, static_cast<double>(kMaxArray))) : 0;
    std::vector<TSwfValue> stops;
    for (size_t i = 0; i < n; ++i) {
      if (!Work(1, 0)) break;
      stops.push_back(Num(ClampInt(ToNumber(Get(value, std::to_string(i))))));
    }
    return Obj(NewArray(std::move(stops)));
  }
  if (is("color")) return Num(static_cast<uint32_t>(ToInt32(value)));
  if (is("align")) {
    const std::string s = Lower(ToString(value));
    for (const char* a : kAlignNames)
      if (s == a) return Str(s);
    return NullValue();
  }
  const bool margin = is("leftMargin") || is("rightMargin");
  const bool indent = is("indent") || is("leading") || is("blockIndent");
  if (margin || indent || is("size")) {
    // Flash 8 rounds what its setters take; before, they cut it and keep indents above 0 too.
    const double d = ToNumber(value);
    const bool round = !constructing && p_.Version() >= 8;
    // Flash 8's rounding makes no number the lowest integer.
    double whole = !round ? ClampInt(d) : std::isnan(d) ? -2147483648.0 : ClampInt(std::nearbyint(ClampNum(d, -2147483648.0, 2147483647.0)));
    if (!constructing && (margin || (indent && p_.Version() < 8))) whole = std::max(0.0, whole);
    return Num(whole);
  }
  return value;
}

bool TSwfMachine::FormatSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  if (o->Native != TFieldLib::FormatTag() || o->Kind != TSwfObject::Plain) return false;
  bool known = Key(name) == Key("display");
  for (const char* m : kFormatMembers) known = known || Key(name) == Key(m);
  if (!known) return false;
  TSwfValue v = FormatValue(name, value, false);
  // An alignment it does not know, null included, leaves the one it had.
  if (Key(name) == Key("align") && v.T == TSwfValue::Null) return true;
  o->Props[Key(name)] = {v, 0};
  return true;
}

}  // namespace zel
