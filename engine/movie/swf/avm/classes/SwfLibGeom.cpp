// The flash.geom built-ins: Point, Rectangle, ColorTransform, Matrix and a clip's Transform,
// with their computed members.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// A comparison as containsRectangle answers it: undefined when either side is NaN.
struct TTri {
  // Defaults to true, so a plain TTri{} is what All returns when every part holds.
  int V = 1;  // 1 true, 0 false, -1 undefined
};
// NaN wins over the comparison's result. Cmp(true, true) gives -1, and Cmp(false, false) gives 0.
TTri Cmp(bool nan, bool r) { return {nan ? -1 : r ? 1 : 0}; }
// AtLeast(5, 3) gives 1, AtLeast(2, 3) gives 0, and AtLeast(NaN, 3) gives -1.
TTri AtLeast(double a, double b) { return Cmp(std::isnan(a) || std::isnan(b), a >= b); }
TTri AtMost(double a, double b) { return Cmp(std::isnan(a) || std::isnan(b), a <= b); }
// a && b && ...: the first part that is not true.
TTri All(std::initializer_list<TTri> parts) {
  // Parts are checked in the order given. For {1, -1, 0}, the answer is -1 (undefined), not false,
  // because the undefined part comes before the false one.
  for (TTri t : parts)
    if (t.V != 1) return t;
  return {};
}

// Flash's Math.max and Math.min: NaN when either is.
double Max(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); }
// std::max and std::min alone return their first argument when either side is NaN, so Max(1, NaN)
// would give 1. The checks make NaN win from either side.
double Min(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); }

// Positional: SetMatrix and MatrixCtor pair index i with the i-th TMat field and the i-th
// constructor argument.
const char* const kMatrixMembers[] = {"a", "b", "c", "d", "tx", "ty"};
// Indexed by TransformRead and TransformWrite's I: 0 is matrix, 2 is colorTransform, 4 is
// pixelBounds. The rows of kTransformProto must use the same indices.
const char* const kTransformMembers[] = {"matrix", "concatenatedMatrix", "colorTransform", "concatenatedColorTransform",
                                         "pixelBounds"};

constexpr const char* kRectMembers[] = {"top", "right", "bottom", "left", "topLeft", "bottomRight", "size"};

using TRectLib = TSwfMachine::TRectLib;

// In the order Flash lists them. Point and Rectangle are classes written as scripts: their
// members are plain ones, seen by for..in.
constexpr uint16_t kScripted = kMemberPlain;
// The Get and Set index follows kRectMembers: 0 top, 1 right, 2 bottom, 3 left, 4 topLeft, 5
// bottomRight, 6 size. The rows themselves are listed in Flash's order, not index order.
constexpr TSwfMember kRectComputed[] = {
    AccessorRow("left", {0, &TRectLib::Get<3>}, {0, &TRectLib::Set<3>}, kScripted),
    AccessorRow("right", {0, &TRectLib::Get<1>}, {0, &TRectLib::Set<1>}, kScripted),
    AccessorRow("top", {0, &TRectLib::Get<0>}, {0, &TRectLib::Set<0>}, kScripted),
    AccessorRow("bottom", {0, &TRectLib::Get<2>}, {0, &TRectLib::Set<2>}, kScripted),
    AccessorRow("topLeft", {0, &TRectLib::Get<4>}, {0, &TRectLib::Set<4>}, kScripted),
    AccessorRow("bottomRight", {0, &TRectLib::Get<5>}, {0, &TRectLib::Set<5>}, kScripted),
    AccessorRow("size", {0, &TRectLib::Get<6>}, {0, &TRectLib::Set<6>}, kScripted),
};

// A colour transform's numbers, kept in its elements in this order; rgb is computed.
constexpr int kCxformCount = 8;
// Nine names, so the extra name rgb sits at index kCxformCount (8). CxformMember returns that
// index, and CxformGet and GeomSet treat it as the computed member.
const char* const kCxformMembers[] = {"redMultiplier", "greenMultiplier", "blueMultiplier",
                                      "alphaMultiplier", "redOffset", "greenOffset",
                                      "blueOffset", "alphaOffset", "rgb"};

}  // namespace

// Prim holds the clip only when ClipOf recognises the value. Otherwise it is undefined, and every
// later read of the Transform's members gives undefined.
TSwfValue TSwfMachine::NewTransform(const TSwfValue& clip) {
  TSwfObject* t = New(TSwfObject::Plain, transformProto_);
  t->Prim = ClipOf(clip) ? clip : TSwfValue{};
  return Obj(t);
}

// Returns false for names it does not own, so the caller's ordinary lookup goes on. For a
// Transform member it returns true, with out left undefined when there is no clip with an Owner.
bool TSwfMachine::TransformGet(const TSwfValue& on, const std::string& name, TSwfValue& out) {
  const std::string key = Key(name);
  const bool concat = key == Key("concatenatedMatrix") || key == Key("concatenatedColorTransform");
  const bool matrix = key == Key("matrix") || key == Key("concatenatedMatrix");
  const bool bounds = key == Key("pixelBounds");
  // Any other name is not a Transform member.
  if (!concat && !matrix && !bounds && key != Key("colorTransform")) return false;
  out = TSwfValue{};
  // A non-object receiver, or one whose Prim is not a clip, yields no clip.
  TSwfClip* clip = on.T == TSwfValue::Object && on.O ? ClipOf(on.O->Prim) : nullptr;
  if (!clip || !clip->Owner) return true;
  if (bounds) {
    // The clip's box on the stage, in pixels (none drawn: an empty one at the origin).
    TSwfRect r;
    std::vector<TSwfValue> edges(4, Num(0));
    if (p_.StageBounds(*clip, r))
      edges = {Num(r.XMin / 20.0), Num(r.YMin / 20.0), Num((r.XMax - r.XMin) / 20.0), Num((r.YMax - r.YMin) / 20.0)};
    out = NewGeom("Rectangle", std::move(edges), nullptr);
    return true;
  }
  // These are local copies, so building the concatenated values never changes the clip.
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
    out = NewGeom("Matrix", std::move(args), nullptr);
  } else {
    // Multipliers are kept as 8.8 fixed point: 256 reads as 1.0 and 128 as 0.5. Offsets are passed
    // as they are.
    for (int i = 0; i < 4; ++i) args.push_back(Num(cx.Mult[static_cast<size_t>(i)] / 256.0));
    for (int i = 0; i < 4; ++i) args.push_back(Num(cx.Add[static_cast<size_t>(i)]));
    out = NewGeom("ColorTransform", std::move(args), nullptr);
  }
  return true;
}

// Returns false only when o is not a Transform object or the name is neither matrix nor
// colorTransform, which lets GeomSet try other handling. Every other case returns true, even when
// the value is ignored.
bool TSwfMachine::TransformSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  if (o->Proto != transformProto_) return false;
  const std::string key = Key(name);
  const bool matrix = key == Key("matrix");
  if (!matrix && key != Key("colorTransform")) return false;
  TSwfClip* clip = ClipOf(o->Prim);
  // A missing clip, or a value that is not an object, makes the assignment do nothing, though it
  // still counts as handled.
  if (!clip || !clip->Owner || value.T != TSwfValue::Object || !value.O) return true;
  // The value is read whole before the clip is changed: its getters and valueOf run film code,
  // which may remove the clip (it is found again after).
  TSwfMatrix m;
  TSwfCxform cx;
  if (matrix) {
    // Only instances of flash.geom.Matrix are taken. A plain object with a to f members is
    // ignored.
    if (!InstanceOf(value, matrixCtor_)) return true;
    // Flash keeps a clip's placement finite: a NaN member is read as 0.
    auto part = [&](const char* n, double scale) {
      // ToNumber and Get may run the value's getters or valueOf. Infinity becomes 0 as well, since
      // isfinite rejects it.
      const double v = ToNumber(Get(value, n)) * scale;
      return std::isfinite(v) ? v : 0.0;
    };
    // The clip keeps its scale and skew in single precision.
    m.A = static_cast<float>(part("a", 1));
    m.B = static_cast<float>(part("b", 1));
    m.C = static_cast<float>(part("c", 1));
    m.D = static_cast<float>(part("d", 1));
    // tx and ty are scaled by 20 into stage units: tx 12.5 is stored as 250.
    m.Tx = part("tx", 20);
    m.Ty = part("ty", 20);
  } else {
    // Only an object holding exactly eight elements is accepted, which is the shape CxformCtor
    // builds. Anything else leaves the clip's colour unchanged.
    if (value.O->Elems.size() != kCxformCount) return true;
    // This is a copy, because ToNumber below may run valueOf, which could change the value's own
    // elements.
    const std::vector<TSwfValue> elems = value.O->Elems;
    // The clip keeps each number in 16 bits (the multipliers as 8.8): the low bits of the
    // whole number, none of one past 32 bits.
    auto low16 = [](double v) {
      // Out-of-range values and NaN become INT32_MIN, whose low 16 bits are 0. A multiplier of 1.5
      // gives 384. A multiplier of 200 gives 51200, which wraps to -14336. An offset of -1 gives
      // 0xFFFF, which is -1.
      const int32_t whole = std::fabs(v) < 2147483648.0 ? static_cast<int32_t>(v) : INT32_MIN;
      return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(whole & 0xFFFF)));
    };
    for (size_t i = 0; i < 4; ++i) {
      cx.Mult[i] = low16(ToNumber(elems[i]) * 256);
      cx.Add[i] = low16(ToNumber(elems[4 + i]));
    }
  }
  // The clip is looked up again because the conversions above may have removed it or replaced
  // Prim's target.
  clip = ClipOf(o->Prim);
  if (!clip || !clip->Owner) return true;
  // The owner is flagged as Scripted on every accepted write, before its values change.
  clip->Owner->Scripted = true;
  if (matrix) {
    // The whole placement is replaced, including translation, scale and skew.
    clip->Owner->Matrix = m;
  } else {
    // Only the four multipliers and four offsets are copied. Any other part of the clip's Cxform
    // is kept.
    for (size_t i = 0; i < 4; ++i) {
      clip->Owner->Cxform.Mult[i] = cx.Mult[i];
      clip->Owner->Cxform.Add[i] = cx.Add[i];
    }
  }
  // Touch is called once after each write that reaches the clip.
  p_.Touch();
  return true;
}

// Names are compared after Key on both sides, so matching follows Key's rule. The loop runs
// through index kCxformCount so that rgb is included: "blueOffset" gives 6, "rgb" gives 8, and
// unknown names give -1.
int TSwfMachine::CxformMember(const std::string& name) {
  const std::string key = Key(name);
  for (int i = 0; i <= kCxformCount; ++i)
    if (key == Key(kCxformMembers[i])) return i;
  return -1;
}

// Returns false unless o holds the eight numbers. Indexes 0 to 7 read the stored element directly,
// and 8 computes rgb.
bool TSwfMachine::CxformGet(TSwfObject* o, int which, TSwfValue& out) {
  if (!o || o->Elems.size() != kCxformCount) return false;
  if (which < kCxformCount) {
    out = o->Elems[static_cast<size_t>(which)];
    return true;
  }
  // A copy: the elements' valueOf may change them.
  const std::vector<TSwfValue> elems = o->Elems;
  const auto part = [&](int i) { return static_cast<uint32_t>(ToInt32(elems[static_cast<size_t>(i)])); };
  // The red, green and blue offsets are packed into 0xRRGGBB after ToInt32. Offsets 255, 128, 0
  // give 16744448. A red of -1 sets the high bits, so the result is read back as the signed
  // -65536.
  out = Num(static_cast<double>(static_cast<int32_t>((part(4) << 16) | (part(5) << 8) | part(6))));
  return true;
}

bool TSwfMachine::GeomGet(TSwfObject* holder, const TSwfValue& on, const std::string& name,
                          TSwfValue& out) {
  // Only names found on the ColorTransform prototype are computed here. Every other holder falls
  // through to normal lookup.
  if (!holder || holder != cxformProto_) return false;
  const int which = CxformMember(name);
  if (which < 0) return false;
  // A receiver without the eight numbers, such as the prototype itself, reads undefined, but the
  // name still counts as handled.
  if (!CxformGet(on.T == TSwfValue::Object ? on.O : nullptr, which, out)) out = TSwfValue{};
  return true;
}

TSwfValue TSwfMachine::NewGeom(const char* name, std::vector<TSwfValue> args, TSwfClip* target) {
  // flash.geom is looked up on each call, so a script that replaces flash.geom.Point gets its own
  // constructor used here. A missing class goes to Construct as whatever Get returned.
  const TSwfValue geom = Get(Get(Obj(global_), "flash"), "geom");
  return Construct(Get(geom, name), args, target);
}

bool TSwfMachine::GeomSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  // Only plain objects with a non-empty name are handled; everything else is left to the caller.
  if (o->Kind != TSwfObject::Plain || name.empty()) return false;
  // Transform members are tried first; TransformSet declines for any object that is not on the
  // Transform prototype.
  if (TransformSet(o, name, value)) return true;
  // Holding eight elements is what marks a ColorTransform here.
  if (o->Elems.size() == kCxformCount) {
    const int which = CxformMember(name);
    if (which < 0) return false;
    if (which < kCxformCount) {
      // The value is stored as a number, so assigning "2" stores 2.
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
  // A script's + operator. The second argument of ToPrimitive is set for Date values, so their
  // conversion differs from other objects.
  const TSwfValue a = m.ToPrimitive(va, m.IsDate(va)), b = m.ToPrimitive(vb, m.IsDate(vb));
  // With no string on either side the sum is numeric: 1 + true gives 2.
  if (a.T != TSwfValue::String && b.T != TSwfValue::String) return Num(m.ToNumber(a) + m.ToNumber(b));
  // A side still an object after ToPrimitive is converted from its original value instead. "10" +
  // 5 gives "105".
  std::string joined = m.ToString(a.T == TSwfValue::Object ? va : a) + m.ToString(b.T == TSwfValue::Object ? vb : b);
  // The joined length is charged through Work. If the charge fails, the result is undefined.
  if (!m.Work(0, joined.size())) return TSwfValue{};
  // Text longer than kMaxString is cut to that length.
  if (joined.size() > TSwfFilm::kMaxString) joined.resize(TSwfFilm::kMaxString);
  return m.Str(std::move(joined));
}

template <int I>
TSwfValue TSwfMachine::TRectLib::Get(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue on = c.Self;
  auto point = [&](TSwfValue x, TSwfValue y) {
    return m.NewGeom("Point", {std::move(x), std::move(y)}, nullptr);
  };
  auto get = [&](const char* n) { return m.Get(on, n); };
  switch (I) {
    case 0: return get("y");
    case 1: return Add(m, get("x"), get("width"));
    case 2: return Add(m, get("y"), get("height"));
    case 3: return get("x");
    case 4: return point(get("x"), get("y"));
    case 5: {
      // x is computed before y, so the getters of x, width, y and height run in that order.
      const TSwfValue x = Add(m, get("x"), get("width"));
      return point(x, Add(m, get("y"), get("height")));
    }
    // Case 6 is size: width and height are passed unconverted.
    default: return point(get("width"), get("height"));
  }
}

template <int I>
TSwfValue TSwfMachine::TRectLib::Set(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue self = c.Self, value = c.Arg(0);
  auto num = [&](const char* n) { return m.ToNumber(m.Get(self, n)); };
  switch (I) {
    case 0:  // top: the bottom stays, the height grown as a script adds
      // The height is read and grown before y changes, so the bottom edge stays put. With y 10 and
      // height 30, setting top to 4 gives height 36 and y 4; the bottom stays 40.
      m.Set(self, "height", Add(m, m.Get(self, "height"), Num(num("y") - m.ToNumber(value))));
      m.Set(self, "y", value);
      break;
    // right: with x 10, setting right to 50 gives width 40.
    case 1: m.Set(self, "width", Num(m.ToNumber(value) - num("x"))); break;
    case 2: m.Set(self, "height", Num(m.ToNumber(value) - num("y"))); break;
    case 3:  // left: the right stays
      // The width is adjusted before x is written, so num("x") still reads the old left edge.
      m.Set(self, "width", Add(m, m.Get(self, "width"), Num(num("x") - m.ToNumber(value))));
      m.Set(self, "x", value);
      break;
    case 4: {
      // The point's x and y are read once. Width and height change first, while x and y still hold
      // the old corner.
      const TSwfValue x = m.Get(value, "x"), y = m.Get(value, "y");
      m.Set(self, "width", Add(m, m.Get(self, "width"), Num(num("x") - m.ToNumber(x))));
      m.Set(self, "height", Add(m, m.Get(self, "height"), Num(num("y") - m.ToNumber(y))));
      m.Set(self, "x", x);
      m.Set(self, "y", y);
      break;
    }
    case 5:
      // bottomRight keeps the top-left corner and resizes to reach the point.
      m.Set(self, "width", Num(m.ToNumber(m.Get(value, "x")) - num("x")));
      m.Set(self, "height", Num(m.ToNumber(m.Get(value, "y")) - num("y")));
      break;
    default:
      // size copies the point's x and y without converting them.
      m.Set(self, "width", m.Get(value, "x"));
      m.Set(self, "height", m.Get(value, "y"));
      break;
  }
  return TSwfValue{};
}

// These rows are installed on rectProto_ by MakeGeomGlobals.
std::span<const TSwfMember> TSwfMachine::TRectLib::Proto() { return kRectComputed; }

// ---- The geometry classes' methods

// One call of a geometry method, with what the methods share.
struct TSwfMachine::TGeomLib {
  // Wraps a call's machine, call and this object so that the methods below share the same lookups
  // and conversions.
  struct TGeo {
    TSwfMachine& M;
    TCall& C;
    // Null when this is not an object; the constructors return early in that case.
    TSwfObject* So;

    explicit TGeo(TCall& c) : M(c.M), C(c), So(c.SelfObject()) {}
    TSwfValue Arg(size_t i) const { return C.Arg(i); }
    double ArgNum(size_t i) { return M.ToNumber(C.Arg(i)); }
    // A new geometry object of the class flash.geom names now (undefined once it names none).
    TSwfValue Make(const char* name, std::vector<TSwfValue> args) { return M.NewGeom(name, std::move(args), C.Target); }
    TSwfValue Point(TSwfValue x, TSwfValue y) { return Make("Point", {std::move(x), std::move(y)}); }
    double Num(const TSwfValue& on, const char* name) { return M.ToNumber(M.Get(on, name)); }
    // Calls on's own member with no arguments, whatever function that member holds.
    TSwfValue Method(const TSwfValue& on, const char* name) {
      std::vector<TSwfValue> none;
      return M.Call(M.Get(on, name), on, none, nullptr, C.Target);
    }
    // -1 becomes undefined; 1 and 0 become true and false.
    TSwfValue Tri(TTri t) { return t.V < 0 ? TSwfValue{} : M.Bool(t.V == 1); }
    // Builds "(x=1, y=2)". Width and height are labelled w and h, for example "(x=0, y=0, w=10,
    // h=5)".
    TSwfValue Fields(const TSwfValue& on, std::initializer_list<const char*> names) {
      std::string s = "(";
      for (const char* n : names) {
        if (s.size() > 1) s += ", ";
        const std::string label = std::strcmp(n, "width") == 0 ? "w" : std::strcmp(n, "height") == 0 ? "h" : n;
        s += label + "=" + M.ToString(M.Get(on, n));
      }
      s += ")";
      // The text's length is charged through Work; a failed charge returns undefined.
      if (!M.Work(0, s.size())) return TSwfValue{};
      return M.Str(std::move(s));
    }
    // A rectangle's edges as numbers: left, top, right, bottom.
    struct TEdges {
      double L, T, R, B;
    };
    // Edges are numbers: R is x plus width as a numeric sum, never a joined string.
    TEdges Edges(const TSwfValue& on) {
      const double x = Num(on, "x"), y = Num(on, "y");
      return TEdges{x, y, x + Num(on, "width"), y + Num(on, "height")};
    }
    // Uses !(v > 0), so a width that is zero, negative or NaN all count as empty.
    bool Empty(const TSwfValue& on) { return !(Num(on, "width") > 0) || !(Num(on, "height") > 0); }
    void Set4(const TSwfValue& on, TSwfValue x, TSwfValue y, TSwfValue w, TSwfValue h) {
      M.Set(on, "x", x);
      M.Set(on, "y", y);
      M.Set(on, "width", w);
      M.Set(on, "height", h);
    }
    // With size set this inflates: x 10, width 20 and dx 5 give x 5 and width 30. Without size it
    // offsets: x moves by dx and the size stays.
    void Grow(double dx, double dy, bool size) {
      const TSwfValue self = C.Self;
      M.Set(self, "x", swfm::Num(Num(self, "x") - (size ? dx : -dx)));
      M.Set(self, "y", swfm::Num(Num(self, "y") - (size ? dy : -dy)));
      if (!size) return;
      M.Set(self, "width", swfm::Num(Num(self, "width") + 2 * dx));
      M.Set(self, "height", swfm::Num(Num(self, "height") + 2 * dy));
    }
    struct TMat {
      double A, B, C, D, Tx, Ty;
    };
    // Reads the six members in kMatrixMembers' order, each converted to a number.
    TMat Matrix(const TSwfValue& on) {
      return TMat{Num(on, "a"), Num(on, "b"), Num(on, "c"), Num(on, "d"), Num(on, "tx"), Num(on, "ty")};
    }
    void SetMatrix(const TSwfValue& on, const TMat& m) {
      const double v[6] = {m.A, m.B, m.C, m.D, m.Tx, m.Ty};
      for (size_t i = 0; i < 6; ++i) M.Set(on, kMatrixMembers[i], swfm::Num(v[i]));
    }
  };

  // ---- Point
  static TSwfValue PointCtor(TCall& c) {
    TGeo g(c);
    if (!g.So) return TSwfValue{};
    // With no arguments the point is (0, 0); otherwise the first two arguments are stored
    // unconverted.
    if (c.Args.empty()) {
      c.M.Set(c.Self, "x", Num(0));
      c.M.Set(c.Self, "y", Num(0));
    } else {
      c.M.Set(c.Self, "x", c.Arg(0));
      c.M.Set(c.Self, "y", c.Arg(1));
    }
    return TSwfValue{};
  }
  static TSwfValue PointToString(TCall& c) { return TGeo(c).Fields(c.Self, {"x", "y"}); }
  static TSwfValue PointLength(TCall& c) {
    TGeo g(c);
    // (3, 4) has length 5.
    const double x = g.Num(c.Self, "x"), y = g.Num(c.Self, "y");
    return Num(std::sqrt(x * x + y * y));
  }
  // Adding is a script's +: text joins; subtracting takes numbers.
  static TSwfValue PointAdd(TCall& c) {
    TSwfMachine& m = c.M;
    const TSwfValue p = c.Arg(0);
    const TSwfValue x = TRectLib::Add(m, m.Get(c.Self, "x"), m.Get(p, "x"));
    return TGeo(c).Point(x, TRectLib::Add(m, m.Get(c.Self, "y"), m.Get(p, "y")));
  }
  static TSwfValue PointSubtract(TCall& c) {
    TGeo g(c);
    // The differences are numeric, so text values are converted rather than joined.
    return g.Point(Num(g.Num(c.Self, "x") - g.Num(c.Arg(0), "x")), Num(g.Num(c.Self, "y") - g.Num(c.Arg(0), "y")));
  }
  static TSwfValue PointEquals(TCall& c) {
    TSwfMachine& m = c.M;
    const TSwfValue o = c.Arg(0);
    // The argument must be an instance of flash.geom.Point; coordinates are then compared with a
    // script's equality.
    return m.Bool(m.InstanceOf(o, m.pointCtor_) && m.Equals(m.Get(c.Self, "x"), m.Get(o, "x")) &&
                  m.Equals(m.Get(c.Self, "y"), m.Get(o, "y")));
  }
  // Copies x and y as stored, without converting them.
  static TSwfValue PointClone(TCall& c) { return TGeo(c).Point(c.M.Get(c.Self, "x"), c.M.Get(c.Self, "y")); }
  static TSwfValue PointNormalize(TCall& c) {
    TGeo g(c);
    // Reads length through the object, so its getter runs. A zero or NaN length leaves the point
    // as it is. (3, 4) normalised to 10 gives f 2, so the point becomes (6, 8).
    const double len = g.Num(c.Self, "length");
    if (len > 0) {
      const double f = g.ArgNum(0) / len;
      c.M.Set(c.Self, "x", Num(g.Num(c.Self, "x") * f));
      c.M.Set(c.Self, "y", Num(g.Num(c.Self, "y") * f));
    }
    return TSwfValue{};
  }
  static TSwfValue PointOffset(TCall& c) {
    TSwfMachine& m = c.M;
    // A script's +: offset("5", 0) on x 1 gives "15".
    m.Set(c.Self, "x", TRectLib::Add(m, m.Get(c.Self, "x"), c.Arg(0)));
    m.Set(c.Self, "y", TRectLib::Add(m, m.Get(c.Self, "y"), c.Arg(1)));
    return TSwfValue{};
  }
  static TSwfValue PointDistance(TCall& c) {
    TSwfMachine& m = c.M;
    // The first point's own subtract: a plain object without one gives undefined.
    std::vector<TSwfValue> args{c.Arg(1)};
    // Calls a.subtract(b), then reads the result's length.
    const TSwfValue d = m.Call(m.Get(c.Arg(0), "subtract"), c.Arg(0), args, nullptr, c.Target);
    return m.Get(d, "length");
  }
  // The second point plus f times the way to the first, added as a script adds.
  static TSwfValue PointInterpolate(TCall& c) {
    TGeo g(c);
    TSwfMachine& m = c.M;
    const double f = g.ArgNum(2);
    const TSwfValue a = c.Arg(0), b = c.Arg(1);
    // f 0 gives b and f 1 gives a. With a (10, 0), b (0, 0) and f 0.25, x becomes 2.5.
    const TSwfValue x = TRectLib::Add(m, m.Get(b, "x"), Num(f * (g.Num(a, "x") - g.Num(b, "x"))));
    return g.Point(x, TRectLib::Add(m, m.Get(b, "y"), Num(f * (g.Num(a, "y") - g.Num(b, "y")))));
  }
  static TSwfValue PointPolar(TCall& c) {
    TGeo g(c);
    const double len = g.ArgNum(0), angle = g.ArgNum(1);
    // The angle is in radians: polar(2, 0) gives (2, 0).
    return g.Point(Num(len * std::cos(angle)), Num(len * std::sin(angle)));
  }

  // ---- Rectangle
  static TSwfValue RectCtor(TCall& c) {
    TGeo g(c);
    if (!g.So) return TSwfValue{};
    // With no arguments the rectangle is all zeros; otherwise the four arguments are stored
    // unconverted.
    if (c.Args.empty())
      g.Set4(c.Self, Num(0), Num(0), Num(0), Num(0));
    else
      g.Set4(c.Self, c.Arg(0), c.Arg(1), c.Arg(2), c.Arg(3));
    return TSwfValue{};
  }
  static TSwfValue RectToString(TCall& c) { return TGeo(c).Fields(c.Self, {"x", "y", "width", "height"}); }
  static TSwfValue RectClone(TCall& c) {
    TSwfMachine& m = c.M;
    return TGeo(c).Make("Rectangle", {m.Get(c.Self, "x"), m.Get(c.Self, "y"), m.Get(c.Self, "width"),
                                      m.Get(c.Self, "height")});
  }
  static TSwfValue RectEquals(TCall& c) {
    TSwfMachine& m = c.M;
    const TSwfValue o = c.Arg(0);
    // Anything that is not an instance of flash.geom.Rectangle is never equal.
    if (!m.InstanceOf(o, m.rectCtor_)) return m.Bool(false);
    for (const char* n : {"x", "y", "width", "height"})
      if (!m.Equals(m.Get(c.Self, n), m.Get(o, n))) return m.Bool(false);
    return m.Bool(true);
  }
  static TSwfValue RectIsEmpty(TCall& c) { return c.M.Bool(TGeo(c).Empty(c.Self)); }
  static TSwfValue RectSetEmpty(TCall& c) {
    TGeo(c).Set4(c.Self, Num(0), Num(0), Num(0), Num(0));
    return TSwfValue{};
  }
  // x within [left, right), then y within [top, bottom), compared as a script compares: text
  // with text as text, a >= b as !(a < b) (so NaN passes it), the far edges summed with a
  // script's +. Each comparison converts its values again; the first part that is not true is
  // the answer.
  static TSwfValue RectContainsAt(TCall& c, const TSwfValue& x, const TSwfValue& y) {
    TSwfMachine& m = c.M;
    const TSwfValue self = c.Self;
    auto get = [&](const char* n) { return m.Get(self, n); };
    // Less is applied to the unconverted values, and its result is tested with ToBool, so a NaN
    // comparison counts as passing. Each stage runs only while the one before was true.
    TSwfValue r = AtLeastAs(m, x, get("x"));
    // The right edge is excluded: for x 0 and width 10, contains(10, 0) is false.
    if (m.ToBool(r)) r = m.Less(x, TRectLib::Add(m, get("x"), get("width")));
    if (m.ToBool(r)) r = AtLeastAs(m, y, get("y"));
    if (m.ToBool(r)) r = m.Less(y, TRectLib::Add(m, get("y"), get("height")));
    return r;
  }
  static TSwfValue AtLeastAs(TSwfMachine& m, const TSwfValue& a, const TSwfValue& b) { return m.Bool(!m.ToBool(m.Less(a, b))); }
  static TSwfValue RectContains(TCall& c) { return RectContainsAt(c, c.Arg(0), c.Arg(1)); }
  static TSwfValue RectContainsPoint(TCall& c) {
    // The point's x and y are read once, then compared like contains's arguments.
    const TSwfValue x = c.M.Get(c.Arg(0), "x"), y = c.M.Get(c.Arg(0), "y");
    return RectContainsAt(c, x, y);
  }
  // Unlike contains, the edges are numbers, and NaN makes the answer undefined.
  static TSwfValue RectContainsRect(TCall& c) {
    TGeo g(c);
    const TGeo::TEdges e = g.Edges(c.Self), o = g.Edges(c.Arg(0));
    // For this (0, 0, 10, 10) and the argument (2, 2, 5, 5), every part holds and the answer is
    // true. A NaN left edge on the argument makes the first part undefined.
    return g.Tri(All({AtLeast(o.L, e.L), AtLeast(o.T, e.T), AtMost(o.R, e.R), AtMost(o.B, e.B)}));
  }
  static TSwfValue RectInflate(TCall& c) {
    TGeo g(c);
    const double dx = g.ArgNum(0), dy = g.ArgNum(1);
    g.Grow(dx, dy, true);
    return TSwfValue{};
  }
  static TSwfValue RectInflatePoint(TCall& c) {
    TGeo g(c);
    const double dx = g.Num(c.Arg(0), "x"), dy = g.Num(c.Arg(0), "y");
    g.Grow(dx, dy, true);
    return TSwfValue{};
  }
  static TSwfValue RectOffset(TCall& c) {
    TGeo g(c);
    const double dx = g.ArgNum(0), dy = g.ArgNum(1);
    g.Grow(dx, dy, false);
    return TSwfValue{};
  }
  static TSwfValue RectOffsetPoint(TCall& c) {
    TGeo g(c);
    const double dx = g.Num(c.Arg(0), "x"), dy = g.Num(c.Arg(0), "y");
    g.Grow(dx, dy, false);
    return TSwfValue{};
  }
  // For (0, 0, 10, 10) and (5, 5, 10, 10): l 5, t 5, w = min(10, 15) - 5 = 5 and h 5. Rectangles
  // that only touch have w 0, so they do not meet, and any NaN also fails the > 0 test.
  static TSwfValue RectMeet(TCall& c, bool test) {
    TGeo g(c);
    const TGeo::TEdges a = g.Edges(c.Self), b = g.Edges(c.Arg(0));
    const double l = Max(a.L, b.L), t = Max(a.T, b.T);
    const double w = Min(a.R, b.R) - l, h = Min(a.B, b.B) - t;
    const bool meet = w > 0 && h > 0;
    if (test) return c.M.Bool(meet);
    // No arguments, so the constructor gives Rectangle(0, 0, 0, 0).
    if (!meet) return g.Make("Rectangle", {});
    return g.Make("Rectangle", {Num(l), Num(t), Num(w), Num(h)});
  }
  static TSwfValue RectIntersection(TCall& c) { return RectMeet(c, false); }
  static TSwfValue RectIntersects(TCall& c) { return RectMeet(c, true); }
  static TSwfValue RectUnion(TCall& c) {
    TGeo g(c);
    const TSwfValue other = c.Arg(0);
    // An empty this returns other's own clone. A non-empty this with an empty other returns this
    // one's clone.
    if (g.Empty(c.Self)) return g.Method(other, "clone");
    if (c.M.ToBool(g.Method(other, "isEmpty"))) return g.Method(c.Self, "clone");
    const TGeo::TEdges a = g.Edges(c.Self), b = g.Edges(other);
    // For (0, 0, 5, 5) and (10, 10, 5, 5), the result is (0, 0, 15, 15).
    const double l = Min(a.L, b.L), t = Min(a.T, b.T);
    return g.Make("Rectangle", {Num(l), Num(t), Num(Max(a.R, b.R) - l), Num(Max(a.B, b.B) - t)});
  }

  // ---- ColorTransform
  static TSwfValue CxformCtor(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* so = c.SelfObject();
    // Only a new ColorTransform (or a subclass's) holds the numbers, not a this it is called on.
    if (!so || so->Kind != TSwfObject::Plain || !m.InstanceOf(c.Self, m.cxformCtor_)) return TSwfValue{};
    // The eight elements are charged through Work first; a failed charge leaves the object
    // unchanged.
    if (!m.Work(kCxformCount, 0)) return TSwfValue{};
    // All eight numbers or none: fewer make the identity.
    const bool given = c.Args.size() >= kCxformCount;
    std::vector<TSwfValue> elems(kCxformCount);
    // Each argument is converted to a number once, here. The identity is multipliers 1 and offsets
    // 0.
    for (size_t i = 0; i < kCxformCount; ++i) elems[i] = given ? Num(m.ToNumber(c.Args[i])) : Num(i < 4 ? 1 : 0);
    so->Elems = std::move(elems);
    return TSwfValue{};
  }
  static TSwfValue CxformToString(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* so = c.SelfObject();
    // Without the eight numbers, this returns the generic object text.
    if (!so || so->Elems.size() != kCxformCount) return m.Str("[object Object]");
    // This is a copy, because ToString may run script that changes the elements.
    const std::vector<TSwfValue> elems = so->Elems;
    std::string s = "(";
    // Only indices 0 to 7 are printed, so rgb never appears.
    for (int i = 0; i < kCxformCount; ++i) {
      if (i) s += ", ";
      s += std::string(kCxformMembers[i]) + "=" + m.ToString(elems[static_cast<size_t>(i)]);
    }
    s += ")";
    if (!m.Work(0, s.size())) return TSwfValue{};
    return m.Str(std::move(s));
  }
  static TSwfValue CxformConcat(TCall& c) {
    // The second transform applies first: its offsets pass through this one's multipliers.
    TSwfObject* so = c.SelfObject();
    TSwfObject* o = c.ArgObject(0);
    if (!so || so->Elems.size() != kCxformCount || !o || o->Elems.size() != kCxformCount) return TSwfValue{};
    auto& a = so->Elems;
    const auto& b = o->Elems;
    for (size_t i = 0; i < 4; ++i) {
      // The offset is computed before the multiplier is overwritten, because it needs the old
      // value. With this having mult 0.5 and offset 10, and the other having mult 2 and offset 20,
      // the new offset is 20 and the new multiplier is 1.
      a[4 + i] = Num(a[4 + i].N + a[i].N * b[4 + i].N);
      a[i] = Num(a[i].N * b[i].N);
    }
    return TSwfValue{};
  }

  // ---- Transform
  static TSwfValue TransformCtor(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* so = c.SelfObject();
    // Only a Transform-prototype object given a recognised clip gets linked; otherwise Prim is
    // left as it was.
    if (so && so->Proto == m.transformProto_ && m.ClipOf(c.Arg(0))) so->Prim = c.Arg(0);
    return TSwfValue{};
  }

  // A clip's placement and colour, read and set through getters and setters on the prototype.
  template <int I>
  static TSwfValue TransformRead(TCall& c) {
    TSwfValue out;
    // If TransformGet declines the name, out stays as a default TSwfValue.
    c.M.TransformGet(c.Self, kTransformMembers[I], out);
    return out;
  }
  template <int I>
  static TSwfValue TransformWrite(TCall& c) {
    // The write is skipped when this is not an object.
    if (TSwfObject* so = c.SelfObject()) c.M.TransformSet(so, kTransformMembers[I], c.Arg(0));
    return TSwfValue{};
  }

  // ---- Matrix
  static TSwfValue MatrixCtor(TCall& c) {
    TGeo g(c);
    if (!g.So) return TSwfValue{};
    if (c.Args.empty()) {
      g.SetMatrix(c.Self, {1, 0, 0, 1, 0, 0});
    } else {
      // Given any arguments, all six members are taken from positions 0 to 5, unconverted.
      for (size_t i = 0; i < 6; ++i) c.M.Set(c.Self, kMatrixMembers[i], c.Arg(i));
    }
    return TSwfValue{};
  }
  static TSwfValue MatrixToString(TCall& c) { return TGeo(c).Fields(c.Self, {"a", "b", "c", "d", "tx", "ty"}); }
  static TSwfValue MatrixClone(TCall& c) {
    std::vector<TSwfValue> args;
    for (const char* n : kMatrixMembers) args.push_back(c.M.Get(c.Self, n));
    return TGeo(c).Make("Matrix", std::move(args));
  }
  // this.name(args...): the methods that build on others call them through the object, so
  // that an object lacking one is left as it is.
  static TSwfValue Through(TCall& c, const char* name, std::vector<TSwfValue> args) {
    // If the object has no such member, the result is whatever Call gives for that value.
    return c.M.Call(c.M.Get(c.Self, name), c.Self, args, nullptr, c.Target);
  }
  static TSwfValue MatrixConcat(TCall& c) {
    TGeo g(c);
    // Only a matrix is concatenated: given anything else, this keeps its members.
    if (!c.M.InstanceOf(c.Arg(0), c.M.matrixCtor_)) return TSwfValue{};
    // Both matrices are read before any write, so m.concat(m) uses the old values on both sides.
    const TGeo::TMat m = g.Matrix(c.Self), o = g.Matrix(c.Arg(0));
    // The argument applies after this one. Scale 2 with tx 1, concatenated with a translation by
    // tx 5, gives A 2 and tx 1 + 5 = 6.
    g.SetMatrix(c.Self, {m.A * o.A + m.B * o.C, m.A * o.B + m.B * o.D, m.C * o.A + m.D * o.C,
                         m.C * o.B + m.D * o.D, m.Tx * o.A + m.Ty * o.C + o.Tx,
                         m.Tx * o.B + m.Ty * o.D + o.Ty});
    return TSwfValue{};
  }
  // The box: identity, rotated, scaled, then placed at tx and ty as given.
  static TSwfValue MatrixCreateBox(TCall& c) {
    const TSwfValue sx = c.Arg(0), sy = c.Arg(1);
    // A missing rotation, tx or ty defaults to 0.
    const TSwfValue q = c.Args.size() > 2 ? c.Arg(2) : Num(0);
    const TSwfValue tx = c.Args.size() > 3 ? c.Arg(3) : Num(0), ty = c.Args.size() > 4 ? c.Arg(4) : Num(0);
    // Calls the object's own identity, rotate and scale in this order, so overridden members are
    // the ones that run.
    Through(c, "identity", {});
    Through(c, "rotate", {q});
    Through(c, "scale", {sx, sy});
    c.M.Set(c.Self, "tx", tx);
    c.M.Set(c.Self, "ty", ty);
    return TSwfValue{};
  }
  // A gradient's box is 1638.4 units wide and centred on its origin: createBox of that.
  static TSwfValue MatrixCreateGradientBox(TCall& c) {
    TSwfMachine& m = c.M;
    const double w = m.ToNumber(c.Arg(0)), h = m.ToNumber(c.Arg(1));
    const TSwfValue q = c.Args.size() > 2 ? c.Arg(2) : Num(0);
    // The offsets are moved to the box's centre. createGradientBox(100, 50) gives tx 50 and ty 25,
    // with sx = 100 / 1638.4.
    const TSwfValue tx = TRectLib::Add(m, c.Args.size() > 3 ? c.Arg(3) : Num(0), Num(w / 2));
    const TSwfValue ty = TRectLib::Add(m, c.Args.size() > 4 ? c.Arg(4) : Num(0), Num(h / 2));
    Through(c, "createBox", {Num(w / 1638.4), Num(h / 1638.4), q, tx, ty});
    return TSwfValue{};
  }
  static TSwfValue MatrixPoint(TCall& c, bool move) {
    TGeo g(c);
    const TGeo::TMat m = g.Matrix(c.Self);
    const double x = g.Num(c.Arg(0), "x"), y = g.Num(c.Arg(0), "y");
    // Computes x' = a·x + c·y (+ tx). With a 2, d 3 and tx 5, the point (1, 1) becomes (7, 3 +
    // ty).
    return g.Point(Num(m.A * x + m.C * y + (move ? m.Tx : 0)), Num(m.B * x + m.D * y + (move ? m.Ty : 0)));
  }
  static TSwfValue MatrixDeltaTransformPoint(TCall& c) { return MatrixPoint(c, false); }
  static TSwfValue MatrixTransformPoint(TCall& c) { return MatrixPoint(c, true); }
  static TSwfValue MatrixIdentity(TCall& c) {
    TGeo(c).SetMatrix(c.Self, {1, 0, 0, 1, 0, 0});
    return TSwfValue{};
  }
  // A matrix that cannot be inverted becomes the identity. The translation is the old one put
  // through the new matrix's deltaTransformPoint, negated.
  static TSwfValue MatrixInvert(TCall& c) {
    TGeo g(c);
    const TGeo::TMat m = g.Matrix(c.Self);
    // det is compared exactly, so only an exact zero gives the identity.
    const double det = m.A * m.D - m.B * m.C;
    if (det == 0) return MatrixIdentity(c);
    // tx and ty are kept for the moment; they are overwritten after the call below.
    g.SetMatrix(c.Self, {m.D / det, -m.B / det, -m.C / det, m.A / det, m.Tx, m.Ty});
    const TSwfValue moved = Through(c, "deltaTransformPoint", {g.Point(Num(m.Tx), Num(m.Ty))});
    // For A 2, D 4, tx 10 and ty 20: det is 8, the new A is 0.5 and D is 0.25. The moved point is
    // (5, 5), so tx and ty become -5.
    c.M.Set(c.Self, "tx", Num(-g.Num(moved, "x")));
    c.M.Set(c.Self, "ty", Num(-g.Num(moved, "y")));
    return TSwfValue{};
  }
  // Rotating and scaling concatenate this with the matrix that does it.
  static TSwfValue MatrixRotate(TCall& c) {
    TGeo g(c);
    const double q = g.ArgNum(0);
    // The angle is in radians; the rotation is concatenated after this matrix.
    const double cs = std::cos(q), sn = std::sin(q);
    Through(c, "concat", {g.Make("Matrix", {Num(cs), Num(sn), Num(-sn), Num(cs), Num(0), Num(0)})});
    return TSwfValue{};
  }
  static TSwfValue MatrixScale(TCall& c) {
    TGeo g(c);
    const double sx = g.ArgNum(0), sy = g.ArgNum(1);
    Through(c, "concat", {g.Make("Matrix", {Num(sx), Num(0), Num(0), Num(sy), Num(0), Num(0)})});
    return TSwfValue{};
  }
  static TSwfValue MatrixTranslate(TCall& c) {
    TSwfMachine& m = c.M;
    // A script's +, so text in tx or in the argument joins rather than sums.
    m.Set(c.Self, "tx", TRectLib::Add(m, m.Get(c.Self, "tx"), c.Arg(0)));
    m.Set(c.Self, "ty", TRectLib::Add(m, m.Get(c.Self, "ty"), c.Arg(1)));
    return TSwfValue{};
  }
};

namespace {

using TGeomLib = TSwfMachine::TGeomLib;

// The geometry classes' prototypes in Flash's order.
// length has a getter and no setter: it cannot be set.
constexpr TSwfMember kPointProto[] = {
    AccessorRow("length", {0, &TGeomLib::PointLength}, {}, kScripted),
    MethodRow("clone", &TGeomLib::PointClone, kScripted),
    MethodRow("offset", &TGeomLib::PointOffset, kScripted),
    MethodRow("equals", &TGeomLib::PointEquals, kScripted),
    MethodRow("subtract", &TGeomLib::PointSubtract, kScripted),
    MethodRow("add", &TGeomLib::PointAdd, kScripted),
    MethodRow("normalize", &TGeomLib::PointNormalize, kScripted),
    MethodRow("toString", &TGeomLib::PointToString, kScripted),
};
constexpr TSwfMember kPointStatics[] = {
    MethodRow("distance", &TGeomLib::PointDistance, kScripted),
    MethodRow("interpolate", &TGeomLib::PointInterpolate, kScripted),
    MethodRow("polar", &TGeomLib::PointPolar, kScripted),
};
constexpr TSwfMember kRectProto[] = {
    MethodRow("clone", &TGeomLib::RectClone, kScripted),
    MethodRow("setEmpty", &TGeomLib::RectSetEmpty, kScripted),
    MethodRow("isEmpty", &TGeomLib::RectIsEmpty, kScripted),
    MethodRow("inflate", &TGeomLib::RectInflate, kScripted),
    MethodRow("inflatePoint", &TGeomLib::RectInflatePoint, kScripted),
    MethodRow("offset", &TGeomLib::RectOffset, kScripted),
    MethodRow("offsetPoint", &TGeomLib::RectOffsetPoint, kScripted),
    MethodRow("contains", &TGeomLib::RectContains, kScripted),
    MethodRow("containsPoint", &TGeomLib::RectContainsPoint, kScripted),
    MethodRow("containsRectangle", &TGeomLib::RectContainsRect, kScripted),
    MethodRow("intersection", &TGeomLib::RectIntersection, kScripted),
    MethodRow("intersects", &TGeomLib::RectIntersects, kScripted),
    MethodRow("union", &TGeomLib::RectUnion, kScripted),
    MethodRow("equals", &TGeomLib::RectEquals, kScripted),
    MethodRow("toString", &TGeomLib::RectToString, kScripted),
};
// Unlike Point's and Rectangle's rows, these carry no kScripted flag.
constexpr TSwfMember kMatrixProto[] = {
    MethodRow("concat", &TGeomLib::MatrixConcat),
    MethodRow("invert", &TGeomLib::MatrixInvert),
    MethodRow("createBox", &TGeomLib::MatrixCreateBox),
    MethodRow("createGradientBox", &TGeomLib::MatrixCreateGradientBox),
    MethodRow("clone", &TGeomLib::MatrixClone),
    MethodRow("identity", &TGeomLib::MatrixIdentity),
    MethodRow("rotate", &TGeomLib::MatrixRotate),
    MethodRow("translate", &TGeomLib::MatrixTranslate),
    MethodRow("scale", &TGeomLib::MatrixScale),
    MethodRow("deltaTransformPoint", &TGeomLib::MatrixDeltaTransformPoint),
    MethodRow("transformPoint", &TGeomLib::MatrixTransformPoint),
    MethodRow("toString", &TGeomLib::MatrixToString),
};
constexpr TSwfMember kCxformProto[] = {
    MethodRow("toString", &TGeomLib::CxformToString),
    MethodRow("concat", &TGeomLib::CxformConcat),
};

constexpr TSwfClassDecl kRectClass{"Rectangle", MethodRow(nullptr, &TGeomLib::RectCtor), kRectProto, {}};
constexpr TSwfClassDecl kPointClass{"Point", MethodRow(nullptr, &TGeomLib::PointCtor), kPointProto, kPointStatics};
constexpr TSwfClassDecl kMatrixClass{"Matrix", MethodRow(nullptr, &TGeomLib::MatrixCtor), kMatrixProto, {}};
constexpr TSwfClassDecl kCxformClass{"ColorTransform", MethodRow(nullptr, &TGeomLib::CxformCtor), kCxformProto, {}};
// concatenatedMatrix, concatenatedColorTransform and pixelBounds have getters only, so assigning
// them runs no setter.
constexpr TSwfMember kTransformProto[] = {
    AccessorRow("matrix", {0, &TGeomLib::TransformRead<0>}, {0, &TGeomLib::TransformWrite<0>}),
    AccessorRow("concatenatedMatrix", {0, &TGeomLib::TransformRead<1>}, {}),
    AccessorRow("colorTransform", {0, &TGeomLib::TransformRead<2>}, {0, &TGeomLib::TransformWrite<2>}),
    AccessorRow("concatenatedColorTransform", {0, &TGeomLib::TransformRead<3>}, {}),
    AccessorRow("pixelBounds", {0, &TGeomLib::TransformRead<4>}, {}),
};
constexpr TSwfClassDecl kTransformClass{"Transform", MethodRow(nullptr, &TGeomLib::TransformCtor), kTransformProto, {}};

}  // namespace


// Stores the constructors and prototypes that InstanceOf checks, GeomGet and TransformSet compare
// against. Rectangle's computed members are added to its prototype right after its class is
// installed.
void TSwfMachine::MakeGeomGlobals() {
  TSwfObject* geom = Package(Package(global_, "flash"), "geom");
  rectCtor_ = InstallClass(kRectClass, rectProto_, geom);
  Install(rectProto_, TRectLib::Proto());
  pointCtor_ = InstallClass(kPointClass, pointProto_, geom);
  matrixCtor_ = InstallClass(kMatrixClass, matrixProto_, geom);
  cxformCtor_ = InstallClass(kCxformClass, cxformProto_, geom);
  transformCtor_ = InstallClass(kTransformClass, transformProto_, geom);
}

}  // namespace zel
