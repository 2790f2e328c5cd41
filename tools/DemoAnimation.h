#pragma once

#include "base/Stream.h"

namespace zel::abmp {

// The bytes of the demo game's "System\anim\demo.b".
Bytes DemoAnimation();

}  // namespace zel::abmp
