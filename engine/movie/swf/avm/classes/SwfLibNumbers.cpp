// The built-ins of numbers, Math and Date added after the first ones, handed to their family.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

void TSwfMachine::MakeArraysGlobals() {
  MakeDateGlobals();
  // The player's own set-up leaves a variable o behind on _global, null.
  Set(Obj(global_), "o", NullValue());
}

TSwfValue TSwfMachine::ArraysNative(int id, TNative& c) {
  if (id >= kDateFirst) return DateNative(id, c);
  switch (id) {
    case kMathNoSuch:
      // Like Math's own functions it reads its first two arguments as numbers, in order.
      for (size_t i = 0; i < 2 && i < c.Args.size(); ++i) {
        c.Num(i);
        if (thrown_) return thrownValue_;
      }
      return Num(std::nan(""));
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
