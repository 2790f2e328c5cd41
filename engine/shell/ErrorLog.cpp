#include "engine/shell/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "base/TextRoutines.h"
#include "platform/EngineFolder.h"

namespace zel {

uint8_t ErrorFlag = 0;

namespace {

// "(上の行がさらに" N "回続きました)" (the line above came N more times)
constexpr char kRepeatHead[] = "[ERROR]:\x28\x8f\xe3\x82\xcc\x8d\x73\x82\xaa\x82\xb3\x82\xe7\x82\xc9";
constexpr char kRepeatTail[] = "\x89\xf1\x91\xb1\x82\xab\x82\xdc\x82\xb5\x82\xbd\x29";
// "エラーが多すぎるため、これより後の記録を省きます。" (too many errors; later lines omitted)
constexpr char kOmitted[] =
    "[ERROR]:\x83\x47\x83\x89\x81\x5b\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xe9\x82\xbd\x82\xdf\x81"
    "\x41\x82\xb1\x82\xea\x82\xe6\x82\xe8\x8c\xe3\x82\xcc\x8b\x4c\x98\x5e\x82\xf0\x8f\xc8\x82\xab"
    "\x82\xdc\x82\xb7\x81\x42";

// A line may follow itself this many times (an undeclared name is reported twice by design);
// further copies are only counted.
constexpr uint64_t kSameLinesWritten = 3;

struct TLogState {
  std::vector<std::string> list;
  std::string last;      // the last line offered
  uint64_t same = 0;     // offers of that line in a row
  uint64_t repeats = 0;  // of those, the ones only counted
  bool omitting = false;
};

TLogState& State() {
  static TLogState state;
  return state;
}

// A worker may log too (the media library bound while the engine sets up).
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

void AppendToFile(std::string_view line, bool fresh) {
  auto path = EngineFolder() / "ERRORLOG.txt";
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return;
  std::string text(line);
  text += "\r\n";
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

// Adds a line to the list and the file while there is room; the last place goes to a note
// that the rest is left out.
void Emit(std::string line) {
  auto& s = State();
  if (s.omitting) return;
  if (s.list.size() + 1 >= kMaxErrorLogLines) {
    line = kOmitted;
    s.omitting = true;
  }
  s.list.push_back(std::move(line));
  AppendToFile(s.list.back(), s.list.size() == 1);
}

void FlushRepeats() {
  auto& s = State();
  if (s.repeats == 0) return;
  Emit(kRepeatHead + std::to_string(s.repeats) + kRepeatTail);
  s.repeats = 0;
}

}  // namespace

void LogError(std::string_view message) {
  ErrorFlag = 1;
  std::string line = "[ERROR]:";
  line += message;
  WriteErrorLog(line);
}

void WriteErrorLog(std::string_view line) {
  std::lock_guard<std::mutex> hold(LogLock());
  auto& s = State();
  if (line.size() > kMaxErrorLogLineBytes) {
    size_t cut = 0;
    while (cut < line.size()) {
      const size_t len = CharLengthAt(line, cut);
      if (cut + len > kMaxErrorLogLineBytes) break;
      cut += len;
    }
    line = line.substr(0, cut);
  }
  if (!s.list.empty() && line == s.last) {
    if (++s.same > kSameLinesWritten) {
      ++s.repeats;
      return;
    }
  } else {
    FlushRepeats();
    s.last.assign(line);
    s.same = 1;
  }
  Emit(std::string(line));
}

void ClearErrorLog() {
  std::lock_guard<std::mutex> hold(LogLock());
  FlushRepeats();
  auto& s = State();
  s.list.clear();
  s.last.clear();
  s.same = 0;
  s.omitting = false;
}

const std::vector<std::string>& ErrorLines() { return State().list; }

}  // namespace zel
