/*
 * Checks how TAnimationBMP turns an animation into compositor commands and hit records. Each test
 * builds an abmp::File in memory with the fixture helpers, writes it to bytes, and loads it with
 * LoadBytes. It then advances or sets the animation's clock and draws into a TARGB8888CellDraw.
 * The tests read back the cell draw's Commands list and the animation's HitList. TCollusionStack
 * is also tested on its own, and the later tests cover effect scripts on item pictures and movie
 * items.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/anim/AnimationFixtures.h"
#include "engine/anim/MovieWriter.h"

namespace zel {
namespace {

using test::BmpItem;
using test::Key;
using test::LoadBytes;
using test::MakeLayer;
using test::OneMotion;

// The compositor's display list after one draw pass of the animation.
std::vector<TDrawCommand> Commands(TAnimationBMP& a, int32_t alpha = 255, double x = 0,
                                   double y = 0, double time = -1) {
  // A 320 x 240 target is large enough for every test's geometry. The call passes a white multiply
  // colour, no add colour and no blend override, so only the layers decide colours.
  TARGB8888CellDraw cd;
  cd.SetSize(320, 240);
  a.Draw(&cd, alpha, x, y, 0, time, 0xFFFFFF, 0, 1, 1, 0, 0);
  // Only the first CommandCount entries of Commands belong to this pass.
  return std::vector<TDrawCommand>(cd.Commands.begin(), cd.Commands.begin() + cd.CommandCount);
}

// Builds a key of kind 1 with a size; in these tests kind 1 draws a plain colour rectangle with no
// image.
AbmpKeyframe Rect(int32_t time, int16_t x, int16_t y, int16_t w, int16_t h) {
  AbmpKeyframe k = Key(time, 1, x, y);
  k.Width = w;
  k.Height = h;
  return k;
}

// The third MakeLayer argument makes Group a push (1) and End a pop (2). Group moves x from 0 to
// 100 over 1000 ms, so Box's x of 10 lands at 110 and its far corner at 130 (10 + 20 + 100). After
// is drawn once the group is closed, at its own x of 1.
TEST(AnimationDraw, PushLayersAddTheirPlacementToLaterLayers) {
  AbmpKeyframe move0 = Key(0, 0, 0);
  move0.PosCurve = 1;
  abmp::File f = OneMotion({MakeLayer("Group", {move0, Key(1000, 0, 100)}, 1),
                            MakeLayer("Box", {Rect(0, 10, 5, 20, 10), Key(5000, 1, 10, 5)}),
                            MakeLayer("End", {Key(0, 0)}, 2),
                            MakeLayer("After", {Rect(0, 1, 2, 3, 4)})});
  auto a = LoadBytes(abmp::Write(f), "push.b");
  a->Advance(1000, false, nullptr);
  const auto cmds = Commands(*a);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].Geometry.X()[0], 110);
  EXPECT_EQ(cmds[0].Geometry.Y()[0], 5);
  EXPECT_EQ(cmds[0].Geometry.X()[2], 130);
  EXPECT_EQ(cmds[0].ImageA, nullptr);  // a colour rectangle
  EXPECT_EQ(cmds[0].MultiplyColour, 0xFFFFFF);
  // The pop layer ended the group.
  EXPECT_EQ(cmds[1].Geometry.X()[0], 1);
}

// Layers whose names begin with * and name message or MesAlpha take the alpha set by
// SetMessageAlpha. That setting is a free function's, not the animation's, so it is set back to
// 255 before any check can stop the test.
TEST(AnimationDraw, MessageLayersTakeTheMessageAlpha) {
  abmp::File f = OneMotion({MakeLayer("*message", {Rect(0, 0, 0, 8, 8)}),
                            MakeLayer("*MesAlpha plate", {Rect(0, 0, 0, 8, 8)}),
                            MakeLayer("message", {Rect(0, 0, 0, 8, 8)})});
  auto a = LoadBytes(abmp::Write(f), "msg.b");
  SetMessageAlpha(128);
  const auto cmds = Commands(*a);
  SetMessageAlpha(255);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].Opacity, 128);
  EXPECT_EQ(cmds[1].Opacity, 128);
  EXPECT_EQ(cmds[2].Opacity, 255);  // no leading "*"
  // The context alpha multiplies in.
  EXPECT_EQ(Commands(*a, 128)[2].Opacity, 128);
}

// Each case adds one layer of the given kind over two 16 x 8 pictures. Worked corners: kind 2 at x
// 20 spans its 16-pixel picture to 36, and kind 3 uses its 40-pixel width to reach 60. Kinds 6 and
// 8 draw nothing but leave a hit area starting at x 20, so (25, 35) hits and (15, 35) misses.
TEST(AnimationDraw, KindsDrawAndHitAsTheirTableSays) {
  abmp::File f = OneMotion({});
  f.images.push_back(BmpItem(16, 8, 0xFFFF0000));
  f.images.push_back(BmpItem(16, 8, 0xFF0000FF));
  const auto layerOfKind = [](uint8_t kind) {
    AbmpKeyframe k = Key(0, kind, 20, 30);
    k.Image2 = 1;
    k.Alpha2 = 99;
    k.Image2Param = 3;
    k.ValueA = 250;
    k.Width = kind == 6 || kind == 3 ? 40 : 200;
    k.Height = kind == 6 || kind == 3 ? 20 : 200;
    return MakeLayer("K", {k});
  };
  struct Case {
    uint8_t kind;
    int drawKind;     // compositor command kind, -1 when nothing is drawn
    double right;     // x of the second corner
    bool hit;
  };
  const Case cases[] = {{2, 0, 36, false},  {3, 0, 60, false},  {4, 0, 52, false},
                        {6, -1, 0, true},   {8, -1, 0, true},   {9, 2, 52, false},
                        {10, 3, 52, false}, {11, 4, 52, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    abmp::File g = f;
    g.motions[0].layers.push_back(layerOfKind(c.kind));
    auto a = LoadBytes(abmp::Write(g), "kinds.b");
    a->Advance(0, false, nullptr);
    const auto cmds = Commands(*a);
    if (c.drawKind < 0) {
      EXPECT_TRUE(cmds.empty());
    } else {
      ASSERT_EQ(cmds.size(), 1u);
      EXPECT_EQ(cmds[0].Kind, c.drawKind);
      EXPECT_EQ(cmds[0].ImageA, a->Images->Items[0]->GetImage());
      EXPECT_EQ(cmds[0].Geometry.X()[1], c.right);
      EXPECT_EQ(cmds[0].Geometry.U()[1], 16);  // the empty source is the whole picture
      // The layer's ValueA of 250 reaches the command as TimeA.
      EXPECT_EQ(cmds[0].TimeA, 250);
      if (c.drawKind > 0) {
        EXPECT_EQ(cmds[0].ImageB, a->Images->Items[1]->GetImage());
      }
      // Alpha2 (99) becomes Param1 for command kinds 2, 3 and 4, and kind 3 also carries
      // Image2Param (3) as Param2.
      if (c.drawKind == 2 || c.drawKind == 4) {
        EXPECT_EQ(cmds[0].Param1, 99);
      }
      if (c.drawKind == 3) {
        EXPECT_EQ(cmds[0].Param1, 99);
        EXPECT_EQ(cmds[0].Param2, 3);
      }
    }
    EXPECT_EQ(a->HitList.Count(), c.hit ? 1 : 0);
    if (c.hit) {
      EXPECT_TRUE(a->HitList.HitTest(25, 35));
      EXPECT_FALSE(a->HitList.HitTest(15, 35));
    }
  }
}

// Kind 5 draws nothing but sets FullRedrawRequested. The flag is cleared first, so the check sees
// only this draw.
TEST(AnimationDraw, FullRedrawLayerAsksTheCompositor) {
  auto a = LoadBytes(abmp::Write(OneMotion({MakeLayer("R", {Key(0, 5)})})), "redraw.b");
  TARGB8888CellDraw cd;
  cd.SetSize(64, 64);
  cd.FullRedrawRequested = 0;
  a->DrawAt(&cd, 255, 0, 0, 0, 0xFFFFFF, 0);
  EXPECT_EQ(cd.FullRedrawRequested, 1);
}

TEST(AnimationHit, TexelAlphaDecides) {
  // A 2 x 1 picture: alpha 127 on the left, 128 on the right, drawn 20 x 10 at (0, 0).
  TARGB8888 image;
  image.SetSize(2, 1);
  image.Bitmap()->Row(0)[0] = 0x7FFFFFFF;
  image.Bitmap()->Row(0)[1] = 0x80FFFFFF;
  TCollusionStack hits;
  TCollusionRecord r;
  // The quad spreads texel u 0..2 over x 0..20. x 5 lands in the alpha-127 texel and misses, while
  // x 15 lands in the alpha-128 texel and hits. x 25 and y 20 fall outside the quad.
  const double xs[4] = {0, 20, 20, 0}, ys[4] = {0, 0, 10, 10};
  const double us[4] = {0, 2, 2, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    r.X[i] = xs[i];
    r.Y[i] = ys[i];
    r.U[i] = us[i];
    r.V[i] = vs[i];
  }
  r.Image = &image;
  hits.Add(r);
  EXPECT_FALSE(hits.HitTest(5, 5));
  EXPECT_TRUE(hits.HitTest(15, 5));
  EXPECT_FALSE(hits.HitTest(25, 5));
  EXPECT_FALSE(hits.HitTest(15, 20));
}

// 33 boxes, 10 apart, are added but only 32 are kept. The box at x 310 (i = 31) is hit at 312,
// while the last one, at x 320, is dropped, so 322 misses.
TEST(AnimationHit, ThirtyTwoRecordsAtMost) {
  TCollusionStack hits;
  for (int i = 0; i < 33; ++i) {
    TCollusionRecord r;
    const double x = i * 10;
    const double xs[4] = {x, x + 5, x + 5, x}, ys[4] = {0, 0, 5, 5};
    std::copy(xs, xs + 4, r.X);
    std::copy(ys, ys + 4, r.Y);
    r.Depth = i;
    hits.Add(r);
  }
  EXPECT_EQ(hits.Count(), 32);
  EXPECT_TRUE(hits.HitTest(312, 2));
  EXPECT_FALSE(hits.HitTest(322, 2));
  // Ordered by depth, highest first.
  EXPECT_EQ(hits.Record(0).Depth, 31);
}

// Builds a kind 6 item holding a whole 10 x 20 animation. Its first motion's Clock layer draws a 4
// x 4 box, and a second motion is named Second. Length and loop start set how the nested clock
// wraps.
abmp::Item NestedItem(int32_t length, int32_t loopStart) {
  abmp::File inner = OneMotion({MakeLayer("Clock", {Rect(0, 0, 0, 4, 4), Key(5000, 1)})});
  inner.width = 10;
  inner.height = 20;
  inner.length = length;
  inner.loopStart = loopStart;
  abmp::Motion second;
  second.name = "Second";
  second.layers.push_back(MakeLayer("Other", {Rect(0, 1, 1, 2, 2)}));
  inner.motions.push_back(second);
  abmp::Item it;
  it.displayName = "inner";
  it.kind = 6;
  it.data = abmp::Write(inner);
  return it;
}

TEST(AnimationDraw, NestedAnimationsFollowTheirParentsTime) {
  struct Case {
    int32_t length, loopStart, time;
    double nestedClock;
  };
  // Loop start 400, length 1000: after the first run the time loops over 400..1000, so 1500
  // plays 900 (= 400 + (1500 - 400) mod 600).
  const Case cases[] = {{1000, 400, 1500, 900}, {1000, 400, 300, 300}, {1000, 0, 2500, 500},
                        {1000, 1200, 2500, 1500}, {0, 0, 2500, 2500}};
  // The kind 7 layer's ValueA sets the nested time. 300 is still in the first run; loop start 0
  // wraps 2500 to 500; length 0 leaves 2500 as given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    AbmpKeyframe k = Key(0, 7, 50, 60);
    k.ValueA = c.time;
    k.Width = 200;
    k.Height = 100;
    abmp::File f = OneMotion({MakeLayer("Nest", {k})});
    f.images.push_back(NestedItem(c.length, c.loopStart));
    auto a = LoadBytes(abmp::Write(f), "nest.b");
    // Drawn at offset (5, 6), so the layer's point (50, 60) becomes (55, 66).
    const auto cmds = Commands(*a, 255, 5, 6);
    TAnimationBMP* nested = a->Images->Items[0]->Animation.get();
    ASSERT_NE(nested, nullptr);
    // Clock[0] shows the time the parent's draw drove the nested animation to.
    EXPECT_EQ(nested->Clock[0], c.nestedClock);
    ASSERT_EQ(cmds.size(), 1u);
    // Placed at the parent's point, zoomed by the layer: the 4 x 4 box becomes 8 x 4.
    EXPECT_EQ(cmds[0].Geometry.X()[0], 55);
    EXPECT_EQ(cmds[0].Geometry.Y()[0], 66);
    EXPECT_EQ(cmds[0].Geometry.X()[1], 63);
    EXPECT_EQ(cmds[0].Geometry.Y()[2], 70);
  }
  // The second image index picks the nested motion.
  AbmpKeyframe k = Key(0, 7);
  k.Image2 = 1;
  abmp::File f = OneMotion({MakeLayer("Nest", {k})});
  f.images.push_back(NestedItem(0, 0));
  auto a = LoadBytes(abmp::Write(f), "nest2.b");
  Commands(*a);
  EXPECT_EQ(a->Images->Items[0]->Animation->GetMotion(), 1);
}

TEST(AnimationDraw, NestedFanOutIsBoundedPerPass) {
  // Three levels of 255 layers, each showing the level below: 255^3 boxes if nothing stopped it.
  Bytes level = abmp::Write(OneMotion({MakeLayer("Box", {Rect(0, 0, 0, 2, 2)})}));
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<abmp::Layer> layers(255, MakeLayer("Nest", {Key(0, 7)}));
    abmp::File f = OneMotion(layers);
    abmp::Item it;
    it.displayName = "below";
    it.kind = 6;
    it.data = level;
    f.images.push_back(it);
    level = abmp::Write(f);
  }
  auto a = LoadBytes(level, "fanout.b");
  TARGB8888CellDraw cd;
  cd.SetSize(32, 32);
  a->Draw(&cd, 255, 0, 0, 0, -1, 0xFFFFFF, 0, 1, 1, 0, 0);
  // The pass stops at the compositor's command limit instead of drawing the whole fan-out.
  EXPECT_EQ(cd.CommandCount, TARGB8888CellDraw::kMaxCommands);
  a->Advance(10, false, nullptr);
  EXPECT_EQ(a->HitList.Count(), 0);
}

// Image1 = 1 picks the link item, which sits after the holder at 0. The link named *LINK,@target
// finds @Target inside the nested holder, despite the different letter case, so the command uses
// that 6 x 6 picture.
TEST(AnimationDraw, LinksFindTheirTargetInNestedAnimations) {
  abmp::File inner = OneMotion({MakeLayer("L", {Key(0, 0)})});
  inner.images.push_back(BmpItem(6, 6, 0xFF00FF00, "@Target"));
  abmp::Item nested;
  nested.displayName = "holder";
  nested.kind = 6;
  nested.data = abmp::Write(inner);
  AbmpKeyframe k = Key(0, 2);
  k.Image1 = 1;
  abmp::File f = OneMotion({MakeLayer("Show", {k})});
  f.images.push_back(nested);
  abmp::Item link;
  link.displayName = "*LINK,@target";
  f.images.push_back(link);
  auto a = LoadBytes(abmp::Write(f), "link.b");
  const auto cmds = Commands(*a);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].ImageA, a->Images->Items[0]->Animation->Images->Items[0]->GetImage());
  EXPECT_EQ(cmds[0].Geometry.X()[1], 6);
}

// An item named *messurface draws whatever picture SetMessageSurface gave, at that picture's 30 x
// 12 size, once MessageSurfaceOn is set.
TEST(AnimationDraw, MessageSurfaceStandsInForItsItems) {
  TARGB8888 surface;
  surface.SetSize(30, 12);
  AbmpKeyframe k = Key(0, 2);
  abmp::File f = OneMotion({MakeLayer("Text", {k})});
  abmp::Item it;
  it.displayName = "*messurface";
  f.images.push_back(it);
  auto a = LoadBytes(abmp::Write(f), "surface.b");
  EXPECT_TRUE(Commands(*a).empty());  // no picture while the surface is off
  a->SetMessageSurface(&surface);
  a->MessageSurfaceOn = true;
  const auto cmds = Commands(*a);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].ImageA, &surface);
  EXPECT_EQ(cmds[0].Geometry.X()[1], 30);
  EXPECT_EQ(cmds[0].Geometry.Y()[2], 12);
}

// Worked colours: the layer's multiply 0x808080 times the context's 0x00FF00, channel by channel,
// gives 0x008000, and the adds 0x100000 and 0x000020 sum to 0x100020. Blend 3 on the layer gives
// Mode 4, while the override 7 gives Mode 8. The 10 x 10 box centred on (32, 32) has its top-right
// corner at (37, 27).
TEST(AnimationDraw, ContextColoursBlendAndRotation) {
  AbmpKeyframe k = Rect(0, 0, 0, 10, 10);
  k.MultiplyColour = 0x808080;
  k.AddColour = 0x100000;
  k.Blend = 3;
  k.Rotation = 90;
  k.PosAnchor = 4;
  auto a = LoadBytes(abmp::Write(OneMotion({MakeLayer("R", {k})})), "colours.b");
  TARGB8888CellDraw cd;
  cd.SetSize(64, 64);
  a->Draw(&cd, 255, 32, 32, 5, -1, 0x00FF00, 0x000020, 1, 1, 0, 0);
  ASSERT_EQ(cd.CommandCount, 1);
  const TDrawCommand& c = cd.Commands[0];
  EXPECT_EQ(c.MultiplyColour, 0x008000);
  EXPECT_EQ(c.AddColour, 0x100020);
  EXPECT_EQ(c.Mode, 4);
  // Turned a quarter about its centre: the first corner goes from top-left to top-right.
  EXPECT_EQ(c.Geometry.X()[0], 37);
  EXPECT_EQ(c.Geometry.Y()[0], 27);
  // A blend override wins over the layer's own.
  cd.ClearCommands();
  a->Draw(&cd, 255, 0, 0, 0, -1, 0xFFFFFF, 0, 1, 1, 0, 7);
  EXPECT_EQ(cd.Commands[0].Mode, 8);
}

// A picture with some structure, for effects to change.
TARGB8888* Gradient(TARGB8888& image) {
  image.SetSize(12, 8);
  // Red rises by 20 per column and green by 30 per row over a fixed blue, so no two pixels are
  // alike and any blur, mirror or zoom shows in the hash.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      image.Bitmap()->Row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 20) << 16 |
                                  static_cast<uint32_t>(y * 30) << 8 | 0x40;
  return &image;
}

// The item's picture is loaded from BMP bytes. Each script splits its steps on backslashes, takes
// names in any letter case, skips unknown names such as nosuch, and must give the same pixels as
// calling the effects directly on a copy in the same order. Percentages become fractions: 150
// gives 1.5, and zoom with one percentage uses it for both axes.
TEST(AnimationEffects, ScriptsRunInOrderOnAPrivateCopy) {
  TARGB8888 source;
  Gradient(source);
  abmp::File f = OneMotion({MakeLayer("L", {Key(0, 2)})});
  abmp::Item it;
  it.displayName = "pic";
  TMemoryStream bmp;
  source.SaveBmpToStream(&bmp);
  it.data = bmp.TakeData();
  f.images.push_back(it);
  auto a = LoadBytes(abmp::Write(f), "fx.b");
  TABMPImageData10& item = *a->Images->Items[0];
  TARGB8888* loaded = item.GetImage();
  ASSERT_NE(loaded, nullptr);
  const std::string plain = loaded->PixelHash();

  // Each script against the same effects called by hand, in order, on a copy.
  struct Case {
    const char* script;
    void (*apply)(TARGB8888&);
  };
  const Case cases[] = {
      {"Blur,3\\GAMMA,150", [](TARGB8888& i) { i.Blur(3, 3); i.Gamma(1.5); }},
      {"gamma,150\\blur,3", [](TARGB8888& i) { i.Gamma(1.5); i.Blur(3, 3); }},
      {"zoom,6,4,50", [](TARGB8888& i) { i.ZoomAt(6, 4, 0.5, 0.5); }},
      {"zoom,6,4,50,80", [](TARGB8888& i) { i.ZoomAt(6, 4, 0.5, 0.8); }},
      {"color,4278190335,2\\mirror,1\\nosuch,1",
       [](TARGB8888& i) { i.ColourFilter(0xFF0000FF, 4); i.Mirror(true, false); }},
      {"bright,10,-50\\range,20,200\\chroma,-100",
       [](TARGB8888& i) { i.BrightnessContrast(0.1, -0.5); i.Levels(20, 200); i.Saturation(-1); }},
  };
  std::vector<std::string> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    item.SetEffectScript(c.script);
    // A script always produces a separate image, so the loaded picture is never changed in place.
    ASSERT_NE(item.GetImage(), loaded);
    TARGB8888 expected;
    expected.Assign(loaded);
    c.apply(expected);
    EXPECT_EQ(item.GetImage()->PixelHash(), expected.PixelHash());
    results.push_back(item.GetImage()->PixelHash());
  }
  EXPECT_NE(results[0], results[1]);  // the order matters
  EXPECT_EQ(loaded->PixelHash(), plain);  // the shared picture is untouched
  // The same script in other letter case does not run again; an empty one drops the copy.
  TARGB8888* copy = item.GetImage();
  item.SetEffectScript("BRIGHT,10,-50\\Range,20,200\\CHROMA,-100");
  EXPECT_EQ(item.GetImage(), copy);
  item.SetEffectScript("");
  EXPECT_EQ(item.GetImage(), loaded);
}

TEST(AnimationMovies, MovieItemsPlayAtTheLayersTime) {
  // Two frames over 400 ms: red, then blue.
  TMotionMovieWriter writer;
  writer.Duration = 400;
  TBitmap red(8, 6), blue(8, 6);
  std::fill(red.Pixels(), red.Pixels() + 48, 0xFFFF0000u);
  std::fill(blue.Pixels(), blue.Pixels() + 48, 0xFF0000FFu);
  ASSERT_TRUE(writer.AddFrame(red, 17));
  ASSERT_TRUE(writer.AddFrame(blue, 17));
  const Bytes movie = writer.Finish();

  // A movie alone plays as an animation in real time and loops.
  TAnimationBMP still;
  TMemoryStream s(movie);
  // The .m name loads the movie bytes as a one-layer animation whose second key sits at 400 ms
  // with ValueA 400.
  ASSERT_TRUE(still.LoadAnimation(&s, "mv\\clip.m"));
  EXPECT_EQ(still.Data()->Width, 8);
  const TABMPLayer10& l = *still.Data()->Motions[0]->Layers[0];
  EXPECT_EQ(l.Keys[1].Time, 400);
  EXPECT_EQ(l.Keys[1].ValueA, 400);

  TARGB8888CellDraw cd;
  cd.SetSize(16, 16);
  for (int32_t t : {0, 300, 420}) {
    SCOPED_TRACE(t);
    // Steps of 0, 300 and 120 put the clock at 0, 300 and 420. 420 is past the 400 ms end and
    // loops to 20, which is still the red frame, while 300 shows blue.
    still.Advance(t == 0 ? 0 : t == 300 ? 300 : 120, false, nullptr);
    still.Draw(&cd, 255, 0, 0, 0, -1, 0xFFFFFF, 0, 1, 1, 0, 0);
    ASSERT_EQ(cd.CommandCount, 1);
    EXPECT_EQ(cd.Commands[0].TimeA, t == 420 ? 20 : t);
    cd.RenderFrame(0, false, 0, 0, 1, 1, 70000);
    EXPECT_EQ(cd.ScreenImage->Bitmap()->Row(2)[2] & 0xFFFFFF, t == 300 ? 0x0000FFu : 0xFF0000u);
  }

  // Inside a ".b" file the movie item's length is the movie's duration.
  abmp::File f = OneMotion({MakeLayer("L", {Key(0, 2)})});
  abmp::Item item;
  item.displayName = "clip";
  item.kind = 4;
  item.data = movie;
  f.images.push_back(item);
  auto a = LoadBytes(abmp::Write(f), "mvfile.b");
  // The item's length is the movie's 400 ms duration, and its width is the width of the 8-pixel
  // frames.
  EXPECT_EQ(a->Images->Items[0]->GetLength(), 400);
  EXPECT_EQ(a->Images->Items[0]->GetWidth(), 8);
}

}  // namespace
}  // namespace zel
