// Pack benchmarks: mounting a pack of many small entries with and without its ".hash"
// side index, and reading a 16 MiB stored entry compared with reading the same bytes from a
// plain file in the same run.
//
// The name index of a pack holds at most 65,535 entries and the writer
// refuses the 65,536th, so the "100,000 entries" mount is measured on the largest pack that can
// exist: 65,535 entries.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/FilePack.h"
#include "bench/BenchRatios.h"
#include "base/Stream.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

constexpr int kSmallEntries = 65535;
constexpr size_t kLarge = 16u << 20;

struct Fixture {
  fs::path dir;
  fs::path indexed;    // many.pack + many.hash
  fs::path bare;       // bare.pack, no side index
  fs::path large;      // one stored 16 MiB entry (never checked)
  fs::path checked;    // one stored entry of 16 MiB - 1 (checked)
  fs::path plain;      // the same 16 MiB as a plain file

  Fixture() {
    dir = fs::temp_directory_path() / ("zel-pack-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    indexed = dir / "many.pack";
    bare = dir / "bare.pack";
    {
      TFilePack pack(indexed, false, true, 0, 0, 3);
      for (int i = 0; i < kSmallEntries; ++i) {
        const std::string body = "entry " + std::to_string(i) + " of a small file";
        TMemoryStream s(body.data(), body.size());
        pack.AddPackEntry("System\\Small\\File" + std::to_string(i) + ".txt", s, true, true);
      }
      pack.WritePackTrailer();
      pack.SaveSideIndex(dir / "many.hash");
    }
    fs::copy_file(indexed, bare, fs::copy_options::overwrite_existing);
    Bytes big(kLarge);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 2654435761u >> 24);
    WriteFileAtomic(dir / "plain.bin", big);
    plain = dir / "plain.bin";
    large = dir / "large.pack";
    checked = dir / "checked.pack";
    {
      TFilePack pack(large, false, true, 0, 0, 3);
      TMemoryStream s(big);
      pack.AddPackEntry("movie\\big.bin", s, false, false);
      pack.WritePackTrailer();
    }
    {
      TFilePack pack(checked, false, true, 0, 0, 3);
      TMemoryStream s(big.data(), big.size() - 1);
      pack.AddPackEntry("movie\\big.bin", s, false, false);
      pack.WritePackTrailer();
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_MountWithSideIndex(benchmark::State& state) {
  auto& f = F();
  for (auto _ : state) {
    THashFilePack pack(f.indexed, true, false);
    if (pack.Error() || !pack.SideIndex()) state.SkipWithError("mount failed");
    benchmark::DoNotOptimize(pack.Contains("system\\small\\file77.txt"));
  }
  state.counters["entries"] = kSmallEntries;
}
BENCHMARK(BM_MountWithSideIndex)->Unit(benchmark::kMillisecond);

void BM_MountWithoutSideIndex(benchmark::State& state) {
  auto& f = F();
  for (auto _ : state) {
    THashFilePack pack(f.bare, true, false);
    if (pack.Error() || pack.SideIndex()) state.SkipWithError("mount failed");
    benchmark::DoNotOptimize(pack.Contains("system\\small\\file77.txt"));
  }
  state.counters["entries"] = kSmallEntries;
}
BENCHMARK(BM_MountWithoutSideIndex)->Unit(benchmark::kMillisecond);

void BM_LookupAndReadSmallEntry(benchmark::State& state) {
  THashFilePack pack(F().indexed, true, false);
  int i = 0;
  for (auto _ : state) {
    auto s = pack.OpenEntry("System\\Small\\File" + std::to_string(i) + ".txt");
    benchmark::DoNotOptimize(s);
    i = (i + 7919) % kSmallEntries;
  }
}
BENCHMARK(BM_LookupAndReadSmallEntry);

void ReadEntry(benchmark::State& state, const fs::path& path) {
  TFilePack pack(path, true);
  for (auto _ : state) {
    auto s = pack.ReadEntry(0);
    if (!s) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s->Memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pack.Record(0).storedSize));
}

void BM_ReadStored16MiBEntry(benchmark::State& state) { ReadEntry(state, F().large); }
BENCHMARK(BM_ReadStored16MiBEntry)->Unit(benchmark::kMillisecond);

void BM_ReadStoredChecked16MiBMinus1Entry(benchmark::State& state) { ReadEntry(state, F().checked); }
BENCHMARK(BM_ReadStoredChecked16MiBMinus1Entry)->Unit(benchmark::kMillisecond);

// The reference: the same bytes from a plain file, into a memory stream.
void BM_ReadPlainFile16MiB(benchmark::State& state) {
  TFileStream file;
  file.Open(F().plain, TFileStream::Mode::Read);
  for (auto _ : state) {
    auto s = std::make_unique<TMemoryStream>();
    s->SetSizeForOverwrite(kLarge);
    file.Seek(0);
    if (!file.ReadExact(s->Memory(), kLarge)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s->Memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
}
BENCHMARK(BM_ReadPlainFile16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"reading a checked 16 MiB entry (reference: the plain file)",
        "BM_ReadStoredChecked16MiBMinus1Entry", "BM_ReadPlainFile16MiB"},
       {"reading an unchecked 16 MiB entry (reference: the plain file)", "BM_ReadStored16MiBEntry",
        "BM_ReadPlainFile16MiB"},
       {"mounting 65,535 entries with \".hash\" (reference: without)", "BM_MountWithSideIndex",
        "BM_MountWithoutSideIndex"}});
}
