// The global classes Flash 8-10 gives every film beyond the families of their own files, and
// the natives of AS2 classes' corners (ASnative(2, 0): whether the running function is new's).

#include "engine/movie/swf/SwfMachineShared.h"

namespace zel {

using namespace swfm;

void TSwfMachine::MakeGlobalsGlobals() {}

TSwfValue TSwfMachine::GlobalsNative(int id, TNative& c) {
  (void)c;
  switch (id) {
    case kGlobalsASnew:
      return Bool(runningNew_);
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
