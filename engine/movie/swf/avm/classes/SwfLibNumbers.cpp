// The built-ins Number, Boolean and Math.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

void TSwfMachine::MakeArraysGlobals() {
  MakeDateGlobals();
  // The player's own set-up leaves a variable o behind on _global, null.
  Set(Obj(global_), "o", NullValue());
}

// ---- Number and Boolean

TSwfValue TSwfMachine::TNumberLib::NumberCtor(TCall& c) {
  TSwfMachine& m = c.M;
  return m.InitNative(c.SelfObject(), Num(c.Args.empty() ? 0 : m.ToNumber(c.Arg(0))));
}

TSwfValue TSwfMachine::TNumberLib::NumberToString(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfObject* so = c.SelfObject();
  // An object that holds no number answers nothing.
  if (so && !(so->Kind == TSwfObject::Boxed && so->Prim.T == TSwfValue::Number)) return TSwfValue{};
  const double n = so ? so->Prim.N : m.ToNumber(c.Self);
  const int radix = c.Arg(0).T == TSwfValue::Undefined ? 10 : ClampInt(c.Num(0));
  return m.Str(m.NumberToString(n, radix));
}

TSwfValue TSwfMachine::TNumberLib::BooleanCtor(TCall& c) {
  TSwfMachine& m = c.M;
  // Called with nothing it answers nothing.
  if (c.Args.empty()) return m.InitNative(c.SelfObject(), m.Bool(false), TSwfValue{});
  return m.InitNative(c.SelfObject(), m.Bool(m.ToBool(c.Arg(0))));
}

TSwfValue TSwfMachine::TNumberLib::BooleanToString(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfObject* so = c.SelfObject();
  // An object that holds no truth value answers nothing.
  if (so && !(so->Kind == TSwfObject::Boxed && so->Prim.T == TSwfValue::Boolean)) return TSwfValue{};
  return m.Str(m.ToBool(so ? so->Prim : c.Self) ? "true" : "false");
}

TSwfValue TSwfMachine::TNumberLib::ValueOf(TCall& c) {
  const TSwfObject* so = c.SelfObject();
  if (so && so->Kind == TSwfObject::Boxed) return so->Prim;
  return c.Self;
}

// ---- Math

namespace {

enum TMathOp : int {
  kAbs, kMin, kMax, kSin, kCos, kAtan2, kTan, kExp, kLog, kSqrt, kRound, kRandom, kFloor, kCeil,
  kAtan, kAsin, kAcos, kPow
};

// The player's power: the corner cases as C has them, whole exponents by multiplying, and
// any other as two to the power of y log2 x, its fraction's power taken from the whole one's
// with double rounding at each step (so that pow(2, 0.5) falls one place below the square root).
double Power(double x, double y) {
  if (std::isnan(x) || std::isnan(y) || std::isinf(x) || std::isinf(y) || x == 0 || y == 0 || x == 1)
    return std::pow(x, y);
  if (y == std::trunc(y) && std::fabs(y) <= 2147483647.0) {
    double r = 1, b = x;
    for (uint32_t e = static_cast<uint32_t>(std::fabs(y)); e; e >>= 1, b *= b)
      if (e & 1) r *= b;
    return y < 0 ? 1 / r : r;
  }
  if (x < 0) return std::nan("");
  const double t = static_cast<double>(static_cast<long double>(y) * std::log2(static_cast<long double>(x)));
  if (!std::isfinite(t)) return std::pow(x, y);
  const double whole = std::nearbyint(t);
  const double below = static_cast<double>(std::exp2(static_cast<long double>(t - whole)) - 1.0L);
  return std::ldexp(1.0 + below, static_cast<int>(std::clamp(whole, -4000.0, 4000.0)));
}

}  // namespace

template <int Op>
TSwfValue TSwfMachine::TNumberLib::Math(TCall& c) {
  TSwfMachine& m = c.M;
  // Math's functions turn their first two arguments into numbers, in order, whatever they use;
  // a throw in a conversion ends the call. The binary ones take a missing second as NaN.
  double x[2] = {std::nan(""), std::nan("")};
  for (size_t i = 0; i < 2 && i < c.Args.size(); ++i) {
    x[i] = c.Num(i);
    if (m.thrown_) return m.thrownValue_;
  }
  const double a = x[0], b = x[1];
  switch (Op) {
    case kAbs: return Num(std::fabs(a));
    // Both through the arc tangent of the sides, as the player's are (one place off the
    // library's at times).
    case kAcos: return Num(std::atan2(std::sqrt(1 - a * a), a));
    case kAsin: return Num(std::atan2(a, std::sqrt(1 - a * a)));
    case kAtan: return Num(std::atan(a));
    case kAtan2: return Num(std::atan2(a, b));
    case kCeil: return Num(std::ceil(a));
    case kCos: return Num(std::cos(a));
    case kExp: return Num(std::exp(a));
    case kFloor: return Num(std::floor(a));
    case kLog: return Num(std::log(a));
    case kMax:
    case kMin:
      if (c.Args.empty()) return Num(Op == kMax ? -HUGE_VAL : HUGE_VAL);
      if (std::isnan(a) || std::isnan(b)) return Num(std::nan(""));
      return Num(Op == kMax ? std::max(a, b) : std::min(a, b));
    case kPow: return Num(Power(a, b));
    case kRandom: return Num(std::rand() / (RAND_MAX + 1.0));
    case kRound: return Num(std::floor(a + 0.5));
    case kSin: return Num(std::sin(a));
    case kSqrt: return Num(std::sqrt(a));
    default: return Num(std::tan(a));
  }
}

TSwfValue TSwfMachine::TNumberLib::MathNoSuch(TCall& c) {
  TSwfMachine& m = c.M;
  // Like Math's own functions it reads its first two arguments as numbers, in order.
  for (size_t i = 0; i < 2 && i < c.Args.size(); ++i) {
    c.Num(i);
    if (m.thrown_) return m.thrownValue_;
  }
  return Num(std::nan(""));
}

namespace {

using TNumbers = TSwfMachine::TNumberLib;

// Math's constants, then its functions numbered in family 200 in Flash's order.
constexpr TSwfMember kMath[] = {
    ConstantRow("SQRT2", M_SQRT2),
    ConstantRow("SQRT1_2", M_SQRT1_2),
    ConstantRow("PI", M_PI),
    ConstantRow("LOG2E", M_LOG2E),
    ConstantRow("LOG10E", M_LOG10E),
    ConstantRow("LN2", M_LN2),
    ConstantRow("LN10", M_LN10),
    ConstantRow("E", M_E),
    MethodRow("abs", &TNumbers::Math<kAbs>, kMemberHiddenReadOnly, 200, 0),
    MethodRow("min", &TNumbers::Math<kMin>, kMemberHiddenReadOnly, 200, 1),
    MethodRow("max", &TNumbers::Math<kMax>, kMemberHiddenReadOnly, 200, 2),
    MethodRow("sin", &TNumbers::Math<kSin>, kMemberHiddenReadOnly, 200, 3),
    MethodRow("cos", &TNumbers::Math<kCos>, kMemberHiddenReadOnly, 200, 4),
    MethodRow("atan2", &TNumbers::Math<kAtan2>, kMemberHidden, 200, 5),
    MethodRow("tan", &TNumbers::Math<kTan>, kMemberHiddenReadOnly, 200, 6),
    MethodRow("exp", &TNumbers::Math<kExp>, kMemberHiddenReadOnly, 200, 7),
    MethodRow("log", &TNumbers::Math<kLog>, kMemberHiddenReadOnly, 200, 8),
    MethodRow("sqrt", &TNumbers::Math<kSqrt>, kMemberHiddenReadOnly, 200, 9),
    MethodRow("round", &TNumbers::Math<kRound>, kMemberHiddenReadOnly, 200, 10),
    MethodRow("random", &TNumbers::Math<kRandom>, kMemberHiddenReadOnly, 200, 11),
    MethodRow("floor", &TNumbers::Math<kFloor>, kMemberHiddenReadOnly, 200, 12),
    MethodRow("ceil", &TNumbers::Math<kCeil>, kMemberHiddenReadOnly, 200, 13),
    MethodRow("atan", &TNumbers::Math<kAtan>, kMemberHiddenReadOnly, 200, 14),
    MethodRow("asin", &TNumbers::Math<kAsin>, kMemberHiddenReadOnly, 200, 15),
    MethodRow("acos", &TNumbers::Math<kAcos>, kMemberHiddenReadOnly, 200, 16),
    MethodRow("pow", &TNumbers::Math<kPow>, kMemberHiddenReadOnly, 200, 17),
    // Any other number of Math's family reads two numbers and gives NaN.
    NumberedRow(200, -1, &TNumbers::MathNoSuch),
};

}  // namespace

std::span<const TSwfMember> TSwfMachine::TNumberLib::MathMembers() { return kMath; }

}  // namespace zel
