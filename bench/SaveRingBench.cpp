// The quick-save ring at 10, 100 and 1,000 slots: the quick-load list with every other slot
// holding a save (the missing names are each looked up without regard to case), and the choice
// of the next quick save in a full ring (every header read). The reference is the floor of the
// same work on this file system: one stat of each slot's exact name and, for each save, its
// header's bytes read with open, pread and close.
//
// As in play, each measured listing follows a change of the folder: before the list, one save of
// the ring is written again (the quick save the player just made, so the list's newest save); before
// the choice, the slot the last choice named is written (the ring's oldest becomes its newest).
// The writes are not timed (each waits for the disk), and so that they do not take the run's
// whole time every repetition measures a fixed 20 listings; the floor follows the same writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "base/Edition.h"
#include "base/Stream.h"
#include "bench/BenchRatios.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/script/ZelSaveData.h"
#include "engine/shell/SystemData.h"
#include "engine/system/SaveSlots.h"
#include "platform/EngineFolder.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

// One engine folder a ring: "half" holds every even slot, "full" every slot.
struct TRings {
  fs::path root;
  std::map<std::string, fs::path> folders;
  // The slot each ring writes next: in the half ring its saved slots in turn, in the full ring
  // its oldest, the one the choice names.
  std::map<std::string, int> next;

  TBitmap thumbnail{128, 96};
  Bytes state = Bytes(16384);
  double lastTime = 46000;

  // Writes slot n of the folder's ring as the newest save.
  void Save(const fs::path& folder, int n) {
    TZelSaveData save(CurrentSystemData.CodeKey);
    save.FillSaveHeader("chapter", "", "", "", "the last line");
    lastTime += 1 / 1440.0;
    save.SetSaveTime(lastTime);
    TMemoryStream payload(state.data(), state.size());
    save.SetPayload(&payload);
    save.SetThumbnail(&thumbnail);
    save.SaveToFile(folder / "SaveData" / QuickSaveName(n), true, true);
  }

  TRings() {
    SetEdition(TEdition::Japanese);
    root = fs::temp_directory_path() / ("zel-ring-bench-" + std::to_string(::getpid()));
    // A save as the demo writes one: a 128 x 96 thumbnail and a payload of 16 KiB that does not
    // compress.
    std::mt19937 random(7);
    for (int32_t y = 0; y < 96; ++y)
      for (int32_t x = 0; x < 128; ++x) thumbnail.Row(y)[x] = random();
    for (uint8_t& b : state) b = static_cast<uint8_t>(random());
    for (int count : {10, 100, 1000})
      for (bool full : {false, true}) {
        const fs::path folder = root / (std::to_string(count) + (full ? "full" : "half"));
        fs::create_directories(folder / "SaveData");
        for (int n = 0; n < count; n += full ? 1 : 2) Save(folder, n);
        folders[Key(count, full)] = folder;
        next[Key(count, full)] = 0;
      }
    // The engine trusts what it learnt of a folder only once the folder has stood unchanged
    // for a moment, as a player's save folder has by the time the list opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~TRings() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static std::string Key(int count, bool full) { return std::to_string(count) + (full ? "f" : "h"); }
  const fs::path& Use(int count, bool full) {
    const fs::path& folder = folders[Key(count, full)];
    SetEngineFolder(folder);
    CurrentSystemData.QuickSaveCount = count;
    return folder;
  }
  // The change a quick save makes to the folder just before a listing; the slot written.
  int Change(int count, bool full) {
    int& n = next[Key(count, full)];
    const int written = n;
    Save(folders[Key(count, full)], written);
    n = (n + (full ? 1 : 2)) % count;
    return written;
  }
};

TRings& Rings() {
  static TRings rings;
  return rings;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_QuickLoadList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Rings().Use(count, false);
  for (auto _ : state) {
    const int written = Rings().Change(count, false);
    const auto start = std::chrono::steady_clock::now();
    auto rows = QuickLoadEntries("%%%no %%%4y/%%%mm/%%%dd %%%name0", "%%%no ---", count);
    state.SetIterationTime(Seconds(start));
    if (rows.empty() || rows[0].File != QuickSaveName(written))
      return state.SkipWithError("the save just written is not listed first");
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_QuickLoadList)->Arg(10)->Arg(100)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ChooseQuickSave(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Rings().Use(count, true);
  for (auto _ : state) {
    const int written = Rings().Change(count, true);
    const auto start = std::chrono::steady_clock::now();
    const std::string name = ChooseQuickSaveFile();
    state.SetIterationTime(Seconds(start));
    if (name != QuickSaveName((written + 1) % count)) return state.SkipWithError("not the oldest save");
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(BM_ChooseQuickSave)->Arg(10)->Arg(100)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor: what any listing must do on this file system.
void RingFloor(benchmark::State& state, bool full) {
  const int count = static_cast<int>(state.range(0));
  const fs::path folder = Rings().Use(count, full) / "SaveData";
  uint8_t header[12 + kSaveHeaderSize + 4];
  for (auto _ : state) {
    Rings().Change(count, full);
    const auto start = std::chrono::steady_clock::now();
    int read = 0;
    for (int n = 0; n < count; ++n) {
      const std::string path = (folder / QuickSaveName(n)).string();
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      read += ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
      ::close(fd);
    }
    state.SetIterationTime(Seconds(start));
    benchmark::DoNotOptimize(read);
  }
}
void BM_RingFloorHalf(benchmark::State& state) { RingFloor(state, false); }
void BM_RingFloorFull(benchmark::State& state) { RingFloor(state, true); }
BENCHMARK(BM_RingFloorHalf)->Arg(10)->Arg(100)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingFloorFull)->Arg(10)->Arg(100)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"quick-load list, 10 slots, 5 saves (ref: stat + header read)",
        "BM_QuickLoadList/10/iterations:20/manual_time",
        "BM_RingFloorHalf/10/iterations:20/manual_time"},
       {"quick-load list, 100 slots, 50 saves",
        "BM_QuickLoadList/100/iterations:20/manual_time",
        "BM_RingFloorHalf/100/iterations:20/manual_time"},
       {"quick-load list, 1000 slots, 500 saves",
        "BM_QuickLoadList/1000/iterations:20/manual_time",
        "BM_RingFloorHalf/1000/iterations:20/manual_time"},
       {"next quick save, 10 slots all saved",
        "BM_ChooseQuickSave/10/iterations:20/manual_time",
        "BM_RingFloorFull/10/iterations:20/manual_time"},
       {"next quick save, 100 slots all saved",
        "BM_ChooseQuickSave/100/iterations:20/manual_time",
        "BM_RingFloorFull/100/iterations:20/manual_time"},
       {"next quick save, 1000 slots all saved",
        "BM_ChooseQuickSave/1000/iterations:20/manual_time",
        "BM_RingFloorFull/1000/iterations:20/manual_time"}});
}
