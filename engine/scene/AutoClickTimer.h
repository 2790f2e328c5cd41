#pragma once

#include <cstdint>

namespace zel {

// The auto mode's countdown to its next click, shared by both script threads and every text
// window: a window adds its reading time as it types and at a page's end, the interpreter counts
// it down and clicks at 0.
inline int32_t AutoClickTimer = 0;

}  // namespace zel
