#include "engine/shell/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/EngineFolder.h"

namespace zel {

uint8_t ErrorFlag = 0;

namespace {

std::vector<std::string>& ErrorList() {
  static std::vector<std::string> list;
  return list;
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

}  // namespace

void LogError(std::string_view message) {
  ErrorFlag = 1;
  std::string line = "[ERROR]:";
  line += message;
  WriteErrorLog(line);
}

void WriteErrorLog(std::string_view line) {
  auto& list = ErrorList();
  list.emplace_back(line);
  AppendToFile(line, list.size() == 1);
}

void ClearErrorLog() { ErrorList().clear(); }

const std::vector<std::string>& ErrorLines() { return ErrorList(); }

}  // namespace zel
