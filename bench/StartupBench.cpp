// Start-up: how long after it is started the demo game paints its window for the first time,
// and how much memory it has taken at most by its first page, each next to a bare Qt window of
// the same size started the same way in the same run (Qt Widgets alone: one paint, nothing
// else). Both programs run on Qt's offscreen platform and OpenAL Soft's null output, in a copy
// of the game folder, with a runtime folder of their own; a probe loaded with LD_PRELOAD (a
// Qt start-up routine, the programs themselves unchanged) reports the first paint event of a
// widget. The clock starts just before posix_spawn, so the time includes loading and binding
// every shared library the program maps. The peak is the kernel's high-water mark of the
// resident set (VmHWM), read once the demo waits on its first page (--settle seconds after the
// first paint; the bare window is read one second after its paint).
//
// usage: bench_StartupBench [--settle=S] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRatios.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double settleSeconds = 15;

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A copy of the laid-out game, so that the settings and logs the engine writes stay out of
// the build's own folder.
struct TGameCopy {
  fs::path dir;
  TGameCopy() {
    dir = fs::temp_directory_path() / ("zel-startup-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::copy(ZEL_BENCH_GAME_DIR, dir, fs::copy_options::recursive, ec);
    if (ec) std::fprintf(stderr, "cannot copy the game: %s\n", ec.message().c_str());
  }
  ~TGameCopy() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& Game() {
  static TGameCopy copy;
  return copy.dir;
}

struct TRun {
  pid_t pid = -1;
  int probe = -1;  // read end of the probe's pipe
  int64_t started = 0;
  fs::path runtime;
};

TRun Start(const std::string& program) {
  TRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  char runtime[] = "/tmp/zel-startup-rt-XXXXXX";
  if (!::mkdtemp(runtime)) return run;
  run.runtime = runtime;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
      env.emplace_back(*e);
  env.emplace_back(std::string("XDG_RUNTIME_DIR=") + runtime);
  if (!std::getenv("QT_QPA_PLATFORM")) env.emplace_back("QT_QPA_PLATFORM=offscreen");
  if (!std::getenv("ALSOFT_DRIVERS")) env.emplace_back("ALSOFT_DRIVERS=null");
  env.emplace_back(std::string("LD_PRELOAD=") + ZEL_BENCH_PROBE);
  env.emplace_back("ZEL_PROBE_FD=" + std::to_string(fds[1]));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  run.started = NowNs();
  if (posix_spawn(&run.pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) run.pid = -1;
  ::close(fds[1]);
  run.probe = fds[0];
  return run;
}

// The first paint's time after the start in seconds, 0 when none came within 30 s.
double WaitForPaint(TRun& run) {
  std::string text;
  const int64_t deadline = run.started + 30'000'000'000LL;
  while (text.find('\n') == std::string::npos) {
    const int64_t left = (deadline - NowNs()) / 1'000'000;
    if (left <= 0) return 0;
    pollfd p{run.probe, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    char buffer[128];
    const ssize_t n = ::read(run.probe, buffer, sizeof buffer);
    if (n <= 0) return 0;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (text.rfind("paint ", 0) != 0) return 0;
  return double(std::strtoll(text.c_str() + 6, nullptr, 10) - run.started) / 1e9;
}

void Stop(TRun& run) {
  if (run.pid > 0) {
    ::kill(run.pid, SIGKILL);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
  }
  if (run.probe >= 0) ::close(run.probe);
  std::error_code ec;
  if (!run.runtime.empty()) fs::remove_all(run.runtime, ec);
}

// The resident set's high-water mark in MB, and the number of shared libraries mapped.
void ReadMemory(pid_t pid, double& peakMb, int& libraries) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peakMb = std::atof(line.c_str() + 6) / 1024.0;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      files.insert(line.substr(slash));
  }
  libraries = static_cast<int>(files.size());
}

std::string EngineProgram() { return (Game() / "zelvarine").string(); }
std::string BareProgram() { return ZEL_BENCH_BARE_WINDOW; }

void FirstPaint(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    TRun run = Start(program);
    const double seconds = run.pid > 0 ? WaitForPaint(run) : 0;
    Stop(run);
    if (seconds <= 0) return state.SkipWithError("no paint within 30 s");
    state.SetIterationTime(seconds);
  }
}
void BM_FirstPaintEngine(benchmark::State& state) { FirstPaint(state, EngineProgram()); }
void BM_FirstPaintBareWindow(benchmark::State& state) { FirstPaint(state, BareProgram()); }
BENCHMARK(BM_FirstPaintEngine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintBareWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

std::map<std::string, std::vector<double>> peaks;

void PeakMemory(benchmark::State& state, const std::string& program, const char* name,
                double settle) {
  for (auto _ : state) {
    TRun run = Start(program);
    const double seconds = run.pid > 0 ? WaitForPaint(run) : 0;
    if (seconds > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(settle * 1000)));
    double peak = 0;
    int libraries = 0;
    if (seconds > 0) ReadMemory(run.pid, peak, libraries);
    Stop(run);
    if (peak <= 0) return state.SkipWithError("no paint or no memory figure");
    state.SetIterationTime(peak / 1000);  // shown as "ms": MB / 1000 s, the table below says MB
    state.counters["peak MB"] = peak;
    state.counters["libraries"] = libraries;
    peaks[name].push_back(peak);
  }
}
void BM_PeakMemoryEngine(benchmark::State& state) {
  PeakMemory(state, EngineProgram(), "engine", settleSeconds);
}
void BM_PeakMemoryBareWindow(benchmark::State& state) {
  PeakMemory(state, BareProgram(), "bare", 1);
}
BENCHMARK(BM_PeakMemoryEngine)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PeakMemoryBareWindow)->UseManualTime()->Iterations(1)->Repetitions(3);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--settle=", 9) == 0)
      settleSeconds = std::atof(argv[i] + 9);
    else
      args.push_back(argv[i]);
  }
  const int code = zel::bench::RunWithRatios(
      static_cast<int>(args.size()), args.data(),
      {{"first paint of the demo (reference: a bare Qt window)", "BM_FirstPaintEngine/iterations:1/manual_time",
        "BM_FirstPaintBareWindow/iterations:1/manual_time"}});
  const double engine = Median(peaks["engine"]), bare = Median(peaks["bare"]);
  if (engine > 0 && bare > 0)
    std::printf("\npeak memory at the first page: demo %.1f MB, bare window %.1f MB, above it %.1f MB\n",
                engine, bare, engine - bare);
  return code;
}
