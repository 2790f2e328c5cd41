// The flash.geom built-ins: Point, Rectangle, ColorTransform, Matrix and a clip's Transform,
// with their computed members.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// A comparison as Flash's geometry answers it: undefined when either side is NaN.
struct TTri {
  int V = 1;  // 1 true, 0 false, -1 undefined
};
TTri Cmp(bool nan, bool r) { return {nan ? -1 : r ? 1 : 0}; }
TTri AtLeast(double a, double b) { return Cmp(std::isnan(a) || std::isnan(b), a >= b); }
TTri Below(double a, double b) { return Cmp(std::isnan(a) || std::isnan(b), a < b); }
TTri AtMost(double a, double b) { return Cmp(std::isnan(a) || std::isnan(b), a <= b); }
// a && b && ...: the first part that is not true.
TTri All(std::initializer_list<TTri> parts) {
  for (TTri t : parts)
    if (t.V != 1) return t;
  return {};
}

// Flash's Math.max and Math.min: NaN when either is.
double Max(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); }
double Min(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); }

const char* const kMatrixMembers[] = {"a", "b", "c", "d", "tx", "ty"};

constexpr const char* kRectMembers[] = {"top", "right", "bottom", "left", "topLeft", "bottomRight", "size"};

using TRectLib = TSwfMachine::TRectLib;

// In the order Flash lists them.
constexpr TSwfMember kRectComputed[] = {
    AccessorRow("left", {0, &TRectLib::Get<3>}, {0, &TRectLib::Set<3>}),
    AccessorRow("right", {0, &TRectLib::Get<1>}, {0, &TRectLib::Set<1>}),
    AccessorRow("top", {0, &TRectLib::Get<0>}, {0, &TRectLib::Set<0>}),
    AccessorRow("bottom", {0, &TRectLib::Get<2>}, {0, &TRectLib::Set<2>}),
    AccessorRow("topLeft", {0, &TRectLib::Get<4>}, {0, &TRectLib::Set<4>}),
    AccessorRow("bottomRight", {0, &TRectLib::Get<5>}, {0, &TRectLib::Set<5>}),
    AccessorRow("size", {0, &TRectLib::Get<6>}, {0, &TRectLib::Set<6>}),
};

// A colour transform's numbers, kept in its elements in this order; rgb is computed.
constexpr int kCxformCount = 8;
const char* const kCxformMembers[] = {"redMultiplier", "greenMultiplier", "blueMultiplier",
                                      "alphaMultiplier", "redOffset", "greenOffset",
                                      "blueOffset", "alphaOffset", "rgb"};

}  // namespace

namespace {

// The geometry classes' prototypes in Flash's order.
constexpr TSwfMember kPointProto[] = {
    MethodRow("clone", kPointClone),         MethodRow("offset", kPointOffset),
    MethodRow("equals", kPointEquals),       MethodRow("subtract", kPointSubtract),
    MethodRow("add", kPointAdd),             MethodRow("normalize", kPointNormalize),
    MethodRow("toString", kPointToString),
};
constexpr TSwfMember kPointStatics[] = {
    MethodRow("distance", kPointDistance),
    MethodRow("interpolate", kPointInterpolate),
    MethodRow("polar", kPointPolar),
};
constexpr TSwfMember kRectProto[] = {
    MethodRow("clone", kRectClone),
    MethodRow("setEmpty", kRectSetEmpty),
    MethodRow("isEmpty", kRectIsEmpty),
    MethodRow("inflate", kRectInflate),
    MethodRow("inflatePoint", kRectInflatePoint),
    MethodRow("offset", kRectOffset),
    MethodRow("offsetPoint", kRectOffsetPoint),
    MethodRow("contains", kRectContains),
    MethodRow("containsPoint", kRectContainsPoint),
    MethodRow("containsRectangle", kRectContainsRect),
    MethodRow("intersection", kRectIntersection),
    MethodRow("intersects", kRectIntersects),
    MethodRow("union", kRectUnion),
    MethodRow("equals", kRectEquals),
    MethodRow("toString", kRectToString),
};
constexpr TSwfMember kMatrixProto[] = {
    MethodRow("concat", kMatrixConcat),
    MethodRow("invert", kMatrixInvert),
    MethodRow("createBox", kMatrixCreateBox),
    MethodRow("createGradientBox", kMatrixCreateGradientBox),
    MethodRow("clone", kMatrixClone),
    MethodRow("identity", kMatrixIdentity),
    MethodRow("rotate", kMatrixRotate),
    MethodRow("translate", kMatrixTranslate),
    MethodRow("scale", kMatrixScale),
    MethodRow("deltaTransformPoint", kMatrixDeltaTransformPoint),
    MethodRow("transformPoint", kMatrixTransformPoint),
    MethodRow("toString", kMatrixToString),
};
constexpr TSwfMember kCxformProto[] = {
    MethodRow("toString", kCxformToString),
    MethodRow("concat", kCxformConcat),
};

constexpr TSwfClassDecl kRectClass{"Rectangle", MethodRow(nullptr, kRectCtor), kRectProto, {}};
constexpr TSwfClassDecl kPointClass{"Point", MethodRow(nullptr, kPointCtor), kPointProto, kPointStatics};
constexpr TSwfClassDecl kMatrixClass{"Matrix", MethodRow(nullptr, kMatrixCtor), kMatrixProto, {}};
constexpr TSwfClassDecl kCxformClass{"ColorTransform", MethodRow(nullptr, kCxformCtor), kCxformProto, {}};
constexpr TSwfClassDecl kTransformClass{"Transform", MethodRow(nullptr, kTransformCtor), {}, {}};

}  // namespace

void TSwfMachine::MakeGeomGlobals() {
  TSwfObject* geom = Package(Package(global_, "flash"), "geom");
  rectCtor_ = InstallClass(kRectClass, rectProto_, geom);
  Install(rectProto_, TRectLib::Proto());
  pointCtor_ = InstallClass(kPointClass, pointProto_, geom);
  matrixCtor_ = InstallClass(kMatrixClass, matrixProto_, geom);
  cxformCtor_ = InstallClass(kCxformClass, cxformProto_, geom);
  transformCtor_ = InstallClass(kTransformClass, transformProto_, geom);
}

TSwfValue TSwfMachine::NewTransform(const TSwfValue& clip) {
  TSwfObject* t = New(TSwfObject::Plain, transformProto_);
  t->Prim = ClipOf(clip) ? clip : TSwfValue{};
  return Obj(t);
}

bool TSwfMachine::TransformGet(const TSwfValue& on, const std::string& name, TSwfValue& out) {
  const std::string key = Key(name);
  const bool concat = key == Key("concatenatedMatrix") || key == Key("concatenatedColorTransform");
  const bool matrix = key == Key("matrix") || key == Key("concatenatedMatrix");
  if (!concat && !matrix && key != Key("colorTransform")) return false;
  out = TSwfValue{};
  TSwfClip* clip = on.T == TSwfValue::Object && on.O ? ClipOf(on.O->Prim) : nullptr;
  if (!clip || !clip->Owner) return true;
  TSwfMatrix m = clip->Owner->Matrix;
  TSwfCxform cx = clip->Owner->Cxform;
  if (concat)
    for (TSwfClip* p = clip->Parent; p && p->Owner; p = p->Parent) {
      m = p->Owner->Matrix * m;
      cx = p->Owner->Cxform * cx;
    }
  std::vector<TSwfValue> args;
  if (matrix) {
    // Translation in pixels, as scripts see _x and _y.
    for (double v : {m.A, m.B, m.C, m.D, m.Tx / 20.0, m.Ty / 20.0}) args.push_back(Num(v));
    out = Construct(Obj(matrixCtor_), args, nullptr);
  } else {
    for (int i = 0; i < 4; ++i) args.push_back(Num(cx.Mult[static_cast<size_t>(i)] / 256.0));
    for (int i = 0; i < 4; ++i) args.push_back(Num(cx.Add[static_cast<size_t>(i)]));
    out = Construct(Obj(cxformCtor_), args, nullptr);
  }
  return true;
}

bool TSwfMachine::TransformSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  if (o->Proto != transformProto_) return false;
  const std::string key = Key(name);
  const bool matrix = key == Key("matrix");
  if (!matrix && key != Key("colorTransform")) return false;
  TSwfClip* clip = ClipOf(o->Prim);
  if (!clip || !clip->Owner || value.T != TSwfValue::Object || !value.O) return true;
  // The value is read whole before the clip is changed: its getters and valueOf run film code,
  // which may remove the clip (it is found again after).
  TSwfMatrix m;
  TSwfCxform cx;
  if (matrix) {
    if (!InstanceOf(value, matrixCtor_)) return true;
    // Flash keeps a clip's placement finite: a NaN member is read as 0.
    auto part = [&](const char* n, double scale) {
      const double v = ToNumber(Get(value, n)) * scale;
      return std::isfinite(v) ? v : 0.0;
    };
    m.A = part("a", 1);
    m.B = part("b", 1);
    m.C = part("c", 1);
    m.D = part("d", 1);
    m.Tx = part("tx", 20);
    m.Ty = part("ty", 20);
  } else {
    if (value.O->Elems.size() != kCxformCount) return true;
    const std::vector<TSwfValue> elems = value.O->Elems;
    for (size_t i = 0; i < 4; ++i) {
      const double mult = ToNumber(elems[i]) * 256, add = ToNumber(elems[4 + i]);
      cx.Mult[i] = static_cast<int32_t>(ClampNum(mult, -32768, 32767));
      cx.Add[i] = static_cast<int32_t>(ClampNum(add, -32768, 32767));
    }
  }
  clip = ClipOf(o->Prim);
  if (!clip || !clip->Owner) return true;
  clip->Owner->Scripted = true;
  if (matrix) {
    clip->Owner->Matrix = m;
  } else {
    for (size_t i = 0; i < 4; ++i) {
      clip->Owner->Cxform.Mult[i] = cx.Mult[i];
      clip->Owner->Cxform.Add[i] = cx.Add[i];
    }
  }
  ++p_.changes_;
  return true;
}

int TSwfMachine::CxformMember(const std::string& name) {
  const std::string key = Key(name);
  for (int i = 0; i <= kCxformCount; ++i)
    if (key == Key(kCxformMembers[i])) return i;
  return -1;
}

bool TSwfMachine::CxformGet(TSwfObject* o, int which, TSwfValue& out) {
  if (!o || o->Elems.size() != kCxformCount) return false;
  if (which < kCxformCount) {
    out = o->Elems[static_cast<size_t>(which)];
    return true;
  }
  // A copy: the elements' valueOf may change them.
  const std::vector<TSwfValue> elems = o->Elems;
  const auto part = [&](int i) { return static_cast<uint32_t>(ToInt32(elems[static_cast<size_t>(i)])); };
  out = Num(static_cast<double>(static_cast<int32_t>((part(4) << 16) | (part(5) << 8) | part(6))));
  return true;
}

bool TSwfMachine::GeomGet(TSwfObject* holder, const TSwfValue& on, const std::string& name,
                          TSwfValue& out) {
  if (holder == transformProto_) return TransformGet(on, name, out);
  if (!holder || (holder != pointProto_ && holder != cxformProto_)) return false;
  if (holder == cxformProto_) {
    const int which = CxformMember(name);
    if (which < 0) return false;
    if (!CxformGet(on.T == TSwfValue::Object ? on.O : nullptr, which, out)) out = TSwfValue{};
    return true;
  }
  // Point's length.
  if (Key(name) != Key("length")) return false;
  auto num = [&](const char* n) { return ToNumber(Get(on, n)); };
  const double x = num("x"), y = num("y");
  out = Num(std::sqrt(x * x + y * y));
  return true;
}

bool TSwfMachine::GeomSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  if (o->Kind != TSwfObject::Plain || name.empty()) return false;
  if (TransformSet(o, name, value)) return true;
  if (o->Elems.size() == kCxformCount) {
    const int which = CxformMember(name);
    if (which < 0) return false;
    if (which < kCxformCount) {
      o->Elems[static_cast<size_t>(which)] = Num(ToNumber(value));
    } else {
      // rgb: the colour as offsets, the colour multipliers cleared; alpha stays.
      const uint32_t rgb = static_cast<uint32_t>(ToInt32(value));
      for (int i = 0; i < 3; ++i) {
        o->Elems[static_cast<size_t>(i)] = Num(0);
        o->Elems[static_cast<size_t>(4 + i)] = Num(static_cast<double>((rgb >> (16 - 8 * i)) & 0xFF));
      }
    }
    return true;
  }
  return false;
}

// ---- Rectangle's computed members

TSwfValue TSwfMachine::TRectLib::Add(TSwfMachine& m, const TSwfValue& va, const TSwfValue& vb) {
  const TSwfValue a = m.ToPrimitive(va, m.IsDate(va)), b = m.ToPrimitive(vb, m.IsDate(vb));
  if (a.T != TSwfValue::String && b.T != TSwfValue::String) return Num(m.ToNumber(a) + m.ToNumber(b));
  std::string joined = m.ToString(a.T == TSwfValue::Object ? va : a) + m.ToString(b.T == TSwfValue::Object ? vb : b);
  if (!m.Work(0, joined.size())) return TSwfValue{};
  if (joined.size() > TSwfFilm::kMaxString) joined.resize(TSwfFilm::kMaxString);
  return m.Str(std::move(joined));
}

template <int I>
TSwfValue TSwfMachine::TRectLib::Get(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue on = c.Self;
  auto point = [&](TSwfValue x, TSwfValue y) {
    std::vector<TSwfValue> args{std::move(x), std::move(y)};
    return m.Construct(m.Obj(m.pointCtor_), args, nullptr);
  };
  auto get = [&](const char* n) { return m.Get(on, n); };
  switch (I) {
    case 0: return get("y");
    case 1: return Add(m, get("x"), get("width"));
    case 2: return Add(m, get("y"), get("height"));
    case 3: return get("x");
    case 4: return point(get("x"), get("y"));
    case 5: {
      const TSwfValue x = Add(m, get("x"), get("width"));
      return point(x, Add(m, get("y"), get("height")));
    }
    default: return point(get("width"), get("height"));
  }
}

template <int I>
TSwfValue TSwfMachine::TRectLib::Set(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue self = c.Self, value = c.Arg(0);
  auto num = [&](const char* n) { return m.ToNumber(m.Get(self, n)); };
  const double right = num("x") + num("width"), bottom = num("y") + num("height");
  switch (I) {
    case 0:  // top: the bottom stays
      m.Set(self, "height", Num(bottom - m.ToNumber(value)));
      m.Set(self, "y", value);
      break;
    case 1: m.Set(self, "width", Num(m.ToNumber(value) - num("x"))); break;
    case 2: m.Set(self, "height", Num(m.ToNumber(value) - num("y"))); break;
    case 3:  // left: the right stays
      m.Set(self, "width", Num(right - m.ToNumber(value)));
      m.Set(self, "x", value);
      break;
    case 4: {
      const TSwfValue x = m.Get(value, "x"), y = m.Get(value, "y");
      m.Set(self, "width", Num(right - m.ToNumber(x)));
      m.Set(self, "height", Num(bottom - m.ToNumber(y)));
      m.Set(self, "x", x);
      m.Set(self, "y", y);
      break;
    }
    case 5:
      m.Set(self, "width", Num(m.ToNumber(m.Get(value, "x")) - num("x")));
      m.Set(self, "height", Num(m.ToNumber(m.Get(value, "y")) - num("y")));
      break;
    default:
      m.Set(self, "width", m.Get(value, "x"));
      m.Set(self, "height", m.Get(value, "y"));
      break;
  }
  return TSwfValue{};
}

std::span<const TSwfMember> TSwfMachine::TRectLib::Proto() { return kRectComputed; }

TSwfValue TSwfMachine::GeomNative(int id, TNative& c) {
  auto make = [&](TSwfObject* ctor, std::vector<TSwfValue> args) {
    return Construct(Obj(ctor), args, c.Target);
  };
  auto point = [&](TSwfValue x, TSwfValue y) { return make(pointCtor_, {std::move(x), std::move(y)}); };
  auto num = [&](const TSwfValue& on, const char* name) { return ToNumber(Get(on, name)); };
  auto method = [&](const TSwfValue& on, const char* name) {
    std::vector<TSwfValue> none;
    return Call(Get(on, name), on, none, nullptr, c.Target);
  };
  auto tri = [&](TTri t) { return t.V < 0 ? TSwfValue{} : Bool(t.V == 1); };
  auto fields = [&](const TSwfValue& on, std::initializer_list<const char*> names) {
    std::string s = "(";
    for (const char* n : names) {
      if (s.size() > 1) s += ", ";
      const std::string label = std::strcmp(n, "width") == 0 ? "w" : std::strcmp(n, "height") == 0 ? "h" : n;
      s += label + "=" + ToString(Get(on, n));
    }
    s += ")";
    if (!Work(0, s.size())) return TSwfValue{};
    return Str(std::move(s));
  };
  // A rectangle's edges as numbers: left, top, right, bottom.
  struct TEdges {
    double L, T, R, B;
  };
  auto edges = [&](const TSwfValue& on) {
    const double x = num(on, "x"), y = num(on, "y");
    return TEdges{x, y, x + num(on, "width"), y + num(on, "height")};
  };
  auto empty = [&](const TSwfValue& on) { return !(num(on, "width") > 0) || !(num(on, "height") > 0); };
  auto set4 = [&](const TSwfValue& on, TSwfValue x, TSwfValue y, TSwfValue w, TSwfValue h) {
    Set(on, "x", x);
    Set(on, "y", y);
    Set(on, "width", w);
    Set(on, "height", h);
  };
  auto grow = [&](double dx, double dy, bool size) {
    Set(c.Self, "x", Num(num(c.Self, "x") - (size ? dx : -dx)));
    Set(c.Self, "y", Num(num(c.Self, "y") - (size ? dy : -dy)));
    if (!size) return;
    Set(c.Self, "width", Num(num(c.Self, "width") + 2 * dx));
    Set(c.Self, "height", Num(num(c.Self, "height") + 2 * dy));
  };
  struct TMat {
    double A, B, C, D, Tx, Ty;
  };
  auto matrix = [&](const TSwfValue& on) {
    return TMat{num(on, "a"), num(on, "b"), num(on, "c"), num(on, "d"), num(on, "tx"), num(on, "ty")};
  };
  auto setMatrix = [&](const TSwfValue& on, const TMat& m) {
    const double v[6] = {m.A, m.B, m.C, m.D, m.Tx, m.Ty};
    for (size_t i = 0; i < 6; ++i) Set(on, kMatrixMembers[i], Num(v[i]));
  };
  switch (id) {
    case kPointCtor:
      if (!c.So) return TSwfValue{};
      if (c.Args.empty()) {
        Set(c.Self, "x", Num(0));
        Set(c.Self, "y", Num(0));
      } else {
        Set(c.Self, "x", c.Arg(0));
        Set(c.Self, "y", c.Arg(1));
      }
      return TSwfValue{};
    case kPointToString:
      return fields(c.Self, {"x", "y"});
    case kPointAdd:
    case kPointSubtract: {
      const double k = id == kPointAdd ? 1 : -1;
      return point(Num(num(c.Self, "x") + k * num(c.Arg(0), "x")),
                   Num(num(c.Self, "y") + k * num(c.Arg(0), "y")));
    }
    case kPointEquals: {
      const TSwfValue o = c.Arg(0);
      return Bool(InstanceOf(o, pointCtor_) && Equals(Get(c.Self, "x"), Get(o, "x")) &&
                  Equals(Get(c.Self, "y"), Get(o, "y")));
    }
    case kPointClone:
      return point(Get(c.Self, "x"), Get(c.Self, "y"));
    case kPointNormalize: {
      const double len = num(c.Self, "length");
      if (len > 0) {
        const double f = c.Num(0) / len;
        Set(c.Self, "x", Num(num(c.Self, "x") * f));
        Set(c.Self, "y", Num(num(c.Self, "y") * f));
      }
      return TSwfValue{};
    }
    case kPointOffset:
      Set(c.Self, "x", Num(num(c.Self, "x") + c.Num(0)));
      Set(c.Self, "y", Num(num(c.Self, "y") + c.Num(1)));
      return TSwfValue{};
    case kPointDistance: {
      // The first point's own subtract: a plain object without one gives undefined.
      std::vector<TSwfValue> args{c.Arg(1)};
      const TSwfValue d = Call(Get(c.Arg(0), "subtract"), c.Arg(0), args, nullptr, c.Target);
      return Get(d, "length");
    }
    case kPointInterpolate: {
      const double f = c.Num(2);
      const TSwfValue a = c.Arg(0), b = c.Arg(1);
      return point(Num(num(b, "x") + f * (num(a, "x") - num(b, "x"))),
                   Num(num(b, "y") + f * (num(a, "y") - num(b, "y"))));
    }
    case kPointPolar: {
      const double len = c.Num(0), angle = c.Num(1);
      return point(Num(len * std::cos(angle)), Num(len * std::sin(angle)));
    }

    case kRectCtor:
      if (!c.So) return TSwfValue{};
      if (c.Args.empty())
        set4(c.Self, Num(0), Num(0), Num(0), Num(0));
      else
        set4(c.Self, c.Arg(0), c.Arg(1), c.Arg(2), c.Arg(3));
      return TSwfValue{};
    case kRectToString:
      return fields(c.Self, {"x", "y", "width", "height"});
    case kRectClone:
      return make(rectCtor_, {Get(c.Self, "x"), Get(c.Self, "y"), Get(c.Self, "width"), Get(c.Self, "height")});
    case kRectEquals: {
      const TSwfValue o = c.Arg(0);
      if (!InstanceOf(o, rectCtor_)) return Bool(false);
      for (const char* n : {"x", "y", "width", "height"})
        if (!Equals(Get(c.Self, n), Get(o, n))) return Bool(false);
      return Bool(true);
    }
    case kRectIsEmpty:
      return Bool(empty(c.Self));
    case kRectSetEmpty:
      set4(c.Self, Num(0), Num(0), Num(0), Num(0));
      return TSwfValue{};
    case kRectContains:
    case kRectContainsPoint: {
      const double x = id == kRectContains ? c.Num(0) : num(c.Arg(0), "x");
      const double y = id == kRectContains ? c.Num(1) : num(c.Arg(0), "y");
      const TEdges e = edges(c.Self);
      return tri(All({AtLeast(x, e.L), AtLeast(y, e.T), Below(x, e.R), Below(y, e.B)}));
    }
    case kRectContainsRect: {
      const TEdges e = edges(c.Self), o = edges(c.Arg(0));
      return tri(All({AtLeast(o.L, e.L), AtLeast(o.T, e.T), AtMost(o.R, e.R), AtMost(o.B, e.B)}));
    }
    case kRectInflate:
      grow(c.Num(0), c.Num(1), true);
      return TSwfValue{};
    case kRectInflatePoint:
      grow(num(c.Arg(0), "x"), num(c.Arg(0), "y"), true);
      return TSwfValue{};
    case kRectOffset:
      grow(c.Num(0), c.Num(1), false);
      return TSwfValue{};
    case kRectOffsetPoint:
      grow(num(c.Arg(0), "x"), num(c.Arg(0), "y"), false);
      return TSwfValue{};
    case kRectIntersection:
    case kRectIntersects: {
      const TEdges a = edges(c.Self), b = edges(c.Arg(0));
      const double l = Max(a.L, b.L), t = Max(a.T, b.T);
      const double w = Min(a.R, b.R) - l, h = Min(a.B, b.B) - t;
      const bool meet = w > 0 && h > 0;
      if (id == kRectIntersects) return Bool(meet);
      if (!meet) return make(rectCtor_, {});
      return make(rectCtor_, {Num(l), Num(t), Num(w), Num(h)});
    }
    case kRectUnion: {
      const TSwfValue other = c.Arg(0);
      if (empty(c.Self)) return method(other, "clone");
      if (ToBool(method(other, "isEmpty"))) return method(c.Self, "clone");
      const TEdges a = edges(c.Self), b = edges(other);
      const double l = Min(a.L, b.L), t = Min(a.T, b.T);
      return make(rectCtor_, {Num(l), Num(t), Num(Max(a.R, b.R) - l), Num(Max(a.B, b.B) - t)});
    }

    case kCxformCtor: {
      // Only a new ColorTransform (or a subclass's) holds the numbers, not a this it is called on.
      if (!c.So || c.So->Kind != TSwfObject::Plain || !InstanceOf(c.Self, cxformCtor_)) return TSwfValue{};
      if (!Work(kCxformCount, 0)) return TSwfValue{};
      c.So->Elems.resize(kCxformCount);
      for (size_t i = 0; i < kCxformCount; ++i)
        c.So->Elems[i] = i < c.Args.size() ? Num(c.Num(i)) : Num(i < 4 ? 1 : 0);
      return TSwfValue{};
    }
    case kCxformToString: {
      if (!c.So || c.So->Elems.size() != kCxformCount) return Str("[object Object]");
      std::string s = "(";
      for (int i = 0; i < kCxformCount; ++i) {
        if (i) s += ", ";
        s += std::string(kCxformMembers[i]) + "=" + ToString(c.So->Elems[static_cast<size_t>(i)]);
      }
      s += ")";
      if (!Work(0, s.size())) return TSwfValue{};
      return Str(std::move(s));
    }
    case kCxformConcat: {
      // The second transform applies first: its offsets pass through this one's multipliers.
      TSwfObject* o = c.Arg(0).T == TSwfValue::Object ? c.Arg(0).O : nullptr;
      if (!c.So || c.So->Elems.size() != kCxformCount || !o || o->Elems.size() != kCxformCount)
        return TSwfValue{};
      auto& a = c.So->Elems;
      const auto& b = o->Elems;
      for (size_t i = 0; i < 4; ++i) {
        a[4 + i] = Num(a[4 + i].N + a[i].N * b[4 + i].N);
        a[i] = Num(a[i].N * b[i].N);
      }
      return TSwfValue{};
    }

    case kTransformCtor:
      if (c.So && c.So->Proto == transformProto_ && ClipOf(c.Arg(0))) c.So->Prim = c.Arg(0);
      return TSwfValue{};
    case kMatrixCtor:
      if (!c.So) return TSwfValue{};
      if (c.Args.empty()) {
        setMatrix(c.Self, {1, 0, 0, 1, 0, 0});
      } else {
        for (size_t i = 0; i < 6; ++i) Set(c.Self, kMatrixMembers[i], c.Arg(i));
      }
      return TSwfValue{};
    case kMatrixToString:
      return fields(c.Self, {"a", "b", "c", "d", "tx", "ty"});
    case kMatrixClone: {
      std::vector<TSwfValue> args;
      for (const char* n : kMatrixMembers) args.push_back(Get(c.Self, n));
      return make(matrixCtor_, std::move(args));
    }
    case kMatrixConcat: {
      const TMat m = matrix(c.Self), o = matrix(c.Arg(0));
      setMatrix(c.Self, {m.A * o.A + m.B * o.C, m.A * o.B + m.B * o.D, m.C * o.A + m.D * o.C,
                         m.C * o.B + m.D * o.D, m.Tx * o.A + m.Ty * o.C + o.Tx,
                         m.Tx * o.B + m.Ty * o.D + o.Ty});
      return TSwfValue{};
    }
    case kMatrixCreateBox:
    case kMatrixCreateGradientBox: {
      // A gradient's box is 1638.4 units wide and centred on its origin.
      const bool gradient = id == kMatrixCreateGradientBox;
      const double w = c.Num(0), h = c.Num(1);
      const double sx = gradient ? w / 1638.4 : w, sy = gradient ? h / 1638.4 : h;
      const double q = c.Args.size() > 2 ? c.Num(2) : 0;
      double tx = c.Args.size() > 3 ? c.Num(3) : 0, ty = c.Args.size() > 4 ? c.Num(4) : 0;
      if (gradient) {
        tx += w / 2;
        ty += h / 2;
      }
      const double cs = std::cos(q), sn = std::sin(q);
      setMatrix(c.Self, {cs * sx, sn * sy, -sn * sx, cs * sy, tx, ty});
      return TSwfValue{};
    }
    case kMatrixDeltaTransformPoint:
    case kMatrixTransformPoint: {
      const TMat m = matrix(c.Self);
      const double x = num(c.Arg(0), "x"), y = num(c.Arg(0), "y");
      const bool move = id == kMatrixTransformPoint;
      return point(Num(m.A * x + m.C * y + (move ? m.Tx : 0)), Num(m.B * x + m.D * y + (move ? m.Ty : 0)));
    }
    case kMatrixIdentity:
      setMatrix(c.Self, {1, 0, 0, 1, 0, 0});
      return TSwfValue{};
    case kMatrixInvert: {
      const TMat m = matrix(c.Self);
      const double det = m.A * m.D - m.B * m.C;
      const double a = m.D / det, b = -m.B / det, cc = -m.C / det, d = m.A / det;
      setMatrix(c.Self, {a, b, cc, d, -(a * m.Tx + cc * m.Ty), -(b * m.Tx + d * m.Ty)});
      return TSwfValue{};
    }
    case kMatrixRotate: {
      const TMat m = matrix(c.Self);
      const double cs = std::cos(c.Num(0)), sn = std::sin(c.Num(0));
      setMatrix(c.Self, {m.A * cs - m.B * sn, m.A * sn + m.B * cs, m.C * cs - m.D * sn,
                         m.C * sn + m.D * cs, m.Tx * cs - m.Ty * sn, m.Tx * sn + m.Ty * cs});
      return TSwfValue{};
    }
    case kMatrixScale: {
      const TMat m = matrix(c.Self);
      const double sx = c.Num(0), sy = c.Num(1);
      setMatrix(c.Self, {m.A * sx, m.B * sy, m.C * sx, m.D * sy, m.Tx * sx, m.Ty * sy});
      return TSwfValue{};
    }
    case kMatrixTranslate:
      Set(c.Self, "tx", Num(num(c.Self, "tx") + c.Num(0)));
      Set(c.Self, "ty", Num(num(c.Self, "ty") + c.Num(1)));
      return TSwfValue{};
    default:
      return TSwfValue{};
  }
}

}  // namespace zel
