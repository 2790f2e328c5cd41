// The built-ins Object, Function and Array.

#include "engine/movie/swf/SwfMachineShared.h"

namespace zel {

using namespace swfm;

TSwfValue TSwfMachine::ThisArg(const TSwfValue& v) {
  // call and apply given no object run the function on _global; a primitive is made an object
  // by its class as _global names it now, and runs on _global when that makes none.
  if ((v.T == TSwfValue::String || v.T == TSwfValue::Number || v.T == TSwfValue::Boolean) &&
      PrimitiveClassReplaced(v)) {
    const TSwfValue boxed = CoercedObject(v);
    // The boxed value is used only when it is a real, non-null object; any other result falls back
    // to _global, just as an undefined receiver does.
    return boxed.T == TSwfValue::Object && boxed.O ? boxed : Obj(global_);
  }
  return v.T == TSwfValue::Undefined || v.T == TSwfValue::Null ? Obj(global_) : v;
}

// Dispatches the Object, Function and Array built-ins by id. Each case takes its receiver and
// arguments from c, and a failed Work or CheckLength test ends the case with undefined. Ids with
// no case here fall through to undefined at the end.
TSwfValue TSwfMachine::ObjectNative(int id, TNative& c) {
  switch (id) {
    case kObjectCtor: {
      const TSwfValue v = c.Arg(0);
      // An object argument comes back unchanged, so Object(o) is o itself. Undefined, null or no
      // argument gives a fresh plain object inheriting objectProto_.
      if (v.T == TSwfValue::Object && v.O) return v;
      // A primitive comes back boxed, as its own constructor would make it.
      if (v.T == TSwfValue::String || v.T == TSwfValue::Number || v.T == TSwfValue::Boolean) {
        TSwfObject* box = New(TSwfObject::Boxed, v.T == TSwfValue::String   ? stringProto_
                                                 : v.T == TSwfValue::Number ? numberProto_
                                                                            : booleanProto_);
        box->Prim = v;
        return Obj(box);
      }
      return Obj(New(TSwfObject::Plain, objectProto_));
    }
    case kObjectToString:
      return Str(c.So && c.So->Kind == TSwfObject::Function ? "[type Function]" : "[object Object]");
    case kObjectValueOf:
    case kValueOf:
      if (c.So && c.So->Kind == TSwfObject::Boxed) return c.So->Prim;
      return c.Self;
    case kObjectWatch: {
      // Both a name and a function handler are needed, or the answer is false.
      if (!c.So || c.Args.size() < 2) return Bool(false);
      const TSwfValue fn = c.Arg(1);
      if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return Bool(false);
      const std::string key = Key(ToString(c.Arg(0)));
      // Only a new name counts against kMaxVariables. Watching a name that is already watched
      // always succeeds and replaces its handler and data.
      if (!c.So->Watches.count(key) && c.So->Watches.size() >= TSwfPlayer::kMaxVariables) return Bool(false);
      auto& w = c.So->Watches[key];
      w.Fn = fn;
      w.Data = c.Arg(2);
      // The serial is given once, so watching "x" twice leaves one entry that keeps its first
      // Serial.
      if (!w.Serial) w.Serial = nextSerial_++;
      return Bool(true);
    }
    case kObjectUnwatch:
      if (!c.So || c.Args.empty()) return Bool(false);
      return Bool(c.So->Watches.erase(Key(ToString(c.Arg(0)))) > 0);
    case kRegisterClass: {
      // A non-function second argument unregisters the name and still answers true. Replacing an
      // existing name never hits the limit; only a new name past kMaxVariables entries stops the
      // script.
      if (c.Args.size() < 2) return Bool(false);
      const std::string name = ToString(c.Arg(0));
      const TSwfValue ctor = c.Arg(1);
      if (ctor.T != TSwfValue::Object || !ctor.O || ctor.O->Kind != TSwfObject::Function) {
        classes_.erase(name);
        return Bool(true);
      }
      if (classes_.size() >= TSwfPlayer::kMaxVariables && !classes_.count(name)) {
        p_.StopScript("more than " + std::to_string(TSwfPlayer::kMaxVariables) + " registered classes", true);
        return Bool(false);
      }
      classes_[name] = ctor.O;
      return Bool(true);
    }
    case kFunctionCtor:
      // Called, it hands back what it was given, or else a bare object.
      if (!c.Args.empty()) return c.Arg(0);
      return Obj(New(TSwfObject::Plain, nullptr));
    case kFunctionCall: {
      // The arguments are copied at each level of a call that calls itself: paid for.
      if (c.Args.size() > 1 && !Work(c.Args.size() - 1, ValueBytes(c.Args, 1, c.Args.size()))) return TSwfValue{};
      // With fewer than two arguments rest is empty and nothing is charged. The first argument
      // goes through ThisArg, so call() with no argument runs the function on _global.
      std::vector<TSwfValue> rest(c.Args.size() > 1 ? c.Args.begin() + 1 : c.Args.end(), c.Args.end());
      TSwfValue r = Call(c.Self, ThisArg(c.Arg(0)), rest, nullptr, c.Target);
      return r;
    }
    case kFunctionApply: {
      std::vector<TSwfValue> rest;
      const TSwfValue list = c.Arg(1);
      if (list.T == TSwfValue::Object && list.O && list.O->Kind == TSwfObject::Array) {
        const auto& e = list.O->Elems;
        if (!Work(e.size(), ValueBytes(e, 0, e.size()))) return TSwfValue{};
        rest = e;
      } else if (list.T == TSwfValue::Object && list.O) {
        // Any object with a length lends its numbered members.
        const double n = ToNumber(Get(list, "length"));
        // NaN and negative lengths give no arguments. Lengths are truncated and capped at 1e9
        // before CheckLength, so a length of 2.7 reads the members "0" and "1". A non-object
        // second argument passes no arguments at all.
        const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e9)) : 0;
        if (!c.CheckLength(count) || !Work(count, 0)) return TSwfValue{};
        for (size_t i = 0; i < count; ++i) rest.push_back(Get(list, std::to_string(i)));
      }
      return Call(c.Self, ThisArg(c.Arg(0)), rest, nullptr, c.Target);
    }
    case kArrayCtor: {
      // Only a single numeric argument sets a length: new Array(3) gives three undefined slots,
      // while new Array("3") gives one element, "3". A fractional length is truncated.
      if (c.Args.size() == 1 && c.Arg(0).T == TSwfValue::Number) {
        const double n = c.Arg(0).N;
        // NaN or a negative length gives an empty array, as does a length that fails CheckLength.
        if (!(n >= 0) || !c.CheckLength(static_cast<size_t>(std::min(n, 1e12))))
          return Obj(NewArray({}));
        if (!Work(static_cast<size_t>(n), 0)) return TSwfValue{};
        return Obj(NewArray(std::vector<TSwfValue>(static_cast<size_t>(n))));
      }
      if (!Work(c.Args.size(), 0)) return TSwfValue{};
      return Obj(NewArray(c.Args));
    }
    case kArrayPush:
      if (!c.Array) return TSwfValue{};
      // The limit is tested before anything is added, so a push that would overflow adds nothing.
      // The answer is the new length.
      if (!c.CheckLength(c.Array->Elems.size() + c.Args.size())) return TSwfValue{};
      if (!Work(c.Args.size(), 0)) return TSwfValue{};
      for (auto& v : c.Args) c.Array->Elems.push_back(v);
      return Num(static_cast<double>(c.Array->Elems.size()));
    case kArrayPop: {
      if (!c.Array || c.Array->Elems.empty()) return TSwfValue{};
      TSwfValue v = c.Array->Elems.back();
      c.Array->Elems.pop_back();
      return v;
    }
    case kArrayShift: {
      if (!c.Array || c.Array->Elems.empty()) return TSwfValue{};
      // Removing the front moves every remaining element, so shift is charged the whole length,
      // while pop is free.
      if (!p_.SpendWork(c.Array->Elems.size(), 0)) return TSwfValue{};
      TSwfValue v = c.Array->Elems.front();
      c.Array->Elems.erase(c.Array->Elems.begin());
      return v;
    }
    case kArrayUnshift:
      if (!c.Array) return TSwfValue{};
      if (!c.CheckLength(c.Array->Elems.size() + c.Args.size())) return TSwfValue{};
      // The charge covers the old elements, which are all moved, plus the new ones.
      if (!Work(c.Array->Elems.size() + c.Args.size(), 0)) return TSwfValue{};
      c.Array->Elems.insert(c.Array->Elems.begin(), c.Args.begin(), c.Args.end());
      return Num(static_cast<double>(c.Array->Elems.size()));
    case kArrayJoin:
    case kArrayToString: {
      if (!c.Array) return Str("");
      const std::string sep = id == kArrayJoin && c.Arg(0).T != TSwfValue::Undefined ? ToString(c.Arg(0)) : ",";
      std::string out;
      // Each nested join raises depth_. An array that contains itself therefore recurses until
      // kMaxCallDepth, and that innermost level prints as empty.
      if (depth_ >= kMaxCallDepth) return Str("");
      ++depth_;  // an array holding itself stops here
      for (size_t i = 0; i < c.Array->Elems.size() && out.size() < TSwfPlayer::kMaxString; ++i) {
        if (i) out += sep;
        const TSwfValue v = c.Array->Elems[i];
        size_t bytes = sep.size();
        // Holes and null print as the film's version writes them ("undefined" from 7 on, "null").
        const std::string part = ToString(v);
        out.append(part, 0, TSwfPlayer::kMaxString - std::min(out.size(), TSwfPlayer::kMaxString));
        bytes += part.size();
        // Each element costs kElementsPerUnit plus the bytes it adds. When the budget runs out,
        // the loop stops and the text built so far is returned.
        if (!p_.SpendWork(TSwfPlayer::kElementsPerUnit, bytes)) break;
      }
      --depth_;
      return Str(std::move(out));
    }
    case kArraySlice: {
      if (!c.Array) return TSwfValue{};
      const int64_t n = static_cast<int64_t>(c.Array->Elems.size());
      // Undefined takes the default, NaN reads as 0, and negatives count from the end. With 5
      // elements, slice(-2) gives a=3 and b=5 and copies two elements; slice(3, 1) gives an empty
      // array.
      auto clampIndex = [&](const TSwfValue& v, int64_t dflt) {
        if (v.T == TSwfValue::Undefined) return dflt;
        double d = ToNumber(v);
        if (std::isnan(d)) d = 0;
        int64_t i = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
        if (i < 0) i += n;
        return std::clamp<int64_t>(i, 0, n);
      };
      const int64_t a = clampIndex(c.Arg(0), 0), b = clampIndex(c.Arg(1), n);
      if (b > a && !Work(static_cast<size_t>(b - a), ValueBytes(c.Array->Elems, static_cast<size_t>(a), static_cast<size_t>(b))))
        return TSwfValue{};
      std::vector<TSwfValue> out;
      if (b > a) out.assign(c.Array->Elems.begin() + a, c.Array->Elems.begin() + b);
      return Obj(NewArray(std::move(out)));
    }
    case kArraySplice: {
      // Without a start it does nothing.
      if (!c.Array || c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
      // The start is clamped like slice's index. With 5 elements, splice(1, 2, "x") returns
      // elements 1 and 2 as a new array and leaves [e0, "x", e3, e4].
      const int64_t n = static_cast<int64_t>(c.Array->Elems.size());
      double d = c.Num(0);
      if (std::isnan(d)) d = 0;
      int64_t start = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
      if (start < 0) start += n;
      start = std::clamp<int64_t>(start, 0, n);
      int64_t count = n - start;
      // Only when a count is given does it limit the removal; without one, everything from start
      // on is removed.
      if (c.Args.size() > 1) {
        // An undefined or negative count does nothing either.
        if (c.Arg(1).T == TSwfValue::Undefined || c.Num(1) < 0) return TSwfValue{};
        const double cd = c.Num(1);
        count = std::isnan(cd) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(cd, -1e12, 1e12)), 0, n - start);
      }
      // The charge covers every element, since erase and insert move the tail, plus the bytes of
      // the removed values that are copied out.
      if (!Work(static_cast<size_t>(n) + c.Args.size(),
                ValueBytes(c.Array->Elems, static_cast<size_t>(start), static_cast<size_t>(start + count))))
        return TSwfValue{};
      std::vector<TSwfValue> removed(c.Array->Elems.begin() + start, c.Array->Elems.begin() + start + count);
      c.Array->Elems.erase(c.Array->Elems.begin() + start, c.Array->Elems.begin() + start + count);
      if (c.Args.size() > 2) {
        if (!c.CheckLength(c.Array->Elems.size() + c.Args.size() - 2)) return TSwfValue{};
        c.Array->Elems.insert(c.Array->Elems.begin() + start, c.Args.begin() + 2, c.Args.end());
      }
      return Obj(NewArray(std::move(removed)));
    }
    case kArrayConcat: {
      // Each part is paid for and its length checked before it is copied.
      std::vector<TSwfValue> out;
      if (c.Array) {
        if (!Work(c.Array->Elems.size(), ValueBytes(c.Array->Elems, 0, c.Array->Elems.size()))) return TSwfValue{};
        out = c.Array->Elems;
      }
      for (auto& v : c.Args) {
        // Arrays are flattened one level only: concat(1, [2, [3]]) adds 1, 2 and the inner array
        // [3] as one element.
        if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Array) {
          const auto& e = v.O->Elems;
          if (!c.CheckLength(out.size() + e.size()) || !Work(e.size(), ValueBytes(e, 0, e.size())))
            return TSwfValue{};
          out.insert(out.end(), e.begin(), e.end());
        } else {
          if (!c.CheckLength(out.size() + 1) || !Work(1, 0)) return TSwfValue{};
          out.push_back(v);
        }
      }
      return Obj(NewArray(std::move(out)));
    }
    case kArrayReverse:
      // Reverses in place only when the budget allows; the receiver is returned either way.
      if (c.Array && p_.SpendWork(c.Array->Elems.size(), 0)) std::reverse(c.Array->Elems.begin(), c.Array->Elems.end());
      return c.Self;
    case kArraySort: {
      if (!c.Array) return c.Self;
      TSwfValue compare;
      int flags = 0;
      // A function first argument is the comparator, and the flags then come second; a number
      // first argument is the flags alone.
      if (c.Arg(0).T == TSwfValue::Object) {
        compare = c.Arg(0);
        flags = ClampInt(c.Num(1));
      } else if (c.Arg(0).T == TSwfValue::Number) {
        flags = ClampInt(c.Arg(0).N);
      }
      // The flags are bits: 1 ignores ASCII case, 2 reverses the order, and 16 compares as
      // numbers.
      const bool numeric = flags & 16, descending = flags & 2, noCase = flags & 1;
      size_t compared = 0;
      // Returns a negative, zero or positive number. Once the player stops working, every pair
      // compares equal, so the sort can finish without doing more.
      auto order = [&](const TSwfValue& a, const TSwfValue& b) -> double {
        if (!p_.Working()) return 0;
        // A comparator's call is paid for each time; the player's own comparisons by the
        // handful, and by the text they walk.
        if (compare.T == TSwfValue::Object) {
          if (!p_.SpendWork(TSwfPlayer::kElementsPerUnit, 0)) return 0;
          std::vector<TSwfValue> pair = {a, b};
          const double r = ToNumber(Call(compare, TSwfValue{}, pair, nullptr, c.Target));
          return descending ? -r : r;
        }
        // Built-in comparisons are billed in batches of 1024 through SpendWalk; the remainder is
        // billed after the sort.
        if (++compared == 1024) {
          if (!p_.SpendWalk(compared)) return 0;
          compared = 0;
        }
        // Each comparison is also billed for the bytes of the two values' S fields.
        if (!p_.SpendWork(0, a.S.size() + b.S.size())) return 0;
        double r;
        if (numeric) {
          const double x = ToNumber(a), y = ToNumber(b);
          r = x < y ? -1 : y < x ? 1 : 0;
        } else {
          const std::string x = noCase ? Lower(ToString(a)) : ToString(a), y = noCase ? Lower(ToString(b)) : ToString(b);
          r = x < y ? -1 : y < x ? 1 : 0;
        }
        return descending ? -r : r;
      };
      // A copy is sorted and written back: the comparator and the elements' conversions may
      // change the array meanwhile.
      TSwfObject* array = c.Array;
      if (!Work(array->Elems.size(), 0)) return c.Self;
      std::vector<TSwfValue> sorted = array->Elems;
      // PlayerSort gets the ordering and a test of p_.Working(). If the work ran out, the sorted
      // copy is dropped below and the array is left as it was.
      PlayerSort(sorted, order, [&] { return p_.Working(); });
      if (!p_.SpendWalk(compared) || !p_.Working()) return c.Self;
      // If the array shrank during the sort, it regains its old length. If it grew, the sorted
      // values fill the front and the added tail stays after them.
      if (array->Elems.size() < sorted.size()) array->Elems.resize(sorted.size());
      std::move(sorted.begin(), sorted.end(), array->Elems.begin());
      return c.Self;
    }
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
