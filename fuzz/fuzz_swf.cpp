// Fuzzes the SWF reader and the player on top of it: the input is a whole film (or, with the
// first byte 0xAC, an action list run as a frame's actions in a small film). A film that
// reads is played for a few frames (as the host plays it: a heavy film waits its share of the
// thread), drawn small, clicked and asked for variables; it may load
// itself (any ".swf") and short texts. Each input runs on a thread with a large stack, as the
// interpreter's frames under the sanitizers need.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/movie/swf/film/SwfFilm.h"
#include "fuzz/FuzzFiles.h"

using namespace zel;

namespace {

// A version-6 film of 16 x 16 pixels whose first frame runs the given action list.
std::vector<uint8_t> ActionFilm(const uint8_t* data, size_t size) {
  // The stage rectangle: 10-bit fields, 0..320 twips each way; rate 12; two frames.
  std::vector<uint8_t> body;
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      bits = (bits << 1) | ((v >> i) & 1);
      if (++count == 8) {
        body.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  put(10, 5);
  put(0, 10);
  put(320, 10);
  put(0, 10);
  put(320, 10);
  if (count) put(0, 8 - count);
  for (uint8_t b : {0x00, 0x0C, 0x02, 0x00}) body.push_back(b);
  const size_t len = size + 1;
  body.push_back(static_cast<uint8_t>((12 << 6) | 0x3F));
  body.push_back(static_cast<uint8_t>(12 >> 2));
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(len >> (8 * i)));
  body.insert(body.end(), data, data + size);
  body.push_back(0);
  body.push_back(0x40);  // show frame
  body.push_back(0x00);
  body.push_back(0x40);
  body.push_back(0x00);
  body.push_back(0);  // end
  body.push_back(0);
  std::vector<uint8_t> film = {'F', 'W', 'S', 6, 0, 0, 0, 0};
  const uint32_t total = static_cast<uint32_t>(body.size() + 8);
  for (int i = 0; i < 4; ++i) film[4 + i] = static_cast<uint8_t>(total >> (8 * i));
  film.insert(film.end(), body.begin(), body.end());
  return film;
}

struct TInput {
  const uint8_t* Data;
  size_t Size;
};

void* RunInput(void* arg) {
  const TInput& in = *static_cast<const TInput*>(arg);
  const uint8_t* data = in.Data;
  const size_t size = in.Size;
  std::vector<uint8_t> film;
  if (size > 0 && data[0] == 0xAC)
    film = ActionFilm(data + 1, size - 1);
  else
    film.assign(data, data + size);
  TSwfFilm player;
  player.SetFileAccess(FuzzFiles(film));
  if (!player.Load(film)) return nullptr;
  std::vector<uint32_t> pixels(24 * 18);
  std::vector<int16_t> sound(2 * 2048);
  player.Play();
  for (int i = 0; i < 6; ++i) {
    player.Advance(player.FramePeriodMs());
    player.Render(pixels.data(), 24, 18, 24 * 4);
    player.RenderSound(sound.data(), 2048);
    player.MouseMove(i * 4, i * 3);
    player.MouseButton(i % 2 == 0);
  }
  player.GotoFrame(0);
  player.GotoFrame(player.TotalFrames() - 1);
  player.SetVariable("/:a", "1");
  (void)player.GetVariable("a");
  (void)player.GetVariable("_root.x.y");
  (void)player.TakeCommands();
  return nullptr;
}

}  // namespace

// Scripts meet the clock's bound after little work: under the sanitizers the player's untimed
// work alone would outlast the run's timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::TSwfFilm::UntimedUnits = 20000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TInput in{data, size};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{512} << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, RunInput, &in) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
