#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Set by every LogError; the script runner and the controller test and clear it.
extern uint8_t ErrorFlag;

// Logs one error as "[ERROR]:" + message. The message is written as it stands.
void LogError(std::string_view message);
// Adds one line to the list and to "ERRORLOG.txt" beside the engine. The first line since
// start-up or since ClearErrorLog starts the file afresh; later lines are appended. A file that
// cannot be written is skipped silently: logging never stops the caller.
void WriteErrorLog(std::string_view line);
// Empties the list, so that the next line starts the file afresh.
void ClearErrorLog();
// The lines logged since start-up or the last ClearErrorLog.
const std::vector<std::string>& ErrorLines();

}  // namespace zel
