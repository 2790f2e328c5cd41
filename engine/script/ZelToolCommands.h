#pragma once

// The command families of the objects that wrap services without a picture: "math", "list",
// "misc", "file", "clip" and the input family "inp".

#include <filesystem>
#include <string>
#include <string_view>

namespace zel {

struct TObjectCommand;

bool MathCommands(TObjectCommand& c);
bool ListCommands(TObjectCommand& c);
bool MiscCommands(TObjectCommand& c);
bool FileCommands(TObjectCommand& c);
bool ClipboardCommands(TObjectCommand& c);
bool InputCommands(TObjectCommand& c);

// Where scripts may write a plain file: below the engine folder, or below a folder that "\gsf"
// reported. Empty for any other name.
std::filesystem::path ScriptWritePath(std::string_view name);

}  // namespace zel
