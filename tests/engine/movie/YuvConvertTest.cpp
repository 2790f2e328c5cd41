#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "engine/movie/FilmDecoder.h"
#include "engine/movie/YuvConvert.h"

namespace zel {
namespace {

// Every Y against every chroma pair (a row of 256 pixels per pair, chroma constant), through
// each level's row, equal to the scalar form bit for bit; the scalar form stays within a level
// of the exact BT.601 limited-range formula.
TEST(YuvConvert, EveryLevelMatchesTheScalarFormOnEveryColour) {
  std::vector<uint8_t> y(256), u(128), v(128);
  for (int i = 0; i < 256; ++i) y[size_t(i)] = uint8_t(i);
  std::vector<uint32_t> want(256), got(256);
  int worst = 0;
  for (int cu = 0; cu < 256; ++cu)
    for (int cv = 0; cv < 256; ++cv) {
      std::fill(u.begin(), u.end(), uint8_t(cu));
      std::fill(v.begin(), v.end(), uint8_t(cv));
      YuvRowScalar(want.data(), y.data(), u.data(), v.data(), 256);
      for (int i = 0; i < 256; ++i) {
        const double l = 1.164383 * (i - 16);
        const double exact[3] = {l + 2.017232 * (cu - 128),
                                 l - 0.391762 * (cu - 128) - 0.812968 * (cv - 128),
                                 l + 1.596027 * (cv - 128)};
        for (int c = 0; c < 3; ++c) {
          const int e = int(std::clamp(exact[c] + 0.5, 0.0, 255.0));
          worst = std::max(worst, std::abs(int((want[size_t(i)] >> (8 * c)) & 0xFF) - e));
        }
        ASSERT_EQ(want[size_t(i)] >> 24, 0xFFu);
      }
      for (TIsa isa : kAllIsas) {
        const TYuvKernelTable* t = YuvKernelsFor(isa);
        if (!t || isa == TIsa::Scalar) continue;
        t->row(got.data(), y.data(), u.data(), v.data(), 256);
        ASSERT_EQ(got, want) << IsaName(isa) << " U " << cu << " V " << cv;
      }
    }
  EXPECT_LE(worst, 1);
}

// A picture with hard edges, noise and odd sizes (the last column and row have chroma of
// their own), in planes whose strides are wider than the rows.
std::shared_ptr<AVFrame> Fixture(int width, int height, uint32_t seed) {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 64), 0);
  std::mt19937 rng(seed);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) {
        uint8_t value = uint8_t(rng());
        if (row < h / 3) value = ((x / 3 + p) & 1) ? 255 : 0;   // stripes at the extremes
        else if (x == w - 1 || row == h - 1) value = p ? uint8_t(40 + 170 * p) : 235;
        f->data[p][row * f->linesize[p] + x] = value;
      }
  }
  return f;
}

constexpr uint32_t kUnwritten = 0x12345678u;

std::vector<uint32_t> BySwscale(const AVFrame* f) {
  SwsContext* sws = sws_getContext(f->width, f->height, AV_PIX_FMT_YUV420P, f->width, f->height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // swscale's vector forms may write past a small picture's end: room for them.
  std::vector<uint32_t> out(size_t(f->width) * size_t(f->height) + 64, kUnwritten);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  int dstStride[4] = {f->width * 4, 0, 0, 0};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  sws_freeContext(sws);
  return out;
}

// The film's pictures at their own size and of even height (swscale too takes each chroma
// sample for its 2 x 2 pixels there) take the kernel: swscale's pixels (the conversion used
// before) within 3 levels per channel, and the columns swscale left unwritten. Odd heights stay
// with swscale, which blends neighbouring chroma there; the kernel itself gives every level the
// scalar form's pixels at those sizes too (the last column and row take chroma of their own).
TEST(YuvConvert, FilmPictureMatchesSwscaleWithinThreeLevels) {
  const int sizes[][2] = {{66, 38}, {2, 2}, {64, 10}, {96, 4}, {160, 90}, {1280, 2},
                          {67, 37}, {1, 1}, {33, 2}, {64, 9}, {95, 5}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    const auto f = Fixture(size[0], size[1], uint32_t(size[0] * 131 + size[1]));
    const int32_t stride = size[0] + 5;
    std::vector<uint32_t> film(size_t(stride) * size_t(size[1]), kUnwritten);
    TFilmDecoder decoder;
    ASSERT_TRUE(decoder.Convert(f.get(), size[0], size[1], film.data(), stride));
    const std::vector<uint32_t> ref = BySwscale(f.get());
    const uint8_t* planes[3] = {f->data[0], f->data[1], f->data[2]};
    const bool even = size[1] % 2 == 0;
    std::vector<uint32_t> scalar(film.size(), kUnwritten);
    ConvertYuv420(planes, f->linesize, size[0], size[1], scalar.data(), stride,
                  *YuvKernelsFor(TIsa::Scalar));
    if (even) {
      EXPECT_EQ(film, scalar);
    }
    for (TIsa isa : kAllIsas) {
      const TYuvKernelTable* t = YuvKernelsFor(isa);
      if (!t) continue;
      std::vector<uint32_t> level(film.size(), kUnwritten);
      ConvertYuv420(planes, f->linesize, size[0], size[1], level.data(), stride, *t);
      ASSERT_EQ(level, scalar) << IsaName(isa);
    }
    int worst = 0;
    for (int row = 0; row < size[1]; ++row) {
      for (int x = 0; x < size[0]; ++x) {
        const uint32_t a = film[size_t(row * stride + x)], b = ref[size_t(row * size[0] + x)];
        if (b == kUnwritten) {
          // This swscale's vector form leaves the last width % 8 columns unwritten: a fault the
          // kernel mends.
          ASSERT_TRUE(even) << x;
          continue;
        }
        ASSERT_EQ(a >> 24, 0xFFu);
        for (int c = 0; c < 24; c += 8)
          worst = std::max(worst, std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)));
      }
      for (int x = size[0]; x < stride; ++x)
        ASSERT_EQ(film[size_t(row * stride + x)], kUnwritten) << "past the row";
    }
    EXPECT_LE(worst, even ? 3 : 0);
  }
}

}  // namespace
}  // namespace zel
