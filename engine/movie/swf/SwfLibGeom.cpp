// The flash.geom built-ins: Point.

#include "engine/movie/swf/SwfMachineShared.h"

namespace zel {

using namespace swfm;

// The flash.geom object chain is built here, with the Point constructor and its prototype linked
// to each other in both directions.
void TSwfMachine::MakeGeomGlobals() {
  TSwfObject* flash = New(TSwfObject::Plain, objectProto_);
  TSwfObject* geom = New(TSwfObject::Plain, objectProto_);
  global_->Props[Key("flash")] = {Obj(flash), 1};
  flash->Props[Key("geom")] = {Obj(geom), 1};

  pointProto_ = New(TSwfObject::Plain, objectProto_);
  pointCtor_ = NewNative(kPointCtor);
  pointCtor_->Props[Key("prototype")] = {Obj(pointProto_), 3};
  pointProto_->Props[Key("constructor")] = {Obj(pointCtor_), 1};
  geom->Props[Key("Point")] = {Obj(pointCtor_), 1};
  const std::pair<const char*, int> methods[] = {
      {"toString", kPointToString}, {"add", kPointAdd},         {"subtract", kPointSubtract},
      {"equals", kPointEquals},     {"clone", kPointClone},     {"normalize", kPointNormalize},
      {"offset", kPointOffset},
  };
  // The instance methods go on the prototype, while distance, interpolate and polar are set on the
  // constructor itself.
  for (const auto& [n, id] : methods) Method(pointProto_, n, id);
  Method(pointCtor_, "distance", kPointDistance);
  Method(pointCtor_, "interpolate", kPointInterpolate);
  Method(pointCtor_, "polar", kPointPolar);
}

bool TSwfMachine::GeomGet(TSwfObject* holder, const TSwfValue& on, const std::string& name,
                          TSwfValue& out) {
  // A point's length is never stored. It is computed here, but only when the lookup reached
  // pointProto_ and the key is "length". For (3,4), x and y are read from the point and give a
  // length of 5.
  if (!holder || holder != pointProto_ || Key(name) != Key("length")) return false;
  const double x = ToNumber(Get(on, "x")), y = ToNumber(Get(on, "y"));
  out = Num(std::sqrt(x * x + y * y));
  return true;
}

TSwfValue TSwfMachine::GeomNative(int id, TNative& c) {
  // New points are made through the script-visible constructor. They therefore get Point's
  // prototype and pass through kPointCtor, which sets x and y.
  auto point = [&](TSwfValue x, TSwfValue y) {
    std::vector<TSwfValue> args{std::move(x), std::move(y)};
    return Construct(Obj(pointCtor_), args, c.Target);
  };
  auto num = [&](const TSwfValue& on, const char* name) { return ToNumber(Get(on, name)); };
  switch (id) {
    case kPointCtor:
      // Without c.So the call sets nothing and returns undefined.
      if (!c.So) return TSwfValue{};
      if (c.Args.empty()) {
        Set(c.Self, "x", Num(0));
        Set(c.Self, "y", Num(0));
      } else {
        Set(c.Self, "x", c.Arg(0));
        Set(c.Self, "y", c.Arg(1));
      }
      return TSwfValue{};
    case kPointToString: {
      std::string s = "(x=" + ToString(Get(c.Self, "x")) + ", y=" + ToString(Get(c.Self, "y")) + ")";
      // The string's length is charged to Work first. If that fails, the result is undefined and
      // no string is made.
      if (!Work(0, s.size())) return TSwfValue{};
      return Str(std::move(s));
    }
    case kPointAdd:
    case kPointSubtract: {
      // A single sign lets add and subtract share one formula.
      const double k = id == kPointAdd ? 1 : -1;
      return point(Num(num(c.Self, "x") + k * num(c.Arg(0), "x")),
                   Num(num(c.Self, "y") + k * num(c.Arg(0), "y")));
    }
    case kPointEquals: {
      const TSwfValue o = c.Arg(0);
      return Bool(Equals(Get(c.Self, "x"), Get(o, "x")) && Equals(Get(c.Self, "y"), Get(o, "y")));
    }
    case kPointClone:
      return point(Get(c.Self, "x"), Get(c.Self, "y"));
    case kPointNormalize: {
      // Length is read through Get, so it reaches GeomGet's computed value. A point of zero length
      // is left as it is. For (3,4), normalize(10) gives f = 2 and the point becomes (6,8).
      const double len = ToNumber(Get(c.Self, "length"));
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
      // distance calls the first argument's subtract with the second argument, then reads the
      // length of the result.
      const TSwfValue d = Call(Get(c.Arg(0), "subtract"), c.Arg(0), args, nullptr, c.Target);
      return Get(d, "length");
    }
    case kPointInterpolate: {
      // The factor runs from b toward a: 1 gives a and 0 gives b. For example, a=(10,0), b=(0,0)
      // and f=0.25 give (2.5,0).
      const double f = c.Num(2);
      const TSwfValue a = c.Arg(0), b = c.Arg(1);
      return point(Num(num(b, "x") + f * (num(a, "x") - num(b, "x"))),
                   Num(num(b, "y") + f * (num(a, "y") - num(b, "y"))));
    }
    case kPointPolar: {
      const double len = c.Num(0), angle = c.Num(1);
      // The angle is in radians, so polar(2, 0) gives (2,0).
      return point(Num(len * std::cos(angle)), Num(len * std::sin(angle)));
    }
    default:
      return TSwfValue{};
  }
}

}  // namespace zel
