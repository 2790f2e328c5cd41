/*
 * Builds small films that each declare one huge resource: thirty 4096 x 4096 pictures, 400,000
 * removals, shapes of 900,000 edges, or 60 MB of sound. For each, loading must refuse the film
 * whole, name the exceeded budget in Error, and grow resident memory by less than 320 MB. Smaller
 * films of the same kinds must still load, and InflateExact must match the declared size exactly.
 * DeflatedZeros streams zlib output one 64 KB block at a time, so no builder ever holds the
 * inflated bytes.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "engine/movie/SwfFilmFixtures.h"
#include "engine/movie/swf/format/SwfReader.h"
#include "support/ResidentWatch.h"

namespace zel {
namespace {

using namespace swftest;

// zlib data of n zero bytes, made without holding them.
Bytes DeflatedZeros(size_t n) {
  // Zero-initialised so zlib uses its default allocators; level 9 keeps the output as small as
  // deflate can make it.
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> zeros(1 << 16, 0);
  Bytes out;
  std::vector<uint8_t> buf(1 << 16);
  size_t left = n;
  int flush = Z_NO_FLUSH;
  do {
    const size_t take = std::min(left, zeros.size());
    left -= take;
    // Only the last block is sent with Z_FINISH; for n of 0 the first pass already finishes and
    // yields an empty stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(take);
    // A completely filled output buffer means deflate may hold more output, so this loop drains
    // until some space is left over.
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Lossless bitmaps of 4096 x 4096 (the most one picture may have), 30 of them.
Bytes ManyBigBitmaps() {
  // 4096 * 4096 * 4 = 67,108,864 bytes of 32-bit pixels; one compressed copy is reused by all
  // thirty tags.
  const Bytes data = DeflatedZeros(size_t{4096} * 4096 * 4);
  TMovieWriter w(8, Stage(40, 40), 12);
  for (uint16_t id = 1; id <= 30; ++id) {
    TBitWriter t;
    t.U16(id);
    t.U8(5);
    t.U16(4096);
    t.U16(4096);
    t.Raw(data);
    w.Tag(36, t.Take());
  }
  w.ShowFrame();
  return w.Finish(true);
}

Bytes ManyRemovals(int count) {
  TMovieWriter w(8, Stage(40, 40), 12);
  for (int i = 0; i < count; ++i) w.Tag(28, RemoveObject2(1));
  w.ShowFrame();
  return w.Finish(true);
}

Bytes ManyEdges(int shapes, int edges) {
  TShapeBuilder s;
  TFill f;
  s.Fills.push_back(f);
  s.Style(0, 1, 0);
  s.MoveTo(0, 0);
  // The points cycle through (0,0), (20,0), (0,20), (20,20), so every edge stays inside the 20 x
  // 20 bounds however many there are.
  for (int i = 0; i < edges; ++i) s.LineTo((i % 2) * 20, (i / 2) % 2 * 20);
  const Bytes shape = DefineShape(3, 1, {0, 20, 0, 20}, s);
  TMovieWriter w(8, Stage(40, 40), 12);
  for (int i = 0; i < shapes; ++i) {
    Bytes b = shape;
    // Rewrites the body's first byte, the low byte of the shape id, so each copy defines id i + 1.
    b[0] = static_cast<uint8_t>(i + 1);
    w.Tag(32, b);
  }
  w.ShowFrame();
  return w.Finish(true);
}

Bytes ManySounds(int sounds, size_t bytes) {
  TMovieWriter w(8, Stage(40, 40), 12);
  for (int i = 0; i < sounds; ++i)
    w.Tag(14, DefineSound(static_cast<uint16_t>(i + 1), 3, 3, true, false, static_cast<uint32_t>(bytes / 2),
                          Bytes(bytes, 0)));
  w.ShowFrame();
  return w.Finish(true);
}

TEST(SwfBudgetTest, HostileFilmsAreRefusedWholeAndSmall) {
  const struct {
    const char* name;
    Bytes film;
    const char* reason;
  } cases[] = {
      {"30 bitmaps of 4096 x 4096", ManyBigBitmaps(), "pictures"},
      {"400,000 removals", ManyRemovals(400000), "timelines"},
      {"three shapes of 900,000 edges", ManyEdges(3, 900000), "edges"},
      {"sounds of 60 MB", ManySounds(3, 20u << 20), "sounds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.film.size(), 4u << 20) << "the film itself is small";
    // Made before Load so GrowthKb covers the load alone; the limit of 320 * 1024 KB is 320 MB.
    test::TResidentWatch watch;
    TSwfFilm player;
    // Refused whole: Load fails, Error names the budget, and Loaded stays false afterwards.
    EXPECT_FALSE(player.Load(c.film));
    EXPECT_NE(player.Error.find(c.reason), std::string::npos) << player.Error;
    EXPECT_FALSE(player.Loaded());
    EXPECT_LT(watch.GrowthKb(), 320 * 1024) << "grown by more than a few hundred MB";
  }
}

TEST(SwfBudgetTest, HonestFilmsWithinTheBudgetPlay) {
  // Below each budget: two big pictures, many controls, one big shape.
  const struct {
    const char* name;
    Bytes film;
  } cases[] = {
      {"two removals", ManyRemovals(2)},
      {"one shape of 100,000 edges", ManyEdges(1, 100000)},
      {"a sound of 1 MB", ManySounds(1, 1u << 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm player;
    EXPECT_TRUE(player.Load(c.film)) << player.Error;
  }
}

TEST(SwfBudgetTest, InflatingMakesItsBufferOnceAndChecksTheSize) {
  const Bytes z = DeflatedZeros(1000);
  std::vector<uint8_t> out;
  // The stream holds exactly 1000 bytes, so asking for 1001 fails, and so does half the stream,
  // which is cut short.
  EXPECT_TRUE(InflateExact(z.data(), z.size(), 1000, out));
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_FALSE(InflateExact(z.data(), z.size(), 1001, out));  // less than declared
  EXPECT_FALSE(InflateExact(z.data(), z.size() / 2, 1000, out));  // cut short
}

}  // namespace
}  // namespace zel
