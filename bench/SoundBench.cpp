// Sound benchmarks: one second of audio decoded and mixed from 16 streamed Ogg Vorbis slots,
// next to libvorbisfile decoding the same bytes of the same 16 files alone: one file after the
// other, and in the mixer's order (every file's half in turn); and the share of one core the
// mixing takes per second of audio. Each at the smallest stream length (16 KiB: 22 halves of
// 8 KiB a second) and at the engine's default "StreamLength" (128 KiB: 3 halves of 64 KiB); the
// shorter the halves, the more often the mix moves from one decoder to the next.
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
constexpr int kSecondBytes = 176400;

// Half buffers the mixer fills for one second of audio at a stream length, and their size.
struct THalves {
  int bytes, count;
  explicit THalves(int64_t streamLength)
      : bytes(static_cast<int>(streamLength / 2)), count((kSecondBytes + bytes - 1) / bytes) {}
  int FileBytes() const { return bytes * count; }
};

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
  const int streamLength = static_cast<int>(state.range(0));
  const THalves halves(streamLength);
  std::vector<std::unique_ptr<TOggData>> channels;
  TOggPlayer mixer(streamLength, kSlots);
  for (int i = 0; i < kSlots; ++i) {
    channels.push_back(std::make_unique<TOggData>(streamLength));
    channels.back()->Open(std::make_unique<TMemoryStream>(files.oggs[size_t(i)].data(), files.oggs[size_t(i)].size()));
    channels.back()->Play(true);
    mixer.AttachSlot(i, channels.back().get());
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int h = 0; h < halves.count; ++h) mixer.MixNextHalf();
    benchmark::DoNotOptimize(mixer.CurrentHalf());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double audio = double(halves.FileBytes()) / kSecondBytes * double(state.iterations());
  state.counters["core_share_pct"] = 100.0 * seconds / audio;
}
BENCHMARK(BM_Mix16Slots)->Arg(16384)->Arg(131072)->Unit(benchmark::kMillisecond);

// Decodes `bytes` of one file with libvorbisfile, starting over at its end.
void Decode(OggVorbis_File& vf, char* buffer, int bytes) {
  int done = 0, bitstream = 0;
  while (done < bytes) {
    const long n = VorbisFile->Read(&vf, buffer + done, bytes - done, 0, 2, 1, &bitstream);
    if (n <= 0) {
      VorbisFile->TimeSeek(&vf, 0);
      continue;
    }
    done += static_cast<int>(n);
  }
}

// First argument 0: each file's second in one go; 1: half by half, every file in turn. Second
// argument: the stream length whose halves are decoded.
void BM_VorbisfileAlone16(benchmark::State& state) {
  Files& files = TheFiles();
  std::vector<std::unique_ptr<TMemoryStream>> streams;
  std::vector<OggVorbis_File> decoders(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    streams.push_back(std::make_unique<TMemoryStream>(files.oggs[size_t(i)].data(), files.oggs[size_t(i)].size()));
    VorbisFile->OpenCallbacks(streams.back().get(), &decoders[size_t(i)], nullptr, 0, VorbisFile->Callbacks);
  }
  // One half buffer's worth at a time, into a buffer of a channel half's size, as the mixer asks.
  const THalves halves(state.range(1));
  std::vector<char> buffer(static_cast<size_t>(halves.bytes));
  const bool interleaved = state.range(0) != 0;
  for (auto _ : state) {
    if (interleaved) {
      for (int h = 0; h < halves.count; ++h)
        for (OggVorbis_File& vf : decoders) Decode(vf, buffer.data(), halves.bytes);
    } else {
      for (OggVorbis_File& vf : decoders)
        for (int h = 0; h < halves.count; ++h) Decode(vf, buffer.data(), halves.bytes);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  for (OggVorbis_File& vf : decoders) VorbisFile->Clear(&vf);
}
BENCHMARK(BM_VorbisfileAlone16)
    ->Args({0, 16384})
    ->Args({1, 16384})
    ->Args({0, 131072})
    ->Args({1, 131072})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"16 slots, 16 KiB stream / libvorbisfile, file by file", "BM_Mix16Slots/16384",
        "BM_VorbisfileAlone16/0/16384"},
       {"16 slots, 16 KiB stream / libvorbisfile, in mix order", "BM_Mix16Slots/16384",
        "BM_VorbisfileAlone16/1/16384"},
       {"16 slots, 128 KiB stream / libvorbisfile, file by file", "BM_Mix16Slots/131072",
        "BM_VorbisfileAlone16/0/131072"},
       {"16 slots, 128 KiB stream / libvorbisfile, in mix order", "BM_Mix16Slots/131072",
        "BM_VorbisfileAlone16/1/131072"},
       {"reference: in mix order / file by file, 16 KiB", "BM_VorbisfileAlone16/1/16384",
        "BM_VorbisfileAlone16/0/16384"}});
}
