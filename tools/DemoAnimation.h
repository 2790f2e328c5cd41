#pragma once

#include <cstdint>

#include "base/Stream.h"
#include "tools/AbmpWriter.h"

namespace zel::abmp {

// The bytes of the demo game's "System\anim\demo.b".
Bytes DemoAnimation();

// The bytes of the demo's volume bar track "System\ui\track.b": the track picture (a PNG)
// drawn whole, under a hit rectangle of its size so the bar can be dragged along it.
Bytes DemoTrackAnimation(const Bytes& trackPng, int32_t width, int32_t height);

// The pictures of a button, PNG files of one size: plain, under the pointer, pressed, checked
// and locked. A state without a picture has no motion, so the button falls back to another.
// With a text place (its text rectangle's left and top edge), each state shows the button's
// text there, over the picture: a window with a picture shows its text only through its
// animation's "*messurface" item.
struct ButtonPictures {
  int32_t width = 0, height = 0;
  Bytes plain, hover, pressed, checked, locked;
  bool withText = false;
  int16_t textLeft = 0, textTop = 0;
};

// The image item that stands for a text window's text surface, and a layer that shows it at
// (left, top) of the animation.
Item MessageSurfaceItem();
Layer MessageSurfaceLayer(uint8_t item, int16_t left, int16_t top);

// The bytes of a button's animation: one motion per state, by the names the button plays
// ("*OffMouse" first, the one shown after loading).
Bytes DemoButtonAnimation(const ButtonPictures& pictures);

}  // namespace zel::abmp
