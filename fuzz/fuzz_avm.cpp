// Fuzzes the action machine: the input is an action list, run as the first frame's actions of
// a small film (version 5 to 8 by the first byte) that holds a named sprite with its own
// actions; the film is played for a few frames with the pointer moving and keys typed, so
// handlers, text fields, intervals and the sweep between frames run too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/movie/swf/SwfPlayer.h"
#include "tools/SwfWriter.h"

using namespace zel;
using namespace zel::swf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65000) return 0;
  const uint8_t version = static_cast<uint8_t>(5 + data[0] % 4);
  Bytes actions(data + 1, data + size);
  actions.push_back(0);
  TMovieWriter w(version, {0, 400, 0, 300}, 12);
  TShapeBuilder square;
  TFill f;
  f.Colour = 0xFF0000FF;
  square.Fills.push_back(f);
  square.Rect(0, 0, 200, 200, 1);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, square));
  TTagList inner;
  inner.Tag(26, PlaceObject2({1, false, 1, false, {}, false, {}, -1, "", -1}));
  inner.Tag(12, actions);
  inner.ShowFrame();
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 2, inner.Finish()));
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("clip");
  w.Tag(56, ex.Take());
  w.Tag(26, PlaceObject2({1, false, 2, false, {}, false, {}, -1, "s", -1}));
  w.Tag(12, actions);
  w.ShowFrame();
  w.ShowFrame();
  TSwfPlayer player;
  if (!player.Load(w.Finish(false))) return 0;
  std::vector<uint32_t> pixels(24 * 18);
  player.Play();
  for (int i = 0; i < 4; ++i) {
    player.Advance(90);
    player.Render(pixels.data(), 24, 18, 24 * 4);
    player.MouseMove(i * 5, i * 4);
    player.MouseButton(i % 2 == 0);
    // Typing and editing keys, for a field the actions may have focused.
    player.TextInput(static_cast<uint32_t>('a' + i));
    player.KeyDown(i % 2 == 0 ? 8 : 37, i % 2 == 0 ? 8 : 0);
  }
  player.GotoFrame(0);
  (void)player.GetVariable("a");
  (void)player.GetVariable("s.x");
  (void)player.TakeCommands();
  return 0;
}
