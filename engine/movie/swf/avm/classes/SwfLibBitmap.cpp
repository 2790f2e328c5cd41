// flash.display.BitmapData: bitmaps a film makes, reads and changes, and MovieClip's
// attachBitmap to show one. Flash answers a call it cannot carry out with a small negative
// number rather than an error: -1 for too few arguments or a disposed bitmap, others for an
// argument of the wrong kind.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfBitmapData.h"
#include "engine/movie/swf/display/SwfEffects.h"

#include <numeric>

namespace zel {

using namespace swfm;

namespace {

// Bitmap bytes a film may hold alive at once.
constexpr size_t kMaxBitmapBytes = 256u << 20;
// Work units: a plain pass over this many pixels costs one.
constexpr size_t kPixelsPerUnit = 256;

// The methods that share the pass over a source's pixels.
enum TOp { kOpMerge, kOpThreshold, kOpCopyChannel, kOpPaletteMap };


// The part of r that lies within w x h.
TSwfPixelRect Cut(TSwfPixelRect r, int32_t w, int32_t h) {
  const int64_t x0 = std::max<int64_t>(r.X, 0), y0 = std::max<int64_t>(r.Y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{r.X} + r.W, w), y1 = std::min<int64_t>(int64_t{r.Y} + r.H, h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
}

// A source rectangle copied to (dx, dy): both cut so that each lies within its bitmap.
bool CutCopy(TSwfPixelRect& src, int32_t& dx, int32_t& dy, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  int64_t sx = src.X, sy = src.Y, w = src.W, h = src.H, tx = dx, ty = dy;
  auto clip = [](int64_t& s, int64_t& t, int64_t& len, int64_t smax, int64_t tmax) {
    if (s < 0) {
      t -= s;
      len += s;
      s = 0;
    }
    if (t < 0) {
      s -= t;
      len += t;
      t = 0;
    }
    len = std::min({len, smax - s, tmax - t});
  };
  clip(sx, tx, w, sw, dw);
  clip(sy, ty, h, sh, dh);
  if (w <= 0 || h <= 0) return false;
  src = {static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(w), static_cast<int32_t>(h)};
  dx = static_cast<int32_t>(tx);
  dy = static_cast<int32_t>(ty);
  return true;
}

}  // namespace

bool TSwfMachine::NativeMember(TSwfObject* o, const std::string& name, TSwfValue& out) {
  if (o->Filter) return FilterGet(o, name, out);
  if (o->Kind == TSwfObject::Clip) {
    // Every member of a clip passes here: the length is looked at first.
    if (p_.Version() < 8 || name.size() != 7 || Key(name) != Key("filters")) return false;
    TSwfClip* clip = o->ClipRef.lock().get();
    out = clip ? ClipFilters(*clip) : TSwfValue{};
    return true;
  }
  return false;
}

bool TSwfMachine::NativeSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  if (o->Filter) return FilterSet(o, name, value);
  if (o->Kind == TSwfObject::Clip) {
    if (p_.Version() < 8 || name.size() != 7 || Key(name) != Key("filters")) return false;
    if (const auto clip = o->ClipRef.lock()) SetClipFilters(*clip, value);
    return true;
  }
  return false;
}

// One call of a BitmapData method, with what the methods share. A method called on what is
// no bitmap answers as on a disposed one.
struct TSwfMachine::TBitmapLib::TBits {
  TSwfMachine& M;
  std::shared_ptr<TSwfClip> KeepClip;
  TNative c;
  const TSwfValue kFail = Num(-1);
  const std::shared_ptr<TSwfBitmapData> held;
  TSwfBitmapData* b;
  const size_t argc;

  explicit TBits(TCall& call)
      : M(call.M),
        KeepClip(call.SelfObject() && call.SelfObject()->Kind == TSwfObject::Clip ? M.LiveClip(call.SelfObject())
                                                                                  : nullptr),
        c{M, call.Self, call.Args, call.Target, call.SelfObject(), nullptr, KeepClip.get(), KeepClip},
        held(c.So ? c.So->Bitmap : nullptr),
        b(held.get()),
        argc(call.Args.size()) {}

  int32_t toInt(size_t i) { return ClampInt(c.Num(i)); }
  uint32_t colour(size_t i) { return static_cast<uint32_t>(M.ToInt32(c.Arg(i))); }
  // Pays for a pass over n pixels, costing `cost` plain passes each.
  bool pay(size_t n, size_t cost = 1) { return M.p_.SpendWork(0, n * cost * TSwfFilm::kBytesPerUnit / kPixelsPerUnit); }
  static TSwfBitmapData* bitmapOf(const TSwfValue& v) {
    return v.T == TSwfValue::Object && v.O && v.O->Bitmap ? v.O->Bitmap.get() : nullptr;
  }
  bool has(const TSwfValue& on, const char* n) { return M.Get(on, n).T != TSwfValue::Undefined; }
  // A rectangle: any object with all four members.
  bool rectArg(size_t i, TSwfPixelRect& r) {
    const TSwfValue v = c.Arg(i);
    if (v.T != TSwfValue::Object || !v.O) return false;
    for (const char* n : {"x", "y", "width", "height"})
      if (!has(v, n)) return false;
    r = {ClampInt(M.ToNumber(M.Get(v, "x"))), ClampInt(M.ToNumber(M.Get(v, "y"))),
         ClampInt(M.ToNumber(M.Get(v, "width"))), ClampInt(M.ToNumber(M.Get(v, "height")))};
    return true;
  }
  // A point; strict asks for an object with both members, else what is missing counts as 0.
  bool pointArg(size_t i, int32_t& x, int32_t& y, bool strict) {
    const TSwfValue v = c.Arg(i);
    const bool obj = v.T == TSwfValue::Object && v.O;
    if (strict && (!obj || !has(v, "x") || !has(v, "y"))) return false;
    x = obj ? ClampInt(M.ToNumber(M.Get(v, "x"))) : 0;
    y = obj ? ClampInt(M.ToNumber(M.Get(v, "y"))) : 0;
    return true;
  }
  // flash.geom.Rectangle as the film has it now: a film may have replaced the class.
  TSwfValue rectClass() {
    const TSwfValue flash = M.Get(M.Obj(M.global_), "flash");
    return M.Get(M.Get(flash, "geom"), "Rectangle");
  }
  TSwfValue rectValue(double x, double y, double w, double h) {
    std::vector<TSwfValue> args{Num(x), Num(y), Num(w), Num(h)};
    return M.Construct(rectClass(), args, c.Target);
  }
  TSwfObject* newBitmap(int32_t w, int32_t h, bool transparent) {
    std::vector<TSwfValue> args{Num(w), Num(h), M.Bool(transparent), Num(0)};
    const TSwfValue v = M.Construct(M.Obj(M.bitmapCtor_), args, c.Target);
    return v.T == TSwfValue::Object && v.O && v.O->Bitmap ? v.O : nullptr;
  }
  void changed() {
    M.p_.Touch();
    if (b) ++b->Version;
  }

  TSwfValue Ctor() {
    // An object that holds a bitmap already keeps it: a method of it may be running.
    if (!c.So || c.So->Kind != TSwfObject::Plain || c.So->Bitmap || argc < 2) return TSwfValue{};
    // Every argument is converted before the pixels are counted and taken: a valueOf may make
    // other bitmaps meanwhile, or this one.
    const double w = c.Num(0), h = c.Num(1);
    const bool transparent = argc < 3 || M.ToBool(c.Arg(2));
    const uint32_t fill = argc < 4 ? 0xFFFFFFFFu : colour(3);
    if (c.So->Bitmap || !M.p_.Working()) return TSwfValue{};
    const bool wide = M.p_.Version() >= 10;
    const double side = wide ? 8191 : 2880;
    if (!(w >= 1 && h >= 1 && w <= side && h <= side)) return TSwfValue{};
    const int32_t iw = static_cast<int32_t>(w), ih = static_cast<int32_t>(h);
    if (wide && int64_t{iw} * ih > 16777215) return TSwfValue{};
    const size_t bytes = static_cast<size_t>(iw) * static_cast<size_t>(ih) * 4;
    if (*M.bitmapBytes_ + bytes > kMaxBitmapBytes) {
      M.p_.StopScript("bitmaps holding more than " + std::to_string(kMaxBitmapBytes >> 20) + " MB", true);
      return TSwfValue{};
    }
    if (!pay(static_cast<size_t>(iw) * static_cast<size_t>(ih))) return TSwfValue{};
    auto bmp = std::make_shared<TSwfBitmapData>();
    bmp->Live = M.bitmapBytes_;
    bmp->Make(iw, ih, transparent, fill);
    c.So->Bitmap = std::move(bmp);
    return TSwfValue{};
  }
  TSwfValue LoadBitmap() {
    // A picture of the film's library by its linkage name.
    auto it = M.p_.Movie().Exports.find(M.ToString(c.Arg(0)));
    if (it == M.p_.Movie().Exports.end()) return TSwfValue{};
    auto ch = M.p_.Movie().Characters.find(it->second);
    if (ch == M.p_.Movie().Characters.end() || ch->second.Kind != TSwfCharacter::Bitmap || !ch->second.BitmapData)
      return TSwfValue{};
    const TSwfBitmap& pic = *ch->second.BitmapData;
    TSwfObject* o = newBitmap(pic.Width, pic.Height, true);
    if (!o || o->Bitmap->Px.size() != pic.Pixels.size()) return TSwfValue{};
    o->Bitmap->Px = pic.Pixels;
    return M.Obj(o);
  }
  TSwfValue AttachBitmap() {
    TSwfClip* clip = c.Clip;
    TSwfBitmapData* shown = bitmapOf(c.Arg(0));
    if (!clip || !shown || argc < 2 || !M.p_.Spend(TSwfFilm::kClipUnits)) return TSwfValue{};
    // Depths as actions count them, from -16384.
    const int32_t at = static_cast<int32_t>(std::clamp<int64_t>(int64_t{toInt(1)} + kScriptDepths, INT32_MIN, INT32_MAX));
    const bool smoothing = argc > 3 && M.ToBool(c.Arg(3));
    // The conversions may have removed the clip.
    if (c.ClipGone()) return TSwfValue{};
    M.p_.Unplace(*clip, at);
    TSwfInstance inst;
    inst.Depth = at;
    inst.Bitmap = c.Arg(0).O->Bitmap;
    inst.Smoothing = smoothing;
    clip->DisplayList[at] = std::move(inst);
    changed();
    return TSwfValue{};
  }

  TSwfValue Pixel(bool word) {
    if (argc < 2 || b->Disposed) return kFail;
    const int32_t x = toInt(0), y = toInt(1);
    if (x < 0 || y < 0 || x >= b->Width || y >= b->Height) return Num(0);
    // An opaque bitmap's word is read as it is kept.
    const uint32_t px = b->Transparent ? SwfUnmultiply(b->At(x, y)) : b->At(x, y);
    if (!word) return Num(px & 0xFFFFFF);
    return Num(static_cast<int32_t>(px));
  }

  TSwfValue SetPixel(bool word) {
    if (argc < 3 || b->Disposed) return kFail;
    const int32_t x = toInt(0), y = toInt(1);
    if (x < 0 || y < 0 || x >= b->Width || y >= b->Height) return Num(0);
    uint32_t argb = colour(2);
    uint32_t& px = b->At(x, y);
    if (!word) argb = (argb & 0xFFFFFF) | (px & 0xFF000000u);
    px = b->Transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
    changed();
    return Num(0);
  }

  TSwfValue FillRect() {
    TSwfPixelRect r;
    if (argc < 2 || b->Disposed || !rectArg(0, r)) return kFail;
    r = Cut(r, b->Width, b->Height);
    if (r.Empty()) return Num(0);
    if (!pay(size_t(r.W) * size_t(r.H))) return kFail;
    const uint32_t argb = colour(1);
    const uint32_t v = b->Transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
    const TSwfBitmapKernels& k = SwfBitmapKernels();
    for (int32_t y = r.Y; y < r.Y + r.H; ++y) k.Fill(&b->At(r.X, y), size_t(r.W), v);
    changed();
    return Num(0);
  }

  TSwfValue Dispose() {
    if (b->Disposed) return kFail;
    if (M.bitmapCalls_ > 1)
      M.disposeLater_.push_back(c.So->Bitmap);
    else
      b->Dispose();
    changed();
    return TSwfValue{};
  }

  // The copy shares the original's prototype object as it stands; an original whose
  // prototype is no object gives its copy BitmapData's own.
  TSwfValue Clone() {
    if (b->Disposed) return kFail;
    TSwfObject* o = newBitmap(b->Width, b->Height, b->Transparent);
    if (!o) return TSwfValue{};
    o->Bitmap->Px = b->Px;
    o->Props.erase(M.Key("__proto__"));
    o->Proto = c.So->Proto ? c.So->Proto : M.bitmapProto_;
    TSwfTables::Changed();
    return M.Obj(o);
  }

  // The computed members, on the prototype: -1 for a disposed bitmap, nothing on what is none.
  TSwfValue Width() { return !b ? TSwfValue{} : b->Disposed ? kFail : Num(b->Width); }
  TSwfValue Height() { return !b ? TSwfValue{} : b->Disposed ? kFail : Num(b->Height); }
  TSwfValue Transparent() { return !b ? TSwfValue{} : b->Disposed ? kFail : M.Bool(b->Transparent); }
  TSwfValue Rectangle() {
    if (!b) return TSwfValue{};
    if (b->Disposed) return kFail;
    const TSwfValue made = rectValue(0, 0, b->Width, b->Height);
    return made.T == TSwfValue::Object ? made : kFail;
  }

  TSwfValue CopyPixels() {
    if (argc < 3 || b->Disposed) return kFail;
    TSwfBitmapData* src = bitmapOf(c.Arg(0));
    if (!src) return Num(-2);
    if (src->Disposed) return Num(-3);
    TSwfPixelRect r;
    if (!rectArg(1, r)) return Num(-4);
    int32_t dx = 0, dy = 0;
    pointArg(2, dx, dy, false);
    // The alpha picture counts only with its point.
    TSwfBitmapData* alpha = argc > 4 ? bitmapOf(c.Arg(3)) : nullptr;
    if (alpha && (alpha->Disposed || !alpha->Transparent)) alpha = nullptr;
    int32_t ax = 0, ay = 0;
    if (alpha) pointArg(4, ax, ay, false);
    const bool merge = argc > 5 && M.ToBool(c.Arg(5));
    // The offsets within the rectangle whose pixel lies in the source, the destination and
    // the alpha picture (whose pixel for the rectangle's corner is at alphaPoint).
    int64_t i0 = std::max<int64_t>({0, -int64_t{r.X}, -int64_t{dx}}), j0 = std::max<int64_t>({0, -int64_t{r.Y}, -int64_t{dy}});
    int64_t i1 = std::min<int64_t>({r.W, int64_t{src->Width} - r.X, int64_t{b->Width} - dx});
    int64_t j1 = std::min<int64_t>({r.H, int64_t{src->Height} - r.Y, int64_t{b->Height} - dy});
    if (alpha) {
      i0 = std::max<int64_t>(i0, -int64_t{ax});
      j0 = std::max<int64_t>(j0, -int64_t{ay});
      i1 = std::min<int64_t>(i1, int64_t{alpha->Width} - ax);
      j1 = std::min<int64_t>(j1, int64_t{alpha->Height} - ay);
    }
    if (i1 <= i0 || j1 <= j0) return Num(0);
    r = {static_cast<int32_t>(r.X + i0), static_cast<int32_t>(r.Y + j0), static_cast<int32_t>(i1 - i0), static_cast<int32_t>(j1 - j0)};
    dx = static_cast<int32_t>(dx + i0);
    dy = static_cast<int32_t>(dy + j0);
    ax = static_cast<int32_t>(ax + i0);
    ay = static_cast<int32_t>(ay + j0);
    if (!pay(size_t(r.W) * size_t(r.H), alpha || merge ? 4 : 1)) return kFail;
    const TSwfBitmapKernels& k = SwfBitmapKernels();
    const bool blend = merge || !b->Transparent;
    std::vector<uint32_t> row(size_t(r.W));
    // A bitmap copied onto itself gives the pixels it had before the copy: its rectangle is
    // taken whole first.
    std::vector<uint32_t> before;
    if (src == b) {
      before.resize(size_t(r.W) * size_t(r.H));
      for (int32_t y = 0; y < r.H; ++y)
        std::copy_n(&src->At(r.X, r.Y + y), size_t(r.W), before.begin() + std::ptrdiff_t(size_t(y) * size_t(r.W)));
    }
    for (int32_t y = 0; y < r.H; ++y) {
      const uint32_t* from = before.empty() ? &src->At(r.X, r.Y + y) : before.data() + size_t(y) * size_t(r.W);
      std::copy_n(from, size_t(r.W), row.begin());
      if (alpha) {
        for (int32_t x = 0; x < r.W; ++x) {
          const uint32_t ma = alpha->At(ax + x, ay + y) >> 24, s = row[size_t(x)];
          uint32_t out = 0;
          for (int sh = 0; sh < 32; sh += 8) out |= ((((s >> sh) & 0xFF) * ma) >> 8) << sh;
          row[size_t(x)] = out;
        }
      }
      uint32_t* dst = &b->At(dx, dy + y);
      if (blend) {
        k.Over(row.data(), dst, size_t(r.W));
      } else {
        std::copy(row.begin(), row.end(), dst);
      }
      if (!b->Transparent)
        for (int32_t x = 0; x < r.W; ++x) dst[x] |= 0xFF000000u;
    }
    changed();
    return Num(0);
  }

  TSwfValue ColorTransform() {
    if (argc < 2 || b->Disposed) return kFail;
    TSwfPixelRect r;
    if (!rectArg(0, r)) return Num(-2);
    const TSwfValue ct = c.Arg(1);
    if (ct.T != TSwfValue::Object || !ct.O || ct.O->Elems.size() != 8 || !M.InstanceOf(ct, M.cxformCtor_))
      return Num(-3);
    TSwfPixelCxform cx;
    for (size_t i = 0; i < 4; ++i) {
      cx.Mult[i] = M.ToNumber(ct.O->Elems[i]);
      cx.Add[i] = M.ToNumber(ct.O->Elems[4 + i]);
    }
    r = Cut(r, b->Width, b->Height);
    if (r.Empty()) return kFail;
    if (!pay(size_t(r.W) * size_t(r.H), 4)) return kFail;
    int32_t mult[4], add[4];
    SwfCxformFixed(cx, mult, add);
    const TSwfBitmapKernels& k = SwfBitmapKernels();
    for (int32_t y = r.Y; y < r.Y + r.H; ++y) k.Cxform(&b->At(r.X, y), size_t(r.W), mult, add, b->Transparent);
    changed();
    return kFail;
  }

  TSwfValue Compare() {
    if (argc < 1 || b->Disposed) return kFail;
    TSwfBitmapData* o = bitmapOf(c.Arg(0));
    if (!o || o->Disposed) return Num(-2);
    if (o == b) return Num(0);
    if (o->Width != b->Width) return Num(-3);
    if (o->Height != b->Height) return Num(-4);
    if (!pay(b->Px.size(), 2)) return kFail;
    std::vector<uint32_t> diff(b->Px.size());
    bool any = false;
    for (size_t i = 0; i < diff.size(); ++i) {
      const uint32_t p = SwfUnmultiply(b->Px[i]), q = SwfUnmultiply(o->Px[i]);
      if (p == q) continue;
      any = true;
      if ((p & 0xFFFFFF) != (q & 0xFFFFFF)) {
        uint32_t d = 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) d |= (((p >> sh) - (q >> sh)) & 0xFF) << sh;
        diff[i] = d;
      } else {
        diff[i] = ((((p >> 24) - (q >> 24)) & 0xFF) << 24) | 0xFFFFFF;
      }
    }
    if (!any) return Num(0);
    TSwfObject* out = newBitmap(b->Width, b->Height, true);
    if (!out) return TSwfValue{};
    for (size_t i = 0; i < diff.size(); ++i) out->Bitmap->Px[i] = SwfPremultiply(diff[i]);
    return M.Obj(out);
  }

  TSwfValue FloodFill() {
    if (argc < 3 || b->Disposed) return kFail;
    const int32_t x = toInt(0), y = toInt(1);
    if (x < 0 || y < 0 || x >= b->Width || y >= b->Height) return Num(0);
    const uint32_t argb = colour(2);
    const uint32_t fill = b->Transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
    const uint32_t from = b->At(x, y);
    if (from == fill) return Num(0);
    if (!pay(b->Px.size(), 8)) return kFail;
    // Four-way, row spans at a time, with a stack of seeds of its own.
    std::vector<std::pair<int32_t, int32_t>> seeds{{x, y}};
    while (!seeds.empty()) {
      auto [sx, sy] = seeds.back();
      seeds.pop_back();
      if (b->At(sx, sy) != from) continue;
      int32_t l = sx, r = sx;
      while (l > 0 && b->At(l - 1, sy) == from) --l;
      while (r + 1 < b->Width && b->At(r + 1, sy) == from) ++r;
      for (int32_t i = l; i <= r; ++i) b->At(i, sy) = fill;
      // One seed for each run of the old colour above and below the span.
      for (int32_t ny : {sy - 1, sy + 1}) {
        if (ny < 0 || ny >= b->Height) continue;
        for (int32_t i = l; i <= r; ++i)
          if (b->At(i, ny) == from && (i == l || b->At(i - 1, ny) != from)) seeds.emplace_back(i, ny);
      }
    }
    changed();
    return Num(1);
  }

  TSwfValue GetColorBoundsRect() {
    if (argc < 2 || b->Disposed) return kFail;
    const uint32_t mask = colour(0), want = colour(1);
    const bool find = argc < 3 || M.ToBool(c.Arg(2));
    // Flash compares the words as it keeps them, the colour premultiplied like the pixels;
    // an opaque bitmap's words have no alpha.
    const uint32_t rgbMask = b->Transparent ? 0xFFFFFFFFu : 0xFFFFFFu;
    const uint32_t kept = b->Transparent ? SwfPremultiply(want) : want & rgbMask;
    if (!pay(b->Px.size())) return kFail;
    int32_t x0 = b->Width, y0 = b->Height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < b->Height; ++y)
      for (int32_t x = 0; x < b->Width; ++x) {
        const bool match = (b->At(x, y) & rgbMask & mask) == kept;
        if (match != find) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    // Flash takes a far corner of (0, 0) for nothing found, even when that pixel matched.
    if (x1 <= 0 && y1 <= 0) return rectValue(0, 0, 0, 0);
    return rectValue(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }

  TSwfValue HitTest() {
    if (argc < 3 || b->Disposed) return kFail;
    int32_t fx = 0, fy = 0;
    if (!pointArg(0, fx, fy, true)) return Num(-2);
    const int32_t firstAlpha = M.ToInt32(c.Arg(1));
    auto alphaAt = [&](const TSwfBitmapData& bm, int32_t x, int32_t y) -> int32_t {
      return bm.Transparent ? static_cast<int32_t>(bm.At(x, y) >> 24) : 255;
    };
    const TSwfValue second = c.Arg(2);
    if (TSwfBitmapData* other = bitmapOf(second)) {
      if (other->Disposed) return Num(-3);
      int32_t sx = 0, sy = 0;
      if (argc > 3 && !pointArg(3, sx, sy, true)) return Num(-4);
      const int32_t secondAlpha = argc > 4 ? M.ToInt32(c.Arg(4)) : 1;
      // Where the two overlap on the stage they share.
      const int64_t x0 = std::max<int64_t>(fx, sx), y0 = std::max<int64_t>(fy, sy);
      const int64_t x1 = std::min<int64_t>(int64_t{fx} + b->Width, int64_t{sx} + other->Width);
      const int64_t y1 = std::min<int64_t>(int64_t{fy} + b->Height, int64_t{sy} + other->Height);
      if (x1 <= x0 || y1 <= y0) return M.Bool(false);
      if (!pay(size_t((x1 - x0) * (y1 - y0)))) return kFail;
      for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
          if (alphaAt(*b, int32_t(x - fx), int32_t(y - fy)) >= firstAlpha &&
              alphaAt(*other, int32_t(x - sx), int32_t(y - sy)) >= secondAlpha)
            return M.Bool(true);
      return M.Bool(false);
    }
    if (second.T == TSwfValue::Object && second.O && M.InstanceOf(second, M.rectCtor_)) {
      TSwfPixelRect r;
      if (!rectArg(2, r)) return Num(-3);
      r = Cut({r.X - fx, r.Y - fy, r.W, r.H}, b->Width, b->Height);
      if (r.Empty()) return M.Bool(false);
      if (!pay(size_t(r.W) * size_t(r.H))) return kFail;
      for (int32_t y = r.Y; y < r.Y + r.H; ++y)
        for (int32_t x = r.X; x < r.X + r.W; ++x)
          if (alphaAt(*b, x, y) >= firstAlpha) return M.Bool(true);
      return M.Bool(false);
    }
    int32_t px = 0, py = 0;
    if (!pointArg(2, px, py, true)) return Num(-3);
    px -= fx;
    py -= fy;
    if (px < 0 || py < 0 || px >= b->Width || py >= b->Height) return M.Bool(false);
    return M.Bool(alphaAt(*b, px, py) >= firstAlpha);
  }

  TSwfValue Channels(TOp id) {
    const size_t need = id == kOpMerge ? 6 : id == kOpThreshold ? 5 : id == kOpCopyChannel ? 5 : 4;
    if (argc < need || b->Disposed) return kFail;
    TSwfBitmapData* src = bitmapOf(c.Arg(0));
    if (!src) return Num(-2);
    if (src->Disposed) return Num(-3);
    TSwfPixelRect r;
    if (!rectArg(1, r)) return Num(-4);
    int32_t dx = 0, dy = 0;
    pointArg(2, dx, dy, false);
    const bool count = id == kOpThreshold;
    if (!CutCopy(r, dx, dy, src->Width, src->Height, b->Width, b->Height)) return count ? Num(0) : kFail;
    if (!pay(size_t(r.W) * size_t(r.H), 4)) return kFail;
    // The source's pixels first: it may be this very bitmap.
    std::vector<uint32_t> in(size_t(r.W) * size_t(r.H));
    for (int32_t y = 0; y < r.H; ++y) std::copy_n(&src->At(r.X, r.Y + y), size_t(r.W), in.begin() + ptrdiff_t(y) * r.W);
    auto put = [&](int32_t x, int32_t y, uint32_t argb) {
      b->At(dx + x, dy + y) = b->Transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
    };
    auto at = [&](int32_t x, int32_t y) { return SwfUnmultiply(in[size_t(y) * size_t(r.W) + size_t(x)]); };
    int32_t hits = 0;
    if (id == kOpMerge) {
      int32_t m[4];  // red, green, blue, alpha: 0..256 of the source
      for (size_t i = 0; i < 4; ++i) m[i] = 3 + i < argc ? std::clamp(M.ToInt32(c.Arg(3 + i)), 0, 256) : 256;
      for (int32_t y = 0; y < r.H; ++y)
        for (int32_t x = 0; x < r.W; ++x) {
          const uint32_t sp = at(x, y), dp = SwfUnmultiply(b->At(dx + x, dy + y));
          uint32_t out = 0;
          for (int k = 0; k < 4; ++k) {
            const int sh = k == 3 ? 24 : 16 - 8 * k;
            const uint32_t sc = (sp >> sh) & 0xFF, dc = (dp >> sh) & 0xFF;
            out |= ((sc * uint32_t(m[k]) + dc * uint32_t(256 - m[k])) >> 8) << sh;
          }
          put(x, y, out);
        }
    } else if (id == kOpThreshold) {
      const std::string op = M.ToString(c.Arg(3));
      const uint32_t mask = argc > 6 ? colour(6) : 0xFFFFFFFFu;
      const uint32_t limit = colour(4) & mask, fill = argc > 5 ? colour(5) : 0;
      const bool copy = argc > 7 && M.ToBool(c.Arg(7));
      // An operation Flash does not know compares with "<".
      int which = 0;
      const char* const ops[] = {"<", "<=", ">", ">=", "==", "!="};
      for (int i = 0; i < 6; ++i)
        if (op == ops[i]) which = i;
      for (int32_t y = 0; y < r.H; ++y)
        for (int32_t x = 0; x < r.W; ++x) {
          // The source's words as Flash keeps them, premultiplied.
          const uint32_t v = in[size_t(y) * size_t(r.W) + size_t(x)] & mask;
          const bool hit = which == 0 ? v < limit : which == 1 ? v <= limit : which == 2 ? v > limit
                         : which == 3 ? v >= limit : which == 4 ? v == limit : v != limit;
          if (hit) {
            ++hits;
            b->At(dx + x, dy + y) = SwfPremultiply(fill);
          } else if (copy) {
            // The word itself, even into an opaque bitmap.
            b->At(dx + x, dy + y) = in[size_t(y) * size_t(r.W) + size_t(x)];
          }
        }
    } else if (id == kOpCopyChannel) {
      auto shiftOf = [](int32_t ch) { return ch == 1 ? 16 : ch == 2 ? 8 : ch == 4 ? 0 : ch == 8 ? 24 : -1; };
      // A source channel Flash does not know reads as 0.
      const int from = shiftOf(M.ToInt32(c.Arg(3))), to = shiftOf(M.ToInt32(c.Arg(4)));
      if (to < 0) return kFail;
      if (to == 24 && !b->Transparent) return kFail;
      // Read as it is written, row by row: a channel copied onto its own bitmap carries what
      // the copy already wrote on along the offset.
      for (int32_t y = 0; y < r.H; ++y)
        for (int32_t x = 0; x < r.W; ++x) {
          const uint32_t v = from < 0 ? 0 : (SwfUnmultiply(src->At(r.X + x, r.Y + y)) >> from) & 0xFF;
          const uint32_t dp = SwfUnmultiply(b->At(dx + x, dy + y));
          put(x, y, (dp & ~(0xFFu << to)) | (v << to));
        }
    } else {
      // Each channel through its table (none keeps it; any object is read by index, what
      // it lacks as 0); the four looked-up words add up.
      std::array<std::vector<uint32_t>, 4> tables;
      for (size_t k = 0; k < 4; ++k) {
        const TSwfValue t = c.Arg(3 + k);
        if (t.T != TSwfValue::Object || !t.O) continue;
        tables[k].resize(256);
        const bool array = t.O->Kind == TSwfObject::Array;
        for (size_t i = 0; i < 256; ++i) {
          const TSwfValue v = array ? (i < t.O->Elems.size() ? t.O->Elems[i] : TSwfValue{}) : M.Get(t, std::to_string(i));
          tables[k][i] = static_cast<uint32_t>(M.ToInt32(v));
        }
      }
      for (int32_t y = 0; y < r.H; ++y)
        for (int32_t x = 0; x < r.W; ++x) {
          const uint32_t sp = at(x, y);
          uint32_t out = 0;
          const int shifts[4] = {16, 8, 0, 24};
          for (size_t k = 0; k < 4; ++k) {
            const uint32_t v = (sp >> shifts[k]) & 0xFF;
            out += tables[k].empty() ? v << shifts[k] : tables[k][v];
          }
          put(x, y, out);
        }
    }
    changed();
    return count ? Num(hits) : kFail;
  }

  TSwfValue Draw() {
    if (b->Disposed) return kFail;
    if (argc < 1) return kFail;
    TSwfClip* clip = M.ClipOf(c.Arg(0));
    TSwfBitmapData* src = clip ? nullptr : bitmapOf(c.Arg(0));
    if (!clip && (!src || src->Disposed)) return TSwfValue{};
    const std::shared_ptr<TSwfBitmapData> heldSrc = src ? c.Arg(0).O->Bitmap : nullptr;
    TSwfMatrix m;
    const TSwfValue mv = c.Arg(1);
    if (mv.T == TSwfValue::Object && mv.O) {
      auto part = [&](const char* n) {
        const double v = M.ToNumber(M.Get(mv, n));
        return std::isfinite(v) ? v : 0.0;
      };
      m = {part("a"), part("b"), part("c"), part("d"), part("tx"), part("ty")};
    }
    TSwfCxform cx;
    const TSwfValue ct = c.Arg(2);
    if (ct.T == TSwfValue::Object && ct.O && ct.O->Elems.size() == 8 && M.InstanceOf(ct, M.cxformCtor_))
      for (size_t i = 0; i < 4; ++i) {
        cx.Mult[i] = static_cast<int32_t>(ClampNum(M.ToNumber(ct.O->Elems[i]) * 256, -32768, 32767));
        cx.Add[i] = static_cast<int32_t>(ClampNum(M.ToNumber(ct.O->Elems[4 + i]), -32768, 32767));
      }
    TSwfPixelRect cut;
    const bool hasCut = argc > 4 && rectArg(4, cut);
    const int32_t cutArr[4] = {cut.X, cut.Y, cut.W, cut.H};
    if (hasCut && cut.Empty()) return TSwfValue{};
    const bool smooth = argc > 5 && M.ToBool(c.Arg(5));
    // The getters above may have removed the clip: it is found again, and held while drawn.
    std::shared_ptr<TSwfClip> heldClip;
    if (clip) {
      heldClip = M.LiveClip(c.Arg(0).O);
      clip = heldClip.get();
      if (!clip) return TSwfValue{};
    }
    if (b->Disposed || !pay(b->Px.size(), 8)) return kFail;
    if (clip) {
      // The clip's own content, twips to the bitmap's pixels, without its placement.
      m = m * TSwfMatrix{1.0 / 20, 0, 0, 1.0 / 20, 0, 0};
    }
    // Drawn into a copy: the bitmap may be what is drawn, or be shown in the clip drawn.
    std::vector<uint32_t> out = b->Px;
    M.p_.Renderer().DrawInto(clip, src, m, cx, out.data(), b->Width, b->Height, hasCut ? cutArr : nullptr, smooth);
    b->Px = std::move(out);
    if (!b->Transparent)
      for (uint32_t& px : b->Px) px |= 0xFF000000u;
    changed();
    return TSwfValue{};
  }

  TSwfValue ApplyFilter() {
    if (argc < 4 || b->Disposed) return kFail;
    TSwfBitmapData* src = bitmapOf(c.Arg(0));
    if (!src) return Num(-2);
    if (src->Disposed) return Num(-3);
    TSwfPixelRect r;
    if (!rectArg(1, r)) return Num(-4);
    int32_t dx = 0, dy = 0;
    pointArg(2, dx, dy, false);
    TSwfFilter f;
    if (!M.FilterOf(c.Arg(3), f)) return Num(-6);
    if (!CutCopy(r, dx, dy, src->Width, src->Height, b->Width, b->Height)) return Num(0);
    if (!pay(size_t(r.W) * size_t(r.H), 64)) return kFail;
    TSwfPixels pic;
    pic.W = r.W;
    pic.H = r.H;
    pic.Px.resize(size_t(r.W) * size_t(r.H));
    for (int32_t y = 0; y < r.H; ++y) std::copy_n(&src->At(r.X, r.Y + y), size_t(r.W), pic.Px.begin() + ptrdiff_t(y) * r.W);
    SwfApplyFilter(f, pic, 1);
    for (int32_t y = 0; y < r.H; ++y) {
      uint32_t* dst = &b->At(dx, dy + y);
      std::copy_n(pic.Px.begin() + ptrdiff_t(y) * r.W, size_t(r.W), dst);
      if (!b->Transparent)
        for (int32_t x = 0; x < r.W; ++x) dst[x] |= 0xFF000000u;
    }
    changed();
    return Num(0);
  }

  TSwfValue GenerateFilterRect() {
    if (argc < 2 || b->Disposed) return kFail;
    TSwfPixelRect r;
    if (!rectArg(0, r)) return TSwfValue{};
    TSwfFilter f;
    if (!M.FilterOf(c.Arg(1), f)) return rectValue(r.X, r.Y, r.W, r.H);
    // Widened past the numbers a rectangle's members may hold, not wrapped.
    const double reach = SwfFilterReach(f, 1);
    return rectValue(r.X - reach, r.Y - reach, r.W + 2 * reach, r.H + 2 * reach);
  }

  TSwfValue PixelDissolve() {
    // Flash asks for the count of pixels too, although its documentation gives a default.
    if (argc < 5 || b->Disposed) return kFail;
    TSwfBitmapData* src = bitmapOf(c.Arg(0));
    if (!src) return Num(-2);
    if (src->Disposed) return Num(-3);
    TSwfPixelRect r;
    if (!rectArg(1, r)) return Num(-4);
    int32_t dx = 0, dy = 0;
    pointArg(2, dx, dy, false);
    const int64_t seed = argc > 3 ? M.ToInt32(c.Arg(3)) : 0;
    if (!CutCopy(r, dx, dy, src->Width, src->Height, b->Width, b->Height)) return Num(static_cast<double>(seed));
    const int64_t area = int64_t{r.W} * r.H;
    // How many: a thirtieth of the area when none is given, all of it for a negative count.
    int64_t n = argc > 4 ? M.ToInt32(c.Arg(4)) : 0;
    if (n == 0) n = std::max<int64_t>(1, area / 30);
    if (n < 0 || n > area) n = area;
    const uint32_t fill = argc > 5 ? colour(5) : 0;
    const uint32_t fillWord = b->Transparent ? SwfPremultiply(fill) : (fill | 0xFF000000u);
    if (!pay(size_t(n), 4)) return kFail;
    // The pixels in an order that visits each once: a stride prime to the area from a start
    // the seed gives; the seed returned goes on from where this call stopped.
    int64_t step = 7919;
    while (area > 1 && std::gcd(step, area) != 1) ++step;
    int64_t at = ((seed % area) + area) % area;
    const bool same = src == b;
    for (int64_t k = 0; k < n; ++k) {
      const int32_t x = static_cast<int32_t>(at % r.W), y = static_cast<int32_t>(at / r.W);
      b->At(dx + x, dy + y) = same ? fillWord : src->At(r.X + x, r.Y + y);
      if (!b->Transparent) b->At(dx + x, dy + y) |= 0xFF000000u;
      at = (at + step) % area;
    }
    changed();
    return Num(static_cast<double>(at));
  }

  TSwfValue PerlinNoise() {
    if (argc < 6 || b->Disposed) return kFail;
    const double baseX = c.Num(0), baseY = c.Num(1);
    const int32_t octaves = std::clamp(M.ToInt32(c.Arg(2)), 0, 16);
    const int32_t seed = M.ToInt32(c.Arg(3));
    const bool fractal = M.ToBool(c.Arg(5));
    const int32_t options = argc > 6 ? M.ToInt32(c.Arg(6)) : 7;
    const bool gray = argc > 7 && M.ToBool(c.Arg(7));
    // Each octave's offset, when the film gives points for them.
    std::vector<std::pair<double, double>> offsets(size_t(octaves), {0.0, 0.0});
    const TSwfValue list = c.Arg(8);
    if (list.T == TSwfValue::Object && list.O && list.O->Kind == TSwfObject::Array)
      for (size_t i = 0; i < offsets.size() && i < list.O->Elems.size(); ++i)
        offsets[i] = {M.ToNumber(M.Get(list.O->Elems[i], "x")), M.ToNumber(M.Get(list.O->Elems[i], "y"))};
    const int channels = gray ? 1 : 3;
    if (!pay(b->Px.size(), size_t(std::max(octaves, 1)) * size_t(channels + 1) * 16)) return kFail;
    SwfPerlin(*b, baseX, baseY, octaves, seed, M.ToBool(c.Arg(4)), fractal, options, gray, offsets);
    changed();
    return Num(0);
  }

  TSwfValue Noise() {
    if (argc < 1 || b->Disposed) return kFail;
    // Flash's noise is the minimal standard generator (16807 modulo 2^31 - 1) from the seed.
    int64_t seed = M.ToInt32(c.Arg(0));
    if (seed <= 0) seed = 1 - seed;
    seed %= 2147483647;
    if (seed == 0) seed = 1;
    const int32_t low = argc > 1 ? std::clamp(M.ToInt32(c.Arg(1)), 0, 255) : 0;
    const int32_t high = argc > 2 ? std::clamp(M.ToInt32(c.Arg(2)), 0, 255) : 255;
    const int32_t options = argc > 3 ? M.ToInt32(c.Arg(3)) : 7;
    const bool gray = argc > 4 && M.ToBool(c.Arg(4));
    const int64_t range = std::max(high - low + 1, 1);
    auto next = [&]() {
      seed = seed * 16807 % 2147483647;
      return static_cast<uint32_t>(low + seed % range);
    };
    if (!pay(b->Px.size(), 8)) return kFail;
    for (uint32_t& px : b->Px) {
      uint32_t r = 0, g = 0, bl = 0, a = 255;
      if (gray) {
        r = g = bl = next();
      } else {
        if (options & 1) r = next();
        if (options & 2) g = next();
        if (options & 4) bl = next();
      }
      if ((options & 8) && b->Transparent) a = next();
      const uint32_t argb = (a << 24) | (r << 16) | (g << 8) | bl;
      px = b->Transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
    }
    changed();
    return Num(0);
  }

  TSwfValue Scroll() {
    if (argc < 2 || b->Disposed) return kFail;
    const int32_t sx = toInt(0), sy = toInt(1);
    TSwfPixelRect r{0, 0, b->Width, b->Height};
    int32_t dx = sx, dy = sy;
    if (!CutCopy(r, dx, dy, b->Width, b->Height, b->Width, b->Height)) return Num(0);
    if (!pay(size_t(r.W) * size_t(r.H))) return kFail;
    // Rows taken in the order that never reads a row already written.
    const std::vector<uint32_t> copy = b->Px;
    for (int32_t y = 0; y < r.H; ++y)
      std::copy_n(&copy[size_t(r.Y + y) * size_t(b->Width) + size_t(r.X)], size_t(r.W), &b->At(dx, dy + y));
    changed();
    return Num(0);
  }

  TSwfValue GetPixel() { return Pixel(false); }
  TSwfValue GetPixel32() { return Pixel(true); }
  TSwfValue SetPixel() { return SetPixel(false); }
  TSwfValue SetPixel32() { return SetPixel(true); }
  TSwfValue Merge() { return Channels(kOpMerge); }
  TSwfValue Threshold() { return Channels(kOpThreshold); }
  TSwfValue CopyChannel() { return Channels(kOpCopyChannel); }
  TSwfValue PaletteMap() { return Channels(kOpPaletteMap); }
};

template <TSwfValue (TSwfMachine::TBitmapLib::TBits::*F)(), bool OnBitmap>
TSwfValue TSwfMachine::TBitmapLib::Run(TCall& call) {
  TSwfMachine& m = call.M;
  ++m.bitmapCalls_;
  TSwfValue out;
  {
    TBits x(call);
    out = OnBitmap && !x.b ? x.kFail : (x.*F)();
  }
  if (--m.bitmapCalls_ == 0) {
    // Disposing may run no script, so the list is not changed while it is gone through.
    for (const auto& b : m.disposeLater_) b->Dispose();
    m.disposeLater_.clear();
  }
  return out;
}

TSwfValue TSwfMachine::TBitmapLib::AttachBitmap(TCall& c) { return Run<&TBits::AttachBitmap, false>(c); }

namespace {

using TBitmapLib = TSwfMachine::TBitmapLib;

// BitmapData.prototype's computed members, then its methods, in Flash's order.
constexpr TSwfMember kBitmapProto[] = {
    AccessorRow("width", {0, &TBitmapLib::Run<&TBitmapLib::TBits::Width, false>}, {}, kMemberPlain),
    AccessorRow("height", {0, &TBitmapLib::Run<&TBitmapLib::TBits::Height, false>}, {}, kMemberPlain),
    AccessorRow("rectangle", {0, &TBitmapLib::Run<&TBitmapLib::TBits::Rectangle, false>}, {}, kMemberPlain),
    AccessorRow("transparent", {0, &TBitmapLib::Run<&TBitmapLib::TBits::Transparent, false>}, {}, kMemberPlain),
    MethodRow("getPixel", &TBitmapLib::Run<&TBitmapLib::TBits::GetPixel, true>),
    MethodRow("setPixel", &TBitmapLib::Run<&TBitmapLib::TBits::SetPixel, true>),
    MethodRow("fillRect", &TBitmapLib::Run<&TBitmapLib::TBits::FillRect, true>),
    MethodRow("copyPixels", &TBitmapLib::Run<&TBitmapLib::TBits::CopyPixels, true>),
    MethodRow("applyFilter", &TBitmapLib::Run<&TBitmapLib::TBits::ApplyFilter, true>),
    MethodRow("scroll", &TBitmapLib::Run<&TBitmapLib::TBits::Scroll, true>),
    MethodRow("threshold", &TBitmapLib::Run<&TBitmapLib::TBits::Threshold, true>),
    MethodRow("draw", &TBitmapLib::Run<&TBitmapLib::TBits::Draw, true>),
    MethodRow("pixelDissolve", &TBitmapLib::Run<&TBitmapLib::TBits::PixelDissolve, true>),
    MethodRow("getPixel32", &TBitmapLib::Run<&TBitmapLib::TBits::GetPixel32, true>),
    MethodRow("setPixel32", &TBitmapLib::Run<&TBitmapLib::TBits::SetPixel32, true>),
    MethodRow("floodFill", &TBitmapLib::Run<&TBitmapLib::TBits::FloodFill, true>),
    MethodRow("getColorBoundsRect", &TBitmapLib::Run<&TBitmapLib::TBits::GetColorBoundsRect, true>),
    MethodRow("perlinNoise", &TBitmapLib::Run<&TBitmapLib::TBits::PerlinNoise, true>),
    MethodRow("colorTransform", &TBitmapLib::Run<&TBitmapLib::TBits::ColorTransform, true>),
    MethodRow("hitTest", &TBitmapLib::Run<&TBitmapLib::TBits::HitTest, true>),
    MethodRow("paletteMap", &TBitmapLib::Run<&TBitmapLib::TBits::PaletteMap, true>),
    MethodRow("merge", &TBitmapLib::Run<&TBitmapLib::TBits::Merge, true>),
    MethodRow("noise", &TBitmapLib::Run<&TBitmapLib::TBits::Noise, true>),
    MethodRow("copyChannel", &TBitmapLib::Run<&TBitmapLib::TBits::CopyChannel, true>),
    MethodRow("clone", &TBitmapLib::Run<&TBitmapLib::TBits::Clone, true>),
    MethodRow("dispose", &TBitmapLib::Run<&TBitmapLib::TBits::Dispose, true>),
    MethodRow("generateFilterRect", &TBitmapLib::Run<&TBitmapLib::TBits::GenerateFilterRect, true>),
    MethodRow("compare", &TBitmapLib::Run<&TBitmapLib::TBits::Compare, true>),
};
// The channels copyChannel names, on the class.
constexpr TSwfMember kBitmapStatics[] = {
    ConstantRow("RED_CHANNEL", 1),
    ConstantRow("GREEN_CHANNEL", 2),
    ConstantRow("BLUE_CHANNEL", 4),
    ConstantRow("ALPHA_CHANNEL", 8),
};

}  // namespace

void TSwfMachine::MakeBitmapGlobals() {
  TSwfObject* display = Package(Package(global_, "flash"), "display");
  bitmapProto_ = New(TSwfObject::Plain, objectProto_);
  bitmapCtor_ = NewNative(TSwfNativeRef{0, &TBitmapLib::Run<&TBitmapLib::TBits::Ctor, false>});
  bitmapCtor_->Props[Key("prototype")] = {Obj(bitmapProto_), kMemberHiddenFixed};
  bitmapProto_->Props[Key("constructor")] = {Obj(bitmapCtor_), kMemberHidden};
  display->Props[Key("BitmapData")] = {Obj(bitmapCtor_), kMemberHidden};
  Install(bitmapProto_, kBitmapProto);
  Install(bitmapCtor_, kBitmapStatics);
  Method(bitmapCtor_, "loadBitmap", FreeNativeId(&TBitmapLib::Run<&TBitmapLib::TBits::LoadBitmap, false>));
  MakeFilterGlobals(Package(global_, "flash"));
}

}  // namespace zel
