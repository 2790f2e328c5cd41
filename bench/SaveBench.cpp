// Save benchmarks: the demo's whole state at its choice (the built demo pack, played headless to
// the point where it saves) written as a save file in memory (payload, thumbnail, compression,
// scrambling, checked block) and read back into the thread, next to zlib at level 6 compressing
// the same payload bytes in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/Edition.h"
#include "base/Stream.h"
#include "bench/BenchRatios.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptObjectDLL.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

// Shared by all three benchmarks. It plays the demo headless to its choice and keeps alive the
// engine parts the thread was set up with. payload holds the state bytes written at that point,
// and ready is true only if every step of that path succeeded.
struct Fixture {
  fs::path dir;
  std::unique_ptr<TSound> sound;
  std::unique_ptr<TZelDLLCustomObject> libraries;
  TZelFlashLib flash;
  std::unique_ptr<TZelDirectShowPlayer> movie;
  std::unique_ptr<TZelScript> thread;
  Bytes payload;
  bool ready = false;

  Fixture() {
    SetEdition(TEdition::Japanese);
    // The process id in the folder name keeps runs in separate processes from sharing or deleting
    // each other's copy.
    dir = fs::temp_directory_path() / ("zel-save-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "GameData");
    // ec holds the first copy failure, and each later copy runs only while it is clear, so the one
    // check below covers all three copies.
    std::error_code ec;
    // The demo's pack, its films and its script-object library, as the build lays them out.
    const fs::path game(ZEL_BENCH_GAME_DIR);
    fs::copy_file(game / "GameData" / "data0.pack", dir / "GameData" / "data0.pack", ec);
    if (!ec) fs::copy(game / "GameData" / "movie", dir / "GameData" / "movie", ec);
    if (!ec) fs::copy(game / "DLL", dir / "DLL", ec);
    SetEngineFolder(dir);
    // Returning early leaves ready false, so every benchmark skips with an error instead of timing
    // a half-built engine.
    if (ec || !OpenDataPacks("GameData\\")) return;
    LoadVorbisDecoder("DLL\\wuvorbis.dll");
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    // Save captures its thumbnail at this size.
    CurrentSystemData.ThumWidth = 128;
    CurrentSystemData.ThumHeight = 96;
    sound = std::make_unique<TSound>(nullptr, 16384);
    thread = std::make_unique<TZelScript>("GameThread");
    // Library slot 0 must be filled before TZelDLLCustomObject is built from CurrentSystemData
    // below.
    CurrentSystemData.DLLObjectLibrary[0] = "DLL\\Counter.dll";
    CurrentSystemData.DLLObjectTypeName[0] = "counter";
    libraries = std::make_unique<TZelDLLCustomObject>(CurrentSystemData);
    movie = std::make_unique<TZelDirectShowPlayer>(TMovieOwner{});
    TZelScript::TSetupParts parts;
    parts.Sound = sound.get();
    parts.Libraries = libraries.get();
    parts.Flash = &flash;
    parts.MoviePlayer = movie.get();
    // A failed setup also leaves ready false.
    if (!thread->SetupScript(parts, nullptr)) return;
    thread->ExecuteCommands("\\go,@@top,\"StartUp.s\"");
    // The player clicks every page and presses "決める"; the demo saves on reaching its choice.
    for (int i = 0; i < 6000 && !ErrorFlag; ++i) {
      const TScriptRoutine* routine = thread->CurrentRoutine();
      // A button wait at @@choice is the stop point; the state is taken there.
      if (thread->Reader->LabelName() == "@@choice" && routine->WaitKind == wkButton) break;
      // A click far outside the 800 x 600 screen answers a click wait.
      if (routine->WaitKind == wkClick) thread->Click(-65536, -65536, 0);
      // Other button waits get a press at this point only every fourth frame, so frames run
      // between presses.
      if (routine->WaitKind == wkButton && i % 4 == 0) thread->Click(260, 384, 0);
      thread->StepFrame(16, 1, 1);
      thread->Redraw(false, true, 0xFFFF);
    }
    TMemoryStream s;
    // payload is kept even when ready is false, but nothing uses it then.
    ready = !ErrorFlag && thread->WriteGameState(s);
    payload = s.TakeData();
  }
  // The manager's objects are cleared while the thread still exists. The thread goes before the
  // libraries, movie and sound it was given, then the packs close and the folder is removed.
  ~Fixture() {
    if (thread && thread->ObjectManager) thread->ObjectManager->Clear();
    thread.reset();
    libraries.reset();
    movie.reset();
    sound.reset();
    CloseDataPacks();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The save file as the engine writes it, into memory.
  void Save(TMemoryStream& file) {
    // The state is serialised again on each call, so the timed save includes writing the state,
    // not just packing bytes taken earlier.
    TMemoryStream state;
    thread->WriteGameState(state);
    TZelSaveData save(CurrentSystemData.CodeKey);
    save.FillSaveHeader("title", "", "", "", "text");
    save.SetPayload(&state);
    auto thumbnail = thread->CaptureScreen(CurrentSystemData.ThumWidth, CurrentSystemData.ThumHeight);
    // The thumbnail is optional: without a capture, the file is written without one.
    if (thumbnail) save.SetThumbnail(thumbnail->Bitmap());
    save.WriteSaveFile(file, true, true);
  }
};

// The static is built on first use, before any timed loop, so the demo's play-through is never
// measured.
Fixture& F() {
  static Fixture f;
  return f;
}

void BM_SaveDemoState(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ready) return state.SkipWithError("the demo did not reach its choice");
  for (auto _ : state) {
    TMemoryStream file;
    f.Save(file);
    // Using the size keeps the compiler from dropping the save.
    benchmark::DoNotOptimize(file.Size());
  }
  state.counters["payload bytes"] = double(f.payload.size());
}
BENCHMARK(BM_SaveDemoState)->Unit(benchmark::kMillisecond);

void BM_LoadDemoState(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ready) return state.SkipWithError("the demo did not reach its choice");
  // The file is saved once outside the loop; each round only rewinds and reads, so only loading is
  // timed.
  TMemoryStream file;
  f.Save(file);
  for (auto _ : state) {
    file.Seek(0);
    TZelSaveData save(CurrentSystemData.CodeKey);
    // Each read restores the state into the fixture's own thread.
    if (!save.ReadSaveStream(file, true, false) || !f.thread->ReadGameState(*save.Payload()))
      return state.SkipWithError("the save did not read");
  }
}
BENCHMARK(BM_LoadDemoState)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel6Payload(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ready) return state.SkipWithError("the demo did not reach its choice");
  // compressBound is the worst-case output size, so one buffer made outside the loop always fits.
  Bytes out(compressBound(f.payload.size()));
  for (auto _ : state) {
    // compress2 replaces size with the compressed length, so it is reset to the buffer's capacity
    // every round.
    uLongf size = out.size();
    compress2(out.data(), &size, f.payload.data(), f.payload.size(), 6);
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_ZlibLevel6Payload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry pairs a label with the measured benchmark and the zlib run it is set against.
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"saving the demo's state with its thumbnail (reference: zlib 6 of the payload)",
        "BM_SaveDemoState", "BM_ZlibLevel6Payload"},
       {"loading the demo's state (reference: zlib 6 of the payload)", "BM_LoadDemoState",
        "BM_ZlibLevel6Payload"}});
}
