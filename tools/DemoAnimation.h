#pragma once

#include "base/Stream.h"

namespace zel::abmp {

// The bytes of the demo game's "System\anim\demo.b".
Bytes DemoAnimation();

// The bytes of the demo's volume bar track "System\ui\track.b": the track picture (a PNG)
// drawn whole, under a hit rectangle of its size so the bar can be dragged along it.
Bytes DemoTrackAnimation(const Bytes& trackPng, int32_t width, int32_t height);

}  // namespace zel::abmp
