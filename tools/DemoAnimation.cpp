// The demo game's animation "System\anim\demo.b": a 320 x 240 scene of a colour-cycling sky,
// a group of sprites swinging together, a turning star, a half-transparent plate, a hit area and
// a nested blinking lamp, in two motions.

#include "tools/DemoAnimation.h"

#include <cmath>
#include <utility>
#include <vector>

#include "engine/raster/ARGB8888Lib.h"
#include "tools/AbmpWriter.h"

namespace zel::abmp {

namespace {

using Shader = uint32_t (*)(int x, int y, int size);

// Builds a size x size ARGB image by calling the shader once per pixel and returns it as BMP file
// bytes, the form the image items below carry.
Bytes Sprite(int size, Shader shade) {
  TARGB8888 image;
  image.SetSize(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.Bitmap()->Row(y)[x] = shade(x, y, size);
  TMemoryStream s;
  image.SaveBmpToStream(&s);
  return s.TakeData();
}

uint32_t Ball(int x, int y, int size) {
  // Distance from the pixel's centre (hence the 0.5) to the image centre; for size 48, r is 24 and
  // the middle pixels lie about 0.71 away.
  const double r = size / 2.0, d = std::hypot(x + 0.5 - r, y + 0.5 - r);
  if (d > r) return 0;
  // Light falls linearly from 255 at the centre to 135 at the rim (120 less at d = r); red takes
  // it whole, green a third, and pixels past the rim are fully transparent.
  const uint32_t light = static_cast<uint32_t>(255 - d * 120 / r);
  return 0xFF000000u | light << 16 | (light / 3) << 8 | 0x20;
}

uint32_t Star(int x, int y, int size) {
  const double r = size / 2.0, dx = x + 0.5 - r, dy = y + 0.5 - r;
  const double a = std::atan2(dy, dx), d = std::hypot(dx, dy);
  // The rim's radius swings between 0.55 r and r with the angle; |cos(2.5 a)| peaks five times
  // around the circle, giving five points, and the cube sharpens them.
  const double edge = r * (0.55 + 0.45 * std::pow(std::fabs(std::cos(2.5 * a)), 3));
  return d <= edge ? 0xFFFFE040u : 0;
}

uint32_t Plate(int x, int y, int size) {
  // The outer two pixels on each side form the opaque white frame; everything inside takes the
  // partly transparent fill.
  const bool border = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
  return border ? 0xFFFFFFFFu : 0xC0203060u;
}

// Base keyframe with the given time and kind and Blend 1; every key in this file starts from it.
AbmpKeyframe K(int32_t time, uint8_t kind) {
  AbmpKeyframe k;
  k.Time = time;
  k.Kind = kind;
  k.Blend = 1;
  return k;
}

// Same key with Event 1 and Param[0] 0; each layer here with more than one key ends on one of
// these at the motion's length.
AbmpKeyframe Loop(int32_t time, uint8_t kind) {
  AbmpKeyframe k = K(time, kind);
  k.Event = 1;
  k.Param[0] = 0;
  return k;
}

// Layers keep Layer's default version 14, so their keys are written at the full keyframe size.
Layer MakeLayer(const char* name, std::vector<AbmpKeyframe> keys, uint8_t combine = 0) {
  Layer l;
  l.name = name;
  l.combine = combine;
  l.keys = std::move(keys);
  return l;
}

// The nested lamp: on for 250 ms, off for 250 ms.
Bytes Lamp() {
  File f;
  f.name = "lamp";
  f.width = 24;
  f.height = 24;
  f.length = 500;
  Motion m;
  m.name = "Blink";
  AbmpKeyframe on = K(0, 2);
  AbmpKeyframe off = K(250, 0);
  m.layers.push_back(MakeLayer("Lamp", {on, off, Loop(500, 0)}));
  f.motions.push_back(m);
  Item light;
  light.displayName = "light";
  light.data = Sprite(24, Ball);
  f.images.push_back(light);
  // The result is a complete file of its own; DemoAnimation stores it as an image item of kind 6.
  return Write(f);
}

}  // namespace

Bytes DemoAnimation() {
  File f;
  f.name = "demo";
  f.width = 320;
  f.height = 240;
  f.length = 2000;
  f.memo = "demo animation";

  Motion main;
  main.name = "Main";
  // Sky: the whole canvas, its colour moving from night blue to dusk purple and back.
  AbmpKeyframe sky0 = K(0, 1), sky1 = K(1000, 1), sky2 = Loop(2000, 1);
  for (AbmpKeyframe* k : {&sky0, &sky1, &sky2}) {
    k->Width = 320;
    k->Height = 240;
    k->ColourCurve = 1;
  }
  // The first and last keys share one colour and only the middle differs, so the colour goes out
  // and back over 2000 ms and the loop has no jump.
  sky0.MultiplyColour = sky2.MultiplyColour = 0x102050;
  sky1.MultiplyColour = 0x602070;
  main.layers.push_back(MakeLayer("Sky", {sky0, sky1, sky2}));

  // A group that swings 60 pixels right and back; the ball moves with it.
  AbmpKeyframe g0 = K(0, 0), g1 = K(1000, 0), g2 = Loop(2000, 0);
  g0.PosCurve = g1.PosCurve = 3;
  g1.X = 60;
  // Combine 1 here and combine 2 on the "GroupEnd" layer bracket the Ball layer between them.
  main.layers.push_back(MakeLayer("Group", {g0, g1, g2}, 1));

  AbmpKeyframe b0 = K(0, 4), b1 = K(1000, 4), b2 = Loop(2000, 4);
  for (AbmpKeyframe* k : {&b0, &b1, &b2}) {
    k->X = 80;
    k->Y = 120;
    k->PosAnchor = 4;
    k->PosCurve = 1;
  }
  // Only the middle key sets 150 x 150; the first and last keep the keyframe's default size.
  b1.Width = b1.Height = 150;
  main.layers.push_back(MakeLayer("Ball", {b0, b1, b2}));
  main.layers.push_back(MakeLayer("GroupEnd", {K(0, 0)}, 2));

  AbmpKeyframe s0 = K(0, 2), s1 = Loop(2000, 2);
  // Image1 indexes f.images in the order set at the end: 0 ball, 1 star, 2 plate, 3 lamp.
  s0.Image1 = s1.Image1 = 1;
  s0.X = s1.X = 200;
  s0.Y = s1.Y = 80;
  s0.PosAnchor = s1.PosAnchor = 4;
  s0.PosCurve = 1;
  // Only the last key sets Rotation 360, so the star makes one full turn per 2000 ms loop and ends
  // facing as it began.
  s1.Rotation = 360;
  main.layers.push_back(MakeLayer("Star", {s0, s1}));

  // A plate that fades in and out, stretched to 120 x 40.
  AbmpKeyframe p0 = K(0, 3), p1 = K(1000, 3), p2 = Loop(2000, 3);
  for (AbmpKeyframe* k : {&p0, &p1, &p2}) {
    k->Image1 = 2;
    k->X = 180;
    k->Y = 180;
    k->Width = 120;
    k->Height = 40;
    k->ColourCurve = 1;
  }
  // Alpha is 64 at both ends and the keyframe default in the middle, so the plate fades over the
  // same 2000 ms loop.
  p0.Alpha = p2.Alpha = 64;
  main.layers.push_back(MakeLayer("Plate", {p0, p1, p2}));

  // The hit key uses the plate's exact rectangle, so the hit area matches the drawn plate.
  AbmpKeyframe h = K(0, 6);
  h.X = 180;
  h.Y = 180;
  h.Width = 120;
  h.Height = 40;
  main.layers.push_back(MakeLayer("PlateHit", {h}));

  // The lamp blinks by its own clock, which the value runs through 0..2000 (its loop is 500).
  AbmpKeyframe n0 = K(0, 7), n1 = Loop(2000, 7);
  n0.Image1 = n1.Image1 = 3;
  n0.X = n1.X = 20;
  n0.Y = n1.Y = 20;
  n0.ValueA = 0;
  n1.ValueA = 2000;
  main.layers.push_back(MakeLayer("Lamp", {n0, n1}));
  f.motions.push_back(main);

  Motion still;
  still.name = "Still";
  AbmpKeyframe quiet = K(0, 1);
  quiet.Width = 320;
  quiet.Height = 240;
  quiet.MultiplyColour = 0x000000;
  still.layers.push_back(MakeLayer("Dark", {quiet}));
  f.motions.push_back(still);

  Item ball, star, plate, lamp;
  ball.displayName = "ball";
  ball.data = Sprite(48, Ball);
  star.displayName = "star";
  star.data = Sprite(40, Star);
  plate.displayName = "plate";
  plate.data = Sprite(16, Plate);
  lamp.displayName = "lamp";
  lamp.kind = 6;
  lamp.data = Lamp();
  // This order fixes the Image1 numbers used above; reordering it means renumbering those keys.
  f.images = {ball, star, plate, lamp};
  return Write(f);
}

Bytes DemoTrackAnimation(const Bytes& trackPng, int32_t width, int32_t height) {
  File f;
  f.name = "track";
  f.width = width;
  f.height = height;
  Motion still;
  still.name = "Track";
  // The picture key sets no Image1; the track picture is the file's only image item.
  still.layers.push_back(MakeLayer("Picture", {K(0, 2)}));
  AbmpKeyframe hit = K(0, 6);
  // Width and height become 16-bit fields, so the hit rectangle holds sizes up to 32767.
  hit.Width = static_cast<int16_t>(width);
  hit.Height = static_cast<int16_t>(height);
  still.layers.push_back(MakeLayer("Hit", {hit}));
  f.motions.push_back(still);
  Item picture;
  picture.displayName = "track";
  picture.kind = 2;
  picture.data = trackPng;
  f.images.push_back(picture);
  return Write(f);
}

Item MessageSurfaceItem() {
  // Its own picture is never shown: a transparent pixel.
  TARGB8888 pixel;
  pixel.SetSize(1, 1);
  // Pixel value 0 is fully transparent ARGB.
  pixel.Bitmap()->Row(0)[0] = 0;
  TMemoryStream s;
  pixel.SaveBmpToStream(&s);
  Item item;
  item.displayName = "*messurface";
  item.data = s.TakeData();
  return item;
}

Layer MessageSurfaceLayer(uint8_t item, int16_t left, int16_t top) {
  AbmpKeyframe key = K(0, 2);
  key.Image1 = item;
  key.X = left;
  key.Y = top;
  key.Depth = 1;
  return MakeLayer("Text", {key});
}

Bytes DemoButtonAnimation(const ButtonPictures& pictures) {
  File f;
  f.name = "button";
  f.width = pictures.width;
  f.height = pictures.height;
  // With text the surface item takes index 0, so state pictures start at 1; MessageSurfaceLayer(0,
  // ...) below relies on that.
  if (pictures.withText) f.images.push_back(MessageSurfaceItem());
  // Each state's motion names, then its picture.
  const std::pair<std::vector<const char*>, const Bytes*> states[] = {
      {{"*OffMouse"}, &pictures.plain},
      {{"*OnMouse"}, &pictures.hover},
      {{"*OnMouseDown", "*OnClick", "*OnCheckClick"}, &pictures.pressed},
      {{"*OnCheck", "*OnCheckOnMouse", "*OnCheckOnMouseDown"}, &pictures.checked},
      {{"*OnLock", "*OnLockOnMouse", "*OnLockOnMouseDown"}, &pictures.locked},
  };
  for (const auto& [names, picture] : states) {
    // A state without a picture adds no motions and no image item, and the next picture takes the
    // next free index without a gap.
    if (picture->empty()) continue;
    AbmpKeyframe key = K(0, 2);
    // The index is the list size before this picture is pushed below; with text and all five
    // pictures: plain 1, hover 2, pressed 3, checked 4, locked 5, and 11 motions.
    key.Image1 = static_cast<uint8_t>(f.images.size());
    for (const char* name : names) {
      Motion m;
      m.name = name;
      // Each name of a state gets its own motion with a copy of the same key, so all of them show
      // one picture.
      m.layers.push_back(MakeLayer("Picture", {key}));
      if (pictures.withText) m.layers.push_back(MessageSurfaceLayer(0, pictures.textLeft, pictures.textTop));
      f.motions.push_back(m);
    }
    Item item;
    // Pointer arithmetic skips the first character: "*OffMouse" becomes "OffMouse".
    item.displayName = names.front() + 1;  // without the star
    item.kind = 2;
    item.data = *picture;
    f.images.push_back(item);
  }
  return Write(f);
}

}  // namespace zel::abmp
