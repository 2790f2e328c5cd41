// Sound benchmarks: one second of audio decoded and mixed from 16 streamed Ogg Vorbis slots,
// next to libvorbisfile decoding the same one second of the same 16 files alone; and the share
// of one core the mixing takes per second of audio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/OggPlayerLib.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "tools/OggMaker.h"

using namespace zel;

namespace {

constexpr int kSlots = 16;
constexpr int kStreamLength = 16384;
constexpr int kSecondBytes = 176400;

struct Files {
  std::vector<std::vector<uint8_t>> oggs;
  Files() {
    LoadVorbisDecoder("DLL\\wuvorbis.dll");
    for (int i = 0; i < kSlots; ++i)
      oggs.push_back(MakeOgg(44100, 2, 44100 * 4, {}, [i](long f, int c) {
        return 0.3f * float(std::sin(f * (0.01 + 0.003 * i) + c) * std::sin(f * 0.0001 * (i + 1)));
      }));
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_Mix16Slots(benchmark::State& state) {
  Files& files = TheFiles();
  std::vector<std::unique_ptr<TOggData>> channels;
  TOggPlayer mixer(kStreamLength, kSlots);
  for (int i = 0; i < kSlots; ++i) {
    channels.push_back(std::make_unique<TOggData>(kStreamLength));
    channels.back()->Open(std::make_unique<TMemoryStream>(files.oggs[size_t(i)].data(), files.oggs[size_t(i)].size()));
    channels.back()->Play(true);
    mixer.AttachSlot(i, channels.back().get());
  }
  const int halves = (kSecondBytes + kStreamLength / 2 - 1) / (kStreamLength / 2);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int h = 0; h < halves; ++h) mixer.MixNextHalf();
    benchmark::DoNotOptimize(mixer.CurrentHalf());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double audio = double(halves) * (kStreamLength / 2) / kSecondBytes * double(state.iterations());
  state.counters["core_share_pct"] = 100.0 * seconds / audio;
}
BENCHMARK(BM_Mix16Slots)->Unit(benchmark::kMillisecond);

void BM_VorbisfileAlone16(benchmark::State& state) {
  Files& files = TheFiles();
  std::vector<std::unique_ptr<TMemoryStream>> streams;
  std::vector<OggVorbis_File> decoders(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    streams.push_back(std::make_unique<TMemoryStream>(files.oggs[size_t(i)].data(), files.oggs[size_t(i)].size()));
    VorbisFile->OpenCallbacks(streams.back().get(), &decoders[size_t(i)], nullptr, 0, VorbisFile->Callbacks);
  }
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (OggVorbis_File& vf : decoders) {
      int done = 0, bitstream = 0;
      while (done < kSecondBytes) {
        long n = VorbisFile->Read(&vf, buffer.data(), std::min<int>(4096, kSecondBytes - done), 0, 2, 1, &bitstream);
        if (n <= 0) {
          VorbisFile->TimeSeek(&vf, 0);
          continue;
        }
        done += static_cast<int>(n);
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  for (OggVorbis_File& vf : decoders) VorbisFile->Clear(&vf);
}
BENCHMARK(BM_VorbisfileAlone16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"decode and mix 16 slots, 1 s of audio / libvorbisfile alone", "BM_Mix16Slots",
        "BM_VorbisfileAlone16"}});
}
