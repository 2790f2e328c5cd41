#pragma once

// Small films made by the project's film writer, and a video window that records what it is
// told, for the movie player's tests.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FilmWriter.h"
#include "platform/VideoWindow.h"

namespace zel::test {

// Frame n of a test film is one flat colour that names n.
inline uint32_t FrameColour(int32_t n) {
  return 0xFF000000u | (static_cast<uint32_t>((n * 37) % 200 + 28) << 16) |
         (static_cast<uint32_t>((n * 91) % 200 + 28) << 8) | static_cast<uint32_t>((n / 7) % 200 + 28);
}

// Which frame a colour (after lossy coding) stands for among the first `frames`, or -1.
inline int32_t FrameOfColour(uint32_t colour, int32_t frames) {
  int32_t best = -1, bestOff = 1 << 30;
  for (int32_t n = 0; n < frames; ++n) {
    const uint32_t c = FrameColour(n);
    int32_t off = 0;
    for (int s = 0; s < 24; s += 8) off += std::abs(int((c >> s) & 0xFF) - int((colour >> s) & 0xFF));
    if (off < bestOff) bestOff = off, best = n;
  }
  return bestOff <= 24 ? best : -1;
}

// A film of numbered frames (frame n shows the colour of n / per) and (optionally) a 440 Hz
// tone. With noise, only the macroblock at the centre is flat and the rest changes every
// picture, so that every picture fills packets of its own and carries its time stamp, as in
// films of real size; flat pictures are a few bytes and share packets.
inline void MakeTestFilm(const std::filesystem::path& path, int32_t frames, int32_t fps,
                         bool sound = true, int32_t width = 64, int32_t height = 48,
                         const std::string& container = "mpeg", int32_t per = 1,
                         bool noise = false) {
  std::filesystem::create_directories(path.parent_path());
  TFilmSpec spec;
  spec.Width = width;
  spec.Height = height;
  spec.Frames = frames;
  spec.FramesPerSecond = fps;
  spec.Sound = sound;
  spec.Container = container;
  std::string error;
  ASSERT_TRUE(WriteFilm(path.string(), spec,
                        [=](int32_t n, std::vector<uint32_t>& px) {
                          const uint32_t colour = FrameColour(n / per);
                          uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(n + 1);
                          const int32_t bx = width / 2 / 16 * 16, by = height / 2 / 16 * 16;
                          for (int32_t y = 0; y < height; ++y)
                            for (int32_t x = 0; x < width; ++x) {
                              seed = seed * 1664525u + 1013904223u;
                              const bool flat = !noise || (x >= bx && x < bx + 16 && y >= by && y < by + 16);
                              px[static_cast<size_t>(y) * width + x] = flat ? colour : (0xFF000000u | (seed >> 8));
                            }
                        },
                        [](int64_t s, int) { return 0.5 * std::sin(2 * M_PI * 440.0 * s / 44100.0); },
                        &error))
      << error;
}

class TFakeVideoWindow : public TVideoWindow {
 public:
  struct TLog {
    std::mutex lock;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    int32_t pictures = 0;
    int32_t pictureWidth = 0, pictureHeight = 0;
    uint32_t centre = 0;  // the middle pixel of the latest picture
  };
  explicit TFakeVideoWindow(std::shared_ptr<TLog> log) : log_(std::move(log)) {}
  void SetBounds(int32_t x, int32_t y, int32_t w, int32_t h) override {
    std::lock_guard g(log_->lock);
    log_->x = x, log_->y = y, log_->width = w, log_->height = h;
  }
  void SetVisible(bool v) override {
    std::lock_guard g(log_->lock);
    log_->visible = v;
  }
  bool Visible() const override {
    std::lock_guard g(log_->lock);
    return log_->visible;
  }
  void ShowPicture(std::vector<uint32_t>& pixels, int32_t w, int32_t h) override {
    std::lock_guard g(log_->lock);
    ++log_->pictures;
    log_->pictureWidth = w, log_->pictureHeight = h;
    if (w > 0 && h > 0) log_->centre = pixels[static_cast<size_t>(h / 2) * w + w / 2];
  }

 private:
  std::shared_ptr<TLog> log_;
};

}  // namespace zel::test
