#pragma once

// The members of a script object: kept in the order they were made (for-in walks them newest
// first), each a value or a getter/setter pair, with the flags films set on them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/movie/swf/display/SwfDisplay.h"
#include "engine/movie/swf/display/SwfOrdered.h"

namespace zel {

struct TSwfProp {
  enum : uint16_t {
    kDontEnum = 1,
    kDontDelete = 2,
    kReadOnly = 4,
    // Hidden from films older than 6, 7, 8, 9 and 10.
    kVersion6 = 0x80,
    kVersion7 = 0x100 | 0x400,
    kVersion8 = 0x1000,
    kVersion9 = 0x2000,
    kVersion10 = 0x4000,
  };
  TSwfValue V;
  uint16_t Flags = 0;
  // A property added by addProperty: its functions run in place of the value.
  TSwfObject* Getter = nullptr;
  TSwfObject* Setter = nullptr;
  uint32_t Serial = 0;  // which addProperty made it, for the guard against recursion

  bool Virtual() const { return Getter != nullptr; }
  // Whether a film of that version sees the member at all.
  bool SeenBy(uint8_t version) const { return FlagsSeenBy(Flags, version); }
  // Whether an assignment finds this setter: the version-7 bits do not hide it.
  bool SetterSeenBy(uint8_t version) const { return FlagsSeenBy(Flags & ~kVersion7, version); }
  static bool FlagsSeenBy(uint16_t flags, uint8_t version) {
    if (!(flags & (kVersion6 | kVersion7 | kVersion8 | kVersion9 | kVersion10))) return true;
    // Of the version-7 bits, 0x100 hides a member from Flash 6 films alone.
    return !((version < 6 && (flags & kVersion6)) || (version < 7 && (flags & 0x400)) ||
             (version == 6 && (flags & 0x100)) ||
             (version < 8 && (flags & kVersion8)) || (version < 9 && (flags & kVersion9)) ||
             (version < 10 && (flags & kVersion10)));
  }
};

using TSwfProps = TSwfOrdered<TSwfProp>;

}  // namespace zel
