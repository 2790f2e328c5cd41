// Even frames: the demo game played by a script of clicks from its title through its story to
// its ending and on (the ending leads back to the choice, and the story plays again), with every
// frame's interval (from the end of one frame to the end of the next) and the main thread's CPU
// time in it recorded. The engine runs in a child process of this program, started as the
// engine's own entry point starts it (the same window, controller and idle loop, on Qt's
// offscreen platform and OpenAL Soft's null output), in a copy of the laid-out game; only the
// idle handler is wrapped to take the figures. Recording starts with the first frame after the
// start-up: the opening film's frames (the first of them binds the media library, when the
// set-up has not done so already, and opens the film) are counted with the rest.
//
// Beside it, in the same run, the platform's floor: a child doing only what any engine on this
// platform does to keep a frame period (a shown window, the same 25 ms period through the
// engine's idle loop in Qt's loop), whose intervals show what the machine itself adds.
//
// usage: bench_PlayBench [--seconds=S] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/Edition.h"
#include "bench/BenchRatios.h"
#include "engine/shell/Form1.h"
#include "engine/shell/Form1Services.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "engine/shell/SystemData.h"
#include "engine/text/ARGB8888Font.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/EngineFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kPeriodMs = 25;  // the demo's frame period (40 frames a second)
double playSeconds = 40;

int64_t Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

struct TFrame {
  int64_t end;  // CLOCK_MONOTONIC ns
  int64_t cpu;  // the main thread's CPU ns in the frame
};

// Writes the frames recorded so far to the descriptor, as binary records.
void Flush(int fd, std::vector<TFrame>& frames) {
  if (frames.empty()) return;
  const char* p = reinterpret_cast<const char*>(frames.data());
  size_t left = frames.size() * sizeof(TFrame);
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) p += n, left -= static_cast<size_t>(n);
  }
  frames.clear();
}

// A left click at a point of the frame view: pressed now, released 60 ms later.
void Click(QWidget* view, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  QTimer::singleShot(60, view, [view, at] {
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
  });
}

// The child that plays: the engine's own start-up, its idle handler wrapped.
int RunPlay(int argc, char** argv, int fd, const fs::path& game) {
  zel::SetEngineFolder(game);
  zel::SetEdition(zel::TEdition::Japanese);
  zel::InitSystemData();
  zel::InitMathTables();
  zel::InitFontSlots();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Untitle");
  zel::TForm1Window window;
  zel::TEngineServices services(&window);
  zel::TForm1 form(&window, &services);
  window.Attach(&form);
  std::vector<TFrame> frames;
  bool recording = false;
  int64_t last = 0, setUp = 0;
  try {
    form.FormCreate();
    zel::TApplicationIdle idle;
    idle.SetHandler([&](bool& done) {
      const int64_t cpu = Now(CLOCK_THREAD_CPUTIME_ID);
      const bool started = form.EngineState() == 1;  // this idle call is a frame, not the set-up
      form.ApplicationIdle(done);
      const int64_t end = Now(CLOCK_MONOTONIC);
      if (!started) setUp = end;
      if (started && !recording) {
        recording = true;
        frames.push_back({setUp, 0});  // the frames' intervals count from the set-up's end
      }
      if (recording) frames.push_back({end, Now(CLOCK_THREAD_CPUTIME_ID) - cpu});
      if (end - last > 1'000'000'000) {
        Flush(fd, frames);
        last = end;
      }
    });
    // The player: after two seconds (the opening film showing) a click skips the film, then a
    // click every 0.4 s, by turns where "決める" and the garden's choice lie; any other page
    // takes either as its click.
    QWidget* view = window.FrameView();
    int clicks = 0;
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
      if (clicks == 0) {
        Click(view, QPoint(400, 300));
      } else {
        Click(view, clicks % 2 ? QPoint(260, 384) : QPoint(280, 218));
      }
      ++clicks;
      player.setInterval(400);
    });
    player.start(2000);
    QTimer::singleShot(static_cast<int>((playSeconds + 2) * 1000), &app, [&] {
      Flush(fd, frames);
      ::_exit(0);
    });
    window.show();
    form.SetWindowShowing(true);
    idle.Exec();
  } catch (const zel::EFatal& fatal) {
    std::fprintf(stderr, "the engine stopped: %s\n", fatal.Text.c_str());
    return 1;
  }
  Flush(fd, frames);
  ::_exit(0);
}

// The floor: a shown window and the same frame period through the engine's idle loop.
int RunFloor(int argc, char** argv, int fd) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 600);
  window.show();
  std::vector<TFrame> frames;
  int64_t due = Now(CLOCK_MONOTONIC), last = 0;
  zel::TApplicationIdle idle;
  idle.SetHandler([&](bool& done) {
    const int64_t cpu = Now(CLOCK_THREAD_CPUTIME_ID);
    due += 25'000'000;
    const timespec at{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    const int64_t end = Now(CLOCK_MONOTONIC);
    frames.push_back({end, Now(CLOCK_THREAD_CPUTIME_ID) - cpu});
    if (end - last > 1'000'000'000) {
      Flush(fd, frames);
      last = end;
    }
    done = false;
  });
  QTimer::singleShot(static_cast<int>(playSeconds * 1000), &app, [&] {
    Flush(fd, frames);
    ::_exit(0);
  });
  idle.Exec();
  return 0;
}

// A copy of the laid-out game, so that what the engine writes stays out of the build's folder.
struct TGameCopy {
  fs::path dir;
  TGameCopy() {
    dir = fs::temp_directory_path() / ("zel-play-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::copy(ZEL_BENCH_GAME_DIR, dir, fs::copy_options::recursive, ec);
    if (ec) std::fprintf(stderr, "cannot copy the game: %s\n", ec.message().c_str());
  }
  ~TGameCopy() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string self;

// Runs this program as the given child and collects its frames.
std::vector<TFrame> RunChild(const std::string& role) {
  static TGameCopy game;
  int fds[2];
  std::vector<TFrame> frames;
  if (::pipe(fds) != 0) return frames;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  char runtime[] = "/tmp/zel-play-rt-XXXXXX";
  if (!::mkdtemp(runtime)) return frames;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
  env.emplace_back(std::string("XDG_RUNTIME_DIR=") + runtime);
  if (!std::getenv("QT_QPA_PLATFORM")) env.emplace_back("QT_QPA_PLATFORM=offscreen");
  if (!std::getenv("ALSOFT_DRIVERS")) env.emplace_back("ALSOFT_DRIVERS=null");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string a0 = self, a1 = "--child=" + role, a2 = "--fd=" + std::to_string(fds[1]),
              a3 = "--game=" + game.dir.string(), a4 = "--seconds=" + std::to_string(playSeconds);
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, a0.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
  ::close(fds[1]);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; started && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (started) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::error_code ec;
  fs::remove_all(runtime, ec);
  frames.resize(bytes.size() / sizeof(TFrame));
  std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(TFrame));
  return frames;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5));
  return v[at];
}

struct TSummary {
  double frames = 0, maxInterval = 0, p99Interval = 0, over = 0, maxCpu = 0, p99Cpu = 0;
};
std::map<std::string, std::vector<TSummary>> summaries;

void Play(benchmark::State& state, const char* role) {
  for (auto _ : state) {
    const std::vector<TFrame> frames = RunChild(role);
    if (frames.size() < 10) return state.SkipWithError("the child recorded no frames");
    std::vector<double> intervals, cpu;
    for (size_t i = 1; i < frames.size(); ++i) {
      intervals.push_back(double(frames[i].end - frames[i - 1].end) / 1e6);
      cpu.push_back(double(frames[i].cpu) / 1e6);
    }
    // The slowest frames, by their time from the first recorded one, for finding what they do.
    std::vector<size_t> order(intervals.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return intervals[a] > intervals[b]; });
    std::fprintf(stderr, "%s: slowest frames (s from the start: interval ms / cpu ms):", role);
    for (size_t k = 0; k < std::min<size_t>(order.size(), 8); ++k)
      std::fprintf(stderr, " %.2f: %.1f/%.1f", double(frames[order[k] + 1].end - frames[0].end) / 1e9,
                   intervals[order[k]], cpu[order[k]]);
    std::fprintf(stderr, "\n");
    TSummary s;
    s.frames = double(intervals.size());
    s.maxInterval = *std::max_element(intervals.begin(), intervals.end());
    s.p99Interval = Percentile(intervals, 0.99);
    s.over = double(std::count_if(intervals.begin(), intervals.end(),
                                  [](double ms) { return ms > 2 * kPeriodMs; }));
    s.maxCpu = *std::max_element(cpu.begin(), cpu.end());
    s.p99Cpu = Percentile(cpu, 0.99);
    summaries[role].push_back(s);
    state.SetIterationTime(s.p99Interval / 1000);
    state.counters["frames"] = s.frames;
    state.counters["max ms"] = s.maxInterval;
    state.counters["p99 ms"] = s.p99Interval;
    state.counters["over 2 periods"] = s.over;
    state.counters["max cpu ms"] = s.maxCpu;
    state.counters["p99 cpu ms"] = s.p99Cpu;
  }
}
void BM_PlayDemo(benchmark::State& state) { Play(state, "play"); }
void BM_Floor(benchmark::State& state) { Play(state, "floor"); }
BENCHMARK(BM_PlayDemo)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  self = fs::read_symlink("/proc/self/exe").string();
  std::string child, game;
  int fd = -1;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--child=", 0) == 0)
      child = a.substr(8);
    else if (a.rfind("--fd=", 0) == 0)
      fd = std::atoi(a.c_str() + 5);
    else if (a.rfind("--game=", 0) == 0)
      game = a.substr(7);
    else if (a.rfind("--seconds=", 0) == 0)
      playSeconds = std::atof(a.c_str() + 10);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  if (child == "play") return RunPlay(n, args.data(), fd, game);
  if (child == "floor") return RunFloor(n, args.data(), fd);
  const int code = zel::bench::RunWithRatios(
      n, args.data(),
      {{"99th percentile frame interval (reference: the floor's)",
        "BM_PlayDemo/iterations:1/repeats:3/manual_time",
        "BM_Floor/iterations:1/repeats:3/manual_time"}});
  std::printf("\nframe period %.0f ms; per run: frames, largest interval, 99th percentile, "
              "intervals over two periods, largest and 99th percentile CPU (ms)\n", kPeriodMs);
  for (const auto& [role, runs] : summaries)
    for (const TSummary& s : runs)
      std::printf("%-6s %6.0f %8.1f %8.1f %5.0f %8.1f %8.1f\n", role.c_str(), s.frames,
                  s.maxInterval, s.p99Interval, s.over, s.maxCpu, s.p99Cpu);
  return code;
}
