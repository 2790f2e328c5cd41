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

// An alpha of 0..100 as 0..255; none given is opaque.
uint32_t AlphaOf(bool given, double a) {
  if (!given) return 255;
  if (std::isnan(a)) return 0;
  return static_cast<uint32_t>(std::lround(std::clamp(a, 0.0, 100.0) * 255 / 100));
}

}  // namespace

TSwfValue TSwfMachine::ClipBox(TNative& c, bool strokes) {
  TSwfObject* o = New(TSwfObject::Plain, objectProto_);
  TSwfRect r;
  if (c.Clip && p_.LocalBounds(*c.Clip, r, strokes)) {
    // In the space of the clip given (its own when none): the box of the corners there.
    double x0 = r.XMin, x1 = r.XMax, y0 = r.YMin, y1 = r.YMax;
    TSwfClip* space = c.Args.empty() ? nullptr : c.ClipArg(0);
    TSwfMatrix inv;
    if (space && space != c.Clip && p_.StageMatrix(*space).Invert(inv)) {
      const TSwfMatrix m = inv * p_.StageMatrix(*c.Clip);
      double xs[4], ys[4];
      m.Apply(r.XMin, r.YMin, xs[0], ys[0]);
      m.Apply(r.XMax, r.YMin, xs[1], ys[1]);
      m.Apply(r.XMin, r.YMax, xs[2], ys[2]);
      m.Apply(r.XMax, r.YMax, xs[3], ys[3]);
      x0 = *std::min_element(xs, xs + 4);
      x1 = *std::max_element(xs, xs + 4);
      y0 = *std::min_element(ys, ys + 4);
      y1 = *std::max_element(ys, ys + 4);
    }
    Set(Obj(o), "xMin", Num(x0 / 20.0));
    Set(Obj(o), "xMax", Num(x1 / 20.0));
    Set(Obj(o), "yMin", Num(y0 / 20.0));
    Set(Obj(o), "yMax", Num(y1 / 20.0));
  } else if (c.Clip) {
    // A clip with nothing in it has the largest box of the format, its corners one twip
    // further once the player has met Flash 8 rules.
    const double far = p_.wideEmptyBounds_ || p_.Version() >= 8 ? 6710886.4 : 6710886.35;
    for (const char* corner : {"xMin", "xMax", "yMin", "yMax"}) Set(Obj(o), corner, Num(far));
  }
  // A call by Flash 8 code, or under a film of Flash 8 at the top, leaves that for good.
  if (p_.Version() >= 8) p_.wideEmptyBounds_ = true;
  return Obj(o);
}

TSwfValue TSwfMachine::DrawNative(int id, TNative& c) {
  if (id == kClipGetRect) return ClipBox(c, false);
  if (!c.Clip) return TSwfValue{};
  TSwfClip& clip = *c.Clip;
  if (id == kDrawClear) {
    if (clip.Drawing) ++p_.changes_;
    clip.Drawing.reset();
    return TSwfValue{};
  }
  // The film's drawn edges and styles together have a bound: past it, drawing is ignored.
  if (*p_.drawn_ >= TSwfFilm::kMaxDrawn) {
    p_.Notice("a film drew more edges than it may keep: the rest of its drawing is left out");
    return TSwfValue{};
  }
  if (!clip.Drawing) {
    clip.Drawing = std::make_shared<TSwfDrawing>();
    clip.Drawing->Live = p_.drawn_;
  }
  // Held: the arguments' conversions run film code, which may clear the drawing or remove the
  // clip.
  const std::shared_ptr<TSwfDrawing> held = clip.Drawing;
  TSwfDrawing& d = *held;
  ++p_.changes_;
  switch (id) {
    case kDrawLineStyle: {
      if (c.Arg(0).T == TSwfValue::Undefined) {
        d.SetLine(nullptr);
        break;
      }
      const double w = c.Num(0);
      TSwfLine line;
      line.Width = static_cast<uint16_t>(std::isnan(w) ? 0 : std::lround(std::clamp(w, 0.0, 255.0) * 20));
      const uint32_t rgb = static_cast<uint32_t>(ToInt32(c.Arg(1))) & 0xFFFFFF;
      line.Colour = (rgb << 8) | AlphaOf(c.Args.size() > 2 && c.Arg(2).T != TSwfValue::Undefined, c.Num(2));
      d.SetLine(&line);
      break;
    }
    case kDrawBeginFill: {
      if (c.Arg(0).T == TSwfValue::Undefined) {
        d.BeginFill(nullptr);
        break;
      }
      TSwfFill fill;
      const uint32_t rgb = static_cast<uint32_t>(ToInt32(c.Arg(0))) & 0xFFFFFF;
      fill.Colour = (rgb << 8) | AlphaOf(c.Args.size() > 1 && c.Arg(1).T != TSwfValue::Undefined, c.Num(1));
      d.BeginFill(&fill);
      break;
    }
    case kDrawBeginGradientFill: {
      TSwfFill fill;
      const std::string type = ToString(c.Arg(0));
      fill.Type = type == "linear" ? 0x10 : type == "radial" ? 0x12 : 0;
      auto array = [&](size_t i) -> TSwfObject* {
        const TSwfValue v = c.Arg(i);
        return v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Array ? v.O : nullptr;
      };
      TSwfObject *colours = array(1), *alphas = array(2), *ratios = array(3);
      const TSwfValue m = c.Arg(4);
      // What is not a gradient Flash can draw ends the fill.
      if (!fill.Type || !colours || !alphas || !ratios || m.T != TSwfValue::Object || !m.O ||
          colours->Elems.size() != alphas->Elems.size() || colours->Elems.size() != ratios->Elems.size() ||
          colours->Elems.empty() || colours->Elems.size() > 15) {
        d.BeginFill(nullptr);
        break;
      }
      // Copies: the elements' conversions may change the arrays.
      const std::vector<TSwfValue> cs = colours->Elems, as = alphas->Elems, rs = ratios->Elems;
      for (size_t i = 0; i < cs.size(); ++i) {
        const uint32_t rgb = static_cast<uint32_t>(ToInt32(cs[i])) & 0xFFFFFF;
        const double r = ToNumber(rs[i]);
        TSwfGradientStop s;
        s.Colour = (rgb << 8) | AlphaOf(true, ToNumber(as[i]));
        s.Ratio = static_cast<uint8_t>(std::isnan(r) ? 0 : std::clamp(r, 0.0, 255.0));
        fill.Stops.push_back(s);
      }
      // The gradient's square (-16384..16384) to the clip's twips: a box, a 3x3 matrix's
      // a b d e g h, or a flash.geom.Matrix.
      auto num = [&](const char* k) { return ToNumber(Get(m, k)); };
      TSwfMatrix g;
      if (ToString(Get(m, "matrixType")) == "box") {
        const double x = num("x"), y = num("y"), w = num("w"), h = num("h"), r = num("r");
        g.A = std::cos(r) * w / 1638.4;
        g.B = std::sin(r) * h / 1638.4;
        g.C = -std::sin(r) * w / 1638.4;
        g.D = std::cos(r) * h / 1638.4;
        g.Tx = (x + w / 2) * 20;
        g.Ty = (y + h / 2) * 20;
      } else if (Get(m, "tx").T != TSwfValue::Undefined) {
        g = {num("a"), num("b"), num("c"), num("d"), num("tx") * 20, num("ty") * 20};
      } else {
        g = {num("a") / 1638.4, num("b") / 1638.4, num("d") / 1638.4, num("e") / 1638.4,
             num("g") * 20, num("h") * 20};
      }
      for (double* v : {&g.A, &g.B, &g.C, &g.D, &g.Tx, &g.Ty})
        if (!std::isfinite(*v)) *v = 0;
      fill.Matrix = g;
      const std::string spread = ToString(c.Arg(5));
      fill.Spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
      fill.Interpolation = ToString(c.Arg(6)) == "linearRGB" ? 1 : 0;
      if (c.Args.size() > 7) {
        const double f = c.Num(7);
        fill.Focal = std::isnan(f) ? 0 : std::clamp(f, -1.0, 1.0);
        if (fill.Type == 0x12 && fill.Focal != 0) fill.Type = 0x13;
      }
      d.BeginFill(&fill);
      break;
    }
    case kDrawMoveTo:
    case kDrawLineTo:
      // Both coordinates or nothing is done.
      if (c.Args.size() < 2) break;
      {
        // In order: each may run the film's valueOf.
        const double x = PenTwips(c.Num(0)), y = PenTwips(c.Num(1));
        if (id == kDrawMoveTo) d.MoveTo(x, y);
        else d.LineTo(x, y);
      }
      break;
    case kDrawCurveTo:
      if (c.Args.size() < 4) break;
      {
        const double cx = PenTwips(c.Num(0)), cy = PenTwips(c.Num(1));
        const double ax = PenTwips(c.Num(2)), ay = PenTwips(c.Num(3));
        d.CurveTo(cx, cy, ax, ay);
      }
      break;
    case kDrawEndFill:
      d.EndFill();
      break;
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
