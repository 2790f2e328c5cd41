// The Flash player's action machine on three plain loops, each beside python3 running the same
// loop in the same run: i = i + 1 on a timeline variable (python: a global), the same on the
// registers of a DefineFunction2 (python: a function's locals), and calls of a function
// returning "k" + n.
//
// Our side plays a two-frame film whose first frame runs the loop; one iteration is the two
// frame steps that play it again. python3 is started once, as a child reading orders on its
// standard input: it runs the asked loop and answers the seconds time.perf_counter measured
// around the loop alone (its start-up and the pipe are left out), which become the reference's
// iteration times. Our side's time includes the two frame steps around the loop, which are tiny
// beside it.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchRatios.h"
#include "engine/movie/swf/film/SwfFilm.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfWriter.h"

namespace {

using namespace zel;
using namespace zel::swf;
using A = TActionAsm;

constexpr int kLoop = 1000000;   // rounds of i = i + 1
constexpr int kCalls = 1000000;  // calls of the function

// A version 8 film: the script in frame 1, frame 2 empty; playing, it runs the script again
// every second step.
Bytes LoopFilm(const A& script) {
  TMovieWriter w(8, {0, 2000, 0, 2000}, 24);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  w.ShowFrame();
  return w.Finish(false);
}

// (a) i = i + 1 on the timeline, as a compiler writes a while loop on a frame (its names in a
// constant pool, as compilers keep them).
Bytes TimelineFilm() {
  A a;
  a.Pool({"i", "r"});
  a.Set("i", 0);
  a.Label("top");
  a.Str("i").Get("i").Int(1).Op(kAdd2).Op(kSetVariable);
  a.Get("i").Int(kLoop).Op(kLess2).If("top");
  a.Str("r").Get("i").Op(kSetVariable);
  return LoopFilm(a);
}

// The flags a compiler gives a function that uses none of this, arguments and super.
constexpr uint16_t kSuppressAll = kSuppressThis | kSuppressArguments | kSuppressSuper;

// (b) function f(n) { var i = 0; while (i < n) i = i + 1; return i; }, n in r1, i in r2.
Bytes RegisterFilm() {
  A body;
  body.Int(0).StoreRegister(2).Op(kPop);
  body.Jump("test");
  body.Label("top");
  body.Reg(2).Int(1).Op(kAdd2).StoreRegister(2).Op(kPop);
  body.Label("test");
  body.Reg(2).Reg(1).Op(kLess2).If("top");
  body.Reg(2).Op(kReturn);
  A a;
  a.Pool({"f", "r"});
  a.Function2("f", {{1, "n"}}, 3, kSuppressAll, body);
  a.Str("r").Int(kLoop).Int(1).Str("f").Op(kCallFunction).Op(kSetVariable);
  return LoopFilm(a);
}

// (c) function g(n) { return "k" + n; } called kCalls times from a loop on registers.
Bytes CallFilm() {
  A g;
  g.Str("k").Reg(1).Op(kAdd2).Op(kReturn);
  A h;
  h.Int(0).StoreRegister(2).Op(kPop);
  h.Jump("test");
  h.Label("top");
  h.Reg(2).Int(1).Str("g").Op(kCallFunction).StoreRegister(3).Op(kPop);
  h.Reg(2).Int(1).Op(kAdd2).StoreRegister(2).Op(kPop);
  h.Label("test");
  h.Reg(2).Reg(1).Op(kLess2).If("top");
  h.Reg(3).Op(kReturn);
  A a;
  a.Pool({"g", "h", "r"});
  a.Function2("g", {{1, "n"}}, 2, kSuppressAll, g);
  a.Function2("h", {{1, "n"}}, 4, kSuppressAll, h);
  a.Str("r").Int(kCalls).Int(1).Str("h").Op(kCallFunction).Op(kSetVariable);
  return LoopFilm(a);
}

// The script clock stands still here: the loops are measured whole, however loaded the machine.
int64_t StillClock() { return 0; }

void RunFilm(benchmark::State& state, const Bytes& film, const std::string& expect) {
  TSwfFilm::ScriptClock = StillClock;
  TSwfFilm player;
  if (!player.Load(film)) {
    state.SkipWithError("the film did not load");
    return;
  }
  player.Loop = true;
  player.Play();
  // The first frame ran at loading: its loop must have finished.
  if (player.GetVariable("r") != expect) {
    const std::string why = "the loop stopped early: " + player.ScriptStopped() + player.Halted();
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    player.StepFrame();
    player.StepFrame();
  }
  if (player.GetVariable("r") != expect) state.SkipWithError("a later loop stopped early");
}

void BM_FlashTimelineLoop(benchmark::State& state) {
  RunFilm(state, TimelineFilm(), std::to_string(kLoop));
}
BENCHMARK(BM_FlashTimelineLoop)->Unit(benchmark::kMillisecond);

void BM_FlashRegisterLoop(benchmark::State& state) {
  RunFilm(state, RegisterFilm(), std::to_string(kLoop));
}
BENCHMARK(BM_FlashRegisterLoop)->Unit(benchmark::kMillisecond);

void BM_FlashCalls(benchmark::State& state) {
  RunFilm(state, CallFilm(), "k" + std::to_string(kCalls - 1));
}
BENCHMARK(BM_FlashCalls)->Unit(benchmark::kMillisecond);

// The same loops in python3. The timeline's variable is a module global (the loop's code run by
// exec on a dictionary of globals, as a module's top level runs); the register loops are
// locals of functions. Python cannot add a number to text: "k" + str(n) is its form of it.
const char* kPythonScript = R"PY(
import sys, time
N = int(sys.argv[1]); CALLS = int(sys.argv[2])
top = compile("i = 0\nwhile i < N:\n    i = i + 1\nr = i\n", "timeline", "exec")
def f(n):
    i = 0
    while i < n:
        i = i + 1
    return i
def g(n):
    return "k" + str(n)
def h(n):
    i = 0
    r = None
    while i < n:
        r = g(i)
        i = i + 1
    return r
for line in sys.stdin:
    what = line.strip()
    if what == "a":
        g_ = {"N": N}
        t = time.perf_counter(); exec(top, g_); t = time.perf_counter() - t
        assert g_["r"] == N
    elif what == "b":
        t = time.perf_counter(); r = f(N); t = time.perf_counter() - t
        assert r == N
    elif what == "c":
        t = time.perf_counter(); r = h(CALLS); t = time.perf_counter() - t
        assert r == "k" + str(CALLS - 1)
    else:
        break
    sys.stdout.write("%.9f\n" % t)
    sys.stdout.flush()
)PY";

// python3 as a child answering one loop's time per order.
class TPython {
 public:
  TPython() {
    char path[] = "/tmp/zel_script_bench_XXXXXX.py";
    const int fd = mkstemps(path, 3);
    if (fd < 0) return;
    script_ = path;
    const std::string text = kPythonScript;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) return;
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      const std::string n = std::to_string(kLoop), calls = std::to_string(kCalls);
      execlp("python3", "python3", script_.c_str(), n.c_str(), calls.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
      close(in[1]);
      close(out[0]);
      return;
    }
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~TPython() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (!script_.empty()) unlink(script_.c_str());
  }
  // The seconds the loop took, negative when python3 did not answer.
  double Run(const char* what) {
    if (!to_ || !from_) return -1;
    std::fprintf(to_, "%s\n", what);
    std::fflush(to_);
    char line[64];
    if (!std::fgets(line, sizeof line, from_)) return -1;
    return std::atof(line);
  }

 private:
  std::string script_;
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

TPython& Python() {
  static TPython python;
  return python;
}

void RunPython(benchmark::State& state, const char* what) {
  for (auto _ : state) {
    const double t = Python().Run(what);
    if (t < 0) {
      state.SkipWithError("python3 did not answer");
      break;
    }
    state.SetIterationTime(t);
  }
}

void BM_PythonGlobalLoop(benchmark::State& state) { RunPython(state, "a"); }
BENCHMARK(BM_PythonGlobalLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PythonLocalLoop(benchmark::State& state) { RunPython(state, "b"); }
BENCHMARK(BM_PythonLocalLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PythonCalls(benchmark::State& state) { RunPython(state, "c"); }
BENCHMARK(BM_PythonCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"1,000,000 x i = i + 1 on the timeline (reference: python3 global)", "BM_FlashTimelineLoop",
        "BM_PythonGlobalLoop/manual_time"},
       {"1,000,000 x i = i + 1 on registers (reference: python3 locals)", "BM_FlashRegisterLoop",
        "BM_PythonLocalLoop/manual_time"},
       {"1,000,000 calls returning \"k\" + n (reference: python3)", "BM_FlashCalls",
        "BM_PythonCalls/manual_time"}});
}
