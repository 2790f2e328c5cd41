// Start-up and memory: how long after it is started the demo game shows its own picture for
// the first time, and how much memory it takes at most over a play-through, each next to a bare
// Qt window of the same size started the same way in the same run (Qt Widgets alone: it decodes
// the demo's title picture, shows it, and waits). Both programs run on Qt's offscreen platform
// (or the one QT_QPA_PLATFORM names, for example xcb under Xvfb) and OpenAL Soft's null output,
// in a copy of the game folder, with a runtime folder of their own; a probe loaded with
// LD_PRELOAD (a Qt start-up routine, the programs themselves unchanged) reports the first paint
// of a widget and the first paint after which the window shows a picture (not one colour all
// over: for the demo, its opening film's first picture), read back from the window as a screen
// shot would be. The clock starts just before posix_spawn, so the times include loading and
// binding every shared library the program maps.
//
// The peak is the kernel's high-water mark of the resident set (VmHWM), read after the probe
// has played the demo for --play seconds (its opening film, the title with its Flash film, the
// story round and round with the save before its choice, the settings dialog and a quick save);
// the bare window's is read one second after its picture. At the same moment the resident set is
// broken down by what holds it (from /proc/PID/smaps: the program, the media library, FFmpeg,
// cairo, OpenAL Soft, Qt, other libraries, font files, the heap, other anonymous memory), the
// medians of each source printed for both programs at the end.
//
// usage: bench_StartupBench [--play=S] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

double playSeconds = 60;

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
  std::string heard;  // what the probe wrote, line by line
  int64_t started = 0;
  fs::path runtime;
};

TRun Start(const std::vector<std::string>& command, double play = 0) {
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
  if (play > 0) env.emplace_back("ZEL_PROBE_PLAY=" + std::to_string(play));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  run.started = NowNs();
  if (posix_spawn(&run.pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
    run.pid = -1;
  ::close(fds[1]);
  run.probe = fds[0];
  return run;
}

// The moment of the probe's first line that begins with the word, in seconds after the start;
// 0 when none came in time.
double WaitFor(TRun& run, const std::string& word, double seconds = 30) {
  const int64_t deadline = run.started + static_cast<int64_t>(seconds * 1e9);
  const std::string key = word + " ";
  for (;;) {
    for (size_t at = 0, end; (end = run.heard.find('\n', at)) != std::string::npos; at = end + 1)
      if (run.heard.compare(at, key.size(), key) == 0)
        return double(std::strtoll(run.heard.c_str() + at + key.size(), nullptr, 10) - run.started) / 1e9;
    const int64_t left = (deadline - NowNs()) / 1'000'000;
    if (left <= 0) return 0;
    pollfd p{run.probe, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    char buffer[256];
    const ssize_t n = ::read(run.probe, buffer, sizeof buffer);
    if (n <= 0) return 0;
    run.heard.append(buffer, static_cast<size_t>(n));
  }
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

// What holds the resident set, in MB by source: each mapping of /proc/PID/smaps is put under the
// first source its name matches.
std::map<std::string, double> ResidentBySource(pid_t pid) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kSources = {
      {"the program", {"/zelvarine", "/bench_bare_window"}},
      {"the media library (zelmedia.so)", {"/zelmedia.so"}},
      {"FFmpeg (libav*, libsw*)", {"/libavcodec", "/libavformat", "/libavutil", "/libswscale",
                                   "/libswresample"}},
      {"cairo and pixman", {"/libcairo", "/libpixman"}},
      {"OpenAL Soft", {"/libopenal"}},
      {"Qt (libraries and plugins)", {"/libQt6", "/qt6/plugins/"}},
      {"font files", {".ttf", ".otf", ".ttc", ".pcf", "fontconfig/"}},
      {"other libraries", {".so"}},
      {"the heap (brk)", {"[heap]"}},
      {"stacks", {"[stack"}},
  };
  std::map<std::string, double> out;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string source = "anonymous memory (mmap: large blocks, thread arenas)";
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's header starts with its address range in hex, its fields with a capital.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, name;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, name);
      source = name.empty() ? "anonymous memory (mmap: large blocks, thread arenas)" : "other files";
      for (const auto& [label, keys] : kSources)
        if (std::any_of(keys.begin(), keys.end(),
                        [&](const std::string& k) { return name.find(k) != std::string::npos; })) {
          source = label;
          break;
        }
    } else if (line.rfind("Rss:", 0) == 0) {
      out[source] += std::atof(line.c_str() + 4) / 1024.0;
    }
  }
  return out;
}

std::map<std::string, std::map<std::string, std::vector<double>>> sources;  // program, source

std::vector<std::string> EngineProgram() { return {(Game() / "zelvarine").string()}; }
std::vector<std::string> BareProgram() { return {ZEL_BENCH_BARE_WINDOW, ZEL_BENCH_TITLE_PICTURE}; }

void FirstPicture(benchmark::State& state, const std::vector<std::string>& program) {
  for (auto _ : state) {
    TRun run = Start(program);
    const double picture = run.pid > 0 ? WaitFor(run, "picture") : 0;
    const double paint = picture > 0 ? WaitFor(run, "paint") : 0;
    Stop(run);
    if (picture <= 0) return state.SkipWithError("no picture within 30 s");
    state.SetIterationTime(picture);
    state.counters["first paint ms"] = paint * 1000;
  }
}
void BM_FirstPictureEngine(benchmark::State& state) { FirstPicture(state, EngineProgram()); }
void BM_FirstPictureBareWindow(benchmark::State& state) { FirstPicture(state, BareProgram()); }
BENCHMARK(BM_FirstPictureEngine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureBareWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

std::map<std::string, std::vector<double>> peaks;

void PeakMemory(benchmark::State& state, const std::vector<std::string>& program, const char* name,
                double play) {
  for (auto _ : state) {
    TRun run = Start(program, play);
    const double picture = run.pid > 0 ? WaitFor(run, "picture") : 0;
    bool done = picture > 0;
    if (done && play > 0)
      done = WaitFor(run, "played", picture + play + 30) > 0;
    else if (done)
      std::this_thread::sleep_for(std::chrono::seconds(1));
    double peak = 0;
    int libraries = 0;
    if (done) {
      ReadMemory(run.pid, peak, libraries);
      for (const auto& [source, mb] : ResidentBySource(run.pid)) sources[name][source].push_back(mb);
    }
    Stop(run);
    if (peak <= 0) return state.SkipWithError("no picture, no end of play or no memory figure");
    state.SetIterationTime(peak / 1000);  // shown as "ms": MB / 1000 s, the table below says MB
    state.counters["peak MB"] = peak;
    state.counters["libraries"] = libraries;
    peaks[name].push_back(peak);
  }
}
void BM_PeakMemoryEngine(benchmark::State& state) {
  PeakMemory(state, EngineProgram(), "engine", playSeconds);
}
void BM_PeakMemoryBareWindow(benchmark::State& state) {
  PeakMemory(state, BareProgram(), "bare", 0);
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
    if (std::strncmp(argv[i], "--play=", 7) == 0)
      playSeconds = std::atof(argv[i] + 7);
    else
      args.push_back(argv[i]);
  }
  const int code = zel::bench::RunWithRatios(
      static_cast<int>(args.size()), args.data(),
      {{"the demo's first picture (reference: a bare Qt window's)",
        "BM_FirstPictureEngine/iterations:1/manual_time",
        "BM_FirstPictureBareWindow/iterations:1/manual_time"}});
  const double engine = Median(peaks["engine"]), bare = Median(peaks["bare"]);
  if (engine > 0 && bare > 0)
    std::printf("\npeak memory over %.0f s of play: demo %.1f MB, bare window %.1f MB, above it "
                "%.1f MB\n", playSeconds, engine, bare, engine - bare);
  // Every source either program has, resident at the moment the peak was read.
  std::set<std::string> names;
  for (const auto& [program, bySource] : sources)
    for (const auto& [source, values] : bySource) names.insert(source);
  if (!names.empty()) {
    std::printf("\nresident set by source when the peak was read (MB, medians)\n%-56s %8s %8s %8s\n",
                "source", "demo", "bare", "above");
    double demoSum = 0, bareSum = 0;
    for (const std::string& source : names) {
      const double demo = Median(sources["engine"][source]), bareMb = Median(sources["bare"][source]);
      demoSum += demo;
      bareSum += bareMb;
      std::printf("%-56s %8.1f %8.1f %8.1f\n", source.c_str(), demo, bareMb, demo - bareMb);
    }
    std::printf("%-56s %8.1f %8.1f %8.1f\n", "all", demoSum, bareSum, demoSum - bareSum);
  }
  return code;
}
