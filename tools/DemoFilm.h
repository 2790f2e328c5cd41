#pragma once

#include "tools/SwfWriter.h"

namespace zel::swf {

// The demo's title film (160 x 120, 12 frames a second, two seconds): a gradient disc, a
// bitmap-filled tile, a sprite bouncing a square, a shape tween and a "skip" button; its last
// frame sends the FSCommand "filmend" with "done" (the button sends "skip") and stops. A chime
// (this tone and its fifth above, fading) streams with the frames at its start and middle.
constexpr double kDemoFilmToneHz = 880;
Bytes DemoFilm();

}  // namespace zel::swf
