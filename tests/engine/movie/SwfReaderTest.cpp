#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/movie/swf/format/SwfReader.h"
#include "engine/movie/SwfFixtures.h"

namespace zel {
namespace {

using namespace swftest;

// One film holding every kind of tag the reader knows.
struct TAllKinds {
  Bytes film;
  std::vector<size_t> offsets;
};

TAllKinds AllKindsFilm(uint8_t version, bool compressed) {
  TMovieWriter w(version, Stage(40, 30), 24);
  w.Tag(9, SetBackgroundColor(0x102030));
  w.Tag(2, DefineShape(1, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TShapeBuilder grad;
  TFill g;
  g.Type = 0x10;
  g.Stops = {{0, 0xFF0000FF}, {255, 0x0000FFFF}};
  grad.Fills.push_back(g);
  grad.Lines.push_back({40, 0x00FF00FF});
  grad.Rect(0, 0, 400, 400, 1, 1);
  w.Tag(32, DefineShape(3, 2, {0, 400, 0, 400}, grad));
  w.Tag(83, DefineShape(4, 3, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0x00FF0080)));
  w.Tag(36, DefineBitsLossless(4, 2, 2, {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00000000}, true));
  w.Tag(20, DefineBitsLossless(5, 1, 1, {0xFF123456}, false));
  w.Tag(21, DefineBitsJpeg2(6, EncodeJpeg(8, 8, std::vector<uint32_t>(64, 0x808080), 90)));
  TShapeBuilder a = SolidRect(0, 0, 100, 100, 0), b = SolidRect(200, 0, 300, 100, 0);
  w.Tag(46, DefineMorphShape(7, {0, 100, 0, 100}, {200, 300, 0, 100}, {{0xFF0000FF, 0x0000FFFF}}, a, b));
  TShapeBuilder glyph;
  glyph.Rect(0, -1024, 512, 0, 1);
  w.Tag(10, DefineFont(8, {glyph}));
  w.Tag(33, DefineText2(9, {0, 400, 0, 400}, {{8, 0x000000FF, 0, 200, 200, {{0, 120}, {0, 120}}}}));
  w.Tag(34, DefineButton2(10, {{0x0F, 1, 1, TMatrix{}}}, TActions().GetUrl("FSCommand:hit", "x").Finish()));
  w.Tag(14, DefineSound(11, 3, 1, true, false, 4, {0, 0, 0, 0, 0, 0, 0, 0}));
  w.Tag(45, SoundStreamHead(3, 1, true, false, 10));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  inner.ShowFrame();
  w.Tag(39, DefineSprite(12, 2, inner.Finish()));
  w.Tag(43, FrameLabel("start"));
  TPlace named = PlaceAt(1, 12, 100, 60);
  named.Name = "clip";
  w.Tag(26, PlaceObject2(named));
  w.Tag(26, PlaceObject2(PlaceAt(2, 7)));
  w.Tag(12, TActions().PushString("v").PushString("1").Op(0x1D).Finish());
  w.Tag(15, StartSound(11));
  w.Tag(19, Bytes(20, 0));
  w.ShowFrame();
  w.Tag(28, RemoveObject2(2));
  w.ShowFrame();
  TAllKinds out;
  out.film = w.Finish(compressed);
  out.offsets = w.TagOffsets();
  return out;
}

TEST(SwfReaderTest, ReadsEveryTagKind) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    TSwfMovie m;
    std::string error;
    ASSERT_TRUE(ReadSwf(AllKindsFilm(8, compressed).film, m, error)) << error;
    EXPECT_EQ(m.Version, 8);
    EXPECT_EQ(m.Compressed, compressed);
    EXPECT_EQ(m.Stage.XMax, 800);
    EXPECT_EQ(m.Stage.YMax, 600);
    EXPECT_DOUBLE_EQ(m.FrameRate, 24);
    EXPECT_EQ(m.Background, 0x102030FFu);
    ASSERT_EQ(m.Root.Frames.size(), 2u);
    EXPECT_EQ(m.Root.Frames[0].Label, "start");
    // Place, place, actions, start sound, stream block; then the removal.
    const auto& c0 = m.Root.Frames[0].Controls;
    ASSERT_EQ(c0.size(), 5u);
    EXPECT_EQ(c0[0].Name, "clip");
    EXPECT_EQ(c0[0].Matrix.Tx, 100);
    EXPECT_EQ(c0[2].Kind, TSwfControl::Actions);
    EXPECT_EQ(c0[3].Kind, TSwfControl::StartSound);
    EXPECT_EQ(c0[4].Kind, TSwfControl::StreamBlock);
    EXPECT_EQ(m.Root.Frames[1].Controls[0].Kind, TSwfControl::Remove);
    EXPECT_TRUE(m.Root.HasStream);

    const auto& shape = *m.Characters.at(1).ShapeData;
    EXPECT_EQ(shape.Fills.size(), 1u);
    EXPECT_EQ(shape.Fills[0].Colour, 0xFF0000FFu);  // first-version shapes are opaque
    EXPECT_EQ(shape.Edges.size(), 4u);
    const auto& gradient = *m.Characters.at(2).ShapeData;
    EXPECT_EQ(gradient.Fills[0].Type, 0x10);
    EXPECT_EQ(gradient.Fills[0].Stops.size(), 2u);
    EXPECT_EQ(gradient.Lines[0].Width, 40);
    EXPECT_EQ(gradient.Edges[0].Line, 1);
    EXPECT_EQ(m.Characters.at(3).ShapeData->Fills[0].Colour, 0x00FF0080u);
    const auto& bmp = *m.Characters.at(4).BitmapData;
    ASSERT_EQ(bmp.Pixels.size(), 4u);
    EXPECT_EQ(bmp.Pixels[0], 0xFFFF0000u);
    EXPECT_EQ(bmp.Pixels[1], 0x80008000u);  // premultiplied
    EXPECT_EQ(bmp.Pixels[3], 0u);
    EXPECT_EQ(m.Characters.at(5).BitmapData->Pixels[0], 0xFF123456u);
    const auto& jpeg = *m.Characters.at(6).BitmapData;
    EXPECT_EQ(jpeg.Width, 8);
    EXPECT_NEAR(static_cast<int>(Channel(jpeg.Pixels[9], 8)), 0x80, 2);
    const auto& morph = *m.Characters.at(7).MorphData;
    EXPECT_EQ(morph.StartEdges.size(), morph.EndEdges.size());
    EXPECT_EQ(morph.EndEdges[0].X0, 200);
    EXPECT_EQ(m.Characters.at(8).FontData->Glyphs.size(), 1u);
    ASSERT_EQ(m.Characters.at(9).TextData->Runs.size(), 1u);
    EXPECT_EQ(m.Characters.at(9).TextData->Runs[0].Glyphs.size(), 2u);
    const auto& button = *m.Characters.at(10).ButtonData;
    ASSERT_EQ(button.Records.size(), 1u);
    EXPECT_EQ(button.Records[0].States, 0x0F);
    ASSERT_EQ(button.Actions.size(), 1u);
    EXPECT_EQ(button.Actions[0].Conditions, 0x0800);
    EXPECT_EQ(m.Characters.at(11).SoundData->Format, 3);
    EXPECT_EQ(m.Characters.at(12).SpriteData->Frames.size(), 2u);
  }
}

// Every version plays as ActionScript 1/2; the FileAttributes flag of ActionScript 3 alone
// refuses a film, whatever its header says.
TEST(SwfReaderTest, VersionsAndSignatures) {
  const struct {
    uint8_t version;
    int attributes;  // FileAttributes' first byte, or -1 for none
    bool ok;
  } cases[] = {{1, -1, true},   {4, -1, true},   {6, -1, true},  {8, -1, true},
               {9, -1, true},   {10, 0x00, true}, {15, 0x01, true}, {32, 0x40, true},
               {0, -1, false},  {9, 0x08, false}, {8, 0x08, false}, {15, 0x49, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.version) << " " << c.attributes);
    TMovieWriter w(c.version, Stage(10, 10), 12);
    if (c.attributes >= 0) w.Tag(69, {static_cast<uint8_t>(c.attributes), 0, 0, 0});
    w.ShowFrame();
    TSwfMovie m;
    std::string error;
    EXPECT_EQ(ReadSwf(w.Finish(c.version >= 6), m, error), c.ok) << error;
    if (c.attributes >= 0 && (c.attributes & 0x08)) {
      EXPECT_NE(error.find("ActionScript 3"), std::string::npos) << error;
    }
    if (c.ok) {
      EXPECT_EQ(m.Version, c.version);
    }
  }
  Bytes junk = {'G', 'W', 'S', 6, 20, 0, 0, 0};
  TSwfMovie m;
  std::string error;
  EXPECT_FALSE(ReadSwf(junk, m, error));
  EXPECT_FALSE(error.empty());
}

TEST(SwfReaderTest, TruncatedAtEveryTagBoundaryIsRefused) {
  const TAllKinds all = AllKindsFilm(8, false);
  for (size_t cut : all.offsets) {
    SCOPED_TRACE(cut);
    Bytes shortFilm(all.film.begin(), all.film.begin() + static_cast<ptrdiff_t>(cut));
    TSwfMovie m;
    std::string error;
    // The header still claims the whole length.
    EXPECT_FALSE(ReadSwf(shortFilm, m, error));
    // The header made to agree: the tags end without their end tag.
    for (int i = 0; i < 4; ++i) shortFilm[4 + i] = static_cast<uint8_t>(cut >> (8 * i));
    EXPECT_FALSE(ReadSwf(shortFilm, m, error));
    EXPECT_TRUE(m.Characters.empty());
  }
  // And the compressed film cut anywhere in its data.
  const Bytes z = AllKindsFilm(8, true).film;
  for (size_t cut = 8; cut < z.size(); cut += 37) {
    TSwfMovie m;
    std::string error;
    EXPECT_FALSE(ReadSwf(Bytes(z.begin(), z.begin() + static_cast<ptrdiff_t>(cut)), m, error));
  }
}

// A film with one tag whose payload is given as is.
Bytes OneTag(uint16_t code, const Bytes& payload, bool forceLong = false) {
  TMovieWriter w(8, Stage(10, 10), 12);
  w.Tag(code, payload, forceLong);
  w.ShowFrame();
  return w.Finish(false);
}

TEST(SwfReaderTest, WrongLengthsAreRefused) {
  TShapeBuilder square = SolidRect(0, 0, 100, 100, 0xFF);
  const Bytes shape = DefineShape(3, 1, {0, 100, 0, 100}, square);
  std::vector<uint32_t> noise(16);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  const Bytes lossless = DefineBitsLossless(2, 4, 4, noise, true);
  const struct {
    const char* what;
    std::function<Bytes()> film;
  } cases[] = {
      {"a shape whose fill list runs on past its tag",
       [&] {
         TBitWriter bw;
         bw.U16(1);
         WriteRect(bw, {0, 100, 0, 100});
         bw.U8(0xFF);
         bw.U16(0xFFFF);  // fills that are not there
         return OneTag(32, bw.Take());
       }},
      {"a bitmap whose data is short",
       [&] { return OneTag(36, Bytes(lossless.begin(), lossless.end() - 12)); }},
      {"a bitmap claiming more pixels",
       [&] {
         Bytes b = lossless;
         b[3] = 5;  // width 5 with data for 4
         return OneTag(36, b);
       }},
      {"a style index beyond its table",
       [&] {
         TShapeBuilder s = square;
         s.Fills.clear();
         TBitWriter bw;
         bw.U16(1);
         WriteRect(bw, {0, 100, 0, 100});
         bw.U8(0);  // no fills
         bw.U8(0);  // no lines
         bw.UB(1, 4);
         bw.UB(0, 4);
         bw.UB(0, 1);
         bw.UB(0x04, 5);  // fill 1 of an empty table
         bw.UB(1, 1);
         bw.UB(0, 6);
         return OneTag(32, bw.Take());
       }},
      {"a morph offset beyond its tag", [&] { return OneTag(46, {1, 0, 0, 0, 0xFF, 0xFF, 0, 0}); }},
      {"a font offset beyond its glyphs", [&] { return OneTag(10, {1, 0, 0x40, 0}); }},
      {"a button action size past its tag",
       [&] {
         Bytes b = DefineButton2(1, {{0x0F, 1, 1, TMatrix{}}}, TActions().Stop().Finish());
         const size_t conditions = b.size() - 2 - 2 - 2;  // size, flags, stop, end
         b[conditions] = 0x40;
         return OneTag(34, b);
       }},
  };
  for (const auto& c : cases) {
    TSwfMovie m;
    std::string error;
    EXPECT_FALSE(ReadSwf(c.film(), m, error)) << c.what;
  }
}

// A tag whose length runs past the end of the file is read with what is there, with the tags
// before it, and ends the film's tags: Flash plays such films.
TEST(SwfReaderTest, ATagLongerThanTheFilmIsReadAndEndsTheTags) {
  TShapeBuilder square = SolidRect(0, 0, 100, 100, 0xFF);
  TMovieWriter w(8, Stage(10, 10), 12);
  w.Tag(12, TActions().PushString("a").PushNumber(1).Op(0x1D).Finish());
  w.ShowFrame();
  w.Tag(32, DefineShape(3, 1, {0, 100, 0, 100}, square), true);
  w.ShowFrame();
  const size_t at = w.TagOffsets()[2] + 2;  // the shape's long length
  Bytes f = w.Finish(false);
  f[at] = 0xFF;
  f[at + 1] = 0xFF;
  TSwfMovie m;
  std::string error;
  ASSERT_TRUE(ReadSwf(f, m, error)) << error;
  EXPECT_EQ(m.Root.Frames.size(), 1u) << "the frame after the long tag never shows";
  EXPECT_EQ(m.Characters.count(1), 1u);
}

// Where a field runs a little past its tag's end, what is there is read and the rest reads as
// zeros, as Flash reads such films: lists and records end there.
TEST(SwfReaderTest, FieldsPastTheirTagsEndAreReadAsFarAsTheyGo) {
  TShapeBuilder square = SolidRect(0, 0, 100, 100, 0xFF);
  const Bytes shape = DefineShape(3, 1, {0, 100, 0, 100}, square);
  TMovieWriter w(8, Stage(10, 10), 12);
  w.Tag(32, Bytes(shape.begin(), shape.end() - 3));  // its last edges and end record
  w.Tag(26, {0x06, 1});                               // depth's high byte and the rest
  w.Tag(7, {2, 0});                                   // a button of no records, no actions
  w.Tag(43, {'l', 'a', 'b'});                         // a label without its end
  Bytes actions = TActions().Stop().GetUrl("FSCommand:x", "y").Finish();
  actions.resize(actions.size() - 4);                 // the last record cut short
  w.Tag(12, actions);
  w.ShowFrame();
  TSwfMovie m;
  std::string error;
  ASSERT_TRUE(ReadSwf(w.Finish(false), m, error)) << error;
  ASSERT_TRUE(m.Characters.count(1));
  EXPECT_FALSE(m.Characters.at(1).ShapeData->Edges.empty());
  ASSERT_TRUE(m.Characters.count(2));
  EXPECT_TRUE(m.Characters.at(2).ButtonData->Records.empty());
  ASSERT_EQ(m.Root.Frames.size(), 1u);
  const TSwfFrame& f = m.Root.Frames[0];
  EXPECT_EQ(f.Label, "lab");
  ASSERT_EQ(f.Controls.size(), 2u);
  EXPECT_EQ(f.Controls[0].Kind, TSwfControl::Place);
  EXPECT_EQ(f.Controls[0].Depth, 1);
  EXPECT_TRUE(f.Controls[0].HasCharacter);
  EXPECT_EQ(f.Controls[1].Kind, TSwfControl::Actions);
  EXPECT_EQ(f.Controls[1].Data.front(), 0x07);
}

// A sprite whose tags stop without their end tag keeps the frames it has.
TEST(SwfReaderTest, ASpriteWithoutItsEndTagKeepsItsFrames) {
  TTagList inner;
  inner.Tag(12, TActions().Stop().Finish());
  inner.ShowFrame();
  inner.ShowFrame();
  Bytes body = inner.Finish();
  body.resize(body.size() - 2);  // the end tag
  TMovieWriter w(8, Stage(10, 10), 12);
  w.Tag(39, DefineSprite(1, 2, body));
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  w.ShowFrame();
  TSwfMovie m;
  std::string error;
  ASSERT_TRUE(ReadSwf(w.Finish(false), m, error)) << error;
  ASSERT_TRUE(m.Characters.count(1));
  EXPECT_EQ(m.Characters.at(1).SpriteData->Frames.size(), 2u);
  EXPECT_EQ(m.Root.Frames.size(), 1u);
}

// A sprite's frames are its shown frames, and tags after the last of them make one more; it
// goes back to its first frame only when an end tag follows a shown frame.
TEST(SwfReaderTest, ASpritesFramesAndWhetherItLoops) {
  const struct {
    const char* what;
    const char* tags;  // a: actions, s: shown frame, e: end tag
    size_t frames;
    bool loops;
  } cases[] = {
      {"actions alone", "ae", 1, true},
      {"actions alone, no end", "a", 1, false},
      {"one frame", "ase", 1, true},
      {"two frames", "asase", 2, true},
      {"two frames, no end", "asas", 2, false},
      {"actions after the last frame", "asae", 2, false},
      {"actions after the last frame, no end", "asa", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBitWriter body;
    for (const char* t = c.tags; *t; ++t) {
      if (*t == 'a') {
        const Bytes a = TActions().Stop().Finish();
        body.U16(static_cast<uint16_t>((12 << 6) | a.size()));
        body.Raw(a);
      } else {
        body.U16(*t == 's' ? (1 << 6) : 0);
      }
    }
    TMovieWriter w(8, Stage(10, 10), 12);
    w.Tag(39, DefineSprite(1, 1, body.Take()));
    w.ShowFrame();
    TSwfMovie m;
    std::string error;
    ASSERT_TRUE(ReadSwf(w.Finish(false), m, error)) << error;
    const TSwfTimeline& sprite = *m.Characters.at(1).SpriteData;
    EXPECT_EQ(sprite.Frames.size(), c.frames);
    EXPECT_EQ(sprite.Loops, c.loops);
  }
}

Bytes NestedSprites(int depth) {
  // Sprite n holds the definition of sprite n+1.
  Bytes body;
  for (int level = depth; level >= 1; --level) {
    TTagList t;
    if (!body.empty()) t.Tag(39, DefineSprite(static_cast<uint16_t>(level + 1), 1, body));
    t.ShowFrame();
    body = t.Finish();
  }
  TMovieWriter w(8, Stage(10, 10), 12);
  w.Tag(39, DefineSprite(1, 1, body));
  w.ShowFrame();
  return w.Finish(false);
}

TEST(SwfReaderTest, DeepSpriteNestingIsCapped) {
  TSwfMovie m;
  std::string error;
  EXPECT_TRUE(ReadSwf(NestedSprites(TSwfLimits::kMaxSpriteNesting - 1), m, error)) << error;
  EXPECT_FALSE(ReadSwf(NestedSprites(TSwfLimits::kMaxSpriteNesting), m, error));
  EXPECT_FALSE(ReadSwf(NestedSprites(200), m, error));
}

}  // namespace
}  // namespace zel
