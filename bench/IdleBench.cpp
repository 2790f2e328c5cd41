// The engine's cost while the player reads: the demo game is started, left to reach its first
// page (the text typed, the window waiting for a click, the music playing), and then watched for
// a while. The share of one core the whole process takes is what getrusage reports for it (user
// and system time), read here from the kernel's per-thread counters of the running child, with
// each thread's share and wake-ups per second beside it. Beside the engine, a thread of the
// benchmark that only sleeps to a deadline 40 times a second measures what one wake-up costs the
// machine at that moment, and so what the process's wake-ups alone take. The engine names its
// own threads "zel-..."; besides the main thread, the others are its libraries' (OpenAL Soft's
// mixer, which wakes at its own period).
//
// Each engine run is followed by a run of the platform's floor: this program again, doing only
// what any engine on this platform does while a page waits (the same frame period in Qt's loop,
// the same music through OpenAL Soft), so that the engine's own share is the difference.
//
// usage: bench_IdleBench [--engine=PATH] [--reference=PATH] [--music=OGG] [--settle=S]
//                        [--seconds=S] [--runs=N] [--story]
//        The floor plays the demo's music as built (--music names another file). With a
//        reference engine (another build's laid-out game folder), its runs alternate with
//        the engine's, so that both see the same machine load. The engine runs on Qt's
//        offscreen platform and OpenAL Soft's null output (which still plays, so the music is
//        decoded and mixed in real time) unless the environment already names a platform or an
//        output, with a runtime folder of its own so that its single-instance lock meets no
//        other run's. Under a real X server (for example `xvfb-run -a env QT_QPA_PLATFORM=xcb
//        bench_IdleBench`) the window is a real one: its paints are flushed to the server. The demo shows its opening film, its title and its Flash film before its
//        first page, hence a settling time of 20 s. With --story the start-up benchmark's probe
//        is loaded into the engine (LD_PRELOAD) and clicks "はじめから" once the title shows, so
//        the wait measured is the story's first page (its text typed, the click mark blinking);
//        the probe stays loaded, an event filter that returns at once.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <QApplication>
#include <QWidget>

#include "base/Stream.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "platform/Application.h"
#include "platform/ThreadName.h"

extern char** environ;

namespace {

bool story = false;  // wait at the story's first page instead of the title

struct TThreadSample {
  std::string name;
  double cpuSeconds = 0;  // user + system
  long wakeUps = 0;       // voluntary context switches: the times the thread went to sleep
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every thread's counters: time from "schedstat" (nanoseconds on the processor), sleeps from
// "status".
std::map<int, TThreadSample> Sample(pid_t pid) {
  std::map<int, TThreadSample> out;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    TThreadSample t;
    t.name = ReadFile(entry.path() / "comm");
    if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    t.cpuSeconds = std::strtod(ReadFile(entry.path() / "schedstat").c_str(), nullptr) / 1e9;
    std::istringstream status(ReadFile(entry.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.wakeUps = std::atol(line.c_str() + 24);
    out[std::atoi(entry.path().filename().c_str())] = t;
  }
  return out;
}

struct TResult {
  double share = 0;  // % of one core, whole process
  std::string load;  // the machine's load averages when the run ended
  double own = 0;       // % of one core, the engine's own threads: the main one and those it names "zel-..."
  double bareWake = 0;  // µs of CPU one wake-up of a thread doing nothing else took meanwhile
  long wakeUps = 0;     // the process's wake-ups a second
  std::vector<std::pair<std::string, std::pair<double, double>>> threads;  // name, % and wake-ups/s
  std::vector<double> mainBySecond;  // the main thread's % of one core, second by second
};

// The error log beside the engine: a script error would halt the demo before its page, and the
// figures would then be those of an error screen.
std::string ErrorLogStamp(const std::string& engine) {
  std::error_code ec;
  const auto log = std::filesystem::path(engine).parent_path() / "ERRORLOG.txt";
  const auto time = std::filesystem::last_write_time(log, ec);
  if (ec) return {};
  return std::to_string(time.time_since_epoch().count()) + "/" +
         std::to_string(std::filesystem::file_size(log, ec));
}

// Sleeps to the next deadline 25 ms after the last one, as the frame loop does.
void SleepToNextFrame(timespec& due) {
  due.tv_nsec += 25'000'000;
  if (due.tv_nsec >= 1'000'000'000) {
    due.tv_nsec -= 1'000'000'000;
    ++due.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
  }
}

// The cost of waking up alone, measured beside the engine: a thread that only sleeps to an
// absolute deadline 40 times a second, as the frame loop does. On a virtual machine each
// wake-up costs tens of microseconds and more under load, which no engine can avoid.
double BareWakeMicroseconds(double seconds) {
  const auto cpu = [] { return std::strtod(ReadFile("/proc/thread-self/schedstat").c_str(), nullptr); };
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  const int wakes = static_cast<int>(seconds * 40);
  const double start = cpu();
  for (int i = 0; i < wakes; ++i) SleepToNextFrame(due);
  return (cpu() - start) / 1e3 / std::max(wakes, 1);
}

// The platform's floor: what any player of this design pays while a page waits, with no engine.
// Run as a child of the benchmark: Qt's loop on the offscreen platform with a shown window, the
// engine's own idle loop calling a handler that only sleeps to the next 25 ms deadline, and the
// demo's music decoded by libvorbisfile into an OpenAL Soft source through two 64 KiB buffers
// (the halves of the default 128 KiB stream), refilled from a thread of its own that looks
// four times a second.
int RunFloor(int argc, char** argv, const std::string& music) {
  std::ifstream in(music, std::ios::binary);
  std::vector<char> ogg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ogg.empty() || !zel::LoadVorbisDecoder("DLL\\wuvorbis.dll")) {
    std::fprintf(stderr, "cannot decode %s\n", music.c_str());
    return 1;
  }
  zel::TMemoryStream stream(ogg.data(), ogg.size());
  OggVorbis_File vf{};
  if (zel::VorbisFile->OpenCallbacks(&stream, &vf, nullptr, 0, zel::VorbisFile->Callbacks) != 0) return 1;

  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 600);
  window.show();

  // The device and source as the engine sets them up: no HRTF, no limiter, the stereo music
  // straight to the output channels.
  ALCdevice* device = alcOpenDevice(nullptr);
  const ALCint attrs[] = {ALC_FREQUENCY, 44100, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
  ALCcontext* context = device ? alcCreateContext(device, attrs) : nullptr;
  if (!context) return 1;
  alcMakeContextCurrent(context);
  alDistanceModel(AL_NONE);
  ALuint source = 0;
  ALuint buffers[2] = {};
  alGenSources(1, &source);
  alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alGenBuffers(2, buffers);
  std::vector<char> half(65536);
  const auto fill = [&](ALuint buffer) {
    int done = 0, bitstream = 0;
    bool rewound = false;
    while (done < int(half.size())) {
      const long n = zel::VorbisFile->Read(&vf, half.data() + done, int(half.size()) - done, 0, 2, 1, &bitstream);
      if (n > 0) {
        done += int(n);
        rewound = false;
        continue;
      }
      // From the start again; a file that gives nothing from there ends in silence, not a loop.
      if (rewound || zel::VorbisFile->TimeSeek(&vf, 0) != 0) {
        std::fill(half.begin() + done, half.end(), 0);
        break;
      }
      rewound = true;
    }
    alBufferData(buffer, AL_FORMAT_STEREO16, half.data(), ALsizei(half.size()), 44100);
  };
  for (ALuint b : buffers) fill(b);
  alSourceQueueBuffers(source, 2, buffers);
  alSourcePlay(source);
  std::atomic<bool> stop{false};
  std::thread refill([&] {
    zel::NameThisThread("floor-sound");
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      ALint processed = 0;
      alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
      while (processed-- > 0) {
        ALuint done = 0;
        alSourceUnqueueBuffers(source, 1, &done);
        fill(done);
        alSourceQueueBuffers(source, 1, &done);
      }
    }
  });

  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  zel::TApplicationIdle idle;
  idle.SetHandler([&due](bool& done) {
    SleepToNextFrame(due);
    done = false;
  });
  // The benchmark ends this process with SIGKILL; should its loop end first, the refill stops
  // before what it uses goes.
  const int code = idle.Exec();
  stop = true;
  refill.join();
  return code;
}

// With `floorMusic`, runs the platform's floor (this program again) instead of the engine.
bool RunOnce(const std::string& engine, const std::string& floorMusic, double settle, double seconds,
             TResult& result) {
  result = TResult{};
  const std::string logBefore = ErrorLogStamp(engine);
  char runtime[] = "/tmp/zel-idle-XXXXXX";
  if (!mkdtemp(runtime)) return false;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
  env.emplace_back(std::string("XDG_RUNTIME_DIR=") + runtime);
  if (!std::getenv("QT_QPA_PLATFORM")) env.emplace_back("QT_QPA_PLATFORM=offscreen");
  if (!std::getenv("ALSOFT_DRIVERS")) env.emplace_back("ALSOFT_DRIVERS=null");
  if (story && floorMusic.empty()) {
    // The probe's player waits 4 s for the opening film, then clicks where the title's
    // "はじめから" lies at its 13th step (5.2 s) and stops; its lines go to stderr.
    env.emplace_back(std::string("LD_PRELOAD=") + ZEL_BENCH_PROBE);
    env.emplace_back("ZEL_PROBE_FD=2");
    env.emplace_back("ZEL_PROBE_PLAY=5.2");
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::error_code linkError;
  const std::string path =
      floorMusic.empty() ? engine : std::filesystem::read_symlink("/proc/self/exe", linkError).string();
  std::string program = path, floorArg = "--as-floor=" + floorMusic;
  char* argv[] = {program.data(), floorMusic.empty() ? nullptr : floorArg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", path.c_str());
    rmdir(runtime);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    std::fprintf(stderr, "%s ended before it was measured\n", path.c_str());
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return false;
  }
  const auto before = Sample(pid);
  const auto start = std::chrono::steady_clock::now();
  double bareWake = 0;
  std::thread bare([&] { bareWake = BareWakeMicroseconds(seconds - 0.1); });
  // Second by second, the main thread's share, so that bursts show apart from the steady cost.
  double mainBefore = before.count(pid) ? before.at(pid).cpuSeconds : 0;
  for (int s = 1; s <= static_cast<int>(seconds); ++s) {
    std::this_thread::sleep_until(start + std::chrono::seconds(s));
    const auto now = Sample(pid);
    const double main = now.count(pid) ? now.at(pid).cpuSeconds : 0;
    result.mainBySecond.push_back(100.0 * (main - mainBefore));
    mainBefore = main;
  }
  std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
  const auto after = Sample(pid);
  bare.join();
  result.bareWake = bareWake;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(runtime, ec);
  if (floorMusic.empty() && ErrorLogStamp(engine) != logBefore) {
    std::fprintf(stderr, "%s wrote ERRORLOG.txt: the demo stopped at a script error\n", engine.c_str());
    return false;
  }

  double total = 0;
  std::map<std::string, std::pair<double, double>> byName;
  for (const auto& [tid, a] : after) {
    const auto b = before.find(tid);
    const double cpu = a.cpuSeconds - (b == before.end() ? 0 : b->second.cpuSeconds);
    const long wakes = a.wakeUps - (b == before.end() ? 0 : b->second.wakeUps);
    total += cpu;
    result.wakeUps += wakes;
    if (tid == pid || a.name.rfind("zel-", 0) == 0) result.own += cpu;
    auto& row = byName[tid == pid                     ? "main thread"
                       : a.name.rfind("zel-", 0) == 0 ? a.name
                                                      : a.name + " (thread " + std::to_string(tid - pid) + ")"];
    row.first += 100.0 * cpu / wall;
    row.second += double(wakes) / wall;
  }
  result.share = 100.0 * total / wall;
  result.own = 100.0 * result.own / wall;
  result.wakeUps = static_cast<long>(std::lround(double(result.wakeUps) / wall));
  std::istringstream loadavg(ReadFile("/proc/loadavg"));
  std::string one, five;
  loadavg >> one >> five;
  result.load = one + " " + five;
  result.threads.assign(byName.begin(), byName.end());
  std::sort(result.threads.begin(), result.threads.end(),
            [](const auto& x, const auto& y) { return x.second.first > y.second.first; });
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char* label, int run, const TResult& result, double seconds) {
  const bool floor = std::strcmp(label, "floor") == 0;
  std::printf("%s run %d: %.2f %% of one core over %.0f s %s (load %s)\n", label, run,
              result.share, seconds, floor ? "of the platform alone" : "at the first page wait",
              result.load.c_str());
  for (const auto& [name, v] : result.threads)
    if (v.first >= 0.01 || v.second >= 1)
      std::printf("  %-24s %6.2f %%  %7.1f wake-ups/s\n", name.c_str(), v.first, v.second);
  std::printf("  the main thread second by second (%%):");
  for (double share : result.mainBySecond) std::printf(" %.1f", share);
  std::printf("\n");
  if (!floor)
    std::printf("  the engine's own threads %.2f %%, the libraries' (OpenAL Soft's mixer) %.2f %%\n",
              result.own, result.share - result.own);
  std::printf("  a bare wake-up meanwhile cost %.0f us: the process's %ld wake-ups a second alone "
              "take %.2f %%\n",
              result.bareWake, result.wakeUps, result.bareWake * double(result.wakeUps) / 1e4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--as-floor=", 11) == 0) return RunFloor(argc, argv, argv[1] + 11);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run's lines as they come, even into a pipe
  std::string engine = ZEL_BENCH_ENGINE, reference, music = ZEL_BENCH_MUSIC;
  double settle = 20, seconds = 10;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--engine=", 0) == 0) engine = a.substr(9);
    else if (a.rfind("--reference=", 0) == 0) reference = a.substr(12);
    else if (a.rfind("--settle=", 0) == 0) settle = std::atof(a.c_str() + 9);
    else if (a.rfind("--seconds=", 0) == 0) seconds = std::atof(a.c_str() + 10);
    else if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.rfind("--music=", 0) == 0) music = a.substr(8);
    else if (a == "--story") story = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--engine=PATH] [--reference=PATH] [--music=OGG] [--settle=S] [--seconds=S] "
                   "[--runs=N] [--story]\n",
                   argv[0]);
      return 2;
    }
  }
  std::vector<double> shares, referenceShares, wakeShares, ownShares, floorShares, aboveFloor;
  for (int r = 0; r < runs; ++r) {
    TResult result;
    if (!RunOnce(engine, "", settle, seconds, result)) return 1;
    shares.push_back(result.share);
    wakeShares.push_back(result.bareWake * double(result.wakeUps) / 1e4);
    ownShares.push_back(result.own);
    Print("engine", r + 1, result, seconds);
    if (!RunOnce(engine, music, 3, seconds, result)) return 1;
    floorShares.push_back(result.share);
    aboveFloor.push_back(shares.back() - result.share);
    Print("floor", r + 1, result, seconds);
    if (reference.empty()) continue;
    if (!RunOnce(reference, "", settle, seconds, result)) return 1;
    referenceShares.push_back(result.share);
    Print("reference", r + 1, result, seconds);
  }
  std::printf("\nidle share of one core, the demo waiting at its first page (median of %d): %.2f %%\n",
              runs, Median(shares));
  std::printf("of which the engine's own threads (median): %.2f %%\n", Median(ownShares));
  std::printf("of which its wake-ups alone, at what a bare wake-up cost meanwhile (median): %.2f %%\n",
              Median(wakeShares));
  std::printf("the platform's floor in the same run (median of %d): %.2f %%; the engine above it, "
              "run by run (median): %.2f %%\n",
              runs, Median(floorShares), Median(aboveFloor));
  if (!reference.empty())
    std::printf("the reference engine in the same run (median of %d): %.2f %%\n", runs,
                Median(referenceShares));
  return 0;
}
