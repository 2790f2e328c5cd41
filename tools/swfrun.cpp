// swfrun: plays one Flash film headless as the engine's host does and prints its trace()
// lines to standard output, whole, as Flash's log writes them. Given a test folder it reads
// test.swf, test.toml (num_frames or num_ticks, tick_rate) and input.json from it; the options
// below override them. Engine log lines (a film refused or halted) go to standard error.
//
//   swfrun [--frames N | --ticks N] [--tick-ms MS] [--input FILE] FOLDER|FILM.swf
//
// The film sees the clock and time zone the suite's logs were made with: now is 3 February
// 2001, 04:05:06 local time, in a zone of UTC+05:45 without summer time.
//
// Exit codes: 0 played, 1 bad arguments or test files, 2 the film cannot be played.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/SwfTestRun.h"

using namespace zel::swftest;

namespace {

// 2001-02-03 04:05:06 at UTC+05:45.
constexpr double kSuiteNowMs = 981152406000.0;

int Usage() {
  std::fprintf(stderr,
               "usage: swfrun [--frames N | --ticks N] [--tick-ms MS] [--input FILE] "
               "FOLDER|FILM.swf\n");
  return 1;
}

bool ReadText(const std::filesystem::path& path, std::string& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxDescriptionBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string target, inputFile, frames, tickMs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((a == "--frames" || a == "--ticks") && hasValue) frames = argv[++i];
    else if (a == "--tick-ms" && hasValue) tickMs = argv[++i];
    else if (a == "--input" && hasValue) inputFile = argv[++i];
    else if (!a.empty() && a[0] != '-' && target.empty()) target = a;
    else return Usage();
  }
  if (target.empty()) return Usage();

  TFilmRun run;
  run.DateNowMs = kSuiteNowMs;
  setenv("TZ", "<+0545>-05:45", 1);
  tzset();
  std::string error;
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    const std::filesystem::path folder(target);
    run.Film = (folder / "test.swf").string();
    std::string text;
    if (ReadText(folder / "test.toml", text) && !ReadTestToml(text, run, error)) {
      std::fprintf(stderr, "swfrun: %s\n", error.c_str());
      return 1;
    }
    if (inputFile.empty() && std::filesystem::exists(folder / "input.json", ec))
      inputFile = (folder / "input.json").string();
  } else {
    run.Film = target;
  }
  // The options, written as test.toml would write them, go through the same reader.
  std::string options;
  if (!frames.empty()) options += "num_frames = " + frames + "\n";
  if (!tickMs.empty()) options += "tick_rate = " + tickMs + "\n";
  const int32_t ticksBefore = run.Ticks;
  if (!options.empty()) {
    if (!ReadTestToml(options, run, error)) {
      std::fprintf(stderr, "swfrun: %s\n", error.c_str());
      return 1;
    }
    if (frames.empty()) run.Ticks = ticksBefore;
  }
  if (!inputFile.empty()) {
    std::string text;
    if (!ReadText(inputFile, text) || !ReadInputJson(text, run.Input, error)) {
      std::fprintf(stderr, "swfrun: %s: %s\n", inputFile.c_str(),
                   error.empty() ? "cannot be read" : error.c_str());
      return 1;
    }
  }

  std::vector<std::string> notes;
  const bool played = RunFilm(
      run,
      [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      },
      error, notes);
  std::fflush(stdout);
  for (const std::string& n : notes) std::fprintf(stderr, "%s\n", n.c_str());
  if (!played) {
    if (notes.empty() || notes.back() != error) std::fprintf(stderr, "swfrun: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
