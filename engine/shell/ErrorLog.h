#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Bounds of one run's log (from start-up or the last ClearErrorLog): lines kept in the list and
// the file, the last of them a note that later ones are left out; and the bytes of one line.
inline constexpr size_t kMaxErrorLogLines = 1000;
inline constexpr size_t kMaxErrorLogLineBytes = 4096;

// Set by every LogError; the script runner and the controller test and clear it.
extern uint8_t ErrorFlag;

// Logs one error as "[ERROR]:" + message. The message is written as it stands.
void LogError(std::string_view message);
// Adds one line to the list and to "ERRORLOG.txt" beside the engine. The first line since
// start-up or since ClearErrorLog starts the file afresh; later lines are appended. A file that
// cannot be written is skipped silently: logging never stops the caller. A line that follows itself
// more than three times is only counted; the count is written before the next different line.
void WriteErrorLog(std::string_view line);
// Empties the list, so that the next line starts the file afresh.
void ClearErrorLog();
// The lines logged since start-up or the last ClearErrorLog.
const std::vector<std::string>& ErrorLines();

}  // namespace zel
