/*
 * Tests the motion movie format end to end. TMotionMovieWriter builds files in memory from
 * bitmaps, TMotionMovie loads them and decodes frames by index or time, and TARGB8888Movie wraps
 * them as an image the cell compositor draws at a given time. The helpers make solid or patterned
 * bitmaps whose pixels identify their frame. RecordOffsets walks the chain of frame records from
 * DataStart, where each record begins with a 4-byte relative offset to the next. Several tests
 * patch bytes at those offsets to damage type fields, picture ids or references, then check that
 * decoding keeps an earlier picture and stays in bounds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/ARGB8888Movie.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/anim/MovieDecoder.h"
#include "engine/anim/MovieWriter.h"

namespace zel {
namespace {

// A picture whose pixels tell its frame: colour c, and alpha a where the type keeps alpha.
TBitmap Solid(int32_t w, int32_t h, uint32_t argb) {
  TBitmap b(w, h);
  std::fill(b.Pixels(), b.Pixels() + static_cast<size_t>(w) * h, argb);
  return b;
}

TBitmap Pattern(int32_t w, int32_t h, uint32_t seed) {
  TBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.Row(y)[x] = (seed * 2654435761u) ^ static_cast<uint32_t>(x * 0x01030507 + y * 0x0B0D1113);
  return b;
}

std::unique_ptr<TMemoryStream> AsStream(const Bytes& b) {
  return std::make_unique<TMemoryStream>(b);
}

// Offsets of every frame's record, read off the record chain.
std::vector<int32_t> RecordOffsets(const Bytes& file, const TMotionMovie& movie) {
  std::vector<int32_t> out;
  int32_t off = 0;
  for (int32_t f = 0; f < movie.FrameCount(); ++f) {
    out.push_back(off);
    int32_t next;
    // The 32-bit length is read in host byte order and added to reach the next record.
    std::memcpy(&next, file.data() + movie.DataStart + off, 4);
    off += next;
  }
  return out;
}

// ---------------------------------------------------------------- raw types

struct TRawCase {
  int32_t type;
  uint32_t in;        // stored pixel
  uint32_t expected;  // decoded pixel
  bool alpha;
};

TEST(MotionMovie, RawTypesDecodeByTheTableAndLeaveAnOddLastColumn) {
  // Raw24 forces alpha to 0xFF. ARGB4444 keeps each byte's upper four bits and repeats them below:
  // 0x80→0x88, 0x12→0x11, 0x34→0x33, 0x56→0x55.
  const TRawCase cases[] = {
      {kMovieRaw24, 0x80123456u, 0xFF123456u, false},
      {kMovieRaw32, 0x80123456u, 0x80123456u, true},
      // 565: r5 2, g6 13, b5 10 -> (2 shl 3) or (2 shr 3), (13 shl 2) or (13 shr 4),
      // (10 shl 3) or (10 shr 3).
      {kMovieRgb565, 0xFF123456u, 0xFF103451u, false},
      {kMovieArgb4444, 0x80123456u, 0x88113355u, true},
  };
  for (const TRawCase& c : cases) {
    SCOPED_TRACE(c.type);
    TMotionMovieWriter w;
    w.AddFrame(Solid(5, 3, c.in), c.type);
    // The second frame is the bitwise inverse with full alpha, so a seek to it must rewrite
    // columns 0..3.
    w.AddFrame(Solid(5, 3, 0xFF000000u | ~c.in), c.type);
    TMotionMovie m;
    ASSERT_TRUE(m.Load(AsStream(w.Finish())));
    TBitmap* b = m.GetFrameBitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 5);
    EXPECT_EQ(b->Height(), 3);
    EXPECT_EQ(m.HasAlpha, c.alpha);
    // Only the first four columns of the 5-pixel row are compared; the odd fifth is handled below.
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(b->Row(2)[x], c.expected) << x;
    // The fifth column is never converted: it keeps what the bitmap held (0 after a resize).
    EXPECT_EQ(b->Row(0)[4], 0u);
    // This plants a mark in the unconverted column. The seek must reuse the same bitmap and leave
    // the mark untouched.
    b->Row(1)[4] = 0x12345678u;
    m.SeekFrame(1);
    ASSERT_EQ(m.GetFrameBitmap(), b);
    EXPECT_NE(b->Row(1)[0], c.expected);
    EXPECT_EQ(b->Row(1)[4], 0x12345678u);
  }
}

TEST(MotionMovie, Rgb565ChannelWidening) {
  // Full-scale channels: 31 -> (31 shl 3) or (31 shr 3) = 251, 63 -> (63 shl 2) or (63 shr 4) = 255.
  TMotionMovieWriter w;
  w.AddFrame(Solid(2, 1, 0xFFFFFFFFu), kMovieRgb565);
  TMotionMovie m;
  ASSERT_TRUE(m.Load(AsStream(w.Finish())));
  EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], 0xFFFBFFFBu);
}

// ---------------------------------------------------------------- JPEG types

TEST(MotionMovie, JpegTypes) {
  TMotionMovieWriter w;
  // Quality 100 keeps every channel within the 3-step tolerance of near.
  w.Quality = 100;
  w.AddFrame(Solid(16, 8, 0xFF2080C0u), kMovieJpeg);
  w.AddFrame(Solid(16, 8, 0xFF00FF00u), kMovieJpegGrey);  // grey from green
  w.AddFrame(Solid(16, 8, 0xFFC08020u), kMovieJpegAlpha);  // white alpha picture
  w.AddFrame(Solid(16, 8, 0x00C08020u), kMovieJpegAlpha);  // black alpha picture
  TMotionMovie m;
  ASSERT_TRUE(m.Load(AsStream(w.Finish())));
  const TBitmap* b = m.GetFrameBitmap();
  ASSERT_NE(b, nullptr);
  // All four bytes are compared, alpha included, each allowed to differ by 3.
  auto near = [](uint32_t got, uint32_t want) {
    for (int c = 0; c < 32; c += 8)
      if (std::abs(static_cast<int>((got >> c) & 0xFF) - static_cast<int>((want >> c) & 0xFF)) > 3)
        return false;
    return true;
  };
  EXPECT_TRUE(near(b->Row(3)[3], 0xFF2080C0u)) << std::hex << b->Row(3)[3];
  EXPECT_FALSE(m.HasAlpha);
  m.SeekFrame(1);
  b = m.GetFrameBitmap();
  // Grey pictures arrive as quantised levels: the brightest is 235.
  EXPECT_EQ(b->Row(3)[3], 0xFFEBEBEBu);
  m.SeekFrame(2);
  b = m.GetFrameBitmap();
  EXPECT_TRUE(m.HasAlpha);
  EXPECT_EQ(b->Row(3)[3] >> 24, 235u);
  // Alpha is forced to 0xFF so that only the colour is compared.
  EXPECT_TRUE(near(b->Row(3)[3] | 0xFF000000u, 0xFFC08020u));
  m.SeekFrame(3);
  // A source alpha of 0 decodes to alpha 0.
  EXPECT_EQ(m.GetFrameBitmap()->Row(3)[3] >> 24, 0u);
}

// ---------------------------------------------------------------- seeking

TEST(MotionMovie, TimeToFrame) {
  TMotionMovieWriter w;
  w.Duration = 1000;
  for (int i = 0; i < 30; ++i) w.AddFrame(Solid(2, 1, 0xFF000000u | i), kMovieRaw24);
  TMotionMovie m;
  ASSERT_TRUE(m.Load(AsStream(w.Finish())));
  EXPECT_EQ(m.FrameCount(), 30);
  EXPECT_EQ(m.Duration(), 1000);
  const struct {
    int32_t ms, frame;
  } table[] = {{500, 15}, {-20, 0}, {0, 0}, {33, 0}, {34, 1}, {999, 29}, {1000, 29}, {5000, 29}};
  for (const auto& t : table) {
    m.SeekTime(t.ms);
    EXPECT_EQ(m.CurrentFrame, t.frame) << t.ms;
    // The low byte of each pixel is the frame number written by the loop above.
    EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0] & 0xFF, static_cast<uint32_t>(t.frame)) << t.ms;
  }
}

TEST(MotionMovie, EverySeekLandsOnTheFramesRecordWithAndWithoutIndex) {
  // Step 1 indexes every frame and 4 or 7 every few; 1000 exceeds the 23 frames, leaving a single
  // entry.
  for (int32_t indexStep : {1, 4, 7, 1000}) {
    SCOPED_TRACE(indexStep);
    TMotionMovieWriter w;
    w.IndexStep = indexStep;
    // Widths cycle through 2, 3 and 4, so records differ in size and offsets are unevenly spaced.
    for (int i = 0; i < 23; ++i) w.AddFrame(Solid(2 + i % 3, 1, 0xFF000000u | i), kMovieRaw24);
    const Bytes file = w.Finish();
    TMotionMovie m;
    ASSERT_TRUE(m.Load(AsStream(file)));
    // The index holds ceil(23 / step) entries: 23, 6, 4 and 1.
    EXPECT_EQ(m.Index.Frames.size(), static_cast<size_t>((23 + indexStep - 1) / indexStep));
    const std::vector<int32_t> offsets = RecordOffsets(file, m);
    for (int32_t from = 0; from < 23; ++from) {
      for (int32_t to = 0; to < 23; ++to) {
        // Going from every frame to every frame covers forward, backward and same-frame seeks from
        // each record.
        m.SeekFrame(from);
        m.SeekFrame(to);
        ASSERT_EQ(m.CurrentFrame, to);
        ASSERT_EQ(m.CurrentOffset, offsets[static_cast<size_t>(to)]) << from << "->" << to;
        ASSERT_EQ(m.GetFrameBitmap()->Row(0)[0] & 0xFF, static_cast<uint32_t>(to));
      }
    }
  }
}

TEST(MotionMovie, SharedPictureIsDecodedOnce) {
  TMotionMovieWriter w;
  w.AddFrame(Solid(4, 2, 0xFF0000FFu), kMovieRaw24);
  w.AddFrame(Solid(4, 2, 0xFF00FF00u), kMovieRaw24);
  // Frame 2 reuses picture 0 instead of storing new pixels.
  w.AddRepeat(0);
  w.AddFrame(Solid(4, 2, 0xFF0000FFu), kMovieRaw24);  // equal pixels: stored once as well
  TMotionMovie m;
  ASSERT_TRUE(m.Load(AsStream(w.Finish())));
  TBitmap* b = m.GetFrameBitmap();
  EXPECT_EQ(m.LastPictureId, 0);
  b->Row(0)[0] = 0xDEADBEEFu;  // a mark that a new decode would overwrite
  // Frames 2 and 3 both resolve to picture 0, already decoded, so the mark survives.
  for (int32_t f : {2, 3}) {
    m.SeekFrame(f);
    EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], 0xDEADBEEFu) << f;
    EXPECT_EQ(m.LastPictureId, 0);
  }
  m.SeekFrame(1);
  EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], 0xFF00FF00u);
  // After picture 1 was shown, returning to frame 2 decodes picture 0 again and overwrites the
  // mark.
  m.SeekFrame(2);
  EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], 0xFF0000FFu);
}

TEST(MotionMovie, NoFramesNoDurationAndUnknownTypes) {
  TMotionMovie empty;
  EXPECT_EQ(empty.GetFrameBitmap(), nullptr);
  // Seeking an unloaded movie must return without effect, and loading from a null stream fails.
  empty.SeekTime(100);
  EXPECT_FALSE(empty.Load(nullptr));

  // Duration 0: every time shows frame 0, no division.
  TMotionMovieWriter w;
  w.Duration = 0;
  w.AddFrame(Solid(2, 1, 0xFF010101u), kMovieRaw24);
  w.AddFrame(Solid(2, 1, 0xFF020202u), kMovieRaw24);
  TMotionMovie m;
  ASSERT_TRUE(m.Load(AsStream(w.Finish())));
  m.SeekTime(700);
  EXPECT_EQ(m.CurrentFrame, 0);

  // A type outside the table keeps the previous picture.
  Bytes file = w.Finish();
  TMotionMovie probe;
  ASSERT_TRUE(probe.Load(AsStream(file)));
  const std::vector<int32_t> offsets = RecordOffsets(file, probe);
  // The frame type byte lies 24 bytes into a frame's record; 99 is not a known type.
  const size_t typeAt = static_cast<size_t>(probe.DataStart + offsets[1] + 24);
  file[typeAt] = 99;
  // Loading into m again replaces the file it held.
  ASSERT_TRUE(m.Load(AsStream(file)));
  EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], 0xFF010101u);
  m.SeekFrame(1);
  EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], 0xFF010101u);
}

// Damaged files: offsets, sizes, counts and reference chains that point anywhere end safely.
TEST(MotionMovie, DamagedFilesEndSafely) {
  TMotionMovieWriter w;
  w.IndexStep = 3;
  // Six frames mix raw, JPEG with alpha, 4444, JPEG and two repeats, indexed every third frame, so
  // damage can land in any kind of record.
  w.AddFrame(Pattern(5, 4, 1), kMovieRaw24);
  w.AddFrame(Pattern(5, 4, 2), kMovieJpegAlpha);
  w.AddRepeat(0);
  w.AddFrame(Pattern(3, 3, 3), kMovieArgb4444);
  w.AddFrame(Pattern(6, 2, 4), kMovieJpeg);
  w.AddRepeat(1);
  const Bytes good = w.Finish();

  auto exercise = [](const Bytes& file) {
    TMotionMovie m;
    // The result of Load is ignored, because a damaged file may fail to load and the seeks that
    // follow must still be harmless.
    m.Load(std::make_unique<TMemoryStream>(file));
    // The list includes frames past the end (100) and negative ones (−5).
    for (int32_t f : {0, 5, 2, 1, 4, 3, 0, 100, -5}) {
      m.SeekFrame(f);
      if (TBitmap* b = m.GetFrameBitmap()) {
        EXPECT_GT(b->Width(), 0);
      }
    }
    for (int32_t t = -10; t < 1200; t += 97) {
      m.SeekTime(t);
      m.GetFrameBitmap();
    }
  };
  // Every prefix of the file is tried, from empty to complete.
  for (size_t n = 0; n <= good.size(); ++n) exercise(Bytes(good.begin(), good.begin() + n));

  // The fixed seed makes the 3000 mutated files the same on every run.
  std::mt19937 rng(15);
  for (int i = 0; i < 3000; ++i) {
    Bytes b = good;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k) {
      const size_t at = rng() % b.size();
      // One to six bytes are overwritten. About a third of them become 0xFF, which pushes 32-bit
      // fields toward large or negative values.
      b[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    exercise(b);
  }

  // Two records that refer to each other never resolve: the picture stays.
  TMotionMovie probe;
  ASSERT_TRUE(probe.Load(AsStream(good)));
  const std::vector<int32_t> offsets = RecordOffsets(good, probe);
  Bytes cyclic = good;
  // Frame 1's reference field, 16 bytes into its record, is pointed at frame 5's record. Frame 5
  // repeats picture 1, so the two now refer to each other.
  const int32_t back = offsets[5] - offsets[1];
  std::memcpy(&cyclic[static_cast<size_t>(probe.DataStart + offsets[1] + 16)], &back, 4);
  TMotionMovie m;
  ASSERT_TRUE(m.Load(AsStream(cyclic)));
  const TBitmap* first = m.GetFrameBitmap();
  ASSERT_NE(first, nullptr);
  const uint32_t shown = first->Row(0)[0];
  // Seeking into the loop leaves frame 0's picture on show.
  m.SeekFrame(5);
  EXPECT_EQ(m.GetFrameBitmap()->Row(0)[0], shown);
  exercise(cyclic);
}

// ---------------------------------------------------------------- the image wrapper

TEST(ARGB8888Movie, CompositorTimeSelectsTheFrame) {
  TMotionMovieWriter w;
  w.Duration = 400;
  const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (uint32_t c : colours) w.AddFrame(Solid(8, 8, c), kMovieRaw24);
  w.AddRepeat(0);
  const Bytes file = w.Finish();

  TARGB8888Movie movie;
  TMemoryStream source(file);
  // The stream is rewound, and its length is passed separately to LoadFromStream.
  source.Seek(0);
  movie.LoadFromStream(&source, static_cast<int64_t>(file.size()));
  EXPECT_EQ(movie.GetDuration(), 400);
  ASSERT_NE(movie.GetImage()->Bitmap(), nullptr);
  EXPECT_FALSE(movie.Image->HasAlpha());

  TARGB8888CellDraw draw;
  draw.SetSize(16, 8);
  // Change serials are picture id plus BaseSerial, masked to 24 bits, as the check below applies.
  const int32_t base = movie.BaseSerial;
  // Time 0..399 over five frames: 80 ms each; the last repeats picture 0.
  const struct {
    int32_t ms;
    uint32_t colour;
    int32_t picture;
  } table[] = {{0, colours[0], 0}, {85, colours[1], 1}, {250, colours[3], 3},
               {330, colours[0], 0}, {900, colours[0], 0}, {170, colours[2], 2}};
  // 900 ms lies past the end and shows the last frame, which repeats picture 0. The entry for 170
  // ms comes last to check a seek backwards.
  for (const auto& t : table) {
    draw.InvalidateAll();
    // The movie is placed at x = 4, so column 6 lies inside the 8-pixel image. Column 1 stays the
    // opaque black that RenderFrame clears to.
    draw.AddImage(movie.GetImage(), t.ms, 4, 0, 0, 0, 8, 8, 0, 0, 255, 0, 0xFFFFFF, 2);
    draw.RenderFrame(0xFF000000u, false, 0, 0, 1, 1, 65536);
    EXPECT_EQ(draw.ScreenImage->Bitmap()->Row(3)[6], t.colour) << t.ms;
    EXPECT_EQ(draw.ScreenImage->Bitmap()->Row(3)[1], 0xFF000000u);
    EXPECT_EQ(movie.Image->ChangeSerial(), (t.picture + base) & 0xFFFFFF) << t.ms;
  }

  movie.Close();
  EXPECT_EQ(movie.GetImage()->Bitmap(), nullptr);
  // A null stream is tolerated and leaves no frames.
  movie.LoadFromStream(nullptr, 10);
  TMemoryStream shortSource(file);
  movie.LoadFromStream(&shortSource, 20);  // only a part of the header: no frames
  EXPECT_EQ(movie.GetImage()->Bitmap(), nullptr);
}

// Picture ids are the file's: the serial they make wraps instead of overflowing.
TEST(ARGB8888Movie, SerialOfAnyPictureId) {
  TMotionMovieWriter w;
  w.AddFrame(Solid(2, 2, 0xFF000001u), kMovieRaw24);
  Bytes file = w.Finish();
  TMotionMovie probe;
  ASSERT_TRUE(probe.Load(AsStream(file)));
  const int32_t id = 0x7FFFFFF0;
  // The picture id sits 8 bytes into the first record. Adding a base to 0x7FFFFFF0 would overflow
  // a signed sum, so the expectation adds unsigned values, then masks to 24 bits.
  std::memcpy(&file[static_cast<size_t>(probe.DataStart + 8)], &id, 4);
  TARGB8888Movie movie;
  movie.LoadFromMemoryStream(AsStream(file));
  movie.SetTime(0);
  EXPECT_EQ(movie.Image->ChangeSerial(),
            static_cast<int32_t>((0x7FFFFFF0u + static_cast<uint32_t>(movie.BaseSerial)) & 0xFFFFFF));
}

// An animation's ".m" item and its effect scripts go through the engine's movie and effects.
TEST(AnimationItems, MovieItemsAndEffectScriptsUseTheEngine) {
  TMotionMovieWriter w;
  w.Duration = 400;
  w.AddFrame(Solid(6, 4, 0xFF102030u), kMovieRaw24);
  w.AddFrame(Solid(6, 4, 0xFF405060u), kMovieRaw24);
  TMemoryStream file(w.Finish());
  TAnimationBMP a;
  ASSERT_TRUE(a.LoadAnimation(&file, "mv\\clip.m"));
  ASSERT_EQ(a.Images->Items.size(), 1u);
  TABMPImageData10& item = *a.Images->Items[0];
  ASSERT_NE(item.GetImage(), nullptr);
  EXPECT_EQ(item.GetLength(), 400);
  EXPECT_EQ(item.GetImage()->Bitmap()->Row(0)[0], 0xFF102030u);
  // The one-image animation plays the movie in real time and loops over its length.
  EXPECT_EQ(a.Data()->Motions.at(0)->Layers.at(0)->Keys[1].Time, 400);
  a.Advance(450, false, nullptr);
  // 450 ms over a 400 ms loop leaves the clock at 50.
  EXPECT_NEAR(a.Clock[0], 50, 1e-9);
  // 300 ms falls in the second half of two frames over 400 ms, so the second colour shows.
  item.GetImage()->OnSetTime(300);
  EXPECT_EQ(item.GetImage()->Bitmap()->Row(0)[0], 0xFF405060u);

  const TBitmap pattern = Pattern(5, 3, 7);
  TARGB8888 picture;
  picture.LoadFromBitmap(&pattern);
  TABMPImageData10 still("Image", nullptr, nullptr);
  still.AssignImage(&picture);
  still.SetEffectScript("mirror,1,0");
  ASSERT_NE(still.EffectImage, nullptr);
  // Column 0 of row 1 now matches column 4 of the 5-pixel source: the image is flipped left to
  // right.
  EXPECT_EQ(still.GetImage()->Bitmap()->Row(1)[0], picture.Bitmap()->Row(1)[4]);
}

}  // namespace
}  // namespace zel
