// The drawing methods of movie clips (lineStyle, beginFill, lineTo...) and the box of what a
// clip shows (getBounds, getRect).

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// A coordinate of the pen in whole twips, as Flash keeps them; what is no number is 0.
double PenTwips(double n) {
  if (!std::isfinite(n)) return std::isnan(n) ? 0 : n > 0 ? 1e9 : -1e9;
  return std::round(std::clamp(n * 20, -1e9, 1e9));
}

// The corners of the box of a clip that shows nothing, in twips.
constexpr double kEmptyTwips = 0x7FFFFFF;

// An alpha of 0..100 as 0..255; none given is opaque.
uint32_t AlphaOf(bool given, double a) {
  if (!given) return 255;
  if (std::isnan(a)) return 0;
  return static_cast<uint32_t>(std::lround(std::clamp(a, 0.0, 100.0) * 255 / 100));
}

}  // namespace

TSwfValue TSwfMachine::TClipLib::Box(TCall& c, bool strokes) {
  TSwfMachine& m = c.M;
  TSwfFilm& p = m.p_;
  auto clip = Held(c);
  // The space of the clip given; none, or the clip itself, leaves the box where it is. A space
  // given as undefined gives no box at all.
  if (!c.Args.empty() && c.Args[0].T == TSwfValue::Undefined) return TSwfValue{};
  TSwfClip* space = clip && !c.Args.empty() ? ClipArg(c, clip.get(), 0) : nullptr;
  TSwfObject* o = m.New(TSwfObject::Plain, m.objectProto_);
  if (space == clip.get()) space = nullptr;
  TSwfRect r;
  if (clip && p.LocalBounds(*clip, r, strokes)) {
    // In the space of the clip given: the box of the corners there.
    double x0 = r.XMin, x1 = r.XMax, y0 = r.YMin, y1 = r.YMax;
    TSwfMatrix inv;
    if (space && p.StageMatrix(*space).Invert(inv)) {
      const TSwfMatrix mx = inv * p.StageMatrix(*clip);
      double xs[4], ys[4];
      mx.Apply(r.XMin, r.YMin, xs[0], ys[0]);
      mx.Apply(r.XMax, r.YMin, xs[1], ys[1]);
      mx.Apply(r.XMin, r.YMax, xs[2], ys[2]);
      mx.Apply(r.XMax, r.YMax, xs[3], ys[3]);
      x0 = *std::min_element(xs, xs + 4);
      x1 = *std::max_element(xs, xs + 4);
      y0 = *std::min_element(ys, ys + 4);
      y1 = *std::max_element(ys, ys + 4);
    }
    m.Set(c.M.Obj(o), "xMin", Num(x0 / 20.0));
    m.Set(c.M.Obj(o), "xMax", Num(x1 / 20.0));
    m.Set(c.M.Obj(o), "yMin", Num(y0 / 20.0));
    m.Set(c.M.Obj(o), "yMax", Num(y1 / 20.0));
  } else if (clip) {
    // A clip with nothing in it has the format's empty box: every corner at the largest
    // coordinate, 0x7FFFFFF twips. Taken into another clip's space by a player that runs Flash
    // 8 rules, the corners go through single floats, which hold 2^27 and not the twip below.
    double far = kEmptyTwips;
    if (space && (p.WideEmptyBounds() || p.Version() >= 8)) far = static_cast<float>(far);
    for (const char* corner : {"xMin", "xMax", "yMin", "yMax"}) m.Set(c.M.Obj(o), corner, Num(far / 20.0));
  }
  // Flash 8 code asking, or a film of Flash 8 at the top, leaves the player on those rules
  // for good.
  if (p.Version() >= 8) p.SetWideEmptyBounds(true);
  return c.M.Obj(o);
}

TSwfValue TSwfMachine::TClipLib::GetBounds(TCall& c) { return Box(c, true); }
TSwfValue TSwfMachine::TClipLib::GetRect(TCall& c) { return Box(c, false); }

std::shared_ptr<TSwfDrawing> TSwfMachine::TClipLib::Pen(TCall& c, const std::shared_ptr<TSwfClip>& clip) {
  TSwfFilm& p = c.M.p_;
  if (!clip) return nullptr;
  // The film's drawn edges and styles together have a bound: past it, drawing is ignored.
  if (*p.Drawn() >= TSwfFilm::kMaxDrawn) {
    p.Notice("a film drew more edges than it may keep: the rest of its drawing is left out");
    return nullptr;
  }
  if (!clip->Drawing) {
    clip->Drawing = std::make_shared<TSwfDrawing>();
    clip->Drawing->Live = p.Drawn();
  }
  p.Touch();
  // Held by the caller: the arguments' conversions run film code, which may clear the drawing
  // or remove the clip.
  return clip->Drawing;
}

TSwfValue TSwfMachine::TClipLib::Clear(TCall& c) {
  if (auto clip = Held(c)) {
    if (clip->Drawing) c.M.p_.Touch();
    clip->Drawing.reset();
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::LineStyle(TCall& c) {
  TSwfMachine& m = c.M;
  const auto d = Pen(c, Held(c));
  if (!d) return TSwfValue{};
  if (c.Arg(0).T == TSwfValue::Undefined) {
    d->SetLine(nullptr);
    return TSwfValue{};
  }
  const double w = m.ToNumber(c.Arg(0));
  TSwfLine line;
  line.Width = static_cast<uint16_t>(std::isnan(w) ? 0 : std::lround(std::clamp(w, 0.0, 255.0) * 20));
  const uint32_t rgb = static_cast<uint32_t>(m.ToInt32(c.Arg(1))) & 0xFFFFFF;
  const bool alpha = c.Args.size() > 2 && c.Arg(2).T != TSwfValue::Undefined;
  line.Colour = (rgb << 8) | AlphaOf(alpha, m.ToNumber(c.Arg(2)));
  d->SetLine(&line);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::BeginFill(TCall& c) {
  TSwfMachine& m = c.M;
  const auto d = Pen(c, Held(c));
  if (!d) return TSwfValue{};
  if (c.Arg(0).T == TSwfValue::Undefined) {
    d->BeginFill(nullptr);
    return TSwfValue{};
  }
  TSwfFill fill;
  const uint32_t rgb = static_cast<uint32_t>(m.ToInt32(c.Arg(0))) & 0xFFFFFF;
  const bool alpha = c.Args.size() > 1 && c.Arg(1).T != TSwfValue::Undefined;
  fill.Colour = (rgb << 8) | AlphaOf(alpha, m.ToNumber(c.Arg(1)));
  d->BeginFill(&fill);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::BeginGradientFill(TCall& c) {
  TSwfMachine& m = c.M;
  const auto d = Pen(c, Held(c));
  if (!d) return TSwfValue{};
  TSwfFill fill;
  const std::string type = m.ToString(c.Arg(0));
  fill.Type = type == "linear" ? 0x10 : type == "radial" ? 0x12 : 0;
  auto array = [&](size_t i) -> TSwfObject* {
    TSwfObject* o = c.ArgObject(i);
    return o && o->Kind == TSwfObject::Array ? o : nullptr;
  };
  TSwfObject *colours = array(1), *alphas = array(2), *ratios = array(3);
  const TSwfValue mv = c.Arg(4);
  // What is not a gradient Flash can draw ends the fill.
  if (!fill.Type || !colours || !alphas || !ratios || mv.T != TSwfValue::Object || !mv.O ||
      colours->Elems.size() != alphas->Elems.size() || colours->Elems.size() != ratios->Elems.size() ||
      colours->Elems.empty() || colours->Elems.size() > 15) {
    d->BeginFill(nullptr);
    return TSwfValue{};
  }
  // Copies: the elements' conversions may change the arrays.
  const std::vector<TSwfValue> cs = colours->Elems, as = alphas->Elems, rs = ratios->Elems;
  for (size_t i = 0; i < cs.size(); ++i) {
    const uint32_t rgb = static_cast<uint32_t>(m.ToInt32(cs[i])) & 0xFFFFFF;
    const double r = m.ToNumber(rs[i]);
    TSwfGradientStop s;
    s.Colour = (rgb << 8) | AlphaOf(true, m.ToNumber(as[i]));
    s.Ratio = static_cast<uint8_t>(std::isnan(r) ? 0 : std::clamp(r, 0.0, 255.0));
    fill.Stops.push_back(s);
  }
  // The gradient's square (-16384..16384) to the clip's twips: a box, a 3x3 matrix's
  // a b d e g h, or a flash.geom.Matrix.
  auto num = [&](const char* k) { return m.ToNumber(m.Get(mv, k)); };
  TSwfMatrix g;
  if (m.ToString(m.Get(mv, "matrixType")) == "box") {
    const double x = num("x"), y = num("y"), w = num("w"), h = num("h"), r = num("r");
    g.A = std::cos(r) * w / 1638.4;
    g.B = std::sin(r) * h / 1638.4;
    g.C = -std::sin(r) * w / 1638.4;
    g.D = std::cos(r) * h / 1638.4;
    g.Tx = (x + w / 2) * 20;
    g.Ty = (y + h / 2) * 20;
  } else if (m.Get(mv, "tx").T != TSwfValue::Undefined) {
    g = {num("a"), num("b"), num("c"), num("d"), num("tx") * 20, num("ty") * 20};
  } else {
    g = {num("a") / 1638.4, num("b") / 1638.4, num("d") / 1638.4, num("e") / 1638.4,
         num("g") * 20, num("h") * 20};
  }
  for (double* v : {&g.A, &g.B, &g.C, &g.D, &g.Tx, &g.Ty})
    if (!std::isfinite(*v)) *v = 0;
  fill.Matrix = g;
  const std::string spread = m.ToString(c.Arg(5));
  fill.Spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
  fill.Interpolation = m.ToString(c.Arg(6)) == "linearRGB" ? 1 : 0;
  if (c.Args.size() > 7) {
    const double f = m.ToNumber(c.Arg(7));
    fill.Focal = std::isnan(f) ? 0 : std::clamp(f, -1.0, 1.0);
    if (fill.Type == 0x12 && fill.Focal != 0) fill.Type = 0x13;
  }
  d->BeginFill(&fill);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::MoveTo(TCall& c) {
  const auto d = Pen(c, Held(c));
  // Both coordinates or nothing is done; in order, each may run the film's valueOf.
  if (!d || c.Args.size() < 2) return TSwfValue{};
  const double x = PenTwips(c.M.ToNumber(c.Arg(0))), y = PenTwips(c.M.ToNumber(c.Arg(1)));
  d->MoveTo(x, y);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::LineTo(TCall& c) {
  const auto d = Pen(c, Held(c));
  if (!d || c.Args.size() < 2) return TSwfValue{};
  const double x = PenTwips(c.M.ToNumber(c.Arg(0))), y = PenTwips(c.M.ToNumber(c.Arg(1)));
  d->LineTo(x, y);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::CurveTo(TCall& c) {
  const auto d = Pen(c, Held(c));
  if (!d || c.Args.size() < 4) return TSwfValue{};
  const double cx = PenTwips(c.M.ToNumber(c.Arg(0))), cy = PenTwips(c.M.ToNumber(c.Arg(1)));
  const double ax = PenTwips(c.M.ToNumber(c.Arg(2))), ay = PenTwips(c.M.ToNumber(c.Arg(3)));
  d->CurveTo(cx, cy, ax, ay);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::EndFill(TCall& c) {
  if (const auto d = Pen(c, Held(c))) d->EndFill();
  return TSwfValue{};
}

}  // namespace zel
